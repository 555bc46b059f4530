#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"

#include <immintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;
using EngineConstants::PositionFraction;

namespace {

// The fraction of Position rounded to a Single.
inline float FractionSingle(int64_t Position) { return static_cast<float>(FractionOf(Position)); }

// The weight of the next frame: the fraction rounded to a Single, in frames.
double LinearWeight(int64_t Position) { return FractionSingle(Position) * PositionFraction; }

// a + (b - a) f in double, before its rounding.
double LinearBlend(float A, float B, double F) {
  const double a = A;
  return a + (static_cast<double>(B) - a) * F;
}

// Four output values at once on AVX2, value k in lane k: each lane forms a + (b - a) f (+ the
// guard) in double with the operations and the order of LinearBlend, the weight being the Single
// LinearWeight gives (the fraction rounded to a Single, then scaled by 2^-32, which is exact), so
// every lane gives the plain loop's bits. The target names AVX2 only: fused multiply-adds would
// round differently.
// WithGuard: the mono kernel's guard is added; the stereo kernel adds nothing (not even 0, which
// would turn a -0 into +0).
template <bool WithGuard>
__attribute__((target("avx2"))) inline __m128 LinearFour(__m128 A, __m128 B, __m128 Fractions) {
  const __m256d a = _mm256_cvtps_pd(A);
  const __m256d f = _mm256_mul_pd(_mm256_cvtps_pd(Fractions), _mm256_set1_pd(static_cast<double>(PositionFraction)));
  const __m256d blend = _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(B), a), f));
  if constexpr (WithGuard) return _mm256_cvtpd_ps(_mm256_add_pd(blend, _mm256_set1_pd(static_cast<double>(AddKillDenormal))));
  return _mm256_cvtpd_ps(blend);
}

// The two floats at V in the low lanes.
inline __m128 LoadTwo(const float* V) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(V))); }

// Whole blocks of four mono frames into Out; advances Position past them and returns the frames
// done. The lanes are put together in registers: values stored one by one and read back as a
// vector would wait for the stores on every block, as no processor forwards several stores into
// one load.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t LinearMonoAvx2(TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const int64_t p1 = Advance(position, step), p2 = Advance(p1, step), p3 = Advance(p2, step);
    // (a, b) of frames 0 and 1, then of 2 and 3; then the a and the b of the four.
    const __m128 pairs01 = _mm_movelh_ps(LoadTwo(data + FrameOf(position)), LoadTwo(data + FrameOf(p1)));
    const __m128 pairs23 = _mm_movelh_ps(LoadTwo(data + FrameOf(p2)), LoadTwo(data + FrameOf(p3)));
    const __m128 a = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 f = _mm_setr_ps(FractionSingle(position), FractionSingle(p1), FractionSingle(p2), FractionSingle(p3));
    out.MonoFour(i, LinearFour<true>(a, b, f));
    position = Advance(p3, step);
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
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    const int64_t next = Advance(position, step);
    // Each frame's left and right, then its neighbour's.
    const __m128 first = _mm_loadu_ps(data + FrameOf(position) * 2);
    const __m128 second = _mm_loadu_ps(data + FrameOf(next) * 2);
    const float f0 = FractionSingle(position), f1 = FractionSingle(next);
    out.StereoTwo(i, LinearFour<false>(_mm_movelh_ps(first, second), _mm_movehl_ps(second, first),
                                       _mm_setr_ps(f0, f0, f1, f1)));
    position = Advance(next, step);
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
