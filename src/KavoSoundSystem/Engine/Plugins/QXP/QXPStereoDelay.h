#pragma once
// "Stereo Delay": the tempo-synced echo with one delay time and feedback for even channels
// (left) and another for odd channels (right).

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPStereoDelay {

inline constexpr uint32_t Code = QXPCode("STDE");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 44;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPStereoDelay
