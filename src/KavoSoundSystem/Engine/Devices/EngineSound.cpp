/*
 * Keeps the output settings in wanted and current pairs; ReInit copies the wanted set over and
 * hands format and buffer size to the mixer. The playback queries answer with neutral values here,
 * while the tick, time and snapshot helpers are built on those virtual queries, so a derived
 * device that overrides the queries gets working helpers. The lock is an atomic count that blocks
 * no thread.
 */
#include "Engine/Devices/EngineSound.h"

#include <cstring>

#include "Engine/Devices/EngineMIDIOutput.h"

TEngineSound::TEngineSound(TEngineSoundMixer* Mixer) : Mixer(Mixer) {}

bool TEngineSound::DeInit() { return false; }

bool TEngineSound::NeedReinit() {
  return !(DeviceIndex == WantedDeviceIndex && SampleRate == WantedSampleRate && Channels == WantedChannels &&
           Bits == WantedBits && FloatOutput == WantedFloatOutput && BufferMS == WantedBufferMS &&
           BufferCount == WantedBufferCount && DeviceGUID == WantedDeviceGUID &&
           SignedOutput == WantedSignedOutput && Initialized);
}

bool TEngineSound::ReInit() {
  if (!NeedReinit()) return false;
  // Runs before the fields change, so an overriding DeInit still sees the settings the device was
  // opened with.
  DeInit();
  DeviceIndex = WantedDeviceIndex;
  SampleRate = WantedSampleRate;
  Channels = WantedChannels;
  Bits = WantedBits;
  FloatOutput = WantedFloatOutput;
  SignedOutput = WantedSignedOutput;
  DeviceGUID = WantedDeviceGUID;
  BufferMS = WantedBufferMS;
  // Rounds up to a multiple of 8 frames: 75 ms at 44100 Hz gives 3307, plus 7 is 3314, masked to
  // 3312.
  BufferSamples = static_cast<int32_t>((static_cast<int64_t>(BufferMS) * SampleRate / 1000 + 7) & ~int64_t{7});
  ChunkSamples = BufferSamples;
  BufferCount = WantedBufferCount;
  if (Mixer != nullptr) {
    // The format goes first because SetBufferSize allocates for the current format; the chunk size
    // is then read back from the mixer.
    Mixer->SetOutputFormat(SampleRate, Channels, Bits, FloatOutput, SignedOutput);
    Mixer->SetBufferSize(BufferSamples);
    ChunkSamples = Mixer->HoleBufferSamplesGroesse();
  }
  MixerBufferSamples = 0;
  return true;
}

bool TEngineSound::Start() { return false; }
bool TEngineSound::Stop() { return false; }
bool TEngineSound::WaitForPollEvent() { return true; }

void TEngineSound::Poll() {
  if (Mixer != nullptr && !Mixer->Suspended() && Mixer->HasTrack()) Mixer->Idle();
}

int64_t TEngineSound::GetSamplePosition() { return 0; }
int32_t TEngineSound::GetCurrentBufferIndex() { return -1; }
const TEngineTrackInfo* TEngineSound::GetCurrentTrackInfo() { return nullptr; }
const TEngineSubTrackInfo* TEngineSound::GetCurrentSubTrackInfo() { return nullptr; }

uint32_t TEngineSound::GetTickSamples() {
  const TEngineSubTrackInfo* info = GetCurrentSubTrackInfo();
  if (info == nullptr) return 0;
  // Both counts are taken modulo 2^32, so the difference survives a wrap: 5000 played against a
  // snapshot at 4800 gives 200.
  return GetPlayedMIDISamples() - static_cast<uint32_t>(info->RenderedSamples);
}

uint32_t TEngineSound::GetPlayedMIDISamples() { return 0; }

uint32_t TEngineSound::GetPlayedMIDITime() {
  if (SampleRate == 0) return 0;
  // The product needs 64 bits: in 32 it would overflow past 4294967 samples, about 97 seconds at
  // 44100 Hz.
  return static_cast<uint32_t>(static_cast<uint64_t>(GetPlayedMIDISamples()) * 1000u /
                               static_cast<uint64_t>(static_cast<uint32_t>(SampleRate)));
}

bool TEngineSound::GetSubTrackInfo(TEngineSubTrackInfo& Info) {
  const TEngineSubTrackInfo* current = GetCurrentSubTrackInfo();
  if (current != nullptr) {
    Info = *current;
    return true;
  }
  Info = TEngineSubTrackInfo{};
  return false;
}

bool TEngineSound::GetSubTrackMIDIState(int64_t& RenderedSamples, uint32_t& MIDIResetCount) {
  const TEngineSubTrackInfo* current = GetCurrentSubTrackInfo();
  if (current == nullptr) return false;
  RenderedSamples = current->RenderedSamples;
  MIDIResetCount = current->MIDIResetCount;
  return true;
}

void TEngineSound::ResetMIDI() {
  Lock();
  // An exception is swallowed so that Unlock below is still reached.
  try {
    if (MIDIOutputThread != nullptr) MIDIOutputThread->ResetMIDI();
  } catch (...) {
  }
  Unlock();
}

void TEngineSound::ResetMIDITimer() {
  Lock();
  try {
    if (MIDIOutputThread != nullptr) MIDIOutputThread->ResetMIDITimer();
  } catch (...) {
  }
  Unlock();
}

void TEngineSound::Lock() { ++LockCount; }

void TEngineSound::Unlock() {
  int32_t count = LockCount.load();
  // A failed exchange reloads count, and the loop ends at zero, so a surplus Unlock cannot drive
  // the counter negative.
  while (count > 0 && !LockCount.compare_exchange_weak(count, count - 1)) {
  }
}

void CorrectSoundFormat(int32_t& Bits, bool& FloatOutput, bool& SignedOutput) {
  if (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) Bits = 16;
  // Comes before the signed rule, which depends on the final width: 8-bit float becomes 32 bits
  // and therefore signed.
  if (FloatOutput) Bits = 32;
  SignedOutput = Bits > 8;
}
