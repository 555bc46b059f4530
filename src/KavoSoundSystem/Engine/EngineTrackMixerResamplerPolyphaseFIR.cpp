/*
 * Renders a voice through an 8-tap filter whose coefficient row is chosen by the fraction of the
 * position. The step picks one of three tables once per call, so a block is filtered by one table
 * throughout. The position is read from the channel and stored back advanced.
 */
#include "EngineTrackMixerResamplerPolyphaseFIR.h"

#include "EngineChannel.h"
#include "EngineResampling.h"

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

}  // namespace

// Both ranges include their bounds and the first match wins; a step outside both takes the narrow
// table. The sign of the step counts, as no magnitude is taken.
const EngineResampling::TEnginePolyphaseFirSubArray* PolyphaseTableForStep(int64_t Step) {
  EngineResampling::TEnginePolyphaseFir& tables = EngineResampling::PolyphaseFIR();
  if (Step >= EngineConstants::PolyphaseValueAB && Step <= EngineConstants::PolyphaseValueAA)
    return tables.WideTable.data();
  if (Step >= EngineConstants::PolyphaseValueBB && Step <= EngineConstants::PolyphaseValueBA)
    return tables.MidTable.data();
  return tables.NarrowTable.data();
}

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleMono(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  const EngineResampling::TEnginePolyphaseFirSubArray* table = PolyphaseTableForStep(step);
  for (uint32_t i = 0; i < Count; ++i) {
    // The top 12 bits of the fraction choose the row: a fraction of 0.5 gives row 2048. Starting 3
    // frames early puts tap 3 on the current frame, so frames i - 3 to i + 4 must be readable.
    const float v = Fir<1>(table[FractionOf(position) >> 20].C, d + FrameOf(position) - 3);
    left[i] = v;
    right[i] = v;
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}

void TEngineTrackMixerResamplerPolyphaseFIR::ResampleStereo(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  const EngineResampling::TEnginePolyphaseFirSubArray* table = PolyphaseTableForStep(step);
  for (uint32_t i = 0; i < Count; ++i) {
    const float* c = table[FractionOf(position) >> 20].C;
    // The 3 frames are taken off before doubling, so the start stays on a left value.
    const float* frame = d + (FrameOf(position) - 3) * 2;
    left[i] = Fir<2>(c, frame);
    right[i] = Fir<2>(c, frame + 1);
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}
