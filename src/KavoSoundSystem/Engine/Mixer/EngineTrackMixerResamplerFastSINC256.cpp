#include "EngineTrackMixerResamplerFastSINC256.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<256>;
