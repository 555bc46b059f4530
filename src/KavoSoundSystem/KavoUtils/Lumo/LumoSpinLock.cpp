/*
 * Lets threads wait for each other in three ways. The spin lock polls one word and yields between
 * attempts. The benaphores count the holder and the waiters in Count, so that Semaphore is used
 * only under contention. The barrier keeps arrivals and departures of a cycle in one Counter,
 * guarded by Lock.
 */
#include "KavoUtils/Lumo/LumoSpinLock.h"

#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoWord.h"

namespace {

using LumoWord::Cas;

TLumoInt32 Increment(TLumoInt32& word) { return __atomic_add_fetch(&word, 1, __ATOMIC_SEQ_CST); }
TLumoInt32 Decrement(TLumoInt32& word) { return __atomic_sub_fetch(&word, 1, __ATOMIC_SEQ_CST); }

// Scoped hold of a condition-variable lock, released also when an exception passes.
struct Hold {
  explicit Hold(TLumoConditionVariableLock& lock) : lock(lock) { lock.Acquire(); }
  ~Hold() { lock.Release(); }
  TLumoConditionVariableLock& lock;
};

}  // namespace

// ---- TLumoSpinLock ----

void TLumoSpinLock::Acquire() {
  while (!Cas(State, 0, -1)) TLumo::Yield();
}

TLumoBool32 TLumoSpinLock::TryAcquire() { return Cas(State, 0, -1) ? LumoBool32True : LumoBool32False; }

// No wake-up is needed, because waiters keep polling State.
void TLumoSpinLock::Release() { __atomic_exchange_n(&State, 0, __ATOMIC_SEQ_CST); }

// ---- TLumoBenaphore ----

void TLumoBenaphore::Acquire() {
  if (Increment(Count) > 1) Semaphore.Acquire(1);
}

// A failed attempt leaves Count unchanged; counting it would make Release post a permit that
// nobody takes.
TLumoBool32 TLumoBenaphore::TryAcquire() { return Cas(Count, 0, 1) ? LumoBool32True : LumoBool32False; }

void TLumoBenaphore::Release() {
  // With one waiter Count goes from 2 to 1: the permit passes the lock on, and the 1 now stands
  // for the new holder.
  if (Decrement(Count) != 0) Semaphore.Release(1);
}

// ---- TLumoRecursiveBenaphore ----

void TLumoRecursiveBenaphore::Acquire() {
  const TLumoUInt64 me = GetCurrentThreadID();
  if (Increment(Count) > 1) {
    // Only the calling thread can have stored its own id, so a match proves ownership, and
    // Recursion is touched by the owner alone.
    if (GetOwner() == me) {
      ++Recursion;
      return;
    }
    Semaphore.Acquire(1);
  }
  __atomic_store_n(&Owner, me, __ATOMIC_RELAXED);
  Recursion = 1;
}

TLumoBool32 TLumoRecursiveBenaphore::TryAcquire() {
  const TLumoUInt64 me = GetCurrentThreadID();
  if (Cas(Count, 0, 1)) {
    __atomic_store_n(&Owner, me, __ATOMIC_RELAXED);
    Recursion = 1;
    return LumoBool32True;
  }
  if (GetOwner() == me) {
    Increment(Count);
    ++Recursion;
    return LumoBool32True;
  }
  return LumoBool32False;
}

void TLumoRecursiveBenaphore::Release() {
  if (GetOwner() != GetCurrentThreadID())
    throw ELumoRecursiveBenaphore("Releasing TLumoRecursiveBenaphore not owned by current thread!");
  if (--Recursion > 0) {
    Decrement(Count);
    return;
  }
  // Cleared before the decrement, after which another thread may already store its own id.
  __atomic_store_n(&Owner, TLumoUInt64(0), __ATOMIC_RELAXED);
  if (Decrement(Count) != 0) Semaphore.Release(1);
}

// ---- TLumoBarrier ----

// A count below 1 could never complete a cycle, and one above 2^30 would reach the draining offset
// first: both would hold their threads for ever, so the count is kept inside 1 .. 2^30.
TLumoBarrier::TLumoBarrier(TLumoInt32 ThreadCount)
    : ThreadCount(ThreadCount < 1 ? 1 : ThreadCount > DrainingOffset ? DrainingOffset : ThreadCount) {}

TLumoBarrier::~TLumoBarrier() {
  Hold hold(Lock);
  while (Counter > DrainingOffset) ConditionVariable.Wait(Lock);
}

bool TLumoBarrier::Wait() {
  Hold hold(Lock);
  while (Counter > DrainingOffset) ConditionVariable.Wait(Lock);
  if (Counter == DrainingOffset) Counter = 0;
  ++Counter;
  if (Counter == ThreadCount) {
    // With 3 threads Counter becomes the offset plus 2, the number still to leave; each one
    // subtracts 1, and the last wakes new arrivals and a waiting destructor.
    Counter += DrainingOffset - 1;
    ConditionVariable.Broadcast();
    return true;
  }
  while (Counter < DrainingOffset) ConditionVariable.Wait(Lock);
  --Counter;
  if (Counter == DrainingOffset) ConditionVariable.Broadcast();
  return false;
}
