#pragma once
// Deferred freeing for the lock-free containers: a node that has been unlinked may still be read
// (or, in the queue, have a stale link written into it) by threads whose operation began before
// the unlinking. Each container operation counts itself in (Enter) and out (Leave); unlinked nodes
// are retired, and the thread that counts out last frees the nodes it took before counting out.
// Since a retired node is unreachable for every operation that begins after its retirement, none
// of them can hold it once all operations that were running at that take have ended.
//
// Retired nodes are chained through one pointer-sized word inside each node (at LinkOffset), which
// the container must never write through a stale pointer. Under unbroken overlapping traffic the
// retired nodes wait for the next moment in which no operation is running.

#include "KavoUtils/Lumo/LumoAtomic.h"

#include <cstddef>

class TLumoNodeReclaimer {
public:
  using TFreeRoutine = void (*)(void* Node);

  explicit TLumoNodeReclaimer(size_t LinkOffset, TFreeRoutine FreeRoutine = TLumoMemory::FreeAlignedMemory)
      : LinkOffset(LinkOffset), FreeRoutine(FreeRoutine) {}
  TLumoNodeReclaimer(const TLumoNodeReclaimer&) = delete;
  TLumoNodeReclaimer& operator=(const TLumoNodeReclaimer&) = delete;
  // Frees what is still retired; no operation may be running.
  ~TLumoNodeReclaimer() { FreeRetired(); }

  void Enter() { __atomic_add_fetch(&Active, 1, __ATOMIC_SEQ_CST); }
  void Leave();
  // Node is unlinked: no operation that begins from now on can reach it.
  void Retire(void* Node);
  // Frees every retired node at once; only while no operation is running.
  void FreeRetired();

  // An operation's stay, counted out also when an exception passes.
  class Scope {
  public:
    explicit Scope(TLumoNodeReclaimer& Reclaimer) : Reclaimer(Reclaimer) { Reclaimer.Enter(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { Reclaimer.Leave(); }

  private:
    TLumoNodeReclaimer& Reclaimer;
  };

private:
  void*& Link(void* node) const { return *reinterpret_cast<void**>(static_cast<unsigned char*>(node) + LinkOffset); }
  void FreeChain(void* chain) const;
  void PushChain(void* first, void* last);

  const size_t LinkOffset;
  const TFreeRoutine FreeRoutine;
  alignas(64) TLumoInt64 Active = 0;
  void* Retired = nullptr;
};
