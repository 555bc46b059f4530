// The song's FM chip state: clearing the voice records, the FM reset at play start and on every
// reset, and forgetting an instrument that goes away. The FM voice driver adds the start
// registers of its song options and the layout of the tracks' start instruments to the reset.

#include "EngineTrack.h"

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
