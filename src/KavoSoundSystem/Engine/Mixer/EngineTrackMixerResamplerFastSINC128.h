#pragma once
// The 128-tap table-driven windowed-sinc resampler (global method 8, a sample's own method 9).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<128>;
using TEngineTrackMixerResamplerFastSINC128 = TEngineTrackMixerResamplerFastSINCTemplate<128>;
