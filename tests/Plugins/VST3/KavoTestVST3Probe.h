#pragma once
// What the VST 3 test plug-ins let the tests see of their inside: the library exports
// kavo_test_vst3_probe, a pointer to one TKavoVST3Probe that every instance of the library fills
// while the host drives it.

#include <cstdint>

struct TKavoVST3Probe {
  // Life cycle, over all instances of the library.
  int32_t ModuleEntries = 0, ModuleExits = 0;
  int32_t ComponentInitializes = 0, ComponentTerminates = 0;
  int32_t ControllerInitializes = 0, ControllerTerminates = 0;
  int32_t Connects = 0, Disconnects = 0;
  int32_t Activations = 0, Deactivations = 0;
  int32_t ProcessingStarts = 0, ProcessingStops = 0;
  int32_t LiveObjects = 0;  // plug-in objects not yet released
  int32_t IoMode = -1;
  // Processing.
  int32_t SetupMaxSamples = 0;
  double SetupRate = 0.0;
  int32_t Setups = 0;
  int32_t SetupMode = -1;    // the process mode of the last setupProcessing
  int32_t ProcessMode = -1;  // the process mode of the last block
  int32_t ProcessCalls = 0;
  int32_t LastSamples = 0;
  int32_t Violations = 0;  // blocks longer than the setup, null channel pointers, calls while not processing
  double ProcessorGain = 0.0;  // the gain the processor runs with (parameter 10, from the parameter changes)
  double LastTempo = 0.0;
  uint32_t LastState = 0;
  // The events of the last process call that had any.
  int32_t LastEventCount = 0;
  int32_t EventOffsets[32] = {};
  uint16_t EventTypes[32] = {};
  int16_t EventPitches[32] = {};
  float EventVelocities[32] = {};
  // The last parameter point the processor received.
  uint32_t LastPointID = 0;
  double LastPointValue = -1.0;
  int32_t LastPointOffset = -1;
  int32_t PointsReceived = 0;
  // The synth's program-change parameter as the host set it.
  int32_t ProgramParameterSets = 0;
  double ProgramParameterValue = -1.0;
  // State transfer, as a log of letters: C component setState, S controller setComponentState,
  // T controller setState.
  char StateLog[64] = {};
  int32_t StateLogLength = 0;
  // The setting up of the last component made, as a log of letters: i component initialize,
  // m setIoMode, n controller initialize, c connect (component side), S controller
  // setComponentState, b setBusArrangements, p setupProcessing, a setActive(1), r setProcessing(1).
  char SetupLog[64] = {};
  int32_t SetupLogLength = 0;
  // Reads of the controller's setComponentState that did not answer kResultOk (the end of the
  // stream included, which is no error).
  int32_t StateReadRefusals = 0;
  // The largest value the second input bus (the side-chain) carried.
  float SideInputPeak = 0.0f;
  // Editor.
  uintptr_t EditorParent = 0;
  char EditorPlatform[32] = {};
  int32_t ViewsAttached = 0, ViewsRemoved = 0, ViewsAlive = 0;
  unsigned long ChildWindow = 0;  // the X11 window the editor made inside its parent
  // The editor of the "Kavo Gain" controller made last turns its gain knob (main thread), as VST 3
  // editors do: the controller takes the value and tells the host (beginEdit, performEdit,
  // endEdit); the processor hears of it only from the host, with a block. False without a
  // controller or a component handler.
  bool (*EditorSetGain)(double Gain) = nullptr;
  // Host context.
  bool ContextAnswersComponentHandler = false;
  char HostName[32] = {};  // from the context's host application, as ASCII
  // The message the processor sends its controller when they are connected, made by the host: its
  // identifier, its float "gain", its text "who" (read into 8 UTF-16 units: at most 7 and the end),
  // and the size of its bytes "blob".
  int32_t MessagesReceived = 0;
  char MessageID[32] = {};
  double MessageGain = -1.0;
  char MessageWho[16] = {};
  int32_t MessageBlobSize = -1;
};
