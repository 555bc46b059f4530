/*
 * Instantiates the 16-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC16.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<16>;
