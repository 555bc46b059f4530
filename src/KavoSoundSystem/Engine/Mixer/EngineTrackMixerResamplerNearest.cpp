#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"

#include <immintrin.h>

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;

namespace {

float NearestValue(float V) { return static_cast<float>(static_cast<double>(V) + AddKillDenormal); }

// Four values plus the guard at once on AVX2, in double as NearestValue adds it, so each lane
// gives the plain loop's bits.
__attribute__((target("avx2"))) inline __m128 NearestFour(__m128 Values) {
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(Values), _mm256_set1_pd(static_cast<double>(AddKillDenormal))));
}

// Whole blocks of four mono frames; advances Position past them and returns the frames done.
__attribute__((target("avx2"))) uint32_t NearestMonoAvx2(TResampleWalk& Walk, uint32_t Count) {
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    alignas(16) float values[4];
    for (float& value : values) {
      value = Walk.Data[FrameOf(position)];
      position = Advance(position, Walk.Step);
    }
    const __m128 out = NearestFour(_mm_load_ps(values));
    _mm_storeu_ps(Walk.Left + i, out);
    _mm_storeu_ps(Walk.Right + i, out);
  }
  Walk.Position = position;
  return i;
}

// Whole pairs of stereo frames (lanes: left and right of the first frame, then of the second).
__attribute__((target("avx2"))) uint32_t NearestStereoAvx2(TResampleWalk& Walk, uint32_t Count) {
  int64_t position = Walk.Position;
  uint32_t i = 0;
  for (; i + 2 <= Count; i += 2) {
    const float* first = Walk.Data + FrameOf(position) * 2;
    position = Advance(position, Walk.Step);
    const float* second = Walk.Data + FrameOf(position) * 2;
    position = Advance(position, Walk.Step);
    const __m128 pair = _mm_castpd_ps(
        _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(first)), reinterpret_cast<const double*>(second)));
    alignas(16) float out[4];
    _mm_store_ps(out, NearestFour(pair));
    Walk.Left[i] = out[0];
    Walk.Right[i] = out[1];
    Walk.Left[i + 1] = out[2];
    Walk.Right[i + 1] = out[3];
  }
  Walk.Position = position;
  return i;
}

}  // namespace

void TEngineTrackMixerResamplerNearest::ResampleMono(uint32_t Count) {
  ResampleFrames<1>(
      Base, Count, [](const float* frame, int64_t) { return NearestValue(frame[0]); },
      [](TResampleWalk& walk, uint32_t Count) { return ProcessorHasAvx2() ? NearestMonoAvx2(walk, Count) : 0u; });
}

void TEngineTrackMixerResamplerNearest::ResampleStereo(uint32_t Count) {
  ResampleFrames<2>(
      Base, Count,
      [](const float* frame, int64_t) { return TStereoValue{NearestValue(frame[0]), NearestValue(frame[1])}; },
      [](TResampleWalk& walk, uint32_t Count) { return ProcessorHasAvx2() ? NearestStereoAvx2(walk, Count) : 0u; });
}
