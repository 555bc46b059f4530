// Scream Tracker 2 STM modules: 31 sample headers, the order list, 4-channel patterns of 4-byte
// cells and signed 8-bit sample data at each sample's paragraph pointer.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "EngineFunctions.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

// Takes a fixed 1168-byte block holding header, sample headers and orders, then reads the patterns
// that follow directly and finally jumps to each sample's data. File positions of the samples are
// kept in a local table between those steps, because the headers come long before the data. A
// sample whose length was set to 0 during header reading is passed over in the last step. Once the
// header is accepted, a pattern cut short clears the song and refuses the file.
bool TEngineTrack::LadeSTM(TKavoStream& stream) {
  using EngineFunctions::TrimMaybeNull;
  using EngineFunctions::TrimRight;
  Clear();
  std::array<uint8_t, 1168> h{};
  stream.Seek(0);
  if (stream.Read(h.data(), 1168) != 1168) return false;
  std::string tracker(reinterpret_cast<const char*>(&h[20]), 8);
  // The cast to an unsigned byte matters: std::toupper is undefined for negative values other than
  // EOF, which bytes from 0x80 up could become.
  for (char& ch : tracker) ch = char(std::toupper(uint8_t(ch)));
  if ((tracker != "!SCREAM!" && tracker != "BMOD2STM") || h[29] != 2 || h[28] != 0x1A || h[33] > 240) return false;
  auto refuse = [&]() {
    Clear();
    return false;
  };
  const int32_t patterns = h[33];
  TrackLength = LastOrderIndex = 128;
  InstrumentCount = 0;
  SampleCount = 31;
  PatternCount = patterns;
  Name = TrimRight(TrimMaybeNull(std::string(reinterpret_cast<const char*>(h.data()), 20)));
  RestartPosition = 0;
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  // The speed sits in the upper four bits: 0x40 gives 4, and a value below 0x10 falls back to 6.
  InitialSpeed = Speed = (h[32] >> 4) == 0 ? 6 : (h[32] >> 4);
  InitialBPM = BPM = 125;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  InitialGlobalVolume = h[34] * 4;
  // A stored 0 means full volume here, and 65 or more, such as 65 * 4 = 260, is brought down to
  // 256.
  if (InitialGlobalVolume == 0 || InitialGlobalVolume > 256) InitialGlobalVolume = 256;
  GlobalVolume = InitialGlobalVolume;
  MixingVolume = 48;
  SetTrackChannels(4);
  for (int32_t c = 0; c < 4; ++c) {
    ChannelSettings[size_t(c)].Volume = 64;
    ChannelSettings[size_t(c)].Panning = (c % 2 == 0) ? 255 : 0;
  }
  Stereo = OldEffects = true;
  std::array<uint8_t, 128> orders{};
  // 98 is the highest order kept as a pattern number. The offset 1040 is 48 header bytes plus 31
  // sample headers of 32 bytes.
  for (size_t i = 0; i < 128; ++i) orders[i] = h[1040 + i] >= 99 ? 255 : h[1040 + i];
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(orders.data(), 128);

  std::array<int64_t, 32> dataAt{};
  for (int32_t s = 1; s <= 31; ++s) {
    const uint8_t* sh = &h[size_t(48 + (s - 1) * 32)];
    if (!Samples[size_t(s)]) Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *Samples[size_t(s)];
    sample.Clear();
    sample.FileName = TrimRight(HeaderText(sh, 14));
    // The pointer counts units of 16 bytes: 0x0123 means file offset 0x1230.
    dataAt[size_t(s)] = int64_t(Get16(sh + 14)) * 16;
    sample.Length = Get16(sh + 16);
    sample.LoopStart = Get16(sh + 18);
    sample.LoopEnd = Get16(sh + 20);
    sample.Volume = uint16_t(std::min(sh[22] * 4, 256));
    sample.GlobalVolume = 64;
    const uint32_t frequency = Get16(sh + 24) == 0 ? 8363 : Get16(sh + 24);
    sample.BaseFrequency = std::max<uint32_t>(frequency, 1024);
    // Very short samples and those with volume 0 are treated as unused; their data is not read
    // later.
    if (sample.Length < 4 || sh[22] == 0) sample.Length = 0;
    // A loop end of 0xFFFF means no loop, even though it lies above the start.
    sample.Loop = sample.LoopStart < sample.LoopEnd && sample.LoopEnd != 0xFFFF;
    sample.Panning = 128;
    sample.FrequenzZuTranspose();
  }

  stream.Seek(1168);
  // Stopping at the song's pattern limit leaves later file patterns unread, which is harmless to
  // the samples because they are found by absolute offset.
  for (int32_t p = 0; p < std::min(patterns, TrackSongPatterns); ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    pattern.Vergroessern(64, 4);
    uint8_t bytes[1024];
    if (stream.Read(bytes, 1024) != 1024) return refuse();
    for (int32_t r = 0; r < 64; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const uint8_t* b = &bytes[(r * 4 + c) * 4];
        TEnginePatternNote cell{};
        cell.Panning = 255;
        cell.Filter = 255;
        if (b[0] >= 252) {
          // 252 and 254 store the special note 254, while 253 and 255 leave the cell without a
          // note.
          if (b[0] == 252 || b[0] == 254) cell.Note = 254;
        } else {
          // Upper four bits are the octave, lower four the semitone: 0x35 gives 36 + 5 + 37 = 78.
          cell.Note = uint8_t((b[0] >> 4) * 12 + (b[0] & 15) + 37);
        }
        cell.Instrument = uint8_t(b[1] >> 3);
        // The volume is split over two bytes. With 0x0D and 0x62 the instrument is 1, the volume 5
        // + 48 = 53 and the command 2. Sums above 64 mean no volume.
        const int32_t volume = (b[1] & 7) + ((b[2] & 0xF0) >> 1);
        if (volume <= 64) {
          cell.VolumeCommand = 1;
          cell.Volume = uint8_t(volume);
        }
        const int32_t command = b[2] & 15;
        if (command == 1) {
          cell.Effect = 1;
          cell.EffectParameter = uint16_t(b[3] >> 4);
        } else if (command == 3) {
          cell.Effect = 3;
          // The parameter is read as two decimal digits, so 0x12 means 12, not 18.
          cell.EffectParameter = uint16_t((b[3] >> 4) * 10 + (b[3] & 15));
        } else if (command == 2 || (command >= 4 && command <= 12)) {
          // These commands keep their number; 0 and 13 to 15 match no branch and leave the effect
          // empty.
          cell.Effect = uint16_t(command);
          cell.EffectParameter = b[3];
        }
        pattern.SetzeNote(r, c, cell);
      }
  }

  for (int32_t s = 1; s <= 31; ++s) {
    if (!Samples[size_t(s)] || Samples[size_t(s)]->Length == 0) continue;
    stream.Seek(dataAt[size_t(s)]);
    Samples[size_t(s)]->LesePCMSample8Bit(stream, Samples[size_t(s)]->Length, true, false);
  }
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 64;
  MaximalPeriod = 32767;
  TrackType = ettSTM;
  SetLoadFileNameToQXT();
  EffectLetterSet = 1;
  AktualisiereDaten();
  return true;
}
