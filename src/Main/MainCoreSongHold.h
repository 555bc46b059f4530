#pragma once
// The song taken away from the live device while it is replaced or exported: the device keeps
// running and renders silence while its mixer holds, so the work needs no audio lock; the MIDI
// output clock stays locked out until the hold ends. Given back on every path, exceptions included.

#include <optional>

#include "Internal/State/Globals.h"
#include "Engine/Mixer/EngineTrackMixer.h"

namespace MainCore {

class TSongHold {
public:
  TSongHold() {
    Globals::TAudioLockGuard audio;
    Midi.emplace();
    Globals::Track->Playing = false;
    Globals::Track->ForceReset();
    Globals::TrackMixer->Suspended = true;
  }
  // The MIDI clock's lock is let go first: the audio lock comes before it.
  ~TSongHold() {
    Midi.reset();
    Globals::TAudioLockGuard audio;
    Globals::TrackMixer->Suspended = false;
  }
  TSongHold(const TSongHold&) = delete;
  TSongHold& operator=(const TSongHold&) = delete;

private:
  std::optional<Globals::TMIDIThreadLockGuard> Midi;
};

}  // namespace MainCore
