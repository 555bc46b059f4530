#pragma once
// TEnginePluginVST2: the VST2 member of the external plug-in family. It runs one TEngineVST2Host
// for the plug-in slot: hands the plug-in the slot's channel buffers (a silent input and a scratch
// output stand in for channels the slot lacks), feeds MIDI, tempo and transport, stores the state
// with the VST2 state record, and applies sample-rate and block-size changes on the main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/EnginePluginWrapper.h"
#include "Engine/Plugins/EngineVST2Host.h"

class TEnginePluginVST2 : public TEnginePluginWrapper<TEngineVST2Host> {
public:
  TEnginePluginVST2() = default;
  ~TEnginePluginVST2() override;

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
  bool EditorShown() override { return Opened && HostObject->EditorWindow != 0; }
  bool OpenByIdent(const std::string& Path, const std::string& Ident) override;
  void SetOfflineRendering(bool Offline) override { HostObject->Offline = Offline; }

private:
  // Suspends the plug-in around the change.
  void Reconfigure(int32_t SampleRate, int32_t BlockSize) override;
  void IdleHost() override;
  void PrepareBuffers(int32_t Frames, int32_t ChannelCount, bool HaveInputs);

  std::vector<float*> InputPointers;
  std::vector<float*> OutputPointers;
  std::vector<float> SilentInput;
  std::vector<float> ScratchOutput;
};

// Registers the VST2 wrapper as the plug-in slot's host of format 1.
void RegisterVST2PluginHost();
