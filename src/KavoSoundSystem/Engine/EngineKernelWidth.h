#pragma once
// The widths of the processor-specific kernels (the resamplers, the amplifier, the WAV export's
// rounding). Each has a plain loop that every x86-64 processor runs (SSE2 at most) and forms
// compiled for wider registers: four lanes on AVX2, eight on AVX-512, each carrying its target
// attribute on every declaration. Every such choice asks this one place at run time; a test lowers
// the width in force to run each narrower form on a wider processor and check it against the
// plain one.
//
// Every form gives the plain loop's bits (the kernel tests hold each width against it), so which
// form runs changes the time a render takes, never its output. Where the processor runs more than
// one wide form (one with AVX-512 runs the four-wide and the eight-wide ones), wider is not always
// faster, so the width in force is measured once per process (ChooseFastestWidth), before the
// first mix.
//
// Why the eight-wide forms need not pay, as the code stands: only the cubic spline's mono kernel
// has one (nearest, linear, the windowed sincs, the amplifier, the mixing stage and the export's
// rounding stop at four lanes, so those kinds run the same code on either processor). Its eight
// lanes still walk the voice's position one frame after another in scalar code (the 64-bit add,
// the frame's four values loaded one frame at a time, with no gather, and two 4x4 transposes), and
// its arithmetic is in double: eight Singles widened into a 512-bit register and rounded back for
// every tap, weight and output, as the four-wide form does with 256 bits. Blocks of eight leave up
// to seven frames to the four-wide form, pairs and the plain loop (no masked tail). And Intel
// documents that its Xeon Scalable processors lower the core's clock while 512-bit floating point
// runs, which also slows the scalar code around it for a while after.
//
// Every wide form puts its lanes together in registers: values stored one by one and read back as
// one vector wait for the stores on every block (x86 processors forward a load from one store,
// not from several), which made the four-wide nearest and linear forms slower than the plain loops.

#include <atomic>
#include <cstdint>
#include <span>

namespace EngineKernels {

enum class TKernelWidth : int32_t { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The widest form the processor runs: asked of it once.
TKernelWidth ProcessorWidth();

// The width in force: the processor's until ChooseFastestWidth puts the fastest of its wide forms
// in force or LimitWidth holds it lower.
inline std::atomic<TKernelWidth>& WidthInForce() {
  static std::atomic<TKernelWidth> width{ProcessorWidth()};
  return width;
}
inline TKernelWidth Width() { return WidthInForce().load(std::memory_order_relaxed); }
// Whether the four-wide (AVX2) forms may run.
inline bool TakeAvx2() { return Width() >= TKernelWidth::Avx2; }

// Holds the kernels to Widest at most (never wider than the processor runs) and returns the width
// that was in force. For tests and benchmarks, between renders; a width held so is kept by
// ChooseFastestWidth.
TKernelWidth LimitWidth(TKernelWidth Widest);

// "plain", "AVX2" or "AVX-512".
const char* WidthName(TKernelWidth Width);

// The time one form took over the same work.
struct TWidthTime {
  TKernelWidth Width;
  double Seconds;
};

// A wider form is taken only when it takes at most this share of the time of the form taken so
// far: a form about as fast keeps the narrower one, so that noise in a short measurement cannot
// flip the choice, and the margin stands for what the measurement leaves out (the slower clock
// that 512-bit work gives the rest of the mix on some processors).
inline constexpr double WiderFormShare = 0.9;

// The form to take, given the times of the forms, narrowest first: the narrowest, unless a wider
// one is faster by the margin (then the widest such, each against the one taken before it). A time
// that is not above 0 (not measured) never wins. Plain when Times is empty.
TKernelWidth FastestWidth(std::span<const TWidthTime> Times);

// Work that runs the kernels whose forms differ at the given width: a fixed stretch of mixing.
using TWidthWorkload = void (*)(TKernelWidth Width);

// The fastest wide form of a processor of width Processor: Workload timed at each of its wide
// forms, narrowest first (so that no 512-bit work has slowed the clock for the narrower one), each
// once to warm up and then best of a few rounds, a few milliseconds in all and never much more
// than 20 ms. A processor with one wide form (or none) takes it without any timing.
TKernelWidth MeasureFastestWidth(TKernelWidth Processor, TWidthWorkload Workload);

// Once per process: the fastest of the processor's wide forms (MeasureFastestWidth) in force,
// unless LimitWidth has held the width first. Later calls do nothing.
void ChooseFastestWidth(TWidthWorkload Workload);

}  // namespace EngineKernels
