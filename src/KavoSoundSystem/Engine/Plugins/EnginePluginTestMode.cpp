// The plug-in test mode: every item is one line, numbers in plain decimal, Booleans as "TRUE" or
// "FALSE", levels with six decimals (left and right output). An effect hears a test tone while the
// note is held, an instrument the note. The blocks go through the slot as the program's do: a
// plug-in that does not return from one within the host's bound is given up and bypassed, and
// output that is not a number is silenced; each is said on a "report:" line, and the run then
// ends "closed, with faults" with status 1. A plug-in that crashes the process is named on
// standard error before it ends.

#include "Engine/Plugins/EnginePluginTestMode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <pthread.h>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "KavoUtils/KavoUtils.h"

namespace {

constexpr int32_t TestBlockSamples = 1024;

std::string PluginTestLevel(float Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(Value));
  return text;
}

// The test tone an effect hears while the note is held: a 440 Hz sine at half of full scale.
constexpr double TestToneLevel = 0.5;

struct TPluginTestResults {
  bool FirstBlock = false;
  float PeakWhileHeld[2] = {};
  float PeakAfterOff[2] = {};
};

// The block thread's work: one block, a note held for 16 blocks, then 64 blocks after its release
// of which the last four give the tail level.
void PluginTestBlocks(TEnginePlugin& Slot, TPluginTestResults& Results) {
  std::array<std::vector<float>, 4> buffers;
  for (auto& buffer : buffers) buffer.assign(TestBlockSamples, 0.0f);
  TChannelBuffers inputs{};
  TChannelBuffers outputs{};
  inputs[0] = buffers[0].data();
  inputs[1] = buffers[1].data();
  outputs[0] = buffers[2].data();
  outputs[1] = buffers[3].data();
  int64_t tonePosition = 0;
  // One block; with Tone the inputs carry the test tone, else silence. Peaks of both outputs.
  const auto block = [&](bool Tone, float* Peaks) {
    for (int32_t i = 0; i < TestBlockSamples; ++i) {
      const float value =
          Tone ? static_cast<float>(TestToneLevel * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(tonePosition++) / 44100.0))
               : 0.0f;
      buffers[0][static_cast<size_t>(i)] = buffers[1][static_cast<size_t>(i)] = value;
    }
    std::fill(buffers[2].begin(), buffers[2].end(), 0.0f);
    std::fill(buffers[3].begin(), buffers[3].end(), 0.0f);
    const bool result = Slot.Process(&inputs, &outputs, TestBlockSamples, 44100, 2, 125, 0, 2);
    for (int c = 0; c < 2 && Peaks; ++c)
      for (float v : buffers[static_cast<size_t>(c + 2)]) Peaks[c] = std::max(Peaks[c], std::fabs(v));
    return result;
  };
  const bool effect = !Slot.IsInstrument;
  const auto note = [&](uint8_t Status, uint8_t Velocity) {
    TEngineMIDIEvent event;
    event.Status = Status;
    event.Data1 = 60;
    event.Data2 = Velocity;
    Slot.MIDISend(event);
  };
  try {
    Results.FirstBlock = block(false, nullptr);
    note(144, 100);
    for (int i = 0; i < 16; ++i) block(effect, Results.PeakWhileHeld);
    note(128, 0);
    for (int i = 0; i < 64; ++i) block(false, i >= 60 ? Results.PeakAfterOff : nullptr);
  } catch (...) {
    // The main thread prints what was gathered so far.
  }
}

}  // namespace

int PluginTestMain(const std::vector<std::string>& arguments, std::ostream& out) {
  std::string path;
  bool found = false;
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--testplugin") {
      path = arguments[i + 1];
      found = true;
      break;
    }
  }
  if (!found) return -1;
  out << "file:   " << path << "\n";
  out.flush();
  InstallPluginCrashReport("testplugin: ");
  // A bare file name is the file in the current folder (the loader would search its own paths).
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  auto slot = std::make_unique<TEnginePlugin>();
  if (!slot->Init(file) || !slot->Active) {
    out << "open:   no\n";
    if (!slot->OpenFailure.empty()) out << "why:    " << slot->OpenFailure << "\n";
    out.flush();
    return 1;
  }
  out << "open:   yes\n";
  out << "name:   " << slot->Name << "\n";
  out << "ident:  " << slot->ExternalIdent() << "\n";
  out << "kind:   " << (slot->IsInstrument ? "instrument" : "effect") << "\n";
  out << "params: " << slot->ParameterCount << "\n";
  for (int32_t j = 0; j < slot->ParameterCount; ++j) {
    if (j == 8) {
      out << "        ...\n";
      break;
    }
    const std::string name = j < static_cast<int32_t>(slot->Parameters.size())
                                  ? slot->Parameters[static_cast<size_t>(j)].Name
                                  : std::string();
    out << "        " << j << " " << KavoUtils::Trim(name) << " = " << slot->GetParameterDisplay(j) << "\n";
  }
  out << "editor: " << (slot->HasExternalEditor() ? "TRUE" : "FALSE") << "\n";
  out.flush();

  TPluginTestResults results;
  // A thread of its own with a 4 MiB stack, as plug-ins expect of an audio thread.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 4 << 20);
  struct TJob {
    TEnginePlugin* Slot;
    TPluginTestResults* Results;
  } job{slot.get(), &results};
  pthread_t thread;
  const auto run = [](void* data) -> void* {
    auto* job = static_cast<TJob*>(data);
    PluginTestBlocks(*job->Slot, *job->Results);
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, &job) == 0)
    pthread_join(thread, nullptr);
  else
    PluginTestBlocks(*slot, results);
  pthread_attr_destroy(&attributes);
  slot->MainThreadIdle();

  out << "block:  " << (results.FirstBlock ? "TRUE" : "FALSE") << "\n";
  // Both output channels: a mono plug-in sounds in both, a broken spread shows as a silent one.
  out << "peak:   " << PluginTestLevel(results.PeakWhileHeld[0]) << " " << PluginTestLevel(results.PeakWhileHeld[1])
      << "\n";
  out << "tail:   " << PluginTestLevel(results.PeakAfterOff[0]) << " " << PluginTestLevel(results.PeakAfterOff[1])
      << "\n";
  // The plug-in's own latency as the slot last read it, without the block the slot collects for it
  // (a plug-in given up is not asked again).
  out << "latency:" << slot->Latency - slot->HostLatency() << "\n";
  const bool faults = slot->ExternalFailed() || (slot->External && slot->External->AbsurdOutput());
  for (const std::string& report : slot->TakeExternalReports()) out << "report: " << report << "\n";
  slot.reset();
  out << (faults ? "closed, with faults" : "closed, all fine") << std::endl;
  return faults ? 1 : 0;
}
