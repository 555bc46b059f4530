#pragma once
// "Distortion": symmetric clipping at a threshold with make-up gain, optionally inverting every
// second channel.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPDistortion {

inline constexpr uint32_t Code = QXPCode("DIST");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 12;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPDistortion
