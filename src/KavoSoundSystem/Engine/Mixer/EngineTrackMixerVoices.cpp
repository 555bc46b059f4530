// Voice rendering: the graph's two voice callbacks, the per-voice stage pipeline cut into blocks
// at loop boundaries and ramp ends, and the loop arithmetic of HoleSampleLaenge.

#include <algorithm>
#include <cmath>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"

namespace {

using Int128 = __int128;
constexpr int64_t F = int64_t{1} << 32;

bool IsTableKind(TEngineInterpolation Kind) { return InterpolationRow(Kind).TableIndex >= 0; }

int64_t Clamp64(Int128 Value) {
  if (Value > Int128{INT64_MAX}) return INT64_MAX;
  if (Value < Int128{INT64_MIN}) return INT64_MIN;
  return static_cast<int64_t>(Value);
}

// Truncating division of a 32.32 position by one frame, times one frame: the whole-frame part
// towards zero.
Int128 WholeTowardsZero(Int128 P) { return (P / F) * F; }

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

const float* SelectMixData(const TEngineChannel& Voice, const TEngineSample& Sample) {
  if (Voice.SustainLoopActive) {
    if (Voice.LoopEntered && Sample.SustainLoopFloatData.Exists()) return Sample.SustainLoopFloatData.Values();
    if (Sample.SustainFloatData.Exists()) return Sample.SustainFloatData.Values();
  }
  if (Voice.LoopEntered && Sample.LoopFloatData.Exists()) return Sample.LoopFloatData.Values();
  return Sample.FloatData.Values();
}

bool TEngineTrackMixer::SkipChannel(const TEngineChannel& Voice) const {
  if (SoloChannel < 0) return false;
  const TEngineChannel& owner = Voice.ParentVoice != nullptr ? *Voice.ParentVoice : Voice;
  return SoloChannel != owner.ChannelIndex;
}

TEngineInterpolation TEngineTrackMixer::InterpolationOfVoice(const TEngineChannel& Voice) const {
  const TEngineSample* sample = Voice.MixSample;
  TEngineInterpolation kind = Interpolation;
  if (Track != nullptr && Track->TrackType == ettQXT && sample != nullptr) {
    if (const TEngineInterpolationRow* own = InterpolationOfSampleMethod(sample->ResamplingMethod)) kind = own->Kind;
  }
  // At exactly the sample's own rate and on a whole frame the nearest frame is what the centred
  // kinds compute; the windowed-sinc table kinds lag half a frame and keep their own kernel, so a
  // voice whose step passes through 1.0 does not jump.
  const uint64_t magnitude = EngineTrackMixerResamplerDetail::Magnitude(Voice.SampleStep);
  if (magnitude == static_cast<uint64_t>(F) && !IsTableKind(kind) &&
      EngineTrackMixerResamplerDetail::FractionOf(Voice.SamplePosition) == 0)
    kind = TEngineInterpolation::Nearest;
  // A table still being built in the background is never built here: a smaller built table
  // stands in, or the cubic kind when none is. A sample's own method asks on the file's word, so
  // the render path has only tables up to the user's own method's size or the songs' limit built.
  if (IsTableKind(kind)) {
    const int32_t index = EngineResampling::FastSINC().IndexToRender(InterpolationRow(kind).TableIndex,
                                                                     EngineResampling::FastSINCLargestToBuild(Interpolation));
    kind = index >= 0 ? InterpolationOfTable(index)->Kind : TEngineInterpolation::Cubic;
  }
  return kind;
}

int32_t TEngineTrackMixer::HoleSampleLaenge(TEngineChannel& Voice, int32_t Want) {
  Int128 P = Voice.SamplePosition;
  int64_t D = Voice.SampleStep;
  const Int128 E = Voice.SampleLength;
  const Int128 S = Voice.LoopActive ? Voice.LoopStart : 0;
  const Int128 L = Voice.MixSample != nullptr ? Int128{Voice.MixSample->Length} : 0;
  if (Want <= 0 || E == 0 || D == 0) return 0;
  const Int128 SF = S * F;
  const Int128 EF = E * F;

  auto finish = [&](int32_t Result) {
    Voice.SamplePosition = Clamp64(P);
    Voice.SampleStep = D;
    return Result;
  };

  if (P < SF) {
    if (D < 0) {
      if (Voice.LoopPingPong) {
        Voice.LoopEntered = true;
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
        P = EF - (SF - P);
        if (P >= EF) P = EF;
      } else if (Voice.LoopActive) {
        // A forward loop played backwards wraps from its start to its end and goes on backwards
        // where the song's behaviour says so; otherwise it turns and plays forward from its end.
        Voice.LoopEntered = true;
        P = EF - (SF - P);
        if (P >= EF) P = EF;
        if (Track == nullptr || !Track->PlayBehaviour.GetReverseFromLoopEnd()) {
          D = -D;
          Voice.PlayingBackwards = false;
        }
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
      if (P < SF) P = EF - 1;
    } else if (Voice.LoopPingPong) {
      Voice.LoopEntered = true;
      // Mirrored half a frame before the end, so the last frame sounds once more on the way back
      // (Impulse Tracker), or on the end itself where the sample's tracker held the last frame a
      // frame longer (Fast Tracker 2; the unrolled copy holds the last frame at the end). A
      // position mirrored onto the end itself plays from just below it.
      const bool holdsEnd = Voice.MixSample != nullptr && Voice.MixSample->PingPongHoldsEnd;
      P = (holdsEnd ? 2 * E : 2 * E - 1) * F - P;
      if (holdsEnd && P == EF) P = EF - 1;
      if (P <= SF || P >= EF) P = (E - 1) * F + (P - WholeTowardsZero(P));
      if (D > 0) D = -D;
      Voice.PlayingBackwards = true;
    } else {
      Voice.LoopEntered = true;
      P = P - (E - S) * F;
      if (P < SF) P = SF;
      if (D < 0) D = -D;
    }
  }

  if (Voice.LoopBackwards && P >= SF && D > 0) D = -D;

  if ((P < SF && (P < 0 || D < 0)) || P < 0 || P >= EF || P >= L * F) return finish(0);

  const Int128 magnitude = D < 0 ? -Int128{D} : Int128{D};
  const Int128 cap = std::max<Int128>(16384 / (magnitude / F + 1), 2);
  const Int128 N = std::min<Int128>(Want, cap);
  Int128 count = N;
  if (D < 0) {
    if (((P - magnitude * (N - 1)) >> 32) < S) count = (P - SF - 1) / magnitude + 1;
  } else {
    if (((P + Int128{D} * (N - 1)) >> 32) >= E) count = (EF - P - 1) / D + 1;
  }
  int32_t result;
  if (count <= 1)
    result = 1;
  else if (N < count)
    result = static_cast<int32_t>(N);
  else
    result = static_cast<int32_t>(count);
  return finish(result);
}

TEngineClickRemoval* TEngineTrackMixer::FallbackClickRemoval(const TEngineChannel* Voice) {
  if (Voice == nullptr) return &MasterClickRemoval;
  auto found = ChannelClickRemovals.find(Voice);
  if (found != ChannelClickRemovals.end()) return found->second.get();
  auto made = std::make_unique<TEngineClickRemoval>(Track);
  TEngineClickRemoval* result = made.get();
  ChannelClickRemovals.emplace(Voice, std::move(made));
  return result;
}

void TEngineTrackMixer::MixChannels(PChannelBuffers Buffers, TEngineClickRemoval* ClickRemoval, int32_t Frames) {
  if (Track == nullptr || Buffers == nullptr) return;
  TEngineTrack& song = *Track;
  if (ClickRemoval == nullptr) ClickRemoval = &MasterClickRemoval;
  ClickRemoval->ProcessBuffer((*Buffers)[0], (*Buffers)[1], Frames);
  // Sized for the song's whole voice list at once, so the list growing during the song never
  // reallocates the job list in the middle of rendering.
  const size_t jobs = std::max(song.MixerChannels.size(), static_cast<size_t>(std::max(song.MaxMixerChannels, 0)));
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
  JobsLeft.store(JobCount);
  // A filter's every output waits for the one before it, so a filtered voice is held back in the
  // window with the voices after it (which must still be mixed after it) until several filtered
  // voices can run their filters side by side. A voice whose amplifier changes its volume without
  // end decides block by block whether it is audible, so it cannot be held back: the window is
  // finished before it.
  TEngineTrackMixerInstance& stages = *Instance;
  while (TEngineChannel* voice = GetChannelFromJobQueue()) {
    const bool endlessRamp = voice->RampingActive && voice->RampFramesLeft <= 0 &&
                             (voice->RampStepLeft != 0.0f || voice->RampStepRight != 0.0f);
    const bool filtered = FilterOfVoice(stages, *voice) != nullptr;
    if (endlessRamp || (stages.WindowUsed == 0 && !filtered)) {
      FlushVoiceWindow(stages, ClickRemoval, Buffers);
      VerarbeiteKanal(stages, ClickRemoval, *voice, Frames, Buffers);
      continue;
    }
    const size_t slot = static_cast<size_t>(stages.WindowUsed);
    TEngineVoicePass& pass = stages.Window[slot];
    if (!RenderVoicePass(stages, ClickRemoval, *voice, Frames, Buffers, pass, &stages.Staging[slot])) continue;
    ++stages.WindowUsed;
    if (pass.Filter != nullptr) ++stages.WindowFiltered;
    if (stages.WindowUsed == TEngineTrackMixerInstance::WindowVoices ||
        stages.WindowFiltered == TEngineTrackMixerFilter::FilterLanes)
      FlushVoiceWindow(stages, ClickRemoval, Buffers);
  }
  FlushVoiceWindow(stages, ClickRemoval, Buffers);
}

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

TEngineTrackMixerFilter* TEngineTrackMixer::FilterOfVoice(TEngineTrackMixerInstance& Stages,
                                                          const TEngineChannel& Voice) const {
  if (!Voice.FilterActive) return nullptr;
  if (Voice.FilterType == 0) return &Stages.FilterLowPassRetro;
  if (Voice.FilterType == 1) return &Stages.FilterHighPassRetro;
  if (Voice.FilterType >= 16 && Voice.FilterType <= 22) return &Stages.FilterBiquad;
  return nullptr;
}

void TEngineTrackMixer::VerarbeiteKanal(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval,
                                        TEngineChannel& Voice, int32_t Frames, PChannelBuffers Buffers) {
  TEngineVoicePass pass;
  RenderVoicePass(Stages, ClickRemoval, Voice, Frames, Buffers, pass, nullptr);
}

bool TEngineTrackMixer::RenderVoicePass(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval,
                                        TEngineChannel& Voice, int32_t Frames, PChannelBuffers Buffers,
                                        TEngineVoicePass& Pass, TChannelBuffers* Staging) {
  Voice.PeakLeft = 0.0f;
  Voice.PeakRight = 0.0f;
  Pass.Voice = &Voice;
  Pass.Filter = nullptr;
  Pass.Stretches.clear();
  if (Voice.SampleFinished || Voice.MixSample == nullptr || Buffers == nullptr) return false;
  TEngineSample& sample = *Voice.MixSample;
  const TEngineInterpolation kind = InterpolationOfVoice(Voice);
  if (sample.Channels != 1 && sample.Channels != 2) return false;
  const bool stereo = sample.Channels == 2;

  TEngineTrackMixerResampler* resampler = Stages.ResamplerOf(kind);
  resampler->LUTMode = static_cast<int32_t>(ResamplingLUT);
  Stages.ResamplerSINC.Points = EngineResampling::ClampResamplingPoints(ResamplingPoints);
  resampler->Base.Channel = &Voice;
  Pass.Filter = FilterOfVoice(Stages, Voice);
  TEngineTrackMixerAmplifier* amplifier =
      Voice.RampingActive ? static_cast<TEngineTrackMixerAmplifier*>(&Stages.AmplifierRamping) : &Stages.AmplifierNoRamping;
  Stages.CurrentChannel = &Voice;

  bool soloAllows = true;
  if (SoloSample >= 1 && SoloSample <= 511 && Track != nullptr && Track->Samples[static_cast<size_t>(SoloSample)])
    soloAllows = Voice.MixSample == Track->Samples[static_cast<size_t>(SoloSample)].get();

  // The volume as the stretches before leave it: a held-back voice's amplifier has not run yet.
  // Between ramps the amplifier leaves it as it is (the caller holds back no voice whose ramp
  // runs on without end), and a ramp's end sets it to the target.
  float volumeLeft = Voice.CurrentVolumeLeft;
  float volumeRight = Voice.CurrentVolumeRight;
  bool amplifierPass = Voice.RampFramesLeft != 0 || volumeLeft != 1.0f || volumeRight != 1.0f;
  auto emit = [&](const TEngineVoiceStretch& Stretch) {
    if (Staging != nullptr)
      Pass.Stretches.push_back(Stretch);
    else
      FinishStretch(Stages, ClickRemoval, Pass, Stretch, Buffers);
  };
  // Straight into the mix when nothing has to see the voice's values between its stages.
  const bool onePass = OnePassVoices && Staging == nullptr && Pass.Filter == nullptr &&
                       !(CollectChannelInfos && ScanChannelPeaks) && (*Buffers)[0] != nullptr &&
                       (*Buffers)[1] != nullptr;
  int32_t offset = 0;
  int32_t framesLeft = Frames;
  while (framesLeft > 0) {
    int32_t want = framesLeft;
    if (Voice.RampFramesLeft > 0 && Voice.RampFramesLeft < want) want = Voice.RampFramesLeft;
    const int32_t n = HoleSampleLaenge(Voice, want);
    TEngineVoiceStretch stretch;
    stretch.Offset = offset;
    if (n == 0) {
      stretch.Frames = framesLeft;
      stretch.End = TEngineVoiceStretch::TEnd::Finished;
      Voice.MixSample = nullptr;
      Voice.SampleLength = 0;
      Voice.SamplePosition = 0;
      Voice.RampFramesLeft = 0;
      Voice.PlayingBackwards = false;
      emit(stretch);
      break;
    }
    stretch.Frames = n;
    const bool audible = Voice.RampFramesLeft > 0 || volumeLeft != 0.0f || volumeRight != 0.0f;
    const float* data = SelectMixData(Voice, sample);
    if (!Voice.Muted && !Voice.Disabled && !SkipChannel(Voice) && VoicesRendered < MaxChannelsToMix && audible &&
        soloAllows && data != nullptr) {
      Voice.MixData = data;
      if (Staging != nullptr) {
        stretch.Source[0] = (*Staging)[0] + offset;
        stretch.Source[1] = (*Staging)[1] + offset;
      } else {
        stretch.Source[0] = (*Stages.WorkBuffers)[0];
        stretch.Source[1] = (*Stages.WorkBuffers)[1];
      }
      TChannelBuffers target{};
      target[0] = stretch.Source[0];
      target[1] = stretch.Source[1];
      resampler->Base.Buffers = &target;
      const uint32_t count = static_cast<uint32_t>(n);
      stretch.Rendered = true;
      stretch.Amplifier = amplifierPass ? amplifier : nullptr;
      if (onePass) {
        TEngineVoiceMix mix;
        mix.Left = (*Buffers)[0] + offset;
        mix.Right = (*Buffers)[1] + offset;
        if (stretch.Amplifier != nullptr) {
          stretch.Amplifier->Base.Channel = &Voice;
          stretch.Amplifier->PrepareMix(mix);
        }
        stretch.Mixed = stereo ? resampler->ResampleStereoInto(count, mix) : resampler->ResampleMonoInto(count, mix);
        if (stretch.Mixed) {
          if (stretch.Amplifier != nullptr) stretch.Amplifier->TakeMix(mix);
          stretch.Last[0] = mix.LastLeft;
          stretch.Last[1] = mix.LastRight;
        }
      }
      if (!stretch.Mixed) {
        if (stereo)
          resampler->ResampleStereo(count);
        else
          resampler->ResampleMono(count);
      }
    } else {
      Voice.SamplePosition = static_cast<int64_t>(static_cast<uint64_t>(Voice.SamplePosition) +
                                                  static_cast<uint64_t>(int64_t{n}) * static_cast<uint64_t>(Voice.SampleStep));
    }
    offset += n;
    if (Voice.RampFramesLeft > 0) {
      Voice.RampFramesLeft -= n;
      if (Voice.RampFramesLeft <= 0) {
        amplifier = &Stages.AmplifierNoRamping;
        Voice.RampFramesLeft = 0;
        stretch.End = TEngineVoiceStretch::TEnd::RampDone;
        volumeLeft = Voice.TargetVolumeLeft;
        volumeRight = Voice.TargetVolumeRight;
        amplifierPass = volumeLeft != 1.0f || volumeRight != 1.0f;
        if (Voice.FadeOutActive && Voice.FadeOutVolume == 0 && volumeLeft == 0.0f && volumeRight == 0.0f) {
          // Faded out: the voice stops silently, nothing is left for the click removal.
          stretch.End = TEngineVoiceStretch::TEnd::FadedOut;
          Voice.SampleLength = 0;
          Voice.MixSample = nullptr;
          emit(stretch);
          break;
        }
      }
    }
    emit(stretch);
    if (Staging == nullptr) {
      // Finished at once: the amplifier has moved the volume as far as it goes.
      volumeLeft = Voice.CurrentVolumeLeft;
      volumeRight = Voice.CurrentVolumeRight;
    }
    framesLeft -= n;
  }
  ++VoicesRendered;
  return true;
}

void TEngineTrackMixer::FinishStretch(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval,
                                      TEngineVoicePass& Pass, const TEngineVoiceStretch& Stretch, PChannelBuffers Buffers) {
  TEngineChannel& voice = *Pass.Voice;
  float* left = (*Buffers)[0] != nullptr ? (*Buffers)[0] + Stretch.Offset : nullptr;
  float* right = (*Buffers)[1] != nullptr ? (*Buffers)[1] + Stretch.Offset : nullptr;
  if (Stretch.Mixed) {
    voice.LastOutputLeft = Stretch.Last[0];
    voice.LastOutputRight = Stretch.Last[1];
  } else if (Stretch.Rendered) {
    TChannelBuffers block{};
    block[0] = Stretch.Source[0];
    block[1] = Stretch.Source[1];
    const uint32_t count = static_cast<uint32_t>(Stretch.Frames);
    for (TEngineTrackMixerRoutine* stage : {static_cast<TEngineTrackMixerRoutine*>(&Stages.AmplifierRamping),
                                            static_cast<TEngineTrackMixerRoutine*>(&Stages.AmplifierNoRamping),
                                            static_cast<TEngineTrackMixerRoutine*>(&Stages.MixerStage)}) {
      stage->Base.Channel = &voice;
      stage->Base.Buffers = &block;
    }
    if (Pass.Filter != nullptr) {
      Pass.Filter->Base.Channel = &voice;
      Pass.Filter->Base.Buffers = &block;
      Pass.Filter->Process(count);
    }
    const bool scanPeaks = CollectChannelInfos && ScanChannelPeaks;
    if (Stretch.Amplifier != nullptr && left != nullptr && right != nullptr && !scanPeaks) {
      // Amplified and mixed in one pass: the peaks would need every amplified frame.
      Stretch.Amplifier->ProcessInto(count, left, right);
    } else {
      if (Stretch.Amplifier != nullptr) Stretch.Amplifier->Process(count);
      if (left != nullptr && right != nullptr) Stages.MixerStage.Process(count, left, right);
      if (scanPeaks) ScanPeaks(voice, block, Stretch.Frames);
    }
    voice.LastOutputLeft = block[0][Stretch.Frames - 1];
    voice.LastOutputRight = block[1][Stretch.Frames - 1];
  } else if (Stretch.End != TEngineVoiceStretch::TEnd::Finished) {
    voice.LastOutputLeft = 0.0f;
    voice.LastOutputRight = 0.0f;
  }
  switch (Stretch.End) {
    case TEngineVoiceStretch::TEnd::None: break;
    case TEngineVoiceStretch::TEnd::RampDone:
    case TEngineVoiceStretch::TEnd::FadedOut:
      voice.CurrentVolumeLeft = voice.TargetVolumeLeft;
      voice.CurrentVolumeRight = voice.TargetVolumeRight;
      voice.RampStepLeft = 0.0f;
      voice.RampStepRight = 0.0f;
      if (Stretch.End == TEngineVoiceStretch::TEnd::FadedOut) {
        voice.LastOutputLeft = 0.0f;
        voice.LastOutputRight = 0.0f;
      }
      break;
    case TEngineVoiceStretch::TEnd::Finished:
      if (ClickRemoval != nullptr) ClickRemoval->ProcessChannel(voice, left, right, Stretch.Frames);
      voice.LastOutputLeft = 0.0f;
      voice.LastOutputRight = 0.0f;
      voice.CurrentVolumeLeft = 0.0f;
      voice.CurrentVolumeRight = 0.0f;
      break;
  }
}

void TEngineTrackMixer::FlushVoiceWindow(TEngineTrackMixerInstance& Stages, TEngineClickRemoval* ClickRemoval,
                                         PChannelBuffers Buffers) {
  const int32_t used = Stages.WindowUsed;
  if (used == 0) return;
  // Each filter's voices side by side, every lane in its own current stretch: a call runs until
  // the first of them ends, and a lane that enters its next rendered stretch restarts there, as
  // it would alone.
  for (TEngineTrackMixerFilter* filter : {static_cast<TEngineTrackMixerFilter*>(&Stages.FilterLowPassRetro),
                                          static_cast<TEngineTrackMixerFilter*>(&Stages.FilterHighPassRetro),
                                          static_cast<TEngineTrackMixerFilter*>(&Stages.FilterBiquad)}) {
    struct TCursor {
      TEngineVoicePass* Pass;
      size_t Stretch;
      int32_t Done;
    };
    std::array<TCursor, TEngineTrackMixerFilter::FilterLanes> cursors{};
    std::array<TEngineFilterLane, TEngineTrackMixerFilter::FilterLanes> lanes{};
    auto nextRendered = [](const TEngineVoicePass& Pass, size_t From) {
      while (From < Pass.Stretches.size() && !Pass.Stretches[From].Rendered) ++From;
      return From;
    };
    int32_t laneCount = 0;
    for (int32_t k = 0; k < used; ++k) {
      TEngineVoicePass& pass = Stages.Window[static_cast<size_t>(k)];
      if (pass.Filter != filter || laneCount == TEngineTrackMixerFilter::FilterLanes) continue;
      pass.Filter = nullptr;
      const size_t first = nextRendered(pass, 0);
      if (first == pass.Stretches.size()) continue;
      cursors[static_cast<size_t>(laneCount)] = {&pass, first, 0};
      lanes[static_cast<size_t>(laneCount)].Voice = pass.Voice;
      lanes[static_cast<size_t>(laneCount)].Restart = true;
      ++laneCount;
    }
    while (laneCount > 0) {
      int32_t count = INT32_MAX;
      for (int32_t k = 0; k < laneCount; ++k) {
        const TCursor& c = cursors[static_cast<size_t>(k)];
        const TEngineVoiceStretch& s = c.Pass->Stretches[c.Stretch];
        count = std::min(count, s.Frames - c.Done);
        lanes[static_cast<size_t>(k)].Data[0] = s.Source[0] + c.Done;
        lanes[static_cast<size_t>(k)].Data[1] = s.Source[1] + c.Done;
      }
      filter->ProcessLanes(lanes.data(), laneCount, static_cast<uint32_t>(count));
      int32_t kept = 0;
      for (int32_t k = 0; k < laneCount; ++k) {
        TCursor c = cursors[static_cast<size_t>(k)];
        TEngineFilterLane lane = lanes[static_cast<size_t>(k)];
        lane.Restart = false;
        c.Done += count;
        if (c.Done == c.Pass->Stretches[c.Stretch].Frames) {
          c.Stretch = nextRendered(*c.Pass, c.Stretch + 1);
          c.Done = 0;
          lane.Restart = true;
          if (c.Stretch == c.Pass->Stretches.size()) continue;
        }
        cursors[static_cast<size_t>(kept)] = c;
        lanes[static_cast<size_t>(kept)] = lane;
        ++kept;
      }
      laneCount = kept;
    }
  }
  for (int32_t k = 0; k < used; ++k) {
    TEngineVoicePass& pass = Stages.Window[static_cast<size_t>(k)];
    for (const TEngineVoiceStretch& stretch : pass.Stretches) FinishStretch(Stages, ClickRemoval, pass, stretch, Buffers);
  }
  Stages.WindowUsed = 0;
  Stages.WindowFiltered = 0;
}
