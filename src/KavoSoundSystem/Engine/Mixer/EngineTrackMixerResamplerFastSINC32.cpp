/*
 * Instantiates the 32-tap resampler here, satisfying the header's extern template declaration.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC32.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<32>;
