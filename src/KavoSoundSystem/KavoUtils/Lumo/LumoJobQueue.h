#pragma once
// The double-ended queue of job pointers that feeds the workers (the dynamic circular
// work-stealing deque of Chase and Lev). The owner pushes and pops at the bottom, last in first
// out, without locks; any thread steals at the top, first in first out, with one compare-exchange.
// The ring doubles when a push finds it full; a small lock word holds stealers off meanwhile.
//
// Bottom and Top are 64-bit: Top grows with every steal and would pass the 32-bit range after a
// few thousand million jobs through one queue, after which the comparisons would lose or repeat
// jobs.

#include "KavoUtils/Lumo/LumoJob.h"

#include <memory>

class TLumo;

class TLumoJobQueue {
public:
  static constexpr TLumoInt32 InitialSize = 4096;

  explicit TLumoJobQueue(TLumo* Owner);
  TLumoJobQueue(const TLumoJobQueue&) = delete;
  TLumoJobQueue& operator=(const TLumoJobQueue&) = delete;

  // Owner thread only: adds a job at the bottom, growing the ring when it is full.
  void PushJob(PLumoJob Job);
  // Owner thread only: the newest job, or nil.
  PLumoJob PopJob();
  // Any thread: the oldest job, or nil. Nil also while a resize runs, when another stealer enters
  // at the same moment, or when the race for a job is lost: callers try their next source.
  PLumoJob StealJob();
  // A hint only.
  bool HasJobs() const;

  TLumoInt32 GetSize() const { return Size; }
  TLumoInt64 GetBottom() const { return __atomic_load_n(&Bottom, __ATOMIC_SEQ_CST); }
  TLumoInt64 GetTop() const { return __atomic_load_n(&Top, __ATOMIC_SEQ_CST); }

  TLumo* const Owner;

private:
  void Resize(TLumoInt64 BottomIndex, TLumoInt64 TopIndex);
  PLumoJob LoadSlot(TLumoInt64 Index) const { return __atomic_load_n(&Jobs[Index & Mask], __ATOMIC_SEQ_CST); }

  TLumoInt32 ResizeLock = 0;  // bit 0: a resize runs; the other bits: 2 per steal in progress
  TLumoInt32 Size = InitialSize;
  TLumoInt32 Mask = InitialSize - 1;
  TLumoInt64 Bottom = 0;  // one past the newest job; written only by the owner
  TLumoInt64 Top = 0;     // the oldest job; only ever increased, by compare-exchange
  std::unique_ptr<PLumoJob[]> Jobs;
};
