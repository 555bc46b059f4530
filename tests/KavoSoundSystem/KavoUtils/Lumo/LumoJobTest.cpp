// Job records, the job-flag and thread-ID functions, tasks, and the job allocator's slot order.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoJob.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>

// Own scope: the test executables compile their files in batches.
namespace lumoJobTestUnit {

namespace {

// Fixes the memory layout of a job record, the bit fields packed into its flags, the defaults of a
// task, and the order in which the allocator hands out slots. The allocator tests rely on freed
// slots being used before fresh ones, and on fresh ones following the slot index through buckets
// of 4096. Everything runs on one thread, so the expected addresses are exact.
TEST(LumoJob, RecordLayout) {
  EXPECT_EQ(sizeof(TLumoJob), 128u);
  EXPECT_EQ(offsetof(TLumoJob, Method), 0u);  // the free-list link overlays Method.Code
  EXPECT_EQ(offsetof(TLumoJob, ParentJob), 16u);
  EXPECT_EQ(offsetof(TLumoJob, PendingChildJobs), 24u);
  EXPECT_EQ(offsetof(TLumoJob, Flags), 28u);
  EXPECT_EQ(offsetof(TLumoJob, ContextFlags), 32u);
  EXPECT_EQ(offsetof(TLumoJob, Data), 40u);
  // The data area must end with the record, leaving no padding behind it.
  EXPECT_EQ(offsetof(TLumoJob, DataArea) + sizeof(TLumoJob::DataArea), 128u);
}

TEST(LumoJob, PriorityFlags) {
  // The priority sits in bits 12 and 13, with 0 meaning inherited.
  const std::pair<TLumoJobPriority, TLumoUInt32> encode[] = {
      {lojpInherited, 0}, {lojpLow, 0x1000}, {lojpNormal, 0x2000}, {lojpHigh, 0x3000}};
  for (auto [priority, flags] : encode) {
    EXPECT_EQ(TLumo::EncodeJobPriorityToJobFlags(priority), flags);
    EXPECT_EQ(TLumo::DecodeJobPriorityFromJobFlags(flags), priority);
  }
  // Decoding has to ignore the other bits: 0x80003FFF still reads as high, and 0xFFFFCFFF, with
  // just those two bits clear, as inherited.
  const std::pair<TLumoUInt32, TLumoJobPriority> decode[] = {
      {0x2000, lojpNormal}, {0x80003FFF, lojpHigh}, {0xFFFFCFFF, lojpInherited}, {0x00001000, lojpLow}};
  for (auto [flags, priority] : decode) EXPECT_EQ(TLumo::DecodeJobPriorityFromJobFlags(flags), priority) << flags;
}

TEST(LumoJob, TagFlags) {
  // A tag keeps its low 12 bits and moves up by 14, just above the priority: 0x1234 is cut to
  // 0x234, and 0x234 << 14 = 0x008D0000. Tag 0x1000 has no bit left.
  const std::pair<TLumoUInt32, TLumoUInt32> encode[] = {{0x1234, 0x008D0000}, {0, 0}, {0xFFF, 0x03FFC000}, {0x1000, 0}};
  for (auto [tag, flags] : encode) EXPECT_EQ(TLumo::EncodeJobTagToJobFlags(tag), flags) << tag;
  const std::pair<TLumoUInt32, TLumoUInt32> decode[] = {{0xFFFFFFFF, 0xFFF}, {0x008D0000, 0x234}, {0x00003FFF, 0}};
  for (auto [flags, tag] : decode) EXPECT_EQ(TLumo::DecodeJobTagFromJobFlags(flags), tag) << flags;
}

TEST(LumoJob, ThreadIDHash) {
  // The hash XORs four products, of the ID and of the ID shifted right by 8, 16 and 24, each with
  // its own factor and wrapping at 32 bits. For 0x100 only the unshifted part and the shift by 8
  // (which gives 1) contribute.
  const std::pair<TLumoUInt64, TLumoUInt32> rows[] = {
      {0, 0},
      {1, 83492791u},
      {0x100, 83492791u * 0x100u ^ 50331653u},
      {0x12345678, ((0x12u * 19349669u) ^ (0x12345678u * 83492791u) ^ (0x1234u * 73856093u) ^ (0x123456u * 50331653u))},
  };
  for (auto [id, hash] : rows) EXPECT_EQ(TLumo::GetThreadIDHash(id), hash) << id;
  EXPECT_EQ(TLumo::GetThreadIDHash(0x700000001ull), TLumo::GetThreadIDHash(1));  // only the low 32 bits count
}

TEST(LumoJobTask, NewTaskAndBaseOperations) {
  TLumoJobTask task;
  EXPECT_EQ(task.ThreadIndex, -1);
  EXPECT_EQ(task.Job, nullptr);
  EXPECT_EQ(task.JobTag, 0u);
  EXPECT_FALSE(task.FreeOnRelease);
  EXPECT_EQ(task.Split(), nullptr);
  EXPECT_EQ(task.PartialPop(), nullptr);
  EXPECT_FALSE(task.Spread());
  task.Run();
}

TEST(LumoJobAllocator, FreshSlotsInAddressOrder) {
  TLumoJobAllocator allocator(nullptr);
  EXPECT_EQ(allocator.JobWorkerThread, nullptr);
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 1);
  PLumoJob first = allocator.AllocateJob();
  EXPECT_EQ(reinterpret_cast<TLumoPtrUInt>(first) % 128, 0u);
  // Together with the first slot this uses up all 4096 slots of the first bucket, so the next
  // allocation has to add one.
  for (TLumoUInt32 n = 1; n < 4096; ++n) ASSERT_EQ(allocator.AllocateJob(), first + n);
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 1);
  PLumoJob slot4096 = allocator.AllocateJob();  // the first slot of the second bucket
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 2);
  EXPECT_EQ(slot4096, allocator.GetSlot(4096));
  EXPECT_EQ(reinterpret_cast<TLumoPtrUInt>(slot4096) % 128, 0u);
  while (allocator.GetCountAllocatedJobs() < 8192) allocator.AllocateJob();
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 2);
  // With both buckets full, the table doubles from 2 to 4 instead of growing by one.
  PLumoJob slot8192 = allocator.AllocateJob();
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 4);
  EXPECT_EQ(slot8192, allocator.GetSlot(8192));
}

TEST(LumoJobAllocator, FreedSlotsComeBackFirstLastInFirstOut) {
  TLumoJobAllocator allocator(nullptr);
  PLumoJob a = allocator.AllocateJob();
  PLumoJob b = allocator.AllocateJob();
  // Extra bits beside the valid flag show that freeing clears the whole word.
  a->Flags = LumoJobFlagValid | 0x2000;
  b->Flags = LumoJobFlagValid;
  allocator.FreeJob(a);
  allocator.FreeJob(b);
  EXPECT_EQ(a->Flags, 0u);  // a freed job reads as completed and not valid
  EXPECT_EQ(allocator.AllocateJob(), b);
  EXPECT_EQ(allocator.AllocateJob(), a);
  // The free list is empty again, so this one comes from the untouched slots after a and b.
  PLumoJob fresh = allocator.AllocateJob();
  EXPECT_EQ(fresh, allocator.GetSlot(2));
}

TEST(LumoJobAllocator, FreeJobsStartsOverInTheSameBuckets) {
  TLumoJobAllocator allocator(nullptr);
  for (int i = 0; i < 5000; ++i) allocator.AllocateJob();
  // Puts a slot on the free list. If FreeJobs kept that list, slot 17 would come back before slot
  // 0.
  allocator.FreeJob(allocator.GetSlot(17));
  allocator.FreeJobs();
  EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), 2);
  EXPECT_EQ(allocator.AllocateJob(), allocator.GetSlot(0));
  EXPECT_EQ(allocator.AllocateJob(), allocator.GetSlot(1));  // the forgotten free list is not used
}

TEST(LumoJobAllocator, BucketTableGrowsToPowersOfTwo) {
  TLumoJobAllocator allocator(nullptr);
  // The rows build on each other in one allocator: 3 rounds up to 4, a later 2 does not shrink the
  // table, 5 gives 8, and a negative count changes nothing.
  const std::pair<TLumoInt32, TLumoInt32> rows[] = {{0, 1}, {1, 1}, {3, 4}, {2, 4}, {5, 8}, {-1, 8}};
  for (auto [count, buckets] : rows) {
    allocator.AllocateNewBuckets(count);
    EXPECT_EQ(allocator.GetCountMemoryPoolBuckets(), buckets) << count;
  }
  std::set<PLumoJob> slots;
  // A step one short of the bucket size reaches all eight buckets at varying offsets. The indices
  // 0, 4095, ... 32760 make 9 slots, and a shared address would make the set smaller.
  for (TLumoUInt32 n = 0; n < 8 * 4096; n += 4095) slots.insert(allocator.GetSlot(n));
  EXPECT_EQ(slots.size(), 8u * 4096u / 4095u + 1u);
}

}  // namespace

}  // namespace lumoJobTestUnit
