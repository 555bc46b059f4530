#pragma once
// The program's icon: a 512 x 512 8-bit RGBA PNG, drawn at build time by tools/MakeKavoIcon.cpp.

#include <cstdint>
#include <span>

namespace KavoTrackerIconData {

extern const std::span<const uint8_t> KavoTrackerIconPNGData;

}  // namespace KavoTrackerIconData
