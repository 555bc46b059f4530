// DFM modules: a 905-byte header (title, 32 named instruments, 128 orders) and packed 64-row
// patterns of nine channels, each cell a note byte and, when its bit 7 is set, an effect byte.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int32_t DFMChannels = 9;
constexpr int32_t DFMRows = 64;
constexpr int32_t DFMInstruments = 32;
constexpr int32_t DFMMaxOrders = 128;
constexpr int32_t DFMMaxPatterns = 128;
// The player ticks at 125 Hz: tempo 312.5 (125 × 60 / 24), kept whole by the chip timer's ticks.
constexpr int32_t DFMTempo = 312, DFMTempoFraction = 32768;

// A speed (the header's byte or a speed command's value) is the row's number of ticks; 0 plays as 1.
int32_t DFMTicksPerRow(int32_t speed) { return std::max(speed, 1); }

TEnginePatternNote DFMCell(uint8_t noteByte, uint8_t effectByte) {
  TEnginePatternNote cell = AdlibEmptyCell();
  const int32_t n = noteByte & 15, octave = (noteByte >> 4) & 7;
  if (n == 15) cell.Note = enNoteOff;
  else if (n >= 1 && n <= 12) cell.Note = uint8_t(octave * 12 + n + 12);
  DFMEffect(cell, effectByte);
  return cell;
}

// The song plays a channel's instrument on its first note when no earlier cell of the format's
// player named one: the first note of each channel without an instrument gets the one the channel
// last set, once in the whole song.
void CarryFirstInstruments(TEngineTrack& song, const std::vector<uint16_t>& orders, const std::vector<bool>& present) {
  std::array<int32_t, DFMChannels> last{};
  std::array<bool, DFMChannels> pending;
  pending.fill(true);
  std::vector<bool> visited(present.size(), false);
  for (const uint16_t order : orders) {
    if (size_t(order) >= present.size() || !present[size_t(order)]) continue;
    TEnginePattern& pattern = *song.Patterns[size_t(order)];
    for (int32_t r = 0; r < DFMRows; ++r) {
      bool leaves = false;
      for (int32_t c = 0; c < DFMChannels; ++c) {
        TEnginePatternNote cell = pattern.HoleNote(r, c);
        if (cell.Instrument != 0) {
          last[size_t(c)] = cell.Instrument;
        } else if (pending[size_t(c)] && !visited[size_t(order)] && cell.Note >= 1 && cell.Note <= 120 &&
                   last[size_t(c)] != 0) {
          cell.Instrument = uint8_t(last[size_t(c)]);
          pattern.SetzeNote(r, c, cell);
          pending[size_t(c)] = false;
        }
        leaves = leaves || cell.Effect == eePatternJump || cell.Effect == eePatternBreak;
      }
      if (leaves) break;
    }
    visited[size_t(order)] = true;
  }
}

}  // namespace

void DFMEffect(TEnginePatternNote& cell, uint8_t effectByte) {
  const int32_t v = effectByte & 31;
  switch (effectByte >> 5) {
    case 1: cell.Instrument = uint8_t(v + 1); break;
    case 2: SetAdlibVolume(cell, 63 - 2 * v); break;
    case 3: SetAdlibEffect(cell, eeSpeed, uint16_t(DFMTicksPerRow(v))); break;
    case 4: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowUp + v)); break;
    case 5: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowDown + v)); break;
    case 7: SetAdlibEffect(cell, eePatternBreak, 0); break;
    default: break;
  }
}

bool TEngineTrack::LadeDFM(TKavoStream& stream) {
  using AdlibRecords::TDFMHeader;
  const auto bytes = ReadAdlibFile(stream, TDFMHeader::Size + 1, TDFMHeader::Test);
  if (!bytes) {
    // Signed, but not a header this reader takes: cut short, or a pattern count past the format's.
    const auto start = ReadAdlibFile(stream, 3, AdlibStartsWith<AdlibRecords::TDFMHeader::Signature>);
    if (!start) return false;
    if (start->size() < TDFMHeader::Size + 2)
      return RefuseDamaged("DFM", "cut short within its header (" + ByteCountText(int64_t(start->size())) + " of its " +
                                      ByteCountText(int64_t(TDFMHeader::Size) + 2) + ")");
    return RefuseDamaged("DFM", "its header names " + std::to_string(TDFMHeader::Decode(TAdlibReader(*start)).Patterns) +
                                    " patterns (at most 128)");
  }
  TAdlibReader file(*bytes);
  const TDFMHeader header = TDFMHeader::Decode(file);

  BeginAdlibModule(*this, DFMTicksPerRow(header.Speed), DFMTempo, DFMTempoFraction, DFMChannels);
  Name = AdlibLengthText(file, TDFMHeader::TitleAt, TDFMHeader::TitleWidth);
  SetAdlibTrackerOptions(*this);
  for (int32_t i = 0; i < DFMInstruments; ++i) {
    TAdlibRegisters registers;
    for (size_t k = 0; k < registers.size(); ++k) registers[k] = file.At(TDFMHeader::RegistersAt + size_t(i) * TDFMHeader::RegistersSize + k);
    SetAdlibModuleInstrument(*this, i + 1, registers,
                             AdlibLengthText(file, TDFMHeader::NamesAt + size_t(i) * TDFMHeader::NameSize, 11));
  }
  InstrumentCount = DFMInstruments;
  SampleCount = 0;

  std::vector<uint16_t> orders;
  for (size_t i = 0; i < DFMMaxOrders && (header.Orders[i] & 0x80) == 0; ++i) orders.push_back(header.Orders[i]);
  SetAdlibModuleOrders(*this, orders, 0);

  std::vector<bool> present(DFMMaxPatterns, false);
  int32_t highest = -1;
  file.Seek(TDFMHeader::Size);
  while (!file.AtEnd()) {
    const uint8_t number = file.U8();
    if (number & 0x80) break;
    // A number that comes again writes over the cells of its first data.
    if (!present[number]) NewAdlibPattern(*this, number, DFMRows, DFMChannels);
    present[number] = true;
    highest = std::max<int32_t>(highest, number);
    TEnginePattern& pattern = *Patterns[number];
    bool exhausted = false;
    for (int32_t r = 0; r < DFMRows && !exhausted; ++r)
      for (int32_t c = 0; c < DFMChannels; ++c) {
        // A cell whose bytes are cut off ends the pattern's data.
        if (file.AtEnd()) { exhausted = true; break; }
        const uint8_t noteByte = file.U8();
        if ((noteByte & 0x80) != 0 && file.AtEnd()) { exhausted = true; break; }
        pattern.SetzeNote(r, c, DFMCell(noteByte, (noteByte & 0x80) != 0 ? file.U8() : 0));
      }
  }
  if (highest < 0) return RefuseDamaged("DFM", "no pattern follows its header");
  for (int32_t p = 0; p < highest; ++p)
    if (!present[size_t(p)]) NewAdlibPattern(*this, p, DFMRows, DFMChannels);
  PatternCount = highest + 1;
  CarryFirstInstruments(*this, orders, present);
  FinishAdlibSong(*this);
  return true;
}
