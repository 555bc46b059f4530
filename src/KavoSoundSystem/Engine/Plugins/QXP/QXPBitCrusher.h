#pragma once
// "BitCrusher": a boost by 2^(32 x "Bit Shift") followed by hard clipping to -1..1.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPBitCrusher {

inline constexpr uint32_t Code = QXPCode("BICR");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 4;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPBitCrusher
