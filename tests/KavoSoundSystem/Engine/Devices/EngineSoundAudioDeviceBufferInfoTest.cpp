// Timing records of rendered chunks: lookup of the sounding chunk, pruning, trimming and reset.

#include "Engine/Devices/EngineSoundAudioDeviceBufferInfo.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace engineSoundAudioDeviceBufferInfoTestUnit {

namespace {

void AddChunk(TEngineSoundAudioDeviceBufferInfoManager& manager, int64_t start, int64_t end) {
  TEngineSoundAudioDeviceBufferInfoPtr info = manager.Acquire();
  info->StartSample = start;
  info->EndSample = end;
  manager.AddReady(std::move(info));
}

}  // namespace

TEST(EngineSoundAudioDeviceBufferInfo, EmptyListHasNoRecord) {
  TEngineSoundAudioDeviceBufferInfoManager manager;
  bool exact = true;
  EXPECT_EQ(manager.GetBestPossible(100, exact), nullptr);
  EXPECT_FALSE(exact);
}

TEST(EngineSoundAudioDeviceBufferInfo, LooksUpTheSoundingChunk) {
  struct Row {
    int64_t position;
    int64_t wantStart;
    bool wantExact;
  };
  // Chunks [100,200], [200,300], [300,400].
  const Row rows[] = {
      {50, 100, false},   // before every record: the earliest, not exact
      {150, 100, true},
      {200, 100, true},   // a shared boundary goes to the earlier chunk
      {399, 300, true},
      {450, 300, false},  // after every record: the latest
  };
  for (const Row& row : rows) {
    TEngineSoundAudioDeviceBufferInfoManager manager;
    AddChunk(manager, 100, 200);
    AddChunk(manager, 200, 300);
    AddChunk(manager, 300, 400);
    bool exact = false;
    const TEngineSoundAudioDeviceBufferInfo* info = manager.GetBestPossible(row.position, exact);
    ASSERT_NE(info, nullptr) << row.position;
    EXPECT_EQ(info->StartSample, row.wantStart) << row.position;
    EXPECT_EQ(exact, row.wantExact) << row.position;
  }
}

TEST(EngineSoundAudioDeviceBufferInfo, PlayedChunksArePruned) {
  TEngineSoundAudioDeviceBufferInfoManager manager;
  AddChunk(manager, 0, 100);
  AddChunk(manager, 100, 200);
  AddChunk(manager, 200, 300);
  bool exact = false;
  ASSERT_NE(manager.GetBestPossible(250, exact), nullptr);
  EXPECT_EQ(manager.ReadyCount(), 1);
  EXPECT_EQ(manager.FreeCount(), 2);
}

TEST(EngineSoundAudioDeviceBufferInfo, ResetKeepsCapacityRecords) {
  TEngineSoundAudioDeviceBufferInfoManager manager;
  manager.SetCapacity(12);
  // Twenty records out at once, then all back in the ready list (the list grows past the
  // capacity only when nothing trims it: AddReady trims, so fill through Acquire and AddReady
  // with a larger capacity first).
  manager.SetCapacity(100);
  for (int i = 0; i < 20; ++i) AddChunk(manager, i * 10, i * 10 + 10);
  manager.SetCapacity(12);
  manager.Reset();
  EXPECT_EQ(manager.ReadyCount(), 0);
  EXPECT_EQ(manager.FreeCount(), 12);
}

TEST(EngineSoundAudioDeviceBufferInfo, AddReadyTrimsOnlyAboveCapacity) {
  TEngineSoundAudioDeviceBufferInfoManager manager;
  manager.SetCapacity(4);
  for (int i = 0; i < 4; ++i) AddChunk(manager, i * 10, i * 10 + 10);
  AddChunk(manager, 40, 50);  // exactly Capacity before: no trim
  EXPECT_EQ(manager.ReadyCount(), 5);
  AddChunk(manager, 50, 60);  // Capacity + 1 before: trimmed to Capacity - 1, then appended
  EXPECT_EQ(manager.ReadyCount(), 4);
  bool exact = false;
  const TEngineSoundAudioDeviceBufferInfo* oldest = manager.GetBestPossible(0, exact);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->StartSample, 20);  // the two oldest left
}

TEST(EngineSoundAudioDeviceBufferInfo, TrimSortsRecordsThatArriveOutOfOrder) {
  TEngineSoundAudioDeviceBufferInfoManager manager;
  manager.SetCapacity(2);
  AddChunk(manager, 20, 30);
  AddChunk(manager, 0, 10);
  AddChunk(manager, 10, 20);
  AddChunk(manager, 30, 40);  // trims the two earliest starts: 0 and 10
  bool exact = false;
  const TEngineSoundAudioDeviceBufferInfo* info = manager.GetBestPossible(5, exact);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->StartSample, 20);
}

}  // namespace engineSoundAudioDeviceBufferInfoTestUnit
