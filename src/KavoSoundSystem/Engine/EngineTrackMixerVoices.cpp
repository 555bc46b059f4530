// Voice rendering: the graph's two voice callbacks, the per-voice stage pipeline cut into blocks
// at loop boundaries and ramp ends, and the loop arithmetic of HoleSampleLaenge.

#include <algorithm>
#include <cmath>

#include "EngineChannel.h"
#include "EngineInterpolation.h"
#include "EngineModularManager.h"
#include "EngineResampling.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "EngineTrackMixer.h"

namespace {

using Int128 = __int128;
// One source frame in 32.32 positions.
constexpr int64_t F = int64_t{1} << 32;

// Codes 4..11 read a windowed-sinc table.
bool IsTableKind(int32_t Code) {
  // A negative code is caught before the cast, which would turn it into a huge unsigned one.
  const TEngineInterpolationRow* row = Code >= 0 ? InterpolationOfMixMethod(uint32_t(Code)) : nullptr;
  return row != nullptr && row->TableIndex >= 0;
}

// Saturates instead of wrapping, so a position too large for 64 bits keeps its sign when stored.
int64_t Clamp64(Int128 Value) {
  if (Value > Int128{INT64_MAX}) return INT64_MAX;
  if (Value < Int128{INT64_MIN}) return INT64_MIN;
  return static_cast<int64_t>(Value);
}

// Truncating division of a 32.32 position by one frame, times one frame: the whole-frame part
// towards zero.
Int128 WholeTowardsZero(Int128 P) { return (P / F) * F; }

// Reads the work buffers after filter and volume, so the peaks are the voice's own level and not
// that of the mix.
void ScanPeaks(TEngineChannel& Voice, const TChannelBuffers& Work, int32_t Frames) {
  float left = 0.0f;
  float right = 0.0f;
  for (int32_t i = 0; i < Frames; ++i) {
    left = std::max(left, std::fabs(Work[0][i]));
    right = std::max(right, std::fabs(Work[1][i]));
  }
  Voice.PeakLeft = left;
  Voice.PeakRight = right;
}

}  // namespace

// The sustain loop goes before the ordinary loop, and within each the looped data is used only
// once the loop has been entered. If the wanted data does not exist the choice falls through, at
// last to the plain sample data.
const float* SelectMixData(const TEngineChannel& Voice, const TEngineSample& Sample) {
  if (Voice.SustainLoopActive) {
    if (Voice.LoopEntered && Sample.SustainLoopFloatData.Exists()) return Sample.SustainLoopFloatData.Values();
    if (Sample.SustainFloatData.Exists()) return Sample.SustainFloatData.Values();
  }
  if (Voice.LoopEntered && Sample.LoopFloatData.Exists()) return Sample.LoopFloatData.Values();
  return Sample.FloatData.Values();
}

// A child voice is judged by its parent's channel, so it sounds together with the soloed parent. A
// negative SoloChannel means no solo.
bool TEngineTrackMixer::SkipChannel(const TEngineChannel& Voice) const {
  if (SoloChannel < 0) return false;
  const TEngineChannel& owner = Voice.ParentVoice != nullptr ? *Voice.ParentVoice : Voice;
  return SoloChannel != owner.ChannelIndex;
}

// Returns the code that picks the resampler for this call, or -1 when the voice is not to be
// rendered.
int32_t TEngineTrackMixer::StageCodeOfVoice(const TEngineChannel& Voice) const {
  const TEngineSample* sample = Voice.MixSample;
  // Limited while still unsigned: 4000000000 becomes 13 and is refused below, where a plain cast
  // could give a negative code.
  int32_t code = static_cast<int32_t>(std::min<uint32_t>(ResamplingMode, 13));
  if (Track != nullptr && Track->TrackType == ettQXT && sample != nullptr) {
    if (const TEngineInterpolationRow* own = InterpolationOfSampleMethod(sample->ResamplingMethod))
      code = int32_t(own->MixMethod);
  }
  if (code > 12) return -1;
  // At exactly the sample's own rate and on a whole frame the nearest frame is what the centred
  // kinds compute; the windowed-sinc table kinds lag half a frame and keep their own kernel, so a
  // voice whose step passes through 1.0 does not jump.
  const uint64_t magnitude = EngineTrackMixerResamplerDetail::Magnitude(Voice.SampleStep);
  // The magnitude is compared, so a voice playing backwards at step -1.0 takes the nearest kind as
  // well.
  if (magnitude == static_cast<uint64_t>(F) && !IsTableKind(code) &&
      EngineTrackMixerResamplerDetail::FractionOf(Voice.SamplePosition) == 0)
    code = 0;
  // A table still being built in the background is never built here: a smaller built table
  // stands in, or the cubic kind when none is. A sample's own method asks on the file's word, so
  // the render path has only tables up to the user's own method's size or the songs' limit built.
  if (IsTableKind(code)) {
    const int32_t index = EngineResampling::FastSINC().IndexToRender(
        InterpolationOfMixMethod(uint32_t(code))->TableIndex, EngineResampling::FastSINCLargestToBuild(ResamplingMode));
    code = int32_t(index >= 0 ? InterpolationOfTable(index)->MixMethod
                              : InterpolationRow(TEngineInterpolation::Cubic).MixMethod);
  }
  return code;
}

// Moves the voice across a loop boundary it has passed, turning the step where the loop kind asks
// for it, and returns how many output frames can be rendered before the next boundary. 0 means the
// voice has ended. It must run before every block, as the resamplers test no bounds.
int32_t TEngineTrackMixer::HoleSampleLaenge(TEngineChannel& Voice, int32_t Want) {
  Int128 P = Voice.SamplePosition;
  int64_t D = Voice.SampleStep;
  const Int128 E = Voice.SampleLength;
  const Int128 S = Voice.LoopActive ? Voice.LoopStart : 0;
  const Int128 L = Voice.MixSample != nullptr ? Int128{Voice.MixSample->Length} : 0;
  if (Want <= 0 || E == 0 || D == 0) return 0;
  // In 128 bits, because a length of 2^31 frames times 2^32 no longer fits a signed 64-bit value.
  const Int128 SF = S * F;
  const Int128 EF = E * F;

  // The exits below all pass through here, so a corrected position and a turned step are stored
  // even when the result is 0.
  auto finish = [&](int32_t Result) {
    Voice.SamplePosition = Clamp64(P);
    Voice.SampleStep = D;
    return Result;
  };

  if (P < SF) {
    if (D < 0) {
      if (Voice.LoopPingPong) {
        Voice.LoopEntered = true;
        // Reflected at the loop start: with a loop from 100 to 200, 99.5 becomes 100.5. A
        // reflection landing in the upper half of the loop or beyond is replaced by the loop
        // start.
        P = 2 * SF - P;
        if (P < SF || P >= (S + E) * F / 2) P = SF;
        D = -D;
        Voice.PlayingBackwards = false;
        if (P >= EF) {
          P = EF;
          return finish(0);
        }
      } else if (Voice.LoopBackwards) {
        Voice.LoopEntered = true;
        // Wrapped to the loop end by the same distance: with a loop from 100 to 200, 99.5 becomes
        // 199.5. The step stays negative.
        P = EF - (SF - P);
        if (P >= EF) P = EF;
      } else if (Voice.LoopActive) {
        Voice.LoopEntered = true;
        P = EF - (SF - P);
        if (P >= EF) P = EF;
        D = -D;
        Voice.PlayingBackwards = false;
      } else {
        P = EF;
        return finish(0);
      }
    } else if (P < 0) {
      P = P - WholeTowardsZero(P);
    }
  }

  if (P >= SF && P >= EF) {
    if (!Voice.LoopActive) return finish(0);
    if (Voice.LoopBackwards) {
      Voice.LoopEntered = true;
      if (D > 0) D = -D;
      // Mirrored below the loop end, so the voice plays the loop backwards instead of ending
      // there (a voice started or pushed past the end of a backwards loop).
      P = EF - (P - EF) - 1;
      // An overshoot longer than the loop would land before its start, so the voice restarts just
      // below the end.
      if (P < SF) P = EF - 1;
    } else if (Voice.LoopPingPong) {
      Voice.LoopEntered = true;
      // Reflected around the last frame: with a loop end of 200, 200.25 becomes 198.75, so the end
      // itself is not read.
      P = (E - 1) * F - (P - EF);
      if (P <= SF || P >= EF) P = (E - 1) * F + (P - WholeTowardsZero(P));
      if (D > 0) D = -D;
      Voice.PlayingBackwards = true;
    } else {
      Voice.LoopEntered = true;
      // Steps back by one loop length: with a loop from 100 to 200, 200.25 becomes 100.25, keeping
      // the fraction so the pitch stays even.
      P = P - (E - S) * F;
      if (P < SF) P = SF;
      if (D < 0) D = -D;
    }
  }

  // A voice coming from before a backwards loop plays forwards up to the loop start and turns
  // here. It soon drops below the start again, and the wrap above then takes it to the loop end.
  if (Voice.LoopBackwards && P >= SF && D > 0) D = -D;

  // The last check before frames are promised. It also stops a voice whose loop end lies past the
  // sample's real length.
  if ((P < SF && (P < 0 || D < 0)) || P < 0 || P >= EF || P >= L * F) return finish(0);

  const Int128 magnitude = D < 0 ? -Int128{D} : Int128{D};
  // Keeps the source span of a block below 16384 frames: step 0.5 allows 16384 output frames, step
  // 1.0 allows 8192. Very large steps still get 2.
  const Int128 cap = std::max<Int128>(16384 / (magnitude / F + 1), 2);
  const Int128 N = std::min<Int128>(Want, cap);
  Int128 count = N;
  if (D < 0) {
    // With S = 100, P = 103 and step -1.0 the count is 3, for 103, 102 and 101. Frame 100 is
    // rendered by the next call as a block of one.
    if (((P - magnitude * (N - 1)) >> 32) < S) count = (P - SF - 1) / magnitude + 1;
  } else {
    // With E = 10, P = 7.5 and step 1.0 the count is 3, for 7.5, 8.5 and 9.5; the next position,
    // 10.5, is past the end.
    if (((P + Int128{D} * (N - 1)) >> 32) >= E) count = (EF - P - 1) / D + 1;
  }
  // The position is inside the sample here, so at least one frame can be rendered and 0 stays
  // reserved for an ended voice.
  int32_t result;
  if (count <= 1)
    result = 1;
  else if (N < count)
    result = static_cast<int32_t>(N);
  else
    result = static_cast<int32_t>(count);
  return finish(result);
}

// One click removal per voice, made on first use and owned by the map, so later calls for the same
// voice continue with the same one. No voice means the master's.
TEngineClickRemoval* TEngineTrackMixer::FallbackClickRemoval(const TEngineChannel* Voice) {
  if (Voice == nullptr) return &MasterClickRemoval;
  auto found = ChannelClickRemovals.find(Voice);
  if (found != ChannelClickRemovals.end()) return found->second.get();
  auto made = std::make_unique<TEngineClickRemoval>(Track);
  // Taken before the move, which leaves made empty.
  TEngineClickRemoval* result = made.get();
  ChannelClickRemovals.emplace(Voice, std::move(made));
  return result;
}

// Adds the song's voices to the buffers, after the click removal has processed them. Null buffers
// or no track leave everything untouched.
void TEngineTrackMixer::MixChannels(PChannelBuffers Buffers, TEngineClickRemoval* ClickRemoval, int32_t Frames) {
  if (Track == nullptr || Buffers == nullptr) return;
  TEngineTrack& song = *Track;
  if (ClickRemoval == nullptr) ClickRemoval = &MasterClickRemoval;
  ClickRemoval->ProcessBuffer((*Buffers)[0], (*Buffers)[1], Frames);
  // Sized for the song's whole voice list at once, so the list growing during the song never
  // reallocates the job list in the middle of rendering.
  const size_t jobs = std::max(song.MixerChannels.size(), static_cast<size_t>(std::max(song.MaxMixerChannels, 0)));
  // The list only grows; JobCount tells how many entries belong to this call.
  if (Jobs.size() < jobs) Jobs.resize(jobs);
  JobCount = 0;
  TEngineModularManager* graph = song.ModularManager.get();
  const int32_t used = std::min<int32_t>(song.MixerChannelsUsed, static_cast<int32_t>(song.MixerChannels.size()));
  for (int32_t i = 0; i < used; ++i) {
    TEngineChannel* voice = song.MixerChannels[static_cast<size_t>(i)];
    if (voice == nullptr) continue;
    // A voice with a channel operator of its own is rendered through that operator instead.
    const bool ownOperator = graph != nullptr && graph->HasChannelOperator(voice);
    if (!ownOperator) Jobs[static_cast<size_t>(JobCount++)] = voice;
  }
  // Stored once the list is complete; the loop below then draws voices until it gets null.
  JobsLeft.store(JobCount);
  while (TEngineChannel* voice = GetChannelFromJobQueue()) VerarbeiteKanal(*Instance, ClickRemoval, *voice, Frames, Buffers);
}

// Renders one voice and then the voices whose parent it is, all through the same stages and click
// removal. Children of those children are not looked for.
void TEngineTrackMixer::MixChannel(TEngineChannel* Voice, PChannelBuffers Buffers, TEngineTrackMixerInstance* Stages,
                                   TEngineClickRemoval* ClickRemoval, int32_t Frames) {
  if (Voice == nullptr || Buffers == nullptr) return;
  TEngineTrackMixerInstance& stages = Stages != nullptr ? *Stages : *Instance;
  if (ClickRemoval == nullptr) ClickRemoval = FallbackClickRemoval(Voice);
  ClickRemoval->ProcessBuffer((*Buffers)[0], (*Buffers)[1], Frames);
  VerarbeiteKanal(stages, ClickRemoval, *Voice, Frames, Buffers);
  if (Track == nullptr) return;
  const int32_t used = std::min<int32_t>(Track->MixerChannelsUsed, static_cast<int32_t>(Track->MixerChannels.size()));
  for (int32_t i = 0; i < used; ++i) {
    TEngineChannel* child = Track->MixerChannels[static_cast<size_t>(i)];
    if (child != nullptr && child->ParentVoice == Voice) VerarbeiteKanal(stages, ClickRemoval, *child, Frames, Buffers);
  }
}

// Renders Frames frames of one voice and adds them to Buffers, block by block. Each block runs
// resampler, filter, amplifier and mixer in that order on the shared work buffers.
void TEngineTrackMixer::VerarbeiteKanal(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval,
                                        TEngineChannel& Voice, int32_t Frames, PChannelBuffers Buffers) {
  // Cleared before the early returns, so a voice that is not rendered shows no old peaks.
  Voice.PeakLeft = 0.0f;
  Voice.PeakRight = 0.0f;
  if (Voice.SampleFinished || Voice.MixSample == nullptr || Buffers == nullptr) return;
  TEngineSample& sample = *Voice.MixSample;
  const int32_t code = StageCodeOfVoice(Voice);
  if (code < 0) return;
  if (sample.Channels != 1 && sample.Channels != 2) return;
  const bool stereo = sample.Channels == 2;

  TEngineTrackMixerResampler* resampler = Stages.ResamplerOfCode(code);
  resampler->LUTMode = static_cast<int32_t>(ResamplingLUT);
  Stages.ResamplerSINC.Points = EngineResampling::ClampResamplingPoints(ResamplingPoints);
  TEngineTrackMixerFilter* filter = &Stages.FilterNone;
  bool filterPass = false;
  if (Voice.FilterActive) {
    if (Voice.FilterType == 0)
      filter = &Stages.FilterLowPassRetro;
    else if (Voice.FilterType == 1)
      filter = &Stages.FilterHighPassRetro;
    else if (Voice.FilterType >= 16 && Voice.FilterType <= 22)
      filter = &Stages.FilterBiquad;
    filterPass = filter != &Stages.FilterNone;
  }
  TEngineTrackMixerAmplifier* amplifier =
      Voice.RampingActive ? static_cast<TEngineTrackMixerAmplifier*>(&Stages.AmplifierRamping) : &Stages.AmplifierNoRamping;
  const bool scan = CollectChannelInfos && ScanChannelPeaks;
  // Both amplifiers are bound, not just the chosen one, because the loop below changes over when a
  // ramp ends.
  for (TEngineTrackMixerRoutine* stage : {static_cast<TEngineTrackMixerRoutine*>(resampler),
                                          static_cast<TEngineTrackMixerRoutine*>(filter),
                                          static_cast<TEngineTrackMixerRoutine*>(&Stages.AmplifierRamping),
                                          static_cast<TEngineTrackMixerRoutine*>(&Stages.AmplifierNoRamping),
                                          static_cast<TEngineTrackMixerRoutine*>(&Stages.MixerStage)}) {
    stage->Base.Channel = &Voice;
    stage->Base.Buffers = Stages.WorkBuffers;
  }
  Stages.CurrentChannel = &Voice;

  bool soloAllows = true;
  // A solo number whose slot holds no sample mutes nothing.
  if (SoloSample >= 1 && SoloSample <= 511 && Track != nullptr && Track->Samples[static_cast<size_t>(SoloSample)])
    soloAllows = Voice.MixSample == Track->Samples[static_cast<size_t>(SoloSample)].get();

  // At unity volume without a ramp the amplifier would change nothing and is left out.
  bool amplifierPass = Voice.RampFramesLeft != 0 || Voice.CurrentVolumeLeft != 1.0f || Voice.CurrentVolumeRight != 1.0f;
  const TChannelBuffers& work = *Stages.WorkBuffers;
  int32_t framesLeft = Frames;
  float* left = (*Buffers)[0];
  float* right = (*Buffers)[1];
  while (framesLeft > 0) {
    int32_t want = framesLeft;
    // Cut at the ramp end, so a block is either ramped throughout or at constant volume. With 512
    // frames left and 100 of the ramp, the first block has at most 100.
    if (Voice.RampFramesLeft > 0 && Voice.RampFramesLeft < want) want = Voice.RampFramesLeft;
    const int32_t n = HoleSampleLaenge(Voice, want);
    if (n == 0) {
      // Called before the voice's last outputs are cleared, with the frames still open in this
      // call.
      if (ClickRemoval != nullptr) ClickRemoval->ProcessChannel(Voice, left, right, framesLeft);
      Voice.LastOutputLeft = 0.0f;
      Voice.LastOutputRight = 0.0f;
      Voice.MixSample = nullptr;
      Voice.SampleLength = 0;
      Voice.SamplePosition = 0;
      Voice.CurrentVolumeLeft = 0.0f;
      Voice.CurrentVolumeRight = 0.0f;
      Voice.RampFramesLeft = 0;
      Voice.PlayingBackwards = false;
      break;
    }
    const bool audible = Voice.RampFramesLeft > 0 || Voice.CurrentVolumeLeft != 0.0f || Voice.CurrentVolumeRight != 0.0f;
    // Chosen after the block length, since HoleSampleLaenge may just have marked the loop as
    // entered.
    const float* data = SelectMixData(Voice, sample);
    if (!Voice.Muted && !Voice.Disabled && !SkipChannel(Voice) && VoicesRendered < MaxChannelsToMix && audible &&
        soloAllows && data != nullptr) {
      Voice.MixData = data;
      const uint32_t count = static_cast<uint32_t>(n);
      if (stereo)
        resampler->ResampleStereo(count);
      else
        resampler->ResampleMono(count);
      if (filterPass) filter->Process(count);
      if (amplifierPass) amplifier->Process(count);
      // Without output buffers the voice is still rendered, so its position and last outputs move
      // on.
      if (left != nullptr && right != nullptr) Stages.MixerStage.Process(count, left, right);
      if (scan) ScanPeaks(Voice, work, n);
      Voice.LastOutputLeft = work[0][n - 1];
      Voice.LastOutputRight = work[1][n - 1];
    } else {
      // A silent voice keeps its time: 100 frames at step 1.5 move it 150 source frames on,
      // wrapping like the resamplers do. Unmuted later, it is where it would have been.
      Voice.SamplePosition = static_cast<int64_t>(static_cast<uint64_t>(Voice.SamplePosition) +
                                                  static_cast<uint64_t>(int64_t{n}) * static_cast<uint64_t>(Voice.SampleStep));
      Voice.LastOutputLeft = 0.0f;
      Voice.LastOutputRight = 0.0f;
    }
    if (left != nullptr) left += n;
    if (right != nullptr) right += n;
    if (Voice.RampFramesLeft > 0) {
      Voice.RampFramesLeft -= n;
      if (Voice.RampFramesLeft <= 0) {
        // The ramp has ended inside this call, so the remaining blocks use the constant volume
        // stage.
        amplifier = &Stages.AmplifierNoRamping;
        Voice.RampFramesLeft = 0;
        // Set to the targets directly, which also serves a voice whose ramp passed in silence
        // without the amplifier running.
        Voice.CurrentVolumeLeft = Voice.TargetVolumeLeft;
        Voice.CurrentVolumeRight = Voice.TargetVolumeRight;
        Voice.RampStepLeft = 0.0f;
        Voice.RampStepRight = 0.0f;
        amplifierPass = Voice.CurrentVolumeLeft != 1.0f || Voice.CurrentVolumeRight != 1.0f;
        if (Voice.FadeOutActive && Voice.FadeOutVolume == 0 && Voice.CurrentVolumeLeft == 0.0f &&
            Voice.CurrentVolumeRight == 0.0f) {
          // Faded out: the voice stops silently, nothing is left for the click removal.
          Voice.SampleLength = 0;
          Voice.MixSample = nullptr;
          Voice.LastOutputLeft = 0.0f;
          Voice.LastOutputRight = 0.0f;
          break;
        }
      }
    }
    framesLeft -= n;
  }
  // Silent voices count towards MaxChannelsToMix as well; those that returned early do not.
  ++VoicesRendered;
}
