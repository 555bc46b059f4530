// Scream Tracker 3 sample files (S3I): an 80-byte header with the signature "SCRS" at offset 76,
// then unsigned data, stereo planar. The length and loop fields count bytes of the stored data.

#include <algorithm>
#include <array>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/S3MRecords.h"

using namespace EngineSampleFile;
using namespace S3MRecords;

namespace {

constexpr int32_t S3IDataPosition = 96;

}  // namespace

bool TEngineSample::LeseS3ISample(TKavoStream& Stream) {
  Clear();
  std::array<uint8_t, TS3MSampleHeader::Size> record{};
  Stream.Seek(0);
  if (!ReadKavoRecord(Stream, record)) return false;
  const TS3MSampleHeader h = TS3MSampleHeader::Decode(record);
  // Sample files keep their data near the start: the high byte of the pointer is not read.
  const uint32_t dataPosition = h.DataPointerLow;
  if (!TS3MSampleHeader::IsSample(record) || dataPosition == 0) return false;

  FileName = HeaderText(h.FileName);
  Name = HeaderText(h.Name);
  const uint32_t size = h.Length;
  Length = size;
  LoopStart = h.LoopStart;
  LoopEnd = h.LoopEnd;
  Volume = uint16_t(h.Volume * 4);
  BaseFrequency = h.C2Speed;
  Panning = 128;
  const uint8_t flags = h.Flags;
  Loop = (flags & TS3MSampleHeader::FlagLoop) != 0;
  const bool stereo = (flags & TS3MSampleHeader::FlagStereo) != 0;
  const bool bit16 = (flags & TS3MSampleHeader::FlagBit16) != 0;
  Bits = bit16 ? 16 : 8;
  Channels = stereo ? 2 : 1;

  if (!SeekWithin(Stream, int64_t(dataPosition) * 16)) {
    Clear();
    return false;
  }
  if (bit16) {
    LesePCMSample16Bit(Stream, size, false, stereo);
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
  TS3MSampleHeader h;  // type 0, as the sample file has always been written
  h.FileName = FileName;
  h.SetDataParagraph(S3IDataPosition / 16);
  uint32_t scale = 1;
  if (Channels == 2) scale *= 2;
  if (Bits == 16) scale *= 2;
  h.Length = Length * scale;
  h.LoopStart = LoopStart * scale;
  h.LoopEnd = LoopEnd * scale;
  h.Volume = uint8_t(Volume >> 2);
  h.Flags = uint8_t((Loop ? TS3MSampleHeader::FlagLoop : 0) | (Channels == 2 ? TS3MSampleHeader::FlagStereo : 0) |
                    (Bits == 16 ? TS3MSampleHeader::FlagBit16 : 0));
  h.C2Speed = BaseFrequency;
  h.Name = Name.substr(0, 27);
  std::array<uint8_t, TS3MSampleHeader::Size> record{};
  h.Encode(record);
  if (Stream.Write(record.data(), int32_t(record.size())) != int32_t(record.size())) return false;
  Stream.Seek(S3IDataPosition);
  SchreibeSample(Stream, false);
  return true;
}
