#pragma once
// Blocking synchronisation objects of the job library on POSIX threads: the base lock classes,
// the recursive critical section, events, mutexes, condition variables and semaphores, and the
// rule that turns the result of a POSIX wait into a TWaitResult.
//
// Timed waits run on CLOCK_MONOTONIC, so a change of the system time neither shortens nor
// lengthens them.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

// The result of a wait.
enum TWaitResult : TLumoInt32 { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };

// Thread priorities (ordinals 0 to 6).
enum TThreadPriority : TLumoInt32 { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A wait time-out in milliseconds that means "no limit".
constexpr TLumoUInt32 LumoInfinite = 0xFFFFFFFFu;

// The calling thread's ID: never 0, so 0 can stand for "no thread".
TLumoUInt64 GetCurrentThreadID();

// Ends the program after a failed call of the thread library (a lock that cannot be made, taken
// or given back leaves nothing sound to go on with).
[[noreturn]] void LumoFatalThreadError(const char* what, int code);

// The result code r of a POSIX wait call as a TWaitResult.
TWaitResult LumoWaitResultFromCode(int r);

// The absolute deadline of a timed wait that starts at (Seconds, Microseconds) and lasts
// Timeout milliseconds; the nanoseconds are carried into the seconds once.
timespec LumoWaitDeadline(TLumoInt64 Seconds, TLumoInt64 Microseconds, TLumoUInt32 Timeout);

// Base lock class: Acquire and Release do nothing unless a subclass overrides them.
class TSynchroObject {
public:
  TSynchroObject() = default;
  TSynchroObject(const TSynchroObject&) = delete;
  TSynchroObject& operator=(const TSynchroObject&) = delete;
  virtual ~TSynchroObject() = default;
  virtual void Acquire() {}
  virtual void Release() {}
};

// A recursive lock: its holder may acquire it again and must release it as many times.
class TCriticalSection : public TSynchroObject {
public:
  TCriticalSection();
  ~TCriticalSection() override;
  void Acquire() override;
  void Release() override;
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Takes the lock if that is possible without waiting.
  bool TryEnter();

private:
  pthread_mutex_t Mutex;
};

// An event: auto-reset (SetEvent lets exactly one waiter through and returns to unsignalled) or
// manual-reset (stays signalled until ResetEvent). A SetEvent with no waiter is kept, never lost.
class TEventObject : public TSynchroObject {
public:
  TEventObject(bool ManualReset, bool InitialState);
  ~TEventObject() override;
  void SetEvent();
  void ResetEvent();
  // Waits up to Timeout milliseconds (LumoInfinite: no limit) for the signalled state.
  virtual TWaitResult WaitFor(TLumoUInt32 Timeout = LumoInfinite);

private:
  pthread_mutex_t Mutex;
  pthread_cond_t Condition;
  bool ManualReset;
  bool Signaled;
};

class TLumoEvent : public TEventObject {
public:
  using TEventObject::TEventObject;
};

// Auto-reset, initially unsignalled.
class TLumoSimpleEvent : public TLumoEvent {
public:
  TLumoSimpleEvent() : TLumoEvent(false, false) {}
};

// A plain mutex: not recursive unless made from a recursive attribute block.
class TLumoMutex : public TSynchroObject {
public:
  TLumoMutex() : TLumoMutex(nullptr) {}
  // The caller keeps Attributes; nullptr means the defaults.
  explicit TLumoMutex(const pthread_mutexattr_t* Attributes);
  ~TLumoMutex() override;
  void Acquire() override;
  void Release() override;

private:
  pthread_mutex_t Mutex;
};

class TLumoConditionVariable;

class TLumoConditionVariableLock : public TSynchroObject {
public:
  TLumoConditionVariableLock();
  ~TLumoConditionVariableLock() override;
  void Acquire() override;
  void Release() override;

private:
  friend class TLumoConditionVariable;
  pthread_mutex_t Mutex;
};

class TLumoConditionVariable {
public:
  TLumoConditionVariable();
  TLumoConditionVariable(const TLumoConditionVariable&) = delete;
  TLumoConditionVariable& operator=(const TLumoConditionVariable&) = delete;
  ~TLumoConditionVariable();
  // The caller holds Lock when it calls and holds it again when Wait returns. A wrSignaled may
  // come without a signal (a spurious wake-up): callers test their condition in a loop.
  TWaitResult Wait(TLumoConditionVariableLock& Lock, TLumoUInt32 Timeout = LumoInfinite);
  void Signal();
  void Broadcast();

private:
  pthread_cond_t Condition;
};

// A counting semaphore on a POSIX unnamed semaphore. MaximumCount is kept but never enforced.
class TLumoSemaphore : public TSynchroObject {
public:
  TLumoSemaphore(TLumoInt32 InitialCount, TLumoInt32 MaximumCount);
  ~TLumoSemaphore() override;
  // Takes Count units, one wait each. A wait interrupted by a signal handler is resumed; only a
  // real failure ends it (units already taken stay taken). Count below 1 gives wrError.
  TWaitResult Acquire(TLumoInt32 Count);
  // Gives back up to Count units; returns how many posts succeeded.
  TLumoInt32 Release(TLumoInt32 Count);
  void Acquire() override { Acquire(1); }
  void Release() override { Release(1); }

  const TLumoInt32 InitialCount;
  const TLumoInt32 MaximumCount;

private:
  sem_t Semaphore;
};

// Counts outstanding units up to a maximum without ever waiting; Wait blocks until the count has
// dropped to zero.
class alignas(64) TLumoInvertedSemaphore : public TSynchroObject {
public:
  TLumoInvertedSemaphore(TLumoInt32 InitialCount, TLumoInt32 MaximumCount);
  // Adds up to Count units (never beyond MaximumCount); returns the units added.
  TLumoInt32 Acquire(TLumoInt32 Count, TLumoInt32& NewCount);
  // Removes up to Count units (never below zero); returns the units removed. Wakes every waiter
  // whenever the count is left at zero.
  TLumoInt32 Release(TLumoInt32 Count, TLumoInt32& NewCount);
  void Acquire() override;
  void Release() override;
  // Timeout limits each pass of the wait, not the whole wait.
  TWaitResult Wait(TLumoUInt32 Timeout = LumoInfinite);
  TLumoInt32 GetCurrentCount();

  const TLumoInt32 InitialCount;
  const TLumoInt32 MaximumCount;

private:
  TLumoInt32 CurrentCount;
  TLumoConditionVariableLock Lock;
  TLumoConditionVariable ConditionVariable;
};
