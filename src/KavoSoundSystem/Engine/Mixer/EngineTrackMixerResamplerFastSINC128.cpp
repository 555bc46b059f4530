#include "EngineTrackMixerResamplerFastSINC128.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<128>;
