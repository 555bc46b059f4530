#pragma once
// The workers of the scheduler: per-thread state (job allocator, three priority queues, the random
// state for choosing victims), the job search GetJob, and the system thread that runs a worker's
// job loop.

#include "KavoUtils/Lumo/Lumo.h"

#include <pthread.h>

class TLumoWorkerSystemThread;

class TLumoJobWorkerThread {
public:
  // Makes the worker; a worker with an index above 0 (or every worker when the scheduler says so)
  // starts its own system thread, otherwise the calling thread registers as this worker at once.
  TLumoJobWorkerThread(TLumo* Owner, TLumoInt32 ThreadIndex);
  TLumoJobWorkerThread(const TLumoJobWorkerThread&) = delete;
  TLumoJobWorkerThread& operator=(const TLumoJobWorkerThread&) = delete;
  // Stops and joins the system thread, if any. The worker stays in the scheduler's table.
  ~TLumoJobWorkerThread();

  // Registers the calling thread as this worker, then signals ReadyEvent.
  void ThreadInitialization();
  // The job loop of a system thread; returns when the thread is told to terminate.
  void ThreadProc();
  // A job to execute, or nil: own queues by priority (newest first), then other workers' (oldest
  // first, starting at a random victim), then the global queues. The worker's own thread only.
  PLumoJob GetJob();
  bool HasJobs() const;
  TLumoUInt32 GetJobQueueMask() const { return __atomic_load_n(&JobQueueMask, __ATOMIC_SEQ_CST); }
  // Advances RandomState by one xorshift32 step and returns it.
  TLumoUInt32 NextRandom();

  static constexpr TLumoUInt32 InitialRandomState(TLumoInt32 ThreadIndex) {
    return (static_cast<TLumoUInt32>(ThreadIndex + 1) * 83492791u) | 1u;
  }
  // The first worker tried in a steal round with random value x among Count workers.
  static constexpr TLumoInt32 FirstVictim(TLumoUInt32 x, TLumoInt32 Count) {
    return static_cast<TLumoInt32>((static_cast<TLumoUInt64>(x >> 16) * static_cast<TLumoUInt64>(Count)) >> 16);
  }

  TLumo* const Owner;
  TLumoJobWorkerThread* NextInHashBucket = nullptr;
  const TLumoInt32 ThreadIndex;
  TLumoUInt32 CurrentJobPriority = 0x2000;
  TLumoInt32 JobDepth = 0;
  TLumoUInt32 ActiveContextFlags = 0;
  TLumoUInt64 ThreadID = 0;
  std::unique_ptr<TLumoWorkerSystemThread> SystemThread;
  std::unique_ptr<TLumoEvent> ReadyEvent;
  TLumoJobAllocator JobAllocator;
  TLumoJobQueues JobQueues;
  TLumoUInt32 JobQueueMask = 0;  // written by the worker's thread, read by others as a hint
  TLumoUInt32 RandomState;
};

// A system thread with a 4 MiB stack that runs one worker's job loop.
class TLumoWorkerSystemThread {
public:
  static constexpr size_t StackSize = 0x400000;
  // Linux limits a thread name to 15 bytes: the first 15 of "TLumoWorkerSystemThread".
  static constexpr const char* ThreadName = "TLumoWorkerSyst";

  explicit TLumoWorkerSystemThread(TLumoJobWorkerThread* JobWorkerThread);
  TLumoWorkerSystemThread(const TLumoWorkerSystemThread&) = delete;
  TLumoWorkerSystemThread& operator=(const TLumoWorkerSystemThread&) = delete;
  // Terminates and joins the thread if that has not happened yet.
  ~TLumoWorkerSystemThread();

  void Terminate() { __atomic_store_n(&TerminatedFlag, true, __ATOMIC_SEQ_CST); }
  bool Terminated() const { return __atomic_load_n(&TerminatedFlag, __ATOMIC_SEQ_CST); }
  // 0 while the job loop runs, 1 once it has ended.
  TLumoInt32 GetReturnValue() const { return __atomic_load_n(&ReturnValue, __ATOMIC_SEQ_CST); }
  bool Finished() const { return __atomic_load_n(&FinishedFlag, __ATOMIC_SEQ_CST); }
  // Waits until the thread has ended.
  void WaitFor();

  TLumoJobWorkerThread* const JobWorkerThread;

private:
  static void* Start(void* Self);
  void Execute();

  pthread_t Thread{};
  bool Joined = false;
  bool TerminatedFlag = false;
  bool FinishedFlag = false;
  TLumoInt32 ReturnValue = 0;
};

// Gives the calling thread the scheduler's worker priority: below normal through its nice value;
// normal and above leave it as it is (raising needs a privilege a tracker does not have).
void LumoSetCurrentThreadPriority(TThreadPriority Priority);
