#pragma once
// The widths of the processor-specific kernels (the resamplers, the amplifier, the WAV export's
// rounding). Each has a plain loop that every x86-64 processor runs (SSE2 at most) and forms
// compiled for wider registers: four lanes on AVX2, eight on AVX-512, each carrying its target
// attribute on every declaration. Every such choice asks this one place at run time; a test lowers
// the width in force to run each narrower form on a wider processor and check it against the
// plain one.

#include <atomic>
#include <cstdint>

namespace EngineKernels {

enum class TKernelWidth : int32_t { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The widest form the processor runs: asked of it once.
TKernelWidth ProcessorWidth();

// The width in force, the processor's until LimitWidth lowers it.
inline std::atomic<TKernelWidth>& WidthInForce() {
  static std::atomic<TKernelWidth> width{ProcessorWidth()};
  return width;
}
inline TKernelWidth Width() { return WidthInForce().load(std::memory_order_relaxed); }
// Whether the four-wide (AVX2) and the eight-wide (AVX-512) forms may run.
inline bool TakeAvx2() { return Width() >= TKernelWidth::Avx2; }
inline bool TakeAvx512() { return Width() >= TKernelWidth::Avx512; }

// Holds the kernels to Widest at most (never wider than the processor runs) and returns the width
// that was in force. For tests and benchmarks, between renders.
TKernelWidth LimitWidth(TKernelWidth Widest);

// "plain", "AVX2" or "AVX-512".
const char* WidthName(TKernelWidth Width);

}  // namespace EngineKernels
