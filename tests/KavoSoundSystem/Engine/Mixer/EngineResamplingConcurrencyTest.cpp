// The windowed-sinc table holder under several threads: one build per table, whole tables seen
// by lock-free readers, and the background builder.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Mixer/EngineResampling.h"

// Own scope: the test executables compile their files in batches.
namespace engineResamplingConcurrencyTestUnit {

namespace {

using EngineResampling::TEngineFASTSINC;

// Checks the one coefficient every complete 8-tap table has: level 0, phase 2048, tap 4 is 1.
bool LooksComplete(const float* table) {
  if (table == nullptr) return false;
  const float centre = table[2048 * 8 + 4];
  const float last = table[EngineResampling::FastSINCTableSingles(0) - 1];
  return centre > 0.999f && centre < 1.001f && last == last;
}

TEST(EngineResamplingConcurrency, ConcurrentCalculateBuildsOnce) {
  TEngineFASTSINC holder;
  std::vector<const float*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      holder.Calculate(0);
      seen[i] = holder.Table(0);
    });
  for (auto& t : threads) t.join();
  for (const float* table : seen) EXPECT_EQ(table, seen[0]);
  EXPECT_TRUE(LooksComplete(seen[0]));
}

// Readers that poll without a lock while the background builder works see either nothing or the
// whole table.
TEST(EngineResamplingConcurrency, BackgroundBuildPublishesWholeTables) {
  TEngineFASTSINC holder;
  std::atomic<bool> sawIncomplete{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] {
      const float* table = nullptr;
      while ((table = holder.Table(0)) == nullptr) std::this_thread::yield();
      if (!LooksComplete(table)) sawIncomplete = true;
    });
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { holder.Request(0); });
  threads.emplace_back([&] {
    holder.Request(0);
    EXPECT_TRUE(holder.WaitFor(0));
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(sawIncomplete.load());
  EXPECT_TRUE(holder.IsReady(0));
}

// The render path under the audio lock asks for a table while the background builder (several
// threads) makes it: every answer comes without waiting, the stand-in until the table is
// published, then the table itself, which is whole when seen.
TEST(EngineResamplingConcurrency, RenderPathUnderTheAudioLockNeverBuilds) {
  TEngineFASTSINC holder;
  std::mutex audioLock;
  std::vector<int32_t> answers;
  std::thread render([&] {
    for (;;) {
      std::lock_guard<std::mutex> guard(audioLock);
      const int32_t index = holder.IndexToRender(0);
      if (answers.empty() || answers.back() != index) answers.push_back(index);
      if (index == 0) break;
      std::this_thread::yield();
    }
  });
  render.join();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back(), 0);
  EXPECT_LE(answers.size(), 2u);
  if (answers.size() == 2) EXPECT_EQ(answers.front(), -1);
  EXPECT_TRUE(LooksComplete(holder.Table(0)));
}

}  // namespace

}  // namespace engineResamplingConcurrencyTestUnit
