#pragma once
// The 1024-tap table-driven windowed-sinc resampler (global method 11, a sample's own method 12):
// 64 cut-off levels, so the 2D kernels take steps below 2^(63/12) source frames per output frame.

#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC.h"

extern template class TEngineTrackMixerResamplerFastSINCTemplate<1024>;
using TEngineTrackMixerResamplerFastSINC1024 = TEngineTrackMixerResamplerFastSINCTemplate<1024>;
