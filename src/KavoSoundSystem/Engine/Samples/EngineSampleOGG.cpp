// Ogg Vorbis sample files, decoded to 16-bit PCM by the integer Vorbis decoder (libvorbisidec)
// reading from an in-memory copy of the file through our stream callbacks.

#include <tremor/ivorbisfile.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "KavoUtils/KavoStream.h"

namespace {

// Bytes are counted here, not items; the decoder asks for items of one byte, so both numbers
// agree. A failed read is reported as 0 bytes because size_t cannot carry a negative result.
size_t OggRead(void* buffer, size_t size, size_t count, void* source) {
  auto* stream = static_cast<Platform::TMemoryByteStream*>(source);
  const uint64_t bytes = uint64_t(size) * count;
  const int64_t n = int64_t(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<int32_t>::max())));
  const int64_t got = stream->Read(buffer, n);
  return size_t(got < 0 ? 0 : got);
}

int OggSeek(void* source, ogg_int64_t offset, int origin) {
  auto* stream = static_cast<Platform::TMemoryByteStream*>(source);
  Platform::SeekOrigin from;
  switch (origin) {
    case SEEK_SET: from = Platform::SeekOrigin::Begin; break;
    case SEEK_CUR: from = Platform::SeekOrigin::Current; break;
    case SEEK_END: from = Platform::SeekOrigin::End; break;
    default: return int(stream->Position());
  }
  const int64_t at = stream->Seek(offset, from);
  return at < 0 ? -1 : 0;
}

// The stream belongs to the unique_ptr in LeseOGGSample, so there is nothing to release when
// ov_clear calls this.
int OggClose(void*) { return 0; }

long OggTell(void* source) { return long(static_cast<Platform::TMemoryByteStream*>(source)->Position()); }

const ov_callbacks OggCallbacks = {OggRead, OggSeek, OggClose, OggTell};

// Owns the decoder state; ov_clear runs in every case once the open succeeded.
struct TVorbisFile {
  OggVorbis_File File{};
  bool Open = false;
  ~TVorbisFile() {
    if (Open) ov_clear(&File);
  }
};

}  // namespace

bool TEngineSample::LeseOGGSample(TKavoStream& Stream) {
  std::unique_ptr<Platform::TMemoryByteStream> copy = EngineStreamToMemoryStream(Stream);
  if (!copy) return false;
  // Declared after copy so that it is destroyed first: ov_clear may still use the stream.
  TVorbisFile vorbis;
  if (ov_open_callbacks(copy.get(), &vorbis.File, nullptr, 0, OggCallbacks) != 0) return false;
  vorbis.Open = true;
  vorbis_info* info = ov_info(&vorbis.File, -1);
  const ogg_int64_t total = ov_pcm_total(&vorbis.File, -1);
  if (info == nullptr || info->channels <= 0 || info->channels > 255 || total <= 0) return false;
  // The declared length is a hint: the output grows with what is really decoded and stops there.
  const uint64_t size = uint64_t(total) * uint64_t(info->channels) * 2;
  // Sizes are kept in 32 bits: 1,100,000,000 stereo frames would need 4,400,000,000 bytes and are
  // refused.
  if (size > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t channels = uint32_t(info->channels);
  const uint32_t rate = info->rate <= 0 ? 8363 : uint32_t(info->rate);
  std::vector<uint8_t> pcm;
  // Reserves at most 16 bytes of output per byte of file, so a small file declaring a huge length
  // cannot claim gigabytes.
  pcm.reserve(size_t(std::min<uint64_t>(size, uint64_t(copy->Size()) * 16)));
  std::vector<char> chunk(65536);
  while (pcm.size() < size) {
    int section = 0;
    const int want = int(std::min<uint64_t>(size - pcm.size(), chunk.size()));
    const long got = ov_read(&vorbis.File, chunk.data(), want, &section);
    // A hole is a gap in the data after which decoding can go on; other errors and the end stop
    // the loop but keep what was decoded.
    if (got == OV_HOLE) continue;
    if (got == OV_EBADLINK || got == OV_EINVAL || got < 1) break;
    pcm.insert(pcm.end(), chunk.data(), chunk.data() + got);
  }
  // The division drops an incomplete last frame: 1026 bytes of stereo give 256 frames, and 2 bytes
  // are ignored.
  const uint64_t frames = pcm.size() / (uint64_t(channels) * 2);
  if (frames == 0) return false;

  // The old contents go only now, so each refusal above leaves the sample as it was.
  Clear();
  Bits = 16;
  FloatingPoint = false;
  Channels = uint8_t(channels);
  Length = uint32_t(frames);
  BaseFrequency = rate;
  Panning = 128;
  Volume = 256;
  Vergroessern(uint32_t(frames * channels * 2));
  std::memcpy(Data(), pcm.data(), DataSize);
  Berichtigen(true);
  return true;
}
