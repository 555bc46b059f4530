#include "RHI/KavoRHIChoice.h"

#include "RHI/KavoRHISoft.h"

namespace {

struct TGPUBackend {
  std::string Name;
  TKavoRHIDeviceFactory Factory = nullptr;
};

TGPUBackend& GPUBackend() {
  static TGPUBackend backend;
  return backend;
}

}  // namespace

bool KavoRHIAcceptProcessorDevices = false;

void KavoRHIRegisterGPUDevice(const std::string& Name, TKavoRHIDeviceFactory Factory) {
  GPUBackend() = {Factory ? Name : "", Factory};
}

TKavoRHIChoice KavoRHIChooseDevice(const TKavoRHINativeWindow& Window, TKavoRHIPresent Present) {
  TKavoRHIChoice choice;
  std::string why;
  const TGPUBackend& gpu = GPUBackend();
  if (!gpu.Factory) {
    why = "no GPU back-end is built in";
  } else if (Window.Kind == rwsNone || !Window.Window) {
    why = "there is no window for " + gpu.Name + " to present into";
  } else {
    std::unique_ptr<TKavoRHIDevice> device = gpu.Factory();
    // A driver that draws on the processor (Mesa's lavapipe on a machine without a graphics card)
    // draws the same picture as the CPU renderer, within the rounding of smoothed edges, for more
    // processor time: its threads, its compiled shaders and its copies of every picture cost more
    // than the drawing.
    if (device && device->Initialize(Window)) {
      if (!device->Capabilities.DrawsOnProcessor || KavoRHIAcceptProcessorDevices) {
        choice.Reason = "Drawing through " + gpu.Name + " on " + device->Capabilities.DeviceName;
        choice.Device = std::move(device);
        return choice;
      }
      why = gpu.Name + "'s device " + device->Capabilities.DeviceName + " draws on the processor too, for more time";
    } else {
      why = gpu.Name + " cannot present" + (device && !device->LastError.empty() ? ": " + device->LastError : "");
    }
    if (device) device->Shutdown();
  }
  auto soft = std::make_unique<TKavoRHIDeviceSoft>();
  if (!soft->Initialize(Window)) {
    choice.Reason = "No render device: " + why + ", and the CPU renderer failed: " + soft->LastError;
    return choice;
  }
  soft->PresentHook = std::move(Present);
  choice.Reason = "Drawing through the CPU renderer, because " + why;
  choice.Device = std::move(soft);
  return choice;
}
