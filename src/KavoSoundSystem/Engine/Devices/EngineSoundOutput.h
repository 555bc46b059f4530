#pragma once
// The platform's sound output device (sound mode 48; ALSA on Linux). A feeder thread renders
// fixed-size chunks through the mixer under the audio lock and appends them to a byte ring; the
// platform's render callback only copies bytes out of the ring and fills a shortfall with silence.
// While the mixer says that nothing sounds, the feeder renders nothing and rests until the audio
// lock is next let go (or RestMS have passed); the callback then plays silence. The played-frame position and the chunks'
// timing records (in played frames, silence included) let displays and the MIDI clock follow
// what the listener hears.
//
// The output itself goes through the PcmBackend seam. When the chosen backend has no device or
// will not open, the device plays into the real-time null sink instead, so that playback, the
// displays and the MIDI clock keep real time on a machine without a sound card.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Engine/Devices/EngineSound.h"
#include "Engine/Devices/EngineSoundAudioDeviceBufferInfo.h"
#include "Engine/EngineThread.h"
#include "Platform/PcmBackend.h"

struct TSoundOutputDeviceInfo {
  std::string ID;
  std::string Name;
  int32_t SampleRate = 44100;
  int32_t Channels = 2;
};

// The output device table of the settings and information pages, and the default's index.
namespace EngineSoundOutput {
extern std::vector<TSoundOutputDeviceInfo> SoundOutputDevices;
extern int32_t SoundOutputDefaultDevice;
}  // namespace EngineSoundOutput

// Rebuilds the table from the backend's list ("Audio device " and the position for a device
// without a name; 44100 for a device without a rate).
void DetectSoundOutputDevices(Platform::TPcmBackend& Backend);
bool IsSoundOutputAvailable();

// Single-producer single-consumer byte ring with monotonic 64-bit counters: only the producer
// advances WritePos, only the consumer ReadPos, each with a release store read back with acquire.
class TEngineSoundRing {
public:
  void Allocate(int32_t Size);
  void Free();
  int32_t Size() const { return RingSize; }
  bool Empty() const { return Ring.empty(); }
  int64_t Used() const;
  int64_t FreeBytes() const;
  // Producer: appends Count bytes; the caller has made sure they fit.
  void Write(const uint8_t* Data, int32_t Count);
  // Consumer: copies up to Count bytes, returns how many.
  int32_t Read(uint8_t* Data, int32_t Count);
  int64_t WritePosition() const { return WritePos.load(std::memory_order_acquire); }
  int64_t ReadPosition() const { return ReadPos.load(std::memory_order_acquire); }

private:
  std::vector<uint8_t> Ring;
  int32_t RingSize = 0;
  std::atomic<int64_t> WritePos{0};
  std::atomic<int64_t> ReadPos{0};
};

class TEngineSoundOutput : public TEngineSound {
public:
  // Backend: the platform output (ALSA); Clock paces the feeder's waits and the null sink.
  TEngineSoundOutput(TEngineSoundMixer* Mixer, std::unique_ptr<Platform::TPcmBackend> Backend,
                              Platform::TClock& Clock = Platform::SystemClock());
  ~TEngineSoundOutput() override;

  bool DeInit() override;
  bool ReInit() override;
  bool Start() override;
  bool Stop() override;
  void Poll() override;
  int64_t GetSamplePosition() override;
  int32_t GetCurrentBufferIndex() override { return 0; }
  const TEngineTrackInfo* GetCurrentTrackInfo() override;
  const TEngineSubTrackInfo* GetCurrentSubTrackInfo() override;
  uint32_t GetTickSamples() override;
  uint32_t GetPlayedMIDISamples() override;
  uint32_t GetPlayedMIDITime() override;
  bool GetSubTrackInfo(TEngineSubTrackInfo& Info) override;
  bool GetSubTrackMIDIState(int64_t& RenderedSamples, uint32_t& MIDIResetCount) override;
  void Lock() override;
  void Unlock() override;

  int64_t RingFree() const { return Ring.FreeBytes(); }
  int64_t RingUsed() const { return Ring.Used(); }
  // The callback body: fills Bytes bytes of Buffer (Frames frames) from the ring.
  void Render(uint32_t Frames, uint8_t* Buffer, uint32_t Bytes);
  bool OpenUnit();
  void CloseUnit();
  int64_t GetCurrentSamplePosition() const { return PlayedFrames.load(std::memory_order_acquire); }

  // The backend in use after a successful start (the null sink after a fallback).
  Platform::TPcmBackend* ActiveBackend() const { return Active; }
  bool UsingNullOutput() const { return Active != nullptr && Active == Fallback.get(); }
  bool FeederRunning() const { return FeederStarted; }
  // Whether the feeder's last look found nothing sounding and rendered nothing.
  bool Resting() const { return RestingFlag.load(); }
  // The longest rest between two looks when nobody lets go of the audio lock.
  static constexpr uint32_t RestMS = 100;

  bool UnitOpen = false;
  bool UnitStarted = false;
  TEngineTrackInfo CurrentTrackInfo;
  TEngineSoundAudioDeviceBufferInfoManager BufferInfoManager;
  std::vector<uint8_t> MixBuffer;
  int32_t ChunkBytes = 0;
  int32_t BytesPerFrame = 4;
  int64_t RenderedFrames = 0;
  // Whether the device plays into the null sink when the platform output cannot be opened.
  bool FallbackToNull = true;

private:
  struct TWalk {
    const TEngineSubTrackInfo* Chosen = nullptr;  // null when nothing qualifies
    const TEngineSubTrackInfo* First = nullptr;
    int64_t ChosenStart = 0;
  };
  static TWalk Walk(const TEngineTrackInfo& Info, int64_t ChunkStart, int64_t Position);
  static void* FeederProc(void* Argument);
  void StartFeeder();
  void StopFeeder();
  // SilentFrames once no callback that may add to it is under way.
  int64_t SettledSilence() const;

  std::unique_ptr<Platform::TPcmBackend> Backend;
  std::unique_ptr<Platform::TPcmBackend> Fallback;
  Platform::TPcmBackend* Active = nullptr;
  Platform::TClock& Clock;
  TEngineRecursiveMutex AudioLock;
  TEngineSoundRing Ring;
  std::atomic<int64_t> PlayedFrames{0};
  // Frames of silence the callback filled in for want of rendered bytes, so that played frame =
  // stream frame + silence; and the callbacks begun and ended (odd while one is copying).
  std::atomic<int64_t> SilentFrames{0};
  std::atomic<uint32_t> CallbackCount{0};
  std::atomic<bool> RestingFlag{false};
  std::atomic<bool> Ready{false};  // Initialized as the feeder reads it
  pthread_t Feeder{};
  bool FeederStarted = false;
  std::atomic<bool> FeederTerminated{false};
  std::atomic<bool> FeederFinished{true};
  int64_t CurrentStart = 0;
};
