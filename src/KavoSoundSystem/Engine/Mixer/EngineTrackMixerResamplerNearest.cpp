#include "EngineTrackMixerResamplerNearest.h"

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

namespace {

float NearestValue(float V) { return static_cast<float>(static_cast<double>(V) + AddKillDenormal); }

}  // namespace

void TEngineTrackMixerResamplerNearest::ResampleMono(uint32_t Count) {
  ResampleFrames<1>(Base, Count, [](const float* frame, int64_t) { return NearestValue(frame[0]); });
}

void TEngineTrackMixerResamplerNearest::ResampleStereo(uint32_t Count) {
  ResampleFrames<2>(Base, Count, [](const float* frame, int64_t) {
    return TStereoValue{NearestValue(frame[0]), NearestValue(frame[1])};
  });
}
