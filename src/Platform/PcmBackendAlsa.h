#pragma once
// Sound output through ALSA's PCM interface: a pull thread stands in for the platform's real-time
// thread, calls the render callback for one period and writes it with snd_pcm_writei, recovering
// from underruns.
//
// The backend reads the system's ALSA configuration, or, when given one, only the configuration
// text passed to the constructor (PCM definitions such as the "file" plug-in, which works without
// any sound hardware).

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PcmBackend.h"

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_config snd_config_t;

namespace Platform {

class TPcmBackendAlsa final : public TPcmBackend {
public:
  explicit TPcmBackendAlsa(std::string ConfigText = {});
  ~TPcmBackendAlsa() override;

  std::string APIName() const override { return "ALSA"; }
  // With the system's configuration: "default" first, then the other playback PCMs ALSA lists,
  // without its "null" PCM (it does not keep time). With a given configuration: its PCMs.
  std::vector<TPcmDeviceInfo> ListDevices() override;
  int32_t DefaultDevice() override;
  bool Open(const std::string& DeviceID, const TPcmFormat& Format) override;
  bool Start(TPcmRenderCallback Render) override;
  void Stop() override;
  void Close() override;
  std::string LastError() const override { return Error; }

  // Frames granted by the device per period after Open.
  uint32_t PeriodFrames() const { return Period; }

private:
  void Run();
  bool Fail(const std::string& What, int Code);

  std::string ConfigText;
  snd_config_t* Config = nullptr;
  snd_pcm_t* Pcm = nullptr;
  TPcmFormat Fmt;
  uint32_t Period = 0;
  TPcmRenderCallback Render;
  std::thread Thread;
  std::atomic<bool> Running{false};
  std::string Error;
};

}  // namespace Platform
