#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/EngineUtils.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineFunctionsConcurrencyTestUnit {

namespace {

// The mixer and the GUI draw from the one generator: every draw must take one step of the
// sequence, so the values drawn by all threads together are the sequence's first values.
TEST(EngineFunctionsConcurrency, RandomDrawsFromSeveralThreadsTakeOneStepEach) {
  constexpr int threads = 4;
  constexpr int draws = 20000;
  EngineFunctions::Rand16Wert = 123;
  std::vector<uint16_t> expected;
  for (int i = 0; i < threads * draws; ++i) expected.push_back(EngineFunctions::Rand16());

  EngineFunctions::Rand16Wert = 123;
  std::vector<std::vector<uint16_t>> drawn(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&drawn, t] {
      for (int i = 0; i < draws; ++i) drawn[static_cast<size_t>(t)].push_back(EngineFunctions::Rand16());
    });
  }
  for (std::thread& w : workers) w.join();
  std::vector<uint16_t> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

// The log's first calls race to open the file: it is opened once, and every line of every thread
// lands in it whole ("line" and its line feed, never interleaved or lost). The log is opened by
// the process's first call, so this suite's process must not have logged before (no other test of
// the suite logs).
TEST(EngineFunctionsConcurrency, FirstLogCallsFromSeveralThreads) {
  kavotest::TempDir dir;
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  const EngineUtils::TEngineSwitches before = EngineUtils::EngineSwitches();
  EngineUtils::TEngineSwitches logging = before;
  logging.Log = true;
  EngineUtils::SetEngineSwitches(logging);
  constexpr int threads = 4, lines = 100;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < lines; ++i) EngineUtils::AddLog("line");
    });
  }
  for (std::thread& w : workers) w.join();
  EngineUtils::SetEngineSwitches(before);
  unsetenv("XDG_DATA_HOME");
  const std::filesystem::path file = dir / "KavoTracker" / "log.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::string want;
  for (int i = 0; i < threads * lines; ++i) want += "line\n";
  EXPECT_EQ(kavotest::ReadFileText(file), want);
}

}  // namespace

}  // namespace engineFunctionsConcurrencyTestUnit
