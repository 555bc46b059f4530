#pragma once
// A lock-free first-in first-out queue of fixed-size items for many producers and many consumers
// (the optimistic doubly linked queue of Ladan-Mozes and Shavit). Each item is copied into a node
// of the queue's own. The front node is always a dummy whose storage holds no live item; a
// successful dequeue makes the first real node the new dummy.
//
// Node reclamation: a dequeuer retires the old dummy instead of freeing it, since other threads
// may still read its links, write a late link into it, or copy the item out of its successor.
// Retired nodes are freed once no operation that might have seen them is running
// (TLumoNodeReclaimer); they are chained through Previous.PointerValue, which no thread writes
// after a node is published.
//
// Items go through three virtual operations so that subclasses can store items that need more
// than a byte copy. C++ calls no override from a constructor or destructor: the first dummy's
// storage is zero-filled for the subclass, and a subclass whose items own something calls Clear()
// in its own destructor so that its FinalizeItem sees the items left.

#include "KavoUtils/Lumo/LumoAtomic.h"
#include "KavoUtils/Lumo/LumoNodeReclaimer.h"

struct TLumoThreadSafeQueueNode {
  // The node enqueued directly after this one, tagged with the head tag under which this node is
  // the dummy; (nil, 0) while it has no successor.
  TLumoTaggedPointer Next;
  // The node enqueued directly before this one, tagged with this node's enqueue number.
  TLumoTaggedPointer Previous;

  // The item storage follows the two links.
  void* Data() { return reinterpret_cast<unsigned char*>(this) + sizeof(TLumoThreadSafeQueueNode); }
};

static_assert(sizeof(TLumoThreadSafeQueueNode) == 32);

class TLumoThreadSafeQueue {
public:
  // ItemSize from 0 to 2^30 - 32 bytes (std::invalid_argument outside). Nodes are ItemSize + 32
  // bytes rounded up to a power of two, at least 16 (at least 64 and 64-byte aligned with
  // CacheLineAligned).
  TLumoThreadSafeQueue(TLumoInt32 ItemSize, bool CacheLineAligned);
  TLumoThreadSafeQueue(const TLumoThreadSafeQueue&) = delete;
  TLumoThreadSafeQueue& operator=(const TLumoThreadSafeQueue&) = delete;
  virtual ~TLumoThreadSafeQueue();

  // Drains and finalizes every item and starts again with a fresh dummy and tags 0. Not safe while
  // other threads use the queue.
  void Clear();
  // A snapshot: Head and Tail point at the same node.
  bool IsEmpty() const;
  // Appends a copy of the ItemSize bytes at Item; the queue is never full.
  void Enqueue(const void* Item);
  // Moves the front item into Item and returns true; false, leaving Item untouched, when empty.
  bool Dequeue(void* Item);

  virtual void InitializeItem(void* Item);
  // Must accept storage that it has finalized already (a dummy's).
  virtual void FinalizeItem(void* Item);
  virtual void CopyItem(const void* Source, void* Destination);

  TLumoInt32 GetItemSize() const { return ItemSize; }
  TLumoInt32 GetNodeSize() const { return NodeSize; }
  bool IsCacheLineAligned() const { return CacheLineAligned; }
  // Pointer and tag of the front dummy and of the last node (tags: dequeues and enqueues so far).
  TLumoTaggedPointer GetHead() const;
  TLumoTaggedPointer GetTail() const;

private:
  using Node = TLumoThreadSafeQueueNode;

  Node* AllocateNode(TLumoInt32 Alignment) const;
  void StartWithNewDummy();
  void DrainAndFreeNodes();
  void RepairNextLinks(const TLumoTaggedPointer& head, const TLumoTaggedPointer& tail);

  TLumoTaggedPointer* Head = nullptr;  // its own 64-byte cache line
  TLumoTaggedPointer* Tail = nullptr;  // its own 64-byte cache line
  const TLumoInt32 ItemSize;
  const TLumoInt32 NodeSize;
  const bool CacheLineAligned;

  TLumoNodeReclaimer Reclaimer;
};
