#pragma once
// The 8-tap table-driven windowed-sinc resampler (global method 4, a sample's own method 5).

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<8>;
using TEngineTrackMixerResamplerFastSINC8 = TEngineTrackMixerResamplerFastSINCTemplate<8>;
