#include "LumoThreadSafeQueue.h"

#include "LumoMath.h"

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

void StorePointer(void*& p, void* v) { __atomic_store_n(&p, v, __ATOMIC_RELEASE); }

}  // namespace

TLumoThreadSafeQueue::TLumoThreadSafeQueue(TLumoInt32 ItemSize, bool CacheLineAligned)
    : ItemSize(ItemSize), NodeSize(NodeSizeFor(ItemSize, CacheLineAligned)), CacheLineAligned(CacheLineAligned) {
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
  // Nothing is left retired once every operation has ended, but free whatever might be.
  FreeChain(Retired);
  Retired = nullptr;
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
  EnterOperation();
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
  LeaveOperation();
}

bool TLumoThreadSafeQueue::Dequeue(void* Item) {
  EnterOperation();
  struct Leave {
    TLumoThreadSafeQueue* queue;
    ~Leave() { queue->LeaveOperation(); }
  } leave{this};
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
    Retire(headNode);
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

void TLumoThreadSafeQueue::EnterOperation() { __atomic_add_fetch(&Active, 1, __ATOMIC_SEQ_CST); }

void TLumoThreadSafeQueue::LeaveOperation() {
  // Take the retired nodes before counting out: each was unreachable before it was retired, so
  // if no other thread is inside at the count-out, none can still hold one of them.
  Node* taken = nullptr;
  if (__atomic_load_n(&Retired, __ATOMIC_SEQ_CST) != nullptr)
    taken = __atomic_exchange_n(&Retired, static_cast<Node*>(nullptr), __ATOMIC_SEQ_CST);
  if (__atomic_sub_fetch(&Active, 1, __ATOMIC_SEQ_CST) == 0) {
    FreeChain(taken);
    return;
  }
  if (taken == nullptr) return;
  Node* last = taken;
  while (Node* next = static_cast<Node*>(LoadPointer(last->Previous.PointerValue))) last = next;
  Node* top = __atomic_load_n(&Retired, __ATOMIC_SEQ_CST);
  do {
    StorePointer(last->Previous.PointerValue, top);
  } while (!__atomic_compare_exchange_n(&Retired, &top, taken, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
}

void TLumoThreadSafeQueue::Retire(Node* node) {
  Node* top = __atomic_load_n(&Retired, __ATOMIC_SEQ_CST);
  do {
    StorePointer(node->Previous.PointerValue, top);
  } while (!__atomic_compare_exchange_n(&Retired, &top, node, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
}

void TLumoThreadSafeQueue::FreeChain(Node* chain) {
  while (chain != nullptr) {
    Node* next = static_cast<Node*>(LoadPointer(chain->Previous.PointerValue));
    TLumoMemory::FreeAlignedMemory(chain);
    chain = next;
  }
}
