#pragma once
// The song's shadow of its FM chip: one record per chip voice and one per rhythm drum. The FM
// voice driver (the OPL3 method group of TEngineTrack) gives the fields their meaning; the song
// clears them at play start, on every reset and when the mix rate changes, and forgets an
// instrument in them when the instrument goes away.

#include <array>
#include <cstdint>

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

// Every record zeroed, then no drum and no track.
void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos);
