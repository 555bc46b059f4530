/*
 * Fills, copies and empties MIDI events and appends them to their list or sorts it; Clear builds
 * on Reset and then also asks for the system-exclusive storage to be given back.
 */
#include "Engine/Plugins/EngineMIDIEvent.h"

void TEngineMIDIEvent::Clear() {
  Reset();
  SysExData.shrink_to_fit();
}

void TEngineMIDIEvent::Reset() {
  SysExData.clear();
  Time = 0;
  Status = 0;
  Data1 = 0;
  Data2 = 0;
  Data3 = 0;
  Timestamp = 0;
}

void TEngineMIDIEvent::Assign(const TEngineMIDIEvent& Source) {
  if (&Source == this) return;
  Time = Source.Time;
  Status = Source.Status;
  Data1 = Source.Data1;
  Data2 = Source.Data2;
  Data3 = Source.Data3;
  Timestamp = Source.Timestamp;
  SysExData = Source.SysExData;
}

TEngineMIDIEvent* TEngineMIDIEventList::AddEvent(int32_t Time, uint8_t Status, uint8_t Data1, uint8_t Data2) {
  TEngineMIDIEvent* event = NewClass();
  event->Time = Time;
  event->Status = Status;
  event->Data1 = Data1;
  event->Data2 = Data2;
  return event;
}

void TEngineMIDIEventList::SortByTime() {
  // The key is the receive stamp, not Time, which is what AddEvent fills in.
  SortBy([](const TEngineMIDIEvent& a, const TEngineMIDIEvent& b) { return a.Timestamp < b.Timestamp; });
}
