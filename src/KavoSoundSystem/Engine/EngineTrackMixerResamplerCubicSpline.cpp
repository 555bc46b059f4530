#include "EngineTrackMixerResamplerCubicSpline.h"

#include "EngineChannel.h"
#include "EngineResampling.h"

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
  for (uint32_t i = 0; i < Count; ++i) {
    __builtin_prefetch(table + (FractionOf(Advance(position, ahead)) >> 16));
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
