/*
 * Checks how event lists order, append, copy and recycle their events, for MIDI events and for
 * callbacks. Each test fills a list through its add calls, runs one operation and reads the events
 * back by index. Data1 or Value often serves as a tag showing which added event ended up where.
 * Events stay with the list that made them, so clearing a list empties its count but keeps the
 * objects for the next add.
 */
#include "Engine/Plugins/EngineMIDIEvent.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Devices/EngineCallback.h"

// Own scope: the test executables compile their files in batches.
namespace engineMIDIEventTestUnit {

namespace {

// Flattens the times in index order, so one vector comparison checks count, order and values
// together.
std::vector<int32_t> Times(const TEngineMIDIEventList& list) {
  std::vector<int32_t> times;
  for (int32_t i = 0; i < list.Count(); ++i) times.push_back(list.GetItem(i)->Time);
  return times;
}

TEST(EngineMIDIEventList, SortIsStableByTime) {
  TEngineMIDIEventList list;
  const int32_t times[] = {5, 3, 5, 1};
  // Data1 holds the insertion index, the only way to tell the two events at time 5 apart after
  // sorting.
  for (uint8_t i = 0; i < 4; ++i) list.AddEvent(times[i], 0x90, i, 100);
  list.Sort();
  EXPECT_EQ(Times(list), (std::vector<int32_t>{1, 3, 5, 5}));
  EXPECT_EQ(list.GetItem(2)->Data1, 0);  // the first 5 added stays first
  EXPECT_EQ(list.GetItem(3)->Data1, 2);
}

TEST(EngineMIDIEventList, SortByTimeUsesUnsignedTimestamps) {
  TEngineMIDIEventList list;
  // Read as signed, 0x80000000 would be negative and sort first; as unsigned it must come last.
  // The two 7s check that ties keep their order.
  const uint32_t stamps[] = {0x80000000u, 7, 7, 1};
  for (uint8_t i = 0; i < 4; ++i) list.AddEvent(0, 0x80, i, 0)->Timestamp = stamps[i];
  list.SortByTime();
  EXPECT_EQ(list.GetItem(0)->Timestamp, 1u);
  EXPECT_EQ(list.GetItem(1)->Data1, 1);
  EXPECT_EQ(list.GetItem(2)->Data1, 2);
  EXPECT_EQ(list.GetItem(3)->Timestamp, 0x80000000u);
}

TEST(EngineMIDIEventList, AppendVariantsShiftOrRescaleTimes) {
  struct Row {
    const char* name;
    std::vector<int32_t> existing;
    std::vector<int32_t> other;
    int kind;  // 0 Append, 1 AppendAtEnd, 2 AppendEx
    int32_t rate;
    int32_t offset;
    std::vector<int32_t> result;
  };
  // AppendAtEnd starts from the largest existing time, not the last one, and never below 0: {100,
  // 50} with offset 2 puts 0 and 10 at 102 and 112, while {-5} puts 1 at 1. AppendEx turns samples
  // into milliseconds: 22 * 1000 / 44100 is about 0.499 and gives 0, 1 * 1000 / 2000 is 0.5 and
  // gives 1, and rate 0 yields -1.
  const Row rows[] = {
      {"append", {4}, {0, 10}, 0, 0, 2, {4, 2, 12}},
      {"at end", {100, 50}, {0, 10}, 1, 0, 2, {100, 50, 102, 112}},
      {"at end of negatives", {-5}, {1}, 1, 0, 0, {-5, 1}},
      {"at end of empty", {}, {3}, 1, 0, 1, {4}},
      {"samples to ms", {}, {44100, 22}, 2, 44100, 0, {1000, 0}},
      {"rounds half up", {}, {1}, 2, 2000, 0, {1}},
      {"rate 0", {}, {5}, 2, 0, 0, {-1}},
  };
  for (const Row& r : rows) {
    TEngineMIDIEventList list, other;
    for (int32_t t : r.existing) list.AddEvent(t, 0x90, 1, 1);
    for (int32_t t : r.other) other.AddEvent(t, 0x90, 1, 1);
    if (r.kind == 0) list.Append(other, r.offset);
    if (r.kind == 1) list.AppendAtEnd(other, r.offset);
    if (r.kind == 2) list.AppendEx(other, r.rate, r.offset);
    EXPECT_EQ(Times(list), r.result) << r.name;
    // Appending must leave the source list's times as they were.
    EXPECT_EQ(Times(other), r.other) << r.name;
  }
}

TEST(EngineMIDIEventList, CopiesOwnTheirSysExAndClearEmptiesTheList) {
  TEngineMIDIEventList list;
  EXPECT_EQ(list.Capacity(), 512);  // owning list with one reserved slot
  TEngineMIDIEvent* sysex = list.AddEvent(3, 0xF0, 0, 0);
  sysex->SysExData = {0xF0, 0x7E, 0xF7};
  sysex->Timestamp = 9;
  TEngineMIDIEventList copy;
  copy.Append(list, 0);
  // Changing the source after the append shows whether the copy has its own bytes; it must still
  // hold 0x7E.
  sysex->SysExData[1] = 0;
  const TEngineMIDIEvent* copied = copy.GetItem(0);
  EXPECT_EQ(copied->SysExData, (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(copied->SysExLength(), 3);
  EXPECT_EQ(copied->Timestamp, 9u);
  EXPECT_EQ(copied->Status, 0xF0);
  list.Clear();  // keeps the events as spares; the list frees them (leak-free under the address sanitizer)
  EXPECT_EQ(list.Count(), 0);
  TEngineMIDIEvent event;
  event.Assign(*copied);
  event.Clear();
  EXPECT_EQ(event.SysExLength(), 0);
  EXPECT_EQ(event.Status, 0);
}

// Cleared events are handed out again by every way of adding one, each time as a new event
// would be: no field, timestamp or system-exclusive byte of the message it carried before.
TEST(EngineMIDIEventList, EventsReusedAfterClearStartEmpty) {
  TEngineMIDIEventList source;
  source.AddEvent(1, 0x90, 60, 100);
  const int kinds = 4;  // AddEvent, NewClass, Append, AppendEx
  for (int kind = 0; kind < kinds; ++kind) {
    TEngineMIDIEventList list;
    // This pointer is compared after Clear, which works only because the list keeps the object
    // alive.
    TEngineMIDIEvent* old = list.AddEvent(77, 0xF0, 5, 6);
    old->Data3 = 7;
    old->Timestamp = 99;
    old->SysExData = {0xF0, 0x7E, 0x01, 0xF7};
    list.Clear();
    TEngineMIDIEvent* event = nullptr;
    if (kind == 0) event = list.AddEvent(2, 0x80, 1, 0);
    if (kind == 1) event = list.NewClass();
    if (kind == 2) list.Append(source, 3);
    if (kind == 3) list.AppendEx(source, 1000, 0);
    ASSERT_EQ(list.Count(), 1) << kind;
    if (event == nullptr) event = list.GetItem(0);
    EXPECT_EQ(event, old) << kind;  // the cleared event came back
    EXPECT_TRUE(event->SysExData.empty()) << kind;
    EXPECT_EQ(event->Timestamp, 0u) << kind;
    EXPECT_EQ(event->Data3, 0) << kind;
    // Expected values are indexed by kind: Append gives 1 + 3 = 4, AppendEx at rate 1000 keeps 1,
    // and NewClass leaves all fields zero.
    const int32_t time[] = {2, 0, 4, 1};
    const uint8_t status[] = {0x80, 0, 0x90, 0x90};
    const uint8_t data2[] = {0, 0, 100, 100};
    EXPECT_EQ(event->Time, time[kind]) << kind;
    EXPECT_EQ(event->Status, status[kind]) << kind;
    EXPECT_EQ(event->Data2, data2[kind]) << kind;
  }
  TEngineCallbackList callbacks;
  callbacks.AddCallback(5, 9);
  callbacks.Clear();
  const TEngineCallback* callback = callbacks.NewClass();
  EXPECT_EQ(callback->Time, 0);
  EXPECT_EQ(callback->Value, 0);
}

TEST(EngineCallbackList, SharesTheEventListOperations) {
  TEngineCallbackList list, other;
  list.AddCallback(8, 1);
  other.AddCallback(4410, 2);
  other.AddCallback(0, 3);
  // 4410 samples at 44100 become 100 ms, so sorting gives times 0, 8, 100 with values 3, 1, 2.
  list.AppendEx(other, 44100, 0);
  list.Sort();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(0)->Value, 3);
  EXPECT_EQ(list.GetItem(1)->Time, 8);
  EXPECT_EQ(list.GetItem(2)->Time, 100);
  EXPECT_EQ(list.GetItem(2)->Value, 2);
}

}  // namespace

}  // namespace engineMIDIEventTestUnit
