#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"

#include <immintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

namespace {

float NearestValue(float V) { return static_cast<float>(static_cast<double>(V) + AddKillDenormal); }

// Four values plus the guard at once on AVX2, in double as NearestValue adds it, so each lane
// gives the plain loop's bits.
__attribute__((target("avx2"))) inline __m128 NearestFour(__m128 Values) {
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(Values), _mm256_set1_pd(static_cast<double>(AddKillDenormal))));
}

// Whole blocks of four mono frames into Out; advances Position past them and returns the frames done.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t NearestMonoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    alignas(16) float values[4];
    for (float& value : values) {
      value = Walk.Data[FrameOf(position)];
      position = Advance(position, Walk.Step);
    }
    out.MonoFour(i, NearestFour(_mm_load_ps(values)));
  }
  Walk.Position = position;
  Out = out;
  return i;
}

// Whole pairs of stereo frames (lanes: left and right of the first frame, then of the second).
template <class TOutput>
__attribute__((target("avx2"))) uint32_t NearestStereoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    const float* first = Walk.Data + FrameOf(position) * 2;
    position = Advance(position, Walk.Step);
    const float* second = Walk.Data + FrameOf(position) * 2;
    position = Advance(position, Walk.Step);
    const __m128 pair = _mm_castpd_ps(
        _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(first)), reinterpret_cast<const double*>(second)));
    out.StereoTwo(i, NearestFour(pair));
  }
  Walk.Position = position;
  Out = out;
  return i;
}

}  // namespace

template <int Channels, class TOutput>
void TEngineTrackMixerResamplerNearest::Render(uint32_t Count, TOutput& Out) {
  if constexpr (Channels == 1) {
    ResampleFrames<1>(
        *Base.Channel, Count, Out, [](const float* frame, int64_t) { return NearestValue(frame[0]); },
        [](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
          return EngineKernels::TakeAvx2() ? NearestMonoAvx2(walk, Count, Out) : 0u;
        });
  } else {
    ResampleFrames<2>(
        *Base.Channel, Count, Out,
        [](const float* frame, int64_t) { return TStereoValue{NearestValue(frame[0]), NearestValue(frame[1])}; },
        [](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
          return EngineKernels::TakeAvx2() ? NearestStereoAvx2(walk, Count, Out) : 0u;
        });
  }
}

KAVO_RESAMPLER_ENTRY_POINTS(TEngineTrackMixerResamplerNearest)
