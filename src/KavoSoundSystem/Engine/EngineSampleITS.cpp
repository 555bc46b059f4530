// Impulse Tracker sample files (ITS): the "IMPS" sample header (80 bytes) and the data at the
// position it names: PCM, IT-compressed, or 4-bit ADPCM. The ITI instrument files use the same
// header.

#include <algorithm>
#include <cstring>
#include <limits>

#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

constexpr int32_t ITSHeaderSize = 80;
// Where the writer puts the data. The reader doesn't assume this value but follows the position
// stored at offset 72.
constexpr int32_t ITSDataPosition = 96;

// Vibrato waveform numbers between the IT and the engine's (XM) order.
constexpr uint8_t VibratoIT2XM[8] = {0, 3, 1, 4, 2, 0, 0, 0};
// Inverse of the table above for 0..4: IT waveform 1 becomes 3 on reading, and 3 becomes 1 again
// on writing. Entries 5..7 exist only so that an index masked with 7 stays in range; they give 0.
constexpr uint8_t VibratoXM2IT[8] = {0, 2, 4, 1, 3, 0, 0, 0};

}  // namespace

// Fills the settings from the header first and loads the data only when there is some, so a header
// without data still succeeds, with Length 0.
bool TEngineSample::LeseITSSample(TKavoStream& Stream) {
  Clear();
  uint8_t h[ITSHeaderSize];
  Stream.Seek(0);
  if (Stream.Read(h, ITSHeaderSize) < ITSHeaderSize) return false;
  const uint32_t dataPosition = Get32(h + 72);
  if (std::memcmp(h, "IMPS", 4) != 0 || dataPosition == 0) return false;

  FileName = HeaderText(h + 4, 12);
  GlobalVolume = std::min<uint16_t>(h[17], 64);
  const uint8_t flags = h[18];
  // File volumes run 0..64 and the engine's 0..256: 64 gives 256, and a stray 255 gives 1020, cut
  // to 256.
  Volume = std::min<uint16_t>(uint16_t(h[19] * 4), 256);
  Name = HeaderText(h + 20, 26);
  const uint8_t conversion = h[46];
  // The low seven bits hold the position in the same 0..64 scale (32 gives 128); bit 7 switches
  // panning on.
  Panning = std::min<uint16_t>(uint16_t((h[47] & 127) * 4), 256);
  PanningActive = (h[47] & 128) != 0;
  const uint32_t length = Get32(h + 48);
  LoopStart = Get32(h + 52);
  LoopEnd = std::min(Get32(h + 56), length);
  const uint32_t speed = Get32(h + 60);
  // A speed of 0 means the default of 8363; other values are raised to at least 256.
  BaseFrequency = speed == 0 ? 8363 : std::max<uint32_t>(speed, 256);
  SustainLoopStart = Get32(h + 64);
  SustainLoopEnd = Get32(h + 68);
  VibratoSpeed = h[76];
  VibratoDepth = h[77];
  VibratoRate = h[78];
  VibratoWaveform = VibratoIT2XM[h[79] & 7];
  Length = 0;
  Loop = (flags & 16) != 0;
  SustainLoop = (flags & 32) != 0;
  PingPongLoop = (flags & 64) != 0;
  PingPongSustainLoop = (flags & 128) != 0;

  if (int64_t(dataPosition) < Stream.Size() && length != 0 && (flags & 1)) {
    const bool bit16 = (flags & 2) != 0;
    const bool stereo = (flags & 4) != 0;
    const bool compressed = (flags & 8) != 0;
    const bool adpcm = conversion == 255;
    const bool isSigned = (conversion & 1) != 0;
    const bool it215 = (conversion & 4) != 0;
    // The data size in 64 bits: a length the size field cannot carry is a damaged header.
    const uint64_t size = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
    // For example, 0x80000000 frames of 16-bit mono need 2^32 bytes, one more than fits. The
    // settings are already filled in by now, so refusing must clear them again.
    if (size > std::numeric_limits<uint32_t>::max() || !SeekWithin(Stream, dataPosition)) {
      Clear();
      return false;
    }
    Length = length;
    Vergroessern(0);
    Channels = stereo ? 2 : 1;
    Bits = bit16 ? 16 : 8;
    const uint32_t n = uint32_t(size);
    // The order decides: the compression flag wins over the conversion byte, and 255 selects ADPCM
    // only for 8-bit data. ADPCM takes the frame count, the other readers the byte count.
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
  uint8_t h[ITSHeaderSize] = {};
  std::memcpy(h, "IMPS", 4);
  std::memcpy(h + 4, FileName.data(), std::min<size_t>(FileName.size(), 12));
  h[17] = uint8_t(GlobalVolume);
  // An empty sample keeps flags 0; without bit 0 the reader looks for no data. Bit 3 is never set
  // because the data is written uncompressed.
  if (Length > 0)
    h[18] = uint8_t(1 | (Bits == 16 ? 2 : 0) | (Channels == 2 ? 4 : 0) | (Loop ? 16 : 0) | (SustainLoop ? 32 : 0) |
                    (PingPongLoop ? 64 : 0) | (PingPongSustainLoop ? 128 : 0));
  h[19] = uint8_t(Volume / 4);
  std::memcpy(h + 20, Name.data(), std::min<size_t>(Name.size(), 26));
  // Bit 0 is what LeseITSSample reads as signed data.
  h[46] = Length > 0 ? 1 : 0;
  h[47] = uint8_t(Panning / 4 + (PanningActive ? 128 : 0));
  Put32(h + 48, Length);
  Put32(h + 52, LoopStart);
  Put32(h + 56, LoopEnd);
  Put32(h + 60, BaseFrequency == 0 ? 8363 : BaseFrequency);
  Put32(h + 64, SustainLoopStart);
  Put32(h + 68, SustainLoopEnd);
  Put32(h + 72, ITSDataPosition);
  h[76] = VibratoSpeed;
  h[77] = VibratoDepth;
  h[78] = VibratoRate;
  h[79] = VibratoXM2IT[VibratoWaveform & 7];
  if (Stream.Write(h, ITSHeaderSize) != ITSHeaderSize) return false;
  Stream.Seek(ITSDataPosition);
  SchreibeSample(Stream, true);
  return true;
}
