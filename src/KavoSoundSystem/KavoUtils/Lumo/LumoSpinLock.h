#pragma once
// Spinning and hybrid locks and a thread barrier: a spin lock on one word, a benaphore (one atomic
// operation when uncontended, a semaphore for the contended case), its recursive form, and a
// barrier that holds back a fixed number of threads per cycle.

#include "KavoUtils/Lumo/LumoSync.h"

#include <stdexcept>

// An exclusive lock on one 32-bit word (0 free, -1 held) that spins with TLumo::Yield between
// attempts. It has no owner: any thread may release it.
class alignas(64) TLumoSpinLock : public TSynchroObject {
public:
  void Acquire() override;
  // One attempt; LumoBool32True when it got the lock.
  TLumoBool32 TryAcquire();
  void Release() override;
  TLumoInt32 GetState() const { return __atomic_load_n(&State, __ATOMIC_SEQ_CST); }

private:
  TLumoInt32 State = 0;
};

// Count is the number of threads that hold or want the lock; the contended ones park on a
// semaphore until the holder's Release posts one unit.
class alignas(64) TLumoBenaphore : public TSynchroObject {
public:
  TLumoBenaphore() : Semaphore(0, 1) {}
  void Acquire() override;
  // Never waits: succeeds only when nobody holds or wants the lock.
  TLumoBool32 TryAcquire();
  void Release() override;
  TLumoInt32 GetCount() const { return __atomic_load_n(&Count, __ATOMIC_SEQ_CST); }

private:
  TLumoSemaphore Semaphore;
  TLumoInt32 Count = 0;
};

class ELumoRecursiveBenaphore : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A benaphore with an owner thread and a nesting depth: its holder may acquire it again.
class alignas(64) TLumoRecursiveBenaphore : public TSynchroObject {
public:
  TLumoRecursiveBenaphore() : Semaphore(0, 1) {}
  void Acquire() override;
  TLumoBool32 TryAcquire();
  // Throws ELumoRecursiveBenaphore, changing nothing, on a thread that does not hold it.
  void Release() override;
  TLumoUInt64 GetOwner() const { return __atomic_load_n(&Owner, __ATOMIC_RELAXED); }
  TLumoInt32 GetCount() const { return __atomic_load_n(&Count, __ATOMIC_SEQ_CST); }
  // Only meaningful on the holder's thread.
  TLumoInt32 GetRecursion() const { return Recursion; }

private:
  TLumoSemaphore Semaphore;
  TLumoUInt64 Owner = 0;  // written by the holder, compared by others: read and written whole
  TLumoInt32 Count = 0;
  TLumoInt32 Recursion = 0;
};

// Holds back ThreadCount threads per cycle. Counter below 2^30 counts the arrivals of the cycle
// being filled; from 2^30 up the cycle is complete and Counter - 2^30 threads have yet to leave.
class alignas(64) TLumoBarrier {
public:
  static constexpr TLumoInt32 DrainingOffset = 0x40000000;

  // ThreadCount from 1 to 2^30 (values outside are moved to the nearest end).
  explicit TLumoBarrier(TLumoInt32 ThreadCount);
  TLumoBarrier(const TLumoBarrier&) = delete;
  TLumoBarrier& operator=(const TLumoBarrier&) = delete;
  // Waits until the threads of the last completed cycle have left Wait.
  ~TLumoBarrier();
  // Returns when ThreadCount threads have called Wait in this cycle: true for the one whose
  // arrival completed it, false for the others.
  bool Wait();

  const TLumoInt32 ThreadCount;

private:
  TLumoInt32 Counter = 0;
  TLumoConditionVariableLock Lock;
  TLumoConditionVariable ConditionVariable;
};
