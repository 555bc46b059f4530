#pragma once
// TEnginePluginVST3: the VST 3 member of the external plug-in family. It runs one TEngineVST3Host
// for the plug-in slot: picks the class of the file by its identifier, hands the plug-in the
// slot's channel buffers, MIDI and tempo, stores the state as a VST 3 preset image, and applies
// sample-rate and block-size changes on the main thread while the audio side skips the plug-in.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Plugins/EnginePluginWrapper.h"
#include "Engine/Plugins/EngineVST3Host.h"

class TEnginePluginVST3 : public TEnginePluginWrapper<TEngineVST3Host> {
public:
  TEnginePluginVST3();
  ~TEnginePluginVST3() override;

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
  // Set up anew in the offline or the real-time process mode, under the configure lock.
  void SetOfflineRendering(bool Offline) override;
  // Values of the parameter page or of the plug-in's own editor wait for the processor's next
  // block (VST 3 has no flush: the slot gives it a block of silence while nothing plays).
  bool ParametersWaiting() override;

private:
  void Reconfigure(int32_t SampleRate, int32_t BlockSize) override;
  // Hands the controller the values set on other threads, then lets the host idle.
  void IdleHost() override;
  const TEngineVST3HostParameter* Parameter(int32_t Index) const;

  // The controller is a main-thread object: other threads read values here, and the values they
  // set reach it with the next main-thread idle (the processor hears them with the next block).
  TEnginePluginParameterCache Values;
  struct TControllerChange {
    int32_t ID;
    double Value;
  };
  std::mutex ControllerChangesLock;
  std::vector<TControllerChange> ControllerChanges;
  std::vector<float*> InputPointers, OutputPointers;
};

// The executable of a plug-in path: for a bundle folder Name.vst3 the library
// Contents/x86_64-linux/Name.so (or Contents/MacOS/Name) inside it when it exists, else the path.
std::string VST3LibraryOfBundle(const std::string& Path);

// Whether a scanned class counts as an instrument: a subcategory "Instrument", or no audio input
// and at least one audio output.
bool VST3ClassIsInstrument(const TEngineVST3Host::TPluginClass& Class);

// Registers the VST 3 wrapper as the plug-in slot's host of format 2.
void RegisterVST3PluginHost();
