#pragma once
// The binary interface of VST 3 plug-ins as the published documentation describes it: the
// reference-counted interfaces both sides call (each a table of virtual functions whose first
// three entries are queryInterface, addRef and release), their identifiers, the records they
// exchange and the result codes. These are the program's own declarations, laid out for the 64-bit
// Linux ABI, where interfaces are C++ classes of pure virtual functions without a virtual
// destructor and the calling convention is the default one; the static_asserts pin every size and
// offset a plug-in reads.

#include <cstddef>
#include <cstdint>

namespace VST3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16[128];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using UnitID = int32_t;
using ProgramListID = int32_t;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using Sample32 = float;
using Sample64 = double;

// An interface or class identifier: 16 bytes in the order of its text, most significant first.
using TUID = uint8_t[16];

// Result codes of the platforms without COM compatibility.
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

enum : MediaType { kAudio = 0, kEvent = 1 };
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : int32_t { kMain = 0, kAux = 1 };            // bus types
enum : uint32_t { kDefaultActive = 1 };            // bus flags
enum : int32_t { kSimple = 0, kAdvanced = 1 };     // I/O modes
enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum : int32_t { kSample32 = 0, kSample64 = 1 };
// Parameter flags.
enum : int32_t { kCanAutomate = 1, kIsReadOnly = 2, kIsWrapAround = 4, kIsList = 8, kIsProgramChange = 1 << 15,
                 kIsBypass = 1 << 16 };
// restartComponent flags.
enum : int32_t { kReloadComponent = 1, kIoChanged = 2, kParamValuesChanged = 4, kLatencyChanged = 8,
                 kParamTitlesChanged = 16, kMidiCCAssignmentChanged = 32 };
// Process context state bits.
enum : uint32_t { kPlaying = 2, kTempoValid = 1 << 10 };
// Event types.
enum : uint16_t { kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3 };
enum : uint32_t { kMidiSysEx = 0 };
// The MIDI controller numbers past the 128 controllers.
enum : int16_t { kAfterTouch = 128, kPitchBend = 129, kCtrlProgramChange = 130, kCtrlPolyPressure = 131,
                 kCtrlQuarterFrame = 132 };
enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kEditor = "editor";
// The parent window type of an editor view on X11.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// --- Records ----------------------------------------------------------------------------------

struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};
static_assert(sizeof(PFactoryInfo) == 452);

struct PClassInfo {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
};
static_assert(sizeof(PClassInfo) == 116);

struct PClassInfo2 {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};
static_assert(sizeof(PClassInfo2) == 440);

struct PClassInfoW {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char16 name[64];
  uint32_t classFlags;
  char subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};
static_assert(sizeof(PClassInfoW) == 696);

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  int32_t busType;
  uint32_t flags;
};
static_assert(sizeof(BusInfo) == 276);

struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel;
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};
static_assert(offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(sizeof(ParameterInfo) == 792);

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};
static_assert(sizeof(UnitInfo) == 268);

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32_t programCount;
};
static_assert(sizeof(ProgramListInfo) == 264);

struct ViewRect {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(ViewRect) == 16);

struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
  int32_t numChannels;
  uint64_t silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};
static_assert(sizeof(AudioBusBuffers) == 24);

struct Chord {
  uint8_t keyNote;
  uint8_t rootNote;
  int16_t chordMask;
};

struct FrameRate {
  uint32_t framesPerSecond;
  uint32_t flags;
};

struct ProcessContext {
  uint32_t state;
  double sampleRate;
  int64_t projectTimeSamples;
  int64_t systemTime;
  int64_t continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  Chord chord;
  int32_t smpteOffsetSubframes;
  FrameRate frameRate;
  int32_t samplesToNextClock;
};
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(ProcessContext) == 112);

struct NoteOnEvent {
  int16_t channel;
  int16_t pitch;
  float tuning;
  float velocity;
  int32_t length;
  int32_t noteId;
};
struct NoteOffEvent {
  int16_t channel;
  int16_t pitch;
  float velocity;
  int32_t noteId;
  float tuning;
};
struct DataEvent {
  uint32_t size;
  uint32_t type;
  const uint8_t* bytes;
};
struct PolyPressureEvent {
  int16_t channel;
  int16_t pitch;
  float pressure;
  int32_t noteId;
};

struct Event {
  int32_t busIndex;
  int32_t sampleOffset;
  double ppqPosition;
  uint16_t flags;
  uint16_t type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    uint8_t body[24];  // the largest published event body
  };
};
static_assert(offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(Event) == 48);

// --- Interfaces -------------------------------------------------------------------------------

class IParameterChanges;
class IEventList;

struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
static_assert(offsetof(ProcessData, inputs) == 24 && sizeof(ProcessData) == 80);

class FUnknown {
public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32_t addRef() = 0;
  virtual uint32_t release() = 0;
};

class IBStream : public FUnknown {
public:
  virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
  virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
  virtual tresult tell(int64_t* pos) = 0;
};

class IPluginFactory : public FUnknown {
public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32_t countClasses() = 0;
  virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
  virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
  virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IComponent : public IPluginBase {
public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(int32_t mode) = 0;
  virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                     int32_t numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32_t getTailSamples() = 0;
};

class IParamValueQueue : public FUnknown {
public:
  virtual ParamID getParameterId() = 0;
  virtual int32_t getPointCount() = 0;
  virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
  virtual int32_t getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
};

class IEventList : public FUnknown {
public:
  virtual int32_t getEventCount() = 0;
  virtual tresult getEvent(int32_t index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
};

class IComponentHandler : public FUnknown {
public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32_t flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
  virtual tresult setKnobMode(int32_t mode) = 0;
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IEditControllerHostEditing : public FUnknown {
public:
  virtual tresult beginEditFromHost(ParamID paramID) = 0;
  virtual tresult endEditFromHost(ParamID paramID) = 0;
};

class IUnitInfo : public FUnknown {
public:
  virtual int32_t getUnitCount() = 0;
  virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
  virtual int32_t getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                 String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                      String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex, int32_t channel,
                               UnitID& unitId) = 0;
  virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;
};

class IMidiMapping : public FUnknown {
public:
  virtual tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, int16_t midiControllerNumber,
                                              ParamID& id) = 0;
};

using AttrID = const char*;

// A list of named values a message carries: integers, floats, UTF-16 texts and byte blocks.
class IAttributeList : public FUnknown {
public:
  virtual tresult setInt(AttrID id, int64_t value) = 0;
  virtual tresult getInt(AttrID id, int64_t& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  virtual tresult getString(AttrID id, TChar* string, uint32_t sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32_t sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void*& data, uint32_t& sizeInBytes) = 0;
};

// What a processor and its controller send each other through their connection points.
class IMessage : public FUnknown {
public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

// The host's name, and the objects it makes for a plug-in (messages and attribute lists).
class IHostApplication : public FUnknown {
public:
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IConnectionPoint : public FUnknown {
public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IEventHandler : public FUnknown {
public:
  virtual void onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
  virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
  virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

// The module's exported entry points on Linux ("ModuleEntry", "ModuleExit"; "bundleEntry" and
// "bundleExit" on macOS) and its factory ("GetPluginFactory").
using TModuleEntryProc = bool (*)(void* libraryHandle);
using TModuleExitProc = bool (*)();
using TGetPluginFactoryProc = IPluginFactory* (*)();

// --- Identifiers ------------------------------------------------------------------------------

// An identifier as the registry text reads it: a 32-bit field, two 16-bit fields and 8 bytes, the
// fields stored little-endian.
struct TGUIDRecord {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(TGUIDRecord) == 16);

// The published identifiers of the interfaces the host implements or asks for, in registry text
// order (the four 32-bit words of the published declarations, split into the record's fields).
enum TInterface : int32_t {
  iFUnknown, iPluginFactory, iPluginFactory2, iPluginFactory3, iBStream, iPluginBase, iComponent, iAudioProcessor,
  iParamValueQueue, iParameterChanges, iEventList, iComponentHandler, iComponentHandler2, iEditController,
  iEditController2, iMessage, iConnectionPoint, iPlugView, iPlugFrame, iUnitHandler, iUnitInfo, iProgramListData,
  iUnitData, iMidiMapping, iMidiLearn, iRunLoop, iEventHandler, iTimerHandler, iEditControllerHostEditing,
  iHostApplication, iAttributeList, InterfaceCount
};

constexpr TGUIDRecord GUIDOfWords(uint32_t L1, uint32_t L2, uint32_t L3, uint32_t L4) {
  return {L1,
          static_cast<uint16_t>(L2 >> 16),
          static_cast<uint16_t>(L2 & 0xFFFF),
          {static_cast<uint8_t>(L3 >> 24), static_cast<uint8_t>(L3 >> 16), static_cast<uint8_t>(L3 >> 8),
           static_cast<uint8_t>(L3), static_cast<uint8_t>(L4 >> 24), static_cast<uint8_t>(L4 >> 16),
           static_cast<uint8_t>(L4 >> 8), static_cast<uint8_t>(L4)}};
}

struct TInterfaceEntry {
  const char* Name;
  TGUIDRecord Record;
};

inline constexpr TInterfaceEntry InterfaceTable[InterfaceCount] = {
    {"FUnknown", GUIDOfWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046)},
    {"IPluginFactory", GUIDOfWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)},
    {"IPluginFactory2", GUIDOfWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)},
    {"IPluginFactory3", GUIDOfWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931)},
    {"IBStream", GUIDOfWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B)},
    {"IPluginBase", GUIDOfWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625)},
    {"IComponent", GUIDOfWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)},
    {"IAudioProcessor", GUIDOfWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)},
    {"IParamValueQueue", GUIDOfWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA)},
    {"IParameterChanges", GUIDOfWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D)},
    {"IEventList", GUIDOfWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44)},
    {"IComponentHandler", GUIDOfWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6)},
    {"IComponentHandler2", GUIDOfWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC)},
    {"IEditController", GUIDOfWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E)},
    {"IEditController2", GUIDOfWords(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038)},
    {"IMessage", GUIDOfWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613)},
    {"IConnectionPoint", GUIDOfWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1)},
    {"IPlugView", GUIDOfWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29)},
    {"IPlugFrame", GUIDOfWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3)},
    {"IUnitHandler", GUIDOfWords(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56)},
    {"IUnitInfo", GUIDOfWords(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1)},
    {"IProgramListData", GUIDOfWords(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF)},
    {"IUnitData", GUIDOfWords(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD)},
    {"IMidiMapping", GUIDOfWords(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5)},
    {"IMidiLearn", GUIDOfWords(0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86)},
    {"IRunLoop", GUIDOfWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389)},
    {"IEventHandler", GUIDOfWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983)},
    {"ITimerHandler", GUIDOfWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9)},
    {"IEditControllerHostEditing", GUIDOfWords(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E)},
    {"IHostApplication", GUIDOfWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)},
    {"IAttributeList", GUIDOfWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4)},
};

}  // namespace VST3
