#pragma once
// What every per-voice stage of the mixer is handed before a call: the voice it renders and the
// stage set's two scratch buffers (entry 0 left or mono, entry 1 right). The stage owns neither.
// Also the constants the stages share.

#include <cstdint>

#include "Engine/Plugins/EngineChannelBuffers.h"

class TEngineChannel;

struct TEngineTrackMixerRoutineBase {
  TEngineChannel* Channel = nullptr;
  PChannelBuffers Buffers = nullptr;
};

namespace EngineConstants {

// Added to every value a stage produces so that decaying signals never turn denormal: the
// Single nearest to 1e-24 (bits 0x179ABE15).
inline constexpr float AddKillDenormal = 1e-24f;
// Below this distance from the kernel centre the sinc is taken at its limit.
inline constexpr double Epsilon = 1e-12;
// 2^-32 as a Single: one 32.32 position unit in frames.
inline constexpr float PositionFraction = 1.0f / 4294967296.0f;

// Step bounds (32.32) of the polyphase resampler's three tables: up to 19 source frames per
// output frame the wide table, up to 24 the middle one, beyond that the narrow one.
inline constexpr int64_t PolyphaseValueAA = int64_t{19} << 32;
inline constexpr int64_t PolyphaseValueAB = -(int64_t{19} << 32);
inline constexpr int64_t PolyphaseValueBA = int64_t{24} << 32;
inline constexpr int64_t PolyphaseValueBB = -(int64_t{24} << 32);

// The phase weight of the table-driven windowed-sinc kinds: the 20 fraction bits below the table
// phase times 2^-20, one constant per tap count, all the same value.
inline constexpr float FastSINCFracShiftFactor = 1.0f / 1048576.0f;
inline constexpr float FastSINC8_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC16_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC32_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC64_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC128_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC256_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC512_FracShiftFactor = FastSINCFracShiftFactor;
inline constexpr float FastSINC1024_FracShiftFactor = FastSINCFracShiftFactor;

// The stages' processor-extension variants are used only with this set; it never is.
inline constexpr bool SSEExt = false;

}  // namespace EngineConstants
