#pragma once
// What the plug-in host tests hand a plug-in slot or wrapper: channel buffers of one block and
// MIDI events built in one expression.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineChannelBuffers.h"
#include "EngineMIDIEvent.h"

namespace kavotest {

// Channel buffers of one block, each channel filled with its own value (First x its number).
struct TChannelBlock {
  TChannelBlock(int32_t Channels, int32_t Frames, float First = 0.25f) : Data(static_cast<size_t>(Channels)) {
    Pointers.fill(nullptr);
    for (int32_t c = 0; c < Channels; ++c) {
      Data[static_cast<size_t>(c)].assign(static_cast<size_t>(Frames), First * static_cast<float>(c + 1));
      Pointers[static_cast<size_t>(c)] = Data[static_cast<size_t>(c)].data();
    }
  }
  float Peak(size_t Channel) const {
    float peak = 0.0f;
    for (float s : Data[Channel]) peak = std::max(peak, std::fabs(s));
    return peak;
  }
  std::vector<std::vector<float>> Data;
  TChannelBuffers Pointers;
};

// A MIDI event built in one expression (the event class cannot be copied).
struct TMIDIMessage {
  TMIDIMessage(uint8_t Status, uint8_t Data1, uint8_t Data2, int32_t Time = 0) {
    Event.Status = Status;
    Event.Data1 = Data1;
    Event.Data2 = Data2;
    Event.Time = Time;
  }
  operator const TEngineMIDIEvent&() const { return Event; }
  TEngineMIDIEvent Event;
};

}  // namespace kavotest
