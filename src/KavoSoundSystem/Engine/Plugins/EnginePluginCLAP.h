#pragma once
// TEnginePluginCLAP: the CLAP member of the external plug-in family. It runs one TEngineCLAPHost
// for the plug-in slot: picks the plug-in of the file by its id, turns the slot's normalised
// parameters, MIDI, channel buffers and tempo into CLAP terms, stores the plug-in's own state
// bytes (or, for a plug-in without the state extension, its parameter values), and applies
// sample-rate and block-size changes on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginWrapper.h"

class TEnginePluginCLAP : public TEnginePluginWrapper<TEngineCLAPHost> {
public:
  TEnginePluginCLAP() = default;
  ~TEnginePluginCLAP() override;

  bool Open(const std::string& Path) override;
  void Close() override;
  int32_t ParameterCount() override;
  TEnginePluginExternalParameter ParameterInfo(int32_t Index) override;
  float GetParameter(int32_t Index) override;
  void SetParameter(int32_t Index, float Value) override;
  std::string GetParameterDisplay(int32_t Index) override;
  bool Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t SampleRate,
               int32_t InputCount, int32_t Tempo, int32_t TempoFraction, int32_t ChannelCount) override;
  void MIDISend(const TEngineMIDIEvent& Event) override;
  bool CanReceiveMIDI() override;
  int32_t LatencySamples() override;
  void LoadState(TKavoStream& Stream) override;
  void SaveState(TKavoStream& Stream) override;
  bool HasEditor() override;
  bool EditOpen() override;
  void EditClose() override;
  bool EditorShown() override { return Opened && HostObject->Window != 0; }
  bool OpenByIdent(const std::string& Path, const std::string& Ident) override;
  void SetOfflineRendering(bool Offline) override {
    if (Working()) HostObject->SetRenderOffline(Offline);
  }
  // The plug-in asked for a flush, or values the host set wait for it.
  bool ParametersWaiting() override;
  // The plug-in's params flush; skipped while the main thread reconfigures the plug-in.
  bool TakeParameters() override;
  bool EditorChangesMayWait() override;

private:
  // Keeps a longer block the plug-in is already set up for.
  void Reconfigure(int32_t SampleRate, int32_t BlockSize) override;
  void IdleHost() override;
  const TCLAPParameterInfo* Parameter(int32_t Index) const;

  // Values for other threads: the plug-in's get_value is a main-thread call.
  TEnginePluginParameterCache Values;
  // A value set here reaches the plug-in with its next block; until then the plug-in answers the
  // old one, and the main thread reads Values instead. Each set takes the next number of SetCount
  // into its parameter's stamp; a block takes every set numbered up to TakenCount.
  bool TakenByPlugin(int32_t Index) const;
  std::unique_ptr<std::atomic<uint64_t>[]> SetStamps;
  std::atomic<uint64_t> SetCount{0};
  std::atomic<uint64_t> TakenCount{0};
  // The editor was open since the last block (set on the main thread, cleared by a block).
  std::atomic<bool> EditorUsed{false};
};

// Registers the CLAP wrapper as the plug-in slot's host of format 3.
void RegisterCLAPPluginHost();
