// Scream Tracker 3 sample files (S3I): an 80-byte header with the signature "SCRS" at offset 76,
// then unsigned data, stereo planar. The length and loop fields count bytes of the stored data.

#include <algorithm>
#include <cstring>

#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

constexpr int32_t S3IHeaderSize = 80;
// Must stay a multiple of 16, since the header stores the position in units of 16 bytes (96 is
// stored as 6).
constexpr int32_t S3IDataPosition = 96;

}  // namespace

bool TEngineSample::LeseS3ISample(TKavoStream& Stream) {
  Clear();
  uint8_t h[S3IHeaderSize];
  Stream.Seek(0);
  if (Stream.Read(h, S3IHeaderSize) < S3IHeaderSize) return false;
  const uint32_t dataPosition = Get16(h + 14);
  if (std::memcmp(h + 76, "SCRS", 4) != 0 || dataPosition == 0) return false;

  FileName = HeaderText(h + 1, 12);
  Name = HeaderText(h + 48, 28);
  // A byte count, which Length and the loop points also hold until the divisions below turn them
  // into frames.
  const uint32_t size = Get32(h + 16);
  Length = size;
  LoopStart = Get32(h + 20);
  LoopEnd = Get32(h + 24);
  Volume = uint16_t(h[28] * 4);
  BaseFrequency = Get32(h + 32);
  Panning = 128;
  const uint8_t flags = h[31];
  Loop = (flags & 1) != 0;
  const bool stereo = (flags & 2) != 0;
  const bool bit16 = (flags & 4) != 0;
  Bits = bit16 ? 16 : 8;
  Channels = stereo ? 2 : 1;

  // The header fields are already set here, so a position outside the stream has to clear them
  // before failing.
  if (!SeekWithin(Stream, int64_t(dataPosition) * 16)) {
    Clear();
    return false;
  }
  if (bit16) {
    LesePCMSample16Bit(Stream, size, false, stereo);
    // Bytes become frames in two steps, one for the width and one for the channels: 4000 bytes of
    // 16-bit stereo become 2000 here and 1000 below.
    Length /= 2;
    LoopStart /= 2;
    LoopEnd /= 2;
  } else {
    LesePCMSample8Bit(Stream, size, false, stereo);
  }
  LoadedFromS3M = true;
  if (stereo) {
    Length /= 2;
    LoopStart /= 2;
    LoopEnd /= 2;
  }
  Berichtigen(true);
  return true;
}

bool TEngineSample::SchreibeS3ISample(TKavoStream& Stream) {
  Stream.Clear();
  uint8_t h[S3IHeaderSize] = {};
  const size_t fileNameLength = std::min<size_t>(FileName.size(), 12);
  std::memcpy(h + 1, FileName.data(), fileNameLength);
  Put16(h + 14, S3IDataPosition / 16);
  // Bytes per frame (1, 2 or 4), undoing the reader's divisions: 1000 frames of 16-bit stereo are
  // stored as 4000.
  uint32_t scale = 1;
  if (Channels == 2) scale *= 2;
  if (Bits == 16) scale *= 2;
  Put32(h + 16, Length * scale);
  Put32(h + 20, LoopStart * scale);
  Put32(h + 24, LoopEnd * scale);
  // Back to the file's scale, 256 becoming 64; the two lowest bits are lost.
  h[28] = uint8_t(Volume >> 2);
  h[31] = uint8_t((Loop ? 1 : 0) | (Channels == 2 ? 2 : 0) | (Bits == 16 ? 4 : 0));
  Put32(h + 32, BaseFrequency);
  // One byte less than the field's 28, so a zero from the cleared header always stands between the
  // name and the signature.
  std::memcpy(h + 48, Name.data(), std::min<size_t>(Name.size(), 27));
  std::memcpy(h + 76, "SCRS", 4);
  if (Stream.Write(h, S3IHeaderSize) != S3IHeaderSize) return false;
  // The data must start at the position stored at offset 14, which is 16 bytes after the header's
  // end.
  Stream.Seek(S3IDataPosition);
  SchreibeSample(Stream, false);
  return true;
}
