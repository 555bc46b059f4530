/*
 * Lays out the records through which a host and a separately built plug-in library call each
 * other. Control starts at the exported entry, whose GetFactory yields the factory; the factory
 * lists descriptors and creates a plug-in from a host record, after which each side calls the
 * other through function pointers and looks up optional tables by id with GetExtension. Audio,
 * transport and events travel together in one process record per block. Member order, width and
 * padding are the contract, so a member that is moved, resized or inserted breaks plug-ins already
 * built; the names are free.
 */
#pragma once
// The binary interface of CLAP plug-ins (version 1.1) as the published documentation describes it:
// the entry record a plug-in library exports as "clap_entry", the plug-in factory, the plug-in and
// host records, the process record with its audio buffers and event lists, the core events, and the
// extension tables both sides exchange. These are the program's own declarations for the 64-bit
// Linux ABI; the static_asserts pin every size and offset that the other side reads.

#include <cstddef>
#include <cstdint>

struct TCLAPVersion {
  uint32_t Major;
  uint32_t Minor;
  uint32_t Revision;
  // The layouts above are those of every 1.x version; version 0 was the draft.
  constexpr bool Compatible() const { return Major >= 1; }
};
// The version this host reports in its own record.
inline constexpr TCLAPVersion CLAPHostVersion{1, 1, 3};

inline constexpr size_t CLAPNameSize = 256;
inline constexpr size_t CLAPPathSize = 1024;
// Marks the absence of an id, for example an audio port without an in-place partner.
inline constexpr uint32_t CLAPInvalidID = UINT32_MAX;

inline constexpr const char* CLAPPluginFactoryID = "clap.plugin-factory";
inline constexpr const char* CLAPEntrySymbol = "clap_entry";

// Declared ahead because the factory's signatures point to these records before their definitions.
struct TCLAPHost;
struct TCLAPPlugin;
struct TCLAPPluginDescriptor;

// The exported symbol is this record itself, not a function returning it. Init has to succeed
// before GetFactory is used, and Deinit comes last, before the library is unloaded.
struct TCLAPPluginEntry {
  TCLAPVersion ClapVersion;
  bool (*Init)(const char* PluginPath);
  void (*Deinit)();
  const void* (*GetFactory)(const char* FactoryID);
};
// The version takes 12 bytes and 4 bytes of padding align the first pointer: 16 + 3 * 8 = 40.
static_assert(offsetof(TCLAPPluginEntry, Init) == 16 && sizeof(TCLAPPluginEntry) == 40);

// Descriptors belong to the plug-in library and are not freed by the host. CreatePlugin keeps the
// host pointer it is given, so that record must outlive the plug-in; the plug-in's own Init is
// still to be called afterwards.
struct TCLAPPluginFactory {
  uint32_t (*GetPluginCount)(const TCLAPPluginFactory* Factory);
  const TCLAPPluginDescriptor* (*GetPluginDescriptor)(const TCLAPPluginFactory* Factory, uint32_t Index);
  const TCLAPPlugin* (*CreatePlugin)(const TCLAPPluginFactory* Factory, const TCLAPHost* Host, const char* PluginID);
};

struct TCLAPPluginDescriptor {
  TCLAPVersion ClapVersion;
  const char* ID;
  const char* Name;
  const char* Vendor;
  const char* URL;
  const char* ManualURL;
  const char* SupportURL;
  const char* Version;
  const char* Description;
  const char* const* Features;  // null-terminated
};
// 12 bytes of version padded to 16, then nine pointers: 16 + 72 = 88.
static_assert(offsetof(TCLAPPluginDescriptor, ID) == 16 && sizeof(TCLAPPluginDescriptor) == 88);

// --- Events

struct TCLAPEventHeader {
  // Covers the header and what follows it, which lets a reader copy or skip an event whose type it
  // does not know.
  uint32_t Size;  // of the whole event
  uint32_t Time;  // frame offset in the block
  // Has to be checked before Type: type numbers have a meaning only within their event space.
  uint16_t SpaceID;
  uint16_t Type;
  uint32_t Flags;
};
static_assert(sizeof(TCLAPEventHeader) == 16);

inline constexpr uint16_t CLAPCoreEventSpaceID = 0;

// The numbers are part of the interface, so they are written out and must not be reordered. The
// 16-bit base matches the header's Type.
enum TCLAPEventType : uint16_t {
  CLAPEventNoteOn = 0,
  CLAPEventNoteOff = 1,
  CLAPEventNoteChoke = 2,
  CLAPEventNoteEnd = 3,
  CLAPEventNoteExpression = 4,
  CLAPEventParamValue = 5,
  CLAPEventParamMod = 6,
  CLAPEventParamGestureBegin = 7,
  CLAPEventParamGestureEnd = 8,
  CLAPEventTransport = 9,
  CLAPEventMIDI = 10,
  CLAPEventMIDISysEx = 11,
  CLAPEventMIDI2 = 12,
};

// Shared by the note on, off, choke and end events; Header.Type tells them apart. In NoteID,
// PortIndex, Channel and Key, -1 acts as a wildcard.
struct TCLAPEventNote {
  TCLAPEventHeader Header;
  int32_t NoteID;
  int16_t PortIndex;
  int16_t Channel;
  int16_t Key;
  double Velocity;
};
// The three 16-bit members end at byte 26, and padding carries Velocity to the next multiple of 8,
// which is 32.
static_assert(offsetof(TCLAPEventNote, Velocity) == 32 && sizeof(TCLAPEventNote) == 40);

inline constexpr int32_t CLAPNoteExpressionPressure = 6;

// ExpressionID comes first and shifts NoteID by 4 bytes compared with TCLAPEventNote, so the two
// records are not interchangeable although both are 40 bytes long.
struct TCLAPEventNoteExpression {
  TCLAPEventHeader Header;
  int32_t ExpressionID;
  int32_t NoteID;
  int16_t PortIndex;
  int16_t Channel;
  int16_t Key;
  double Value;
};
static_assert(offsetof(TCLAPEventNoteExpression, Value) == 32 && sizeof(TCLAPEventNoteExpression) == 40);

// Value is in the parameter's own range, between its MinValue and MaxValue. Cookie is the pointer
// the plug-in supplied in TCLAPParamInfo, handed back unread so that it can find the parameter
// without a search.
struct TCLAPEventParamValue {
  TCLAPEventHeader Header;
  uint32_t ParamID;
  void* Cookie;
  int32_t NoteID;
  int16_t PortIndex;
  int16_t Channel;
  int16_t Key;
  double Value;
};
// ParamID ends at 20, so Cookie is padded to 24; Key ends at 42, so Value is padded to 48.
static_assert(offsetof(TCLAPEventParamValue, Cookie) == 24 && offsetof(TCLAPEventParamValue, Value) == 48);
static_assert(sizeof(TCLAPEventParamValue) == 56);

// The begin or end of the user's gesture on a parameter (a knob held in the plug-in's editor).
struct TCLAPEventParamGesture {
  TCLAPEventHeader Header;
  uint32_t ParamID;
};
static_assert(sizeof(TCLAPEventParamGesture) == 20);

// Bits to be combined. The first four say which transport members hold usable data, so a reader
// tests the bit before using the member.
enum TCLAPTransportFlag : uint32_t {
  CLAPTransportHasTempo = 1,
  CLAPTransportHasBeatsTimeline = 2,
  CLAPTransportHasSecondsTimeline = 4,
  CLAPTransportHasTimeSignature = 8,
  CLAPTransportIsPlaying = 16,
};

struct TCLAPEventTransport {
  TCLAPEventHeader Header;
  uint32_t Flags;
  int64_t SongPosBeats;
  int64_t SongPosSeconds;
  double Tempo;
  double TempoInc;
  int64_t LoopStartBeats;
  int64_t LoopEndBeats;
  int64_t LoopStartSeconds;
  int64_t LoopEndSeconds;
  int64_t BarStart;
  int32_t BarNumber;
  uint16_t TSigNum;
  uint16_t TSigDenom;
};
static_assert(offsetof(TCLAPEventTransport, Tempo) == 40 && sizeof(TCLAPEventTransport) == 104);

struct TCLAPEventMIDI {
  TCLAPEventHeader Header;
  uint16_t PortIndex;
  uint8_t Data[3];
};
// The members end at byte 21; the header's 4-byte alignment rounds the size up to 24.
static_assert(sizeof(TCLAPEventMIDI) == 24);

// The message bytes lie outside the record, behind Buffer, so copying the event by its header size
// does not preserve them.
struct TCLAPEventMIDISysEx {
  TCLAPEventHeader Header;
  uint16_t PortIndex;
  const uint8_t* Buffer;
  uint32_t Size;
};
static_assert(offsetof(TCLAPEventMIDISysEx, Buffer) == 24 && sizeof(TCLAPEventMIDISysEx) == 40);

// Events are read by index in ascending Time order. The returned pointer belongs to the list, and
// the header it points to is the start of a larger record.
struct TCLAPInputEvents {
  void* Ctx;
  uint32_t (*Size)(const TCLAPInputEvents* List);
  const TCLAPEventHeader* (*Get)(const TCLAPInputEvents* List, uint32_t Index);
};

// A false result means that the event was not taken. During processing, events are pushed in time
// order.
struct TCLAPOutputEvents {
  void* Ctx;
  bool (*TryPush)(const TCLAPOutputEvents* List, const TCLAPEventHeader* Event);
};

// --- Processing

struct TCLAPAudioBuffer {
  // Samples are addressed as channel, then frame. A block uses either the 32-bit or the 64-bit
  // pointers, as agreed through the port flags.
  float** Data32;
  double** Data64;
  uint32_t ChannelCount;
  uint32_t Latency;
  // Bit n says that channel n holds one value for the whole block. It is only a hint: the samples
  // must still be written in full.
  uint64_t ConstantMask;
};
static_assert(sizeof(TCLAPAudioBuffer) == 32);

// Pointers in here are borrowed for the duration of one Process call. Transport may be null when
// the host has no timeline, and both port arrays are as long as their counts say.
struct TCLAPProcess {
  int64_t SteadyTime;
  uint32_t FramesCount;
  const TCLAPEventTransport* Transport;
  const TCLAPAudioBuffer* AudioInputs;
  TCLAPAudioBuffer* AudioOutputs;
  uint32_t AudioInputsCount;
  uint32_t AudioOutputsCount;
  const TCLAPInputEvents* InEvents;
  const TCLAPOutputEvents* OutEvents;
};
static_assert(offsetof(TCLAPProcess, AudioInputsCount) == 40 && sizeof(TCLAPProcess) == 64);

// process() answers: 0 error, 1 continue, 2 continue if not quiet, 3 tail, 4 sleep.
using TCLAPProcessStatus = int32_t;

// --- The two main records

struct TCLAPPlugin {
  const TCLAPPluginDescriptor* Desc;
  void* PluginData;
  // Calls nest: Init, Activate, StartProcessing, any number of Process calls, StopProcessing,
  // Deactivate, Destroy. Leaving a level out or closing it out of order breaks the contract.
  bool (*Init)(const TCLAPPlugin* Plugin);
  void (*Destroy)(const TCLAPPlugin* Plugin);
  // The frame limits bound FramesCount for every block until Deactivate, so a plug-in can size its
  // buffers here.
  bool (*Activate)(const TCLAPPlugin* Plugin, double SampleRate, uint32_t MinFramesCount, uint32_t MaxFramesCount);
  void (*Deactivate)(const TCLAPPlugin* Plugin);
  bool (*StartProcessing)(const TCLAPPlugin* Plugin);
  void (*StopProcessing)(const TCLAPPlugin* Plugin);
  void (*Reset)(const TCLAPPlugin* Plugin);
  TCLAPProcessStatus (*Process)(const TCLAPPlugin* Plugin, const TCLAPProcess* Process);
  // Returns a table whose type follows from the id, or null when the extension is not supported;
  // the caller casts it, so id and type must match.
  const void* (*GetExtension)(const TCLAPPlugin* Plugin, const char* ID);
  void (*OnMainThread)(const TCLAPPlugin* Plugin);
};
// Two data pointers and ten function pointers: 12 * 8 = 96.
static_assert(offsetof(TCLAPPlugin, Init) == 16 && sizeof(TCLAPPlugin) == 96);

struct TCLAPHost {
  TCLAPVersion ClapVersion;
  // The host's way back to its own object, since callbacks receive only this record.
  void* HostData;
  const char* Name;
  const char* Vendor;
  const char* URL;
  const char* Version;
  const void* (*GetExtension)(const TCLAPHost* Host, const char* ExtensionID);
  // The three requests only ask; the host acts on them later. RequestCallback is answered by the
  // plug-in's OnMainThread.
  void (*RequestRestart)(const TCLAPHost* Host);
  void (*RequestProcess)(const TCLAPHost* Host);
  void (*RequestCallback)(const TCLAPHost* Host);
};
static_assert(offsetof(TCLAPHost, HostData) == 16 && sizeof(TCLAPHost) == 88);

// --- Extensions: ids, then the plug-in's and the host's tables

inline constexpr const char* CLAPExtAudioPorts = "clap.audio-ports";
inline constexpr const char* CLAPExtAudioPortsConfig = "clap.audio-ports-config";
inline constexpr const char* CLAPExtEventRegistry = "clap.event-registry";
inline constexpr const char* CLAPExtGUI = "clap.gui";
inline constexpr const char* CLAPExtLatency = "clap.latency";
inline constexpr const char* CLAPExtLog = "clap.log";
inline constexpr const char* CLAPExtNoteName = "clap.note-name";
inline constexpr const char* CLAPExtNotePorts = "clap.note-ports";
inline constexpr const char* CLAPExtParams = "clap.params";
inline constexpr const char* CLAPExtRender = "clap.render";
inline constexpr const char* CLAPExtState = "clap.state";
inline constexpr const char* CLAPExtThreadCheck = "clap.thread-check";
inline constexpr const char* CLAPExtThreadPool = "clap.thread-pool";
inline constexpr const char* CLAPExtTimerSupport = "clap.timer-support";

// Bits for TCLAPAudioPortInfo's Flags, not for the host's Rescan, which has a flag set of its own.
enum TCLAPAudioPortFlag : uint32_t {
  CLAPAudioPortIsMain = 1,
  CLAPAudioPortSupports64Bits = 2,
  CLAPAudioPortPrefers64Bits = 4,
};

struct TCLAPAudioPortInfo {
  uint32_t ID;
  char Name[CLAPNameSize];
  uint32_t Flags;
  uint32_t ChannelCount;
  const char* PortType;
  // Id of the port in the other direction that may share its buffer with this one, or
  // CLAPInvalidID.
  uint32_t InPlacePair;
};
// 4 + 256 + 4 puts ChannelCount at 264; it ends at 268, PortType is padded to 272, and the tail
// after InPlacePair is padded to 288.
static_assert(offsetof(TCLAPAudioPortInfo, ChannelCount) == 264 && sizeof(TCLAPAudioPortInfo) == 288);

// Inputs and outputs are numbered separately, so an index is meaningful only together with
// IsInput.
struct TCLAPPluginAudioPorts {
  uint32_t (*Count)(const TCLAPPlugin* Plugin, bool IsInput);
  bool (*Get)(const TCLAPPlugin* Plugin, uint32_t Index, bool IsInput, TCLAPAudioPortInfo* Info);
};
struct TCLAPHostAudioPorts {
  bool (*IsRescanFlagSupported)(const TCLAPHost* Host, uint32_t Flag);
  void (*Rescan)(const TCLAPHost* Host, uint32_t Flags);
};

// The host never selects a configuration: only the table's presence is kept.
struct TCLAPPluginAudioPortsConfig {
  uint32_t (*Count)(const TCLAPPlugin* Plugin);
  bool (*Get)(const TCLAPPlugin* Plugin, uint32_t Index, void* Config);
  bool (*Select)(const TCLAPPlugin* Plugin, uint32_t ConfigID);
};
struct TCLAPHostAudioPortsConfig {
  void (*Rescan)(const TCLAPHost* Host);
};

// Translates a space name into the number found in an event header's SpaceID. The core space is
// fixed at 0 and needs no query.
struct TCLAPHostEventRegistry {
  bool (*Query)(const TCLAPHost* Host, const char* SpaceName, uint16_t* SpaceID);
};

// The parent window an editor is embedded into: a pointer-sized place for its handle, which this
// host fills with an X11 window id.
struct TCLAPWindow {
  // Names the window system and thereby decides which union member is valid.
  const char* API;
  union {
    unsigned long X11;
    void* Ptr;
  };
};
static_assert(sizeof(TCLAPWindow) == 16);

// Create comes before the size, parent and visibility calls, and Destroy ends the editor.
// AdjustSize rewrites the wanted size in place to one the editor can take, which is then passed to
// SetSize.
struct TCLAPPluginGUI {
  bool (*IsAPISupported)(const TCLAPPlugin* Plugin, const char* API, bool IsFloating);
  bool (*GetPreferredAPI)(const TCLAPPlugin* Plugin, const char** API, bool* IsFloating);
  bool (*Create)(const TCLAPPlugin* Plugin, const char* API, bool IsFloating);
  void (*Destroy)(const TCLAPPlugin* Plugin);
  bool (*SetScale)(const TCLAPPlugin* Plugin, double Scale);
  bool (*GetSize)(const TCLAPPlugin* Plugin, uint32_t* Width, uint32_t* Height);
  bool (*CanResize)(const TCLAPPlugin* Plugin);
  bool (*GetResizeHints)(const TCLAPPlugin* Plugin, void* Hints);
  bool (*AdjustSize)(const TCLAPPlugin* Plugin, uint32_t* Width, uint32_t* Height);
  bool (*SetSize)(const TCLAPPlugin* Plugin, uint32_t Width, uint32_t Height);
  bool (*SetParent)(const TCLAPPlugin* Plugin, const TCLAPWindow* Window);
  bool (*SetTransient)(const TCLAPPlugin* Plugin, const TCLAPWindow* Window);
  void (*SuggestTitle)(const TCLAPPlugin* Plugin, const char* Title);
  bool (*Show)(const TCLAPPlugin* Plugin);
  bool (*Hide)(const TCLAPPlugin* Plugin);
};
struct TCLAPHostGUI {
  void (*ResizeHintsChanged)(const TCLAPHost* Host);
  bool (*RequestResize)(const TCLAPHost* Host, uint32_t Width, uint32_t Height);
  bool (*RequestShow)(const TCLAPHost* Host);
  bool (*RequestHide)(const TCLAPHost* Host);
  // With WasDestroyed set, the host still answers with the editor table's Destroy to complete the
  // closing.
  void (*Closed)(const TCLAPHost* Host, bool WasDestroyed);
};

// Counted in frames. The host reads it again after the plug-in reports a change through
// TCLAPHostLatency.
struct TCLAPPluginLatency {
  uint32_t (*Get)(const TCLAPPlugin* Plugin);
};
// The render extension's modes, and its table (both routines on the main thread).
enum : int32_t { CLAPRenderRealtime = 0, CLAPRenderOffline = 1 };
struct TCLAPPluginRender {
  bool (*HasHardRealtimeRequirement)(const TCLAPPlugin* Plugin);
  bool (*Set)(const TCLAPPlugin* Plugin, int32_t Mode);
};
struct TCLAPHostLatency {
  void (*Changed)(const TCLAPHost* Host);
};

struct TCLAPHostLog {
  void (*Log)(const TCLAPHost* Host, int32_t Severity, const char* Message);
};

struct TCLAPPluginNoteName {
  uint32_t (*Count)(const TCLAPPlugin* Plugin);
  bool (*Get)(const TCLAPPlugin* Plugin, uint32_t Index, void* NoteName);
};
struct TCLAPHostNoteName {
  void (*Changed)(const TCLAPHost* Host);
};

// Bits: SupportedDialects may combine several, while PreferredDialect holds one of them.
enum TCLAPNoteDialect : uint32_t {
  CLAPNoteDialectCLAP = 1,
  CLAPNoteDialectMIDI = 2,
  CLAPNoteDialectMIDIMPE = 4,
  CLAPNoteDialectMIDI2 = 8,
};

struct TCLAPNotePortInfo {
  uint32_t ID;
  uint32_t SupportedDialects;
  uint32_t PreferredDialect;
  char Name[CLAPNameSize];
};
// Three 32-bit members and 256 characters: 12 + 256 = 268, with no padding.
static_assert(sizeof(TCLAPNotePortInfo) == 268);

struct TCLAPPluginNotePorts {
  uint32_t (*Count)(const TCLAPPlugin* Plugin, bool IsInput);
  bool (*Get)(const TCLAPPlugin* Plugin, uint32_t Index, bool IsInput, TCLAPNotePortInfo* Info);
};
struct TCLAPHostNotePorts {
  uint32_t (*SupportedDialects)(const TCLAPHost* Host);
  void (*Rescan)(const TCLAPHost* Host, uint32_t Flags);
};

// A parameter the plug-in reports and the host cannot set (a meter).
inline constexpr uint32_t CLAPParamIsReadonly = 1u << 3;
// Bits 5 to 14: automatable or modulatable, globally or per note, key, channel or port.
inline constexpr uint32_t CLAPParamAutomationMask = 0x7FE0;
// A flag for the host's Rescan. It equals CLAPParamIsReadonly in value, but that one belongs to
// TCLAPParamInfo's Flags, so the two must not be mixed.
inline constexpr uint32_t CLAPParamRescanAll = 8;

struct TCLAPParamInfo {
  uint32_t ID;
  uint32_t Flags;
  void* Cookie;
  char Name[CLAPNameSize];
  char Module[CLAPPathSize];
  double MinValue;
  double MaxValue;
  double DefaultValue;
};
// 4 + 4 + 8 + 256 = 272 for Module, and 272 + 1024 = 1296 for MinValue; three doubles then end the
// record at 1320.
static_assert(offsetof(TCLAPParamInfo, Module) == 272 && offsetof(TCLAPParamInfo, MinValue) == 1296);
static_assert(sizeof(TCLAPParamInfo) == 1320);

// GetInfo takes a position from 0 to Count - 1; the other calls take the ID found there, which
// need not equal the position. Flush carries parameter events while no blocks are processed and
// must not overlap Process.
struct TCLAPPluginParams {
  uint32_t (*Count)(const TCLAPPlugin* Plugin);
  bool (*GetInfo)(const TCLAPPlugin* Plugin, uint32_t ParamIndex, TCLAPParamInfo* ParamInfo);
  bool (*GetValue)(const TCLAPPlugin* Plugin, uint32_t ParamID, double* OutValue);
  bool (*ValueToText)(const TCLAPPlugin* Plugin, uint32_t ParamID, double Value, char* OutBuffer,
                      uint32_t OutBufferCapacity);
  bool (*TextToValue)(const TCLAPPlugin* Plugin, uint32_t ParamID, const char* Text, double* OutValue);
  void (*Flush)(const TCLAPPlugin* Plugin, const TCLAPInputEvents* In, const TCLAPOutputEvents* Out);
};
struct TCLAPHostParams {
  void (*Rescan)(const TCLAPHost* Host, uint32_t Flags);
  void (*Clear)(const TCLAPHost* Host, uint32_t ParamID, uint32_t Flags);
  void (*RequestFlush)(const TCLAPHost* Host);
};

// Read may deliver fewer bytes than asked, so callers loop: a positive result is the number read,
// 0 is the end and a negative one is an error.
struct TCLAPInputStream {
  void* Ctx;
  int64_t (*Read)(const TCLAPInputStream* Stream, void* Buffer, uint64_t Size);
};
// Write may also accept only part of the data; the caller continues with the rest.
struct TCLAPOutputStream {
  void* Ctx;
  int64_t (*Write)(const TCLAPOutputStream* Stream, const void* Buffer, uint64_t Size);
};

struct TCLAPPluginState {
  bool (*Save)(const TCLAPPlugin* Plugin, const TCLAPOutputStream* Stream);
  bool (*Load)(const TCLAPPlugin* Plugin, const TCLAPInputStream* Stream);
};
struct TCLAPHostState {
  void (*MarkDirty)(const TCLAPHost* Host);
};

struct TCLAPHostThreadCheck {
  bool (*IsMainThread)(const TCLAPHost* Host);
  bool (*IsAudioThread)(const TCLAPHost* Host);
};

// Exec runs once for each index from 0 to NumTasks - 1, possibly at the same time on several
// threads. RequestExec returns after all tasks are done, or false if the host declined, in which
// case the plug-in does the work itself.
struct TCLAPPluginThreadPool {
  void (*Exec)(const TCLAPPlugin* Plugin, uint32_t TaskIndex);
};
struct TCLAPHostThreadPool {
  bool (*RequestExec)(const TCLAPHost* Host, uint32_t NumTasks);
};

struct TCLAPPluginTimerSupport {
  void (*OnTimer)(const TCLAPPlugin* Plugin, uint32_t TimerID);
};
// RegisterTimer writes the id that OnTimer later receives and UnregisterTimer takes.
struct TCLAPHostTimerSupport {
  bool (*RegisterTimer)(const TCLAPHost* Host, uint32_t PeriodMS, uint32_t* TimerID);
  bool (*UnregisterTimer)(const TCLAPHost* Host, uint32_t TimerID);
};
