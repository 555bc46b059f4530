// The song set-up and the small readers the AdLib tracker importers share.

#include "EngineOPL3TrackerImport.h"

#include <algorithm>
#include <memory>

#include "EngineEffects.h"
#include "EngineTrack.h"

void BeginAdlibSong(TEngineTrack& song, int32_t tracks) {
  // Must come first, since it would undo the settings below.
  song.Clear();
  song.TrackType = ettQXT;
  song.Name.clear();
  song.Author.clear();
  song.Message.clear();
  song.MinimalBPM = 1;
  song.MinimalBPMFraction = 0;
  song.MaximalBPM = 65535;
  song.MaximalBPMFraction = 0;
  // Starts at speed 6 and 125 BPM, the tempo shifted into the 16.16 form SetAdlibTiming expects.
  SetAdlibTiming(song, 6, int64_t(125) << 16, 0);
  song.InitialGlobalVolume = song.GlobalVolume = 256;
  song.MixingVolume = 128;
  song.Stereo = true;
  SetAdlibTracks(song, tracks);
}

// tempo16 is BPM in 16.16 fixed point: 8224768 is 125.5, stored as BPM 125 and fraction 32768. The
// clamp matches the BPM limits of 1 and 65535 that BeginAdlibSong sets; speed is taken unchecked.
void SetAdlibTiming(TEngineTrack& song, int32_t speed, int64_t tempo16, int32_t rowsPerBeat) {
  tempo16 = std::clamp<int64_t>(tempo16, int64_t(1) << 16, int64_t(65535) << 16);
  song.InitialSpeed = song.Speed = speed;
  song.InitialBPM = song.BPM = int32_t(tempo16 >> 16);
  song.InitialBPMFraction = song.BPMFraction = int32_t(tempo16 & 0xFFFF);
  song.InitialTempoRowsPerBeat = song.TempoRowsPerBeat = rowsPerBeat;
}

void FinishAdlibSong(TEngineTrack& song) {
  song.MinimalPeriod = 112;
  song.MaximalPeriod = 13696;
  song.TrackType = ettQXT;
  song.SetLoadFileNameToQXT();
  song.EffectLetterSet = 3;
  song.AktualisiereDaten();
}

// Creates the pattern when its slot is null and otherwise empties and reuses the object. The song
// keeps ownership; the reference is for filling in cells.
TEnginePattern& NewAdlibPattern(TEngineTrack& song, int32_t number, int32_t rows, int32_t tracks) {
  auto& slot = song.Patterns[size_t(number)];
  if (!slot) slot = std::make_unique<TEnginePattern>(number, nullptr);
  slot->Clear();
  slot->Vergroessern(rows, tracks);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t t = 0; t < tracks; ++t) slot->SetzeNote(r, t, AdlibEmptyCell());
  return *slot;
}

// Reads count bytes from patterns, so the caller must supply at least that many.
void SetAdlibOrders(TEngineTrack& song, const uint8_t* patterns, int32_t count) {
  song.PatternOrder.Clear();
  for (int32_t i = 0; i < count; ++i) song.PatternOrder.SetzePatternOrderWert(uint16_t(i), patterns[i]);
  song.TrackLength = count;
  song.RestartPosition = 0;
}

// Finds the smallest power of two that fits the ticks into the grid. The 2 covers row zero and one
// further row. If the grid had 1000 rows, a last tick of 3000 would need 3002, 1502 and then 752
// rows, giving a step of 4.
int32_t AdlibTicksPerRow(int64_t lastTick) {
  int32_t step = 1;
  while (lastTick / step + 2 > AdlibTickGridRows) step *= 2;
  return step;
}

int32_t AdlibPatternsForRows(int64_t rows) {
  // Rounds up, so a partly filled pattern counts as a whole one, and no rows still give one
  // pattern. Rows beyond the song's pattern table are cut off by the upper bound.
  return int32_t(std::clamp<int64_t>((rows + AdlibPatternRows - 1) / AdlibPatternRows, 1, TrackSongPatterns));
}

// A zero byte does not end the text; it is skipped like other bytes below 32. Only trailing spaces
// are trimmed.
std::string AdlibText(const TAdlibReader& file, size_t position, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = file.At(position + i);
    if (c >= 32) text.push_back(char(c));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The skipped bytes count towards the length: with length 10, maxLength 8 and skip 2, six bytes
// are read from position + 3.
std::string AdlibLengthText(const TAdlibReader& file, size_t position, size_t maxLength, size_t skip) {
  const size_t length = std::min<size_t>(file.At(position), maxLength);
  // Also keeps the unsigned subtraction below from wrapping.
  if (length <= skip) return {};
  return AdlibText(file, position + 1 + skip, length - skip);
}

// The high four bits choose the command and the low four are its argument. Commands without a case
// leave the cell as it was, so it should be initialised before the call.
void PutHSCCommand(TEnginePatternNote& cell, uint8_t command) {
  const uint16_t low = command & 15;
  const auto effect = [&](uint16_t number, uint16_t parameter) {
    cell.Effect = number;
    cell.EffectParameter = parameter;
  };
  switch (command >> 4) {
    case 0x0:
      if (command == 0x01) effect(eePatternBreak, 0);
      if (command == 0x03) effect(OPL3EffectFadeIn, 31);
      if (command == 0x05) effect(OPL3EffectSixVoiceMode, 1);
      if (command == 0x06) effect(OPL3EffectSixVoiceMode, 0);
      break;
    case 0x1: effect(OPL3EffectChannelFineTune, low); break;
    // Shares its effect with command 1 and is told apart by 0x100: 0x13 gives parameter 3, 0x23
    // gives 0x103.
    case 0x2: effect(OPL3EffectChannelFineTune, 0x100 + low); break;
    case 0x6: effect(OPL3EffectOperator, 0x800 + low); break;
    case 0xA: effect(OPL3EffectCarrierLevel, 4 * low); break;
    case 0xB: effect(OPL3EffectModulatorLevel, 4 * low); break;
    case 0xC:
      // Uses the volume column, so the cell's effect stays as it was. The argument lowers the
      // volume: 0xC0 gives 63 and 0xCF gives 3.
      cell.VolumeCommand = evcVolume;
      cell.Volume = uint8_t(63 - 4 * low);
      break;
    // Speeds run in steps of two, from 3 for 0xF0 to 33 for 0xFF.
    case 0xF: effect(eeSpeed, 2 * low + 3); break;
    default: break;
  }
}
