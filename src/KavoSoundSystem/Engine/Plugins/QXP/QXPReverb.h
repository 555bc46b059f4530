#pragma once
// "Reverb": per channel pair a pre-delay, a chain of up to sixteen all-pass sections and a
// one-pole low-pass, mixed with the dry input.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPReverb {

inline constexpr uint32_t Code = QXPCode("REVE");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 32;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPReverb
