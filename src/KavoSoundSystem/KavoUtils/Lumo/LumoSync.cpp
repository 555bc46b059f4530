/*
 * Wraps POSIX mutexes, condition variables and semaphores as lock classes and turns the codes of
 * their waits into TWaitResult values. Events and the inverted semaphore keep plain state under a
 * mutex: a waiter tests it in a loop and sleeps on a condition variable, while the waking side
 * changes it under the same mutex. Timed waits turn their time-out into an absolute deadline on
 * the monotonic clock, the clock the condition variables are set up with.
 */
#include "KavoUtils/Lumo/LumoSync.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

// Takes the code that pthread functions return directly; they do not report through errno.
void Check(int r, const char* what) {
  if (r != 0) LumoFatalThreadError(what, r);
}

// The clock set here has to match the one DeadlineFromNow reads, or timed waits would compare
// times of two unrelated clocks.
void InitMonotonicCondition(pthread_cond_t& condition) {
  pthread_condattr_t attributes;
  Check(pthread_condattr_init(&attributes), "pthread_condattr_init");
  Check(pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC), "pthread_condattr_setclock");
  Check(pthread_cond_init(&condition, &attributes), "pthread_cond_init");
  pthread_condattr_destroy(&attributes);
}

// The deadline of a wait of Timeout milliseconds from now on the monotonic clock.
timespec DeadlineFromNow(TLumoUInt32 Timeout) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return LumoWaitDeadline(now.tv_sec, now.tv_nsec / 1000, Timeout);
}

// The caller holds mutex. The raw pthread code is returned, for LumoWaitResultFromCode to
// translate.
int TimedWait(pthread_cond_t& condition, pthread_mutex_t& mutex, TLumoUInt32 Timeout) {
  if (Timeout == LumoInfinite) return pthread_cond_wait(&condition, &mutex);
  const timespec deadline = DeadlineFromNow(Timeout);
  return pthread_cond_timedwait(&condition, &mutex, &deadline);
}

}  // namespace

TLumoUInt64 GetCurrentThreadID() {
  // Cached per thread, so the system call is made once in a thread's life and later calls just
  // read the variable.
  thread_local const TLumoUInt64 id = static_cast<TLumoUInt64>(syscall(SYS_gettid));
  return id;
}

void LumoFatalThreadError(const char* what, int code) {
  std::fprintf(stderr, "Lumo: fatal thread error: %s failed (%s)\n", what, std::strerror(code));
  std::abort();
}

TWaitResult LumoWaitResultFromCode(int r) {
  // Negative values come from calls such as sem_wait, which return -1 and leave the reason in
  // errno; they count as plain errors whatever errno says.
  if (r < 0) return wrError;
  if (r == 0) return wrSignaled;
  if (r == EINVAL) return wrAbandoned;
  if (r == ETIMEDOUT) return wrTimeout;
  return wrError;
}

timespec LumoWaitDeadline(TLumoInt64 Seconds, TLumoInt64 Microseconds, TLumoUInt32 Timeout) {
  timespec t;
  t.tv_sec = static_cast<time_t>(Seconds + Timeout / 1000);
  // Microseconds below 1000000 keep ns under 2000000000, so a single carry is enough. For 10 s,
  // 900000 us and a Timeout of 1250, tv_sec starts at 11 and ns is 1150000000, which the carry
  // turns into 12 s and 150000000 ns.
  TLumoInt64 ns = Microseconds * 1000 + static_cast<TLumoInt64>(Timeout % 1000) * 1000000;
  if (ns >= 1000000000) {
    t.tv_sec += 1;
    ns -= 1000000000;
  }
  t.tv_nsec = static_cast<long>(ns);
  return t;
}

// ---- TCriticalSection ----

TCriticalSection::TCriticalSection() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) == 0) {
    Check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE), "pthread_mutexattr_settype");
    Check(pthread_mutex_init(&Mutex, &attributes), "pthread_mutex_init");
    pthread_mutexattr_destroy(&attributes);
  } else {
    Check(pthread_mutex_init(&Mutex, nullptr), "pthread_mutex_init");
  }
}

TCriticalSection::~TCriticalSection() { Check(pthread_mutex_destroy(&Mutex), "pthread_mutex_destroy"); }

void TCriticalSection::Acquire() { Check(pthread_mutex_lock(&Mutex), "pthread_mutex_lock"); }

void TCriticalSection::Release() { Check(pthread_mutex_unlock(&Mutex), "pthread_mutex_unlock"); }

// Failure to get the lock is an ordinary outcome here, so the code is not passed to Check. The
// holder succeeds again on a recursive mutex, and each success needs its own Leave.
bool TCriticalSection::TryEnter() { return pthread_mutex_trylock(&Mutex) == 0; }

// ---- TEventObject ----

TEventObject::TEventObject(bool ManualReset, bool InitialState) : ManualReset(ManualReset), Signaled(InitialState) {
  Check(pthread_mutex_init(&Mutex, nullptr), "pthread_mutex_init");
  InitMonotonicCondition(Condition);
}

TEventObject::~TEventObject() {
  pthread_cond_destroy(&Condition);
  pthread_mutex_destroy(&Mutex);
}

void TEventObject::SetEvent() {
  // The state changes under the mutex that every waiter holds while it tests the state, so a
  // waiter is either before its test (and sees the state) or already waiting (and is woken).
  pthread_mutex_lock(&Mutex);
  Signaled = true;
  // A manual-reset event lets all waiters pass, so all are woken. For an auto-reset event only one
  // waiter can consume the signal, and waking more would just send them back to sleep.
  if (ManualReset)
    pthread_cond_broadcast(&Condition);
  else
    pthread_cond_signal(&Condition);
  pthread_mutex_unlock(&Mutex);
}

void TEventObject::ResetEvent() {
  pthread_mutex_lock(&Mutex);
  Signaled = false;
  pthread_mutex_unlock(&Mutex);
}

TWaitResult TEventObject::WaitFor(TLumoUInt32 Timeout) {
  pthread_mutex_lock(&Mutex);
  TWaitResult result = wrSignaled;
  if (Timeout == LumoInfinite) {
    // A wait that returns 0 proves nothing: it may be spurious, or another thread may have
    // consumed an auto-reset signal first. Only Signaled decides.
    while (!Signaled) {
      const int r = pthread_cond_wait(&Condition, &Mutex);
      if (r != 0) {
        result = LumoWaitResultFromCode(r);
        break;
      }
    }
  } else {
    // One deadline for the whole wait: spurious wake-ups do not extend it.
    const timespec deadline = DeadlineFromNow(Timeout);
    while (!Signaled) {
      const int r = pthread_cond_timedwait(&Condition, &Mutex, &deadline);
      // A time-out that coincides with SetEvent counts as signalled, since the state is tested
      // again after the mutex is retaken. With Timeout 0 an event already signalled skips the loop
      // and returns wrSignaled.
      if (r != 0 && !Signaled) {
        result = LumoWaitResultFromCode(r);
        break;
      }
    }
  }
  // Consumed while the mutex is still held, so two waiters cannot both pass on one auto-reset
  // signal. A timed-out wait leaves the state alone.
  if (result == wrSignaled && !ManualReset) Signaled = false;
  pthread_mutex_unlock(&Mutex);
  return result;
}

// ---- TLumoMutex, TLumoConditionVariableLock, TLumoConditionVariable ----

TLumoMutex::TLumoMutex(const pthread_mutexattr_t* Attributes) { pthread_mutex_init(&Mutex, Attributes); }
TLumoMutex::~TLumoMutex() { pthread_mutex_destroy(&Mutex); }
void TLumoMutex::Acquire() { pthread_mutex_lock(&Mutex); }
void TLumoMutex::Release() { pthread_mutex_unlock(&Mutex); }

TLumoConditionVariableLock::TLumoConditionVariableLock() { pthread_mutex_init(&Mutex, nullptr); }
TLumoConditionVariableLock::~TLumoConditionVariableLock() { pthread_mutex_destroy(&Mutex); }
void TLumoConditionVariableLock::Acquire() { pthread_mutex_lock(&Mutex); }
void TLumoConditionVariableLock::Release() { pthread_mutex_unlock(&Mutex); }

TLumoConditionVariable::TLumoConditionVariable() { InitMonotonicCondition(Condition); }
TLumoConditionVariable::~TLumoConditionVariable() { pthread_cond_destroy(&Condition); }

TWaitResult TLumoConditionVariable::Wait(TLumoConditionVariableLock& Lock, TLumoUInt32 Timeout) {
  return LumoWaitResultFromCode(TimedWait(Condition, Lock.Mutex, Timeout));
}

void TLumoConditionVariable::Signal() { pthread_cond_signal(&Condition); }
void TLumoConditionVariable::Broadcast() { pthread_cond_broadcast(&Condition); }

// ---- TLumoSemaphore ----

TLumoSemaphore::TLumoSemaphore(TLumoInt32 InitialCount, TLumoInt32 MaximumCount)
    : InitialCount(InitialCount), MaximumCount(MaximumCount) {
  // A negative InitialCount starts the semaphore at 0, while the public field keeps the negative
  // value.
  sem_init(&Semaphore, 0, static_cast<unsigned>(InitialCount < 0 ? 0 : InitialCount));
}

TLumoSemaphore::~TLumoSemaphore() { sem_destroy(&Semaphore); }

TWaitResult TLumoSemaphore::Acquire(TLumoInt32 Count) {
  TWaitResult result = wrError;
  for (TLumoInt32 i = 0; i < Count; ++i) {
    int r;
    // A signal handler installed without SA_RESTART makes sem_wait fail with EINTR although no
    // unit was taken; the benaphores rely on Acquire blocking until a unit is posted.
    do {
      r = sem_wait(&Semaphore);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return LumoWaitResultFromCode(r);
    result = wrSignaled;
  }
  return result;
}

TLumoInt32 TLumoSemaphore::Release(TLumoInt32 Count) {
  // Posting stops at the first failure, for example when the semaphore's value would pass the
  // system's limit, so the result can be less than Count.
  TLumoInt32 posted = 0;
  while (posted < Count && sem_post(&Semaphore) == 0) ++posted;
  return posted;
}

// ---- TLumoInvertedSemaphore ----

TLumoInvertedSemaphore::TLumoInvertedSemaphore(TLumoInt32 InitialCount, TLumoInt32 MaximumCount)
    : InitialCount(InitialCount), MaximumCount(MaximumCount), CurrentCount(InitialCount) {}

TLumoInt32 TLumoInvertedSemaphore::Acquire(TLumoInt32 Count, TLumoInt32& NewCount) {
  Lock.Acquire();
  TLumoInt32 added = 0;
  if (Count > 0) {
    // The sum is taken in 64 bits so that a large Count cannot overflow. With CurrentCount 8,
    // MaximumCount 10 and Count 5, 13 is not below 10, so 2 units are added and NewCount is 10.
    if (static_cast<TLumoInt64>(CurrentCount) + Count < MaximumCount)
      added = Count;
    else
      added = MaximumCount - CurrentCount;
  }
  CurrentCount += added;
  NewCount = CurrentCount;
  Lock.Release();
  return added;
}

TLumoInt32 TLumoInvertedSemaphore::Release(TLumoInt32 Count, TLumoInt32& NewCount) {
  Lock.Acquire();
  TLumoInt32 removed = 0;
  // With CurrentCount 3 and Count 5, 3 units are removed and the count stops at 0.
  if (Count > 0) removed = CurrentCount < Count ? CurrentCount : Count;
  CurrentCount -= removed;
  // Sent with Lock held, so a waiter cannot miss it between its test of the count and its sleep.
  if (CurrentCount == 0) ConditionVariable.Broadcast();
  NewCount = CurrentCount;
  Lock.Release();
  return removed;
}

void TLumoInvertedSemaphore::Acquire() {
  TLumoInt32 n;
  Acquire(1, n);
}

void TLumoInvertedSemaphore::Release() {
  TLumoInt32 n;
  Release(1, n);
}

TWaitResult TLumoInvertedSemaphore::Wait(TLumoUInt32 Timeout) {
  Lock.Acquire();
  TWaitResult result = wrSignaled;
  // A count already at zero returns wrSignaled without waiting. After a wake-up the count is
  // tested again, because another thread may have raised it before this one got Lock back.
  while (CurrentCount != 0) {
    result = ConditionVariable.Wait(Lock, Timeout);
    // Without a time limit only an error ends the wait early; with one, a time-out does too.
    if (Timeout == LumoInfinite) {
      if (result == wrAbandoned || result == wrError) break;
    } else if (result != wrSignaled) {
      break;
    }
  }
  Lock.Release();
  return result;
}

TLumoInt32 TLumoInvertedSemaphore::GetCurrentCount() {
  // The value is exact only while Lock is held; it may be out of date by the time the caller sees
  // it.
  Lock.Acquire();
  const TLumoInt32 n = CurrentCount;
  Lock.Release();
  return n;
}
