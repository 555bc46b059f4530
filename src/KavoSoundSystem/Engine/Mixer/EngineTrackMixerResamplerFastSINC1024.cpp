/*
 * Instantiates the 1024-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC1024.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<1024>;
