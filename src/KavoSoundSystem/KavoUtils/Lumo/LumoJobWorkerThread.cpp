/*
 * Runs the workers that execute jobs. Building a worker either starts a system thread, whose
 * Execute enters ThreadProc, or registers the calling thread at once. ThreadProc alternates
 * between GetJob and ExecuteJob until the terminate flag is set, and sleeps when searches keep
 * coming back empty. GetJob is steered by bit masks with one bit per queue index: the worker's
 * own, the global queues' and a shared one in the scheduler, which can lag behind the queues and
 * is repaired during the search.
 */
#include "KavoUtils/Lumo/LumoJobWorkerThread.h"
#include "KavoUtils/Lumo/LumoWord.h"

#include <sys/resource.h>

#include <system_error>

namespace {

using LumoWord::Load;
using LumoWord::Store;

bool IsRunnable(PLumoJob Job) { return Job != nullptr && (Load(Job->Flags) & LumoJobFlagValid) != 0; }

}  // namespace

void LumoSetCurrentThreadPriority(TThreadPriority Priority) {
  int nice = 0;
  switch (Priority) {
    case tpIdle: nice = 19; break;
    case tpLowest: nice = 10; break;
    case tpLower: nice = 5; break;
    default: return;
  }
  // On Linux a nice value belongs to a single thread, so passing a thread ID leaves the rest of
  // the process alone.
  setpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadID()), nice);
}

// ---- TLumoJobWorkerThread ----

TLumoJobWorkerThread::TLumoJobWorkerThread(TLumo* Owner, TLumoInt32 ThreadIndex)
    : Owner(Owner), ThreadIndex(ThreadIndex), JobAllocator(this), RandomState(InitialRandomState(ThreadIndex)) {
  for (auto& queue : JobQueues) queue = std::make_unique<TLumoJobQueue>(Owner);
  ReadyEvent = std::make_unique<TLumoEvent>(false, false);
  // The new thread can run before this constructor returns, so the queues and ReadyEvent have to
  // exist by now.
  if (ThreadIndex > 0 || Owner->AllWorkerThreadsHaveOwnSystemThreads)
    SystemThread = std::make_unique<TLumoWorkerSystemThread>(this);
  else
    ThreadInitialization();
}

TLumoJobWorkerThread::~TLumoJobWorkerThread() {
  if (SystemThread) {
    SystemThread->Terminate();
    // Wakes come after the flag: a worker woken earlier could see it unset, go back to sleep and
    // leave the join below waiting.
    Owner->WakeUpAll();
    SystemThread->WaitFor();
    SystemThread.reset();
  }
}

void TLumoJobWorkerThread::ThreadInitialization() {
  ThreadID = GetCurrentThreadID();
  auto& bucket = Owner->JobWorkerThreadHashTable[TLumo::GetThreadIDHash(ThreadID) & (TLumo::HashTableSize - 1)];
  Owner->JobWorkerThreadHashTableCriticalSection.Acquire();
  NextInHashBucket = Load(bucket);
  // Readers walk the chains without the lock: ThreadID and the link are written before the
  // worker becomes the bucket's first entry.
  __atomic_store_n(&bucket, this, __ATOMIC_RELEASE);
  Owner->JobWorkerThreadHashTableCriticalSection.Release();
  ReadyEvent->SetEvent();
}

void TLumoJobWorkerThread::ThreadProc() {
  ThreadInitialization();
  // SystemThread is assigned only after the thread has been created, so the loop, which reads it,
  // must stay behind this wait.
  Owner->StartEvent.WaitFor();
  Owner->WaitForWakeUp();
  TLumoInt32 idle = 0;
  while (!SystemThread->Terminated()) {
    if (PLumoJob job = GetJob()) {
      TLumoInterlocked::Increment(Owner->CountBusyJobWorkerThreads);
      Owner->ExecuteJob(job, this);
      TLumoInterlocked::Decrement(Owner->CountBusyJobWorkerThreads);
      idle = 0;
    } else if (idle < TLumo::SpinCount) {
      ++idle;
    } else {
      // Reached on the empty search that follows SpinCount empty ones in a row; a job found in
      // between restarts the count.
      Owner->WaitForWakeUp();
      idle = 0;
    }
  }
}

// The state must not be 0, which would map to itself for good; InitialRandomState sets bit 0 for
// that reason. State 1 gives 270369.
TLumoUInt32 TLumoJobWorkerThread::NextRandom() {
  TLumoUInt32 x = RandomState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  RandomState = x;
  return x;
}

PLumoJob TLumoJobWorkerThread::GetJob() {
  TLumo& s = *Owner;
  TLumoUInt32 m = Load(s.AnyJobQueueMask);
  bool second = false;
  for (;;) {
    const TLumoUInt32 own = Load(JobQueueMask);
    // Another worker may have cleared a shared bit whose jobs sit here. With own = 5 and m = 1,
    // bit 2 is put back.
    if ((m & own) != own) m = own | LumoOrMask(s.AnyJobQueueMask, own);
    while (m != 0) {
      // The lowest index goes first: m = 6 searches queue 1, then queue 2.
      const TLumoUInt32 q = static_cast<TLumoUInt32>(__builtin_ctz(m));
      const TLumoUInt32 b = 1u << q;
      // Own queue, newest first. An entry that is no longer valid (released while queued) is
      // dropped and the next one tried: the mask bit goes only with the last entry, or the jobs
      // behind a dropped one would stay queued with nobody looking for them.
      if (Load(JobQueueMask) & b) {
        while (PLumoJob job = JobQueues[q]->PopJob())
          if (IsRunnable(job)) return job;
        Store(JobQueueMask, Load(JobQueueMask) & ~b);
      }
      // Other workers, oldest first, each once from a random start.
      const TLumoInt32 n = s.CountJobWorkerThreads;
      // Scales the top 16 random bits to 0..n-1: 0x8000 with n = 6 gives 3.
      TLumoInt32 i = FirstVictim(NextRandom(), n);
      for (TLumoInt32 k = 0; k < n; ++k) {
        TLumoJobWorkerThread* victim = s.JobWorkerThreads[static_cast<size_t>(i)].get();
        if (victim != this && (victim->GetJobQueueMask() & b)) {
          PLumoJob job = victim->JobQueues[q]->StealJob();
          if (IsRunnable(job)) return job;
        }
        if (++i == n) i = 0;
      }
      // The global queue.
      if (Load(s.GlobalJobQueueMask) & b) {
        s.GlobalJobQueuesLock.Acquire();
        PLumoJob job = nullptr;
        // Checked again because another worker may have emptied the queue before the lock was
        // obtained.
        if (Load(s.GlobalJobQueueMask) & b) {
          // Under the lock no other thread takes from this queue: nil means empty.
          while ((job = s.GlobalJobQueues[q]->StealJob()) != nullptr && !IsRunnable(job)) {
          }
          if (job == nullptr) Store(s.GlobalJobQueueMask, Load(s.GlobalJobQueueMask) & ~b);
        }
        s.GlobalJobQueuesLock.Release();
        if (job) return job;
      }
      // This can hide jobs still queued elsewhere, for instance after a lost steal; their owner
      // sets the bit again in its next GetJob.
      LumoAndNotMask(s.AnyJobQueueMask, b);
      m &= ~b;
    }
    if (second) return nullptr;
    second = true;
    // A job queued during the search may have had its shared bit cleared above, so the masks are
    // read again for one more round.
    m = Load(s.GlobalJobQueueMask) | Load(JobQueueMask);
    m |= LumoOrMask(s.AnyJobQueueMask, m);
    if (m == 0) return nullptr;
  }
}

bool TLumoJobWorkerThread::HasJobs() const {
  for (const auto& queue : JobQueues)
    if (queue->HasJobs()) return true;
  return false;
}

// ---- TLumoWorkerSystemThread ----

TLumoWorkerSystemThread::TLumoWorkerSystemThread(TLumoJobWorkerThread* JobWorkerThread)
    : JobWorkerThread(JobWorkerThread) {
  pthread_attr_t attributes;
  int r = pthread_attr_init(&attributes);
  if (r != 0) LumoFatalThreadError("pthread_attr_init", r);
  pthread_attr_setstacksize(&attributes, StackSize);
  // Comes last because Start uses this object immediately. If creation fails, the throw skips the
  // destructor, so no join is tried.
  r = pthread_create(&Thread, &attributes, Start, this);
  pthread_attr_destroy(&attributes);
  if (r != 0) throw std::system_error(r, std::generic_category(), "pthread_create");
}

TLumoWorkerSystemThread::~TLumoWorkerSystemThread() {
  Terminate();
  WaitFor();
}

void TLumoWorkerSystemThread::WaitFor() {
  // Joining a pthread twice is undefined, and both the worker's destructor and this class's
  // destructor come here.
  if (Joined) return;
  pthread_join(Thread, nullptr);
  Joined = true;
}

void* TLumoWorkerSystemThread::Start(void* Self) {
  static_cast<TLumoWorkerSystemThread*>(Self)->Execute();
  return nullptr;
}

void TLumoWorkerSystemThread::Execute() {
  pthread_setname_np(pthread_self(), ThreadName);
  LumoSetCurrentThreadPriority(JobWorkerThread->Owner->WorkerThreadPriority);
  JobWorkerThread->ThreadProc();
  Store(ReturnValue, TLumoInt32(1));
  // Set after ReturnValue, so a finished thread already reports 1.
  Store(FinishedFlag, true);
}
