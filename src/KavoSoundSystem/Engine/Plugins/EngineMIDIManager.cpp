/*
 * Puts the channel memory of the MIDI manager back to its start state, and on Reset also queues
 * note-offs for the notes still sounding.
 */
#include "Engine/Plugins/EngineMIDIManager.h"

TEngineMIDIManager::TEngineMIDIManager() { Clear(); }

void TEngineMIDIManager::Clear() {
  for (TEngineMIDIManagerKanal& channel : Channels) {
    channel.Program = 0xFFFFFFFFu;
    channel.Bank = 0;
    channel.PitchBendRangeMSB = 2;
    channel.PitchBendRangeLSB = 0;
  }
}

void TEngineMIDIManager::Reset() {
  Clear();
  for (uint8_t c = 0; c < Channels.size(); ++c) {
    TEngineMIDIManagerKanal& channel = Channels[c];
    for (uint8_t note = 0; note < 128; ++note) {
      if (!channel.NoteOn[note]) continue;
      // Channel index 2 and note 60 become 0x82, 60, 0, queued in Events.
      Events.AddEvent(EventTime, static_cast<uint8_t>(0x80 + c), note, 0);
      channel.NoteOn[note] = false;
      channel.NoteVelocity[note] = 0;
      channel.NotePitch[note] = 0;
      channel.NoteOwner[note] = nullptr;
    }
  }
}
