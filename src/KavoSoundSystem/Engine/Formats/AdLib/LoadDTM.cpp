// DeFy Adlib Tracker modules (DTM): title, author, a 16-line description that becomes the song
// message, named instruments, a 100-entry order list with its restart marker and run-length
// packed 64-row patterns of nine channels.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Loads a module in two stages. ReadDTMLayout first walks the header, message, instruments and
// order list without touching the song, returning offsets and counts or the reason for a refusal.
// LadeDTM then sets up the song from that layout, copies each instrument's register bytes, and
// unpacks the patterns one after another from PatternsAt, turning each byte pair into a cell with
// DTMCell. The patterns carry no offset table, so the reader's position after one pattern is the
// start of the next.
constexpr int32_t DTMChannels = 9;
constexpr int32_t DTMRows = 64;
constexpr size_t DTMPatternSize = size_t(DTMRows) * DTMChannels * 2;
constexpr size_t DTMInstrumentData = 12;
// A full list of 100 entries needs no marker; the bytes for all slots are present in the file even
// when a marker ends the list early.
constexpr size_t DTMOrderSlots = 100;
// OPL3Data bytes 0..10 as offsets in the instrument's data bytes.
constexpr std::array<uint8_t, 11> DTMInstrumentOrder{1, 0, 3, 2, 5, 4, 7, 6, 10, 9, 8};

struct TDTMLayout {
  int32_t Patterns = 0, Instruments = 0;
  // Offsets of the data bytes behind each name, so that names of differing length need not be
  // walked again.
  std::vector<size_t> InstrumentData;
  std::vector<uint16_t> Orders;
  int32_t Restart = 0;
  size_t PatternsAt = 0;
  std::string Message;
};

// Nothing with damage empty: not a DTM file; with damage: what is wrong with a signed one.
std::optional<TDTMLayout> ReadDTMLayout(const TAdlibReader& file, std::string& damage) {
  TDTMLayout l;
  using AdlibRecords::TDTMHeader;
  if (!TDTMHeader::TestSignature(file)) return std::nullopt;
  const auto damaged = [&](std::string why) -> std::optional<TDTMLayout> {
    damage = std::move(why);
    return std::nullopt;
  };
  const TDTMHeader header = TDTMHeader::Decode(file);
  l.Patterns = header.Patterns;
  // The header stores the number of the last instrument counted from zero, so 8 there means nine
  // instruments, the fewest accepted.
  l.Instruments = header.LastInstrument + 1;
  if (l.Patterns < 1 || l.Patterns > TrackSongPatterns || l.Instruments < 9 || l.Instruments > 128)
    return damaged("its header names " + std::to_string(l.Patterns) + " patterns and " + std::to_string(l.Instruments) +
                   " instruments (1 to " + std::to_string(TrackSongPatterns) + " and 9 to 128)");
  size_t at = TDTMHeader::Size;
  for (int32_t line = 0; line < 16; ++line) {
    if (at >= file.Size()) return damaged("cut short within its message");
    // Each line is a length byte followed by that many characters, with no padding, so a line's
    // start is known only after the one before it has been measured.
    const size_t length = file.At(at);
    if (length > 80 || at + 1 + length > file.Size())
      return damaged("line " + std::to_string(line + 1) + " of its message is " + std::to_string(length) +
                     " characters long, more than the 80 a line holds or the file");
    // Zero bytes become spaces so that the text is not cut at the first of them.
    for (size_t k = 0; k < length; ++k) l.Message.push_back(file.At(at + 1 + k) == 0 ? ' ' : char(file.At(at + 1 + k)));
    l.Message += "\r\n";
    at += 1 + length;
  }
  for (int32_t i = 0; i < l.Instruments; ++i) {
    if (at >= file.Size()) return damaged("cut short within instrument " + std::to_string(i + 1));
    const size_t length = file.At(at);
    if (length > 12 || at + 1 + length + DTMInstrumentData > file.Size())
      return damaged("instrument " + std::to_string(i + 1) + " is cut short or its name is longer than 12 characters");
    // The name is measured to find the data but is not kept in the layout.
    l.InstrumentData.push_back(at + 1 + length);
    at += 1 + length + DTMInstrumentData;
  }
  if (at + DTMOrderSlots > file.Size()) return damaged("cut short within its order list");
  for (size_t k = 0; k < DTMOrderSlots; ++k) {
    const uint8_t entry = file.At(at + k);
    if (entry & 0x80) {
      // The high bit marks the end of the list and the low seven bits the entry to restart from.
      // After the orders 0, 1, 2 a byte 0x81 restarts at entry 1, while 0x83 is refused because
      // entry 3 does not exist. 0xFF restarts at the beginning.
      l.Restart = entry == 0xFF ? 0 : entry - 128;
      if (k == 0 || size_t(l.Restart) >= k) return damaged("its order list restarts outside itself");
      break;
    }
    if (entry >= l.Patterns)
      return damaged("its order list names pattern " + std::to_string(entry) + " of " + std::to_string(l.Patterns));
    l.Orders.push_back(entry);
  }
  l.PatternsAt = at + DTMOrderSlots;
  return l;
}

// Run-length unpacking of one pattern: a byte 0xDn repeats the next byte n times. The packed bytes
// must be in the file and unpack to the pattern's size exactly.
bool UnpackDTMPattern(TAdlibReader& file, size_t packed, std::array<uint8_t, DTMPatternSize>& out) {
  if (!file.CanRead(packed)) return false;
  const size_t end = file.Position() + packed;
  size_t written = 0;
  while (file.Position() < end) {
    const uint8_t b = file.U8();
    size_t count = 1;
    uint8_t value = b;
    if ((b & 0xF0) == 0xD0) {
      // A repeat mark as the last packed byte has no value to repeat; reading on would take a byte
      // of the next pattern.
      if (file.Position() >= end) return false;
      // The count may be 0, which writes nothing yet still consumes the value byte. A plain value
      // from 0xD0 to 0xDF has to be packed as a run, such as 0xD1 0xD5 for a single 0xD5.
      count = b & 15;
      value = file.U8();
    }
    for (size_t k = 0; k < count && written < out.size(); ++k) out[written++] = value;
  }
  return written == out.size();
}

}  // namespace

// Two bytes make either an instrument cell or a note with an effect, never both: with a at 0x80, b
// is an instrument counted from zero and the method returns before the effect is looked at. An
// instrument the file does not hold is dropped. Otherwise a gives the note, so 48 becomes 61, and
// the halves of b give effect and parameter.
TEnginePatternNote DTMCell(uint8_t a, uint8_t b, int32_t instruments) {
  TEnginePatternNote cell = AdlibEmptyCell();
  if (a == 0x80) {
    if (b < instruments) cell.Instrument = uint8_t(b + 1);
    return cell;
  }
  if (a == 0x7F) cell.Note = enNoteOff;
  else if (a != 0) cell.Note = uint8_t(std::min(a + 13, 120));
  const int32_t x = b & 15;
  switch (b >> 4) {
    case 0: if (x == 1) SetAdlibEffect(cell, eePatternBreak, 0); break;
    case 1:
    case 2: {
      // Both directions share the code below. The parameter x only chooses between the row form
      // (1) and the running form (above 1); the amount is 1 in either case, and 0 sets nothing.
      const uint16_t down = (b >> 4) == 2 ? OPL3SlideDown : 0;
      if (x == 1) SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowUp + down + 1));
      else if (x > 1) SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideUp + down + 1));
      break;
    }
    case 0xA:
    case 0xC: SetAdlibEffect(cell, eeOPL3CarrierLevel, uint16_t(x)); break;
    case 0xB: SetAdlibEffect(cell, eeOPL3ModulatorLevel, uint16_t(x)); break;
    default: break;
  }
  return cell;
}

bool TEngineTrack::LadeDTM(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, 55, AdlibStartsWith<AdlibRecords::TDTMHeader::Signature>);
  if (!bytes) return false;
  TAdlibReader file(*bytes);
  std::string damage;
  const auto layout = ReadDTMLayout(file, damage);
  // An empty reason means another format may still claim the file, so the refusal is silent; the
  // song has not been changed up to here.
  if (!layout) return damage.empty() ? false : RefuseDamaged("DTM", damage);

  // The tempo is 45 plus the fraction 0x8000 of 65536, so 45.5, and 45.5 * 2 / 5 gives the 18.2
  // ticks.
  BeginAdlibModule(*this, 2, 45, 0x8000, DTMChannels);  // 18.2 ticks per second
  Name = AdlibFieldText(file, 13, 20, true);
  Author = AdlibFieldText(file, 33, 20, true);
  Message = layout->Message;
  SetAdlibTrackerOptions(*this);
  NotePitchTable = 2;
  StartInstrumentIsFirst = false;
  StartInstrumentIsLaidOut = true;
  for (int32_t i = 0; i < layout->Instruments; ++i) {
    TAdlibRegisters registers;
    for (size_t k = 0; k < registers.size(); ++k)
      registers[k] = file.At(layout->InstrumentData[size_t(i)] + DTMInstrumentOrder[k]);
    SetAdlibModuleInstrument(*this, i + 1, registers, "");
  }
  InstrumentCount = layout->Instruments;
  SampleCount = 0;

  // Has to come before the loop below, which writes through the pattern pointers without testing
  // them.
  SizeAdlibModulePatterns(*this, layout->Patterns, DTMRows, DTMChannels);
  file.Seek(layout->PatternsAt);
  // Left without initial values, since it is read only after UnpackDTMPattern has reported every
  // byte written.
  std::array<uint8_t, DTMPatternSize> unpacked;
  for (int32_t p = 0; p < layout->Patterns; ++p) {
    // The test for two bytes comes first because the packed length is itself read from the file as
    // the call's argument.
    if (!file.CanRead(2) || !UnpackDTMPattern(file, file.U16(), unpacked)) {
      // The song is half built by now, unlike at the earlier refusal, so it is emptied before the
      // failure is reported.
      Clear();
      return RefuseDamaged("DTM", "pattern " + std::to_string(p) + " of " + std::to_string(layout->Patterns) +
                                      " is cut short or does not unpack to a pattern");
    }
    for (int32_t r = 0; r < DTMRows; ++r)
      for (int32_t c = 0; c < DTMChannels; ++c) {
        // Rows lie one after another with nine cells each: row 1, channel 2 starts at (9 + 2) * 2
        // = 22.
        const size_t at = (size_t(r) * DTMChannels + size_t(c)) * 2;
        Patterns[size_t(p)]->SetzeNote(r, c, DTMCell(unpacked[at], unpacked[at + 1], layout->Instruments));
      }
  }
  SetAdlibModuleOrders(*this, layout->Orders, layout->Restart);
  FinishAdlibSong(*this);
  return true;
}
