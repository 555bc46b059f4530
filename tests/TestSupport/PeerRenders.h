#pragma once
// A module's bytes (or a song loaded already) rendered by our mixer as the render tool sets it up,
// alike to libopenmpt's render (RenderVersusOpenMPT.h, RenderWithOpenMPT): stereo floats
// interleaved at the rate given, with linear interpolation; empty when the song does not load. A
// test that includes this links libopenmpt ("// kavo-test-link: libopenmpt" at its top).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../../bench/KavoRenderSupport.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "RenderVersusOpenMPT.h"

namespace kavotest {

inline std::vector<float> RenderOurs(TEngineTrack& song, int32_t rate, int32_t seconds) {
  auto mixer = kavorender::MakeOfflineMixer(song, rate, kavorender::FindInterpolation("linear")->Kind, 4096);
  mixer->InitBuffer();
  std::vector<float> block(static_cast<size_t>(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  std::vector<float> out;
  const size_t frames = size_t(rate) * size_t(seconds);
  while (out.size() < frames * 2) {
    int32_t count = static_cast<int32_t>(std::min<size_t>(4096, frames - out.size() / 2));
    mixer->ReadSamples(block.data(), count, nullptr);
    if (mixer->SongEndReached) count = std::min(count, mixer->SongEndSample);
    out.insert(out.end(), block.begin(), block.begin() + count * 2);
    if (mixer->SongEndReached || count == 0) break;
  }
  return out;
}

inline std::vector<float> RenderOurs(const std::vector<uint8_t>& bytes, int32_t rate, int32_t seconds) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!song->Load(stream)) return {};
  return RenderOurs(*song, rate, seconds);
}

}  // namespace kavotest
