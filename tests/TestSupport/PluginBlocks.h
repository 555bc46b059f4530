#pragma once
// What the plug-in host tests hand a plug-in slot or wrapper: channel buffers of one block, MIDI
// events built in one expression, blocks from an audio thread beside the main thread's idle
// passes, a graph's plug-ins stored and loaded again as a song does it, and a song file whose
// output goes through a plug-in.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineChannelBuffers.h"
#include "EngineMIDIEvent.h"
#include "EngineModularManager.h"
#include "EnginePlugin.h"
#include "EnginePluginExternal.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "KavoSaveFile.h"
#include "KavoStream.h"
#include "TestSupport.h"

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

// A native song of one channel that plays a looped sine sample (about 418 Hz, half of full scale)
// from its first row on. With a plug-in file given, the song's master output goes through that
// effect (VST 2, VST 3 or CLAP), as the routing page inserts one, before the final output.
inline void WriteSineSong(const std::filesystem::path& File, const std::string& Effect) {
  TEngineTrack song;
  song.New(ettQXT);
  song.InstrumentMode = false;  // the cell's number names the sample
  song.SetTrackChannels(1);
  auto& sample = song.Samples[1];
  sample = std::make_unique<TEngineSample>(1);
  sample->Name = "sine";
  sample->Channels = 1;
  sample->Bits = 16;
  sample->Length = 1000;
  sample->Vergroessern(2000);
  for (uint32_t i = 0; i < 1000; ++i) {
    const auto v = static_cast<int16_t>(16384.0 * std::sin(2.0 * M_PI * i / 20.0));
    sample->Data()[i * 2] = static_cast<uint8_t>(v & 0xFF);
    sample->Data()[i * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  sample->Loop = true;
  sample->LoopStart = 0;
  sample->LoopEnd = 1000;
  sample->Berichtigen(true);
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 61;
  cell.Instrument = 1;
  song.Patterns[0]->SetzeNote(0, 0, cell);
  song.PatternOrder.SetzePatternOrderWert(0, 0);
  if (!Effect.empty()) {
    TEngineModularManager& graph = *song.ModularManager;
    auto* effect = new TEngineModularEffectOperator(&song);
    graph.Add(effect);
    {
      // The Zam VST 3 plug-ins keep a reference to the host context they were handed and never
      // give it back, so the context outlives the host; the leak checker is told not to count what
      // this one open of a third-party plug-in leaves behind.
      LeakCheckPause pause;
      ASSERT_TRUE(effect->Plugin->Init(Effect)) << Effect;
    }
    graph.RemoveConnection(graph.Master);
    ASSERT_TRUE(graph.Master->AddConnection(effect));
    ASSERT_TRUE(effect->AddConnection(graph.FinalOut));
    ASSERT_EQ(graph.FinalOut->Inputs.Count(), 1);
  }
  ASSERT_TRUE(SaveFileReplacing(File.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
}

}  // namespace kavotest
