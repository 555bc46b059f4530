#pragma once
// TEngineSound: the audio output device over the song's renderer, and the audio lock. The base
// class is itself the no-sound device: it never starts, renders nothing, and its lock only
// counts. Real devices derive from it (TEngineSoundOutput, the platform's output).

#include <atomic>
#include <cstdint>
#include <string>

#include "Engine/Devices/EngineSoundMixer.h"
#include "Engine/Devices/EngineTrackInfo.h"

class TEngineMIDIOutputThread;

class TEngineSound {
public:
  explicit TEngineSound(TEngineSoundMixer* Mixer);
  virtual ~TEngineSound() = default;
  TEngineSound(const TEngineSound&) = delete;
  TEngineSound& operator=(const TEngineSound&) = delete;

  virtual bool DeInit();
  virtual bool NeedReinit();
  virtual bool ReInit();
  virtual bool Start();
  virtual bool Stop();
  virtual bool WaitForPollEvent();
  virtual void Poll();
  virtual int64_t GetSamplePosition();
  virtual int32_t GetCurrentBufferIndex();
  virtual const TEngineTrackInfo* GetCurrentTrackInfo();
  virtual const TEngineSubTrackInfo* GetCurrentSubTrackInfo();
  virtual uint32_t GetTickSamples();
  virtual uint32_t GetPlayedMIDISamples();
  virtual uint32_t GetPlayedMIDITime();
  virtual bool GetSubTrackInfo(TEngineSubTrackInfo& Info);
  // The sounding snapshot's MIDI sample count and reset generation, read as one consistent pair
  // (what the MIDI clock needs); false when there is none.
  virtual bool GetSubTrackMIDIState(int64_t& RenderedSamples, uint32_t& MIDIResetCount);
  virtual void ResetMIDI();
  virtual void ResetMIDITimer();
  virtual void ProcessMIDI(int32_t Frames) {}
  virtual void Lock();
  virtual void Unlock();

  TEngineSoundMixer* Mixer;
  int64_t MixerBufferSamples = 0;
  int32_t BufferSamples = 0;
  int32_t BufferMS = 0;
  int32_t BufferCount = 0;
  int32_t DeviceIndex = -1;
  int32_t ChunkSamples = 0;
  int32_t Bits = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  std::string DeviceGUID;
  std::string WantedDeviceGUID;
  std::string DeviceName;
  std::string APIName;
  bool FloatOutput = false;
  bool SignedOutput = false;
  int32_t WantedDeviceIndex = 0;
  int32_t WantedSampleRate = 44100;
  int32_t WantedChannels = 2;
  int32_t WantedBits = 16;
  int32_t WantedBufferMS = 75;
  int32_t WantedBufferCount = 4;
  bool WantedFloatOutput = false;
  bool WantedSignedOutput = true;
  TEngineMIDIOutputThread* MIDIOutputThread = nullptr;
  bool Initialized = false;
  std::atomic<int32_t> LockCount{0};
};

// The device of sound mode 240: behaves as the no-sound device.
class TEngineSoundSDL final : public TEngineSound {
public:
  using TEngineSound::TEngineSound;
};

// Corrects an output format so that every part that sizes or fills buffers agrees on it: bits
// other than 8, 16, 24 and 32 become 16, and float samples are always 32 bits wide (a float
// request at another width becomes 32-bit float). SignedOutput := bits above 8.
void CorrectSoundFormat(int32_t& Bits, bool& FloatOutput, bool& SignedOutput);
