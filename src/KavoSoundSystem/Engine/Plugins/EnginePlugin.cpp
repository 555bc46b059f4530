/*
 * Runs one plug-in slot, which holds either a QXP unit or an external plug-in behind a wrapper.
 * Opening tries QXP first and the wrapper second, then snapshots the configuration. For each
 * block, Process delivers the queued MIDI and the audio: a QXP unit is called directly with the
 * caller's buffers, while an external plug-in gets fixed-size blocks through its process thread,
 * which delays the signal by one such block. A QXP unit must have been given a sample rate before
 * MIDI reaches it. CallableExternal decides whether an external plug-in may be called at the
 * moment.
 */
#include "Engine/Plugins/EnginePlugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Platform/Clock.h"

namespace {

// The steady clock the slot times its blocks by, in milliseconds.
int64_t SlotClockMS() { return static_cast<int64_t>(Platform::SystemClock().Milliseconds()); }

// Asks twice: the first call has no buffer and yields the length, the second fills a string of
// that length. A length of zero or less gives an empty text, and anything beyond Limit is cut off
// afterwards.
std::string FetchParameterText(PQXPPlugin Plugin, TQXPParameterTextProc Proc, int32_t Number, size_t Limit) {
  int32_t length = 0;
  Proc(Plugin, Number, nullptr, &length);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  Proc(Plugin, Number, text.data(), &length);
  if (text.size() > Limit) text.resize(Limit);
  return text;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The text after the last "\", "/" or ":".
std::string ExtractFileName(const std::string& Path) {
  // The base of the reverse iterator is the position just after the separator, so "a/b.clap" gives
  // "b.clap". With no separator it is the beginning, and the whole path is returned.
  const auto it = std::find_if(Path.rbegin(), Path.rend(), IsPathSeparator);
  return std::string(it.base(), Path.end());
}

// The extension with its dot, from the last "." that no path separator follows; upper-cased.
std::string UpperFileExtension(const std::string& Path) {
  // Walks backwards and stops at the first separator, so "dir/plug.clap" gives ".CLAP" while
  // "dir.x/plug" gives an empty text. The test comes before the decrement, so the unsigned index
  // is not used after wrapping.
  for (size_t i = Path.size(); i-- > 0;) {
    if (IsPathSeparator(Path[i])) break;
    if (Path[i] == '.') {
      std::string extension = Path.substr(i);
      for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return extension;
    }
  }
  return std::string();
}

// A 32-bit length read from a blob, bounded by the bytes left in the stream.
int32_t ReadBoundedLength(TKavoStream& Stream) {
  // A stored value of 0x80000000 or more turns negative here and is clamped to 0; a stored 100
  // with 40 bytes left becomes 40.
  const int32_t length = static_cast<int32_t>(Stream.ReadDWord());
  const int32_t left = std::max(0, Stream.Size() - Stream.Position());
  return std::clamp(length, 0, left);
}

}  // namespace

TEnginePlugin::TEnginePlugin() : QXPHost(std::make_unique<TEngineQXP>()) { Clear(); }

TEnginePlugin::~TEnginePlugin() { Clear(); }

// Returns the slot to empty and closes what it holds. HeldOff, OpenFailure, the dry settings and
// both stored configurations are left alone, so a slot that was kept off stays so and can still
// write its configuration back.
void TEnginePlugin::Clear() {
  BlockSize = SampleRate = ChannelCount = Tempo = TempoFraction = 0;
  HeldEvents.Clear();
  ParameterCount = 0;
  Code = 0;
  Parameters.clear();
  Name.clear();
  FileName.clear();
  if (Active) {
    if (QXPHost->Active) QXPHost->Close();
    // A plug-in given up inside a block is neither closed nor freed: its thread may still run in it.
    // Nor is one while plug-in calls are held (a copy of the process writing the song, which may
    // free the graph's plug-ins): its own threads are not there to close it with.
    if ((ProcessThread && ProcessThread->Abandoned()) || ExternalPluginCallsHeld())
      AbandonExternalPlugin(std::move(External), std::move(ProcessThread));
    // The process thread was built on the plug-in object, so it has to end before that object is
    // destroyed.
    ProcessThread.reset();
    if (External) {
      // Its destructor closes the plug-in.
      const TPluginCallMark mark(&External->CrashName);
      External.reset();
    }
    Kind = eptNone;
    Active = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Opening

bool TEnginePlugin::Init(const std::string& PluginFileName) { return InitByIdent(PluginFileName, std::string()); }

// Shared by library files and built-in units: a library comes with a name and no create function,
// a built-in unit the other way round. The host is given its callback, name and create function
// before Open. If it does not come up, the slot stays inactive with Name and FileName empty.
bool TEnginePlugin::OpenQXPHost(const std::string& LibraryName, TQXPCreateInstance CreateFunction, bool FromLibrary) {
  if (Active) Clear();
  Code = 0;
  Name.clear();
  FileName.clear();
  DryAmount = 0.0f;
  DryOn = false;
  QXPHost->OnMIDIOut = OnMIDIOut;
  QXPHost->FileName = LibraryName;
  QXPHost->CreateInstance = CreateFunction;
  QXPHost->Open();
  if (!QXPHost->Active || !QXPHost->Plugin) return false;

  PQXPPlugin plugin = QXPHost->Plugin;
  if (FromLibrary) FileName = LibraryName;
  Code = static_cast<int32_t>(plugin->GetPluginCode(plugin));
  Name = FetchQXPText(plugin, plugin->GetPluginName);
  // A unit that reports no name is shown under its file name; a built-in one has no file and keeps
  // the empty name.
  if (Name.empty() && FromLibrary) Name = ExtractFileName(LibraryName);
  // A negative count is taken as 0, so the conversion to size_t below cannot become a huge
  // allocation.
  ParameterCount = std::max(0, plugin->GetParameterCount(plugin));
  Parameters.assign(static_cast<size_t>(ParameterCount), TEnginePluginParameter{});
  for (int32_t i = 0; i < ParameterCount; ++i) {
    TEnginePluginParameter& parameter = Parameters[static_cast<size_t>(i)];
    parameter.Name = FetchParameterText(plugin, plugin->GetParameterName, i, MaxParameterText);
    parameter.UnitName = FetchParameterText(plugin, plugin->GetParameterUnitName, i, MaxParameterText);
    plugin->GetParameterMinMax(plugin, i, &parameter.Min, &parameter.Max);
  }
  IsInstrument = QXPHost->IsInstrument;
  Active = true;
  Kind = eptQXP;
  // Lets the host make the unit's present state the one ResetConfig returns to. The callback holds
  // this slot's address, so the slot must not move while the host can call it.
  QXPHost->StoreConfig = [this] { StoreConfig(); };
  return true;
}

bool TEnginePlugin::InitQXP(const std::string& PluginFileName) {
  if (!OpenQXPHost(PluginFileName, nullptr, true)) return false;
  // The latency is taken over at once and flagged as changed. InitQXPInternal does not do this;
  // there UpdateConfig picks the value up as soon as it differs from the slot's.
  Latency = QXPHost->Plugin->Latency;
  LatencyChanged = true;
  return true;
}

bool TEnginePlugin::InitQXPInternal(TQXPCreateInstance CreateFunction) {
  return OpenQXPHost(std::string(), CreateFunction, false);
}

bool TEnginePlugin::InitExternal(const std::string& PluginFileName, const std::string& Ident) {
  // An existing wrapper is not replaced: the slot has to be cleared first, which OpenQXPHost does
  // for an active slot when InitByIdent tries the file as QXP.
  if (External) return false;
  OpenFailure.clear();
  External = CreateExternalPluginWrapper(UpperFileExtension(PluginFileName));
  if (!External) {
    OpenFailure = "no plug-in standard of this program uses the file's extension";
    return false;
  }
  // A crash while it opens names its file; once open, its name.
  External->CrashName.Set(ExtractFileName(PluginFileName), PluginFileName, Ident);
  const TPluginCallMark mark(&External->CrashName);
  bool opened = false;
  try {
    opened = External->OpenByIdent(PluginFileName, Ident);
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    // The reason lives in the wrapper, so it is copied out before the wrapper is destroyed.
    OpenFailure = External->OpenFailure;
    External.reset();
    return false;
  }
  FileName = PluginFileName;
  Name = External->Name.empty() ? PluginFileName : External->Name;
  External->CrashName.Set(Name, PluginFileName, External->Ident);
  Code = 0;
  ParameterCount = std::max(0, External->ParameterCount());
  Parameters.assign(static_cast<size_t>(ParameterCount), TEnginePluginParameter{});
  for (int32_t i = 0; i < ParameterCount; ++i) {
    const TEnginePluginExternalParameter info = External->ParameterInfo(i);
    TEnginePluginParameter& parameter = Parameters[static_cast<size_t>(i)];
    parameter.Name = info.Name.substr(0, MaxParameterText);
    parameter.UnitName = info.UnitName.substr(0, MaxParameterText);
    // The range is set to 0..1000 for each external parameter instead of being read from the
    // plug-in's parameter info.
    parameter.Min = 0;
    parameter.Max = 1000;
  }
  IsInstrument = External->IsInstrument;
  // The fixed-block buffering adds one block to the plug-in's own delay: a plug-in reporting 64
  // samples gives 64 + ExternalPluginBlockFrames.
  Latency = External->LatencySamples() + ExternalPluginBlockFrames;
  ProcessThread = std::make_unique<TEnginePluginProcessThread>(*External);
  // One allocation holds a block for all 16 channels one after the other, channel c starting at c
  // * ExternalPluginBlockFrames. It is made here so that ProcessExternal need not allocate these
  // buffers; Process and LearnLatency take an empty ExternalInput to mean that the slot is not set
  // up.
  ExternalInput.assign(static_cast<size_t>(ExternalPluginBlockFrames) * TChannelBuffers().size(), 0.0f);
  ExternalOutput.assign(ExternalInput.size(), 0.0f);
  ClearExternalBlocks();
  Active = true;
  Kind = eptExternal;
  return true;
}

void TEnginePlugin::KeepOff(const std::string& PluginFileName, const std::string& Why) {
  // Clear empties Name and FileName, so it has to run before they are set below.
  if (Active) Clear();
  HeldOff = true;
  OpenFailure = Why;
  Name = FileName = PluginFileName;
  MIDIManager.Clear();
}

// Takes the snapshot that ResetConfig loads. For an external plug-in SaveConfig renews KeptConfig
// on the way, so there is a blob to write back if the plug-in later cannot be called.
void TEnginePlugin::CaptureStoredConfig() {
  StoredConfig.Clear();
  SaveConfig(&StoredConfig);
}

// Opens the file in the first standard that accepts it and returns whether the slot is active.
// Exceptions end here as a false result. A file nobody could open still leaves its path in Name
// and FileName, so the slot keeps naming the missing plug-in.
bool TEnginePlugin::InitByIdent(const std::string& PluginFileName, const std::string& Ident) {
  try {
    Latency = 0;
    // A plug-in that crashed the program is not even loaded (its library's start-up may be what
    // crashes): the slot stays empty with the file's name and keeps the configuration it is given.
    // A slot kept off already stays as it is.
    if (!HeldOff && PluginHeldOff(PluginFileName, Ident)) KeepOff(PluginFileName, PluginHeldOffReason);
    if (HeldOff) return false;
    // Going first, this also clears an active slot and so removes an old wrapper, which would make
    // InitExternal refuse.
    InitQXP(PluginFileName);
    if (!Active) InitExternal(PluginFileName, Ident);
    if (!Active) Name = PluginFileName;
    FileName = PluginFileName;
    if (Active) CaptureStoredConfig();
    // Forgets the program, bank and bend range sent to the previous plug-in; otherwise they would
    // count as unchanged and not be sent to the new one.
    MIDIManager.Clear();
  } catch (...) {
    return false;
  }
  return Active;
}

bool TEnginePlugin::InitInternal(TQXPCreateInstance CreateFunction) {
  // A null create function is turned away before the slot is touched, so a plug-in already open
  // stays open.
  if (!CreateFunction) return false;
  try {
    InitQXPInternal(CreateFunction);
    if (!Active) Name.clear();
    FileName.clear();
    if (Active) CaptureStoredConfig();
    MIDIManager.Clear();
  } catch (...) {
    return false;
  }
  return Active;
}

// ---------------------------------------------------------------------------------------------
// Identity of an external plug-in

std::string TEnginePlugin::ExternalIdent() const {
  // The identity getters need the wrapper to exist but not to be callable, so a plug-in that hangs
  // can still be identified. Other kinds of slot give an empty text or 0.
  return Kind == eptExternal && External ? External->Ident : std::string();
}
std::string TEnginePlugin::ExternalVendor() const {
  return Kind == eptExternal && External ? External->Vendor : std::string();
}
std::string TEnginePlugin::ExternalVersion() const {
  return Kind == eptExternal && External ? External->Version : std::string();
}
int32_t TEnginePlugin::ExternalFormat() const { return Kind == eptExternal && External ? External->Format : 0; }
int32_t TEnginePlugin::ExternalClassIndex() const {
  return Kind == eptExternal && External ? External->ClassIndex : 0;
}

// ---------------------------------------------------------------------------------------------
// Parameters

float TEnginePlugin::GetParameter(int32_t Index) {
  if (!Active) return 0.0f;
  // The wrapper is asked for through CallableExternal, and a plug-in that may not be called reads
  // as 0. The mark then gets a null name.
  if (Kind == eptExternal) {
    TEnginePluginExternal* plugin = CallableExternal();
    const TPluginCallMark mark(plugin ? &plugin->CrashName : nullptr);
    return plugin ? plugin->GetParameter(Index) : 0.0f;
  }
  if (!InternalLoaded()) return 0.0f;
  float value = 0.0f;
  QXPHost->Plugin->GetParameter(QXPHost->Plugin, Index, &value);
  return value;
}

void TEnginePlugin::SetParameter(int32_t Index, float Value) {
  if (!Active) return;
  if (Kind == eptExternal) {
    // A change meant for a plug-in that may not be called is dropped here; it is not kept for
    // later.
    if (TEnginePluginExternal* plugin = CallableExternal()) {
      const TPluginCallMark mark(&plugin->CrashName);
      plugin->SetParameter(Index, Value);
    }
  } else if (InternalLoaded()) {
    QXPHost->Plugin->SetParameter(QXPHost->Plugin, Index, Value);
  }
}

std::string TEnginePlugin::GetParameterDisplay(int32_t Index) {
  if (!Active) return std::string();
  if (Kind == eptExternal) {
    TEnginePluginExternal* plugin = CallableExternal();
    const TPluginCallMark mark(plugin ? &plugin->CrashName : nullptr);
    return plugin ? plugin->GetParameterDisplay(Index) : std::string();
  }
  if (!InternalLoaded()) return std::string();
  // The display text is not cut, unlike the names and units fetched on opening, which end at
  // MaxParameterText.
  return FetchParameterText(QXPHost->Plugin, QXPHost->Plugin->GetParameterDisplay, Index, SIZE_MAX);
}

uint8_t TEnginePlugin::GetZxxParameter(uint8_t Index) {
  if (!InternalLoaded()) return 0;
  // A unit may hold values outside 0..1: the result is kept within a byte instead of wrapping.
  const int32_t rounded = EngineFunctions::RoundSingle(GetParameter(Index) * 127.0f);
  // A parameter value of 1.0 gives 127, 3.0 gives 381 and is held at 255, and -1.0 gives -127 and
  // is held at 0.
  return static_cast<uint8_t>(std::clamp(rounded, 0, 255));
}

void TEnginePlugin::SetZxxParameter(uint8_t Index, uint8_t Value) {
  // The inverse scale of GetZxxParameter: 127 becomes 1.0, and a byte above it exceeds 1.0, 254
  // giving 2.0. External plug-ins are not reached this way.
  if (InternalLoaded()) SetParameter(Index, static_cast<float>(Value) / 127.0f);
}

// ---------------------------------------------------------------------------------------------
// MIDI

void TEnginePlugin::MIDISend(const TEngineMIDIEvent& Event) {
  // Counted before any check, so events for an inactive slot are included.
  ++MIDIEventCount;
  if (!Active) return;
  if (Kind == eptExternal) {
    if (TEnginePluginExternal* plugin = CallableExternal()) plugin->MIDISend(Event);
  } else if (InternalLoaded()) {
    // A rate of 0 means UpdateConfig has not set the unit up yet. The event is copied,
    // system-exclusive data included, because the caller's event may be gone by the time
    // MIDIEventListSend delivers it.
    if (SampleRate == 0) {
      HeldEvents.AddEvent(0, 0, 0, 0)->Assign(Event);
      return;
    }
    QXPHost->MIDISend(Event);
  }
}

void TEnginePlugin::MIDIEventListSend() {
  // Events held back before the unit had a rate go out ahead of the new ones, which keeps their
  // order. They go to the host directly, as MIDISend has already counted them.
  if (HeldEvents.Count() > 0 && SampleRate != 0 && InternalLoaded()) {
    for (int32_t i = 0; i < HeldEvents.Count(); ++i)
      if (const TEngineMIDIEvent* event = HeldEvents.GetItem(i)) QXPHost->MIDISend(*event);
    HeldEvents.Clear();
  }
  TEngineMIDIEventList& events = MIDIManager.Events;
  events.Sort();
  for (int32_t i = 0; i < events.Count(); ++i) {
    if (const TEngineMIDIEvent* event = events.GetItem(i)) MIDISend(*event);
  }
  // The list can be emptied even if the unit still has no rate, because MIDISend has put copies
  // into HeldEvents by then.
  events.Clear();
}

// ---------------------------------------------------------------------------------------------
// Configuration

void TEnginePlugin::SaveConfig(TKavoStream* Stream) {
  // The blob is a tag byte, the body, the four bytes of DryAmount and one byte for DryOn. A QXP
  // body is written as the host gives it; an external state has its length in front. LoadConfig
  // reads the same order, so the two have to change together.
  if (!Stream) return;
  if (!Active || (Kind == eptExternal && !CallableExternal())) {
    // A slot whose plug-in could not be opened writes back the blob it was last given; one whose
    // plug-in may not be called now (it hung, or this is the write of a recovery file after a
    // crash) the blob it last wrote or was given.
    Stream->Append(KeptConfig);
    return;
  }
  TKavoStream blob;
  uint8_t tag = 0;
  switch (Kind) {
    case eptVST: tag = 2; break;
    case eptQXP: tag = 1; break;
    case eptExternal: tag = 3; break;
    default: tag = 0; break;
  }
  blob.WriteByte(tag);
  if (tag == 1) {
    QXPHost->SaveConfig(&blob);
  } else if (tag == 3) {
    TKavoStream state;
    const TPluginCallMark mark(&External->CrashName);
    // Parameter changes still queued are brought into the plug-in first; otherwise the saved state
    // would lack them.
    TakeWaitingParameters(*External, true);
    External->SaveState(state);
    blob.WriteLongInt(state.Size());
    blob.Append(state);
  }
  // The bit pattern is stored, not a rounded number, so the value comes back exactly: 0.5 is
  // written as 0x3F000000.
  uint32_t dryBits;
  std::memcpy(&dryBits, &DryAmount, sizeof dryBits);
  blob.WriteDWord(dryBits);
  blob.WriteByte(DryOn ? 1 : 0);
  Stream->Append(blob);
  // Refreshed after a complete save, so that a plug-in that hangs later still has its last state
  // to write back.
  if (tag == 3) KeptConfig.Assign(blob);
}

// Takes a blob as SaveConfig writes it. It is kept before the slot is looked at, so that a slot
// without a working plug-in can hand it back unchanged on the next save.
void TEnginePlugin::LoadConfig(TKavoStream* Stream) {
  if (!Stream) return;
  const int32_t position = Stream->Position();
  KeptConfig.Assign(*Stream);
  // Assign may have moved the stream, so the position is put back and the tag is read from where
  // the caller left it.
  Stream->Seek(position);
  if (!Active) return;

  const uint8_t tag = Stream->ReadByte();
  if (tag == 1 && Kind == eptQXP) {
    QXPHost->LoadConfig(Stream);
  } else if (tag == 3 && Kind == eptExternal && CallableExternal()) {
    const int32_t length = ReadBoundedLength(*Stream);
    TKavoStream state;
    // The state is copied into a stream of its own, so a plug-in that reads too little or too much
    // of it cannot shift the dry fields that follow.
    if (length > 0) state.AppendFrom(*Stream, length);
    state.Seek(0);
    const TPluginCallMark mark(&External->CrashName);
    External->LoadState(state);
  } else if (tag == 255 && Kind == eptVST) {
    const int32_t length = ReadBoundedLength(*Stream);
    TKavoStream legacy;
    if (length > 0) legacy.AppendFrom(*Stream, length);
    legacy.Seek(0);
    LoadMPBlock(&legacy);
  }
  uint8_t dry[4];
  // A blob that ends early leaves DryAmount and DryOn as they are. The bytes are joined lowest
  // first, so 00 00 00 3F becomes 0x3F000000, which is 0.5.
  if (Stream->Read(dry, 4) == 4) {
    const uint32_t bits = static_cast<uint32_t>(dry[0]) | static_cast<uint32_t>(dry[1]) << 8 |
                          static_cast<uint32_t>(dry[2]) << 16 | static_cast<uint32_t>(dry[3]) << 24;
    std::memcpy(&DryAmount, &bits, sizeof DryAmount);
  }
  uint8_t on;
  if (Stream->Read(&on, 1) == 1) DryOn = on != 0;
}

void TEnginePlugin::StoreConfig() { CaptureStoredConfig(); }

void TEnginePlugin::ResetConfig() {
  if (!InternalLoaded()) return;
  // LoadConfig starts at the stream's current position, which is not the beginning once the
  // snapshot has been written or read.
  StoredConfig.Seek(0);
  LoadConfig(&StoredConfig);
}

void TEnginePlugin::UpdateConfig(int32_t NewSampleRate, int32_t NewBlockSize, int32_t NewTempo,
                                 int32_t NewTempoFraction, int32_t NewChannelCount) {
  if (!InternalLoaded()) return;
  PQXPPlugin plugin = QXPHost->Plugin;
  // The last values given to the unit are remembered and compared, so its setters are called just
  // for what changed. This matters because the method runs on each block and a unit may rebuild
  // its voices when configured.
  if (NewSampleRate != SampleRate || NewBlockSize != BlockSize || NewTempo != Tempo ||
      NewTempoFraction != TempoFraction || NewChannelCount != ChannelCount) {
    if (NewSampleRate != SampleRate) {
      plugin->SetSampleRate(plugin, NewSampleRate);
      SampleRate = NewSampleRate;
    }
    if (NewBlockSize != BlockSize || NewChannelCount != ChannelCount) {
      plugin->SetBufferSettings(plugin, NewBlockSize, NewChannelCount);
      BlockSize = NewBlockSize;
      ChannelCount = NewChannelCount;
    }
    if (NewTempo != Tempo || NewTempoFraction != TempoFraction) {
      plugin->SetBPM(plugin, NewTempo, NewTempoFraction);
      Tempo = NewTempo;
      TempoFraction = NewTempoFraction;
    }
  }
  // Compared on each call and not just after a change of settings, since a unit may alter its
  // latency by itself.
  if (plugin->Latency != Latency) {
    Latency = plugin->Latency;
    LatencyChanged = true;
  }
}

void TEnginePlugin::Reset(int32_t NewSampleRate, int32_t NewBlockSize, int32_t NewTempo, int32_t NewTempoFraction,
                          int32_t NewChannelCount) {
  // The note-offs this makes stay queued in MIDIManager.Events and reach the plug-in with the next
  // send. Events held for an unconfigured unit are dropped instead.
  MIDIManager.Reset();
  HeldEvents.Clear();
  ClearExternalBlocks();
  if (!InternalLoaded()) return;
  QXPHost->Plugin->ResetInstance(QXPHost->Plugin);
  // Unlike Process, which passes the larger of the old and new block size, this hands the size on
  // as given, so a reset can also make the unit's block smaller.
  UpdateConfig(NewSampleRate, NewBlockSize, NewTempo, NewTempoFraction, NewChannelCount);
  QXPHost->Idle();
}

void TEnginePlugin::LoadMPBlock(TKavoStream*) {}

// ---------------------------------------------------------------------------------------------
// Processing

void TEnginePlugin::CopyInputs(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                               int32_t Channels) {
  if (!Inputs || !Outputs || SampleCount <= 0) return;
  const int32_t n = std::min<int32_t>(Channels, static_cast<int32_t>(Inputs->size()));
  for (int32_t c = 0; c < n; ++c) {
    const float* in = (*Inputs)[static_cast<size_t>(c)];
    float* out = (*Outputs)[static_cast<size_t>(c)];
    // A channel whose input and output are the same buffer already holds the right signal. Null
    // channels are skipped, and memmove allows buffers that partly overlap.
    if (in && out && in != out) std::memmove(out, in, static_cast<size_t>(SampleCount) * sizeof(float));
  }
}

// The result is true just for an external plug-in that wrote its latest full block. A QXP unit
// gives false even when it has processed the block, so false does not mean that the output is
// missing.
bool TEnginePlugin::Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                            int32_t ProcessSampleRate, int32_t InputCount, int32_t ProcessTempo,
                            int32_t ProcessTempoFraction, int32_t ProcessChannelCount) {
  // The buffer sets hold 16 channels.
  const int32_t channels = std::clamp<int32_t>(ProcessChannelCount, 0, static_cast<int32_t>(TChannelBuffers().size()));
  if (!Active) {
    CopyInputs(Inputs, Outputs, SampleCount, channels);
    return false;
  }

  if (Kind == eptExternal) {
    if (!External || !Outputs || ExternalInput.empty()) {
      MIDIEventListSend();
      CopyInputs(Inputs, Outputs, SampleCount, channels);
      return false;
    }
    const bool written = ProcessExternal(Inputs, Outputs, SampleCount, ProcessSampleRate, InputCount, ProcessTempo,
                                         ProcessTempoFraction, channels);
    EngineFunctions::SIMDFlushToZero();
    return written;
  }

  // A unit may rebuild its voices when it is configured, so the block's MIDI comes after that.
  // A unit may rely on never getting a block longer than the one it was set up for.
  if (InternalLoaded() && Inputs && Outputs)
    UpdateConfig(ProcessSampleRate, std::max(BlockSize, SampleCount), ProcessTempo, ProcessTempoFraction, channels);
  MIDIEventListSend();

  if (InternalLoaded() && Inputs && Outputs) {
    // A unit that works just on input is not called when InputCount is 0, and the outputs are then
    // left as the caller passed them.
    if (InputCount > 0 || !QXPHost->ProcessOnlyWithInput) {
      PQXPPlugin plugin = QXPHost->Plugin;
      plugin->Process(plugin, Inputs->data(), Outputs->data(), SampleCount, channels);
      // The mix reads the input after the unit has written its output, so a dry share has an
      // effect just where the two buffers differ.
      if (DryOn) {
        // Stored back clamped; a value that is not a number counts as no dry share.
        DryAmount = DryAmount >= 0.0f ? std::min(DryAmount, 1.0f) : 0.0f;
        const double dry = DryAmount;
        for (int32_t c = 0; c < channels; ++c) {
          const float* in = (*Inputs)[static_cast<size_t>(c)];
          float* out = (*Outputs)[static_cast<size_t>(c)];
          if (!in || !out) continue;
          for (int32_t i = 0; i < SampleCount; ++i) {
            // With a dry share of 0.25, an output of 0.8 and an input of 0.4 give 0.8 * 0.75 + 0.4
            // * 0.25 = 0.7.
            out[i] = static_cast<float>(static_cast<double>(out[i]) * (1.0 - dry) + static_cast<double>(in[i]) * dry);
          }
        }
      }
    }
    EngineFunctions::SIMDFlushToZero();
    return false;
  }

  CopyInputs(Inputs, Outputs, SampleCount, channels);
  EngineFunctions::SIMDFlushToZero();
  return false;
}

// Starts the buffering afresh: the next ExternalPluginBlockFrames frames handed out are silence,
// and nothing of the earlier signal is left to sound.
void TEnginePlugin::ClearExternalBlocks() {
  std::fill(ExternalInput.begin(), ExternalInput.end(), 0.0f);
  std::fill(ExternalOutput.begin(), ExternalOutput.end(), 0.0f);
  ExternalFilled = 0;
  ExternalWrote = false;
}

// The caller's block goes into the fixed blocks the plug-in was set up for; each full block is
// processed at once and its output handed out while the next block fills, so the output is
// ExternalPluginBlockFrames frames late. A MIDI event keeps its place in the signal: its time is
// moved into the fixed block its frame falls in. A block the plug-in does not write passes through
// with the same delay.
bool TEnginePlugin::ProcessExternal(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount,
                                    int32_t ProcessSampleRate, int32_t InputCount, int32_t ProcessTempo,
                                    int32_t ProcessTempoFraction, int32_t Channels) {
  constexpr int32_t block = ExternalPluginBlockFrames;
  // Remembered for TakeWaitingParameters, which runs a block outside playback with the same
  // settings. The three are atomic because that may happen on another thread.
  LastRate.store(ProcessSampleRate, std::memory_order_relaxed);
  LastTempo.store(ProcessTempo, std::memory_order_relaxed);
  LastTempoFraction.store(ProcessTempoFraction, std::memory_order_relaxed);
  TChannelBuffers in{}, out{};
  for (int32_t c = 0; c < Channels; ++c) {
    in[static_cast<size_t>(c)] = ExternalInput.data() + static_cast<size_t>(c) * block;
    out[static_cast<size_t>(c)] = ExternalOutput.data() + static_cast<size_t>(c) * block;
  }
  TEngineMIDIEventList& events = MIDIManager.Events;
  events.Sort();
  int32_t nextEvent = 0;
  for (int32_t done = 0; done < SampleCount;) {
    // If the block were 256 frames with 200 already collected, a call with 100 frames would run as
    // 56, which completes the block, and then 44, which start the next one.
    const int32_t frames = std::min(block - ExternalFilled, SampleCount - done);
    const auto bytes = static_cast<size_t>(frames) * sizeof(float);
    for (int32_t c = 0; c < Channels; ++c) {
      const float* source = Inputs ? (*Inputs)[static_cast<size_t>(c)] : nullptr;
      float* target = (*Outputs)[static_cast<size_t>(c)];
      // Input is written at the same offset from which the previous block's output is read, which
      // is what makes the delay exactly one block whatever sizes the caller uses.
      float* collected = in[static_cast<size_t>(c)] + ExternalFilled;
      // The input is taken before the output is written: the caller may hand one buffer as both.
      if (source)
        std::memmove(collected, source + done, bytes);
      else
        std::memset(collected, 0, bytes);
      if (target) std::memcpy(target + done, out[static_cast<size_t>(c)] + ExternalFilled, bytes);
    }
    for (; nextEvent < events.Count(); ++nextEvent) {
      TEngineMIDIEvent* event = events.GetItem(nextEvent);
      if (!event) continue;
      // Stops at the first event of a later stretch, so the list has to ascend by Time. In the
      // last stretch nothing is held back: events at or past the end of the call are clamped to
      // its last frame.
      if (event->Time >= done + frames && done + frames < SampleCount) break;
      // In the 56 and 44 split above, Time 10 becomes 10 + 200 = 210 in the block being completed,
      // and Time 70 becomes 70 - 56 = 14 in the next one. Writing into the event is fine because
      // the list is cleared at the end.
      event->Time = std::clamp(event->Time - done, 0, frames - 1) + ExternalFilled;
      MIDISend(*event);
    }
    ExternalFilled += frames;
    done += frames;
    if (ExternalFilled < block) continue;
    ExternalFilled = 0;
    // A plug-in given up after a block that did not return is bypassed with the same delay.
    ExternalWrote = CallableExternal() && ProcessThread->Process(Inputs ? &in : nullptr, &out, block, ProcessSampleRate,
                                                                 InputCount, ProcessTempo, ProcessTempoFraction,
                                                                 Channels);
    // Stamped for bypassed blocks too; Resting measures from here whether blocks are still coming.
    LastBlockMS.store(SlotClockMS(), std::memory_order_relaxed);
    if (!ExternalWrote)
      for (int32_t c = 0; c < Channels; ++c)
        std::memcpy(out[static_cast<size_t>(c)], in[static_cast<size_t>(c)], static_cast<size_t>(block) * sizeof(float));
  }
  events.Clear();
  // If this call completed no block, this is still the result of an earlier one.
  return ExternalWrote;
}

// ---------------------------------------------------------------------------------------------
// Idle work, failure marks and the editor

void TEnginePlugin::Idle() {
  if (InternalLoaded()) QXPHost->Idle();
}

void TEnginePlugin::MainThreadIdle() {
  // Null for a QXP slot, whose idle work is done by Idle, and for an external plug-in that may not
  // be called.
  TEnginePluginExternal* plugin = Kind == eptExternal ? CallableExternal() : nullptr;
  if (!Active || !plugin) return;
  const TPluginCallMark mark(&plugin->CrashName);
  plugin->MainThreadIdle();
  TakeWaitingParameters(*plugin, false);
  // Read anew on each pass, because the plug-in may change its latency while it runs; the block of
  // the buffering is added as on opening.
  Latency = plugin->LatencySamples() + ExternalPluginBlockFrames;
}

void TEnginePlugin::LearnLatency(int32_t Rate, int32_t BlockTempo, int32_t BlockTempoFraction, int32_t Channels) {
  // Finds out the latency of a plug-in that reports it after being set up or after its first
  // block. It runs one block into a scratch buffer between two idle passes and drops the sound.
  if (!Active || Kind != eptExternal || !CallableExternal() || ExternalInput.empty()) return;
  const int32_t channels = std::clamp<int32_t>(Channels, 1, static_cast<int32_t>(TChannelBuffers().size()));
  std::vector<float> scratch(static_cast<size_t>(ExternalPluginBlockFrames) * static_cast<size_t>(channels));
  TChannelBuffers outputs{};
  for (int32_t c = 0; c < channels; ++c)
    outputs[static_cast<size_t>(c)] = scratch.data() + static_cast<size_t>(c) * ExternalPluginBlockFrames;
  // A first turn sets the plug-in up for the rate, the block gives it its chance to report.
  External->SetSampleRateAndBlockSize(Rate, ExternalPluginBlockFrames);
  MainThreadIdle();
  // With nothing collected, the one block passed below fills the buffer exactly, so the plug-in is
  // run once. Events waiting in MIDIManager.Events are sent along with it.
  ClearExternalBlocks();
  ProcessExternal(nullptr, &outputs, ExternalPluginBlockFrames, Rate, 1, BlockTempo, BlockTempoFraction, channels);
  MainThreadIdle();
  // Removes the output of the trial block, which would otherwise be heard at the start of the next
  // real one.
  ClearExternalBlocks();
}

void TEnginePlugin::SetOfflineRendering(bool Offline) {
  TEnginePluginExternal* plugin = Active && Kind == eptExternal ? CallableExternal() : nullptr;
  if (!plugin) return;
  const TPluginCallMark mark(&plugin->CrashName);
  plugin->SetOfflineRendering(Offline);
}

bool TEnginePlugin::Resting() const {
  const int64_t last = LastBlockMS.load(std::memory_order_relaxed);
  // A stamp of 0 means that no block has run yet, which counts as resting.
  return last == 0 || SlotClockMS() - last >= RestMS;
}

// Brings queued parameter changes into the plug-in while no blocks do it. It first asks for them
// to be taken in between blocks; if that fails, or the editor may have left changes waiting, it
// runs a silent block, provided the slot is resting and the plug-in may still be called.
void TEnginePlugin::TakeWaitingParameters(TEnginePluginExternal& Plugin, bool BeforeSave) {
  if (!ProcessThread) return;
  // While blocks come they take the changes in; a save takes them in all the same.
  if (!BeforeSave && !Resting()) return;
  // What arrives after this look (the audio side may queue values meanwhile) waits for the next
  // idle pass; a flush that took the values in needs no block.
  bool waiting = Plugin.ParametersWaiting();
  if (waiting) {
    // Shared with the job: a job given up after its bound may still write it after this returns.
    const auto flushed = std::make_shared<std::atomic<bool>>(false);
    ProcessThread->RunBetweenBlocks([&Plugin, flushed] { flushed->store(Plugin.TakeParameters()); });
    // The flag is still false when the job did not run in time, so the changes then count as
    // waiting.
    waiting = !flushed->load();
  }
  if (!Resting() || !CallableExternal() || (!waiting && !Plugin.EditorChangesMayWait())) return;
  const int64_t now = SlotClockMS();
  // Idle passes run such a block at most once per QuietBlockMS. A save does not wait, since its
  // state has to be complete now.
  if (!BeforeSave && now - LastQuietBlockMS < QuietBlockMS) return;
  LastQuietBlockMS = now;
  // A block of silence on the plug-in's own buffers; what it gives out is dropped, and the slot's
  // blocks under way stay as they are.
  constexpr int32_t channels = 2;
  std::vector<float> scratch(static_cast<size_t>(ExternalPluginBlockFrames) * channels);
  TChannelBuffers outputs{};
  for (int32_t c = 0; c < channels; ++c)
    outputs[static_cast<size_t>(c)] = scratch.data() + static_cast<size_t>(c) * ExternalPluginBlockFrames;
  const int32_t rate = LastRate.load(std::memory_order_relaxed);
  // Goes straight to the process thread, past ProcessExternal, so the partly filled block and
  // LastBlockMS stay untouched and the slot still counts as resting.
  ProcessThread->Process(nullptr, &outputs, ExternalPluginBlockFrames,
                         rate > 0 ? rate : EngineCLAPHost::CLAPPluginInitializationSampleRate, 0,
                         LastTempo.load(std::memory_order_relaxed), LastTempoFraction.load(std::memory_order_relaxed),
                         channels);
}

// Gives the wrapper, or null when there is none, when plug-in calls are held, or when its thread
// has been given up or is stalled. These conditions can change between calls, so callers ask again
// each time and do not keep the pointer.
TEnginePluginExternal* TEnginePlugin::CallableExternal() const {
  if (!External || ExternalPluginCallsHeld()) return nullptr;
  if (ProcessThread && (ProcessThread->Abandoned() || ProcessThread->Stalled())) return nullptr;
  return External.get();
}

uint32_t TEnginePlugin::TakeOwnChanges() { return Kind == eptExternal && External ? External->TakeOwnChanges() : 0; }

// The failure and warning queries do not go through CallableExternal, so they also answer for a
// plug-in that may no longer be called.
bool TEnginePlugin::ExternalFailed() const { return Kind == eptExternal && External && External->Failed(); }

std::string TEnginePlugin::ExternalFailedReason() const {
  return ExternalFailed() ? External->FailedReason() : std::string();
}

bool TEnginePlugin::ExternalFailedShown() const { return ExternalFailed() && External->FailedShown(); }

void TEnginePlugin::SetExternalFailedShown() {
  if (ExternalFailed()) External->SetFailedShown(true);
}

std::string TEnginePlugin::ExternalWarning() const {
  return Kind == eptExternal && External ? External->Warning() : std::string();
}

bool TEnginePlugin::ExternalWarningShown() const {
  return Kind == eptExternal && External && External->WarningShown();
}

void TEnginePlugin::SetExternalWarningShown() {
  if (Kind == eptExternal && External) External->SetWarningShown(true);
}

// Collects what the user should be told about the plug-in. Each message is marked as shown when it
// is taken, so the next call does not repeat it.
std::vector<std::string> TEnginePlugin::TakeExternalReports() {
  std::vector<std::string> reports;
  // Blanks and control characters at both ends of the name are left out of the message; a name
  // made up of nothing else gives empty quotes.
  size_t first = 0, last = Name.size();
  while (first < last && static_cast<unsigned char>(Name[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(Name[last - 1]) <= 32) --last;
  const std::string plugin = "Plugin \"" + Name.substr(first, last - first) + "\"";
  if (ExternalFailed() && !ExternalFailedShown()) {
    SetExternalFailedShown();
    reports.push_back(plugin + " switched off: " + ExternalFailedReason());
  }
  if (Kind == eptExternal && External && External->AbsurdOutput() && !External->AbsurdOutputShown()) {
    External->SetAbsurdOutputShown();
    reports.push_back(plugin + " gave output that is not a number or far beyond full scale; it was replaced by silence");
  }
  const std::string warning = ExternalWarning();
  if (!warning.empty() && !ExternalWarningShown()) {
    SetExternalWarningShown();
    // Passed on as it is, without the plug-in's name in front as in the two messages above.
    reports.push_back(warning);
  }
  return reports;
}

bool TEnginePlugin::HasExternalEditor() {
  return Active && Kind == eptExternal && CallableExternal() && External->HasEditor();
}

bool TEnginePlugin::OpenExternalEditor() {
  // This check also ensures that External exists and may be called, which the lines below rely on.
  if (!HasExternalEditor()) return false;
  const TPluginCallMark mark(&External->CrashName);
  return External->EditOpen();
}

bool TEnginePlugin::ExternalEditorShown() { return Kind == eptExternal && CallableExternal() && External->EditorShown(); }

void TEnginePlugin::CloseExternalEditor() {
  // For a plug-in that may not be called nothing happens, so its editor is not told to close.
  if (Kind != eptExternal || !CallableExternal()) return;
  const TPluginCallMark mark(&External->CrashName);
  External->EditClose();
}
