// Clearing a song and making a new one: Clear empties everything and resets every setting and the
// playback state; ClearEx throws away only the chosen parts; New and NewEx turn a cleared song
// into an editable song of a module type.

#include "Engine/Playback/EngineTrack.h"

#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Samples/EngineSample.h"

// Takes a song apart in a fixed order: contents first, then the shared settings, then the channel
// count, and last the play start, which runs on the final state. ClearSettings is the common core
// of both clearing paths, and it leaves TrackType at ettNone and InstrumentMode off. The creating
// methods therefore set both again afterwards, lay down a first pattern where one is due, and
// convert to the requested type before choosing the effect notation. InitializeInstruments stands
// apart and derives instruments from the samples already loaded.
void TEngineTrack::ResetOptions(TTrackOptionGroup group) {
// Each entry of the option list expands to one test and one assignment, so an option added to the
// list is reset here with its group and needs no further code.
#define ENGINE_TRACK_OPTION_RESET(type, name, value, optionGroup) \
  if (TTrackOptionGroup::optionGroup == group) name = value;
  ENGINE_TRACK_OPTIONS(ENGINE_TRACK_OPTION_RESET)
#undef ENGINE_TRACK_OPTION_RESET
}

// Current and target ramp values are set equal with a step of zero, so the volume stands at its
// start value at once instead of gliding there. The scale is 1/256: an InitialGlobalVolume of 256
// gives 1.0, 128 gives 0.5.
void TEngineTrack::ClearGlobalVolume() {
  GlobalVolume = InitialGlobalVolume;
  GlobalVolumeRampCurrent = GlobalVolumeRampTarget = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  GlobalVolumeRampStep = 0.0f;
}

// The Instrument option group is reset here and not in ClearSettings, so a ClearEx that keeps the
// instruments also keeps their options.
void TEngineTrack::ClearFMInstrumentData() {
  for (auto& table : OPL3ArpeggioTables) table = TEngineOPL3ArpeggioTable{};
  for (auto& table : OPL3VibratoTables) table = TEngineOPL3VibratoTable{};
  OPL3Riffs.clear();
  InitialMacroSpeedup = 1;
  MacroSpeedup = 1;
  ResetOptions(TTrackOptionGroup::Instrument);
}

// The settings that Clear and ClearEx share; the counters that ClearEx leaves to the chosen parts
// are set by the callers.
void TEngineTrack::ClearSettings() {
  TrackRegion = etrPAL;
  PatternCount = 0;
  HighestPattern = 0;
  LastOrderIndex = 0;
  ResetOptions(TTrackOptionGroup::Format);
  ResetOptions(TTrackOptionGroup::Song);
  // The play behaviour falls back to the ettQXT defaults, although TrackType itself becomes
  // ettNone further down.
  PlayBehaviour = GetPlayBehaviourDefault(ettQXT);
  PlayBehaviourLoaded = false;
  PlayBehaviourKindsLoaded = false;

  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = 0;
  MaximalBPMFraction = 0;
  Speed = 6;
  BPM = 125;
  BPMFraction = 0;

  // Must come before ClearGlobalVolume, which copies this value into the current volume and the
  // ramp; the other way round the previous song's volume would live on.
  InitialGlobalVolume = 256;
  ClearGlobalVolume();

  Name.clear();
  Message.clear();
  Author.clear();
  RightsNotice.clear();
  TrackType = ettNone;

  // InstrumentMode goes off here whichever parts were chosen, which is why NewEx saves it before
  // calling ClearEx.
  Stereo = OldEffects = AmigaLimits = InstrumentMode = CompatibleMode = false;
  EmbeddedMIDIConfiguration = LinearSlides = FastVolumeSlides = ExtendedFilterRange = false;
  NullVolumeOptimization = NullFilterOptimization = OriginalImpulseTrackerFilter = false;
  EffectLetterSet = eelsS3MIT;
  AutomationSeparateVolume = true;
  StereoSeparation = 128;
  PanningLaw = 0;
  VolumeRampLength = 64;
  MixerChannelsUsed = 0;
  ActiveChannelCount = 0;
  LegacyInfoValue = 0;
  FormatVersion = 0;

  GlobalVolumeSlideMemory = 0;
  RandomSeed = InitialRandomSeed;
  InitialSpeed = 6;
  InitialBPM = 125;
  InitialBPMFraction = 0;
  PatternDelay = 0;
  PatternDelayCounter = 0;
  FinePatternDelay = 0;
  NextRow = 0;
  LoopRowCarry = 0;
  // Order 0 is a real position, so -1 stands for no order here and in QueuedOrder.
  PendingJumpOrder = -1;
  RepeatCount = -1;
  CurrentRow = 0;
  CurrentPattern = 0;
  CurrentOrder = 0;
  NextOrder = 0;
  QueuedOrder = -1;
  RestartPosition = 0;
  MinimalPeriod = 16;
  MaximalPeriod = 32767;
  MixingVolume = 48;
  TrackerMixLevel = 1.0;
}

void TEngineTrack::EmptyChannelNames() {
  for (TEngineChannelSettings& settings : ChannelSettings) settings.Name.clear();
  for (TEngineChannelSettings& settings : DrumChannelSettings) settings.Name.clear();
}

// Empty slots are skipped. The width comes from the current TrackChannelsCount, so it matters
// whether a caller changes the channel count before or after this call.
void TEngineTrack::ResizeSongPatterns(int32_t rows) {
  for (int32_t i = 0; i < TrackSongPatterns; ++i)
    if (TEnginePattern* pattern = Patterns[static_cast<size_t>(i)].get())
      pattern->Vergroessern(rows, TrackChannelsCount);
}

void TEngineTrack::Clear() {
  ResetPluginParameterChangeEventQueue();
  PeakChannelCount = 0;
  SaveKeepsFileName = false;
  ZIPMember.clear();
  ModularManager->FreeAndClear();

  InitialTempoRowsPerBeat = 0;
  HighlightBeat = 4;
  HighlightMeasure = 16;
  SetMaxDrumChannels(0);

  // Voices that still point at the slots freed here are reset by the play start at the end.
  Samples[0]->Clear();
  // Slot 0 is emptied but never freed, and it is used without a null test, so a sample and an
  // instrument must exist there at all times. The loop frees the slots from 1 upward.
  Instruments[0]->Clear();
  for (int32_t i = 1; i < TrackSlotCount; ++i) {
    Samples[static_cast<size_t>(i)].reset();
    Instruments[static_cast<size_t>(i)].reset();
  }

  ClearFMInstrumentData();
  for (int32_t i = 0; i < TrackSongPatterns; ++i)
    if (TEnginePattern* pattern = Patterns[static_cast<size_t>(i)].get()) {
      pattern->Clear();
      pattern->Name.clear();
    }
  for (std::string& name : DrumPatternNames) name.clear();
  DrumPatterns.clear();
  DrumPatternAutomations.clear();

  PolyphonicTracks->Clear();
  PatternOrder.Clear();
  SecondPatternOrder.Clear();
  ITHistory.Clear();
  EQFXData.Clear();
  for (TKavoStream& data : PluginData) data.Clear();
  MIDIControllerAutomations->Clear();
  PluginAutomations->Clear();
  PluginEffects->Clear();

  ClearSettings();
  InstrumentCount = 0;
  SampleCount = 0;
  TrackLength = 0;
  TrackEndPosition = 0;
  DrumChannelsCount = 0;
  InitialNoteResetsFilter = false;

  // The patterns are resized while the old channel count still holds; after that the count goes to
  // 0 and ends at 4. New raises it to 32 later.
  ResizeSongPatterns(0);
  SetTrackChannels(0);
  ImportPluginsPending = false;
  SetTrackChannels(4);

  // The play start comes after the slots are freed and the settings reset, because it is what
  // resets voices still pointing at freed samples and instruments.
  PlayInit();
  ForceReset();
  DynamicChannelReset();
  InitCheckRow();
  EmptyChannelNames();
}

void TEngineTrack::ClearEx(bool patterns, bool drumPatterns, bool samples, bool instruments, bool orders,
                           bool secondOrders, bool modular) {
  ResetPluginParameterChangeEventQueue();
  // This conversion runs while the old contents are still there; ClearSettings later sets
  // TrackType to ettNone.
  ConvertToType(ettQXT);
  InitialTempoRowsPerBeat = 0;
  SaveKeepsFileName = false;
  InitialNoteResetsFilter = false;
  SourceFileName.clear();

  if (patterns) {
    for (int32_t i = 0; i < TrackSongPatterns; ++i)
      if (TEnginePattern* pattern = Patterns[static_cast<size_t>(i)].get()) pattern->Clear();
    // Both automation lists go with the patterns. PluginAutomations is also cleared by the modular
    // choice, so either flag empties it.
    MIDIControllerAutomations->Clear();
    PluginAutomations->Clear();
  }
  if (drumPatterns) {
    SetMaxDrumChannels(0);
    for (std::string& name : DrumPatternNames) name.clear();
    DrumPatterns.clear();
    DrumPatternAutomations.clear();
    DrumChannelsCount = 0;
  }
  if (samples) {
    Samples[0]->Clear();
    for (int32_t i = 1; i < TrackSlotCount; ++i) Samples[static_cast<size_t>(i)].reset();
    SampleCount = 0;
  }
  if (instruments) {
    Instruments[0]->Clear();
    for (int32_t i = 1; i < TrackSlotCount; ++i) Instruments[static_cast<size_t>(i)].reset();
    InstrumentCount = 0;
    // Arpeggio and vibrato tables, riffs and macro speed count as instrument data and survive when
    // the instruments are kept.
    ClearFMInstrumentData();
  }
  if (orders) {
    PatternOrder.Clear();
    TrackLength = 0;
    TrackEndPosition = 0;
  }
  if (secondOrders) SecondPatternOrder.Clear();
  if (modular) {
    ModularManager->FreeAndClear();
    EQFXData.Clear();
    for (TKavoStream& data : PluginData) data.Clear();
    PluginAutomations->Clear();
    PluginEffects->Clear();
  }

  PolyphonicTracks->Clear();
  ITHistory.Clear();
  // Runs whatever the flags say: even with every flag false the song loses its name, message,
  // author, tempo and global volume.
  ClearSettings();

  // The channel count is reset here just when the patterns go, so patterns that are kept are not
  // resized by this step.
  if (patterns) {
    ResizeSongPatterns(0);
    SetTrackChannels(0);
    SetTrackChannels(32);
  }
  ImportPluginsPending = false;
  PlayInit();
  Reset();
  DynamicChannelReset();
  // Without the Modular choice the graph stays: drop what refers to plug-ins no longer in it.
  if (!modular) DataChangeUpdate();
  InitCheckRow();
  EmptyChannelNames();
}

namespace {

// The effect notation and tempo ceiling a new song gets from its type.
void SetNewSongNotation(TEngineTrack& song, TEngineEffectLetterSet otherLetterSet, bool raiseMaximalBPM) {
  switch (song.TrackType) {
    case ettMOD:
    case ettXM:
    case ettMT2:
      song.EffectLetterSet = eelsMODXM;
      break;
    case ettS3M:
    case ettIT:
    case ettZMM:
      song.EffectLetterSet = eelsS3MIT;
      break;
    default:
      // New passes true and lifts the ceiling from the 255 of ClearSettings to 65535; NewEx passes
      // false and leaves it alone.
      if (raiseMaximalBPM) song.MaximalBPM = 65535;
      song.EffectLetterSet = otherLetterSet;
      break;
  }
}

// After a clearing that included the instruments just slot 0 is still filled; the null test passes
// over the freed slots.
void ClearAssignedInstruments(TEngineTrack& song) {
  for (auto& instrument : song.Instruments)
    if (instrument) instrument->Clear();
}

// The channel count has to be set first because the resize reads it: the pattern becomes 64 rows
// by 32 channels. Order 0 then points at pattern 0, and a length of 1 makes that single order the
// whole song.
void StartFirstPattern(TEngineTrack& song) {
  song.SetTrackChannels(32);
  TEnginePattern& first = song.ProvidePattern(0);
  first.Vergroessern(64, song.TrackChannelsCount);
  first.Leeren();
  song.PatternOrder.SetzePatternOrderWert(0, 0);
  song.TrackLength = 1;
  song.TrackEndPosition = 1;
}

}  // namespace

void TEngineTrack::New(TEngineTrackType trackType) {
  Clear();
  InitialTempoRowsPerBeat = 0;
  Stereo = LinearSlides = InstrumentMode = true;
  InitialNoteResetsFilter = false;
  ClearAssignedInstruments(*this);
  // Clear left the type at ettNone; the song is built as ettQXT first so that ConvertToType starts
  // from a definite type.
  TrackType = ettQXT;
  StartFirstPattern(*this);
  ConvertToType(trackType);
  // Set after the conversion, so it holds whatever ConvertToType did to it.
  EmbeddedMIDIConfiguration = true;
  SaveKeepsFileName = false;
  SetNewSongNotation(*this, eelsQXTCompact, true);
}

void TEngineTrack::NewEx(bool patterns, bool drumPatterns, bool samples, bool instruments, bool orders,
                         bool secondOrders, bool modular, TEngineTrackType trackType) {
  // Read before ClearEx switches it off. The saved mode is put back below, unless the instruments
  // were thrown away too, in which case the mode is forced on.
  const bool instrumentMode = InstrumentMode;
  ClearEx(patterns, drumPatterns, samples, instruments, orders, secondOrders, modular);
  InstrumentMode = instrumentMode;
  Stereo = LinearSlides = true;
  if (instruments) {
    InstrumentMode = true;
    ClearAssignedInstruments(*this);
  }
  TrackType = ettQXT;
  OPL3NoteCut = true;
  // Without the patterns flag there is no conversion, so trackType has no effect: the song stays
  // ettQXT and gets the eelsQXT notation below.
  if (patterns) {
    StartFirstPattern(*this);
    ConvertToType(trackType);
    // Voice numbers start at 1 and channels beyond the voice count get 0. With a count of 18,
    // channel 0 would get voice 1, channel 17 voice 18 and channel 18 the value 0.
    for (size_t i = 0; i < ChannelSettings.size(); ++i)
      ChannelSettings[i].OPL3Voice = i < static_cast<size_t>(OPL3VoiceCount) ? static_cast<uint8_t>(i + 1) : 0;
  }
  EmbeddedMIDIConfiguration = true;
  SaveKeepsFileName = false;
  SetNewSongNotation(*this, eelsQXT, false);
}

// Pairs instrument i with sample i. An instrument already in such a slot is cleared and
// overwritten, while a slot without a sample is passed over and keeps its instrument.
void TEngineTrack::InitializeInstruments() {
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    const TEngineSample* sample = Samples[static_cast<size_t>(i)].get();
    if (sample == nullptr) continue;
    auto& slot = Instruments[static_cast<size_t>(i)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(i);
    slot->Clear();
    if (sample->Length > 0) slot->SampleClear();
    slot->Name = sample->Name;
    slot->FileName = sample->FileName;
    slot->MIDIBank = 65535;
    slot->FilterType = 0;
    slot->FilterCutoff = 0;
    slot->FilterResonance = 0;
  }
  // The pairing by index lets the sample count serve as the instrument count.
  InstrumentCount = SampleCount;
}
