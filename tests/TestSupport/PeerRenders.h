#pragma once
// A module's bytes (or a song loaded already) rendered alike by our mixer (as the render tool sets it up) and by libopenmpt
// (its first subsong, the one this engine plays, once through): stereo floats interleaved at the
// rate given, both with linear interpolation; empty when the player refuses the file. A test that
// includes this links libopenmpt ("// kavo-test-link: libopenmpt" at its top).

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../../bench/KavoRenderSupport.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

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

inline std::vector<float> RenderLibopenmpt(const std::vector<uint8_t>& bytes, int32_t rate, int32_t seconds) {
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return {};
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  std::vector<float> out;
  std::vector<float> block(4096 * 2);
  const size_t frames = size_t(rate) * size_t(seconds);
  while (out.size() < frames * 2) {
    const size_t want = std::min<size_t>(4096, frames - out.size() / 2);
    const size_t got = openmpt_module_read_interleaved_float_stereo(mod, rate, want, block.data());
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * 2));
  }
  openmpt_module_destroy(mod);
  return out;
}

}  // namespace kavotest
