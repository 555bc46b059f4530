#pragma once
// TEnginePluginWrapper: what the wrappers of the three outside standards (TEnginePluginVST2,
// TEnginePluginVST3, TEnginePluginCLAP) share around the one host object each runs for its plug-in
// slot: the host itself, the sample rate and block size the audio side asks for and the main thread
// applies, the lock that keeps the audio side off the plug-in while the main thread reconfigures
// it, and the steps of a block, an idle, an open and a close that do not depend on the standard.
// Each wrapper keeps its standard's own calls: Reconfigure and IdleHost, and the operations of
// TEnginePluginExternal it answers itself.
//
// THost is the standard's host: Active, SampleRate, BlockSize, Reset, Resume,
// SetBlockSizeAndSampleRate(Block, Rate).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginExternal.h"

template <class THost>
class TEnginePluginWrapper : public TEnginePluginExternal {
public:
  // The block size a plug-in is set up with when it opens.
  static constexpr int32_t InitialBlockSize = ExternalPluginBlockFrames;

  void SetSampleRateAndBlockSize(int32_t SampleRate, int32_t BlockSize) override {
    WantedRate = SampleRate;
    WantedBlock = std::max(WantedBlock.load(), BlockSize);
  }

  void Reset() override {
    if (Working()) HostObject->Reset();
  }

  // Applies the sample rate and block size the audio side asked for, under the lock (the audio side
  // skips the plug-in meanwhile), then gives the host its main-thread turn. A throw marks the
  // plug-in failed.
  void MainThreadIdle() override {
    if (!Opened || Failed()) return;
    MaskFloatingPointExceptions();
    try {
      if (HostObject->SampleRate != WantedRate || HostObject->BlockSize < WantedBlock) {
        std::lock_guard<std::mutex> guard(ConfigureLock);
        Reconfigure(WantedRate, WantedBlock);
      }
      IdleHost();
    } catch (...) {
      MarkFailed("threw something back beside the signal");
    }
  }

  THost& Host() { return *HostObject; }
  int32_t WantedSampleRate() const { return WantedRate; }
  int32_t WantedBlockSize() const { return WantedBlock; }

protected:
  TEnginePluginWrapper()
      : HostObject(std::make_unique<THost>()), WantedRate(EngineCLAPHost::CLAPPluginInitializationSampleRate) {}

  bool Working() const { return Opened && HostObject->Active; }

  // The start of an audio block: masks the floating-point exceptions, and answers the configure
  // lock held for the block, or an empty lock when the block passes the plug-in by (it failed, is
  // not working, Ready is false, the block is empty, or the main thread is reconfiguring it). A
  // sample rate or block length the host is not set up for is asked of the main thread.
  std::unique_lock<std::mutex> StartBlock(bool Ready, int32_t SampleRate, int32_t SampleCount) {
    MaskFloatingPointExceptions();
    if (Failed() || !Working() || !Ready || SampleCount <= 0) return {};
    std::unique_lock<std::mutex> guard(ConfigureLock, std::try_to_lock);
    if (!guard.owns_lock()) return {};
    if (HostObject->SampleRate != SampleRate || HostObject->BlockSize < SampleCount) {
      WantedRate = SampleRate;
      if (SampleCount > WantedBlock) WantedBlock = SampleCount;
    }
    return guard;
  }

  // After an open: the host set up for the initial sample rate and block size, and resumed.
  void StartHost() {
    WantedRate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
    WantedBlock = InitialBlockSize;
    try {
      HostObject->SetBlockSizeAndSampleRate(InitialBlockSize, WantedRate);
      HostObject->Resume();
    } catch (...) {
      MarkFailed("threw something back beside the signal");
    }
  }

  // Shuts an open plug-in down through Shut, under the lock and swallowing a throw; not opened
  // after.
  template <class F>
  void CloseHost(F Shut) {
    if (Opened) {
      std::lock_guard<std::mutex> guard(ConfigureLock);
      try {
        Shut(*HostObject);
      } catch (...) {
      }
    }
    Opened = false;
  }

  // Sets the host up for another sample rate or a longer block (the lock is held).
  virtual void Reconfigure(int32_t SampleRate, int32_t BlockSize) = 0;
  // The host's own main-thread work.
  virtual void IdleHost() = 0;

  std::unique_ptr<THost> HostObject;
  // Written by the audio side, applied by the main thread.
  std::atomic<int32_t> WantedRate;
  std::atomic<int32_t> WantedBlock{InitialBlockSize};
  // Held by the main thread while it reconfigures the plug-in; the audio side only tries it.
  std::mutex ConfigureLock;
};
