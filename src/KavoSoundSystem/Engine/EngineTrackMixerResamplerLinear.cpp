/*
 * Renders a voice by drawing a straight line between the two source frames around each position.
 * Both methods take position and step from the channel, work in double and store the advanced
 * position for the next block. The frame after the current one is read too, so it must be readable
 * even at the end of the sample.
 */
#include "EngineTrackMixerResamplerLinear.h"

#include "EngineChannel.h"

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;
using EngineConstants::PositionFraction;

void TEngineTrackMixerResamplerLinear::ResampleMono(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  for (uint32_t i = 0; i < Count; ++i) {
    const float* frame = d + FrameOf(position);
    const double f = static_cast<float>(FractionOf(position)) * PositionFraction;
    const double a = frame[0];
    // At position 5.25 with frames 0.2 and 0.6, f is 0.25 and the value 0.3. At -0.25 the frame is
    // -1 and f is 0.75, so the line still runs upwards from the lower frame.
    const float v = static_cast<float>(a + (static_cast<double>(frame[1]) - a) * f + AddKillDenormal);
    left[i] = v;
    right[i] = v;
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}

void TEngineTrackMixerResamplerLinear::ResampleStereo(uint32_t Count) {
  TEngineChannel& voice = *Base.Channel;
  float* left = (*Base.Buffers)[0];
  float* right = (*Base.Buffers)[1];
  const float* d = voice.MixData;
  int64_t position = voice.SamplePosition;
  const int64_t step = voice.SampleStep;
  for (uint32_t i = 0; i < Count; ++i) {
    const float* frame = d + FrameOf(position) * 2;
    const double f = static_cast<float>(FractionOf(position)) * PositionFraction;
    const double l = frame[0];
    const double r = frame[1];
    left[i] = static_cast<float>(l + (static_cast<double>(frame[2]) - l) * f);
    right[i] = static_cast<float>(r + (static_cast<double>(frame[3]) - r) * f);
    position = Advance(position, step);
  }
  voice.SamplePosition = position;
}
