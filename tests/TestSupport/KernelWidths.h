#pragma once
// Runs a test body at every width of the processor-specific kernels (EngineKernelWidth.h) that the
// processor runs, and says which widths it could not run there: a fault in a form that never runs
// on the machine of the test would otherwise pass in silence.
//
// The line each such test prints, "[ WIDTHS   ] Suite.Test: not run on this processor: AVX-512"
// (or "every width run: plain, AVX2, AVX-512"), stands in the test's output, which CTest keeps in
// its log whether the test passed or not; scripts/test gathers these lines at the end of each run,
// as it does the skipped cases. The test also records them as the property "kernel_widths_not_run".
//
// KAVO_TEST_KERNEL_WIDTH=plain or avx2 in the environment makes the tests take the processor for
// one of that width: what the line and the tests give on a processor without AVX-512 (or AVX2).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Engine/EngineKernelWidth.h"

namespace kavotest {

// The widest kernel form the tests may take: the processor's, lowered by KAVO_TEST_KERNEL_WIDTH.
inline EngineKernels::TKernelWidth WidestKernelWidth() {
  using EngineKernels::TKernelWidth;
  TKernelWidth widest = EngineKernels::ProcessorWidth();
  if (const char* told = std::getenv("KAVO_TEST_KERNEL_WIDTH")) {
    const TKernelWidth limit = std::strcmp(told, "plain") == 0  ? TKernelWidth::Plain
                               : std::strcmp(told, "avx2") == 0 ? TKernelWidth::Avx2
                                                                : TKernelWidth::Avx512;
    if (limit < widest) widest = limit;
  }
  return widest;
}

// Body(width) at each of Forms (the widths the kernels under test have, widest first) that the
// processor runs, the kernels held to that width; the width in force before is restored after
// (also when Body fails an assertion). Then the line above names the forms that were not run.
template <class TBody>
void ForEachKernelWidth(std::initializer_list<EngineKernels::TKernelWidth> Forms, TBody&& Body) {
  using EngineKernels::TKernelWidth;
  const TKernelWidth widest = WidestKernelWidth();
  struct TRestore {
    TKernelWidth Before;
    ~TRestore() { EngineKernels::WidthInForce().store(Before); }
  } restore{EngineKernels::Width()};
  std::string notRun, run;
  for (TKernelWidth width : Forms) {
    std::string& list = width <= widest ? run : notRun;
    list += std::string(list.empty() ? "" : ", ") + EngineKernels::WidthName(width);
    if (width > widest) continue;
    EngineKernels::LimitWidth(width);
    SCOPED_TRACE(std::string("kernel width ") + EngineKernels::WidthName(width));
    Body(width);
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "?";
  ::testing::Test::RecordProperty("kernel_widths_not_run", notRun.empty() ? "none" : notRun);
  if (notRun.empty())
    std::printf("[ WIDTHS   ] %s: every width run: %s\n", name.c_str(), run.c_str());
  else
    std::printf("[ WIDTHS   ] %s: not run on this processor: %s\n", name.c_str(), notRun.c_str());
  std::fflush(stdout);
}

// Every width: the plain loop, AVX2 and AVX-512.
template <class TBody>
void ForEachKernelWidth(TBody&& Body) {
  using EngineKernels::TKernelWidth;
  ForEachKernelWidth({TKernelWidth::Avx512, TKernelWidth::Avx2, TKernelWidth::Plain}, Body);
}

}  // namespace kavotest
