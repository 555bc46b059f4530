#pragma once
// What the render tool and the render benchmark share: the interpolation names and setting up a
// mixer for offline rendering.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "EngineTrack.h"
#include "EngineTrackMixer.h"
#include "KavoStream.h"

namespace kavorender {

struct TInterpolation {
  const char* Name;
  uint32_t Mode;       // the mixer's global method
  const char* OpenMPT;  // openmpt123 --resampler value for the same kind, empty when none
};

inline constexpr std::array<TInterpolation, 12> Interpolations = {{
    {"nearest", 0, "1"},
    {"linear", 1, "2"},
    {"cubic", 2, "4"},
    {"polyphase", 3, "8"},
    {"sinc8", 4, "8"},
    {"sinc16", 5, ""},
    {"sinc32", 6, ""},
    {"sinc64", 7, ""},
    {"sinc128", 8, ""},
    {"sinc256", 9, ""},
    {"sinc512", 10, ""},
    {"sinc1024", 11, ""},
}};

inline const TInterpolation* FindInterpolation(const std::string& name) {
  for (const TInterpolation& kind : Interpolations)
    if (name == kind.Name) return &kind;
  return nullptr;
}

// A mixer for offline rendering of the whole song once: float stereo at Rate, the method's
// windowed-sinc table built before the first buffer, the song started from its beginning.
inline std::unique_ptr<TEngineTrackMixer> MakeOfflineMixer(TEngineTrack& song, int32_t rate, uint32_t mode,
                                                          uint32_t bufferFrames) {
  auto mixer = std::make_unique<TEngineTrackMixer>(&song);
  mixer->SampleRate = rate;
  mixer->Channels = 2;
  mixer->Bits = 32;
  mixer->FloatingPoint = true;
  mixer->Clipping = false;
  mixer->SetzeResampling(mode);
  mixer->WaitForResamplingTables(true);
  mixer->SetBufferSize(bufferFrames);
  song.SetMixFrequenz(rate);
  song.RepeatCount = 0;
  song.RepeatsLeft = 0;
  song.OfflineRendering = true;
  song.Playing = true;
  song.PlayInit();
  mixer->Clear();
  return mixer;
}

}  // namespace kavorender
