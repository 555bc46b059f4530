// The choice of the kernels' width among the processor's wide forms: which measured form is taken
// (a table of times, no processor needed), what is timed on a processor with AVX-512 (a stand-in
// workload that counts its calls, so that no 512-bit code runs), a width held by LimitWidth kept,
// and the real workload's choice on this processor. That every width renders the same bits is held
// by the kernels' own tests (EngineTrackMixerOutputs.OnePassMixesAsTheStagesDo at every width).

#include "Engine/EngineKernelWidth.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"
#include "KernelWidths.h"

namespace {

using EngineKernels::TKernelWidth;
using EngineKernels::TWidthTime;

constexpr TKernelWidth Plain = TKernelWidth::Plain, Avx2 = TKernelWidth::Avx2, Avx512 = TKernelWidth::Avx512;

TEST(EngineKernelWidth, AWiderFormIsTakenOnlyWhenClearlyFaster) {
  const double notMeasured = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* Name;
    std::vector<TWidthTime> Times;
    TKernelWidth Taken;
  };
  const TCase cases[] = {
      {"nothing measured", {}, Plain},
      {"one form", {{Avx2, 1.0}}, Avx2},
      {"a tie keeps the narrower", {{Avx2, 1.0}, {Avx512, 1.0}}, Avx2},
      {"5 % faster is noise", {{Avx2, 1.0}, {Avx512, 0.95}}, Avx2},
      {"just short of the margin", {{Avx2, 1.0}, {Avx512, 0.91}}, Avx2},
      {"at the margin", {{Avx2, 1.0}, {Avx512, 0.9}}, Avx512},
      {"twice as fast", {{Avx2, 1.0}, {Avx512, 0.5}}, Avx512},
      {"slower", {{Avx2, 1.0}, {Avx512, 1.5}}, Avx2},
      {"the narrower not measured", {{Avx2, 0.0}, {Avx512, 0.5}}, Avx2},
      {"the wider not measured", {{Avx2, 1.0}, {Avx512, 0.0}}, Avx2},
      {"a time that is no number", {{Avx2, notMeasured}, {Avx512, 0.5}}, Avx2},
      {"the wider a number, the narrower not", {{Avx2, 1.0}, {Avx512, notMeasured}}, Avx2},
      // Each wider form against the one taken before it, not against the narrowest.
      {"three: the widest not clearly faster than the middle", {{Plain, 1.0}, {Avx2, 0.8}, {Avx512, 0.75}}, Avx2},
      {"three: the middle within the margin, the widest clear", {{Plain, 1.0}, {Avx2, 0.95}, {Avx512, 0.5}}, Avx512},
  };
  for (const TCase& c : cases) EXPECT_EQ(EngineKernels::FastestWidth(c.Times), c.Taken) << c.Name;
}

std::vector<TKernelWidth>& WorkloadCalls() {
  static std::vector<TKernelWidth> calls;
  return calls;
}
void CountingWorkload(TKernelWidth Width) { WorkloadCalls().push_back(Width); }

// Every wide form of the processor is timed, the narrowest first and all its rounds before the next
// form (so that no 512-bit work slows the clock for it), each warmed up once and timed at least
// once; the plain loop, never; a processor with one wide form or none is not timed at all.
TEST(EngineKernelWidth, EachWideFormOfTheProcessorIsTimedNarrowestFirst) {
  for (TKernelWidth processor : {Plain, Avx2, Avx512}) {
    SCOPED_TRACE(std::string("processor ") + EngineKernels::WidthName(processor));
    WorkloadCalls().clear();
    const TKernelWidth taken = EngineKernels::MeasureFastestWidth(processor, &CountingWorkload);
    const std::vector<TKernelWidth>& calls = WorkloadCalls();
    if (processor != Avx512) {
      EXPECT_EQ(taken, processor);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    EXPECT_TRUE(taken == Avx2 || taken == Avx512);
    size_t fours = 0;
    while (fours < calls.size() && calls[fours] == Avx2) ++fours;
    const size_t eights = calls.size() - fours;
    EXPECT_GE(fours, 2u);
    EXPECT_GE(eights, 2u);
    for (size_t i = fours; i < calls.size(); ++i) EXPECT_EQ(calls[i], Avx512) << "call " << i;
    // A warm-up and a few rounds each: a few milliseconds of the real work, not more.
    EXPECT_LE(fours, 8u);
    EXPECT_LE(eights, 8u);
  }
}

// A width held by LimitWidth before the choice is made stays in force, and nothing is timed.
TEST(EngineKernelWidth, AHeldWidthIsKeptByTheChoice) {
  const TKernelWidth before = EngineKernels::LimitWidth(Plain);
  WorkloadCalls().clear();
  EngineKernels::ChooseFastestWidth(&CountingWorkload);
  EXPECT_EQ(EngineKernels::Width(), Plain);
  EXPECT_TRUE(WorkloadCalls().empty());
  EngineKernels::LimitWidth(before);
}

// The real workload on this processor takes one of its wide forms (the plain loop where it has
// none), whichever the times say. KAVO_TEST_KERNEL_WIDTH takes the processor for a narrower one.
TEST(EngineKernelWidth, TheMeasuredChoiceIsAWidthThisProcessorRuns) {
  const TKernelWidth processor = kavotest::WidestKernelWidth();
  const TKernelWidth taken = EngineKernels::MeasureFastestWidth(processor, &CubicSplineWidthWorkload);
  EXPECT_LE(taken, processor);
  EXPECT_GE(taken, processor == Plain ? Plain : Avx2);
  if (processor == Avx2) {
    EXPECT_EQ(taken, Avx2);
  }
}

}  // namespace
