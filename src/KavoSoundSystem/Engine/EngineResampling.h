#pragma once
// Resampling tables shared by the mixer's windowed-sinc stages.

#include <cstdint>

namespace EngineResampling {

// For the methods 5..12 (fast windowed sinc with 8..1024 taps) makes sure that the shared table of
// that size exists, building it on first use. Methods 0..4, other values, and any call while the
// shared table holder does not exist, do nothing.
void BereiteFastSINCFuerInterpolation(int32_t method);

}  // namespace EngineResampling
