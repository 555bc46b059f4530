/*
 * Serves a job slot from the free list first and otherwise takes the next unused index, adding
 * buckets when that index lies past the last one. Buckets never move, so job pointers stay valid
 * while the pool grows.
 */
#include "KavoUtils/Lumo/LumoJob.h"

#include "KavoUtils/Lumo/LumoMath.h"

namespace {

constexpr TLumoInt32 BucketBytes = static_cast<TLumoInt32>(TLumoJobAllocator::JobsPerBucket * sizeof(TLumoJob));

}  // namespace

TLumoJobAllocator::TLumoJobAllocator(TLumoJobWorkerThread* JobWorkerThread) : JobWorkerThread(JobWorkerThread) {
  AllocateNewBuckets(1);
}

TLumoJobAllocator::~TLumoJobAllocator() {
  for (TLumoJob* bucket : MemoryPoolBuckets) TLumoMemory::FreeAlignedMemory(bucket);
}

PLumoJob TLumoJobAllocator::AllocateJob() {
  if (auto* job = static_cast<PLumoJob>(FreeJobStack.Pop())) return job;
  const TLumoUInt32 n = CountAllocatedJobs++;
  // Index 4096 gives 4096 >> 12 = 1, so a pool of one bucket grows to two.
  if (static_cast<TLumoInt64>(n >> 12) >= CountMemoryPoolBuckets) AllocateNewBuckets(static_cast<TLumoInt32>(n >> 12) + 1);
  return GetSlot(n);
}

void TLumoJobAllocator::FreeJob(PLumoJob Job) {
  __atomic_store_n(&Job->Flags, TLumoUInt32(0), __ATOMIC_SEQ_CST);
  // The slot may be handed out again the moment the push succeeds: nothing touches it after.
  FreeJobStack.Push(Job);
}

void TLumoJobAllocator::FreeJobs() {
  CountAllocatedJobs = 0;
  FreeJobStack.Clear();
}

void TLumoJobAllocator::AllocateNewBuckets(TLumoInt32 Count) {
  if (Count <= 0) return;
  const TLumoInt32 count = static_cast<TLumoInt32>(TLumoMath::RoundUpToPowerOfTwo64(static_cast<TLumoUInt64>(Count)));
  if (count <= CountMemoryPoolBuckets) return;
  // Reserving first means push_back cannot throw and lose a bucket just allocated.
  MemoryPoolBuckets.reserve(static_cast<size_t>(count));
  while (static_cast<TLumoInt32>(MemoryPoolBuckets.size()) < count)
    MemoryPoolBuckets.push_back(TLumoMemory::Allocate<TLumoJob>(BucketBytes, 128));
  CountMemoryPoolBuckets = count;
}
