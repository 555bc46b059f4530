#include "KavoUtils/Lumo/LumoThreadSafeQueue.h"

#include "KavoUtils/Lumo/LumoMath.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace {

constexpr TLumoInt32 MaximumNodeSize = 0x40000000;

TLumoInt32 NodeSizeFor(TLumoInt32 itemSize, bool cacheLineAligned) {
  if (itemSize < 0 || itemSize > MaximumNodeSize - 32)
    throw std::invalid_argument("TLumoThreadSafeQueue: item size out of range");
  const TLumoInt32 least = cacheLineAligned ? 64 : 16;
  const TLumoInt32 size = itemSize + 32 > least ? itemSize + 32 : least;
  return static_cast<TLumoInt32>(TLumoMath::RoundUpToPowerOfTwo32(static_cast<TLumoUInt32>(size)));
}

void* LoadPointer(void* const& p) { return __atomic_load_n(&p, __ATOMIC_ACQUIRE); }

}  // namespace

TLumoThreadSafeQueue::TLumoThreadSafeQueue(TLumoInt32 ItemSize, bool CacheLineAligned)
    : ItemSize(ItemSize),
      NodeSize(NodeSizeFor(ItemSize, CacheLineAligned)),
      CacheLineAligned(CacheLineAligned),
      Reclaimer(offsetof(TLumoThreadSafeQueueNode, Previous) + offsetof(TLumoTaggedPointer, PointerValue)) {
  try {
    Head = TLumoMemory::Allocate<TLumoTaggedPointer>(sizeof(TLumoTaggedPointer), 64);
    Tail = TLumoMemory::Allocate<TLumoTaggedPointer>(sizeof(TLumoTaggedPointer), 64);
    StartWithNewDummy();
  } catch (...) {
    TLumoMemory::FreeAlignedMemory(Tail);
    TLumoMemory::FreeAlignedMemory(Head);
    throw;
  }
}

TLumoThreadSafeQueue::~TLumoThreadSafeQueue() {
  DrainAndFreeNodes();
  TLumoMemory::FreeAlignedMemory(Tail);
  TLumoMemory::FreeAlignedMemory(Head);
}

void TLumoThreadSafeQueue::InitializeItem(void*) {}

void TLumoThreadSafeQueue::FinalizeItem(void*) {}

void TLumoThreadSafeQueue::CopyItem(const void* Source, void* Destination) {
  if (ItemSize > 0) std::memmove(Destination, Source, static_cast<size_t>(ItemSize));
}

TLumoThreadSafeQueueNode* TLumoThreadSafeQueue::AllocateNode(TLumoInt32 Alignment) const {
  return TLumoMemory::Allocate<Node>(NodeSize, Alignment);  // zero-filled: both links (nil, 0)
}

void TLumoThreadSafeQueue::StartWithNewDummy() {
  Node* dummy = AllocateNode(64);
  *Head = {dummy, 0};
  *Tail = {dummy, 0};
  InitializeItem(dummy->Data());
}

void TLumoThreadSafeQueue::Clear() {
  DrainAndFreeNodes();
  StartWithNewDummy();
}

void TLumoThreadSafeQueue::DrainAndFreeNodes() {
  void* buffer = nullptr;
  TLumoMemory::AllocateAlignedMemory(buffer, ItemSize, 16);
  struct FreeBuffer {
    void* p;
    ~FreeBuffer() { TLumoMemory::FreeAlignedMemory(p); }
  } freeBuffer{buffer};
  InitializeItem(buffer);
  while (Dequeue(buffer)) FinalizeItem(buffer);
  if (Node* dummy = static_cast<Node*>(Tail->PointerValue)) {
    FinalizeItem(dummy->Data());
    TLumoMemory::FreeAlignedMemory(dummy);
    *Head = {};
    *Tail = {};
  }
  Reclaimer.FreeRetired();
}

bool TLumoThreadSafeQueue::IsEmpty() const {
  return LoadPointer(Head->PointerValue) == LoadPointer(Tail->PointerValue);
}

TLumoTaggedPointer TLumoThreadSafeQueue::GetHead() const { return LumoReadTagged(*Head); }

TLumoTaggedPointer TLumoThreadSafeQueue::GetTail() const { return LumoReadTagged(*Tail); }

void TLumoThreadSafeQueue::Enqueue(const void* Item) {
  Node* node = AllocateNode(CacheLineAligned ? 64 : 16);
  try {
    InitializeItem(node->Data());
    CopyItem(Item, node->Data());
  } catch (...) {
    TLumoMemory::FreeAlignedMemory(node);
    throw;
  }
  TLumoNodeReclaimer::Scope inside(Reclaimer);
  TLumoTaggedPointer tail = LumoReadTagged(*Tail);
  for (;;) {
    // The node is not yet published: nobody else reads its links before the exchange.
    node->Previous = {tail.PointerValue, tail.TagValue + 1};
    const TLumoTaggedPointer found = LumoCompareExchangeTagged(*Tail, {node, tail.TagValue + 1}, tail);
    if (found == tail) break;
    tail = found;
  }
  // The old tail may have been dequeued past and retired meanwhile (a repair linked it): it is
  // still allocated while this operation is inside, and a late link there is never read.
  LumoWriteTagged(static_cast<Node*>(tail.PointerValue)->Next, {node, tail.TagValue});
}

bool TLumoThreadSafeQueue::Dequeue(void* Item) {
  TLumoNodeReclaimer::Scope inside(Reclaimer);
  for (;;) {
    const TLumoTaggedPointer head = LumoReadTagged(*Head);
    const TLumoTaggedPointer tail = LumoReadTagged(*Tail);
    Node* const headNode = static_cast<Node*>(head.PointerValue);
    const TLumoTaggedPointer first = LumoReadTagged(headNode->Next);
    if (!(LumoReadTagged(*Head) == head)) continue;
    if (head == tail) return false;
    // The producer of the first node has won the tail exchange but not yet written the link.
    if (first.PointerValue == nullptr) continue;
    if (first.TagValue != head.TagValue) {
      RepairNextLinks(head, tail);
      continue;
    }
    if (!(LumoCompareExchangeTagged(*Head, {first.PointerValue, head.TagValue + 1}, head) == head)) continue;
    void* const data = static_cast<Node*>(first.PointerValue)->Data();
    CopyItem(data, Item);
    FinalizeItem(data);
    Reclaimer.Retire(headNode);
    return true;
  }
}

// Rebuilds the Next links from the tail back to the head through the Previous links, which are
// written before a node is published and never change while it is in the queue.
void TLumoThreadSafeQueue::RepairNextLinks(const TLumoTaggedPointer& head, const TLumoTaggedPointer& tail) {
  TLumoTaggedPointer cur = tail;
  while (cur.TagValue > head.TagValue && LumoReadTagged(*Head) == head) {
    void* const prev = LoadPointer(static_cast<Node*>(cur.PointerValue)->Previous.PointerValue);
    if (prev == nullptr) break;
    LumoWriteTagged(static_cast<Node*>(prev)->Next, {cur.PointerValue, cur.TagValue - 1});
    cur = {prev, cur.TagValue - 1};
  }
}
