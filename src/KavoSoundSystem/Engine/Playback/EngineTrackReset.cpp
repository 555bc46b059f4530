// Play start and the resets: they bring the playback state back to a known state before a song
// plays and whenever the song, the device or the instruments change under a running engine. None
// of them chooses the order position; the caller sets it afterwards.

#include <algorithm>
#include <cstddef>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePolyphonic.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. Mask 5
// gives true for bits 0 and 2, and bit 40 reads as unset.
bool MaskBit(uint32_t mask, size_t bit) { return bit < 32 && ((mask >> bit) & 1u) != 0; }

// Resets just the voices for which matches returns true, so the rest of the song plays on. The
// preview channel is reset without being asked. Track and drum channels get their settings back,
// NNA channels have none to restore, and user channels and polyphonic tracks are left as they are.
template <typename Matches>
void ResetMatching(TEngineTrack& song, Matches matches) {
  if (song.PreviewChannel) song.PreviewChannel->Reset();
  auto resetWithSettings = [&](TEngineChannelArray& channels, const std::vector<TEngineChannelSettings>& settings) {
    for (size_t i = 0; i < channels.size(); ++i) {
      TEngineChannel* channel = channels[i].get();
      // The match is asked before Reset, which may change the very fields that the test reads.
      if (channel == nullptr || !matches(*channel)) continue;
      channel->Reset();
      // Settings go in after Reset so that they are not wiped again. The list may be shorter than
      // the channel array, and a channel beyond its end keeps the plain reset state.
      if (i < settings.size()) channel->SetSettings(settings[i]);
    }
  };
  resetWithSettings(song.TrackChannels, song.ChannelSettings);
  resetWithSettings(song.DrumChannels, song.DrumChannelSettings);
  for (auto& channel : song.NNAChannels)
    if (channel && matches(*channel)) channel->Reset();
}

// Slots without a track give null and are skipped, so the operation receives an existing track.
template <typename Operation>
void ForEachPolyphonicTrack(TEngineTrack& song, Operation operation) {
  for (int32_t i = 0; i < song.PolyphonicTracks->Count(); ++i)
    if (TEnginePolyphonicTrack* track = song.PolyphonicTracks->GetItem(i)) operation(*track);
}

}  // namespace

// --- Shared steps -------------------------------------------------------------------------------------

void TEngineTrack::ResetTickCounters() {
  // Going back to the same seed makes WaveRandom repeat its sequence, so a song sounds alike on
  // each start.
  RandomSeed = InitialRandomSeed;
  PatternDelay = 0;
  PatternDelayCounter = 0;
  FinePatternDelay = 0;
  // With these the first tick ends the row before the first one at once.
  TickCounter = Speed;
  // This is Speed - 1 modulo 4, written so that a speed of 0 does not go negative: speed 6 gives
  // 1, speed 0 gives 3. Speed must hold its final value before this method runs.
  FourTickPhase = (Speed + 3) % 4;
  EveryFourthTick = false;
  RoundOfThreeCounter = 0;
  RowTick = Speed;
  CurrentRow = 0;
  NextRow = 0;
  LoopRowCarry = 0;
  PendingJumpOrder = -1;
  SongEnded = false;
  SongEndPending = false;
}

// Callers run this before they derive a ramp target from GlobalVolume and before
// ResetGraphAndChip, so both work from the song's start values.
void TEngineTrack::StartGlobalVolumeAndChip() {
  GlobalVolume = InitialGlobalVolume;
  FMGlobalVolume = 63;
  DeepTremolo = InitialDeepTremolo;
  DeepVibrato = InitialDeepVibrato;
  RhythmMode = InitialRhythmMode;
  NoteSelect = InitialNoteSelect;
  MacroSpeedup = InitialMacroSpeedup;
  SetOPL3VibTremTable(0);
}

// Gives each channel its whole settings through SetSettings, whereas ResetDrumLikeChannels copies
// a few chosen values by hand. The array must hold no null entries.
void TEngineTrack::ResetChannelsFromSettings(const TEngineChannelArray& channels,
                                             const std::vector<TEngineChannelSettings>& settings) {
  for (size_t i = 0; i < channels.size(); ++i) {
    channels[i]->Reset();
    if (i < settings.size()) channels[i]->SetSettings(settings[i]);
  }
}

// Drum and user channels at play start take only part of their settings.
void TEngineTrack::ResetDrumLikeChannels(const TEngineChannelArray& channels,
                                         const std::vector<TEngineChannelSettings>& settings) {
  for (size_t i = 0; i < channels.size(); ++i) {
    TEngineChannel& channel = *channels[i];
    channel.Reset();
    if (i < settings.size()) {
      const TEngineChannelSettings& s = settings[i];
      channel.ChannelVolume = static_cast<float>(s.Volume);
      channel.Volume = static_cast<int32_t>(s.Volume);
      channel.Panning = static_cast<int32_t>(s.Panning);
      channel.PluginNumber = s.PluginNumber;
      channel.OPL3Voice = s.OPL3Voice;
    }
    // Runs for channels without settings too. The filter starts fully open: cut-off 127 is the top
    // of its range, and an envelope factor of 256 is neutral, since the second-order filters add
    // 256 and divide by 512.
    channel.ActiveMIDIMacro = 0;
    channel.TargetCutoff = 127.0f;
    channel.TargetResonance = 0.0f;
    channel.FilterEnvelopeFactor = 256.0f;
    channel.ResonanceEnvelopeValue = 0.0f;
  }
}

// Spreads the song-wide FM switches over one track: track 3 reads bit 3 of each mask, while
// FMPanningLock holds for whichever track is passed. It has to follow the channel's Reset and
// SetSettings, which could otherwise overwrite the switches.
void TEngineTrack::ApplyTrackFMStartSwitches(TEngineChannel& channel, size_t track) {
  channel.OPL3VolumeLock = MaskBit(VolumeLockMask, track);
  channel.OPL3PairVolumeLock = MaskBit(FourOpVolumeMask, track);
  channel.OPL3PeakLock = MaskBit(PeakLockMask, track);
  channel.OPL3VolumeSlideOperators = track < VolumeSlideTypeOfTrack.size() ? VolumeSlideTypeOfTrack[track] : 0;
  channel.OPL3PanningLock = FMPanningLock != 0;
  channel.OPL3MacroReleaseLoop = false;
  channel.OPL3MacroReleaseLoopActive = false;
  channel.OPL3PortamentoForcesKey = false;
}

// The rate is passed on before the graph is reset, so the modules start again at the rate now in
// force.
void TEngineTrack::ResetGraphAndChip() {
  ModularManager->SetSampleRate(MixFrequency);
  ModularManager->Reset();
  VerarbeiteMIDIReset();
  ProcessOPL3Reset();
}

// The ramp lasts 1.46 ms but at least 8 samples: 48000 Hz gives 70 samples, 44100 Hz gives 64. BPM
// and TempoTicks must be set beforehand, because UpdateWaitSamples works out the tick length from
// them.
void TEngineTrack::StartTimingFromMixRate() {
  VolumeRampLength = std::max<int32_t>(static_cast<int32_t>(int64_t{MixFrequency} * 146 / 100000), 8);
  UpdateWaitSamples();
}

// --- Play start ---------------------------------------------------------------------------------------

void TEngineTrack::PlayInit() {
  // Changes still waiting from earlier playing go back to the free list without reaching their
  // plug-ins.
  ResetPluginParameterChangeEventQueue();
  PeakChannelCount = 0;

  Speed = InitialSpeed;
  BPM = InitialBPM;
  ClampBPM(BPM, BPMFraction);
  BPMFraction = InitialBPMFraction;
  NoteResetsFilter = InitialNoteResetsFilter;
  // The rows-per-beat reckoning multiplies by TempoTicks, so it must fit the start speed before
  // StartTimingFromMixRate computes the first tick.
  TempoTicks = Speed;
  TempoRowsPerBeat = InitialTempoRowsPerBeat;

  // Needs the Speed assigned above, from which the tick counters are derived.
  ResetTickCounters();
  RepeatsLeft = RepeatCount;
  FirstTickOfRepeat = SlideOnRepeatTick = FirstTick = false;
  QuadSurroundMode = GlobalFilterMode = false;

  StartGlobalVolumeAndChip();
  // Current and target start equal, so there is no slide from the level of the previous song. A
  // global volume of 256 is 1.0, and 128 is 0.5.
  GlobalVolumeRampCurrent = GlobalVolumeRampTarget = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  GlobalVolumeRampStep = 0.0f;

  OrderVisits.fill(0);
  PreviewChannel->Reset();

  for (size_t i = 0; i < TrackChannels.size(); ++i) {
    TEngineChannel& channel = *TrackChannels[i];
    channel.Reset();
    if (i < ChannelSettings.size()) channel.SetSettings(ChannelSettings[i]);
    ApplyTrackFMStartSwitches(channel, i);
    // Track i belongs to instrument i + 1. With TrackSlotCount 10, tracks 0 to 7 take instruments
    // 1 to 8, and later tracks keep what the steps above gave them.
    if (!StartInstrumentFromTrack || i + 1 >= static_cast<size_t>(TrackSlotCount - 1)) continue;
    TEngineInstrument* own = Instruments[i + 1].get();
    channel.OPL3DefaultInstrument = StartInstrumentIsFirst ? Instruments[1].get() : own;
    // An arpeggio on a track that has not played a note yet starts from the period of note 12.
    if (ArpeggioWithoutNote) {
      channel.Period = NoteZuPeriode(12, 0, 8363);
      channel.PeriodFraction = 0;
    }
    // The track's own instrument counts here, even when instrument 1 has just become the default.
    // An OPL3Volume of 63 gives a channel volume of 252.
    if (StartInstrumentIsLaidOut && own != nullptr) {
      channel.Instrument = own;
      channel.Volume = 4 * own->OPL3Volume;
      // The instrument's share of the loudness, as a row that names it gives: without it a
      // track whose cells carry no instrument plays at loudness 0, the carrier at level 63.
      channel.SampleInstrumentVolume = static_cast<float>(own->GlobalVolume) / 128.0f;
    } else {
      // Replaces any volume that the settings brought, so the track is silent until something sets
      // one.
      channel.Volume = 0;
    }
  }
  for (auto& channel : NNAChannels) channel->Reset();
  ResetDrumLikeChannels(DrumChannels, DrumChannelSettings);
  ResetDrumLikeChannels(UserChannels, UserChannelSettings);
  ForEachPolyphonicTrack(*this, [](TEnginePolyphonicTrack& track) { track.Reset(); });

  ResetGraphAndChip();
  StartTimingFromMixRate();
  // Assigned after ResetGraphAndChip so that the graph's reset cannot undo the solo choice.
  ModularManager->MIDIManager.FilterChannel = SoloChannel;
  ModularManager->MIDIManager.FilterInstrument = SoloInstrument;
  ModularManager->MIDIManager.MuteAll = SoloSample;

  PlayTime = 0;
  // Makes the next UpdateGlobalVolumeRamp take over its target at once, then clears itself.
  GlobalVolumeRampJump = true;
  InitCheckRow();
}

void TEngineTrack::PlayReinit() {
  // Unlike PlayInit, this leaves the tick counters, the row and a pending jump alone, and does not
  // apply the FM switches or start instruments again.
  ResetPluginParameterChangeEventQueue();
  RandomSeed = InitialRandomSeed;
  PatternDelay = 0;
  PatternDelayCounter = 0;
  FinePatternDelay = 0;
  QuadSurroundMode = GlobalFilterMode = false;
  StartGlobalVolumeAndChip();
  Speed = InitialSpeed;
  TempoRowsPerBeat = InitialTempoRowsPerBeat;
  BPM = InitialBPM;
  ClampBPM(BPM, BPMFraction);
  BPMFraction = InitialBPMFraction;
  NoteResetsFilter = InitialNoteResetsFilter;
  TempoTicks = Speed;
  OrderVisits.fill(0);
  PreviewChannel->Reset();
  for (size_t i = 0; i < TrackChannels.size() && i < ChannelSettings.size(); ++i)
    TrackChannels[i]->SetSettings(ChannelSettings[i]);
  // The voices fade to silence over a ramp rather than being cut.
  for (auto& channel : TrackChannels) channel->ReInit();
  // Only the track channels fade. Drum, user, NNA and polyphonic voices are reset outright.
  ResetDrumLikeChannels(DrumChannels, DrumChannelSettings);
  ResetDrumLikeChannels(UserChannels, UserChannelSettings);
  for (auto& channel : NNAChannels) channel->Reset();
  ForEachPolyphonicTrack(*this, [](TEnginePolyphonicTrack& track) { track.Reset(); });
  ResetGraphAndChip();
  StartTimingFromMixRate();
  PlayTime = 0;
  InitCheckRow();
}

// --- Whole-engine resets ------------------------------------------------------------------------------

void TEngineTrack::ResetToSongStart() {
  // Shared opening of Reset and ForceReset. Speed and tempo are not touched, so the tick counters
  // are derived from the speed in force, not from InitialSpeed.
  ResetPluginParameterChangeEventQueue();
  ResetTickCounters();
  StartGlobalVolumeAndChip();
  // The current ramp value stays. Reset then requests a jump to the target, whereas after
  // ForceReset the volume may glide there over a tick.
  GlobalVolumeRampTarget = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  GlobalVolumeRampStep = 0.0f;
  OrderVisits.fill(0);
  PreviewChannel->Reset();
  ResetChannelsFromSettings(TrackChannels, ChannelSettings);
}

// The FM switches follow ResetToSongStart because that resets the track channels. NNA voices get a
// soft reset here, told whether key-off fades out under an envelope.
void TEngineTrack::Reset() {
  ResetToSongStart();
  for (size_t i = 0; i < TrackChannels.size(); ++i) ApplyTrackFMStartSwitches(*TrackChannels[i], i);
  for (auto& channel : NNAChannels) channel->SoftReset(PlayBehaviour.GetFT2KeyOffFadesOut());
  ResetChannelsFromSettings(DrumChannels, DrumChannelSettings);
  for (size_t j = 0; j < DrumChannels.size(); ++j) {
    // Drum channel j reads the same mask bits as track j. The pair lock and the volume slide type
    // are not set for drums.
    DrumChannels[j]->OPL3VolumeLock = MaskBit(VolumeLockMask, j);
    DrumChannels[j]->OPL3PeakLock = MaskBit(PeakLockMask, j);
    DrumChannels[j]->OPL3PanningLock = FMPanningLock != 0;
  }
  ResetChannelsFromSettings(UserChannels, UserChannelSettings);
  ForEachPolyphonicTrack(*this, [](TEnginePolyphonicTrack& track) { track.Reset(); });
  ResetGraphAndChip();
  StartTimingFromMixRate();
  GlobalVolumeRampJump = true;
  InitCheckRow();
}

// Harder than Reset: NNA voices are fully reset, polyphonic tracks get ForceReset, and the FM
// start switches are not applied again.
void TEngineTrack::ForceReset() {
  ResetToSongStart();
  for (auto& channel : NNAChannels) channel->Reset();
  ResetChannelsFromSettings(DrumChannels, DrumChannelSettings);
  ResetChannelsFromSettings(UserChannels, UserChannelSettings);
  ForEachPolyphonicTrack(*this, [](TEnginePolyphonicTrack& track) { track.ForceReset(); });
  ResetGraphAndChip();
  StartTimingFromMixRate();
  InitCheckRow();
}

// Resets the voices, graph and chip but keeps the tick counters, random seed, global volume and
// order visits, so the song's progress survives.
void TEngineTrack::ReinitReset() {
  ResetPluginParameterChangeEventQueue();
  PreviewChannel->Reset();
  ResetChannelsFromSettings(TrackChannels, ChannelSettings);
  for (auto& channel : NNAChannels) channel->Reset();
  ResetChannelsFromSettings(DrumChannels, DrumChannelSettings);
  ResetChannelsFromSettings(UserChannels, UserChannelSettings);
  ForEachPolyphonicTrack(*this, [](TEnginePolyphonicTrack& track) { track.ForceReset(); });
  ResetGraphAndChip();
  StartTimingFromMixRate();
  InitCheckRow();
}

// Track, preview and NNA voices are reset softly, drum and user channels fully. Queued parameter
// changes stay, and the tick length is not worked out again.
void TEngineTrack::SoftReset() {
  OrderVisits.fill(0);
  const bool fadeOutUnderEnvelope = PlayBehaviour.GetFT2KeyOffFadesOut();
  PreviewChannel->SoftReset(fadeOutUnderEnvelope);
  for (auto& channel : TrackChannels) channel->SoftReset(fadeOutUnderEnvelope);
  for (auto& channel : NNAChannels) channel->SoftReset(fadeOutUnderEnvelope);
  ResetChannelsFromSettings(DrumChannels, DrumChannelSettings);
  ResetChannelsFromSettings(UserChannels, UserChannelSettings);
  ResetGraphAndChip();
  InitCheckRow();
}

// The channels keep their state; only the queue, the graph, MIDI and the chip start afresh.
void TEngineTrack::DynamicChannelReset() {
  ResetPluginParameterChangeEventQueue();
  ResetGraphAndChip();
}

// --- Targeted resets ----------------------------------------------------------------------------------

void TEngineTrack::SampleReset(const TEngineSample* sample) {
  // Compares pointers, so a null sample matches the channels that hold no sample.
  ResetMatching(*this, [sample](const TEngineChannel& channel) { return channel.Sample == sample; });
}

void TEngineTrack::InstrumentReset(const TEngineInstrument* instrument) {
  // A null instrument has no number to forget, but channels without an instrument are still reset
  // below.
  if (instrument != nullptr) ForgetOPL3Instrument(instrument->InstrumentNumber);
  ResetMatching(*this, [instrument](const TEngineChannel& channel) { return channel.Instrument == instrument; });
}

// A 32-bit xorshift step whose bits 24 to 30, less 64, give -64 to 63. State 1 becomes 270369,
// whose upper bits are 0, and returns -64. State 0 never leaves 0, so a varying sequence needs a
// non-zero seed.
int32_t TEngineTrack::WaveRandom() {
  uint32_t s = RandomSeed;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  RandomSeed = s;
  return static_cast<int32_t>((s >> 24) & 0x7F) - 64;
}

// The row counts belong to a single order position, the one noted in RowVisitOrder, so the two are
// set together.
void TEngineTrack::InitCheckRow() {
  RowVisitOrder = CurrentOrder;
  RowVisitCounts.fill(0);
}
