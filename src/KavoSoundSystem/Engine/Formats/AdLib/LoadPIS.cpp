// Beni Tracker modules (PIS): no signature; counts of orders, tracks and instruments, the numbers
// of the stored tracks and instruments, an order table naming one 64-row track per channel for
// every song position, the tracks and the instruments. One pattern is built per song position.
// Commands run on in the format's player until a track holds an empty command, which becomes an
// explicit end of the running commands.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Loads a module in two stages: ReadPISLayout works out where each section lies and refuses
// inconsistent files, then LadePIS builds instruments, patterns and orders from that layout. The
// loader indexes the tables without checks of its own, so the layout must be accepted first. Each
// three-byte cell is unpacked in LadePIS, which passes its command to PISEffect and then adjusts
// the result for the song's first row and for commands that stop running.
constexpr int32_t PISChannels = 9;
constexpr int32_t PISRows = 64;
constexpr size_t PISTrackSize = size_t(PISRows) * 3;
constexpr size_t PISInstrumentSize = 11;
constexpr int32_t PISInstrumentSlots = 32;
constexpr uint16_t PISVolumeColumnSpeed = 72;

// Each offset is the end of the section before it, so the sections must stay in file order. End()
// is therefore also the smallest size a complete file can have.
struct TPISLayout {
  size_t Orders = 0, Tracks = 0, Instruments = 0;
  std::array<int32_t, 128> TrackAt{};  // stored index of each track number, -1 when none
  // The track numbers, then the instrument numbers follow the counts.
  size_t TrackNumbers() const { return AdlibRecords::TPISHeader::Size; }
  size_t InstrumentNumbers() const { return TrackNumbers() + Tracks; }
  size_t OrderTable() const { return InstrumentNumbers() + Instruments; }
  size_t TrackData() const { return OrderTable() + PISChannels * Orders; }
  size_t InstrumentData() const { return TrackData() + PISTrackSize * Tracks; }
  size_t End() const { return InstrumentData() + PISInstrumentSize * Instruments; }
};

std::optional<TPISLayout> ReadPISLayout(const TAdlibReader& file) {
  TPISLayout l;
  const auto header = AdlibRecords::TPISHeader::Decode(file);
  l.Orders = header.Orders, l.Tracks = header.Tracks, l.Instruments = header.Instruments;
  // The End() test covers every section, so later reads through the layout stay inside the file.
  if (l.Orders < 1 || l.Orders > 240 || l.Tracks < 1 || l.Tracks > 128 || l.Instruments < 1 || l.Instruments > 32 ||
      l.End() > file.Size())
    return std::nullopt;
  l.TrackAt.fill(-1);
  for (size_t j = 0; j < l.Tracks; ++j) {
    const uint8_t number = file.At(l.TrackNumbers() + j);
    // TrackAt has 128 entries, so this must come before the write below. If a number is listed
    // twice, the later track wins.
    if (number >= 128) return std::nullopt;
    l.TrackAt[number] = int32_t(j);
  }
  for (size_t j = 0; j < l.Instruments; ++j) {
    const uint8_t number = file.At(l.InstrumentNumbers() + j);
    // 0 is kept out because a cell uses it for "no instrument"; 31 becomes slot 32, the last one.
    if (number < 1 || number > 31) return std::nullopt;
  }
  for (size_t k = 0; k < PISChannels * l.Orders; ++k) {
    const uint8_t number = file.At(l.OrderTable() + k);
    // Rejecting unstored tracks here lets LadePIS use TrackAt as an index without meeting -1.
    if (number >= 128 || l.TrackAt[number] < 0) return std::nullopt;
  }
  return l;
}

}  // namespace

void PISEffect(TEnginePatternNote& cell, int32_t command, int32_t parameter) {
  const auto p = uint16_t(parameter);
  switch (command) {
    // Command 0 with parameter 0 is the empty command; it leaves the effect free for the end
    // marker LadePIS may set.
    case 0: if (p != 0) SetAdlibEffect(cell, eeArpeggio, p); break;
    case 1: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideUp + p)); break;
    case 2: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideDown + p)); break;
    case 3: SetAdlibEffect(cell, eeOPL3TonePortamento, p); break;
    case 0xB: SetAdlibEffect(cell, eePatternJump, p); break;
    // The volume goes through SetAdlibVolume rather than the effect, limited to 63.
    case 0xC: SetAdlibVolume(cell, std::min<int32_t>(p, 63)); break;
    case 0xD: SetAdlibEffect(cell, eePatternBreak, p); break;
    case 0xE:
      switch (p >> 4) {
        case 0x6: SetAdlibEffect(cell, eeExtendedS3M, uint16_t(0xB0 + (p & 15))); break;
        // The amount moves to the high digit over an F, so 0xA3 gives 0x3F; the next case puts it
        // below, so 0xB3 gives 0xF3.
        case 0xA: SetAdlibEffect(cell, eeVolumeSlide, uint16_t((p & 15) * 16 + 15)); break;
        case 0xB: SetAdlibEffect(cell, eeVolumeSlide, uint16_t(0xF0 + (p & 15))); break;
        default: break;
      }
      break;
    case 0xF: if (p != 0) SetAdlibEffect(cell, eeSpeed, p); break;
    default: break;
  }
}

bool TEngineTrack::LadePIS(TKavoStream& stream) {
  const auto bytes = ReadAdlibFile(stream, 3, AdlibRecords::TPISHeader::TestCounts);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  const auto layout = ReadPISLayout(file);
  if (!layout) return false;

  BeginAdlibModule(*this, 6, 125, 0, PISChannels);
  NotePitchTable = 0;
  VolumeModel = 3;
  VolumeReachesModulator = true;
  PitchSlideModel = 4;
  PitchSlideSkipsRowTick = true;
  ArpeggioCountsOnSong = true;
  RunningCommandsRunOn = true;
  NoteResetsVolume = true;
  ToneSlideHasOwnWindow = true;
  StartInstrumentFromTrack = true;
  StartInstrumentIsFirst = true;
  StartInstrumentIsLaidOut = true;
  NoteLaysOutInstrument = false;

  // Instrument 1 silences the voices at play start; the file's instrument n plays as n + 1.
  for (int32_t n = 1; n <= PISInstrumentSlots; ++n) {
    TAdlibRegisters registers{};
    // Slot 1 and slots whose number the file lacks keep all-zero registers. For a number listed
    // twice, the last record stays.
    for (size_t j = 0; j < layout->Instruments && n > 1; ++j)
      if (file.At(layout->InstrumentNumbers() + j) == n - 1)
        for (size_t k = 0; k < registers.size(); ++k)
          registers[k] = file.At(layout->InstrumentData() + j * PISInstrumentSize + k);
    TEngineInstrument& slot = SetAdlibModuleInstrument(*this, n, registers, n == 1 ? "chip reset" : "");
    slot.OPL3Volume = 64;
  }
  InstrumentCount = PISInstrumentSlots;
  SampleCount = 0;

  const int32_t patterns = int32_t(layout->Orders);
  SizeAdlibModulePatterns(*this, patterns, PISRows, PISChannels);
  std::vector<uint16_t> orders;
  for (int32_t p = 0; p < patterns; ++p) {
    // Pattern p is song position p, so the order list simply counts up.
    orders.push_back(uint16_t(p));
    TEnginePattern& pattern = *Patterns[size_t(p)];
    for (int32_t c = 0; c < PISChannels; ++c) {
      const uint8_t number = file.At(layout->OrderTable() + size_t(p) * PISChannels + size_t(c));
      // The order table holds a track's number, not its place: a number stored fifth has index 4
      // and starts 768 bytes into the track data.
      const size_t track = layout->TrackData() + size_t(layout->TrackAt[number]) * PISTrackSize;
      int32_t previous = 0;
      for (int32_t r = 0; r < PISRows; ++r) {
        const uint8_t b0 = file.At(track + size_t(r) * 3), b1 = file.At(track + size_t(r) * 3 + 1),
                      b2 = file.At(track + size_t(r) * 3 + 2);
        TEnginePatternNote cell = AdlibEmptyCell();
        // The instrument's fifth bit sits in b0: bytes 0x43, 0x2C give instrument 18, note 4,
        // octave 1 and command 0xC. The cell then gets instrument 19 and note 12 + 4 + 13 = 29.
        const int32_t instrument = ((b0 & 1) << 4) | (b1 >> 4), note = b0 >> 4, octave = (b0 >> 1) & 7;
        if (instrument >= 1 && instrument <= 31) cell.Instrument = uint8_t(instrument + 1);
        // Note values 12 to 15 leave the cell without a note.
        if (note <= 11) cell.Note = uint8_t(std::min(octave * 12 + note + 13, 120));
        const int32_t command = b1 & 15, word = (command << 8) | b2;
        PISEffect(cell, command, b2);
        if (p == 0 && r == 0 && cell.Note == 0) {
          // The player keys every voice at the start; a speed command moves aside for it.
          if (cell.Effect == eeSpeed && cell.VolumeCommand == evcNone) {
            cell.VolumeCommand = PISVolumeColumnSpeed;
            cell.Volume = uint8_t(cell.EffectParameter);
            // Clearing the effect lets the next test put the key-on word in its place. Any other
            // effect stays, and the cell then gets no such word.
            SetAdlibEffect(cell, 0, 0);
          }
          if (cell.Effect == 0) SetAdlibEffect(cell, eeOPL3SetWord, 0x2000);
        }
        // Only the first empty row after a command gets the end: with words 0x105, 0, 0 it is the
        // second row. Row 0 gets one regardless, since a command may still run from the preceding
        // pattern, unless the cell already carries the key-on word.
        if (word == 0 && cell.Effect == 0 && (r == 0 || previous != 0)) SetAdlibEffect(cell, eeOPL3EndRunning, 0);
        // The raw word is kept, not the converted effect, so a command PISEffect ignores still
        // counts as one to be ended.
        previous = word;
        pattern.SetzeNote(r, c, cell);
      }
    }
  }
  SetAdlibModuleOrders(*this, orders, 0);
  FinishAdlibSong(*this);
  return true;
}
