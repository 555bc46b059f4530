// MIDI input: the byte parser over deliveries from the transport, and the bounded queue.

#include "Engine/Devices/EngineMIDIInput.h"

#include <gtest/gtest.h>

#include "Platform/MidiTransportMemory.h"

// Own scope: the test executables compile their files in batches.
namespace engineMIDIInputTestUnit {

namespace {

// One expected event. For system exclusive the whole message, 0xF0 and 0xF7 included, is in sysex
// and both data bytes stay 0; a one-byte message leaves data2 at 0.
struct TWant {
  uint8_t status, data1, data2;
  std::vector<uint8_t> sysex;
};

// Each inner vector of deliveries is injected by its own call, so where a message is split is part
// of the case: {0x90, 0x3C} then {0x40} must still give one note event.
struct TParserRow {
  const char* name;
  std::vector<std::vector<uint8_t>> deliveries;
  std::vector<TWant> events;
};

}  // namespace

TEST(EngineMIDIInput, ParsesDeliveriesIntoEvents) {
  const TParserRow rows[] = {
      {"running status", {{0x90, 0x3C, 0x40, 0x3C, 0x00}}, {{0x90, 0x3C, 0x40, {}}, {0x90, 0x3C, 0x00, {}}}},
      {"status alone, data next", {{0x90}, {0x3C, 0x40}}, {{0x90, 0x3C, 0x40, {}}}},
      {"data split across deliveries", {{0x90, 0x3C}, {0x40}}, {{0x90, 0x3C, 0x40, {}}}},
      {"one-byte running status", {{0xC5, 0x10, 0x20}}, {{0xC5, 0x10, 0, {}}, {0xC5, 0x20, 0, {}}}},
      {"system exclusive", {{0xF0, 0x7E, 0x7F, 0xF7}}, {{0xF0, 0, 0, {0xF0, 0x7E, 0x7F, 0xF7}}}},
      {"system exclusive across deliveries",
       {{0xF0, 0x7E, 0x7F}, {0x09, 0x01, 0xF7}},
       {{0xF0, 0, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}}},
      {"clock inside system exclusive",
       {{0xF0, 0x7E, 0xF8, 0x7F, 0xF7}},
       {{0xF8, 0, 0, {}}, {0xF0, 0, 0, {0xF0, 0x7E, 0x7F, 0xF7}}}},
      {"clock inside a note", {{0x90, 0x3C, 0xF8, 0x40}}, {{0xF8, 0, 0, {}}, {0x90, 0x3C, 0x40, {}}}},
      {"lone end of exclusive", {{0xF7}}, {{0xF0, 0, 0, {0xF7}}}},
      {"system common", {{0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF6}},
       {{0xF2, 0x01, 0x02, {}}, {0xF1, 0x05, 0, {}}, {0xF6, 0, 0, {}}}},
      {"data without status", {{0x3C, 0x40}}, {}},
      {"song select without its byte", {{0xF3}}, {}},
      {"exclusive ends running status",
       {{0x80, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3C, 0x40}},
       {{0x80, 0x3C, 0x40, {}}, {0xF0, 0, 0, {0xF0, 0x01, 0xF7}}}},
  };
  for (const TParserRow& row : rows) {
    // A new transport and input for each row keep a running status or half-read message from
    // leaking into the next case.
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    // The raw pointer is taken before the move, because the input owns the transport afterwards;
    // it must not be used once the input is gone.
    Platform::TMidiTransportMemory* memory = transport.get();
    memory->SetSources({{77, "Keys"}});
    TEngineMIDIInput input(std::move(transport));
    ASSERT_TRUE(input.Open(77)) << row.name;
    // The injected time is a million times finer than the event's: 5000000000 nanoseconds come out
    // as a Timestamp of 5000 milliseconds.
    for (const std::vector<uint8_t>& delivery : row.deliveries) memory->Inject(delivery, 5000000000ull);
    // Order matters here: a clock byte inside another message comes out first, since that message
    // is queued only when its last byte arrives.
    for (const TWant& want : row.events) {
      std::unique_ptr<TEngineMIDIEvent> event = input.Dequeue();
      ASSERT_TRUE(event) << row.name;
      EXPECT_EQ(event->Status, want.status) << row.name;
      EXPECT_EQ(event->Data1, want.data1) << row.name;
      EXPECT_EQ(event->Data2, want.data2) << row.name;
      EXPECT_EQ(event->SysExData, want.sysex) << row.name;
      EXPECT_EQ(event->Timestamp, 5000u) << row.name;
    }
    // An empty queue gives null, so this catches surplus events; for rows that expect none it is
    // the only check on the output.
    EXPECT_FALSE(input.Dequeue()) << row.name;
  }
}

TEST(EngineMIDIInput, OpenFindsSourcesByIdentifier) {
  auto transport = std::make_unique<Platform::TMidiTransportMemory>();
  Platform::TMidiTransportMemory* memory = transport.get();
  memory->SetSources({{10, "Keys"}, {11, "  "}});
  TEngineMIDIInput input(std::move(transport));
  EXPECT_FALSE(input.Open(12));
  EXPECT_FALSE(input.Opened);
  ASSERT_EQ(EngineMIDIInput::MIDIInputDevices.size(), 2u);
  // The blank name is replaced using the list position, 1, and not the identifier, 11.
  EXPECT_EQ(EngineMIDIInput::MIDIInputDevices[1].Name, "MIDI input 1");
  ASSERT_TRUE(input.Open(11));
  EXPECT_EQ(input.DeviceName, "MIDI input 1");
  input.Close();
  EXPECT_EQ(input.DeviceID, -1);
  // Nothing arrives once closed.
  EXPECT_FALSE(memory->Inject({0x90, 0x3C, 0x40}));
  EXPECT_FALSE(input.Dequeue());
}

TEST(EngineMIDIInput, QueueHoldsAtMost4096AndCountsTheDropped) {
  TEngineMIDIInputQueue queue(TEngineMIDIInput::QueueCapacity);
  for (int i = 0; i < 4097; ++i) {
    auto event = std::make_unique<TEngineMIDIEvent>();
    // The mask keeps the value within seven bits. Events 0 and 1 carry 0 and 1, so the value at
    // the front shows whether the oldest event survived.
    event->Data1 = static_cast<uint8_t>(i & 0x7F);
    queue.Enqueue(std::move(event));
  }
  EXPECT_EQ(queue.Count(), 4096);
  // The 4097th event is the one refused; those already queued stay.
  EXPECT_EQ(queue.Dropped(), 1);
  // The oldest comes out first; a freed slot takes a new event again.
  std::unique_ptr<TEngineMIDIEvent> first = queue.Dequeue();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Data1, 0);
  EXPECT_TRUE(queue.Enqueue(std::make_unique<TEngineMIDIEvent>()));
  EXPECT_EQ(queue.Dropped(), 1);
  EXPECT_FALSE(queue.Enqueue(nullptr));
  // A small capacity is raised to 16.
  TEngineMIDIInputQueue small(3);
  EXPECT_EQ(small.Capacity(), 16);
}

}  // namespace engineMIDIInputTestUnit
