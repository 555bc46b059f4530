#include "Engine/Devices/EngineSoundOutput.h"

#include <algorithm>
#include <cstring>

#include "Engine/EngineUtils.h"
#include "Platform/PcmBackendNull.h"

namespace EngineSoundOutput {
std::vector<TSoundOutputDeviceInfo> SoundOutputDevices;
int32_t SoundOutputDefaultDevice = -1;
}  // namespace EngineSoundOutput

using namespace EngineSoundOutput;

namespace {
// The device whose feeder runs on this thread (none on the others).
thread_local const TEngineSoundOutput* FeedingDevice = nullptr;
}  // namespace

void DetectSoundOutputDevices(Platform::TPcmBackend& Backend) {
  SoundOutputDevices.clear();
  SoundOutputDefaultDevice = -1;
  const std::vector<Platform::TPcmDeviceInfo> list = Backend.ListDevices();
  const int32_t systemDefault = Backend.DefaultDevice();
  for (size_t i = 0; i < list.size(); ++i) {
    const Platform::TPcmDeviceInfo& device = list[i];
    if (device.Channels < 1) continue;
    TSoundOutputDeviceInfo record;
    record.ID = device.ID;
    record.Name = device.Name.empty() ? "Audio device " + std::to_string(i) : device.Name;
    record.SampleRate = device.SampleRate > 0 ? device.SampleRate : 44100;
    record.Channels = device.Channels;
    if (static_cast<int32_t>(i) == systemDefault) {
      SoundOutputDefaultDevice = static_cast<int32_t>(SoundOutputDevices.size());
    }
    SoundOutputDevices.push_back(record);
  }
  if (SoundOutputDefaultDevice < 0 && !SoundOutputDevices.empty()) SoundOutputDefaultDevice = 0;
}

bool IsSoundOutputAvailable() { return !SoundOutputDevices.empty(); }

// ---------------------------------------------------------------------------------------------

void TEngineSoundRing::Allocate(int32_t Size) {
  Ring.assign(static_cast<size_t>(std::max(Size, 0)), 0);
  RingSize = static_cast<int32_t>(Ring.size());
  WritePos.store(0, std::memory_order_release);
  ReadPos.store(0, std::memory_order_release);
}

void TEngineSoundRing::Free() {
  Ring.clear();
  Ring.shrink_to_fit();
  RingSize = 0;
  WritePos.store(0, std::memory_order_release);
  ReadPos.store(0, std::memory_order_release);
}

int64_t TEngineSoundRing::Used() const {
  const int64_t used = WritePos.load(std::memory_order_acquire) - ReadPos.load(std::memory_order_acquire);
  return std::clamp<int64_t>(used, 0, RingSize);
}

int64_t TEngineSoundRing::FreeBytes() const { return std::max<int64_t>(0, RingSize - Used()); }

void TEngineSoundRing::Write(const uint8_t* Data, int32_t Count) {
  if (RingSize <= 0 || Count <= 0) return;
  const int64_t write = WritePos.load(std::memory_order_relaxed);
  const int32_t at = static_cast<int32_t>(write % RingSize);
  const int32_t first = std::min(Count, RingSize - at);
  std::memcpy(Ring.data() + at, Data, static_cast<size_t>(first));
  if (first < Count) std::memcpy(Ring.data(), Data + first, static_cast<size_t>(Count - first));
  WritePos.store(write + Count, std::memory_order_release);
}

int32_t TEngineSoundRing::Read(uint8_t* Data, int32_t Count) {
  if (RingSize <= 0 || Count <= 0) return 0;
  const int64_t read = ReadPos.load(std::memory_order_relaxed);
  const int64_t used = WritePos.load(std::memory_order_acquire) - read;
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(used, 0, Count));
  const int32_t at = static_cast<int32_t>(read % RingSize);
  const int32_t first = std::min(n, RingSize - at);
  std::memcpy(Data, Ring.data() + at, static_cast<size_t>(first));
  if (first < n) std::memcpy(Data + first, Ring.data(), static_cast<size_t>(n - first));
  ReadPos.store(read + n, std::memory_order_release);
  return n;
}

// ---------------------------------------------------------------------------------------------

TEngineSoundOutput::TEngineSoundOutput(TEngineSoundMixer* Mixer,
                                                         std::unique_ptr<Platform::TPcmBackend> Output,
                                                         Platform::TClock& Clock)
    : TEngineSound(Mixer), Backend(std::move(Output)), Clock(Clock) {
  APIName = Backend ? Backend->APIName() : "ALSA";
  DeviceIndex = 0;
  WantedDeviceIndex = 0;
}

TEngineSoundOutput::~TEngineSoundOutput() { DeInit(); }

void TEngineSoundOutput::Lock() { AudioLock.Lock(); }

void TEngineSoundOutput::Unlock() {
  AudioLock.Unlock();
  // A change under the lock may make something sound: a resting feeder looks at once.
  if (RestingFlag.load() && FeedingDevice != this) Clock.Interrupt();
}

bool TEngineSoundOutput::ReInit() {
  DeInit();
  DeviceIndex = WantedDeviceIndex;
  SampleRate = WantedSampleRate;
  Channels = WantedChannels;
  Bits = WantedBits;
  FloatOutput = WantedFloatOutput;
  BufferMS = WantedBufferMS;
  BufferCount = WantedBufferCount;
  DeviceGUID = WantedDeviceGUID;

  if (SampleRate < 8000) SampleRate = 44100;
  if (Channels < 1) Channels = 2;
  CorrectSoundFormat(Bits, FloatOutput, SignedOutput);
  if (BufferMS < 10) BufferMS = 10;
  if (BufferCount < 2) BufferCount = 2;

  Lock();
  ChunkSamples = static_cast<int32_t>(static_cast<int64_t>(BufferMS) * SampleRate / (int64_t{BufferCount} * 1000));
  ChunkSamples = std::max(ChunkSamples, 32);
  BufferSamples = ChunkSamples;
  const int32_t frameBytes = Bits * Channels / 8;
  if (Mixer != nullptr) {
    Mixer->SetOutputFormat(SampleRate, Channels, Bits, FloatOutput, SignedOutput);
    Mixer->SetBufferSize(ChunkSamples);
    MixerBufferSamples = Mixer->HoleBufferSamplesGroesse();
    ChunkBytes = Mixer->HoleAusgabeBufferGroesse();
  } else {
    ChunkBytes = frameBytes * ChunkSamples;
  }
  if (ChunkBytes < 1) ChunkBytes = ChunkSamples * 4;
  // The mixer writes ChunkSamples frames of the corrected format; never less room than that.
  MixBuffer.assign(static_cast<size_t>(std::max(ChunkBytes, frameBytes * ChunkSamples)), 0);
  const int64_t ringFrames = int64_t{BufferCount + 1} * ChunkSamples;
  Ring.Allocate(static_cast<int32_t>(std::max<int64_t>(ringFrames * frameBytes, int64_t{2} * ChunkBytes)));
  PlayedFrames.store(0, std::memory_order_release);
  SilentFrames.store(0);
  RenderedFrames = 0;
  BufferInfoManager.SetCapacity(int64_t{BufferCount + 2} * 2);
  BufferInfoManager.Reset();
  Unlock();

  const bool ok = OpenUnit();
  if (ok) {
    Initialized = true;
    Ready.store(true);
  } else {
    MixBuffer.clear();
    Ring.Free();
  }
  WantedDeviceIndex = DeviceIndex;
  WantedSampleRate = SampleRate;
  WantedChannels = Channels;
  WantedBits = Bits;
  WantedFloatOutput = FloatOutput;
  WantedSignedOutput = SignedOutput;
  WantedBufferMS = BufferMS;
  WantedBufferCount = BufferCount;
  if (ok && !FeederStarted) StartFeeder();
  return ok;
}

bool TEngineSoundOutput::OpenUnit() {
  Platform::TPcmFormat format;
  format.SampleRate = SampleRate;
  format.Channels = Channels;
  format.Bits = Bits;
  format.FloatOutput = FloatOutput;
  format.SignedOutput = SignedOutput;
  format.PeriodFrames = std::max(ChunkSamples, 32);
  format.Periods = 2;
  BytesPerFrame = std::max(1, Bits * Channels / 8);

  if (Backend) {
    // Rebuilt at every open: devices come and go, and the table must describe this backend.
    DetectSoundOutputDevices(*Backend);
    int32_t index = DeviceIndex;
    if (index < 0 || index >= static_cast<int32_t>(SoundOutputDevices.size())) {
      index = SoundOutputDefaultDevice;
    }
    if (index >= 0 && index < static_cast<int32_t>(SoundOutputDevices.size())) {
      const TSoundOutputDeviceInfo& record = SoundOutputDevices[static_cast<size_t>(index)];
      if (Backend->Open(record.ID, format)) {
        DeviceName = record.Name;
        APIName = Backend->APIName();
        Active = Backend.get();
        UnitOpen = true;
        return true;
      }
      EngineUtils::AddLog(Backend->APIName() + ": " + Backend->LastError());
    } else {
      EngineUtils::AddLog(Backend->APIName() + ": no output device");
    }
  }
  if (!FallbackToNull) return false;
  Fallback = std::make_unique<Platform::TPcmBackendNull>(Clock);
  if (!Fallback->Open("null", format)) {
    Fallback.reset();
    return false;
  }
  DeviceName = Fallback->ListDevices().front().Name;
  APIName = Fallback->APIName();
  EngineUtils::AddLog("No sound device: playing into the null output");
  Active = Fallback.get();
  UnitOpen = true;
  return true;
}

void TEngineSoundOutput::CloseUnit() {
  if (Active != nullptr) {
    if (UnitStarted) Active->Stop();
    UnitStarted = false;
    Active->Close();
  }
  Active = nullptr;
  Fallback.reset();
  UnitOpen = false;
}

bool TEngineSoundOutput::Start() {
  if (!ReInit()) return false;
  if (Active != nullptr && !UnitStarted) {
    UnitStarted = Active->Start([this](uint8_t* Buffer, uint32_t Frames, uint32_t Bytes) {
      Render(Frames, Buffer, Bytes);
    });
  }
  return UnitStarted;
}

bool TEngineSoundOutput::Stop() { return DeInit(); }

bool TEngineSoundOutput::DeInit() {
  const bool was = Initialized;
  // The feeder is told first: it may be waiting for a renderer that never reports ready while it
  // holds the audio lock, and must let go of it before the lock can be taken here.
  FeederTerminated.store(true);
  if (Initialized) {
    Lock();
    Initialized = false;
    Ready.store(false);
    Unlock();
  }
  StopFeeder();
  CloseUnit();
  MixBuffer.clear();
  Ring.Free();
  return was;
}

void* TEngineSoundOutput::FeederProc(void* Argument) {
  auto* device = static_cast<TEngineSoundOutput*>(Argument);
  FeedingDevice = device;
  while (!device->FeederTerminated.load()) device->Poll();
  device->FeederFinished.store(true);
  return nullptr;
}

void TEngineSoundOutput::StartFeeder() {
  FeederTerminated.store(false);
  FeederFinished.store(false);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 4194304);
  FeederStarted = pthread_create(&Feeder, &attributes, &FeederProc, this) == 0;
  pthread_attr_destroy(&attributes);
  if (!FeederStarted) FeederFinished.store(true);
}

void TEngineSoundOutput::StopFeeder() {
  if (!FeederStarted) return;
  FeederTerminated.store(true);
  // A wait begun just before the flag changed sleeps on the clock: interrupt until it has ended.
  while (!FeederFinished.load()) {
    Clock.Interrupt();
    sched_yield();
  }
  pthread_join(Feeder, nullptr);
  FeederStarted = false;
}

void TEngineSoundOutput::Poll() {
  if (AudioLock.TryLock()) {
    TEngineSound::Poll();
    AudioLock.Unlock();
  }
  if (!Ready.load() || Ring.Empty() || MixBuffer.empty() || FeederTerminated.load()) {
    Clock.Sleep(1);
    return;
  }
  // Room for a chunk comes one played chunk at a time: the wait sleeps a quarter of a chunk's
  // time per look (not 1 ms), so an idle program is not woken a thousand times a second, and the
  // ring, several chunks deep, never runs low meanwhile. After about half a second it returns.
  const int64_t chunkMS = int64_t{ChunkSamples} * 1000 / std::max(SampleRate, 1);
  const uint32_t look = uint32_t(std::clamp<int64_t>(chunkMS / 4, 1, 50));
  uint32_t waited = 0;
  while (Ring.FreeBytes() < ChunkBytes) {
    if (FeederTerminated.load() || !Ready.load()) return;
    Clock.Sleep(look);
    waited += look;
    if (waited > 500) return;
  }
  Lock();
  // While nothing sounds the feeder renders nothing: the callback plays out what the ring holds
  // and then silence, counted as played. Whatever makes a sound again (a preview, a note played
  // in, the song started) changes the song under the audio lock, and the unlock wakes the feeder
  // at once; otherwise it looks again after RestMS.
  if (Mixer != nullptr && Mixer->NothingSounds()) {
    const uint64_t since = Clock.Interrupts();
    RestingFlag.store(true);
    Unlock();
    Clock.SleepUnlessInterrupted(RestMS, since);
    return;
  }
  RestingFlag.store(false);
  TEngineSoundAudioDeviceBufferInfoPtr info = BufferInfoManager.Acquire();
  try {
    if (Mixer != nullptr) {
      for (;;) {
        int32_t frames = ChunkSamples;
        if (Mixer->ReadSamples(MixBuffer.data(), frames, &info->TrackInfo)) break;
        if (FeederTerminated.load()) break;
      }
    }
  } catch (...) {
  }
  // The chunk's record counts in played frames: the frames of the stream before it plus every
  // frame of silence the callback filled in before it can reach the chunk. Silence is filled in
  // only while the ring is empty, so once the chunk is in the ring that count is final.
  const int64_t streamStart = Ring.WritePosition() / BytesPerFrame;
  Ring.Write(MixBuffer.data(), ChunkBytes);
  info->StartSample = streamStart + SettledSilence();
  RenderedFrames = info->StartSample + ChunkSamples;
  info->EndSample = RenderedFrames;
  BufferInfoManager.AddReady(std::move(info));
  ProcessMIDI(static_cast<int32_t>(MixerBufferSamples));
  Unlock();
}

int64_t TEngineSoundOutput::SettledSilence() const {
  for (;;) {
    // An odd count: a callback is copying and may still add silence. It takes microseconds.
    const uint32_t before = CallbackCount.load();
    if ((before & 1u) == 0) {
      const int64_t silence = SilentFrames.load();
      if (CallbackCount.load() == before) return silence;
    }
    sched_yield();
  }
}

void TEngineSoundOutput::Render(uint32_t Frames, uint8_t* Buffer, uint32_t Bytes) {
  if (Buffer == nullptr || Ring.Size() <= 0) return;
  const uint64_t wantedAll = uint64_t{Frames} * static_cast<uint32_t>(BytesPerFrame);
  if (wantedAll < 1) return;
  const int32_t wanted = static_cast<int32_t>(std::min<uint64_t>(wantedAll, Bytes));
  CallbackCount.fetch_add(1);
  const int32_t copied = Ring.Read(Buffer, wanted);
  if (copied < wanted) {
    std::memset(Buffer + copied, 0, static_cast<size_t>(wanted - copied));
    SilentFrames.fetch_add((wanted - copied) / BytesPerFrame);
  }
  PlayedFrames.fetch_add(wanted / BytesPerFrame, std::memory_order_release);
  CallbackCount.fetch_add(1);
}

int64_t TEngineSoundOutput::GetSamplePosition() { return GetCurrentSamplePosition(); }

TEngineSoundOutput::TWalk TEngineSoundOutput::Walk(const TEngineTrackInfo& Info,
                                                                     int64_t ChunkStart, int64_t Position) {
  TWalk walk;
  walk.First = Info.SubTrackInfo;
  for (const TEngineSubTrackInfo* sub = Info.SubTrackInfo; sub != nullptr; sub = sub->NextInBuffer) {
    const int64_t start = ChunkStart + sub->BufferPosition;
    if (start <= Position && (walk.Chosen == nullptr || start >= walk.ChosenStart)) {
      walk.Chosen = sub;
      walk.ChosenStart = start;
    }
  }
  return walk;
}

const TEngineTrackInfo* TEngineSoundOutput::GetCurrentTrackInfo() {
  BufferInfoManager.GetBestPossibleVisit(GetCurrentSamplePosition(),
                                         [&](const TEngineSoundAudioDeviceBufferInfo* info, bool) {
                                           if (info == nullptr) return;
                                           CurrentTrackInfo = info->TrackInfo;
                                           CurrentStart = info->StartSample;
                                         });
  return &CurrentTrackInfo;
}

// For the snapshot step, which holds the audio lock: the record returned stays valid until the
// lock is released (the feeder recycles records only while holding it).
const TEngineSubTrackInfo* TEngineSoundOutput::GetCurrentSubTrackInfo() {
  const int64_t position = GetCurrentSamplePosition();
  const TEngineSubTrackInfo* result = nullptr;
  bool found = false;
  BufferInfoManager.GetBestPossibleVisit(position, [&](const TEngineSoundAudioDeviceBufferInfo* info, bool) {
    if (info == nullptr) return;
    found = true;
    CurrentTrackInfo = info->TrackInfo;
    CurrentStart = info->StartSample;
    const TWalk walk = Walk(info->TrackInfo, info->StartSample, position);
    result = walk.Chosen != nullptr ? walk.Chosen : walk.First;
  });
  if (!found) {
    const TWalk walk = Walk(CurrentTrackInfo, CurrentStart, position);
    result = walk.Chosen != nullptr ? walk.Chosen : walk.First;
  }
  return result;
}

// The walks below read the records under the manager's lock only, so any thread may ask.
uint32_t TEngineSoundOutput::GetTickSamples() {
  const int64_t position = GetCurrentSamplePosition();
  uint32_t result = 0;
  BufferInfoManager.GetBestPossibleVisit(position, [&](const TEngineSoundAudioDeviceBufferInfo* info, bool) {
    if (info == nullptr) return;
    const TWalk walk = Walk(info->TrackInfo, info->StartSample, position);
    if (walk.Chosen != nullptr) result = static_cast<uint32_t>(position - walk.ChosenStart);
  });
  return result;
}

uint32_t TEngineSoundOutput::GetPlayedMIDISamples() {
  const int64_t position = GetCurrentSamplePosition();
  uint32_t result = 0;
  BufferInfoManager.GetBestPossibleVisit(position, [&](const TEngineSoundAudioDeviceBufferInfo* info, bool) {
    if (info == nullptr) return;
    const TWalk walk = Walk(info->TrackInfo, info->StartSample, position);
    if (walk.Chosen != nullptr) {
      result = static_cast<uint32_t>(position - walk.ChosenStart + walk.Chosen->RenderedSamples);
    }
  });
  return result;
}

uint32_t TEngineSoundOutput::GetPlayedMIDITime() { return TEngineSound::GetPlayedMIDITime(); }

bool TEngineSoundOutput::GetSubTrackInfo(TEngineSubTrackInfo& Info) {
  return TEngineSound::GetSubTrackInfo(Info);
}

bool TEngineSoundOutput::GetSubTrackMIDIState(int64_t& RenderedSamples, uint32_t& MIDIResetCount) {
  const int64_t position = GetCurrentSamplePosition();
  bool found = false;
  BufferInfoManager.GetBestPossibleVisit(position, [&](const TEngineSoundAudioDeviceBufferInfo* info, bool) {
    if (info == nullptr) return;
    const TWalk walk = Walk(info->TrackInfo, info->StartSample, position);
    const TEngineSubTrackInfo* sub = walk.Chosen != nullptr ? walk.Chosen : walk.First;
    if (sub == nullptr) return;
    RenderedSamples = sub->RenderedSamples;
    MIDIResetCount = sub->MIDIResetCount;
    found = true;
  });
  return found;
}
