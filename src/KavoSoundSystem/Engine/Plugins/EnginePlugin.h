#pragma once
// TEnginePlugin: one plug-in slot. It holds at most one plug-in, either an internal one of the QXP
// interface (a built-in unit or a QXP library) or an external one behind a TEnginePluginExternal
// wrapper, and makes it usable in one format-independent way: opening, parameters, MIDI, block
// processing with an optional dry mix, the configuration blob stored in songs, and the failure
// and warning marks the main loop reports once.
//
// The slot needs nothing of the song: sample rate, tempo and channel count come as arguments of
// Process, UpdateConfig and Reset.
//
// Threads: the slot has no lock. Process, MIDISend and MIDIEventListSend run on the audio thread
// under the audio lock (or on the main thread for an offline effect); opening, the blob routines
// and editor changes run on the main thread with the audio lock held; MainThreadIdle and the
// failure accessors run on the main thread. An external plug-in processes on a thread of its own
// (TEnginePluginProcessThread): one that does not return within its bound is bypassed and never
// called again, and the slot then writes the configuration it last had.
//
// Configuration blob (little-endian):
//   tag (1 byte): 0 none, 1 internal plug-in, 2 legacy VST kind (no payload), 3 external
//                 plug-in, 255 legacy raw data
//   payload, only for tags 1, 3 and 255: int32 N, then N bytes
//   DryAmount (IEEE single, 4 bytes), DryOn (1 byte: 1 or 0)

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"
#include "Engine/Plugins/EngineMIDIManager.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "Engine/Plugins/EnginePluginProcessThread.h"
#include "Engine/Plugins/EngineQXP.h"
#include "KavoUtils/KavoStream.h"

enum TEnginePluginType : uint8_t { eptNone = 0, eptVST = 1, eptQXP = 2, eptExternal = 3 };

struct TEnginePluginParameter {
  std::string Name;  // at most 255 characters
  std::string UnitName;  // at most 255 characters
  int32_t Min = 0;
  int32_t Max = 0;
};
using TEnginePluginParameters = std::vector<TEnginePluginParameter>;

class TEnginePlugin {
public:
  // Parameter names and unit texts are cut to this length.
  static constexpr size_t MaxParameterText = 255;

  TEnginePlugin();
  ~TEnginePlugin();
  TEnginePlugin(const TEnginePlugin&) = delete;
  TEnginePlugin& operator=(const TEnginePlugin&) = delete;

  // Closes the plug-in and forgets its identity; DryAmount, DryOn, Latency, the streams and
  // MIDIEventCount stay.
  void Clear();

  // Opening; each answers whether a plug-in is open afterwards, and none raises.
  bool Init(const std::string& FileName);
  // A QXP library first, else a wrapper chosen by the file's extension.
  bool InitByIdent(const std::string& FileName, const std::string& Ident);
  // A built-in unit given by its create function.
  bool InitInternal(TQXPCreateInstance CreateFunction);
  bool InitQXP(const std::string& FileName);
  bool InitQXPInternal(TQXPCreateInstance CreateFunction);
  bool InitExternal(const std::string& FileName, const std::string& Ident);
  // Keeps the plug-in of the file off (HeldOff): the slot stays empty, named by the file, with Why
  // as the reason it did not open.
  void KeepOff(const std::string& PluginFileName, const std::string& Why);

  // Identity of an external plug-in; empty or 0 otherwise.
  std::string ExternalIdent() const;
  std::string ExternalVendor() const;
  std::string ExternalVersion() const;
  int32_t ExternalFormat() const;
  int32_t ExternalClassIndex() const;

  // Parameters: 0-based indexes, values in 0..1.
  float GetParameter(int32_t Index);
  void SetParameter(int32_t Index, float Value);
  std::string GetParameterDisplay(int32_t Index);
  // The value times 127, rounded half to even; internal plug-ins only.
  uint8_t GetZxxParameter(uint8_t Index);
  void SetZxxParameter(uint8_t Index, uint8_t Value);

  // Counts every call; an open plug-in receives the event. The caller keeps the event. An
  // internal unit that has not been configured by a block yet gets it at the start of its first
  // block, after the configuration, which may rebuild its voices.
  void MIDISend(const TEngineMIDIEvent& Event);
  // Delivers the events held for the first block, then the MIDI manager's queued events, sorted
  // by time, and frees them.
  void MIDIEventListSend();

  void SaveConfig(TKavoStream* Stream);
  // The stream holds exactly one blob. Every length read from it is bounded by the bytes present.
  void LoadConfig(TKavoStream* Stream);
  void StoreConfig();
  void ResetConfig();
  void UpdateConfig(int32_t NewSampleRate, int32_t NewBlockSize, int32_t NewTempo, int32_t NewTempoFraction,
                    int32_t NewChannelCount);
  void Reset(int32_t NewSampleRate, int32_t NewBlockSize, int32_t NewTempo, int32_t NewTempoFraction,
             int32_t NewChannelCount);
  // Legacy data: received and ignored.
  void LoadMPBlock(TKavoStream* Stream);

  // One block. ChannelCount buffers of SampleCount samples; InputCount is the number of
  // connections feeding the caller. True only when an external wrapper wrote the outputs.
  bool Process(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t ProcessSampleRate,
               int32_t InputCount, int32_t ProcessTempo, int32_t ProcessTempoFraction, int32_t ProcessChannelCount);

  void Idle();
  void MainThreadIdle();
  // An external plug-in runs one block of silence at Rate (set up for it by the main-thread turn
  // that follows) and its latency is read then: some plug-ins report theirs only once they have
  // processed. The block's output is thrown away. Main thread, while nothing else processes the
  // slot; before a render to a file.
  void LearnLatency(int32_t Rate, int32_t BlockTempo, int32_t BlockTempoFraction, int32_t Channels);
  // Tells an external plug-in that a render to a file starts or ends
  // (TEnginePluginExternal::SetOfflineRendering). Main thread, while nothing processes the slot.
  void SetOfflineRendering(bool Offline);
  // The part of Latency that the host itself adds: an external plug-in's output comes one of its
  // fixed blocks late. The graph compensates it always, the plug-in's own latency only with delay
  // compensation on.
  int64_t HostLatency() const { return Active && Kind == eptExternal ? ExternalPluginBlockFrames : 0; }

  // The changes an external plug-in made to itself (its own editor) since the last take; 0 for any
  // other slot. Main thread: the main loop marks the song edited.
  uint32_t TakeOwnChanges();

  // Failure and warning marks of an external plug-in (false or empty otherwise).
  bool ExternalFailed() const;
  std::string ExternalFailedReason() const;
  bool ExternalFailedShown() const;
  void SetExternalFailedShown();
  std::string ExternalWarning() const;
  bool ExternalWarningShown() const;
  void SetExternalWarningShown();

  bool HasExternalEditor();
  bool OpenExternalEditor();
  void CloseExternalEditor();
  bool ExternalEditorShown();
  // An external plug-in that may be called and has not failed: its blocks go through it.
  bool ExternalPlays() const { return Kind == eptExternal && CallableExternal() && !External->Failed(); }

  bool Active = false;
  bool IsInstrument = false;
  // Why the last opening of an external plug-in failed (empty when it opened).
  std::string OpenFailure;
  // The plug-in crashed the program and is kept off: the slot refuses to open it, keeps the
  // configuration it is given and passes its sound through. Set when the plug-in is held off
  // (HoldPluginOff) as the slot asks for it, or by KeepOff; the song saves it, so that the plug-in
  // stays off when the song loads again, until the user switches it on (the caller clears it and
  // opens the plug-in).
  bool HeldOff = false;
  TEnginePluginType Kind = eptNone;
  int32_t BlockSize = 0;
  int32_t SampleRate = 0;
  int32_t ChannelCount = 0;
  int32_t Tempo = 0;
  int32_t TempoFraction = 0;
  int32_t PluginNumber = 0;  // set by the modular graph
  void* Owner = nullptr;  // given by the creator, not used here
  std::unique_ptr<TEngineQXP> QXPHost;
  std::unique_ptr<TEnginePluginExternal> External;
  // The thread External processes on; set while External is open.
  std::unique_ptr<TEnginePluginProcessThread> ProcessThread;
  int64_t MIDIEventCount = 0;
  // What the plug-in reports plus, for an external plug-in, the host's own block delay
  // (HostLatency).
  int64_t Latency = 0;
  bool LatencyChanged = false;
  int32_t Code = 0;
  std::string Name;
  std::string FileName;
  float DryAmount = 0.0f;
  bool DryOn = false;
  int32_t ParameterCount = 0;
  TEnginePluginParameters Parameters;
  TKavoStream LegacyData;
  // The blob last given (a slot whose plug-in did not open writes it back), or for an external
  // plug-in the one last written (written again when the plug-in may not be called).
  TKavoStream KeptConfig;
  TKavoStream StoredConfig;
  TEngineMIDIManager MIDIManager;
  TEngineMIDIEventList HeldEvents;  // sent before the unit's first configuration
  TMIDISendProcedure OnMIDIOut;

  // What the program, kavo-render and --testsong report of this slot: a failure not yet shown
  // ("Plugin "Name" switched off: reason"), silenced output not yet shown ("Plugin "Name" gave
  // output that is not a number ...") and a warning not yet shown, each marked shown here so that
  // it comes only once.
  std::vector<std::string> TakeExternalReports();

private:
  // External when it may be called: open, not given up after a block that did not return, not
  // inside a block for long (StallMS) when the caller is another thread, and not in the child that
  // writes a recovery file. Null otherwise.
  TEnginePluginExternal* CallableExternal() const;
  bool InternalLoaded() const { return Active && Kind == eptQXP && QXPHost->Active && QXPHost->Plugin; }
  bool OpenQXPHost(const std::string& LibraryName, TQXPCreateInstance CreateFunction, bool FromLibrary);
  void CaptureStoredConfig();
  void CopyInputs(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t Channels);
  bool ProcessExternal(PChannelBuffers Inputs, PChannelBuffers Outputs, int32_t SampleCount, int32_t ProcessSampleRate,
                       int32_t InputCount, int32_t ProcessTempo, int32_t ProcessTempoFraction, int32_t Channels);
  void ClearExternalBlocks();
  // Parameter changes that wait for a block no one renders (nothing sounds) are taken in on the
  // plug-in's process thread now: a flush where the standard has one, and where there is none or
  // it did not take them, or the plug-in's editor may hold changes it hands over only with a block,
  // a block of silence, at most every QuietBlockMS unless BeforeSave. Values that arrive meanwhile
  // wait for the next call. Main thread, before its values are read or its state saved.
  void TakeWaitingParameters(TEnginePluginExternal& Plugin, bool BeforeSave);
  // No block went through the plug-in for RestMS (nothing sounds), or none ever did.
  bool Resting() const;
  static constexpr int64_t RestMS = 250;
  static constexpr int64_t QuietBlockMS = 100;

  // An external plug-in's fixed blocks (ExternalPluginBlockFrames frames, 16 channels one after
  // the other): the input collected so far and the output of the last block, handed out while the
  // next one fills. ExternalFilled frames of the current block are in; ExternalWrote is whether
  // the plug-in wrote its last block.
  std::vector<float> ExternalInput;
  std::vector<float> ExternalOutput;
  int32_t ExternalFilled = 0;
  bool ExternalWrote = false;
  // When the last block went through the plug-in (milliseconds of the steady clock, 0: never),
  // and the rate and tempo it went with; a block of silence on the main thread's behalf goes
  // with the same. LastQuietBlock: when the last of those went (main thread).
  std::atomic<int64_t> LastBlockMS{0};
  std::atomic<int32_t> LastRate{0}, LastTempo{125}, LastTempoFraction{0};
  int64_t LastQuietBlockMS = 0;
};
