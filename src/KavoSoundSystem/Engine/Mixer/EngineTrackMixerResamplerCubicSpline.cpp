#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"

#include "Engine/Mixer/EngineResampling.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <vector>

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

namespace {

// w0 x[-S] + w1 x[0] + w2 x[S] + w3 x[2S] + K, in double.
template <int Stride>
float Cubic(const float* w, const float* x) {
  return static_cast<float>(static_cast<double>(w[0]) * x[-Stride] + static_cast<double>(w[1]) * x[0] +
                            static_cast<double>(w[2]) * x[Stride] + static_cast<double>(w[3]) * x[2 * Stride] +
                            static_cast<double>(AddKillDenormal));
}

// The weights of two fractions (the top 16 bits of each, e in 0..65535), frame a in the low lane:
// the cubic spline table's rows, computed as the table computes them, so that no table row has to
// come from memory. The four rows are returned as double pairs, each weight rounded to float first.
inline void CubicWeightPair(uint32_t Ea, uint32_t Eb, __m128d W[4]) {
  const __m128d t = _mm_mul_pd(_mm_set_pd(static_cast<double>(Eb), static_cast<double>(Ea)), _mm_set1_pd(1.0 / 65536.0));
  const __m128d t2 = _mm_mul_pd(t, t);
  const __m128d t3 = _mm_mul_pd(t2, t);
  const auto k = [](double v) { return _mm_set1_pd(v); };
  const auto asFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
  W[0] = asFloat(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(k(-0.5), t3), t2), _mm_mul_pd(k(0.5), t)));
  W[1] = asFloat(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(k(1.5), t3), _mm_mul_pd(k(2.5), t2)), k(1.0)));
  W[2] = asFloat(_mm_add_pd(_mm_add_pd(_mm_mul_pd(k(-1.5), t3), _mm_mul_pd(k(2.0), t2)), _mm_mul_pd(k(0.5), t)));
  W[3] = asFloat(_mm_sub_pd(_mm_mul_pd(k(0.5), t3), _mm_mul_pd(k(0.5), t2)));
}

// Two mono frames at once, frame a in the low lane and frame b in the high one: each lane sums
// its four products in double in the same order as Cubic<1>, so the results are Cubic<1>'s.
inline void CubicPairComputed(uint32_t Ea, const float* Xa, uint32_t Eb, const float* Xb, float* Out) {
  __m128d w[4];
  CubicWeightPair(Ea, Eb, w);
  const __m128 xa = _mm_loadu_ps(Xa - 1);
  const __m128 xb = _mm_loadu_ps(Xb - 1);
  const __m128 x01 = _mm_unpacklo_ps(xa, xb);
  const __m128 x23 = _mm_unpackhi_ps(xa, xb);
  const __m128d p0 = _mm_mul_pd(w[0], _mm_cvtps_pd(x01));
  const __m128d p1 = _mm_mul_pd(w[1], _mm_cvtps_pd(_mm_movehl_ps(x01, x01)));
  const __m128d p2 = _mm_mul_pd(w[2], _mm_cvtps_pd(x23));
  const __m128d p3 = _mm_mul_pd(w[3], _mm_cvtps_pd(_mm_movehl_ps(x23, x23)));
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(p0, p1), p2), p3),
                                 _mm_set1_pd(static_cast<double>(AddKillDenormal)));
  _mm_storel_pi(reinterpret_cast<__m64*>(Out), _mm_cvtpd_ps(sum));
}

// Four mono frames at once, frame k of the block in lane k. Every weight is a polynomial in
// t = e / 65536 whose terms and partial sums are all dyadic numbers of at most 51 significant bits,
// so double arithmetic computes each weight exactly, in any order and in any factored form: the
// lanes take the factored forms (fewest dependent steps), round each weight to float as the table
// does, and sum their four products in double in Cubic<1>'s order, so every lane gives Cubic<1>'s
// result to the bit. Renders the whole blocks of four from frame Index on into Out, advances the
// walk's position past them and returns the frame after the last block.
__attribute__((target("avx2"))) inline __m256d CubicSplat(double V) { return _mm256_set1_pd(V); }
__attribute__((target("avx2"))) inline __m256d CubicAsFloat(__m256d V) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(V)); }
// 1 + t of four positions, t the top 16 bits of each lane's fraction over 65536 (exact): those bits
// put into the mantissa of 1.0, with no scalar work and no conversion.
__attribute__((target("avx2"))) inline __m256d CubicOnePlusT4(__m256i Positions) {
  const __m256i top = _mm256_and_si256(Positions, _mm256_set1_epi64x(0xFFFF0000));
  return _mm256_castsi256_pd(_mm256_or_si256(_mm256_slli_epi64(top, 20), _mm256_set1_epi64x(0x3FF0000000000000)));
}
// The four weights of four fractions given as 1 + t, each rounded to float: with u = 1 - t,
// w0 = -t u^2 / 2, w1 = u (1 + t - 3 t^2 / 2), w2 = t (1 + u - 3 u^2 / 2), w3 = -t^2 u / 2 (the
// spline's rows; -t / 2 is formed as 1/2 - (1 + t) / 2 so that t = 0 gives +0 as the table has).
__attribute__((target("avx2"))) inline void CubicWeights4(__m256d OnePlusT, __m256d W[4]) {
  const auto k = CubicSplat;
  const __m256d t = _mm256_sub_pd(OnePlusT, k(1.0));
  const __m256d u = _mm256_sub_pd(k(2.0), OnePlusT);
  const __m256d halfMinusT = _mm256_sub_pd(k(0.5), _mm256_mul_pd(k(0.5), OnePlusT));
  W[0] = CubicAsFloat(_mm256_mul_pd(halfMinusT, _mm256_mul_pd(u, u)));
  W[1] = CubicAsFloat(_mm256_mul_pd(u, _mm256_sub_pd(OnePlusT, _mm256_mul_pd(_mm256_mul_pd(k(1.5), t), t))));
  W[2] = CubicAsFloat(
      _mm256_mul_pd(t, _mm256_sub_pd(_mm256_sub_pd(k(3.0), OnePlusT), _mm256_mul_pd(_mm256_mul_pd(k(1.5), u), u))));
  W[3] = CubicAsFloat(_mm256_mul_pd(halfMinusT, _mm256_mul_pd(t, u)));
}

template <class TOutput>
__attribute__((target("avx2"))) uint32_t CubicMonoAvx2Blocks(TResampleWalk& Walk, uint32_t Index, uint32_t Count,
                                                             TOutput& Out) {
  const auto k = CubicSplat;
  TOutput out = Out;
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  // The four lanes' positions, walked beside the scalar one (the same wrapping 64-bit sums).
  const int64_t second = Advance(position, step), third = Advance(second, step);
  __m256i positions = _mm256_setr_epi64x(position, second, third, Advance(third, step));
  const __m256i blockStep = _mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(step) * 4u));
  // Each block's weights are formed one block ahead, while the block before is summed: their
  // long path then no longer holds up the block's sum.
  __m256d w[4];
  CubicWeights4(CubicOnePlusT4(positions), w);
  uint32_t index = Index;
  for (; index + 4 <= Count; index += 4) {
    __m128 x[4];
    for (int f = 0; f < 4; ++f) {
      x[f] = _mm_loadu_ps(data + FrameOf(position) - 1);
      position = Advance(position, step);
    }
    // Rows (one frame's four values) into columns (one tap across the four frames).
    _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
    positions = _mm256_add_epi64(positions, blockStep);
    __m256d next[4];
    CubicWeights4(CubicOnePlusT4(positions), next);
    __m256d sum = _mm256_mul_pd(w[0], _mm256_cvtps_pd(x[0]));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w[1], _mm256_cvtps_pd(x[1])));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w[2], _mm256_cvtps_pd(x[2])));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(w[3], _mm256_cvtps_pd(x[3])));
    out.MonoFour(index, _mm256_cvtpd_ps(_mm256_add_pd(sum, k(static_cast<double>(AddKillDenormal)))));
    for (int j = 0; j < 4; ++j) w[j] = next[j];
  }
  Walk.Position = position;
  Out = out;
  return index;
}

// A stretch of values kept for the output: aligned, so that each four are stored and read back
// whole (a load that one store of the same four forwards).
struct TCubicChunk {
  float* Values;
  __attribute__((target("avx2"))) void MonoFour(uint32_t I, __m128 V) { _mm_store_ps(Values + I, V); }
};

// The four-wide mono form into Out. An output that amplifies or mixes takes the values a stretch
// of up to 64 frames at a time, once they are all formed: each frame's path from its weights to the
// mix is then two short ones instead of one long one, so many more frames are in flight at once.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t CubicMonoAvx2(TResampleWalk& Walk, uint32_t Index, uint32_t Count,
                                                       TOutput& Out) {
  if constexpr (std::is_same_v<TOutput, EngineTrackMixerOutputs::TStoreOutput>) {
    return CubicMonoAvx2Blocks(Walk, Index, Count, Out);
  } else {
    constexpr uint32_t Stretch = 64;
    alignas(16) float values[Stretch];
    TCubicChunk chunk{values};
    TOutput out = Out;
    uint32_t index = Index;
    while (Count - index >= 4) {
      const uint32_t frames = std::min(Stretch, (Count - index) & ~3u);
      CubicMonoAvx2Blocks(Walk, 0, frames, chunk);
      for (uint32_t f = 0; f < frames; f += 4) out.MonoFour(index + f, _mm_load_ps(values + f));
      index += frames;
    }
    Out = out;
    return index;
  }
}

// Eight mono frames at once in 512-bit registers: each lane forms its weights with
// CubicWeightPair's operations in the same order (exact, as the four-wide form's are) and sums as
// Cubic<1> does, so every lane again gives Cubic<1>'s result to the bit (the build never contracts
// a multiply and an add into one rounding). Renders the whole blocks of eight from frame Index on, advances the walk's position
// past them and returns the frame after the last block.
__attribute__((target("avx512f"))) inline __m512d CubicSplat8(double V) { return _mm512_set1_pd(V); }
__attribute__((target("avx512f"))) inline __m512d CubicAsFloat8(__m512d V) {
  return EngineTrackMixerOutputs::WidenedEight(EngineTrackMixerOutputs::RoundedEight(V));
}
// Eight fractions' top 16 bits as doubles (exact), put together in registers: stored one by one
// and read back as a vector they would wait for the stores on every block (the zeroing form
// converts every lane, as WidenedEight does).
__attribute__((target("avx512f"))) inline __m512d CubicFractions8(const int (&E)[8]) {
  return _mm512_maskz_cvtepi32_pd(0xFF, _mm256_setr_epi32(E[0], E[1], E[2], E[3], E[4], E[5], E[6], E[7]));
}
// One tap's values across the eight frames, frames 0-3 from Low and 4-7 from High, in double.
__attribute__((target("avx512f"))) inline __m512d CubicTap8(__m128 High, __m128 Low) {
  return EngineTrackMixerOutputs::WidenedEight(_mm256_set_m128(High, Low));
}

template <class TOutput>
__attribute__((target("avx512f"))) uint32_t CubicMonoAvx512(TResampleWalk& Walk, uint32_t Index, uint32_t Count,
                                                            TOutput& Out) {
  const auto k = CubicSplat8;
  const auto asFloat = CubicAsFloat8;
  TOutput out = Out;
  const float* const data = Walk.Data;
  const int64_t step = Walk.Step;
  int64_t position = Walk.Position;
  uint32_t index = Index;
  for (; index + 8 <= Count; index += 8) {
    int e[8];
    __m128 x[8];
    for (int f = 0; f < 8; ++f) {
      e[f] = static_cast<int>(FractionOf(position) >> 16);
      x[f] = _mm_loadu_ps(data + FrameOf(position) - 1);
      position = Advance(position, step);
    }
    // Rows (one frame's four values) into columns (one tap across the eight frames).
    _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
    _MM_TRANSPOSE4_PS(x[4], x[5], x[6], x[7]);
    const __m512d t = _mm512_mul_pd(CubicFractions8(e), k(1.0 / 65536.0));
    const __m512d t2 = _mm512_mul_pd(t, t);
    const __m512d t3 = _mm512_mul_pd(t2, t);
    const __m512d w0 = asFloat(_mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(k(-0.5), t3), t2), _mm512_mul_pd(k(0.5), t)));
    const __m512d w1 = asFloat(_mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(k(1.5), t3), _mm512_mul_pd(k(2.5), t2)), k(1.0)));
    const __m512d w2 = asFloat(
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k(-1.5), t3), _mm512_mul_pd(k(2.0), t2)), _mm512_mul_pd(k(0.5), t)));
    const __m512d w3 = asFloat(_mm512_sub_pd(_mm512_mul_pd(k(0.5), t3), _mm512_mul_pd(k(0.5), t2)));
    __m512d sum = _mm512_mul_pd(w0, CubicTap8(x[4], x[0]));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(w1, CubicTap8(x[5], x[1])));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(w2, CubicTap8(x[6], x[2])));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(w3, CubicTap8(x[7], x[3])));
    out.MonoEight(index, EngineTrackMixerOutputs::RoundedEight(_mm512_add_pd(sum, k(static_cast<double>(AddKillDenormal)))));
  }
  Walk.Position = position;
  Out = out;
  return index;
}

// How many frames ahead a weight row is fetched. The table is 1 MB and the rows a voice reads
// jump across it, so a row read when it is needed misses the cache nearly every time; fetched
// this far ahead it has arrived when the frame is summed.
constexpr int64_t RowsAhead = 8;

// The mono kernel ahead of the plain loop at Width: whole blocks of eight where the eight-wide form
// may run, of four on AVX2, then pairs, the weights computed rather than read from the table.
// Returns the index of the first frame it left.
template <class TOutput>
uint32_t CubicMonoBlocks(EngineKernels::TKernelWidth Width, TResampleWalk& Walk, uint32_t Count, TOutput& Out) {
  using EngineKernels::TKernelWidth;
  uint32_t i = Width >= TKernelWidth::Avx512 ? CubicMonoAvx512(Walk, 0, Count, Out) : 0u;
  if (Width >= TKernelWidth::Avx2) i = CubicMonoAvx2(Walk, i, Count, Out);
  for (; i + 2 <= Count; i += 2) {
    const int64_t next = Advance(Walk.Position, Walk.Step);
    float pair[2];
    CubicPairComputed(FractionOf(Walk.Position) >> 16, Walk.Data + FrameOf(Walk.Position), FractionOf(next) >> 16,
                      Walk.Data + FrameOf(next), pair);
    Out.Mono(i, pair[0]);
    Out.Mono(i + 1, pair[1]);
    Walk.Position = Advance(next, Walk.Step);
  }
  return i;
}

}  // namespace

template <int Channels, class TOutput>
void TEngineTrackMixerResamplerCubicSpline::Render(uint32_t Count, TOutput& Out) {
  if constexpr (Channels == 1) {
    const auto blocks = [](TResampleWalk& walk, uint32_t Count, TOutput& Out) {
      return CubicMonoBlocks(EngineKernels::Width(), walk, Count, Out);
    };
    // The last odd frame also computes its weights: a table row read here would miss the cache.
    ResampleFrames<1>(
        *Base.Channel, Count, Out,
        [](const float* frame, int64_t position) {
          float pair[2];
          const uint32_t e = FractionOf(position) >> 16;
          CubicPairComputed(e, frame, e, frame, pair);
          return pair[0];
        },
        blocks);
  } else {
    const EngineResampling::TEngineCubicSplineSubArray* table = EngineResampling::CubicSpline().Table.data();
    const int64_t ahead = static_cast<int64_t>(static_cast<uint64_t>(Base.Channel->SampleStep) * RowsAhead);
    ResampleFrames<2>(*Base.Channel, Count, Out, [table, ahead](const float* frame, int64_t position) {
      __builtin_prefetch(table + (FractionOf(Advance(position, ahead)) >> 16));
      const float* w = table[FractionOf(position) >> 16].W;
      return TStereoValue{Cubic<2>(w, frame), Cubic<2>(w, frame + 1)};
    });
  }
}

KAVO_RESAMPLER_ENTRY_POINTS(TEngineTrackMixerResamplerCubicSpline)

void CubicSplineWidthWorkload(EngineKernels::TKernelWidth Width) {
  using namespace EngineTrackMixerOutputs;
  constexpr int64_t Frame = int64_t{1} << 32;
  constexpr uint32_t SourceFrames = 4096, Stretch = 1024;
  // Noise, made once, with room for the kernel's neighbours on both sides of every position read.
  static const std::vector<float> source = [] {
    std::vector<float> noise(SourceFrames);
    uint32_t state = 0x2545F491u;
    for (float& v : noise) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
    return noise;
  }();
  // Up and down the source at rates below and above its own, backwards too, and a fraction that
  // is not a round number; each through the three one-pass outputs into a mix of the mixer's
  // stretch length.
  constexpr int64_t steps[] = {Frame * 37 / 100, Frame * 73 / 100, Frame * 113 / 100 + 12345,
                               Frame * 141 / 100, -(Frame * 91 / 100), Frame * 23 / 10};
  alignas(32) float left[Stretch] = {}, right[Stretch] = {};
  const auto render = [&](auto& out, int64_t step, int64_t start) {
    TResampleWalk walk{source.data(), start, step};
    CubicMonoBlocks(Width, walk, Stretch, out);
  };
  for (int64_t step : steps) {
    const int64_t position = (step < 0 ? 3008 : 8) * Frame + 0x9E3779B9;
    TMixOutput none{left, right};
    render(none, step, position);
    TConstantOutput constant{left, right, 0.3f, 0.7f};
    render(constant, step, position);
    TRampOutput ramp{left, right, _mm_setr_ps(0.2f, 0.9f, 0.0f, 0.0f), _mm_setr_ps(1e-4f, -1e-4f, 0.0f, 0.0f)};
    render(ramp, step, position);
  }
  // What was mixed is kept, so that no part of the work can be left out.
  static std::atomic<float> sink;
  sink.store(left[Stretch - 1] + right[Stretch - 1], std::memory_order_relaxed);
}
