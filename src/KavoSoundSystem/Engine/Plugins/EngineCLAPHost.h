#pragma once
// TEngineCLAPHost: one instance of a CLAP plug-in. It owns the host record the plug-in talks back
// through and the host extensions it may ask for, the audio port buffers, the parameter list, the
// input and output event lists of one block, the transport record, the plug-in's timers and its
// editor window. The plug-in libraries are loaded once per process and shared by reference count
// (TPluginLibrary); Scan lists the plug-ins of a file without opening one.
//
// Editor windows open through the plug-in window hooks (EnginePluginWindow.h), as they do for the
// other standards.
//
// Threads: SetTransport and FillProcessData run on the audio side under the wrapper's lock, Flush
// on the audio side between blocks; AddMIDIEvent, MIDIReset, SetParameter and SendEvents queue
// events for the next block or flush from any thread (the queue has a lock of its own, held only
// while events go in or are taken out, never while the plug-in is called); everything else runs
// on the main thread. State loads and saves asked for on another thread are handed to the main
// thread, which runs them when it next idles.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineCLAPABI.h"
#include "Engine/Plugins/EnginePluginLibraryList.h"
#include "Engine/Plugins/EnginePluginWindow.h"

class TEngineMIDIEvent;
class TKavoStream;
struct TPluginCrashName;

namespace EngineCLAPHost {

inline int32_t CLAPPluginInitializationSampleRate = 44100;

// The CLAP window API name the host asks a plug-in for: "x11" for an X11 window; empty when the
// kind hook is unset or says no editor can be embedded.
inline std::string CLAPWindowAPI() { return EnginePluginWindow::Kind() == EnginePluginWindow::pwkX11 ? "x11" : ""; }

}  // namespace EngineCLAPHost

// The raised form of a library that cannot be used ("CLAP load error").
class EPluginLibrary : public std::runtime_error {
public:
  EPluginLibrary() : std::runtime_error("CLAP load error") {}
};

struct TCLAPParameterInfo {
  uint32_t ID = 0;
  uint32_t Flags = 0;
  void* Cookie = nullptr;
  std::string Name;
  std::string Module;
  double MinValue = 0.0;
  double MaxValue = 0.0;
  double DefaultValue = 0.0;
};

// Runs one routine once on a thread of its own with a 4 MiB stack, started at creation. Waiting
// for it on the main thread runs the main-thread work that plug-ins queued meanwhile.
class TEngineCLAPHostAsyncThread {
public:
  explicit TEngineCLAPHostAsyncThread(std::function<void()> Routine);
  ~TEngineCLAPHostAsyncThread();
  TEngineCLAPHostAsyncThread(const TEngineCLAPHostAsyncThread&) = delete;
  TEngineCLAPHostAsyncThread& operator=(const TEngineCLAPHostAsyncThread&) = delete;
  // Blocks until the routine has ended, running WhileWaiting between short sleeps; an exception
  // the routine raised is raised here.
  void WaitFor(const std::function<void()>& WhileWaiting = {});

private:
  static void* ThreadProc(void* Argument);
  std::function<void()> Routine;
  // The plug-in whose call made the thread (TPluginCallMark), marked on the thread too.
  const TPluginCrashName* CallingPlugin = nullptr;
  std::exception_ptr Raised;
  std::atomic<bool> Done{false};
  bool Started = false;
  bool Joined = false;
  unsigned long Thread = 0;
};

class TEngineCLAPHost {
public:
  static constexpr size_t EventSlotSize = 256;
  static constexpr int32_t InitialBlockSize = 512;

  // The events of one block, each as raw bytes in a slot of 256; slots only grow.
  class TEventList {
  public:
    // Queues a copy (at most 256 bytes) after every event that is not later; false for null or
    // for an event shorter than its header.
    bool AddEvent(const TCLAPEventHeader* Event);
    // Copies the event at Index (its size, at most 256 bytes); false outside 0..Count - 1.
    bool GetEvent(int32_t Index, void* Destination) const;
    const TCLAPEventHeader* At(int32_t Index) const;
    TCLAPEventHeader* At(int32_t Index);
    // Stable by time.
    void Sort();
    void Clear() { Count = 0; }
    int32_t Count = 0;

  private:
    struct alignas(8) TSlot {
      uint8_t Bytes[EventSlotSize];
    };
    std::vector<TSlot> Slots;
  };

  struct TPluginClass {
    std::string ID, Name, Vendor, URL, ManualURL, SupportURL, Version, Description;
    std::vector<std::string> Features;
  };
  using TPluginClasses = std::vector<TPluginClass>;


  // One loaded plug-in library, initialised once through its entry and shared by reference count.
  class TPluginLibrary : public TEngineSharedPluginLibrary<TPluginLibrary> {
  public:
    // Loads and initialises; raises EPluginLibrary when the library is not usable. On success the
    // library is in the process-wide list.
    explicit TPluginLibrary(const std::string& LibraryFileName);
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // The library of the file (loaded now or already in the list) with one more reference; null
    // when it cannot be used.
    static TPluginLibrary* Acquire(const std::string& LibraryFileName);
    void Close();

    std::string FileName;
    uintptr_t Handle = 0;
    const TCLAPPluginEntry* Entry = nullptr;
    const TCLAPPluginFactory* Factory = nullptr;
    int32_t PluginCount = 0;
  };

  // The loaded libraries of the process; libraries add and remove themselves.
  using TPluginLibraryList = TEnginePluginLibraryList<TPluginLibrary, EPluginLibrary>;

  struct TTimerRecord {
    bool Active = false;
    uint32_t ID = 0;
    uint32_t Period = 0;   // milliseconds
    uint32_t Elapsed = 0;  // milliseconds
  };
  using TTimerRecords = std::vector<TTimerRecord>;

  struct TParameterIDIndexEntry {
    uint32_t ID = 0;
    int64_t Index = 0;
  };
  using TParameterIDIndexEntries = std::vector<TParameterIDIndexEntry>;

  TEngineCLAPHost();
  ~TEngineCLAPHost();
  TEngineCLAPHost(const TEngineCLAPHost&) = delete;
  TEngineCLAPHost& operator=(const TEngineCLAPHost&) = delete;

  // The plug-in descriptors of a file (its id, texts and features), in factory order.
  static TPluginClasses Scan(const std::string& LibraryFileName);

  // --- Lifecycle and processing
  bool OpenEx(const std::string& LibraryFileName, const std::string& PluginID);
  // OpenEx, and Close when it fails.
  bool Open(const std::string& LibraryFileName, const std::string& PluginID);
  void Close();
  void Suspend();
  void Resume();
  void Reset();
  void SetSampleRate(int32_t Rate);
  void SetBlockSize(int32_t Size);
  void SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate);

  // Time below 0: the event's own frame offset.
  void AddMIDIEvent(const TEngineMIDIEvent& Event, int64_t Time);
  void MIDIReset();
  void SetTransport(double Tempo, bool Playing);
  void SendEvents();
  // Processes FrameCount frames from the connected channels, in pieces no longer than the block
  // size the plug-in was activated with; the queued events go to the piece they fall in.
  void FillProcessData(int32_t FrameCount);
  // The plug-in's params flush on the audio side, with the parameter events queued in (the other
  // events stay for the next block): it takes in the host's values and what its own editor
  // changed, and tells its new values (OnParameterValue). Clears FlushRequested. False for a
  // plug-in without a flush: it is not called, and what waits waits for its next block.
  bool Flush();
  // A value the plug-in tells of one of its parameters (an output event of a block or a flush), in
  // its own range; audio side.
  std::function<void(uint32_t ID, double Value)> OnParameterValue;
  // The plug-in says its state changed (state mark_dirty); any thread.
  std::function<void()> OnStateDirty;
  // The plug-in asked for a flush or a block (its editor changed a parameter), and none came since.
  std::atomic<bool> FlushRequested{false};
  // Whether parameter values set by the host wait in the queue for a block or a flush.
  bool ParameterEventsQueued() const { return QueuedParameterEvents.load() > 0; }
  // The channel buffers FillProcessData hands over, by port and channel; null: silence for an
  // input, a scratch buffer for an output.
  void ConnectInputChannel(size_t Port, size_t Channel, float* Samples);
  void ConnectOutputChannel(size_t Port, size_t Channel, float* Samples);

  double GetParameter(uint32_t ID);
  void SetParameter(uint32_t ID, double Value);
  int64_t ParameterIndexOfID(uint32_t ID) const;
  // The parameter's text from the plug-in; empty when it has none.
  std::string ParameterValueText(uint32_t ID, double Value);

  // The plug-in's render mode through its render extension: offline while a render to a file
  // runs, real time otherwise; nothing without the extension.
  void SetRenderOffline(bool Offline);
  int32_t GetLatencySamples();
  void UpdateLatency();
  bool CheckNewLatency() const { return HasNewLatency.load() != 0; }
  bool CheckNewIOConfiguration() const { return NewIOConfigurationQueryed.load() != 0; }
  void UpdateIOInfos(bool Force);

  // The plug-in's own state bytes, through its state extension; nothing without one.
  bool HasOwnState() const { return PluginState != nullptr; }
  void LoadState(TKavoStream& Stream);
  void SaveState(TKavoStream& Stream);
  void LoadBank(TKavoStream& Stream) { LoadState(Stream); }
  void SaveBank(TKavoStream& Stream) { SaveState(Stream); }
  void LoadPreset(int32_t, TKavoStream& Stream) { LoadState(Stream); }
  void SavePreset(int32_t, TKavoStream& Stream) { SaveState(Stream); }

  bool EditOpen();
  void EditClose();
  void EditIdle();
  // Editor poll, then the timers; also runs the main-thread work plug-ins asked for.
  void Idle();
  std::string EditorTitle() const;

  void ScanNotePorts();
  void ScanParameters(uint32_t RescanFlags);
  void UpdateAudioBuffers();
  void FreeAllAudioBuffers();

  // Kept for the common plug-in layer; they have nothing to do here.
  void InitializeMIDIControllerParameterMapping() {}
  void UpdatePresets() {}
  void UpdateMIDIControllerAssignments() {}
  void SetPresetIndex(int32_t) {}
  void NewUndoRedoChangeParameterItem() {}
  bool CheckNewParameterValuesQueryed() const { return false; }
  bool CheckNewMIDIControllerAssignments() const { return false; }

  const TCLAPPlugin* Instance() const { return Plugin; }
  // The events queued for the next block (not while another thread queues).
  const TEventList& InputEvents() const { return InputEventList; }
  const TCLAPEventTransport& TransportEvent() const { return Transport; }
  bool IsActivated() const { return Activated.load() != 0; }
  int32_t ActivatedBlockSize() const { return ActiveBlockSize; }
  // How many plug-in libraries the process holds loaded.
  static int32_t LoadedLibraryCount();

  void* Owner = nullptr;  // not used by the host
  TPluginLibrary* Library = nullptr;
  std::vector<TCLAPAudioBuffer> InputBuffers;
  std::vector<TCLAPAudioBuffer> OutputBuffers;
  std::string Vendor;
  std::string Name;
  std::string Version;
  bool Active = false;
  int32_t Window = 0;
  bool HasEditor = false;
  int32_t CountAudioInChannels = 0;
  int32_t CountAudioOutChannels = 0;
  bool CanReceiveAutomation = false;
  bool CanSendAutomation = false;
  bool CanReceiveMIDI = false;
  bool CanSendMIDI = false;
  bool CanHandle64BitSamples = false;
  uint32_t InputNotePort = 0;
  uint32_t OutputNotePort = 0;
  bool InputNotePortMIDI = false;
  bool OutputNotePortMIDI = false;
  int32_t PresetIndex = 0;
  int32_t SampleRate;
  int32_t BlockSize = InitialBlockSize;
  int32_t Latency = 0;
  std::vector<TCLAPParameterInfo> ParameterInformations;
  TTimerRecords TimerRecords;
  int32_t TimerCount = 0;
  uint32_t NextTimerID = 0;
  uint64_t LastIdleTick = 0;
  TParameterIDIndexEntries ParameterIDIndexEntries;
  int32_t ParameterIDIndexCount = 0;
  // The tick source of the timers (the process's monotonic clock); tests may set their own.
  std::function<uint64_t()> Tick;

  // Extension tables of the plug-in; null when it lacks one.
  const TCLAPPluginAudioPorts* PluginAudioPorts = nullptr;
  const TCLAPPluginAudioPortsConfig* PluginAudioPortsConfig = nullptr;
  const TCLAPPluginGUI* PluginGUI = nullptr;
  const TCLAPPluginLatency* PluginLatency = nullptr;
  const TCLAPPluginNoteName* PluginNoteName = nullptr;
  const TCLAPPluginNotePorts* PluginNotePorts = nullptr;
  const TCLAPPluginParams* PluginParams = nullptr;
  const TCLAPPluginState* PluginState = nullptr;
  const TCLAPPluginRender* PluginRender = nullptr;
  const TCLAPPluginThreadPool* PluginThreadPool = nullptr;
  const TCLAPPluginTimerSupport* PluginTimerSupport = nullptr;

  // Set by plug-in callbacks (atomic exchange), consumed by compare-exchange.
  std::atomic<int32_t> NewIOConfigurationQueryed{0};
  std::atomic<int32_t> HasNewLatency{0};

private:
  struct THostCallbacks;
  friend struct THostCallbacks;

  void ClearState();
  bool QueryExtensions();
  void RunRequestedCallback();
  // Runs Routine on a thread of its own and waits for it, serving main-thread requests meanwhile.
  void RunOnOwnThread(const std::function<void()>& Routine);
  bool RegisterTimer(uint32_t PeriodMS, uint32_t* TimerID);
  bool UnregisterTimer(uint32_t TimerID);
  void ProcessPiece(int32_t Offset, int32_t Frames, int32_t FirstEvent, int32_t EventCount);
  // Moves the queued events into BlockEventList (every event, or the parameter events only), under
  // QueueLock; BlockEventList is empty before. Audio side.
  void TakeQueuedEvents(bool ParametersOnly);
  void ClearBlockEvents();
  // Hands the parameter values among the output events to OnParameterValue.
  void TellOutputParameterValues();

  TCLAPHost HostRecord{};
  const TCLAPPlugin* Plugin = nullptr;
  std::atomic<int32_t> Activated{0};
  int32_t ActiveBlockSize = 0;
  std::atomic<bool> CallbackRequested{false};
  TCLAPEventTransport Transport{};
  // Events queued for the next block (guarded by QueueLock, as are ScratchEvent, SysExCopies and
  // SysExUsed), and the events of the block or flush under way, which the plug-in reads.
  std::mutex QueueLock;
  TEventList InputEventList;
  TEventList BlockEventList;
  std::atomic<int32_t> QueuedParameterEvents{0};
  TEventList OutputEventList;
  TCLAPInputEvents InputEventsRecord{};
  TCLAPOutputEvents OutputEventsRecord{};
  int32_t PieceFirstEvent = 0;
  int32_t PieceEventCount = 0;
  TCLAPProcess ProcessRecord{};
  alignas(8) std::array<uint8_t, EventSlotSize> ScratchEvent{};
  // Channel pointers handed to the plug-in, and the buffers connected to them, by port.
  std::vector<std::vector<float*>> InputChannelPointers;
  std::vector<std::vector<float*>> OutputChannelPointers;
  std::vector<std::vector<float*>> InputChannels;
  std::vector<std::vector<float*>> OutputChannels;
  std::vector<float> Silence;
  std::vector<float> Scratch;
  // System-exclusive bytes of the queued events, and of the block's, kept until their block is
  // processed.
  std::vector<std::vector<uint8_t>> SysExCopies;
  size_t SysExUsed = 0;
  std::vector<std::vector<uint8_t>> BlockSysExCopies;
  size_t BlockSysExUsed = 0;
};

// The process-wide library list: made when the host unit starts (or at the first library),
// dropped when it ends; a library that an open instance still holds is freed at its last release.
void InitializePluginLibraryManagement();
void FinalizePluginLibraryManagement();

// The binary to load for a path: for a bundle folder Name.clap the file Contents/MacOS/Name inside
// it when that exists; otherwise the path itself.
std::string CLAPLibraryOfBundle(const std::string& Path);

// Whether a descriptor can be listed and opened: of a 1.x interface and with a non-empty id.
bool CLAPDescriptorUsable(const TCLAPPluginDescriptor* Descriptor);

// The window title of a CLAP editor from the descriptor's vendor, name and version.
std::string CLAPEditorTitle(const std::string& Vendor, const std::string& Name, const std::string& Version);
