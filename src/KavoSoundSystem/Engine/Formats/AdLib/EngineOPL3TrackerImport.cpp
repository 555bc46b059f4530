// The song set-up and the small readers the AdLib tracker importers share.

#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EngineTrack.h"

// Gives importers that write their own cells the song state, row grid, names and HSC command
// translation. The set-up precedes timing, orders and cells because BeginAdlibSong clears the
// song. For a song recorded tick by tick, AdlibTicksPerRow gives the row step and
// AdlibPatternsForRows turns the resulting rows into a pattern count.
void BeginAdlibTrackerSong(TEngineTrack& song, int32_t tracks) {
  BeginAdlibSong(song, 6, 125, 0);
  song.MaximalBPMFraction = 0;
  SetAdlibTracks(song, tracks);
}

void SetAdlibTiming(TEngineTrack& song, int32_t speed, int64_t tempo16, int32_t rowsPerBeat) {
  // Clamped while still 64 bits wide, so the split below fits: 125.5 BPM is 0x7D8000 and gives 125
  // and fraction 0x8000.
  tempo16 = std::clamp<int64_t>(tempo16, int64_t(1) << 16, int64_t(65535) << 16);
  song.InitialSpeed = song.Speed = speed;
  song.InitialBPM = song.BPM = int32_t(tempo16 >> 16);
  song.InitialBPMFraction = song.BPMFraction = int32_t(tempo16 & 0xFFFF);
  song.InitialTempoRowsPerBeat = song.TempoRowsPerBeat = rowsPerBeat;
}

void SetAdlibOrders(TEngineTrack& song, const uint8_t* patterns, int32_t count) {
  // Widens the byte orders to 16 bits; a negative count gives an empty list.
  const std::vector<uint16_t> orders(patterns, patterns + std::max(count, 0));
  SetAdlibOrders(song, orders, 0);
}

int32_t AdlibTicksPerRow(int64_t lastTick) {
  // For lastTick 100000, step 1 needs 100002 rows and is refused; step 2 needs 50002 and fits.
  int32_t step = 1;
  while (lastTick / step + 2 > AdlibTickGridRows) step *= 2;
  return step;
}

int32_t AdlibPatternsForRows(int64_t rows) {
  // Rounds up, so 257 rows take 2 patterns; 0 rows still get one.
  return int32_t(std::clamp<int64_t>((rows + AdlibPatternRows - 1) / AdlibPatternRows, 1, TrackSongPatterns));
}

std::string AdlibPrintableText(const TAdlibReader& file, size_t position, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = file.At(position + i);
    if (c >= 32) text.push_back(char(c));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string AdlibLengthText(const TAdlibReader& file, size_t position, size_t maxLength, size_t skip) {
  const size_t length = std::min<size_t>(file.At(position), maxLength);
  // Also keeps the unsigned length - skip below from wrapping.
  if (length <= skip) return {};
  return AdlibPrintableText(file, position + 1 + skip, length - skip);
}

void PutHSCCommand(TEnginePatternNote& cell, uint8_t command) {
  const uint16_t low = command & 15;
  const auto effect = [&](uint16_t number, uint16_t parameter) {
    cell.Effect = number;
    cell.EffectParameter = parameter;
  };
  // The high nibble selects the command and the low one is its value, except in group 0, where the
  // whole byte counts.
  switch (command >> 4) {
    case 0x0:
      if (command == 0x01) effect(eePatternBreak, 0);
      if (command == 0x03) effect(eeOPL3FadeIn, 31);
      if (command == 0x05) effect(eeOPL3SixVoiceMode, 1);
      if (command == 0x06) effect(eeOPL3SixVoiceMode, 0);
      break;
    case 0x1: effect(eeOPL3FineTune, low); break;
    case 0x2: effect(eeOPL3FineTune, 0x100 + low); break;
    case 0x6: effect(eeOPL3Operator, 0x800 + low); break;
    case 0xA: effect(eeOPL3CarrierLevel, 4 * low); break;
    case 0xB: effect(eeOPL3ModulatorLevel, 4 * low); break;
    case 0xC:
      cell.VolumeCommand = evcVolume;
      // The nibble attenuates in steps of 4: 0xC0 gives 63, 0xC5 gives 43 and 0xCF gives 3.
      cell.Volume = uint8_t(63 - 4 * low);
      break;
    // HSC-Tracker's rows last low + 1 ticks of its 18.2 Hz timer: twice as many at 36.4 Hz.
    case 0xF: effect(eeSpeed, 2 * (low + 1)); break;
    default: break;
  }
}
