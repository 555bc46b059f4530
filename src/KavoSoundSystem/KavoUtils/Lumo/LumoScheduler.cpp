// The scheduler object: creation and destruction, the global instance, the thread-to-worker
// lookup, the sleep protocol of idle workers, the spreading test and the allocation of job
// records.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoJobWorkerThread.h"
#include "KavoUtils/Lumo/LumoProfiler.h"
#include "KavoUtils/Lumo/LumoScope.h"
#include "KavoUtils/Lumo/LumoWord.h"

namespace {

using LumoWord::Load;

}  // namespace

TLumoUInt32 LumoOrMask(TLumoUInt32& Mask, TLumoUInt32 Bits) {
  TLumoUInt32 old = Load(Mask);
  while (!__atomic_compare_exchange_n(&Mask, &old, old | Bits, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  return old;
}

void LumoAndNotMask(TLumoUInt32& Mask, TLumoUInt32 Bits) {
  TLumoUInt32 old = Load(Mask);
  while (!__atomic_compare_exchange_n(&Mask, &old, old & ~Bits, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
}

TLumoInt32 TLumo::CountWorkers(TLumoInt32 HardwareThreads, TLumoInt32 MaximalThreads,
                               TLumoInt32 ThreadHeadRoomForForeignTasks) {
  TLumoInt64 n = static_cast<TLumoInt64>(HardwareThreads) - ThreadHeadRoomForForeignTasks;
  if (n < 1) n = 1;
  if (MaximalThreads > 0 && n > MaximalThreads) n = MaximalThreads;
  if (n > MaximumWorkers) n = MaximumWorkers;
  return static_cast<TLumoInt32>(n);
}

TLumo::TLumo(TLumoInt32 MaximalThreads, TLumoInt32 ThreadHeadRoomForForeignTasks, bool DoCPUCorePinning,
             bool SleepingOnIdle, bool AllWorkerThreadsHaveOwnSystemThreads, bool Profiling,
             TThreadPriority WorkerThreadPriority)
    : DoCPUCorePinning(DoCPUCorePinning),
      SleepingOnIdle(SleepingOnIdle),
      AllWorkerThreadsHaveOwnSystemThreads(AllWorkerThreadsHaveOwnSystemThreads),
      WorkerThreadPriority(WorkerThreadPriority) {
  if (Profiling) Profiler = std::make_unique<TLumoProfiler>(this);
  CountJobWorkerThreads = CountWorkers(GetCountOfHardwareThreads(AvailableCPUCores), MaximalThreads,
                                       ThreadHeadRoomForForeignTasks);
  for (auto& queue : GlobalJobQueues) queue = std::make_unique<TLumoJobQueue>(this);
  JobWorkerThreads.resize(static_cast<size_t>(CountJobWorkerThreads));
  try {
    for (TLumoInt32 i = 0; i < CountJobWorkerThreads; ++i)
      JobWorkerThreads[static_cast<size_t>(i)] = std::make_unique<TLumoJobWorkerThread>(this, i);
  } catch (...) {
    StopWorkers();
    throw;
  }
  // The events stay with their workers until these are freed: a worker may still be inside
  // SetEvent when the wait here returns.
  for (auto& worker : JobWorkerThreads) worker->ReadyEvent->WaitFor();
  StartEvent.SetEvent();
}

TLumo::~TLumo() { StopWorkers(); }

void TLumo::StopWorkers() {
  for (auto& worker : JobWorkerThreads)
    if (worker && worker->SystemThread) worker->SystemThread->Terminate();
  StartEvent.SetEvent();
  WakeUpAll();
  for (auto& worker : JobWorkerThreads) {
    if (!worker || !worker->SystemThread) continue;
    // A worker may be between its last job search and counting itself as sleeping: repeat the
    // wake-up until its loop has ended.
    while (worker->SystemThread->GetReturnValue() == 0 && !worker->SystemThread->Finished()) {
      WakeUpAll();
      Yield();
    }
    worker->SystemThread->WaitFor();
  }
  for (auto& worker : JobWorkerThreads)
    if (worker) worker->SystemThread.reset();
  JobWorkerThreads.clear();
  AvailableCPUCores.clear();
}

TLumo* TLumo::CreateGlobalInstance() {
  if (TLumo* instance = __atomic_load_n(&GlobalLumo, __ATOMIC_ACQUIRE)) return instance;
  GlobalLumoCriticalSection->Acquire();
  try {
    if (__atomic_load_n(&GlobalLumo, __ATOMIC_ACQUIRE) == nullptr) {
      auto* instance = new TLumo(GlobalLumoMaximalThreads, GlobalLumoThreadHeadRoomForForeignTasks,
                                 GlobalLumoDoCPUCorePinning, GlobalLumoSleepingOnIdle,
                                 GlobalLumoAllWorkerThreadsHaveOwnSystemThreads, GlobalLumoProfiling,
                                 GlobalLumoWorkerThreadPriority);
      __atomic_store_n(&GlobalLumo, instance, __ATOMIC_RELEASE);
    }
  } catch (...) {
    GlobalLumoCriticalSection->Release();
    throw;
  }
  GlobalLumoCriticalSection->Release();
  return __atomic_load_n(&GlobalLumo, __ATOMIC_ACQUIRE);
}

TLumo* TLumo::GetGlobalInstance() {
  if (TLumo* instance = __atomic_load_n(&GlobalLumo, __ATOMIC_ACQUIRE)) return instance;
  return CreateGlobalInstance();
}

void TLumo::DestroyGlobalInstance() {
  GlobalLumoCriticalSection->Acquire();
  TLumo* instance = __atomic_exchange_n(&GlobalLumo, nullptr, __ATOMIC_ACQ_REL);
  delete instance;
  GlobalLumoCriticalSection->Release();
}

void TLumo::Reset() {
  GlobalJobAllocator.FreeJobs();
  for (auto& worker : JobWorkerThreads) worker->JobAllocator.FreeJobs();
}

bool TLumo::IsJobCompleted(PLumoJob Job) {
  return Job != nullptr && (__atomic_load_n(&Job->Flags, __ATOMIC_ACQUIRE) & LumoJobFlagValid) == 0;
}

bool TLumo::IsJobValid(PLumoJob Job) {
  return Job != nullptr && (__atomic_load_n(&Job->Flags, __ATOMIC_ACQUIRE) & LumoJobFlagValid) != 0;
}

TLumoJobWorkerThread* TLumo::GetJobWorkerThread() const {
  const TLumoUInt64 id = GetCurrentThreadID();
  TLumoJobWorkerThread* worker =
      __atomic_load_n(&JobWorkerThreadHashTable[GetThreadIDHash(id) & (HashTableSize - 1)], __ATOMIC_ACQUIRE);
  while (worker != nullptr && worker->ThreadID != id) worker = worker->NextInHashBucket;
  return worker;
}

TLumoInt32 TLumo::GetJobWorkerThreadIndex() const {
  const TLumoJobWorkerThread* worker = GetJobWorkerThread();
  return worker ? worker->ThreadIndex : -1;
}

TLumoUInt32 TLumo::QueuedJobLevels() const {
  TLumoUInt32 levels = 0;
  for (TLumoUInt32 q = 0; q < 3; ++q) {
    if (GlobalJobQueues[q]->HasJobs()) levels |= 1u << q;
    for (const auto& worker : JobWorkerThreads)
      if (worker->JobQueues[q]->HasJobs()) levels |= 1u << q;
  }
  return levels;
}

// A worker counts itself as sleeping and then looks at every queue once more before it waits.
// Every push is followed by a look at the sleeper count (in WakeUpAll), and both sides order their
// write before their read with a full barrier: either the pusher sees the sleeper and wakes it, or
// the sleeper sees the job and does not sleep. Without the second look a job queued by a thread
// that is not a worker, just as the last awake worker went to sleep, would wait for ever.
void TLumo::WaitForWakeUp() {
  if (!SleepingOnIdle) {
    Yield();
    return;
  }
  WakeUpConditionVariableLock.Acquire();
  TLumoInterlocked::Increment(CountSleepingJobWorkerThreads);
  const TLumoInt32 generation = Load(WakeUpCounter);
  TLumoMemoryBarrier::ReadWrite();
  if (const TLumoUInt32 levels = QueuedJobLevels()) {
    // Announce them again: the masks may have been cleared by a search that lost a race.
    LumoOrMask(AnyJobQueueMask, levels);
  } else {
    while (Load(WakeUpCounter) == generation) WakeUpConditionVariable.Wait(WakeUpConditionVariableLock);
  }
  TLumoInterlocked::Decrement(CountSleepingJobWorkerThreads);
  WakeUpConditionVariableLock.Release();
}

void TLumo::WakeUpAll() {
  if (!SleepingOnIdle) return;
  TLumoMemoryBarrier::ReadWrite();
  if (Load(CountSleepingJobWorkerThreads) <= 0) return;
  WakeUpConditionVariableLock.Acquire();
  __atomic_store_n(&WakeUpCounter, Load(WakeUpCounter) + 1, __ATOMIC_SEQ_CST);
  WakeUpConditionVariable.Broadcast();
  WakeUpConditionVariableLock.Release();
}

bool TLumo::CanSpread() const {
  const TLumoJobWorkerThread* self = GetJobWorkerThread();
  if (self == nullptr) return false;
  if (Load(CountBusyJobWorkerThreads) != (self->ThreadIndex == 0 ? 0 : 1)) return false;
  for (const auto& worker : JobWorkerThreads)
    if (worker.get() != self && worker->HasJobs()) return false;
  return true;
}

PLumoJob TLumo::AllocateJob(void* MethodCode, void* MethodData, void* Data, PLumoJob ParentJob, TLumoUInt32 Flags,
                            TLumoUInt32 ContextFlags) {
  if (IsJobValid(ParentJob)) TLumoInterlocked::Increment(ParentJob->PendingChildJobs);
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  TLumoUInt32 f = Flags | LumoJobFlagValid;
  PLumoJob job;
  if (worker != nullptr) {
    if ((f & LumoJobFlagPriorityMask) == 0) f |= worker->CurrentJobPriority;
    f |= LumoJobFlagFromWorkerAllocator | static_cast<TLumoUInt32>(worker->ThreadIndex);
    job = worker->JobAllocator.AllocateJob();
  } else {
    if ((f & LumoJobFlagPriorityMask) == 0) f |= EncodeJobPriorityToJobFlags(lojpNormal);
    job = GlobalAllocateJob();
  }
  // The first word links the allocator's free list, which a stale popper may still read.
  __atomic_store_n(&job->Method.Code, MethodCode, __ATOMIC_RELAXED);
  job->Method.Data = MethodData;
  job->ParentJob = ParentJob;
  job->PendingChildJobs = 0;
  job->ContextFlags = ContextFlags;
  job->Data = Data;
  // The slot may have come back from another thread's release: publish the record with the flags.
  __atomic_store_n(&job->Flags, f, __ATOMIC_SEQ_CST);
  return job;
}

PLumoJob TLumo::GlobalAllocateJob() {
  GlobalJobAllocatorCriticalSection.Acquire();
  PLumoJob job = nullptr;
  try {
    job = GlobalJobAllocator.AllocateJob();
  } catch (...) {
    GlobalJobAllocatorCriticalSection.Release();
    throw;
  }
  GlobalJobAllocatorCriticalSection.Release();
  return job;
}

void TLumo::GlobalFreeJob(PLumoJob Job) {
  GlobalJobAllocatorCriticalSection.Acquire();
  GlobalJobAllocator.FreeJob(Job);
  GlobalJobAllocatorCriticalSection.Release();
}

std::unique_ptr<TLumoScope> TLumo::CreateScope() { return std::make_unique<TLumoScope>(this); }
