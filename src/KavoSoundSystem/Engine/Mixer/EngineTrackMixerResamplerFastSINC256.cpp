/*
 * Instantiates the 256-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC256.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<256>;
