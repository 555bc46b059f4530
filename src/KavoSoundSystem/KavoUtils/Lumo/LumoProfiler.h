#pragma once
// Records when each job ran, on which worker and at which nesting depth, into a fixed ring of
// 65,536 entries held inside the profiler, to be read after Stop.

#include "KavoUtils/Lumo/LumoHighResolutionTimer.h"

class TLumo;

struct alignas(64) TLumoProfilerHistoryRingBufferItem {
  TLumoUInt32 JobTag;               // the job's 12-bit tag
  TLumoUInt32 ThreadIndexAndDepth;  // bits 16-31 the worker's job depth at the start, bits 0-15 its index
  TLumoInt64 StartTime;
  TLumoInt64 EndTime;  // the job's children included
};
static_assert(sizeof(TLumoProfilerHistoryRingBufferItem) == 64);
using PLumoProfilerHistoryRingBufferItem = TLumoProfilerHistoryRingBufferItem*;

constexpr TLumoInt32 LumoProfilerHistorySize = 65536;
using TLumoProfilerHistory = TLumoProfilerHistoryRingBufferItem[LumoProfilerHistorySize];
using PLumoProfilerHistory = TLumoProfilerHistory*;

class TLumoProfiler {
public:
  explicit TLumoProfiler(TLumo* Owner);
  TLumoProfiler(const TLumoProfiler&) = delete;
  TLumoProfiler& operator=(const TLumoProfiler&) = delete;

  // The next entry (thread-safe); the caller overwrites all its fields. After 65,536 entries the
  // ring wraps and the oldest are overwritten.
  PLumoProfilerHistoryRingBufferItem Acquire();
  PLumoProfilerHistoryRingBufferItem GetHistoryRingBufferItem(TLumoUInt32 Index) { return &HistoryRingBuffer[Index & 0xFFFFu]; }
  // Profiler time now: TimeOffset plus the timer.
  TLumoInt64 GetTime() const { return __atomic_load_n(&TimeOffset, __ATOMIC_RELAXED) + HighResolutionTimer.GetTime(); }

  // Reset, Start, Stop and Sort are meant for moments when no job runs.
  // Forgets every entry and starts the time line at 0.
  void Reset();
  // With RebaseTime, continues the time line from EndTime as of now; without, does nothing.
  void Start(bool RebaseTime);
  // Sorts the entries, sets EndTime to the end of the entry that starts last, and with a
  // KeepDuration of 0 or more keeps only the entries that reach into the last KeepDuration units.
  void Stop(TLumoInt64 KeepDuration);
  // Sorts entries 0 .. min(Count, 65536) - 1 by StartTime, then EndTime (an introspective sort,
  // not stable).
  void Sort();

  TLumoInt32 GetCount() const { return __atomic_load_n(&Count, __ATOMIC_SEQ_CST); }

  TLumoProfilerHistory HistoryRingBuffer;
  PLumoProfilerHistory const History;
  TLumo* const Owner;
  TLumoInt32 Count = 0;  // entries handed out since the last Reset; may pass 65,536
  TLumoHighResolutionTimer HighResolutionTimer;
  TLumoInt64 StartTime = 0;
  TLumoInt64 EndTime = 0;
  TLumoInt64 TimeOffset = 0;
};
