// The plug-in test mode: every item is one line, numbers in plain decimal, Booleans as "TRUE" or
// "FALSE", levels with six decimals.

#include "EnginePluginTestMode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <pthread.h>

#include "EngineMIDIEvent.h"
#include "EnginePlugin.h"
#include "KavoUtils.h"

namespace {

constexpr int32_t TestBlockSamples = 1024;

std::string PluginTestLevel(float Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(Value));
  return text;
}

struct TPluginTestResults {
  bool FirstBlock = false;
  float PeakWhileHeld = 0.0f;
  float PeakAfterOff = 0.0f;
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
  const auto block = [&] {
    std::fill(buffers[2].begin(), buffers[2].end(), 0.0f);
    std::fill(buffers[3].begin(), buffers[3].end(), 0.0f);
    const bool result = Slot.Process(&inputs, &outputs, TestBlockSamples, 44100, 2, 125, 0, 2);
    float peak = 0.0f;
    for (int c = 2; c < 4; ++c)
      for (float v : buffers[static_cast<size_t>(c)]) peak = std::max(peak, std::fabs(v));
    return std::make_pair(result, peak);
  };
  const auto note = [&](uint8_t Status, uint8_t Velocity) {
    TEngineMIDIEvent event;
    event.Status = Status;
    event.Data1 = 60;
    event.Data2 = Velocity;
    Slot.MIDISend(event);
  };
  try {
    Results.FirstBlock = block().first;
    note(144, 100);
    for (int i = 0; i < 16; ++i) Results.PeakWhileHeld = std::max(Results.PeakWhileHeld, block().second);
    note(128, 0);
    for (int i = 0; i < 64; ++i) {
      const float peak = block().second;
      if (i >= 60) Results.PeakAfterOff = std::max(Results.PeakAfterOff, peak);
    }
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
  auto slot = std::make_unique<TEnginePlugin>();
  if (!slot->Init(path) || !slot->Active) {
    out << "open:   no" << std::endl;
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
  out << "peak:   " << PluginTestLevel(results.PeakWhileHeld) << "\n";
  out << "tail:   " << PluginTestLevel(results.PeakAfterOff) << "\n";
  out << "latency:" << slot->Latency << "\n";
  slot.reset();
  out << "closed, all fine" << std::endl;
  return 0;
}
