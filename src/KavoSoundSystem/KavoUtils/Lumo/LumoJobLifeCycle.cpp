// The life of a job: acquiring, queueing, executing, waiting (a waiting worker executes other jobs
// meanwhile) and releasing.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoHighResolutionTimer.h"
#include "KavoUtils/Lumo/LumoJobWorkerThread.h"
#include "KavoUtils/Lumo/LumoProfiler.h"
#include "KavoUtils/Lumo/LumoWord.h"

#include <new>

namespace {

using LumoWord::Load;
using LumoWord::LoadAcquire;

// Clears Bits in a job's flags; returns the value before.
TLumoUInt32 ClearFlags(PLumoJob Job, TLumoUInt32 Bits) {
  // A failed exchange reloads old, so the retry starts from the current flags and keeps bits that
  // another thread changed meanwhile.
  TLumoUInt32 old = Load(Job->Flags);
  while (!__atomic_compare_exchange_n(&Job->Flags, &old, old & ~Bits, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  return old;
}

void* MethodCode(PLumoJob Job) { return __atomic_load_n(&Job->Method.Code, __ATOMIC_RELAXED); }

TLumoJobReferenceProcedureJobData& ReferenceData(PLumoJob Job) {
  return *std::launder(reinterpret_cast<TLumoJobReferenceProcedureJobData*>(Job->DataArea));
}

}  // namespace

PLumoJob TLumo::Acquire(TLumoJobProcedure JobProcedure, void* Data, PLumoJob ParentJob, TLumoUInt32 Flags,
                        TLumoUInt32 ContextFlags) {
  return AllocateJob(reinterpret_cast<void*>(JobProcedure), nullptr, Data, ParentJob, Flags, ContextFlags);
}

PLumoJob TLumo::Acquire(TLumoJobMethodCode JobMethod, void* Self, void* Data, PLumoJob ParentJob, TLumoUInt32 Flags,
                        TLumoUInt32 ContextFlags) {
  return AllocateJob(reinterpret_cast<void*>(JobMethod), Self, Data, ParentJob, Flags, ContextFlags);
}

PLumoJob TLumo::Acquire(const TLumoJobReferenceProcedure& JobReferenceProcedure, void* Data, PLumoJob ParentJob,
                        TLumoUInt32 Flags, TLumoUInt32 ContextFlags) {
  PLumoJob job = AllocateJob(reinterpret_cast<void*>(&TLumo::JobReferenceProcedureJobFunction), this, nullptr,
                             ParentJob, Flags, ContextFlags);
  // Data and DataArea share the same bytes, so the caller's pointer is kept inside this record and
  // AllocateJob is given nil for it.
  new (job->DataArea) TLumoJobReferenceProcedureJobData{JobReferenceProcedure, Data, true};
  return job;
}

PLumoJob TLumo::Acquire(TLumoJobTask* JobTask, void* Data, PLumoJob ParentJob, TLumoUInt32 Flags,
                        TLumoUInt32 ContextFlags) {
  // The tag of the task is merged into the flags before the slot is filled, so JobTask must not be
  // nil.
  Flags |= EncodeJobTagToJobFlags(JobTask->JobTag);
  PLumoJob job = AllocateJob(nullptr, JobTask, Data, ParentJob, Flags, ContextFlags);
  JobTask->Job = job;
  JobTask->ThreadIndex = -1;
  return job;
}

void TLumo::JobReferenceProcedureJobFunction(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex) {
  (void)Self;
  TLumoJobReferenceProcedureJobData& data = ReferenceData(Job);
  // Destroys the record as soon as the routine ends. Clearing HoldsProcedure tells the later
  // Release that nothing is left to destroy.
  struct Drop {
    TLumoJobReferenceProcedureJobData& data;
    ~Drop() {
      data.HoldsProcedure = false;
      data.~TLumoJobReferenceProcedureJobData();
    }
  } drop{data};
  data.Procedure(Job, ThreadIndex);
}

// Disposes of what the job carries before giving up the slot, because another thread may reuse the
// slot as soon as it is freed. A task with FreeOnRelease set is deleted here, so the caller must
// not touch it afterwards.
void TLumo::Release(PLumoJob Job) {
  if (Job == nullptr) return;
  void* code = MethodCode(Job);
  if (Job->Method.Data != nullptr && code == nullptr) {
    auto* task = static_cast<TLumoJobTask*>(Job->Method.Data);
    if (task->FreeOnRelease) delete task;
  } else if (code == reinterpret_cast<void*>(&TLumo::JobReferenceProcedureJobFunction)) {
    // A reference-procedure job released without having run still holds its routine.
    TLumoJobReferenceProcedureJobData& data = ReferenceData(Job);
    if (data.HoldsProcedure) data.~TLumoJobReferenceProcedureJobData();
  }
  // The flags name the allocator that owns the slot, and the low 12 bits are the index of its
  // worker. They are read first because freeing the slot clears them.
  const TLumoUInt32 flags = Load(Job->Flags);
  if (flags & LumoJobFlagFromWorkerAllocator)
    JobWorkerThreads[flags & LumoJobFlagWorkerIndexMask]->JobAllocator.FreeJob(Job);
  else
    GlobalFreeJob(Job);
}

void TLumo::Release(std::span<const PLumoJob> Jobs) {
  for (PLumoJob job : Jobs) Release(job);
}

// The job enters the queue before the mask bits are set, so a thread that follows a bit finds the
// job already there. Queue 2, for example, has the bit 1 << 2 = 4. Threads that are not workers
// share the global queues and push under the lock.
void TLumo::PushJob(PLumoJob Job, TLumoJobWorkerThread* Worker) {
  const TLumoUInt32 q = QueueIndexOfJobFlags(Load(Job->Flags));
  const TLumoUInt32 b = 1u << q;
  if (Worker != nullptr) {
    Worker->JobQueues[q]->PushJob(Job);
    if ((Worker->GetJobQueueMask() & b) == 0) {
      __atomic_store_n(&Worker->JobQueueMask, Worker->GetJobQueueMask() | b, __ATOMIC_SEQ_CST);
      LumoOrMask(AnyJobQueueMask, b);
    }
    return;
  }
  GlobalJobQueuesLock.Acquire();
  GlobalJobQueues[q]->PushJob(Job);
  if ((Load(GlobalJobQueueMask) & b) == 0) {
    __atomic_store_n(&GlobalJobQueueMask, Load(GlobalJobQueueMask) | b, __ATOMIC_SEQ_CST);
    LumoOrMask(AnyJobQueueMask, b);
  }
  GlobalJobQueuesLock.Release();
}

void TLumo::Run(PLumoJob Job) {
  if (Job == nullptr) return;
  PushJob(Job, GetJobWorkerThread());
  // Waking comes after the push, so a woken worker has something to find.
  WakeUpAll();
}

void TLumo::Run(std::span<const PLumoJob> Jobs) {
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  for (PLumoJob job : Jobs)
    if (job != nullptr) PushJob(job, worker);
  // One wake-up serves the whole batch.
  WakeUpAll();
}

void TLumo::ExecuteJob(PLumoJob Job, TLumoJobWorkerThread* Worker) noexcept {
  // More jobs are queued on this worker, so the others are woken before this job keeps it busy.
  if (Worker->HasJobs()) WakeUpAll();
  const TLumoUInt32 flags = Load(Job->Flags);
  PLumoProfilerHistoryRingBufferItem entry = nullptr;
  if (Profiler) {
    entry = Profiler->Acquire();
    entry->JobTag = DecodeJobTagFromJobFlags(flags);
    // The depth fills the upper 16 bits and the thread index the lower: depth 2 on thread 3 is
    // stored as 0x00020003.
    entry->ThreadIndexAndDepth = (static_cast<TLumoUInt32>(Worker->JobDepth) << 16) |
                                 (static_cast<TLumoUInt32>(Worker->ThreadIndex) & 0xFFFFu);
    entry->StartTime = Profiler->GetTime();
  }
  ++Worker->JobDepth;
  // Context flags accumulate through nested jobs. They are saved because a wait inside the routine
  // can call ExecuteJob again on the same worker.
  const TLumoUInt32 savedContextFlags = Worker->ActiveContextFlags;
  Worker->ActiveContextFlags = savedContextFlags | Job->ContextFlags;
  const TLumoUInt32 savedPriority = Worker->CurrentJobPriority;
  Worker->CurrentJobPriority = flags & LumoJobFlagPriorityMask;
  void* code = MethodCode(Job);
  void* object = Job->Method.Data;
  // A job with neither code nor object runs nothing, yet it still waits for its children and
  // completes, so it can serve as a mere parent.
  if (object != nullptr && code != nullptr)
    reinterpret_cast<TLumoJobMethodCode>(code)(object, Job, Worker->ThreadIndex);
  else if (object != nullptr)
    ExecuteJobTask(Job, Worker, Worker->ThreadIndex);
  else if (code != nullptr)
    reinterpret_cast<TLumoJobProcedure>(code)(Job, Worker->ThreadIndex);
  // The priority goes back before the wait for children, whereas the context flags stay in force
  // until that wait is over.
  Worker->CurrentJobPriority = savedPriority;
  // The routine may have set the requeue flag in the record.
  if ((Load(Job->Flags) & LumoJobFlagRequeue) == 0 && LoadAcquire(Job->PendingChildJobs) != 0)
    WaitOnChildrenJobs(Job);
  if (entry != nullptr) entry->EndTime = Profiler->GetTime();
  Worker->ActiveContextFlags = savedContextFlags;
  --Worker->JobDepth;
  // A requeued job keeps its valid bit and its place in the parent's count, so those waiting on
  // either go on waiting. The requeue flag is cleared before the push because another worker may
  // start the job at once.
  if (Load(Job->Flags) & LumoJobFlagRequeue) {
    ClearFlags(Job, LumoJobFlagRequeue);
    Run(Job);
    return;
  }
  // The parent is read and its count lowered while the record still belongs to this job.
  // ClearFlags then returns the old flags, so the release decision needs no further look at a slot
  // that a waiter may already have freed.
  if (PLumoJob parent = Job->ParentJob) TLumoInterlocked::Decrement(parent->PendingChildJobs);
  // From here the job counts as completed; its waiters may release it at once.
  if (ClearFlags(Job, LumoJobFlagValid) & LumoJobFlagReleaseOnCompletion) Release(Job);
}

void TLumo::ExecuteJobTask(PLumoJob Job, TLumoJobWorkerThread* Worker, TLumoInt32 ThreadIndex) {
  (void)Worker;
  auto* task = static_cast<TLumoJobTask*>(Job->Method.Data);
  task->ThreadIndex = ThreadIndex;
  if (CanSpread()) task->Spread();
  const TLumoUInt32 flags = Load(Job->Flags);
  TLumoJobTask* next = nullptr;
  // A slot from another worker's allocator marks the job as stolen. A slot from the global
  // allocator counts as not stolen and is asked only for PartialPop.
  if ((flags & LumoJobFlagFromWorkerAllocator) &&
      static_cast<TLumoInt32>(flags & LumoJobFlagWorkerIndexMask) != ThreadIndex) {
    next = task->Split();
    if (next == nullptr) next = task->PartialPop();
  } else {
    next = task->PartialPop();
  }
  if (next == nullptr) {
    task->Run();
    return;
  }
  // The second task gets no parent, since it is waited for explicitly below. It is queued before
  // this task runs so that another worker can take it meanwhile; if none does, Wait can execute it
  // here. It is asked to split in its turn, so work divides until both calls give nil.
  PLumoJob job = Acquire(next, nullptr, nullptr, 0, Job->ContextFlags);
  Run(job);
  task->Run();
  Wait(job);
  Release(job);
}

// One step of a wait; the caller tests its condition again after each. Spins counts the fruitless
// lookups since the last job found, and past SpinCount the thread yields. A job picked up here
// must finish first, so a wait can outlast its own target.
void TLumo::HelpWhileWaiting(TLumoJobWorkerThread* Worker, TLumoInt32& Spins) {
  if (Worker == nullptr) {
    Yield();
    return;
  }
  if (PLumoJob job = Worker->GetJob()) {
    ExecuteJob(job, Worker);
    Spins = 0;
  } else if (Spins < SpinCount) {
    ++Spins;
  } else {
    Yield();
  }
}

void TLumo::WaitOnChildrenJobs(PLumoJob Job) {
  if (Job == nullptr) return;
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  TLumoInt32 spins = 0;
  while (LoadAcquire(Job->PendingChildJobs) != 0) HelpWhileWaiting(worker, spins);
}

// The slot must not be released before this returns: once reused, it would show the valid bit of a
// different job.
void TLumo::Wait(PLumoJob Job) {
  if (Job == nullptr) return;
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  TLumoInt32 spins = 0;
  while (LoadAcquire(Job->Flags) & LumoJobFlagValid) HelpWhileWaiting(worker, spins);
}

void TLumo::Wait(std::span<const PLumoJob> Jobs) {
  if (Jobs.empty()) return;
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  TLumoInt32 spins = 0;
  // A completed job stays completed while its owner waits, so each scan resumes at the first
  // entry the last one found pending: scanning from the start every time would cost the square of
  // the array's length.
  size_t first = 0;
  // If entries 0, 1 and 3 are complete, first stops at 2; when 2 completes, the scan passes 3 and
  // ends.
  for (;;) {
    while (first < Jobs.size() && !IsJobValid(Jobs[first])) ++first;
    if (first == Jobs.size()) return;
    HelpWhileWaiting(worker, spins);
  }
}

// Executes at most one job. False means that the caller is not a worker or that no job was found.
bool TLumo::StealAndExecuteJob() {
  TLumoJobWorkerThread* worker = GetJobWorkerThread();
  if (worker == nullptr) return false;
  PLumoJob job = worker->GetJob();
  if (job == nullptr) return false;
  ExecuteJob(job, worker);
  return true;
}

void TLumo::RunWait(PLumoJob Job) {
  if (Job == nullptr) return;
  Run(Job);
  Wait(Job);
}

void TLumo::RunWait(std::span<const PLumoJob> Jobs) {
  // All jobs are queued before the first wait, so they can run side by side.
  Run(Jobs);
  Wait(Jobs);
}

void TLumo::WaitRelease(PLumoJob Job) {
  if (Job == nullptr) return;
  Wait(Job);
  Release(Job);
}

void TLumo::WaitRelease(std::span<const PLumoJob> Jobs) {
  // Nothing is released until the last job is complete, which keeps every slot readable during the
  // scan.
  Wait(Jobs);
  Release(Jobs);
}

void TLumo::Invoke(PLumoJob Job) {
  if (Job == nullptr) return;
  Run(Job);
  Wait(Job);
  Release(Job);
}

void TLumo::Invoke(std::span<const PLumoJob> Jobs) {
  Run(Jobs);
  Wait(Jobs);
  Release(Jobs);
}

void TLumo::Invoke(TLumoJobTask* JobTask) { Invoke(Acquire(JobTask, nullptr, nullptr, 0, 0)); }

void TLumo::Invoke(std::span<TLumoJobTask* const> JobTasks) {
  TPLumoJobs jobs;
  jobs.reserve(JobTasks.size());
  // Every task gets its job before the first one is queued.
  for (TLumoJobTask* task : JobTasks) jobs.push_back(Acquire(task, nullptr, nullptr, 0, 0));
  Invoke(std::span<const PLumoJob>(jobs));
}
