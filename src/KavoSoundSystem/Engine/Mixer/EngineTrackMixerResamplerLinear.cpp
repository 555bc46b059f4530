#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"

#include <immintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;
using EngineConstants::PositionFraction;

namespace {

// The weight of the next frame: the fraction rounded to a Single, in frames.
double LinearWeight(int64_t Position) { return static_cast<float>(FractionOf(Position)) * PositionFraction; }

// a + (b - a) f in double, before its rounding.
double LinearBlend(float A, float B, double F) {
  const double a = A;
  return a + (static_cast<double>(B) - a) * F;
}

// Four output values at once on AVX2, value k in lane k: each lane forms a + (b - a) f (+ the
// guard) in double with the operations and the order of LinearBlend, the weight being the Single
// LinearWeight gives (the fraction's exact double rounded to a Single is the Single of the
// fraction; the scaling by 2^-32 is exact), so every lane gives the plain loop's bits. The target
// names AVX2 only: fused multiply-adds would round differently.
// WithGuard: the mono kernel's guard is added; the stereo kernel adds nothing (not even 0, which
// would turn a -0 into +0).
template <bool WithGuard>
__attribute__((target("avx2"))) inline __m128 LinearFour(const double* A, const double* B, const double* F) {
  const __m256d a = _mm256_loadu_pd(A);
  const __m256d f = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_loadu_pd(F))),
                                  _mm256_set1_pd(static_cast<double>(PositionFraction)));
  const __m256d blend = _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(B), a), f));
  if constexpr (WithGuard) return _mm256_cvtpd_ps(_mm256_add_pd(blend, _mm256_set1_pd(static_cast<double>(AddKillDenormal))));
  return _mm256_cvtpd_ps(blend);
}

// Whole blocks of four mono frames into Out; advances Position past them and returns the frames
// done.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t LinearMonoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    double a[4], b[4], f[4];
    for (int k = 0; k < 4; ++k) {
      const float* frame = Walk.Data + FrameOf(position);
      a[k] = frame[0];
      b[k] = frame[1];
      f[k] = static_cast<double>(FractionOf(position));
      position = Advance(position, Walk.Step);
    }
    out.MonoFour(i, LinearFour<true>(a, b, f));
  }
  Walk.Position = position;
  Out = out;
  return i;
}

// Whole pairs of stereo frames (lanes: left and right of the first frame, then of the second),
// without the guard, as the plain stereo kernel.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t LinearStereoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    double a[4], b[4], f[4];
    for (int k = 0; k < 2; ++k) {
      const float* frame = Walk.Data + FrameOf(position) * 2;
      a[2 * k] = frame[0];
      a[2 * k + 1] = frame[1];
      b[2 * k] = frame[2];
      b[2 * k + 1] = frame[3];
      f[2 * k] = f[2 * k + 1] = static_cast<double>(FractionOf(position));
      position = Advance(position, Walk.Step);
    }
    out.StereoTwo(i, LinearFour<false>(a, b, f));
  }
  Walk.Position = position;
  Out = out;
  return i;
}

}  // namespace

// Stereo adds no denormal guard.
template <int Channels, class TOutput>
void TEngineTrackMixerResamplerLinear::Render(uint32_t Count, TOutput& Out) {
  if constexpr (Channels == 1) {
    ResampleFrames<1>(
        *Base.Channel, Count, Out,
        [](const float* frame, int64_t position) {
          return static_cast<float>(LinearBlend(frame[0], frame[1], LinearWeight(position)) + AddKillDenormal);
        },
        [](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
          return EngineKernels::TakeAvx2() ? LinearMonoAvx2(walk, Count, Out) : 0u;
        });
  } else {
    ResampleFrames<2>(
        *Base.Channel, Count, Out,
        [](const float* frame, int64_t position) {
          const double f = LinearWeight(position);
          return TStereoValue{static_cast<float>(LinearBlend(frame[0], frame[2], f)),
                              static_cast<float>(LinearBlend(frame[1], frame[3], f))};
        },
        [](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
          return EngineKernels::TakeAvx2() ? LinearStereoAvx2(walk, Count, Out) : 0u;
        });
  }
}

KAVO_RESAMPLER_ENTRY_POINTS(TEngineTrackMixerResamplerLinear)
