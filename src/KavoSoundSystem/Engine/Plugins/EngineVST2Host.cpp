/*
 * Loads a VST 2.x library, drives its effect through the dispatcher and answers the calls it makes
 * back. Open loads the library, checks the record, links it to the host object and, on request,
 * prepares programs, parameters and processing; Close undoes this in reverse and Unload clears
 * what is left. MIDI is queued by AddMIDIEvent and handed over in one block by SendEvents. The
 * static HostCallback finds its object through the effect's reserved field and a locked list of
 * live hosts, and leaves requests such as idle or changed pins in atomic flags for later polling.
 * Editor calls tie the plug-in's view to a window of EnginePluginWindow.
 */
#include "Engine/Plugins/EngineVST2Host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "Platform/DynamicLibrary.h"
#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginWindow.h"
#include "Engine/Plugins/EngineMIDIEvent.h"

using namespace VST2;

namespace {

// The live host objects; the callback accepts only a reserved field that names one of them.
std::mutex& VST2HostListLock() {
  // Built on first use, so a host object constructed during static initialisation still finds a
  // ready mutex. It is not recursive: code that holds it must not call InitVST, VST2HostIsLive or
  // into a plug-in.
  static std::mutex lock;
  return lock;
}
std::vector<const TEngineVST2Host*>*& VST2HostList() {
  // Stays null until InitVST and becomes null again after DoneVST, so users test it before they
  // search.
  static std::vector<const TEngineVST2Host*>* list = nullptr;
  return list;
}

// The routine handed to every plug-in.
THostCallback VST2HostCallbackRoutine = &TEngineVST2Host::HostCallback;

constexpr const char* VST2HostVendorText = "KavoTracker";
constexpr const char* VST2HostProductText = "KavoTracker";

// Compared whole and case-sensitively by audioMasterCanDo; a word that is not listed is answered
// with 0.
constexpr const char* VST2HostCanDoWords[] = {
    "sendVstEvent",      "sendVstEvents",      "sendVstMidiEvent", "sendVstMidiEvents",
    "receiveVstEvent",   "receiveVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvents",
    "sizeWindow",        "supplyIdle",         "openFileSelector", "closeFileSelector",
    "acceptIOChanges",   "reportConnectionChanges",
};

// Strips bytes below 33, meaning blanks and control characters, from both ends. The cast to
// unsigned keeps UTF-8 bytes, which are negative in a signed char, from counting as blanks. Text
// of blanks alone becomes empty.
std::string VST2Trim(const std::string& Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) < 33) --last;
  return Text.substr(first, last - first);
}

bool VST2IsFolder(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool VST2IsFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the final slash: "/p/synth.so" gives "/p/", and a name without a slash gives an empty
// string.
std::string VST2FileFolder(const std::string& Path) {
  const size_t cut = Path.find_last_of('/');
  return cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
}

// The file name without its folder and its last extension.
std::string VST2BareName(const std::string& Path) {
  // Trailing slashes go first, since a bundle path may end in one: "/p/Synth.vst/" gives "Synth".
  std::string name = Path;
  while (!name.empty() && name.back() == '/') name.pop_back();
  const size_t cut = name.find_last_of('/');
  if (cut != std::string::npos) name = name.substr(cut + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place does not start an extension, so ".so" stays ".so" and does not become
  // empty.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A stereo arrangement: "Left" and "Right", the other six speakers unnamed and undefined.
std::unique_ptr<TVSTSpeakerArrangement> VST2StereoArrangement() {
  // The caller owns the record and must keep it until the dispatcher call that receives its
  // address has returned.
  auto arrangement = std::make_unique<TVSTSpeakerArrangement>();
  std::memset(arrangement.get(), 0, sizeof(TVSTSpeakerArrangement));
  arrangement->Type = 1;
  arrangement->NumChannels = 2;
  std::strcpy(arrangement->Speakers[0].Name, "Left");
  arrangement->Speakers[0].Type = 1;
  std::strcpy(arrangement->Speakers[1].Name, "Right");
  arrangement->Speakers[1].Type = 2;
  for (int i = 2; i < 8; ++i) arrangement->Speakers[i].Type = 0x7FFFFFFF;
  return arrangement;
}

// The host object a callback belongs to: the effect's reserved field must name a live host that
// either holds this effect and is open, or holds none and is running the entry point.
TEngineVST2Host* VST2HostOfEffect(TEffect* Effect) {
  // The reserved field is matched against the live list before it is dereferenced, because a
  // plug-in may call with a record whose field is unset or names a destroyed host. Open fills that
  // field after the entry point has returned, so HostCallback needs answers that work without a
  // host.
  if (!Effect) return nullptr;
  auto* host = reinterpret_cast<TEngineVST2Host*>(Effect->Reserved1);
  if (!host || !VST2HostIsLive(host)) return nullptr;
  if (host->Effect == Effect && host->Active) return host;
  if (!host->Effect && host->Opening) return host;
  return nullptr;
}

void VST2CopyText(void* Target, const char* Text) {
  // The published size of these strings is 64 bytes.
  std::strncpy(static_cast<char*>(Target), Text, 63);
  // strncpy writes no terminator when the text has 63 or more characters.
  static_cast<char*>(Target)[63] = '\0';
}

}  // namespace

// --- Unit routines -----------------------------------------------------------------------------

void InitVST() {
  // Creates the list once; further calls change nothing, which lets every constructor call it.
  std::lock_guard<std::mutex> guard(VST2HostListLock());
  if (!VST2HostList()) VST2HostList() = new std::vector<const TEngineVST2Host*>();
}

// Hosts still alive are not destroyed, but their callbacks no longer find them. A host constructed
// later creates a new list.
void DoneVST() {
  std::lock_guard<std::mutex> guard(VST2HostListLock());
  delete VST2HostList();
  VST2HostList() = nullptr;
}

// Searches for the address alone and does not dereference it, so a stale or arbitrary pointer may
// be passed.
bool VST2HostIsLive(const TEngineVST2Host* Host) {
  std::lock_guard<std::mutex> guard(VST2HostListLock());
  const auto* list = VST2HostList();
  return list && std::find(list->begin(), list->end(), Host) != list->end();
}

// Turns a bundle folder into the library inside it. "/p/Synth.vst/" is tried as
// "/p/Synth.vst/Contents/MacOS/Synth", "/p/Synth.vst/Synth.so" and
// "/p/Synth.vst/Contents/x86_64-linux/Synth.so", and the first regular file wins. A path that is
// no folder, or a folder without a match, comes back unchanged, which leaves the refusal to Load.
std::string VST2LibraryOfBundle(const std::string& Path) {
  if (!VST2IsFolder(Path)) return Path;
  std::string folder = Path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string name = VST2BareName(folder);
  // The macOS bundle layout first, then the Linux ones (the library beside the folder's name).
  for (const std::string& candidate : {folder + "/Contents/MacOS/" + name, folder + "/" + name + ".so",
                                       folder + "/Contents/x86_64-linux/" + name + ".so"}) {
    if (VST2IsFile(candidate)) return candidate;
  }
  return Path;
}

// Blank texts count as absent, but the texts that are used go in untrimmed; the last trim touches
// just the ends of the whole title.
std::string VST2EditorTitle(const std::string& Vendor, const std::string& Product) {
  const std::string prefix = "VST 2.x - ";
  const bool hasVendor = !VST2Trim(Vendor).empty();
  const bool hasProduct = !VST2Trim(Product).empty();
  std::string title;
  if (hasVendor && hasProduct)
    title = prefix + Vendor + " - " + Product;
  else if (hasVendor)
    title = prefix + Vendor;
  else if (hasProduct)
    title = prefix + Product;
  else
    title = prefix + "Unknown";
  return VST2Trim(title);
}

// --- Creation ------------------------------------------------------------------------------------

TEngineVST2Host::TEngineVST2Host() : SampleRate(EngineCLAPHost::CLAPPluginInitializationSampleRate) {
  // Slots and block are allocated up front to keep small batches free of allocation. SendEvents
  // asks for about one and a half pointers per event, so the block first grows when the batch
  // reaches roughly two thirds of InitialEventSlots.
  EventSlots.resize(InitialEventSlots);
  EventsBlock.assign(VSTEventsHeaderSize + static_cast<size_t>(InitialEventSlots) * sizeof(void*) + 16, 0);
  // Must run before the guard below, because InitVST takes the same mutex itself.
  InitVST();
  std::lock_guard<std::mutex> guard(VST2HostListLock());
  VST2HostList()->push_back(this);
}

TEngineVST2Host::~TEngineVST2Host() {
  // The editor goes first, since closing it still needs the loaded effect. The host stays in the
  // live list through Close, so calls the plug-in makes while shutting down are still answered;
  // the mutex is taken after that because those calls lock it too.
  EditorClose();
  Close();
  FreeSysExCopies();
  std::lock_guard<std::mutex> guard(VST2HostListLock());
  if (auto* list = VST2HostList()) list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

// --- Loading -------------------------------------------------------------------------------------

void TEngineVST2Host::SetVSTFileName(const std::string& Path) {
  // Open loads from this name, so it has to be set beforehand.
  VSTFileName = Path;
  PluginFolder = VST2FileFolder(Path);
  // HostCallback gives plug-ins a pointer into this string, so a new assignment ends the validity
  // of pointers handed out earlier.
  DirectoryAnswer = PluginFolder;
}

bool TEngineVST2Host::GetEntryPoints(const std::string& LibraryPath) {
  // On a missing entry point the library stays open and the handle stays set; Load then calls
  // Unload, which closes it.
  LibraryHandle = Platform::DynamicLibraryOpen(LibraryPath);
  if (LibraryHandle == 0) return false;
  LibraryOwned = true;
  // The order matters: a library that exports several of these names is entered through the first
  // one found.
  for (const char* name : {"VSTPluginMain", "main_macho", "main"}) {
    if (void* symbol = Platform::DynamicLibrarySymbol(LibraryHandle, name)) {
      EntryPoint = reinterpret_cast<TEntryPoint>(symbol);
      return true;
    }
  }
  return false;
}

bool TEngineVST2Host::Load(const std::string& Path) {
  Unload();
  const std::string binary = VST2LibraryOfBundle(Path);
  if (!VST2IsFile(binary)) return false;
  // Taken from the given path, not from the library inside a bundle: "/p/Synth.vst" answers "/p/"
  // even when the code sits deeper.
  PluginFolder = VST2FileFolder(Path);
  DirectoryAnswer = PluginFolder;
  if (!GetEntryPoints(binary)) {
    Unload();
    return false;
  }
  // Marks the time in which the effect is not known yet, which VST2HostOfEffect accepts as a
  // second valid state.
  Opening = true;
  try {
    Effect = EntryPoint(VST2HostCallbackRoutine);
  } catch (...) {
    // An entry point that throws is treated like one that returns no effect.
    Effect = nullptr;
  }
  Opening = false;
  if (!Effect) {
    Unload();
    return false;
  }
  return true;
}

// Returns the object to its empty state without telling the plug-in; Close sends effClose first.
// The effect's code lives in the library, so neither Effect nor EntryPoint may be used once it is
// closed.
void TEngineVST2Host::Unload() {
  try {
    if (LibraryOwned && LibraryHandle != 0) Platform::DynamicLibraryClose(LibraryHandle);
  } catch (...) {
  }
  LibraryHandle = 0;
  LibraryOwned = false;
  EntryPoint = nullptr;
  Active = false;
  Processing = false;
  Effect = nullptr;
  // -1 stands for unknown, and the loops that run up to these counts then do nothing.
  CountInputs = CountOutputs = CountPrograms = CountParameters = Version = -1;
  UID.clear();
  CanBypass = false;
  EffectOptions = 0;
  Parameters.clear();
  ProgramNames.clear();
}

bool TEngineVST2Host::Open(bool ActivateFlag) {
  Unload();
  NeedIdle.store(0);
  IsInstrument = false;
  IsEditOpen = false;
  WantsMIDI = false;
  if (!Load(VSTFileName)) return false;
  try {
    // Checked before the first dispatcher call, because a record without the number is not an
    // effect and its pointers mean nothing.
    if (Effect->Magic != EffectMagic) {
      Unload();
      return false;
    }
    (void)Effect->UniqueID;
  } catch (...) {
    Unload();
    return false;
  }

  try {
    // Both assignments must precede the first call. SetSampleRate and SetBlockSize do nothing
    // while Active is false, and VST2HostOfEffect needs Active and Reserved1 to recognise
    // callbacks made during effOpen.
    Active = true;
    Effect->Reserved1 = reinterpret_cast<intptr_t>(this);
    // Rate and block size are sent ahead of effOpen, so the plug-in can already know them while it
    // opens.
    SetSampleRate(SampleRate);
    SetBlockSize(BlockSize);
    VSTDispatch(effOpen);
    // Only a plug-in that declares bypass gets the bypass call: some crash in it otherwise.
    CanBypass = CanDo("bypass") > 0;
    VSTVersion = GetVSTVersion();
    Version = Effect->Version;
    VSTCategory = GetPlugCategory();
    CountInputs = Effect->NumInputs;
    CountOutputs = Effect->NumOutputs;
    CountPrograms = Effect->NumPrograms;
    CountParameters = Effect->NumParams;
    // Unsigned, so the shifts bring in no sign bits. The highest byte becomes the first character:
    // 0x4B4C5756 reads "KLWV". UniqueIDValue reverses this.
    const uint32_t id = static_cast<uint32_t>(Effect->UniqueID);
    UID = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
           static_cast<char>(id)};
    if (UID == "Sntu" && EnginePluginWindow::ReleaseRenderContextHook) EnginePluginWindow::ReleaseRenderContextHook(500);

    // Maps the plug-in's flag bits to the host's own options. Flag is a mask, but Option is a bit
    // number that is shifted below, and EffectOptions has 16 bits, so option numbers must stay
    // under 16. HasEditor is written with its enum's name because the class has a member function
    // of that name.
    static constexpr struct {
      int32_t Flag;
      TEngineVST2HostEffectOption Option;
    } FlagOptions[] = {
        {effFlagsHasEditor, TEngineVST2HostEffectOption::HasEditor},       {effFlagsHasClip, HasClip},
        {effFlagsHasVu, HasVu},               {effFlagsCanMono, CanMono},
        {effFlagsCanReplacing, CanReplacing}, {effFlagsCanDoubleReplacing, CanDoubleReplacing},
        {effFlagsProgramChunks, ProgramChunks}, {effFlagsIsSynth, IsSynth},
        {effFlagsNoSoundInStop, NoSoundInStop}, {effFlagsExtIsAsync, ExtIsAsync},
        {effFlagsExtHasBuffer, ExtHasBuffer},
    };
    EffectOptions = 0;
    for (const auto& entry : FlagOptions)
      if (Effect->Flags & entry.Flag) EffectOptions |= static_cast<uint16_t>(1u << entry.Option);
    IsInstrument = HasOption(IsSynth);

    // Without the flag, the plug-in is opened and identified but not switched on, and its programs
    // and parameters are not read.
    if (ActivateFlag) {
      if (VSTVersion > 1) {
        if (UID != "CSI4") {
          // Both records live until the end of this block, past the call that uses them. The input
          // address travels in Value, the output address in Pointer.
          auto input = VST2StereoArrangement();
          auto output = VST2StereoArrangement();
          VSTDispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(input.get()), output.get());
        }
        TVSTPinProperties pin{};
        VSTDispatch(effGetInputProperties, 0, 0, &pin);
        // Cleared again so the second query does not start with the answer to the first.
        pin = TVSTPinProperties{};
        VSTDispatch(effGetOutputProperties, 0, 0, &pin);
        // Connects every pin with the value 1; Close sends the same calls with 0.
        for (int32_t i = 0; i < CountInputs; ++i) VSTDispatch(effConnectInput, i, 1);
        for (int32_t i = 0; i < CountOutputs; ++i) VSTDispatch(effConnectOutput, i, 1);
      }
      SetSampleRate(SampleRate);
      SetBlockSize(BlockSize);
      SetBPM(Tempo);
      if (CanBypass) SetBypass(false);
      if (CountPrograms > 0) {
        VSTDispatch(effBeginSetProgram);
        VSTDispatch(effEndSetProgram);
      }
      VSTDispatch(effSetProcessPrecision, 0, 0);
      SetSampleRate(SampleRate);
      // Comes after rate, block size and precision, so the plug-in is switched on with its final
      // settings.
      Resume();
      // These four identifiers get one extra off and on cycle. Suspend takes effect here because
      // the Resume above has set Processing.
      if (UID == "KLWV" || UID == "KLM1" || UID == "dfhe" || UID == "dfh2") {
        Suspend();
        Resume();
      }
      // Sized before the loop because SetProgram stores a name through RefreshProgramName, which
      // ignores an index beyond the list. A negative count gives an empty list.
      ProgramNames.assign(static_cast<size_t>(std::max(0, CountPrograms)), std::string());
      for (int32_t i = 0; i < CountPrograms; ++i) {
        // effGetProgramName returns the name of the current program, so each one has to be
        // selected to read its name.
        SetProgram(i);
        ProgramNames[static_cast<size_t>(i)] = GetProgramName();
      }
      // The loop ends on the last program, so the first is selected again before the parameters
      // are read.
      if (CountPrograms > 0) SetProgram(0);
      ReadParameters();
    }
    CanReceiveMIDI = CanDo("receiveVstMidiEvent") != 0;
    CanSendMIDI = CanDo("sendVstMidiEvent") != 0;
  } catch (...) {
  }
  return Active;
}

// Works even for a plug-in that does not describe its parameters: GetParameterProperties leaves a
// zeroed record, whose Flags of 0 select the defaults in each branch below.
void TEngineVST2Host::ReadParameters() {
  Parameters.assign(static_cast<size_t>(std::max(0, CountParameters)), TEngineVST2HostParameter{});
  for (int32_t i = 0; i < CountParameters; ++i) {
    TEngineVST2HostParameter& parameter = Parameters[static_cast<size_t>(i)];
    parameter.Name = GetParameterName(i);
    TVSTParameterProperties properties{};
    GetParameterProperties(i, properties);
    const int32_t flags = properties.Flags;
    parameter.Label = VST2Trim(GetParameterLabel(i));
    // -1 means that the plug-in gives no display position.
    parameter.DisplayIndex = flags & kVstParameterSupportsDisplayIndex ? properties.DisplayIndex : -1;
    if (flags & kVstParameterSupportsDisplayCategory) {
      // strnlen bounds the read, since a label that fills its 24 bytes has no terminator.
      parameter.CategoryLabel = VST2Trim(std::string(properties.CategoryLabel,
                                                     strnlen(properties.CategoryLabel, sizeof properties.CategoryLabel)));
      // Turns a count from 1 into an index from 0. A category of 0 becomes -1, the same as no
      // category.
      parameter.Category = properties.Category - 1;
    } else {
      parameter.CategoryLabel.clear();
      parameter.Category = -1;
    }
    parameter.Min = 0;
    parameter.Max = 100;
    if (flags & kVstParameterUsesIntegerMinMax) {
      parameter.Min = properties.MinInteger;
      parameter.Max = properties.MaxInteger;
    }
    // An empty or reversed range falls back as well: limits of 5 and 5 give 0 to 100, so the range
    // below is above zero.
    if (!(flags & kVstParameterUsesIntegerMinMax) || parameter.Min >= parameter.Max) {
      parameter.Min = 0;
      parameter.Max = 100;
    }
    // Subtracted as double, so that limits far apart cannot overflow an integer.
    const double range = static_cast<double>(parameter.Max) - parameter.Min;
    // Float steps are fractions of the whole range: 0.01 over 0 to 200 is a step of 2. They win
    // when a plug-in sets both step flags.
    if (flags & kVstParameterUsesFloatStep) {
      parameter.SmallStep = range * properties.SmallStepFloat;
      parameter.Step = range * properties.StepFloat;
      parameter.LargeStep = range * properties.LargeStepFloat;
    } else if (flags & kVstParameterUsesIntStep) {
      // Half the step rounded up, and at least 1: a step of 5 gives 3, a step of 0 or 1 gives 1.
      parameter.SmallStep = std::max(1, (properties.StepInteger + 1) / 2);
      parameter.Step = properties.StepInteger;
      parameter.LargeStep = properties.LargeStepInteger;
    } else {
      // Defaults for a plug-in without steps: over 0 to 100 they are 0.1, 1 and 10.
      parameter.SmallStep = range * 0.001;
      parameter.Step = range * 0.01;
      parameter.LargeStep = range * 0.1;
    }
    parameter.CanRamp = (flags & kVstParameterCanRamp) != 0;
    parameter.IsIntegerStep = (flags & kVstParameterUsesIntStep) != 0;
    parameter.IsSwitch = (flags & kVstParameterIsSwitch) != 0;
  }
}

// Disconnects the pins, switches the plug-in off and sends effClose last, since the effect may not
// be called afterwards. If the effect is not active, what remains is Unload.
void TEngineVST2Host::Close() {
  try {
    if (Active) {
      if (VSTVersion > 1) {
        for (int32_t i = 0; i < CountInputs; ++i) VSTDispatch(effConnectInput, i, 0);
        for (int32_t i = 0; i < CountOutputs; ++i) VSTDispatch(effConnectOutput, i, 0);
      }
      Suspend();
      VSTDispatch(effClose);
    }
    Unload();
  } catch (...) {
  }
  // Repeated because an exception above may have skipped the reset in Unload.
  Active = false;
}

void TEngineVST2Host::Activate(bool Flag) {
  if (Flag)
    Open(true);
  else
    Close();
}

// Sends the switch without touching Processing. Resume and Suspend keep that field in step, so
// they are the calls to use for starting and stopping.
void TEngineVST2Host::MainsChanged(bool Flag) {
  if (Active) VSTDispatch(effMainsChanged, 0, Flag ? 1 : 0);
}

// A plug-in is switched on and off in pairs: frameworks assert (DPF) or misbehave when switched
// on twice or off twice, so a repeated call changes nothing.
void TEngineVST2Host::Resume() {
  if (!Active || Processing) return;
  MainsChanged(true);
  VSTDispatch(effStartProcess);
  Processing = true;
}

// Close calls this for a plug-in that was opened without activation too; Processing is still false
// then, and nothing is sent.
void TEngineVST2Host::Suspend() {
  if (!Active || !Processing) return;
  MainsChanged(false);
  VSTDispatch(effStopProcess);
  Processing = false;
}

// While the host is not active neither the stored rate nor the plug-in changes. The rate travels
// in the float argument, the block size of the next method in Value.
void TEngineVST2Host::SetSampleRate(int32_t Rate) {
  if (!Active) return;
  SampleRate = Rate;
  VSTDispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(Rate));
}

void TEngineVST2Host::SetBlockSize(int32_t Size) {
  if (!Active) return;
  BlockSize = Size;
  VSTDispatch(effSetBlockSize, 0, Size);
}

void TEngineVST2Host::SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate) {
  // A plug-in that reports 2400 is below this limit and gets the two separate calls; the combined
  // opcode needs a reported version of 9216 or more.
  if (VSTVersion < 9216) {
    SetSampleRate(Rate);
    SetBlockSize(Size);
  } else {
    BlockSize = Size;
    SampleRate = Rate;
    VSTDispatch(effSetBlockSizeAndSampleRate, 0, Size, nullptr, static_cast<float>(Rate));
  }
}

// Prepares the record that audioMasterGetTime hands out. A tempo of zero or less becomes 125. The
// flags are replaced as a whole, 1282 while playing and 1280 when stopped; position fields stay as
// they are, and NanoSeconds is filled in when the plug-in asks.
void TEngineVST2Host::SetTransport(double TransportTempo, bool Playing) {
  TimeInfo.SampleRate = SampleRate;
  TimeInfo.Tempo = TransportTempo > 0.0 ? TransportTempo : 125.0;
  TimeInfo.Flags = kVstNanosValid | kVstTempoValid | (Playing ? kVstTransportPlaying : 0);
}

// Copies the counts from the effect record again, which is needed after the plug-in has changed
// its pins.
void TEngineVST2Host::UpdateIOInfos() {
  if (!Effect) return;
  CountInputs = Effect->NumInputs;
  CountOutputs = Effect->NumOutputs;
}

// Reports a change once: the exchange from 1 to 0 succeeds for a single caller per request, even
// if the plug-in raised the flag on another thread. The counts are not refreshed here;
// UpdateIOInfos does that.
bool TEngineVST2Host::CheckNewIOConfiguration() {
  int32_t expected = 1;
  return IOChanged.compare_exchange_strong(expected, 0);
}

// Queues a note-off for each key of each channel and then controllers 120 (all sound off), 123
// (all notes off) and 121 (reset controllers). That is 16 * (128 + 3) = 2096 events, and the
// plug-in receives them with the next SendEvents.
void TEngineVST2Host::Reset() {
  TEngineMIDIEvent event;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    // The low four bits carry the channel: channel 3 gives 0x83 here and 0xB3 for the controllers.
    event.Status = static_cast<uint8_t>(0x80 | channel);
    event.Data2 = 127;
    for (uint8_t key = 0; key < 128; ++key) {
      event.Data1 = key;
      AddMIDIEvent(event);
    }
    event.Status = static_cast<uint8_t>(0xB0 | channel);
    event.Data2 = 0;
    for (uint8_t controller : {120, 123, 121}) {
      event.Data1 = controller;
      AddMIDIEvent(event);
    }
  }
}

// --- MIDI ----------------------------------------------------------------------------------------

void TEngineVST2Host::AddMIDIEvent(const TEngineMIDIEvent& Event) {
  // Plug-ins below version 2 take no events, so nothing is queued that SendEvents would not
  // deliver.
  if (!Effect || VSTVersion < 2) return;
  // Grows by about half: a full list of 512 slots becomes 512 + 256 + 1 = 769. Growing may move
  // the slots, which is why SendEvents collects their addresses and not this method.
  if (EventCountValue >= static_cast<int32_t>(EventSlots.size()))
    EventSlots.resize(static_cast<size_t>(EventCountValue) + (static_cast<size_t>(EventCountValue) + 1) / 2 + 1);
  TEventSlot& slot = EventSlots[static_cast<size_t>(EventCountValue++)];
  std::memset(slot.Bytes, 0, sizeof slot.Bytes);
  // A negative time counts as the block's start, as for every other event consumer.
  const int32_t delta = std::max(0, Event.Time);
  // A SysEx status without data falls through to the short message branch.
  if (Event.Status == 0xF0 && Event.SysExLength() > 0) {
    // Copied because the caller's event may be gone before SendEvents runs; the record below
    // points at the copy, which lives until FreeSysExCopies.
    SysExCopies.emplace_back(Event.SysExData);
    TVSTMidiSysExEvent sysex{};
    sysex.Type = kVstSysExType;
    sysex.ByteSize = sizeof(TVSTMidiSysExEvent);
    sysex.DeltaFrames = delta;
    sysex.DumpBytes = Event.SysExLength();
    sysex.SysExDump = SysExCopies.back().data();
    // Bytes must hold the larger SysEx record of 48 bytes, not just the 32 of a MIDI event.
    std::memcpy(slot.Bytes, &sysex, sizeof sysex);
  } else {
    TVSTMidiEvent midi{};
    midi.Type = kVstMidiType;
    midi.ByteSize = 24;
    midi.DeltaFrames = delta;
    midi.MidiData[0] = Event.Status;
    midi.MidiData[1] = Event.Data1;
    midi.MidiData[2] = Event.Data2;
    midi.MidiData[3] = Event.Data3;
    std::memcpy(slot.Bytes, &midi, sizeof midi);
  }
}

void TEngineVST2Host::FreeSysExCopies() { SysExCopies.clear(); }

// Builds the pointer block over the queued slots and hands it over in one call. Slots and SysEx
// copies are reused or freed right afterwards, so the pointers are good for the length of that
// call.
void TEngineVST2Host::SendEvents() {
  if (!Effect || VSTVersion <= 1 || EventCountValue <= 0) return;
  const size_t count = static_cast<size_t>(EventCountValue);
  // Leaves spare room to avoid growing each time: three events need 16 + 3 * 8 = 40 bytes and ask
  // for (3 + 2) * 8 + 32 = 72.
  const size_t needed = (count + (count + 1) / 2) * sizeof(void*) + 32;
  // May move the buffer, so the pointers into it are taken below this line. The old content is not
  // needed, as header and list are rewritten.
  if (EventsBlock.size() < needed) EventsBlock.assign(needed, 0);
  std::memset(EventsBlock.data(), 0, VSTEventsHeaderSize);
  auto* block = reinterpret_cast<TVSTEvents*>(EventsBlock.data());
  block->NumEvents = EventCountValue;
  auto** pointers = reinterpret_cast<TVSTEvent**>(EventsBlock.data() + VSTEventsHeaderSize);
  bool ordered = true;
  for (size_t i = 0; i < count; ++i) {
    pointers[i] = reinterpret_cast<TVSTEvent*>(EventSlots[i].Bytes);
    if (i > 0 && pointers[i]->DeltaFrames < pointers[i - 1]->DeltaFrames) ordered = false;
  }
  // Events have to go out in order of time. The sort is stable because events on the same frame
  // must keep their order of arrival: a note-off followed by a note-on would otherwise swap. A
  // batch already in order skips it.
  if (!ordered)
    std::stable_sort(pointers, pointers + count,
                     [](const TVSTEvent* a, const TVSTEvent* b) { return a->DeltaFrames < b->DeltaFrames; });
  VSTDispatch(effProcessEvents, 0, 0, block);
  FreeSysExCopies();
  // The slots themselves stay allocated for the next batch.
  EventCountValue = 0;
}

// --- The effect's functions ------------------------------------------------------------------------

intptr_t TEngineVST2Host::VSTDispatch(int32_t Opcode, int32_t Index, intptr_t Value, void* Pointer, float Option) {
  if (!Effect || !Effect->Dispatcher) return 0;
  try {
    return static_cast<int32_t>(Effect->Dispatcher(Effect, Opcode, Index, Value, Pointer, Option));
  } catch (...) {
    return 0;
  }
}

// Goes straight to the plug-in's own routine, past VSTDispatch, so an exception thrown in there
// reaches the caller. The same holds for GetParameter and the three process calls.
void TEngineVST2Host::SetParameter(int32_t Index, float Value) {
  if (Effect && Effect->SetParameter) Effect->SetParameter(Effect, Index, Value);
}

float TEngineVST2Host::GetParameter(int32_t Index) {
  return Effect && Effect->GetParameter ? Effect->GetParameter(Effect, Index) : 0.0f;
}

// The accumulating call adds to what Outputs already holds, so the caller clears the buffers
// first; ProcessReplacing overwrites them. If the plug-in lacks the routine, the buffers stay
// untouched.
void TEngineVST2Host::Process(float** Inputs, float** Outputs, int32_t Frames) {
  if (Effect && Effect->Process) Effect->Process(Effect, Inputs, Outputs, Frames);
}

void TEngineVST2Host::ProcessReplacing(float** Inputs, float** Outputs, int32_t Frames) {
  if (Effect && Effect->ProcessReplacing) Effect->ProcessReplacing(Effect, Inputs, Outputs, Frames);
}

void TEngineVST2Host::ProcessDoubleReplacing(double** Inputs, double** Outputs, int32_t Frames) {
  if (Effect && Effect->ProcessDoubleReplacing) Effect->ProcessDoubleReplacing(Effect, Inputs, Outputs, Frames);
}

// A negative latency counts as none.
int32_t TEngineVST2Host::InitialDelay() const { return Effect ? std::max(0, Effect->InitialDelay) : 0; }

int32_t TEngineVST2Host::UniqueIDValue() const {
  // UID is empty until Open has read it, and the result is then 0.
  return UID.size() == 4 ? FourCharToLong(UID[0], UID[1], UID[2], UID[3]) : 0;
}

// --- Dispatcher wrappers -----------------------------------------------------------------------------

std::string TEngineVST2Host::QueryText(int32_t Opcode, int32_t Index, size_t Size) {
  std::vector<char> buffer(Size, '\0');
  VSTDispatch(Opcode, Index, 0, buffer.data());
  buffer.back() = '\0';
  return std::string(buffer.data(), strnlen(buffer.data(), Size));
}

// Index merely chooses where the name is stored. The name read is that of the current program, so
// the caller passes the index of that program.
void TEngineVST2Host::RefreshProgramName(int32_t Index) {
  if (Index >= 0 && Index < static_cast<int32_t>(ProgramNames.size()))
    ProgramNames[static_cast<size_t>(Index)] = GetProgramName();
}

void TEngineVST2Host::SetProgram(int32_t Index) {
  if (!Active) return;
  VSTDispatch(effSetProgram, 0, Index);
  // Remembered for audioMasterUpdateDisplay, which reads the name of this program again.
  ProgramIndexEx = Index;
  RefreshProgramName(Index);
}

int32_t TEngineVST2Host::GetProgram() {
  if (!Active) return -1;
  ProgramIndexEx = static_cast<int32_t>(VSTDispatch(effGetProgram));
  return ProgramIndexEx;
}

void TEngineVST2Host::SetProgramName(const std::string& Name) {
  // A copy, because the dispatcher takes a writable pointer.
  std::string text = Name;
  VSTDispatch(effSetProgramName, 0, 0, text.data());
}

std::string TEngineVST2Host::GetProgramName() { return QueryText(effGetProgramName, 0, ShortTextSize); }
std::string TEngineVST2Host::GetParameterLabel(int32_t Index) {
  return QueryText(effGetParamLabel, Index, ShortTextSize);
}
std::string TEngineVST2Host::GetParameterDisplay(int32_t Index) {
  return QueryText(effGetParamDisplay, Index, ShortTextSize);
}
std::string TEngineVST2Host::GetParameterName(int32_t Index) {
  return QueryText(effGetParamName, Index, ShortTextSize);
}

// Scales the integer level so that 32767 becomes 1.0; -1.0 means that no plug-in is active.
double TEngineVST2Host::GetVU() { return Active ? static_cast<double>(VSTDispatch(effGetVu)) / 32767.0 : -1.0; }

int32_t TEngineVST2Host::Identify() { return static_cast<int32_t>(VSTDispatch(effIdentify)); }

// The plug-in returns the address of its own memory through data, so the bytes are copied out
// before another call can change them. Index 1 asks for the single preset, 0 for the whole bank. A
// size of zero or less or a null address gives an empty vector.
std::vector<uint8_t> TEngineVST2Host::GetChunk(bool Preset) {
  void* data = nullptr;
  const intptr_t size = VSTDispatch(effGetChunk, Preset ? 1 : 0, 0, &data);
  if (size <= 0 || !data) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

void TEngineVST2Host::SetChunk(bool Preset, const uint8_t* Data, int32_t Size) {
  // The cast serves the dispatcher's signature; the size travels in Value.
  VSTDispatch(effSetChunk, Preset ? 1 : 0, Size, const_cast<uint8_t*>(Data));
}

bool TEngineVST2Host::CanBeAutomated(int32_t Index) { return VSTDispatch(effCanBeAutomated, Index) != 0; }

int32_t TEngineVST2Host::GetPlugCategory() {
  return Active ? static_cast<int32_t>(VSTDispatch(effGetPlugCategory)) : -1;
}

void TEngineVST2Host::SetBypass(bool Flag) {
  if (CanBypass) VSTDispatch(effSetBypass, 0, Flag ? 1 : 0);
}

std::string TEngineVST2Host::GetEffectName() {
  std::vector<char> buffer(LongTextSize, '\0');
  // QueryText is not used here because a result of 0 means that there is no name, whatever the
  // buffer holds.
  if (VSTDispatch(effGetEffectName, 0, 0, buffer.data()) == 0) return std::string();
  buffer.back() = '\0';
  return std::string(buffer.data());
}

std::string TEngineVST2Host::GetErrorText() { return QueryText(effGetErrorText, 0, LongTextSize); }

std::string TEngineVST2Host::GetVendorString() {
  const std::string text = QueryText(effGetVendorString, 0, LongTextSize);
  // Trimming decides whether the text is blank; a text that is not blank is returned as the
  // plug-in wrote it.
  return VST2Trim(text).empty() ? "Unknown" : text;
}

std::string TEngineVST2Host::GetProductString() {
  const std::string text = QueryText(effGetProductString, 0, LongTextSize);
  // A plug-in without a product name goes by its file name: "/p/Synth.so" gives "Synth".
  return VST2Trim(text).empty() ? VST2BareName(VSTFileName) : text;
}

int32_t TEngineVST2Host::GetVendorVersion() {
  return Active ? static_cast<int32_t>(VSTDispatch(effGetVendorVersion)) : -1;
}

int32_t TEngineVST2Host::CanDo(const std::string& Text) {
  std::string text = Text;
  return static_cast<int32_t>(VSTDispatch(effCanDo, 0, 0, text.data()));
}

int32_t TEngineVST2Host::GetTailSize() { return Active ? static_cast<int32_t>(VSTDispatch(effGetTailSize)) : -1; }

// Meant to be called repeatedly. The request that a callback left in NeedIdle stays up until the
// plug-in answers effIdle with 0, so one that returns nonzero is called again next time.
void TEngineVST2Host::Idle() {
  if (NeedIdle.load() == 0) return;
  if (VSTDispatch(effIdle) == 0) {
    int32_t expected = 1;
    NeedIdle.compare_exchange_strong(expected, 0);
  }
}

bool TEngineVST2Host::GetParameterProperties(int32_t Index, TVSTParameterProperties& Properties) {
  // Cleared before anything else, so the caller reads zero flags even when the host is inactive or
  // the plug-in fills in nothing.
  std::memset(&Properties, 0, sizeof Properties);
  if (!Active) return false;
  return VSTDispatch(effGetParameterProperties, Index, 0, &Properties) != 0;
}

// Inactive gives -1 and a plug-in that does not know the opcode gives 0. Both fail the tests for
// version 2.
int32_t TEngineVST2Host::GetVSTVersion() { return Active ? static_cast<int32_t>(VSTDispatch(effGetVstVersion)) : -1; }

// --- Editor ----------------------------------------------------------------------------------------

TERect TEngineVST2Host::EditGetRect() {
  // The plug-in stores the address of its own rectangle here, which is copied on return. Without
  // one, the result is all zero and EditorOpen falls back to a default size.
  TERect* rect = nullptr;
  VSTDispatch(effEditGetRect, 0, 0, &rect);
  return rect ? *rect : TERect{};
}

bool TEngineVST2Host::EditOpen(void* Parent) {
  IsEditOpen = VSTDispatch(effEditOpen, 0, 0, Parent) > 0;
  return IsEditOpen;
}

void TEngineVST2Host::EditClose() {
  // ShowEdit sets EditorParent after a successful open, so this is the sign that the plug-in still
  // has to be told. Closing twice sends nothing the second time.
  if (EditorParent) {
    VSTDispatch(effEditClose);
    if (OnEditorClosing) OnEditorClosing();
  }
  EditorParent = nullptr;
  IsEditOpen = false;
}

TERect TEngineVST2Host::ShowEdit(void* Parent, bool& Opened) {
  if (IsEditOpen) EditClose();
  Opened = EditOpen(Parent);
  if (!Opened) return TERect{};
  EditorParent = Parent;
  // Asked again after opening, because the size may differ from the one reported before the view
  // existed.
  const TERect rect = EditGetRect();
  EditIdle();
  return rect;
}

void TEngineVST2Host::EditIdle() { VSTDispatch(effEditIdle); }

std::string TEngineVST2Host::EditorTitle() { return VST2EditorTitle(GetVendorString(), GetProductString()); }

bool TEngineVST2Host::EditorOpen() {
  // One window per host: a second call brings the existing one forward and counts as success.
  if (EditorWindow != 0) return EnginePluginWindow::Raise(EditorWindow), true;
  if (!Active || !HasEditor() || !EnginePluginWindow::CanOpen()) return false;
  TERect rect = EditGetRect();
  int32_t width = rect.Right - rect.Left;
  int32_t height = rect.Bottom - rect.Top;
  // A plug-in may not know its size until its view exists. An empty rectangle therefore opens 640
  // by 480, and the size is corrected below.
  if (width < 16 || height < 16) {
    width = 640;
    height = 480;
  }
  const int32_t window = EnginePluginWindow::Open(EditorTitle(), width, height);
  if (window == 0) return false;
  // Stored before ShowEdit, whose idle call can already make the plug-in ask for a new size;
  // SizeWindow refuses that without a window.
  EditorWindow = window;
  bool opened = false;
  rect = ShowEdit(reinterpret_cast<void*>(static_cast<uintptr_t>(EnginePluginWindow::NativeHandle(window))), opened);
  if (!opened) {
    EnginePluginWindow::Close(window);
    EditorWindow = 0;
    return false;
  }
  width = rect.Right - rect.Left;
  height = rect.Bottom - rect.Top;
  // A size under 16 in either direction is ignored, and the window keeps the one it was opened
  // with.
  if (width >= 16 && height >= 16) EnginePluginWindow::SetSize(window, width, height);
  return true;
}

// The plug-in closes its view while the parent window still exists, and the window goes
// afterwards, even if that call throws. Without a window nothing happens, so the destructor can
// call this at any time.
void TEngineVST2Host::EditorClose() {
  if (EditorWindow == 0) return;
  try {
    EditClose();
  } catch (...) {
  }
  EnginePluginWindow::Close(EditorWindow);
  EditorWindow = 0;
  if (OnEditorClosed) OnEditorClosed();
}

// Has to be called regularly while the editor is shown. It drives the plug-in's drawing and also
// notices that the window has been closed, which then closes the plug-in's side.
void TEngineVST2Host::EditorIdle() {
  if (EditorWindow == 0) return;
  if (EnginePluginWindow::IsClosed(EditorWindow)) {
    EditorClose();
    return;
  }
  EditIdle();
}

bool TEngineVST2Host::SizeWindow(int32_t Width, int32_t Height) {
  // Refuses until effEditOpen has returned success, so a request made from inside that call is
  // answered with 0.
  return IsEditOpen && EditorWindow != 0 && EnginePluginWindow::SetSize(EditorWindow, Width, Height);
}

// --- Host callback ---------------------------------------------------------------------------------

intptr_t TEngineVST2Host::HostCallback(TEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value, void* Pointer,
                                       float) {
  // Exceptions from the host's own handlers must not unwind into the plug-in's code.
  try {
    TEngineVST2Host* host = VST2HostOfEffect(Effect);
    switch (Opcode) {
      case audioMasterAutomate:
        // The plug-in tells of a value it changed itself; the value is its own already.
        if (host && host->OnAutomate) host->OnAutomate();
        return 0;
      // Answered without a host, because a plug-in may ask for the version from its entry point,
      // before it has an effect to pass.
      case audioMasterVersion: return 2400;
      // Calls back into the plug-in while it is still inside its own call.
      case audioMasterCurrentId: return host ? host->Identify() : 0;
      case audioMasterIdle:
        if (host) {
          host->NeedIdle.store(1);
          if (host->IsEditOpen) host->EditIdle();
        }
        return 0;
      case audioMasterPinConnected:
        if (!host) return 1;
        // 0 means connected. With two outputs, Value 1 and Index 1 give 0, and Index 2 gives 1.
        // During effOpen the counts are still -1, so each pin is reported as not connected.
        return Index < (Value != 0 ? host->CountOutputs : host->CountInputs) ? 0 : 1;
      case audioMasterWantMidi:
        if (!host) return 0;
        host->WantsMIDI = true;
        return 1;
      case audioMasterGetTime: {
        if (!host) return 0;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Counted in whole milliseconds and scaled, so the value moves in steps of 1,000,000.
        host->TimeInfo.NanoSeconds =
            static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) * 1000000.0;
        // The address of a member, not a copy: the plug-in reads it directly, and the next request
        // or SetTransport changes it in place.
        return reinterpret_cast<intptr_t>(&host->TimeInfo);
      }
      case audioMasterProcessEvents: {
        if (!host || !Pointer) return 0;
        const auto* events = static_cast<const TVSTEvents*>(Pointer);
        // Reached by offset because the Events member is declared with two entries, while the
        // plug-in may pass more.
        auto* const* list = reinterpret_cast<TVSTEvent* const*>(reinterpret_cast<const uint8_t*>(events) +
                                                                VSTEventsHeaderSize);
        for (int32_t i = 0; i < events->NumEvents; ++i) {
          const TVSTEvent* event = list[i];
          if (!event) continue;
          TEngineMIDIEvent out;
          out.Time = event->DeltaFrames;
          if (event->Type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const TVSTMidiEvent*>(event);
            out.Status = midi->MidiData[0];
            out.Data1 = midi->MidiData[1];
            out.Data2 = midi->MidiData[2];
          } else if (event->Type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const TVSTMidiSysExEvent*>(event);
            if (!sysex->SysExDump || sysex->DumpBytes <= 0) continue;
            out.Status = 0xF0;
            // Copied, since the dump belongs to the plug-in and is promised just for this call.
            out.SysExData.assign(sysex->SysExDump, sysex->SysExDump + sysex->DumpBytes);
          } else {
            continue;
          }
          // Runs inside the callback, on whichever thread the plug-in called from, once per usable
          // event. Null entries, empty dumps and other event types have been skipped above.
          if (host->OnMIDISend) host->OnMIDISend(out);
        }
        return 1;
      }
      // The unit is a ten-thousandth of a beat per minute, so the default of 125 is answered as
      // 1250000.
      case audioMasterTempoAt: return host ? static_cast<intptr_t>(host->Tempo) * 10000 : 1250000;
      case audioMasterGetNumAutomatableParameters: return host ? host->CountParameters : 0;
      case audioMasterIOChanged:
        if (!host) return 0;
        // The counts are left alone here, as the call may come in the middle of processing. The
        // flag waits for CheckNewIOConfiguration.
        host->IOChanged.store(1);
        return 1;
      case audioMasterNeedIdle:
        if (host) host->NeedIdle.store(1);
        return 0;
      // Index carries the width and Value the height.
      case audioMasterSizeWindow: return host && host->SizeWindow(Index, static_cast<int32_t>(Value)) ? 1 : 0;
      case audioMasterGetSampleRate:
        return host ? host->SampleRate : EngineCLAPHost::CLAPPluginInitializationSampleRate;
      case audioMasterGetBlockSize: return host ? host->BlockSize : 512;
      case audioMasterWillReplaceOrAccumulate: return host && host->HasOption(CanReplacing) ? 1 : 0;
      // kVstProcessLevelOffline while a render to a file runs, kVstProcessLevelRealtime otherwise.
      case audioMasterGetCurrentProcessLevel: return host && host->Offline.load() ? 4 : 2;
      case audioMasterGetAutomationState: return 4;
      case audioMasterGetInputSpeakerArrangement: return host ? host->SampleRate : 0;
      case audioMasterGetVendorString:
        if (!Pointer) return 0;
        VST2CopyText(Pointer, VST2HostVendorText);
        return 1;
      case audioMasterGetProductString:
        if (!Pointer) return 0;
        VST2CopyText(Pointer, VST2HostProductText);
        return 1;
      case audioMasterCanDo: {
        if (!Pointer) return 0;
        const char* word = static_cast<const char*>(Pointer);
        for (const char* known : VST2HostCanDoWords)
          if (std::strcmp(word, known) == 0) return 1;
        return 0;
      }
      case audioMasterGetLanguage: return 1;
      case audioMasterGetDirectory: {
        if (!host) return 0;
        // Static, because the plug-in receives its address and may read it after the callback has
        // returned.
        static const char Empty[1] = {'\0'};
        return reinterpret_cast<intptr_t>(host->DirectoryAnswer.empty() ? Empty : host->DirectoryAnswer.c_str());
      }
      case audioMasterUpdateDisplay:
        // The refreshed name is that of the program last selected or queried; without an editor
        // window the notice is ignored.
        if (host && host->EditorWindow != 0) host->RefreshProgramName(host->ProgramIndexEx);
        return 0;
      case audioMasterCanDoubleReplacing: return host && host->HasOption(CanDoubleReplacing) ? 1 : 0;
      default: return 0;
    }
  } catch (...) {
    return 0;
  }
}
