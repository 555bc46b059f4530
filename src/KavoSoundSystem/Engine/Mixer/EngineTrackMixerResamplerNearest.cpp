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
// The four values are put together in registers: stored one by one and read back as a vector they
// would wait for the stores on every block, as no processor forwards several stores into one load.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t NearestMonoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const int64_t p1 = Advance(position, step), p2 = Advance(p1, step), p3 = Advance(p2, step);
    out.MonoFour(i, NearestFour(_mm_setr_ps(data[FrameOf(position)], data[FrameOf(p1)], data[FrameOf(p2)], data[FrameOf(p3)])));
    position = Advance(p3, step);
  }
  Walk.Position = position;
  Out = out;
  return i;
}

// Whole pairs of stereo frames (lanes: left and right of the first frame, then of the second).
template <class TOutput>
__attribute__((target("avx2"))) uint32_t NearestStereoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    const float* first = data + FrameOf(position) * 2;
    position = Advance(position, step);
    const float* second = data + FrameOf(position) * 2;
    position = Advance(position, step);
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
