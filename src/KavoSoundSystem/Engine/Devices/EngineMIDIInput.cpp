/*
 * Turns the raw bytes of a MIDI source into events and hands them from the transport's thread to
 * the main loop. Open gives the transport a callback that feeds HandleMIDIBytes; finished messages
 * go through Emit or SendSysEx into a locked ring queue, from which Dequeue takes them in order.
 * Running status, pending data bytes and the SysEx buffer are kept between deliveries, so a
 * channel or SysEx message may arrive in pieces. Open and Close both clear that state, so a new
 * source never continues a message of the old one.
 */
#include "Engine/Devices/EngineMIDIInput.h"

#include "Engine/EngineUtils.h"
#include "Platform/MidiTransportMemory.h"

namespace EngineMIDIInput {
std::vector<TMIDIInputDeviceInfo> MIDIInputDevices;
std::unique_ptr<TEngineMIDIInput> MIDIInput;
}  // namespace EngineMIDIInput

using namespace EngineMIDIInput;

// A name that is empty or only spaces is replaced using its position among all sources: a blank
// second source becomes "MIDI input 1". Other names are kept as they come, outer spaces included.
void DetectMIDIInputDevices(Platform::TMidiTransport& Transport) {
  MIDIInputDevices.clear();
  const std::vector<Platform::TMidiEndpointInfo> list = Transport.Sources();
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& name = list[i].Name;
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    MIDIInputDevices.push_back({list[i].ID, blank ? "MIDI input " + std::to_string(i) : name});
  }
}

// ---------------------------------------------------------------------------------------------

TEngineMIDIInputQueue::TEngineMIDIInputQueue(int32_t Capacity) : CapacityValue(Capacity < 16 ? 16 : Capacity) {
  // A capacity under 16 is raised to 16, which also keeps the modulo in Enqueue and Dequeue away
  // from zero. The slots are made once, so storing an event only moves a pointer while the lock is
  // held.
  Items.resize(static_cast<size_t>(CapacityValue));
}

TEngineMIDIInputQueue::~TEngineMIDIInputQueue() { Clear(); }

bool TEngineMIDIInputQueue::Enqueue(std::unique_ptr<TEngineMIDIEvent> Event) {
  if (!Event) return false;
  bool stored = false;
  QueueLock.Enter();
  // Head equals Tail both when the ring is empty and when it is full, so CountValue decides. With
  // 4096 slots, Tail goes from 4095 back to 0.
  if (CountValue < CapacityValue) {
    Items[static_cast<size_t>(Tail)] = std::move(Event);
    Tail = (Tail + 1) % CapacityValue;
    ++CountValue;
    stored = true;
  } else {
    // The newest event is refused; those already waiting keep their places.
    ++DroppedValue;
  }
  QueueLock.Leave();
  return stored;  // a refused event is freed here, outside the lock
}

std::unique_ptr<TEngineMIDIEvent> TEngineMIDIInputQueue::Dequeue() {
  std::unique_ptr<TEngineMIDIEvent> event;
  QueueLock.Enter();
  if (CountValue > 0) {
    event = std::move(Items[static_cast<size_t>(Head)]);
    Head = (Head + 1) % CapacityValue;
    --CountValue;
  }
  QueueLock.Leave();
  return event;
}

void TEngineMIDIInputQueue::Clear() {
  // Each round takes the lock anew and frees its event outside it. The dropped count is not reset.
  while (Dequeue()) {
  }
}

int32_t TEngineMIDIInputQueue::Count() {
  QueueLock.Enter();
  const int32_t count = CountValue;
  QueueLock.Leave();
  return count;
}

int32_t TEngineMIDIInputQueue::Dropped() {
  QueueLock.Enter();
  const int32_t dropped = DroppedValue;
  QueueLock.Leave();
  return dropped;
}

// ---------------------------------------------------------------------------------------------

TEngineMIDIInput::TEngineMIDIInput(std::unique_ptr<Platform::TMidiTransport> Input)
    : Transport(Input ? std::move(Input) : std::make_unique<Platform::TMidiTransportMemory>()) {}

// The transport's callback holds a pointer to this object, so an open input is closed before the
// members are destroyed.
TEngineMIDIInput::~TEngineMIDIInput() { Close(); }

bool TEngineMIDIInput::OpenPort() {
  LastError.clear();
  if (Transport->OpenPort()) return true;
  LastError = Transport->LastError();
  EngineUtils::AddLog(Transport->APIName() + ": no input port: " + LastError);
  return false;
}

bool TEngineMIDIInput::Open(int32_t ID) {
  // The old input is closed before the new one is looked up, so a failed Open leaves nothing
  // listened to and the queue empty.
  Close();
  LastError.clear();
  DetectMIDIInputDevices(*Transport);
  const std::string api = Transport->APIName();
  // Points into the shared table, so it is valid only until the table is rebuilt.
  const TMIDIInputDeviceInfo* found = nullptr;
  for (const TMIDIInputDeviceInfo& source : MIDIInputDevices) {
    if (source.ID == ID) {
      found = &source;
      break;
    }
  }
  if (found == nullptr) {
    // An empty list has a reason of its own (no sequencer at all).
    LastError = MIDIInputDevices.empty() && !Transport->LastError().empty() ? Transport->LastError()
                                                                             : "the chosen device is not there";
    EngineUtils::AddLog(api + ": input " + std::to_string(ID) + " is not there");
    return false;
  }
  // The parser state must be clean before OpenInput, as the callback may run on the transport's
  // thread from then on.
  SysExLength = 0;
  RunningStatus = 0;
  PendingCount = 0;
  const bool connected = Transport->OpenInput(ID, [this](const uint8_t* Data, int32_t Length, uint64_t TimeNS) {
    // Deliveries that come before Opened is set at the end of Open, or after Close has cleared it,
    // are ignored.
    if (Opened && Data != nullptr && Length > 0) {
      // Nanoseconds become whole milliseconds: 2,500,000 gives 2. The 32-bit result wraps after
      // about 49.7 days.
      HandleMIDIBytes(Data, Length, static_cast<uint32_t>(TimeNS / 1000000u));
    }
  });
  if (!connected) {
    LastError = Transport->LastError().empty() ? "\"" + found->Name + "\" cannot be listened to" : Transport->LastError();
    EngineUtils::AddLog(api + ": \"" + found->Name + "\" will not be listened to");
    return false;
  }
  DeviceID = ID;
  DeviceName = found->Name;
  Opened = true;
  EngineUtils::AddLog(api + ": input on \"" + DeviceName + "\"");
  return true;
}

void TEngineMIDIInput::Close() {
  if (Opened || DeviceID >= 0) {
    // Cleared before CloseInput so that bytes delivered during the closing are not parsed.
    Opened = false;
    Transport->CloseInput();
  }
  SysExLength = 0;
  RunningStatus = 0;
  PendingCount = 0;
  DeviceID = -1;
  DeviceName.clear();
  Queue.Clear();
}

// The masks keep both data values within 0 to 127. OnQueued is called whether or not the queue had
// room.
void TEngineMIDIInput::Emit(uint8_t Status, uint8_t Data1, uint8_t Data2, uint32_t Time) {
  auto event = std::make_unique<TEngineMIDIEvent>();
  event->Status = Status;
  event->Data1 = Data1 & 0x7F;
  event->Data2 = Data2 & 0x7F;
  event->Timestamp = Time;
  Queue.Enqueue(std::move(event));
  if (OnQueued) OnQueued();
}

void TEngineMIDIInput::Collect(uint8_t Byte) {
  // The buffer grows from 0 to 2, 6, 14 bytes and so on and is reused for later messages, so
  // SysExLength, not its size, tells how much of it is valid.
  if (SysExLength >= static_cast<int32_t>(SysExData.size())) SysExData.resize(size_t(SysExLength + 1) * 2);
  SysExData[static_cast<size_t>(SysExLength++)] = Byte;
}

void TEngineMIDIInput::SendSysEx(uint32_t Time) {
  if (SysExLength > 0) {
    auto event = std::make_unique<TEngineMIDIEvent>();
    event->Status = 0xF0;
    event->Timestamp = Time;
    event->SysExData.assign(SysExData.begin(), SysExData.begin() + SysExLength);
    Queue.Enqueue(std::move(event));
    if (OnQueued) OnQueued();
  }
  SysExLength = 0;
}

// Collects from P until 0xF7 (sent), a real-time byte (left for the caller) or the end of the
// data (the message goes on in the next delivery). Returns the new position.
int32_t TEngineMIDIInput::CollectSysEx(const uint8_t* Data, int32_t Length, int32_t P, uint32_t Time) {
  while (P < Length) {
    const uint8_t byte = Data[P];
    // The length stays above zero here, so after the real-time byte the next data byte resumes the
    // message. F0 01 F8 02 F7 gives the event F8 first, then the SysEx F0 01 02 F7.
    if (byte >= 0xF8) return P;
    Collect(byte);
    ++P;
    if (byte == 0xF7) {
      SendSysEx(Time);
      return P;
    }
  }
  return P;
}

void TEngineMIDIInput::HandleMIDIBytes(const uint8_t* Data, int32_t Length, uint32_t Time) {
  if (Data == nullptr || Length < 1) return;
  int32_t p = 0;
  while (p < Length) {
    const uint8_t byte = Data[p];
    if (byte >= 0xF8) {
      // Real-time bytes may stand anywhere, inside other messages too, and change no state.
      Emit(byte, 0, 0, Time);
      ++p;
      continue;
    }
    if (byte == 0xF0) {
      // A new start byte discards an unfinished message. Running status must be zero as well, or
      // the bytes of a later delivery would be read as channel data instead of going on with the
      // SysEx.
      SysExLength = 0;
      RunningStatus = 0;
      PendingCount = 0;
      Collect(0xF0);
      p = CollectSysEx(Data, Length, p + 1, Time);
      continue;
    }
    // Reached when the end byte stands first in a delivery or follows a real-time byte; otherwise
    // CollectSysEx has already taken it.
    if (byte == 0xF7) {
      Collect(0xF7);
      ++p;
      SendSysEx(Time);
      continue;
    }
    if (byte >= 0x80) {
      ++p;
      // A new status byte abandons a channel message that was still short of data.
      PendingCount = 0;
      if (byte == 0xF1 || byte == 0xF3) {
        RunningStatus = 0;
        if (p >= Length) return;
        Emit(byte, Data[p], 0, Time);
        ++p;
      } else if (byte == 0xF2) {
        RunningStatus = 0;
        if (p + 1 >= Length) return;
        Emit(byte, Data[p], Data[p + 1], Time);
        p += 2;
      } else if (byte >= 0xF4) {
        RunningStatus = 0;
        Emit(byte, 0, 0, Time);
      } else {
        // Nothing is emitted yet: the event follows once its data bytes are there, perhaps in a
        // later delivery.
        RunningStatus = byte;
      }
      continue;
    }
    // A data byte.
    if (RunningStatus == 0) {
      if (SysExLength > 0) p = CollectSysEx(Data, Length, p, Time);
      else ++p;
      continue;
    }
    // Status 0xC0 to 0xDF takes one data byte, other channel messages two. RunningStatus outlives
    // the event, so 90 3C 40 3E 40 gives two events, 90 3C 40 and 90 3E 40.
    const int32_t need = (RunningStatus >= 0xC0 && RunningStatus <= 0xDF) ? 1 : 2;
    Pending[PendingCount++] = byte;
    ++p;
    if (PendingCount == need) {
      PendingCount = 0;
      Emit(RunningStatus, Pending[0], need == 2 ? Pending[1] : 0, Time);
    }
  }
}
