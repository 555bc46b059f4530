#pragma once
// What every internal QXP unit shares: the string and data conventions of the interface, the
// record with do-nothing routines the unit then overrides, and the texts the units build.

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPUnitFrame {

inline constexpr char VendorName[] = "Kavo";
inline constexpr int32_t PluginVersion = 256;

// The string convention, literally.
void SendStringEx(void* Buffer, int32_t* BufferLength, std::string_view Text);

// The data convention for a unit whose state is the StateSize bytes at State.
void ReadState(const void* State, int32_t StateSize, void* Buffer, int32_t* BufferLength);
void WriteState(void* State, int32_t StateSize, const void* Buffer, const int32_t* BufferLength);

// A new record for InstanceData: zero reserved fields and latency, the vendor and version
// routines, and do-nothing routines for everything a simple unit may leave alone.
PQXPPlugin NewRecord(void* InstanceData);

// Decimal digits of n, most significant first; "0" for 0, empty for a negative n.
std::string DecimalDigits(int64_t n);

// The level of a linear gain in tenths of a decibel, truncated toward zero ("6.0", "-6.0",
// "-Inf." when the gain is not above 0).
std::string DecibelText(float Gain);

}  // namespace QXPUnitFrame
