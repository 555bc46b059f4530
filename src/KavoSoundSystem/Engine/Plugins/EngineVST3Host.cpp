// TEngineVST3Host: opening and closing one class instance, bus negotiation, processing, rates and
// block sizes, parameters, programs, MIDI and the editor.

#include "Engine/Plugins/EngineVST3Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePluginWindow.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EngineVST3HostObjects.h"
#include "KavoUtils/KavoUtils.h"
#include "Platform/Clock.h"
#include "Tarn.h"

using namespace VST3;
using EngineVST3Host::IID;
using EngineVST3Host::QueryVST3;
using EngineVST3Host::SameUID;
using EngineVST3Host::TRef;

namespace EngineVST3Host {

std::string VST3Text16(const char16* Text, size_t Capacity) {
  size_t length = 0;
  while (length < Capacity && Text[length] != 0) ++length;
  return Tarn::ConvertUTF16ToUTF8(std::u16string(Text, length));
}

std::string VST3Text8(const char* Text, size_t Capacity) { return std::string(Text, strnlen(Text, Capacity)); }

}  // namespace EngineVST3Host

using EngineVST3Host::VST3Text16;
using EngineVST3Host::VST3Text8;

namespace {

// The speaker arrangement of a bus of that many channels (1 to 13); 0 for other counts.
uint64_t VST3ArrangementOfChannels(int32_t Channels) {
  static constexpr uint64_t Arrangements[14] = {0,     0x80000, 0x3,   0x103,   0x10B,   0x3B,    0x633,
                                                0x63B, 0x63F,   0x73F, 0x2D03F, 0x2D83F, 0x2F83F, 0x3F937};
  return Channels >= 1 && Channels <= 13 ? Arrangements[Channels] : 0;
}

bool VST3Accepted(tresult Result) { return Result == kResultOk || Result == kNotImplemented; }

}  // namespace

TEngineVST3Host::TEngineVST3Host() {
  for (std::atomic<int32_t>& entry : MIDIControllerMapping) entry.store(-1, std::memory_order_relaxed);
  HostContext = new THostContext(this);
  HostContextRef = TRef<FUnknown>(HostContext->AsUnknown());
  InputParameterChanges = new TParameterChanges();
  InputParameterChangesRef = TRef<IParameterChanges>(InputParameterChanges);
  OutputParameterChanges = new TParameterChanges();
  OutputParameterChangesRef = TRef<IParameterChanges>(OutputParameterChanges);
  InputEvents = new TEventList();
  InputEventsRef = TRef<IEventList>(InputEvents);
  OutputEvents = new TEventList();
  OutputEventsRef = TRef<IEventList>(OutputEvents);
  PendingParameters.reserve(1024);
  ProcessData.inputParameterChanges = InputParameterChanges;
  ProcessData.outputParameterChanges = OutputParameterChanges;
  ProcessData.inputEvents = InputEvents;
  ProcessData.outputEvents = OutputEvents;
  ProcessData.processContext = &ProcessContext;
}

TEngineVST3Host::~TEngineVST3Host() {
  try {
    Close();
  } catch (...) {
  }
  // A plug-in that kept a reference to the context must not reach this host any more.
  HostContext->Host = nullptr;
}

// --- Opening and closing -----------------------------------------------------------------------

bool TEngineVST3Host::Open(const std::string& FileName, const uint8_t* WantedClassID) {
  bool opened = false;
  try {
    opened = OpenEx(FileName, WantedClassID);
  } catch (...) {
    Close();
    throw;
  }
  if (!opened) Close();
  return opened;
}

TRef<IEditController> TEngineVST3Host::LoadEditController() {
  TRef<IEditController> controller;
  IPluginFactory* factory = Library->Factory.Get();
  TUID id{};
  static constexpr TUID NoID{};
  if (Component->getControllerClassId(id) == kResultOk && std::memcmp(id, NoID, 16) != 0) {
    if (factory->createInstance(reinterpret_cast<const char*>(id), reinterpret_cast<const char*>(IID(iEditController)),
                                controller.Out()) == kResultOk &&
        controller)
      return controller;
    controller.Reset();
  }
  // A component that is its own controller keeps itself: the controller class of another class in
  // the same file is not its controller.
  controller = QueryVST3<IEditController>(Component.Get(), iEditController);
  if (controller) return controller;
  for (int32_t i = 0; i < Library->ClassCount; ++i) {
    PClassInfo info{};
    if (factory->getClassInfo(i, &info) != kResultOk) continue;
    if (VST3Text8(info.category, sizeof info.category) != kVstComponentControllerClass) continue;
    if (factory->createInstance(reinterpret_cast<const char*>(info.cid),
                                reinterpret_cast<const char*>(IID(iEditController)), controller.Out()) == kResultOk &&
        controller)
      return controller;
    controller.Reset();
  }
  return controller;
}

bool TEngineVST3Host::Refuse(const char* Why) {
  Refusal = Why;
  return false;
}

bool TEngineVST3Host::OpenEx(const std::string& FileName, const uint8_t* WantedClassID) {
  if (Library || !WantedClassID) return false;
  Refusal.clear();
  Library = TPluginLibrary::Acquire(FileName);
  if (!Library) return false;
  IPluginFactory* factory = Library->Factory.Get();

  // The class, with the names of the richest record the factory offers.
  bool found = false;
  for (int32_t i = 0; i < Library->ClassCount && !found; ++i) {
    PClassInfo info{};
    if (factory->getClassInfo(i, &info) != kResultOk) continue;
    if (!SameUID(info.cid, WantedClassID) || VST3Text8(info.category, sizeof info.category) != kVstAudioEffectClass)
      continue;
    found = true;
    std::memcpy(ClassID, info.cid, 16);
    VendorName = VST3Text8(Library->FactoryInfo.vendor, sizeof Library->FactoryInfo.vendor);
    ProductName = VST3Text8(info.name, sizeof info.name);
    Version.clear();
    PClassInfoW wide{};
    PClassInfo2 info2{};
    const auto replace = [](std::string& Target, const std::string& Value) {
      if (!Value.empty()) Target = Value;
    };
    if (Library->Factory3 && Library->Factory3->getClassInfoUnicode(i, &wide) == kResultOk) {
      replace(VendorName, VST3Text16(wide.vendor, 64));
      replace(ProductName, VST3Text16(wide.name, 64));
      replace(Version, VST3Text16(wide.version, 64));
    } else if (Library->Factory2 && Library->Factory2->getClassInfo2(i, &info2) == kResultOk) {
      replace(VendorName, VST3Text8(info2.vendor, sizeof info2.vendor));
      replace(ProductName, VST3Text8(info2.name, sizeof info2.name));
      replace(Version, VST3Text8(info2.version, sizeof info2.version));
    }
  }
  if (!found) return Refuse("the class is not in the file");

  if (factory->createInstance(reinterpret_cast<const char*>(ClassID), reinterpret_cast<const char*>(IID(iComponent)),
                              Component.Out()) != kResultOk ||
      !Component) {
    Component.Reset();
    return Refuse("createInstance of the component refused");
  }
  // The standard's order of setting up: the component is initialised first, then told its I/O
  // mode, then the controller is initialised, the two are connected, the controller takes the
  // component's state, and only then come the bus arrangements, setupProcessing, setActive and
  // setProcessing. A plug-in may create its inner instance in initialize and answer nothing
  // before it.
  if (Component->initialize(HostContextRef.Get()) != kResultOk) {
    Component.Reset();  // not initialised: nothing to terminate
    return Refuse("initialize of the component refused");
  }
  // The I/O mode is advisory: a plug-in that refuses both modes still opens and processes in its
  // own mode.
  if (Component->setIoMode(kAdvanced) != kResultOk) Component->setIoMode(kSimple);
  Processor = QueryVST3<IAudioProcessor>(Component.Get(), iAudioProcessor);
  if (!Processor) return Refuse("the component offers no audio processor");
  Controller = LoadEditController();
  if (!Controller) return Refuse("no edit controller");
  TRef<FUnknown> componentUnknown = QueryVST3<FUnknown>(Component.Get(), iFUnknown);
  TRef<FUnknown> controllerUnknown = QueryVST3<FUnknown>(Controller.Get(), iFUnknown);
  SingleComponent = componentUnknown.Get() == controllerUnknown.Get();
  if (!SingleComponent && Controller->initialize(HostContextRef.Get()) != kResultOk) {
    Controller.Reset();  // not initialised: nothing to terminate
    return Refuse("initialize of the controller refused");
  }
  Controller->setComponentHandler(HostContext->AsComponentHandler());
  const auto either = [&](auto& Target, TInterface Which) {
    using TInterfaceType = std::remove_reference_t<decltype(*Target.Get())>;
    Target = QueryVST3<TInterfaceType>(Component.Get(), Which);
    if (!Target) Target = QueryVST3<TInterfaceType>(Controller.Get(), Which);
  };
  either(Controller2, iEditController2);
  either(HostEditing, iEditControllerHostEditing);
  either(UnitInfo, iUnitInfo);
  either(MidiMapping, iMidiMapping);

  ComponentConnection = QueryVST3<IConnectionPoint>(Component.Get(), iConnectionPoint);
  ControllerConnection = QueryVST3<IConnectionPoint>(Controller.Get(), iConnectionPoint);
  if (ComponentConnection && ControllerConnection) {
    ComponentConnected = ComponentConnection->connect(ControllerConnection.Get()) == kResultOk;
    ControllerConnected = ControllerConnection->connect(ComponentConnection.Get()) == kResultOk;
  }

  {
    // A component that writes no state has none to hand its controller (as a stored preset's
    // empty chunk is not handed over either): some read at least one byte more than an empty
    // state holds, and complain.
    TRef<TBStreamWrapper> state(new TBStreamWrapper());
    if (Component->getState(state.Get()) == kResultOk && StateHoldsSomething(*state->Stream)) {
      state->Stream->Seek(0);
      Controller->setComponentState(state.Get());
    }
  }
  UpdateIOInfos(true);
  CanHandle64BitSamples = !Force32Bit && Processor->canProcessSampleSize(kSample64) == kResultOk;
  UpdatePresets();
  InitializeMIDIControllerParameterMapping();

  SampleRate = EngineCLAPHost::CLAPPluginInitializationSampleRate;
  BlockSize = 512;
  ProcessSetup.processMode = kRealtime;
  ProcessSetup.symbolicSampleSize = CanHandle64BitSamples ? kSample64 : kSample32;
  ProcessSetup.maxSamplesPerBlock = BlockSize;
  ProcessSetup.sampleRate = SampleRate;
  ProcessData.processMode = ProcessSetup.processMode;
  ProcessData.symbolicSampleSize = ProcessSetup.symbolicSampleSize;
  if (Processor->setupProcessing(ProcessSetup) != kResultOk) return Refuse("setupProcessing refused");
  AllocateChannelBuffers();

  BuildParameterList();

  HasEditor = false;
  if (IPlugView* view = Controller->createView(kEditor)) {
    HasEditor = view->isPlatformTypeSupported(PlatformType()) == kResultOk;
    view->release();
  }

  if (!VST3Accepted(Component->setActive(1))) return Refuse("setActive refused");
  ComponentActive = true;
  if (!VST3Accepted(Processor->setProcessing(1))) {
    Suspend();
    return Refuse("setProcessing refused");
  }
  Active = true;
  // Built once the instance is active, so incoming controllers, pressure, pitch bend and program
  // changes reach parameters the plug-in maps; later changes arrive through its restart request.
  InitializeMIDIControllerParameterMapping();
  MIDIAssignmentsChanged.store(0);
  return true;
}

void TEngineVST3Host::Close() {
  std::exception_ptr raised;
  try {
    EditClose();
  } catch (...) {
    raised = std::current_exception();
  }
  const bool wasActive = Active;
  Active = false;
  try {
    if (Processor && wasActive) Processor->setProcessing(0);
    if (Component && wasActive) {
      for (int32_t i = 0; i < static_cast<int32_t>(InputBuses.size()); ++i) Component->activateBus(kAudio, kInput, i, 0);
      for (int32_t i = 0; i < static_cast<int32_t>(OutputBuses.size()); ++i)
        Component->activateBus(kAudio, kOutput, i, 0);
      for (int32_t i = 0, n = Component->getBusCount(kEvent, kInput); i < n; ++i)
        Component->activateBus(kEvent, kInput, i, 0);
      for (int32_t i = 0, n = Component->getBusCount(kEvent, kOutput); i < n; ++i)
        Component->activateBus(kEvent, kOutput, i, 0);
      Suspend();
    }
    MidiMapping.Reset();
    UnitInfo.Reset();
    if (ComponentConnection && ControllerConnection) {
      if (ComponentConnected) ComponentConnection->disconnect(ControllerConnection.Get());
      if (ControllerConnected) ControllerConnection->disconnect(ComponentConnection.Get());
    }
    if (Controller) {
      Controller->setComponentHandler(nullptr);
      if (!SingleComponent) Controller->terminate();
    }
    if (Component) Component->terminate();
  } catch (...) {
    if (!raised) raised = std::current_exception();
  }
  InputChannelPointers.clear();
  OutputChannelPointers.clear();
  StateBusy = 0;
  SingleComponent = ComponentConnected = ControllerConnected = false;
  ComponentConnection.Reset();
  ControllerConnection.Reset();
  Controller2.Reset();
  HostEditing.Reset();
  View.Reset();
  Controller.Reset();
  Processor.Reset();
  Component.Reset();
  InputBuses.clear();
  OutputBuses.clear();
  InputChannelMap.clear();
  OutputChannelMap.clear();
  ProcessData.numInputs = ProcessData.numOutputs = 0;
  ProcessData.inputs = ProcessData.outputs = nullptr;
  InputEvents->Clear();
  InputParameterChanges->Clear();
  {
    std::lock_guard<std::mutex> guard(PendingLock);
    PendingParameters.clear();
  }
  if (Library) {
    TPluginLibrary* library = Library;
    Library = nullptr;
    library->DecRef();
  }
  if (raised) std::rethrow_exception(raised);
}

// Switched on and off in pairs: a plug-in may assert on a second activation.
void TEngineVST3Host::Suspend() {
  if (!Component || !ComponentActive) return;
  ComponentActive = false;
  Component->setActive(0);
}

void TEngineVST3Host::Resume() {
  if (!Component || ComponentActive) return;
  ComponentActive = true;
  Component->setActive(1);
}

// --- Buses -------------------------------------------------------------------------------------

void TEngineVST3Host::UpdateIOInfos(bool Force) {
  if (!Force) {
    int32_t expected = -1;
    if (!IOChanged.compare_exchange_strong(expected, 0)) return;
  }
  if (!Component || !Processor) return;
  std::vector<SpeakerArrangement> arrangements[2];
  for (BusDirection direction : {kInput, kOutput}) {
    const int32_t count = std::max(0, Component->getBusCount(kAudio, direction));
    std::vector<SpeakerArrangement>& list = arrangements[direction];
    list.assign(static_cast<size_t>(count), 0);
    if (count > 0 && Processor->getBusArrangement(direction, 0, list[0]) == kResultOk) {
      for (int32_t i = 0; i < count; ++i) {
        BusInfo info{};
        if (Component->getBusInfo(kAudio, direction, i, info) != kResultOk) continue;
        if (const uint64_t arrangement = VST3ArrangementOfChannels(info.channelCount))
          list[static_cast<size_t>(i)] = arrangement;
      }
    }
  }
  SpeakerArrangement none = 0;
  auto data = [&none](std::vector<SpeakerArrangement>& List) { return List.empty() ? &none : List.data(); };
  if (Processor->setBusArrangements(data(arrangements[0]), static_cast<int32_t>(arrangements[0].size()),
                                    data(arrangements[1]), static_cast<int32_t>(arrangements[1].size())) != kResultOk) {
    if (Processor->setBusArrangements(&none, 0, data(arrangements[1]), static_cast<int32_t>(arrangements[1].size())) ==
        kResultOk)
      for (int32_t i = 0; i < static_cast<int32_t>(arrangements[0].size()); ++i)
        Component->activateBus(kAudio, kInput, i, 0);
  }

  for (BusDirection direction : {kInput, kOutput}) {
    std::vector<uint64_t>& map = direction == kInput ? InputChannelMap : OutputChannelMap;
    std::vector<AudioBusBuffers>& buses = direction == kInput ? InputBuses : OutputBuses;
    std::vector<std::vector<float*>>& pointers = direction == kInput ? InputChannelPointers : OutputChannelPointers;
    int32_t& total = direction == kInput ? CountAudioInChannels : CountAudioOutChannels;
    map.clear();
    total = 0;
    const int32_t count = std::max(0, Component->getBusCount(kAudio, direction));
    buses.assign(static_cast<size_t>(count), AudioBusBuffers{});
    pointers.assign(static_cast<size_t>(count), {});
    for (int32_t i = 0; i < count; ++i) {
      AudioBusBuffers& bus = buses[static_cast<size_t>(i)];
      BusInfo info{};
      if (Component->getBusInfo(kAudio, direction, i, info) == kResultOk) {
        // A bus of more channels than a speaker arrangement can name is not believed.
        bus.numChannels = std::clamp(info.channelCount, 0, 64);
        bus.silenceFlags = 0;
        if (info.busType == kMain || info.busType == kAux) {
          total += bus.numChannels;
          Component->activateBus(kAudio, direction, i, 1);
          for (int32_t c = 0; c < bus.numChannels; ++c)
            map.push_back(uint64_t{static_cast<uint32_t>(i)} << 32 | static_cast<uint32_t>(c));
        } else {
          Component->activateBus(kAudio, direction, i, 0);
          if (info.flags & kDefaultActive) bus.silenceFlags = ~uint64_t{0};
        }
      }
      pointers[static_cast<size_t>(i)].assign(static_cast<size_t>(bus.numChannels), nullptr);
      bus.channelBuffers32 = pointers[static_cast<size_t>(i)].data();
    }
  }
  const int32_t eventInputs = Component->getBusCount(kEvent, kInput);
  const int32_t eventOutputs = Component->getBusCount(kEvent, kOutput);
  CanReceiveEvents = eventInputs > 0;
  CanSendEvents = eventOutputs > 0;
  for (int32_t i = 0; i < eventInputs; ++i) Component->activateBus(kEvent, kInput, i, 1);
  for (int32_t i = 0; i < eventOutputs; ++i) Component->activateBus(kEvent, kOutput, i, 1);
  ProcessData.numInputs = static_cast<int32_t>(InputBuses.size());
  ProcessData.numOutputs = static_cast<int32_t>(OutputBuses.size());
  ProcessData.inputs = InputBuses.empty() ? nullptr : InputBuses.data();
  ProcessData.outputs = OutputBuses.empty() ? nullptr : OutputBuses.data();
}

// --- Processing --------------------------------------------------------------------------------

void TEngineVST3Host::AllocateChannelBuffers() {
  const auto frames = static_cast<size_t>(std::max(1, BlockSize));
  SilentChannel.assign(frames, 0.0f);
  ScratchChannel.assign(frames, 0.0f);
}

void TEngineVST3Host::SetTransport(double Tempo, bool Playing) {
  ProcessContext.state = kTempoValid | (Playing ? uint32_t{kPlaying} : 0u);
  ProcessContext.sampleRate = SampleRate;
  ProcessContext.tempo = Tempo > 0 ? Tempo : 125.0;
}

void TEngineVST3Host::PrepareBuffer32(float* const* Inputs, int32_t InputCount, float* const* Outputs,
                                      int32_t OutputCount) {
  // Channels the host does not cover read silence and write into a buffer nobody reads.
  for (auto& bus : InputChannelPointers) std::fill(bus.begin(), bus.end(), SilentChannel.data());
  for (auto& bus : OutputChannelPointers) std::fill(bus.begin(), bus.end(), ScratchChannel.data());
  const auto place = [](std::vector<std::vector<float*>>& Buses, const std::vector<uint64_t>& Map,
                        float* const* Buffers, int32_t Count) {
    for (int32_t k = 0; Buffers && k < Count && k < static_cast<int32_t>(Map.size()); ++k) {
      const auto bus = static_cast<size_t>(Map[static_cast<size_t>(k)] >> 32);
      const auto channel = static_cast<size_t>(Map[static_cast<size_t>(k)] & 0xFFFFFFFFu);
      if (bus < Buses.size() && channel < Buses[bus].size() && Buffers[k]) Buses[bus][channel] = Buffers[k];
    }
  };
  place(InputChannelPointers, InputChannelMap, Inputs, InputCount);
  place(OutputChannelPointers, OutputChannelMap, Outputs, OutputCount);
}

void TEngineVST3Host::TakePendingParameterChanges() {
  // The main thread holds the lock only to append a value: when it does, the values wait a block.
  std::unique_lock<std::mutex> guard(PendingLock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  for (const TPendingParameter& pending : PendingParameters)
    InputParameterChanges->AddParameterPoint(pending.ID, 0, pending.Value);
  PendingParameters.clear();
}

void TEngineVST3Host::FillProcessData(int32_t SampleCount) {
  TakePendingParameterChanges();
  ProcessData.processMode = ProcessSetup.processMode;
  ProcessData.symbolicSampleSize = CanHandle64BitSamples ? kSample64 : kSample32;
  ProcessData.numInputs = static_cast<int32_t>(InputBuses.size());
  ProcessData.numOutputs = static_cast<int32_t>(OutputBuses.size());
  ProcessData.inputs = InputBuses.empty() ? nullptr : InputBuses.data();
  ProcessData.outputs = OutputBuses.empty() ? nullptr : OutputBuses.data();
  if (Processor && SampleCount > 0) {
    // The plug-in was set up for blocks of at most BlockSize frames: a longer block goes in pieces,
    // the events of each piece with offsets of their own.
    const int32_t piece = std::max(1, std::min<int32_t>(BlockSize, static_cast<int32_t>(SilentChannel.size())));
    const int32_t allEvents = InputEvents->Count;
    int32_t firstEvent = 0;
    for (int32_t done = 0; done < SampleCount; done += piece) {
      const int32_t frames = std::min(piece, SampleCount - done);
      if (done > 0) {
        const auto shift = [&](std::vector<std::vector<float*>>& Buses) {
          for (auto& bus : Buses)
            for (float*& pointer : bus)
              if (pointer != SilentChannel.data() && pointer != ScratchChannel.data()) pointer += piece;
        };
        shift(InputChannelPointers);
        shift(OutputChannelPointers);
      }
      int32_t lastEvent = firstEvent;
      while (lastEvent < allEvents && InputEvents->Events[static_cast<size_t>(lastEvent)].sampleOffset < done + frames)
        InputEvents->Events[static_cast<size_t>(lastEvent++)].sampleOffset -= done;
      InputEvents->First = firstEvent;
      InputEvents->Count = lastEvent;
      if (done > 0) InputParameterChanges->Clear();
      ProcessData.numSamples = frames;
      ProcessResult = Processor->process(ProcessData);
      firstEvent = lastEvent;
    }
    InputEvents->First = 0;
  }
  InputEvents->Clear();
  InputParameterChanges->Clear();
  OutputEvents->Clear();
  OutputParameterChanges->Clear();
}

int32_t TEngineVST3Host::GetLatencySamples() {
  return Active && Processor ? static_cast<int32_t>(std::min<uint32_t>(Processor->getLatencySamples(), INT32_MAX))
                             : 0;
}

void TEngineVST3Host::Reconfigure() {
  if (!Processor) return;
  // A plug-in is set up only while it is inactive: an active one is switched off around it.
  Processor->setProcessing(0);
  const bool wasActive = ComponentActive;
  Suspend();
  Processor->setupProcessing(ProcessSetup);
  AllocateChannelBuffers();
  if (wasActive) Resume();
  Processor->setProcessing(1);
}

void TEngineVST3Host::SetProcessMode(int32_t Mode) {
  if (ProcessSetup.processMode == Mode) return;
  ProcessSetup.processMode = Mode;
  Reconfigure();
}

void TEngineVST3Host::SetSampleRate(int32_t Rate) { SetBlockSizeAndSampleRate(BlockSize, Rate); }

void TEngineVST3Host::SetBlockSize(int32_t Size) { SetBlockSizeAndSampleRate(Size, SampleRate); }

void TEngineVST3Host::SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate) {
  if (Size == BlockSize && Rate == SampleRate) return;
  BlockSize = Size;
  SampleRate = Rate;
  ProcessSetup.maxSamplesPerBlock = Size;
  ProcessSetup.sampleRate = Rate;
  Reconfigure();
}

// --- Parameters --------------------------------------------------------------------------------

std::string TEngineVST3Host::UnitPath(int32_t UnitID, int32_t& UnitIndex) const {
  UnitIndex = UnitInfoIDIndexHashMap.GetItem(UnitID);
  if (UnitIndex < 0 || UnitIndex >= static_cast<int32_t>(UnitInfos.size())) {
    UnitIndex = -1;
    return std::string();
  }
  std::string path;
  int32_t j = UnitIndex;
  // A parent chain that loops without coming back to the start ends after one walk over all units.
  for (size_t steps = 0; j >= 0 && steps <= UnitInfos.size(); ++steps) {
    const VST3::UnitInfo& unit = UnitInfos[static_cast<size_t>(j)];
    const std::string name = VST3Text16(unit.name, 128);
    const int32_t parent = UnitInfoIDIndexHashMap.GetItem(unit.parentUnitId);
    const std::string lower = KavoUtils::LowerCase(KavoUtils::Trim(name));
    if (!(parent < 0 && (lower == "root" || lower == "root unit"))) path = path.empty() ? name : name + " - " + path;
    j = parent;
    if (j == UnitIndex) break;
  }
  return KavoUtils::Trim(path);
}

TEngineVST3HostParameter TEngineVST3Host::ReadParameter(int32_t Index, const ParameterInfo& Info) const {
  TEngineVST3HostParameter parameter;
  parameter.Used = true;
  parameter.CanAutomate = (Info.flags & kCanAutomate) != 0;
  parameter.ID = static_cast<int32_t>(Info.id);
  parameter.UnitID = Info.unitId;
  parameter.Name = VST3Text16(Info.title, 128);
  parameter.Units = VST3Text16(Info.units, 128);
  parameter.Index = Index;
  parameter.UnitName = UnitPath(Info.unitId, parameter.UnitIndex);
  parameter.Min = 0;
  parameter.Max = Info.stepCount > 0 ? Info.stepCount : 65536;
  parameter.Type = Info.stepCount == 1 ? TEngineVST3HostParameter::Bool : TEngineVST3HostParameter::Number;
  parameter.SmallStep = parameter.Step = 1.0;
  parameter.LargeStep = std::max(1, parameter.Max / 16);
  return parameter;
}

void TEngineVST3Host::BuildParameterList() {
  BypassParameter = ProgramChangeParameter = TEngineVST3HostParameter();
  ParameterIDIndexHashMap.Clear();
  UnitInfoIDIndexHashMap.Clear();
  UnitInfos.clear();
  Parameters.clear();
  CountParameters = 0;
  if (UnitInfo) {
    // A count beyond any real plug-in's is not believed.
    const int32_t units = std::clamp(UnitInfo->getUnitCount(), 0, 65536);
    UnitInfos.assign(static_cast<size_t>(units), VST3::UnitInfo{});
    for (int32_t i = 0; i < units; ++i)
      if (UnitInfo->getUnitInfo(i, UnitInfos[static_cast<size_t>(i)]) == kResultOk)
        UnitInfoIDIndexHashMap.Add(UnitInfos[static_cast<size_t>(i)].id, i);
  }
  const int32_t n = std::clamp(Controller->getParameterCount(), 0, 1 << 20);
  Parameters.reserve(static_cast<size_t>(std::min(n, 4096)));
  for (int32_t k = 0; k < n; ++k) {
    ParameterInfo info{};
    if (Controller->getParameterInfo(k, info) != kResultOk || (info.flags & kIsReadOnly)) continue;
    TEngineVST3HostParameter parameter = ReadParameter(k, info);
    if (info.flags & kIsBypass) {
      if (!BypassParameter.Used) BypassParameter = parameter;
      continue;
    }
    if (info.flags & kIsProgramChange) {
      if (!ProgramChangeParameter.Used) ProgramChangeParameter = parameter;
      continue;
    }
    if (KavoUtils::Trim(parameter.Name).empty()) continue;
    ParameterIDIndexHashMap.Add(parameter.ID, CountParameters++);
    Parameters.push_back(std::move(parameter));
  }
}

double TEngineVST3Host::GetParameter(int32_t ID) {
  if (!Active || !Controller || ParameterIDIndexHashMap.GetItem(ID) < 0) return 0.0;
  return Controller->getParamNormalized(static_cast<ParamID>(ID));
}

void TEngineVST3Host::QueueParameterPoint(int32_t ID, double Value) {
  if (ParameterIDIndexHashMap.GetItem(ID) < 0) return;
  std::lock_guard<std::mutex> guard(PendingLock);
  for (TPendingParameter& pending : PendingParameters)
    if (pending.ID == ID) {
      pending.Value = Value;
      return;
    }
  PendingParameters.push_back({ID, Value});
}

bool TEngineVST3Host::ParameterPointsQueued() {
  std::lock_guard<std::mutex> guard(PendingLock);
  return !PendingParameters.empty();
}

void TEngineVST3Host::SetParameter(int32_t ID, double Value) {
  if (!Active || !Controller || ParameterIDIndexHashMap.GetItem(ID) < 0) return;
  const auto id = static_cast<ParamID>(ID);
  if (HostEditing) HostEditing->beginEditFromHost(id);
  try {
    Controller->setParamNormalized(id, Value);
  } catch (...) {
    if (HostEditing) HostEditing->endEditFromHost(id);
    throw;
  }
  if (HostEditing) HostEditing->endEditFromHost(id);
  // A separate processor knows nothing of the controller's value: it gets it with the next block.
  QueueParameterPoint(ID, Value);
}

void TEngineVST3Host::TIDIndexHashMap::Add(int32_t Key, int32_t Value) {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == Key) {
      Values[i] = Value;
      return;
    }
  Keys.push_back(Key);
  Values.push_back(Value);
}

int32_t TEngineVST3Host::TIDIndexHashMap::GetItem(int32_t Key) const {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == Key) return Values[i];
  return -1;
}

// --- Programs ----------------------------------------------------------------------------------

void TEngineVST3Host::UpdatePresets() {
  CountPresets = 0;
  if (!UnitInfo || UnitInfo->getProgramListCount() <= 0) return;
  int32_t listID = -1;
  bool rootFound = false;
  for (int32_t i = 0, n = UnitInfo->getUnitCount(); i < n && !rootFound; ++i) {
    VST3::UnitInfo unit{};
    if (UnitInfo->getUnitInfo(i, unit) == kResultOk && unit.id == 0) {
      rootFound = true;
      listID = unit.programListId;
    }
  }
  if (!rootFound) return;
  for (int32_t i = 0, n = UnitInfo->getProgramListCount(); i < n; ++i) {
    ProgramListInfo list{};
    if (UnitInfo->getProgramListInfo(i, list) == kResultOk && list.id == listID) {
      CountPresets = std::max(0, list.programCount);
      return;
    }
  }
}

std::string TEngineVST3Host::GetPresetNames(int32_t Index) {
  ProgramListInfo list{};
  if (!UnitInfo || UnitInfo->getProgramListInfo(0, list) != kResultOk) return std::string();
  String128 name{};
  if (UnitInfo->getProgramName(list.id, Index, name) != kResultOk) return std::string();
  return VST3Text16(name, 128);
}

void TEngineVST3Host::SetPresetIndex(int32_t Index) {
  if (Index == PresetIndex) return;
  PresetIndex = Index;
  const TEngineVST3HostParameter& program = ProgramChangeParameter;
  if (!Controller || !program.Used || Index < program.Min || Index > program.Max) return;
  const double value = static_cast<double>(Index - program.Min) / std::max(1, program.Max - program.Min);
  const auto id = static_cast<ParamID>(program.ID);
  if (HostEditing) HostEditing->beginEditFromHost(id);
  Controller->setParamNormalized(id, value);
  if (HostEditing) HostEditing->endEditFromHost(id);
}

// --- MIDI --------------------------------------------------------------------------------------

int32_t TEngineVST3Host::MappedParameter(int32_t Bus, int32_t Channel, int32_t Controller) const {
  if (Bus < 0 || Bus >= MIDIBuses || Channel < 0 || Channel >= MIDIChannels || Controller < 0 ||
      Controller >= MIDIControllers)
    return -1;
  return MIDIControllerMapping[static_cast<size_t>((Bus * MIDIChannels + Channel) * MIDIControllers + Controller)]
      .load(std::memory_order_relaxed);
}

void TEngineVST3Host::InitializeMIDIControllerParameterMapping() {
  for (std::atomic<int32_t>& entry : MIDIControllerMapping) entry.store(-1, std::memory_order_relaxed);
  if (!Active || !Component || !MidiMapping) return;
  const int32_t buses = std::min(Component->getBusCount(kEvent, kInput), int32_t{MIDIBuses});
  for (int32_t bus = 0; bus < buses; ++bus)
    for (int32_t channel = 0; channel < MIDIChannels; ++channel)
      for (int32_t controller = 0; controller < MIDIControllers; ++controller) {
        ParamID id = 0;
        if (MidiMapping->getMidiControllerAssignment(bus, static_cast<int16_t>(channel),
                                                     static_cast<int16_t>(controller), id) == kResultOk)
          MIDIControllerMapping[static_cast<size_t>((bus * MIDIChannels + channel) * MIDIControllers + controller)]
              .store(static_cast<int32_t>(id), std::memory_order_relaxed);
      }
}

void TEngineVST3Host::UpdateMIDIControllerAssignments() {
  int32_t expected = -1;
  if (MIDIAssignmentsChanged.compare_exchange_strong(expected, 0)) InitializeMIDIControllerParameterMapping();
}

void TEngineVST3Host::AddEvent(Event& E) { InputEvents->addEvent(E); }

void TEngineVST3Host::AddMIDIEvent(const TEngineMIDIEvent* MIDIEvent) {
  if (!MIDIEvent) return;
  Event e{};
  e.sampleOffset = std::max(0, MIDIEvent->Time);
  const uint8_t status = MIDIEvent->Status;
  const int16_t channel = status & 0x0F;
  const uint8_t data1 = MIDIEvent->Data1 & 0x7F;
  const uint8_t data2 = MIDIEvent->Data2 & 0x7F;
  const auto point = [&](int32_t Controller, double Value) {
    const int32_t id = MappedParameter(0, channel, Controller);
    if (id >= 0) InputParameterChanges->AddParameterPoint(id, e.sampleOffset, Value);
  };
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
      if ((status & 0xF0) == 0x90 && data2 > 0) {
        e.type = kNoteOnEvent;
        e.noteOn = {channel, data1, 0.0f, static_cast<float>(data2 / 127.0), 0, -1};
      } else {
        e.type = kNoteOffEvent;
        e.noteOff = {channel, data1, (status & 0xF0) == 0x80 ? static_cast<float>(data2 / 127.0) : 0.0f, -1, 0.0f};
      }
      AddEvent(e);
      break;
    case 0xA0:
      e.type = kPolyPressureEvent;
      e.polyPressure = {channel, data1, static_cast<float>(data2 / 127.0), -1};
      AddEvent(e);
      break;
    case 0xB0: point(data1, data2 / 127.0); break;
    case 0xC0: point(kCtrlProgramChange, data1 / 127.0); break;
    case 0xD0: point(kAfterTouch, data1 / 127.0); break;
    case 0xE0: point(kPitchBend, ((data2 << 7) | data1) / 16383.0); break;
    case 0xF0:
      if (!MIDIEvent->SysExData.empty()) {
        e.type = kDataEvent;
        e.data = {static_cast<uint32_t>(MIDIEvent->SysExData.size()), kMidiSysEx, MIDIEvent->SysExData.data()};
        AddEvent(e);
      }
      break;
    default: break;
  }
}

void TEngineVST3Host::Reset() {
  for (int16_t channel = 0; channel < MIDIChannels; ++channel) {
    for (int16_t pitch = 0; pitch < 128; ++pitch) {
      Event e{};
      e.type = kNoteOffEvent;
      e.noteOff = {channel, pitch, 0.0f, -1, 0.0f};
      AddEvent(e);
    }
    for (int32_t controller : {120, 123, 121}) {
      const int32_t id = MappedParameter(0, channel, controller);
      if (id >= 0) InputParameterChanges->AddParameterPoint(id, 0, 0.0);
    }
  }
}

// --- Editor ------------------------------------------------------------------------------------

// The editor opens only into an X11 window (EnginePluginWindow::CanOpen), and the scan asks for
// the same type without a window, as the other standards do.
const char* TEngineVST3Host::PlatformType() const { return kPlatformTypeX11EmbedWindowID; }

namespace {

std::string VST3EditorTitle(const std::string& Vendor, const std::string& Name, const std::string& Version) {
  const std::string prefix = "VST 3.x - ";
  const bool vendor = !KavoUtils::Trim(Vendor).empty(), name = !KavoUtils::Trim(Name).empty();
  if (vendor && name) return KavoUtils::Trim(prefix + Vendor + " - " + Name + " " + Version);
  if (name) return KavoUtils::Trim(prefix + Name + " " + Version);
  if (vendor) return KavoUtils::Trim(prefix + Vendor);
  return prefix + "Unknown";
}

}  // namespace

bool TEngineVST3Host::EditOpen() {
  if (EditorWindow != 0) return EnginePluginWindow::Raise(EditorWindow), true;
  if (View || !Controller || !EnginePluginWindow::CanOpen()) return false;
  View = TRef<IPlugView>(Controller->createView(kEditor));
  if (!View) return false;
  ViewRect rect{};
  bool attached = false;
  try {
    if (View->getSize(&rect) == kResultOk) {
      EditorWindow = EnginePluginWindow::Open(VST3EditorTitle(VendorName, ProductName, Version), rect.right - rect.left,
                                              rect.bottom - rect.top);
      if (EditorWindow != 0) {
        View->setFrame(HostContext->AsPlugFrame());
        const uint64_t handle = EnginePluginWindow::NativeHandle(EditorWindow);
        attached = View->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(handle)), PlatformType()) == kResultOk;
        if (!attached) {
          View->setFrame(nullptr);
          EnginePluginWindow::Close(EditorWindow);
          EditorWindow = 0;
        }
      }
    }
  } catch (...) {
    View.Reset();
    if (EditorWindow != 0) EnginePluginWindow::Close(EditorWindow);
    EditorWindow = 0;
    throw;
  }
  if (!attached) View.Reset();
  return attached;
}

void TEngineVST3Host::EditClose() {
  std::exception_ptr raised;
  if (View) {
    try {
      View->removed();
    } catch (...) {
      raised = std::current_exception();
    }
    try {
      View->setFrame(nullptr);
    } catch (...) {
      if (!raised) raised = std::current_exception();
    }
    View.Reset();
  }
  if (EditorWindow != 0) {
    const int32_t window = EditorWindow;
    EditorWindow = 0;
    EnginePluginWindow::Close(window);
  }
  if (raised) std::rethrow_exception(raised);
}

void TEngineVST3Host::EditIdle() {
  if (EditorWindow != 0 && EnginePluginWindow::IsClosed(EditorWindow))
    EditClose();
}

void TEngineVST3Host::Idle() {
  EditIdle();
  UpdateMIDIControllerAssignments();
  if (EditorWindow != 0) HostContext->RunLoopIdle(static_cast<int64_t>(Platform::SystemClock().Milliseconds()));
}
