// The song's FM chip state: clearing the voice records, the FM reset at play start and on every
// reset, forgetting an instrument that goes away, and the register log that the command-line
// switch "--opl3log=" asks for. The FM voice driver adds the start
// registers of its song options and the layout of the tracks' start instruments to the reset.

#include "EngineTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FileAccess.h"

namespace {

// trunc(255 × sin(π × i / 32)): the default shape of the chip-wide vibrato and tremolo.
constexpr std::array<int32_t, 32> OPL3VibratoTremoloTable{0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                                          224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                                          212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// Half the triangle length of the shapes 240..255.
constexpr std::array<int32_t, 16> Groessen{16, 16, 16, 16, 32, 32, 32, 32, 64, 64, 64, 64, 128, 128, 128, 128};

}  // namespace

void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos) {
  for (TEngineOPL3ChannelInfo& info : infos) {
    info = TEngineOPL3ChannelInfo{};
    info.Drum = -1;
    info.Track = -1;
  }
}

// Clears the shadow records and the chip together, so the records never describe voices that the
// reset chip no longer holds. Without a chip object nothing changes, not even the records.
void TEngineTrack::ProcessOPL3Reset() {
  if (!OPL3) return;
  ClearOPL3ChannelInfo(OPL3ChannelInfos);
  // Must follow the clear, which would wipe the 63 again.
  if (StartInstrumentFromTrack && !StartInstrumentIsLaidOut)
    for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos) info.Data.Registers[2] = 63;
  OPL3RhythmInfos = TEngineOPL3RhythmInfoArray{};
  OPL3ChipPlayed = false;
  OPL3->DoReset(static_cast<uint32_t>(MixFrequency));
  // DoReset drops the chip's global registers, so they are set again here: waveform select on,
  // then OPL3 mode through 0x105, then the note-select bit (NoteSelect 1 gives 0x40), and last the
  // rhythm register 0xBD from the kept OPL3DrumKeys.
  OPL3->WriteRegister(0x01, 0x20);
  OPL3->WriteRegister(0x105, 0x01);
  OPL3->WriteRegister(0x08, static_cast<uint8_t>(NoteSelect * 64));
  OPL3->WriteRegister(0xBD, OPL3DrumKeys);
}

// Only the low byte of shape counts, so 256 acts like 0. Each branch repeats its period over the
// whole table and sets a length that is a power of two, because ProcessOPL3Vibrato masks its phase
// with length - 1.
void TEngineTrack::SetOPL3VibTremTable(int32_t shape) {
  shape &= 0xFF;
  if (shape == 0) {
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) OPL3VibTremTable[i] = OPL3VibratoTremoloTable[i % 32];
    OPL3VibTremLength = 32;
    OPL3VibTremStep = 1;
  } else if (shape < 240) {
    // A triangle rising to 2 × shape over 16 entries, rounded half to even; the step stays.
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) {
      const int32_t j = static_cast<int32_t>(i % 32);
      const int32_t distance = j <= 16 ? j : 32 - j;
      // With shape 100, entry 1 is 6.25 and becomes 6, entry 2 is 12.5 and becomes 12, and entry
      // 16 is the peak.
      OPL3VibTremTable[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(distance * shape) / 16.0));
    }
    OPL3VibTremLength = 32;
  } else {
    // Each group of four shapes shares a length, and the place within the group gives the step.
    // Shape 246 has index 6: half 32, length 64, step 3.
    const int32_t half = Groessen[static_cast<size_t>(shape - 240)];
    OPL3VibTremStep = (shape - 240) % 4 + 1;
    OPL3VibTremLength = 2 * half;
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) {
      const int32_t k = static_cast<int32_t>(i) % (2 * half);
      const int32_t distance = k <= half ? k : 2 * half - k;
      // The peak is 255 for every length: half 16 gives 16 × 16 - 1, half 128 gives 2 × 128 - 1.
      OPL3VibTremTable[i] = distance == 0 ? 0 : std::max(256 / half * distance - 1, 0);
    }
  }
}

// Zero marks a record without an instrument, so it is no valid number to forget. Only the number
// is cleared; the copied register data stays.
void TEngineTrack::ForgetOPL3Instrument(int32_t number) {
  if (number <= 0) return;
  for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos)
    if (info.Instrument == number) info.Instrument = 0;
  for (TEngineOPL3RhythmInfo& info : OPL3RhythmInfos)
    if (info.Instrument == number) info.Instrument = 0;
}

// Starting again overwrites the earlier log. The hook captures this, so the song must stay at its
// address until OPL3LogStop removes the hook.
void TEngineTrack::OPL3LogStart() {
  if (OPL3LogEntries.size() < OPL3LogCapacity) OPL3LogEntries.resize(OPL3LogCapacity);
  OPL3LogCount = 0;
  OPL3Logging = true;
  if (OPL3)
    OPL3->SetWriteHook([this](uint16_t chipRegister, uint8_t value) { OPL3LogWriteRegister(chipRegister, value); });
}

void TEngineTrack::OPL3LogStop() {
  OPL3Logging = false;
  if (OPL3) OPL3->SetWriteHook(nullptr);
}

void TEngineTrack::OPL3LogWriteRegister(uint16_t chipRegister, uint8_t value) {
  if (!OPL3Logging || OPL3LogCount < 0 || static_cast<size_t>(OPL3LogCount) >= OPL3LogEntries.size()) return;
  // The sub-tick counter runs one ahead: a count of 1 is logged as 0.
  OPL3LogEntries[static_cast<size_t>(OPL3LogCount++)] = {CurrentOrder,           CurrentPattern, CurrentRow, RowTick,
                                                         OPL3MacroSubTickCount - 1, chipRegister,   value};
}

bool TEngineTrack::OPL3LogSaveToFile(const std::string& fileName) const {
  Platform::TUntypedFile file;
  if (!file.Create(fileName)) return false;
  std::string text = "# KavoTracker OPL3 register log, " + std::to_string(OPL3LogCount) + " writes\n";
  text += "#  ord  pat  row tick  sub  reg val\n";
  bool written = true;
  for (int32_t i = 0; i < OPL3LogCount && static_cast<size_t>(i) < OPL3LogEntries.size(); ++i) {
    const TEngineOPL3LogEntry& e = OPL3LogEntries[static_cast<size_t>(i)];
    char line[96];
    // Five numbers of at most 11 characters plus the hex part need 65 characters, so the line fits
    // the buffer and length is its true size.
    const int length = std::snprintf(line, sizeof(line), "%5d%5d%5d%5d%5d  %04X %02X\n", e.Order, e.Pattern, e.Row,
                                     e.Tick, e.Sub, static_cast<unsigned>(e.Register), static_cast<unsigned>(e.Value));
    text.append(line, static_cast<size_t>(length));
    // Text goes out in blocks of about 1 MiB to bound memory. After a failed write, written stays
    // false and later blocks are skipped.
    if (text.size() >= (size_t{1} << 20)) {
      written = written && file.BlockWrite(text.data(), static_cast<int64_t>(text.size())) ==
                               static_cast<int64_t>(text.size());
      text.clear();
    }
  }
  written = written && file.BlockWrite(text.data(), static_cast<int64_t>(text.size())) ==
                           static_cast<int64_t>(text.size());
  // Close comes first so that it runs even after a failed write.
  return file.Close() && written;
}
