#include "Engine/Plugins/EnginePluginVST2.h"

#include <algorithm>
#include <cstring>

#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

// Closing happens here, while the members and overrides of this class still exist; a base-class
// destructor could no longer reach them.
TEnginePluginVST2::~TEnginePluginVST2() { Close(); }

// The identity fields are written only after the host has opened, so a refusal or an exception
// leaves them untouched. A call while a plug-in is open is refused and leaves that plug-in alone.
bool TEnginePluginVST2::Open(const std::string& PluginPath) {
  MaskFloatingPointExceptions();
  if (Opened) return false;
  TEngineVST2Host& host = *HostObject;
  try {
    host.SetVSTFileName(PluginPath);
    host.SampleRate = WantedRate;
    host.BlockSize = WantedBlock;
    if (!host.Open(true)) return false;
  } catch (...) {
    return false;
  }
  Path = PluginPath;
  Ident = host.UID;
  Format = ExternalFormatVST2;
  ClassIndex = 0;
  if (Ident == "Sntu") MarkWarning("sointu: own window, 44100 Hz only, crashes at the end");
  Name = host.GetProductString();
  // A product string of nothing but blanks counts as missing, and the effect name takes its place.
  if (KavoUtils::Trim(Name).empty()) Name = host.GetEffectName();
  Vendor = host.GetVendorString();
  Version = std::to_string(host.GetVendorVersion());
  IsInstrument = host.IsInstrument;
  // The callback keeps a bare pointer to this object, so the host must not call it after the
  // wrapper is gone.
  host.OnAutomate = [this] { NoteOwnChange(); };
  Opened = true;
  host.Resume();
  return true;
}

// A different ident is only a warning: if the song wants "ABCD" and the file holds "WXYZ", the
// plug-in stays open and the answer is true. The comparison is case-sensitive, and an empty
// WantedIdent accepts whatever the file holds.
bool TEnginePluginVST2::OpenByIdent(const std::string& PluginPath, const std::string& WantedIdent) {
  const bool opened = Open(PluginPath);
  if (!opened) OpenFailure = DiagnoseOpenFailure(PluginPath, {"VSTPluginMain", "main"}, "the plug-in refused to open");
  if (opened && !WantedIdent.empty() && WantedIdent != Ident)
    MarkWarning("This song asks for the plugin " + WantedIdent + ", the file holds " + Ident);
  return opened;
}

// The order matters: the editor goes first, while the effect behind it is still loaded, then
// processing stops, and the unloading comes last.
void TEnginePluginVST2::Close() {
  CloseHost([](TEngineVST2Host& Host) {
    Host.EditorClose();
    Host.Suspend();
    Host.Close();
  });
}

int32_t TEnginePluginVST2::ParameterCount() { return Opened ? std::max(0, HostObject->CountParameters) : 0; }

// The bound is the size of the Parameters list and not CountParameters, because that list is what
// gets indexed; outside it the answer is an empty record.
TEnginePluginExternalParameter TEnginePluginVST2::ParameterInfo(int32_t Index) {
  const TEngineVST2HostParameters& parameters = HostObject->Parameters;
  if (!Opened || Index < 0 || Index >= static_cast<int32_t>(parameters.size())) return {};
  const TEngineVST2HostParameter& parameter = parameters[static_cast<size_t>(Index)];
  return {parameter.Name, parameter.Label};
}

float TEnginePluginVST2::GetParameter(int32_t Index) {
  if (!Working() || Index < 0 || Index >= HostObject->CountParameters) return 0.0f;
  const float value = HostObject->GetParameter(Index);
  // Forces the plug-in's answer into 0 to 1: 1.7 becomes 1, -0.2 becomes 0, and NaN becomes 0
  // because its comparison fails.
  return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void TEnginePluginVST2::SetParameter(int32_t Index, float Value) {
  if (!Working() || Index < 0 || Index >= HostObject->CountParameters) return;
  // Lives until the function returns and so spans the plug-in call, during which the plug-in may
  // report back through OnAutomate.
  const THostChangeScope hostChange;
  HostObject->SetParameter(Index, Value >= 0.0f ? std::min(Value, 1.0f) : 0.0f);
}

std::string TEnginePluginVST2::GetParameterDisplay(int32_t Index) {
  if (!Working() || Index < 0 || Index >= HostObject->CountParameters) return std::string();
  std::string text = KavoUtils::Trim(HostObject->GetParameterDisplay(Index));
  const TEngineVST2HostParameters& parameters = HostObject->Parameters;
  // "-6.0" with the label "dB" gives "-6.0 dB". The list size is tested again because the check
  // above used CountParameters. An empty text gets no label and falls back to the base class's
  // display.
  if (!text.empty() && Index < static_cast<int32_t>(parameters.size()) &&
      !parameters[static_cast<size_t>(Index)].Label.empty())
    text += " " + parameters[static_cast<size_t>(Index)].Label;
  return text.empty() ? TEnginePluginExternal::GetParameterDisplay(Index) : text;
}

void TEnginePluginVST2::PrepareBuffers(int32_t Frames, int32_t ChannelCount, bool HaveInputs) {
  const auto inputs = static_cast<size_t>(std::max(0, HostObject->CountInputs));
  const auto outputs = static_cast<size_t>(std::max(0, HostObject->CountOutputs));
  if (InputPointers.size() < inputs) InputPointers.resize(inputs);
  if (OutputPointers.size() < outputs) OutputPointers.resize(outputs);
  // A slot without input buffers (an instrument's) hands the plug-in the silent input as well.
  if (static_cast<size_t>(ChannelCount) < std::max(inputs, outputs) || (!HaveInputs && inputs > 0)) {
    const auto frames = static_cast<size_t>(Frames);
    // The silence is zeroed because the plug-in reads it; the scratch buffer needs no such care,
    // as its content is thrown away.
    if (SilentInput.size() < frames) SilentInput.assign(frames, 0.0f);
    if (ScratchOutput.size() < frames) ScratchOutput.resize(frames);
  }
}

bool TEnginePluginVST2::Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                                int32_t SampleRate, int32_t, int32_t Tempo, int32_t TempoFraction,
                                int32_t ChannelCount) {
  const std::unique_lock<std::mutex> guard = StartBlock(Outputs != nullptr, SampleRate, SampleCount);
  if (!guard) return false;
  TEngineVST2Host& host = *HostObject;
  if (host.CountOutputs <= 0) return false;
  // Keeps the channel index within the slot's arrays, on which both lambdas below rely.
  ChannelCount = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(Outputs->size()));
  PrepareBuffers(SampleCount, ChannelCount, Inputs != nullptr);
  const int32_t inputs = std::max(0, host.CountInputs);
  const int32_t outputs = host.CountOutputs;
  Inputs = MonoSumInputs(Inputs, ChannelCount, SampleCount, inputs);
  const auto inputOf = [&](int32_t i) {
    return i < ChannelCount && Inputs ? (*Inputs)[static_cast<size_t>(i)] : SilentInput.data();
  };
  // All outputs beyond the slot's channels share one scratch buffer and overwrite or add to each
  // other there.
  const auto outputOf = [&](int32_t i) {
    return i < ChannelCount ? (*Outputs)[static_cast<size_t>(i)] : ScratchOutput.data();
  };
  const bool replacing = host.HasOption(CanReplacing);
  // An accumulating plug-in adds to its outputs.
  if (!replacing) {
    for (int32_t i = 0; i < outputs; ++i)
      std::memset(outputOf(i), 0, static_cast<size_t>(SampleCount) * sizeof(float));
  }
  try {
    // Events, tempo and transport are handed over once, ahead of the first piece, even when the
    // block is split.
    host.SendEvents();
    host.SetBPM(Tempo);
    // TempoFraction counts in 1/65536 of a beat per minute: 125 with 32768 gives 125.5.
    host.SetTransport(Tempo + TempoFraction / 65536.0, true);
    // The plug-in was set up for blocks of at most BlockSize frames: a longer block goes in pieces
    // until the main thread has reconfigured it.
    const int32_t piece = std::max(1, host.BlockSize);
    // With a BlockSize of 512, 1200 samples run as 512, 512 and 176, each piece with its pointers
    // moved on by done. The lower limit of 1 on piece keeps the loop advancing.
    for (int32_t done = 0; done < SampleCount; done += piece) {
      const int32_t frames = std::min(piece, SampleCount - done);
      float** in = nullptr;
      if (inputs > 0) {
        for (int32_t i = 0; i < inputs; ++i) InputPointers[static_cast<size_t>(i)] = inputOf(i) + done;
        in = InputPointers.data();
      }
      for (int32_t i = 0; i < outputs; ++i) OutputPointers[static_cast<size_t>(i)] = outputOf(i) + done;
      if (replacing)
        host.ProcessReplacing(in, OutputPointers.data(), frames);
      else
        host.Process(in, OutputPointers.data(), frames);
    }
  } catch (...) {
    MarkFailed("threw something back while it was working on the signal");
    return false;
  }
  FinishOutputBlock(Outputs, ChannelCount, SampleCount, outputs);
  return true;
}

void TEnginePluginVST2::MIDISend(const TEngineMIDIEvent& Event) {
  if (Working()) HostObject->AddMIDIEvent(Event);
}

// An instrument counts as a MIDI receiver even when the host's CanReceiveMIDI is not set.
bool TEnginePluginVST2::CanReceiveMIDI() { return Opened && (HostObject->CanReceiveMIDI || HostObject->IsInstrument); }

int32_t TEnginePluginVST2::LatencySamples() { return Opened ? HostObject->InitialDelay() : 0; }

void TEnginePluginVST2::LoadState(TKavoStream& Stream) {
  const THostChangeScope hostChange;
  if (Working()) HostObject->LoadConfig(&Stream);
}

void TEnginePluginVST2::SaveState(TKavoStream& Stream) {
  if (Working()) HostObject->SaveConfig(&Stream);
}

bool TEnginePluginVST2::HasEditor() { return Opened && HostObject->HasEditor(); }

bool TEnginePluginVST2::EditOpen() {
  if (!Opened) return false;
  MaskFloatingPointExceptions();
  return HostObject->EditorOpen();
}

void TEnginePluginVST2::EditClose() {
  if (Opened) HostObject->EditorClose();
}

void TEnginePluginVST2::Reconfigure(int32_t SampleRate, int32_t BlockSize) {
  TEngineVST2Host& host = *HostObject;
  host.Suspend();
  // A failed change resumes the plug-in before the exception goes on to the caller, so it is not
  // left suspended.
  try {
    host.SetBlockSizeAndSampleRate(BlockSize, SampleRate);
  } catch (...) {
    host.Resume();
    throw;
  }
  host.Resume();
}

void TEnginePluginVST2::IdleHost() {
  HostObject->Idle();
  HostObject->EditorIdle();
}

void RegisterVST2PluginHost() {
  RegisterExternalPluginHost(ExternalFormatVST2, [] { return std::make_unique<TEnginePluginVST2>(); });
}
