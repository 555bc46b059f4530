// The player's MIDI output: on every tick each voice whose instrument plays through MIDI is handed
// to the MIDI manager that should receive it (a channel operator's, the master's, a plug-in's or a
// MIDI output device's), and play start and resets reset the MIDI state.

#include <algorithm>
#include <cstdint>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// Routes a voice's tick to the MIDI managers that should play it. VerarbeiteMIDIOut first settles
// which instrument counts, then takes one of three routes by its MIDI channel and plug-in: the
// channel operator or master, one directly addressed plug-in, or the operators carrying the
// instrument's plug-in number. Each manager receives the current solo and mute state just before
// it processes the voice, and VerarbeiteMIDIReset hands the same state to the master's manager
// before resetting it.
bool IsPluginKind(const TEngineModularOperator& op) {
  switch (op.Kind()) {
    case emkEffect:
    case emkInstrument:
    case emkInternalEffect:
    case emkInternalInstrument:
      return true;
    default:
      return false;
  }
}

// A negative compensation counts as none, and a large one saturates instead of wrapping.
int32_t TimeOffset(const TEngineModularPluginOperator& op) {
  return static_cast<int32_t>(std::clamp<int64_t>(op.DelayCompensation, 0, INT32_MAX));
}

}  // namespace

void TEngineTrack::VerarbeiteMIDIReset() {
  if (MIDIControllerAutomations)
    for (int32_t i = 0; i < MIDIControllerAutomations->Count(); ++i)
      if (TEngineMIDIControllerAutomation* record = MIDIControllerAutomations->GetItem(i)) record->LastValue = -1;
  // The automations above are cleared even when there is no graph to reset.
  if (!ModularManager || ModularManager->FinalOut == nullptr) return;
  TEngineMIDIManager& manager = ModularManager->FinalOut->MIDIManager;
  manager.FilterChannel = SoloChannel;
  manager.FilterInstrument = SoloInstrument;
  manager.MuteAll = SoloSample;
  manager.Reset();
}

void TEngineTrack::VerarbeiteMIDIOut(TEngineChannel& channel, bool noteEvent) {
  ++MIDIOutCalls;
  if (!InstrumentMode) return;
  if (channel.LastInstrumentNumber >= 1 && channel.LastInstrumentNumber <= 512)
    channel.RequestedInstrument = Instruments[channel.LastInstrumentNumber].get();
  // An empty slot leaves the requested instrument null, and the voice's playing instrument stands
  // in.
  const TEngineInstrument* instrument =
      channel.RequestedInstrument != nullptr ? channel.RequestedInstrument : channel.Instrument;
  if (instrument == nullptr) return;
  ++MIDIOutWithInstrument;
  if (!ModularManager) return;
  TEngineModularManager& graph = *ModularManager;

  const int32_t m = instrument->MIDIChannel;
  const int32_t plugin = instrument->Plugin;
  const bool playsPlugin = PlayBehaviour.GetInstrumentPlaysPlugin();
  auto process = [&](TEngineMIDIManager& manager, int32_t timeOffset, int32_t midiChannel) {
    manager.FilterChannel = SoloChannel;
    manager.FilterInstrument = SoloInstrument;
    manager.MuteAll = SoloSample;
    manager.EventTime = timeOffset;
    manager.ProcessChannel(&channel, noteEvent, TickCounter, CountOfTicksOnCurrentRow(), midiChannel, MIDIConfig,
                           *this);
  };

  // Channels 1..16 take this route unless the instrument's plug-in exists and instruments may play
  // plug-ins; then the loop at the end serves them.
  if (m >= 1 && m <= 16 && (graph.FindPlugin(plugin) == nullptr || !playsPlugin)) {
    TEngineModularOperator* target = graph.FindChannelOperator(&channel);
    if (target == nullptr) target = graph.Master;
    if (target != nullptr) process(target->MIDIManager, 0, m - 1);
    return;
  }
  // From 129 on the value addresses a plug-in directly: 131 means plug-in 2.
  if (m >= 129) {
    TEngineModularPluginOperator* op = graph.FindPluginOperator(m - 129);
    if (op != nullptr && op->Plugin) process(op->Plugin->MIDIManager, TimeOffset(*op), channel.ChannelIndex & 15);
    return;
  }
  if (!playsPlugin) return;
  const int32_t midiChannel = m >= 1 && m <= 16 ? m - 1 : (channel.ChannelIndex & 15);
  // The walk goes on after a match, so several operators with the same plug-in number each get the
  // voice.
  for (int32_t i = 0; i < graph.Count(); ++i) {
    auto* op = dynamic_cast<TEngineModularPluginOperator*>(graph.GetItem(i));
    if (op == nullptr || op->PluginNumber != plugin) continue;
    if (op->Kind() == emkMIDIOutDevice) {
      process(op->MIDIManager, TimeOffset(*op), midiChannel);
    } else if (IsPluginKind(*op)) {
      // Counted before the test for a loaded, active plug-in, so the counters also show matches
      // that played nothing.
      ++MIDIOutMatched;
      const int32_t number = instrument->InstrumentNumber;
      if (number >= 0 && number <= 63 && plugin >= 0 && plugin <= 15)
        ++MIDIOutPairs[static_cast<size_t>(number)][static_cast<size_t>(plugin)];
      if (op->Plugin && op->Plugin->Active) process(op->Plugin->MIDIManager, TimeOffset(*op), midiChannel);
    }
  }
}
