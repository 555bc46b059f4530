#pragma once
// The 32-tap table-driven windowed-sinc resampler (global method 6, a sample's own method 7).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<32>;
using TEngineTrackMixerResamplerFastSINC32 = TEngineTrackMixerResamplerFastSINCTemplate<32>;
