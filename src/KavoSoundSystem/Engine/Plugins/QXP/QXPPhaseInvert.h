#pragma once
// "PhaseInvert": passes or negates the signal (parameter "Active", off by default).

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPPhaseInvert {

inline constexpr uint32_t Code = QXPCode("PHIN");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 4;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPPhaseInvert
