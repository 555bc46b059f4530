#include "Platform/PcmBackendNull.h"

namespace Platform {

TPcmBackendNull::TPcmBackendNull(TClock& Clock, bool Record) : Clock(Clock), Recording(Record) {}

TPcmBackendNull::~TPcmBackendNull() { Close(); }

std::vector<TPcmDeviceInfo> TPcmBackendNull::ListDevices() {
  return {TPcmDeviceInfo{"null", "No sound device (null output)", 44100, 2}};
}

bool TPcmBackendNull::Open(const std::string&, const TPcmFormat& Format) {
  Close();
  if (Format.SampleRate <= 0 || Format.BytesPerFrame() <= 0 || Format.PeriodFrames <= 0) return false;
  Fmt = Format;
  IsOpen = true;
  return true;
}

bool TPcmBackendNull::Start(TPcmRenderCallback Callback) {
  if (!IsOpen || Running.load() || !Callback) return false;
  Render = std::move(Callback);
  Pulled.store(0, std::memory_order_release);
  StartTime = Clock.Milliseconds();
  Running.store(true);
  Finished.store(false);
  Thread = std::thread([this] { Run(); });
  return true;
}

// Hands out whole periods as fast as the clock says they are played; the position therefore
// follows real time whatever the render callback does. Between periods it sleeps until the next
// one is due, so it wakes once a period.
void TPcmBackendNull::Run() {
  const uint32_t period = static_cast<uint32_t>(Fmt.PeriodFrames);
  const uint32_t bytes = period * static_cast<uint32_t>(Fmt.BytesPerFrame());
  std::vector<uint8_t> buffer(bytes);
  const uint64_t rate = static_cast<uint64_t>(Fmt.SampleRate);
  const uint64_t start = StartTime;
  uint64_t delivered = 0;
  while (Running.load()) {
    const uint64_t due = (Clock.Milliseconds() - start) * rate / 1000;
    while (Running.load() && delivered + period <= due) {
      Render(buffer.data(), period, bytes);
      delivered += period;
      if (Recording) {
        std::lock_guard<std::mutex> guard(RecordLock);
        Record.insert(Record.end(), buffer.begin(), buffer.end());
      }
      Pulled.store(delivered, std::memory_order_release);
    }
    if (!Running.load()) break;
    // Until the first millisecond at which the next period has been played, rounded up: a time,
    // not a length from the reading above, which may be late by the time the sleep begins.
    Clock.SleepUntil(start + ((delivered + period) * 1000 + rate - 1) / rate);
  }
  Finished.store(true);
}

void TPcmBackendNull::Stop() {
  if (!Running.exchange(false)) return;
  // A sleep begun just before the flag changed would wait for the clock: interrupt until the
  // thread has seen the flag.
  while (!Finished.load()) {
    Clock.Interrupt();
    std::this_thread::yield();
  }
  if (Thread.joinable()) Thread.join();
}

void TPcmBackendNull::Close() {
  Stop();
  IsOpen = false;
}

std::vector<uint8_t> TPcmBackendNull::Recorded() {
  std::lock_guard<std::mutex> guard(RecordLock);
  return Record;
}

}  // namespace Platform
