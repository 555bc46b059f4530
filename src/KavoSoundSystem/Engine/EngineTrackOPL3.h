#pragma once
// The song's shadow of its FM chip: one record per chip voice and one per rhythm drum. The FM
// voice driver (the OPL3 method group of TEngineTrack) gives the fields their meaning; the song
// clears them at play start, on every reset and when the mix rate changes, and forgets an
// instrument in them when the instrument goes away.

#include <array>
#include <cstdint>
#include <vector>

#include "EngineInstrument.h"

constexpr int32_t OPL3VoiceCount = 18;
constexpr int32_t OPL3RhythmDrumCount = 5;

struct TEngineOPL3ChannelInfo {
  uint16_t FNumber = 0;
  uint16_t NextFNumber = 0;
  uint8_t Block = 0;
  uint8_t Volume = 0;  // 0..64
  uint8_t KeyOn = 0;
  uint8_t NextBlock = 0;
  uint8_t Note = 0;
  int32_t Instrument = 0;  // the instrument laid out on the voice, 0 none
  TEngineInstrumentOPL3Data Data;
  uint8_t ModulatorBase = 0;
  uint8_t CarrierBase = 0;
  bool ModulatorFollows = false;
  int32_t Track = -1;  // the song track that last struck the voice
  int8_t Drum = -1;    // rhythm drum 0..4 the voice serves, −1 melodic
  uint8_t OutputBits = 0;
  bool LaidOut = false;
  uint8_t CarrierLevel = 0;
  uint8_t ModulatorLevel = 0;
  uint8_t LevelVolume = 0;
  uint8_t LevelModulatorByte = 0;
  uint8_t LevelCarrierByte = 0;
  int32_t LevelOffset = 0;
  bool LevelPeak = false;
  int32_t ModulatorOffset = 0;
};

struct TEngineOPL3RhythmInfo {
  uint8_t Volume = 0;
  TEngineInstrumentOPL3Data Data;
  uint8_t LevelByte = 0;
  uint8_t OutputBits = 0;
  int32_t Instrument = 0;
};

using TEngineOPL3ChannelInfoArray = std::array<TEngineOPL3ChannelInfo, OPL3VoiceCount>;
using TEngineOPL3RhythmInfoArray = std::array<TEngineOPL3RhythmInfo, OPL3RhythmDrumCount>;

// One chip register write recorded by the register log, with the song position it happened at.
struct TEngineOPL3LogEntry {
  int32_t Order = 0;
  int32_t Pattern = 0;
  int32_t Row = 0;
  int32_t Tick = 0;
  int32_t Sub = 0;  // the macro sub-tick, 0 for the first
  uint16_t Register = 0;  // bit 8 = bank
  uint8_t Value = 0;
};
using TEngineOPL3LogEntries = std::vector<TEngineOPL3LogEntry>;
// The log is allocated whole when it starts, so recording never allocates; later writes drop.
constexpr size_t OPL3LogCapacity = 0x400000;

// Every record zeroed, then no drum and no track.
void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos);
