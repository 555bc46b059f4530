#pragma once
// What the render tool and the render benchmarks share: the interpolation names, setting up a
// mixer for offline rendering, and the processor time of this process and of its finished children.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <time.h>

#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "KavoUtils/KavoStream.h"

namespace kavorender {

struct TInterpolation {
  const char* Name;
  TEngineInterpolation Kind;
  const char* OpenMPT;  // openmpt123 --resampler value for the same kind, empty when none
  int32_t Points = 0;   // the mixer's point count for the windowed sinc of any point count
};

// openmpt123's --resampler value for each of the engine's kinds, in the engine's order.
inline constexpr std::array<const char*, EngineInterpolations.size()> OpenMPTResamplers = {
    "1", "2", "4", "8", "8", "", "", "", "", "", "", "", ""};

inline constexpr std::array<TInterpolation, EngineInterpolations.size()> Interpolations = [] {
  std::array<TInterpolation, EngineInterpolations.size()> kinds{};
  for (size_t i = 0; i < kinds.size(); ++i)
    kinds[i] = {EngineInterpolations[i].Name, EngineInterpolations[i].Kind, OpenMPTResamplers[i]};
  return kinds;
}();

// By the tools' name ("sinc8") or any name the settings page offers ("FastSINC8", "SINC16"),
// with the point count the program gives the mixer for it.
inline std::optional<TInterpolation> FindInterpolation(const std::string& name) {
  const std::optional<TInterpolationSetting> setting = InterpolationSettingNamed(name);
  if (!setting) return std::nullopt;
  TInterpolation kind = Interpolations[static_cast<size_t>(setting->Kind)];
  kind.Points = setting->Points;
  return kind;
}

// A mixer for offline rendering of the whole song once: float stereo at Rate, the method's
// windowed-sinc table built before the first buffer, the windowed sinc of any point count at
// Points (as the program sets them from the settings), the song started from its beginning.
inline std::unique_ptr<TEngineTrackMixer> MakeOfflineMixer(TEngineTrack& song, int32_t rate, TEngineInterpolation kind,
                                                          uint32_t bufferFrames, int32_t points = 0) {
  auto mixer = std::make_unique<TEngineTrackMixer>(&song);
  mixer->SampleRate = rate;
  mixer->Channels = 2;
  mixer->Bits = 32;
  mixer->FloatingPoint = true;
  mixer->Clipping = false;
  mixer->SetzeResampling(kind);
  mixer->ResamplingPoints = points;
  mixer->WaitForResamplingTables(true);
  mixer->SetBufferSize(bufferFrames);
  song.SetMixFrequenz(rate);
  song.RepeatCount = 0;
  song.RepeatsLeft = 0;
  song.OfflineRendering = true;
  song.Playing = true;
  song.PlayInit();
  mixer->Clear();
  return mixer;
}

// Plays the song's ticks from where the mixer stands without rendering them (the FM chip takes
// their register writes but makes no samples), up to the last whole tick that ends by Frames or
// to the song's end (then *Ended is set). Answers the frames passed; the next buffer the mixer
// renders starts there, with the tick that would have gone past Frames.
inline int64_t SkipFrames(TEngineTrackMixer& mixer, int64_t frames, bool* ended = nullptr) {
  TEngineTrack& song = *mixer.Track;
  int64_t skipped = 0;
  if (ended != nullptr) *ended = false;
  while (mixer.TickSamplesLeft == 0) {
    mixer.VerarbeiteTick();
    if (song.SongEnded && song.RowTick == 0) {
      if (ended != nullptr) *ended = true;
      break;
    }
    if (skipped + mixer.TickSamples > frames) break;
    skipped += mixer.TickSamples;
    mixer.TickSamplesLeft = 0;
  }
  return skipped;
}

// The progress callback of an export that stops once the mixer has rendered Frames frames (-1: no
// limit): what was rendered is written, up to the end of the buffer that reached the limit.
struct TStopAt {
  TEngineTrackMixer* Mixer = nullptr;
  int64_t Frames = -1;
};
inline bool KeepRendering(void* Data, int32_t) {
  const TStopAt& stop = *static_cast<const TStopAt*>(Data);
  return stop.Frames < 0 || stop.Mixer->RenderedSamples < stop.Frames;
}

// Processor seconds this process has used.
inline double ProcessCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds (user and system) of the child processes that have ended and been waited for.
inline double ChildrenCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a peer's shell command once and gives its wall-clock and processor seconds; false when the
// command failed.
inline bool RunTimedCommand(const std::string& command, double& wall, double& cpu) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ChildrenCPUSeconds();
  if (std::system(command.c_str()) != 0) return false;
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cpu = ChildrenCPUSeconds() - cpuStart;
  return true;
}

// What the benchmarks beside openmpt123 compare: both sides at the same rate, only the first
// subsong (openmpt123 --subsong 0; our mixer plays the song from its first order), and the same
// length, the shorter of the two sides' lengths of that subsong.

// The length openmpt123 states for the first subsong of a song (its "Duration" line of --info),
// in seconds; -1 when it does not read the song or is missing.
inline double PeerFirstSubsongSeconds(const std::string& song) {
  const std::string command = "openmpt123 --info --subsong 0 \"" + song + "\" 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1.0;
  double seconds = -1.0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.rfind("Duration", 0) != 0) continue;
    const size_t colon = text.find(':');
    int minutes = 0;
    double rest = 0.0;
    if (colon != std::string::npos && std::sscanf(text.c_str() + colon + 1, " %d:%lf", &minutes, &rest) == 2)
      seconds = minutes * 60.0 + rest;
  }
  pclose(pipe);
  return seconds;
}

// The openmpt123 command that renders the first subsong of Song for Seconds at Rate, 16-bit
// stereo (or 32-bit float) with the given --filter value, to Out, its own output thrown away.
inline std::string PeerRenderCommand(const std::string& song, const std::string& out, int32_t rate,
                                     const std::string& filter, double seconds, bool floatOutput) {
  char length[32];
  std::snprintf(length, sizeof length, "%.3f", seconds);
  return "openmpt123 --batch --quiet " + std::string(floatOutput ? "--float" : "--no-float") + " --samplerate " +
         std::to_string(rate) + " --channels 2 --subsong 0 --end-time " + length + " --filter " + filter +
         " --force -o \"" + out + "\" \"" + song + "\" >/dev/null 2>&1";
}

}  // namespace kavorender
