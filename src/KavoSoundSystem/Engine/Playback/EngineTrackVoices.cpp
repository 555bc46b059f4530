// The per-tick work of one voice after the row and effect passes: its tick volume through tremolo,
// tremor, pitch separation, envelopes and fade-out into the final volume; its panning through the
// envelope and panbrello into left and right target gains; the ramp the mixer runs towards them;
// the VU value; and its entry into the mixer's voice list. The pitch half is the period pipeline,
// the filter the voice filter.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackPlayTables.h"

namespace {

// Brings the centre of panning law 1 to half volume a side (sin 45° × 0.7071 = 0.5), level with
// the other laws; a hard-panned voice then reaches 0.7071 of its volume.
constexpr float EqualPowerPanningFactor = 0.70710677f;
constexpr int32_t MaxRampFrames = 2048;

// One of the four LFO shapes at a position, Impulse Tracker tables (256 steps) or the classic
// tables (64 steps); shape 3 is random.
int32_t ITWave(TEngineTrack& song, int32_t waveform, int32_t pos) {
  switch (waveform & 3) {
    case 0:
      return ITSineTable[static_cast<size_t>(pos & 255)];
    case 1:
      return ITRampDownTable[static_cast<size_t>(pos & 255)];
    case 2:
      return ITSquareTable[static_cast<size_t>(pos & 255)];
    default:
      return song.WaveRandom();
  }
}

// The mask makes the position wrap within the 64 steps, so callers may pass one that has run past
// the end, as ProcessPanbrello does.
int32_t ModWave(int32_t waveform, int32_t pos) {
  const size_t i = static_cast<size_t>(pos & 63);
  switch (waveform & 3) {
    case 0:
      return ModSinusTabelle[i];
    case 1:
      return ModRampDownTabelle[i];
    case 2:
      return ModSquareTabelle[i];
    default:
      return ModRandomTabelle[i];
  }
}

// The Fast Tracker 2 and Impulse Tracker tremor counter: bit 7 runs, bit 6 the on phase, the low
// bits count down the phase's ticks.
uint8_t StepTremorCounter(uint8_t counter, uint8_t parameter) {
  // Each phase lasts one tick longer than its nibble: parameter 0x31 gives 195, 194, 193, 192
  // (four ticks on), then 129, 128 (two ticks off), then 195 again.
  if (counter == 128) return static_cast<uint8_t>(192 + (parameter >> 4));
  if (counter == 192) return static_cast<uint8_t>(128 + (parameter & 15));
  return static_cast<uint8_t>(counter - 1);
}

}  // namespace

// Ends a voice once its fade-out has reached zero and the gains the mixer last reached are zero
// too. Testing the fade-out alone would cut the final ramp short with a click.
void TEngineTrack::CheckChannelInfoData(TEngineChannel& channel) {
  if (channel.FadeOutActive && channel.FadeOutVolume == 0 && channel.CurrentVolumeLeft == 0.0f &&
      channel.CurrentVolumeRight == 0.0f) {
    channel.SampleLength = 0;
    channel.SampleFinished = false;
    channel.LastOutputLeft = channel.LastOutputRight = 0.0f;
  }
}

// True lets ProcessChannel skip the rest of the tick. It relies on CheckChannelInfoData having run
// first, so that a voice which has just died already has a SampleLength of 0 here.
bool TEngineTrack::CheckIfChannelUnused(bool isNNAVoice, TEngineChannel& channel) {
  if (!isNNAVoice || channel.SampleLength != 0) return false;
  if (!channel.Muted && !channel.Disabled && !SkipChannel(channel)) return false;
  channel.VUMeterMono = 0.0f;
  channel.PeakLeft = channel.PeakRight = 0.0f;
  return true;
}

void TEngineTrack::ResetInfoData(bool& filterUpdated, int32_t& tickVolume, TEngineChannel& channel) {
  // A step of 0 is what keeps the voice out of the mixer: if UpdateChannelInfos skips the period
  // part, UpdateVolumeData finds the 0 and clears MixSample.
  channel.SampleStep = 0;
  channel.FinalVolume = 0.0f;
  channel.RampFramesLeft = 0;
  channel.FilterEnvelopeFactor = 256.0f;
  channel.ResonanceEnvelopeValue = 0.0f;
  filterUpdated = false;

  // A sample's panning on its note gives way once the track's panning moves (a panning command).
  if (channel.NotePanning >= 0 && channel.Panning != channel.NotePanningOver) channel.NotePanning = -1;
  const int32_t panning = channel.NotePanning >= 0 ? channel.NotePanning : channel.Panning;
  // The swing is a share of the panning itself: at panning 128 a swing of 32 gives 160, while a
  // panning of 0 does not move.
  const int64_t swung = panning + static_cast<int64_t>(channel.PanningSwing) * panning / 128;
  channel.FinalPanning = static_cast<int32_t>(std::clamp<int64_t>(swung, 0, 256));
  // An override of 128 changes nothing. It is added after the clamp, so the panning may leave
  // 0..256 here; CalculatePanning clamps what it derives from it.
  if (channel.PanningOverride >= 0) channel.FinalPanning += channel.PanningOverride - 128;

  tickVolume = std::clamp(channel.Volume, 0, 256);
  if (channel.VolumeOverride >= 0) tickVolume = channel.VolumeOverride * tickVolume / 255;
}

// The volume part has to come before the period part: CheckPeriodValueRange may set FinalVolume to
// 0 for an unplayably low note, and CalculateRealVolume would overwrite that silence if it ran
// later.
void TEngineTrack::UpdateChannelInfos(bool& filterUpdated, int32_t& tickVolume, bool isNNAVoice,
                                      TEngineChannel& channel) {
  const bool postIncrement = PlayBehaviour.GetEnvelopePositionPostIncrement();
  // FM voices may have no sample length, hence their own test. With post-increment the envelopes
  // move only while the voice passes this test; otherwise they move on every call, after their
  // values have been used.
  if (channel.Period != 0 && (channel.SampleLength != 0 || channel.IsOPL3Voice)) {
    if (postIncrement) AddEnvelopePositions(isNNAVoice, channel);
    ProcessVolumePart(tickVolume, channel);
    ProcessPeriodPart(filterUpdated, channel);
    ProcessFilterResonanceEnvelope(filterUpdated, channel);
    ProcessFilterEnvelope(filterUpdated, channel);
  }
  if (!postIncrement) AddEnvelopePositions(isNNAVoice, channel);
  // Needs the finished SampleStep, since it switches the loop off when one step would span the
  // whole loop.
  CheckForCorrectMixFrequencySpeed(channel);
}

// Works on the 0..256 scale and may leave it; ProcessVolumePart clamps later. The delta is kept on
// a 0..64 scale, before that clamp: wave 64 at depth 8 with shift 5 adds 16 and stores 4. A silent
// tick returns early, so the position stands still.
void TEngineTrack::ProcessVolumeTremolo(int32_t& tickVolume, TEngineChannel& channel) {
  channel.TremoloVolumeDelta = 0;
  if (!channel.TremoloActive || tickVolume <= 0) return;
  const int32_t before = tickVolume;
  if (PlayBehaviour.GetITVibratoTremoloPanbrello()) {
    const int32_t pos = channel.TremoloPosition & 255;
    tickVolume += (ITWave(*this, channel.TremoloWaveform, pos) * channel.TremoloDepth) >> 5;
    // The wave is read before the position moves, the reverse of the vibrato in
    // ProcessPeriodVibrato. The factor 4 matches the speed to a table of 256 steps instead of 64.
    if (!(SlideOnRepeatTick && OldEffects)) channel.TremoloPosition = (pos + 4 * channel.TremoloSpeed) & 255;
  } else {
    const int32_t shift = PlayBehaviour.GetTremoloFullDepth() ? 5 : 6;
    const int32_t pos = channel.TremoloPosition & 63;
    tickVolume += (ModWave(channel.TremoloWaveform, pos) * channel.TremoloDepth) >> shift;
    // The position holds on SlideOnRepeatTick, unless the first-tick behaviour is set and old
    // effects are off.
    if (!(SlideOnRepeatTick && !(PlayBehaviour.GetITLFOStepsOnFirstTick() && !OldEffects)))
      channel.TremoloPosition = (pos + channel.TremoloSpeed) & 63;
  }
  channel.TremoloVolumeDelta = (tickVolume - before) / 4;
}

void TEngineTrack::ProcessVolumeTremor(int32_t& tickVolume, TEngineChannel& channel) {
  const bool tremor = channel.CurrentEffect == eeTremor;
  if (PlayBehaviour.IxxCounting == IxxFastTracker2) {
    // This way does not ask for a tremor on the current row: a counter left in its off phase keeps
    // the voice silent on later rows too, because only tremor rows step it.
    if ((channel.TremorCounter & 128) == 0) return;
    if (!FirstTickOfRepeat && tremor) {
      channel.TremorCounter &= static_cast<uint8_t>(~32);
      channel.TremorCounter = StepTremorCounter(channel.TremorCounter, channel.TremorParameter);
    }
    // Bit 5 marks a round not yet stepped (a fresh note): its first tick sounds.
    if ((channel.TremorCounter & (192 | 32)) == 128) tickVolume = 0;
    return;
  }
  if (!tremor) return;
  if (PlayBehaviour.IxxCounting == IxxImpulseTracker) {
    if ((channel.TremorCounter & 128) != 0 && channel.SampleLength != 0)
      channel.TremorCounter = StepTremorCounter(channel.TremorCounter, channel.TremorParameter);
    if ((channel.TremorCounter & 192) == 128) tickVolume = 0;
  } else {  // the plain way
    int32_t on = channel.TremorParameter >> 4;
    int32_t total = on + (channel.TremorParameter & 15);
    // Without the tight count each phase gains a tick: 0x31 means 4 on out of 6, against 3 on out
    // of 4 with it.
    if (!(PlayBehaviour.GetITTremorTightCount() && !OldEffects)) {
      on += 1;
      total += 2;
    }
    int32_t c = channel.TremorCounter;
    if (PlayBehaviour.GetFT2TremorCountdown()) {
      // The first tick looks one step back without storing it, and the other ticks store one step
      // on. With 4 on out of 6, a counter of 4 is silent on a later tick but sounds on a first
      // tick, where it is read as 3.
      if (FirstTickOfRepeat) {
        if (c > 0) --c;
      } else {
        channel.TremorCounter = static_cast<uint8_t>(c + 1);
      }
      if (total != 0 && c % total >= on) tickVolume = 0;
    } else {
      if (c >= total) c = 0;
      if (c >= on) tickVolume = 0;
      channel.TremorCounter = static_cast<uint8_t>(c + 1);
    }
  }
  // Makes CalculateRampingValues use the plain ramp length, so that the tremor's edges are not
  // stretched over a tick.
  channel.NoteStartRamp = true;
}

void TEngineTrack::ProcessVolumePitchSeparation(int32_t& tickVolume, TEngineChannel& channel) {
  const TEngineInstrument* instrument = channel.Instrument;
  if (instrument == nullptr || !PlayBehaviour.GetInstrumentPitchSeparation()) return;
  const TEngineEnvelope& envelope = instrument->VolumeEnvelope;
  // A volume of 0 returns here so that the separation cannot make a silent note audible.
  if (envelope.Separation == 0 || tickVolume == 0 || channel.Note == 0) return;
  const int32_t centre = static_cast<int8_t>(envelope.Center);
  // The note one above the centre value keeps its volume. Twelve notes higher, a separation of 16
  // adds 12 × 16 / 8 = 24.
  tickVolume = std::clamp(tickVolume + (channel.Note - centre - 1) * envelope.Separation / 8, 0, 256);
}

// Takes the volume on the 0..16384 scale set up by ProcessVolumePart: 8192 with a channel volume
// of 32 and a full share gives 0.5 × 0.5 = 0.25.
void TEngineTrack::CalculateRealVolume(int32_t tickVolume, TEngineChannel& channel) {
  if (tickVolume == 0) {
    channel.FinalVolume = 0.0f;
    return;
  }
  double share = channel.SampleInstrumentVolume;
  if (PlayBehaviour.GetITSwingBehaviour()) share = std::clamp(share + channel.VolumeSwing * share / 128.0, 0.0, 1.0);
  channel.FinalVolume =
      static_cast<float>((tickVolume / 16384.0) * (static_cast<double>(channel.ChannelVolume) / 64.0) * share);
}

void TEngineTrack::ProcessPanbrello(TEngineChannel& channel) {
  if (!channel.PanbrelloActive) return;
  int32_t wave;
  int32_t shift;
  if (PlayBehaviour.GetITPanbrello()) {
    wave = ITWave(*this, channel.PanbrelloWaveform, channel.PanbrelloPosition & 255);
    shift = 3;
  } else {
    // The position runs at four times the table's resolution, so 256 positions make one cycle; the
    // 16 starts the wave four table steps in.
    wave = ModWave(channel.PanbrelloWaveform, (channel.PanbrelloPosition + 16) / 4);
    shift = 4;
  }
  // Both ways read the position modulo 256: keeping it below 65536 only stops an overflow.
  channel.PanbrelloPosition = (channel.PanbrelloPosition + channel.PanbrelloSpeed) & 0xFFFF;
  // The 2 is added before the shift and nudges the rounding. Wave 64 at depth 8 moves the panning
  // by 514 >> 3 = 64, or by 32 with the shift of 4.
  channel.FinalPanning =
      std::clamp(((wave * channel.PanbrelloDepth + 2) >> shift) + channel.FinalPanning, 0, 256);
}

void TEngineTrack::ProcessVolumePart(int32_t& tickVolume, TEngineChannel& channel) {
  ProcessVolumeTremolo(tickVolume, channel);
  ProcessVolumeOPL3Tremolo(tickVolume, channel);
  ProcessVolumeTremor(tickVolume, channel);
  ProcessVolumePitchSeparation(tickVolume, channel);
  // The steps above can push the volume out of range, so it is clamped before it is scaled up; 256
  // × 64 = 16384 is the divisor in CalculateRealVolume.
  tickVolume = std::clamp(tickVolume, 0, 256);
  tickVolume *= 64;
  ProcessVolumePanEnvelopes(tickVolume, channel);
  CalculateRealVolume(tickVolume, channel);
  ProcessPanbrello(channel);
  // Must stay last, or the panning envelope and panbrello would move a surround voice off the
  // centre again.
  if (channel.Surround && PlayBehaviour.GetITNoSurroundPan()) channel.FinalPanning = 128;
}

// A voice that has gone silent still ramps while its current gains are not zero, which lets it
// fade out. One that is silent and stays so needs no ramp.
void TEngineTrack::CheckForRamping(TEngineChannel& channel) {
  channel.RampingActive =
      channel.FinalVolume != 0.0f || channel.CurrentVolumeLeft != 0.0f || channel.CurrentVolumeRight != 0.0f;
}

void TEngineTrack::ClippingVUValues(TEngineChannel& channel) {
  // A value above 1 carries a level to keep, offset by 1: 1.4 becomes 0.4, which UpdateVolumeData
  // then raises if the voice is louder. Any other value starts again from 0.
  channel.VUMeterMono = channel.VUMeterMono > 1.0f ? channel.VUMeterMono - 1.0f : 0.0f;
}

void TEngineTrack::CalculatePanning(TEngineChannel& channel) {
  // The scale is mirrored here, so a larger p means further left. With a separation of 128,
  // panning 0 gives p = 256, all left; with 64 it gives 192, and with 0 every voice sits in the
  // centre.
  const int32_t p = std::clamp(128 - (channel.FinalPanning - 128) * StereoSeparation / 128, 0, 256);
  const double g = p / 256.0;
  const double v = channel.FinalVolume;
  double left;
  double right;
  if (!Stereo) {
    left = right = v * 0.5;
  } else if (PanningLaw == 1) {
    const double angle = g * std::numbers::pi / 2.0;
    const double w = v * EqualPowerPanningFactor;
    left = w * std::sin(angle);
    right = w * std::cos(angle);
  } else if (PanningLaw == 2) {
    // The nearer side stays at half volume and only the far side drops: p = 192 gives 0.5 left and
    // 0.25 right.
    left = p < 128 ? v * g : v * 0.5;
    right = p < 128 ? v * 0.5 : v * (1.0 - g);
  } else {
    // The two gains always add up to the voice's volume.
    left = v * g;
    right = v * (1.0 - g);
  }
  channel.TargetVolumeLeft = static_cast<float>(left);
  channel.TargetVolumeRight = static_cast<float>(right);
}

// Relies on RampingActive from CheckForRamping and on targets that already carry their sign, so a
// change of polarity is ramped through zero. Without a ramp the current gains jump to the targets,
// and RampFramesLeft keeps the 0 from ResetInfoData.
void TEngineTrack::CalculateRampingValues(TEngineChannel& channel) {
  const bool differs = channel.TargetVolumeLeft != channel.CurrentVolumeLeft ||
                       channel.TargetVolumeRight != channel.CurrentVolumeRight;
  if (channel.RampingActive && differs) {
    int64_t frames = VolumeRampLength;
    const bool currentAudible = channel.CurrentVolumeLeft != 0.0f || channel.CurrentVolumeRight != 0.0f;
    const bool targetAudible = channel.TargetVolumeLeft != 0.0f || channel.TargetVolumeRight != 0.0f;
    // A change between two audible levels is spread over the samples still to wait, while starts
    // and ends stay short: with a ramp length of 64 and 882 samples to wait, it takes 882 frames,
    // but a fall to silence takes 64.
    if (!channel.NoteStartRamp && currentAudible && targetAudible)
      frames = std::max<int64_t>(VolumeRampLength, std::min<int64_t>(WaitSamples, MaxRampFrames));
    // The lower bound keeps a ramp length of 0 from dividing by zero below.
    frames = std::clamp<int64_t>(frames, 1, MaxRampFrames);
    channel.RampStepLeft = static_cast<float>(
        (static_cast<double>(channel.TargetVolumeLeft) - channel.CurrentVolumeLeft) / static_cast<double>(frames));
    channel.RampStepRight = static_cast<float>(
        (static_cast<double>(channel.TargetVolumeRight) - channel.CurrentVolumeRight) / static_cast<double>(frames));
    if (channel.RampStepLeft != 0.0f || channel.RampStepRight != 0.0f) {
      channel.RampFramesLeft = static_cast<int32_t>(frames);
      return;
    }
  }
  channel.RampingActive = false;
  channel.CurrentVolumeLeft = channel.TargetVolumeLeft;
  channel.CurrentVolumeRight = channel.TargetVolumeRight;
}

// Leaves its verdict in MixSample, which ProcessChannel reads: null means there is nothing to mix
// this tick.
void TEngineTrack::UpdateVolumeData(TEngineChannel& channel) {
  channel.TargetVolumeLeft = channel.TargetVolumeRight = 0.0f;
  if (channel.VolumeSample == nullptr || channel.SampleLength <= 0 || channel.SampleStep == 0) {
    channel.MixSample = nullptr;
    return;
  }
  channel.MixSample = channel.VolumeSample;

  const float level = std::min(channel.FinalVolume, 1.0f);
  if (channel.VUMeterMono >= 1.0f) channel.VUMeterMono = level;
  if (channel.VUMeterMono < level) channel.VUMeterMono = level;

  CalculatePanning(channel);
  channel.TargetVolumeLeft = std::min(channel.TargetVolumeLeft, 1.0f);
  channel.TargetVolumeRight = std::min(channel.TargetVolumeRight, 1.0f);
  channel.RampStepLeft = channel.RampStepRight = 0.0f;
  // The signs go on after the caps, which only limit the upper side, and before the ramp is worked
  // out. Surround and polarity bit 0 together cancel out on the left.
  if (channel.Surround) channel.TargetVolumeLeft = -channel.TargetVolumeLeft;
  if ((channel.PanningPolarity & 1) != 0) channel.TargetVolumeLeft = -channel.TargetVolumeLeft;
  if ((channel.PanningPolarity & 2) != 0) channel.TargetVolumeRight = -channel.TargetVolumeRight;
  // The sign of the step is the direction in which the sample is read.
  if (channel.PlayingBackwards) channel.SampleStep = -channel.SampleStep;
  CalculateRampingValues(channel);
}

// The list holds the channel's address, so the channel must not move or be freed while the list is
// in use.
bool TEngineTrack::AddChannelToMixerArray(TEngineChannel& channel) {
  if (MixerChannelsUsed >= MaxMixerChannels) return false;
  MixerChannels.push_back(&channel);
  ++MixerChannelsUsed;
  PeakChannelCount = std::max(PeakChannelCount, MixerChannelsUsed);
  return true;
}

void TEngineTrack::ResetChannelInfoDataIfInactive(TEngineChannel& channel) {
  if (channel.VUMeterMono > 1.0f) channel.VUMeterMono = 0.0f;
  channel.PeakLeft = channel.PeakRight = 0.0f;
  // Zeroing the gains makes the next note on this channel ramp up from silence.
  channel.CurrentVolumeLeft = channel.CurrentVolumeRight = 0.0f;
  channel.SampleLength = 0;
  channel.SampleFinished = false;
}

// Returns false only when the mixer list is full; a skipped or silent voice also counts as done.
// The order is fixed, as each step reads what the one before left in the voice.
bool TEngineTrack::ProcessChannel(TEngineChannel* channel, bool isNNAVoice) {
  if (channel == nullptr || channel->Disabled) return true;
  TEngineChannel& voice = *channel;
  CheckChannelInfoData(voice);
  if (CheckIfChannelUnused(isNNAVoice, voice)) return true;
  bool filterUpdated = false;
  int32_t tickVolume = 0;
  ResetInfoData(filterUpdated, tickVolume, voice);
  UpdateChannelInfos(filterUpdated, tickVolume, isNNAVoice, voice);
  CheckForRamping(voice);
  ClippingVUValues(voice);
  UpdateVolumeData(voice);
  if (voice.MixSample != nullptr) {
    SetFilterAtEnd(filterUpdated, voice);
    const bool added = AddChannelToMixerArray(voice);
    if (added) ++ActiveChannelCount;
    return added;
  }
  // An FM voice without a sample to mix never enters the mixer list, but is still counted as
  // active while it sounds.
  if (OPL3ChannelSounds(&voice)) ++ActiveChannelCount;
  ResetChannelInfoDataIfInactive(voice);
  return true;
}
