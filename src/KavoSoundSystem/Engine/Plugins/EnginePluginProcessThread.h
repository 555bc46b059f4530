#pragma once
// TEnginePluginProcessThread: the thread an external plug-in processes its blocks on, so that a
// plug-in that does not return cannot take the program with it.
//
// The caller (the sound device's feeder under the audio lock, an export, a render) hands over one
// block and waits for it at most ProcessBound. A call into a plug-in cannot be cut short, so a
// plug-in that has not returned by then is given up: the caller goes on without it (the slot
// passes its input through) and never calls it again, the thread stays inside the plug-in, and the
// plug-in, its wrapper and this object are kept alive for the rest of the process
// (AbandonExternalPlugin), since the thread may still touch them. The audio lock is never held by
// the stuck call: the caller holds it only for the bounded wait, as for any block.
//
// The plug-in reads and writes blocks of this object's own, copied from and to the caller's, so
// memory it may still write after it was given up belongs to it alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"

class TEnginePluginExternal;

class TEnginePluginProcessThread {
public:
  // How long a block may take before its plug-in is given up.
  static constexpr std::chrono::milliseconds ProcessBound{2000};

  // Starts the thread; Plugin must outlive this object.
  explicit TEnginePluginProcessThread(TEnginePluginExternal& Plugin);
  // Ends and joins the thread. Never called once Abandoned: such an object is kept.
  ~TEnginePluginProcessThread();
  TEnginePluginProcessThread(const TEnginePluginProcessThread&) = delete;
  TEnginePluginProcessThread& operator=(const TEnginePluginProcessThread&) = delete;

  // The plug-in's Process on the thread, with SampleCount frames of Channels channels of Inputs
  // (null: none) and Outputs. The result of the plug-in's Process; false, with
  // Outputs untouched, when it did not return within Bound, which gives it up (Abandoned) and marks
  // it failed. Called by one thread at a time.
  bool Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t SampleRate,
               int32_t InputCount, int32_t Tempo, int32_t TempoFraction, int32_t Channels,
               std::chrono::milliseconds Bound = ProcessBound);
  // Runs Work on the thread between two blocks (the plug-in's work of its audio side that is no
  // block), under the same bound as a block: whether it returned within it (a plug-in that did not
  // is given up as after a block). Called by another thread than Process may be: each waits for
  // the other's call to end.
  bool RunBetweenBlocks(const std::function<void()>& Work, std::chrono::milliseconds Bound = ProcessBound);
  // Whether the plug-in was given up; then nothing may call it any more.
  bool Abandoned() const;
  // Whether a block has been inside the plug-in for StallMS or longer: the main thread then keeps
  // out of the plug-in too (its idle and parameter calls may wait for what the block holds), until
  // the block returns or the plug-in is given up.
  bool Stalled() const;
  static constexpr int64_t StallMS = 250;

private:
  void Run();
  // Hands the posted call to the thread and waits for it at most Bound (Lock held by Guard); false
  // when it did not end by then, which gives the plug-in up.
  bool Await(std::unique_lock<std::mutex>& Guard, std::chrono::milliseconds Bound);

  TEnginePluginExternal& Plugin;
  // Held for a whole call of Process or RunBetweenBlocks, so that one waits for the other.
  std::mutex CallerLock;
  mutable std::mutex Lock;
  std::condition_variable Posted, Finished;
  // The block handed over (guarded by Lock until the thread takes it); Job instead of a block.
  bool Pending = false, Done = false, Stop = false, Result = false;
  const std::function<void()>* Job = nullptr;
  // Written under Lock, read without it.
  std::atomic<bool> GivenUp{false};
  bool HasInputs = false;
  int32_t Frames = 0, Rate = 0, Inputs = 0, BPM = 0, BPMFraction = 0, ChannelCount = 0;
  // The plug-in's own blocks: Frames frames per channel, one channel after the other.
  std::vector<float> InputBlock, OutputBlock;
  // Milliseconds of the steady clock when the block in the plug-in went in; 0 while none is.
  std::atomic<int64_t> InFlightSince{0};
  std::thread Thread;
};

// Keeps a plug-in whose processing thread was given up, with its wrapper and that thread, for the
// rest of the process: the thread may still run inside it, so it is neither closed nor freed.
void AbandonExternalPlugin(std::unique_ptr<TEnginePluginExternal> Plugin,
                           std::unique_ptr<TEnginePluginProcessThread> Thread);
