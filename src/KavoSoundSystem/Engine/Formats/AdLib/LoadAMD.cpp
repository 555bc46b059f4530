// AMD modules (AMusic): a 1072-byte header with title, author, 26 named instruments and the order
// list, then 64-row patterns of nine channels, stored plainly (version 16) or as packed shared
// tracks (version 17). A cell packs note, instrument, effect and a decimal parameter in 3 bytes,
// stored parameter first and note last (libadplug reads them so; the other order gives slides and
// speeds where the songs have notes).

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Loads an AMD module into the engine's track. LadeAMD checks and decodes the header, fills
// instruments and orders, sizes the patterns and then reads the body once from front to back. Both
// layouts pass each cell through ReadAMDCell to AMDCell, which turns three bytes into a note, an
// instrument and an effect. Version 16 cells go straight into the patterns; packed tracks are
// first gathered in a store, because several channels may name the same track. The patterns must
// be sized before the first SetzeNote.
constexpr int32_t AMDChannels = 9;
constexpr int32_t AMDRows = 64;
constexpr int32_t AMDInstruments = 26;
constexpr int32_t AMDMaxPatterns = 64;
constexpr int32_t AMDMaxOrders = 128;
// Room for one track per channel of every pattern: 64 x 9.
constexpr size_t AMDTrackStore = 576;

// Loudness of the volume command's parameter 0..63.
constexpr std::array<uint8_t, 64> AMDVolumeTable{
    0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  9,  10, 10,
    11, 12, 12, 13, 14, 14, 15, 16, 16, 17, 18, 19, 20, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    29, 30, 31, 33, 34, 35, 37, 38, 40, 41, 43, 45, 46, 48, 50, 53, 55, 58, 60, 63};

using TAMDTrack = std::array<TEnginePatternNote, AMDRows>;

// The three stored bytes of a cell: parameter, instrument and effect, note.
TEnginePatternNote ReadAMDCell(TAdlibReader& body) {
  // Separate declarators are evaluated left to right, so the bytes come in stored order; as
  // arguments of one call their order would be unspecified.
  const uint8_t parameter = body.U8(), effect = body.U8(), note = body.U8();
  return AMDCell(note, effect, parameter);
}

TAMDTrack EmptyAMDTrack() {
  TAMDTrack track;
  track.fill(AdlibEmptyCell());
  return track;
}

// Version 17: the tracks one after another, each a number word and 64 rows of cells or runs of
// empty rows, into a store indexed by track number. The body may end anywhere.
void ReadAMDTracks(TAdlibReader& body, size_t count, std::vector<TAMDTrack>& store) {
  for (size_t t = 0; t < count && body.CanRead(2); ++t) {
    // The clamp keeps the index inside the store. A repeated number writes over the earlier track,
    // whose cells remain in the rows skipped here.
    const size_t number = std::min<size_t>(body.U16(), AMDTrackStore - 1);
    TAMDTrack& track = store[number];
    for (int32_t row = 0; row < AMDRows && !body.AtEnd();) {
      // Only a peek: without the high bit this byte is the cell's parameter, which ReadAMDCell
      // still has to read.
      const uint8_t first = body.At(body.Position());
      if (first & 0x80) {
        body.Skip(1);
        // 0x85 skips five rows. A run past row 63 just ends the track, and 0x80 skips none but
        // still uses up its byte.
        row += first & 0x7F;
      } else {
        if (!body.CanRead(3)) return;
        track[size_t(row++)] = ReadAMDCell(body);
      }
    }
  }
}

}  // namespace

// b0 holds the semitone (high four bits), the octave (three bits) and the instrument's fifth bit;
// b1 the instrument's low four bits and the command. With b0 0x47 and b1 0x32 the note is 3 * 12 +
// 4 + 12 = 52, the instrument 16 + 3 = 19 and the command 2. Semitones or instruments out of range
// leave their field empty.
TEnginePatternNote AMDCell(uint8_t b0, uint8_t b1, uint8_t b2) {
  TEnginePatternNote cell = AdlibEmptyCell();
  const int32_t instrument = (b0 & 1) * 16 + (b1 >> 4);
  if (instrument >= 1 && instrument <= AMDInstruments) cell.Instrument = uint8_t(instrument);
  const int32_t n = b0 >> 4, octave = (b0 >> 1) & 7;
  if (n >= 1 && n <= 12) cell.Note = uint8_t(octave * 12 + n + 12);
  const int32_t p = b2 & 127, d = p / 10, u = p % 10;
  switch (b1 & 15) {
    // The decimal digits become hex digits: 47 gives 0x47. The tens reach at most 12, so they fit
    // four bits.
    case 0: if (p != 0) SetAdlibEffect(cell, eeArpeggio, uint16_t(u + d * 16)); break;
    case 1: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideUp + p)); break;
    case 2: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideDown + p)); break;
    case 3:
      // A tens digit sets the carrier and the units are ignored; only without one do the units set
      // the modulator. 30 gives carrier level 42, 3 gives modulator level 42.
      if (d >= 1 && d <= 9) SetAdlibEffect(cell, eeOPL3CarrierLevel, uint16_t(63 - 7 * d));
      else if (d == 0) SetAdlibEffect(cell, eeOPL3ModulatorLevel, uint16_t(63 - 7 * u));
      break;
    case 4: SetAdlibVolume(cell, p <= 63 ? AMDVolumeTable[size_t(p)] : 63); break;
    case 5: SetAdlibEffect(cell, eePatternJump, uint16_t(std::min(p, 99))); break;
    case 6: SetAdlibEffect(cell, eePatternBreak, uint16_t(std::min(p, 63))); break;
    case 7:
      // One command serves both: 1 to 31 is a speed, 32 to 98 a tempo scaled by 5/2, so 50 becomes
      // 125. Above 98 nothing is set.
      if (p >= 1 && p <= 31) SetAdlibEffect(cell, eeSpeed, uint16_t(p));
      else if (p == 0) SetAdlibEffect(cell, eeTempo, 45);
      else if (p <= 98) SetAdlibEffect(cell, eeTempo, uint16_t(p * 5 / 2));
      break;
    case 8: SetAdlibEffect(cell, eeOPL3TonePortamento, uint16_t(p)); break;
    case 9:
      if (p > 79) break;
      switch (d) {
        case 2: SetAdlibEffect(cell, eeVolumeSlide, uint16_t(u * 16)); break;
        case 3: SetAdlibEffect(cell, eeVolumeSlide, uint16_t(u)); break;
        // Fine slides carry 15 in the other digit: 43 gives 0x3F, 53 gives 0xF3. A zero amount is
        // dropped, as 0x0F or 0xF0 would look like a plain slide by 15.
        case 4: if (u != 0) SetAdlibEffect(cell, eeVolumeSlide, uint16_t(u * 16 + 15)); break;
        case 5: if (u != 0) SetAdlibEffect(cell, eeVolumeSlide, uint16_t(0xF0 + u)); break;
        case 6: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowUp + u)); break;
        case 7: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideRowDown + u)); break;
        default: break;
      }
      break;
    default: break;
  }
  return cell;
}

bool TEngineTrack::LadeAMD(TKavoStream& stream) {
  using AdlibRecords::TAMDHeader;
  const auto bytes = ReadAdlibFile(stream, int64_t(TAMDHeader::Size), TAMDHeader::Test);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const TAMDHeader header = TAMDHeader::Decode(file);
  const uint8_t version = header.Version;

  BeginAdlibModule(*this, 6, 125, 0, AMDChannels);
  Name = AdlibFieldText(file, 0, 24, true);
  Author = AdlibFieldText(file, 24, 24, true);
  SetAdlibTrackerOptions(*this);
  VolumeSlideEveryFourthTick = true;
  for (int32_t i = 0; i < AMDInstruments; ++i) {
    const size_t at = TAMDHeader::InstrumentsAt + size_t(i) * 34;
    const auto b = [&](size_t k) { return file.At(at + 23 + k); };
    // The record keeps five bytes for one operator, five for the other and a shared one after the
    // 23-byte name; the call takes them pairwise, hence 0, 5, 1, 6.
    SetAdlibModuleInstrument(*this, i + 1, {b(0), b(5), b(1), b(6), b(2), b(7), b(3), b(8), b(4), b(9), b(10)},
                             AdlibFieldText(file, at, 23, true));
  }
  InstrumentCount = AMDInstruments;
  SampleCount = 0;

  const int32_t patterns = std::min<int32_t>(header.LastPattern + 1, AMDMaxPatterns);
  std::vector<uint16_t> orders;
  const int32_t orderCount = std::min<int32_t>(header.OrderCount, AMDMaxOrders);
  // The first order naming a pattern beyond the count ends the list: with 10 patterns, 0, 3, 12, 4
  // gives 0, 3.
  for (int32_t i = 0; i < orderCount && header.Orders[size_t(i)] < patterns; ++i) orders.push_back(header.Orders[size_t(i)]);
  SetAdlibModuleOrders(*this, orders, 0);
  SizeAdlibModulePatterns(*this, patterns, AMDRows, AMDChannels);

  TAdlibReader body(std::span<const uint8_t>(*bytes).subspan(TAMDHeader::Size));
  if (version == 16) {
    for (int32_t p = 0; p < patterns; ++p)
      for (int32_t r = 0; r < AMDRows; ++r)
        for (int32_t c = 0; c < AMDChannels && body.CanRead(3); ++c) Patterns[size_t(p)]->SetzeNote(r, c, ReadAMDCell(body));
  } else {
    std::vector<std::array<int32_t, AMDChannels>> table(static_cast<size_t>(patterns));
    // -1 marks channels the table ended before; they are passed over when the tracks are copied.
    for (auto& channels : table) channels.fill(-1);
    for (size_t k = 0; k < size_t(patterns) * AMDChannels && body.CanRead(2); ++k)
      table[k / AMDChannels][k % AMDChannels] = body.U16();
    // A body without the track count fails the load, while one that ends within the tracks keeps
    // what was read.
    if (!body.CanRead(2)) return false;
    const size_t count = body.U16();
    // Tracks start empty, so a number the body never stored gives empty rows.
    std::vector<TAMDTrack> store(AMDTrackStore, EmptyAMDTrack());
    ReadAMDTracks(body, count, store);
    for (int32_t p = 0; p < patterns; ++p)
      for (int32_t c = 0; c < AMDChannels; ++c) {
        const int32_t number = table[size_t(p)][size_t(c)];
        if (number < 0 || size_t(number) >= AMDTrackStore) continue;
        for (int32_t r = 0; r < AMDRows; ++r) Patterns[size_t(p)]->SetzeNote(r, c, store[size_t(number)][size_t(r)]);
      }
  }
  FinishAdlibSong(*this);
  return true;
}
