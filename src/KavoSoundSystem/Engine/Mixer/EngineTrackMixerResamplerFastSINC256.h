#pragma once
// The 256-tap table-driven windowed-sinc resampler (global method 9, a sample's own method 10).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<256>;
using TEngineTrackMixerResamplerFastSINC256 = TEngineTrackMixerResamplerFastSINCTemplate<256>;
