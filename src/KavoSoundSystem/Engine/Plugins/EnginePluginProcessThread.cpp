#include "Engine/Plugins/EnginePluginProcessThread.h"

#include <algorithm>
#include <cstring>

#include "Engine/Plugins/EnginePluginExternal.h"
#include "Engine/EngineUtils.h"

TEnginePluginProcessThread::TEnginePluginProcessThread(TEnginePluginExternal& Plugin)
    : Plugin(Plugin), Thread([this] { Run(); }) {}

TEnginePluginProcessThread::~TEnginePluginProcessThread() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stop = true;
  }
  Posted.notify_one();
  Thread.join();
}

bool TEnginePluginProcessThread::Abandoned() const { return GivenUp.load(); }

bool TEnginePluginProcessThread::Stalled() const {
  const int64_t since = InFlightSince.load(std::memory_order_acquire);
  if (since == 0) return false;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return now - since >= StallMS;
}

bool TEnginePluginProcessThread::Process(PChannelBuffers Ins, PChannelBuffers Outs, int32_t SampleCount,
                                         int32_t SampleRate, int32_t InputCount, int32_t Tempo,
                                         int32_t TempoFraction, int32_t Channels, std::chrono::milliseconds Bound) {
  if (!Outs || SampleCount <= 0) return false;
  Channels = std::clamp<int32_t>(Channels, 0, static_cast<int32_t>(TChannelBuffers().size()));
  const auto frames = static_cast<size_t>(SampleCount);
  const std::lock_guard<std::mutex> caller(CallerLock);
  std::unique_lock<std::mutex> guard(Lock);
  if (GivenUp) return false;
  // The plug-in gets the caller's blocks as they are, outputs included: a plug-in that adds to its
  // outputs finds what it would have found there.
  const size_t size = frames * static_cast<size_t>(std::max(Channels, 1));
  if (InputBlock.size() < size) {
    InputBlock.resize(size);
    OutputBlock.resize(size);
  }
  for (int32_t c = 0; c < Channels; ++c) {
    float* in = InputBlock.data() + static_cast<size_t>(c) * frames;
    float* out = OutputBlock.data() + static_cast<size_t>(c) * frames;
    const float* source = Ins ? (*Ins)[static_cast<size_t>(c)] : nullptr;
    const float* target = (*Outs)[static_cast<size_t>(c)];
    if (source) std::memcpy(in, source, frames * sizeof(float));
    else std::memset(in, 0, frames * sizeof(float));
    if (target) std::memcpy(out, target, frames * sizeof(float));
    else std::memset(out, 0, frames * sizeof(float));
  }
  HasInputs = Ins != nullptr;
  Frames = SampleCount;
  Rate = SampleRate;
  Inputs = InputCount;
  BPM = Tempo;
  BPMFraction = TempoFraction;
  ChannelCount = Channels;
  Job = nullptr;
  if (!Await(guard, Bound)) return false;
  for (int32_t c = 0; c < Channels; ++c)
    if (float* target = (*Outs)[static_cast<size_t>(c)])
      std::memcpy(target, OutputBlock.data() + static_cast<size_t>(c) * frames, frames * sizeof(float));
  return Result;
}

bool TEnginePluginProcessThread::RunBetweenBlocks(const std::function<void()>& Work, std::chrono::milliseconds Bound) {
  const std::lock_guard<std::mutex> caller(CallerLock);
  std::unique_lock<std::mutex> guard(Lock);
  if (GivenUp) return false;
  Job = &Work;
  const bool returned = Await(guard, Bound);
  if (returned) Job = nullptr;
  return returned;
}

bool TEnginePluginProcessThread::Await(std::unique_lock<std::mutex>& Guard, std::chrono::milliseconds Bound) {
  Pending = true;
  Done = false;
  Posted.notify_one();
  if (!Finished.wait_for(Guard, Bound, [this] { return Done; })) {
    GivenUp = true;
    Guard.unlock();
    const std::string why = "did not return from processing within " +
                            std::to_string((Bound.count() + 999) / 1000) + " s, bypassed";
    Plugin.MarkFailed(why);
    EngineUtils::AddLog("Plugin \"" + Plugin.Name + "\" " + why);
    return false;
  }
  Done = false;
  return true;
}

void TEnginePluginProcessThread::Run() {
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Posted.wait(guard, [this] { return Pending || Stop; });
    // Given up before the thread took the call in (it was kept from running for the whole
    // bound): the caller went on, and its job, which Job points to, is gone with it.
    if (Stop || GivenUp) return;
    Pending = false;
    const auto frames = static_cast<size_t>(Frames);
    TChannelBuffers in{}, out{};
    for (int32_t c = 0; c < ChannelCount; ++c) {
      in[static_cast<size_t>(c)] = InputBlock.data() + static_cast<size_t>(c) * frames;
      out[static_cast<size_t>(c)] = OutputBlock.data() + static_cast<size_t>(c) * frames;
    }
    // A copy: a caller that gives the job up returns and takes its own along.
    std::function<void()> job;
    if (Job != nullptr) job = *Job;
    const bool hasInputs = HasInputs;
    const int32_t count = Frames, rate = Rate, inputs = Inputs, bpm = BPM, fraction = BPMFraction,
                  channels = ChannelCount;
    InFlightSince.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count(),
                        std::memory_order_release);
    guard.unlock();
    bool result = false;
    const TPluginCallMark mark(&Plugin.CrashName);
    try {
      if (job)
        job();
      else
        result = Plugin.Process(hasInputs ? &in : nullptr, &out, count, rate, inputs, bpm, fraction, channels);
    } catch (...) {
      result = false;
    }
    InFlightSince.store(0, std::memory_order_release);
    guard.lock();
    // Given up meanwhile: the caller went on without this block, and nothing here is used again.
    if (GivenUp) return;
    Result = result;
    Done = true;
    Finished.notify_one();
  }
}

namespace {

struct TAbandonedPlugin {
  std::unique_ptr<TEnginePluginExternal> Plugin;
  std::unique_ptr<TEnginePluginProcessThread> Thread;
};

}  // namespace

void AbandonExternalPlugin(std::unique_ptr<TEnginePluginExternal> Plugin,
                           std::unique_ptr<TEnginePluginProcessThread> Thread) {
  // Never freed, not even when the process ends (its static objects are destroyed while the
  // thread may still run inside the plug-in); reachable, so that a leak checker does not count it.
  static auto* lock = new std::mutex();
  static auto* kept = new std::vector<TAbandonedPlugin>();
  std::lock_guard<std::mutex> guard(*lock);
  kept->push_back({std::move(Plugin), std::move(Thread)});
}
