// Mlat Adlib Tracker (MAD): nine channels with one fixed instrument each, patterns of 32 rows of
// one-byte cells (a note, a key off or a pattern break) and an order list behind the patterns.

#include <algorithm>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int32_t MADTracks = 9;
constexpr int32_t MADRows = 32;
constexpr size_t MADPatternSize = MADRows * MADTracks;

}  // namespace

bool TEngineTrack::LadeMAD(TKavoStream& stream) {
  using AdlibRecords::TMADHeader;
  const auto bytes = ReadAdlibFile(stream, int64_t(TMADHeader::Size + MADPatternSize) - 1, TMADHeader::Test);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const TMADHeader header = TMADHeader::Decode(file);
  const int32_t orders = header.Orders, filePatterns = header.Patterns, speed = header.Speed;
  const size_t ordersAt = TMADHeader::Size + size_t(filePatterns) * MADPatternSize;

  BeginAdlibTrackerSong(*this, MADTracks);
  // One row per tick at the file's rows per second.
  SetAdlibTiming(*this, 1, int64_t(speed * 15) << 16, 4);
  NotePitchTable = 1;
  VolumeModel = 1;
  ArpeggioRunsOn = true;
  PitchSlideModel = 1;
  SlideStepsFromPreviousRow = true;
  StartInstrumentFromTrack = true;
  StartInstrumentIsLaidOut = true;
  StartInstrumentIsFirst = false;
  NoteLaysOutInstrument = true;

  for (int32_t i = 0; i < MADTracks; ++i) {
    const size_t at = TMADHeader::InstrumentsAt + 20 * size_t(i);
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    slot.Name = AdlibPrintableText(file, at, 8);
    const auto d = [&](size_t k) { return file.At(at + 8 + k); };
    slot.OPL3Data.Registers = {d(1), d(0), d(3), d(2), d(5), d(4), d(7), d(6), d(9), d(8), 0, 0};
    slot.OPL3Volume = uint8_t(63 - (slot.OPL3Data.Registers[3] & 63));
  }
  InstrumentCount = MADTracks;
  SampleCount = 0;

  // The song holds 240 patterns; a file may name up to 255, whose surplus is dropped with the
  // orders that name it.
  const int32_t patterns = std::min(filePatterns, TrackSongPatterns);
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *NewAdlibPattern(*this, p, MADRows, MADTracks);
    for (int32_t row = 0; row < MADRows; ++row)
      for (int32_t c = 0; c < MADTracks; ++c) {
        const uint8_t b = file.At(TMADHeader::Size + size_t(p) * MADPatternSize + size_t(row * MADTracks + c));
        TEnginePatternNote cell = AdlibEmptyCell();
        if (b == 255) {
          cell.Note = enNoteOff;
        } else if (b == 254) {
          cell.Effect = eePatternBreak;
        } else if (b >= 1 && b <= 96) {
          cell.Note = uint8_t(b + 12);
        } else {
          continue;
        }
        pattern.SetzeNote(row, c, cell);
      }
  }
  PatternCount = patterns;

  std::vector<uint8_t> list;
  for (int32_t i = 0; i < orders; ++i) {
    const int32_t b = file.At(ordersAt + size_t(i));
    if (b == 0 || b > filePatterns) break;
    if (b - 1 < patterns) list.push_back(uint8_t(b - 1));
  }
  if (list.empty()) list.push_back(0);
  SetAdlibOrders(*this, list.data(), int32_t(list.size()));
  FinishAdlibSong(*this);
  return true;
}
