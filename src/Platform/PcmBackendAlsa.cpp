/*
 * Plays sound through an ALSA PCM, either from the system's configuration or from a configuration
 * text given to the constructor. Open negotiates the format and the period size, Start launches a
 * thread, and Run on that thread alternates between asking the callback for one period and writing
 * it to the device. Running is the signal between the threads: Stop clears it and joins, and Run
 * clears it itself when the device fails. Close stops first, so the handle is not closed under a
 * running write.
 */
#include "Platform/PcmBackendAlsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

// UNKNOWN stands for a combination that Open must refuse, such as float output with 16 bits. The
// 24-bit formats are the ones packed in three bytes, matching BytesPerFrame: 24 / 8 * 2 channels =
// 6 bytes.
snd_pcm_format_t AlsaFormat(const TPcmFormat& Format) {
  if (Format.FloatOutput) return Format.Bits == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_UNKNOWN;
  const bool s = Format.SignedOutput;
  switch (Format.Bits) {
    case 8: return s ? SND_PCM_FORMAT_S8 : SND_PCM_FORMAT_U8;
    case 16: return s ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U16_LE;
    case 24: return s ? SND_PCM_FORMAT_S24_3LE : SND_PCM_FORMAT_U24_3LE;
    case 32: return s ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_U32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

}  // namespace

TPcmBackendAlsa::TPcmBackendAlsa(std::string Text) : ConfigText(std::move(Text)) {
  if (ConfigText.empty()) return;
  snd_input_t* input = nullptr;
  if (snd_input_buffer_open(&input, ConfigText.data(), static_cast<ssize_t>(ConfigText.size())) < 0) return;
  // The text is loaded into a configuration tree of its own. If it does not parse, the tree is
  // dropped and Config stays null, which ListDevices answers with an empty list.
  if (snd_config_top(&Config) >= 0 && snd_config_load(Config, input) < 0) {
    snd_config_delete(Config);
    Config = nullptr;
  }
  snd_input_close(input);
}

TPcmBackendAlsa::~TPcmBackendAlsa() {
  // The PCM may have been opened from Config, so it is closed before the tree is deleted.
  Close();
  if (Config != nullptr) snd_config_delete(Config);
}

// Always returns false, so that callers can record the reason and leave in one statement. ALSA's
// own text is added only for a negative code; 0 means that the message stands alone.
bool TPcmBackendAlsa::Fail(const std::string& What, int Code) {
  Error = What + (Code < 0 ? std::string(": ") + snd_strerror(Code) : std::string());
  return false;
}

std::vector<TPcmDeviceInfo> TPcmBackendAlsa::ListDevices() {
  std::vector<TPcmDeviceInfo> devices;
  if (!ConfigText.empty()) {
    // Only the PCMs the given configuration defines.
    snd_config_t* pcms = nullptr;
    if (Config != nullptr && snd_config_search(Config, "pcm", &pcms) >= 0) {
      snd_config_iterator_t i, next;
      snd_config_for_each(i, next, pcms) {
        const char* id = nullptr;
        if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0 && id != nullptr) {
          devices.push_back({id, id, 44100, 2});
        }
      }
    }
    return devices;
  }
  // The system's default output comes first, listed or not: a device chosen by position 0 (the
  // settings' default) must be the one the user set up, and ALSA defines "default" always, even
  // where it cannot be opened (the caller then falls back). ALSA's own "null" PCM is left out: it
  // swallows periods as fast as they come, so a song would race instead of keeping time; the
  // program's silent output is its own null sink.
  devices.push_back({"default", "default", 44100, 2});
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* description = snd_device_name_get_hint(*hint, "DESC");
    char* direction = snd_device_name_get_hint(*hint, "IOID");
    // A missing IOID means the device works in both directions, so it counts as an output as well.
    if (name != nullptr && (direction == nullptr || std::strcmp(direction, "Output") == 0) &&
        std::strcmp(name, "null") != 0) {
      std::string text = description != nullptr ? description : name;
      std::replace(text.begin(), text.end(), '\n', ' ');
      // The entry for "default" is already at the front; its description replaces the name there
      // instead of adding a second entry.
      if (std::strcmp(name, "default") == 0) {
        devices.front().Name = text;
      } else {
        devices.push_back({name, text, 44100, 2});
      }
    }
    // The hint strings are allocated for the caller, who has to free them; free accepts the null
    // ones.
    std::free(name);
    std::free(description);
    std::free(direction);
  }
  snd_device_name_free_hint(hints);
  return devices;
}

// The system's list has "default" at position 0, but a given configuration may define it elsewhere
// or not at all; then the first device serves.
int32_t TPcmBackendAlsa::DefaultDevice() {
  const std::vector<TPcmDeviceInfo> devices = ListDevices();
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].ID == "default") return static_cast<int32_t>(i);
  }
  return devices.empty() ? -1 : 0;
}

bool TPcmBackendAlsa::Open(const std::string& DeviceID, const TPcmFormat& Format) {
  Close();
  Error.clear();
  const snd_pcm_format_t format = AlsaFormat(Format);
  if (format == SND_PCM_FORMAT_UNKNOWN || Format.Channels < 1 || Format.SampleRate < 1) {
    return Fail("unsupported sample format", 0);
  }
  int err = Config != nullptr
                ? snd_pcm_open_lconf(&Pcm, DeviceID.c_str(), SND_PCM_STREAM_PLAYBACK, 0, Config)
                : snd_pcm_open(&Pcm, DeviceID.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (err < 0) {
    // Keeps Close from closing a handle that was never opened.
    Pcm = nullptr;
    return Fail("cannot open \"" + DeviceID + "\"", err);
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  // Sets lower limits of 32 frames and two periods. The default wishes give 1024 * 4 = 4096 frames
  // of buffer; a wish of 10 frames and one period becomes 32 and 64.
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(std::max(32, Format.PeriodFrames));
  snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(std::max(2, Format.Periods));
  unsigned int rate = static_cast<unsigned int>(Format.SampleRate);
  if ((err = snd_pcm_hw_params_any(Pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(Pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(Pcm, hw, format)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(Pcm, hw, static_cast<unsigned>(Format.Channels))) < 0 ||
      (err = snd_pcm_hw_params_set_rate(Pcm, hw, rate, 0)) < 0 ||
      (err = snd_pcm_hw_params_set_period_size_near(Pcm, hw, &period, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_size_near(Pcm, hw, &buffer)) < 0 ||
      (err = snd_pcm_hw_params(Pcm, hw)) < 0) {
    Close();
    return Fail("the device refuses the format", err);
  }
  // The device may have chosen another period than the one asked for; Run sizes its buffer and its
  // requests by this value.
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  Period = static_cast<uint32_t>(period);
  Fmt = Format;
  return true;
}

bool TPcmBackendAlsa::Start(TPcmRenderCallback Callback) {
  if (Pcm == nullptr || Running.load() || !Callback) return false;
  // Stop may have drained the PCM, which then has to be prepared again before it accepts frames.
  const int err = snd_pcm_prepare(Pcm);
  if (err < 0) return Fail("cannot prepare the device", err);
  Render = std::move(Callback);
  // Set before the thread starts, since Run would otherwise see false and end at once.
  Running.store(true);
  Thread = std::thread([this] { Run(); });
  return true;
}

void TPcmBackendAlsa::Run() {
  const uint32_t frameBytes = static_cast<uint32_t>(Fmt.BytesPerFrame());
  std::vector<uint8_t> buffer(static_cast<size_t>(Period) * frameBytes);
  while (Running.load()) {
    Render(buffer.data(), Period, static_cast<uint32_t>(buffer.size()));
    // A rendered period is written whole: the callback has counted it as played.
    uint32_t done = 0;
    while (done < Period) {
      // A write may accept only part of the period. If 600 of 1024 frames are taken, the next
      // round starts 600 * frameBytes into the buffer with 424 left. After a recovered error, such
      // as an underrun, the same remainder is tried again.
      const snd_pcm_sframes_t n = snd_pcm_writei(Pcm, buffer.data() + size_t{done} * frameBytes, Period - done);
      if (n >= 0) {
        done += static_cast<uint32_t>(n);
      } else if (snd_pcm_recover(Pcm, static_cast<int>(n), 1) < 0) {
        // The device is gone: stop pulling rather than spin.
        Error = std::string("write failed: ") + snd_strerror(static_cast<int>(n));
        Running.store(false);
        break;
      }
    }
  }
}

void TPcmBackendAlsa::Stop() {
  // After a failed write Running is already false, but the thread still has to be joined, so both
  // are tested. The render callback must not call Stop, because the thread would be joining
  // itself.
  if (!Running.exchange(false) && !Thread.joinable()) return;
  if (Thread.joinable()) Thread.join();
  // Drains only after the join, when no more writes can come, and waits until the queued frames
  // have been played.
  if (Pcm != nullptr && snd_pcm_state(Pcm) == SND_PCM_STATE_RUNNING) snd_pcm_drain(Pcm);
}

void TPcmBackendAlsa::Close() {
  Stop();
  if (Pcm != nullptr) snd_pcm_close(Pcm);
  Pcm = nullptr;
  Period = 0;
}

}  // namespace Platform
