#include "Engine/Mixer/EngineTrackMixerAmplifier.h"

#include <immintrin.h>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineTrackMixerMixer.h"
#include "Engine/Mixer/EngineTrackMixerResampler.h"

using EngineFunctions::KillDenormal;
using EngineTrackMixerOutputs::AmplifiedFour;
using EngineTrackMixerOutputs::Amplify;
using EngineTrackMixerOutputs::MixedFour;

namespace {

// Four values of Block amplified in place.
__attribute__((target("avx2"))) inline void AmplifyFour(float* Block, __m128 Volumes) {
  _mm_storeu_ps(Block, AmplifiedFour(_mm_loadu_ps(Block), Volumes));
}

// Whole blocks of four frames at a constant volume on AVX2, amplified in place; returns the frames
// done.
__attribute__((target("avx2"))) uint32_t ConstantFours(float* Block, float Volume, uint32_t Count) {
  const __m128 volumes = _mm_set1_ps(Volume);
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) AmplifyFour(Block + i, volumes);
  return i;
}

// One side at a constant volume, amplified in place.
void AmplifierConstant(float* Block, float Volume, uint32_t Count) {
  uint32_t i = EngineKernels::TakeAvx2() ? ConstantFours(Block, Volume, Count) : 0;
  for (; i < Count; ++i) Block[i] = Amplify(Block[i], Volume);
}

// Four values of Block amplified and added into Mix as MixerAdd adds them; Block is only read.
__attribute__((target("avx2"))) inline void AmplifyFourInto(float* Mix, const float* Block, __m128 Volumes) {
  _mm_storeu_ps(Mix, MixedFour(_mm_loadu_ps(Mix), AmplifiedFour(_mm_loadu_ps(Block), Volumes)));
}

// Whole blocks of four frames at a constant volume on AVX2, added into Mix; returns the frames done.
__attribute__((target("avx2"))) uint32_t ConstantFoursInto(float* Mix, const float* Block, float Volume, uint32_t Count) {
  const __m128 volumes = _mm_set1_ps(Volume);
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) AmplifyFourInto(Mix + i, Block + i, volumes);
  return i;
}

// One side at a constant volume, each amplified value added into Mix as the mixing stage adds it.
void AmplifierConstantInto(float* Mix, const float* Block, float Volume, uint32_t Count) {
  uint32_t i = EngineKernels::TakeAvx2() ? ConstantFoursInto(Mix, Block, Volume, Count) : 0;
  for (; i < Count; ++i) Mix[i] = MixerAdd(Mix[i], Amplify(Block[i], Volume));
}

// Whole blocks of four ramped frames on AVX2; returns the frames done. The two volumes step
// together in one register, each lane adding its step in single precision exactly as the plain
// loop does, one frame after the other; only the amplifying of the four frames then runs side by
// side, so the bits are the plain loop's. Into: the amplified values go into MixLeft and MixRight
// (the blocks are only read); else back into the blocks. The steps' chain bounds the loop, and
// the mixing then costs next to nothing beside it.
template <bool Into>
__attribute__((target("avx2"))) uint32_t RampFours(float* Left, float* Right, float* MixLeft, float* MixRight,
                                                   float& VolumeLeft, float& VolumeRight, float StepLeft,
                                                   float StepRight, uint32_t Count) {
  __m128 volume = _mm_setr_ps(VolumeLeft, VolumeRight, 0.0f, 0.0f);
  const __m128 step = _mm_setr_ps(StepLeft, StepRight, 0.0f, 0.0f);
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    __m128 lefts, rights;
    EngineTrackMixerOutputs::RampFour(volume, step, lefts, rights);
    if constexpr (Into) {
      AmplifyFourInto(MixLeft + i, Left + i, lefts);
      AmplifyFourInto(MixRight + i, Right + i, rights);
    } else {
      AmplifyFour(Left + i, lefts);
      AmplifyFour(Right + i, rights);
    }
  }
  VolumeLeft = EngineTrackMixerOutputs::LeftOf(volume);
  VolumeRight = EngineTrackMixerOutputs::RightOf(volume);
  return i;
}

// One side at a constant volume, amplified in place (Mix null) or added into Mix.
void ConstantSide(float* Mix, float* Block, float Volume, uint32_t Count) {
  if (Mix != nullptr)
    AmplifierConstantInto(Mix, Block, Volume, Count);
  else
    AmplifierConstant(Block, Volume, Count);
}

// The ramping stage over the voice's two blocks: amplified in place, or (Into) each amplified
// value added into MixLeft and MixRight and the blocks left as they were but for their last frame.
template <bool Into>
void RampingPass(TEngineChannel& voice, const TChannelBuffers& Buffers, uint32_t Count, float* MixLeft,
                 float* MixRight) {
  float volumeLeft = voice.CurrentVolumeLeft;
  float volumeRight = voice.CurrentVolumeRight;
  float stepLeft = voice.RampStepLeft;
  float stepRight = voice.RampStepRight;
  KillDenormal(volumeLeft);
  KillDenormal(volumeRight);
  KillDenormal(stepLeft);
  KillDenormal(stepRight);
  // Copies whose address is never taken, so the loop keeps them in registers instead of storing
  // and reloading them around every store to the buffers.
  float vl = volumeLeft;
  float vr = volumeRight;
  const float sl = stepLeft;
  const float sr = stepRight;
  float* left = Buffers[0];
  float* right = Buffers[1];
  if (sl == 0.0f && sr == 0.0f) {
    // A ramp that does not move: adding 0 leaves each volume as it is (a -0 turns +0, which
    // amplifies to the same sums), so the constant stage's vectorised loop gives the same bits.
    ConstantSide(MixLeft, left, vl + sl, Count);
    ConstantSide(MixRight, right, vr + sr, Count);
    if (Count > 0) {
      vl += sl;
      vr += sr;
    }
  } else {
    // The ramp steps are single additions: the sum of two floats rounded once to float is what
    // the sum taken in double and then rounded to float gives (double carries more than twice
    // float's precision), and the shorter chain is what bounds this loop.
    uint32_t i = 0;
    if (EngineKernels::TakeAvx2())
      i = RampFours<Into>(left, right, MixLeft, MixRight, vl, vr, sl, sr, Count);
    for (; i < Count; ++i) {
      vl += sl;
      vr += sr;
      if constexpr (Into) {
        MixLeft[i] = MixerAdd(MixLeft[i], Amplify(left[i], vl));
        MixRight[i] = MixerAdd(MixRight[i], Amplify(right[i], vr));
      } else {
        left[i] = Amplify(left[i], vl);
        right[i] = Amplify(right[i], vr);
      }
    }
  }
  if (Into && Count > 0) {
    left[Count - 1] = Amplify(left[Count - 1], vl);
    right[Count - 1] = Amplify(right[Count - 1], vr);
  }
  voice.CurrentVolumeLeft = vl;
  voice.CurrentVolumeRight = vr;
}

// The constant stage: amplified in place (Mix null), or added into MixLeft and MixRight with
// the blocks' last frame amplified.
void ConstantPass(const TEngineChannel& voice, const TChannelBuffers& Buffers, uint32_t Count, float* MixLeft,
                  float* MixRight) {
  float volumeLeft = voice.CurrentVolumeLeft;
  float volumeRight = voice.CurrentVolumeRight;
  KillDenormal(volumeLeft);
  KillDenormal(volumeRight);
  ConstantSide(MixLeft, Buffers[0], volumeLeft, Count);
  ConstantSide(MixRight, Buffers[1], volumeRight, Count);
  if (MixLeft == nullptr || Count == 0) return;
  Buffers[0][Count - 1] = Amplify(Buffers[0][Count - 1], volumeLeft);
  Buffers[1][Count - 1] = Amplify(Buffers[1][Count - 1], volumeRight);
}

}  // namespace

void TEngineTrackMixerAmplifier::ProcessInto(uint32_t Count, float* Left, float* Right) {
  Process(Count);
  const float* left = (*Base.Buffers)[0];
  const float* right = (*Base.Buffers)[1];
  for (uint32_t i = 0; i < Count; ++i) {
    Left[i] = MixerAdd(Left[i], left[i]);
    Right[i] = MixerAdd(Right[i], right[i]);
  }
}

void TEngineTrackMixerAmplifierNoRamping::Process(uint32_t Count) {
  ConstantPass(*Base.Channel, *Base.Buffers, Count, nullptr, nullptr);
}

void TEngineTrackMixerAmplifierNoRamping::ProcessInto(uint32_t Count, float* Left, float* Right) {
  ConstantPass(*Base.Channel, *Base.Buffers, Count, Left, Right);
}

void TEngineTrackMixerAmplifierRamping::Process(uint32_t Count) {
  RampingPass<false>(*Base.Channel, *Base.Buffers, Count, nullptr, nullptr);
}

void TEngineTrackMixerAmplifierRamping::ProcessInto(uint32_t Count, float* Left, float* Right) {
  RampingPass<true>(*Base.Channel, *Base.Buffers, Count, Left, Right);
}

void TEngineTrackMixerAmplifierNoRamping::PrepareMix(TEngineVoiceMix& Mix) const {
  Mix.Gain = TEngineVoiceMix::TGain::Constant;
  Mix.VolumeLeft = Base.Channel->CurrentVolumeLeft;
  Mix.VolumeRight = Base.Channel->CurrentVolumeRight;
  KillDenormal(Mix.VolumeLeft);
  KillDenormal(Mix.VolumeRight);
}

// As RampingPass: a ramp that does not move is the constant stage at its volumes plus the (zero)
// steps, which the voice then keeps.
void TEngineTrackMixerAmplifierRamping::PrepareMix(TEngineVoiceMix& Mix) const {
  const TEngineChannel& voice = *Base.Channel;
  Mix.VolumeLeft = voice.CurrentVolumeLeft;
  Mix.VolumeRight = voice.CurrentVolumeRight;
  Mix.StepLeft = voice.RampStepLeft;
  Mix.StepRight = voice.RampStepRight;
  KillDenormal(Mix.VolumeLeft);
  KillDenormal(Mix.VolumeRight);
  KillDenormal(Mix.StepLeft);
  KillDenormal(Mix.StepRight);
  Mix.Gain = TEngineVoiceMix::TGain::Ramp;
  if (Mix.StepLeft == 0.0f && Mix.StepRight == 0.0f) {
    Mix.Gain = TEngineVoiceMix::TGain::Constant;
    Mix.VolumeLeft += Mix.StepLeft;
    Mix.VolumeRight += Mix.StepRight;
  }
}

void TEngineTrackMixerAmplifierRamping::TakeMix(const TEngineVoiceMix& Mix) {
  Base.Channel->CurrentVolumeLeft = Mix.VolumeLeft;
  Base.Channel->CurrentVolumeRight = Mix.VolumeRight;
}
