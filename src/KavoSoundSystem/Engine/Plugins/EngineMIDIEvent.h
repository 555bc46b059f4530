#pragma once
// One MIDI message with its time and optional system-exclusive data, and the owning,
// time-sortable list of them.

#include <cstdint>
#include <vector>

#include "Engine/Plugins/EngineTimedList.h"
#include "KavoUtils/KavoClass.h"

class TEngineMIDIEvent : public TKavoClass {
public:
  TEngineMIDIEvent() = default;
  // Releases the system-exclusive data; every field 0.
  void Clear();
  // Every field 0 and no system-exclusive bytes, keeping their storage for the next message.
  void Reset();
  // Copies everything, with a copy of the system-exclusive data of its own.
  void Assign(const TEngineMIDIEvent& Source);

  int32_t SysExLength() const { return static_cast<int32_t>(SysExData.size()); }

  int32_t Time = 0;  // in the time base of the list's owner (sample offset, tick or milliseconds)
  uint8_t Status = 0;  // 0xF0 for a system-exclusive message
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
  uint8_t Data3 = 0;  // always 0
  std::vector<uint8_t> SysExData;
  uint32_t Timestamp = 0;  // receive time recorded by the MIDI input
};

class TEngineMIDIEventList : public TEngineTimedList<TEngineMIDIEvent> {
public:
  TEngineMIDIEventList() = default;
  // Creates the event with these values, appends it and returns it.
  TEngineMIDIEvent* AddEvent(int32_t Time, uint8_t Status, uint8_t Data1, uint8_t Data2);
  // Ascending by Timestamp (unsigned); equal timestamps keep their order.
  void SortByTime();
};
