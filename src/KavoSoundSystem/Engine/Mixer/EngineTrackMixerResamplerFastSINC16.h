#pragma once
// The 16-tap table-driven windowed-sinc resampler (global method 5, a sample's own method 6).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<16>;
using TEngineTrackMixerResamplerFastSINC16 = TEngineTrackMixerResamplerFastSINCTemplate<16>;
