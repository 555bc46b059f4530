// Impulse Tracker sample files (ITS): the "IMPS" sample header (80 bytes) and the data at the
// position it names: PCM, IT-compressed, or 4-bit ADPCM. The ITI instrument files use the same
// header.

#include <algorithm>
#include <array>
#include <limits>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Formats/ITRecords.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineSampleFile;
using namespace ITRecords;

namespace {

// The 80-byte header ends 16 bytes before this. Both the DataOffset field and the seek before the
// data use it, so the two agree.
constexpr int32_t ITSDataPosition = 96;

}  // namespace

// On failure the sample is left cleared. A valid header without usable data still returns true,
// with Length 0.
bool TEngineSample::LeseITSSample(TKavoStream& Stream) {
  Clear();
  std::array<uint8_t, TITSampleHeader::Size> record{};
  Stream.Seek(0);
  if (!ReadKavoRecord(Stream, record)) return false;
  const TITSampleHeader h = TITSampleHeader::Decode(record);
  const uint32_t dataPosition = h.DataOffset;
  if (!TITSampleHeader::Test(record) || dataPosition == 0) return false;

  FileName = HeaderText(h.FileName);
  Name = HeaderText(h.Name);
  const uint8_t flags = h.Flags;
  const uint8_t conversion = h.Conversion;
  const uint32_t length = h.Length;
  h.ToEngine(*this);
  // A rate of 0 becomes 8363 and other rates are raised to at least 256, so 100 loads as 256.
  BaseFrequency = h.C5Speed == 0 ? 8363 : std::max<uint32_t>(h.C5Speed, 256);
  Length = 0;

  if (int64_t(dataPosition) < Stream.Size() && length != 0 && (flags & TITSampleHeader::HasData)) {
    const bool bit16 = (flags & TITSampleHeader::Bit16) != 0;
    const bool stereo = (flags & TITSampleHeader::Stereo) != 0;
    const bool compressed = (flags & TITSampleHeader::Compressed) != 0;
    const bool adpcm = conversion == TITSampleHeader::ADPCM;
    const bool isSigned = (conversion & TITSampleHeader::Signed) != 0;
    const bool it215 = (conversion & TITSampleHeader::Delta215) != 0;
    // The data size in 64 bits: a length the size field cannot carry is a damaged header.
    const uint64_t size = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
    // For example, 0x40000000 frames of 16-bit stereo need 2^32 bytes, one more than n can hold.
    if (size > std::numeric_limits<uint32_t>::max() || !SeekWithin(Stream, dataPosition)) {
      Clear();
      return false;
    }
    Length = length;
    Vergroessern(0);
    Channels = stereo ? 2 : 1;
    Bits = bit16 ? 16 : 8;
    // Length counts frames but n counts bytes: 1000 frames of 16-bit stereo give 4000.
    const uint32_t n = uint32_t(size);
    // The order decides: compression wins over the bit depth, and ADPCM is reached only for
    // uncompressed 8-bit data. It takes the frame count, not n.
    if (compressed) LeseITSamplePacked(Stream, n, it215, stereo, bit16);
    else if (bit16) LesePCMSample16Bit(Stream, n, isSigned, stereo);
    else if (adpcm) LeseSample8BitADPCM4(Stream, length, isSigned, false);
    else LesePCMSample8Bit(Stream, n, isSigned, stereo);
  }
  FrequenzZuTranspose();
  Berichtigen(true);
  return true;
}

bool TEngineSample::SchreibeITSSample(TKavoStream& Stream) {
  Stream.Clear();
  TITSampleHeader h = TITSampleHeader::FromEngine(*this);
  if (Length > 0) h.Flags = TITSampleHeader::DataFlags(*this, false);
  // Signed must match the true passed to SchreibeSample below, or a reader would misread the
  // values.
  h.Conversion = Length > 0 ? TITSampleHeader::Signed : 0;
  // Set for an empty sample too, because LeseITSSample rejects an offset of 0.
  h.DataOffset = ITSDataPosition;
  std::array<uint8_t, TITSampleHeader::Size> record{};
  h.Encode(record);
  if (Stream.Write(record.data(), int32_t(record.size())) != int32_t(record.size())) return false;
  Stream.Seek(ITSDataPosition);
  SchreibeSample(Stream, true);
  return true;
}
