// HSC-Tracker modules and the MPU-401 Trakker (MTK) modules built like them: nine OPL2 voices,
// 128 instruments of 12 bytes, an order list and patterns of 64 rows of two-byte cells (a note
// byte, then a command byte). HSC has no signature and is known by its size and the plausibility
// of its note bytes alone; MTK is an RDC-packed body behind a signature, with names in front.

#include <algorithm>
#include <array>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3TrackerImport.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

namespace {

constexpr int32_t HSCTracks = 9;
constexpr int32_t HSCRows = 64;
constexpr size_t HSCPatternSize = AdlibRecords::THSCSong::PatternSize;
constexpr int32_t HSCInstruments = 128;
constexpr size_t HSCInstrumentSize = 12;
constexpr uint8_t HSCInstrumentChange = 128;
// The tracker's timer runs at 18.2 Hz (the PC timer's rate) and a row lasts two of its ticks
// until a speed command: played as ticks of 36.4 Hz (91 BPM, a whole tempo), two to each of its.
constexpr int32_t HSCBPM = 91;
constexpr int32_t HSCStartSpeed = 4;

constexpr size_t HSCOrdersAt = 1536;
constexpr size_t HSCPatternsAt = AdlibRecords::THSCSong::PatternsAt;
constexpr int32_t HSCMaxOrders = int32_t(AdlibRecords::THSCSong::MaxPatterns);

constexpr size_t MTKHeaderSize = AdlibRecords::TMTKHeader::Size;
constexpr size_t MTKNamesAt = 68;
constexpr size_t MTKNameSize = 34;
constexpr size_t MTKNameMaxLength = 33;
constexpr size_t MTKNamePrefix = 9;
constexpr size_t MTKInstrumentsAt = 4420;
constexpr size_t MTKOrdersAt = 5956;
constexpr size_t MTKPatternsAt = 6085;
constexpr int32_t MTKMaxOrders = 128;
constexpr int32_t MTKMaxPatterns = 128;

// The song set-up HSC and MTK share: the tracker's timing, each track starting on the
// instrument of its own number, laid out at play start, and an instrument given without a note
// stopping the track's note.
void BeginHSCSong(TEngineTrack& song) {
  BeginAdlibTrackerSong(song, HSCTracks);
  SetAdlibTiming(song, HSCStartSpeed, int64_t(HSCBPM) << 16, 0);
  song.NotePitchTable = 2;
  song.VolumeModel = 1;
  song.ArpeggioRunsOn = true;
  song.PitchSlideModel = 1;
  song.StartInstrumentFromTrack = true;
  song.StartInstrumentIsLaidOut = true;
  song.InstrumentStopsNote = true;
}

// HSC stores the key scale level with its two bits swapped when the lower one is set.
uint8_t KslFix(uint8_t value) { return uint8_t(value ^ ((value & 0x40) << 1)); }

// The 12-byte record at position in HSC byte order, the levels through levelFix.
template <class LevelFix>
void PutHSCInstrument(TEngineInstrument& slot, const TAdlibReader& file, size_t at, LevelFix levelFix) {
  const auto b = [&](size_t k) { return file.At(at + k); };
  slot.OPL3Data.Registers = {b(1),         b(0),         levelFix(b(3)),         levelFix(b(2)),
                             b(5),         b(4),         b(7),                   b(6),
                             uint8_t(b(10) & 3), uint8_t(b(9) & 3), uint8_t(b(8) & 15), 0};
  slot.OPL3FineTune = b(11) >> 4;
  slot.OPL3Volume = uint8_t(63 - (slot.OPL3Data.Registers[3] & 63));
}

// The orders: bytes while they name one of the patterns, at most maximum; none gives pattern 0.
void PutHSCOrders(TEngineTrack& song, const TAdlibReader& file, size_t at, int32_t maximum, int32_t patterns) {
  std::vector<uint8_t> list;
  for (int32_t i = 0; i < maximum && file.At(at + size_t(i)) < patterns; ++i) list.push_back(file.At(at + size_t(i)));
  if (list.empty()) list.push_back(0);
  SetAdlibOrders(song, list.data(), int32_t(list.size()));
}

// Patterns of 64 rows × 9 cells from position on; cellOf makes a cell of its two bytes.
template <class CellOf>
void PutHSCPatterns(TEngineTrack& song, const TAdlibReader& file, size_t at, int32_t patterns, CellOf cellOf) {
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& pattern = *NewAdlibPattern(song, p, HSCRows, HSCTracks);
    for (int32_t row = 0; row < HSCRows; ++row)
      for (int32_t c = 0; c < HSCTracks; ++c) {
        const size_t cell = at + size_t(p) * HSCPatternSize + 2 * size_t(row * HSCTracks + c);
        pattern.SetzeNote(row, c, cellOf(file.At(cell), file.At(cell + 1)));
      }
  }
  song.PatternCount = patterns;
}

// A cell whose note byte is an instrument change, or else a note (noteOf) and a command.
template <class NoteOf>
TEnginePatternNote HSCCell(uint8_t note, uint8_t command, NoteOf noteOf) {
  TEnginePatternNote cell = AdlibEmptyCell();
  if (note == HSCInstrumentChange) {
    if (command < HSCInstruments) cell.Instrument = uint8_t(command + 1);
    return cell;
  }
  cell.Note = noteOf(note);
  PutHSCCommand(cell, command);
  return cell;
}

}  // namespace

bool TEngineTrack::LadeHSC(TKavoStream& stream) {
  const int64_t size = stream.Size();
  const int64_t patterns = AdlibRecords::THSCSong::PatternCount(size);
  if (patterns == 0) return false;
  // Only the whole patterns are read; a tail after them is ignored.
  std::vector<uint8_t> bytes(HSCPatternsAt + size_t(patterns) * HSCPatternSize);
  stream.Seek(0);
  if (stream.Read(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) return false;
  const TAdlibReader file(bytes);
  if (!AdlibRecords::THSCSong::Test(file, size)) return false;

  // The test saw the first pattern's notes; every other pattern's must fit as well.
  std::array<bool, HSCInstruments> used{};
  for (size_t at = HSCPatternsAt; at < bytes.size(); at += 2) {
    const uint8_t note = bytes[at], command = bytes[at + 1];
    if (!AdlibRecords::THSCSong::NoteFits(note)) return false;
    if (note == HSCInstrumentChange && command < HSCInstruments) used[command] = true;
  }

  BeginHSCSong(*this);
  int32_t highest = 0;
  for (int32_t i = 0; i < HSCInstruments; ++i) {
    const size_t at = HSCInstrumentSize * size_t(i);
    const auto record = bytes.begin() + std::ptrdiff_t(at);
    const bool empty = std::all_of(record, record + HSCInstrumentSize, [](uint8_t b) { return b == 0; });
    if (empty && !used[size_t(i)]) continue;
    PutHSCInstrument(NewAdlibInstrument(*this, i + 1), file, at, KslFix);
    highest = i + 1;
  }
  InstrumentCount = highest;
  SampleCount = 0;

  PutHSCOrders(*this, file, HSCOrdersAt, HSCMaxOrders, int32_t(patterns));
  PutHSCPatterns(*this, file, HSCPatternsAt, int32_t(patterns), [](uint8_t note, uint8_t command) {
    return HSCCell(note, command, [](uint8_t n) -> uint8_t {
      if (n >= 1 && n <= 96) return uint8_t(n + 12);
      return n == 0 ? enNoNote : enNoteOff;
    });
  });
  FinishAdlibSong(*this);
  return true;
}

bool TEngineTrack::LadeMTK(TKavoStream& stream) {
  using AdlibRecords::TMTKHeader;
  const auto bytes = ReadAdlibFile(stream, 25, AdlibStartsWith<TMTKHeader::Signature>);
  if (!bytes || !TAdlibReader(*bytes).TextAt(0, TMTKHeader::Signature)) return false;
  // The signature names the format: what follows is damage, said as such.
  const size_t bodySize = TMTKHeader::Decode(TAdlibReader(*bytes)).BodySize;
  const size_t patterns = bodySize < MTKPatternsAt ? 0 : (bodySize - MTKPatternsAt) / HSCPatternSize;
  if (patterns < 1 || patterns > size_t(MTKMaxPatterns))
    return RefuseDamaged("MTK", "its header gives the song " + ByteCountText(int64_t(bodySize)) + ", room for " +
                                    std::to_string(patterns) + " patterns (1 to " + std::to_string(MTKMaxPatterns) +
                                    " are possible)");
  std::vector<uint8_t> body(bodySize);
  const int32_t packed = int32_t(bytes->size() - MTKHeaderSize);
  const int32_t unpacked = EngineTrack::RdcUnpack(bytes->data() + MTKHeaderSize, packed, body.data(), int32_t(bodySize));
  if (unpacked != int32_t(bodySize))
    return RefuseDamaged("MTK", "its packed song unpacks to " + ByteCountText(std::max(unpacked, 0)) + " of the " +
                                    ByteCountText(int64_t(bodySize)) + " its header gives (cut short or corrupt)");
  const TAdlibReader file(body);

  BeginHSCSong(*this);
  Name = AdlibLengthText(file, 0, MTKNameMaxLength);
  Author = AdlibLengthText(file, 34, MTKNameMaxLength);
  for (int32_t i = 0; i < HSCInstruments; ++i) {
    TEngineInstrument& slot = NewAdlibInstrument(*this, i + 1);
    slot.Name = AdlibLengthText(file, MTKNamesAt + MTKNameSize * size_t(i), MTKNameMaxLength, MTKNamePrefix);
    PutHSCInstrument(slot, file, MTKInstrumentsAt + HSCInstrumentSize * size_t(i),
                     [](uint8_t level) { return level > 128 ? uint8_t(level / 3) : level; });
  }
  InstrumentCount = HSCInstruments;
  SampleCount = 0;

  PutHSCOrders(*this, file, MTKOrdersAt, MTKMaxOrders, int32_t(patterns));
  PutHSCPatterns(*this, file, MTKPatternsAt, int32_t(patterns), [](uint8_t note, uint8_t command) {
    return HSCCell(note, command, [](uint8_t n) -> uint8_t {
      if (n >= 1 && n <= 96) return uint8_t(n + 11);
      return n == 0 ? enNoNote : enNoteOff;
    });
  });
  FinishAdlibSong(*this);
  return true;
}
