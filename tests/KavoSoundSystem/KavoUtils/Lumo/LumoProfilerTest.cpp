// The profiler's ring, its sort by start and end time, the kept time window of Stop, the time
// line across Start, and the entries the scheduler stamps.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoProfiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoProfilerTestUnit {

namespace {

using Span = std::pair<TLumoInt64, TLumoInt64>;

void Fill(TLumoProfiler& p, const std::vector<Span>& spans) {
  p.Reset();
  for (auto [start, end] : spans) {
    PLumoProfilerHistoryRingBufferItem item = p.Acquire();
    item->StartTime = start;
    item->EndTime = end;
  }
}

std::vector<Span> Entries(TLumoProfiler& p) {
  std::vector<Span> out;
  for (TLumoInt32 i = 0; i < p.GetCount(); ++i)
    out.emplace_back((*p.History)[i].StartTime, (*p.History)[i].EndTime);
  return out;
}

TEST(LumoProfiler, StopKeepsTheLastWindow) {
  struct Row {
    TLumoInt64 keep;
    std::vector<Span> expected;
  };
  const Row rows[] = {
      {3, {{5, 7}, {5, 9}}},
      {-1, {{1, 4}, {5, 7}, {5, 9}}},
      {0, {{5, 9}}},
      {100, {{1, 4}, {5, 7}, {5, 9}}},
  };
  auto p = std::make_unique<TLumoProfiler>(nullptr);
  for (const Row& row : rows) {
    Fill(*p, {{5, 9}, {1, 4}, {5, 7}});
    p->Stop(row.keep);
    EXPECT_EQ(p->EndTime, 9);
    EXPECT_EQ(Entries(*p), row.expected) << row.keep;
  }
}

TEST(LumoProfiler, StopWithoutEntries) {
  auto p = std::make_unique<TLumoProfiler>(nullptr);
  p->EndTime = 77;
  p->Stop(10);
  EXPECT_EQ(p->EndTime, 0);
  EXPECT_EQ(p->GetCount(), 0);
}

TEST(LumoProfiler, RingWraps) {
  auto p = std::make_unique<TLumoProfiler>(nullptr);
  PLumoProfilerHistoryRingBufferItem last = nullptr;
  std::mt19937 random(7);
  for (int i = 0; i < 70000; ++i) {
    last = p->Acquire();
    last->StartTime = random() % 5000;  // many ties, some ranges all equal
    last->EndTime = last->StartTime + random() % 3;
  }
  EXPECT_EQ(last, p->GetHistoryRingBufferItem(70000 - 65536 - 1));
  EXPECT_EQ(last - p->GetHistoryRingBufferItem(0), 4463);
  EXPECT_EQ(p->GetHistoryRingBufferItem(65536), p->GetHistoryRingBufferItem(0));
  std::vector<Span> before;
  for (TLumoUInt32 i = 0; i < 65536; ++i)
    before.emplace_back(p->GetHistoryRingBufferItem(i)->StartTime, p->GetHistoryRingBufferItem(i)->EndTime);
  p->Stop(-1);
  EXPECT_EQ(p->GetCount(), 65536);
  std::sort(before.begin(), before.end());
  EXPECT_EQ(Entries(*p), before);
  EXPECT_EQ(p->EndTime, before.back().second);
}

// Sorted, reversed, all equal and organ-pipe inputs of sizes around the insertion threshold; the
// sort must give the same order as a reference sort.
TEST(LumoProfiler, SortOrders) {
  auto p = std::make_unique<TLumoProfiler>(nullptr);
  const int sizes[] = {1, 2, 15, 16, 17, 100, 4097};
  for (int n : sizes) {
    std::vector<std::vector<Span>> inputs(4);
    for (int i = 0; i < n; ++i) {
      inputs[0].emplace_back(i, i + 1);
      inputs[1].emplace_back(n - i, i);
      inputs[2].emplace_back(3, 3);
      inputs[3].emplace_back(i < n / 2 ? i : n - i, i % 3);
    }
    for (const auto& input : inputs) {
      Fill(*p, input);
      p->Sort();
      std::vector<Span> expected = input;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Entries(*p), expected) << n;
    }
  }
}

TEST(LumoProfiler, TimeLineContinues) {
  auto p = std::make_unique<TLumoProfiler>(nullptr);
  EXPECT_EQ(p->EndTime, 0);
  const TLumoInt64 offset = p->TimeOffset;
  EXPECT_EQ(offset, -p->StartTime);
  p->Start(false);
  EXPECT_EQ(p->TimeOffset, offset);
  Fill(*p, {{0, 1000000}});
  p->Stop(-1);
  EXPECT_EQ(p->EndTime, 1000000);
  p->Start(true);
  // Profiler time now continues from the old end.
  EXPECT_GE(p->GetTime(), 1000000);
  EXPECT_LT(p->GetTime(), 1000000 + p->HighResolutionTimer.FromFloatSeconds(3600.0));
}

TEST(LumoProfiler, SchedulerStampsJobs) {
  TLumo lumo(1, 0, false, true, false, true, tpNormal);
  ASSERT_NE(lumo.Profiler, nullptr);
  PLumoJob parent = lumo.Acquire(
      TLumoJobReferenceProcedure([&](PLumoJob self, TLumoInt32) {
        PLumoJob child = lumo.Acquire(TLumoJobReferenceProcedure([](PLumoJob, TLumoInt32) {}), nullptr, self,
                                      TLumo::EncodeJobTagToJobFlags(0x22));
        lumo.Run(child);
        lumo.Wait(child);  // runs it here, nested one level deep
        lumo.Release(child);
      }),
      nullptr, nullptr, TLumo::EncodeJobTagToJobFlags(0x11));
  lumo.Invoke(parent);
  lumo.Profiler->Stop(-1);
  ASSERT_EQ(lumo.Profiler->GetCount(), 2);
  // Both may start in the same microsecond, the inner one then sorts first: find them by tag.
  const bool outerFirst = (*lumo.Profiler->History)[0].JobTag == 0x11u;
  const TLumoProfilerHistoryRingBufferItem& outer = (*lumo.Profiler->History)[outerFirst ? 0 : 1];
  const TLumoProfilerHistoryRingBufferItem& inner = (*lumo.Profiler->History)[outerFirst ? 1 : 0];
  EXPECT_EQ(outer.JobTag, 0x11u);
  EXPECT_EQ(outer.ThreadIndexAndDepth, 0u);
  EXPECT_EQ(inner.JobTag, 0x22u);
  EXPECT_EQ(inner.ThreadIndexAndDepth, 1u << 16);
  EXPECT_LE(outer.StartTime, inner.StartTime);
  EXPECT_GE(outer.EndTime, inner.EndTime);
  EXPECT_EQ(lumo.Profiler->EndTime, (*lumo.Profiler->History)[1].EndTime);
}

}  // namespace

}  // namespace lumoProfilerTestUnit
