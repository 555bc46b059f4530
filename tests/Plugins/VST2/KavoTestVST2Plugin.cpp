// Small VST2 plug-ins the host tests open. One source, compiled once, with each kind's module
// adding its kind (KavoTestPluginKind.cpp):
//   1 pass-through   2 in, 2 out, no parameters, no programs, empty vendor and product
//   2 gain           2 in, 2 out, parameters "Gain" (x 2) and "Trap" (> 0.5 throws while
//                    processing), 3 programs with names, an editor of 300 x 200
//   3 chunk          settings as a chunk (the text "level=<value>"), 1 parameter, 2 programs
//   4 instrument     a synth: a sine while a note is held, 0 in, 2 out
//   5 crash          the entry point crashes the process
//   6 sleep          the entry point sleeps for a minute
//   7 latency        pass-through that reports 64 samples of latency once it has processed
//   8 mono-add       2 in, 1 out, accumulating process only (no replacing): out += (l + r) / 2
//   9 quad           2 in, 4 out: output i is filled with (i + 1) / 10
//  10 no-bypass      pass-through that does not declare bypass and ends the process when it gets
//                    the bypass call anyway (as real plug-ins have done)
//  11 nan            1 out: NaN in the first block, then 1e30, then the input's left channel
//  12 crash-in-process  pass-through until its input sounds, then it writes where nothing is
//                    mapped (SIGSEGV) while processing
//  13 hang-in-process   pass-through until its input sounds, then it never returns from
//                    processing (it sleeps in a loop)
//  14 mono           1 in, 1 out: pass-through
//  15 edit buffer    the chunk plug-in whose program change loads the program's stored values over
//                    the settings (as amsynth does)
//  16 delay          2 in, 2 out: the input 480 frames late, which it reports as its latency once
//                    it has processed a block (as Debian's ZaMaximX2 and LSP limiters do)
//  17 modulated      2 in, 2 out: the input times a slow modulation whose phase runs with every
//                    frame processed since the plug-in was made, with a little noise a block from
//                    the C library's rand(), as a modulated reverb's does (Debian's Dragonfly
//                    reverbs): switching it off and on again (effMainsChanged) leaves the phase
//                    where it was, as theirs does
//  18 loader         2 in, 2 out, settings as a chunk ("gain=<value>", 0.5 at first, " forever" after
//                    it for data that never finishes loading): as Debian's LSP plug-ins take an
//                    impulse file, a chunk only names its data, and the first block after it starts
//                    a thread of the plug-in's own that loads it (150 ms of that thread's processor
//                    time); a block after that thread has finished takes the data up. Until then the
//                    output is silence (nothing loaded sounds), after it the input times the gain.
//                    It never asks the host whether the render is offline (LSP's do not either).
// The gain plug-in declares "bypass"; 0x4B46 answers the count of bypass calls it got. 0x4B47 is its
// editor turning the knob of parameter Index to Option, as Debian's MVerb does it on the main
// thread: the plug-in takes the value at once and tells the host (begin edit, automate, end edit).
// A plug-in answers vendor-specific opcode 0x4B41 ('KA') with the count of effProcessEvents calls,
// 0x4B42 with the number of events in the last one, 0x4B43 with the editor parent handle, 0x4B44
// with 1 when the last events block was sorted by delta frames, 0x4B48 with the frames processed,
// 0x4B49 with the host's answer to audioMasterGetCurrentProcessLevel (2 real time, 4 offline).

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <ctime>

#include "Engine/Plugins/EngineVST2ABI.h"

using namespace VST2;

// The kind of this module, from its own line (KavoTestPluginKind.cpp).
extern const int KavoTestPluginKind;

namespace {

const int& Kind = KavoTestPluginKind;
constexpr int MaxParameters = 2;
constexpr int MaxPrograms = 3;

struct TTestPlugin {
  TEffect Effect{};
  THostCallback Host = nullptr;
  float Values[MaxPrograms][MaxParameters] = {};
  char ProgramNames[MaxPrograms][32] = {};
  int Program = 0;
  float SampleRate = 44100.0f;
  int BlockSize = 0;
  std::string Chunk;
  // Instrument voice.
  int Note = -1;
  float Velocity = 0.0f;
  double Phase = 0.0;
  // Counters the tests read back.
  intptr_t EventCalls = 0;
  intptr_t LastEventCount = 0;
  intptr_t LastSorted = 0;
  intptr_t EditorParent = 0;
  intptr_t BypassCalls = 0;
  int Blocks = 0;
  bool Processed = false;
  // The delay's lines, one a channel, and where the next frame goes.
  static constexpr int DelayFrames = 480;
  float DelayLine[2][DelayFrames] = {};
  int DelayAt = 0;
  // Frames processed since the plug-in was made (read by the host's thread too).
  std::atomic<int64_t> Frames{0};
  static constexpr double ModulationPeriod = 3001.0;
  // The loader's data: the gain its chunk names, whether that loads forever, the loading thread,
  // what it loaded (written by it before Loaded), and the gain taken up by a block (-1: none yet).
  float WantedGain = 0.5f;
  bool Forever = false;
  bool LoadPending = true;
  std::thread Loading;
  std::atomic<bool> Loaded{false}, StopLoading{false};
  float LoadedGain = 0.0f;
  float Gain = -1.0f;
  TERect Rect{0, 0, 200, 300};
};

TTestPlugin* Self(TEffect* Effect) { return static_cast<TTestPlugin*>(Effect->Object); }

int ParameterCount() { return Kind == 2 ? 2 : Kind == 3 || Kind == 15 ? 1 : 0; }
int ProgramCount() { return Kind == 2 ? 3 : Kind == 3 || Kind == 15 ? 2 : 0; }

void CopyText(void* Target, const char* Text, size_t Limit) {
  std::strncpy(static_cast<char*>(Target), Text, Limit - 1);
  static_cast<char*>(Target)[Limit - 1] = '\0';
}

void HandleEvents(TTestPlugin* P, const TVSTEvents* Events) {
  ++P->EventCalls;
  P->LastEventCount = Events->NumEvents;
  P->LastSorted = 1;
  // The host's block holds NumEvents pointers from Events on; the declared two are only the
  // interface's placeholder size, so the list is read through a pointer, not the array.
  TVSTEvent* const* list = Events->Events;
  for (int i = 0; i < Events->NumEvents; ++i) {
    const TVSTEvent* event = list[i];
    if (i > 0 && event->DeltaFrames < list[i - 1]->DeltaFrames) P->LastSorted = 0;
    if (event->Type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const TVSTMidiEvent*>(event);
    const int status = midi->MidiData[0] & 0xF0;
    if (status == 0x90 && midi->MidiData[2] > 0) {
      P->Note = midi->MidiData[1];
      P->Velocity = midi->MidiData[2] / 127.0f;
    } else if ((status == 0x80 || status == 0x90) && midi->MidiData[1] == P->Note) {
      P->Note = -1;
    }
  }
}

// The processor time the calling thread has had, in milliseconds.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void StopLoader(TTestPlugin* P) {
  P->StopLoading = true;
  if (P->Loading.joinable()) P->Loading.join();
  P->StopLoading = false;
  P->Loaded = false;
}

// The loader's block: starts loading what the chunk named, takes up what was loaded.
void RunLoader(TTestPlugin* P) {
  if (P->LoadPending && !P->Loading.joinable()) {
    P->LoadPending = false;
    P->Loading = std::thread([P, gain = P->WantedGain, forever = P->Forever] {
      const double start = ThreadMilliseconds();
      volatile double sink = 0.0;
      while (!P->StopLoading && (forever || ThreadMilliseconds() - start < 150.0))
        for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
      if (P->StopLoading) return;
      P->LoadedGain = gain;
      P->Loaded = true;
    });
  }
  if (P->Loaded) {
    P->Loading.join();
    P->Loaded = false;
    P->Gain = P->LoadedGain;
  }
}

intptr_t Dispatcher(TEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value, void* Pointer, float Option) {
  TTestPlugin* p = Self(Effect);
  switch (Opcode) {
    case effClose:
      StopLoader(p);
      delete p;
      return 1;
    case effSetProgram:
      if (Value >= 0 && Value < ProgramCount()) p->Program = static_cast<int>(Value);
      if (Kind == 15) p->Values[p->Program][0] = 0.5f;  // the program as stored
      return 0;
    case effGetProgram: return p->Program;
    case effSetProgramName:
      if (ProgramCount() > 0) CopyText(p->ProgramNames[p->Program], static_cast<const char*>(Pointer), 32);
      return 0;
    case effGetProgramName:
      if (ProgramCount() > 0) CopyText(Pointer, p->ProgramNames[p->Program], 32);
      return 0;
    case effGetParamLabel: CopyText(Pointer, Index == 0 && Kind == 2 ? "dB" : "", 8); return 0;
    case effGetParamDisplay: {
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", Index < ParameterCount() ? p->Values[p->Program][Index] : 0.0f);
      CopyText(Pointer, text, 8);
      return 0;
    }
    case effGetParamName:
      CopyText(Pointer, Kind == 2 ? (Index == 0 ? "Gain" : "Trap") : Kind == 3 || Kind == 15 ? "Level" : "", 8);
      return 0;
    case effSetSampleRate: p->SampleRate = Option; return 0;
    case effSetBlockSize: p->BlockSize = static_cast<int>(Value); return 0;
    case effEditGetRect:
      if (Kind != 2) return 0;
      *static_cast<TERect**>(Pointer) = &p->Rect;
      return 1;
    case effEditOpen:
      if (Kind != 2) return 0;
      p->EditorParent = reinterpret_cast<intptr_t>(Pointer);
      return 1;
    case effEditClose: p->EditorParent = 0; return 0;
    case effGetChunk: {
      if (Kind != 3 && Kind != 15 && Kind != 18) return 0;
      char text[64];
      if (Kind == 18)
        std::snprintf(text, sizeof text, "gain=%.6f%s", static_cast<double>(p->WantedGain), p->Forever ? " forever" : "");
      else
        std::snprintf(text, sizeof text, "level=%.6f", static_cast<double>(p->Values[p->Program][0]));
      p->Chunk = text;
      *static_cast<void**>(Pointer) = p->Chunk.data();
      return static_cast<intptr_t>(p->Chunk.size());
    }
    case effSetChunk: {
      if ((Kind != 3 && Kind != 15 && Kind != 18) || Value <= 5) return 0;
      const std::string text(static_cast<const char*>(Pointer), static_cast<size_t>(Value));
      if (Kind == 18) {
        if (text.rfind("gain=", 0) != 0) return 0;
        // Only named here: the next block starts loading it.
        StopLoader(p);
        p->WantedGain = std::strtof(text.c_str() + 5, nullptr);
        p->Forever = text.find(" forever") != std::string::npos;
        p->LoadPending = true;
        p->Gain = -1.0f;
        return 1;
      }
      if (text.rfind("level=", 0) == 0) p->Values[p->Program][0] = std::strtof(text.c_str() + 6, nullptr);
      return 1;
    }
    case effProcessEvents: HandleEvents(p, static_cast<const TVSTEvents*>(Pointer)); return 1;
    case effGetPlugCategory: return Kind == 4 ? 2 : 1;
    case effGetEffectName: CopyText(Pointer, Kind == 1 ? "" : "Kavo test effect", 32); return Kind == 1 ? 0 : 1;
    case effGetVendorString: CopyText(Pointer, Kind == 1 ? "" : "Kavo Test", 64); return 1;
    case effGetProductString: {
      static const char* const names[] = {"", "", "KavoGain", "KavoChunk", "KavoSynth", "", "", "KavoLatency",
                                          "KavoMono", "KavoQuad", "KavoNoBypass", "KavoNaN", "KavoCrash",
                                          "KavoHang", "KavoMonoIn",
                                          "KavoEditBuffer", "KavoDelay", "KavoModulated", "KavoLoader"};
      CopyText(Pointer, names[Kind], 64);
      return 1;
    }
    case effGetVendorVersion: return 1234;
    case effCanDo: {
      const char* word = static_cast<const char*>(Pointer);
      if (Kind == 2 && std::strcmp(word, "bypass") == 0) return 1;
      return Kind == 4 && std::strcmp(word, "receiveVstMidiEvent") == 0 ? 1 : 0;
    }
    case effSetBypass:
      if (Kind == 10) std::abort();
      ++p->BypassCalls;
      return Kind == 2 ? 1 : 0;
    case 0x4B46: return p->BypassCalls;
    case effGetVstVersion: return 2400;
    case 0x4B41: return p->EventCalls;
    case 0x4B42: return p->LastEventCount;
    case 0x4B43: return p->EditorParent;
    case 0x4B44: return p->LastSorted;
    case 0x4B45: return p->BlockSize;
    case 0x4B48: return static_cast<intptr_t>(p->Frames.load());
    case 0x4B49: return p->Host(Effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    case 0x4B47:
      if (Index < 0 || Index >= ParameterCount()) return 0;
      p->Host(Effect, audioMasterBeginEdit, Index, 0, nullptr, 0.0f);
      p->Values[p->Program][Index] = Option;
      p->Host(Effect, audioMasterAutomate, Index, 0, nullptr, Option);
      p->Host(Effect, audioMasterEndEdit, Index, 0, nullptr, 0.0f);
      return 1;
    default: return 0;
  }
}

void SetParameter(TEffect* Effect, int32_t Index, float Value) {
  TTestPlugin* p = Self(Effect);
  if (Index >= 0 && Index < ParameterCount()) p->Values[p->Program][Index] = Value;
}

float GetParameter(TEffect* Effect, int32_t Index) {
  TTestPlugin* p = Self(Effect);
  return Index >= 0 && Index < ParameterCount() ? p->Values[p->Program][Index] : 0.0f;
}

void ProcessReplacing(TEffect* Effect, float** Inputs, float** Outputs, int32_t Frames) {
  TTestPlugin* p = Self(Effect);
  if (p->BlockSize > 0 && Frames > p->BlockSize) std::abort();  // longer than the block size it was given
  if (Kind == 12 || Kind == 13) {
    bool sounds = false;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < Frames; ++i) sounds = sounds || Inputs[c][i] != 0.0f;
    // An address in the first page, which nothing maps (not null, which the undefined-behaviour
    // checker of a sanitizer build would stop at before the fault).
    volatile uintptr_t nowhere = 16;
    if (sounds && Kind == 12) *reinterpret_cast<volatile int*>(nowhere) = 1;
    while (sounds && Kind == 13) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  switch (Kind) {
    case 2: {
      if (p->Values[p->Program][1] > 0.5f) throw std::runtime_error("trap");
      const float gain = p->Values[p->Program][0] * 2.0f;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Frames; ++i) Outputs[c][i] = Inputs[c][i] * gain;
      break;
    }
    case 4: {
      const double step = p->Note < 0 ? 0.0 : 440.0 * std::pow(2.0, (p->Note - 69) / 12.0) / p->SampleRate;
      for (int i = 0; i < Frames; ++i) {
        const float value = p->Note < 0 ? 0.0f : static_cast<float>(0.5 * p->Velocity * std::sin(2.0 * M_PI * p->Phase));
        p->Phase += step;
        Outputs[0][i] = Outputs[1][i] = value;
      }
      break;
    }
    case 14:
      for (int i = 0; i < Frames; ++i) Outputs[0][i] = Inputs[0][i];
      break;
    case 9:
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < Frames; ++i) Outputs[c][i] = (c + 1) / 10.0f;
      break;
    case 16:
      if (!p->Processed) {
        p->Processed = true;
        Effect->InitialDelay = TTestPlugin::DelayFrames;
        p->Host(Effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
      }
      for (int i = 0; i < Frames; ++i) {
        for (int c = 0; c < 2; ++c) {
          const float late = p->DelayLine[c][p->DelayAt];
          p->DelayLine[c][p->DelayAt] = Inputs[c][i];
          Outputs[c][i] = late;
        }
        p->DelayAt = (p->DelayAt + 1) % TTestPlugin::DelayFrames;
      }
      break;
    case 17: {
      const int64_t start = p->Frames.load();
      const double noise = 0.01 * (static_cast<double>(std::rand()) / RAND_MAX - 0.5);
      for (int i = 0; i < Frames; ++i) {
        const double depth =
            0.75 + noise + 0.25 * std::sin(2.0 * M_PI * static_cast<double>(start + i) / p->ModulationPeriod);
        for (int c = 0; c < 2; ++c) Outputs[c][i] = static_cast<float>(Inputs[c][i] * depth);
      }
      break;
    }
    case 18:
      RunLoader(p);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Frames; ++i) Outputs[c][i] = p->Gain < 0.0f ? 0.0f : Inputs[c][i] * p->Gain;
      break;
    case 11: {
      const int block = p->Blocks++;
      for (int i = 0; i < Frames; ++i) Outputs[0][i] = block == 0 ? NAN : block == 1 ? 1e30f : Inputs[0][i];
      break;
    }
    default:
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Frames; ++i) Outputs[c][i] = Inputs[c][i];
      if (Kind == 7 && !p->Processed) {
        p->Processed = true;
        Effect->InitialDelay = 64;
        p->Host(Effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
      }
      break;
  }
  p->Frames += Frames;
}

void ProcessAccumulating(TEffect* Effect, float** Inputs, float** Outputs, int32_t Frames) {
  (void)Effect;
  for (int i = 0; i < Frames; ++i) Outputs[0][i] += (Inputs[0][i] + Inputs[1][i]) * 0.5f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TEffect* VSTPluginMain(THostCallback Host) {
  if (Kind == 5) std::raise(SIGSEGV);
  if (Kind == 6) std::this_thread::sleep_for(std::chrono::seconds(60));
  if (!Host || Host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  auto* p = new TTestPlugin();
  p->Host = Host;
  // Asked before the host has written itself into the record.
  p->SampleRate = static_cast<float>(Host(&p->Effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f));
  p->BlockSize = static_cast<int>(Host(&p->Effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f));
  TEffect& e = p->Effect;
  e.Magic = EffectMagic;
  e.Dispatcher = Dispatcher;
  e.SetParameter = SetParameter;
  e.GetParameter = GetParameter;
  e.NumPrograms = ProgramCount();
  e.NumParams = ParameterCount();
  e.NumInputs = Kind == 4 ? 0 : Kind == 14 ? 1 : 2;
  e.NumOutputs = Kind == 8 || Kind == 11 || Kind == 14 ? 1 : Kind == 9 ? 4 : 2;
  e.Flags = Kind == 8 ? 0 : effFlagsCanReplacing;
  if (Kind == 2) e.Flags |= effFlagsHasEditor;
  if (Kind == 3 || Kind == 15 || Kind == 18) e.Flags |= effFlagsProgramChunks;
  if (Kind == 4) e.Flags |= effFlagsIsSynth;
  e.Object = p;
  e.UniqueID = FourCharToLong('K', 'v', static_cast<char>('0' + Kind), 'T');
  e.Version = 7;
  e.ProcessReplacing = ProcessReplacing;
  e.Process = ProcessAccumulating;
  for (int program = 0; program < MaxPrograms; ++program) {
    std::snprintf(p->ProgramNames[program], sizeof p->ProgramNames[program], "Program %d", program + 1);
    for (int i = 0; i < MaxParameters; ++i) p->Values[program][i] = i == 0 ? 0.5f : 0.0f;
  }
  return &e;
}
