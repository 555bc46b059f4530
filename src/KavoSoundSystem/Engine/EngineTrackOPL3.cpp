// The song's FM chip state: clearing the voice records, the FM reset at play start and on every
// reset, forgetting an instrument that goes away, and the register log that the command-line
// switch "--opl3log=" asks for. The FM voice driver adds the start
// registers of its song options and the layout of the tracks' start instruments to the reset.

#include "EngineTrack.h"

#include <cstdio>

#include "FileAccess.h"

void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos) {
  for (TEngineOPL3ChannelInfo& info : infos) {
    info = TEngineOPL3ChannelInfo{};
    info.Drum = -1;
    info.Track = -1;
  }
}

void TEngineTrack::ProcessOPL3Reset() {
  if (!OPL3) return;
  ClearOPL3ChannelInfo(OPL3ChannelInfos);
  if (StartInstrumentFromTrack && !StartInstrumentIsLaidOut)
    for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos) info.Data.Registers[2] = 63;
  OPL3RhythmInfos = TEngineOPL3RhythmInfoArray{};
  OPL3Active = false;
  OPL3->DoReset(static_cast<uint32_t>(MixFrequency));
  OPL3->WriteRegister(0x01, 0x20);
  OPL3->WriteRegister(0x105, 0x01);
  OPL3->WriteRegister(0x08, static_cast<uint8_t>(ChipNoteSelect * 64));
  OPL3->WriteRegister(0xBD, OPL3RhythmRegister);
}

void TEngineTrack::ForgetOPL3Instrument(int32_t number) {
  if (number <= 0) return;
  for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos)
    if (info.Instrument == number) info.Instrument = 0;
  for (TEngineOPL3RhythmInfo& info : OPL3RhythmInfos)
    if (info.Instrument == number) info.Instrument = 0;
}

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
    const int length = std::snprintf(line, sizeof(line), "%5d%5d%5d%5d%5d  %04X %02X\n", e.Order, e.Pattern, e.Row,
                                     e.Tick, e.Sub, static_cast<unsigned>(e.Register), static_cast<unsigned>(e.Value));
    text.append(line, static_cast<size_t>(length));
    if (text.size() >= (size_t{1} << 20)) {
      written = written && file.BlockWrite(text.data(), static_cast<int64_t>(text.size())) ==
                               static_cast<int64_t>(text.size());
      text.clear();
    }
  }
  written = written && file.BlockWrite(text.data(), static_cast<int64_t>(text.size())) ==
                           static_cast<int64_t>(text.size());
  return file.Close() && written;
}
