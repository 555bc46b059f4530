/*
 * Instantiates the 512-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC512.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<512>;
