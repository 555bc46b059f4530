#pragma once
// TEngineMIDIManager: turns the playback state of song channels into MIDI events for instruments
// that play through MIDI (a MIDI device or a plug-in). It keeps, per MIDI channel, the program,
// bank and pitch-bend range last sent and which notes sound for which song channel.
//
// Clear and Reset need no song (EngineMIDIManager.cpp, beside the plug-ins that each hold a
// manager); ProcessChannel turns one song channel's tick (notes, velocity, controllers, pitch
// slides, MIDI macros, note cut and retrigger) into events, and the song's MIDI macros may stand in
// for the plain note, bank and program messages (Playback/EngineMIDIManagerSong.cpp).

#include <array>
#include <cstdint>

#include "Engine/Plugins/EngineMIDIEvent.h"

class TEngineChannel;
class TEngineTrack;
struct TMIDIConfig;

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

  // One song channel on one tick; Trigger is set on the tick on which the row's note takes effect.
  void ProcessChannel(TEngineChannel* Channel, bool Trigger, int32_t ATick, int32_t ATicksPerRow, int32_t MC,
                      const TMIDIConfig& Config, const TEngineTrack& Song);
  // Bank, program and pitch-bend range when they changed, then the note: 1..120 starts it,
  // 121 and above ends the notes that Owner started on this MIDI channel. Velocity 0..64.
  void NoteOnOff(TEngineChannel* Channel, int32_t MC, uint32_t AProgram, uint32_t ABank, uint32_t RangeMSB,
                 uint32_t RangeLSB, int32_t Note, int32_t Velocity, TEngineChannel* Owner, bool EndPrevious,
                 const TMIDIConfig& Config);
  // Polyphonic aftertouch on Owner's notes; velocity 0 ends them.
  void KeyAfterTouch(TEngineChannel* Channel, int32_t MC, int32_t Velocity, TEngineChannel* Owner,
                     const TMIDIConfig& Config);
  // Moves the pitch bend of Owner's notes by Delta (0..16383 around 8192).
  void NotePitch(TEngineChannel* Channel, int32_t MC, int32_t Delta, TEngineChannel* Owner, const TMIDIConfig& Config);
  void ControllerChange(TEngineChannel* Channel, int32_t MC, int32_t Controller, int32_t Value,
                        const TMIDIConfig& Config);
  // The macro values: 0 "y", 1 "a", 2 "b", 3 "z", 4 "p", 5 the smooth flag.
  using TMacroValues = std::array<uint8_t, 6>;
  // Runs one macro text into events.
  void VerarbeiteMIDIMacro(TEngineChannel* Channel, const std::array<char, 32>& Macro, int32_t MC, int32_t Note,
                           int32_t Velocity, int32_t Volume, int32_t Panning, const TMacroValues& Values);

  int32_t Tick = 0;
  int32_t TicksPerRow = 0;
  TEngineMIDIEventList Events;
  TEngineMIDIManagerKaenale Channels;
  int32_t FilterChannel = -1;
  int32_t FilterInstrument = -1;
  int32_t MuteAll = -1;
  int32_t EventTime = 0;  // time stamp of every event made
};
