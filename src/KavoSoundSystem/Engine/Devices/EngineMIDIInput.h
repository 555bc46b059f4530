#pragma once
// MIDI in: one input object listens to at most one source of the MIDI transport. The transport's
// thread hands over bytes; a parser turns them into TEngineMIDIEvent objects and queues them
// (4096 at most, further events are dropped and counted) for the main loop to take out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/EngineThread.h"
#include "Platform/MidiTransport.h"

struct TMIDIInputDeviceInfo {
  int32_t ID = 0;
  std::string Name;
};

namespace EngineMIDIInput {
extern std::vector<TMIDIInputDeviceInfo> MIDIInputDevices;
}  // namespace EngineMIDIInput

// Rebuilds the source table ("MIDI input " and the position for a source without a name).
void DetectMIDIInputDevices(Platform::TMidiTransport& Transport);

class TEngineMIDIInputQueue {
public:
  explicit TEngineMIDIInputQueue(int32_t Capacity);
  ~TEngineMIDIInputQueue();
  TEngineMIDIInputQueue(const TEngineMIDIInputQueue&) = delete;
  TEngineMIDIInputQueue& operator=(const TEngineMIDIInputQueue&) = delete;

  // Stores the event, or frees it and counts it in Dropped when the queue is full.
  bool Enqueue(std::unique_ptr<TEngineMIDIEvent> Event);
  // The oldest event, or null; the caller owns it.
  std::unique_ptr<TEngineMIDIEvent> Dequeue();
  void Clear();

  int32_t Capacity() const { return CapacityValue; }
  int32_t Count();
  int32_t Dropped();

private:
  std::vector<std::unique_ptr<TEngineMIDIEvent>> Items;
  int32_t CapacityValue;
  int32_t Head = 0;
  int32_t Tail = 0;
  int32_t CountValue = 0;
  int32_t DroppedValue = 0;
  TEngineCriticalSection QueueLock;
};

class TEngineMIDIInput {
public:
  static constexpr int32_t QueueCapacity = 4096;

  // Transport: where the bytes come from, from the platform (the null form when none is given).
  explicit TEngineMIDIInput(std::unique_ptr<Platform::TMidiTransport> Transport);
  ~TEngineMIDIInput();
  TEngineMIDIInput(const TEngineMIDIInput&) = delete;
  TEngineMIDIInput& operator=(const TEngineMIDIInput&) = delete;

  // Makes the program's own input port at start, so that a program that connects itself to it
  // finds it before any source is chosen; false, with the reason in LastError, without MIDI.
  bool OpenPort();
  // Listens to the source with this identifier (and to whatever connects to the program's port);
  // false, with the reason in LastError, when it is not there or cannot be heard.
  bool Open(int32_t ID);
  void Close();
  std::unique_ptr<TEngineMIDIEvent> Dequeue() { return Queue.Dequeue(); }
  // What the bytes come through (tests inject into the memory form).
  Platform::TMidiTransport& GetTransport() { return *Transport; }

  // The byte parser, run on the transport's thread for every delivery (Time in milliseconds).
  void HandleMIDIBytes(const uint8_t* Data, int32_t Length, uint32_t Time);

  TEngineMIDIInputQueue Queue{QueueCapacity};
  // Called on the transport's thread after each event queued (the program wakes its main loop);
  // set before the input is opened.
  std::function<void()> OnQueued;
  bool Opened = false;
  int32_t DeviceID = -1;
  std::string DeviceName;
  std::string LastError;
  std::vector<uint8_t> SysExData;
  int32_t SysExLength = 0;
  uint8_t RunningStatus = 0;

private:
  void Emit(uint8_t Status, uint8_t Data1, uint8_t Data2, uint32_t Time);
  void Collect(uint8_t Byte);
  void SendSysEx(uint32_t Time);
  int32_t CollectSysEx(const uint8_t* Data, int32_t Length, int32_t P, uint32_t Time);

  std::unique_ptr<Platform::TMidiTransport> Transport;
  // Data bytes of a channel message whose rest has not arrived yet.
  uint8_t Pending[2] = {0, 0};
  int32_t PendingCount = 0;
};

namespace EngineMIDIInput {
// The program's one MIDI input, made at start-up on the platform's transport and freed at the end;
// null outside the interactive program.
extern std::unique_ptr<TEngineMIDIInput> MIDIInput;
}  // namespace EngineMIDIInput
