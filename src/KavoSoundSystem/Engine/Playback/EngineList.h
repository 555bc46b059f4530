#pragma once
// TEngineList: a growable array of untyped references with power-of-two capacity steps. It does
// not own what the references point to. No lock; one owner thread at a time.

#include <cstdint>

#include "KavoUtils/KavoListCore.h"

class TEngineList : public TKavoListCore<void, TEngineList> {
public:
  static constexpr int32_t MaxCapacity = 268435454;

  TEngineList() = default;
  ~TEngineList() = default;
  TEngineList(const TEngineList&) = delete;
  TEngineList& operator=(const TEngineList&) = delete;

  void Clear() { SetCount(0); }
  // Unchanged for the current capacity, a negative one or one above MaxCapacity.
  void SetCapacity(int32_t NewCapacity);
  // The smallest power of two >= (Count + 1024) with its low ten bits cleared.
  void SetOptimalCapacity(int32_t NewCount);
  void SetCount(int32_t NewCount);
};
