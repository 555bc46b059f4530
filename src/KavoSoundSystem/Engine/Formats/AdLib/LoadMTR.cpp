// Master Tracker modules: a text header with hexadecimal fields in one of two forms ("MTRACK NC"
// and "MTRAC "), an order table, 64-byte instrument records and 64-row patterns of up to nine
// channels with four-byte cells.

#include <algorithm>
#include <array>
#include <cctype>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr size_t MTRTextEnd = 50;  // the hexadecimal fields lie before it
constexpr int32_t MTRRows = 64;
constexpr size_t MTRRecordSize = 64;
// Stands in for a divisor that is absent or zero: 1193180 / 17039 gives 70 ticks per second, hence
// 175 BPM.
constexpr int32_t MTRDefaultDivisor = 17039;
// OPL3Data bytes 0..10 as offsets from record byte 21.
constexpr std::array<uint8_t, 11> MTRInstrumentOrder{0, 6, 1, 7, 2, 8, 3, 9, 5, 11, 4};

// A field left at -1 was not found in the text. The three offsets are byte positions in the file
// and depend on which of the two forms was read.
struct TMTRHeader {
  int64_t Channels = -1, Patterns = -1, Orders = -1, Instruments = -1, Restart = -1, Divisor = -1, DataSize = -1;
  size_t NameAt = 0, OrdersAt = 0, RecordsAt = 0;
};

// Up to digits hexadecimal digits after blanks, never at or beyond the end of the text; -1 when
// none was read.
int64_t NextHex(const TAdlibReader& file, size_t& at, int32_t digits) {
  while (at < MTRTextEnd && file.At(at) == ' ') ++at;
  // Starting below zero keeps a missing field apart from a field that reads 0. For "1F" the value
  // goes from -1 to 1 to 31.
  int64_t value = -1;
  for (int32_t d = 0; d < digits && at < MTRTextEnd; ++d, ++at) {
    const int c = file.At(at);
    // The offending character is not consumed, so unless it is a blank, the fields read after it
    // come back as -1 too.
    if (!std::isxdigit(c)) break;
    const int64_t digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = (value < 0 ? 0 : value * 16) + digit;
  }
  return value;
}

std::optional<TMTRHeader> ReadMTRHeader(const TAdlibReader& file) {
  TMTRHeader h;
  if (file.TextAt(0, "MTRACK NC")) {
    size_t at = 10;
    h.Channels = NextHex(file, at, 2);
    // This field's value is dropped, but it has to be read so that the cursor stands at the
    // pattern count.
    NextHex(file, at, 2);
    h.Patterns = NextHex(file, at, 2);
    h.Orders = NextHex(file, at, 2);
    h.Instruments = NextHex(file, at, 2);
    h.Restart = NextHex(file, at, 2);
    h.Divisor = NextHex(file, at, 4);
    h.DataSize = NextHex(file, at, 8);
    h.NameAt = 50, h.OrdersAt = 70, h.RecordsAt = 326;
  } else if (file.TextAt(0, "MTRAC ")) {
    size_t at = 26;
    h.Channels = NextHex(file, at, 2);
    h.Patterns = NextHex(file, at, 2);
    h.Orders = NextHex(file, at, 2);
    h.Restart = NextHex(file, at, 2);
    h.DataSize = NextHex(file, at, 8);
    // The older form has no instrument count in its text, so 64 records are assumed.
    h.Instruments = 64;
    h.Divisor = file.U16At(AdlibRecords::TMTRHeader::OldDivisorAt);
    h.NameAt = 6, h.OrdersAt = 53, h.RecordsAt = 309;
  } else {
    return std::nullopt;
  }
  // A missing divisor passes, since the loader replaces it; a missing instrument count is caught
  // by the range test below.
  if (h.Channels < 0 || h.Patterns < 0 || h.Orders < 0 || h.Restart < 0 || h.DataSize < 0) return std::nullopt;
  // These fields hold the highest index, so 8 in the channel field means nine channels. The
  // instrument field is already a count.
  ++h.Channels, ++h.Patterns, ++h.Orders;
  if (h.Channels > 9 || h.Patterns > 255 || h.Orders > 256 || h.Instruments < 1 || h.Instruments > 255)
    return std::nullopt;
  // The range test has to come first, as a negative instrument count would turn into a huge size
  // here.
  const size_t patternsAt = h.RecordsAt + size_t(h.Instruments) * MTRRecordSize;
  // This guarantees that every pattern cell lies inside the file, which the loader relies on when
  // it passes raw pointers to MTRCell. With 64 instruments in the older form, patterns start at
  // 309 + 4096 = 4405, and one nine-channel pattern takes another 2304 bytes.
  if (h.DataSize != int64_t(file.Size()) - 50 ||
      patternsAt + size_t(h.Patterns) * MTRRows * size_t(h.Channels) * 4 > file.Size())
    return std::nullopt;
  return h;
}

}  // namespace

// Reads exactly four bytes without a bounds check: note, instrument, effect and parameter.
TEnginePatternNote MTRCell(const uint8_t* bytes, int32_t instruments) {
  TEnginePatternNote cell = AdlibEmptyCell();
  // The high nibble is the octave and the low one the semitone: 0x45 becomes 4 * 12 + 5 + 12 = 65.
  // Zero leaves the note empty.
  if (bytes[0] != 0) cell.Note = uint8_t(std::min((bytes[0] >> 4) * 12 + (bytes[0] & 15) + 12, 120));
  const int32_t instrument = bytes[1] & 63;
  if (instrument >= 1 && instrument <= instruments) cell.Instrument = uint8_t(instrument);
  const uint16_t p = bytes[3];
  switch (bytes[2] & 15) {
    case 0: if (p != 0) SetAdlibEffect(cell, eeArpeggio, p); break;
    case 1: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideUp + p)); break;
    case 2: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideDown + p)); break;
    case 3: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowUp + p)); break;
    case 4: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowDown + p)); break;
    case 5: {
      // The parameter attenuates: 20 gives volume 43 and modulator level 20, while 64 and above
      // give volume 0 and level 63.
      const int32_t volume = p >= 64 ? 0 : 63 - p;
      SetAdlibVolume(cell, volume);
      SetAdlibEffect(cell, eeOPL3ModulatorLevel, uint16_t(63 - volume));
      break;
    }
    case 0xB:
      // Small values set the speed and those from 50 the tempo, 50 becoming 125 BPM; 0 and 32 to
      // 49 do nothing.
      if (p >= 1 && p <= 31) SetAdlibEffect(cell, eeSpeed, p);
      else if (p >= 50) SetAdlibEffect(cell, eeTempo, uint16_t(p * 5 / 2));
      break;
    case 0xF:
      if (p == 1) {
        SetAdlibEffect(cell, eePatternBreak, 0);
      } else if (p == 2) {
        // Replaces whatever note and instrument the first two bytes gave the cell.
        cell.Note = enNoteOff;
        cell.Instrument = 0;
      }
      break;
    default: break;
  }
  return cell;
}

bool TEngineTrack::LadeMTR(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, 306, AdlibStartsWith<AdlibRecords::TMTRHeader::Signature>);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const auto header = ReadMTRHeader(file);
  if (!header) return false;
  const int32_t channels = int32_t(header->Channels), instruments = int32_t(header->Instruments);
  // The song holds 240 patterns; later ones are left out and orders naming them end the list.
  const int32_t patterns = std::min<int32_t>(int32_t(header->Patterns), TrackSongPatterns);

  const int64_t divisor = header->Divisor < 1 ? MTRDefaultDivisor : header->Divisor;
  const int64_t rate = std::clamp<int64_t>(1193180 / divisor, 1, 255);
  BeginAdlibModule(*this, 6, int32_t(rate * 5 / 2), 0, channels);
  Name = AdlibFieldText(file, header->NameAt, 20, false);
  SetAdlibTrackerOptions(*this);
  for (int32_t i = 0; i < instruments; ++i) {
    const size_t at = header->RecordsAt + size_t(i) * MTRRecordSize;
    // A record whose type byte is not 2 keeps zero registers but still fills its slot, so the
    // cells' instrument numbers stay aligned.
    TAdlibRegisters registers{};
    if (file.At(at + 20) == 2)
      for (size_t k = 0; k < registers.size(); ++k) registers[k] = file.At(at + 21 + MTRInstrumentOrder[k]);
    SetAdlibModuleInstrument(*this, i + 1, registers, AdlibFieldText(file, at, 20, false));
  }
  InstrumentCount = instruments;
  SampleCount = 0;

  SizeAdlibModulePatterns(*this, patterns, MTRRows, channels);
  const size_t patternsAt = header->RecordsAt + size_t(instruments) * MTRRecordSize;
  for (int32_t p = 0; p < patterns; ++p)
    for (int32_t r = 0; r < MTRRows; ++r)
      for (int32_t c = 0; c < channels; ++c) {
        // Rows are packed by the song's own channel count. With nine channels, pattern 1, row 2,
        // channel 3 lies ((64 + 2) * 9 + 3) * 4 = 2388 bytes in.
        const size_t at = patternsAt + ((size_t(p) * MTRRows + size_t(r)) * size_t(channels) + size_t(c)) * 4;
        Patterns[size_t(p)]->SetzeNote(r, c, MTRCell(bytes->data() + at, instruments));
      }

  std::vector<uint16_t> orders;
  // The first entry outside the kept patterns ends the list, even if valid ones follow: with three
  // patterns, 0 2 5 1 yields 0 2.
  for (int64_t i = 0; i < header->Orders && file.At(header->OrdersAt + size_t(i)) < patterns; ++i)
    orders.push_back(file.At(header->OrdersAt + size_t(i)));
  SetAdlibModuleOrders(*this, orders, int32_t(header->Restart));
  FinishAdlibSong(*this);
  return true;
}
