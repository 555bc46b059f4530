/*
 * Fixes byte for byte what a host and a separately built plug-in must agree on. The host enters
 * the plug-in through TEffect::Dispatcher with an eff opcode, and the plug-in calls back with an
 * audioMaster opcode through the THostCallback its entry point received. Both directions share one
 * argument shape, so the opcode alone decides what Index, Value, Pointer and Option mean. Audio
 * and parameter values bypass the dispatcher through their own routines in the effect record.
 * Records such as events travel behind Pointer, while the time record comes back as an address in
 * the return value. Reordering, resizing or renumbering anything here breaks existing plug-ins.
 */
#pragma once
// The binary interface of VST 2.x plug-ins as the published documentation describes it: the
// effect record a plug-in's entry point returns, the calls both sides make (dispatcher opcodes,
// host callback opcodes), the event, time, pin, parameter and speaker records they exchange, and
// the effect flags. These are the program's own declarations, laid out for the 64-bit Linux ABI;
// the static_asserts pin every size and offset that a plug-in reads.

#include <cstddef>
#include <cstdint>

namespace VST2 {

// Named ahead of its definition because the routine types below take a pointer to it, while the
// record itself holds members of those routine types.
struct TEffect;

using TEffectDispatcherProc = intptr_t (*)(TEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value,
                                           void* Pointer, float Option);
using THostCallback = intptr_t (*)(TEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value, void* Pointer,
                                   float Option);
using TEffectProcessProc = void (*)(TEffect* Effect, float** Inputs, float** Outputs, int32_t SampleFrames);
using TEffectProcessDoubleProc = void (*)(TEffect* Effect, double** Inputs, double** Outputs,
                                          int32_t SampleFrames);
using TEffectSetParameterProc = void (*)(TEffect* Effect, int32_t Index, float Value);
using TEffectGetParameterProc = float (*)(TEffect* Effect, int32_t Index);
// The plug-in's entry point ("VSTPluginMain", "main_macho" or "main").
using TEntryPoint = TEffect* (*)(THostCallback Callback);

// The effect record (AEffect of the published interface).
struct TEffect {
  int32_t Magic;  // "VstP" as a big-endian number
  TEffectDispatcherProc Dispatcher;
  TEffectProcessProc Process;  // accumulating; old plug-ins only
  TEffectSetParameterProc SetParameter;
  TEffectGetParameterProc GetParameter;
  int32_t NumPrograms;
  int32_t NumParams;
  int32_t NumInputs;
  int32_t NumOutputs;
  // A mask of the effFlags bits. It ends at offset 60, so four bytes of padding follow before the
  // pointer-sized Reserved1 can start at 64.
  int32_t Flags;
  intptr_t Reserved1;  // the host's own pointer: the callback finds its host object through it
  intptr_t Reserved2;
  int32_t InitialDelay;  // latency in samples
  int32_t RealQualities;
  int32_t OffQualities;
  float IORatio;
  void* Object;  // the plug-in's own pointer
  void* User;
  int32_t UniqueID;
  int32_t Version;
  TEffectProcessProc ProcessReplacing;
  TEffectProcessDoubleProc ProcessDoubleReplacing;
  // Fills the record up: the fields before it end at 136, and 136 + 56 gives the asserted 192.
  char Future[56];
};
static_assert(offsetof(TEffect, Flags) == 56 && offsetof(TEffect, Reserved1) == 64);
static_assert(offsetof(TEffect, InitialDelay) == 80 && offsetof(TEffect, Object) == 96);
static_assert(offsetof(TEffect, UniqueID) == 112 && offsetof(TEffect, ProcessReplacing) == 120);
static_assert(sizeof(TEffect) == 192);

// Packs four characters with the first one in the highest byte: 'V', 's', 't', 'P' give
// 0x56737450. Each goes through uint8_t first, because a char above 127 may be negative and its
// sign bits would otherwise overwrite the bytes above it.
inline constexpr int32_t FourCharToLong(char A, char B, char C, char D) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(A)) << 24 |
                              static_cast<uint32_t>(static_cast<uint8_t>(B)) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(C)) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(D)));
}
inline constexpr int32_t EffectMagic = FourCharToLong('V', 's', 't', 'P');

// Effect flags (TEffect::Flags).
enum : int32_t {
  // Single bits, tested with a mask. The positions jump from 5 to 8, so effFlagsProgramChunks is
  // 32 and effFlagsIsSynth is 256; a bit cannot be derived from its place in the list.
  effFlagsHasEditor = 1 << 0,
  effFlagsHasClip = 1 << 1,
  effFlagsHasVu = 1 << 2,
  effFlagsCanMono = 1 << 3,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsExtIsAsync = 1 << 10,
  effFlagsExtHasBuffer = 1 << 11,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host to plug-in).
enum : int32_t {
  // The numbers themselves cross the boundary, so an entry may not be renumbered to close a gap.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effGetCurrentPosition = 36,
  effGetDestinationBuffer = 37,
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement = 42,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetErrorText = 46,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetIcon = 54,
  effSetViewPosition = 55,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effStartProcess = 71,
  effStopProcess = 72,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
};

// Host callback opcodes (plug-in to host).
enum : int32_t {
  // These numbers overlap the dispatcher's: 0 is effOpen towards the plug-in and
  // audioMasterAutomate towards the host. Both enums are unscoped and convert to int32_t, so the
  // compiler does not notice an opcode sent in the wrong direction.
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterTempoAt = 10,
  audioMasterGetNumAutomatableParameters = 11,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterGetInputSpeakerArrangement = 30,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
  audioMasterCanDoubleReplacing = 77,
};

// Events: every event starts with its type and byte size.
enum : int32_t { kVstMidiType = 1, kVstSysExType = 6 };

// The common view of an event. A receiver reads Type through it first and then casts to the MIDI
// or SysEx record, which works because all three start with the same four fields.
struct TVSTEvent {
  int32_t Type;
  int32_t ByteSize;
  int32_t DeltaFrames;
  int32_t Flags;
  char Data[16];
};
static_assert(sizeof(TVSTEvent) == 32);

// Has the same 32 bytes as TVSTEvent, with the message bytes at offset 24.
struct TVSTMidiEvent {
  int32_t Type;  // kVstMidiType
  int32_t ByteSize;
  int32_t DeltaFrames;
  int32_t Flags;
  int32_t NoteLength;
  int32_t NoteOffset;
  uint8_t MidiData[4];
  int8_t Detune;
  uint8_t NoteOffVelocity;
  uint8_t Reserved1;
  uint8_t Reserved2;
};
static_assert(sizeof(TVSTMidiEvent) == 32 && offsetof(TVSTMidiEvent, MidiData) == 24);

// Larger than TVSTEvent, 48 bytes against 32, so storage meant for either kind must be sized by
// this one. The dump is referenced and not embedded: SysExDump has to stay valid for as long as
// the receiver reads the event.
struct TVSTMidiSysExEvent {
  int32_t Type;  // kVstSysExType
  int32_t ByteSize;
  int32_t DeltaFrames;
  int32_t Flags;
  int32_t DumpBytes;
  intptr_t Reserved1;
  uint8_t* SysExDump;
  intptr_t Reserved2;
};
static_assert(sizeof(TVSTMidiSysExEvent) == 48 && offsetof(TVSTMidiSysExEvent, SysExDump) == 32);

// The events block: the count, a reserved word, then one pointer per event.
struct TVSTEvents {
  int32_t NumEvents;
  intptr_t Reserved;
  // Declared with two entries, but a real block carries NumEvents of them. Its size therefore
  // comes from VSTEventsHeaderSize plus the pointers, not from sizeof.
  TVSTEvent* Events[2];
};
// The pointer list starts here: four bytes of count, four of padding and eight of Reserved make
// 16.
inline constexpr size_t VSTEventsHeaderSize = offsetof(TVSTEvents, Events);
static_assert(VSTEventsHeaderSize == 16 && sizeof(TVSTEvents) == 32);

// Time information (flags below).
struct TVSTTimeInfo {
  double SamplePos;
  double SampleRate;
  double NanoSeconds;
  double PPQPos;
  double Tempo;
  double BarStartPos;
  double CycleStartPos;
  double CycleEndPos;
  int32_t TimeSigNumerator;
  int32_t TimeSigDenominator;
  int32_t SMPTEOffset;
  int32_t SMPTEFrameRate;
  int32_t SamplesToNextClock;
  int32_t Flags;
};
static_assert(sizeof(TVSTTimeInfo) == 88);
// Bits of TVSTTimeInfo::Flags that declare which fields hold a value. Playing with valid time and
// tempo is 2 + 256 + 1024 = 1282.
enum : int32_t { kVstTransportPlaying = 1 << 1, kVstNanosValid = 1 << 8, kVstTempoValid = 1 << 10 };

// Holds edges, not a size: the width is Right - Left and the height is Bottom - Top.
struct TERect {
  int16_t Top;
  int16_t Left;
  int16_t Bottom;
  int16_t Right;
};

struct TVSTPinProperties {
  char Label[64];
  int32_t Flags;
  int32_t ArrangementType;
  char ShortLabel[8];
  char Future[48];
};
static_assert(sizeof(TVSTPinProperties) == 128);

// Filled by the plug-in for one parameter. Which fields count depends on Flags, so a reader checks
// the matching bit first; CategoryLabel may use all 24 bytes without a terminator.
struct TVSTParameterProperties {
  float StepFloat;
  float SmallStepFloat;
  float LargeStepFloat;
  char Label[64];
  int32_t Flags;
  int32_t MinInteger;
  int32_t MaxInteger;
  int32_t StepInteger;
  int32_t LargeStepInteger;
  char ShortLabel[8];
  int16_t DisplayIndex;
  int16_t Category;
  int16_t NumParametersInCategory;
  int16_t Reserved;
  char CategoryLabel[24];
  char Future[16];
};
static_assert(sizeof(TVSTParameterProperties) == 152 && offsetof(TVSTParameterProperties, CategoryLabel) == 112);
// Bits of TVSTParameterProperties::Flags. Without kVstParameterUsesIntegerMinMax, for example,
// MinInteger and MaxInteger are not to be used.
enum : int32_t {
  kVstParameterIsSwitch = 1 << 0,
  kVstParameterUsesIntegerMinMax = 1 << 1,
  kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3,
  kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5,
  kVstParameterCanRamp = 1 << 6,
};

struct TVSTSpeakerProperties {
  float Azimuth;
  float Elevation;
  float Radius;
  float Reserved;
  char Name[64];
  int32_t Type;
  char Future[28];
};
static_assert(sizeof(TVSTSpeakerProperties) == 112);

// Room for eight speakers, of which NumChannels are in use.
struct TVSTSpeakerArrangement {
  int32_t Type;
  int32_t NumChannels;
  TVSTSpeakerProperties Speakers[8];
};

struct TVSTPatchChunkInfo {
  int32_t Version;
  int32_t PluginUniqueID;
  int32_t PluginVersion;
  int32_t NumElements;
  char Future[48];
};
static_assert(sizeof(TVSTPatchChunkInfo) == 64);

}  // namespace VST2
