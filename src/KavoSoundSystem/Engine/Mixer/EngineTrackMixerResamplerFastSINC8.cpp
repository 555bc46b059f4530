/*
 * Instantiates the 8-tap resampler and adds an AVX2 mono kernel that computes four output frames
 * at once. For each block the kernel loads four coefficient rows and four source windows,
 * transposes both so that a lane belongs to one output frame, and sums the products in double. The
 * caller must have checked for AVX2.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC8.h"

#include <immintrin.h>

template class TEngineTrackMixerResamplerFastSINCTemplate<8>;

namespace EngineFastSINC {

namespace {

// Tap k (low half) and tap k + 4 (high half) of four rows of eight, row j in lane j of each half:
// Out[0] holds taps 0|4, Out[1] 1|5, Out[2] 2|6, Out[3] 3|7.
__attribute__((target("avx2"))) inline void TransposeFourRowsOfEight(const __m256 (&Rows)[4], __m256 (&Out)[4]) {
  // These unpacks and shuffles stay within 128-bit halves, which is why taps k and k + 4 share a
  // register.
  const __m256 low01 = _mm256_unpacklo_ps(Rows[0], Rows[1]), high01 = _mm256_unpackhi_ps(Rows[0], Rows[1]);
  const __m256 low23 = _mm256_unpacklo_ps(Rows[2], Rows[3]), high23 = _mm256_unpackhi_ps(Rows[2], Rows[3]);
  Out[0] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
  Out[1] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
  Out[2] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
  Out[3] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
}

// Tap K of the four sums widened to doubles: K below 4 from the low halves, else the high halves.
__attribute__((target("avx2"))) inline __m256d Tap(const __m256 (&Taps)[4], int K) {
  const __m256 pair = Taps[K & 3];
  return _mm256_cvtps_pd(K < 4 ? _mm256_castps256_ps128(pair) : _mm256_extractf128_ps(pair, 1));
}

}  // namespace

// Does whole blocks only and returns the frames done: a Count of 10 gives 8, with Position and Out
// advanced for the remaining 2.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t MonoSums8Avx2(const float* Level, const float* Data, int64_t& Position,
                                                       int64_t Step, TOutput& Out, uint32_t Count) {
  using namespace EngineTrackMixerResamplerDetail;
  TOutput out = Out;
  const __m256d guard = _mm256_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal));
  int64_t position = Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    __m256 rows[4], frames[4];
    for (int j = 0; j < 4; ++j) {
      // The top 12 of the 32 fraction bits pick one of 4096 rows: a fraction of one half gives row
      // 2048, at float 16384.
      rows[j] = _mm256_loadu_ps(Level + static_cast<size_t>(FractionOf(position) >> 20) * 8);
      // The window runs from four frames before the position's frame to three after it, so all
      // eight must be readable.
      frames[j] = _mm256_loadu_ps(Data + FrameOf(position) - 4);
      position = Advance(position, Step);
    }
    __m256 coefficients[4], values[4];
    TransposeFourRowsOfEight(rows, coefficients);
    TransposeFourRowsOfEight(frames, values);
    __m256d sum = _mm256_mul_pd(Tap(coefficients, 0), Tap(values, 0));
    // A product of two singles is exact in double, so only the additions round; changing the tap
    // order could change the last bits.
    for (int k = 1; k < 8; ++k) sum = _mm256_add_pd(sum, _mm256_mul_pd(Tap(coefficients, k), Tap(values, k)));
    out.MonoFour(i, _mm256_cvtpd_ps(_mm256_add_pd(sum, guard)));
  }
  Position = position;
  Out = out;
  return i;
}

// The template body is visible only here, so each output type used elsewhere needs its own
// instantiation.
template uint32_t MonoSums8Avx2(const float*, const float*, int64_t&, int64_t, EngineTrackMixerOutputs::TStoreOutput&,
                                uint32_t);
template uint32_t MonoSums8Avx2(const float*, const float*, int64_t&, int64_t, EngineTrackMixerOutputs::TMixOutput&,
                                uint32_t);
template uint32_t MonoSums8Avx2(const float*, const float*, int64_t&, int64_t,
                                EngineTrackMixerOutputs::TConstantOutput&, uint32_t);
template uint32_t MonoSums8Avx2(const float*, const float*, int64_t&, int64_t, EngineTrackMixerOutputs::TRampOutput&,
                                uint32_t);

}  // namespace EngineFastSINC
