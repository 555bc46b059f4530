#pragma once
// MIDI out: TEngineMIDIOutput, one port to one destination of the MIDI transport, and the MIDI
// output clock thread, which every 10 ms releases the events the song's MIDI-out operators have
// queued once the listener hears the audio they belong to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/EngineThread.h"
#include "Platform/MidiTransport.h"

class TEngineSound;
class TEngineSoundMixer;

namespace EngineMIDIOutput {
// One name per destination of the transport, in its order; a destination is addressed by its
// position here.
extern std::vector<std::string> MIDIOutputDevices;
extern uint32_t CountOfMIDIOutputDevices;
}  // namespace EngineMIDIOutput

namespace EngineMIDIOutput {
// Makes the transport of each MIDI output the engine opens on its own (the graph's MIDI-out device
// operators). The program sets the platform's; until then, and after it is set empty, outputs get
// the null form, a transport with no destinations.
using TMakeMIDITransport = std::function<std::unique_ptr<Platform::TMidiTransport>()>;
void SetMIDITransportMaker(TMakeMIDITransport Make);
std::unique_ptr<Platform::TMidiTransport> MakeMIDITransport();
}  // namespace EngineMIDIOutput

// Rebuilds the list ("MIDI output " and the position for a destination without a name).
void RefreshMIDIOutputDeviceList(Platform::TMidiTransport& Transport);
// Program start and exit: log the step and build or empty the list.
void InitMIDIOutputDevices(Platform::TMidiTransport& Transport);
void DoneMIDIOutputDevices();

enum TEngineMIDIOutputState : uint8_t { mosOpen, mosClosed };

class TEngineMIDIOutput {
public:
  static constexpr uint32_t NoDevice = 0xFFFFFFFFu;

  // Transport: where the messages go, from the platform (the null form when none is given).
  explicit TEngineMIDIOutput(std::unique_ptr<Platform::TMidiTransport> Transport);
  virtual ~TEngineMIDIOutput();
  TEngineMIDIOutput(const TEngineMIDIOutput&) = delete;
  TEngineMIDIOutput& operator=(const TEngineMIDIOutput&) = delete;

  virtual void PutMIDIEvent(const TEngineMIDIEvent& Event);
  virtual void PutShort(uint8_t Status, uint8_t Data1, uint8_t Data2);
  virtual void PutLong(const uint8_t* Data, uint16_t Length);
  virtual bool Open();
  virtual bool Close();
  void SetDeviceID(uint32_t Value);

  uint32_t DeviceID = 0;
  TEngineMIDIOutputState State = mosClosed;
  TEngineCriticalSection OutputLock;

private:
  std::unique_ptr<Platform::TMidiTransport> Transport;
};

class TEngineMIDIOutputThread final : public TEngineThread {
public:
  // Created gated: runs only after Resume. Clock paces the passes (the real clock by default).
  TEngineMIDIOutputThread(TEngineSoundMixer* Mixer, TEngineSound* Sound,
                          Platform::TClock& Clock = Platform::SystemClock());

  void ResetMIDI();
  void ResetMIDITimer();
  void Flush();
  // Terminate, and wake a pass that sleeps on the clock, until the thread has ended; the owner
  // then frees it without waiting.
  void TerminateAndInterrupt();

  bool ResetRequested = true;
  bool ResetDevices = false;
  bool WaitForSync = false;
  TEngineSoundMixer* Mixer;
  int64_t SyncPlayedTime = 0;
  TEngineSound* Sound;
  // The clock reading that the played time is measured from.
  uint64_t StartTime = 0;

protected:
  void Execute() override;

private:
  void Pass(bool& MixerResetDue);
  Platform::TClock& Clock;
};
