// eXtra Simple Music (XSM): nine instruments, one per channel, and for each channel a column of
// note bytes, one per row, at five rows per second. A byte that differs from the one before
// starts a new note; 0 silences the voice.

#include <algorithm>

#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

constexpr int64_t XSMMinimumSize = 8;
constexpr int32_t XSMTracks = 9;
constexpr size_t XSMInstrumentsAt = 8;
constexpr size_t XSMNotesAt = 152;

// The byte of channel c at row r; a row before the first reads as −1, missing bytes as 0.
int32_t XSMNoteByte(const TAdlibReader& file, int32_t rows, int32_t c, int32_t r) {
  if (r < 0) return -1;
  return file.At(XSMNotesAt + size_t(c) * size_t(rows) + size_t(r));
}

}  // namespace

bool TEngineTrack::LadeXSM(TKavoStream& stream) {
  using AdlibRecords::TXSMHeader;
  const auto bytes = ReadAdlibFile(stream, XSMMinimumSize - 1, TXSMHeader::Test);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const int32_t rows = TXSMHeader::Decode(file).Rows;

  BeginAdlibTrackerSong(*this, XSMTracks);
  // One tick per row at 300 rows per minute.
  SetAdlibTiming(*this, 1, int64_t(75) << 16, 4);
  NotePitchTable = 2;
  VolumeModel = 1;
  StartInstrumentFromTrack = true;
  StartInstrumentIsFirst = false;
  StartInstrumentIsLaidOut = true;
  NoteLaysOutInstrument = false;

  for (int32_t i = 0; i < XSMTracks; ++i) {
    const size_t at = XSMInstrumentsAt + 16 * size_t(i);
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    for (size_t k = 0; k < 10; ++k) slot.OPL3Data.Registers[k] = file.At(at + k);
    // The format's own player writes the 0xC0 byte of records 1..3 only, and record 4's to the
    // ninth voice; the other voices keep feedback 0 and FM connection. Songs are made for that.
    slot.OPL3Data.Registers[10] = i < 3 ? file.At(at + 10) : i == 8 ? file.At(XSMInstrumentsAt + 3 * 16 + 10) : 0;
    slot.OPL3Data.Registers[11] = 0;
    slot.OPL3Volume = uint8_t(63 - (slot.OPL3Data.Registers[3] & 63));
  }
  InstrumentCount = XSMTracks;
  SampleCount = 0;

  const int32_t patterns = AdlibPatternsForRows(rows);
  std::vector<uint8_t> orders;
  for (int32_t p = 0; p < patterns; ++p) {
    const int32_t length = std::min(rows - AdlibPatternRows * p, AdlibPatternRows);
    TEnginePattern& pattern = *NewAdlibPattern(*this, p, length, XSMTracks);
    for (int32_t row = 0; row < length; ++row)
      for (int32_t c = 0; c < XSMTracks; ++c) {
        const int32_t r = AdlibPatternRows * p + row;
        const int32_t n = XSMNoteByte(file, rows, c, r);
        if (n == XSMNoteByte(file, rows, c, r - 1)) continue;
        TEnginePatternNote cell = AdlibEmptyCell();
        if (n / 12 <= 7 && n != 0) {
          cell.Note = uint8_t(std::min(n + 13, 108));
        } else {
          // The format's player lets the voice go before every new byte and keys it again. For
          // silence (0) it keys F-number 0: the key-on puts the phase back to 0, where it stays,
          // so the voice falls silent at once. Keyed again without the key-off, a sounding voice
          // would hold its frozen phase at its full level: a step of DC, not silence. The key-off
          // (the cell's note) comes before the word (its effect).
          cell.Note = enNoteOff;
          cell.Effect = eeOPL3SetWord;
          // Octaves above 7 wrap, as the chip's block field does.
          cell.EffectParameter =
              n == 0 ? 0x2000
                     : uint16_t(OPL3NotePitchTables[2][size_t(n % 12)] + 0x2000 + (((n / 12) & 7) << 10));
        }
        pattern.SetzeNote(row, c, cell);
      }
    orders.push_back(uint8_t(p));
  }
  SetAdlibOrders(*this, orders.data(), patterns);
  PatternCount = patterns;
  FinishAdlibSong(*this);
  return true;
}
