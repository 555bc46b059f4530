/*
 * Instantiates the 64-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC64.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<64>;
