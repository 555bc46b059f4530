/*
 * One static probe is shared by all instances and connects test and host: the test sets its
 * switches before the host opens the plug-in and reads its logs afterwards. Both ways to open end
 * in OpenByIdent, and destruction goes through Close. The probe outlives the instances, so its
 * logs and counts add up across them until a test assigns a fresh one.
 */
#pragma once
// An external wrapper for slot tests: it opens any path, has two parameters, writes
// output = input x 5, records the length of each block (or reports that it wrote nothing), and keeps its state as raw bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "KavoUtils/KavoStream.h"

struct TFakePluginExternalProbe {
  std::string OpenedPath;
  std::string OpenedIdent;
  bool Writes = true;
  bool FailOpen = false;
  bool ThrowOnOpen = false;
  int32_t Latency = 0;
  std::vector<uint8_t> State;
  std::vector<uint8_t> LoadedState;
  std::vector<int32_t> ReceivedTimes;
  std::vector<int32_t> BlockSizes;  // of every block processed
  int Closes = 0;
};

class TFakePluginExternal : public TEnginePluginExternal {
public:
  using TProbe = TFakePluginExternalProbe;
  inline static TProbe Probe;

  ~TFakePluginExternal() override { Close(); }

  bool Open(const std::string& OpenPath) override { return OpenByIdent(OpenPath, std::string()); }
  bool OpenByIdent(const std::string& OpenPath, const std::string& OpenIdent) override {
    // Throws before anything is recorded, whereas FailOpen refuses after the path and ident are
    // stored but before Opened is set.
    if (Probe.ThrowOnOpen) throw std::runtime_error("broken plug-in");
    Probe.OpenedPath = OpenPath;
    Probe.OpenedIdent = OpenIdent;
    if (Probe.FailOpen) return false;
    Path = OpenPath;
    Name = "Fake External";
    Vendor = "Tests";
    Version = "1.0";
    Ident = OpenIdent.empty() ? "first" : OpenIdent;
    Format = 2;
    ClassIndex = 0;
    Opened = true;
    return true;
  }
  void Close() override {
    // Closing twice, or closing and then destroying, counts once, and an instance that never
    // opened counts nothing.
    if (Opened) ++Probe.Closes;
    Opened = false;
  }
  int32_t ParameterCount() override { return 2; }
  TEnginePluginExternalParameter ParameterInfo(int32_t Index) override {
    return {Index == 0 ? "Cutoff" : std::string(400, 'n'), "Hz"};
  }
  float GetParameter(int32_t Index) override { return Index == 0 ? Value0 : 0.0f; }
  void SetParameter(int32_t Index, float Value) override {
    if (Index == 0) Value0 = Value;
  }
  bool Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t, int32_t, int32_t,
               int32_t, int32_t ChannelCount) override {
    // Recorded before the Writes check, so a refused block still counts while its output stays
    // untouched.
    Probe.BlockSizes.push_back(SampleCount);
    if (!Probe.Writes) return false;
    for (int32_t c = 0; c < ChannelCount; ++c) {
      for (int32_t i = 0; i < SampleCount; ++i) (*Outputs)[c][i] = (*Inputs)[c][i] * 5.0f;
    }
    return true;
  }
  void MIDISend(const TEngineMIDIEvent& Event) override { Probe.ReceivedTimes.push_back(Event.Time); }
  int32_t LatencySamples() override { return Probe.Latency; }
  void SaveState(TKavoStream& Stream) override {
    if (!Probe.State.empty()) Stream.Write(Probe.State.data(), static_cast<int32_t>(Probe.State.size()));
  }
  void LoadState(TKavoStream& Stream) override {
    // Takes the whole stream size but reads from the current position, so the stream must arrive
    // rewound. An empty stream clears the bytes of an earlier load.
    Probe.LoadedState.assign(static_cast<size_t>(Stream.Size()), 0);
    if (Stream.Size() > 0) Stream.Read(Probe.LoadedState.data(), Stream.Size());
  }

  float Value0 = 0.25f;
};
