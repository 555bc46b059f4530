#pragma once
// A lock-free last-in first-out stack of caller-owned entries (a Treiber stack with a tag): each
// entry is linked through its first pointer-sized word, and the top is a tagged pointer changed
// only by the 128-bit compare-exchange, so a stale top fails its exchange even when the same entry
// is back on top.
//
// Entries must stay readable while any thread may still pop them: a popper reads the link word of
// the entry it saw on top before its exchange tells it whether that entry was still there. Keep
// entries in storage that outlives the stack's use (a pool), never free one that another thread
// may be popping. The stack reads and writes link words atomically, so an entry that is reused
// while a stale popper reads it is no data race.

#include "KavoUtils/Lumo/LumoAtomic.h"

using PLumoThreadSafeStackEntry = void*;

class TLumoThreadSafeStack {
public:
  TLumoThreadSafeStack();
  TLumoThreadSafeStack(const TLumoThreadSafeStack&) = delete;
  TLumoThreadSafeStack& operator=(const TLumoThreadSafeStack&) = delete;
  // Entries still on the stack are not touched.
  virtual ~TLumoThreadSafeStack();

  // Forgets every entry (not safe while other threads use the stack).
  void Clear();
  // A snapshot.
  bool IsEmpty() const;
  // Links Entry on top; returns the entry that was on top before (nullptr when empty).
  PLumoThreadSafeStackEntry Push(PLumoThreadSafeStackEntry Entry);
  // Unlinks and returns the top entry; nullptr when empty.
  PLumoThreadSafeStackEntry Pop();

  // The current top (pointer and tag), for inspection.
  TLumoTaggedPointer GetHead() const;

private:
  TLumoTaggedPointer* Head;  // its own 64-byte cache line
};

// The link word of an entry, read and written atomically.
inline PLumoThreadSafeStackEntry LumoStackLink(PLumoThreadSafeStackEntry Entry) {
  return __atomic_load_n(static_cast<void**>(Entry), __ATOMIC_ACQUIRE);
}
inline void LumoSetStackLink(PLumoThreadSafeStackEntry Entry, PLumoThreadSafeStackEntry Next) {
  __atomic_store_n(static_cast<void**>(Entry), Next, __ATOMIC_RELEASE);
}
