#pragma once
// Which render device draws the program: a GPU back-end when one is built in and can present into
// the window, else the CPU renderer, whose finished frames are handed to the window shell to show.
// The GPU back-end is registered by a factory rather than named here, so this choice builds and
// works whether or not a GPU back-end is part of the program.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RHI/KavoRHI.h"

// A new, not yet initialised device.
using TKavoRHIDeviceFactory = std::unique_ptr<TKavoRHIDevice> (*)();
// Shows a frame drawn by the CPU renderer (RGBA bytes in memory order, rows top to bottom); outside
// the rectangles Changed (null: all of it) it is the frame shown last.
using TKavoRHIPresent = std::function<void(const uint32_t* Pixels, int32_t Width, int32_t Height,
                                           const std::vector<TKavoRHIRect>* Changed)>;

// Makes Factory the GPU back-end tried first (Name is what the log calls it, e.g. "Vulkan"); a
// null factory removes it.
void KavoRHIRegisterGPUDevice(const std::string& Name, TKavoRHIDeviceFactory Factory);

struct TKavoRHIChoice {
  std::unique_ptr<TKavoRHIDevice> Device;  // initialised; null when no device could start
  std::string Reason;  // a line for the log: what draws and why
};

// Whether a GPU back-end's device that draws on the processor (Mesa's lavapipe) is taken; off, the
// CPU renderer draws instead. On for the tests and benchmarks of the back-end itself, which need
// its device on a machine without a graphics card.
extern bool KavoRHIAcceptProcessorDevices;

// The GPU back-end when one is registered, the window is a real one and the device starts on it
// (and draws on a graphics card, or KavoRHIAcceptProcessorDevices); otherwise the CPU renderer,
// with Present called for every frame it finishes.
TKavoRHIChoice KavoRHIChooseDevice(const TKavoRHINativeWindow& Window, TKavoRHIPresent Present);
