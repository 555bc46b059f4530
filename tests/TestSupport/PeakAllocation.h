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

}  // namespace kavotest
