#pragma once
// "Clipper": hard-limits every value to -1..1 while "Active" (on by default).

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPClipper {

inline constexpr uint32_t Code = QXPCode("CLIP");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 4;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPClipper
