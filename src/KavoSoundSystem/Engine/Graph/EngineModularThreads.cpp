// Worker threads of the routing graph: the worker's job loop, and the restructure's assignment of
// workers and inputs to operators with several inputs.

#include <algorithm>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginExternal.h"

// --- Worker ----------------------------------------------------------------------------------------

TEngineModularProcessThread::TEngineModularProcessThread(TEngineModularManagerOperatorList* ListOwner)
    : TEngineThread(true),
      StartSemaphore(EngineThread::SemaphoreInit()),
      DoneSemaphore(EngineThread::SemaphoreInit()),
      Owner(ListOwner) {}

// The loop in Execute waits on one semaphore and posts the other, so the thread has to be stopped
// before they are destroyed here; StopWorkers does this before it clears its list.
TEngineModularProcessThread::~TEngineModularProcessThread() {
  Delay.SetSize(0, 0);
  Buffers.Release();
  EngineThread::SemaphoreDestroy(StartSemaphore);
  EngineThread::SemaphoreDestroy(DoneSemaphore);
}

// One post of StartSemaphore runs one job, answered by one post of DoneSemaphore. The loop takes
// no lock, so the job's fields (Samples, Group, the Target values) must be set before the start
// post, and the results read after the done post.
void TEngineModularProcessThread::Execute() {
  // Without its semaphores a wait would return at once and the loop would spin on stale jobs.
  if (!Usable()) return;
  // Plug-ins of the group run on this thread.
  MaskFloatingPointExceptions();
  while (true) {
    EngineThread::SemaphoreWait(StartSemaphore);
    // Termination is tested after a wake-up, so setting the flag is not enough: StartSemaphore
    // must be posted too. DoneSemaphore is still posted on the way out, so that a thread waiting
    // for the job is not left hanging.
    if (Terminated()) {
      EngineThread::SemaphorePost(DoneSemaphore);
      return;
    }
    DoIt();
    EngineThread::SemaphorePost(DoneSemaphore);
  }
}

// Runs the group's operators one after another and sums their outputs into two places: Buffers for
// sources that need no delay, the Delay ring for those that do. Written and DelayUsed tell which
// of the two holds samples of this job; with the flag false the contents are left over from an
// earlier one.
void TEngineModularProcessThread::DoIt() {
  DelayUsed = false;
  Written = false;
  if (Buffers.Empty()) return;
  for (TEngineModularOperator* source : Group) {
    if (source == nullptr) continue;
    source->Process(Samples);
    // Sources that arrive early are held back until they line up with the latest one. With a
    // target latency of 256 and a source latency of 64 the source is delayed by 192 samples; at
    // 256 the delay is 0 and it takes the direct path.
    const int64_t delay = TargetInputLatency - source->OutputLatency;
    const int32_t channels = std::min(source->Buffers.ChannelCount(), Buffers.ChannelCount());
    const int32_t n = std::min({Samples, source->BufferSize, BufferSize});
    if (delay <= 0) {
      for (int32_t c = 0; c < channels; ++c) {
        // The first undelayed source is copied over the previous job's samples and the following
        // ones are added to it.
        if (Written)
          DoMix(source->Buffers.Channel(c), Buffers.Channel(c), n);
        else
          DoCopy(source->Buffers.Channel(c), Buffers.Channel(c), n);
      }
      Written = true;
      continue;
    }
    // The ring has the owner's input ring length, so the operator's mask addresses it.
    if (Delay.Size == 0 || Delay.Size <= TargetDelayMask) continue;
    // The ring is cleared on the first delayed source of a job, because the loop below adds to it.
    // A job without delayed sources skips that cost.
    if (!DelayUsed) {
      Delay.Buffers.Zero(Delay.Size);
      DelayUsed = true;
    }
    const int32_t ringChannels = std::min(source->Buffers.ChannelCount(), Delay.Buffers.ChannelCount());
    const int32_t m = std::min(Samples, source->BufferSize);
    // The mask wraps the write position, which needs a ring length that is a power of two. With
    // mask 1023, position 1000 and delay 100, sample 0 lands at 1100 & 1023 = 76. The size check
    // above keeps the largest index, the mask itself, inside the ring.
    for (int32_t c = 0; c < ringChannels; ++c) {
      const float* in = source->Buffers.Channel(c);
      float* data = Delay.Buffers.Channel(c);
      for (int32_t j = 0; j < m; ++j)
        data[(TargetDelayPosition + j + static_cast<int32_t>(delay)) & TargetDelayMask] += in[j];
    }
  }
}

// The ring takes its length from the owner, since DoIt addresses it with the operator's mask.
// Without an owner the length asked for is 0, and DoIt passes over delayed sources when the ring
// is empty.
void TEngineModularProcessThread::SetBufferSize(int32_t Size, int32_t ChannelCount) {
  if (Size == BufferSize && ChannelCount == Channels) return;
  BufferSize = std::max(Size, 0);
  Channels = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(TChannelBuffers().size()));
  Buffers.Allocate(BufferSize, Channels);
  SetInputDelayBufferSize(Owner != nullptr ? Owner->InputRingLength() : 0, Channels);
}

// Adds to Target instead of replacing it, so Target must already hold valid samples. Written is
// not tested here; the caller has to do that, or samples of an earlier job are mixed in.
void TEngineModularProcessThread::MixTo(TEngineModularBuffers& Target, int32_t Count, int32_t JobSamples) {
  const int32_t channels = std::min({Channels, Count, Buffers.ChannelCount(), Target.ChannelCount()});
  const int32_t n = std::min(JobSamples, BufferSize);
  for (int32_t c = 0; c < channels; ++c) DoMix(Buffers.Channel(c), Target.Channel(c), n);
}

// Both rings are added index by index from 0, with no position of their own, because DoIt has
// already written at the operator's TargetDelayPosition. This works as long as both rings share
// the same length and mask. DelayUsed is left for the caller to test.
void TEngineModularProcessThread::MixDelayBufferTo(TEngineModularDelayRing& Target, int32_t Count, int32_t Length) {
  const int32_t channels = std::min({Channels, Count, Delay.Buffers.ChannelCount(), Target.Buffers.ChannelCount()});
  const int32_t n = std::min({Length, Delay.Size, Target.Size});
  for (int32_t c = 0; c < channels; ++c) DoMix(Delay.Buffers.Channel(c), Target.Buffers.Channel(c), n);
}

// --- Assignment -----------------------------------------------------------------------------------

void TEngineModularManagerOperatorList::ClearCounted() {
  for (TEngineModularOperator* op : Items)
    if (op != nullptr) op->Counted = false;
}

// Weighs an operator by its upstream graph, itself included. One that is already marked returns 1
// without descending, which ends feedback loops but counts a shared operator once per connection:
// X fed by A and B, both fed by C, gives 1 + 2 + 2 = 5 for four operators. ClearCounted must run
// first.
int32_t TEngineModularManagerOperatorList::OpOpCount(TEngineModularOperator* X) {
  if (X->Counted) return 1;
  X->Counted = true;
  int32_t count = 1;
  for (int32_t i = 0; i < X->Inputs.Count(); ++i) {
    const TEngineModularOperatorConnection* entry = X->Inputs.GetItem(i);
    if (entry != nullptr && entry->Operator != nullptr) count += OpOpCount(entry->Operator);
  }
  return count;
}

// Collects the operators upstream of X with an explicit stack. Marked operators are not expanded
// again, so loops end, but they are listed once per connection: A and B both fed by C yield C
// twice. X itself appears only when a loop leads back to it. The Counted marks are overwritten.
std::vector<TEngineModularOperator*> TEngineModularManagerOperatorList::GetOpList(TEngineModularOperator* X) {
  ClearCounted();
  std::vector<TEngineModularOperator*> list;
  std::vector<TEngineModularOperator*> stack{X};
  X->Counted = true;
  while (!stack.empty()) {
    TEngineModularOperator* op = stack.back();
    stack.pop_back();
    for (int32_t i = 0; i < op->Inputs.Count(); ++i) {
      const TEngineModularOperatorConnection* entry = op->Inputs.GetItem(i);
      TEngineModularOperator* source = entry != nullptr ? entry->Operator : nullptr;
      if (source == nullptr) continue;
      list.push_back(source);
      if (!source->Counted) {
        source->Counted = true;
        stack.push_back(source);
      }
    }
  }
  return list;
}

// True when one operator lies upstream of the other or both share an upstream operator. Both lists
// are sorted because binary_search and set_intersection require it; duplicates do no harm, as the
// question is just whether something matches.
bool TEngineModularManagerOperatorList::HasDependencies(TEngineModularOperator* A, TEngineModularOperator* B) {
  std::vector<TEngineModularOperator*> above = GetOpList(A);
  std::vector<TEngineModularOperator*> aboveB = GetOpList(B);
  std::sort(above.begin(), above.end());
  std::sort(aboveB.begin(), aboveB.end());
  if (std::binary_search(above.begin(), above.end(), B) || std::binary_search(aboveB.begin(), aboveB.end(), A))
    return true;
  std::vector<TEngineModularOperator*> common;
  std::set_intersection(above.begin(), above.end(), aboveB.begin(), aboveB.end(), std::back_inserter(common));
  return !common.empty();
}

// Returns 0 for the local group, k + 1 for worker k and -1 for no relation; the first match wins.
// Worker groups run on other threads, so inputs that share upstream operators are kept together
// instead of processing those from two threads.
int32_t TEngineModularManagerOperatorList::DependenciesToIndex(TEngineModularOperator* Op, TEngineModularOperator* X) {
  auto dependsOnGroup = [&](const std::vector<TEngineModularOperator*>& group) {
    for (TEngineModularOperator* other : group)
      if (other != nullptr && other != X && HasDependencies(X, other)) return true;
    return false;
  };
  if (dependsOnGroup(Op->LocalGroup)) return 0;
  for (size_t k = 0; k < Op->Workers.size(); ++k)
    if (dependsOnGroup(Op->Workers[k]->Group)) return static_cast<int32_t>(k + 1);
  return -1;
}

namespace {

// The next unassigned input: the first with the largest upstream count; when every count left is
// 0, the last of them. -1 when all are assigned.
int32_t ChooseInput(TEngineModularOperator* Op) {
  int32_t choice = -1;
  int32_t best = 0;
  for (int32_t i = 0; i < Op->Inputs.Count(); ++i) {
    const TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(i);
    if (entry == nullptr || entry->Assigned) continue;
    const int32_t count = entry->Operator != nullptr ? entry->Operator->UpstreamCount : 0;
    // While best is 0 the next count is accepted whatever it is, and ties keep the earlier input.
    // Counts 0, 3, 3, 5 move the choice from input 0 to 1 and then to 3.
    if (best == 0 || count > best) {
      choice = i;
      best = count;
    }
  }
  return choice;
}

void ClearAssigned(TEngineModularOperator* Op) {
  for (int32_t i = 0; i < Op->Inputs.Count(); ++i)
    if (TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(i)) entry->Assigned = false;
}

}  // namespace

// Works upstream from Op by recursion. NextFree is the index of the next unused worker and is
// shared by the whole recursion. Visited stops loops and repeated visits, and is not reset here,
// so it must be clear before a new pass.
void TEngineModularManagerOperatorList::ProcessOp(TEngineModularOperator* Op, int32_t& NextFree) {
  if (Op == nullptr || Op->Visited) return;
  Op->Visited = true;
  int32_t inputs = 0;
  for (int32_t i = 0; i < Op->Inputs.Count(); ++i) {
    const TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(i);
    if (entry == nullptr || entry->Operator == nullptr) continue;
    // The marks are cleared per input so that an operator shared by two inputs weighs fully in
    // both counts.
    ClearCounted();
    entry->Operator->UpstreamCount = OpOpCount(entry->Operator);
    ++inputs;
  }
  Op->Workers.clear();
  Op->LocalGroup.clear();
  const int32_t workerCount = static_cast<int32_t>(ProcessThreads.size());

  // Four inputs with two workers free take both, leaving three groups with the local one. With a
  // single input, or no worker left, the inputs go to the local group.
  if (inputs > 1 && NextFree < workerCount) {
    // One worker per input beyond the first, as long as workers are free.
    for (int32_t n = inputs; n > 1 && NextFree < workerCount; --n) {
      TEngineModularProcessThread* worker = ProcessThreads[static_cast<size_t>(NextFree)].get();
      worker->Group.clear();
      Op->Workers.push_back(worker);
      ++NextFree;
    }
    ClearAssigned(Op);
    // Round robin over the local group and the workers, largest upstream first; an input that
    // shares upstream operators with a group already holding one joins that group.
    size_t slot = 0;
    for (int32_t index = ChooseInput(Op); index >= 0; index = ChooseInput(Op)) {
      TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(index);
      // Marked before the null test, otherwise ChooseInput would keep returning an input without
      // operator and the loop would not end.
      entry->Assigned = true;
      TEngineModularOperator* source = entry->Operator;
      if (source == nullptr) continue;
      const int32_t group = DependenciesToIndex(Op, source);
      if (group == 0) {
        Op->LocalGroup.push_back(source);
      } else if (group > 0) {
        Op->Workers[static_cast<size_t>(group - 1)]->Group.push_back(source);
      } else {
        if (slot == 0)
          Op->LocalGroup.push_back(source);
        else
          Op->Workers[slot - 1]->Group.push_back(source);
        // Slot 0 is the local group and slot k is worker k - 1; with two workers the order is 0,
        // 1, 2, 0. Inputs that joined a related group do not advance it.
        slot = slot + 1 > Op->Workers.size() ? 0 : slot + 1;
      }
    }
    // Related inputs may leave workers without a group. Slots fill in ascending order, so the idle
    // workers are the last ones taken and NextFree can be stepped back over them for deeper
    // operators.
    std::erase_if(Op->Workers, [](const TEngineModularProcessThread* worker) { return worker->Group.empty(); });
    while (NextFree > 0 && ProcessThreads[static_cast<size_t>(NextFree - 1)]->Group.empty()) --NextFree;
    for (int32_t i = 0; i < Op->Inputs.Count(); ++i) {
      const TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(i);
      if (entry != nullptr && !entry->Assigned && entry->Operator != nullptr) Op->LocalGroup.push_back(entry->Operator);
    }
  } else {
    for (int32_t i = 0; i < Op->Inputs.Count(); ++i) {
      const TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(i);
      if (entry != nullptr && entry->Operator != nullptr) Op->LocalGroup.push_back(entry->Operator);
    }
  }

  // Deeper operators get workers while any are left; beyond that they pull their inputs themselves.
  ClearAssigned(Op);
  while (NextFree < workerCount) {
    const int32_t index = ChooseInput(Op);
    if (index < 0) break;
    TEngineModularOperatorConnection* entry = Op->Inputs.GetItem(index);
    entry->Assigned = true;
    ProcessOp(entry->Operator, NextFree);
  }
}

// The flag has to be set before the post, or the woken worker would run another job and wait
// again. Operators keep raw pointers to these threads in Workers, so those lists must be rebuilt
// before they are used after the clear.
void TEngineModularManagerOperatorList::StopWorkers() {
  for (auto& worker : ProcessThreads) {
    worker->Terminate();
    EngineThread::SemaphorePost(worker->StartSemaphore);
    worker->HardTerminate();
  }
  ProcessThreads.clear();
}
