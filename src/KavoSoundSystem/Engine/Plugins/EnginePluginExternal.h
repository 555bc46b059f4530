#pragma once
// TEnginePluginExternal: the contract every wrapper of an outside plug-in format (VST2, VST3,
// CLAP) fulfils for the plug-in slot, the defaults of the base class, and the failure and warning
// marks the main loop reports once. A format's host registers the factory of its wrapper
// (RegisterVST2PluginHost for VST2).
//
// Threads: Process and MIDISend run on the audio thread, the rest on the main thread. The marks
// are set on either thread and read on the main thread, so they are published atomically: a
// reader that sees Failed also sees the complete reason.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"

class TEngineMIDIEvent;
class TKavoStream;

// What names a plug-in to the handler of a fatal signal: its name, file and identity as fixed
// texts, which the handler reads without allocating. A longer text is cut.
struct TPluginCrashName {
  char Name[256] = {};
  char Path[4096] = {};
  char Ident[256] = {};
  void Set(const std::string& NewName, const std::string& NewPath, const std::string& NewIdent);
};

struct TEnginePluginExternalParameter {
  std::string Name;
  std::string UnitName;
};

class TEnginePluginExternal {
public:
  TEnginePluginExternal() = default;
  // A wrapper's destructor calls its Close first and then frees its host object.
  virtual ~TEnginePluginExternal() = default;
  TEnginePluginExternal(const TEnginePluginExternal&) = delete;
  TEnginePluginExternal& operator=(const TEnginePluginExternal&) = delete;

  // Opens the first class of the file.
  virtual bool Open(const std::string& Path) = 0;
  // Closes the instance and releases the library; safe when nothing is open.
  virtual void Close() = 0;
  virtual int32_t ParameterCount() = 0;
  virtual TEnginePluginExternalParameter ParameterInfo(int32_t Index) = 0;
  // Values are normalised to 0..1.
  virtual float GetParameter(int32_t Index) = 0;
  virtual void SetParameter(int32_t Index, float Value) = 0;
  // The value of GetParameter as fixed-point text with 3 decimals ("0.500").
  virtual std::string GetParameterDisplay(int32_t Index);
  // One block; true when the output buffers were written.
  virtual bool Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t SampleRate,
                       int32_t InputCount, int32_t Tempo, int32_t TempoFraction, int32_t ChannelCount) = 0;
  virtual void SetSampleRateAndBlockSize(int32_t SampleRate, int32_t BlockSize) {}
  virtual void Reset() {}
  // Queues the event for the next Process; the caller keeps the event.
  virtual void MIDISend(const TEngineMIDIEvent& Event) {}
  virtual bool CanReceiveMIDI() { return IsInstrument; }
  virtual int32_t LatencySamples() { return 0; }
  virtual void LoadState(TKavoStream& Stream) {}
  virtual void SaveState(TKavoStream& Stream) {}
  virtual bool HasEditor() { return false; }
  virtual bool EditOpen() { return false; }
  virtual void EditClose() {}
  // Whether the plug-in's editor window is open now.
  virtual bool EditorShown() { return false; }
  virtual void Idle() {}
  virtual void MainThreadIdle() {}
  // A render to a file starts (true) or ends (false): the plug-in is told so in its standard's
  // terms (VST2's process level, VST3's process mode, CLAP's render mode), so that one that can
  // work offline (finish its loading inside a block, leave out what only real time needs) does.
  // Main thread, while nothing processes the plug-in.
  virtual void SetOfflineRendering(bool Offline) {}
  // Parameter changes that wait for the plug-in's audio side while no block comes (nothing
  // sounds): the plug-in's editor asked for a flush or a block, or the host set values (a CLAP
  // plug-in takes them in with either). The slot then has TakeParameters run on the plug-in's
  // process thread between blocks, and gives the plug-in a block of silence where the standard
  // or the plug-in has no other way (TakeParameters answers false), so that the values it reports
  // and the state it saves hold them.
  virtual bool ParametersWaiting() { return false; }
  virtual bool TakeParameters() { return false; }
  // Opens the class whose identity is Ident, or the first class; the base ignores Ident.
  virtual bool OpenByIdent(const std::string& Path, const std::string& Ident) { return Open(Path); }
  // Whether the plug-in's editor may hold changes that it hands to its audio side only with a
  // block, telling the host of them nothing before (a CLAP plug-in built with DPF, as Debian's
  // ZamVerb: no flush request, and its params flush does not take them): its editor is open, or
  // was open since the plug-in's last block. The slot then gives it blocks of silence while
  // nothing plays.
  virtual bool EditorChangesMayWait() { return false; }

  // Changes the plug-in made to itself, a knob turned in its own editor above all: the wrappers
  // count them as the plug-in reports them (VST2 automate, VST3 performEdit and setDirty, CLAP
  // parameter values among its output events and state mark_dirty), from any thread. The slot
  // takes them on the main thread, which marks the song edited. A value the host itself hands the
  // plug-in (THostChangeScope) that the plug-in reports back is no change of its own.
  void NoteOwnChange();
  // The changes noted since the last take.
  uint32_t TakeOwnChanges() { return OwnChanges.exchange(0); }
  // Marks, on the calling thread and while it lives, the host handing the plug-in values or a
  // state: what the plug-in reports meanwhile on this thread is the host's change coming back.
  class THostChangeScope {
  public:
    THostChangeScope();
    ~THostChangeScope();
    THostChangeScope(const THostChangeScope&) = delete;
    THostChangeScope& operator=(const THostChangeScope&) = delete;
  };

  // Why the last open failed: the loader's message, the missing entry point, or Refusal when the
  // library loads and has its entry point. Looked at only after a failed open.
  static std::string DiagnoseOpenFailure(const std::string& LibraryPath, std::initializer_list<const char*> EntryPoints,
                                         const std::string& Refusal);
  // Set by a failed open.
  std::string OpenFailure;

  // The first failure stays; a later one changes nothing.
  void MarkFailed(const std::string& Reason);
  // The first warning stays; a later one changes nothing.
  void MarkWarning(const std::string& Text);

  bool Failed() const { return FailState.load(std::memory_order_acquire) == msPublished; }
  // Empty until Failed.
  std::string FailedReason() const;
  bool FailedShown() const { return FailedShownFlag.load(); }
  void SetFailedShown(bool Value) { FailedShownFlag.store(Value); }
  // A block of the plug-in's output was silenced for values not finite or far beyond full scale.
  bool AbsurdOutput() const { return AbsurdOutputState.load() != aoNone; }
  bool AbsurdOutputShown() const { return AbsurdOutputState.load() == aoShown; }
  void SetAbsurdOutputShown() {
    uint8_t marked = aoMarked;
    AbsurdOutputState.compare_exchange_strong(marked, aoShown);
  }
  // Empty until a warning was marked.
  std::string Warning() const;
  bool WarningShown() const { return WarningShownFlag.load(); }
  void SetWarningShown(bool Value) { WarningShownFlag.store(Value); }

  // After the plug-in wrote the slot's outputs: the one output of a mono plug-in (PluginOutputs 1)
  // becomes every channel of the slot, and a block with a value that is not finite or lies far
  // beyond full scale (AbsurdOutputLevel) is replaced by silence, never mixed; the first such block
  // sets AbsurdOutput, which the slot reports once with the plug-in's name.
  void FinishOutputBlock(PChannelBuffers Outputs, int32_t ChannelCount, int32_t SampleCount, int32_t PluginOutputs);
  static constexpr float AbsurdOutputLevel = 1000.0f;  // +60 dB over full scale
  // Before a plug-in whose main input has one channel (MainInputChannels 1) works on a slot of
  // several: its main input hears their mono sum, (L + R) / 2 on a stereo slot, and
  // FinishOutputBlock hands a single output to every side. Halving keeps a centred sound at its
  // level and never goes beyond the louder side's peak; a sound on one side comes in 6 dB down and
  // out on both, 3 dB down in power. The slot's other channels would reach the plug-in's further
  // inputs (a side-chain), which the slot's one signal has nothing for: they get silence.
  // Answers the inputs to hand the plug-in: the slot's, or the sum and silence.
  PChannelBuffers MonoSumInputs(PChannelBuffers Inputs, int32_t ChannelCount, int32_t SampleCount,
                                int32_t MainInputChannels);
  // The state of a plug-in that keeps none of its own (a CLAP plug-in without the state
  // extension): its normalised parameter values, kept in the song in their place. The record is
  // "KPAR", the count, then an index and a value for each (little-endian, the values as floats);
  // loading sets every value of a valid index and ignores a record of another shape.
  void SaveParameterValues(TKavoStream& Stream);
  void LoadParameterValues(TKavoStream& Stream);

  std::string Path;
  std::string Name;
  // The name, file and identity for a fatal signal raised inside the plug-in (TPluginCallMark);
  // the slot fills it before it opens the plug-in and again once it knows its name.
  TPluginCrashName CrashName;
  std::string Vendor;
  std::string Version;
  bool Opened = false;
  bool IsInstrument = false;
  std::string Ident;
  int32_t Format = 0;  // 1 VST2, 2 VST3, 3 CLAP; 0 before opening
  int32_t ClassIndex = 0;

private:
  TChannelBuffers MonoInputs{};
  std::vector<float> MonoSum, MonoSilence;
  enum : uint8_t { msNone, msWriting, msPublished };
  enum : uint8_t { aoNone, aoMarked, aoShown };
  std::atomic<uint8_t> AbsurdOutputState{aoNone};
  std::atomic<uint8_t> FailState{msNone};
  std::string FailedReasonText;
  std::atomic<bool> FailedShownFlag{false};
  std::atomic<uint8_t> WarningState{msNone};
  std::string WarningText;
  std::atomic<bool> WarningShownFlag{false};
  std::atomic<uint32_t> OwnChanges{0};
};

// Whether the caller runs on the program's main thread, the one the standards reserve a plug-in's
// parameter value calls for.
bool OnPluginMainThread();

// A plug-in's normalised parameter values as the main thread last read them or any thread last set
// them: other threads read them here instead of calling the plug-in. Reset on the main thread while
// nothing processes the plug-in.
class TEnginePluginParameterCache {
public:
  void Reset(size_t NewCount) {
    Count = NewCount;
    Values = NewCount > 0 ? std::make_unique<std::atomic<float>[]>(NewCount) : nullptr;
    for (size_t i = 0; i < NewCount; ++i) Values[i].store(0.0f, std::memory_order_relaxed);
  }
  float Get(int32_t Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < Count ? Values[static_cast<size_t>(Index)].load(std::memory_order_relaxed)
                                                           : 0.0f;
  }
  void Set(int32_t Index, float Value) {
    if (Index >= 0 && static_cast<size_t>(Index) < Count)
      Values[static_cast<size_t>(Index)].store(Value, std::memory_order_relaxed);
  }

private:
  std::unique_ptr<std::atomic<float>[]> Values;
  size_t Count = 0;
};

// Set once, in the child process that writes the song to a recovery file after a fatal signal:
// from then on no external plug-in is called (the one that crashed, or one waiting for a lock that
// a thread the child does not have holds, would stop the write); each slot writes the state it
// last had instead.
void HoldExternalPluginCalls();
bool ExternalPluginCallsHeld();

// Marks the calling thread as running a plug-in's code while it lives (a nested mark puts the
// outer one back when it ends): a fatal signal raised on this thread meanwhile names the plug-in.
// Every call of the slot into an external plug-in is marked, on whichever thread it runs.
class TPluginCallMark {
public:
  explicit TPluginCallMark(const TPluginCrashName* Plugin);
  ~TPluginCallMark();
  TPluginCallMark(const TPluginCallMark&) = delete;
  TPluginCallMark& operator=(const TPluginCallMark&) = delete;

private:
  const TPluginCrashName* Outer;
};

// The plug-in whose code the calling thread runs; null outside every mark. Async-signal-safe.
const TPluginCrashName* PluginInCall();

// For the handler of a fatal signal, with async-signal-safe calls only: when the calling thread
// runs a plug-in's code, writes the line
//   <Prefix>Plugin "<Name>" crashed the program: <signal> (<file>)
// to the file descriptor Fd and answers true; else writes nothing.
bool WritePluginCrashLine(int Fd, const char* Prefix, int Signal);
// Likewise writes the plug-in's record (its name, file and identity, one a line) into the file
// FileName, which it makes or empties; false when no plug-in runs or the file cannot be written.
bool WritePluginCrashRecord(const char* FileName);
// The record WritePluginCrashRecord wrote; Name empty when the file holds none.
struct TPluginCrashRecord {
  std::string Name, Path, Ident;
};
TPluginCrashRecord ReadPluginCrashRecord(const std::string& FileName);

// The signals that end the process as a crash.
inline constexpr int PluginCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// For the tools that play songs (kavo-render, the test modes): a fatal signal raised inside a
// plug-in writes WritePluginCrashLine's line with Prefix to standard error before the process ends
// as the signal asks. Prefix is copied (its first 1023 bytes).
void InstallPluginCrashReport(const std::string& Prefix);

// A plug-in that crashed the program, kept from opening while the song it crashed in loads again
// (the recovered song): a slot asked for its file (and identity, where both name one) refuses to
// open it, keeps the configuration it is given and passes its sound through. Main thread.
void HoldPluginOff(const std::string& Path, const std::string& Ident);
void ReleaseHeldPlugins();
bool PluginHeldOff(const std::string& Path, const std::string& Ident);
// Why a held plug-in's slot stays empty.
inline constexpr const char* PluginHeldOffReason = "switched off: it crashed the program last time";
// Why the slot of a plug-in that a song keeps off (TEnginePlugin::HeldOff, saved with the song)
// stays empty when the song loads.
inline constexpr const char* PluginKeptOffReason =
    "switched off since it crashed the program (Ctrl+F9, Active mode On switches it on)";

// Masks all six floating-point exceptions (invalid operation, denormal, division by zero,
// overflow, underflow, inexact) for the calling thread; the previous mask is not restored.
void MaskFloatingPointExceptions();

// The block size every external plug-in is set up for and always given by its slot: some
// plug-ins (ZamVerb among them) process only blocks of exactly the announced size and pass shorter
// ones through untouched. The slot collects its input into blocks of this size, so a plug-in's
// output comes this many frames late (counted in the slot's latency, which the graph compensates).
inline constexpr int32_t ExternalPluginBlockFrames = 512;

// The external formats, numbered as the wrappers and the slot number them.
inline constexpr int32_t ExternalFormatVST2 = 1;
inline constexpr int32_t ExternalFormatVST3 = 2;
inline constexpr int32_t ExternalFormatCLAP = 3;

// Name followed by its external format as the screens name the standards ("ZamVerb (CLAP)"), so
// that the forms of one plug-in in several standards tell apart; Name alone for any other Format.
std::string NameWithStandard(const std::string& Name, int32_t Format);

// The format a file's upper-cased extension selects: ".CLAP" CLAP, ".VST3" VST3, ".VST" and ".SO" VST2;
// 0 for any other extension.
int32_t ExternalFormatOfExtension(const std::string& UpperExtension);

// A host of one format makes its wrapper through a factory registered at start-up. No host is
// built in yet, so every format answers null until one registers.
using TEnginePluginExternalFactory = std::function<std::unique_ptr<TEnginePluginExternal>()>;
// Installs (or, with an empty factory, removes) the factory of a format 1..3.
void RegisterExternalPluginHost(int32_t Format, TEnginePluginExternalFactory Factory);
// A new wrapper for the file's upper-cased extension; null when the extension names no format
// or the format has no host.
std::unique_ptr<TEnginePluginExternal> CreateExternalPluginWrapper(const std::string& UpperExtension);
