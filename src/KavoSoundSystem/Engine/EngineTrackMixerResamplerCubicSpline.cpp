#include "EngineTrackMixerResamplerCubicSpline.h"

#include "EngineChannel.h"
#include "EngineResampling.h"

#include <emmintrin.h>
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

// Two mono frames at once, frame a in the low lane and frame b in the high one: each lane sums
// its four products in double in the same order as Cubic<1>, so the results are Cubic<1>'s.
inline void CubicPair(const float* Wa, const float* Xa, const float* Wb, const float* Xb, float* Out) {
  const __m128 wa = _mm_load_ps(Wa);
  const __m128 wb = _mm_load_ps(Wb);
  const __m128 xa = _mm_loadu_ps(Xa - 1);
  const __m128 xb = _mm_loadu_ps(Xb - 1);
  const __m128 w01 = _mm_unpacklo_ps(wa, wb);  // wa0 wb0 wa1 wb1
  const __m128 w23 = _mm_unpackhi_ps(wa, wb);
  const __m128 x01 = _mm_unpacklo_ps(xa, xb);
  const __m128 x23 = _mm_unpackhi_ps(xa, xb);
  const __m128d p0 = _mm_mul_pd(_mm_cvtps_pd(w01), _mm_cvtps_pd(x01));
  const __m128d p1 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(w01, w01)), _mm_cvtps_pd(_mm_movehl_ps(x01, x01)));
  const __m128d p2 = _mm_mul_pd(_mm_cvtps_pd(w23), _mm_cvtps_pd(x23));
  const __m128d p3 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(w23, w23)), _mm_cvtps_pd(_mm_movehl_ps(x23, x23)));
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(p0, p1), p2), p3),
                                 _mm_set1_pd(static_cast<double>(AddKillDenormal)));
  _mm_storel_pi(reinterpret_cast<__m64*>(Out), _mm_cvtpd_ps(sum));
}

// How many frames ahead a weight row is fetched. The table is 1 MB and the rows a voice reads
// jump across it, so a row read when it is needed misses the cache nearly every time; fetched
// this far ahead it has arrived when the frame is summed.
constexpr int64_t RowsAhead = 8;

}  // namespace

void TEngineTrackMixerResamplerCubicSpline::ResampleMono(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  const EngineResampling::TEngineCubicSplineSubArray* table = EngineResampling::CubicSpline().Table.data();
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  const int64_t ahead = static_cast<int64_t>(static_cast<uint64_t>(step) * RowsAhead);
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    const int64_t next = Advance(position, step);
    __builtin_prefetch(table + (FractionOf(Advance(position, ahead)) >> 16));
    __builtin_prefetch(table + (FractionOf(Advance(next, ahead)) >> 16));
    CubicPair(table[FractionOf(position) >> 16].W, d + FrameOf(position), table[FractionOf(next) >> 16].W,
              d + FrameOf(next), left + i);
    right[i] = left[i];
    right[i + 1] = left[i + 1];
    position = Advance(next, step);
  }
  for (; i < Count; ++i) {
    const float v = Cubic<1>(table[FractionOf(position) >> 16].W, d + FrameOf(position));
    left[i] = v;
    right[i] = v;
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}

void TEngineTrackMixerResamplerCubicSpline::ResampleStereo(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  const EngineResampling::TEngineCubicSplineSubArray* table = EngineResampling::CubicSpline().Table.data();
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  const int64_t ahead = static_cast<int64_t>(static_cast<uint64_t>(step) * RowsAhead);
  for (uint32_t i = 0; i < Count; ++i) {
    __builtin_prefetch(table + (FractionOf(Advance(position, ahead)) >> 16));
    const float* w = table[FractionOf(position) >> 16].W;
    const float* frame = d + FrameOf(position) * 2;
    left[i] = Cubic<2>(w, frame);
    right[i] = Cubic<2>(w, frame + 1);
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}
