#pragma once
// "Delay": a tempo-synced echo; the delay time is counted in rows and ticks at the host tempo
// (or its own), with one four-second line per channel.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPDelay {

inline constexpr uint32_t Code = QXPCode("DELA");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 32;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPDelay
