#include "KavoUtils/Lumo/LumoNodeReclaimer.h"

void TLumoNodeReclaimer::Leave() {
  // Only a thread that looks like the last one inside takes the chain: the others would mostly
  // have to give it back, walking it each time.
  void* taken = nullptr;
  if (__atomic_load_n(&Active, __ATOMIC_SEQ_CST) == 1 && __atomic_load_n(&Retired, __ATOMIC_SEQ_CST) != nullptr)
    taken = __atomic_exchange_n(&Retired, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST);
  if (__atomic_sub_fetch(&Active, 1, __ATOMIC_SEQ_CST) == 0) {
    FreeChain(taken);
    return;
  }
  // Others are still inside: one of them may hold a node taken here, so give the chain back.
  if (taken == nullptr) return;
  void* last = taken;
  while (void* next = __atomic_load_n(&Link(last), __ATOMIC_ACQUIRE)) last = next;
  PushChain(taken, last);
}

void TLumoNodeReclaimer::Retire(void* Node) { PushChain(Node, Node); }

void TLumoNodeReclaimer::FreeRetired() {
  FreeChain(__atomic_exchange_n(&Retired, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST));
}

void TLumoNodeReclaimer::PushChain(void* first, void* last) {
  void* top = __atomic_load_n(&Retired, __ATOMIC_SEQ_CST);
  do {
    __atomic_store_n(&Link(last), top, __ATOMIC_RELEASE);
  } while (!__atomic_compare_exchange_n(&Retired, &top, first, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
}

void TLumoNodeReclaimer::FreeChain(void* chain) const {
  while (chain != nullptr) {
    void* next = __atomic_load_n(&Link(chain), __ATOMIC_ACQUIRE);
    FreeRoutine(chain);
    chain = next;
  }
}
