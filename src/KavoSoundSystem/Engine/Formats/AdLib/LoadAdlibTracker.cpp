// AdLib Tracker 1.0: a ".sng" song of 1000 rows × 9 text-coded notes and nothing else, its nine
// instruments in the ".ins" file of the same name beside it (operator settings as words, one per
// field of the chip's registers). Known by the song's exact size, its name and its companion.

#include <algorithm>
#include <array>
#include <string_view>

#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoUtils.h"

namespace {

constexpr int64_t ADTInstrumentFileSize = 468;
constexpr int32_t ADTTracks = 9;
constexpr int32_t ADTRows = 1000;
constexpr int32_t ADTPatterns = 4;
constexpr std::array<int32_t, 7> ADTNoteValues{1, 3, 5, 6, 8, 10, 12};

// The register bytes of one operator from its thirteen words: 0x20, 0x40, 0x60, 0x80, 0xE0.
std::array<uint8_t, 5> ADTOperator(const TAdlibReader& bank, size_t at) {
  const auto w = [&](size_t k) { return int32_t(bank.U16At(at + 2 * k)); };
  // A stored multiplier of 15 carries into the key scale rate bit, as the format's player does.
  const int32_t flags = (w(0) ? 0x80 : 0) + (w(1) ? 0x40 : 0) + (w(2) ? 0x20 : 0) + (w(3) ? 0x10 : 0);
  return {uint8_t((flags + ((w(4) + 1) & 0xFFFF)) & 0xFF), uint8_t((w(5) & 3) * 64 + (w(6) & 63)),
          uint8_t((w(7) & 15) * 16 + (w(8) & 15)), uint8_t((w(9) & 15) * 16 + (w(10) & 15)), uint8_t(w(12) & 3)};
}

}  // namespace

bool TEngineTrack::LadeAdlibTracker(TKavoStream& stream) {
  using AdlibRecords::TAdlibTrackerSong;
  if (stream.Size() != TAdlibTrackerSong::Size || !ReaderNamesFile(&TEngineTrack::LadeAdlibTracker, LoadFileName))
    return false;
  const std::string companion = KavoUtils::ChangeFileExt(LoadFileName, ".ins");
  const auto bytes = ReadAdlibFile(stream, TAdlibTrackerSong::Size - 1);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  if (!TAdlibTrackerSong::Test(file, stream.Size())) return false;
  // The song is one: without its instruments it is refused, naming the file it needs.
  std::string problem;
  const auto bankBytes = ReadAdlibCompanion(companion, "", ADTInstrumentFileSize, ADTInstrumentFileSize, &problem);
  if (!bankBytes) return RefuseCompanion("AdLib Tracker 1.0", companion, problem);
  const TAdlibReader bank(*bankBytes);

  BeginAdlibTrackerSong(*this, ADTTracks);
  SetAdlibTiming(*this, 6, int64_t(91) << 16, 0);
  NotePitchTable = 1;
  VolumeModel = 1;
  StartInstrumentFromTrack = true;
  StartInstrumentIsFirst = false;
  StartInstrumentIsLaidOut = false;
  NoteLaysOutInstrument = true;
  NoteOffClearsWord = false;
  DeepTremolo = InitialDeepTremolo = false;
  DeepVibrato = InitialDeepVibrato = false;
  RhythmMode = InitialRhythmMode = false;
  NoteSelect = InitialNoteSelect = 0;

  for (int32_t i = 0; i < ADTTracks; ++i) {
    const size_t modulatorAt = size_t(i) * 2 * 26, carrierAt = modulatorAt + 26;
    const auto m = ADTOperator(bank, modulatorAt), c = ADTOperator(bank, carrierAt);
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    slot.OPL3Data.Registers = {m[0], c[0], m[1], c[1], m[2], c[2], m[3], c[3], m[4], c[4],
                               uint8_t((bank.U16At(carrierAt + 22) & 7) * 2), 0};
    slot.OPL3Volume = uint8_t(63 - (c[1] & 63));
  }
  InstrumentCount = ADTTracks;
  SampleCount = 0;

  std::array<uint8_t, ADTPatterns> orders{};
  for (int32_t p = 0; p < ADTPatterns; ++p) {
    orders[size_t(p)] = uint8_t(p);
    TEnginePattern& pattern = *NewAdlibPattern(*this, p, AdlibPatternRows, ADTTracks);
    for (int32_t row = 0; row < AdlibPatternRows && p * AdlibPatternRows + row < ADTRows; ++row)
      for (int32_t c = 0; c < ADTTracks; ++c) {
        const size_t at = size_t((p * AdlibPatternRows + row) * ADTTracks + c) * 4;
        TEnginePatternNote cell = AdlibEmptyCell();
        const uint8_t letter = file.At(at);
        if (letter == 0) {
          // An empty cell of the song releases the channel's note.
          cell.Note = enNoteOff;
        } else {
          const size_t k = AdlibRecords::TAdlibTrackerSong::NoteLetters.find(char(letter));
          int32_t value = ADTNoteValues[k];
          if (file.At(at + 1) == '#' && letter != 'E' && letter != 'B') ++value;
          value = std::min(file.At(at + 2) * 12 + value, 96);
          cell.Note = uint8_t(value + 12);
          cell.Instrument = uint8_t(c + 1);
        }
        pattern.SetzeNote(row, c, cell);
      }
  }
  SetAdlibOrders(*this, orders.data(), ADTPatterns);
  PatternCount = ADTPatterns;
  FinishAdlibSong(*this);
  return true;
}
