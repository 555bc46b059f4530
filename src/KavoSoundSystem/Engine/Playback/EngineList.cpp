#include "Engine/Playback/EngineList.h"

#include "Engine/EngineFunctions.h"

void TEngineList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == Capacity() || NewCapacity < 0 || NewCapacity > MaxCapacity) return;
  ResizeSlots(NewCapacity);
}

void TEngineList::SetOptimalCapacity(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxCapacity) return;
  const uint64_t steps = (static_cast<uint64_t>(NewCount) + 1024) & ~uint64_t{1023};
  const uint64_t capacity = EngineFunctions::RoundUpToPowerOfTwo(steps);
  if (capacity <= static_cast<uint64_t>(MaxCapacity)) SetCapacity(static_cast<int32_t>(capacity));
}

void TEngineList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxCapacity) return;
  // Lowered counts give their slots back to null before a shrink may drop them.
  for (int32_t i = NewCount; i < count_; ++i) items_[static_cast<size_t>(i)] = nullptr;
  SetOptimalCapacity(NewCount);
  // Counts whose power-of-two capacity would pass the bound are refused.
  if (NewCount > Capacity()) return;
  count_ = NewCount;
}
