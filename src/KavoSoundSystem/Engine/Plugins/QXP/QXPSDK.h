#pragma once
// QXP, the program's own plug-in interface: a flat record of routine pointers plus a little shared
// data. The record crosses a library boundary, so its field order, widths and offsets are fixed
// (checked below). Every routine uses the platform's C calling convention.
//
// Strings cross without terminator, length first: with BufferLength null a text routine does
// nothing; with Buffer null it writes the text's length to *BufferLength; otherwise it copies
// exactly *BufferLength bytes when the text is at least that long, else nothing.
// State data (ReadData/WriteData): Buffer null reports the state size; otherwise the transfer
// happens only when 0 < *BufferLength <= the state size.

#include <cstddef>
#include <cstdint>

struct TQXPPlugin;
using PQXPPlugin = TQXPPlugin*;

#pragma pack(push, 1)
struct TQXPMIDIEvent {
  int32_t Time;
  uint8_t Data[4];  // status byte, first data byte, second data byte, fourth byte
  uint8_t* SysExData;  // owned by the sender, valid only during the call; null when none
  uint32_t SysExLength;
};
#pragma pack(pop)
using PQXPMIDIEvent = TQXPMIDIEvent*;

extern "C" {
typedef void (*TQXPInstanceProc)(PQXPPlugin Instance);
typedef int32_t (*TQXPInstanceFunc)(PQXPPlugin Instance);
typedef uint32_t (*TQXPCodeFunc)(PQXPPlugin Instance);
typedef void (*TQXPTextProc)(PQXPPlugin Instance, void* Buffer, int32_t* BufferLength);
typedef void (*TQXPParameterTextProc)(PQXPPlugin Instance, int32_t Number, void* Buffer,
                                      int32_t* BufferLength);
typedef void (*TQXPParameterMinMaxProc)(PQXPPlugin Instance, int32_t Number, int32_t* Min, int32_t* Max);
typedef void (*TQXPGetParameterProc)(PQXPPlugin Instance, int32_t Number, float* Value);
typedef void (*TQXPSetParameterProc)(PQXPPlugin Instance, int32_t Number, float Value);
typedef void (*TQXPSetBPMProc)(PQXPPlugin Instance, int32_t Value, int32_t FractionalValue);
typedef void (*TQXPSetSampleRateProc)(PQXPPlugin Instance, int32_t Value);
typedef void (*TQXPSetBufferSettingsProc)(PQXPPlugin Instance, int32_t Samples, int32_t Channels);
typedef void (*TQXPProcessProc)(PQXPPlugin Instance, float** InBuffer, float** OutBuffer, int32_t Samples,
                                int32_t Channels);
typedef void (*TQXPMIDIProc)(PQXPPlugin Instance, PQXPMIDIEvent MIDIEvent);
// The create function; a library exports it as "QXPCreateInstance".
typedef PQXPPlugin (*TQXPCreateInstance)();
}

struct TQXPPlugin {
  void* InstanceData;
  uint32_t Reserved1;
  uint32_t Reserved2;
  int64_t Latency;
  TQXPInstanceProc DestroyInstance;
  TQXPInstanceFunc InitInstance;  // 0: failure
  TQXPInstanceProc ResetInstance;
  TQXPTextProc GetVendorName;
  TQXPTextProc GetPluginName;
  TQXPInstanceFunc GetPluginVersion;
  TQXPCodeFunc GetPluginCode;
  TQXPInstanceFunc GetFlags;
  TQXPInstanceFunc GetParameterCount;
  TQXPParameterTextProc GetParameterName;
  TQXPParameterTextProc GetParameterUnitName;
  TQXPParameterMinMaxProc GetParameterMinMax;
  TQXPParameterTextProc GetParameterDisplay;
  TQXPGetParameterProc GetParameter;
  TQXPSetParameterProc SetParameter;
  TQXPTextProc ReadData;
  TQXPTextProc WriteData;
  TQXPSetBPMProc SetBPM;
  TQXPSetSampleRateProc SetSampleRate;
  TQXPSetBufferSettingsProc SetBufferSettings;
  TQXPInstanceProc Idle;
  TQXPProcessProc Process;
  TQXPMIDIProc MIDISend;
  TQXPMIDIProc MIDISendToHost;  // filled by the host
};

// Flag bits of GetFlags.
inline constexpr int32_t QXPFlagEffect = 1;
inline constexpr int32_t QXPFlagInstrument = 2;
inline constexpr int32_t QXPFlagProcessOnlyWithInput = 4;
inline constexpr int32_t QXPFlagWantsIdle = 8;
inline constexpr int32_t QXPFlagAcceptsMIDI = 16;

// A four-character code: the first character in the lowest byte ("AMPL" is 0x4C504D41).
constexpr uint32_t QXPCode(const char (&Text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(Text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(Text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(Text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(Text[3])) << 24;
}

static_assert(sizeof(void*) == 8, "the QXP record is laid out for 64-bit pointers");
static_assert(sizeof(TQXPMIDIEvent) == 20);
static_assert(offsetof(TQXPMIDIEvent, Time) == 0);
static_assert(offsetof(TQXPMIDIEvent, Data) == 4);
static_assert(offsetof(TQXPMIDIEvent, SysExData) == 8);
static_assert(offsetof(TQXPMIDIEvent, SysExLength) == 16);

static_assert(sizeof(TQXPPlugin) == 216);
static_assert(offsetof(TQXPPlugin, InstanceData) == 0);
static_assert(offsetof(TQXPPlugin, Reserved1) == 8);
static_assert(offsetof(TQXPPlugin, Reserved2) == 12);
static_assert(offsetof(TQXPPlugin, Latency) == 16);
static_assert(offsetof(TQXPPlugin, DestroyInstance) == 24);
static_assert(offsetof(TQXPPlugin, InitInstance) == 32);
static_assert(offsetof(TQXPPlugin, ResetInstance) == 40);
static_assert(offsetof(TQXPPlugin, GetVendorName) == 48);
static_assert(offsetof(TQXPPlugin, GetPluginName) == 56);
static_assert(offsetof(TQXPPlugin, GetPluginVersion) == 64);
static_assert(offsetof(TQXPPlugin, GetPluginCode) == 72);
static_assert(offsetof(TQXPPlugin, GetFlags) == 80);
static_assert(offsetof(TQXPPlugin, GetParameterCount) == 88);
static_assert(offsetof(TQXPPlugin, GetParameterName) == 96);
static_assert(offsetof(TQXPPlugin, GetParameterUnitName) == 104);
static_assert(offsetof(TQXPPlugin, GetParameterMinMax) == 112);
static_assert(offsetof(TQXPPlugin, GetParameterDisplay) == 120);
static_assert(offsetof(TQXPPlugin, GetParameter) == 128);
static_assert(offsetof(TQXPPlugin, SetParameter) == 136);
static_assert(offsetof(TQXPPlugin, ReadData) == 144);
static_assert(offsetof(TQXPPlugin, WriteData) == 152);
static_assert(offsetof(TQXPPlugin, SetBPM) == 160);
static_assert(offsetof(TQXPPlugin, SetSampleRate) == 168);
static_assert(offsetof(TQXPPlugin, SetBufferSettings) == 176);
static_assert(offsetof(TQXPPlugin, Idle) == 184);
static_assert(offsetof(TQXPPlugin, Process) == 192);
static_assert(offsetof(TQXPPlugin, MIDISend) == 200);
static_assert(offsetof(TQXPPlugin, MIDISendToHost) == 208);
static_assert(QXPCode("AMPL") == 0x4C504D41u);
