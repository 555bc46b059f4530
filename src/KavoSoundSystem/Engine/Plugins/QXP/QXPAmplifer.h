#pragma once
// "Amplifer": a gain stage, the simplest internal QXP unit. Its state is one Single, Gain (0..1,
// default 0.5); the linear gain is 2 x Gain, so 0.5 passes audio through unchanged.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPAmplifer {

inline constexpr uint32_t Code = QXPCode("AMPL");
inline constexpr int32_t Flags = QXPFlagEffect;
inline constexpr int32_t StateBytes = 4;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPAmplifer
