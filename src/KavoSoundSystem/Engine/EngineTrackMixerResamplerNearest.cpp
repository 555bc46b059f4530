/*
 * Renders a voice by copying the source frame its position lies in, without blending. Both methods
 * start at the channel's position, add the step after each output frame and store the result, so
 * the next block goes on from there.
 */
#include "EngineTrackMixerResamplerNearest.h"

#include "EngineChannel.h"

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

void TEngineTrackMixerResamplerNearest::ResampleMono(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  for (uint32_t i = 0; i < Count; ++i) {
    // The shift rounds down, not to the closest frame: position 3.99 reads frame 3, and -0.25
    // reads guard frame -1.
    const float v = static_cast<float>(static_cast<double>(d[FrameOf(position)]) + AddKillDenormal);
    left[i] = v;
    right[i] = v;
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}

void TEngineTrackMixerResamplerNearest::ResampleStereo(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  for (uint32_t i = 0; i < Count; ++i) {
    // Frames are interleaved pairs, so frame 3 begins at value 6.
    const float* frame = d + FrameOf(position) * 2;
    left[i] = static_cast<float>(static_cast<double>(frame[0]) + AddKillDenormal);
    right[i] = static_cast<float>(static_cast<double>(frame[1]) + AddKillDenormal);
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}
