/*
 * Runs one class of a VST3 file behind the slot's common interface and keeps parameter traffic
 * apart by thread. Opening resolves a bundle to its library, scans it, picks a class and fills the
 * Values cache before Opened is set. On the plug-in main thread parameter calls go straight to the
 * host. Elsewhere reads come from Values, while writes are queued for the processor and also noted
 * in ControllerChanges, which IdleHost later passes to the controller. Process holds the lock from
 * StartBlock for the whole block; ControllerChangesLock guards just the list of noted changes.
 */
#include "Engine/Plugins/EnginePluginVST3.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Engine/Plugins/EngineVST3HostObjects.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

// A path that is not a folder comes back as it is. For the folder "/p/Foo.vst3/" the component is
// "Foo", and "Contents/x86_64-linux/Foo.so" is tried before "Contents/MacOS/Foo". If neither is a
// regular file, the folder path itself is returned.
std::string VST3LibraryOfBundle(const std::string& Path) {
  // With an error code the file system queries answer false on failure instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(Path, error)) return Path;
  std::string folder = Path;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const size_t slash = folder.find_last_of("/\\");
  std::string component = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // Only the last extension is cut, so "My.Synth.vst3" looks for "My.Synth". Trailing slashes had
  // to go first, or the name after the last slash would be empty.
  const size_t dot = component.rfind('.');
  if (dot != std::string::npos) component.resize(dot);
  const std::string base = Path.back() == '/' ? Path : Path + "/";
  for (const std::string& candidate :
       {base + "Contents/x86_64-linux/" + component + ".so", base + "Contents/MacOS/" + component})
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  return Path;
}

// A subcategory "Instrument" decides it, whatever its case or surrounding blanks. Without one, a
// class with audio outputs but no audio inputs still counts as an instrument.
bool VST3ClassIsInstrument(const TEngineVST3Host::TPluginClass& Class) {
  for (const std::string& sub : Class.SubCategories)
    if (KavoUtils::UpperCase(KavoUtils::Trim(sub)) == "INSTRUMENT") return true;
  return Class.CountAudioInChannels == 0 && Class.CountAudioOutChannels > 0;
}

// Process hands over float buffers through PrepareBuffer32, so the host is held to 32-bit samples
// from the start.
TEnginePluginVST3::TEnginePluginVST3() { HostObject->Force32Bit = true; }

TEnginePluginVST3::~TEnginePluginVST3() { Close(); }

bool TEnginePluginVST3::Open(const std::string& PluginPath) { return OpenByIdent(PluginPath, std::string()); }

// Returns false with OpenFailure filled when no class is found or the chosen one does not open; a
// call while a plug-in is open returns false without touching it. Exceptions from the scan or the
// open are treated as a refusal.
bool TEnginePluginVST3::OpenByIdent(const std::string& PluginPath, const std::string& WantedIdent) {
  MaskFloatingPointExceptions();
  if (Opened) return false;
  const std::string library = VST3LibraryOfBundle(PluginPath);
  TEngineVST3Host::TPluginClasses classes;
  std::string refusal;
  try {
    classes = TEngineVST3Host::Scan(library, &refusal);
  } catch (...) {
    classes.clear();
  }
  if (classes.empty()) {
    OpenFailure = DiagnoseOpenFailure(library, {"GetPluginFactory"},
                                      refusal.empty() ? "no audio class of the file opens" : refusal);
    return false;
  }
  // The first class is the fallback: an empty ident, or one that matches no class, opens class 0.
  // Only the wanted ident is upper-cased, so the match relies on VST3ClassIdent giving upper case.
  size_t choice = 0;
  if (!WantedIdent.empty()) {
    const std::string wanted = KavoUtils::UpperCase(WantedIdent);
    for (size_t i = 0; i < classes.size(); ++i)
      if (EngineVST3Host::VST3ClassIdent(classes[i].ClassID) == wanted) {
        choice = i;
        break;
      }
  }
  TEngineVST3Host& host = *HostObject;
  bool opened = false;
  try {
    opened = host.Open(library, classes[choice].ClassID);
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    OpenFailure = host.Refusal.empty() ? "the plug-in refused to open" : host.Refusal;
    return false;
  }
  // Keeps the path as the caller gave it, which for a bundle is the folder and not the library
  // found inside.
  Path = PluginPath;
  Ident = EngineVST3Host::VST3ClassIdent(classes[choice].ClassID);
  Format = ExternalFormatVST3;
  ClassIndex = static_cast<int32_t>(choice);
  Name = host.ProductName;
  Vendor = host.VendorName;
  Version = host.Version;
  IsInstrument = VST3ClassIsInstrument(classes[choice]);
  // Filled before Opened is set, so that a read from another thread finds the plug-in's real
  // values and not blanks.
  Values.Reset(host.Parameters.size());
  for (size_t i = 0; i < host.Parameters.size(); ++i)
    Values.Set(static_cast<int32_t>(i), static_cast<float>(std::clamp(host.GetParameter(host.Parameters[i].ID), 0.0, 1.0)));
  host.OnOwnChange = [this] { NoteOwnChange(); };
  StartHost();
  // Only now may the audio side process it.
  Opened = true;
  return true;
}

void TEnginePluginVST3::Close() {
  {
    // Noted changes carry parameter IDs of this plug-in and must not reach one opened later. The
    // lock is released before CloseHost starts.
    std::lock_guard<std::mutex> guard(ControllerChangesLock);
    ControllerChanges.clear();
  }
  CloseHost([](TEngineVST3Host& Host) {
    Host.Suspend();
    Host.Close();
  });
}

// Gives null while closed or when the index is outside either the count or the list. The pointer
// leads into the host's own list, so it must not be kept beyond a change of that list.
const TEngineVST3HostParameter* TEnginePluginVST3::Parameter(int32_t Index) const {
  const std::vector<TEngineVST3HostParameter>& parameters = HostObject->Parameters;
  if (!Opened || Index < 0 || Index >= HostObject->CountParameters || Index >= static_cast<int32_t>(parameters.size()))
    return nullptr;
  return &parameters[static_cast<size_t>(Index)];
}

int32_t TEnginePluginVST3::ParameterCount() { return Opened ? HostObject->CountParameters : 0; }

TEnginePluginExternalParameter TEnginePluginVST3::ParameterInfo(int32_t Index) {
  const TEngineVST3HostParameter* parameter = Parameter(Index);
  if (!parameter) return {};
  return {parameter->Name, parameter->Units};
}

float TEnginePluginVST3::GetParameter(int32_t Index) {
  const TEngineVST3HostParameter* parameter = Parameter(Index);
  if (!parameter) return 0.0f;
  // Off the main thread the plug-in is not asked; the answer is the last value stored by opening,
  // a main-thread read or SetParameter.
  if (!OnPluginMainThread()) return Values.Get(Index);
  const auto value = static_cast<float>(std::clamp(HostObject->GetParameter(parameter->ID), 0.0, 1.0));
  Values.Set(Index, value);
  return value;
}

// The cache is updated on either thread, so a read right after the write sees the new value. On
// the main thread the host takes the change at once; elsewhere it goes both to the processor's
// queue and to the list for the controller.
void TEnginePluginVST3::SetParameter(int32_t Index, float Value) {
  const TEngineVST3HostParameter* parameter = Parameter(Index);
  if (!parameter) return;
  const double value = std::clamp(static_cast<double>(Value), 0.0, 1.0);
  Values.Set(Index, static_cast<float>(value));
  if (OnPluginMainThread()) {
    const THostChangeScope hostChange;
    HostObject->SetParameter(parameter->ID, value);
    return;
  }
  HostObject->QueueParameterPoint(parameter->ID, value);
  std::lock_guard<std::mutex> guard(ControllerChangesLock);
  // One entry per parameter, the latest value winning: 0.2 and then 0.7 before the next idle call
  // leaves only 0.7 for the controller.
  for (TControllerChange& change : ControllerChanges)
    if (change.ID == parameter->ID) {
      change.Value = value;
      return;
    }
  ControllerChanges.push_back({parameter->ID, value});
}

std::string TEnginePluginVST3::GetParameterDisplay(int32_t Index) {
  const TEngineVST3HostParameter* parameter = Parameter(Index);
  if (!parameter || !HostObject->Controller) return std::string();
  if (!OnPluginMainThread()) return TEnginePluginExternal::GetParameterDisplay(Index);
  // Starts zeroed, so a plug-in that writes nothing yields an empty text and the base class's
  // display is used instead.
  VST3::String128 text{};
  HostObject->Controller->getParamStringByValue(static_cast<VST3::ParamID>(parameter->ID),
                                                HostObject->GetParameter(parameter->ID), text);
  const std::string display = KavoUtils::Trim(EngineVST3Host::VST3Text16(text, 128));
  return display.empty() ? TEnginePluginExternal::GetParameterDisplay(Index) : display;
}

bool TEnginePluginVST3::Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                                int32_t SampleRate, int32_t, int32_t Tempo, int32_t TempoFraction,
                                int32_t ChannelCount) {
  const std::unique_lock<std::mutex> guard = StartBlock(Outputs != nullptr, SampleRate, SampleCount);
  if (!guard) return false;
  TEngineVST3Host& host = *HostObject;
  ChannelCount = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(Outputs->size()));
  Inputs = MonoSumInputs(Inputs, ChannelCount, SampleCount,
                         host.InputBuses.empty() ? 0 : host.InputBuses[0].numChannels);
  // Both pointer lists grow together, so the size of the first speaks for the second.
  if (static_cast<int32_t>(InputPointers.size()) < ChannelCount) {
    InputPointers.resize(static_cast<size_t>(ChannelCount));
    OutputPointers.resize(static_cast<size_t>(ChannelCount));
  }
  for (int32_t c = 0; c < ChannelCount; ++c) {
    // A slot without inputs passes null pointers here, one for each channel.
    InputPointers[static_cast<size_t>(c)] = Inputs ? (*Inputs)[static_cast<size_t>(c)] : nullptr;
    OutputPointers[static_cast<size_t>(c)] = (*Outputs)[static_cast<size_t>(c)];
  }
  try {
    host.SetTransport(static_cast<float>(Tempo + TempoFraction / 65536.0f), true);
    host.SendEvents();
    // The buffers must be in place before FillProcessData runs, which is told only the number of
    // frames.
    host.PrepareBuffer32(InputPointers.data(), ChannelCount, OutputPointers.data(), ChannelCount);
    host.FillProcessData(SampleCount);
  } catch (...) {
    MarkFailed("threw something back while it was working on the signal");
    return false;
  }
  FinishOutputBlock(Outputs, ChannelCount, SampleCount, host.CountAudioOutChannels);
  return true;
}

void TEnginePluginVST3::MIDISend(const TEngineMIDIEvent& Event) {
  if (Working()) HostObject->AddMIDIEvent(&Event);
}

// IsInstrument is this wrapper's own verdict from VST3ClassIsInstrument, so an instrument accepts
// notes even if the host reports no event input.
bool TEnginePluginVST3::CanReceiveMIDI() { return Opened && (HostObject->CanReceiveEvents || IsInstrument); }

int32_t TEnginePluginVST3::LatencySamples() { return Opened ? HostObject->GetLatencySamples() : 0; }

void TEnginePluginVST3::LoadState(TKavoStream& Stream) {
  if (!Working()) return;
  try {
    const THostChangeScope hostChange;
    HostObject->LoadState(Stream);
  } catch (...) {
    // A damaged state must not cost the song that holds it: the plug-in keeps the state it has.
    MarkWarning("The stored state of " + Name + " could not be read");
  }
}

void TEnginePluginVST3::SaveState(TKavoStream& Stream) {
  if (Working()) HostObject->SaveState(Stream);
}

bool TEnginePluginVST3::HasEditor() { return Opened && HostObject->HasEditor; }

bool TEnginePluginVST3::EditOpen() {
  MaskFloatingPointExceptions();
  return Opened && HostObject->EditOpen();
}

void TEnginePluginVST3::EditClose() {
  if (Opened) HostObject->EditClose();
}

void TEnginePluginVST3::SetOfflineRendering(bool Offline) {
  if (!Working() || Failed()) return;
  // Held across the mode switch, so it cannot overlap other work done under ConfigureLock.
  std::lock_guard<std::mutex> guard(ConfigureLock);
  try {
    HostObject->SetProcessMode(Offline ? VST3::kOffline : VST3::kRealtime);
  } catch (...) {
    MarkFailed("threw something back beside the signal");
  }
}

void TEnginePluginVST3::Reconfigure(int32_t SampleRate, int32_t BlockSize) {
  // The host takes the block size first, the reverse of this method's order; both are plain
  // integers, so a swap would compile unnoticed.
  HostObject->SetBlockSizeAndSampleRate(BlockSize, SampleRate);
}

void TEnginePluginVST3::IdleHost() {
  TEngineVST3Host& host = *HostObject;
  std::vector<TControllerChange> changes;
  {
    std::lock_guard<std::mutex> guard(ControllerChangesLock);
    // Swapping empties the shared list under a brief lock, so the controller is called without it
    // and a SetParameter on another thread does not wait for the plug-in.
    changes.swap(ControllerChanges);
  }
  // The processor had these values with its next block already: the controller follows.
  {
    // Ends before host.Idle, so it covers only the values passed on here and not what the plug-in
    // does while idling.
    const THostChangeScope hostChange;
    for (const TControllerChange& change : changes)
      if (host.Controller) host.Controller->setParamNormalized(static_cast<VST3::ParamID>(change.ID), change.Value);
  }
  host.Idle();
}

// Tells of points still queued for the processor; changes noted for the controller do not count.
bool TEnginePluginVST3::ParametersWaiting() { return Working() && !Failed() && HostObject->ParameterPointsQueued(); }

void RegisterVST3PluginHost() {
  // The factory makes a fresh, unopened wrapper on each call.
  RegisterExternalPluginHost(ExternalFormatVST3, [] { return std::make_unique<TEnginePluginVST3>(); });
}
