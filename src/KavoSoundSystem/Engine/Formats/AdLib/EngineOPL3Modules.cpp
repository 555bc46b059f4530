// The song set-up, instrument slots, orders and names that the AdLib module importers share.

#include "Engine/Formats/AdLib/EngineOPL3Modules.h"

#include <algorithm>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"

// Sets up what a cell-by-cell module import needs before and around its cells: song state,
// instrument slots, empty patterns, the order list and names. This set-up has to come first, since
// BeginAdlibSong clears the song and would wipe anything stored earlier. The functions keep no
// state between calls and work only on the song or file passed in.
void BeginAdlibModule(TEngineTrack& song, int32_t speed, int32_t bpm, int32_t bpmFraction, int32_t tracks) {
  BeginAdlibSong(song, speed, bpm, bpmFraction);
  song.Author.clear();
  SetAdlibTracks(song, tracks);
}

void SetAdlibTrackerOptions(TEngineTrack& song) {
  song.NotePitchTable = 1;
  song.VolumeModel = 1;
  song.ArpeggioRunsOn = true;
  song.PitchSlideModel = 1;
  song.SlideStepsFromPreviousRow = true;
  song.StartInstrumentFromTrack = true;
  song.StartInstrumentIsFirst = true;
  song.ArpeggioWithoutNote = true;
  song.VolumeReachesModulator = true;
  song.NoteLaysOutInstrument = true;
}

TEngineInstrument& SetAdlibModuleInstrument(TEngineTrack& song, int32_t number, const TAdlibRegisters& registers,
                                            const std::string& name) {
  TEngineInstrument& slot = NewAdlibInstrument(song, number);
  slot.Name = name;
  auto& data = slot.OPL3Data.Registers;
  std::copy(registers.begin(), registers.end(), data.begin());
  // Byte 10 loses the output-side bits 4 and 5 of 0xC0 here.
  data[8] &= 3;
  data[9] &= 3;
  data[10] &= 15;
  data[11] = 0;
  // Level 0 is loudest, so the scale is turned round: carrier byte 0x4A holds level 10 and gives
  // 53.
  slot.OPL3Volume = uint8_t(63 - (data[3] & 63));
  return slot;
}

void SizeAdlibModulePatterns(TEngineTrack& song, int32_t count, int32_t rows, int32_t tracks) {
  // A negative count leaves no patterns, and one above TrackSongPatterns is cut, so PatternCount
  // never exceeds the slots.
  count = std::clamp(count, 0, TrackSongPatterns);
  for (int32_t p = 0; p < count; ++p) NewAdlibPattern(song, p, rows, tracks);
  song.PatternCount = count;
}

void SetAdlibModuleOrders(TEngineTrack& song, const std::vector<uint16_t>& orders, int32_t restart) {
  static constexpr std::array<uint16_t, 1> firstPattern{0};
  if (orders.empty()) SetAdlibOrders(song, firstPattern, 0);
  else SetAdlibOrders(song, orders, restart);
}

namespace {

std::string TrimmedText(const TAdlibReader& file, size_t at, size_t count, bool stopAtZero) {
  std::string text;
  for (size_t i = 0; i < count && at + i < file.Size(); ++i) {
    const uint8_t c = file.At(at + i);
    if (c == 0 && stopAtZero) break;
    // Without stopAtZero a zero byte is skipped like other control bytes and the text goes on
    // behind it.
    if (c >= 32) text.push_back(char(c));
  }
  return EngineFunctions::TrimRight(text);
}

}  // namespace

std::string AdlibFieldText(const TAdlibReader& file, size_t at, size_t count, bool stopAtZero) {
  return TrimmedText(file, at, count, stopAtZero);
}

