#pragma once
// "Parametric equalizer": ten band-pass sections with a common bandwidth, per-band gain over
// +-6/12/24 dB, a pre-amplifier and an optional second pass; the output is the band sum plus a
// quarter of the pre-amplified input.

#include <array>
#include <cstdint>

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPParamEQ {

inline constexpr uint32_t Code = QXPCode("PAEQ");
inline constexpr int32_t Flags = 1;
inline constexpr int32_t StateBytes = 50;
inline constexpr int32_t BandCount = 10;

// The two band sets the editor resets the unit to; a new unit uses the ISO set.
extern const std::array<uint16_t, BandCount> ISOFrequencies;
extern const std::array<uint16_t, BandCount> ClassicFrequencies;

PQXPPlugin QXPCreateInstance();

}  // namespace QXPParamEQ
