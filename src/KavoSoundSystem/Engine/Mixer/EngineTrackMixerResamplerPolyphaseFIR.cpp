#include "Engine/Mixer/EngineTrackMixerResamplerPolyphaseFIR.h"

#include "Engine/Mixer/EngineResampling.h"

#include <immintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

namespace {

// c[0] x[0] + c[1] x[S] + ... + c[7] x[7S] + K, summed in tap order in double.
template <int Stride>
float Fir(const float* c, const float* x) {
  double sum = static_cast<double>(c[0]) * x[0];
  for (int j = 1; j < 8; ++j) sum += static_cast<double>(c[j]) * x[j * Stride];
  return static_cast<float>(sum + static_cast<double>(AddKillDenormal));
}

// Four mono frames at once, frame k of the block in lane k: each lane sums its eight products in
// tap order, as Fir<1> does, and a product of two floats is exact in double, so every lane gives
// Fir<1>'s result to the bit. Fused multiply-adds would round differently: the target names AVX2
// only. Renders the whole blocks of four into Out, advances the walk's position past them and
// returns the frames done.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t PolyphaseMonoAvx2(const EngineResampling::TEnginePolyphaseFirSubArray* Table,
                                                          TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  TOutput out = Out;
  const float* D = Walk.Data;
  int64_t Position = Walk.Position;
  const int64_t Step = Walk.Step;
  uint32_t Index = 0;
  for (; Index + 4 <= Count; Index += 4) {
    __m256d low[4];
    __m256d high[4];
    for (int k = 0; k < 4; ++k) {
      const __m256 c = _mm256_loadu_ps(Table[FractionOf(Position) >> 20].C);
      const __m256 x = _mm256_loadu_ps(D + FrameOf(Position) - 3);
      low[k] = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
      high[k] = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
      Position = Advance(Position, Step);
    }
    // Rows (one frame's four products) into columns (one tap across the four frames).
    __m256d sum = _mm256_setzero_pd();
    bool first = true;
    for (__m256d* rows : {low, high}) {
      const __m256d t0 = _mm256_unpacklo_pd(rows[0], rows[1]);
      const __m256d t1 = _mm256_unpackhi_pd(rows[0], rows[1]);
      const __m256d t2 = _mm256_unpacklo_pd(rows[2], rows[3]);
      const __m256d t3 = _mm256_unpackhi_pd(rows[2], rows[3]);
      const __m256d tap0 = _mm256_permute2f128_pd(t0, t2, 0x20);
      sum = first ? tap0 : _mm256_add_pd(sum, tap0);
      first = false;
      sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t1, t3, 0x20));
      sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t0, t2, 0x31));
      sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    out.MonoFour(Index, _mm256_cvtpd_ps(_mm256_add_pd(sum, _mm256_set1_pd(static_cast<double>(AddKillDenormal)))));
  }
  Walk.Position = Position;
  Out = out;
  return Index;
}

}  // namespace

const EngineResampling::TEnginePolyphaseFirSubArray* PolyphaseTableForStep(int64_t Step) {
  EngineResampling::TEnginePolyphaseFir& tables = EngineResampling::PolyphaseFIR();
  if (Step >= EngineConstants::PolyphaseValueAB && Step <= EngineConstants::PolyphaseValueAA)
    return tables.WideTable.data();
  if (Step >= EngineConstants::PolyphaseValueBB && Step <= EngineConstants::PolyphaseValueBA)
    return tables.MidTable.data();
  return tables.NarrowTable.data();
}

template <int Channels, class TOutput>
void TEngineTrackMixerResamplerPolyphaseFIR::Render(uint32_t Count, TOutput& Out) {
  const EngineResampling::TEnginePolyphaseFirSubArray* table = PolyphaseTableForStep(Base.Channel->SampleStep);
  if constexpr (Channels == 1) {
    ResampleFrames<1>(
        *Base.Channel, Count, Out,
        [table](const float* frame, int64_t position) { return Fir<1>(table[FractionOf(position) >> 20].C, frame - 3); },
        [table](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
          return EngineKernels::TakeAvx2() ? PolyphaseMonoAvx2(table, walk, Count, Out) : 0u;
        });
  } else {
    ResampleFrames<2>(*Base.Channel, Count, Out, [table](const float* frame, int64_t position) {
      const float* c = table[FractionOf(position) >> 20].C;
      return TStereoValue{Fir<2>(c, frame - 3 * 2), Fir<2>(c, frame - 3 * 2 + 1)};
    });
  }
}

KAVO_RESAMPLER_ENTRY_POINTS(TEngineTrackMixerResamplerPolyphaseFIR)
