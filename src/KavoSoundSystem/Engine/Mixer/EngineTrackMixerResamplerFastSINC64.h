#pragma once
// The 64-tap table-driven windowed-sinc resampler (global method 7, a sample's own method 8).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<64>;
using TEngineTrackMixerResamplerFastSINC64 = TEngineTrackMixerResamplerFastSINCTemplate<64>;
