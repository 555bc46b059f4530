#pragma once
// An output that passes every call on to another one: tests derive from it to watch or hold the
// render callback of a real backend (ALSA's "file" plug-in, the null sink) and change nothing else.

#include <memory>
#include <utility>

#include "Platform/PcmBackend.h"

namespace kavotest {

class TForwardingPcmBackend : public Platform::TPcmBackend {
public:
  explicit TForwardingPcmBackend(std::unique_ptr<Platform::TPcmBackend> Inner) : Inner(std::move(Inner)) {}
  std::string APIName() const override { return Inner->APIName(); }
  std::vector<Platform::TPcmDeviceInfo> ListDevices() override { return Inner->ListDevices(); }
  int32_t DefaultDevice() override { return Inner->DefaultDevice(); }
  bool Open(const std::string& ID, const Platform::TPcmFormat& Format) override { return Inner->Open(ID, Format); }
  bool Start(Platform::TPcmRenderCallback Render) override { return Inner->Start(std::move(Render)); }
  void Stop() override { Inner->Stop(); }
  void Close() override { Inner->Close(); }
  std::string LastError() const override { return Inner->LastError(); }

  std::unique_ptr<Platform::TPcmBackend> Inner;
};

}  // namespace kavotest
