#pragma once
// TEngineVST3Host: one instance of one audio class of a VST 3 plug-in file, its processing
// component and its edit controller, and everything the host hands them: a host context (component
// handler, plug frame, run loop), parameter changes and event lists for every processing call, and
// byte streams for state transfer. The libraries of the process are loaded once and shared by
// reference count (TPluginLibrary); Scan lists the audio classes of a file that really open.
//
// Threads: open, close, parameters, programs, editor and state run on the main thread;
// SetTransport, AddMIDIEvent, Reset, PrepareBuffer32 and FillProcessData on the thread that
// processes the plug-in. Parameter values set on the host reach the processor as points of the
// next processing call through a queue of their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Plugins/EnginePluginLibraryList.h"
#include "Engine/Plugins/EngineVST3ABI.h"

class TEngineMIDIEvent;
class TKavoStream;

namespace EngineVST3Host {

// The published identifiers in the byte order a plug-in on this platform presents them; filled
// once by SwapAllVST3UIDs when the unit starts.
extern VST3::TUID InterfaceIDs[VST3::InterfaceCount];
// Reverses the bytes of the first three fields of an identifier stored as a registry record.
void SwapVST3UID(uint8_t* Id);
void SwapAllVST3UIDs();
inline const uint8_t* IID(VST3::TInterface Which) { return InterfaceIDs[Which]; }
bool SameUID(const uint8_t* A, const uint8_t* B);

// The registry text {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} of 16 class identifier bytes read as a
// registry record, and the preset form: 32 upper-case hex digits in byte order.
std::string VST3ClassIdent(const uint8_t* ClassID);
std::string VST3PresetClassID(const uint8_t* ClassID);

// Texts of the fixed-size fields of the interface records, up to their terminator or their end.
std::string VST3Text16(const VST3::char16* Text, size_t Capacity);
std::string VST3Text8(const char* Text, size_t Capacity);

void InitializePluginLibraryManagement();
void FinalizePluginLibraryManagement();

// A reference to an interface: releases it when dropped.
template <typename T>
class TRef {
public:
  TRef() = default;
  // Takes over a reference the caller already holds.
  explicit TRef(T* Pointer) : Value(Pointer) {}
  TRef(const TRef& Other) : Value(Other.Value) {
    if (Value) Value->addRef();
  }
  TRef(TRef&& Other) noexcept : Value(Other.Value) { Other.Value = nullptr; }
  TRef& operator=(TRef Other) {
    std::swap(Value, Other.Value);
    return *this;
  }
  ~TRef() { Reset(); }
  void Reset() {
    T* old = Value;
    Value = nullptr;
    if (old) old->release();
  }
  // For out-parameters of queryInterface and createInstance.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&Value);
  }
  T* Get() const { return Value; }
  T* operator->() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }

private:
  T* Value = nullptr;
};

// Asks Object for an interface; an empty reference when it does not offer it.
template <typename T>
TRef<T> QueryVST3(VST3::FUnknown* Object, VST3::TInterface Which) {
  TRef<T> result;
  if (Object && Object->queryInterface(IID(Which), result.Out()) != VST3::kResultOk) result.Reset();
  return result;
}

}  // namespace EngineVST3Host

struct TEngineVST3HostParameter {
  enum TType : uint8_t { Number, Bool };
  bool Used = false;
  bool CanAutomate = false;
  int32_t ID = 0;
  int32_t UnitID = 0;
  TType Type = Number;
  std::string Name;
  std::string Units;
  std::string UnitName;
  int32_t UnitIndex = -1;
  int32_t Index = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  double SmallStep = 1.0;
  double Step = 1.0;
  double LargeStep = 1.0;
};

class TEngineVST3Host {
public:
  class EPluginLibrary : public std::runtime_error {
  public:
    EPluginLibrary() : std::runtime_error("VST3 load error") {}
  };

  // --- Host-side interface objects (reference counted; live while a reference exists)
  class TBStreamWrapper;
  class THostContext;
  class TEventList;
  class TParamValueQueue;
  class TParameterChanges;
  class TAttributeList;
  class TMessage;

  struct TIDIndexHashMap {
    void Add(int32_t Key, int32_t Value);
    int32_t GetItem(int32_t Key) const;  // -1 for an unknown key
    void Clear() { Keys.clear(), Values.clear(); }
    std::vector<int32_t> Keys, Values;
  };

  class TPluginLibrary : public TEngineSharedPluginLibrary<TPluginLibrary> {
  public:
    // Loads the library and its factory; raises EPluginLibrary when it is not usable.
    explicit TPluginLibrary(const std::string& LibraryFileName);
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;
    // The loaded library of that file with one more reference, or null when it cannot be loaded.
    static TPluginLibrary* Acquire(const std::string& LibraryFileName);
    void Close();

    std::string FileName;
    uintptr_t Handle = 0;
    VST3::TModuleEntryProc BundleEntry = nullptr;
    VST3::TModuleExitProc BundleExit = nullptr;
    VST3::TGetPluginFactoryProc GetPluginFactory = nullptr;
    EngineVST3Host::TRef<VST3::IPluginFactory> Factory;
    EngineVST3Host::TRef<VST3::IPluginFactory2> Factory2;
    EngineVST3Host::TRef<VST3::IPluginFactory3> Factory3;
    VST3::PFactoryInfo FactoryInfo{};
    int32_t ClassCount = 0;
  };
  using TPluginLibraryList = TEnginePluginLibraryList<TPluginLibrary, EPluginLibrary>;
  static int32_t LoadedLibraryCount();

  struct TPluginClass {
    uint8_t ClassID[16] = {};
    std::string Vendor, Name, Version, Category;
    std::vector<std::string> SubCategories;
    int32_t CountAudioInChannels = 0, CountAudioOutChannels = 0;
    bool CanReceiveEvents = false, CanSendEvents = false;
  };
  using TPluginClasses = std::vector<TPluginClass>;
  // The audio classes of the executable that can be opened, initialised and activated.
  // With Refusal, the refused call of the last class that did not open.
  static TPluginClasses Scan(const std::string& FileName, std::string* Refusal = nullptr);

  static constexpr int32_t MIDIBuses = 4, MIDIChannels = 16, MIDIControllers = 133;

  TEngineVST3Host();
  ~TEngineVST3Host();
  TEngineVST3Host(const TEngineVST3Host&) = delete;
  TEngineVST3Host& operator=(const TEngineVST3Host&) = delete;

  bool Open(const std::string& FileName, const uint8_t* WantedClassID);
  bool OpenEx(const std::string& FileName, const uint8_t* WantedClassID);
  void Close();
  void Suspend();
  void Resume();
  void UpdateIOInfos(bool Force);

  // --- One block
  void SetTransport(double Tempo, bool Playing);
  void SendEvents() {}
  void PrepareBuffer32(float* const* Inputs, int32_t InputCount, float* const* Outputs, int32_t OutputCount);
  void PrepareBuffer64(float* const* Inputs, int32_t InputCount, float* const* Outputs, int32_t OutputCount) {
    PrepareBuffer32(Inputs, InputCount, Outputs, OutputCount);
  }
  // At most BlockSize frames.
  void FillProcessData(int32_t SampleCount);
  int32_t GetLatencySamples();

  void SetSampleRate(int32_t Rate);
  void SetBlockSize(int32_t Size);
  void SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate);
  // The process mode the plug-in is set up with (kRealtime, kOffline), set up anew when it changes.
  void SetProcessMode(int32_t Mode);

  bool CheckNewIOConfiguration() const { return IOChanged.load() != 0; }
  bool CheckNewLatency() const { return LatencyChanged.load() != 0; }
  bool CheckNewParameterValuesQueryed() const { return ParameterValuesChanged.load() != 0; }
  bool CheckNewMIDIControllerAssignments() const { return MIDIAssignmentsChanged.load() != 0; }
  void UpdateLatency() { LatencyChanged.store(0); }

  // --- Parameters, programs, MIDI and editor
  double GetParameter(int32_t ID);
  // To the controller, and as a point of the next processing call to the processor.
  void SetParameter(int32_t ID, double Value);
  // A point at offset 0 of the next processing call (dropped for an unlisted ID).
  void QueueParameterPoint(int32_t ID, double Value);
  // Whether values queued for the processor wait for its next block.
  bool ParameterPointsQueued();
  void UpdatePresets();
  void SetPresetIndex(int32_t Index);
  std::string GetPresetNames(int32_t Index);
  std::string GetPresetName() { return GetPresetNames(PresetIndex); }
  void InitializeMIDIControllerParameterMapping();
  void UpdateMIDIControllerAssignments();
  int32_t MappedParameter(int32_t Bus, int32_t Channel, int32_t Controller) const;
  void AddMIDIEvent(const TEngineMIDIEvent* Event);
  void Reset();
  bool EditOpen();
  void EditClose();
  void EditIdle();
  void Idle();

  // --- State (the VST 3 preset image)
  // Whether a state a component or controller wrote holds one: nothing, or only zero bytes (an
  // empty text and its end mark, what some plug-ins without a state write), is none. A state that
  // is none is neither stored nor handed to a plug-in, some of which cannot read it back.
  static bool StateHoldsSomething(TKavoStream& State);
  void SaveVSTPreset(TKavoStream& Stream, int32_t Index);
  void LoadVSTPreset(TKavoStream& Stream, int32_t Index);
  void SaveState(TKavoStream& Stream) { SaveVSTPreset(Stream, -1); }
  void LoadState(TKavoStream& Stream) { LoadVSTPreset(Stream, -1); }
  std::string GetVSTPresetClassID() const { return EngineVST3Host::VST3PresetClassID(ClassID); }

  // Called when the plug-in's editor ends an edit gesture; nothing keeps undo steps of plug-ins yet.
  void NewUndoRedoChangeParameterItem(int32_t, double, double) {}

  void* Plugin = nullptr;
  THostContext* HostContext = nullptr;  // kept alive by HostContextRef
  EngineVST3Host::TRef<VST3::FUnknown> HostContextRef;
  TParameterChanges* InputParameterChanges = nullptr;
  TParameterChanges* OutputParameterChanges = nullptr;
  EngineVST3Host::TRef<VST3::IParameterChanges> InputParameterChangesRef, OutputParameterChangesRef;
  std::vector<uint64_t> InputChannelMap, OutputChannelMap;
  std::vector<VST3::AudioBusBuffers> InputBuses, OutputBuses;
  TEventList* InputEvents = nullptr;
  TEventList* OutputEvents = nullptr;
  EngineVST3Host::TRef<VST3::IEventList> InputEventsRef, OutputEventsRef;
  EngineVST3Host::TRef<VST3::IComponent> Component;
  EngineVST3Host::TRef<VST3::IAudioProcessor> Processor;
  EngineVST3Host::TRef<VST3::IEditController> Controller;
  EngineVST3Host::TRef<VST3::IEditController2> Controller2;
  EngineVST3Host::TRef<VST3::IEditControllerHostEditing> HostEditing;
  EngineVST3Host::TRef<VST3::IUnitInfo> UnitInfo;
  EngineVST3Host::TRef<VST3::IMidiMapping> MidiMapping;
  EngineVST3Host::TRef<VST3::IConnectionPoint> ComponentConnection, ControllerConnection;
  bool ComponentConnected = false, ControllerConnected = false;
  bool SingleComponent = false;
  int32_t StateBusy = 0;
  EngineVST3Host::TRef<VST3::IPlugView> View;
  int32_t EditorWindow = 0;
  bool Active = false;
  bool ComponentActive = false;  // between setActive(1) and setActive(0)
  TPluginLibrary* Library = nullptr;
  uint8_t ClassID[16] = {};
  std::string VendorName, ProductName, Version;
  int32_t CountAudioInChannels = 0, CountAudioOutChannels = 0;
  bool CanReceiveEvents = false, CanSendEvents = false;
  bool CanHandle64BitSamples = false;
  int32_t ProcessResult = 0;
  std::atomic<int32_t> PresetIndex{-1};
  int32_t SampleRate = -1, BlockSize = -1;
  int32_t InitialDelay = 0;
  int32_t CountPresets = 0, CountParameters = 0;
  bool HasEditor = false;
  TEngineVST3HostParameter BypassParameter, ProgramChangeParameter;
  std::vector<TEngineVST3HostParameter> Parameters;
  TIDIndexHashMap ParameterIDIndexHashMap, UnitInfoIDIndexHashMap;
  std::vector<VST3::UnitInfo> UnitInfos;
  std::atomic<int32_t> IOChanged{0}, LatencyChanged{0}, ParameterValuesChanged{0}, MIDIAssignmentsChanged{0};
  // The plug-in changed itself (performEdit outside a state load, setDirty): its editor turned a
  // knob or loaded something. Main thread, or the plug-in's own.
  std::function<void()> OnOwnChange;
  VST3::ProcessSetup ProcessSetup{};
  VST3::ProcessContext ProcessContext{};
  VST3::ProcessData ProcessData{};
  bool Force32Bit = false;
  // The call the plug-in refused when the last open failed.
  std::string Refusal;

private:
  bool Refuse(const char* Why);
  TEngineVST3HostParameter ReadParameter(int32_t Index, const VST3::ParameterInfo& Info) const;
  std::string UnitPath(int32_t UnitID, int32_t& UnitIndex) const;
  EngineVST3Host::TRef<VST3::IEditController> LoadEditController();
  void BuildParameterList();
  void Reconfigure();
  void AllocateChannelBuffers();
  void TakePendingParameterChanges();
  void AddEvent(VST3::Event& Event);
  const char* PlatformType() const;

  // The MIDI mapping is read on the audio side while the main thread may rebuild it.
  std::array<std::atomic<int32_t>, MIDIBuses * MIDIChannels * MIDIControllers> MIDIControllerMapping;
  // Values set on the host, waiting for the next processing call.
  struct TPendingParameter {
    int32_t ID;
    double Value;
  };
  std::mutex PendingLock;
  std::vector<TPendingParameter> PendingParameters;
  // Bus channels the host does not cover: a silent input and a discarded output of BlockSize frames.
  std::vector<float> SilentChannel, ScratchChannel;
  std::vector<std::vector<float*>> InputChannelPointers, OutputChannelPointers;
  friend class THostContext;
};
