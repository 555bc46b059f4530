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

// Whole blocks of four mono frames from Index; advances Position past them and returns the index
// of the first frame left over.
__attribute__((target("avx2"))) uint32_t LinearMonoAvx2(const float* D, int64_t& Position, int64_t Step, float* Left,
                                                       float* Right, uint32_t Index, uint32_t Count) {
  for (; Index + 4 <= Count; Index += 4) {
    double a[4], b[4], f[4];
    for (int k = 0; k < 4; ++k) {
      const float* frame = D + FrameOf(Position);
      a[k] = frame[0];
      b[k] = frame[1];
      f[k] = static_cast<double>(FractionOf(Position));
      Position = Advance(Position, Step);
    }
    const __m128 out = LinearFour<true>(a, b, f);
    _mm_storeu_ps(Left + Index, out);
    _mm_storeu_ps(Right + Index, out);
  }
  return Index;
}

// Whole pairs of stereo frames from Index (lanes: left and right of the first frame, then of the
// second), without the guard, as the plain stereo kernel.
__attribute__((target("avx2"))) uint32_t LinearStereoAvx2(const float* D, int64_t& Position, int64_t Step,
                                                         float* Left, float* Right, uint32_t Index, uint32_t Count) {
  for (; Index + 2 <= Count; Index += 2) {
    double a[4], b[4], f[4];
    for (int k = 0; k < 2; ++k) {
      const float* frame = D + FrameOf(Position) * 2;
      a[2 * k] = frame[0];
      a[2 * k + 1] = frame[1];
      b[2 * k] = frame[2];
      b[2 * k + 1] = frame[3];
      f[2 * k] = f[2 * k + 1] = static_cast<double>(FractionOf(Position));
      Position = Advance(Position, Step);
    }
    alignas(16) float out[4];
    _mm_store_ps(out, LinearFour<false>(a, b, f));
    Left[Index] = out[0];
    Right[Index] = out[1];
    Left[Index + 1] = out[2];
    Right[Index + 1] = out[3];
  }
  return Index;
}

}  // namespace

void TEngineTrackMixerResamplerLinear::ResampleMono(uint32_t Count) {
  const auto blocks = [](TResampleWalk& walk, uint32_t Count) -> uint32_t {
    if (!ProcessorHasAvx2()) return 0;
    return LinearMonoAvx2(walk.Data, walk.Position, walk.Step, walk.Left, walk.Right, 0, Count);
  };
  ResampleFrames<1>(
      Base, Count,
      [](const float* frame, int64_t position) {
        return static_cast<float>(LinearBlend(frame[0], frame[1], LinearWeight(position)) + AddKillDenormal);
      },
      blocks);
}

// Stereo adds no denormal guard.
void TEngineTrackMixerResamplerLinear::ResampleStereo(uint32_t Count) {
  const auto blocks = [](TResampleWalk& walk, uint32_t Count) -> uint32_t {
    if (!ProcessorHasAvx2()) return 0;
    return LinearStereoAvx2(walk.Data, walk.Position, walk.Step, walk.Left, walk.Right, 0, Count);
  };
  ResampleFrames<2>(
      Base, Count,
      [](const float* frame, int64_t position) {
        const double f = LinearWeight(position);
        return TStereoValue{static_cast<float>(LinearBlend(frame[0], frame[2], f)),
                            static_cast<float>(LinearBlend(frame[1], frame[3], f))};
      },
      blocks);
}
