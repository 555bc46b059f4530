#pragma once
// The job library's process-wide state (the critical section, the one part of the library the
// rest of the system uses; the global critical section; the settings with which the global
// scheduler is created; the hardware-thread count; the run-once operation) and the work-stealing
// job scheduler TLumo with its job life cycle.

#include "KavoUtils/Lumo/LumoAtomic.h"
#include "KavoUtils/Lumo/LumoJob.h"
#include "KavoUtils/Lumo/LumoJobQueue.h"
#include "KavoUtils/Lumo/LumoReadWriteLock.h"
#include "KavoUtils/Lumo/LumoSync.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// A recursive lock on a POSIX recursive mutex. Acquire/Release (and their synonyms Enter/Leave)
// nest: the holder releases as many times as it acquired. A failing lock call ends the program.
class TLumoCriticalSection : public TCriticalSection {};

using TLumoAvailableCPUCores = std::vector<TLumoInt32>;

// A once-control: 0 not yet run (its start value), 2 running, 1 done.
using PLumoOnce = TLumoInt32*;

// Guards the creation and destruction of the global scheduler. Lives from the library's start-up
// (before main) to its shut-down (after main).
extern TLumoCriticalSection* GlobalLumoCriticalSection;

// Settings read when the global scheduler is created; changing them later has no effect on it.
extern TLumoInt32 GlobalLumoMaximalThreads;                  // -1: 0 or less means no bound below 4095
extern TLumoInt32 GlobalLumoThreadHeadRoomForForeignTasks;   // 0
extern bool GlobalLumoDoCPUCorePinning;                      // true (stored only)
extern bool GlobalLumoSleepingOnIdle;                        // true
extern bool GlobalLumoAllWorkerThreadsHaveOwnSystemThreads;  // false
extern bool GlobalLumoProfiling;                             // false
extern TThreadPriority GlobalLumoWorkerThreadPriority;       // tpNormal

class TLumo;
class TLumoJobWorkerThread;
class TLumoProfiler;
class TLumoScope;

// The global scheduler, or nil. Created and destroyed only under GlobalLumoCriticalSection.
extern TLumo* GlobalLumo;

// A job routine that may hold state of its own (a closure). Its job keeps a copy in the job's data
// area until the routine has run once.
using TLumoJobReferenceProcedure = std::function<void(PLumoJob Job, TLumoInt32 ThreadIndex)>;

// The data area of a reference-procedure job: the routine, then the caller's data pointer.
struct TLumoJobReferenceProcedureJobData {
  TLumoJobReferenceProcedure Procedure;
  void* Data;
  bool HoldsProcedure;  // false once the routine has run and been dropped
};
static_assert(sizeof(TLumoJobReferenceProcedureJobData) <= sizeof(TLumoJob::DataArea));

// Bodies of a parallel-for: called once per sub-range FromIndex..ToIndex (inclusive, never empty).
using TLumoParallelForProcedure = void (*)(PLumoJob Job, TLumoInt32 ThreadIndex, void* Data, TLumoInt64 FromIndex,
                                           TLumoInt64 ToIndex);
using TLumoParallelForMethodCode = void (*)(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex, void* Data,
                                            TLumoInt64 FromIndex, TLumoInt64 ToIndex);
struct TLumoParallelForMethod {
  TLumoParallelForMethodCode Code = nullptr;
  void* Self = nullptr;
};
// An empty one is allowed: the jobs then run and complete without a call.
using TLumoParallelForReferenceProcedure =
    std::function<void(PLumoJob Job, TLumoInt32 ThreadIndex, void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex)>;

// The order of two sort elements (direct sorts: their addresses; indirect sorts: the stored
// pointers): negative when A sorts before B, 0 when equal, positive when after. Called from several
// threads at once.
using TLumoParallelSortCompareFunction = TLumoInt32 (*)(const void* A, const void* B);

// The data of a sort job, in its job record.
struct TLumoParallelDirectIntroSortJobData {
  void* Items;
  TLumoInt64 Left, Right;
  TLumoInt32 Depth;  // partitioning levels still allowed
  TLumoInt32 ElementSize;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
};
struct TLumoParallelIndirectIntroSortJobData {
  void** Items;
  TLumoInt64 Left, Right;
  TLumoInt32 Depth;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
};
struct TLumoParallelDirectMergeSortRootJobData {
  void* Items;
  TLumoInt64 Left, Right;
  TLumoInt32 Depth;  // splitting levels allowed
  TLumoInt32 ElementSize;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
};
struct TLumoParallelIndirectMergeSortRootJobData {
  void** Items;
  TLumoInt64 Left, Right;
  TLumoInt32 Depth;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
};

using TLumoJobQueues = std::array<std::unique_ptr<TLumoJobQueue>, 3>;
using TPLumoJobs = std::vector<PLumoJob>;

// The work-stealing job scheduler: a fixed set of workers, each with three priority queues
// (index 0 high, 1 normal, 2 low) and a job allocator of its own; three global queues and a
// global allocator for threads that are not workers; and the sleep protocol of idle workers.
// Worker 0 is normally the creating thread, which works only while it waits for jobs; the other
// workers run on system threads of their own.
//
// Job routines must not raise: an exception leaving a routine ends the program.
class TLumo {
public:
  static constexpr TLumoInt32 MaximumWorkers = 4095;
  static constexpr TLumoInt32 HashTableSize = 4096;
  // Fruitless job searches of a waiting worker before every further one is followed by a yield.
  static constexpr TLumoInt32 SpinCount = 128;

  TLumo(TLumoInt32 MaximalThreads, TLumoInt32 ThreadHeadRoomForForeignTasks, bool DoCPUCorePinning,
        bool SleepingOnIdle, bool AllWorkerThreadsHaveOwnSystemThreads, bool Profiling,
        TThreadPriority WorkerThreadPriority);
  TLumo(const TLumo&) = delete;
  TLumo& operator=(const TLumo&) = delete;
  // Stops and joins the worker threads. Jobs still queued are dropped without running.
  ~TLumo();

  // The number of workers for a machine with HardwareThreads hardware threads: 1 to 4095.
  static TLumoInt32 CountWorkers(TLumoInt32 HardwareThreads, TLumoInt32 MaximalThreads,
                                 TLumoInt32 ThreadHeadRoomForForeignTasks);

  // The global scheduler, made on first use with the GlobalLumo... settings; the thread that makes
  // it becomes its worker 0 unless every worker has its own system thread.
  static TLumo* CreateGlobalInstance();
  static TLumo* GetGlobalInstance();
  static void DestroyGlobalInstance();

  // Makes every job slot of every allocator free again; only while no job is in use.
  void Reset();
  static bool IsJobCompleted(PLumoJob Job);
  static bool IsJobValid(PLumoJob Job);
  // The worker registered for the calling thread, or nil; its index, or -1.
  TLumoJobWorkerThread* GetJobWorkerThread() const;
  TLumoInt32 GetJobWorkerThreadIndex() const;
  // A worker's own thread, when idle: sleeps until the next WakeUpAll, or returns at once when
  // some queue holds jobs.
  void WaitForWakeUp();
  void WakeUpAll();
  // A hint for a task's Spread: the calling worker is the only busy one and no other worker has
  // queued jobs.
  bool CanSpread() const;
  // A filled, valid job record from the calling worker's allocator (or the global one).
  PLumoJob AllocateJob(void* MethodCode, void* MethodData, void* Data, PLumoJob ParentJob, TLumoUInt32 Flags,
                       TLumoUInt32 ContextFlags);
  PLumoJob GlobalAllocateJob();
  void GlobalFreeJob(PLumoJob Job);
  // A new scope on this scheduler; the caller owns it.
  std::unique_ptr<TLumoScope> CreateScope();

  // ---- Job life cycle ----
  PLumoJob Acquire(TLumoJobProcedure JobProcedure, void* Data = nullptr, PLumoJob ParentJob = nullptr,
                   TLumoUInt32 Flags = 0, TLumoUInt32 ContextFlags = 0);
  // A method job: JobMethod is called with Self.
  PLumoJob Acquire(TLumoJobMethodCode JobMethod, void* Self, void* Data, PLumoJob ParentJob = nullptr,
                   TLumoUInt32 Flags = 0, TLumoUInt32 ContextFlags = 0);
  PLumoJob Acquire(const TLumoJobReferenceProcedure& JobReferenceProcedure, void* Data = nullptr,
                   PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0, TLumoUInt32 ContextFlags = 0);
  PLumoJob Acquire(TLumoJobTask* JobTask, void* Data = nullptr, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                   TLumoUInt32 ContextFlags = 0);

  // Gives the slot back (and frees a task with FreeOnRelease); nil does nothing.
  void Release(PLumoJob Job);
  void Release(std::span<const PLumoJob> Jobs);
  // Queues the job on Worker's queue of its priority (Worker must be the calling thread's), or on
  // the global queue when Worker is nil. Wakes nobody.
  void PushJob(PLumoJob Job, TLumoJobWorkerThread* Worker);
  void Run(PLumoJob Job);
  void Run(std::span<const PLumoJob> Jobs);
  // Executes one job on Worker, the calling thread's own worker.
  void ExecuteJob(PLumoJob Job, TLumoJobWorkerThread* Worker) noexcept;
  void ExecuteJobTask(PLumoJob Job, TLumoJobWorkerThread* Worker, TLumoInt32 ThreadIndex);
  void WaitOnChildrenJobs(PLumoJob Job);
  bool StealAndExecuteJob();
  void Wait(PLumoJob Job);
  void Wait(std::span<const PLumoJob> Jobs);
  void RunWait(PLumoJob Job);
  void RunWait(std::span<const PLumoJob> Jobs);
  void WaitRelease(PLumoJob Job);
  void WaitRelease(std::span<const PLumoJob> Jobs);
  void Invoke(PLumoJob Job);
  void Invoke(std::span<const PLumoJob> Jobs);
  void Invoke(TLumoJobTask* JobTask);
  void Invoke(std::span<TLumoJobTask* const> JobTasks);
  static void JobReferenceProcedureJobFunction(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex);

  // ---- Parallel-for ----
  // The start job of a loop over FromIndex..ToIndex (inclusive): when it runs it cuts the range
  // into up to 32 chunk jobs (if CanSpread holds now, else one), each of which keeps Granularity
  // indices (at least 1) and hands the rest on as a new job; a job stolen by another worker splits
  // its range in halves instead. Depth bounds the divisions of each chain: a range job whose depth
  // is 0 or below processes its whole range. The caller runs, waits for and releases the job.
  PLumoJob ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex, TLumoParallelForProcedure Procedure,
                       TLumoInt32 Granularity, TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                       TLumoUInt32 ContextFlags = 0);
  PLumoJob ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex, TLumoParallelForMethod Method,
                       TLumoInt32 Granularity, TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                       TLumoUInt32 ContextFlags = 0);
  PLumoJob ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex,
                       const TLumoParallelForReferenceProcedure& ReferenceProcedure, TLumoInt32 Granularity,
                       TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                       TLumoUInt32 ContextFlags = 0);
  // ---- Parallel sorts ----
  // Each sorts Items[Left..Right] (inclusive) in ascending order of CompareFunction as a tree of
  // jobs and only builds the root job; the caller runs, waits for and releases it. The direct
  // forms move elements of ElementSize bytes in place; the indirect forms move only the pointers.
  //
  // Intro sort (not stable): partitions around a median of three down to parts of fewer than 16
  // elements (insertion sort); a part no larger than Granularity, or whose depth budget of
  // 2 x floor(log2 n) levels (lowered to Depth) is spent, is heap-sorted inside its job. A
  // negative Depth means the full budget. Always returns a job.
  PLumoJob ParallelDirectIntroSort(void* Items, TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 ElementSize,
                                   TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                   TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                                   TLumoUInt32 ContextFlags = 0);
  PLumoJob ParallelIndirectIntroSort(void** Items, TLumoInt64 Left, TLumoInt64 Right,
                                     TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                     TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                                     TLumoUInt32 ContextFlags = 0);
  // Merge sort (stable): halves are sorted in two jobs and merged through one buffer that the root
  // job allocates for the whole sort; a range of four or more elements no larger than Granularity,
  // or whose budget of floor(log2 n) levels (lowered to Depth) is spent, is insertion-sorted.
  // Returns nil when Left >= Right or ElementSize <= 0. std::bad_alloc from the buffer ends the
  // program (job routines do not raise).
  PLumoJob ParallelDirectMergeSort(void* Items, TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 ElementSize,
                                   TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                   TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                                   TLumoUInt32 ContextFlags = 0);
  PLumoJob ParallelIndirectMergeSort(void** Items, TLumoInt64 Left, TLumoInt64 Right,
                                     TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                     TLumoInt32 Depth, PLumoJob ParentJob = nullptr, TLumoUInt32 Flags = 0,
                                     TLumoUInt32 ContextFlags = 0);

  // One source of a processor count: true with a count in Count, or false when it has none.
  using TCPUCountQuery = bool (*)(TLumoInt32& Count);

  // The number of hardware threads this process may run on (at least 1); fills AvailableCPUCores
  // with 0 .. result - 1.
  static TLumoInt32 GetCountOfHardwareThreads(TLumoAvailableCPUCores& AvailableCPUCores);
  // The same from the given sources, asked in order: the first that answers a count of 1 or more
  // gives the result, the rest are not asked; with no answer the result is 1.
  static TLumoInt32 GetCountOfHardwareThreadsFrom(std::span<const TCPUCountQuery> Queries,
                                                  TLumoAvailableCPUCores& AvailableCPUCores);

  // Runs InitRoutine at most once per control; true only for the call that ran it to its end.
  // Other callers wait (yielding) until the control reads 1. A routine that throws still marks
  // the control done, and the exception reaches its own caller only.
  template <class F> static bool Once(TLumoInt32& OnceControl, F&& InitRoutine);

  // Hands the processor back to the system for a moment (a select with no descriptors and a zero
  // time-out). The pause of every spinning wait of the library.
  static void Yield();
  // The same as Yield (no processor pause instruction).
  static void Relax() { Yield(); }

  // A 32-bit hash of the low 32 bits of a thread ID (its low 12 bits index the worker table).
  static constexpr TLumoUInt32 GetThreadIDHash(TLumoUInt64 ThreadID) {
    const TLumoUInt32 w = static_cast<TLumoUInt32>(ThreadID);
    return ((w >> 24) * 19349669u) ^ (w * 83492791u) ^ ((w >> 16) * 73856093u) ^ ((w >> 8) * 50331653u);
  }
  static constexpr TLumoUInt32 EncodeJobPriorityToJobFlags(TLumoJobPriority Priority) {
    return (static_cast<TLumoUInt32>(Priority) << LumoJobFlagPriorityShift) & LumoJobFlagPriorityMask;
  }
  static constexpr TLumoJobPriority DecodeJobPriorityFromJobFlags(TLumoUInt32 Flags) {
    return static_cast<TLumoJobPriority>((Flags & LumoJobFlagPriorityMask) >> LumoJobFlagPriorityShift);
  }
  static constexpr TLumoUInt32 EncodeJobTagToJobFlags(TLumoUInt32 Tag) { return (Tag & 0xFFFu) << LumoJobFlagTagShift; }
  static constexpr TLumoUInt32 DecodeJobTagFromJobFlags(TLumoUInt32 Flags) { return (Flags >> LumoJobFlagTagShift) & 0xFFFu; }
  // The queue index of a job's flags: 0 high, 1 normal, 2 low.
  static constexpr TLumoUInt32 QueueIndexOfJobFlags(TLumoUInt32 Flags) { return 3u - ((Flags >> LumoJobFlagPriorityShift) & 3u); }

  TLumoAvailableCPUCores AvailableCPUCores;
  const bool DoCPUCorePinning;  // stored only: no worker is pinned
  const bool SleepingOnIdle;
  const bool AllWorkerThreadsHaveOwnSystemThreads;
  std::vector<std::unique_ptr<TLumoJobWorkerThread>> JobWorkerThreads;
  TLumoInt32 CountJobWorkerThreads = 0;
  TLumoInt32 CountSleepingJobWorkerThreads = 0;  // atomic
  TLumoInt32 CountBusyJobWorkerThreads = 0;      // atomic
  TLumoEvent StartEvent{true, false};
  TLumoInt32 WakeUpCounter = 0;  // under WakeUpConditionVariableLock
  TLumoConditionVariableLock WakeUpConditionVariableLock;
  TLumoConditionVariable WakeUpConditionVariable;
  TLumoCriticalSection GlobalJobAllocatorCriticalSection;
  TLumoJobAllocator GlobalJobAllocator{nullptr};
  TLumoJobQueues GlobalJobQueues;
  TLumoUInt32 GlobalJobQueueMask = 0;  // written under GlobalJobQueuesLock, read atomically
  TLumoSlimReaderWriterLock GlobalJobQueuesLock;
  TLumoUInt32 AnyJobQueueMask = 0;  // atomic
  TLumoCriticalSection JobWorkerThreadHashTableCriticalSection;
  std::array<TLumoJobWorkerThread*, HashTableSize> JobWorkerThreadHashTable{};  // read atomically
  std::unique_ptr<TLumoProfiler> Profiler;
  const TThreadPriority WorkerThreadPriority;

private:
  // Joins every system thread and frees the workers (also after a creation that failed part-way).
  void StopWorkers();
  // The levels (bit q for queue index q) of which some worker's or global queue holds jobs.
  TLumoUInt32 QueuedJobLevels() const;
  // The waiting operations' step while the awaited condition does not hold.
  void HelpWhileWaiting(TLumoJobWorkerThread* Worker, TLumoInt32& SpinCount);
};

// Sets bits in a mask shared by all workers (a compare-exchange loop); returns the value before.
TLumoUInt32 LumoOrMask(TLumoUInt32& Mask, TLumoUInt32 Bits);
// Clears bits in such a mask.
void LumoAndNotMask(TLumoUInt32& Mask, TLumoUInt32 Bits);

template <class F> bool TLumo::Once(TLumoInt32& OnceControl, F&& InitRoutine) {
  TLumoInt32 value = TLumoInterlocked::Read(OnceControl);
  while (value != 1) {
    if (value == 0 && TLumoInterlocked::CompareExchange(OnceControl, TLumoInt32(2), TLumoInt32(0)) == 0) {
      struct Done {
        TLumoInt32& control;
        ~Done() { TLumoInterlocked::Exchange(control, TLumoInt32(1)); }
      } done{OnceControl};
      InitRoutine();
      return true;
    }
    Yield();
    value = TLumoInterlocked::Read(OnceControl);
  }
  return false;
}
