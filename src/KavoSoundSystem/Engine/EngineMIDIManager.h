#pragma once
// TEngineMIDIManager: turns the playback state of song channels into MIDI events for instruments
// that play through MIDI (a MIDI device or a plug-in). It keeps, per MIDI channel, the program,
// bank and pitch-bend range last sent and which notes sound for which song channel.
//
// This unit holds the state, the event list and the operations that need no song: Clear and
// Reset. The per-tick conversion of song channels (ProcessChannel, notes, aftertouch, pitch,
// controllers and MIDI macros) joins it with the song object.

#include <array>
#include <cstdint>

#include "EngineMIDIEvent.h"

class TEngineChannel;

struct TEngineMIDIManagerKanal {
  uint32_t Program = 0xFFFFFFFFu;  // all ones: none sent
  uint32_t Bank = 0;  // bits 7..13 MSB, bits 0..6 LSB
  uint32_t PitchBendRangeMSB = 2;
  uint32_t PitchBendRangeLSB = 0;
  std::array<bool, 128> NoteOn{};
  std::array<uint32_t, 128> NoteVelocity{};
  std::array<int32_t, 128> NotePitch{};  // 0..16383, 8192 the centre; 0 when never set
  std::array<TEngineChannel*, 128> NoteOwner{};
};

using TEngineMIDIManagerKaenale = std::array<TEngineMIDIManagerKanal, 16>;

class TEngineMIDIManager {
public:
  TEngineMIDIManager();
  TEngineMIDIManager(const TEngineMIDIManager&) = delete;
  TEngineMIDIManager& operator=(const TEngineMIDIManager&) = delete;

  // Forgets the channel settings without sending anything; the note tables stay.
  void Clear();
  // As Clear, and a note-off for every sounding note, whose entries are cleared.
  void Reset();

  int32_t Tick = 0;
  int32_t TicksPerRow = 0;
  TEngineMIDIEventList Events;
  TEngineMIDIManagerKaenale Channels;
  int32_t FilterChannel = -1;
  int32_t FilterInstrument = -1;
  int32_t MuteAll = -1;
  int32_t EventTime = 0;  // time stamp of every event made
};
