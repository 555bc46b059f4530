/*
 * Push and Pop retry in the same way: they snapshot the top, prepare its replacement and exchange
 * pointer and tag together, and a failed exchange returns the top it found as the next snapshot.
 */
#include "KavoUtils/Lumo/LumoThreadSafeStack.h"

namespace {

// The two halves need not be read as one unit: the exchange that follows validates them.
TLumoTaggedPointer ReadHalves(const TLumoTaggedPointer& p) {
  TLumoTaggedPointer r;
  r.PointerValue = __atomic_load_n(&p.PointerValue, __ATOMIC_ACQUIRE);
  r.TagValue = __atomic_load_n(&p.TagValue, __ATOMIC_ACQUIRE);
  return r;
}

}  // namespace

TLumoThreadSafeStack::TLumoThreadSafeStack() : Head(TLumoMemory::Allocate<TLumoTaggedPointer>(sizeof(TLumoTaggedPointer), 64)) {}

TLumoThreadSafeStack::~TLumoThreadSafeStack() { TLumoMemory::FreeAlignedMemory(Head); }

void TLumoThreadSafeStack::Clear() {
  // Restarting the tag at 0 lets old tag values recur, so no snapshot from before may still be in
  // use.
  __atomic_store_n(&Head->PointerValue, nullptr, __ATOMIC_RELAXED);
  __atomic_store_n(&Head->TagValue, TLumoUInt64(0), __ATOMIC_RELAXED);
}

bool TLumoThreadSafeStack::IsEmpty() const { return __atomic_load_n(&Head->PointerValue, __ATOMIC_ACQUIRE) == nullptr; }

// No exchange validates this pair, so under concurrent changes its halves may stem from different
// moments.
TLumoTaggedPointer TLumoThreadSafeStack::GetHead() const { return ReadHalves(*Head); }

PLumoThreadSafeStackEntry TLumoThreadSafeStack::Push(PLumoThreadSafeStackEntry Entry) {
  TLumoTaggedPointer old = ReadHalves(*Head);
  for (;;) {
    // The link must be in place before the exchange publishes Entry, and each retry has a new top
    // to link to.
    LumoSetStackLink(Entry, old.PointerValue);
    const TLumoTaggedPointer found = LumoCompareExchangeTagged(*Head, {Entry, old.TagValue + 1}, old);
    if (found == old) return old.PointerValue;
    old = found;
  }
}

PLumoThreadSafeStackEntry TLumoThreadSafeStack::Pop() {
  if (__atomic_load_n(&Head->PointerValue, __ATOMIC_ACQUIRE) == nullptr) return nullptr;
  TLumoTaggedPointer old = ReadHalves(*Head);
  while (old.PointerValue != nullptr) {
    // If another thread took this entry meanwhile, the link may be stale, but the tag has moved
    // on: (A, 5) popped and pushed again is (A, 7), so the exchange fails.
    const TLumoTaggedPointer next{LumoStackLink(old.PointerValue), old.TagValue + 1};
    const TLumoTaggedPointer found = LumoCompareExchangeTagged(*Head, next, old);
    if (found == old) return old.PointerValue;
    old = found;
  }
  return nullptr;
}
