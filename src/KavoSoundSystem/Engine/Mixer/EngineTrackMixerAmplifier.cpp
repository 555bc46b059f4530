#include "EngineTrackMixerAmplifier.h"

#include "EngineChannel.h"
#include "EngineConstants.h"
#include "EngineFunctions.h"

using EngineConstants::AddKillDenormal;
using EngineFunctions::KillDenormal;

namespace {

float Amplify(float x, float volume) {
  return static_cast<float>(static_cast<double>(x) * static_cast<double>(volume) + static_cast<double>(AddKillDenormal));
}

// One side at a constant volume: vectorised, and built also for AVX2 (four doubles per
// operation), chosen at load time.
KAVO_ALSO_FOR_AVX2 void AmplifierConstant(float* Block, float Volume, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) Block[i] = Amplify(Block[i], Volume);
}

}  // namespace

void TEngineTrackMixerAmplifierNoRamping::Process(uint32_t Count) {
  float volumeLeft = Base.Channel->CurrentVolumeLeft;
  float volumeRight = Base.Channel->CurrentVolumeRight;
  KillDenormal(volumeLeft);
  KillDenormal(volumeRight);
  AmplifierConstant((*Base.Buffers)[0], volumeLeft, Count);
  AmplifierConstant((*Base.Buffers)[1], volumeRight, Count);
}

void TEngineTrackMixerAmplifierRamping::Process(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float volumeLeft = voice.CurrentVolumeLeft;
  float volumeRight = voice.CurrentVolumeRight;
  float stepLeft = voice.RampStepLeft;
  float stepRight = voice.RampStepRight;
  KillDenormal(volumeLeft);
  KillDenormal(volumeRight);
  KillDenormal(stepLeft);
  KillDenormal(stepRight);
  // Copies whose address is never taken, so the loop keeps them in registers instead of storing
  // and reloading them around every store to the buffers.
  float vl = volumeLeft;
  float vr = volumeRight;
  const float sl = stepLeft;
  const float sr = stepRight;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  if (sl == 0.0f && sr == 0.0f) {
    // A ramp that does not move: adding 0 leaves each volume as it is (a -0 turns +0, which
    // amplifies to the same sums), so the constant stage's vectorised loop gives the same bits.
    AmplifierConstant(left, vl + sl, Count);
    AmplifierConstant(right, vr + sr, Count);
    if (Count > 0) {
      vl += sl;
      vr += sr;
    }
    voice.CurrentVolumeLeft = vl;
    voice.CurrentVolumeRight = vr;
    return;
  }
  // The ramp steps are single additions: the sum of two floats rounded once to float is what the
  // sum taken in double and then rounded to float gives (double carries more than twice float's
  // precision), and the shorter chain is what bounds this loop.
  for (uint32_t i = 0; i < Count; ++i) {
    vl += sl;
    vr += sr;
    left[i] = Amplify(left[i], vl);
    right[i] = Amplify(right[i], vr);
  }
  voice.CurrentVolumeLeft = vl;
  voice.CurrentVolumeRight = vr;
}
