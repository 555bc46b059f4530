/*
 * Keeps timing records in two lists under one mutex: ready records describe rendered chunks, free
 * ones wait for reuse. A record goes from Acquire through the caller's filling to AddReady, and
 * returns to the free list when a position lookup finds it played, when the ready list overflows,
 * or through Release or Reset. The public methods take the lock and the private helpers expect it
 * held, because a thread must not lock a std::mutex it already owns.
 */
#include "Engine/Devices/EngineSoundAudioDeviceBufferInfo.h"

#include <utility>

void TEngineSoundAudioDeviceBufferInfoManager::SetCapacity(int64_t Value) {
  std::lock_guard<std::mutex> guard(ListLock);
  // Moves no records by itself; a lowered limit takes effect on the lists in later calls such as
  // Reset.
  CapacityValue = Value;
}

int64_t TEngineSoundAudioDeviceBufferInfoManager::Capacity() {
  std::lock_guard<std::mutex> guard(ListLock);
  return CapacityValue;
}

int64_t TEngineSoundAudioDeviceBufferInfoManager::FreeCount() {
  std::lock_guard<std::mutex> guard(ListLock);
  return static_cast<int64_t>(FreeList.size());
}

int64_t TEngineSoundAudioDeviceBufferInfoManager::ReadyCount() {
  std::lock_guard<std::mutex> guard(ListLock);
  return static_cast<int64_t>(ReadyList.size());
}

// Keeps the free list at Capacity at most; a record beyond that is freed.
void TEngineSoundAudioDeviceBufferInfoManager::ToFree(TEngineSoundAudioDeviceBufferInfoPtr Info) {
  if (static_cast<int64_t>(FreeList.size()) < CapacityValue) FreeList.push_back(std::move(Info));
}

void TEngineSoundAudioDeviceBufferInfoManager::Reset() {
  std::lock_guard<std::mutex> guard(ListLock);
  while (!ReadyList.empty() && static_cast<int64_t>(FreeList.size()) < CapacityValue) {
    FreeList.push_back(std::move(ReadyList.back()));
    ReadyList.pop_back();
  }
  // Ready records that found no room are destroyed here; the loop after it trims a free list left
  // too long by a lowered capacity.
  ReadyList.clear();
  while (static_cast<int64_t>(FreeList.size()) > CapacityValue && !FreeList.empty()) FreeList.pop_back();
}

TEngineSoundAudioDeviceBufferInfoPtr TEngineSoundAudioDeviceBufferInfoManager::Acquire() {
  std::lock_guard<std::mutex> guard(ListLock);
  if (FreeList.empty()) return std::make_unique<TEngineSoundAudioDeviceBufferInfo>();
  // A reused record still carries its old times and track information, so the caller must
  // overwrite them before AddReady.
  TEngineSoundAudioDeviceBufferInfoPtr info = std::move(FreeList.back());
  FreeList.pop_back();
  return info;
}

void TEngineSoundAudioDeviceBufferInfoManager::Release(TEngineSoundAudioDeviceBufferInfo* Info) {
  std::lock_guard<std::mutex> guard(ListLock);
  for (auto it = ReadyList.begin(); it != ReadyList.end(); ++it) {
    if (it->get() == Info) {
      FreeList.push_back(std::move(*it));
      ReadyList.erase(it);
      return;
    }
  }
}

// Gnome sort: records arrive in order, so this is normally one pass.
void TEngineSoundAudioDeviceBufferInfoManager::SortReady() {
  size_t i = 0;
  while (i + 1 < ReadyList.size()) {
    if (ReadyList[i]->StartSample > ReadyList[i + 1]->StartSample) {
      std::swap(ReadyList[i], ReadyList[i + 1]);
      // After a swap the smaller record may also belong before its predecessor, so the scan steps
      // back; at index 0 there is none and it moves on.
      if (i > 0) --i; else ++i;
    } else {
      ++i;
    }
  }
}

void TEngineSoundAudioDeviceBufferInfoManager::AddReady(TEngineSoundAudioDeviceBufferInfoPtr Info) {
  if (!Info) return;
  std::lock_guard<std::mutex> guard(ListLock);
  const int64_t count = static_cast<int64_t>(ReadyList.size());
  // With capacity 16, a list of 16 still takes the new record and reaches 17. The next call finds
  // 17, removes 17 - 16 + 1 = 2, and ends at 16.
  if (count > CapacityValue) {
    SortReady();
    // The oldest Count - Capacity + 1 records leave.
    const int64_t leaving = count - CapacityValue + 1;
    for (int64_t i = leaving - 1; i >= 0; --i) {
      ToFree(std::move(ReadyList[static_cast<size_t>(i)]));
    }
    // Drops the pointers emptied by the moves above; left in place, they would be null when a
    // later sort or lookup dereferences them.
    ReadyList.erase(ReadyList.begin(), ReadyList.begin() + leaving);
  }
  ReadyList.push_back(std::move(Info));
}

void TEngineSoundAudioDeviceBufferInfoManager::Cleanup() {
  std::lock_guard<std::mutex> guard(ListLock);
  const int64_t count = static_cast<int64_t>(ReadyList.size());
  if (count < CapacityValue || count == 0) return;
  SortReady();
  // Leaves one place below capacity: with capacity 16 and 16 records, one goes and 15 stay. These
  // are destroyed, not recycled.
  const int64_t leaving = count - (CapacityValue - 1);
  if (leaving > 0) ReadyList.erase(ReadyList.begin(), ReadyList.begin() + std::min(leaving, count));
}

TEngineSoundAudioDeviceBufferInfo* TEngineSoundAudioDeviceBufferInfoManager::BestLocked(int64_t Position,
                                                                                         bool& Exact) {
  Exact = false;
  TEngineSoundAudioDeviceBufferInfo* result = nullptr;
  for (const TEngineSoundAudioDeviceBufferInfoPtr& info : ReadyList) {
    if (info->StartSample <= Position && Position <= info->EndSample) {
      result = info.get();
      Exact = true;
      break;
    }
  }
  if (result == nullptr) {
    int64_t best = 0;
    for (const TEngineSoundAudioDeviceBufferInfoPtr& info : ReadyList) {
      int64_t distance = 0;
      if (Position < info->StartSample) distance = info->StartSample - Position;
      else if (Position > info->EndSample) distance = Position - info->EndSample;
      // Falls back to the nearest chunk, the first in the list winning a tie: position 130 is 30
      // past a chunk ending at 100 and 70 before one starting at 200, so the earlier is chosen.
      if (result == nullptr || distance < best) {
        result = info.get();
        best = distance;
        if (distance == 0) {
          Exact = true;
          break;
        }
      }
    }
  }
  if (result != nullptr) {
    // Chunks that start before the result and ended before Position have been played.
    for (size_t i = ReadyList.size(); i-- > 0;) {
      // Going backwards keeps the indices still to visit valid after an erase. The result pointer
      // survives too, as erasing shifts the owning pointers and not the records.
      TEngineSoundAudioDeviceBufferInfo* info = ReadyList[i].get();
      if (info != result && info->StartSample < result->StartSample && info->EndSample < Position) {
        TEngineSoundAudioDeviceBufferInfoPtr owned = std::move(ReadyList[i]);
        ReadyList.erase(ReadyList.begin() + static_cast<std::ptrdiff_t>(i));
        ToFree(std::move(owned));
      }
    }
  }
  return result;
}

TEngineSoundAudioDeviceBufferInfo* TEngineSoundAudioDeviceBufferInfoManager::GetBestPossible(int64_t Position,
                                                                                             bool& Exact) {
  std::lock_guard<std::mutex> guard(ListLock);
  return BestLocked(Position, Exact);
}

void TEngineSoundAudioDeviceBufferInfoManager::GetBestPossibleVisit(
    int64_t Position, const std::function<void(const TEngineSoundAudioDeviceBufferInfo*, bool)>& Visit) {
  std::lock_guard<std::mutex> guard(ListLock);
  bool exact = false;
  TEngineSoundAudioDeviceBufferInfo* info = BestLocked(Position, exact);
  // Also called with null and false when the ready list is empty. Visit must not call this
  // manager's public methods, since the lock is still held.
  Visit(info, exact);
}
