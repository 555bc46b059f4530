// The operator list and the manager: building, numbering, linking and removing operators, the
// lookups, the broadcasts, the default graph, the pass and latency compensation.

#include "Engine/Graph/EngineModularManager.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/EngineUtils.h"
#include "Platform/Clock.h"

namespace {

// Deletes every entry of List that names Op.
void DeleteEntriesNaming(TEngineModularOperatorConnectionList& List, const TEngineModularOperator* Op) {
  // Runs backwards because a deletion moves the later entries down; this way repeated entries for
  // the same operator are all found.
  for (int32_t i = List.Count() - 1; i >= 0; --i) {
    const TEngineModularOperatorConnection* entry = List.GetItem(i);
    if (entry != nullptr && entry->Operator == Op) List.Delete(i);
  }
}

}  // namespace

// --- Operator list --------------------------------------------------------------------------------

TEngineModularManagerOperatorList::TEngineModularManagerOperatorList(void* TrackPointer) : Track(TrackPointer) {
  // Counting from 1 makes at most CPUCORES - 1 workers, and none on a single core. Rate and buffer
  // size are set before Resume, so a worker has them when it starts.
  for (int32_t i = 1; i < EngineConstants::CPUCORES; ++i) {
    auto worker = TEngineThread::Create<TEngineModularProcessThread>(this);
    if (!worker->Usable()) continue;  // no pipes: the destructor ends the gated thread unstarted
    worker->SetSampleRate(SampleRate);
    worker->SetBufferSize(BufferSize, Channels);
    worker->Resume();
    ProcessThreads.push_back(std::move(worker));
  }
}

// The workers' groups point at operators, so the threads have to stop before the operators are
// deleted.
TEngineModularManagerOperatorList::~TEngineModularManagerOperatorList() {
  StopWorkers();
  ClearEx();
}

// Worked out from the count, not from the vector: 0 to 1023 operators give 1024, 1024 give 2048,
// and 2048 give 3072, which is rounded up to 4096.
int32_t TEngineModularManagerOperatorList::Capacity() const {
  const uint64_t rounded = (static_cast<uint64_t>(Count()) + 1024u) & ~uint64_t{1023};
  return static_cast<int32_t>(EngineFunctions::RoundUpToPowerOfTwo(rounded));
}

int32_t TEngineModularManagerOperatorList::Add(TEngineModularOperator* Op) { return AddOperator(Op, false); }

// Takes ownership of Op in any case: with a full list it is deleted and -1 comes back, so a caller
// must not touch the operator after a -1. Otherwise the operator gets its owner, the current rate
// and buffer size and a plug-in number, and the result is its place at the end of the list. Locks
// are made just when there are workers to share it with.
int32_t TEngineModularManagerOperatorList::AddOperator(TEngineModularOperator* Op, bool KeepStoredNumber) {
  if (Op == nullptr) return -1;
  if (Count() >= MaxCount) {
    delete Op;
    return -1;
  }
  Items.push_back(Op);
  Op->Owner = this;
  if (!ProcessThreads.empty()) Op->CreateLocks();
  Op->SetSampleRate(SampleRate);
  Op->SetBufferSize(BufferSize, Channels);
  AssignPluginNumber(Op, KeepStoredNumber);
  Dirty = true;
  return Count() - 1;
}

// Op itself is left out, since it may already be in the list with an outdated number.
int32_t TEngineModularManagerOperatorList::LowestFreePluginNumber(const TEngineModularOperator* Op) const {
  std::vector<int32_t> taken;
  for (const TEngineModularOperator* other : Items)
    if (other != Op)
      if (const TEngineModularPluginOperator* plugin = AsPlugin(other)) taken.push_back(plugin->PluginNumber);
  std::sort(taken.begin(), taken.end());
  int32_t number = 0;
  // With 0, 1, 1, 3 taken, number grows to 2, the second 1 is passed over as smaller, and 3 ends
  // the search with 2 free. Negative numbers are passed over in the same way.
  for (int32_t value : taken) {
    if (value == number) ++number;
    else if (value > number) break;
  }
  return number;
}

// A stored number is kept if it is not negative and no other plug-in operator in the list holds
// it; otherwise the lowest free one is given. The number is then copied into the plug-in, so that
// the operator and its plug-in agree.
void TEngineModularManagerOperatorList::AssignPluginNumber(TEngineModularOperator* Op, bool KeepStored) {
  TEngineModularPluginOperator* plugin = AsPlugin(Op);
  if (plugin == nullptr) return;
  bool keep = KeepStored && plugin->PluginNumber >= 0;
  if (keep) {
    for (const TEngineModularOperator* other : Items) {
      const TEngineModularPluginOperator* otherPlugin = other != Op ? AsPlugin(other) : nullptr;
      if (otherPlugin != nullptr && otherPlugin->PluginNumber == plugin->PluginNumber) keep = false;
    }
  }
  if (!keep) plugin->PluginNumber = LowestFreePluginNumber(Op);
  if (plugin->Plugin) plugin->Plugin->PluginNumber = plugin->PluginNumber;
}

// Gives the operator a newly chosen number even if its present one is free of clashes.
void TEngineModularManagerOperatorList::Check(TEngineModularOperator* Op) {
  if (Op == nullptr) return;
  Op->Owner = this;
  AssignPluginNumber(Op, false);
}

// An index inside the list moves the later operators up by one. An index at or beyond the end goes
// through Add, after null places have filled the gap: index 5 in a list of 3 leaves places 3 and 4
// null. This is why the walks over Items have to expect null entries.
void TEngineModularManagerOperatorList::Insert(int32_t Index, TEngineModularOperator* Op) {
  if (Index < 0 || Op == nullptr) return;
  if (Index < Count()) {
    Items.insert(Items.begin() + Index, Op);
    Op->Owner = this;
    if (!ProcessThreads.empty()) Op->CreateLocks();
    Op->SetSampleRate(SampleRate);
    Op->SetBufferSize(BufferSize, Channels);
    Check(Op);
  } else {
    // Null places up to the index, then the operator.
    Items.resize(static_cast<size_t>(Index), nullptr);
    Add(Op);
  }
  Dirty = true;
}

// Takes the pointer out of the list without deleting the operator and leaves the connections that
// name it. RemoveClass is the call that disconnects and frees as well.
void TEngineModularManagerOperatorList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
  Dirty = true;
}

int32_t TEngineModularManagerOperatorList::Remove(TEngineModularOperator* Op) {
  const int32_t index = IndexOf(Op);
  if (index >= 0) Delete(index);
  Dirty = true;
  return index;
}

// Cuts every connection of Op but leaves Op itself in the list. If Op is a wire node, the entries
// its two ends hold for each other go first; then the wire nodes that touch Op are deleted, and
// last the entries in other operators that still name it.
int32_t TEngineModularManagerOperatorList::RemoveConnection(TEngineModularOperator* Op) {
  if (Op == nullptr) return -1;
  if (auto* node = dynamic_cast<TEngineModularConnectionOperator*>(Op)) {
    TEngineModularOperator* a = node->GetInConnectionOperator();
    TEngineModularOperator* b = node->GetOutConnectionOperator();
    if (a != nullptr) DeleteEntriesNaming(a->Outputs, b);
    if (b != nullptr) DeleteEntriesNaming(b->Inputs, a);
  }
  // RemoveClass calls back into this method for the wire node, which clears the entries at both of
  // its ends. The list shrinks during the walk, so i moves on just when nothing was removed.
  for (int32_t i = 0; i < Count();) {
    TEngineModularOperator* other = Items[static_cast<size_t>(i)];
    if (other != nullptr && other != Op && other->IsWireNode() &&
        (other->Inputs.IndexOfOperator(Op) >= 0 || other->Outputs.IndexOfOperator(Op) >= 0)) {
      RemoveClass(other);
      continue;  // the list moved up into this place
    }
    ++i;
  }
  for (TEngineModularOperator* other : Items) {
    if (other == nullptr || other == Op || other->IsWireNode()) continue;
    DeleteEntriesNaming(other->Inputs, Op);
    DeleteEntriesNaming(other->Outputs, Op);
  }
  Dirty = true;
  // Looked up at the end, because removed wire nodes may have moved Op to a lower index.
  return IndexOf(Op);
}

// Disconnects, removes and deletes the operator, so the caller's pointer is invalid afterwards. Op
// is deleted even if it was not in the list, in which case the result is -1.
int32_t TEngineModularManagerOperatorList::RemoveClass(TEngineModularOperator* Op) {
  if (Op == nullptr) return -1;
  RemoveConnection(Op);
  // The index is taken after RemoveConnection, which may have deleted wire nodes in front of Op.
  const int32_t index = IndexOf(Op);
  if (index >= 0) Items.erase(Items.begin() + index);
  // The manager's two shortcuts are cleared before the deletion, since Process and the latency
  // calculation would otherwise follow a dangling pointer.
  if (auto* manager = dynamic_cast<TEngineModularManager*>(this)) {
    if (manager->FinalOut == Op) manager->FinalOut = nullptr;
    if (manager->Master == Op) manager->Master = nullptr;
  }
  delete Op;
  Dirty = true;
  return index;
}

int32_t TEngineModularManagerOperatorList::IndexOf(const TEngineModularOperator* Op) const {
  if (Op == nullptr) return -1;
  const auto it = std::find(Items.begin(), Items.end(), Op);
  return it == Items.end() ? -1 : static_cast<int32_t>(it - Items.begin());
}

TEngineModularOperator* TEngineModularManagerOperatorList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[static_cast<size_t>(Index)];
}

// Replaces the pointer alone: the operator that stood there is not deleted, and the new one gets
// no owner, rate, buffer size or number here.
void TEngineModularManagerOperatorList::SetItem(int32_t Index, TEngineModularOperator* Op) {
  if (Index < 0 || Index >= Count()) return;
  Items[static_cast<size_t>(Index)] = Op;
}

void TEngineModularManagerOperatorList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index2 < 0 || Index1 >= Count() || Index2 >= Count()) return;
  std::swap(Items[static_cast<size_t>(Index1)], Items[static_cast<size_t>(Index2)]);
}

TEngineModularOperator* TEngineModularManagerOperatorList::NewClass() {
  auto* op = new TEngineModularOperator(Track);
  Add(op);
  return op;
}

void TEngineModularManagerOperatorList::FreeAndClear() {
  ClearEx();
  Clear();
}

// The worker groups and the manager's shortcuts are emptied before anything is deleted, because
// they hold plain pointers to the operators. Items is swapped out first, so an operator's
// destructor that looks into the list finds it empty and not half deleted.
void TEngineModularManagerOperatorList::ClearEx() {
  for (auto& worker : ProcessThreads) worker->Group.clear();
  std::vector<TEngineModularOperator*> held;
  held.swap(Items);
  if (auto* manager = dynamic_cast<TEngineModularManager*>(this)) {
    manager->FinalOut = nullptr;
    manager->Master = nullptr;
  }
  for (TEngineModularOperator* op : held) delete op;
  Dirty = true;
}

// Marking the list dirty makes the next pass rebuild the groups and the latencies as well.
void TEngineModularManagerOperatorList::Reset() {
  Dirty = true;
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->Reset();
}

void TEngineModularManagerOperatorList::ResetTick() {
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->ResetTick();
}

void TEngineModularManagerOperatorList::ResetPass(int32_t Samples) {
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->ResetPass(Samples);
}

// A negative size counts as 0, and the channel count is held to the number of buffers in
// TChannelBuffers. Workers and operators get these limited values, not the arguments.
void TEngineModularManagerOperatorList::SetBufferSize(int32_t Size, int32_t ChannelCount) {
  BufferSize = std::max(Size, 0);
  Channels = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(TChannelBuffers().size()));
  for (auto& worker : ProcessThreads) worker->SetBufferSize(BufferSize, Channels);
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->SetBufferSize(BufferSize, Channels);
}

void TEngineModularManagerOperatorList::SetSampleRate(int32_t Rate) {
  SampleRate = Rate;
  for (auto& worker : ProcessThreads) worker->SetSampleRate(Rate);
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->SetSampleRate(Rate);
}

// The result tells whether the list has any places, not whether an operator accepted the index.
bool TEngineModularManagerOperatorList::SetSampleIndex(int64_t Index) {
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->SetSampleIndex(Index);
  return !Items.empty();
}

void TEngineModularManagerOperatorList::Idle() {
  for (TEngineModularOperator* op : Items)
    if (TEngineModularPluginOperator* plugin = AsPlugin(op); plugin != nullptr && plugin->Plugin) plugin->Plugin->Idle();
}

bool TEngineModularManagerOperatorList::MainThreadIdle() {
  bool changed = false;
  for (TEngineModularOperator* op : Items) {
    TEngineModularPluginOperator* plugin = AsPlugin(op);
    if (plugin == nullptr || !plugin->Plugin) continue;
    // The latency is read on both sides of the idle call, so that a change made during it marks
    // the graph dirty and the next pass recalculates the delays.
    const int64_t before = plugin->Plugin->Latency;
    plugin->Plugin->MainThreadIdle();
    // A plug-in that reports its latency only after it has run is compensated at once.
    if (plugin->Plugin->Latency != before) Dirty = true;
    if (plugin->Plugin->TakeOwnChanges() > 0) changed = true;
  }
  return changed;
}

// Switches the plug-ins to offline rendering and then lets them run blocks, so that their
// latencies are known and their loading has settled before the render starts. Without external
// plug-ins one block is enough and nothing is waited for. FinishPluginRender is the counterpart to
// call afterwards.
void TEngineModularManagerOperatorList::PreparePluginsForRender(int32_t Rate) {
  std::vector<TEnginePlugin*> plugins;
  for (TEngineModularOperator* op : Items) {
    TEngineModularPluginOperator* plugin = AsPlugin(op);
    if (plugin != nullptr && !plugin->SkipPluginProcessing && plugin->Plugin) plugins.push_back(plugin->Plugin.get());
  }
  bool external = false;
  // All plug-ins are switched before the first block runs, and the block count and the waiting
  // depend on whether any of them plays externally.
  for (TEnginePlugin* plugin : plugins) {
    plugin->SetOfflineRendering(true);
    external = external || plugin->ExternalPlays();
  }
  Platform::TClock& clock = Platform::SystemClock();
  const uint64_t start = clock.Milliseconds();
  bool bounded = false;
  for (int32_t block = 0; block < (external ? SettleBlocks : 1); ++block) {
    for (TEnginePlugin* plugin : plugins) plugin->LearnLatency(Rate, BPM, BPMFraction, Channels);
    // The block may have handed a plug-in's own threads a step of its loading: waited for until
    // they rest.
    while (external && !bounded) {
      // The limit covers all blocks together, as start is taken once. When it is reached, bounded
      // stays set: the remaining blocks still run but no longer wait, and the warning is kept for
      // TakePluginReports.
      if (clock.Milliseconds() - start >= SettleBoundMS) {
        bounded = true;
        SettleWarning = "The plug-ins were still at work " + std::to_string(SettleBoundMS / 1000) +
                        " s into the render's start; it did not wait longer for them, so its start may lack what "
                        "they were loading";
        break;
      }
      const uint64_t before = Platform::OtherThreadsProcessorMicroseconds();
      clock.Sleep(SettleRoundMS);
      // The process's count may step back a little when a thread ends: no work then.
      const uint64_t after = Platform::OtherThreadsProcessorMicroseconds();
      // The quiet time is added to before instead of subtracting the two counts: they are
      // unsigned, and with 1000 before and 990 after the difference would wrap to a huge number
      // and look like heavy work.
      if (after < before + SettleQuietMicroseconds) break;
    }
  }
  // The plug-ins may have learned new latencies, so the next pass has to work out the delays
  // again.
  Dirty = true;
}

// Unlike the preparation it does not look at SkipPluginProcessing, so an operator whose setting
// changed during the render is switched back too.
void TEngineModularManagerOperatorList::FinishPluginRender() {
  for (TEngineModularOperator* op : Items)
    if (TEngineModularPluginOperator* plugin = AsPlugin(op); plugin != nullptr && plugin->Plugin)
      plugin->Plugin->SetOfflineRendering(false);
}

std::vector<TEngineModularManagerOperatorList::TMissingPlugin> TEngineModularManagerOperatorList::MissingPlugins() const {
  std::vector<TMissingPlugin> missing;
  for (const TEngineModularOperator* op : Items) {
    const TEngineModularPluginOperator* plugin = AsPlugin(op);
    // A MIDI out device has no plug-in to open.
    if (plugin == nullptr || plugin->SkipPluginProcessing || !plugin->Plugin || plugin->Plugin->Active) continue;
    missing.push_back(MissingPluginOf(*plugin));
  }
  return missing;
}

TEngineModularManagerOperatorList::TMissingPlugin TEngineModularManagerOperatorList::MissingPluginOf(
    const TEngineModularPluginOperator& Op) {
  // An operator without a plug-in, or one that left no reason, falls back to the general text
  // below.
  const std::string why = Op.Plugin ? Op.Plugin->OpenFailure : std::string();
  return {Op.PluginDisplayName(), why.empty() ? "no such plug-in in the plug-in folders" : why};
}

std::vector<std::string> TEngineModularManagerOperatorList::TakePluginReports() {
  std::vector<std::string> reports;
  // The exchange empties the warning, so it is reported once and stands ahead of the plug-ins' own
  // reports.
  if (!SettleWarning.empty()) reports.push_back(std::exchange(SettleWarning, {}));
  for (TEngineModularOperator* op : Items)
    if (TEngineModularPluginOperator* plugin = AsPlugin(op); plugin != nullptr && plugin->Plugin)
      for (std::string& report : plugin->Plugin->TakeExternalReports()) reports.push_back(std::move(report));
  return reports;
}

namespace {

// Calls every MIDI out device even after one has returned true, since the calls do the work; the
// result tells whether any of them returned true.
template <typename TCall>
bool ForEachMIDIOut(const std::vector<TEngineModularOperator*>& Items, TCall Call) {
  bool any = false;
  for (TEngineModularOperator* op : Items)
    if (auto* device = dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(op))
      if (Call(*device)) any = true;
  return any;
}

}  // namespace

bool TEngineModularManagerOperatorList::AppendMIDIOut() {
  return ForEachMIDIOut(Items, [](TEngineModularMIDIOutDeviceOperator& d) { return d.AppendMIDIOut(); });
}

bool TEngineModularManagerOperatorList::ProcessMIDIOut(int64_t Time) {
  return ForEachMIDIOut(Items, [Time](TEngineModularMIDIOutDeviceOperator& d) { return d.ProcessMIDIOut(Time); });
}

bool TEngineModularManagerOperatorList::FlushMIDIOut() {
  return ForEachMIDIOut(Items, [](TEngineModularMIDIOutDeviceOperator& d) { return d.FlushMIDIOut(); });
}

bool TEngineModularManagerOperatorList::ResetMIDIOut() {
  return ForEachMIDIOut(Items, [](TEngineModularMIDIOutDeviceOperator& d) { return d.ResetMIDIOut(); });
}

// If two operators had the same number, the first in list order would be found.
TEngineModularPluginOperator* TEngineModularManagerOperatorList::FindPluginOperator(int32_t Number) const {
  for (TEngineModularOperator* op : Items)
    if (TEngineModularPluginOperator* plugin = AsPlugin(op); plugin != nullptr && plugin->PluginNumber == Number)
      return plugin;
  return nullptr;
}

TEnginePlugin* TEngineModularManagerOperatorList::FindPlugin(int32_t Number) const {
  TEngineModularPluginOperator* plugin = FindPluginOperator(Number);
  return plugin != nullptr ? plugin->Plugin.get() : nullptr;
}

TEngineModularPluginOperator* TEngineModularManagerOperatorList::FindPluginClass(const TEnginePlugin* Plugin) const {
  if (Plugin == nullptr) return nullptr;
  for (TEngineModularOperator* op : Items)
    if (TEngineModularPluginOperator* plugin = AsPlugin(op); plugin != nullptr && plugin->Plugin.get() == Plugin)
      return plugin;
  return nullptr;
}

// Gives -1 for a null plug-in or one that no operator in the list holds.
int32_t TEngineModularManagerOperatorList::FindPluginNumber(const TEnginePlugin* Plugin) const {
  const TEngineModularPluginOperator* plugin = FindPluginClass(Plugin);
  return plugin != nullptr ? plugin->PluginNumber : -1;
}

TEngineModularChannelOperator* TEngineModularManagerOperatorList::FindChannelOperator(
    const TEngineChannel* Channel) const {
  if (Channel == nullptr) return nullptr;
  for (TEngineModularOperator* op : Items)
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op); channel != nullptr && channel->Channel == Channel)
      return channel;
  return nullptr;
}

bool TEngineModularManagerOperatorList::HasOPL3VoiceOperator(int32_t Voice) const {
  for (TEngineModularOperator* op : Items)
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op))
      if (channel->ChannelType == 2 && channel->ChannelNumber == Voice) return true;
  return false;
}

// Accepts voices from 0 up to Voices - 1, so with Voices at 0 the answer is false.
bool TEngineModularManagerOperatorList::HasAnyOPL3VoiceOperator(int32_t Voices) const {
  for (TEngineModularOperator* op : Items)
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op))
      if (channel->ChannelType == 2 && channel->ChannelNumber >= 0 && channel->ChannelNumber < Voices) return true;
  return false;
}

// A channel also counts as present when the operator belongs to its parent voice. Operators
// without a channel are skipped; otherwise a channel with no parent would match them, null against
// null.
bool TEngineModularManagerOperatorList::HasChannelOperator(const TEngineChannel* Channel) const {
  if (Channel == nullptr) return false;
  const TEngineChannel* parent = Channel->ParentVoice;
  for (TEngineModularOperator* op : Items)
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op))
      if (channel->Channel != nullptr && (channel->Channel == Channel || channel->Channel == parent)) return true;
  return false;
}

// With a MaxLatency of 500 and blocks of 1024 the ring holds 1524 positions. The sum is made in 64
// bits and cut to 2^30, so it cannot overflow the result, and without latency no ring is wanted.
int32_t TEngineModularManagerOperatorList::InputRingLength() const {
  if (MaxLatency <= 0) return 0;
  // A pass writes up to MaxLatency + BufferSize positions ahead before it reads them.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{MaxLatency} + BufferSize, int64_t{1} << 30));
}

// --- Manager --------------------------------------------------------------------------------------------

TEngineModularManager::TEngineModularManager(void* TrackPointer, bool ResetsPass)
    : TEngineModularManagerOperatorList(TrackPointer), CallerResetsPass(ResetsPass) {
  // Builds the default graph, so a new manager has its final output and master from the start.
  Clear();
}

// Clears here while the object is still a manager. In the base destructor the cast to
// TEngineModularManager gives null, so FinalOut and Master could no longer be reset there.
TEngineModularManager::~TEngineModularManager() { ClearEx(); }

// Replaces the whole graph with a master feeding the final output. The two stand 24 units to
// either side of the origin, the final output on the left, and both are centred vertically.
void TEngineModularManager::Clear() {
  ClearEx();
  auto* finalOut = new TEngineModularFinalOutOperator(Track);
  finalOut->X = -finalOut->Width - 24.0f;
  finalOut->Y = -finalOut->Height / 2.0f;
  Add(finalOut);
  FinalOut = finalOut;
  auto* master = new TEngineModularMasterOperator(Track);
  master->X = 24.0f;
  master->Y = -master->Height / 2.0f;
  Add(master);
  Master = master;
  auto* node = new TEngineModularConnectionOperator(Track);
  node->SetInConnectionOperator(master);
  node->SetOutConnectionOperator(finalOut);
  Add(node);
  // A connection is kept three times: as an output entry of the source, as an input entry of the
  // consumer, and as the wire node both entries refer to. RemoveConnection relies on the node to
  // find the two entries.
  master->Outputs.AddConnection(finalOut, node);
  finalOut->Inputs.AddConnection(master, node);
  Dirty = true;
}

// Points the entries at both ends of a wire back to its node, going by the ends the node itself
// names. Wires with a missing end are left alone, and of two wires joining the same pair the later
// in the list wins.
void TEngineModularManager::FixConnections() {
  for (TEngineModularOperator* op : Items) {
    auto* node = dynamic_cast<TEngineModularConnectionOperator*>(op);
    if (node == nullptr) continue;
    TEngineModularOperator* a = node->GetInConnectionOperator();
    TEngineModularOperator* b = node->GetOutConnectionOperator();
    if (a == nullptr || b == nullptr) continue;
    if (TEngineModularOperatorConnection* entry = a->Outputs.GetItem(a->Outputs.IndexOfOperator(b))) entry->Node = node;
    if (TEngineModularOperatorConnection* entry = b->Inputs.GetItem(b->Inputs.IndexOfOperator(a))) entry->Node = node;
  }
}

// Runs at the start of a pass and does nothing unless something set Dirty. The flag is cleared
// before the work, so a change reported meanwhile leads to another run in the next pass.
void TEngineModularManager::Restructure() {
  if (!Dirty) return;
  Dirty = false;
  // The groups hold pointers from the former graph, perhaps to deleted operators, so they are
  // emptied before ProcessOp fills them again from the final output.
  for (auto& worker : ProcessThreads) worker->Group.clear();
  for (TEngineModularOperator* op : Items) {
    if (op == nullptr) continue;
    op->Visited = false;
    op->Workers.clear();
    op->LocalGroup.clear();
  }
  // Without workers this only marks the final output and lists its inputs.
  int32_t nextFree = 0;
  ProcessOp(FinalOut, nextFree);
  CalculateLatencyDelayChain();
}

bool TEngineModularManager::Process(int32_t Samples) {
  // The sample count is cut to BufferSize, the size the operators were last given.
  Samples = std::clamp(Samples, 0, BufferSize);
  // A render to a file starts or ends, or the setting changed: the latencies are made up anew.
  if (Compensating() != CompensatedWith) Dirty = true;
  Restructure();
  // A manager built with ResetsPass leaves this step to its caller, who then has to call ResetPass
  // before each pass, as the loop below goes by the Pending marks.
  if (!CallerResetsPass) ResetPass(Samples);
  const bool result = FinalOut != nullptr && FinalOut->Process(Samples);
  // Runs the operators still pending after the final output has pulled its inputs, such as a
  // branch that leads nowhere. Their results do not change the return value.
  for (size_t i = 0; i < Items.size(); ++i) {
    TEngineModularOperator* op = Items[i];
    if (op != nullptr && op->Pending) op->Process(Samples);
  }
  return result;
}

// Every operator's input time: its start as a root (the final output, or a sink that leads
// nowhere) is minus its own latency; an operator feeding others takes the smallest of
// (consumer's input time - own latency) over its consumers, the time of its longest path to an
// output. Worked in topological order from the roots, so each operator is settled once and a
// cycle in a damaged graph cannot make it loop.
void TEngineModularManager::ScanLatencyPaths(int64_t& MinStart) {
  // Maps operators to their list positions. Wire nodes are left out, since the entries name the
  // operators at the ends directly, and sourceOf drops entries naming an operator that is not in
  // this list.
  std::unordered_map<const TEngineModularOperator*, size_t> index;
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] != nullptr && !Items[i]->IsWireNode()) index.emplace(Items[i], i);
  auto sourceOf = [&](const TEngineModularOperatorConnection* entry) -> TEngineModularOperator* {
    if (entry == nullptr || entry->Operator == nullptr) return nullptr;
    return index.count(entry->Operator) != 0 ? entry->Operator : nullptr;
  };
  // Counts the input entries that name each operator. An operator connected twice to the same
  // consumer is counted twice, and it is counted down twice below as well.
  std::vector<int32_t> consumers(Items.size(), 0);
  for (const auto& [op, i] : index)
    for (int32_t k = 0; k < op->Inputs.Count(); ++k)
      if (TEngineModularOperator* source = sourceOf(op->Inputs.GetItem(k))) ++consumers[index[source]];
  std::vector<TEngineModularOperator*> ready;
  // The roots are the operators nobody takes input from. In a closed cycle the counts do not reach
  // 0, so its members are not put on the ready list.
  for (size_t i = Items.size(); i-- > 0;) {
    TEngineModularOperator* op = Items[i];
    if (op == nullptr || op->IsWireNode() || consumers[i] != 0) continue;
    op->OnLatencyPath = true;
    op->InputLatency = -op->Latency;
    ready.push_back(op);
  }
  while (!ready.empty()) {
    TEngineModularOperator* op = ready.back();
    ready.pop_back();
    MinStart = std::min(MinStart, op->InputLatency);
    for (int32_t k = 0; k < op->Inputs.Count(); ++k) {
      TEngineModularOperator* source = sourceOf(op->Inputs.GetItem(k));
      if (source == nullptr) continue;
      // The smallest start wins: a source that feeds one consumer at 0 directly and another at
      // -100 has to be ready for the one at -100. The first consumer sets the value whatever it
      // was, as OnLatencyPath is still false then.
      const int64_t start = op->InputLatency - source->Latency;
      if (!source->OnLatencyPath || source->InputLatency > start) source->InputLatency = start;
      source->OnLatencyPath = true;
      // Queued once its last consumer is settled, so its input time is final before it is passed
      // on to its own sources.
      if (--consumers[index[source]] == 0) ready.push_back(source);
    }
  }
}

bool TEngineModularManager::Compensating() const { return EngineConstants::DoPDC || Offline; }

// Each operator's own latency. The host's block delay in front of an external plug-in is always
// compensated, so that a plug-in path stays in time with a dry one; what plug-ins report and the
// manual latencies count with delay compensation on (the setting or "-pdc" live, always in a
// render to a file).
int64_t TEngineModularManager::OwnLatency(const TEngineModularOperator& Op) const {
  constexpr int64_t largest = std::numeric_limits<int32_t>::max();
  const TEngineModularPluginOperator* plugin = AsPlugin(&Op);
  const TEnginePlugin* slot = plugin != nullptr ? plugin->Plugin.get() : nullptr;
  // With compensation off, the host's block delay is the one latency left; a manual latency does
  // not count here either.
  if (!Compensating()) return slot != nullptr ? std::clamp<int64_t>(slot->HostLatency(), 0, largest) : 0;
  // A manual latency replaces what the plug-in reports, and a negative one counts as none.
  if (Op.HasManualLatency) {
    if (Op.ManualLatency < 0) return 0;
    // Signed 64-bit product; values beyond it are cut to the largest latency.
    const __int128 product = static_cast<__int128>(SampleRate) * Op.ManualLatency / 1000;
    return static_cast<int64_t>(std::min<__int128>(product >> 32, largest));
  }
  return slot != nullptr ? std::clamp<int64_t>(slot->Latency, 0, largest) : 0;
}

// Turns the operators' own latencies into input and output times on one shared scale, from which
// the delay rings follow. Process compares CompensatedWith with the current setting to notice when
// this has to be done again.
void TEngineModularManager::CalculateLatencyDelayChain() {
  CompensatedWith = Compensating();
  bool delayed = false;
  for (TEngineModularOperator* op : Items) {
    if (op == nullptr) continue;
    op->OnLatencyPath = false;
    op->InputLatency = op->OutputLatency = 0;
    op->Latency = OwnLatency(*op);
    delayed = delayed || op->Latency != 0;
  }
  int64_t largestCompensation = 0;
  // If no operator has a latency, the times stay 0 and the scan is left out.
  if (delayed) {
    int64_t minStart = 0;
    ScanLatencyPaths(minStart);
    // Moves the times so that the earliest start becomes 0. Take a channel feeding the master
    // directly and through a plug-in of 100 samples, with no other latency: the scan gives channel
    // and plug-in -100, master and final output 0. The shift of 100 makes that 0 and 100. The
    // plug-in's output time is then 100, while the channel's is 0, so the master delays the direct
    // path by 100.
    const int64_t shift = std::max<int64_t>((FinalOut != nullptr ? FinalOut->Latency : 0) - minStart, 0);
    for (TEngineModularOperator* op : Items) {
      if (op == nullptr || !op->OnLatencyPath) continue;
      op->InputLatency += shift;
      op->OutputLatency = op->InputLatency + op->Latency;
      largestCompensation = std::max(largestCompensation, op->InputLatency);
    }
  }
  if (largestCompensation > MaxCompensation) {
    EngineUtils::AddLog("Modular graph: latencies beyond " + std::to_string(MaxCompensation) +
                        " samples, played without compensation");
  }
  // The limit is tested on the 64-bit value before it is narrowed to 32 bits.
  if (largestCompensation <= MaxCompensation) {
    MixerLatency = largestCompensation;
    MaxLatency = static_cast<int32_t>(largestCompensation);
  } else {
    MaxLatency = 0;
    // Latency is cleared along with the times, so the ring tests below find no difference and no
    // operator asks for a ring.
    for (TEngineModularOperator* op : Items) {
      if (op == nullptr) continue;
      op->OnLatencyPath = false;
      op->InputLatency = op->OutputLatency = op->Latency = 0;
    }
    MixerLatency = 0;
  }
  // Rings only where a delay happens, so that an unused ring costs nothing.
  for (TEngineModularOperator* op : Items) {
    if (op == nullptr || op->IsWireNode()) continue;
    const TEngineModularKind kind = op->Kind();
    // Looks at the operator's output time, worked out as input time plus own latency, and applies
    // to master and channel operators alone.
    op->NeedsOutputRing = (kind == emkMaster || kind == emkChannel) && op->InputLatency + op->Latency != 0;
    op->NeedsInputRing = false;
    for (int32_t i = 0; i < op->Inputs.Count(); ++i) {
      const TEngineModularOperatorConnection* entry = op->Inputs.GetItem(i);
      // The difference is the delay this input needs to line up with the slowest one. One input
      // that arrives early is enough to need the ring; in the example above it is the channel's,
      // with 100 - 0.
      if (entry != nullptr && entry->Operator != nullptr && op->InputLatency - entry->Operator->OutputLatency >= 1)
        op->NeedsInputRing = true;
    }
    // Both sizes are set for operators that need no ring too, since an earlier calculation may
    // have given them one.
    op->SetOutputDelayBufferSize(op->WantedOutputRing(), op->Channels);
    op->SetInputDelayBufferSize(op->WantedInputRing(), op->Channels);
  }
  // A worker may serve any operator: its ring has the length of every input ring.
  for (auto& worker : ProcessThreads) worker->SetInputDelayBufferSize(InputRingLength(), worker->Channels);
}
