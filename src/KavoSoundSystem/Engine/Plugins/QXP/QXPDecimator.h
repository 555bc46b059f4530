#pragma once
// "Decimator": sample-and-zero rate reduction ("Rate") with quantisation to "Bits" bits.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPDecimator {

inline constexpr uint32_t Code = QXPCode("DECI");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 8;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPDecimator
