#pragma once
// The counting operator new and delete of the benchmarks (bench/KavoCountingNew.h), with the live
// and peak bytes under the names the tests use, so that a test can bound what a reader allocates
// for a hostile file. The replacements are definitions: include this header in one source file of
// a test only.

#include <cstdint>

#include "../../bench/KavoCountingNew.h"

namespace kavotest {

using kavocount::LiveBytes;
using kavocount::PeakBytes;

// The most bytes live at once while Work ran, beyond those live before it.
template <typename F>
int64_t PeakBytesOf(F&& Work) {
  const int64_t start = LiveBytes.load();
  kavocount::ResetPeak();
  Work();
  return PeakBytes.load() - start;
}

// The most the process held resident at once while Work ran, beyond what it held before; -1 when
// the resident peak could not be reset.
template <typename F>
int64_t ResidentPeakOf(F&& Work) {
  if (!kavocount::ResetResidentPeak()) return -1;
  const int64_t start = kavocount::ResidentBytes("VmRSS");
  Work();
  return kavocount::ResidentBytes("VmHWM") - start;
}

}  // namespace kavotest
