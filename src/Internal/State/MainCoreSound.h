#pragma once
// The sound system of the interactive program: the song, the live mixer that renders it, the
// audio device that plays the mixer's output and the MIDI output clock thread. Start-up builds
// them once (InitSoundSystem), the settings page and Ctrl+I replace the device
// (ReinitSoundDevice(false)), shut-down frees them (DoneSoundSystem).
//
// Sound mode 48 is the platform's native output, ALSA on Linux; the number is the one old
// configuration files store for the native output, so their choice carries over unchanged. When
// ALSA has no device or will not open one, the native device plays into the real-time null sink,
// so a machine without a sound card still plays songs at their pace. Mode 240 and every other
// number give the silent device, which never starts: the set-up then reports it and goes on with
// sound mode 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Clock.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Devices/EngineSound.h"
#include "Engine/EngineThread.h"
#include "KavoUtils/KavoGUIDTools.h"
#include "Platform/MidiTransport.h"
#include "Platform/PcmBackend.h"

class TEngineTrack;
class TEngineTrackMixer;
class TEngineTrackMixerDevice;

namespace MainCore {

inline constexpr int32_t SoundModeNone = 0;
inline constexpr int32_t SoundModeNative = 48;
inline constexpr int32_t SoundModeSDL = 240;
// The highest rate handed to the device (the top rate of current audio hardware).
inline constexpr int32_t MaxSoundSampleRate = 384000;

// The audio settings the sound system reads, as "config.ini" and the command line give them.
// BufferLaenge and BufferCount are corrected in place, and SoundMode becomes 0 when the chosen
// device does not start, so that the settings written at exit hold what was really used.
struct TSoundSettings {
  int32_t SoundMode = SoundModeNative;
  int32_t SoundDevice = 0;  // position in the mode's device table
  TGUID SoundDeviceGUID{};
  int32_t SoundSampleRate = 44100;
  int32_t SoundBits = 16;  // 33, 65, 81: floating point of 32, 64, 80 bits
  int32_t SoundChannels = 2;
  int32_t BufferLaenge = 75;  // milliseconds, 10..250
  int32_t BufferCount = 4;    // 2..100
  bool FlipStereo = false;
  bool SoundDithering = true;
  int32_t SoundResampling = DefaultInterpolationSetting;  // the mixer's global method
  int32_t SoundResamplingLUT = 0;
  int32_t SoundResamplingPoints = 8;
  int32_t SoundMaxNNAChannels = 128;
  int32_t SoundMaxChannelsToMix = 256;
  int32_t MIDIRowsPerBeat = 0;
  int32_t MIDIPatternSize = 0;
  bool MIDIExactScan = false;
  bool MIDIFullModConvert = false;
  // Live playback makes up the latency plug-ins report (a render to a file always does); the
  // "-pdc" switch turns it on for a run without changing this.
  bool PluginDelayCompensation = false;
};

// What the sound system takes from the platform. The defaults are the real ones: ALSA with the
// system's configuration and its sequencer for MIDI, the monotonic clock, lines on standard output.
struct TSoundPlatform {
  std::function<std::unique_ptr<Platform::TPcmBackend>()> MakePcmBackend;
  std::function<std::unique_ptr<Platform::TMidiTransport>()> MakeMidiTransport;
  Platform::TClock* Clock = nullptr;
  std::function<void(const std::string&)> ConsoleWriteln;
};

// The device's request for SoundBits: 33, 65 and 81 ask for floating point of one bit less.
void SoundBitsToDevice(int32_t SoundBits, int32_t& Bits, bool& FloatOutput);
// Clamps the buffer length to 10..250 ms and the count to 2..100.
void ClampBufferSettings(TSoundSettings& Settings);
// "mode " and the number, or the name the sound-mode table gives the number.
std::string SoundModeName(int32_t Mode);
// " on " and the trimmed name, or empty when nothing is left of the name.
std::string SoundDeviceNote(const std::string& Name);

class TSoundSystem {
public:
  // Keeps a reference to Settings: the routines read them when they run and correct them.
  explicit TSoundSystem(TSoundSettings& Settings, TSoundPlatform Platform = {});
  ~TSoundSystem();
  TSoundSystem(const TSoundSystem&) = delete;
  TSoundSystem& operator=(const TSoundSystem&) = delete;

  // Song, mixer, the silent device first, an empty native song, then the configured device
  // started. The MIDI output thread is left suspended: the caller resets the device's MIDI and
  // then resumes it. The caller also sets the load request for a song named on the command line
  // and refills the pages from the new song.
  void InitSoundSystem();
  // Replaces what the sound system takes from the platform (empty parts get the real ones);
  // the next device made uses it.
  void SetPlatform(TSoundPlatform Given);
  // What it takes from the platform, the real parts in place of the empty ones.
  const TSoundPlatform& PlatformParts() const { return Parts; }
  // Ends the MIDI output thread, stops the device, frees thread, device, mixer and song.
  void DoneSoundSystem();
  // Replaces the device and starts it; Restart false keeps a playing song playing from where it
  // was and resumes the new MIDI output thread.
  void ReinitSoundDevice(bool Restart);
  void InitSoundDevice();
  void InitFakeSoundDevice();
  void SubInitSoundDevice(int32_t Mode);
  void SubSubInitSoundDevice(int32_t Mode);

  // The audio lock: the device's lock (counts only on the silent device or without a device).
  void AudioLock();
  void AudioUnlock();

  // Whether live playback makes up the latency plug-ins report, under the audio lock; the graph
  // restructures at its next pass. A render to a file makes it up whatever this says.
  void SetLivePluginDelayCompensation(bool On);

  // The mixer settings of Settings, pushed into the mixer and the song.
  static void ApplyMixerSettings(const TSoundSettings& Settings, TEngineTrackMixer& Mixer, TEngineTrack& Track);

  TSoundSettings& Settings;
  std::unique_ptr<TEngineTrack> Track;
  std::unique_ptr<TEngineTrackMixer> TrackMixer;
  // The mixer behind the face the device and the MIDI clock use.
  std::unique_ptr<TEngineTrackMixerDevice> TrackMixerDevice;
  std::unique_ptr<TEngineSound> Sound;
  TEngineThreadPtr<TEngineMIDIOutputThread> MIDIOutputThread;

private:
  void EndMIDIOutputThread();
  void WriteConsole(const std::string& Text);

  TSoundPlatform Parts;
};

}  // namespace MainCore
