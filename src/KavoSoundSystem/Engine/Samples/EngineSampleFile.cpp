// The sample file dispatcher, the raw writer shared by the S3I and ITS writers, and the helpers
// of all sample file formats.

#include "Engine/Samples/EngineSampleFile.h"

#include <algorithm>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

namespace EngineSampleFile {

std::string HeaderText(const uint8_t* field, size_t size) {
  return HeaderText(std::string_view(reinterpret_cast<const char*>(field), size));
}
std::string HeaderText(std::string_view field) {
  // The cut at the NUL has to come first: a field "AB", two spaces, NUL, "xyz" becomes "AB" plus
  // spaces and then "AB". Trimmed the other way round, the spaces before the NUL would survive.
  return EngineFunctions::TrimRight(EngineFunctions::TrimNull(std::string(field)));
}

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool SeekWithin(TKavoStream& Stream, int64_t Position) {
  // A position equal to the size is accepted, since it is the valid end of the stream.
  if (Position < 0 || Position > Stream.Size()) return false;
  return Stream.Seek(Position) == Position;
}

std::vector<uint8_t> DeltaCodedSampleData(const TEngineSample& sample) {
  const uint32_t bytes = sample.Bits / 8;
  const uint32_t channels = std::max<uint32_t>(sample.Channels, 1);
  const uint64_t available = sample.Data() ? sample.RawValueCount() / channels : 0;
  std::vector<uint8_t> out(size_t(uint64_t(sample.Length) * channels * bytes));
  size_t o = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    uint16_t previous = 0;
    for (uint64_t f = 0; f < sample.Length; ++f) {
      // A frame behind the data counts as 0, so the first such frame stores the step back to 0 and
      // the rest store 0.
      uint16_t value = 0;
      if (f < available) {
        const uint8_t* v = sample.Data() + (f * channels + c) * bytes;
        value = bytes == 1 ? v[0] : Get16(v);
      }
      if (bytes == 1) {
        // The difference wraps at the value width, and the reader's sum wraps back: from 250 to 4
        // it stores 10, and 250 + 10 gives 4 again in 8 bits.
        out[o++] = uint8_t(value - previous);
      } else {
        Put16(&out[o], uint16_t(value - previous));
        o += 2;
      }
      previous = value;
    }
  }
  return out;
}

}  // namespace EngineSampleFile

std::unique_ptr<Platform::TMemoryByteStream> EngineStreamToMemoryStream(TKavoStream& Source) {
  // This moves the caller's stream, and its old position is not restored.
  Source.Seek(0);
  const int32_t size = Source.Size();
  std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
  if (size > 0 && Source.Read(bytes.data(), size) != size) return nullptr;
  return std::make_unique<Platform::TMemoryByteStream>(std::move(bytes));
}

bool TEngineSample::LeseSampleDatei(TKavoStream& Stream) {
  // The readers are tried in this order and the first that accepts the stream ends the chain.
  if (LeseS3ISample(Stream) || LeseITSSample(Stream) || LeseWAVSample(Stream) || LeseOGGSample(Stream) ||
      LeseFLACSample(Stream)) {
    FrequenzZuTranspose();
    return true;
  }
  // A reader may refuse without touching the sample, as LeseFLACSample does, so the old sample
  // would otherwise remain.
  Clear();
  FrequenzZuTranspose();
  return false;
}

bool TEngineSample::SchreibeSample(TKavoStream& Stream, bool Signed) {
  // Having nothing to write counts as success, and so does a bit depth other than 8 or 16; the
  // stream then gets no bytes.
  if (DataSize == 0 || Data() == nullptr || (Bits != 8 && Bits != 16)) return true;
  const uint32_t bytes = Bits / 8;
  // Limited by the length and by the raw data, so a Length that is too large cannot make the loops
  // read past the end.
  const uint64_t values = std::min<uint64_t>(uint64_t(Length) * Channels, RawValueCount());
  const uint32_t channels = std::max<uint32_t>(Channels, 1);
  const uint64_t frames = values / channels;
  std::vector<uint8_t> out(size_t(frames * channels * bytes));
  const uint8_t* raw = Data();
  size_t o = 0;
  // Planar: every value of channel 0, then those of channel 1.
  for (uint32_t c = 0; c < channels; ++c)
    for (uint64_t f = 0; f < frames; ++f) {
      const uint8_t* v = raw + (f * channels + c) * bytes;
      if (bytes == 1) {
        // Adding half the range turns signed into unsigned: -128 becomes 0 and 0 becomes 128.
        out[o++] = uint8_t(v[0] + (Signed ? 0 : 128));
      } else {
        const uint16_t w = uint16_t(EngineSampleFile::Get16(v) + (Signed ? 0 : 32768));
        EngineSampleFile::Put16(&out[o], w);
        o += 2;
      }
    }
  return Stream.Write(out.data(), int32_t(out.size())) == int32_t(out.size());
}
