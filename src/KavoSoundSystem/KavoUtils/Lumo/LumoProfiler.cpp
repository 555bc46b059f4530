/*
 * Hands out history entries from a fixed ring to jobs that may run concurrently, and puts the ring
 * in time order once recording ends. One atomic counter drives it: Acquire advances it to claim an
 * entry, and Stop cuts it back to the entries kept. TimeOffset shifts the timer so that Reset
 * begins at 0 and Start(true) goes on from EndTime. Stop has to sort first, because it takes
 * EndTime from the last entry.
 */
#include "KavoUtils/Lumo/LumoProfiler.h"

#include "KavoUtils/Lumo/LumoMath.h"

#include <utility>

namespace {

using Item = TLumoProfilerHistoryRingBufferItem;

int Compare(const Item& a, const Item& b) {
  if (a.StartTime != b.StartTime) return a.StartTime < b.StartTime ? -1 : 1;
  if (a.EndTime != b.EndTime) return a.EndTime < b.EndTime ? -1 : 1;
  return 0;
}

// Lets entry p sink in a max-heap of c entries; children of p are 2p + 1 and 2p + 2, and the
// second exists only when ch < c - 1.
void SiftDown(Item* base, TLumoInt32 p, TLumoInt32 c) {
  for (;;) {
    TLumoInt32 ch = 2 * p + 1;
    if (ch >= c) return;
    if (ch < c - 1 && Compare(base[ch], base[ch + 1]) < 0) ++ch;
    if (Compare(base[p], base[ch]) >= 0) return;
    std::swap(base[p], base[ch]);
    p = ch;
  }
}

void HeapSort(Item* base, TLumoInt32 c) {
  TLumoInt32 h = c / 2;
  for (;;) {
    if (h > 0) {
      --h;
      SiftDown(base, h, c);
    } else {
      --c;
      if (c <= 0) return;
      std::swap(base[c], base[0]);
      SiftDown(base, 0, c);
    }
  }
}

}  // namespace

TLumoProfiler::TLumoProfiler(TLumo* Owner) : History(&HistoryRingBuffer), Owner(Owner) { Reset(); }

PLumoProfilerHistoryRingBufferItem TLumoProfiler::Acquire() {
  // The mask wraps the ring: the 65,537th call gets n = 65536 and so entry 0 again.
  const TLumoUInt32 n = static_cast<TLumoUInt32>(__atomic_add_fetch(&Count, 1, __ATOMIC_SEQ_CST)) - 1u;
  return &HistoryRingBuffer[n & 0xFFFFu];
}

void TLumoProfiler::Reset() {
  __atomic_store_n(&Count, 0, __ATOMIC_SEQ_CST);
  StartTime = HighResolutionTimer.GetTime();
  EndTime = 0;
  __atomic_store_n(&TimeOffset, EndTime - StartTime, __ATOMIC_RELAXED);
}

void TLumoProfiler::Start(bool RebaseTime) {
  if (!RebaseTime) return;
  StartTime = HighResolutionTimer.GetTime();
  // With EndTime 500 and the timer at 2000 the offset is -1500, so GetTime goes on from 500.
  __atomic_store_n(&TimeOffset, EndTime - StartTime, __ATOMIC_RELAXED);
}

void TLumoProfiler::Stop(TLumoInt64 KeepDuration) {
  if (GetCount() <= 0) {
    EndTime = 0;
    return;
  }
  Sort();
  // Count includes overwritten entries; unclamped, count - 1 could index past the ring.
  if (GetCount() > LumoProfilerHistorySize) __atomic_store_n(&Count, LumoProfilerHistorySize, __ATOMIC_SEQ_CST);
  const TLumoInt32 count = GetCount();
  EndTime = HistoryRingBuffer[count - 1].EndTime;
  if (KeepDuration < 0) return;
  TLumoInt32 j = 0;
  for (TLumoInt32 i = 0; i < count; ++i) {
    const Item& item = HistoryRingBuffer[i];
    // With EndTime 1000 and KeepDuration 200, an entry ending at 800 stays and one ending at 799
    // goes. As j never passes i, compacting in place overwrites no unread entry.
    if (item.StartTime <= EndTime && item.EndTime >= EndTime - KeepDuration) {
      if (i != j) HistoryRingBuffer[j] = item;
      ++j;
    }
  }
  __atomic_store_n(&Count, j, __ATOMIC_SEQ_CST);
}

void TLumoProfiler::Sort() {
  const TLumoInt32 count = GetCount();
  if (count < 1) return;
  const TLumoInt32 r = count - 1 < LumoProfilerHistorySize - 1 ? count - 1 : LumoProfilerHistorySize - 1;
  struct Range {
    TLumoInt32 Left, Right, Depth;
  };
  Range stack[32];
  TLumoInt32 top = 0;
  stack[top++] = {0, r, 2 * TLumoMath::BitScanReverse32(static_cast<TLumoUInt32>(r + 1))};
  Item* items = HistoryRingBuffer;
  while (top > 0) {
    const TLumoInt32 position = --top;
    // From slot 29 or below, a range pushes at most two parts, reaching slot 30 at the highest;
    // from slot 30 on it is heap sorted, so 32 slots suffice.
    const auto [left, right, depth] = stack[position];
    const TLumoInt32 c = right - left + 1;
    if (c < 16) {
      for (TLumoInt32 i = left + 1; i <= right; ++i)
        for (TLumoInt32 j = i - 1, k = i; j >= left && Compare(items[j], items[k]) > 0; --j, --k)
          std::swap(items[j], items[k]);
    } else if (depth == 0 || position >= 30) {
      HeapSort(items + left, c);
    } else {
      const TLumoInt32 mid = left + ((right - left) >> 1);
      if (right - left > 3) {
        if (Compare(items[left], items[mid]) > 0) std::swap(items[left], items[mid]);
        if (Compare(items[left], items[right]) > 0) std::swap(items[left], items[right]);
        if (Compare(items[mid], items[right]) > 0) std::swap(items[mid], items[right]);
      }
      TLumoInt32 p = mid, i = left, j = right;
      for (;;) {
        while (i < right && Compare(items[i], items[p]) < 0) ++i;
        while (j >= i && Compare(items[j], items[p]) > 0) --j;
        if (i > j) break;
        // The pivot is tracked by position, so p must follow when a swap moves it.
        if (i != j) {
          std::swap(items[i], items[j]);
          if (p == i)
            p = j;
          else if (p == j)
            p = i;
        }
        ++i;
        --j;
      }
      if (i < right) stack[top++] = {i, right, depth - 1};
      if (left < j) stack[top++] = {left, j, depth - 1};
    }
  }
}
