#pragma once
// "PitchShifter": a two-tap rotating delay line per channel transposing by -24..+24 semitones with
// a fine offset, the taps crossfaded by a raised-cosine window.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPPitchShifter {

inline constexpr uint32_t Code = QXPCode("PISH");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 8;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPPitchShifter
