#pragma once
// What the CLAP test plug-ins let the tests see of their inside: every plug-in answers the
// extension "org.kavo.test.probe" with a pointer to its TKavoCLAPProbe, which it fills while the
// host drives it.

#include <cstdint>

#include "Engine/Plugins/EngineCLAPABI.h"

inline constexpr const char* KavoCLAPProbeExtension = "org.kavo.test.probe";

struct TKavoCLAPProbe {
  const TCLAPHost* Host = nullptr;  // the host record the plug-in was created with
  int32_t LibraryInits = 0;         // of the library, over all its plug-ins
  // Activation.
  double ActivatedRate = 0.0;
  uint32_t ActivatedMaxFrames = 0;
  int32_t Activations = 0;
  int32_t StartProcessingCalls = 0;
  bool StartedOnAudioThread = false;
  int32_t StopProcessingCalls = 0;
  int32_t Deactivations = 0;
  // Processing.
  int32_t ProcessCalls = 0;
  uint32_t LargestFrames = 0;
  uint32_t LastFrames = 0;
  // Process calls outside start and stop of processing, or longer than the activated maximum.
  int32_t Violations = 0;
  uint32_t LastTransportFlags = 0;
  double LastTempo = 0.0;
  // The events of the last process call that had any.
  uint32_t LastEventCount = 0;
  uint16_t LastEventTypes[16] = {};
  uint32_t LastEventTimes[16] = {};
  int32_t LastEventCall = 0;  // its number among the process calls (1 = the first)
  uint8_t LastMIDI[3] = {};
  int16_t LastNoteKey = -1;
  int16_t LastNoteChannel = -1;
  double LastNoteVelocity = 0.0;
  // The last parameter event.
  uint32_t LastParamID = 0;
  const void* LastParamCookie = nullptr;
  double LastParamValue = 0.0;
  int32_t ParamEvents = 0;
  // Main-thread work.
  int32_t TimerFires = 0;
  uint32_t LastTimerID = 0;
  int32_t MainThreadCallbacks = 0;
  // The last mode the host set through the render extension (CLAPRenderRealtime at first).
  int32_t RenderMode = CLAPRenderRealtime;
  // Editor.
  int32_t GUICreates = 0;
  int32_t GUIDestroys = 0;
  unsigned long GUIParentX11 = 0;
  bool GUIShown = false;
  // The latency the plug-in reports; ReportLatency changes it and tells the host.
  uint32_t Latency = 0;
  void (*ReportLatency)(TKavoCLAPProbe* Probe, uint32_t Samples) = nullptr;
  // Asks the host for a main-thread callback from a thread of the plug-in's own.
  void (*RequestCallbackFromThread)(TKavoCLAPProbe* Probe) = nullptr;
  // The effect's own editor turns its gain knob (main thread): the new gain waits for the audio
  // side, which takes it in and then tells the host (a parameter value event between a gesture's
  // begin and end); until then the plug-in's value and state hold the old gain. With
  // EditorAsksForFlush (the CLAP standard's way) the editor asks the host for a flush and the
  // change goes in with the next block or params flush; without it (as the plug-ins built with
  // DPF do, Debian's ZamVerb among them) the editor asks nothing and the change goes in with the
  // next block only. EditorChanged is set with release order after EditorGain.
  void (*EditorSetGain)(TKavoCLAPProbe* Probe, double Gain) = nullptr;
  bool EditorAsksForFlush = true;
  double EditorGain = 0.0;
  bool EditorChanged = false;
  int32_t Flushes = 0;  // params flushes, with or without a change
};
