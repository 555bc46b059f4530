// Construction and destruction of the song object.

#include "Engine/Playback/EngineTrack.h"

#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/EngineUtils.h"

TEngineTrack::TEngineTrack()
    : OPL3ArpeggioTables(OPL3MacroTableCount), OPL3VibratoTables(OPL3MacroTableCount) {
  // Made before the patterns, because each pattern is given a pointer to these automations.
  PluginAutomations = std::make_unique<TEnginePluginAutomations>();
  PluginEffects = std::make_unique<TEnginePluginEffects>();
  MIDIControllerAutomations = std::make_unique<TEngineMIDIControllerAutomations>();

  OPL3 = std::make_unique<TCrestOPL3>();
  OPL3->DoReset(static_cast<uint32_t>(MixFrequency));
  ClearOPL3ChannelInfo(OPL3ChannelInfos);
  OPL3LogFileName = EngineUtils::EngineSwitches().OPL3LogFileName;
  if (!OPL3LogFileName.empty()) OPL3LogStart();

  PreviewChannel = std::make_unique<TEngineChannel>(0, 5, false);

  Samples[0] = std::make_unique<TEngineSample>(0);
  Instruments[0] = std::make_unique<TEngineInstrument>(0);
  for (int32_t i = 0; i < TrackPatternSlots; ++i)
    Patterns[static_cast<size_t>(i)] = std::make_unique<TEnginePattern>(i, PluginAutomations.get());

  PolyphonicTracks = std::make_unique<TEnginePolyphonicTrackList>();

  ModularManager = std::make_unique<TEngineModularManager>();
  // The graph reaches the song's channels through these callbacks. They capture this, which stays
  // valid because a song can be neither copied nor moved.
  ModularManager->FindChannel = [this](TEngineChannel* channel, int32_t& index, int32_t& kind) {
    FindChannel(channel, index, kind);
  };
  ModularManager->GetChannel = [this](int32_t index, int32_t kind) { return GetChannel(index, kind); };
  ModularManager->SetSampleRate(44100);
  ModularManager->Tempo = 125;
  ModularManager->TempoFraction = 0;

  SetMaxMixerChannels(256);
  SetTrackChannels(4);
  SetMaxNNAChannels(128);
  SetMaxDrumChannels(0);
  SetMaxUserChannels(0);
  // Read after SetMaxMixerChannels, as the field starts at 0.
  VoiceLimit = MaxMixerChannels;

  ResetMIDIConfig();
  Clear();
}

// The order matters. The patterns are reset by hand because PluginAutomations is declared after
// Patterns: members are destroyed in reverse order, so the automations would otherwise be gone
// before the patterns that still clear their slots in them.
TEngineTrack::~TEngineTrack() {
  Clear();
  // Nodes move between the queue and the free list, so both chains have to be walked to free them
  // all. The heads are then set to null so that neither points at freed nodes.
  FreePluginParameterChangeEvents(PluginParameterChangeEventQueue);
  FreePluginParameterChangeEvents(PluginParameterChangeEventFreeList);
  PluginParameterChangeEventQueue = nullptr;
  PluginParameterChangeEventFreeList = nullptr;
  OPL3LogStop();
  // The same file name that started the log in the constructor decides whether it is written; with
  // an empty name nothing is saved.
  if (!OPL3LogFileName.empty()) OPL3LogSaveToFile(OPL3LogFileName);
  // The graph's channel operators and the mixer list point at voices: both go before the voices.
  ModularManager.reset();
  MixerChannels.clear();
  // Patterns clear their slots in the plug-in automations as they go.
  for (auto& pattern : Patterns) pattern.reset();
  // Does not own its voice, so it is only set to null; the channel arrays free their voices when
  // the members are destroyed.
  LastNNAChannel = nullptr;
}
