/*
 * Filters one block of a voice in place: the resampled samples are read from the work buffers and
 * overwritten there. Each Process call takes coefficients and histories from the channel in
 * Base.Channel and stores the histories back at the end, so a run cut into several blocks
 * continues as if it were one. Base must therefore point at the voice and its buffers before the
 * call. With Count 0 no sample changes.
 */
#include "EngineTrackMixerFilter.h"

#include "EngineChannel.h"
#include "EngineFunctions.h"

using EngineConstants::AddKillDenormal;
using EngineFunctions::KillDenormal;

namespace {

// The retro filter over one block; HighPass keeps output minus input as the newest history. The
// histories are worked on in locals and stored back once: the output stores could otherwise
// alias them and force a store and reload on every frame.
template <bool HighPass>
void Retro(TEngineChannel& voice, PChannelBuffers buffers, uint32_t Count) {
  KillDenormal(voice.RetroHistoryLeft1);
  KillDenormal(voice.RetroHistoryLeft2);
  KillDenormal(voice.RetroHistoryRight1);
  KillDenormal(voice.RetroHistoryRight2);
  const double a0 = voice.FilterA0;
  const double a1 = voice.FilterA1;
  const double a2 = voice.FilterA2;
  float h1[2] = {voice.RetroHistoryLeft1, voice.RetroHistoryRight1};
  float h2[2] = {voice.RetroHistoryLeft2, voice.RetroHistoryRight2};
  float* data[2] = {(*buffers)[0], (*buffers)[1]};
  for (uint32_t i = 0; i < Count; ++i) {
    for (int side = 0; side < 2; ++side) {
      const float x = data[side][i];
      const double y = static_cast<double>(x) * a0 + static_cast<double>(h1[side]) * a1 +
                       static_cast<double>(h2[side]) * a2 + static_cast<double>(AddKillDenormal);
      // The older value moves first; the other order would put the new value into both places.
      h2[side] = h1[side];
      // Example from empty histories with a0 = 0.25 and x = 1, leaving the tiny constant aside:
      // both outputs are 0.25, but low-pass keeps 0.25 and high-pass keeps -0.75.
      h1[side] = HighPass ? static_cast<float>(y - static_cast<double>(x)) : static_cast<float>(y);
      data[side][i] = static_cast<float>(y);
    }
  }
  voice.RetroHistoryLeft1 = h1[0];
  voice.RetroHistoryLeft2 = h2[0];
  voice.RetroHistoryRight1 = h1[1];
  voice.RetroHistoryRight2 = h2[1];
}

}  // namespace

void TEngineTrackMixerFilterLowPassRetro::Process(uint32_t Count) { Retro<false>(*Base.Channel, Base.Buffers, Count); }

void TEngineTrackMixerFilterHighPassRetro::Process(uint32_t Count) { Retro<true>(*Base.Channel, Base.Buffers, Count); }

void TEngineTrackMixerFilterBiquad::Process(uint32_t Count) {
  TEngineChannel& v = *Base.Channel;
  // Four values per side, left then right, in the order that side * 4 + 0 .. 3 picks below;
  // reordering one list without the other mixes up the histories.
  float* history[8] = {&v.BiquadOutLeft1,  &v.BiquadOutLeft2,  &v.BiquadInLeft1,  &v.BiquadInLeft2,
                       &v.BiquadOutRight1, &v.BiquadOutRight2, &v.BiquadInRight1, &v.BiquadInRight2};
  for (float* value : history) KillDenormal(*value);
  // Worked on in locals, as the retro filter does.
  float h[8];
  for (size_t k = 0; k < 8; ++k) h[k] = *history[k];
  const double a1 = v.FilterA1;
  const double a2 = v.FilterA2;
  const double a3 = v.FilterA3;
  // The feedback products are added below, so b1 and b2 must already carry their sign.
  const double b1 = v.FilterB1;
  const double b2 = v.FilterB2;
  float* data[2] = {(*Base.Buffers)[0], (*Base.Buffers)[1]};
  for (uint32_t i = 0; i < Count; ++i) {
    for (int side = 0; side < 2; ++side) {
      float& out1 = h[side * 4 + 0];
      float& out2 = h[side * 4 + 1];
      float& in1 = h[side * 4 + 2];
      float& in2 = h[side * 4 + 3];
      const float x = data[side][i];
      const double y = static_cast<double>(x) * a1 + static_cast<double>(in1) * a2 + static_cast<double>(in2) * a3 +
                       static_cast<double>(out1) * b1 + static_cast<double>(out2) * b2 +
                       static_cast<double>(AddKillDenormal);
      // Rounded once, so the feedback history holds exactly the value that is output.
      const float ys = static_cast<float>(y);
      out2 = out1;
      out1 = ys;
      in2 = in1;
      in1 = x;
      data[side][i] = ys;
    }
  }
  for (size_t k = 0; k < 8; ++k) *history[k] = h[k];
}
