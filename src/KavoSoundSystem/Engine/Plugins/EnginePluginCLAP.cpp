/*
 * Runs one CLAP plug-in behind the external plug-in interface, translating between the slot's 0..1
 * parameter values and the plug-in's own ranges. Opening picks a class of the file, fills the
 * value store and starts the host; blocks then go through Process. A set value counts as waiting
 * until a block or a flush has handed it over: each set is stamped from a rising counter, and the
 * counter reading taken before a handover is published after it. Reads use those stamps to choose
 * between the plug-in's answer and the stored value.
 */
#include "Engine/Plugins/EnginePluginCLAP.h"

#include <algorithm>

#include "KavoUtils/KavoStream.h"

TEnginePluginCLAP::~TEnginePluginCLAP() { Close(); }

bool TEnginePluginCLAP::Open(const std::string& PluginPath) { return OpenByIdent(PluginPath, std::string()); }

// Answers false on an object that is already open, leaving it as it is. The identity fields are
// filled only once the host has opened, so a failed attempt changes none of them and leaves its
// reason in OpenFailure.
bool TEnginePluginCLAP::OpenByIdent(const std::string& PluginPath, const std::string& WantedIdent) {
  MaskFloatingPointExceptions();
  if (Opened) return false;
  TEngineCLAPHost::TPluginClasses classes;
  try {
    classes = TEngineCLAPHost::Scan(PluginPath);
  } catch (...) {
    classes.clear();
  }
  if (classes.empty()) {
    OpenFailure = DiagnoseOpenFailure(PluginPath, {"clap_entry"}, "no plug-in of the file opens");
    return false;
  }
  // An ident the file does not hold falls back to the first class: with classes A and B, wanting B
  // gives index 1, wanting C gives 0. Ident later records the class really opened, not the one
  // wanted.
  size_t index = 0;
  if (!WantedIdent.empty()) {
    const auto match = std::find_if(classes.begin(), classes.end(),
                                    [&](const TEngineCLAPHost::TPluginClass& Class) { return Class.ID == WantedIdent; });
    if (match != classes.end()) index = static_cast<size_t>(match - classes.begin());
  }
  TEngineCLAPHost& host = *HostObject;
  bool opened = false;
  try {
    opened = host.Open(PluginPath, classes[index].ID);
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    OpenFailure = "the plug-in refused to open";
    return false;
  }
  Path = PluginPath;
  Ident = classes[index].ID;
  Format = ExternalFormatCLAP;
  ClassIndex = static_cast<int32_t>(index);
  Name = host.Name;
  Vendor = host.Vendor;
  Version = host.Version;
  // Has to precede the reading loop below: ParameterCount and Parameter answer 0 and null while
  // this is false.
  Opened = true;
  IsInstrument = host.CountAudioInChannels == 0 && host.CountAudioOutChannels >= 1;
  Values.Reset(host.ParameterInformations.size());
  // All stamps start at 0, equal to TakenCount, so every parameter counts as taken and its first
  // read asks the plug-in.
  SetStamps = std::make_unique<std::atomic<uint64_t>[]>(host.ParameterInformations.size());
  SetCount = TakenCount = 0;
  // What the plug-in tells of its own changes is what other threads read of it, and a change of
  // the song; a meter's value (a parameter the host cannot set) is neither.
  host.OnParameterValue = [this](uint32_t ID, double Value) {
    const int64_t index = HostObject->ParameterIndexOfID(ID);
    const TCLAPParameterInfo* parameter = Parameter(static_cast<int32_t>(index));
    // The 64-bit index is tested besides the pointer, because the narrowing cast above could turn
    // an index that is too large into a valid one.
    if (index < 0 || index > INT32_MAX || !parameter || (parameter->Flags & CLAPParamIsReadonly) != 0) return;
    // With a range of 20 to 120, a value of 45 becomes 25 / 100 = 0.25. An empty range skips the
    // division by zero and leaves the raw value to the clamp.
    if (parameter->MinValue < parameter->MaxValue)
      Value = (Value - parameter->MinValue) / (parameter->MaxValue - parameter->MinValue);
    Values.Set(static_cast<int32_t>(index), static_cast<float>(std::clamp(Value, 0.0, 1.0)));
    NoteOwnChange();
  };
  host.OnStateDirty = [this] { NoteOwnChange(); };
  // Read for the side effect: GetParameter stores what the plug-in answers in Values, which is
  // where other threads read from.
  for (int32_t i = 0; i < ParameterCount(); ++i) GetParameter(i);
  StartHost();
  return true;
}

void TEnginePluginCLAP::Close() {
  // The host is closed even when its suspend throws.
  CloseHost([](TEngineCLAPHost& Host) {
    try {
      Host.Suspend();
    } catch (...) {
    }
    Host.Close();
  });
}

// The bounds check the other parameter methods rely on: null when closed or out of range. The
// pointer refers into the host's own list, so do not keep it across a change of that list.
const TCLAPParameterInfo* TEnginePluginCLAP::Parameter(int32_t Index) const {
  const auto& parameters = HostObject->ParameterInformations;
  if (!Opened || Index < 0 || static_cast<size_t>(Index) >= parameters.size()) return nullptr;
  return &parameters[static_cast<size_t>(Index)];
}

int32_t TEnginePluginCLAP::ParameterCount() {
  return Opened ? static_cast<int32_t>(HostObject->ParameterInformations.size()) : 0;
}

TEnginePluginExternalParameter TEnginePluginCLAP::ParameterInfo(int32_t Index) {
  const TCLAPParameterInfo* parameter = Parameter(Index);
  return parameter ? TEnginePluginExternalParameter{parameter->Name, parameter->Module}
                   : TEnginePluginExternalParameter{};
}

// The plug-in is asked only on its main thread and only when it has taken the last value set here.
// Otherwise the stored value is returned, so a value just set does not appear to jump back until
// the next block.
float TEnginePluginCLAP::GetParameter(int32_t Index) {
  const TCLAPParameterInfo* parameter = Parameter(Index);
  if (!parameter || !Working()) return 0.0f;
  if (!OnPluginMainThread() || !TakenByPlugin(Index)) return Values.Get(Index);
  double value = HostObject->GetParameter(parameter->ID);
  if (parameter->MinValue < parameter->MaxValue)
    value = (value - parameter->MinValue) / (parameter->MaxValue - parameter->MinValue);
  const auto normalised = static_cast<float>(std::clamp(value, 0.0, 1.0));
  Values.Set(Index, normalised);
  return normalised;
}

void TEnginePluginCLAP::SetParameter(int32_t Index, float Value) {
  const TCLAPParameterInfo* parameter = Parameter(Index);
  if (!parameter || !Working()) return;
  const double normalised = std::clamp(static_cast<double>(Value), 0.0, 1.0);
  Values.Set(Index, static_cast<float>(normalised));
  // Stamped after the value is stored, so a reader that sees the new stamp also finds the new
  // value.
  SetStamps[static_cast<size_t>(Index)].store(++SetCount);
  HostObject->SetParameter(parameter->ID,
                           parameter->MinValue + normalised * (parameter->MaxValue - parameter->MinValue));
}

// Away from the plug-in's main thread, or when the plug-in gives no text, the base class supplies
// the text.
std::string TEnginePluginCLAP::GetParameterDisplay(int32_t Index) {
  const TCLAPParameterInfo* parameter = Parameter(Index);
  if (!parameter || !Working()) return std::string();
  if (!OnPluginMainThread()) return TEnginePluginExternal::GetParameterDisplay(Index);
  // A value set here that the plug-in has not taken in yet is shown as set, in the plug-in's words.
  const double value = TakenByPlugin(Index) ? HostObject->GetParameter(parameter->ID)
                                            : parameter->MinValue + static_cast<double>(Values.Get(Index)) *
                                                                        (parameter->MaxValue - parameter->MinValue);
  std::string text = HostObject->ParameterValueText(parameter->ID, value);
  return text.empty() ? TEnginePluginExternal::GetParameterDisplay(Index) : text;
}

bool TEnginePluginCLAP::Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                                int32_t SampleRate, int32_t, int32_t Tempo, int32_t TempoFraction,
                                int32_t ChannelCount) {
  // The guard is held until return. Without it the block is refused and the outputs stay
  // untouched.
  const std::unique_lock<std::mutex> guard = StartBlock(true, SampleRate, SampleCount);
  if (!guard) return false;
  TEngineCLAPHost& host = *HostObject;
  ChannelCount = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(TChannelBuffers().size()));
  Inputs = MonoSumInputs(Inputs, ChannelCount, SampleCount,
                         host.InputBuffers.empty() ? 0 : static_cast<int32_t>(host.InputBuffers[0].ChannelCount));
  // The ports' channels take the slot's channels in order; the ones beyond get silence or scratch.
  int32_t position = 0;
  // The position runs on across ports: with two stereo ports and three slot channels, port 0 gets
  // channels 0 and 1, port 1 gets channel 2 and null.
  for (size_t p = 0; p < host.InputBuffers.size(); ++p) {
    for (size_t c = 0; c < host.InputBuffers[p].ChannelCount; ++c, ++position)
      host.ConnectInputChannel(p, c, Inputs && position < ChannelCount ? (*Inputs)[static_cast<size_t>(position)] : nullptr);
  }
  position = 0;
  for (size_t p = 0; p < host.OutputBuffers.size(); ++p) {
    for (size_t c = 0; c < host.OutputBuffers[p].ChannelCount; ++c, ++position)
      host.ConnectOutputChannel(p, c,
                                Outputs && position < ChannelCount ? (*Outputs)[static_cast<size_t>(position)] : nullptr);
  }
  // Read before the events go out: a value set during the block gets a higher stamp and stays
  // waiting. Read afterwards, the count could cover a value the block never carried.
  const uint64_t taking = SetCount.load();
  // Cleared before the block, so that an editor change marked while it runs still asks for another
  // one.
  EditorUsed.store(false);
  try {
    // The fraction counts 65536ths: tempo 125 with fraction 32768 gives 125.5.
    host.SetTransport(Tempo + TempoFraction / 65536.0, true);
    host.SendEvents();
    host.FillProcessData(SampleCount);
  } catch (...) {
    MarkFailed("threw something back while it was working on the signal");
    return false;
  }
  // Reached only when nothing was thrown; after a failure the values set remain marked as waiting.
  TakenCount.store(taking);
  FinishOutputBlock(Outputs, ChannelCount, SampleCount, host.CountAudioOutChannels);
  return true;
}

void TEnginePluginCLAP::MIDISend(const TEngineMIDIEvent& Event) {
  if (Working()) HostObject->AddMIDIEvent(Event, -1);
}

// A plug-in classed as an instrument by its channels gets MIDI even if the host does not report
// that it can.
bool TEnginePluginCLAP::CanReceiveMIDI() { return Opened && (HostObject->CanReceiveMIDI || IsInstrument); }

int32_t TEnginePluginCLAP::LatencySamples() { return Opened ? HostObject->GetLatencySamples() : 0; }

bool TEnginePluginCLAP::ParametersWaiting() {
  return Working() && !Failed() && (HostObject->FlushRequested.load() || HostObject->ParameterEventsQueued());
}

// Hands over waiting parameters without a block. It does not wait for ConfigureLock: if the lock
// is held, or the host's flush declines, it answers false and TakenCount stays, so the values
// still count as waiting.
bool TEnginePluginCLAP::TakeParameters() {
  MaskFloatingPointExceptions();
  std::unique_lock<std::mutex> guard(ConfigureLock, std::try_to_lock);
  if (!guard.owns_lock() || Failed() || !Working()) return false;
  const uint64_t taking = SetCount.load();
  try {
    if (!HostObject->Flush()) return false;
    TakenCount.store(taking);
    return true;
  } catch (...) {
    MarkFailed("threw something back while it took in its parameters");
    return false;
  }
}

// True while the editor window is open, and after it closes until the next block clears the mark.
bool TEnginePluginCLAP::EditorChangesMayWait() {
  if (!Working() || Failed()) return false;
  if (HostObject->Window != 0) EditorUsed.store(true);
  return EditorUsed.load();
}

// If two sets give parameters 3 and 5 the stamps 1 and 2, and a block read the count at 1, then 3
// is taken and 5 still waits.
bool TEnginePluginCLAP::TakenByPlugin(int32_t Index) const {
  return SetStamps[static_cast<size_t>(Index)].load() <= TakenCount.load();
}

// A plug-in without the state extension keeps its parameter values in the song instead.
void TEnginePluginCLAP::LoadState(TKavoStream& Stream) {
  if (!Working()) return;
  if (HostObject->HasOwnState())
    HostObject->LoadState(Stream);
  else
    LoadParameterValues(Stream);
}

void TEnginePluginCLAP::SaveState(TKavoStream& Stream) {
  if (!Working()) return;
  // Must be the same test as in LoadState, since no marker is written here to tell the two formats
  // apart.
  if (HostObject->HasOwnState())
    HostObject->SaveState(Stream);
  else
    SaveParameterValues(Stream);
}

bool TEnginePluginCLAP::HasEditor() { return Opened && HostObject->HasEditor; }

bool TEnginePluginCLAP::EditOpen() {
  if (!Opened) return false;
  MaskFloatingPointExceptions();
  const bool opened = HostObject->EditOpen();
  if (opened) EditorUsed.store(true);
  return opened;
}

// The window is checked before the host closes it, as the mark depends on it still being there.
void TEnginePluginCLAP::EditClose() {
  if (!Opened) return;
  // What was turned last may still wait for a block.
  if (HostObject->Window != 0) EditorUsed.store(true);
  HostObject->EditClose();
}

void TEnginePluginCLAP::Reconfigure(int32_t SampleRate, int32_t BlockSize) {
  // The block size only grows: at 512, a request for 256 keeps 512 and one for 1024 raises it. The
  // sample rate is passed on as given.
  HostObject->SetBlockSizeAndSampleRate(std::max(HostObject->BlockSize, BlockSize), SampleRate);
}

void TEnginePluginCLAP::IdleHost() {
  // A window the user closed meanwhile may leave its last change waiting for a block.
  if (HostObject->Window != 0) EditorUsed.store(true);
  HostObject->Idle();
}

void RegisterCLAPPluginHost() {
  // The factory makes an unopened wrapper; the file is loaded only by Open or OpenByIdent.
  RegisterExternalPluginHost(ExternalFormatCLAP, [] { return std::make_unique<TEnginePluginCLAP>(); });
}
