#pragma once
// Timed value entries and their owning, time-sortable list. Nothing in the engine creates a
// callback list yet; it shares the MIDI event list's operations.

#include <cstdint>

#include "Engine/Plugins/EngineTimedList.h"
#include "KavoUtils/KavoClass.h"

class TEngineCallback : public TKavoClass {
public:
  TEngineCallback() = default;
  void Clear() {
    Time = 0;
    Value = 0;
  }
  void Assign(const TEngineCallback& Source) {
    Time = Source.Time;
    Value = Source.Value;
  }

  int32_t Time = 0;
  int32_t Value = 0;
};

class TEngineCallbackList : public TEngineTimedList<TEngineCallback> {
public:
  TEngineCallbackList() = default;
  TEngineCallback* AddCallback(int32_t Time, int32_t Value) {
    TEngineCallback* callback = NewClass();
    callback->Time = Time;
    callback->Value = Value;
    return callback;
  }
};
