#include "EngineTrackMixerResamplerLinear.h"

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

}  // namespace

void TEngineTrackMixerResamplerLinear::ResampleMono(uint32_t Count) {
  ResampleFrames<1>(Base, Count, [](const float* frame, int64_t position) {
    return static_cast<float>(LinearBlend(frame[0], frame[1], LinearWeight(position)) + AddKillDenormal);
  });
}

// Stereo adds no denormal guard.
void TEngineTrackMixerResamplerLinear::ResampleStereo(uint32_t Count) {
  ResampleFrames<2>(Base, Count, [](const float* frame, int64_t position) {
    const double f = LinearWeight(position);
    return TStereoValue{static_cast<float>(LinearBlend(frame[0], frame[2], f)),
                        static_cast<float>(LinearBlend(frame[1], frame[3], f))};
  });
}
