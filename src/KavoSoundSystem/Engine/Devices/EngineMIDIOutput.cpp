/*
 * Sends MIDI messages to a transport destination chosen by its position, and releases the mixer's
 * queued MIDI output in step with the audio being heard. A TEngineMIDIOutput takes an event only
 * while open and sends it as a short message or as framed SysEx. The thread works in a cycle: a
 * reset request flushes the mixer's output, the following passes wait until audio rendered after
 * the reset is known, and from then on each pass gives the mixer the current played time.
 * ResetMIDI and ResetMIDITimer only set flags, which the next pass acts on.
 */
#include "Engine/Devices/EngineMIDIOutput.h"

#include <sched.h>

#include "Engine/Devices/EngineSound.h"
#include "Engine/Devices/EngineSoundMixer.h"
#include "Engine/EngineUtils.h"
#include "KavoUtils/KavoUtils.h"
#include "Platform/MidiTransportMemory.h"

namespace EngineMIDIOutput {
std::vector<std::string> MIDIOutputDevices;
uint32_t CountOfMIDIOutputDevices = 0;
}  // namespace EngineMIDIOutput

using namespace EngineMIDIOutput;

namespace EngineMIDIOutput {

namespace {
// The static inside the function is built at first use, so a maker can be set even while other
// globals are still being initialised.
TMakeMIDITransport& TransportMaker() {
  static TMakeMIDITransport make;
  return make;
}
}  // namespace

void SetMIDITransportMaker(TMakeMIDITransport Make) { TransportMaker() = std::move(Make); }

std::unique_ptr<Platform::TMidiTransport> MakeMIDITransport() {
  std::unique_ptr<Platform::TMidiTransport> made;
  // An unset maker and a maker that returns null both end in the memory transport, so callers
  // always get an object.
  if (TransportMaker()) made = TransportMaker()();
  return made ? std::move(made) : std::make_unique<Platform::TMidiTransportMemory>();
}

}  // namespace EngineMIDIOutput

void RefreshMIDIOutputDeviceList(Platform::TMidiTransport& Transport) {
  const std::vector<Platform::TMidiEndpointInfo> list = Transport.Destinations();
  MIDIOutputDevices.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    // The trimmed name only decides whether the name is blank; the list keeps the original. Every
    // destination gets an entry, so list positions and device IDs stay equal.
    const std::string name = KavoUtils::Trim(list[i].Name);
    MIDIOutputDevices.push_back(name.empty() ? "MIDI output " + std::to_string(i) : list[i].Name);
  }
  CountOfMIDIOutputDevices = static_cast<uint32_t>(MIDIOutputDevices.size());
}

void InitMIDIOutputDevices(Platform::TMidiTransport& Transport) {
  EngineUtils::AddLog("Initializing MIDI output devices...");
  RefreshMIDIOutputDeviceList(Transport);
}

void DoneMIDIOutputDevices() {
  MIDIOutputDevices.clear();
  CountOfMIDIOutputDevices = 0;
  EngineUtils::AddLog("Deinitializing MIDI output devices...");
}

TEngineMIDIOutput::TEngineMIDIOutput(std::unique_ptr<Platform::TMidiTransport> Output)
    : Transport(Output ? std::move(Output) : std::make_unique<Platform::TMidiTransportMemory>()) {}

// During destruction the virtual call reaches this class's own Close, not an override.
TEngineMIDIOutput::~TEngineMIDIOutput() {
  if (State == mosOpen) Close();
}

void TEngineMIDIOutput::SetDeviceID(uint32_t Value) {
  // The device cannot change while the output is open, and values out of range leave it as it was:
  // with two devices 0, 1 and NoDevice are taken, 2 is ignored.
  if (State == mosOpen || CountOfMIDIOutputDevices == 0) return;
  if (Value < CountOfMIDIOutputDevices || Value == NoDevice) DeviceID = Value;
}

bool TEngineMIDIOutput::Open() {
  if (DeviceID == NoDevice) return false;
  // The position is checked against the transport's present destinations, since the shared list
  // may be older. That list only supplies the name for the log, which is why it has a bounds check
  // of its own below.
  const std::vector<Platform::TMidiEndpointInfo> destinations = Transport->Destinations();
  if (DeviceID >= destinations.size()) return false;
  if (!Transport->OpenOutput(static_cast<int32_t>(DeviceID))) {
    State = mosClosed;
    return false;
  }
  State = mosOpen;
  if (DeviceID < CountOfMIDIOutputDevices) {
    EngineUtils::AddLog(Transport->APIName() + ": output on \"" + MIDIOutputDevices[DeviceID] + "\"");
  }
  return true;
}

// Answers whether the output was open, so a second call does nothing and returns false.
bool TEngineMIDIOutput::Close() {
  const bool was = State == mosOpen;
  if (was) Transport->CloseOutput();
  State = mosClosed;
  return was;
}

void TEngineMIDIOutput::PutMIDIEvent(const TEngineMIDIEvent& Event) {
  if (State != mosOpen) return;
  if (!Event.SysExData.empty()) {
    // SysEx data takes precedence over the status and data fields. PutLong has a 16-bit length, so
    // at most 65535 bytes are passed.
    PutLong(Event.SysExData.data(), static_cast<uint16_t>(std::min<size_t>(Event.SysExData.size(), 0xFFFF)));
  } else {
    PutShort(Event.Status, Event.Data1, Event.Data2);
  }
}

void TEngineMIDIOutput::PutShort(uint8_t Status, uint8_t Data1, uint8_t Data2) {
  // A status of zero counts as no message.
  if (State != mosOpen || Status == 0) return;
  const uint8_t message[3] = {Status, Data1, Data2};
  int32_t length = 3;
  // The length follows from the status: 0xF8 sends 1 byte, 0xC5 sends 2 and 0x90 sends 3.
  if (Status >= 0xF8) length = 1;
  else if (Status >= 0xC0 && Status <= 0xDF) length = 2;
  Transport->Send(message, length);
}

void TEngineMIDIOutput::PutLong(const uint8_t* Data, uint16_t Length) {
  if (State != mosOpen || Data == nullptr || Length == 0) return;
  std::vector<uint8_t> message;
  // Leaves room for the two framing bytes, added only where missing: 7E 7F 09 01 goes out as F0 7E
  // 7F 09 01 F7, while a framed message is sent unchanged.
  message.reserve(size_t{Length} + 2);
  if (Data[0] != 0xF0) message.push_back(0xF0);
  message.insert(message.end(), Data, Data + Length);
  if (Data[Length - 1] != 0xF7) message.push_back(0xF7);
  Transport->Send(message.data(), static_cast<int32_t>(message.size()));
}

// ---------------------------------------------------------------------------------------------

TEngineMIDIOutputThread::TEngineMIDIOutputThread(TEngineSoundMixer* Mixer, TEngineSound* Sound,
                                                 Platform::TClock& Clock)
    : TEngineThread(true), Mixer(Mixer), Sound(Sound), Clock(Clock) {}

// Besides restarting the timing, this makes the next pass call the mixer's ResetMIDIOut, which
// ResetMIDITimer leaves out.
void TEngineMIDIOutputThread::ResetMIDI() {
  Enter();
  ResetRequested = true;
  ResetDevices = true;
  Leave();
}

void TEngineMIDIOutputThread::ResetMIDITimer() {
  Enter();
  ResetRequested = true;
  ResetDevices = false;
  Leave();
}

// Acts at once on the caller's thread and leaves the synchronisation as it is.
void TEngineMIDIOutputThread::Flush() {
  Enter();
  if (Mixer != nullptr) Mixer->FlushMIDIOut();
  Leave();
}

void TEngineMIDIOutputThread::TerminateAndInterrupt() {
  Terminate();
  if (StartGated()) return;  // never ran: Destroy releases the gate
  // An interrupt may come just before the thread goes to sleep, so it is repeated until the thread
  // has finished. A gated thread would never finish, hence the return above.
  while (!Finished()) {
    Clock.Interrupt();
    sched_yield();
  }
}

// Does one step of the cycle per call: reset, wait or play. MixerResetDue tells Execute to reset
// the mixer's counters once this thread's lock is released.
void TEngineMIDIOutputThread::Pass(bool& MixerResetDue) {
  const uint64_t now = Clock.Milliseconds();
  if (ResetRequested) {
    ResetRequested = false;
    WaitForSync = true;
    try {
      if (Mixer != nullptr) {
        Mixer->FlushMIDIOut();
        if (ResetDevices) Mixer->ResetMIDIOut();
      }
      MixerResetDue = true;
    } catch (...) {
    }
  } else if (WaitForSync) {
    try {
      int64_t rendered = 0;
      uint32_t generation = 0;
      if (Sound != nullptr && Sound->GetSubTrackMIDIState(rendered, generation)) {
        // A generation that differs means the reported audio belongs to an earlier reset; its
        // played time would start the new count wrongly, so the pass leaves WaitForSync set and
        // the next one tries again.
        if (Mixer != nullptr && generation == Mixer->MIDIResetCount()) {
          WaitForSync = false;
          // The clock reading and the played time are taken as a pair. With 5000 and 120 stored
          // here, a pass at 5010 gives the mixer 5010 - 5000 + 120 = 130.
          StartTime = now;
          SyncPlayedTime = Sound->GetPlayedMIDITime();
        }
      } else if (Mixer != nullptr && Mixer->RenderedSinceMIDIReset()) {
        WaitForSync = false;
        StartTime = now;
        // Without a MIDI state from the sound output, the count starts at zero once the mixer has
        // rendered since the reset.
        SyncPlayedTime = 0;
      }
    } catch (...) {
    }
  } else if (Mixer != nullptr) {
    // What the listener hears now: the MIDI time heard at the sync moment plus the time since.
    Mixer->ProcessMIDIOut(static_cast<int64_t>(now - StartTime) + SyncPlayedTime);
  }
}

void TEngineMIDIOutputThread::Execute() {
  StartTime = Clock.Milliseconds();
  SyncPlayedTime = 0;
  ThreadEnter();
  // ResetRequested starts out true; clearing it lets the first pass play at once, with time
  // counted from the start of the thread.
  ResetRequested = false;
  ThreadLeave();
  while (!Terminated()) {
    bool mixerResetDue = false;
    ThreadEnter();
    // Nothing thrown may leave the loop body here, or ThreadLeave would be skipped and the lock
    // kept.
    try {
      Pass(mixerResetDue);
    } catch (...) {
    }
    ThreadLeave();
    // The mixer's MIDI counters belong to the feeder, which changes them under the audio lock:
    // reset them under that lock too, after this thread's own lock is let go (the lock order is
    // audio lock first).
    if (mixerResetDue && Mixer != nullptr) {
      try {
        if (Sound != nullptr) Sound->Lock();
        Mixer->ResetMIDI();
        if (Sound != nullptr) Sound->Unlock();
      } catch (...) {
        if (Sound != nullptr) Sound->Unlock();
      }
    }
    // Checked again after the work so that a terminated thread does not begin another sleep.
    if (Terminated()) break;
    Clock.Sleep(10);
  }
}
