#include "EngineTrackMixerResamplerFastSINC8.h"

template class TEngineTrackMixerResamplerFastSINCTemplate<8>;
