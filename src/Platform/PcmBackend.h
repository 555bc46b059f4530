#pragma once
// The sound output seam: list the output devices, open one in a PCM format, and run a render
// callback that pulls one interleaved period at a time until Stop. The audio device's own logic
// (ring, feeder, timing) sits above this and calls only this interface.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct TPcmDeviceInfo {
  std::string ID;    // what Open takes
  std::string Name;  // what a user reads
  int32_t SampleRate = 44100;
  int32_t Channels = 2;
};

struct TPcmFormat {
  int32_t SampleRate = 44100;
  int32_t Channels = 2;
  int32_t Bits = 16;           // 8, 16, 24 (packed in three bytes) or 32
  bool FloatOutput = false;    // 32-bit IEEE float (Bits must be 32)
  bool SignedOutput = true;    // integer samples signed; 8-bit output is unsigned when false
  int32_t PeriodFrames = 1024; // frames the callback is asked for at once (a wish)
  int32_t Periods = 4;         // periods in the platform's buffer (a wish)
  int32_t BytesPerFrame() const { return Bits / 8 * Channels; }
};

// Fills Bytes bytes (Frames frames) of Buffer. Called on the backend's own thread; must not block.
using TPcmRenderCallback = std::function<void(uint8_t* Buffer, uint32_t Frames, uint32_t Bytes)>;

class TPcmBackend {
public:
  virtual ~TPcmBackend() = default;
  // "ALSA", "Null", ...
  virtual std::string APIName() const = 0;
  virtual std::vector<TPcmDeviceInfo> ListDevices() = 0;
  // Index into ListDevices of the system's default output; -1 when there is none.
  virtual int32_t DefaultDevice() = 0;
  // Opens the device in the format; false (with LastError) when it cannot.
  virtual bool Open(const std::string& DeviceID, const TPcmFormat& Format) = 0;
  // Starts pulling periods through Render; false when not open or the start fails.
  virtual bool Start(TPcmRenderCallback Render) = 0;
  // Stops pulling; when it returns, Render is not running and will not be called again.
  virtual void Stop() = 0;
  virtual void Close() = 0;
  virtual std::string LastError() const = 0;
};

}  // namespace Platform
