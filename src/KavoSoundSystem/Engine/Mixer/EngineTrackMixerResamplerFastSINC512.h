#pragma once
// The 512-tap table-driven windowed-sinc resampler (global method 10, a sample's own method 11):
// 84 cut-off levels, so the 2D kernels take steps below 2^(83/12) source frames per output frame.

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<512>;
using TEngineTrackMixerResamplerFastSINC512 = TEngineTrackMixerResamplerFastSINCTemplate<512>;
