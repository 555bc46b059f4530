// Operators of the routing graph: buffers and delay rings, connection lists, the pass rule shared
// by every audio kind, the sources, the amplifier, plug-in operators and the MIDI out device.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "KavoUtils/KavoUtils.h"

// Pulls audio through a graph of operators and pushes MIDI events along it to each operator's
// outputs. ResetPass arms an operator by setting Pending; the first Process call of a pass takes
// the flag, and for audio kinds ProcessShared then mixes the inputs, runs OwnWork and forwards the
// events, while later callers just read the finished Buffers. Inputs that arrive with too little
// latency wait in the target's InputDelay ring. The MIDI out device gathers timed events in
// PendingEvents; AppendMIDIOut moves them to SendQueue, from which ProcessMIDIOut or FlushMIDIOut
// sends them.
std::atomic<int32_t> ModularPluginProcessCalls{0};
// Counts only the calls that found the operator still pending, so comparing it with the counter
// above shows how many calls were repeats within a pass.
std::atomic<int32_t> ModularPluginProcessDoIt{0};

namespace {

// Capacity of the graph's lists for a count: the next power of two at or above (N + 1024) with
// its low ten bits cleared.
int32_t ListCapacity(int32_t N) {
  // 0 and 1023 both give 1024, and 1024 gives 2048. For 2048 the rounding gives 3072, which the
  // power of two lifts to 4096.
  const uint64_t rounded = (static_cast<uint64_t>(N) + 1024u) & ~uint64_t{1023};
  return static_cast<int32_t>(EngineFunctions::RoundUpToPowerOfTwo(rounded));
}

}  // namespace

// --- Buffers and rings ---------------------------------------------------------------------------

void TEngineModularBuffers::Allocate(int32_t NewSize, int32_t ChannelCount) {
  // The old state is dropped first, so a zero or negative size leaves an empty object with null
  // channel pointers and not a stale table.
  Data = {};
  Table.fill(nullptr);
  Channels = 0;
  Size = 0;
  if (NewSize <= 0 || ChannelCount <= 0) return;
  const int32_t n = std::min<int32_t>(ChannelCount, static_cast<int32_t>(Table.size()));
  // All channels share one block, with channel c starting at c * stride. Table points into Data,
  // so the pointers are valid only until the next Allocate or Release.
  const size_t stride = PlanarStride<float>(static_cast<size_t>(NewSize));
  Data = TKavoZeroedArray<float>(stride * static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) Table[static_cast<size_t>(c)] = Data.data() + static_cast<size_t>(c) * stride;
  Channels = n;
  Size = NewSize;
}

void TEngineModularBuffers::Zero(int32_t Count) {
  const size_t n = static_cast<size_t>(std::clamp(Count, 0, Size));
  for (int32_t c = 0; c < Channels; ++c) std::fill_n(Table[static_cast<size_t>(c)], n, 0.0f);
}

void TEngineModularDelayRing::SetSize(int32_t NewSize, int32_t NewChannels) {
  // The size has to be a power of two because positions wrap with a bit mask: a request for 513
  // gives 1024 slots and the mask 1023.
  if (NewSize > 0) NewSize = static_cast<int32_t>(EngineFunctions::RoundUpToPowerOfTwo(static_cast<uint64_t>(NewSize)));
  if (NewSize < 0) NewSize = 0;
  // DoConnections asks for the size on every pass, so an unchanged size must return here;
  // otherwise the samples still waiting in the ring would be lost.
  if (NewSize == Size && NewChannels == Channels) return;
  Buffers.Release();
  Size = NewSize;
  Channels = NewChannels;
  Mask = Size > 0 ? Size - 1 : 0;
  // Brings the position into the smaller range after a shrink; with size 0 the mask is 0 and so is
  // the position.
  Position &= Mask;
  if (Size != 0 || Channels != 0) Buffers.Allocate(Size, Channels);
}

// --- Connection lists ----------------------------------------------------------------------------

int32_t TEngineModularOperatorConnectionList::Capacity() const { return ListCapacity(Count()); }

TEngineModularOperatorConnection* TEngineModularOperatorConnectionList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[static_cast<size_t>(Index)].get();
}

// Takes ownership of Entry in every case: an index out of range deletes it, a valid one replaces
// and frees the entry that was there.
void TEngineModularOperatorConnectionList::SetItem(int32_t Index, TEngineModularOperatorConnection* Entry) {
  if (Index < 0 || Index >= Count()) {
    delete Entry;
    return;
  }
  Items[static_cast<size_t>(Index)].reset(Entry);
}

int32_t TEngineModularOperatorConnectionList::AddConnection(TEngineModularOperator* Op, TEngineModularOperator* Node) {
  auto* entry = new TEngineModularOperatorConnection();
  entry->Operator = Op;
  entry->Node = Node;
  return Add(entry);
}

// Records the operator by number only; the Operator pointer is not set here, so IndexOfOperator
// cannot find the entry by its operator until someone fills it in.
int32_t TEngineModularOperatorConnectionList::AddConnectionIndex(int32_t OperatorIndex) {
  auto* entry = new TEngineModularOperatorConnection();
  entry->Index = OperatorIndex;
  return Add(entry);
}

// A null Entry is stored as an empty slot, which is why code walking these lists checks GetItem
// for null.
int32_t TEngineModularOperatorConnectionList::Add(TEngineModularOperatorConnection* Entry) {
  if (Entry != nullptr) Entry->IsInput = IsInput;
  Items.emplace_back(Entry);
  return Count() - 1;
}

void TEngineModularOperatorConnectionList::Insert(int32_t Index, TEngineModularOperatorConnection* Entry) {
  if (Index < 0) {
    delete Entry;
    return;
  }
  if (Entry != nullptr) Entry->IsInput = IsInput;
  if (Index < Count()) {
    Items.insert(Items.begin() + Index, std::unique_ptr<TEngineModularOperatorConnection>(Entry));
    return;
  }
  // Inserting past the end pads with empty slots: with 2 entries and Index 5, slots 2 to 4 become
  // null and the new entry lands at 5.
  Items.resize(static_cast<size_t>(Index));
  Items.emplace_back(Entry);
}

void TEngineModularOperatorConnectionList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
}

// Entry is freed whether or not it is in the list, so the caller must not use the pointer
// afterwards.
void TEngineModularOperatorConnectionList::Remove(TEngineModularOperatorConnection* Entry) {
  const int32_t index = IndexOf(Entry);
  if (index >= 0)
    Delete(index);
  else
    delete Entry;
}

// Compares raw pointers, so a null Entry finds the first empty slot and not -1.
int32_t TEngineModularOperatorConnectionList::IndexOf(const TEngineModularOperatorConnection* Entry) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items[static_cast<size_t>(i)].get() == Entry) return i;
  return -1;
}

int32_t TEngineModularOperatorConnectionList::IndexOfOperator(const TEngineModularOperator* Op) const {
  // Without this check a null Op would match an entry whose Operator was never set.
  if (Op == nullptr) return -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const auto& entry = Items[static_cast<size_t>(i)];
    if (entry && entry->Operator == Op) return i;
  }
  return -1;
}

void TEngineModularOperatorConnectionList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index2 < 0 || Index1 >= Count() || Index2 >= Count()) return;
  std::swap(Items[static_cast<size_t>(Index1)], Items[static_cast<size_t>(Index2)]);
}

bool IsOperatorInOperator(const TEngineModularOperator* A, const TEngineModularOperator* B) {
  return A != nullptr && A->Inputs.IndexOfOperator(B) >= 0;
}

bool IsOperatorOutOperator(const TEngineModularOperator* A, const TEngineModularOperator* B) {
  return A != nullptr && A->Outputs.IndexOfOperator(B) >= 0;
}

// --- Mixing ----------------------------------------------------------------------------------------

void DoCopy(const float* Source, float* Target, int32_t Count) {
  if (Count <= 0 || Source == nullptr || Target == nullptr) return;
  // memmove allows Source and Target to overlap or be the same buffer.
  std::memmove(Target, Source, static_cast<size_t>(Count) * sizeof(float));
}

void DoMix(const float* Source, float* Target, int32_t Count) {
  if (Source == nullptr || Target == nullptr) return;
  for (int32_t i = 0; i < Count; ++i) Target[i] += Source[i];
}

void Mix(TEngineModularOperator* Source, TEngineModularOperator* Target, int32_t Samples, bool Copy) {
  const int32_t channels = std::min(Source->Buffers.ChannelCount(), Target->Buffers.ChannelCount());
  // The block is cut to the shorter of the two operators' buffers, so neither side is read or
  // written past its end.
  const int32_t n = std::min({Samples, Source->BufferSize, Target->BufferSize});
  for (int32_t c = 0; c < channels; ++c) {
    if (Copy)
      DoCopy(Source->Buffers.Channel(c), Target->Buffers.Channel(c), n);
    else
      DoMix(Source->Buffers.Channel(c), Target->Buffers.Channel(c), n);
  }
}

// Adds the source's block to the target's ring, Delay slots ahead of the read position, without
// moving that position. With Position 0 and Delay 100, sample 0 goes to slot 100. It adds because
// several inputs may share the slots. Delay plus the block length must fit in the ring, or the end
// of the block wraps onto slots that are read in this pass.
void MixToInputDelayBuffer(TEngineModularOperator* Source, TEngineModularOperator* Target, int32_t Samples,
                           int32_t Delay) {
  TEngineModularDelayRing& ring = Target->InputDelay;
  if (ring.Size == 0) return;
  const int32_t channels = std::min(Source->Buffers.ChannelCount(), ring.Buffers.ChannelCount());
  const int32_t n = std::min(Samples, Source->BufferSize);
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = Source->Buffers.Channel(c);
    float* data = ring.Buffers.Channel(c);
    for (int32_t j = 0; j < n; ++j) data[(ring.Position + j + Delay) & ring.Mask] += in[j];
  }
}

// Reads the block that is due, adds it to the target's buffer and moves the ring on. It has to run
// once per pass, after the last input has been written, because the writers count from the same
// Position.
void MixFromInputDelayBuffer(TEngineModularOperator* Target, int32_t Samples) {
  TEngineModularDelayRing& ring = Target->InputDelay;
  if (ring.Size == 0) return;
  const int32_t channels = std::min(Target->Buffers.ChannelCount(), ring.Buffers.ChannelCount());
  const int32_t n = std::min(Samples, Target->BufferSize);
  for (int32_t c = 0; c < channels; ++c) {
    float* out = Target->Buffers.Channel(c);
    float* data = ring.Buffers.Channel(c);
    for (int32_t j = 0; j < n; ++j) {
      float& slot = data[(ring.Position + j) & ring.Mask];
      out[j] += slot;
      // The writers add to the ring, so a slot must be back at zero before the position comes
      // round to it again.
      slot = 0.0f;
    }
  }
  ring.Position = (ring.Position + Samples) & ring.Mask;
}

// --- Operator ---------------------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> ModularOperatorSerials{0};
}  // namespace

// fetch_add returns the value before the increment, so the added 1 makes serials start at 1.
TEngineModularOperator::TEngineModularOperator(void* TrackPointer)
    : Serial(ModularOperatorSerials.fetch_add(1, std::memory_order_relaxed) + 1), Track(TrackPointer) {
  // On a single core both locks stay null unless CreateLocks is called later.
  if (EngineConstants::CPUCORES >= 2) CreateLocks();
}

// Existing locks are kept, so a repeated call never replaces one that is in use.
void TEngineModularOperator::CreateLocks() {
  if (!Lock) Lock = std::make_unique<TEngineCriticalSection>();
  if (!MIDILock) MIDILock = std::make_unique<TEngineCriticalSection>();
}

TEngineModularOperator::~TEngineModularOperator() = default;

// Empties this operator's own lists only. Entries for it in the lists of its neighbours are not
// touched here.
void TEngineModularOperator::Clear() {
  Inputs.Clear();
  Outputs.Clear();
  Reset();
}

void TEngineModularOperator::Reset() {
  ResetTick();
  ResetPass(BufferSize);
  MIDIManager.Reset();
}

// Arms the operator for one pass and silences its output. An operator that is switched off does no
// work in Process, so this zeroed buffer is what its targets mix.
void TEngineModularOperator::ResetPass(int32_t Samples) {
  Pending = true;
  ResetBuffer(Samples);
}

void TEngineModularOperator::ResetBuffer(int32_t Samples) { Buffers.Zero(std::min(Samples, BufferSize)); }

void TEngineModularOperator::SetBufferSize(int32_t Size, int32_t ChannelCount) {
  // Both values are compared with the clamped ones stored below; when nothing changes, the buffers
  // and their contents are left alone.
  if (Size == BufferSize && ChannelCount == Channels) return;
  Buffers.Release();
  PreDelayBuffers.Release();
  BufferSize = std::max(Size, 0);
  Channels = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(TChannelBuffers().size()));
  if (BufferSize != 0 || Channels != 0) {
    Buffers.Allocate(BufferSize, Channels);
    PreDelayBuffers.Allocate(BufferSize, Channels);
  }
  // The ring lengths come from the owner's latency figures, so without an owner the rings stay as
  // they are.
  if (Owner != nullptr) {
    SetOutputDelayBufferSize(WantedOutputRing(), Channels);
    SetInputDelayBufferSize(WantedInputRing(), Channels);
  }
}

int32_t TEngineModularOperator::WantedOutputRing() const {
  // Longer than the delay: a ring of exactly the delay (a power of two, the host's 512-frame block)
  // would write each sample where the same step reads it, and delay nothing.
  return Owner != nullptr && NeedsOutputRing ? Owner->MaxLatency + 1 : 0;
}

// Returns 0 when no ring is needed, which makes the ring's SetSize release its memory.
int32_t TEngineModularOperator::WantedInputRing() const {
  return Owner != nullptr && NeedsInputRing ? Owner->InputRingLength() : 0;
}

bool TEngineModularOperator::Process(int32_t) {
  // A plain operator has no work of its own.
  TEngineCriticalSectionScope scope(Lock.get());
  // The result tells the caller whether this call was the one that took the pending flag; further
  // calls in the same pass get false.
  const bool wasPending = Pending;
  Pending = false;
  return wasPending;
}

// Processes the inputs and leaves their sum in Buffers. Undelayed inputs go straight into Buffers
// and early ones into the InputDelay ring, which is added last. Returns the length of the input
// list, empty entries included; OwnWork receives it as the input count.
int32_t TEngineModularOperator::DoConnections(int32_t Samples) {
  const int32_t count = Inputs.Count();
  InputDelayUsed = false;
  // The ring gets its size before the inputs run, since the workers below are given its position
  // and mask.
  if (Owner != nullptr) SetInputDelayBufferSize(WantedInputRing(), Owner->Channels);
  // True until an input has been written: the first undelayed input overwrites the buffer and the
  // rest add to it, which saves clearing it beforehand.
  bool copy = true;
  if (Workers.empty()) {
    for (int32_t i = 0; i < count; ++i) {
      TEngineModularOperatorConnection* entry = Inputs.GetItem(i);
      if (entry != nullptr) PullInput(entry->Operator, Samples, copy);
    }
  } else {
    // The workers' inputs run beside this thread's own share; their mixes are added afterwards.
    for (TEngineModularProcessThread* worker : Workers) {
      worker->Samples = Samples;
      worker->DelayUsed = false;
      worker->Written = false;
      worker->TargetInputLatency = InputLatency;
      worker->TargetDelayPosition = InputDelay.Position;
      worker->TargetDelayMask = InputDelay.Mask;
    }
    // All workers start before this thread takes up its own group, so the groups run side by side.
    for (TEngineModularProcessThread* worker : Workers) EngineThread::SemaphorePost(worker->StartSemaphore);
    for (TEngineModularOperator* source : LocalGroup) PullInput(source, Samples, copy);
  }
  // No input was written directly, so Buffers may hold old data. It must be cleared before the
  // workers' mixes and the ring are added.
  if (copy) Buffers.Zero(std::min(Samples, BufferSize));
  for (TEngineModularProcessThread* worker : Workers) {
    // Wait for the worker even if its result is skipped below. A done signal left behind would let
    // the next pass read that worker's buffers too early.
    EngineThread::SemaphoreWait(worker->DoneSemaphore);
    if (worker->BufferSize < BufferSize || worker->Channels < Channels) continue;
    if (worker->Written) worker->MixTo(Buffers, Channels, Samples);
    if (worker->DelayUsed) {
      worker->MixDelayBufferTo(InputDelay, Channels, InputDelay.Size);
      InputDelayUsed = true;
    }
  }
  // Reading clears the slots and moves the ring on, so this has to follow the last worker's
  // contribution.
  if (InputDelayUsed) {
    MixFromInputDelayBuffer(this, Samples);
    InputDelayUsed = false;
  }
  return count;
}

void TEngineModularOperator::PullInput(TEngineModularOperator* Source, int32_t Samples, bool& Copy) {
  if (Source == nullptr) return;
  // This call recurses up the graph. A source that feeds several targets works only for the first
  // one; for the others it returns at once and its finished Buffers are read.
  Source->Process(Samples);
  // Lines all inputs up with the slowest. With an InputLatency of 512, a source at 512 is mixed
  // directly, while one at 128 waits 384 samples in the ring.
  const int64_t delay = InputLatency - Source->OutputLatency;
  if (delay <= 0) {
    Mix(Source, this, Samples, Copy);
    Copy = false;
  } else {
    MixToInputDelayBuffer(Source, this, Samples, static_cast<int32_t>(delay));
    InputDelayUsed = true;
  }
}

// Gives the collected events to every output and then empties the list. It runs while the targets
// are still pulling their inputs, so the events are there before the target's OwnWork.
int32_t TEngineModularOperator::DoMIDIConnections() {
  TEngineMIDIEventList& events = MIDIManager.Events;
  const int32_t count = Outputs.Count();
  for (int32_t i = 0; i < count; ++i) {
    TEngineModularOperatorConnection* entry = Outputs.GetItem(i);
    // An entry that leads back to this operator would append the event list to itself.
    if (entry == nullptr || entry->Operator == nullptr || entry->Operator == this) continue;
    // Moves event times by the same latency difference as the audio: a target at 512 fed from an
    // operator at 128 gets a shift of 384.
    const int64_t shift = entry->Operator->InputLatency - InputLatency;
    // The target holds its own Lock while it pulls this operator, possibly through a worker
    // thread, so waiting for that Lock could deadlock. MIDILock guards just the event list, to
    // which several sources may append at once.
    TEngineCriticalSectionScope scope(entry->Operator->MIDILock.get());
    entry->Operator->MIDIManager.Events.Append(events, static_cast<int32_t>(shift));
  }
  events.Clear();
  return count;
}

// Adds the signal in PreDelayBuffers to Buffers, Delay samples late. With Delay 512 in a ring of
// 1024 slots, a block of 512 written now is read in the next pass.
void TEngineModularOperator::DoOutputDelay(int32_t Samples, int32_t Delay) {
  TEngineModularDelayRing& ring = OutputDelay;
  if (ring.Size == 0) return;
  const int32_t channels =
      std::min({Channels, ring.Buffers.ChannelCount(), Buffers.ChannelCount(), PreDelayBuffers.ChannelCount()});
  const int32_t n = std::min(Samples, BufferSize);
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = PreDelayBuffers.Channel(c);
    float* out = Buffers.Channel(c);
    float* data = ring.Buffers.Channel(c);
    for (int32_t j = 0; j < n; ++j) {
      // The write comes before the read, so a Delay of 0 passes the sample straight through. Slots
      // are overwritten, not added to, and need no clearing.
      data[(ring.Position + j + Delay) & ring.Mask] = in[j];
      out[j] += data[(ring.Position + j) & ring.Mask];
    }
  }
  ring.Position = (ring.Position + Samples) & ring.Mask;
}

// The pass rule for audio kinds: at most one run per pass, under the operator's lock, so a second
// thread waits until the output is finished. Returns true only for the call that used up Pending.
// Mode 0 skips inputs and work. Mode 2 does both, so sources and plug-ins keep running, and then
// drops events and sound.
bool TEngineModularOperator::ProcessShared(int32_t Samples) {
  TEngineCriticalSectionScope scope(Lock.get());
  if (!Pending) return false;
  const bool isFinalOut = Kind() == emkFinalOut;
  // Ordinary operators give up the flag before pulling their inputs; the final out keeps it until
  // its work is done.
  if (!isFinalOut) Pending = false;
  if (ActiveMode != 0) {
    const int32_t inputs = DoConnections(Samples);
    OwnWork(Samples, inputs);
    if (!isFinalOut) {
      if (ActiveMode == 2)
        MIDIManager.Events.Clear();
      else
        DoMIDIConnections();
    }
  }
  if (isFinalOut) Pending = false;
  // Comes after the own work, since that may have written to Buffers.
  if (ActiveMode == 2) ResetBuffer(Samples);
  return true;
}

bool TEngineModularOperator::IsConnectionPossible(TEngineModularOperator* Target) {
  if (Target == nullptr || Target == this) return false;
  // A link is recorded at both ends, so both operators' lists are searched in both directions to
  // refuse a duplicate.
  if (Inputs.IndexOfOperator(Target) >= 0 || Outputs.IndexOfOperator(Target) >= 0) return false;
  if (Target->Inputs.IndexOfOperator(this) >= 0 || Target->Outputs.IndexOfOperator(this) >= 0) return false;
  // A channel takes no inputs and the final out has no outputs.
  if (Target->Kind() == emkChannel) return false;
  if (Kind() == emkFinalOut) return false;
  // Would Target reach this operator along outputs?
  std::vector<TEngineModularOperator*> stack{Target};
  // Starting with this operator in the visited list does not hide a cycle, because the loop
  // compares with this first. In a chain A, B, C, linking C to A walks from A to B to C and is
  // refused; otherwise C would need its own unfinished output as input.
  std::vector<TEngineModularOperator*> visited{this};
  while (!stack.empty()) {
    TEngineModularOperator* op = stack.back();
    stack.pop_back();
    if (op == this) return false;
    // Paths may split and meet again; skipping known operators keeps the walk from repeating whole
    // branches.
    if (std::find(visited.begin(), visited.end(), op) != visited.end()) continue;
    visited.push_back(op);
    for (int32_t i = 0; i < op->Outputs.Count(); ++i) {
      TEngineModularOperatorConnection* entry = op->Outputs.GetItem(i);
      if (entry != nullptr && entry->Operator != nullptr) stack.push_back(entry->Operator);
    }
  }
  return true;
}

bool TEngineModularOperator::AddConnection(TEngineModularOperator* Target) {
  if (!IsConnectionPossible(Target)) return false;
  // The wire node belongs to the list; an operator outside any list links without one.
  TEngineModularConnectionOperator* node = nullptr;
  if (Owner != nullptr) {
    node = new TEngineModularConnectionOperator(Track);
    node->SetInConnectionOperator(this);
    node->SetOutConnectionOperator(Target);
  }
  // One link makes two entries, an output here and an input at the target, which share the same
  // node. Code that removes a link has to deal with both.
  Outputs.AddConnection(Target, node);
  Target->Inputs.AddConnection(this, node);
  if (node != nullptr) Owner->Add(node);
  return true;
}

// --- Wire node, final out, master, channel, amplifier ---------------------------------------------

bool TEngineModularConnectionOperator::Process(int32_t) {
  TEngineCriticalSectionScope scope(Lock.get());
  const bool wasPending = Pending;
  Pending = false;
  return wasPending;
}

TEngineModularOperator* TEngineModularConnectionOperator::GetInConnectionOperator() const {
  const TEngineModularOperatorConnection* entry = Inputs.GetItem(0);
  return entry != nullptr ? entry->Operator : nullptr;
}

TEngineModularOperator* TEngineModularConnectionOperator::GetOutConnectionOperator() const {
  const TEngineModularOperatorConnection* entry = Outputs.GetItem(0);
  return entry != nullptr ? entry->Operator : nullptr;
}

namespace {

// Keeps a wire end in slot 0. On a filled list a null Op removes the entry and any other Op
// replaces the pointer in place; on an empty list an entry is added even for a null Op.
void SetFirstEntry(TEngineModularOperatorConnectionList& List, TEngineModularOperator* Op) {
  if (List.Count() > 0) {
    if (Op != nullptr) {
      if (TEngineModularOperatorConnection* entry = List.GetItem(0)) entry->Operator = Op;
    } else {
      List.Delete(0);
    }
    return;
  }
  List.AddConnection(Op, nullptr);
}

}  // namespace

void TEngineModularConnectionOperator::SetInConnectionOperator(TEngineModularOperator* Op) { SetFirstEntry(Inputs, Op); }

void TEngineModularConnectionOperator::SetOutConnectionOperator(TEngineModularOperator* Op) {
  SetFirstEntry(Outputs, Op);
}

bool TEngineModularFinalOutOperator::Process(int32_t Samples) { return ProcessShared(Samples); }

// The inputs are already mixed when this runs. The lambda writes to whatever buffers RenderSource
// hands it, and either callback may be unset.
void TEngineModularMasterOperator::OwnWork(int32_t Samples, int32_t) {
  if (Buffers.Empty() || Owner == nullptr) return;
  TEngineModularManagerOperatorList& owner = *Owner;
  RenderSource(Samples, [&](PChannelBuffers target) {
    if (owner.MixChannels) owner.MixChannels(target, ClickRemoval, Samples);
    if (owner.MixOPL3Rest) owner.MixOPL3Rest(Samples, target);
  });
}

void TEngineModularChannelOperator::Clear() {
  TEngineModularOperator::Clear();
  ChannelNumber = -1;
  ChannelType = -1;
}

void TEngineModularChannelOperator::SetBufferSize(int32_t Size, int32_t ChannelCount) {
  TEngineModularOperator::SetBufferSize(Size, ChannelCount);
  // The mixer instance is sized by the mixer once it makes one.
  if (MixerInstance != nullptr && Size != MixerBufferSize) MixerBufferSize = Size;
}

void TEngineModularChannelOperator::OwnWork(int32_t Samples, int32_t) {
  if (Buffers.Empty() || Owner == nullptr) return;
  // An FM voice is addressed by ChannelNumber alone, so it works without a Channel pointer; the
  // other types need one.
  if (Channel == nullptr && ChannelType != 2) return;
  // Only ever grows here: after a block of 1024, a block of 512 leaves it at 1024.
  if (MixerBufferSize < Samples) MixerBufferSize = Samples;
  TEngineModularManagerOperatorList& owner = *Owner;
  RenderSource(Samples, [&](PChannelBuffers target) {
    if (ChannelType == 2) {
      if (owner.MixOPL3Voice) owner.MixOPL3Voice(ChannelNumber, target, Samples);
    } else if (owner.MixChannel) {
      owner.MixChannel(Channel, target, MixerInstance, ClickRemoval, Samples);
    }
  });
}

void TEngineModularAmpiferOperator::OwnWork(int32_t Samples, int32_t) {
  if (ActiveMode == 2) return;  // the shared rule drops the MIDI and silences the output
  // Gain 0 becomes a plain fill and gain 1 leaves the samples untouched; only other values need
  // the multiplication.
  if (Gain == 0.0f) {
    Buffers.Zero(std::min(Samples, BufferSize));
  } else if (Gain != 1.0f) {
    for (int32_t c = 0; c < Buffers.ChannelCount(); ++c) {
      float* data = Buffers.Channel(c);
      for (int32_t i = 0; i < BufferSize; ++i) data[i] *= Gain;
    }
  }
}

// --- Plug-in operators --------------------------------------------------------------------------------

TEngineModularPluginOperator::TEngineModularPluginOperator(void* TrackPointer)
    : TEngineModularOperator(TrackPointer), Plugin(std::make_unique<TEnginePlugin>()) {
  Plugin->Owner = TrackPointer;
  // The callback captures this, so the plug-in must not outlive the operator.
  Plugin->OnMIDIOut = [this](std::unique_ptr<TEngineMIDIEvent> Event) { MIDISendProcedure(std::move(Event)); };
}

// Destroys the plug-in while the other members still exist, so an event it sends during shutdown
// still finds a live MIDIOutEvents.
TEngineModularPluginOperator::~TEngineModularPluginOperator() { Plugin.reset(); }

bool TEngineModularPluginOperator::Process(int32_t Samples) {
  // ProcessShared enters the same lock again on this thread, so the critical section has to be
  // re-entrant. Taking it here as well keeps Pending steady for the counter.
  TEngineCriticalSectionScope scope(Lock.get());
  ++ModularPluginProcessCalls;
  if (Pending) ++ModularPluginProcessDoIt;
  return ProcessShared(Samples);
}

void TEngineModularPluginOperator::Clear() {
  TEngineModularOperator::Clear();
  if (Plugin) Plugin->Clear();
}

void TEngineModularPluginOperator::Reset() {
  TEngineModularOperator::Reset();
  if (Owner == nullptr || !Plugin) return;
  Plugin->Reset(SampleRate, BufferSize, Owner->BPM, Owner->BPMFraction, Channels);
  // Takes over the plug-in's flag and passes it on as the owner's Dirty; clearing it means that
  // one change is reported once.
  if (Plugin->LatencyChanged) {
    Plugin->LatencyChanged = false;
    Owner->Dirty = true;
  }
}

void TEngineModularPluginOperator::SetSampleRate(int32_t Rate) {
  SampleRate = Rate;
  if (!Plugin || !Plugin->Active) return;
  // The comparison needs the old Plugin->SampleRate, so the new rate is stored only afterwards.
  if (Plugin->Kind == eptQXP && Plugin->QXPHost->Plugin != nullptr && Plugin->SampleRate != Rate)
    Plugin->QXPHost->Plugin->SetSampleRate(Plugin->QXPHost->Plugin, Rate);
  Plugin->SampleRate = Rate;
}

void TEngineModularPluginOperator::SetBufferSize(int32_t Size, int32_t ChannelCount) {
  TEngineModularOperator::SetBufferSize(Size, ChannelCount);
  // A separate check from the base class, because OutputBuffers has its own recorded size and may
  // still need allocating when Buffers already fits.
  if (Size == OutputBufferSize && ChannelCount == OutputBufferChannels) return;
  if (Plugin && Plugin->Active)
    Plugin->UpdateConfig(Plugin->SampleRate, Size, Plugin->Tempo, Plugin->TempoFraction, ChannelCount);
  OutputBufferSize = Size;
  OutputBufferChannels = ChannelCount;
  OutputBuffers.Allocate(Size, ChannelCount);
}

void TEngineModularPluginOperator::MIDISendProcedure(std::unique_ptr<TEngineMIDIEvent> Event) {
  // Ownership passes to MIDIOutEvents, where the event waits until OwnWork adds it to the outgoing
  // events.
  if (Event) MIDIOutEvents.Add(Event.release());
}

bool TEngineModularPluginOperator::PluginTakesMIDI() const {
  if (!Plugin || !Plugin->Active) return false;
  if (Plugin->Kind == eptQXP) return Plugin->QXPHost->IsInstrument || Plugin->QXPHost->AcceptsMIDI;
  if (Plugin->Kind == eptExternal) return Plugin->External && Plugin->External->CanReceiveMIDI();
  return false;
}

// Runs the plug-in from Buffers into OutputBuffers and copies the result back, so the input mix is
// replaced and not added to.
void TEngineModularPluginOperator::OwnWork(int32_t Samples, int32_t InputCount) {
  if (Owner == nullptr || SkipPluginProcessing || !Plugin) return;
  // A plug-in that takes MIDI uses the events up. For one that does not, they stay in the list and
  // go on to the outputs.
  if (PluginTakesMIDI()) {
    Plugin->MIDIManager.Events.Append(MIDIManager.Events, 0);
    MIDIManager.Events.Clear();
  }
  // Limited by both the input and the output buffer: 1024 samples with buffers of 512 gives 512.
  const int32_t samples = std::min(Samples, std::min(BufferSize, OutputBufferSize));
  Plugin->Process(Buffers.Pointers(), OutputBuffers.Pointers(), samples, Owner->SampleRate, InputCount, Owner->BPM,
                  Owner->BPMFraction, std::min(Channels, OutputBufferChannels));
  // When muted, the plug-in has still run and kept its state moving, but its sound is not copied.
  if (ActiveMode == 2) return;
  MIDIManager.Events.Append(MIDIOutEvents, 0);
  MIDIOutEvents.Clear();
  const int32_t channels = std::min(Buffers.ChannelCount(), OutputBuffers.ChannelCount());
  for (int32_t c = 0; c < channels; ++c) DoCopy(OutputBuffers.Channel(c), Buffers.Channel(c), samples);
}

namespace {
std::string FileNameOf(const std::string& Path) {
  // Accepts either slash and the drive colon on any platform, so "C:\Plug\Reverb.dll" gives
  // "Reverb.dll". A path ending in a separator gives an empty string.
  const size_t cut = Path.find_last_of("\\/:");
  return cut == std::string::npos ? Path : Path.substr(cut + 1);
}
}  // namespace

// The running plug-in's name comes first, then the remembered name, the remembered file name and
// last the slot's file name, so a plug-in that is not loaded can still be labelled.
std::string TEngineModularPluginOperator::PluginDisplayName() const {
  if (Plugin && Plugin->Active) return KavoUtils::Trim(Plugin->Name);
  if (!KavoUtils::Trim(Identity.Name).empty()) return KavoUtils::Trim(Identity.Name);
  if (!Identity.FileName.empty()) return FileNameOf(Identity.FileName);
  return Plugin ? FileNameOf(Plugin->FileName) : std::string();
}

std::string TEngineModularPluginOperator::PluginLabel() const {
  return NameWithStandard(PluginDisplayName(), Plugin && Plugin->Active ? Plugin->ExternalFormat() : Identity.Format);
}

void TEngineModularPluginOperator::RememberPluginIdentity() {
  if (!Plugin) return;
  const auto fileNameOf = FileNameOf;
  // An inactive slot has no details to offer, so the remembered identity is left as it is and only
  // an empty file name is filled in.
  if (!Plugin->Active) {
    if (Identity.FileName.empty()) Identity.FileName = fileNameOf(Plugin->FileName);
    return;
  }
  Identity.Format = Plugin->ExternalFormat();
  Identity.Ident = Plugin->ExternalIdent();
  Identity.Name = Plugin->Name;
  Identity.Vendor = Plugin->ExternalVendor();
  Identity.Version = Plugin->ExternalVersion();
  Identity.ClassIndex = Plugin->ExternalClassIndex();
  Identity.Code = static_cast<uint32_t>(Plugin->Code);
  Identity.FileName = fileNameOf(Plugin->FileName);
  Identity.SubPath = PluginScanSubPathOf(Plugin->FileName);
}

// --- MIDI out device --------------------------------------------------------------------------------------

TEngineModularMIDIOutDeviceOperator::TEngineModularMIDIOutDeviceOperator(void* TrackPointer)
    : TEngineModularPluginOperator(TrackPointer),
      Output(std::make_unique<TEngineMIDIOutput>(EngineMIDIOutput::MakeMIDITransport())) {
  // The plug-in slot here carries just a name and an event list, so OwnWork must not run it.
  SkipPluginProcessing = true;
}

TEngineModularMIDIOutDeviceOperator::~TEngineModularMIDIOutDeviceOperator() {
  if (!Output) return;
  // The sending methods take the same lock, so the port is not closed while an event is going out.
  Output->OutputLock.Enter();
  if (Output->State == mosOpen) Output->Close();
  Output->OutputLock.Leave();
}

bool TEngineModularMIDIOutDeviceOperator::OutputOpen() const { return Output && Output->State == mosOpen; }

void TEngineModularMIDIOutDeviceOperator::Clear() {
  TEngineModularPluginOperator::Clear();
  PendingEvents.Clear();
  SendQueue.Clear();
  Open();
}

// Empties the queues before ResetMIDIOut silences the device; a note left in SendQueue could
// otherwise start again afterwards.
void TEngineModularMIDIOutDeviceOperator::Reset() {
  TEngineModularPluginOperator::Reset();
  Open();
  MIDIManager.Reset();
  MIDIManager.Events.Clear();
  PendingEvents.Clear();
  if (Output) {
    // SendQueue is shared with the sending methods and needs OutputLock; PendingEvents is filled
    // in Process without it.
    Output->OutputLock.Enter();
    SendQueue.Clear();
    Output->OutputLock.Leave();
  }
  ResetMIDIOut();
}

void TEngineModularMIDIOutDeviceOperator::Open() {
  if (!Output) return;
  Output->OutputLock.Enter();
  const uint32_t devices = EngineMIDIOutput::CountOfMIDIOutputDevices;
  // Does nothing when the right device is already open, so Clear and Reset can call it freely.
  if (devices > 0 && (Output->State != mosOpen || Output->DeviceID != DeviceNumber)) {
    if (DeviceNumber < devices && DeviceNumber < EngineMIDIOutput::MIDIOutputDevices.size())
      DeviceName = EngineMIDIOutput::MIDIOutputDevices[DeviceNumber];
    else if (DeviceNumber == TEngineMIDIOutput::NoDevice)
      DeviceName = "MIDI mapper";
    else
      DeviceName.clear();
    if (DeviceName.empty()) {
      DeviceName = "MIDI out nr. " + std::to_string(DeviceNumber);
      if (Plugin) Plugin->Name = DeviceName;
    } else if (Plugin) {
      Plugin->Name = "MIDI out device: " + DeviceName;
    }
    // Waiting events were meant for the previous device and must not reach the new one.
    PendingEvents.Clear();
    SendQueue.Clear();
    if (Output->State == mosOpen) Output->Close();
    if (Output->State != mosOpen) MIDIManager.Reset();
    // A number naming no device leaves the output closed rather than opening another device.
    if (DeviceNumber < devices || DeviceNumber == TEngineMIDIOutput::NoDevice) {
      Output->SetDeviceID(DeviceNumber);
      Output->Open();
    }
  }
  Output->OutputLock.Leave();
}

// Does not use ProcessShared: there is no sound to make, and events are turned into timed copies
// for the device.
bool TEngineModularMIDIOutDeviceOperator::Process(int32_t Samples) {
  TEngineCriticalSectionScope scope(Lock.get());
  if (!Pending) return false;
  Pending = false;
  if (ActiveMode != 0) {
    DoConnections(Samples);
    TEngineMIDIEventList& own = MIDIManager.Events;
    // Nothing is queued when muted, closed or offline. Unless muted, the events stay in the list
    // and DoMIDIConnections still forwards them.
    if (ActiveMode == 2 || !OutputOpen() || Owner == nullptr || Owner->Offline) {
      if (Plugin) Plugin->MIDIManager.Events.Clear();
      PendingEvents.Clear();
    } else {
      if (Plugin) {
        own.Append(Plugin->MIDIManager.Events, 0);
        Plugin->MIDIManager.Events.Clear();
      }
      // Events from several sources have been appended one after another, so their times are out
      // of order.
      own.Sort();
      const int64_t base = static_cast<int64_t>(static_cast<uint32_t>(SampleIndex));
      const int64_t rate = Owner->SampleRate > 0 ? Owner->SampleRate : 1;
      for (int32_t i = 0; i < own.Count(); ++i) {
        const TEngineMIDIEvent* event = own.GetItem(i);
        if (event == nullptr) continue;
        TEngineMIDIEvent* copy = PendingEvents.NewClass();
        copy->Assign(*event);
        // Turns a sample position into milliseconds, rounded to nearest: at 44100 Hz sample 30
        // gives (30000 + 22050) / 44100 = 1. In 32 bits the product would overflow after about 49
        // seconds.
        copy->Time = static_cast<int32_t>(((int64_t{event->Time} + base) * 1000 + rate / 2) / rate);
      }
      // The device has taken these events, so DoMIDIConnections below finds none to forward.
      own.Clear();
    }
    if (ActiveMode == 2)
      own.Clear();
    else
      DoMIDIConnections();
  }
  return true;
}

bool TEngineModularMIDIOutDeviceOperator::AppendMIDIOut() {
  if (!Output) return false;
  Output->OutputLock.Enter();
  if (Output->State == mosOpen) {
    SendQueue.Append(PendingEvents, 0);
    PendingEvents.Clear();
    // ProcessMIDIOut stops at the first event that is not due, so the merged queue has to be in
    // time order.
    SendQueue.Sort();
  } else {
    PendingEvents.Clear();
    SendQueue.Clear();
  }
  Output->OutputLock.Leave();
  return false;
}

// Sends the events due at Time, which must be in milliseconds on the scale used by Process. With
// events at 10, 12 and 20, a Time of 12 sends the first two.
bool TEngineModularMIDIOutDeviceOperator::ProcessMIDIOut(int64_t Time) {
  if (!Output) return false;
  Output->OutputLock.Enter();
  bool sent = false;
  if (Output->State == mosOpen) {
    while (SendQueue.Count() > 0) {
      const TEngineMIDIEvent* event = SendQueue.GetItem(0);
      if (event != nullptr && event->Time > Time) break;
      if (event != nullptr) Output->PutMIDIEvent(*event);
      // Empty slots are removed as well; otherwise the loop would never get past one.
      SendQueue.DeleteClass(0);
      sent = true;
    }
  }
  Output->OutputLock.Leave();
  return sent;
}

// Sends the whole queue at once in its stored order, whatever the event times say.
bool TEngineModularMIDIOutDeviceOperator::FlushMIDIOut() {
  if (!Output) return false;
  Output->OutputLock.Enter();
  bool sent = false;
  if (Output->State == mosOpen) {
    for (int32_t i = 0; i < SendQueue.Count(); ++i)
      if (const TEngineMIDIEvent* event = SendQueue.GetItem(i)) Output->PutMIDIEvent(*event);
    sent = SendQueue.Count() > 0;
    SendQueue.Clear();
  }
  Output->OutputLock.Leave();
  return sent;
}

bool TEngineModularMIDIOutDeviceOperator::ResetMIDIOut() {
  if (!Output) return false;
  Output->OutputLock.Enter();
  const bool open = Output->State == mosOpen;
  if (open)
    for (uint8_t channel = 0; channel < 16; ++channel) Output->PutShort(static_cast<uint8_t>(0xB0 + channel), 123, 0);
  Output->OutputLock.Leave();
  return open;
}
