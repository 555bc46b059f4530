// Small CLAP plug-in libraries the host tests open. One source, compiled once, with each kind's
// library adding its kind (KavoTestPluginKind.cpp):
//   1 Kavo          three plug-ins:
//                   "org.kavo.test.effect"  stereo in and out, out = in x Gain as late as the latency
//                                           it reports (at most 4095 frames); parameters Gain (id 10,
//                                           0..2), one whose information cannot be read, Fixed (id 30,
//                                           0.5..0.5); state "gain=<value>"; latency (32 samples);
//                                           a 10 ms timer while activated; an editor of 300 x 200
//                                           whose gain knob the probe turns (taken in by the next
//                                           block or params flush, or by the next block only as
//                                           DPF's plug-ins do, then told to the host);
//                                           a negative gain makes processing and timers throw
//                   "org.kavo.test.synth"   an instrument (feature " Instrument "): a sine while a note
//                                           is held; a note port of the CLAP and MIDI dialects
//                   "org.kavo.test.midisynth" the same through a note port of the MIDI dialect only
//   2 NullEntry     an entry record without its init routine
//   3 WrongVersion  an entry record of interface version 0.0.9
//   4 BadDescriptors three descriptors: null, one without an id, one of version 0
//   5 NoPlugins     a factory that holds no plug-in
//   6 NoEntry       no "clap_entry" symbol at all
//   7 Incomplete    a plug-in record without its process routine
//   8 Huge          the effect, claiming 2^32 - 1 audio ports (the first of 2^31 - 1 channels, the
//                   others of 2), parameters and note ports, none of the latter two readable
//   9 Mono          the effect with one mono input and one mono output port
//  10 NoState       the three plug-ins of Kavo without the state extension
// Every plug-in answers KavoCLAPProbeExtension with its probe (KavoTestCLAPProbe.h); the library
// exports kavo_test_clap_last_destroyed, the probe of the plug-in destroyed last.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "KavoTestCLAPProbe.h"

// C linkage keeps the symbol name unmangled for a lookup by name, and default visibility exports
// it even when the library is built with hidden symbols.
#define KAVO_CLAP_EXPORT extern "C" __attribute__((visibility("default")))

// The kind of this module, from its own line (KavoTestPluginKind.cpp).
extern const int KavoTestPluginKind;

namespace {

// The value lives in another source file, so the compiler can't fold it here and each test of Kind
// is made at run time.
const int& Kind = KavoTestPluginKind;

// The order must match Descriptors: FactoryCreate casts a descriptor's index straight to a role.
enum TPluginRole { prEffect, prSynth, prMIDISynth };

// Counts the calls of EntryInit. FactoryCreate copies it into each new probe, which shows how
// often the library had been initialised by then.
int GLibraryInits = 0;

const char* const EffectFeatures[] = {"audio-effect", "stereo", nullptr};
// The blanks and the capital are part of the test data: an exact comparison with "instrument"
// fails on this entry.
const char* const SynthFeatures[] = {" Instrument ", "synthesizer", nullptr};
const char* const MIDISynthFeatures[] = {"instrument", nullptr};

// The position in this table is the plug-in's role. The optional texts are filled, empty or null
// from one entry to another, so a reader of them meets all three forms.
constexpr TCLAPPluginDescriptor Descriptors[] = {
    {CLAPHostVersion, "org.kavo.test.effect", "Kavo Effect", "Kavo Test", "https://kavo.test/effect", "", "",
     "1.2.3", "Gain with latency", EffectFeatures},
    {CLAPHostVersion, "org.kavo.test.synth", "Kavo Synth", "Kavo Test", "", "", "", "0.9", "A sine",
     SynthFeatures},
    {CLAPHostVersion, "org.kavo.test.midisynth", "Kavo MIDI Synth", "", nullptr, nullptr, nullptr, nullptr,
     nullptr, MIDISynthFeatures},
};
constexpr TCLAPPluginDescriptor NoIDDescriptor{CLAPHostVersion, nullptr, "No id", "", "", "", "", "", "", nullptr};
constexpr TCLAPPluginDescriptor DraftDescriptor{{0, 0, 9}, "org.kavo.test.draft", "Draft", "", "", "", "", "", "",
                                                nullptr};

// One plug-in instance. The host holds the address of Record, and Record.PluginData points back to
// the whole object, so it must stay where it was allocated until PluginDestroy deletes it.
struct TTestPlugin {
  TCLAPPlugin Record{};
  TPluginRole Role = prEffect;
  const TCLAPHost* Host = nullptr;
  TKavoCLAPProbe Probe;
  double Gain = 1.0;
  // Only the address of a cookie matters: it is handed out with the parameter's information, and
  // the number itself is never read.
  int GainCookie = 0;
  int FixedCookie = 0;
  // CLAPInvalidID means that no timer is registered, which PluginDeactivate checks before it
  // unregisters one.
  uint32_t TimerID = CLAPInvalidID;
  bool Processing = false;
  // The key that sounds, or -1 for silence. There is one voice, so a new note replaces the held
  // one.
  int Note = -1;
  double Velocity = 0.0;
  // Counted in turns from 0 up to 1, not in radians; the sine multiplies it by 2 pi.
  double Phase = 0.0;
  double SampleRate = 44100.0;
  // The effect's delay line: a ring for each channel, written at DelayAt.
  static constexpr uint32_t DelayRing = 4096;
  float Delay[2][DelayRing] = {};
  uint32_t DelayAt = 0;
};

TTestPlugin* Self(const TCLAPPlugin* Plugin) { return static_cast<TTestPlugin*>(Plugin->PluginData); }

// The result is null when the host doesn't offer the extension, so callers test it before they use
// the table.
template <class T>
const T* HostExtension(const TTestPlugin* P, const char* ID) {
  return static_cast<const T*>(P->Host->GetExtension(P->Host, ID));
}

// --- Parameters

bool ParamsGetInfo(const TCLAPPlugin* Plugin, uint32_t Index, TCLAPParamInfo* Info) {
  TTestPlugin* p = Self(Plugin);
  if (p->Role != prEffect) return false;
  // The index is a place in the list, while the ID is what values and events refer to: index 0 is
  // ID 10 and index 2 is ID 30.
  if (Index == 0) {
    Info->ID = 10;
    Info->Flags = 32;  // automatable
    Info->Cookie = &p->GainCookie;
    std::snprintf(Info->Name, sizeof Info->Name, "Gain");
    std::snprintf(Info->Module, sizeof Info->Module, "Main");
    Info->MinValue = 0.0;
    Info->MaxValue = 2.0;
    Info->DefaultValue = 1.0;
    return true;
  }
  if (Index == 2) {
    Info->ID = 30;
    Info->Flags = 0;
    Info->Cookie = &p->FixedCookie;
    std::snprintf(Info->Name, sizeof Info->Name, "Fixed");
    // Minimum and maximum are equal, so a host that scales by the range has to cope with a width
    // of zero.
    Info->MinValue = Info->MaxValue = Info->DefaultValue = 0.5;
    return true;
  }
  return false;  // index 1 cannot be read
}

// The count includes the unreadable index 1, so a host has to step over a failed ParamsGetInfo and
// go on to index 2.
uint32_t ParamsCount(const TCLAPPlugin* Plugin) { return Self(Plugin)->Role == prEffect ? 3 : 0; }

bool ParamsGetValue(const TCLAPPlugin* Plugin, uint32_t ID, double* Value) {
  if (ID == 10) *Value = Self(Plugin)->Gain;
  else if (ID == 30) *Value = 0.5;
  else return false;
  return true;
}

bool ParamsValueToText(const TCLAPPlugin*, uint32_t ID, double Value, char* Text, uint32_t Capacity) {
  // Only Gain has a text of its own, with blanks around it: 1.5 gives "  1.50 x ". For Fixed the
  // host gets false and must format the number itself.
  if (ID != 10) return false;
  std::snprintf(Text, Capacity, "  %.2f x ", Value);
  return true;
}

// Declared ahead because the Params table needs its address, while its body uses HandleEvent and
// TakeEditorChange further down.
void ParamsFlush(const TCLAPPlugin* Plugin, const TCLAPInputEvents* In, const TCLAPOutputEvents* Out);

constexpr TCLAPPluginParams Params{ParamsCount, ParamsGetInfo, ParamsGetValue, ParamsValueToText, nullptr,
                                   ParamsFlush};

// --- Ports

uint32_t AudioPortsCount(const TCLAPPlugin* Plugin, bool IsInput) {
  // The effect has one port each way; the instruments have an output and no audio input.
  return IsInput && Self(Plugin)->Role != prEffect ? 0 : 1;
}

bool AudioPortsGet(const TCLAPPlugin* Plugin, uint32_t Index, bool IsInput, TCLAPAudioPortInfo* Info) {
  if (Index != 0 || (IsInput && Self(Plugin)->Role != prEffect)) return false;
  // The port IDs differ from the index, which is 0 in both directions, so mixing up the two shows.
  Info->ID = IsInput ? 1 : 2;
  std::snprintf(Info->Name, sizeof Info->Name, IsInput ? "In" : "Out");
  Info->Flags = CLAPAudioPortIsMain;
  Info->ChannelCount = Kind == 9 ? 1 : 2;
  Info->PortType = Kind == 9 ? "mono" : "stereo";
  Info->InPlacePair = CLAPInvalidID;
  return true;
}

constexpr TCLAPPluginAudioPorts AudioPorts{AudioPortsCount, AudioPortsGet};

// Only the instruments take notes, and none of the plug-ins has a note output.
uint32_t NotePortsCount(const TCLAPPlugin* Plugin, bool IsInput) {
  return IsInput && Self(Plugin)->Role != prEffect ? 1 : 0;
}

bool NotePortsGet(const TCLAPPlugin* Plugin, uint32_t Index, bool IsInput, TCLAPNotePortInfo* Info) {
  const TTestPlugin* p = Self(Plugin);
  if (Index != 0 || !IsInput || p->Role == prEffect) return false;
  Info->ID = 5;
  Info->SupportedDialects =
      p->Role == prSynth ? CLAPNoteDialectCLAP | CLAPNoteDialectMIDI : CLAPNoteDialectMIDI;
  Info->PreferredDialect = p->Role == prSynth ? CLAPNoteDialectCLAP : CLAPNoteDialectMIDI;
  std::snprintf(Info->Name, sizeof Info->Name, "Notes");
  return true;
}

constexpr TCLAPPluginNotePorts NotePorts{NotePortsCount, NotePortsGet};

// --- Latency, state, timers, editor

uint32_t LatencyGet(const TCLAPPlugin* Plugin) { return Self(Plugin)->Probe.Latency; }
constexpr TCLAPPluginLatency LatencyTable{LatencyGet};

bool RenderHasHardRealtimeRequirement(const TCLAPPlugin*) { return false; }
bool RenderSet(const TCLAPPlugin* Plugin, int32_t Mode) {
  Self(Plugin)->Probe.RenderMode = Mode;
  return true;
}
constexpr TCLAPPluginRender RenderTable{RenderHasHardRealtimeRequirement, RenderSet};

bool StateSave(const TCLAPPlugin* Plugin, const TCLAPOutputStream* Stream) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "gain=%.6f", Self(Plugin)->Gain);
  int written = 0;
  // The host's stream may take fewer bytes than offered, so the rest is offered again. A result of
  // 0 or less ends the save as failed, which also keeps a stuck stream from looping for ever.
  while (written < length) {
    const int64_t got = Stream->Write(Stream, text + written, static_cast<uint64_t>(length - written));
    if (got <= 0) return false;
    written += static_cast<int>(got);
  }
  return true;
}

// The text is gathered until the stream reports its end with 0. Gain changes only after the whole
// text was read and its prefix matched, so a failed load leaves the old value in place.
bool StateLoad(const TCLAPPlugin* Plugin, const TCLAPInputStream* Stream) {
  std::string text;
  char buffer[3];  // small reads, so that the host's stream is asked several times
  for (;;) {
    const int64_t got = Stream->Read(Stream, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Bounds a stream that never ends: with full reads of 3 bytes the length goes 3, 6 ... 63, 66,
    // and the 22nd read is refused.
    if (text.size() > 64) return false;
  }
  if (text.rfind("gain=", 0) != 0) return false;
  Self(Plugin)->Gain = std::atof(text.c_str() + 5);
  return true;
}

constexpr TCLAPPluginState StateTable{StateSave, StateLoad};

void OnTimer(const TCLAPPlugin* Plugin, uint32_t TimerID) {
  TTestPlugin* p = Self(Plugin);
  // Thrown before the counters move, so a timer call that failed isn't counted in TimerFires.
  if (p->Gain < 0.0) throw std::runtime_error("a negative gain");
  ++p->Probe.TimerFires;
  p->Probe.LastTimerID = TimerID;
}

constexpr TCLAPPluginTimerSupport TimerTable{OnTimer};

bool GUIIsAPISupported(const TCLAPPlugin*, const char* API, bool IsFloating) {
  // Only an embedded X11 editor is accepted; a floating window or a null API name is refused.
  return !IsFloating && API && std::strcmp(API, "x11") == 0;
}
bool GUICreate(const TCLAPPlugin* Plugin, const char* API, bool IsFloating) {
  // Counted before the API is checked, so refused attempts are in the count too.
  ++Self(Plugin)->Probe.GUICreates;
  return GUIIsAPISupported(Plugin, API, IsFloating);
}
void GUIDestroy(const TCLAPPlugin* Plugin) {
  ++Self(Plugin)->Probe.GUIDestroys;
  Self(Plugin)->Probe.GUIShown = false;
}
bool GUIGetSize(const TCLAPPlugin*, uint32_t* Width, uint32_t* Height) {
  *Width = 300;
  *Height = 200;
  return true;
}
bool GUISetParent(const TCLAPPlugin* Plugin, const TCLAPWindow* Window) {
  // The window is noted before its API is compared, so the probe shows what the host passed even
  // when the call fails.
  Self(Plugin)->Probe.GUIParentX11 = Window->X11;
  return std::strcmp(Window->API, "x11") == 0;
}
bool GUIShow(const TCLAPPlugin* Plugin) {
  Self(Plugin)->Probe.GUIShown = true;
  return true;
}

// The null slots are routines this editor doesn't offer, resizing among them, so a host has to
// test a slot before it calls it.
constexpr TCLAPPluginGUI GUITable{GUIIsAPISupported, nullptr, GUICreate, GUIDestroy, nullptr, GUIGetSize,
                                  nullptr, nullptr, nullptr, nullptr, GUISetParent, nullptr, nullptr, GUIShow,
                                  nullptr};

void ProbeReportLatency(TKavoCLAPProbe* Probe, uint32_t Samples) {
  // Stored before the host is told, because the host may ask LatencyGet from within Changed and
  // must then get the new value.
  Probe->Latency = Samples;
  const auto* latency = static_cast<const TCLAPHostLatency*>(Probe->Host->GetExtension(Probe->Host, CLAPExtLatency));
  if (latency) latency->Changed(Probe->Host);
}

void ProbeRequestCallbackFromThread(TKavoCLAPProbe* Probe) {
  // Makes the request from a thread that is neither the host's main nor its audio thread. The join
  // means the request has been made on return, but a host whose RequestCallback waited for the
  // calling thread would hang here.
  std::thread([Probe] { Probe->Host->RequestCallback(Probe->Host); }).join();
}

// --- The plug-in record

bool PluginInit(const TCLAPPlugin* Plugin) {
  // Initialisation succeeds only if the host offers the thread check and answers null for an
  // extension it can't know.
  TTestPlugin* p = Self(Plugin);
  // The host must answer its own extensions already while the plug-in initialises.
  return HostExtension<TCLAPHostThreadCheck>(p, CLAPExtThreadCheck) != nullptr &&
         HostExtension<void>(p, "org.kavo.unknown") == nullptr;
}

// What the last destroyed plug-in saw, for the tests of closing.
TKavoCLAPProbe GLastDestroyed;

void PluginDestroy(const TCLAPPlugin* Plugin) {
  // The probe is part of the plug-in, so it is copied out before the delete. The next plug-in
  // destroyed overwrites the copy.
  GLastDestroyed = Self(Plugin)->Probe;
  delete Self(Plugin);
}

bool PluginActivate(const TCLAPPlugin* Plugin, double SampleRate, uint32_t, uint32_t MaxFrames) {
  TTestPlugin* p = Self(Plugin);
  p->SampleRate = SampleRate;
  p->Probe.ActivatedRate = SampleRate;
  p->Probe.ActivatedMaxFrames = MaxFrames;
  ++p->Probe.Activations;
  // Only the effect asks for a timer, every 10 ms. Without timer support in the host TimerID stays
  // invalid and activation still succeeds.
  if (p->Role == prEffect) {
    const auto* timers = HostExtension<TCLAPHostTimerSupport>(p, CLAPExtTimerSupport);
    if (timers) timers->RegisterTimer(p->Host, 10, &p->TimerID);
  }
  return true;
}

void PluginDeactivate(const TCLAPPlugin* Plugin) {
  TTestPlugin* p = Self(Plugin);
  ++p->Probe.Deactivations;
  const auto* timers = HostExtension<TCLAPHostTimerSupport>(p, CLAPExtTimerSupport);
  if (timers && p->TimerID != CLAPInvalidID) timers->UnregisterTimer(p->Host, p->TimerID);
  // Forgetting the ID keeps a later deactivation from unregistering the same timer again.
  p->TimerID = CLAPInvalidID;
}

bool PluginStartProcessing(const TCLAPPlugin* Plugin) {
  TTestPlugin* p = Self(Plugin);
  ++p->Probe.StartProcessingCalls;
  p->Processing = true;
  const auto* check = HostExtension<TCLAPHostThreadCheck>(p, CLAPExtThreadCheck);
  // The host must say yes to the audio thread and no to the main thread; a host that answers yes
  // to both doesn't pass.
  p->Probe.StartedOnAudioThread = check && check->IsAudioThread(p->Host) && !check->IsMainThread(p->Host);
  return true;
}

void PluginStopProcessing(const TCLAPPlugin* Plugin) {
  ++Self(Plugin)->Probe.StopProcessingCalls;
  Self(Plugin)->Processing = false;
}

// A reset drops the held note; gain and phase stay as they are.
void PluginReset(const TCLAPPlugin* Plugin) { Self(Plugin)->Note = -1; }

// Shared by processing and parameter flushes. It ignores the event's time: the caller decides when
// an event takes effect.
void HandleEvent(TTestPlugin* P, const TCLAPEventHeader* Event) {
  switch (Event->Type) {
    case CLAPEventNoteOn:
    case CLAPEventNoteOff: {
      const auto* note = reinterpret_cast<const TCLAPEventNote*>(Event);
      P->Probe.LastNoteKey = note->Key;
      P->Probe.LastNoteChannel = note->Channel;
      P->Probe.LastNoteVelocity = note->Velocity;
      if (Event->Type == CLAPEventNoteOn) {
        P->Note = note->Key;
        P->Velocity = note->Velocity;
      } else if (note->Key == P->Note) {
        // Only the key that sounds can silence the voice: with 60 held and then 64 pressed, the
        // release of 60 leaves 64 playing.
        P->Note = -1;
      }
      break;
    }
    case CLAPEventMIDI: {
      const auto* midi = reinterpret_cast<const TCLAPEventMIDI*>(Event);
      // The raw bytes are recorded for any role, before the test below lets only the MIDI
      // instrument play from them.
      std::memcpy(P->Probe.LastMIDI, midi->Data, 3);
      if (P->Role != prMIDISynth) break;
      // The low four bits are the channel and are masked off. 0x90 0x3C 0x40 starts key 60 at 64 /
      // 127, about 0.5; a note-on of velocity 0 counts as a release and goes to the branch below.
      if ((midi->Data[0] & 0xF0) == 0x90 && midi->Data[2] > 0) {
        P->Note = midi->Data[1];
        P->Velocity = midi->Data[2] / 127.0;
      } else if ((midi->Data[0] & 0xF0) == 0x80 || (midi->Data[0] & 0xF0) == 0x90) {
        if (midi->Data[1] == P->Note) P->Note = -1;
      }
      break;
    }
    case CLAPEventParamValue: {
      const auto* param = reinterpret_cast<const TCLAPEventParamValue*>(Event);
      ++P->Probe.ParamEvents;
      P->Probe.LastParamID = param->ParamID;
      P->Probe.LastParamCookie = param->Cookie;
      P->Probe.LastParamValue = param->Value;
      // The value isn't held to the announced 0..2, which is how a test can send the negative gain
      // that makes processing throw.
      if (param->ParamID == 10) P->Gain = param->Value;
      break;
    }
    default:
      break;
  }
}

// The audio side takes in its editor's change and tells the host: the value between the begin and
// the end of the knob's gesture.
void TakeEditorChange(TTestPlugin* P, const TCLAPOutputEvents* Out) {
  // The exchange takes a change once and clears the flag in the same step. Its acquire pairs with
  // the release in ProbeEditorSetGain, so the EditorGain read next is the one written before the
  // flag was set.
  if (!std::atomic_ref<bool>(P->Probe.EditorChanged).exchange(false, std::memory_order_acquire)) return;
  P->Gain = P->Probe.EditorGain;
  TCLAPEventParamGesture gesture{};
  gesture.Header = {sizeof gesture, 0, CLAPCoreEventSpaceID, CLAPEventParamGestureBegin, 0};
  gesture.ParamID = 10;
  Out->TryPush(Out, &gesture.Header);
  TCLAPEventParamValue value{};
  value.Header = {sizeof value, 0, CLAPCoreEventSpaceID, CLAPEventParamValue, 0};
  value.ParamID = 10;
  value.Cookie = &P->GainCookie;
  // In CLAP -1 is the wildcard: the value applies to the parameter as a whole, not to one note,
  // port, channel or key.
  value.NoteID = -1;
  value.PortIndex = value.Channel = value.Key = -1;
  value.Value = P->Gain;
  Out->TryPush(Out, &value.Header);
  gesture.Header.Type = CLAPEventParamGestureEnd;
  Out->TryPush(Out, &gesture.Header);
}

void ParamsFlush(const TCLAPPlugin* Plugin, const TCLAPInputEvents* In, const TCLAPOutputEvents* Out) {
  TTestPlugin* p = Self(Plugin);
  ++p->Probe.Flushes;
  // The host's events come first and the editor's change second, so here the knob wins over a Gain
  // event of the same flush. PluginProcess has the opposite order.
  for (uint32_t i = 0; i < In->Size(In); ++i) HandleEvent(p, In->Get(In, i));
  // When the editor doesn't ask for flushes, a change stays pending here and the next processed
  // block takes it.
  if (p->Probe.EditorAsksForFlush) TakeEditorChange(p, Out);
}

void ProbeEditorSetGain(TKavoCLAPProbe* Probe, double Gain) {
  // Written before the flag: once the audio side sees the flag, the value must already be there.
  Probe->EditorGain = Gain;
  std::atomic_ref<bool>(Probe->EditorChanged).store(true, std::memory_order_release);
  if (!Probe->EditorAsksForFlush) return;
  const auto* params = static_cast<const TCLAPHostParams*>(Probe->Host->GetExtension(Probe->Host, CLAPExtParams));
  if (params) params->RequestFlush(Probe->Host);
}

// Records what the host passed, then renders. The effect applies the whole block's events first
// and runs its delay line; the instruments apply each event at its frame and write a sine.
TCLAPProcessStatus PluginProcess(const TCLAPPlugin* Plugin, const TCLAPProcess* Process) {
  TTestPlugin* p = Self(Plugin);
  TKavoCLAPProbe& probe = p->Probe;
  ++probe.ProcessCalls;
  // A violation is a block outside start and stop of processing, an empty block, or one longer
  // than the maximum given at activation. It is counted, and processing goes on.
  if (!p->Processing || Process->FramesCount < 1 || Process->FramesCount > probe.ActivatedMaxFrames) ++probe.Violations;
  probe.LastFrames = Process->FramesCount;
  if (Process->FramesCount > probe.LargestFrames) probe.LargestFrames = Process->FramesCount;
  if (Process->Transport) {
    probe.LastTransportFlags = Process->Transport->Flags;
    probe.LastTempo = Process->Transport->Tempo;
  }
  const uint32_t count = Process->InEvents->Size(Process->InEvents);
  // A block without events leaves these fields alone, so a test can still read the last events
  // after more blocks have run; LastEventCall tells which call they came with.
  if (count > 0) {
    probe.LastEventCount = count;
    probe.LastEventCall = probe.ProcessCalls;
  }
  // At most 16 events are noted, though LastEventCount holds the full number: of 20 events the
  // first 16 have a type and time here.
  for (uint32_t i = 0; i < count && i < 16; ++i) {
    const TCLAPEventHeader* event = Process->InEvents->Get(Process->InEvents, i);
    probe.LastEventTypes[i] = event->Type;
    probe.LastEventTimes[i] = event->Time;
  }
  const uint32_t frames = Process->FramesCount;
  if (Process->AudioOutputsCount < 1) return 0;
  const TCLAPAudioBuffer& out = Process->AudioOutputs[0];
  if (p->Role == prEffect) {
    // Taken in before the block's events, so a Gain event from the host in the same block
    // overrides the knob.
    TakeEditorChange(p, Process->OutEvents);
    // Event times play no part for the effect: a gain change at frame 100 already acts on frame 0.
    for (uint32_t i = 0; i < count; ++i) HandleEvent(p, Process->InEvents->Get(Process->InEvents, i));
    // Tested after the editor and the events, so a negative gain throws in the very block that
    // brings it.
    if (p->Gain < 0.0) throw std::runtime_error("a negative gain");
    const TCLAPAudioBuffer& in = Process->AudioInputs[0];
    // The output comes as late as the latency the plug-in reports.
    const uint32_t late = std::min<uint32_t>(probe.Latency, TTestPlugin::DelayRing - 1);
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t at = (p->DelayAt + f) % TTestPlugin::DelayRing;
      for (uint32_t c = 0; c < out.ChannelCount && c < 2; ++c) {
        // The gain acts on the way into the ring, so a change is heard after the latency like the
        // sound itself.
        p->Delay[c][at] = static_cast<float>(in.Data32[c][f] * p->Gain);
        // Adding the ring size first keeps the difference from going below zero: at 10 with a
        // latency of 32 it reads (10 + 4096 - 32) % 4096 = 4074. Reading after the write lets a
        // latency of 0 give the current sample.
        out.Data32[c][f] = p->Delay[c][(at + TTestPlugin::DelayRing - late) % TTestPlugin::DelayRing];
      }
    }
    // Moved on once for the block, after both channels have used the same positions, so the delay
    // carries over from one block to the next.
    p->DelayAt = (p->DelayAt + frames) % TTestPlugin::DelayRing;
  } else {
    // Each event takes effect at its own frame.
    uint32_t next = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      for (; next < count; ++next) {
        const TCLAPEventHeader* event = Process->InEvents->Get(Process->InEvents, next);
        // Relies on events sorted by time: the first one still to come ends the search, and next
        // keeps its place for the following frames.
        if (event->Time > f) break;
        HandleEvent(p, event);
      }
      // Key 69 is 440 Hz and twelve keys double it. At 44100 Hz key 69 moves on by 440 / 44100,
      // about 0.01 turns a frame.
      const double step = p->Note >= 0 ? 440.0 * std::pow(2.0, (p->Note - 69) / 12.0) / p->SampleRate : 0.0;
      const float value = p->Note >= 0 ? static_cast<float>(std::sin(p->Phase * 2.0 * M_PI) * p->Velocity) : 0.0f;
      // The phase runs on across notes and blocks, so the wave doesn't jump at a block's edge.
      p->Phase = std::fmod(p->Phase + step, 1.0);
      for (uint32_t c = 0; c < out.ChannelCount; ++c) out.Data32[c][f] = value;
    }
    // Events timed at or past the end of the block are applied now, or a note-off among them would
    // be lost and the note would hang.
    for (; next < count; ++next) HandleEvent(p, Process->InEvents->Get(Process->InEvents, next));
  }
  // Events pushed to the host go nowhere; pushing must still work.
  const TCLAPEventHeader note{sizeof(TCLAPEventHeader), 0, 0, CLAPEventNoteEnd, 0};
  Process->OutEvents->TryPush(Process->OutEvents, &note);
  return 1;
}

uint32_t HugeCount(const TCLAPPlugin*, bool) { return UINT32_MAX; }
uint32_t HugeParamsCount(const TCLAPPlugin*) { return UINT32_MAX; }
bool HugeAudioPortsGet(const TCLAPPlugin* Plugin, uint32_t Index, bool IsInput, TCLAPAudioPortInfo* Info) {
  // Asks for port 0 whatever the index, since AudioPortsGet refuses the others. Every claimed port
  // therefore repeats the same ID and name, and only the channel count differs.
  AudioPortsGet(Plugin, 0, IsInput, Info);
  Info->ChannelCount = Index == 0 ? INT32_MAX : 2;
  return true;
}
// Together with the count above, this gives a host 2^32 - 1 entries that all fail, so a loop over
// the full count, or an array sized by it, shows at once.
bool HugeNotePortsGet(const TCLAPPlugin*, uint32_t, bool, TCLAPNotePortInfo*) { return false; }
bool HugeParamsGetInfo(const TCLAPPlugin*, uint32_t, TCLAPParamInfo*) { return false; }

constexpr TCLAPPluginAudioPorts HugeAudioPorts{HugeCount, HugeAudioPortsGet};
constexpr TCLAPPluginNotePorts HugeNotePorts{HugeCount, HugeNotePortsGet};
constexpr TCLAPPluginParams HugeParams{HugeParamsCount, HugeParamsGetInfo, ParamsGetValue, nullptr, nullptr, nullptr};

const void* PluginGetExtension(const TCLAPPlugin* Plugin, const char* ID) {
  TTestPlugin* p = Self(Plugin);
  // These tables go before the ordinary ones. Extensions not named here, the probe among them,
  // fall through to the effect's own answers.
  if (Kind == 8) {
    if (std::strcmp(ID, CLAPExtAudioPorts) == 0) return &HugeAudioPorts;
    if (std::strcmp(ID, CLAPExtNotePorts) == 0) return &HugeNotePorts;
    if (std::strcmp(ID, CLAPExtParams) == 0) return &HugeParams;
  }
  if (std::strcmp(ID, KavoCLAPProbeExtension) == 0) return &p->Probe;
  if (std::strcmp(ID, CLAPExtAudioPorts) == 0) return &AudioPorts;
  // The effect answers null for note ports, not a table with a count of 0.
  if (std::strcmp(ID, CLAPExtNotePorts) == 0) return p->Role == prEffect ? nullptr : &NotePorts;
  // From here on the extensions belong to the effect; the instruments answer null for parameters,
  // latency, state, timers and editor.
  if (p->Role != prEffect) return nullptr;
  if (std::strcmp(ID, CLAPExtParams) == 0) return &Params;
  if (std::strcmp(ID, CLAPExtLatency) == 0) return &LatencyTable;
  if (std::strcmp(ID, CLAPExtRender) == 0) return &RenderTable;
  if (std::strcmp(ID, CLAPExtState) == 0) return Kind == 10 ? nullptr : &StateTable;
  if (std::strcmp(ID, CLAPExtTimerSupport) == 0) return &TimerTable;
  if (std::strcmp(ID, CLAPExtGUI) == 0) return &GUITable;
  return nullptr;
}

void PluginOnMainThread(const TCLAPPlugin* Plugin) { ++Self(Plugin)->Probe.MainThreadCallbacks; }

// --- Factory and entry

uint32_t FactoryCount(const TCLAPPluginFactory*) {
  switch (Kind) {
    case 1: return 3;
    case 4: return 3;
    case 5: return 0;
    default: return 1;
  }
}

const TCLAPPluginDescriptor* FactoryDescriptor(const TCLAPPluginFactory*, uint32_t Index) {
  // Index 0 is the null descriptor, and so is an index past the end.
  if (Kind == 4) return Index == 1 ? &NoIDDescriptor : Index == 2 ? &DraftDescriptor : nullptr;
  return Index < FactoryCount(nullptr) ? &Descriptors[Index] : nullptr;
}

const TCLAPPlugin* FactoryCreate(const TCLAPPluginFactory*, const TCLAPHost* Host, const char* ID) {
  for (uint32_t i = 0; i < FactoryCount(nullptr); ++i) {
    const TCLAPPluginDescriptor* descriptor = FactoryDescriptor(nullptr, i);
    // A null descriptor or ID is passed over before strcmp, which must not be given a null
    // pointer.
    if (!descriptor || !descriptor->ID || std::strcmp(descriptor->ID, ID) != 0) continue;
    auto* p = new TTestPlugin();
    // The index found is also the role, which holds as long as Descriptors and TPluginRole keep
    // the same order.
    p->Role = static_cast<TPluginRole>(i);
    p->Host = Host;
    p->Probe.Host = Host;
    p->Probe.LibraryInits = GLibraryInits;
    p->Probe.Latency = p->Role == prEffect ? 32 : 0;
    // Pointers into this library, so a test that has only the probe can make the plug-in act on
    // its host.
    p->Probe.ReportLatency = ProbeReportLatency;
    p->Probe.RequestCallbackFromThread = ProbeRequestCallbackFromThread;
    p->Probe.EditorSetGain = ProbeEditorSetGain;
    // The second field is PluginData, from which Self finds the object again. Kind 7 gets a null
    // process routine here and is otherwise complete.
    p->Record = {descriptor,         p,
                 PluginInit,         PluginDestroy,
                 PluginActivate,     PluginDeactivate,
                 PluginStartProcessing, PluginStopProcessing,
                 PluginReset,        Kind == 7 ? nullptr : PluginProcess,
                 PluginGetExtension, PluginOnMainThread};
    // The host gets a pointer into the new object and releases it through the record's own destroy
    // routine, which deletes the whole plug-in.
    return &p->Record;
  }
  return nullptr;
}

constexpr TCLAPPluginFactory Factory{FactoryCount, FactoryDescriptor, FactoryCreate};

bool EntryInit(const char*) {
  ++GLibraryInits;
  return true;
}

void EntryDeinit() {}

// An unknown factory ID gets null, so a host asking for other factories goes without.
const void* EntryGetFactory(const char* ID) {
  return std::strcmp(ID, CLAPPluginFactoryID) == 0 ? &Factory : nullptr;
}

}  // namespace

// The result points to a static object: it is good while the library is loaded, holds a default
// probe until a plug-in is destroyed, and changes with each further one.
KAVO_CLAP_EXPORT const TKavoCLAPProbe* kavo_test_clap_last_destroyed() { return &GLastDestroyed; }

// The no-entry library (6) keeps clap_entry to itself (its link's version script), and offers the
// same record under another name.
KAVO_CLAP_EXPORT const TCLAPPluginEntry kavo_not_an_entry{CLAPHostVersion, EntryInit, EntryDeinit, EntryGetFactory};
// Kind isn't a compile-time constant here, so this record is filled in while the library loads.
// KavoTestPluginKind must itself be set from a constant, because the order of run-time
// initialisation between source files isn't defined.
KAVO_CLAP_EXPORT const TCLAPPluginEntry clap_entry{Kind == 3 ? TCLAPVersion{0, 0, 9} : CLAPHostVersion,
                                                   Kind == 2 ? nullptr : EntryInit, EntryDeinit, EntryGetFactory};
