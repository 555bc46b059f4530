// The song set-up, instrument slots, orders and names that the AdLib module importers share.

#include "EngineOPL3Modules.h"

#include <algorithm>

#include "EngineFunctions.h"
#include "EngineTrack.h"

// Sets each starting value together with its running counterpart, so playback begins from the same
// state a restart would use. Unlike BeginAdlibSong it does not call song.Clear, and it stores the
// tempo as given, without clamping it to the limits set here.
void BeginAdlibModule(TEngineTrack& song, int32_t speed, int32_t bpm, int32_t bpmFraction, int32_t tracks) {
  song.Name.clear();
  song.Author.clear();
  song.Message.clear();
  song.MinimalBPM = 1;
  song.MinimalBPMFraction = 0;
  song.MaximalBPM = 65535;
  song.MaximalBPMFraction = 0;
  song.InitialSpeed = song.Speed = speed;
  song.InitialBPM = song.BPM = bpm;
  song.InitialBPMFraction = song.BPMFraction = bpmFraction;
  song.InitialTempoRowsPerBeat = song.TempoRowsPerBeat = 0;
  song.InitialGlobalVolume = song.GlobalVolume = 256;
  song.MixingVolume = 128;
  song.Stereo = true;
  SetAdlibTracks(song, tracks);
}

// Kept apart from BeginAdlibModule, which leaves these playback options untouched; an importer
// that needs them must call this as well.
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
  // Comes first because it clears the slot, which would wipe a name or registers set earlier.
  TEngineInstrument& slot = NewAdlibInstrument(song, number);
  slot.Name = name;
  auto& data = slot.OPL3Data.Registers;
  std::copy(registers.begin(), registers.end(), data.begin());
  // Masked after the copy, so stray high bits from the file do not reach the song: entries 8 and 9
  // keep two bits, entry 10 four, and entry 11 is dropped.
  data[8] &= 3;
  data[9] &= 3;
  data[10] &= 15;
  data[11] = 0;
  // The low six bits are inverted into a volume: 0 gives 63 and 63 gives 0. For 0x8A the top two
  // bits fall away, leaving 10 and a volume of 53.
  slot.OPL3Volume = uint8_t(63 - (data[3] & 63));
  return slot;
}

void SizeAdlibModulePattern(TEnginePattern& pattern, int32_t rows, int32_t tracks) {
  pattern.Clear();
  pattern.Vergroessern(rows, tracks);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t t = 0; t < tracks; ++t) pattern.SetzeNote(r, t, AdlibEmptyCell());
}

// Patterns must exist beforehand, as null slots are skipped. PatternCount receives the clamped
// count, so it stays within the song's pattern table.
void SizeAdlibModulePatterns(TEngineTrack& song, int32_t count, int32_t rows, int32_t tracks) {
  count = std::clamp(count, 0, TrackSongPatterns);
  for (int32_t p = 0; p < count; ++p)
    if (song.Patterns[size_t(p)]) SizeAdlibModulePattern(*song.Patterns[size_t(p)], rows, tracks);
  song.PatternCount = count;
}

void SetAdlibModuleOrders(TEngineTrack& song, const std::vector<int32_t>& orders, int32_t restart) {
  song.PatternOrder.Clear();
  // An empty order list becomes a single entry for pattern 0, so the song has at least one
  // position.
  const std::vector<int32_t> played = orders.empty() ? std::vector<int32_t>{0} : orders;
  for (size_t i = 0; i < played.size(); ++i) song.PatternOrder.SetzePatternOrderWert(uint16_t(i), uint16_t(played[i]));
  song.TrackLength = int32_t(played.size());
  // With three orders a restart of 2 is kept, while 3 or -1 falls back to 0.
  song.RestartPosition = restart >= 0 && restart < song.TrackLength ? restart : 0;
}

void FinishAdlibModule(TEngineTrack& song) {
  song.TrackType = ettQXT;
  song.MinimalPeriod = 112;
  song.MaximalPeriod = 13696;
  song.SetLoadFileNameToQXT();
  song.EffectLetterSet = 3;
  song.AktualisiereDaten();
}

namespace {

// Bytes below 32 are left out, not replaced by spaces, and the text ends at the end of the file.
// For A, B, zero, C the result is AB with stopAtZero and ABC without it.
std::string TrimmedText(const TAdlibReader& file, size_t at, size_t count, bool stopAtZero) {
  std::string text;
  for (size_t i = 0; i < count && at + i < file.Size(); ++i) {
    const uint8_t c = file.At(at + i);
    if (c == 0 && stopAtZero) break;
    if (c >= 32) text.push_back(char(c));
  }
  return EngineFunctions::TrimRight(text);
}

}  // namespace

std::string AdlibFieldText(const TAdlibReader& file, size_t at, size_t count, bool stopAtZero) {
  return TrimmedText(file, at, count, stopAtZero);
}

// The byte at the start holds the length, and the text follows it. A length of 40 with a maximum
// of 32 reads 32 bytes, where zeros are skipped instead of ending the text.
std::string AdlibLengthText(const TAdlibReader& file, size_t at, size_t maximum) {
  return TrimmedText(file, at + 1, std::min<size_t>(file.At(at), maximum), false);
}
