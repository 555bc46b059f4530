#pragma once
// The output of a machine without a sound device: a sink that pulls periods at the clock's rate
// and discards them (or, in the recording form, keeps every byte for tests).

#include <atomic>
#include <mutex>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/PcmBackend.h"

namespace Platform {

class TPcmBackendNull : public TPcmBackend {
public:
  explicit TPcmBackendNull(TClock& Clock = SystemClock(), bool Record = false);
  ~TPcmBackendNull() override;

  std::string APIName() const override { return "Null"; }
  std::vector<TPcmDeviceInfo> ListDevices() override;
  int32_t DefaultDevice() override { return 0; }
  bool Open(const std::string& DeviceID, const TPcmFormat& Format) override;
  bool Start(TPcmRenderCallback Render) override;
  void Stop() override;
  void Close() override;
  std::string LastError() const override { return {}; }

  // Frames handed out since Start.
  uint64_t FramesPulled() const { return Pulled.load(std::memory_order_acquire); }
  // The recording form: a copy of every byte pulled so far.
  std::vector<uint8_t> Recorded();
  const TPcmFormat& Format() const { return Fmt; }

private:
  void Run();

  TClock& Clock;
  const bool Recording;
  TPcmFormat Fmt;
  bool IsOpen = false;
  TPcmRenderCallback Render;
  std::thread Thread;
  uint64_t StartTime = 0;
  std::atomic<bool> Running{false};
  std::atomic<bool> Finished{true};
  std::atomic<uint64_t> Pulled{0};
  std::mutex RecordLock;
  std::vector<uint8_t> Record;
};

// A null sink that records: the form the tests read back.
class TPcmBackendNullRecording final : public TPcmBackendNull {
public:
  explicit TPcmBackendNullRecording(TClock& Clock = SystemClock()) : TPcmBackendNull(Clock, true) {}
};

}  // namespace Platform
