#pragma once
// "Bass Booster": one low-shelf biquad per channel raising the band below a frequency by up to
// 64 dB.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPBassBooster {

inline constexpr uint32_t Code = QXPCode("BABO");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 12;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPBassBooster
