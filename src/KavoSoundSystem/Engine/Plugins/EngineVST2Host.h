#pragma once
// TEngineVST2Host: one plug-in of the VST 2.x interface. It loads the plug-in's shared library,
// calls its entry point with the host callback, keeps the effect record, wraps every dispatcher
// call the program needs (each guarded: a plug-in that raises answers 0), answers the plug-in's
// callbacks, turns MIDI into VST events, keeps a transport record, reads parameter properties and
// program names once at open, drives the editor window through the window hooks of
// EngineCLAPHost, and reads and writes the song state record and FXP/FXB files.
//
// Threads: AddMIDIEvent, SendEvents, SetTransport and the process calls run on the audio side
// under the audio lock; open, close, editor, programs and state on the main thread. The plug-in
// may call back on either thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineVST2ABI.h"

class TEngineMIDIEvent;
class TKavoStream;

enum TEngineVST2HostEffectOption : uint8_t {
  HasEditor,
  HasClip,
  HasVu,
  CanMono,
  CanReplacing,
  CanDoubleReplacing,
  ProgramChunks,
  IsSynth,
  NoSoundInStop,
  ExtIsAsync,
  ExtHasBuffer,
};
using TEngineVST2HostEffectOptions = uint16_t;  // bit n = option n

struct TEngineVST2HostParameter {
  std::string Name;
  std::string Label;
  std::string CategoryLabel;
  int32_t Category = -1;
  int32_t DisplayIndex = -1;
  int32_t Min = 0;
  int32_t Max = 100;
  double SmallStep = 0.0;
  double Step = 0.0;
  double LargeStep = 0.0;
  bool CanRamp = false;
  bool IsIntegerStep = false;
  bool IsSwitch = false;
};
using TEngineVST2HostParameters = std::vector<TEngineVST2HostParameter>;
using TEngineVST2HostProgramNames = std::vector<std::string>;
using TEngineVST2HostCloseProcedure = std::function<void()>;
using TEngineVST2HostMIDISendProcedure = std::function<void(const TEngineMIDIEvent&)>;

// The in-memory form of one FXP values record: the 56-byte header in file byte order and the
// parameter values (host order; written big-endian).
struct TFXPreset {
  uint8_t Header[56] = {};
  std::vector<float> Values;
};

class TEngineVST2Host {
public:
  // Buffer sizes of the text queries: a plug-in that writes too long a text stays inside them.
  static constexpr size_t ShortTextSize = 4096;
  static constexpr size_t LongTextSize = 65536;
  static constexpr int32_t InitialEventSlots = 65536;

  TEngineVST2Host();
  virtual ~TEngineVST2Host();
  TEngineVST2Host(const TEngineVST2Host&) = delete;
  TEngineVST2Host& operator=(const TEngineVST2Host&) = delete;

  // --- Loading and lifecycle
  void SetVSTFileName(const std::string& Path);
  bool Load(const std::string& Path);
  void Unload();
  bool Open(bool ActivateFlag);
  void Close();
  void Activate(bool Flag);
  bool GetEntryPoints(const std::string& LibraryPath);
  void Suspend();
  void Resume();
  void MainsChanged(bool Flag);
  void SetSampleRate(int32_t Rate);
  void SetBlockSize(int32_t Size);
  void SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate);
  void SetBPM(int32_t Value) { Tempo = Value; }
  void SetTransport(double TransportTempo, bool Playing);
  void UpdateIOInfos();
  bool CheckNewIOConfiguration();
  // All notes off on the 16 channels, sent with the next SendEvents.
  void Reset();

  void AddMIDIEvent(const TEngineMIDIEvent& Event);
  void SendEvents();
  int32_t EventCount() const { return EventCountValue; }

  // --- The effect's own functions
  virtual intptr_t VSTDispatch(int32_t Opcode, int32_t Index = 0, intptr_t Value = 0, void* Pointer = nullptr,
                               float Option = 0.0f);
  virtual void SetParameter(int32_t Index, float Value);
  virtual float GetParameter(int32_t Index);
  virtual void Process(float** Inputs, float** Outputs, int32_t Frames);
  virtual void ProcessReplacing(float** Inputs, float** Outputs, int32_t Frames);
  virtual void ProcessDoubleReplacing(double** Inputs, double** Outputs, int32_t Frames);

  // --- Dispatcher wrappers
  void SetProgram(int32_t Index);
  int32_t GetProgram();
  void SetProgramName(const std::string& Name);
  std::string GetProgramName();
  std::string GetParameterLabel(int32_t Index);
  std::string GetParameterDisplay(int32_t Index);
  std::string GetParameterName(int32_t Index);
  double GetVU();
  int32_t Identify();
  // The chunk's bytes (copied); empty when the plug-in gives none.
  std::vector<uint8_t> GetChunk(bool Preset);
  void SetChunk(bool Preset, const uint8_t* Data, int32_t Size);
  bool CanBeAutomated(int32_t Index);
  int32_t GetPlugCategory();
  void SetBypass(bool Flag);
  std::string GetEffectName();
  std::string GetErrorText();
  std::string GetVendorString();
  std::string GetProductString();
  int32_t GetVendorVersion();
  int32_t CanDo(const std::string& Text);
  int32_t GetTailSize();
  void Idle();
  bool GetParameterProperties(int32_t Index, VST2::TVSTParameterProperties& Properties);
  int32_t GetVSTVersion();
  int32_t InitialDelay() const;

  // --- Editor
  bool HasEditor() const { return HasOption(TEngineVST2HostEffectOption::HasEditor); }
  VST2::TERect EditGetRect();
  bool EditOpen(void* Parent);
  void EditClose();
  VST2::TERect ShowEdit(void* Parent, bool& Opened);
  void EditIdle();
  // The editor in a window of its own through the window hooks; see the .cpp.
  bool EditorOpen();
  void EditorClose();
  void EditorIdle();
  std::string EditorTitle();
  bool SizeWindow(int32_t Width, int32_t Height);

  // --- State and presets (EngineVST2HostState.cpp)
  void SaveConfig(TKavoStream* Stream);
  void LoadConfig(TKavoStream* Stream);
  void SaveConfigEx(TKavoStream* Stream);
  void LoadConfigEx(TKavoStream* Stream);
  TFXPreset GetPreset(int32_t Index);
  void SavePreset(TKavoStream* Stream);
  bool LoadPreset(TKavoStream* Stream);
  void SaveBank(TKavoStream* Stream);
  bool LoadBank(TKavoStream* Stream);
  void BeginLoadBank();
  void BeginLoadProgram();

  bool HasOption(TEngineVST2HostEffectOption Option) const { return (EffectOptions >> Option & 1) != 0; }
  int32_t UniqueIDValue() const;

  // The host callback every plug-in is handed.
  static intptr_t HostCallback(VST2::TEffect* Effect, int32_t Opcode, int32_t Index, intptr_t Value, void* Pointer,
                               float Option);

  VST2::TEntryPoint EntryPoint = nullptr;
  std::string VSTFileName;
  std::string PluginFolder;
  std::string DirectoryAnswer;
  void* EditorParent = nullptr;
  bool IsEditOpen = false;
  bool WantsMIDI = false;
  std::atomic<int32_t> NeedIdle{0};
  // A render to a file runs: the plug-in is told its process level is offline.
  std::atomic<bool> Offline{false};
  bool Active = false;
  bool Processing = false;  // switched on (Resume) and not yet off again
  int32_t CountInputs = -1;
  int32_t CountOutputs = -1;
  int32_t CountPrograms = -1;
  int32_t CountParameters = -1;
  int32_t Version = -1;
  int32_t ProgramIndexEx = 0;
  bool CanReceiveMIDI = false;
  // The plug-in answered the "bypass" question: only then does it get the bypass call.
  bool CanBypass = false;
  bool CanSendMIDI = false;
  std::string UID;
  int32_t VSTVersion = 0;
  int32_t VSTCategory = 0;
  TEngineVST2HostEffectOptions EffectOptions = 0;
  uintptr_t LibraryHandle = 0;
  bool LibraryOwned = false;
  bool IsInstrument = false;
  std::atomic<int32_t> IOChanged{0};
  TEngineVST2HostParameters Parameters;
  int32_t EditorWindow = 0;
  VST2::TVSTTimeInfo TimeInfo{};
  VST2::TEffect* Effect = nullptr;
  bool Opening = false;
  TEngineVST2HostCloseProcedure OnEditorClosing;
  int32_t Tempo = 125;
  int32_t SampleRate;
  int32_t BlockSize = 512;
  TEngineVST2HostProgramNames ProgramNames;
  TEngineVST2HostCloseProcedure OnEditorClosed;
  TEngineVST2HostMIDISendProcedure OnMIDISend;
  // The plug-in changed a parameter of its own (audioMasterAutomate: its editor turned a knob).
  TEngineVST2HostCloseProcedure OnAutomate;

private:
  void ReadParameters();
  std::string QueryText(int32_t Opcode, int32_t Index, size_t Size);
  void RefreshProgramName(int32_t Index);
  void FreeSysExCopies();

  // Event slots of 48 bytes (large enough for either event kind) and the events block handed to
  // the plug-in; both only grow.
  struct TEventSlot {
    alignas(8) uint8_t Bytes[48];
  };
  std::vector<TEventSlot> EventSlots;
  std::vector<std::vector<uint8_t>> SysExCopies;
  int32_t EventCountValue = 0;
  std::vector<uint8_t> EventsBlock;
};

// The process-wide list of live host objects.
void InitVST();
void DoneVST();
// Whether Host is a live host object (the callback's check of the effect's reserved field).
bool VST2HostIsLive(const TEngineVST2Host* Host);

// The binary of a plug-in named by a path: for a folder (a bundle) the library inside it, when it
// exists; otherwise the path itself.
std::string VST2LibraryOfBundle(const std::string& Path);

// The editor window title from the vendor and product strings.
std::string VST2EditorTitle(const std::string& Vendor, const std::string& Product);
