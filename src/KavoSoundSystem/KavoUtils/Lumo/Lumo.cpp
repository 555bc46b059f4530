#include "KavoUtils/Lumo/Lumo.h"

#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

TLumoCriticalSection* GlobalLumoCriticalSection = nullptr;
TLumo* GlobalLumo = nullptr;

TLumoInt32 GlobalLumoMaximalThreads = -1;
TLumoInt32 GlobalLumoThreadHeadRoomForForeignTasks = 0;
bool GlobalLumoDoCPUCorePinning = true;
bool GlobalLumoSleepingOnIdle = true;
bool GlobalLumoAllWorkerThreadsHaveOwnSystemThreads = false;
bool GlobalLumoProfiling = false;
TThreadPriority GlobalLumoWorkerThreadPriority = tpNormal;

namespace {

// The library's start-up and shut-down. The global scheduler, once it exists, is destroyed
// before the global critical section is freed.
struct LumoUnit {
  LumoUnit() { GlobalLumoCriticalSection = new TLumoCriticalSection; }
  ~LumoUnit() {
    if (__atomic_load_n(&GlobalLumo, __ATOMIC_ACQUIRE) != nullptr) TLumo::DestroyGlobalInstance();
    delete GlobalLumoCriticalSection;
    GlobalLumoCriticalSection = nullptr;
  }
} lumoUnit;

// The processors this process may run on: a container or a pinned process may see fewer than the
// machine has, and more workers than processors only compete for them.
bool AffinityCount(TLumoInt32& count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  count = CPU_COUNT(&set);
  return true;
}

bool OnlineProcessorCount(TLumoInt32& count) {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 0) return false;
  count = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<TLumoInt32>(n);
  return true;
}

}  // namespace

TLumoInt32 TLumo::GetCountOfHardwareThreads(TLumoAvailableCPUCores& AvailableCPUCores) {
  static constexpr TCPUCountQuery queries[] = {AffinityCount, OnlineProcessorCount};
  return GetCountOfHardwareThreadsFrom(queries, AvailableCPUCores);
}

TLumoInt32 TLumo::GetCountOfHardwareThreadsFrom(std::span<const TCPUCountQuery> Queries,
                                                TLumoAvailableCPUCores& AvailableCPUCores) {
  TLumoInt32 result = 1;
  for (const TCPUCountQuery query : Queries) {
    TLumoInt32 count = 0;
    if (query(count) && count >= 1) {
      result = count;
      break;
    }
  }
  AvailableCPUCores.resize(static_cast<size_t>(result));
  for (TLumoInt32 i = 0; i < result; ++i) AvailableCPUCores[static_cast<size_t>(i)] = i;
  return result;
}

void TLumo::Yield() {
  timeval zero{0, 0};
  select(0, nullptr, nullptr, nullptr, &zero);
}
