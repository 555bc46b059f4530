#pragma once
// Jobs, the unit of work of the scheduler: a 128-byte record in a slot of a per-worker job
// allocator, never allocated one by one from the heap. Also the object form of a job
// (TLumoJobTask) and the job-flag layout.

#include "KavoUtils/Lumo/LumoAtomic.h"
#include "KavoUtils/Lumo/LumoThreadSafeStack.h"

#include <new>
#include <vector>

class TLumoJobWorkerThread;
class TLumoJobTask;

enum TLumoJobPriority : TLumoInt32 { lojpInherited = 0, lojpLow = 1, lojpNormal = 2, lojpHigh = 3 };

// Job flag bits.
constexpr TLumoUInt32 LumoJobFlagWorkerIndexMask = 0x00000FFFu;
constexpr TLumoUInt32 LumoJobFlagPriorityMask = 0x00003000u;
constexpr TLumoUInt32 LumoJobFlagPriorityShift = 12;
constexpr TLumoUInt32 LumoJobFlagTagMask = 0x03FFC000u;
constexpr TLumoUInt32 LumoJobFlagTagShift = 14;
constexpr TLumoUInt32 LumoJobFlagRequeue = 0x10000000u;
constexpr TLumoUInt32 LumoJobFlagFromWorkerAllocator = 0x20000000u;
constexpr TLumoUInt32 LumoJobFlagReleaseOnCompletion = 0x40000000u;
constexpr TLumoUInt32 LumoJobFlagValid = 0x80000000u;

struct TLumoJob;
using PLumoJob = TLumoJob*;

// A plain job routine, and the code of a method job (called with its object).
using TLumoJobProcedure = void (*)(PLumoJob Job, TLumoInt32 ThreadIndex);
using TLumoJobMethodCode = void (*)(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex);

// Code and object of a job: code only for a procedure, both for a method, object only for a task.
struct TLumoJobMethod {
  void* Code = nullptr;
  void* Data = nullptr;
};

struct alignas(128) TLumoJob {
  TLumoJobMethod Method;         // while the slot is free its first word links the free list
  PLumoJob ParentJob;            // the job whose PendingChildJobs counts this one, or nil
  TLumoUInt32 PendingChildJobs;  // changed only atomically
  TLumoUInt32 Flags;             // the valid bit is changed only atomically
  TLumoUInt32 ContextFlags;
  union {
    void* Data;                   // the caller's data pointer
    unsigned char DataArea[88];  // argument records of the library's own jobs use the rest of the slot
  };
};

static_assert(sizeof(TLumoJob) == 128);

// The argument record that one of the library's own jobs keeps in its data area.
template <class T> T& LumoJobData(PLumoJob Job) { return *std::launder(reinterpret_cast<T*>(Job->DataArea)); }

// The flags a job hands on to the jobs it spawns: its job tag alone (the priority is left to
// Acquire).
inline TLumoUInt32 LumoJobTagFlags(PLumoJob Job) {
  return __atomic_load_n(&Job->Flags, __ATOMIC_SEQ_CST) & LumoJobFlagTagMask;
}

// The object form of a job, driven by the scheduler.
class TLumoJobTask {
public:
  TLumoJobTask() = default;
  TLumoJobTask(const TLumoJobTask&) = delete;
  TLumoJobTask& operator=(const TLumoJobTask&) = delete;
  virtual ~TLumoJobTask() = default;

  // Does the task's work.
  virtual void Run() {}
  // A second task to run as a job of its own alongside Run (asked when the job was stolen), or nil.
  virtual TLumoJobTask* Split() { return nullptr; }
  // The same, asked when Split gave nil or the job was not stolen.
  virtual TLumoJobTask* PartialPop() { return nullptr; }
  // Called first when the other workers have nothing queued; the result is ignored.
  virtual bool Spread() { return false; }

  bool FreeOnRelease = false;
  PLumoJob Job = nullptr;
  TLumoInt32 ThreadIndex = -1;
  TLumoUInt32 JobTag = 0;
};

// Hands out job slots from 128-byte aligned buckets of 4096 slots and takes released slots back
// on a lock-free free list. Only the owner allocates (or, for the scheduler's own allocator, the
// holder of its lock); any thread may free.
class TLumoJobAllocator {
public:
  static constexpr TLumoUInt32 JobsPerBucket = 4096;

  explicit TLumoJobAllocator(TLumoJobWorkerThread* JobWorkerThread);
  TLumoJobAllocator(const TLumoJobAllocator&) = delete;
  TLumoJobAllocator& operator=(const TLumoJobAllocator&) = delete;
  // Frees every bucket: jobs still in use become invalid.
  ~TLumoJobAllocator();

  // A slot with stale contents: the caller fills every field. Freed slots come back last-in
  // first-out before any never-used slot.
  PLumoJob AllocateJob();
  // Clears the flags and returns the slot to the free list; any thread.
  void FreeJob(PLumoJob Job);
  // Forgets every slot at once: no job may be in use and no other thread may allocate or free.
  void FreeJobs();
  // Makes sure at least Count buckets exist (rounded up to a power of two; never shrinks).
  void AllocateNewBuckets(TLumoInt32 Count);

  TLumoInt32 GetCountMemoryPoolBuckets() const { return CountMemoryPoolBuckets; }
  TLumoUInt32 GetCountAllocatedJobs() const { return CountAllocatedJobs; }
  // Slot n of the pool (n below the buckets' capacity).
  PLumoJob GetSlot(TLumoUInt32 n) const { return &MemoryPoolBuckets[n >> 12][n & 4095]; }

  TLumoJobWorkerThread* const JobWorkerThread;

private:
  TLumoThreadSafeStack FreeJobStack;
  std::vector<TLumoJob*> MemoryPoolBuckets;
  TLumoInt32 CountMemoryPoolBuckets = 0;
  TLumoUInt32 CountAllocatedJobs = 0;
};
