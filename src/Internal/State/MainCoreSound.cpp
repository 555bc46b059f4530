/*
 * Builds, replaces and frees the chain that makes sound: the song feeds the mixer, a wrapper
 * presents the mixer to the output device, and a MIDI output thread runs beside that device.
 * InitSoundSystem must come first; it puts a silent device in place and then has ReinitSoundDevice
 * swap in the configured one. Each swap stops the old device, ends its thread, and makes a new
 * pair from Settings. If the new device does not start, the silent one takes over and Settings
 * records it.
 */
#include "Internal/State/MainCoreSound.h"

#include <algorithm>

#include "Engine/Devices/EngineSoundOutput.h"
#include "Engine/EngineConstants.h"
#include "Engine/EngineUtils.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "Platform/KavoConsole.h"
#include "KavoUtils/KavoUtils.h"
#include "Platform/MidiTransportAlsa.h"
#include "Platform/PcmBackendAlsa.h"
#include "Internal/State/SystemInfo.h"

namespace MainCore {

void SoundBitsToDevice(int32_t SoundBits, int32_t& Bits, bool& FloatOutput) {
  // The odd numbers tell floating point from integer: 32 stays 32 with FloatOutput false, while 33
  // also gives 32 but with FloatOutput true.
  FloatOutput = SoundBits == 33 || SoundBits == 65 || SoundBits == 81;
  Bits = FloatOutput ? SoundBits - 1 : SoundBits;
}

void ClampBufferSettings(TSoundSettings& Settings) {
  Settings.BufferLaenge = std::clamp(Settings.BufferLaenge, 10, 250);
  Settings.BufferCount = std::clamp(Settings.BufferCount, 2, 100);
}

std::string SoundModeName(int32_t Mode) {
  for (const SystemInfo::TNumberName& entry : SystemInfo::SoundModeNames) {
    if (entry.Number == Mode) return std::string(entry.Name);
  }
  // A number missing from the table still gets a printable name, so the console message can show
  // what was asked for.
  return "mode " + std::to_string(Mode);
}

std::string SoundDeviceNote(const std::string& Name) {
  const std::string trimmed = KavoUtils::Trim(Name);
  return trimmed.empty() ? std::string() : " on " + trimmed;
}

// Settings must outlive this object, since only a reference is kept. No song or device exists
// until InitSoundSystem runs.
TSoundSystem::TSoundSystem(TSoundSettings& Settings, TSoundPlatform Platform) : Settings(Settings) {
  SetPlatform(std::move(Platform));
}

void TSoundSystem::SetPlatform(TSoundPlatform Given) {
  Parts = std::move(Given);
  // Filling each empty part here lets the other routines use Parts without testing for null.
  if (!Parts.MakePcmBackend) Parts.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendAlsa>(); };
  if (!Parts.MakeMidiTransport)
    Parts.MakeMidiTransport = [] { return std::make_unique<Platform::TMidiTransportAlsa>(); };
  if (Parts.Clock == nullptr) Parts.Clock = &Platform::SystemClock();
  if (!Parts.ConsoleWriteln) Parts.ConsoleWriteln = KavoConsoleWriteln;
}

TSoundSystem::~TSoundSystem() { DoneSoundSystem(); }

void TSoundSystem::WriteConsole(const std::string& Text) { Parts.ConsoleWriteln(Text); }

// Locks whichever device Sound holds at the moment, and does nothing without one. A lock and its
// unlock must therefore meet the same device, with no replacement in between.
void TSoundSystem::AudioLock() {
  if (Sound) Sound->Lock();
}

void TSoundSystem::AudioUnlock() {
  if (Sound) Sound->Unlock();
}

void TSoundSystem::ApplyMixerSettings(const TSoundSettings& Settings, TEngineTrackMixer& Mixer, TEngineTrack& Track) {
  Mixer.FlipStereo = Settings.FlipStereo;
  Mixer.Dithering = Settings.SoundDithering;
  Mixer.SetzeResampling(InterpolationOfSetting(Settings.SoundResampling));
  Mixer.ResamplingLUT = static_cast<uint32_t>(Settings.SoundResamplingLUT);
  Mixer.ResamplingPoints = Settings.SoundResamplingPoints;
  Track.SetMaxNNAChannels(Settings.SoundMaxNNAChannels);
  Mixer.MaxChannelsToMix = Settings.SoundMaxChannelsToMix;
}

void TSoundSystem::SetLivePluginDelayCompensation(bool On) {
  AudioLock();
  EngineConstants::DoPDC = On;
  AudioUnlock();
}

void TSoundSystem::InitSoundSystem() {
  Track = std::make_unique<TEngineTrack>();
  Track->Clear();
  TrackMixer = std::make_unique<TEngineTrackMixer>(Track.get());
  TrackMixerDevice = std::make_unique<TEngineTrackMixerDevice>(*TrackMixer);
  Sound.reset();
  MIDIOutputThread.reset();
  // Nothing may find the program without a device and a MIDI thread, however short the time.
  InitFakeSoundDevice();

  Track->New(ettQXT);
  Track->EditorSong = true;
  Track->MIDIRowsPerBeat = Settings.MIDIRowsPerBeat;
  Track->MIDIPatternSize = Settings.MIDIPatternSize;
  Track->MIDIExactScan = Settings.MIDIExactScan;
  Track->MIDIFullModConvert = Settings.MIDIFullModConvert;
  Track->PlayInit();
  SetLivePluginDelayCompensation(Settings.PluginDelayCompensation || EngineUtils::EngineSwitches().PDC);

  TrackMixer->MasterGain = 1.0f;
  TrackMixer->MeasureMasterPeaks = true;
  // Replaces the silent device with the one the settings name.
  ReinitSoundDevice(true);
}

void TSoundSystem::EndMIDIOutputThread() {
  if (!MIDIOutputThread) return;
  // The device's raw pointer is cleared before the thread is freed, so it never points at a dead
  // thread.
  if (Sound) Sound->MIDIOutputThread = nullptr;
  // A suspended thread would never see an ordinary terminate request.
  if (MIDIOutputThread->Suspended()) {
    MIDIOutputThread->HardTerminate();
  } else {
    MIDIOutputThread->TerminateAndInterrupt();
  }
  MIDIOutputThread.reset();
}

// Frees each object before the one it was built on: device, mixer wrapper, mixer, song. A second
// call, such as the destructor's after an explicit one, finds everything null and does nothing.
void TSoundSystem::DoneSoundSystem() {
  EndMIDIOutputThread();
  if (Sound) Sound->Stop();
  Sound.reset();
  TrackMixerDevice.reset();
  TrackMixer.reset();
  Track.reset();
}

void TSoundSystem::InitSoundDevice() { SubInitSoundDevice(Settings.SoundMode); }

void TSoundSystem::InitFakeSoundDevice() { SubInitSoundDevice(-1); }

void TSoundSystem::SubInitSoundDevice(int32_t Mode) {
  try {
    if (Sound) {
      // The device stops first, so that its feeder no longer renders when the thread goes.
      Sound->Stop();
      EndMIDIOutputThread();
      Sound.reset();
    }
  } catch (...) {
    // The old device is dropped as it is; the requested mode is not tried after such a failure.
    try {
      // Stop may have thrown before the thread was ended, so this is tried again while Sound still
      // exists; the thread was given a raw pointer to it.
      EndMIDIOutputThread();
    } catch (...) {
    }
    Sound.reset();
    SubSubInitSoundDevice(-1);
    return;
  }
  SubSubInitSoundDevice(Mode);
}

void TSoundSystem::SubSubInitSoundDevice(int32_t Mode) {
  // Runs for every device made, the silent one included, so changed mixer settings take effect
  // along with the new device.
  ApplyMixerSettings(Settings, *TrackMixer, *Track);
  switch (Mode) {
    case SoundModeNative:
      Sound = std::make_unique<TEngineSoundOutput>(TrackMixerDevice.get(), Parts.MakePcmBackend(),
                                                            *Parts.Clock);
      break;
    case SoundModeSDL:
      Sound = std::make_unique<TEngineSoundSDL>(TrackMixerDevice.get());
      break;
    default:
      Sound = std::make_unique<TEngineSound>(TrackMixerDevice.get());
      break;
  }
  // Must precede the copies below, so that the device gets the corrected values: a BufferLaenge of
  // 5 reaches it as 10.
  ClampBufferSettings(Settings);
  Sound->WantedDeviceGUID = KavoGUIDTools::GUIDToString(Settings.SoundDeviceGUID);
  Sound->WantedBufferMS = Settings.BufferLaenge;
  Sound->WantedBufferCount = Settings.BufferCount;
  Sound->WantedDeviceIndex = Settings.SoundDevice;
  // The rate and channel count come from config.ini unchecked: a damaged value must not size the
  // device's buffers by gigabytes, nor ask for a frame wider than the mixer writes.
  Sound->WantedSampleRate = std::min(Settings.SoundSampleRate, MaxSoundSampleRate);
  SoundBitsToDevice(Settings.SoundBits, Sound->WantedBits, Sound->WantedFloatOutput);
  // Only 1 gives mono; 0, 6 or a negative number all become 2.
  Sound->WantedChannels = Settings.SoundChannels == 1 ? 1 : 2;
  // Made last because it takes the finished device, and made anew each time because the old thread
  // pointed at the old device.
  MIDIOutputThread =
      TEngineThread::Create<TEngineMIDIOutputThread>(TrackMixerDevice.get(), Sound.get(), *Parts.Clock);
  Sound->MIDIOutputThread = MIDIOutputThread.get();
}

void TSoundSystem::ReinitSoundDevice(bool Restart) {
  if (!Track) return;  // before InitSoundSystem or after DoneSoundSystem there is nothing to play
  bool wasPlaying = false;
  AudioLock();
  if (!Restart) {
    try {
      wasPlaying = Track->Playing;
      if (wasPlaying) {
        // Playback is halted under the lock and wasPlaying remembers it, so the song stands still
        // while the devices change. If this throws, the song is not restarted afterwards.
        Track->Playing = false;
        Track->ReinitReset();
      }
    } catch (...) {
      wasPlaying = false;
    }
  } else {
    try {
      Track->ForceReset();
    } catch (...) {
    }
  }
  // Released before the swap, because InitSoundDevice destroys the device whose lock is held.
  AudioUnlock();

  InitSoundDevice();
  if (!Sound->Start()) {
    WriteConsole("Sound: " + SoundModeName(Settings.SoundMode) + " would not start, going on without a sound");
    // Has to change before InitSoundDevice, which reads the mode from Settings. The result of the
    // second Start is ignored, as there is nothing further to fall back to.
    Settings.SoundMode = SoundModeNone;
    InitSoundDevice();
    Sound->Start();
  } else {
    WriteConsole("Sound through " + Sound->APIName + SoundDeviceNote(Sound->DeviceName) + ", " +
                 std::to_string(Sound->SampleRate) + " Hz, " + std::to_string(Sound->Bits) + " bits, " +
                 std::to_string(Sound->Channels) + " channels");
  }

  // This locks the new device, not the one locked above. MIDI is reset before Playing is set
  // again, so the song goes on only after the reset.
  AudioLock();
  try {
    Sound->ResetMIDI();
    if (!Restart && wasPlaying) Track->Playing = true;
  } catch (...) {
  }
  AudioUnlock();
  // At start-up the program resumes the thread itself, after its own MIDI reset.
  if (!Restart && MIDIOutputThread) MIDIOutputThread->Resume();
}

}  // namespace MainCore
