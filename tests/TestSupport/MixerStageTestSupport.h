#pragma once
// A voice with guarded float data and two output buffers, wired to a mixer stage, for the stage
// tests.

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Plugins/EngineChannelBuffers.h"
#include "Engine/Mixer/EngineTrackMixerRoutine.h"

namespace mixertest {

inline constexpr int64_t Frame = int64_t{1} << 32;
inline constexpr size_t Guard = 2048;

struct TStageVoice {
  // Values (frames x channels) with Guard values of noise before and after them.
  TStageVoice(const std::vector<float>& values, size_t outputFrames, uint32_t seed = 1) : Voice(0, 0, false) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Storage.resize(Guard + values.size() + Guard);
    for (float& v : Storage) v = noise(random);
    std::copy(values.begin(), values.end(), Storage.begin() + Guard);
    Voice.MixData = Storage.data() + Guard;
    Left.assign(outputFrames, std::numeric_limits<float>::quiet_NaN());
    Right.assign(outputFrames, std::numeric_limits<float>::quiet_NaN());
    Buffers.fill(nullptr);
    Buffers[0] = Left.data();
    Buffers[1] = Right.data();
  }
  void Attach(TEngineTrackMixerRoutine& stage) {
    stage.Base.Channel = &Voice;
    stage.Base.Buffers = &Buffers;
  }
  // Value v of the data (negative v reaches into the front guard).
  float At(int64_t v) const { return Storage[static_cast<size_t>(static_cast<int64_t>(Guard) + v)]; }

  std::vector<float> Storage;
  TEngineChannel Voice;
  std::vector<float> Left;
  std::vector<float> Right;
  TChannelBuffers Buffers{};
};

inline std::vector<float> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = noise(random);
  return values;
}

}  // namespace mixertest
