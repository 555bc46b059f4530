#pragma once
// What the plug-in host tests hand a plug-in slot or wrapper: channel buffers of one block, MIDI
// events built in one expression, blocks from an audio thread beside the main thread's idle
// passes, and a graph's plug-ins stored and loaded again as a song does it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "KavoUtils/KavoStream.h"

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

// Processes 400 stereo blocks of changing size (256 to 8999 frames) and rate (44100 and 48000 Hz)
// on a thread of its own while this thread runs the plug-in's main-thread idle passes; answers
// how many blocks the plug-in wrote.
inline int32_t ProcessWhileIdling(TEnginePluginExternal& Plugin) {
  constexpr int32_t Longest = 9000;
  TChannelBlock in(2, Longest), out(2, Longest, 0.0f);
  std::atomic<bool> done{false};
  std::atomic<int32_t> written{0};
  std::thread audio([&] {
    for (int32_t block = 0; block < 400; ++block) {
      const int32_t frames = 256 + (block * 997) % (Longest - 256);
      const int32_t rate = block % 2 ? 44100 : 48000;
      if (Plugin.Process(&in.Pointers, &out.Pointers, frames, rate, 1, 125, 0, 2)) ++written;
    }
    done = true;
  });
  while (!done) {
    Plugin.MainThreadIdle();
    std::this_thread::yield();
  }
  audio.join();
  Plugin.MainThreadIdle();
  return written.load();
}

// A graph's plug-ins as a song stores them: the identity, graph and parameter blocks.
struct TPluginGraphStreams {
  explicit TPluginGraphStreams(TEngineModularManager& Graph) {
    Graph.SaveEMPI(Identities);
    Graph.Save(Modular);
    Graph.SaveMPID(Parameters);
  }
  // Loads the three blocks into Copy as a song's loader does; false when the graph is refused.
  bool LoadInto(TEngineModularManager& Copy) {
    Copy.ClearPendingPluginIdentities();
    Identities.Seek(0);
    Modular.Seek(0);
    Parameters.Seek(0);
    Copy.LoadEMPI(Identities, false);
    if (!Copy.Load(Modular)) return false;
    Copy.LoadMPID(Parameters);
    return true;
  }
  TKavoStream Identities, Modular, Parameters;
};

}  // namespace kavotest
