/*
 * Instantiates the 128-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC128.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<128>;
