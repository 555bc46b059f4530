#pragma once
// The song's modular routing graph. Operators (song channels and FM voices as sources, the master
// bus, amplifiers, plug-ins, MIDI output devices and one final output) are the nodes; a connection
// from a source's output to a target's input is recorded in both operators' connection lists and
// by a wire node (TEngineModularConnectionOperator) that carries its place in the editor. The mixer
// pulls each stretch of audio from the final output (Process); every operator works at most once
// per pass, mixes its inputs (the first copied, the rest added) and adds its own work. Every path is
// delayed through ring buffers until all inputs of an operator arrive aligned with its slowest one:
// always for the block delay the host puts in front of an external plug-in, and with latency
// compensation ("-pdc") also for the latencies plug-ins report and the manual ones. The graph is stored as a binary stream of operator records
// and the MPDC, MPID and EMPI blocks.
//
// The graph needs of the song only what the song lends it: an opaque song pointer handed on to the
// operators, the channel lookups FindChannel and GetChannel, and the four mixer hooks. The mixer
// reads MixerLatency (the largest input latency) after a restructure.
//
// Threads: the pass runs on the rendering thread under the audio lock; the main thread changes the
// graph only while holding that lock. With one core (CPUCORES) the graph has no locks and no worker
// threads of its own. With more, the list holds CPUCORES - 1 workers (TEngineModularProcessThread);
// each restructure hands them to operators with several inputs, spreading the inputs so that those
// sharing upstream operators stay on one thread, and every operator gets a lock so that it works
// once per pass even when two threads reach it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineChannelBuffers.h"
#include "Engine/Plugins/EngineMIDIManager.h"
#include "Engine/EngineThread.h"
#include "KavoUtils/KavoZeroedArray.h"

class TEngineChannel;
class TEngineClickRemoval;
class TEngineMIDIEvent;
class TEngineMIDIOutput;
class TEnginePlugin;
class TKavoStream;
class TKavoXMLTag;
class TKavoZIP;
class TEngineModularManagerOperatorList;
class TEngineModularOperator;
class TEngineModularProcessThread;

// Audio kept per channel, with the pointer table that hooks and plug-ins take.
class TEngineModularBuffers {
public:
  // Channels zeroed buffers of Size floats; none when either is 0.
  void Allocate(int32_t NewSize, int32_t ChannelCount);
  void Release() { Allocate(0, 0); }
  bool Empty() const { return Channels == 0; }
  int32_t ChannelCount() const { return Channels; }
  float* Channel(int32_t Index) { return Table[static_cast<size_t>(Index)]; }
  const float* Channel(int32_t Index) const { return Table[static_cast<size_t>(Index)]; }
  PChannelBuffers Pointers() { return Channels == 0 ? nullptr : &Table; }
  // Zeroes the first Count values of every channel.
  void Zero(int32_t Count);

private:
  // All channels in one block, PlanarStride apart (KavoZeroedArray.h), zeroed without being
  // written: a pass writes only the frames it renders, so the pages beyond the longest pass are
  // never touched.
  TKavoZeroedArray<float> Data;
  TChannelBuffers Table{};
  int32_t Channels = 0;
  int32_t Size = 0;
};

// A delay ring per channel; its length is a power of two or 0.
struct TEngineModularDelayRing {
  TEngineModularBuffers Buffers;
  int32_t Position = 0;
  int32_t Size = 0;
  int32_t Channels = 0;
  int32_t Mask = 0;

  // A positive size is rounded up to a power of two; nothing happens when size and channels are
  // unchanged; otherwise the ring is made anew, zeroed, and the position masked.
  void SetSize(int32_t NewSize, int32_t NewChannels);
};

class TEngineModularOperatorConnection {
public:
  TEngineModularOperator* Operator = nullptr;  // the other end
  TEngineModularOperator* Node = nullptr;  // the connection's wire node, or null
  int32_t Index = -1;  // the other end's list index while a stored graph is read
  bool IsInput = false;
  bool Assigned = false;
  // Start and step of a smooth MIDI macro that a song channel runs through this connection.
  float MacroSmoothValue = 0.0f;
  float MacroSmoothStep = 0.0f;
};

// An operator's input or output entries; owns the entries, not the operators they name.
class TEngineModularOperatorConnectionList {
public:
  explicit TEngineModularOperatorConnectionList(bool Input) : IsInput(Input) {}

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // 1024 up to 1023 entries, then the next power of two at or above (Count + 1024) rounded down
  // to a multiple of 1024.
  int32_t Capacity() const;
  TEngineModularOperatorConnection* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, TEngineModularOperatorConnection* Entry);
  int32_t AddConnection(TEngineModularOperator* Op, TEngineModularOperator* Node);
  int32_t AddConnectionIndex(int32_t OperatorIndex);
  int32_t Add(TEngineModularOperatorConnection* Entry);
  void Insert(int32_t Index, TEngineModularOperatorConnection* Entry);
  void Delete(int32_t Index);
  // Takes the entry out and frees it (also when it was not in the list).
  void Remove(TEngineModularOperatorConnection* Entry);
  int32_t IndexOf(const TEngineModularOperatorConnection* Entry) const;
  // First entry naming Op; -1 for null.
  int32_t IndexOfOperator(const TEngineModularOperator* Op) const;
  void Exchange(int32_t Index1, int32_t Index2);
  void Clear() { Items.clear(); }

  bool IsInput;

private:
  std::vector<std::unique_ptr<TEngineModularOperatorConnection>> Items;
};

using TEngineModularMixChannels =
    std::function<void(PChannelBuffers Target, TEngineClickRemoval* ClickRemoval, int32_t Samples)>;
using TEngineModularMixChannel = std::function<void(TEngineChannel* Channel, PChannelBuffers Target,
                                                    void* CurrentMixerInstance, TEngineClickRemoval* ClickRemoval,
                                                    int32_t Samples)>;
using TEngineModularMixOPL3Voice = std::function<void(int32_t VoiceNumber, PChannelBuffers Target, int32_t Samples)>;
using TEngineModularMixOPL3Rest = std::function<void(int32_t Samples, PChannelBuffers Target)>;
using TEngineModularFindChannel = std::function<void(TEngineChannel* Channel, int32_t& ChannelNumber, int32_t& ChannelType)>;
using TEngineModularGetChannel = std::function<TEngineChannel*(int32_t ChannelNumber, int32_t ChannelType)>;

// Record kinds of the binary graph stream.
enum TEngineModularKind : uint8_t {
  emkOther = 0,
  emkConnection = 1,
  emkFinalOut = 2,
  emkMaster = 3,
  emkChannel = 4,
  emkEffect = 5,
  emkInstrument = 6,
  emkAmplifier = 7,
  emkMIDIOutDevice = 8,
  emkInternalEffect = 9,
  emkInternalInstrument = 10,
};

// What is kept of a plug-in to open it again.
struct TEngineModularPluginIdentity {
  int32_t Format = 0;  // as TEnginePlugin::ExternalFormat reports it
  std::string Ident;
  std::string Name;
  std::string Vendor;
  std::string Version;
  int32_t ClassIndex = 0;
  uint32_t Code = 0;
  std::string FileName;
  std::string SubPath;

  bool operator==(const TEngineModularPluginIdentity&) const = default;
};
using TEngineModularPluginIdentities = std::vector<TEngineModularPluginIdentity>;

class TEngineModularOperator {
public:
  explicit TEngineModularOperator(void* Track);
  virtual ~TEngineModularOperator();
  TEngineModularOperator(const TEngineModularOperator&) = delete;
  TEngineModularOperator& operator=(const TEngineModularOperator&) = delete;

  virtual TEngineModularKind Kind() const { return emkOther; }
  bool IsWireNode() const { return Kind() == emkConnection; }

  // Unique in the process, never reused: the editor finds an operator again by it, where an
  // address may belong to a new operator made after the old one was freed.
  const uint64_t Serial;

  // Empties both connection lists, then Reset.
  virtual void Clear();
  // ResetTick, ResetPass(BufferSize), then note-offs for held notes (MIDI manager Reset).
  virtual void Reset();
  void ResetTick() { Pending = true; }
  void ResetPass(int32_t Samples);
  void ResetBuffer(int32_t Samples);
  // The kind's work for this pass; true when the operator was pending and did it.
  virtual bool Process(int32_t Samples);
  void SetOutputDelayBufferSize(int32_t Size, int32_t ChannelCount) { OutputDelay.SetSize(Size, ChannelCount); }
  void SetInputDelayBufferSize(int32_t Size, int32_t ChannelCount) { InputDelay.SetSize(Size, ChannelCount); }
  virtual void SetBufferSize(int32_t Size, int32_t ChannelCount);
  virtual void SetSampleRate(int32_t Rate) { SampleRate = Rate; }
  bool SetSampleIndex(int64_t Index) {
    SampleIndex = Index;
    return true;
  }

  // Pulls and mixes the inputs; the number of input entries.
  int32_t DoConnections(int32_t Samples);
  // Passes the MIDI list on to every output, shifted by the latency difference; the output count.
  int32_t DoMIDIConnections();
  // PreDelayBuffers through the output ring into Buffers, delayed by Delay samples.
  void DoOutputDelay(int32_t Samples, int32_t Delay);

  // Source and cycle rules of a new connection from this operator to Target.
  bool IsConnectionPossible(TEngineModularOperator* Target);
  // Makes the connection with a new wire node added to the owner; false when not possible.
  bool AddConnection(TEngineModularOperator* Target);

  float X = 0.0f;
  float Y = 0.0f;
  float Width = 96.0f;
  float Height = 32.0f;
  float BoxLeft = 0.0f;
  float BoxTop = 0.0f;
  float BoxRight = 0.0f;
  float BoxBottom = 0.0f;
  int32_t ActiveMode = 1;  // 0 off, 1 on, 2 muted
  TEngineModularOperatorConnectionList Inputs{true};
  TEngineModularOperatorConnectionList Outputs{false};
  bool Visited = false;
  bool Counted = false;
  int32_t UpstreamCount = 0;
  bool Pending = false;
  TEngineModularDelayRing OutputDelay;
  TEngineModularDelayRing InputDelay;
  TEngineModularBuffers PreDelayBuffers;
  TEngineModularBuffers Buffers;
  int32_t BufferSize = 0;
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  TEngineClickRemoval* ClickRemoval = nullptr;  // the mixer's, handed to the hooks
  TEngineMIDIManager MIDIManager;
  TEngineModularManagerOperatorList* Owner = nullptr;
  int64_t SampleIndex = 0;
  int64_t Latency = 0;
  int64_t InputLatency = 0;
  int64_t OutputLatency = 0;
  bool OnLatencyPath = false;
  bool HasManualLatency = false;
  int64_t ManualLatency = 0;  // milliseconds with 32 fractional bits
  void* Track = nullptr;
  bool InputDelayUsed = false;
  // Set by the latency chain: the operator delays its own audio (a source whose output time is
  // not 0) or some input of it arrives early. Only such operators hold rings.
  bool NeedsOutputRing = false;
  bool NeedsInputRing = false;

  // The ring lengths this operator asks of its owner (0 without an owner or without the need).
  int32_t WantedOutputRing() const;
  int32_t WantedInputRing() const;

  // Worker threads: the inputs this operator processes on the calling thread and the workers the
  // last restructure gave it (both empty without workers; then every input is pulled in order).
  std::vector<TEngineModularOperator*> LocalGroup;
  std::vector<TEngineModularProcessThread*> Workers;
  // Present whenever the graph may have workers. Process holds Lock throughout, so an operator
  // reached from two threads works once and the later caller finds its output complete; MIDILock
  // guards the MIDI list against inputs on different threads passing MIDI into it at once.
  std::unique_ptr<TEngineCriticalSection> Lock;
  std::unique_ptr<TEngineCriticalSection> MIDILock;
  void CreateLocks();

protected:
  // Shared rule of the audio kinds: pending check, pull, own work, MIDI, mute.
  bool ProcessShared(int32_t Samples);
  // The kind's own work after DoConnections; Inputs is its result.
  virtual void OwnWork(int32_t Samples, int32_t InputCount) {}
  // Renders through a hook into Buffers, or into PreDelayBuffers and the output ring when the
  // operator's output time is not 0. Render is called in place, never copied into a wrapper, so
  // a pass allocates nothing.
  template <class TRender>
  void RenderSource(int32_t Samples, const TRender& Render) {
    const int64_t outputTime = InputLatency + Latency;
    if (outputTime == 0) {
      Render(Buffers.Pointers());
      return;
    }
    if (PreDelayBuffers.Empty()) return;
    PreDelayBuffers.Zero(std::min(Samples, BufferSize));
    Render(PreDelayBuffers.Pointers());
    if (Owner != nullptr) SetOutputDelayBufferSize(WantedOutputRing(), Channels);
    DoOutputDelay(Samples, static_cast<int32_t>(outputTime));
  }
  // One input of DoConnections: processed, then mixed directly (the first one copied) or sent
  // through the input ring.
  void PullInput(TEngineModularOperator* Source, int32_t Samples, bool& Copy);
};

// The wire node of one connection; takes no part in the audio.
class TEngineModularConnectionOperator : public TEngineModularOperator {
public:
  using TEngineModularOperator::TEngineModularOperator;
  TEngineModularKind Kind() const override { return emkConnection; }
  bool Process(int32_t Samples) override;
  void SetBufferSize(int32_t, int32_t) override {}

  TEngineModularOperator* GetInConnectionOperator() const;
  TEngineModularOperator* GetOutConnectionOperator() const;
  void SetInConnectionOperator(TEngineModularOperator* Op);
  void SetOutConnectionOperator(TEngineModularOperator* Op);
};

class TEngineModularFinalOutOperator : public TEngineModularOperator {
public:
  using TEngineModularOperator::TEngineModularOperator;
  TEngineModularKind Kind() const override { return emkFinalOut; }
  bool Process(int32_t Samples) override;
};

// The master bus; also renders every song channel and FM voice without an operator of its own.
class TEngineModularMasterOperator : public TEngineModularOperator {
public:
  using TEngineModularOperator::TEngineModularOperator;
  TEngineModularKind Kind() const override { return emkMaster; }
  bool Process(int32_t Samples) override { return ProcessShared(Samples); }

protected:
  void OwnWork(int32_t Samples, int32_t InputCount) override;
};

// One song channel (with its background voices) or one FM voice as a source.
class TEngineModularChannelOperator : public TEngineModularOperator {
public:
  using TEngineModularOperator::TEngineModularOperator;
  TEngineModularKind Kind() const override { return emkChannel; }
  void Clear() override;
  bool Process(int32_t Samples) override { return ProcessShared(Samples); }
  void SetBufferSize(int32_t Size, int32_t ChannelCount) override;

  TEngineChannel* Channel = nullptr;  // null for an FM voice
  int32_t ChannelNumber = -1;  // channel number, or FM voice 0..17
  int32_t ChannelType = -1;  // 0 track channel, 1 drum channel, 2 FM voice
  int32_t MixerBufferSize = -1;
  void* MixerInstance = nullptr;  // the mixer's stages for this channel, once the mixer makes them
  // The names under which the song keeps the channel across channel-array rebuilds.
  int32_t& ChannelIndex = ChannelNumber;
  int32_t& ChannelKind = ChannelType;

protected:
  void OwnWork(int32_t Samples, int32_t InputCount) override;
};

class TEngineModularAmpiferOperator : public TEngineModularOperator {
public:
  using TEngineModularOperator::TEngineModularOperator;
  TEngineModularKind Kind() const override { return emkAmplifier; }
  bool Process(int32_t Samples) override { return ProcessShared(Samples); }

  float Gain = 1.0f;

protected:
  void OwnWork(int32_t Samples, int32_t InputCount) override;
};

// Holds one plug-in slot.
class TEngineModularPluginOperator : public TEngineModularOperator {
public:
  explicit TEngineModularPluginOperator(void* Track);
  ~TEngineModularPluginOperator() override;

  void Clear() override;
  void Reset() override;
  bool Process(int32_t Samples) override;
  void SetBufferSize(int32_t Size, int32_t ChannelCount) override;
  void SetSampleRate(int32_t Rate) override;
  // The slot's MIDI-send callback: keeps what the plug-in sent in MIDIOutEvents.
  void MIDISendProcedure(std::unique_ptr<TEngineMIDIEvent> Event);
  // Refreshes Identity from the slot.
  void RememberPluginIdentity();
  // The plug-in's name to show: the slot's, or for a plug-in that did not open the name the song
  // keeps of it (else its file's name, never a whole path).
  std::string PluginDisplayName() const;
  // The operator's label on the routing graph: that name and, for an external plug-in, its
  // standard ("ZamVerb (VST3)").
  std::string PluginLabel() const;
  // Whether the slot's plug-in takes MIDI.
  bool PluginTakesMIDI() const;

  TEngineMIDIEventList MIDIOutEvents;
  std::unique_ptr<TEnginePlugin> Plugin;
  bool SkipPluginProcessing = false;
  int32_t PluginNumber = 0;
  bool ShowNumber = false;
  TEngineModularBuffers OutputBuffers;
  int32_t OutputBufferSize = 0;
  int32_t OutputBufferChannels = 0;
  TEngineModularPluginIdentity Identity;
  // The delay of this plug-in's path, by which the song holds back parameter changes for it.
  int64_t& DelayCompensation = InputLatency;

protected:
  void OwnWork(int32_t Samples, int32_t InputCount) override;
};

// The plug-in operator behind a graph operator, or null for every other kind.
inline TEngineModularPluginOperator* AsPlugin(TEngineModularOperator* Op) {
  return dynamic_cast<TEngineModularPluginOperator*>(Op);
}
inline const TEngineModularPluginOperator* AsPlugin(const TEngineModularOperator* Op) {
  return dynamic_cast<const TEngineModularPluginOperator*>(Op);
}

class TEngineModularEffectOperator : public TEngineModularPluginOperator {
public:
  using TEngineModularPluginOperator::TEngineModularPluginOperator;
  TEngineModularKind Kind() const override { return emkEffect; }
};

class TEngineModularInstrumentOperator : public TEngineModularPluginOperator {
public:
  using TEngineModularPluginOperator::TEngineModularPluginOperator;
  TEngineModularKind Kind() const override { return emkInstrument; }
};

class TEngineModularInternalPluginOperator : public TEngineModularPluginOperator {
public:
  using TEngineModularPluginOperator::TEngineModularPluginOperator;
};

class TEngineModularInternalEffectOperator : public TEngineModularInternalPluginOperator {
public:
  using TEngineModularInternalPluginOperator::TEngineModularInternalPluginOperator;
  TEngineModularKind Kind() const override { return emkInternalEffect; }
};

class TEngineModularInternalInstrumentOperator : public TEngineModularInternalPluginOperator {
public:
  using TEngineModularInternalPluginOperator::TEngineModularInternalPluginOperator;
  TEngineModularKind Kind() const override { return emkInternalInstrument; }
};

// A MIDI output device: MIDI reaching it is queued with times in milliseconds of song time and
// sent by the MIDI output clock thread once the listener hears the audio it belongs to. Audio
// connected into it passes through unchanged.
class TEngineModularMIDIOutDeviceOperator : public TEngineModularPluginOperator {
public:
  explicit TEngineModularMIDIOutDeviceOperator(void* Track);
  ~TEngineModularMIDIOutDeviceOperator() override;
  TEngineModularKind Kind() const override { return emkMIDIOutDevice; }
  void Clear() override;
  void Reset() override;
  bool Process(int32_t Samples) override;
  // Binds the output to DeviceNumber; nothing while the system has no MIDI output device.
  void Open();
  bool AppendMIDIOut();
  bool ProcessMIDIOut(int64_t Time);
  bool FlushMIDIOut();
  bool ResetMIDIOut();
  bool OutputOpen() const;

  std::unique_ptr<TEngineMIDIOutput> Output;
  TEngineMIDIEventList PendingEvents;  // rendering thread only
  TEngineMIDIEventList SendQueue;  // under the output's lock
  uint32_t DeviceNumber = 0;  // 0xFFFFFFFF: the "MIDI mapper"
  std::string DeviceName;
};

// A worker thread of the graph: processes the group of inputs that the restructure gave it for
// one operator, mixes their audio into its own buffers (delayed inputs into its own ring), and the
// operator adds that into its own once the job is done. Start and end of a job are pipe semaphores.
class TEngineModularProcessThread : public TEngineThread {
public:
  explicit TEngineModularProcessThread(TEngineModularManagerOperatorList* ListOwner);

  // One job: the group's operators processed and mixed (on the worker's thread).
  void DoIt();
  // Buffers of Size floats per channel, the ring at the owner's input ring length; nothing when
  // unchanged.
  void SetBufferSize(int32_t Size, int32_t ChannelCount);
  void SetInputDelayBufferSize(int32_t Size, int32_t ChannelCount) { Delay.SetSize(Size, ChannelCount); }
  void SetSampleRate(int32_t Rate) { SampleRate = Rate; }
  // Adds the worker's mix into Target for the channels below the smaller channel count.
  void MixTo(TEngineModularBuffers& Target, int32_t Count, int32_t JobSamples);
  // Adds Length values of each channel of the worker's ring into Target.
  void MixDelayBufferTo(TEngineModularDelayRing& Target, int32_t Count, int32_t Length);
  // Both semaphores exist (a worker without them is never used).
  bool Usable() const { return StartSemaphore != nullptr && DoneSemaphore != nullptr; }

  EngineThread::PSemaphore StartSemaphore = nullptr;
  EngineThread::PSemaphore DoneSemaphore = nullptr;
  std::vector<TEngineModularOperator*> Group;
  TEngineModularManagerOperatorList* Owner = nullptr;
  int32_t Samples = 0;
  int32_t TargetDelayPosition = 0;
  int32_t TargetDelayMask = 0;
  bool DelayUsed = false;
  bool Written = false;
  int64_t TargetInputLatency = 0;
  TEngineModularDelayRing Delay;
  TEngineModularBuffers Buffers;
  int32_t BufferSize = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;

protected:
  ~TEngineModularProcessThread() override;
  void Execute() override;
};
using TEngineModularProcessThreads = std::vector<TEngineThreadPtr<TEngineModularProcessThread>>;

class TEngineModularManagerOperatorList {
public:
  static constexpr int32_t MaxCount = 268435454;

  explicit TEngineModularManagerOperatorList(void* Track);
  virtual ~TEngineModularManagerOperatorList();
  TEngineModularManagerOperatorList(const TEngineModularManagerOperatorList&) = delete;
  TEngineModularManagerOperatorList& operator=(const TEngineModularManagerOperatorList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  int32_t Capacity() const;
  // Takes ownership; sets owner, rate and buffer size, gives a plug-in operator the lowest free
  // plug-in number; the new index.
  int32_t Add(TEngineModularOperator* Op);
  void Check(TEngineModularOperator* Op);
  void Insert(int32_t Index, TEngineModularOperator* Op);
  // Take the operator out without freeing it (ownership goes to the caller).
  void Delete(int32_t Index);
  int32_t Remove(TEngineModularOperator* Op);
  // Cuts every link of Op, takes it out and frees it; its former index or -1.
  int32_t RemoveClass(TEngineModularOperator* Op);
  // Cuts every link of Op; its index or -1.
  int32_t RemoveConnection(TEngineModularOperator* Op);
  int32_t IndexOf(const TEngineModularOperator* Op) const;
  int32_t Find(const TEngineModularOperator* Op) const { return IndexOf(Op); }
  TEngineModularOperator* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, TEngineModularOperator* Op);
  void Exchange(int32_t Index1, int32_t Index2);
  TEngineModularOperator* NewClass();
  // Frees every operator, then the virtual Clear.
  void FreeAndClear();
  // Empties the list; the operators it held are freed.
  virtual void Clear() { ClearEx(); }
  void ClearEx();
  virtual void Restructure() { Dirty = false; }

  void Reset();
  void ResetTick();
  void ResetPass(int32_t Samples);
  void SetBufferSize(int32_t Size, int32_t ChannelCount);
  void SetSampleRate(int32_t Rate);
  bool SetSampleIndex(int64_t Index);
  void Idle();
  // Main-thread time of every plug-in; a plug-in whose latency changed marks the graph dirty.
  // Whether a plug-in changed itself meanwhile (a knob turned in its own editor): a change of the
  // song, which the caller marks.
  bool MainThreadIdle();
  // Before a render to a file, on the main thread while nothing else renders the graph: every
  // external plug-in is told the render is offline and is let finish its background work, and
  // every plug-in reports its latency, so that the render is aligned and sounds as the plug-ins'
  // settings say from its first frame, the same in every render; the graph restructures.
  // A plug-in that loads its data on a thread of its own does so only once blocks come, and takes
  // it up in a later block (Debian's LSP plug-ins: the first block after their state names an
  // impulse file starts its loading, their worker looks for work every 100 ms, and a block after
  // each of its steps takes the step's result up and starts the next; nothing tells the host when
  // they are done, and they never ask whether the render is offline). So every plug-in gets
  // SettleBlocks blocks of silence (TEnginePlugin::LearnLatency, which also gives it its
  // main-thread turns), the same number in every render, so that a plug-in whose sound runs on
  // with the frames it processed starts each render alike; after each block the render waits
  // SettleRoundMS and, while the process's other threads worked SettleQuietMicroseconds or more
  // in that time (a quarter of it: a loader at work keeps a processor busy, and a quick step ends
  // within the wait all the same), once more; at SettleBoundMS it stops waiting and says so
  // (SettleWarning).
  void PreparePluginsForRender(int32_t Rate);
  // After a render to a file: the external plug-ins are told that real time holds again.
  void FinishPluginRender();
  static constexpr uint32_t SettleRoundMS = 120;
  // One more than the steps of LSP's loading (the file, the convolution set up, taken up).
  static constexpr int32_t SettleBlocks = 4;
  static constexpr uint64_t SettleQuietMicroseconds = 30000;
  static constexpr uint64_t SettleBoundMS = 2000;
  // Every plug-in slot's reports not yet given (TEnginePlugin::TakeExternalReports), in list order.
  std::vector<std::string> TakePluginReports();
  // Each plug-in operator whose plug-in did not open, in list order. The song plays without it
  // and keeps its settings.
  struct TMissingPlugin {
    std::string Name;  // PluginDisplayName
    std::string Why;
    // 'Plugin "Name" not loaded: why'
    std::string Report() const { return "Plugin \"" + Name + "\" not loaded: " + Why; }
  };
  std::vector<TMissingPlugin> MissingPlugins() const;
  // Set by PreparePluginsForRender when the plug-ins were still at work at its bound; given once,
  // first, by TakePluginReports.
  std::string SettleWarning;
  // What MissingPlugins says of the plug-in of Op, which did not open.
  static TMissingPlugin MissingPluginOf(const TEngineModularPluginOperator& Op);
  bool AppendMIDIOut();
  bool ProcessMIDIOut(int64_t Time);
  bool FlushMIDIOut();
  bool ResetMIDIOut();
  void CloseAllEdits() {}

  TEnginePlugin* FindPlugin(int32_t Number) const;
  TEngineModularPluginOperator* FindPluginOperator(int32_t Number) const;
  TEngineModularPluginOperator* FindPluginClass(const TEnginePlugin* Plugin) const;
  int32_t FindPluginNumber(const TEnginePlugin* Plugin) const;
  TEngineModularChannelOperator* FindChannelOperator(const TEngineChannel* Channel) const;
  bool HasOPL3VoiceOperator(int32_t Voice) const;
  // Whether any of OPL3 voices 0 .. Voices - 1 has an operator: one pass over the operators.
  bool HasAnyOPL3VoiceOperator(int32_t Voices) const;
  bool HasChannelOperator(const TEngineChannel* Channel) const;

  // Length of every input ring: room for a whole block beyond the largest delay.
  int32_t InputRingLength() const;

  // The worker threads (CPUCORES - 1 of them, none with one core), fixed at creation.
  TEngineModularProcessThreads ProcessThreads;

  void* Track = nullptr;
  TEngineModularMixChannels MixChannels;
  TEngineModularMixChannel MixChannel;
  TEngineModularMixOPL3Voice MixOPL3Voice;
  TEngineModularMixOPL3Rest MixOPL3Rest;
  int32_t SampleRate = 44100;
  int32_t BufferSize = 2048;
  int32_t Channels = 2;
  int32_t BPM = 125;
  int32_t BPMFraction = 0;
  int32_t MaxLatency = 0;
  // The song is being rendered to a file: latency compensation is on whatever DoPDC says, as a
  // bounce makes up every plug-in's latency.
  bool Offline = false;
  std::atomic<bool> Dirty{true};
  // The song's names for the tempo and the rendering-to-file switch.
  int32_t& Tempo = BPM;
  int32_t& TempoFraction = BPMFraction;
  bool& OfflineRendering = Offline;

protected:
  // The lowest plug-in number no plug-in operator other than Op holds.
  int32_t LowestFreePluginNumber(const TEngineModularOperator* Op) const;
  void AssignPluginNumber(TEngineModularOperator* Op, bool KeepStored);
  // Add; with KeepStoredNumber a plug-in operator keeps its number unless another one holds it.
  int32_t AddOperator(TEngineModularOperator* Op, bool KeepStoredNumber);

  // Thread assignment of a restructure, from Root down while workers are free.
  void ProcessOp(TEngineModularOperator* Op, int32_t& NextFree);
  // Operators above X and X itself, each counted once.
  int32_t OpOpCount(TEngineModularOperator* X);
  // Every operator above X.
  std::vector<TEngineModularOperator*> GetOpList(TEngineModularOperator* X);
  // A is above B, B above A, or both have an operator above them in common.
  bool HasDependencies(TEngineModularOperator* A, TEngineModularOperator* B);
  // The first of Op's groups (0 its local group, k its k-th worker's) holding an operator other
  // than X that X depends on or that depends on X; -1 for none.
  int32_t DependenciesToIndex(TEngineModularOperator* Op, TEngineModularOperator* X);
  void ClearCounted();
  void StopWorkers();

  std::vector<TEngineModularOperator*> Items;  // owned
};

class TEngineModularManager : public TEngineModularManagerOperatorList {
public:
  // Operators in a stored graph beyond this count are not read: a deeper graph than any editor
  // builds would only exhaust the stack of the recursive pull.
  static constexpr int32_t MaxLoadedOperators = 1024;
  // The largest path delay compensated (about 3 seconds at 44100 Hz); a graph whose latencies add
  // up to more plays uncompensated instead of holding rings of that length.
  static constexpr int64_t MaxCompensation = int64_t{1} << 17;

  explicit TEngineModularManager(void* Track = nullptr, bool CallerResetsPass = false);
  ~TEngineModularManager() override;

  // The default graph: final out, master, and the wire node of master into final out.
  void Clear() override;
  void Restructure() override;
  // One pass; true when the final output did its work.
  bool Process(int32_t Samples);
  void FixConnections();
  void CalculateLatencyDelayChain();

  // Binary graph stream and its blocks (each writer empties the stream first; each reader starts
  // at the beginning). Load answers false when the stream was refused and the default graph
  // stands instead.
  void Save(TKavoStream& Stream);
  bool Load(TKavoStream& Stream);
  void SaveMPDC(TKavoStream& Stream);
  void SaveMPID(TKavoStream& Stream);
  void SaveEMPI(TKavoStream& Stream);
  void LoadMPDC(TKavoStream& Stream);
  void LoadMPID(TKavoStream& Stream);
  void LoadEMPI(TKavoStream& Stream, bool Apply);
  void ApplyPendingPluginIdentities();
  void ClearPendingPluginIdentities();
  void ReopenPluginByIdent(TEngineModularOperator* Op, const std::string& Ident);
  // Every external plug-in that plays (open, neither failed nor given up) made again from the
  // settings it has now, as a load of the song makes it: a plug-in runs a state of its own that no
  // setting holds (a modulated reverb's modulation and tail), and a render to a file starts where
  // a load of the song starts, not where playing left it. An editor that was open opens again.
  // Main thread, while nothing processes the song (under the audio lock, or with the song taken
  // from the device).
  void RemakeExternalPlugins();
  // Switches on the plug-in of Op that the song keeps off (TEnginePlugin::HeldOff): opens it as a
  // load does, with the configuration the slot kept. Whether it is open now; a plug-in that cannot
  // be opened is no longer kept off, only missing. Under the audio lock.
  bool SwitchOnKeptPlugin(TEngineModularPluginOperator& Op);
  // The graph described in XML for the ZIP+XML song archive (EngineModularManagerXML.cpp): one
  // child of Tag per operator, and a preset member per plug-in operator added to Zip under
  // "data/pluginpresets/". The description is written only; LoadXML does nothing.
  void SaveXML(TKavoXMLTag& Tag, TKavoZIP& Zip);
  void LoadXML(TKavoXMLTag& Tag, TKavoZIP& Zip);
  // This graph becomes a copy of Other.
  void Assign(TEngineModularManager& Other);

  TEngineModularFinalOutOperator* FinalOut = nullptr;
  TEngineModularMasterOperator* Master = nullptr;
  bool CallerResetsPass = false;
  TEngineModularFindChannel FindChannel;
  TEngineModularGetChannel GetChannel;
  TEngineModularPluginIdentities PendingIdentities;
  int32_t PendingIdentityCount = 0;
  bool IdentitiesApplied = false;
  // The largest input latency after a restructure: the delay of the longest path, which an export
  // takes out of the start of its output.
  int64_t MixerLatency = 0;
  // The song's MIDI solo filter (channel and instrument) for the MIDI it writes into the graph.
  TEngineMIDIManager MIDIManager;

private:
  // Whether the latencies plug-ins report are made up: always offline, live as DoPDC says.
  bool Compensating() const;
  int64_t OwnLatency(const TEngineModularOperator& Op) const;
  // What the last restructure compensated for; another answer of Compensating restructures.
  bool CompensatedWith = false;
  void ScanLatencyPaths(int64_t& MinStart);
  // The slot of Op closed and opened again, the file by Ident, with the configuration it had;
  // whether it is open after.
  bool RemakePlugin(TEngineModularPluginOperator& Op, const std::string& Ident);
  // Opens the plug-in of a stored external operator from the scanner's lists only.
  void OpenStoredExternal(TEngineModularPluginOperator& Op, const std::string& FileName);
  // Keeps only connections that both ends record, that the editor's rules allow and that close
  // no cycle.
  void SanitizeLoadedConnections();
};

// Counters of plug-in operator processing (calls, and calls that did work); atomic because
// worker threads may process plug-in operators at the same time.
extern std::atomic<int32_t> ModularPluginProcessCalls;
extern std::atomic<int32_t> ModularPluginProcessDoIt;

void DoCopy(const float* Source, float* Target, int32_t Count);
void DoMix(const float* Source, float* Target, int32_t Count);
// Copies or adds Source's buffers into Target's, for the channels both have.
void Mix(TEngineModularOperator* Source, TEngineModularOperator* Target, int32_t Samples, bool Copy);
void MixToInputDelayBuffer(TEngineModularOperator* Source, TEngineModularOperator* Target, int32_t Samples,
                           int32_t Delay);
void MixFromInputDelayBuffer(TEngineModularOperator* Target, int32_t Samples);
bool IsOperatorInOperator(const TEngineModularOperator* A, const TEngineModularOperator* B);
bool IsOperatorOutOperator(const TEngineModularOperator* A, const TEngineModularOperator* B);
