#pragma once
// "Compressor/Limiter": a feed-forward compressor on channel pairs with peak or RMS detection
// (linked or per side), attack/release smoothing, ratio, threshold, gain smoothing and make-up gain.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPCompressor {

inline constexpr uint32_t Code = QXPCode("COMP");
inline constexpr int32_t Flags = 5;
inline constexpr int32_t StateBytes = 34;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPCompressor
