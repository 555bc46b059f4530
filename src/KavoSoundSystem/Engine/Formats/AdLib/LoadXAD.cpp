// The XAD container's pattern and sequence players: HYP (Hypnosis, a note grid), PSI (looping
// event sequences per track), FLASH (patterns with an order list and commands), RAT (patterns
// with a header of their own) and HYBRID (one pattern per track in every order row, with a pitch
// slide that becomes explicit frequency words). BMF has a file of its own (LoadBMF.cpp).

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

// The player's tune: the file after the container's header.
TAdlibReader XADTune(const std::vector<uint8_t>& file) {
  // The clamp gives an empty tune instead of an invalid subspan when the file is shorter than the
  // header.
  return TAdlibReader(std::span<const uint8_t>(file).subspan(std::min(file.size(), XADHeaderSize)));
}

// The players by the container's format word, as the reasons name them.
constexpr std::array<const char*, 7> XADPlayerNames{"", "XAD HYP", "XAD PSI", "XAD FLASH", "XAD BMF", "XAD RAT", "XAD HYBRID"};

// The file of an XAD container of the given player, longer than minimumExclusive bytes. A container
// cut within its header or naming no player this program knows is refused as a damaged XAD file
// (by whichever player reads it first: the reason is the same), one of this player's that is too
// short for its tune as a damaged file of the player; another player's container is left alone.
std::optional<std::vector<uint8_t>> ReadXADFile(TEngineTrack& song, TKavoStream& stream, int64_t minimumExclusive,
                                                TXADFormat format) {
  // A file that is no XAD container returns without a refusal, so no damage is reported for it.
  auto file = ReadAdlibFile(stream, 3, AdlibStartsWith<AdlibRecords::TXADHeader::Signature>);
  if (!file) return std::nullopt;
  const int64_t size = int64_t(file->size());
  if (size <= int64_t(XADHeaderSize)) {
    song.RefuseDamaged("XAD", CutWithinHeaderText(size, int64_t(XADHeaderSize) + 1));
    return std::nullopt;
  }
  const uint16_t player = AdlibRecords::TXADHeader::Decode(TAdlibReader(*file)).Format;
  // The name at index 0 is an empty placeholder, so player 0 is refused together with the numbers
  // past the table.
  if (player < 1 || player >= XADPlayerNames.size()) {
    song.RefuseDamaged("XAD", "its header names player " + std::to_string(player) + ", not one of the players 1 to " +
                                  std::to_string(XADPlayerNames.size() - 1));
    return std::nullopt;
  }
  // This test must stand before the length test: a short file of another player would otherwise be
  // reported as a damaged file of the wrong one.
  if (player != uint16_t(format)) return std::nullopt;
  // The limit counts the whole file, container header included: with 197, a file of 198 bytes is
  // the shortest accepted.
  if (size <= minimumExclusive) {
    song.RefuseDamaged(XADPlayerNames[player], "cut short: " + TEngineTrack::ByteCountText(size) + ", fewer than the " +
                                                   TEngineTrack::ByteCountText(minimumExclusive + 1) + " of its tune's tables");
    return std::nullopt;
  }
  return file;
}

// The container's speed byte.
int32_t XADSpeed(const std::vector<uint8_t>& file) { return AdlibRecords::TXADHeader::Decode(TAdlibReader(file)).Speed; }

std::array<uint8_t, 12> Bytes12(const TAdlibReader& r, size_t at) {
  std::array<uint8_t, 12> b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = r.At(at + i);
  return b;
}

// Patterns 0..patterns - 1 played once each, in order.
void PlayOrdersInSequence(TEngineTrack& song, int32_t patterns, int32_t restart) {
  std::vector<uint16_t> orders(static_cast<size_t>(patterns));
  // Pattern p stands at order p, so a loader's restart order is also the number of the pattern to
  // go back to.
  std::iota(orders.begin(), orders.end(), uint16_t(0));
  SetAdlibOrders(song, orders, restart);
}

// ---------------------------------------------------------------------------------------------
// HYP

constexpr int32_t HYPTracks = 9;
// A byte offset, not a count: nine instruments of 11 bytes from byte 6 end at 6 + 99 = 105.
constexpr size_t HYPRows = 105;
constexpr size_t HYPRowSize = 12;

uint8_t HYPNote(uint8_t b) {
  if (b == 0) return 0;
  // Bit 6 releases the note whatever the other bits hold. Otherwise the low six bits count from
  // note 36, so 1 becomes 37 and 63 becomes 99; bit 7 has no effect.
  return (b & 0x40) != 0 ? uint8_t(enNoteOff) : uint8_t((b & 63) + 36);
}

// ---------------------------------------------------------------------------------------------
// PSI

constexpr int32_t PSITracks = 8;
constexpr int32_t PSIMaxRows = 16384;
constexpr int32_t PSIMaxEvents = 16384;

// Byte positions within the tune: where the track begins and where it goes on after its end byte.
struct TPSITrack {
  size_t Start = 0, Loop = 0;
};

// Reads one event from the sequence at pos: false at an end byte. Bytes beyond the tune are 0.
bool ReadPSIEvent(const TAdlibReader& tune, size_t& pos, int32_t& duration, uint8_t& event) {
  uint8_t b = tune.At(pos);
  // pos stays on the end byte, so the caller has to move it to the loop before reading on.
  if (b == 0) return false;
  ++pos;
  // A byte with bit 7 set changes the duration and is followed by the event. 0x84 0x25 reads event
  // 0x25 lasting 4 rows, and a plain 0x30 after it also lasts 4. A 0 right after a duration byte
  // is an event, not an end.
  if ((b & 0x80) != 0) {
    duration = b & 0x7F;
    b = tune.At(pos++);
  }
  event = b;
  return true;
}

uint8_t PSINote(uint8_t event) {
  const int32_t low = event & 15;
  // The high nibble is the octave and the low one the semitone: 0x25 gives 5 + 24 + 14 = 43.
  // Semitones 12 to 15 don't exist and release the note; 0x9A would give 132 and is held at 120.
  return low < 12 ? uint8_t(std::min(low + 12 * (event >> 4) + 14, 120)) : uint8_t(enNoteOff);
}

// Rows from pos up to the next end byte, with the duration carried on.
int32_t PSIRows(const TAdlibReader& tune, size_t pos, int32_t& duration, int32_t& events) {
  int32_t rows = 0;
  uint8_t event = 0;
  // The event budget belongs to the caller and is shared by its calls. It bounds the reading of a
  // sequence that has no end byte for a long way.
  while (events < PSIMaxEvents && ReadPSIEvent(tune, pos, duration, event)) {
    ++events;
    // A duration of 0 means 256 rows. The sum is capped at twice the row limit, which keeps it
    // small and still shows that it is too long.
    rows = std::min(rows + (duration == 0 ? 256 : duration), PSIMaxRows * 2);
  }
  return rows;
}

// Least common multiple of a and b, held at PSIMaxRows.
int32_t PSILcm(int32_t a, int32_t b) {
  // Dividing first keeps the product small: for 96 and 64 it is 64 * (96 / 32) = 192. Both values
  // must be at least 1. Once the result has reached the cap, further calls leave it there.
  const int64_t product = int64_t(b) * (a / std::gcd(a, b));
  return product > PSIMaxRows ? PSIMaxRows : int32_t(product);
}

// ---------------------------------------------------------------------------------------------
// FLASH

constexpr int32_t FLASHTracks = 9;
constexpr int32_t FLASHRows = 64;
constexpr int32_t FLASHInstruments = 128;
// The order list follows the 128 instruments of 12 bytes each.
constexpr size_t FLASHOrders = 1536;
constexpr size_t FLASHMaxOrders = 52;
constexpr size_t FLASHPatterns = 1587;
// 64 rows of nine tracks with two bytes each, note and command.
constexpr size_t FLASHPatternSize = 1152;

TEnginePatternNote FLASHCell(uint8_t note, uint8_t command) {
  TEnginePatternNote cell = AdlibEmptyCell();
  // Note byte 0x80 turns the command byte into an instrument number, stored from 1. From 0x80 on
  // it changes nothing; in both cases the cell carries neither note nor effect.
  if (note == 0x80) {
    if (command < 0x80) cell.Instrument = uint8_t(command + 1);
    return cell;
  }
  const int32_t l = command & 15;
  // The nibble is an attenuation in steps of 4, turned round into a level: 0 gives 63 and 15 gives
  // 3.
  const uint8_t level = uint8_t(63 - 4 * l);
  switch (command >> 4) {
    case 0x0:
      if (command == 0x01) cell.Effect = eePatternBreak;
      break;
    // Both slides move by twice the nibble, and bit 0x2000 tells the second direction from the
    // first: 0x13 becomes 6 and 0x23 becomes 0x2006.
    case 0x1: cell.Effect = eeOPL3WideSlide, cell.EffectParameter = uint16_t(2 * l); break;
    case 0x2: cell.Effect = eeOPL3WideSlide, cell.EffectParameter = uint16_t(0x2000 + 2 * l); break;
    case 0xA: cell.VolumeCommand = evcOPL3CarrierLevel, cell.Volume = level; break;
    case 0xB: cell.VolumeCommand = evcOPL3ModulatorLevel, cell.Volume = level; break;
    case 0xC:
      // Both operators change at once, but a cell has one volume column, so the modulator goes
      // through the effect. The effect takes the attenuation itself: for 0xC5 the carrier level is
      // 43 and the modulator parameter 20.
      cell.VolumeCommand = evcOPL3CarrierLevel, cell.Volume = level;
      cell.Effect = eeOPL3ModulatorLevel, cell.EffectParameter = uint16_t(4 * l);
      break;
    // Speeds are counted in units of four, as the start speed in LadeXADFlash is: 0xF2 gives 4 * 3
    // = 12.
    case 0xF: cell.Effect = eeSpeed, cell.EffectParameter = uint16_t(4 * (l + 1)); break;
    default: break;
  }
  // The note is set after the command, so one cell can hold both. Byte 0 leaves the note empty,
  // and 48 becomes 60.
  if (note == 0x7F) cell.Note = enNoteOff;
  else if (note != 0) cell.Note = uint8_t(std::min(note + 12, 120));
  return cell;
}

// ---------------------------------------------------------------------------------------------
// RAT

constexpr int32_t RATRows = 64;
constexpr size_t RATInstruments = 320;
constexpr size_t RATInstrumentSize = 20;
constexpr size_t RATEventSize = 5;

// ---------------------------------------------------------------------------------------------
// HYBRID

constexpr int32_t HYBRIDTracks = 9;
constexpr int32_t HYBRIDRows = 64;
constexpr int32_t HYBRIDInstruments = 26;
constexpr size_t HYBRIDInstrumentSize = 18;
// The orders follow the 26 instruments of 18 bytes. An order row has nine bytes, one pattern
// number per track.
constexpr size_t HYBRIDOrders = 468;
constexpr size_t HYBRIDPatterns = 2782;
constexpr int32_t HYBRIDMaxOrder = 256;
constexpr int32_t HYBRIDNotePitchTable = 2;

// A walked cell in which 0 means no note, no instrument or no effect.
struct THYBRIDCell {
  uint8_t Note = 0, Instrument = 0;
  uint16_t Effect = 0, Parameter = 0;
};
using THYBRIDPattern = std::array<std::array<THYBRIDCell, HYBRIDTracks>, HYBRIDRows>;

// The song walked order by order into patterns; the last jump target goes to restart.
std::vector<THYBRIDPattern> WalkHYBRID(const TAdlibReader& tune, int32_t& restart) {
  // Speed, pitch words and slides carry over from one order to the next, so the same pattern data
  // can need different frequency words each time. Each order visited therefore becomes a pattern
  // of its own.
  std::vector<THYBRIDPattern> grid;
  int32_t speed = 6, position = 0;
  std::array<int32_t, HYBRIDTracks> word, slide{};
  word.fill(0x2000);
  bool stop = false;
  // The walk ends at a jump that doesn't lead forward, behind the last possible order, at the
  // song's pattern limit or where an order row would reach past the tune.
  while (!stop && position <= HYBRIDMaxOrder && int32_t(grid.size()) < TrackSongPatterns &&
         tune.CanRead(HYBRIDOrders + 9 * size_t(position) + 9)) {
    THYBRIDPattern& pattern = grid.emplace_back();
    bool jumped = false, ended = false;
    int32_t target = 0;
    for (int32_t r = 0; r < HYBRIDRows && !ended; ++r) {
      // Kept from before the row: a speed command in this row changes the slides from the next row
      // on.
      const int32_t rowSpeed = speed;
      for (int32_t t = 0; t < HYBRIDTracks; ++t) {
        // A track pattern has 64 words, hence 128 bytes. For order 2 and track 3 the number is
        // read at 468 + 18 + 3 = 489; if it is 5, row 10 lies at 2782 + 640 + 20 = 3442.
        const size_t at = HYBRIDPatterns + 128 * size_t(tune.At(HYBRIDOrders + 9 * size_t(position) + size_t(t))) +
                          2 * size_t(r);
        // A word that isn't wholly inside the tune leaves its cell empty, while the row's other
        // tracks are still read.
        if (at + 1 >= tune.Size()) continue;
        const uint16_t w = tune.U16At(at);
        // Seven bits of note, five of instrument and four of slide: 0x6A19 splits into 53, 1 and
        // 9, which become note 64, instrument 1 and a slide of -2 per unit of speed.
        const int32_t noteField = w >> 9, instrumentField = (w >> 4) & 31, slideField = w & 15;
        THYBRIDCell& cell = pattern[size_t(r)][size_t(t)];
        if (noteField == 125) {
          speed = std::max(w & 0xFF, 1);
          // The song counts two ticks per unit of speed, so the starting speed of 6 matches the 12
          // given to SetXADSong.
          cell.Effect = eeSpeed, cell.Parameter = uint16_t(2 * speed);
        } else if (noteField == 126) {
          target = restart = w & 0xFF;
          cell.Effect = eePatternJump, cell.Parameter = uint16_t(target);
          // The row is completed before the pattern ends, so commands and notes on the later
          // tracks still count.
          jumped = ended = true;
          // A jump to this order or an earlier one closes the song's loop; following it would walk
          // the same orders again without end.
          if (target <= position) stop = true;
        } else if (noteField == 127) {
          cell.Effect = eePatternBreak;
          ended = true;
        } else {
          if (instrumentField != 0) cell.Instrument = uint8_t(instrumentField);
          if (noteField != 0) {
            // The note must clear the old slide before the slide field is looked at, so that a
            // slide in the same cell starts from the new pitch. Without a note or a slide field
            // the old slide goes on.
            slide[size_t(t)] = 0;
            cell.Note = uint8_t(std::min(noteField + 11, 120));
            word[size_t(t)] = OPL3AdlibFrequencyWord(cell.Note, HYBRIDNotePitchTable);
          }
          // Only slide fields with bit 3 set move the pitch, downward.
          if (slideField != 0) slide[size_t(t)] = -(slideField & 7) * (slideField >> 3) * 2;
        }
      }
      for (int32_t t = 0; t < HYBRIDTracks; ++t) {
        if (slide[size_t(t)] == 0) continue;
        // One step stands for a whole row: a slide of -2 at speed 6 lowers the word by 12. The
        // mask keeps F-number and block, 13 bits, and drops the key-on bit, which is put back when
        // the word is written to the cell.
        word[size_t(t)] = (word[size_t(t)] + rowSpeed * slide[size_t(t)]) & 0x1FFF;
        THYBRIDCell& cell = pattern[size_t(r)][size_t(t)];
        // A cell that already has an effect keeps it. The word has moved all the same, so the next
        // free row shows the right pitch.
        if (cell.Effect == 0) cell.Effect = eeOPL3SetWord, cell.Parameter = uint16_t(word[size_t(t)] | 0x2000);
      }
    }
    // A forward jump skips the orders between. A break, a full pattern or a closing jump steps to
    // the next order, where the loop condition decides.
    position = jumped && target > position ? target : position + 1;
  }
  if (!grid.empty()) {
    // Tracks silent at the start key their voice on with an F-number of 0; an effect they carry
    // moves to the first track that starts with a note and has none.
    auto& first = grid[0][0];
    for (int32_t t = 0; t < HYBRIDTracks; ++t) {
      THYBRIDCell& cell = first[size_t(t)];
      if (cell.Note != 0) continue;
      // If track 1 starts with a speed command and no note, and track 2 with a note and no effect,
      // the command moves to track 2 and track 1 is free for the frequency word. With no such
      // track the effect stays and the word is left out.
      if (cell.Effect != 0)
        for (THYBRIDCell& other : first)
          if (other.Note != 0 && other.Effect == 0) {
            other.Effect = cell.Effect, other.Parameter = cell.Parameter;
            cell.Effect = cell.Parameter = 0;
            break;
          }
      // 0x2000 is the key-on bit alone, with block and F-number 0.
      if (cell.Effect == 0) cell.Effect = eeOPL3SetWord, cell.Parameter = 0x2000;
    }
  }
  return grid;
}

}  // namespace

bool TEngineTrack::LadeXADHyp(TKavoStream& stream) {
  const auto file = ReadXADFile(*this, stream, 197, TXADFormat::Hyp);
  if (!file) return false;
  const TAdlibReader tune = XADTune(*file);
  // The size test guards the unsigned subtraction. The division drops an incomplete last row.
  int32_t rows = tune.Size() > HYPRows ? int32_t((tune.Size() - HYPRows) / HYPRowSize) : 0;
  if (rows == 0) return RefuseDamaged("XAD HYP", "its tune holds no row");
  rows = std::min(rows, TrackSongPatterns * AdlibPatternRows);
  const int32_t patterns = (rows + AdlibPatternRows - 1) / AdlibPatternRows;

  // A speed byte of 0 is raised to 1.
  SetXADSong(*this, TAdlibReader(*file), HYPTracks, std::max<int32_t>(AdlibRecords::TXADHypHeader::Decode(tune).Speed, 1), 150);
  NotePitchTable = 5;
  StartInstrumentIsLaidOut = true;
  DeepTremolo = InitialDeepTremolo = true;
  DeepVibrato = InitialDeepVibrato = true;
  for (int32_t i = 0; i < HYPTracks; ++i) {
    // Bytes 8 and 9 are not used: both waveforms stay 0. The 0xC0 value stands at byte 10.
    std::array<uint8_t, 12> b = Bytes12(tune, 6 + 11 * size_t(i));
    b[8] = b[9] = 0;
    NewXADInstrument(*this, i + 1, b);
  }
  for (int32_t p = 0; p < patterns; ++p) {
    // All patterns are full except perhaps the last, which is cut to the rows that are left.
    const int32_t patternRows = std::min(AdlibPatternRows, rows - AdlibPatternRows * p);
    TEnginePattern* pattern = NewAdlibPattern(*this, p, patternRows, HYPTracks);
    if (!pattern) continue;
    for (int32_t r = 0; r < patternRows; ++r)
      for (int32_t t = 0; t < HYPTracks; ++t) {
        TEnginePatternNote cell = AdlibEmptyCell();
        // A row takes 12 bytes, of which the first nine are the tracks' notes. They hold no
        // instrument numbers, so the cells name none.
        cell.Note = HYPNote(tune.At(HYPRows + HYPRowSize * (size_t(AdlibPatternRows * p + r)) + size_t(t)));
        pattern->SetzeNote(r, t, cell);
      }
  }
  PlayOrdersInSequence(*this, patterns, 0);
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeXADPsi(TKavoStream& stream) {
  const auto file = ReadXADFile(*this, stream, 84, TXADFormat::Psi);
  if (!file) return false;
  const TAdlibReader tune = XADTune(*file);
  const auto header = AdlibRecords::TXADPsiHeader::Decode(tune);
  const size_t instrumentTable = header.InstrumentTable, sequenceTable = header.SequenceTable;
  // Ends the load with a message that names the table or track and its bad position.
  const auto pastTheTune = [&](const std::string& what, size_t at) {
    return RefuseDamaged("XAD PSI", what + " (at " + std::to_string(at) + ") lies past the end of its tune of " +
                                        ByteCountText(int64_t(tune.Size())));
  };
  // Eight instrument pointers of two bytes take 16 bytes; the eight pairs of start and loop below
  // take 32.
  if (instrumentTable + 16 > tune.Size()) return pastTheTune("its instrument table", instrumentTable);
  if (sequenceTable + 32 > tune.Size()) return pastTheTune("its sequence table", sequenceTable);
  std::array<TPSITrack, PSITracks> tracks;
  for (size_t t = 0; t < PSITracks; ++t) {
    const std::string track = "track " + std::to_string(t + 1) + "'s ";
    // The eleven bytes of an instrument have to lie inside the tune, while a start or loop
    // position needs just its first byte there.
    if (tune.U16At(instrumentTable + 2 * t) + 11u > tune.Size())
      return pastTheTune(track + "instrument", tune.U16At(instrumentTable + 2 * t));
    tracks[t] = {tune.U16At(sequenceTable + 4 * t), tune.U16At(sequenceTable + 4 * t + 2)};
    if (tracks[t].Start >= tune.Size()) return pastTheTune(track + "sequence", tracks[t].Start);
    if (tracks[t].Loop >= tune.Size()) return pastTheTune(track + "loop", tracks[t].Loop);
  }

  // The length that holds every track's loop a whole number of times after the longest intro.
  int32_t loop = 1, intro = 0;
  for (const TPSITrack& t : tracks) {
    // The duration runs on from the first pass into the loop, as it does in playing. Bytes 0x30
    // 0x84 0x32 0 last 1 + 4 = 5 rows at first, but 4 + 4 = 8 when repeated.
    int32_t duration = 1, events = 0;
    const int32_t introRows = PSIRows(tune, t.Start, duration, events);
    const int32_t loopRows = PSIRows(tune, t.Loop, duration, events);
    // A track that loops to its start with equal lengths has no intro. If the carried duration
    // makes the passes differ, the first one counts as intro.
    if (!(t.Start == t.Loop && introRows == loopRows)) intro = std::max(intro, introRows);
    // A track without events in its loop counts as one row and so doesn't change the common
    // length.
    loop = PSILcm(loop, std::max(loopRows, 1));
  }
  // A whole number of patterns is needed because the song can be restarted at an order, not in the
  // middle of a pattern.
  loop = PSILcm(loop, AdlibPatternRows);
  // Rounding the intro up does no harm: once all tracks are in their loops, the music repeats
  // after loop rows from any point.
  intro = (intro + AdlibPatternRows - 1) / AdlibPatternRows * AdlibPatternRows;
  int32_t total = loop + intro;
  // A song past the limit is cut there and restarts from its beginning.
  if (total > PSIMaxRows) total = PSIMaxRows, intro = 0;
  const int32_t patterns = total / AdlibPatternRows;

  SetXADSong(*this, TAdlibReader(*file), PSITracks, std::max<int32_t>(XADSpeed(*file), 1), 175);
  NotePitchTable = 1;
  StartInstrumentIsLaidOut = NoteOffClearsWord = NoteOffClearsFNumber = true;
  for (int32_t i = 0; i < PSITracks; ++i) {
    std::array<uint8_t, 12> b = Bytes12(tune, tune.U16At(instrumentTable + 2 * size_t(i)));
    NewXADInstrument(*this, i + 1, b);
  }
  // Wait starts at 1 so that the first row counts it down to 0 and reads an event. Duration starts
  // at 1, as in the measuring above, so both passes agree on the rows.
  struct TPlay {
    size_t Position = 0;
    int32_t Duration = 1, Wait = 1;
  };
  std::array<TPlay, PSITracks> play;
  for (size_t t = 0; t < PSITracks; ++t) play[t].Position = tracks[t].Start;
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern* pattern = NewAdlibPattern(*this, p, AdlibPatternRows, PSITracks);
    // The tracks are stepped even when no pattern could be made; otherwise the following patterns
    // would hold the wrong rows.
    for (int32_t r = 0; r < AdlibPatternRows; ++r)
      for (size_t t = 0; t < PSITracks; ++t) {
        TPlay& track = play[t];
        // Rows in which the last event still lasts get no cell.
        if (--track.Wait >= 1) continue;
        uint8_t event = 0;
        bool read = ReadPSIEvent(tune, track.Position, track.Duration, event);
        // At the end byte the track goes to its loop and tries once more. A single retry is enough
        // and can't run for ever on an empty loop.
        if (!read) {
          track.Position = tracks[t].Loop;
          read = ReadPSIEvent(tune, track.Position, track.Duration, event);
        }
        // A loop that starts on its end byte holds no event: the track rests.
        track.Wait = !read ? PSIMaxRows : track.Duration == 0 ? 256 : track.Duration;
        if (!read || !pattern) continue;
        TEnginePatternNote cell = AdlibEmptyCell();
        cell.Note = PSINote(event);
        pattern->SetzeNote(r, int32_t(t), cell);
      }
  }
  // The intro is a multiple of the pattern length, so this is the first order after it.
  PlayOrdersInSequence(*this, patterns, intro / AdlibPatternRows);
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeXADFlash(TKavoStream& stream) {
  const auto file = ReadXADFile(*this, stream, 1684, TXADFormat::Flash);
  if (!file) return false;
  const TAdlibReader tune = XADTune(*file);
  std::vector<uint16_t> orders;
  // The list ends at 0xFF, after 52 entries or with the tune. Entries too high for the song become
  // pattern 0, which keeps the positions of the others.
  for (size_t at = FLASHOrders; orders.size() < FLASHMaxOrders && at < tune.Size() && tune.At(at) != 0xFF; ++at)
    orders.push_back(tune.At(at) >= TrackSongPatterns ? 0 : tune.At(at));
  if (orders.empty()) return RefuseDamaged("XAD FLASH", "its order list is empty");
  // Patterns are made up to the highest number the orders use, because the file gives no count.
  const int32_t patterns = *std::max_element(orders.begin(), orders.end()) + 1;
  const size_t complete = (tune.Size() - FLASHPatterns) / FLASHPatternSize;

  SetXADSong(*this, TAdlibReader(*file), FLASHTracks, 4 * std::max<int32_t>(XADSpeed(*file), 1), 175);
  NotePitchTable = 0;
  StartInstrumentIsLaidOut = true;
  for (int32_t i = 0; i < FLASHInstruments; ++i) {
    const std::array<uint8_t, 12> b = Bytes12(tune, 12 * size_t(i));
    // The bytes of the two operators stand the other way round in this format, so each pair is
    // swapped; bytes 8 and 10 change places around byte 9, and byte 11 is dropped.
    NewXADInstrument(*this, i + 1, {b[1], b[0], b[3], b[2], b[5], b[4], b[7], b[6], b[10], b[9], b[8], 0});
  }
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern* pattern = NewAdlibPattern(*this, p, FLASHRows, FLASHTracks);
    // A pattern that isn't complete in the tune still exists for the orders that name it, but
    // stays empty.
    if (!pattern || size_t(p) >= complete) continue;
    for (int32_t r = 0; r < FLASHRows; ++r)
      for (int32_t t = 0; t < FLASHTracks; ++t) {
        const size_t at = FLASHPatterns + FLASHPatternSize * size_t(p) + 18 * size_t(r) + 2 * size_t(t);
        if (at + 1 < tune.Size()) pattern->SetzeNote(r, t, FLASHCell(tune.At(at), tune.At(at + 1)));
      }
  }
  SetAdlibOrders(*this, orders, 0);
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeXADRat(TKavoStream& stream) {
  const auto file = ReadXADFile(*this, stream, 400, TXADFormat::Rat);
  if (!file) return false;
  const TAdlibReader tune = XADTune(*file);
  using AdlibRecords::TXADRatHeader;
  const TXADRatHeader header = TXADRatHeader::Decode(tune);
  const int32_t tracks = header.Tracks, orders = header.Orders, instruments = header.Instruments,
                patterns = header.Patterns;
  // The header gives the position in paragraphs of 16 bytes: 32 means byte 512.
  const size_t patternsAt = 16 * size_t(header.PatternsParagraph);
  if (!header.Signed(tune)) return RefuseDamaged("XAD RAT", "its tune does not start with \"RAT\" and version 1.0");
  if (tracks < 1 || tracks > 9 || orders < 1 || instruments < 1 || patterns < 1 || patterns > TrackSongPatterns)
    return RefuseDamaged("XAD RAT", "its tune's header names " + std::to_string(tracks) + " tracks, " + std::to_string(orders) +
                                        " orders, " + std::to_string(instruments) + " instruments and " + std::to_string(patterns) +
                                        " patterns (1 to 9 tracks, 1 to " + std::to_string(TrackSongPatterns) +
                                        " patterns, at least one of the others)");
  // Instruments and patterns may lie in either order, so the larger of their two ends counts. Nine
  // tracks and two patterns take 9 * 2 * 64 * 5 = 5760 bytes.
  const size_t needed = std::max(RATInstruments + RATInstrumentSize * size_t(instruments),
                                 patternsAt + size_t(tracks) * size_t(patterns) * RATRows * RATEventSize);
  if (tune.Size() < needed)
    return RefuseDamaged("XAD RAT", "cut short: its tune holds " + ByteCountText(int64_t(tune.Size())) + " of the " +
                                        ByteCountText(int64_t(needed)) + " its instruments and patterns take");

  SetXADSong(*this, TAdlibReader(*file), tracks, std::max<int32_t>(header.Speed, 1), 150);
  Name = AdlibText(tune, TXADRatHeader::TitleAt, TXADRatHeader::TitleWidth);
  NotePitchTable = 0;
  FMLevelScaling = LevelScalingShifts = VolumeReachesModulator = ModulatorScaledLikeCarrier = true;
  InstrumentBringsVolume = NoteLaysOutInstrument = NoteOffClearsWord = NoteOffClearsFNumber = true;
  for (int32_t i = 0; i < instruments; ++i) {
    const size_t at = RATInstruments + RATInstrumentSize * size_t(i);
    // The register bytes start at byte 4 of the 20-byte record, behind the tuning word at byte 0;
    // the volume follows at byte 16.
    TEngineInstrument& slot = NewXADInstrument(*this, i + 1, Bytes12(tune, at + 4));
    slot.OPL3TuningValues[10] = tune.U16At(at);  // the F-number scale over 8363 (OPL3PitchRate)
    slot.OPL3Volume = std::min<uint8_t>(tune.At(at + 16), 64);
  }
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern* pattern = NewAdlibPattern(*this, p, RATRows, tracks);
    if (!pattern) continue;
    for (int32_t r = 0; r < RATRows; ++r)
      for (int32_t t = 0; t < tracks; ++t) {
        // Events are stored row by row with the tracks side by side. With 9 tracks, pattern 1, row
        // 2 and track 3 is event 66 * 9 + 3 = 597, at byte 2985 of the pattern data.
        const size_t at = patternsAt + (size_t(RATRows * p + r) * size_t(tracks) + size_t(t)) * RATEventSize;
        const uint8_t note = tune.At(at), instrument = tune.At(at + 1), volume = tune.At(at + 2);
        const uint8_t command = tune.At(at + 3), parameter = tune.At(at + 4);
        TEnginePatternNote cell = AdlibEmptyCell();
        // 0xFF means that the field is empty, here as for volume and note; volumes above 64 are
        // held at 64.
        if (instrument != 0xFF) cell.Instrument = instrument;
        if (volume != 0xFF) cell.VolumeCommand = evcVolume, cell.Volume = std::min<uint8_t>(volume, 64);
        // 0xFE releases the note. Other values hold octave and semitone in their nibbles: 0x35
        // gives 5 + 36 + 13 = 54.
        if (note == 0xFE) cell.Note = enNoteOff;
        else if (note != 0xFF) cell.Note = uint8_t(std::min((note & 15) + 12 * (note >> 4) + 13, 120));
        if (command == 1) cell.Effect = eeSpeed, cell.EffectParameter = std::max<uint8_t>(parameter, 1);
        if (command == 2) cell.Effect = eePatternJump, cell.EffectParameter = parameter;
        if (command == 3) cell.Effect = eePatternBreak;
        pattern->SetzeNote(r, t, cell);
      }
  }
  std::vector<uint16_t> orderList;
  for (int32_t i = 0; i < orders; ++i) {
    const uint8_t entry = tune.At(TXADRatHeader::OrdersAt + size_t(i));
    // An order naming a pattern the file doesn't have plays pattern 0, so the later orders and the
    // restart keep their places.
    orderList.push_back(entry < patterns ? entry : 0);
  }
  SetAdlibOrders(*this, orderList, header.Restart);
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeXADHybrid(TKavoStream& stream) {
  const auto file = ReadXADFile(*this, stream, 2990, TXADFormat::Hybrid);
  if (!file) return false;
  const TAdlibReader tune = XADTune(*file);
  int32_t restart = 0;
  // The walk comes before the song is set up, because the number of patterns is known only when it
  // is done.
  const std::vector<THYBRIDPattern> grid = WalkHYBRID(tune, restart);
  if (grid.empty()) return RefuseDamaged("XAD HYBRID", "its tune holds no order");
  const int32_t patterns = int32_t(grid.size());

  SetXADSong(*this, TAdlibReader(*file), HYBRIDTracks, 12, 215);
  NotePitchTable = HYBRIDNotePitchTable;
  DeepVibrato = InitialDeepVibrato = true;
  ChipStartsEmpty = true;
  for (int32_t i = 0; i < HYBRIDInstruments; ++i) {
    const size_t at = HYBRIDInstrumentSize * size_t(i);
    const auto b = [&](size_t k) { return tune.At(at + k); };
    // Bytes 0 to 6 are the name. The five bytes of one operator start at 7 and those of the other
    // at 12, so partners lie five apart and are put side by side here; byte 17 belongs to the
    // voice as a whole.
    TEngineInstrument& slot = NewXADInstrument(
        *this, i + 1, {b(10), b(15), b(11), b(16), b(8), b(13), b(9), b(14), b(7), b(12), b(17), 0});
    slot.Name = AdlibText(tune, at, 7);
  }
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern* pattern = NewAdlibPattern(*this, p, HYBRIDRows, HYBRIDTracks);
    if (!pattern) continue;
    for (int32_t r = 0; r < HYBRIDRows; ++r)
      for (int32_t t = 0; t < HYBRIDTracks; ++t) {
        // The cells are copied unchanged: WalkHYBRID has already turned notes, speeds and slides
        // into the song's own values.
        const THYBRIDCell& g = grid[size_t(p)][size_t(r)][size_t(t)];
        TEnginePatternNote cell = AdlibEmptyCell();
        cell.Note = g.Note;
        cell.Instrument = g.Instrument;
        cell.Effect = g.Effect;
        cell.EffectParameter = g.Parameter;
        pattern->SetzeNote(r, t, cell);
      }
  }
  PlayOrdersInSequence(*this, patterns, restart);
  FinishAdlibSong(*this);
  return true;
}
