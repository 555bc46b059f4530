/*
 * Sets, copies and releases the playback state of one voice. The header's field list generates the
 * member declarations, Reset and Assign, so a new field needs one entry there with its reset value
 * and copy mark. Construction stores the identity and then resets; a child voice starts as a copy
 * of its parent. Note endings run through SoftReset, which chooses between a fade, a key-off and a
 * cut, while DoKeyOff also moves the voice from its sustain loop to the normal loop. The remaining
 * methods load settings, sample flags, envelope state and split periods.
 */
#include "Engine/Playback/EngineChannel.h"

#include <algorithm>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

using EngineChannelFields::KeptTag;
using EngineChannelFields::ZeroTag;

template <typename T, typename V>
void ResetField(T& field, const V& value) {
  field = static_cast<T>(value);
}
// Partial ordering prefers the two tag overloads to the general one, so a Kept field is left
// untouched and a Zero field, such as an array, is value-initialised.
template <typename T>
void ResetField(T&, KeptTag) {}
template <typename T>
void ResetField(T& field, ZeroTag) {
  field = T{};
}

// One whole frame in the 32.32 sample position.
constexpr int64_t PositionFactor = int64_t{1} << 32;

}  // namespace

// Needed because the struct's own default of 0 lies outside the 1..12 range of TransposeNote.
TEngineOPL3RiffPlayer ResetRiffPlayer() {
  TEngineOPL3RiffPlayer player;
  player.TransposeNote = 12;
  player.TransposeOctave = 3;
  return player;
}

TEngineChannel::TEngineChannel(int32_t number, int32_t kind, bool background) {
  IsBackgroundVoice = background;
  ChannelIndex = number;
  ChannelKind = kind;
  // Must come after the identity is stored only in the sense that Reset keeps it; fields marked
  // Kept start from the zeros of their declarations.
  Reset();
}

// ITMode is recomputed here from TrackType, which Reset keeps, so a changed TrackType shows in
// ITMode after the next Reset.
void TEngineChannel::Reset() {
  using EngineChannelFields::Kept;
  using EngineChannelFields::Zero;
#define ENGINE_CHANNEL_RESET(type, name, reset, assign) ResetField(name, reset);
  ENGINE_CHANNEL_FIELDS(ENGINE_CHANNEL_RESET)
#undef ENGINE_CHANNEL_RESET
}

void TEngineChannel::Assign(const TEngineChannel& source) {
  if (&source == this) return;
  using EngineChannelFields::Copy;
  using EngineChannelFields::Keep;
#define ENGINE_CHANNEL_ASSIGN(type, name, reset, assign) \
  if constexpr (assign) name = source.name;
  ENGINE_CHANNEL_FIELDS(ENGINE_CHANNEL_ASSIGN)
#undef ENGINE_CHANNEL_ASSIGN
}

void TEngineChannel::CreateChild(TEngineChannel* parent) {
  // The copy comes first because it also brings over the parent's mute, effect flags and
  // ParentVoice, which the lines below replace. With a null parent the channel keeps its other
  // state.
  if (parent != nullptr) Assign(*parent);
  Muted = false;
  Disabled = false;
  VibratoActive = false;
  TremoloActive = false;
  PanbrelloActive = false;
  TonePortamentoActive = false;
  ParentVoice = parent;
  CurrentEffect = 0;
}

void TEngineChannel::SetSettings(const TEngineChannelSettings& settings) {
  ChannelVolume = static_cast<float>(settings.Volume);
  Volume = static_cast<int32_t>(settings.Volume);
  Panning = static_cast<int32_t>(settings.Panning);
  Surround = settings.Surround;
  Muted = settings.Mute;
  Disabled = settings.Disable;
  OPL3Voice = settings.OPL3Voice;
  PluginNumber = settings.PluginNumber;
  SettingsValue = settings.Value;
  // Current and target values are set equal and the glides stopped, so no earlier filter glide
  // carries on.
  Cutoff = TargetCutoff = 127.0f;
  Resonance = TargetResonance = 0.0f;
  CutoffGlideStep = ResonanceGlideStep = 0.0f;
  CutoffGliding = ResonanceGliding = false;
  CutoffGlideTick = ResonanceGlideTick = 0;
  CutoffGlideTicks = ResonanceGlideTicks = 0;
  FilterGain = 0;
  FilterEnvelopeFactor = 256.0f;
  ResonanceEnvelopeValue = 0.0f;
  MacroSmoothValue = MacroSmoothStep = 0.0f;
}

void TEngineChannel::ReInit() {
  ActiveMIDIMacro = 0;
  NoteStartRamp = true;
  FadeOutActive = true;
  FilterEnvelopeFactor = 256.0f;
  ResonanceEnvelopeValue = 0.0f;
  // Zero fade-out volume with the fade active leaves the voice silent, as DoNoteCut does.
  FadeOutVolume = 0;
  VolumeSwing = PanningSwing = PitchSwing = CutoffSwing = ResonanceSwing = 0;
  PortamentoTargetPeriod = 0;
  FilterA0 = FilterA1 = FilterA2 = FilterA3 = FilterB1 = FilterB2 = 0.0f;
  RetroHistoryLeft1 = RetroHistoryLeft2 = RetroHistoryRight1 = RetroHistoryRight2 = 0.0f;
  BiquadOutLeft1 = BiquadOutLeft2 = BiquadInLeft1 = BiquadInLeft2 = 0.0f;
  BiquadOutRight1 = BiquadOutRight2 = BiquadInRight1 = BiquadInRight2 = 0.0f;
  FilterType = 0;
  LiveCellPending = false;
  NoInstrumentMode = false;
  LiveCell = EmptyPlayNote;
  MIDIResetPending = true;
  // The sample-offset memories and the volume-column slide memory.
  SampleOffsetHigh = 0;
  SampleOffsetMemory = 0;
  VolumeColumnSlideMemory = 0;
}

// Only a foreground voice with an instrument can fade or be released; others are cut. Action 3
// with a FadeOut of 0 also ends in the cut, as there is no fade to run.
void TEngineChannel::SoftReset(bool fadeOutUnderEnvelope) {
  ActiveMIDIMacro = 0;
  if (!IsBackgroundVoice && Instrument != nullptr) {
    if (Instrument->FadeOut != 0 && Instrument->NewNoteAction == 3) {
      FadeOutActive = true;
      return;
    }
    if (Instrument->NewNoteAction == 2) {
      DoKeyOff(fadeOutUnderEnvelope);
      return;
    }
  }
  DoNoteCut(true);
}

void TEngineChannel::ResetSampleFlags() {
  LoopActive = LoopPingPong = SustainLoopActive = SustainLoopPingPong = false;
  LoopBackwards = SustainLoopBackwards = SamplePanningActive = false;
  PlayingBackwards = LoopEntered = SustainReleased = false;
}

void TEngineChannel::GetSampleFlags(const TEngineSample* sample, bool newNote) {
  LoopActive = sample != nullptr && sample->Loop;
  LoopPingPong = sample != nullptr && sample->PingPongLoop;
  SustainLoopActive = sample != nullptr && sample->SustainLoop;
  SustainLoopPingPong = sample != nullptr && sample->PingPongSustainLoop;
  LoopBackwards = sample != nullptr && sample->BackwardLoop;
  SustainLoopBackwards = sample != nullptr && sample->BackwardSustainLoop;
  SamplePanningActive = sample != nullptr && sample->PanningActive;
  // Without a new note, direction and loop progress survive a refresh of the flags.
  if (newNote) PlayingBackwards = LoopEntered = SustainReleased = false;
}

void TEngineChannel::DoKeyOff(bool fadeOutUnderEnvelope) {
  const bool wasReleased = KeyReleased;
  KeyReleased = true;
  // Raised on the first release only, so a repeated key-off does not mark the tick again.
  if (!wasReleased) KeyReleasedThisTick = true;
  FadeOutActive = FadeOutActive || (Instrument != nullptr && !VolumeEnvelopeOn);
  // Without sample frames there is no loop to leave, and the fade rule at the end is not reached
  // either.
  if (SampleLength == 0) return;
  if (SustainLoopActive && Sample != nullptr && !wasReleased) {
    SustainLoopActive = SustainLoopPingPong = SustainLoopBackwards = false;
    // The voice enters the normal loop only when it wraps into it (below, or later in the mixer);
    // until then it reads the plain frames that follow the sustain loop.
    LoopEntered = false;
    SustainReleased = true;
    if (Sample->Loop) {
      LoopPingPong = Sample->PingPongLoop;
      LoopBackwards = Sample->BackwardLoop;
      LoopActive = true;
      SampleLength = static_cast<int32_t>(Sample->Length);
      LoopStart = static_cast<int32_t>(Sample->LoopStart);
      LoopEnd = static_cast<int32_t>(Sample->LoopEnd);
      if (LoopEnd < SampleLength) SampleLength = LoopEnd;
      // With LoopStart 200, LoopEnd 600 and a position of 700, SampleLength is 600 and the
      // position moves back by 400 to 300. The shift is in whole frames, so the fraction is kept;
      // a position of exactly 600 stays.
      if (static_cast<int64_t>(SampleLength) * PositionFactor < SamplePosition) {
        SamplePosition += (static_cast<int64_t>(LoopStart) - SampleLength) * PositionFactor;
        LoopEntered = true;
      }
    } else {
      LoopActive = LoopPingPong = LoopBackwards = false;
      LoopEntered = SustainReleased = false;
      LoopStart = 0;
      LoopEnd = SampleLength = static_cast<int32_t>(Sample->Length);
    }
    // Only a ping-pong loop may keep the voice running backwards.
    if (!LoopPingPong) PlayingBackwards = false;
  }
  if (Instrument != nullptr)
    FadeOutActive =
        FadeOutActive || (Instrument->FadeOut != 0 && (Instrument->VolumeEnvelope.Loop || fadeOutUnderEnvelope));
}

void TEngineChannel::DoNoteCut(bool immediately) {
  FadeOutActive = true;
  NoteStartRamp = NoteStartRamp || immediately;
  FadeOutVolume = 0;
}

int32_t& TEngineChannel::EnvelopePosition(int kind) {
  int32_t* positions[] = {&VolumeEnvelopePosition, &PanningEnvelopePosition, &PitchEnvelopePosition,
                          &FilterEnvelopePosition, &ResonanceEnvelopePosition};
  // Out-of-range kinds are clamped: -1 gives volume, 7 gives resonance. The order must match
  // EnvelopeLFO, Envelope(kind) and the bits of EnvelopePositionsSet.
  return *positions[kind < 0 ? 0 : kind > 4 ? 4 : kind];
}

TEngineChannelLFOData& TEngineChannel::EnvelopeLFO(int kind) {
  TEngineChannelLFOData* lfos[] = {&VolumeEnvelopeLFO, &PanningEnvelopeLFO, &PitchEnvelopeLFO, &FilterEnvelopeLFO,
                                   &ResonanceEnvelopeLFO};
  return *lfos[kind < 0 ? 0 : kind > 4 ? 4 : kind];
}

// Without force, envelopes marked Carry keep their state, and a null instrument changes nothing.
// Reset does not touch the LFOs, so their depth and phase are cleared here.
void TEngineChannel::ResetEnvelopes(bool force, const TEngineInstrument* instrument) {
  for (int kind = 0; kind < 5; ++kind) {
    if (force || (instrument != nullptr && !instrument->Envelope(kind).Carry)) {
      EnvelopePosition(kind) = 0;
      EnvelopePositionsSet &= static_cast<uint8_t>(~(1u << kind));
      EnvelopeLFO(kind).Depth = 0;
      EnvelopeLFO(kind).Phase = 0;
    }
  }
}

namespace {

// The ceiling is widened to 64 bits before scaling, since 2^24 units times 256 is 2^32.
int64_t HeldFinePeriod(int64_t fine) { return std::clamp<int64_t>(fine, 0, int64_t{PeriodCeiling} * 256); }

}  // namespace

// Clamping precedes the split, so both parts stay non-negative: 1000 gives Period 3 and fraction
// 232, and -5 gives 0 and 0.
void TEngineChannel::SetFinePeriod(int64_t fine) {
  fine = HeldFinePeriod(fine);
  Period = static_cast<int32_t>(fine >> 8);
  PeriodFraction = static_cast<int32_t>(fine & 255);
}

// The whole units go to the caller's variable but the fraction stays in the channel, so
// TickFinePeriod must be given that same tickPeriod before another call replaces the fraction.
void TEngineChannel::SetTickFinePeriod(int32_t& tickPeriod, int64_t fine) {
  fine = HeldFinePeriod(fine);
  tickPeriod = static_cast<int32_t>(fine >> 8);
  TickPeriodFraction = static_cast<int32_t>(fine & 255);
}
