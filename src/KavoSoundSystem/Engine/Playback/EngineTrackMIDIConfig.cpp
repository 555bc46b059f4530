// The song's MIDI macro block and its defaults.

#include <cstdio>

#include "Engine/Playback/EngineTrack.h"

// Rebuilds the song's macro block from empty and writes the default texts into it; each text is
// zero-padded to the fixed array and cut off where it is longer.
void SetMIDIString(TMIDIString& macro, const std::string& text) {
  macro.fill('\0');
  const size_t count = text.size() < macro.size() ? text.size() : macro.size();
  for (size_t i = 0; i < count; ++i) macro[i] = text[i];
}

void TEngineTrack::ResetMIDIConfig() {
  MIDIConfig = TMIDIConfig{};
  SetMIDIString(MIDIConfig.Global[0], "FF");
  SetMIDIString(MIDIConfig.Global[1], "FC");
  SetMIDIString(MIDIConfig.Global[3], "9c n v");
  SetMIDIString(MIDIConfig.Global[4], "9c n 0");
  SetMIDIString(MIDIConfig.Global[8], "Cc p");
  SetMIDIString(MIDIConfig.SFx[0], "F0F000z");
  // Parameters $80..$8F: F0F001 followed by 8 × (parameter − $80) in hex.
  for (int i = 0; i < 16; ++i) {
    char text[16];
    // The largest value is 8 × 15 = 120, so two hex digits suffice; i = 3 gives F0F00118.
    std::snprintf(text, sizeof(text), "F0F001%02X", 8 * i);
    SetMIDIString(MIDIConfig.Zxx[static_cast<size_t>(i)], text);
  }
}
