#pragma once
// "TB303": a monophonic acid bass-line voice played by MIDI notes: a six-waveform oscillator, a
// swept two-pole resonant low-pass, an amplitude envelope, accent and glide.

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPTB303 {

inline constexpr uint32_t Code = QXPCode("T303");
inline constexpr int32_t Flags = 18;
inline constexpr int32_t StateBytes = 40;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPTB303
