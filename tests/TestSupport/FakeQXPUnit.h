/*
 * Create allocates an instance, has QXPUnitFrame build the record around it and fills in the
 * callbacks, through which the host then drives the unit until Destroy frees both. The instance
 * holds nothing but its state bytes; settings, counters and logs sit in the global Probe, shared
 * by all instances. Tests therefore set the probe before creating a unit and replace it between
 * cases, or else counts carry over.
 */
#pragma once
// A QXP unit for host tests: its flags, state size and init result are chosen by the test, and it
// records what the host calls. Output = input x 3 so that processing is visible.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Plugins/QXP/QXPSDK.h"
#include "Engine/Plugins/QXP/QXPUnitFrame.h"

namespace FakeQXPUnit {

struct TReceivedEvent {
  int32_t Time;
  uint8_t Data[4];
  std::vector<uint8_t> SysEx;
};

// Settings for the next create, and what the instances did.
struct TProbe {
  // Flags and InitResult are read at each call, so a change also reaches units already created;
  // StateSize and Latency are taken once, in Create.
  int32_t Flags = QXPFlagEffect;
  int32_t InitResult = 1;
  int32_t StateSize = 8;
  int64_t Latency = 0;
  int Creates = 0;
  int Destroys = 0;
  int Idles = 0;
  int Resets = 0;
  int Processes = 0;
  std::vector<int32_t> BlockSizes;  // the sample count of every Process call
  std::vector<TReceivedEvent> Events;
  std::vector<int32_t> SampleRates;
  std::vector<std::pair<int32_t, int32_t>> BufferSettings;
  std::vector<std::pair<int32_t, int32_t>> Tempos;
  std::vector<uint8_t> LastWrite;
};

inline TProbe Probe;

struct TInstance {
  std::vector<uint8_t> State;
};

inline TInstance& Data(PQXPPlugin p) { return *static_cast<TInstance*>(p->InstanceData); }

inline void Destroy(PQXPPlugin p) {
  ++Probe.Destroys;
  // The instance must go first, because Data reaches it through the record.
  delete &Data(p);
  delete p;
}
inline int32_t Init(PQXPPlugin) { return Probe.InitResult; }
inline void ResetInstance(PQXPPlugin) { ++Probe.Resets; }
inline void Name(PQXPPlugin, void* b, int32_t* l) { QXPUnitFrame::SendStringEx(b, l, "Fake"); }
inline uint32_t Code(PQXPPlugin) { return QXPCode("FAKE"); }
inline int32_t Flags(PQXPPlugin) { return Probe.Flags; }
inline int32_t ParameterCount(PQXPPlugin) { return 2; }
inline void ParameterName(PQXPPlugin, int32_t n, void* b, int32_t* l) {
  // Parameter 1 has a 300-character name: the slot keeps 255 of it.
  QXPUnitFrame::SendStringEx(b, l, n == 0 ? std::string("Level") : n == 1 ? std::string(300, 'x') : std::string());
}
inline void ReadData(PQXPPlugin p, void* b, int32_t* l) {
  QXPUnitFrame::ReadState(Data(p).State.data(), static_cast<int32_t>(Data(p).State.size()), b, l);
}
inline void WriteData(PQXPPlugin p, void* b, int32_t* l) {
  // A write is logged when it is not empty and fits the state: with 8 state bytes, a length of 8
  // is kept, while 0 or 9 leaves LastWrite as it was. WriteState gets the call either way.
  if (b && l && *l > 0 && *l <= static_cast<int32_t>(Data(p).State.size())) {
    Probe.LastWrite.assign(static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + *l);
  }
  QXPUnitFrame::WriteState(Data(p).State.data(), static_cast<int32_t>(Data(p).State.size()), b, l);
}
inline void SetSampleRate(PQXPPlugin, int32_t v) { Probe.SampleRates.push_back(v); }
inline void SetBufferSettings(PQXPPlugin, int32_t s, int32_t c) { Probe.BufferSettings.push_back({s, c}); }
inline void SetBPM(PQXPPlugin, int32_t v, int32_t f) { Probe.Tempos.push_back({v, f}); }
inline void Idle(PQXPPlugin) { ++Probe.Idles; }
inline void Process(PQXPPlugin, float** in, float** out, int32_t samples, int32_t channels) {
  ++Probe.Processes;
  Probe.BlockSizes.push_back(samples);
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t i = 0; i < samples; ++i) out[c][i] = in[c][i] * 3.0f;
  }
}
inline void MIDISend(PQXPPlugin, PQXPMIDIEvent e) {
  // The event's bytes and its SysEx block are copied, so the log stays valid after the host reuses
  // or frees its buffers.
  TReceivedEvent r{e->Time, {e->Data[0], e->Data[1], e->Data[2], e->Data[3]}, {}};
  if (e->SysExData) r.SysEx.assign(e->SysExData, e->SysExData + e->SysExLength);
  Probe.Events.push_back(r);
}
inline PQXPPlugin Create() {
  ++Probe.Creates;
  auto* instance = new TInstance;
  instance->State.assign(static_cast<size_t>(Probe.StateSize), 0);
  // Counts up from 1, so a size of 8 gives 1 to 8 and a restored state differs from a zeroed one;
  // index 255 wraps to 0.
  for (size_t i = 0; i < instance->State.size(); ++i) instance->State[i] = static_cast<uint8_t>(i + 1);
  PQXPPlugin p = QXPUnitFrame::NewRecord(instance);
  p->Latency = Probe.Latency;
  p->DestroyInstance = Destroy;
  p->InitInstance = Init;
  p->ResetInstance = ResetInstance;
  p->GetPluginName = Name;
  p->GetPluginCode = Code;
  p->GetFlags = Flags;
  p->GetParameterCount = ParameterCount;
  p->GetParameterName = ParameterName;
  p->ReadData = ReadData;
  p->WriteData = WriteData;
  p->SetSampleRate = SetSampleRate;
  p->SetBufferSettings = SetBufferSettings;
  p->SetBPM = SetBPM;
  p->Idle = Idle;
  p->Process = Process;
  p->MIDISend = MIDISend;
  return p;
}
// A factory that fails: the host gets null, and Creates does not move.
inline PQXPPlugin CreateNothing() { return nullptr; }

}  // namespace FakeQXPUnit
