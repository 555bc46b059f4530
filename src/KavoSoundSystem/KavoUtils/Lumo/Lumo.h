#pragma once
// The job library's process-wide state that exists before any scheduler: the critical section
// (the one part of the library the rest of the system uses), the global critical section, the
// settings with which the global scheduler is created, the hardware-thread count and the
// run-once operation.

#include "LumoAtomic.h"
#include "LumoJob.h"
#include "LumoSync.h"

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

class TLumo {
public:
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
};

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
