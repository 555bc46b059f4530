#include "Engine/EngineKernelWidth.h"

namespace EngineKernels {

TKernelWidth ProcessorWidth() {
  static const TKernelWidth width = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return TKernelWidth::Plain;
    // The eight-wide forms also take the four-wide operations.
    return __builtin_cpu_supports("avx512f") ? TKernelWidth::Avx512 : TKernelWidth::Avx2;
  }();
  return width;
}

TKernelWidth LimitWidth(TKernelWidth Widest) {
  const TKernelWidth processor = ProcessorWidth();
  return WidthInForce().exchange(Widest < processor ? Widest : processor, std::memory_order_relaxed);
}

const char* WidthName(TKernelWidth Width) {
  switch (Width) {
    case TKernelWidth::Plain:
      return "plain";
    case TKernelWidth::Avx2:
      return "AVX2";
    case TKernelWidth::Avx512:
      return "AVX-512";
  }
  return "?";
}

}  // namespace EngineKernels
