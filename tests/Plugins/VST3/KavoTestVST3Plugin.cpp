// Small VST 3 plug-in modules the host tests open, written from the program's own declarations of
// the interface. One source, compiled once, with each kind's module adding its kind
// (KavoTestPluginKind.cpp), in a bundle folder <Kind>.vst3/Contents/x86_64-linux/<Kind>.so:
//   1 Kavo          three classes:
//                   "Kavo Gain"  audio effect, component and controller apart (the controller a
//                                class of its own); stereo main input, stereo aux input, stereo
//                                output; out = main in x 2 x Gain, 16 frames late (the latency it
//                                reports). Parameters: Gain (id 10,
//                                continuous, 0.5), Switch (id 20, one step), Bypass (id 30), a
//                                read-only one (id 40), one with a blank title (id 50). Component
//                                state: the gain (8 bytes); controller state: "ctl" and the switch.
//                                An editor of 320 x 240 that makes an X11 child window in its parent.
//                                A tempo of 13 makes processing throw.
//                   "Kavo Synth" one object for component and controller, subcategory
//                                "Fx|Instrument", no audio input, stereo output, one event input;
//                                maps controller 7 to parameter 1 (Volume, unit Filter) and pitch
//                                bend to parameter 2 (Bend, unit Synth); units Root > Synth >
//                                Filter; a program list of Init, Bass, Lead on the root unit and
//                                its program-change parameter 3.
//                   the controller class of "Kavo Gain" ("Component Controller Class")
//   2 NoFactory     no "GetPluginFactory"
//   3 NoClasses     a factory of 0 classes
//   4 BadClassInfo  class records that cannot be read, or whose texts fill their fields unterminated
//   5 EntryRefuses  "ModuleEntry" answers false
//   6 WrongSizes    one audio class whose counts are absurd (buses of 100000 channels, 2^30
//                   parameters, an editor of negative size)
//   7 IoModeRefused the classes of Kavo, whose components refuse every I/O mode (as many real
//                   plug-ins do before initialisation)
//   8 Mono          the classes of Kavo, "Kavo Gain" with a mono main input, a mono side-chain
//                   input (its peak goes to the probe) and a mono output
//   9 EmptyState    the classes of Kavo, "Kavo Gain" writing as its component state one zero byte
//                   (the end mark of an empty text, as plug-ins without a state do)
// Every component asks its context for the host application: its name goes to the probe, and on
// connection the processor sends its controller a message the host made.
// The library exports kavo_test_vst3_probe (KavoTestVST3Probe.h).

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Engine/Plugins/EngineVST3ABI.h"
#include "KavoTestVST3Probe.h"

// Implements small plug-ins inside one loadable module and records what a host does with them in a
// single shared Probe. The host calls ModuleEntry, takes a factory from GetPluginFactory, and
// createInstance hands out reference-counted objects chosen by class identifier. The gain effect
// is a component and a separate controller that the host joins through connect and notify, while
// the synth answers for both roles from one object. Audio, parameter changes and events arrive in
// process, which needs setupProcessing and setProcessing before it. Kind is read at run time to
// make chosen answers abnormal.
#define KAVO_VST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace VST3;

// The kind of this module, from its own line (KavoTestPluginKind.cpp).
extern const int KavoTestPluginKind;

namespace {

// A reference and not a copy: it binds to the constant of whichever kind file is linked in, so it
// does not depend on which file's initialisers run first.
const int& Kind = KavoTestPluginKind;
// One record for the whole loaded module, shared by the objects of every class here. With several
// instances alive the counters add up, and plain values such as SetupRate show the latest caller.
TKavoVST3Probe Probe;

// An identifier in the byte order of this platform: the text's digits, most significant first.
struct TIID {
  // Sixteen raw bytes, laid out so that the array can be passed where an interface takes a TUID
  // and compared with memcmp.
  uint8_t Bytes[16];
};
// The speaker arrangements of the standard: the centre speaker alone, left and right.
constexpr SpeakerArrangement MonoArrangement = SpeakerArrangement{1} << 19;
// Two bits for two channels. The number of bits has to agree with the channelCount that getBusInfo
// reports for the same bus.
constexpr SpeakerArrangement StereoArrangement = 3;

// Shifts the numeric fields out high byte first, so the result does not depend on the processor's
// own byte order. A Data1 of 0x11223344 becomes the bytes 11 22 33 44, and a Data2 of 0x5566
// becomes 55 66. Data4 is already a byte sequence and is copied as it stands.
TIID MakeIID(TInterface Which) {
  const TGUIDRecord& r = InterfaceTable[Which].Record;
  TIID id{};
  for (int b = 0; b < 4; ++b) id.Bytes[b] = static_cast<uint8_t>(r.Data1 >> (24 - 8 * b));
  id.Bytes[4] = static_cast<uint8_t>(r.Data2 >> 8), id.Bytes[5] = static_cast<uint8_t>(r.Data2);
  id.Bytes[6] = static_cast<uint8_t>(r.Data3 >> 8), id.Bytes[7] = static_cast<uint8_t>(r.Data3);
  std::memcpy(id.Bytes + 8, r.Data4, 8);
  return id;
}
// Iid must point at 16 readable bytes; they are compared as raw memory and not as a text that ends
// at a zero.
bool Is(const void* Iid, TInterface Which) { return std::memcmp(Iid, MakeIID(Which).Bytes, 16) == 0; }

// The three class identifiers have to differ, since createInstance picks the class by comparing
// all 16 bytes. The Classes table publishes the same arrays, so a host can only ask for what it
// was told.
constexpr TUID GainCID = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
constexpr TUID SynthCID = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
// Used in three places that must agree: the class table, createInstance, and the gain component's
// getControllerClassId, which leads the host from the component to its controller.
constexpr TUID ControllerCID = {0xC0, 0x47, 0x40, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

// Widens plain ASCII one character at a time. Capacity counts 16-bit units, not bytes, and must be
// at least 1 because the end mark is written in every case. A text that is too long is cut: "Gain"
// with a capacity of 4 gives "Gai".
void Text16(char16* Target, const char* Text, size_t Capacity) {
  size_t i = 0;
  for (; Text[i] && i + 1 < Capacity; ++i) Target[i] = static_cast<char16>(Text[i]);
  Target[i] = 0;
}

// Notes the order of state calls: C for the component's setState, S for setComponentState, T for
// the gain controller's setState. After 63 letters further ones are dropped. Unlike the setup log,
// it is not emptied when a component is made.
void Log(char Letter) {
  if (Probe.StateLogLength < 63) Probe.StateLog[Probe.StateLogLength++] = Letter;
}
// Notes the order of the set-up calls of component and controller in one string, so that their
// order relative to each other can be read. The TComponentBase constructor empties it, so it tells
// of the steps since the latest component was made.
void SetupStep(char Letter) {
  if (Probe.SetupLogLength < 63) Probe.SetupLog[Probe.SetupLogLength++] = Letter;
}

// Reference counting for every class here. A single addRef and release override the ones inherited
// through each listed interface, so all interface pointers of an object share one count.
template <typename... TInterfaces>
class TObject : public TInterfaces... {
public:
  TObject() { ++Probe.LiveObjects; }
  // Has to be virtual: release deletes through TObject, and the derived destructors must still run
  // to give back handlers and update their own counters.
  virtual ~TObject() { --Probe.LiveObjects; }
  uint32_t addRef() override { return ++References; }
  // The result of the decrement is kept in a local because the object, and References with it, may
  // be gone after the delete.
  uint32_t release() override {
    const uint32_t left = --References;
    if (left == 0) delete this;
    return left;
  }

private:
  // Starts at 1, so whoever calls new already owns a reference and must release it. createInstance
  // relies on this.
  std::atomic<uint32_t> References{1};
};

// One branch of a queryInterface body, using its parameter names Iid and Object. The caller passes
// a pointer already cast to the wanted interface: with several bases each interface sits at its
// own address, and once it is a void pointer that adjustment can no longer be made. The addRef
// gives the host the reference it must later release.
#define KAVO_ANSWER(Interface, Pointer)   \
  if (Is(Iid, Interface)) {               \
    *Object = static_cast<void*>(Pointer); \
    addRef();                             \
    return kResultOk;                     \
  }

// --- X11 child window of the editor, through libX11 loaded at run time -------------------------

struct TX11 {
  // The function pointers below are valid only while this library stays open. Null in Library or
  // Display means that step was not reached, which is how removed knows what to undo.
  void* Library = nullptr;
  void* (*OpenDisplay)(const char*) = nullptr;
  unsigned long (*CreateSimpleWindow)(void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long,
                                      unsigned long) = nullptr;
  int (*MapWindow)(void*, unsigned long) = nullptr;
  int (*DestroyWindow)(void*, unsigned long) = nullptr;
  int (*Sync)(void*, int) = nullptr;
  int (*CloseDisplay)(void*) = nullptr;
  void* Display = nullptr;
};

// --- The view ----------------------------------------------------------------------------------

class TView final : public TObject<IPlugView> {
public:
  // A view is counted twice, in ViewsAlive here and in LiveObjects by its base.
  TView(int32_t Width, int32_t Height) : W(Width), H(Height) { ++Probe.ViewsAlive; }
  ~TView() override { --Probe.ViewsAlive; }
  tresult queryInterface(const TUID Iid, void** Object) override {
    KAVO_ANSWER(iFUnknown, static_cast<IPlugView*>(this));
    KAVO_ANSWER(iPlugView, static_cast<IPlugView*>(this));
    *Object = nullptr;
    return kNoInterface;
  }
  // Compares the text and not the pointer, since the host may pass its own copy of the name. Type
  // must not be null.
  tresult isPlatformTypeSupported(FIDString Type) override {
    return std::strcmp(Type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk : kResultFalse;
  }
  // Parent is not a pointer to anything: it carries the number of an X11 window by value. The
  // answer is kResultOk even when no child window could be made, for example without an X display;
  // ChildWindow in the probe tells whether there is one.
  tresult attached(void* Parent, FIDString Type) override {
    if (isPlatformTypeSupported(Type) != kResultOk) return kResultFalse;
    Probe.EditorParent = reinterpret_cast<uintptr_t>(Parent);
    // Copies at most one byte less than the field holds, which leaves the last byte of the zeroed
    // probe as the end mark.
    std::strncpy(Probe.EditorPlatform, Type, sizeof Probe.EditorPlatform - 1);
    ++Probe.ViewsAttached;
    MakeChildWindow(reinterpret_cast<unsigned long>(Parent));
    return kResultOk;
  }
  // Undoes MakeChildWindow in reverse: the window goes before the connection it was made on, and
  // the connection before the library whose code closes it. Each step checks what was reached, so
  // a view whose library or display failed to open can be removed too.
  tresult removed() override {
    ++Probe.ViewsRemoved;
    if (X.Display) {
      if (Probe.ChildWindow) X.DestroyWindow(X.Display, Probe.ChildWindow);
      X.CloseDisplay(X.Display);
    }
    Probe.ChildWindow = 0;
    if (X.Library) dlclose(X.Library);
    // Clears the pointers into the closed library. A second removed then finds nothing to undo,
    // and attached can start afresh.
    X = TX11{};
    return kResultOk;
  }
  tresult onWheel(float) override { return kResultFalse; }
  tresult onKeyDown(char16, int16_t, int16_t) override { return kResultFalse; }
  tresult onKeyUp(char16, int16_t, int16_t) override { return kResultFalse; }
  tresult getSize(ViewRect* Size) override {
    if (!Size) return kInvalidArgument;
    *Size = {0, 0, W, H};
    return kResultOk;
  }
  tresult onSize(ViewRect*) override { return kResultOk; }
  tresult onFocus(TBool) override { return kResultOk; }
  // The new frame gets its reference before the old one loses its own. In the other order, setting
  // the same frame again could destroy it when the view held the last reference. Null just lets go
  // of the held frame.
  tresult setFrame(IPlugFrame* Frame) override {
    if (Frame) Frame->addRef();
    if (FrameRef) FrameRef->release();
    FrameRef = Frame;
    return kResultOk;
  }
  tresult canResize() override { return kResultFalse; }
  tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

private:
  // Opens libX11 at run time, so the module loads on machines without it. Every early return
  // leaves X partly filled and ChildWindow untouched, and removed cleans up from whatever stage
  // was reached.
  void MakeChildWindow(unsigned long Parent) {
    X.Library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!X.Library) return;
    X.OpenDisplay = reinterpret_cast<decltype(X.OpenDisplay)>(dlsym(X.Library, "XOpenDisplay"));
    X.CreateSimpleWindow = reinterpret_cast<decltype(X.CreateSimpleWindow)>(dlsym(X.Library, "XCreateSimpleWindow"));
    X.MapWindow = reinterpret_cast<decltype(X.MapWindow)>(dlsym(X.Library, "XMapWindow"));
    X.DestroyWindow = reinterpret_cast<decltype(X.DestroyWindow)>(dlsym(X.Library, "XDestroyWindow"));
    X.Sync = reinterpret_cast<decltype(X.Sync)>(dlsym(X.Library, "XSync"));
    X.CloseDisplay = reinterpret_cast<decltype(X.CloseDisplay)>(dlsym(X.Library, "XCloseDisplay"));
    // All six functions or none: later code calls them without checking each one, and removed
    // takes an open Display as proof that DestroyWindow and CloseDisplay are there.
    if (!X.OpenDisplay || !X.CreateSimpleWindow || !X.MapWindow || !X.DestroyWindow || !X.Sync || !X.CloseDisplay)
      return;
    // A connection of its own, separate from the host's. Null asks for the display named by the
    // environment.
    X.Display = X.OpenDisplay(nullptr);
    if (!X.Display || Parent == 0) return;
    Probe.ChildWindow = X.CreateSimpleWindow(X.Display, Parent, 0, 0, static_cast<unsigned>(W),
                                             static_cast<unsigned>(H), 0, 0, 0x336699);
    X.MapWindow(X.Display, Probe.ChildWindow);
    // Waits until the X server has handled the requests, so the window exists there by the time
    // attached returns and the host's connection can find it. The 0 keeps queued events.
    X.Sync(X.Display, 0);
  }
  int32_t W, H;
  IPlugFrame* FrameRef = nullptr;
  TX11 X;
};

// --- Streams -----------------------------------------------------------------------------------

bool ReadAll(IBStream* Stream, void* Buffer, int32_t Size) {
  int32_t got = 0;
  return Stream && Stream->read(Buffer, Size, &got) == kResultOk && got == Size;
}

// --- The gain effect's processor ---------------------------------------------------------------

struct TParameterSpec {
  // A row of a parameter table. Steps is the number of steps between the ends: 0 is continuous, 1
  // a switch, 2 three positions. Default is normalised, from 0 to 1.
  ParamID ID;
  const char* Title;
  const char* Units;
  int32_t Steps;
  double Default;
  int32_t Flags;
  UnitID Unit;
};
// The order counts as well as the identifiers: the gain controller saves and restores Values[1],
// which is the Switch row. The number of rows is passed by hand where the controller makes its
// Parameters.
constexpr TParameterSpec GainParameters[] = {
    {10, "Gain", "dB", 0, 0.5, kCanAutomate, 0},
    {20, "Switch", "", 1, 0.0, kCanAutomate, 0},
    {30, "Bypass", "", 1, 0.0, kCanAutomate | kIsBypass, 0},
    {40, "Meter", "", 0, 0.0, kIsReadOnly, 0},
    {50, "   ", "", 0, 0.0, kCanAutomate, 0},
};
// The last column names a unit of SynthUnits: Volume belongs to 2, Bend to 1, Program to 0.
// Program has 2 steps for the three names in SynthPrograms, so they sit at 0, 0.5 and 1; a further
// name needs a further step.
constexpr TParameterSpec SynthParameters[] = {
    {1, "Volume", "", 0, 1.0, kCanAutomate, 2},
    {2, "Bend", "", 0, 0.5, kCanAutomate, 1},
    {3, "Program", "", 2, 0.0, kCanAutomate | kIsProgramChange, 0},
};
// The synth's units: a root unit holding the program list, Synth under it, Filter under Synth.
struct TUnitSpec {
  UnitID ID, Parent;
  const char* Name;
  ProgramListID List;
};
// A Parent of -1 marks the root and a List of -1 a unit without programs. The root's list 5 is the
// identifier that getProgramListInfo and getProgramName use.
constexpr TUnitSpec SynthUnits[] = {{0, -1, "Root", 5}, {1, 0, "Synth", -1}, {2, 1, "Filter", -1}};
constexpr const char* SynthPrograms[] = {"Init", "Bass", "Lead"};

// What the gain effect and the synth share: buses, state, processing and the connection. IsSynth
// and Kind choose between their answers. The derived classes add queryInterface and the
// controller's identity.
class TComponentBase : public TObject<IComponent, IAudioProcessor, IConnectionPoint> {
public:
  explicit TComponentBase(bool Synth) : IsSynth(Synth) {
    Probe.SetupLogLength = 0;
    std::memset(Probe.SetupLog, 0, sizeof Probe.SetupLog);
  }
  // Records what the host's context can do. A null context is accepted and leaves Application
  // null, in which case connect sends no message.
  tresult initialize(FUnknown* Context) override {
    ++Probe.ComponentInitializes;
    SetupStep('i');
    void* handler = nullptr;
    if (Context && Context->queryInterface(MakeIID(iComponentHandler).Bytes, &handler) == kResultOk && handler) {
      Probe.ContextAnswersComponentHandler = true;
      // The query gave a reference that is not needed past this point, since only the fact that
      // the context answered is recorded.
      static_cast<FUnknown*>(handler)->release();
    }
    void* application = nullptr;
    if (Context && Context->queryInterface(MakeIID(iHostApplication).Bytes, &application) == kResultOk && application) {
      // The reference from the query is kept for connect, which makes its message through it, and
      // is given back in terminate.
      Application = static_cast<IHostApplication*>(application);
      String128 name{};
      if (Application->getName(name) == kResultOk)
        for (int i = 0; i < 31 && name[i]; ++i) Probe.HostName[i] = static_cast<char>(name[i]);
    }
    return kResultOk;
  }
  tresult terminate() override {
    ++Probe.ComponentTerminates;
    // Application is set to null afterwards, so a repeated terminate does not release it twice and
    // a later connect makes no message.
    if (Application) Application->release();
    Application = nullptr;
    return kResultOk;
  }
  // The mode is recorded before the answer, so the probe shows the call even for kind 7, which
  // refuses it.
  tresult setIoMode(int32_t Mode) override {
    SetupStep('m');
    Probe.IoMode = Mode;
    return Kind == 7 ? kNotInitialized : kResultOk;
  }
  // For kind 6 both classes have one audio bus in each direction and no event bus. Otherwise the
  // effect has two audio inputs and the synth none, both have one audio output, and the synth
  // alone has an event input.
  int32_t getBusCount(MediaType Type, BusDirection Dir) override {
    if (Kind == 6) return Type == kAudio ? 1 : 0;
    if (Type == kAudio) return Dir == kInput ? (IsSynth ? 0 : 2) : 1;
    return IsSynth && Dir == kInput ? 1 : 0;
  }
  tresult getBusInfo(MediaType Type, BusDirection Dir, int32_t Index, BusInfo& Bus) override {
    if (Index < 0 || Index >= getBusCount(Type, Dir)) return kInvalidArgument;
    Bus = BusInfo{};
    Bus.mediaType = Type;
    Bus.direction = Dir;
    // Absurd counts come first, then the audio width, where only the effect of kind 8 is mono. The
    // last value, 16, is the number of channels of an event bus.
    Bus.channelCount = Kind == 6 ? 100000 : Type == kAudio ? (Kind == 8 && !IsSynth ? 1 : 2) : 16;
    Text16(Bus.name, Index == 0 ? "Main" : "Side", 128);
    Bus.busType = Index == 0 ? kMain : kAux;
    Bus.flags = kDefaultActive;
    return kResultOk;
  }
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activateBus(MediaType, BusDirection, int32_t, TBool) override { return kResultOk; }
  tresult setActive(TBool State) override {
    if (State) SetupStep('a');
    // Starts and stops are counted apart, though only a start leaves a letter in the setup log.
    ++(State ? Probe.Activations : Probe.Deactivations);
    return kResultOk;
  }
  // Expects exactly what getState writes, the 8 bytes of a double. The single byte that kind 9
  // writes is too short: the answer is kResultFalse and Gain keeps its value.
  tresult setState(IBStream* State) override {
    Log('C');
    double gain = 0.0;
    if (!ReadAll(State, &gain, sizeof gain)) return kResultFalse;
    Gain = gain;
    return kResultOk;
  }
  tresult getState(IBStream* State) override {
    int32_t put = 0;
    if (Kind == 9) {
      const char end = '\0';
      return State->write(const_cast<char*>(&end), 1, &put);
    }
    return State->write(&Gain, sizeof Gain, &put);
  }
  // IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement*, int32_t, SpeakerArrangement*, int32_t) override {
    SetupStep('b');
    return kResultOk;
  }
  tresult getBusArrangement(BusDirection Dir, int32_t Index, SpeakerArrangement& Arrangement) override {
    if (Index < 0 || Index >= getBusCount(kAudio, Dir)) return kInvalidArgument;
    Arrangement = Kind == 8 && !IsSynth ? MonoArrangement : StereoArrangement;
    return kResultOk;
  }
  // Only 32-bit samples, because process reads and writes channelBuffers32 alone.
  tresult canProcessSampleSize(int32_t Size) override { return Size == kSample32 ? kResultOk : kResultFalse; }
  // Both the latency told to the host and the length of the ring in Line. They must stay one
  // number, or the output would no longer be as late as reported.
  static constexpr int32_t EffectLatency = 16;
  uint32_t getLatencySamples() override { return IsSynth ? 0 : EffectLatency; }
  // SetupMaxSamples is kept for process, which counts any longer block as a violation.
  tresult setupProcessing(ProcessSetup& Setup) override {
    SetupStep('p');
    ++Probe.Setups;
    Probe.SetupMaxSamples = Setup.maxSamplesPerBlock;
    Probe.SetupRate = Setup.sampleRate;
    Probe.SetupMode = Setup.processMode;
    return kResultOk;
  }
  tresult setProcessing(TBool State) override {
    if (State) SetupStep('r');
    Processing = State != 0;
    ++(State ? Probe.ProcessingStarts : Probe.ProcessingStops);
    return kResultOk;
  }
  // Notes the call, takes in parameters and events, then renders. Broken rules of the host, such
  // as processing while stopped, too long a block or a null channel, are counted in Violations and
  // do not stop the block.
  tresult process(ProcessData& Data) override {
    ++Probe.ProcessCalls;
    Probe.LastSamples = Data.numSamples;
    Probe.ProcessMode = Data.processMode;
    if (!Processing || Data.numSamples > Probe.SetupMaxSamples) ++Probe.Violations;
    if (Data.processContext) {
      Probe.LastTempo = Data.processContext->tempo;
      Probe.LastState = Data.processContext->state;
      // Thrown before parameters and audio are touched, so Gain and the delay line are as they
      // were, while the call counters and LastTempo already show this block.
      if (Data.processContext->tempo == 13.0) throw std::runtime_error("unlucky tempo");
    }
    if (IParameterChanges* changes = Data.inputParameterChanges) {
      for (int32_t i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        int32_t offset = 0;
        double value = 0.0;
        // Only the last point of a queue is used, and it holds for the whole block without a ramp.
        // Points of 0.2 at frame 0 and 0.8 at frame 100 make Gain 0.8 from the first frame. A
        // missing or empty queue is skipped and not counted.
        if (!queue || queue->getPointCount() < 1 || queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
          continue;
        ++Probe.PointsReceived;
        Probe.LastPointID = queue->getParameterId();
        Probe.LastPointValue = value;
        Probe.LastPointOffset = offset;
        if (queue->getParameterId() == 10) Gain = value;
      }
    }
    Probe.ProcessorGain = Gain;
    // Blocks without events leave the previous record in place, so the events can still be read
    // from the probe after later silent blocks.
    if (IEventList* events = Data.inputEvents; events && events->getEventCount() > 0) {
      Probe.LastEventCount = events->getEventCount();
      // The count is recorded in full but details only for the first 32 events. Events other than
      // note on and note off get pitch -1 and velocity 0.
      for (int32_t i = 0; i < Probe.LastEventCount && i < 32; ++i) {
        Event e{};
        events->getEvent(i, e);
        Probe.EventOffsets[i] = e.sampleOffset;
        Probe.EventTypes[i] = e.type;
        Probe.EventPitches[i] = e.type == kNoteOnEvent ? e.noteOn.pitch : e.type == kNoteOffEvent ? e.noteOff.pitch : -1;
        Probe.EventVelocities[i] = e.type == kNoteOnEvent ? e.noteOn.velocity : e.type == kNoteOffEvent ? e.noteOff.velocity : 0;
      }
    }
    for (int32_t b = 0; b < Data.numOutputs; ++b)
      for (int32_t c = 0; c < Data.outputs[b].numChannels; ++c) {
        float* out = Data.outputs[b].channelBuffers32[c];
        // A missing output channel is counted once and skipped, and the other channels are still
        // rendered.
        if (!out) {
          ++Probe.Violations;
          continue;
        }
        // Each frame first takes the old value out of its ring slot and then stores the new one,
        // which comes out when the slot is next reached, 16 frames later. In a block of 20 frames,
        // output frame 16 is therefore input frame 0 of the same block.
        for (int32_t s = 0; s < Data.numSamples; ++s) {
          float in = 0.0f;
          if (!IsSynth && Data.numInputs > 0 && c < Data.inputs[0].numChannels) {
            // The input frame is read before out is written, so a channel may use the same buffer
            // for both. A null channel is silent here and counts once for every frame, then again
            // in the check after the loop, so Violations is not a number of separate events.
            const float* source = Data.inputs[0].channelBuffers32[c];
            if (!source) {
              ++Probe.Violations;
            } else {
              in = source[s];
            }
          }
          // The effect's output comes as late as the latency it reports.
          float& slot = Line[std::min(c, LineChannels - 1)][(LineAt + s) % EffectLatency];
          // The factor of 2 makes the default Gain of 0.5 pass the signal unchanged: 0.25 in gives
          // 0.25, and with Gain at 1 it gives 0.5.
          const auto value = static_cast<float>(in * 2.0 * Gain);
          out[s] = IsSynth ? 0.0f : slot;
          slot = value;
        }
      }
    // Moves on only after all channels are done, because they share the position and must start
    // the block at the same slot. From 0, a block of 20 frames leaves it at 4, and one of 10 more
    // leaves it at 14.
    LineAt = (LineAt + Data.numSamples) % EffectLatency;
    for (int32_t b = 0; b < Data.numInputs; ++b)
      for (int32_t c = 0; c < Data.inputs[b].numChannels; ++c)
        if (!Data.inputs[b].channelBuffers32[c]) ++Probe.Violations;
    // Looks at the first channel of the second input only. The peak is a running maximum over all
    // blocks and is not lowered by a quiet one.
    if (Data.numInputs > 1 && Data.inputs[1].numChannels > 0 && Data.inputs[1].channelBuffers32[0])
      for (int32_t i = 0; i < Data.numSamples; ++i)
        Probe.SideInputPeak = std::max(Probe.SideInputPeak, std::fabs(Data.inputs[1].channelBuffers32[0][i]));
    return kResultOk;
  }
  uint32_t getTailSamples() override { return 0; }
  // IConnectionPoint
  tresult connect(IConnectionPoint* Other) override {
    if (!Other) return kInvalidArgument;
    SetupStep('c');
    ++Probe.Connects;
    TIID messageID = MakeIID(iMessage);
    void* made = nullptr;
    if (Application && Application->createInstance(messageID.Bytes, messageID.Bytes, &made) == kResultOk && made) {
      auto* message = static_cast<IMessage*>(made);
      message->setMessageID("kavo.hello");
      if (IAttributeList* attributes = message->getAttributes()) {
        attributes->setFloat("gain", Gain);
        const char16 who[] = u"processor side";
        attributes->setString("who", who);
        const uint8_t blob[5] = {1, 2, 3, 4, 5};
        attributes->setBinary("blob", blob, sizeof blob);
      }
      Other->notify(message);
      // Gives back the reference from createInstance. A receiver that wants the message after
      // notify returns must hold its own.
      message->release();
    }
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint*) override {
    ++Probe.Disconnects;
    return kResultOk;
  }
  tresult notify(IMessage*) override { return kResultOk; }

protected:
  IHostApplication* Application = nullptr;
  bool IsSynth;
  bool Processing = false;
  // The normalised value, not a factor. It changes through setState and through parameter 10 in
  // process; the controller's copy is separate and does not follow by itself.
  double Gain = 0.5;
  // The effect's delay line, a ring of its latency for each output channel.
  static constexpr int32_t LineChannels = 8;
  float Line[LineChannels][EffectLatency] = {};
  int32_t LineAt = 0;
};

// The controller of either class: parameters, state and the editor.
class TControllerParameters {
public:
  // Values has room for eight, so only the first eight defaults are taken; a longer table would
  // need a larger array, because the other methods index it by table row.
  TControllerParameters(const TParameterSpec* Specs, int32_t Count) : Specs(Specs), Count(Count) {
    for (int32_t i = 0; i < Count && i < 8; ++i) Values[i] = Specs[i].Default;
  }
  // Turns an identifier into the row shared by Specs and Values, or -1 when it is unknown; callers
  // must check before indexing.
  int32_t Find(ParamID ID) const {
    for (int32_t i = 0; i < Count; ++i)
      if (Specs[i].ID == ID) return i;
    return -1;
  }
  // For kind 6 this claims 2^30 parameters, while ParameterInfoOf still knows only the real rows
  // and answers kInvalidArgument for the rest.
  int32_t ParameterCount() const { return Kind == 6 ? (1 << 30) : Count; }
  tresult ParameterInfoOf(int32_t Index, ParameterInfo& Info) const {
    if (Index < 0 || Index >= Count) return kInvalidArgument;
    const TParameterSpec& spec = Specs[Index];
    Info = ParameterInfo{};
    Info.id = spec.ID;
    Text16(Info.title, spec.Title, 128);
    Text16(Info.shortTitle, spec.Title, 128);
    Text16(Info.units, spec.Units, 128);
    Info.stepCount = spec.Steps;
    Info.defaultNormalizedValue = spec.Default;
    Info.unitId = spec.Unit;
    Info.flags = spec.Flags;
    return kResultOk;
  }
  // Points at a table of static lifetime and is not owned.
  const TParameterSpec* Specs;
  int32_t Count;
  double Values[8] = {};
  // Holds a reference taken in setComponentHandler. The owning controller's destructor must
  // release it, as this class has no destructor of its own.
  IComponentHandler* Handler = nullptr;
};

// The controller methods of both TGainController and TSynth, which each need a member named
// Parameters. setComponentState reads at most 3 bytes at a time, so an 8-byte state comes as 3, 3,
// 2 and then 0, which ends the loop; a refused read is counted and ends it too. Fewer than 8 bytes
// leave the gain alone, as does a table without parameter 10, yet the answer stays kResultOk.
// Texts are rounded percentages: 0.126 gives "13 %". In setComponentHandler the new handler is
// referenced before the old is released, in case they are the same.
#define KAVO_CONTROLLER_METHODS                                                                                 \
  tresult setComponentState(IBStream* State) override {                                                         \
    Log('S');                                                                                                   \
    SetupStep('S');                                                                                             \
    /* In pieces until the stream gives no more, as plug-ins read a state of unknown length. */                 \
    uint8_t bytes[64] = {};                                                                                     \
    int32_t have = 0, got = 0;                                                                                  \
    do {                                                                                                        \
      got = 0;                                                                                                  \
      if (!State || State->read(bytes + have, std::min(3, 64 - have), &got) != kResultOk) {                    \
        ++Probe.StateReadRefusals;                                                                              \
        break;                                                                                                  \
      }                                                                                                         \
      have += got;                                                                                              \
    } while (got > 0 && have < 64);                                                                             \
    double gain = 0.0;                                                                                          \
    std::memcpy(&gain, bytes, sizeof gain);                                                                     \
    if (have >= 8 && Parameters.Find(10) >= 0) Parameters.Values[Parameters.Find(10)] = gain;                                     \
    return kResultOk;                                                                                           \
  }                                                                                                             \
  int32_t getParameterCount() override { return Parameters.ParameterCount(); }                                        \
  tresult getParameterInfo(int32_t Index, ParameterInfo& Info) override { return Parameters.ParameterInfoOf(Index, Info); } \
  tresult getParamStringByValue(ParamID ID, ParamValue Value, String128 Text) override {                         \
    if (Parameters.Find(ID) < 0) return kResultFalse;                                                                 \
    Text16(Text, (std::to_string(static_cast<int>(Value * 100.0 + 0.5)) + " %").c_str(), 128);                   \
    return kResultOk;                                                                                           \
  }                                                                                                             \
  tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }                  \
  ParamValue normalizedParamToPlain(ParamID, ParamValue Value) override { return Value; }                        \
  ParamValue plainParamToNormalized(ParamID, ParamValue Value) override { return Value; }                        \
  ParamValue getParamNormalized(ParamID ID) override {                                                          \
    const int32_t i = Parameters.Find(ID);                                                                            \
    return i >= 0 ? Parameters.Values[i] : 0.0;                                                                       \
  }                                                                                                             \
  tresult setParamNormalized(ParamID ID, ParamValue Value) override {                                           \
    const int32_t i = Parameters.Find(ID);                                                                            \
    if (i < 0) return kResultFalse;                                                                             \
    Parameters.Values[i] = Value;                                                                                     \
    if (ID == 3) ++Probe.ProgramParameterSets, Probe.ProgramParameterValue = Value;                             \
    return kResultOk;                                                                                           \
  }                                                                                                             \
  tresult setComponentHandler(IComponentHandler* Handler) override {                                            \
    if (Handler) Handler->addRef();                                                                             \
    if (Parameters.Handler) Parameters.Handler->release();                                                                  \
    Parameters.Handler = Handler;                                                                                     \
    return kResultOk;                                                                                           \
  }

class TGainController;
// The most recently made gain controller that is still alive, without a reference. It lets the
// plain function pointer in the probe reach an object.
TGainController* LastGainController = nullptr;
bool LastGainControllerEditorSetGain(double Gain);

// The effect's separate controller. Its gain is its own copy, brought in by setComponentState,
// setParamNormalized or EditorSetGain; the processor hears of an edit only if the host passes it
// on to process.
class TGainController final : public TObject<IEditController, IConnectionPoint> {
public:
  TGainController() {
    LastGainController = this;
    Probe.EditorSetGain = LastGainControllerEditorSetGain;
  }
  ~TGainController() override {
    // Only the controller that is still registered clears the pointer, so destroying an older one
    // leaves a newer one reachable.
    if (LastGainController == this) LastGainController = nullptr;
    if (Parameters.Handler) Parameters.Handler->release();
  }
  // Its editor turns the gain knob.
  bool EditorSetGain(double Gain) {
    const int32_t i = Parameters.Find(10);
    if (i < 0 || !Parameters.Handler) return false;
    Parameters.Values[i] = Gain;
    Parameters.Handler->beginEdit(10);
    Parameters.Handler->performEdit(10, Gain);
    Parameters.Handler->endEdit(10);
    return true;
  }
  tresult queryInterface(const TUID Iid, void** Object) override {
    KAVO_ANSWER(iFUnknown, static_cast<IEditController*>(this));
    KAVO_ANSWER(iPluginBase, static_cast<IPluginBase*>(this));
    KAVO_ANSWER(iEditController, static_cast<IEditController*>(this));
    KAVO_ANSWER(iConnectionPoint, static_cast<IConnectionPoint*>(this));
    *Object = nullptr;
    return kNoInterface;
  }
  tresult initialize(FUnknown*) override {
    ++Probe.ControllerInitializes;
    SetupStep('n');
    return kResultOk;
  }
  tresult terminate() override {
    ++Probe.ControllerTerminates;
    return kResultOk;
  }
  // Reads 11 bytes: three letters without an end mark, then a double. The tag is checked before
  // the value is read, and any failure leaves the switch unchanged.
  tresult setState(IBStream* State) override {
    Log('T');
    char tag[4] = {};
    double value = 0.0;
    if (!ReadAll(State, tag, 3) || std::memcmp(tag, "ctl", 3) != 0 || !ReadAll(State, &value, sizeof value))
      return kResultFalse;
    Parameters.Values[1] = value;
    return kResultOk;
  }
  tresult getState(IBStream* State) override {
    int32_t put = 0;
    State->write(const_cast<char*>("ctl"), 3, &put);
    // Row 1 is the switch. Only this second write decides the answer.
    return State->write(&Parameters.Values[1], sizeof(double), &put);
  }
  KAVO_CONTROLLER_METHODS
  IPlugView* createView(FIDString Name) override {
    if (!Name || std::strcmp(Name, kEditor) != 0) return nullptr;
    // The negative size of kind 6 reaches the host through getSize.
    return Kind == 6 ? new TView(-50, -10) : new TView(320, 240);
  }
  tresult connect(IConnectionPoint* Other) override {
    if (!Other) return kInvalidArgument;
    ++Probe.Connects;
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint*) override {
    ++Probe.Disconnects;
    return kResultOk;
  }
  // Receives what the processor's connect sends and copies it into the probe at once, keeping
  // neither the message nor its attributes.
  tresult notify(IMessage* Message) override {
    if (!Message || !Message->getMessageID()) return kInvalidArgument;
    ++Probe.MessagesReceived;
    std::strncpy(Probe.MessageID, Message->getMessageID(), sizeof Probe.MessageID - 1);
    IAttributeList* attributes = Message->getAttributes();
    if (!attributes) return kResultOk;
    attributes->getFloat("gain", Probe.MessageGain);
    char16 who[8] = {};
    // The size is given in bytes: 16, room for 8 units. The text sent is longer than that, so the
    // loop stops at 8 as well as at an end mark.
    if (attributes->getString("who", who, sizeof who) == kResultOk)
      for (int i = 0; i < 8 && who[i]; ++i) Probe.MessageWho[i] = static_cast<char>(who[i]);
    const void* blob = nullptr;
    uint32_t size = 0;
    if (attributes->getBinary("blob", blob, size) == kResultOk && blob) Probe.MessageBlobSize = static_cast<int32_t>(size);
    return kResultOk;
  }

private:
  TControllerParameters Parameters{GainParameters, 5};
};

bool LastGainControllerEditorSetGain(double Gain) { return LastGainController && LastGainController->EditorSetGain(Gain); }

class TGainComponent final : public TComponentBase {
public:
  TGainComponent() : TComponentBase(false) {}
  tresult queryInterface(const TUID Iid, void** Object) override {
    KAVO_ANSWER(iFUnknown, static_cast<IComponent*>(this));
    KAVO_ANSWER(iPluginBase, static_cast<IPluginBase*>(this));
    KAVO_ANSWER(iComponent, static_cast<IComponent*>(this));
    KAVO_ANSWER(iAudioProcessor, static_cast<IAudioProcessor*>(this));
    KAVO_ANSWER(iConnectionPoint, static_cast<IConnectionPoint*>(this));
    *Object = nullptr;
    return kNoInterface;
  }
  // The host passes this identifier to the factory's createInstance to get the matching
  // controller.
  tresult getControllerClassId(TUID ClassId) override {
    std::memcpy(ClassId, ControllerCID, 16);
    return kResultOk;
  }
};

// Component and controller in one object.
class TSynth final : public TComponentBase, public IEditController, public IMidiMapping, public IUnitInfo {
public:
  TSynth() : TComponentBase(true) {}
  ~TSynth() override {
    if (Parameters.Handler) Parameters.Handler->release();
  }
  tresult queryInterface(const TUID Iid, void** Object) override {
    KAVO_ANSWER(iFUnknown, static_cast<IComponent*>(this));
    // The cast goes by way of IComponent because IPluginBase is reachable through both IComponent
    // and IEditController, and a direct cast would be ambiguous. IConnectionPoint is inherited but
    // not answered, so a query for it fails.
    KAVO_ANSWER(iPluginBase, static_cast<IComponent*>(this));
    KAVO_ANSWER(iComponent, static_cast<IComponent*>(this));
    KAVO_ANSWER(iAudioProcessor, static_cast<IAudioProcessor*>(this));
    KAVO_ANSWER(iEditController, static_cast<IEditController*>(this));
    KAVO_ANSWER(iMidiMapping, static_cast<IMidiMapping*>(this));
    KAVO_ANSWER(iUnitInfo, static_cast<IUnitInfo*>(this));
    *Object = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return TComponentBase::addRef(); }
  uint32_t release() override { return TComponentBase::release(); }
  tresult initialize(FUnknown* Context) override { return TComponentBase::initialize(Context); }
  tresult terminate() override { return TComponentBase::terminate(); }
  // There is no separate class to name; the host finds the controller by asking this object for
  // IEditController.
  tresult getControllerClassId(TUID) override { return kNotImplemented; }
  tresult setState(IBStream* State) override { return TComponentBase::setState(State); }
  tresult getState(IBStream* State) override { return TComponentBase::getState(State); }
  KAVO_CONTROLLER_METHODS
  IPlugView* createView(FIDString) override { return nullptr; }
  // Covers event bus 0 and ignores the channel, so all channels share the mapping. ID is left
  // untouched when there is no assignment.
  tresult getMidiControllerAssignment(int32_t Bus, int16_t, int16_t Controller, ParamID& ID) override {
    if (Bus != 0) return kResultFalse;
    if (Controller == 7) return ID = 1, kResultOk;
    if (Controller == kPitchBend) return ID = 2, kResultOk;
    return kResultFalse;
  }
  // IUnitInfo
  int32_t getUnitCount() override { return 3; }
  tresult getUnitInfo(int32_t Index, UnitInfo& Info) override {
    if (Index < 0 || Index >= 3) return kInvalidArgument;
    Info = UnitInfo{};
    Info.id = SynthUnits[Index].ID;
    Info.parentUnitId = SynthUnits[Index].Parent;
    Text16(Info.name, SynthUnits[Index].Name, 128);
    Info.programListId = SynthUnits[Index].List;
    return kResultOk;
  }
  int32_t getProgramListCount() override { return 1; }
  tresult getProgramListInfo(int32_t Index, ProgramListInfo& Info) override {
    if (Index != 0) return kInvalidArgument;
    Info = ProgramListInfo{};
    // The same 5 as in the root row of SynthUnits, which is how a host ties the list to its unit.
    Info.id = 5;
    Text16(Info.name, "Programs", 128);
    Info.programCount = 3;
    return kResultOk;
  }
  // Position in the list, not the normalised parameter value: index 1 is "Bass", which parameter 3
  // reaches at 0.5.
  tresult getProgramName(ProgramListID List, int32_t Index, String128 Name) override {
    if (List != 5 || Index < 0 || Index >= 3) return kInvalidArgument;
    Text16(Name, SynthPrograms[Index], 128);
    return kResultOk;
  }
  tresult getProgramInfo(ProgramListID, int32_t, const char*, String128) override { return kResultFalse; }
  tresult hasProgramPitchNames(ProgramListID, int32_t) override { return kResultFalse; }
  tresult getProgramPitchName(ProgramListID, int32_t, int16_t, String128) override { return kResultFalse; }
  UnitID getSelectedUnit() override { return 0; }
  tresult selectUnit(UnitID) override { return kResultOk; }
  tresult getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID&) override { return kResultFalse; }
  tresult setUnitProgramData(int32_t, int32_t, IBStream*) override { return kResultFalse; }

private:
  TControllerParameters Parameters{SynthParameters, 3};
};

// --- Factory -----------------------------------------------------------------------------------

struct TClassSpec {
  // Points at one of the identifier arrays above. Category tells a host which rows are effects to
  // offer and which are controllers.
  const uint8_t* CID;
  const char* Category;
  const char* Name;
  const char* SubCategories;
};
// The row number is the class index of the factory. The gain effect has to stay first, as kind 6
// announces one class and so shows only row 0.
const TClassSpec Classes[] = {
    {GainCID, kVstAudioEffectClass, "Kavo Gain", "Fx|Delay"},
    {SynthCID, kVstAudioEffectClass, "Kavo Synth", "Fx|Instrument"},
    {ControllerCID, kVstComponentControllerClass, "Kavo Gain Controller", ""},
};

class TFactory final : public TObject<IPluginFactory3> {
public:
  tresult queryInterface(const TUID Iid, void** Object) override {
    KAVO_ANSWER(iFUnknown, static_cast<IPluginFactory*>(this));
    KAVO_ANSWER(iPluginFactory, static_cast<IPluginFactory*>(this));
    KAVO_ANSWER(iPluginFactory2, static_cast<IPluginFactory2*>(this));
    KAVO_ANSWER(iPluginFactory3, static_cast<IPluginFactory3*>(this));
    *Object = nullptr;
    return kNoInterface;
  }
  tresult getFactoryInfo(PFactoryInfo* Info) override {
    *Info = PFactoryInfo{};
    std::strcpy(Info->vendor, "Kavo Test");
    return kResultOk;
  }
  // Limits what is announced, not what can be made: createInstance does not consult it.
  int32_t countClasses() override { return Kind == 3 ? 0 : Kind == 6 ? 1 : 3; }
  tresult getClassInfo(int32_t Index, PClassInfo* Info) override {
    if (Index < 0 || Index >= countClasses()) return kInvalidArgument;
    // Row 0 cannot be read at all, while the others succeed with every byte of the record set, so
    // a reader that looks for an end mark inside a field finds none.
    if (Kind == 4) {
      if (Index == 0) return kResultFalse;
      // Texts that fill their fields without a terminator.
      std::memset(Info, 'A', sizeof *Info);
      return kResultOk;
    }
    std::memcpy(Info->cid, Classes[Index].CID, 16);
    Info->cardinality = 0x7FFFFFFF;
    std::strcpy(Info->category, Classes[Index].Category);
    std::strcpy(Info->name, Classes[Index].Name);
    return kResultOk;
  }
  // Goes through three owners' steps: new gives one reference, a successful query adds the host's,
  // and the release drops the first, leaving the host as sole owner. If the interface is refused,
  // that release destroys the object and Object stays null. Cid and Iid are raw 16-byte
  // identifiers despite their text type.
  tresult createInstance(FIDString Cid, FIDString Iid, void** Object) override {
    *Object = nullptr;
    FUnknown* made = nullptr;
    if (std::memcmp(Cid, GainCID, 16) == 0) made = static_cast<IComponent*>(new TGainComponent());
    else if (std::memcmp(Cid, SynthCID, 16) == 0) made = static_cast<IComponent*>(new TSynth());
    else if (std::memcmp(Cid, ControllerCID, 16) == 0) made = static_cast<IEditController*>(new TGainController());
    if (!made) return kInvalidArgument;
    const tresult answer = made->queryInterface(reinterpret_cast<const uint8_t*>(Iid), Object);
    made->release();
    return answer;
  }
  tresult getClassInfo2(int32_t Index, PClassInfo2* Info) override {
    // Has to come before getClassInfo: the records of kind 4 have no end marks, and copying their
    // texts with strcpy would run past the fields.
    if (Kind == 4) return kResultFalse;
    PClassInfo basic{};
    // Uses the basic record for the range check and the shared fields, so both forms of a class
    // agree. It also guards the direct use of Index on Classes below.
    if (getClassInfo(Index, &basic) != kResultOk) return kResultFalse;
    *Info = PClassInfo2{};
    std::memcpy(Info->cid, basic.cid, 16);
    std::strcpy(Info->category, basic.category);
    std::strcpy(Info->name, basic.name);
    std::strcpy(Info->subCategories, Classes[Index].SubCategories);
    std::strcpy(Info->version, "1.2.3");
    return kResultOk;
  }
  tresult getClassInfoUnicode(int32_t Index, PClassInfoW* Info) override {
    if (Kind == 4) return kResultFalse;
    PClassInfo basic{};
    if (getClassInfo(Index, &basic) != kResultOk) return kResultFalse;
    *Info = PClassInfoW{};
    std::memcpy(Info->cid, basic.cid, 16);
    std::strcpy(Info->category, basic.category);
    Text16(Info->name, basic.name, 64);
    std::strcpy(Info->subCategories, Classes[Index].SubCategories);
    // Differs from the vendor in getFactoryInfo, so a result shows which of the two was read.
    Text16(Info->vendor, "Kavo Test Works", 64);
    Text16(Info->version, "1.2.3", 64);
    return kResultOk;
  }
  tresult setHostContext(FUnknown*) override { return kResultOk; }
};

}  // namespace

// The pointer refers to the module's own memory and is valid only while the module stays loaded.
KAVO_VST3_EXPORT TKavoVST3Probe* kavo_test_vst3_probe() { return &Probe; }

// The call is counted before the answer, so a refused entry of kind 5 shows in the probe as well.
KAVO_VST3_EXPORT bool ModuleEntry(void*) {
  ++Probe.ModuleEntries;
  return Kind != 5;
}

// Only counts; it destroys nothing, so objects the host still holds remain visible in LiveObjects.
KAVO_VST3_EXPORT bool ModuleExit() {
  ++Probe.ModuleExits;
  return true;
}

// The module without a factory (2) keeps this to itself (its link's version script).
KAVO_VST3_EXPORT IPluginFactory* GetPluginFactory() { return new TFactory(); }
