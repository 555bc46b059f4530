#include "KavoUtils/Lumo/LumoThreadSafeHashTable.h"

#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoMath.h"
#include "KavoUtils/Lumo/LumoReadWriteLock.h"
#include "KavoUtils/Lumo/LumoWord.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr TLumoInt32 Empty = 0, Used = 1, Deleted = -1;

using LumoWord::Load;
using LumoWord::Store;

// The look before a slot is locked; what decides is the look again under the lock.
TLumoUInt32 LoadHash(const TLumoThreadSafeHashTableItem* Slot) { return __atomic_load_n(&Slot->HashCode, __ATOMIC_RELAXED); }

TLumoInt32 ItemSizeFor(TLumoInt32 DataSize, bool CacheLineAligned) {
  if (DataSize < 0) throw std::invalid_argument("TLumoThreadSafeHashTable: negative data size");
  const TLumoUInt64 size = TLumoMath::RoundUpToMask64(TLumoUInt64(DataSize) + 16, CacheLineAligned ? 64 : 16);
  if (size > 0x40000000) throw std::bad_alloc();
  return static_cast<TLumoInt32>(size);
}

// Visits the probe sequence of Hash in State until Visit returns true (then true) or the cycle is
// complete (then false).
template <class F> bool Probe(const TLumoThreadSafeHashTableState* State, TLumoUInt32 Hash, F&& Visit) {
  const TLumoUInt32 mask = static_cast<TLumoUInt32>(State->Mask);
  const TLumoUInt32 start = TLumoThreadSafeHashTable::ProbeStart(Hash, State->LogSize);
  const TLumoUInt32 step = TLumoThreadSafeHashTable::ProbeStep(Hash, State->LogSize);
  TLumoUInt32 i = start;
  do {
    if (Visit(i)) return true;
    i = (i + step) & mask;
  } while (i != start);
  return false;
}

}  // namespace

// A reference on the current state for the length of a scope.
class TLumoThreadSafeHashTable::StateReference {
public:
  explicit StateReference(TLumoThreadSafeHashTable& Table) : Table(Table), State(Table.AcquireState()) {}
  StateReference(const StateReference&) = delete;
  StateReference& operator=(const StateReference&) = delete;
  ~StateReference() { Table.ReleaseState(State); }
  PLumoThreadSafeHashTableState operator->() const { return State; }
  PLumoThreadSafeHashTableState Get() const { return State; }

private:
  TLumoThreadSafeHashTable& Table;
  const PLumoThreadSafeHashTableState State;
};

TLumoUInt32 TLumoThreadSafeHashTable::ProbeStart(TLumoUInt32 HashCode, TLumoInt32 LogSize) {
  return (HashCode >> (32 - LogSize)) & ((1u << LogSize) - 1);
}

TLumoUInt32 TLumoThreadSafeHashTable::ProbeStep(TLumoUInt32 HashCode, TLumoInt32 LogSize) {
  return ((HashCode << 1) | 1) & ((1u << LogSize) - 1);
}

TLumoThreadSafeHashTable::TLumoThreadSafeHashTable(TLumoInt32 DataSize, bool CacheLineAligned)
    : DataSize(DataSize), ItemSize(ItemSizeFor(DataSize, CacheLineAligned)) {
  const auto size = static_cast<TLumoInt32>(TLumoMath::RoundUpToPowerOfTwo32(
      static_cast<TLumoUInt32>(4096 / ItemSize > 16 ? 4096 / ItemSize : 16)));
  FirstState = CurrentState = CreateState(size, 0);
}

TLumoThreadSafeHashTable::~TLumoThreadSafeHashTable() { FreeStates(); }

void TLumoThreadSafeHashTable::FreeStates() {
  while (PLumoThreadSafeHashTableState state = FirstState) {
    FirstState = state->Next;
    if (state->Items != nullptr) FreeStateItems(state);
    TLumoMemory::FreeAlignedMemory(state);
  }
  CurrentState = nullptr;
}

PLumoThreadSafeHashTableState TLumoThreadSafeHashTable::CreateState(TLumoInt32 Size, TLumoInt32 Generation) {
  static_assert(sizeof(TLumoThreadSafeHashTableState) <= 128);
  // Slot arrays stay below 2^31 bytes; past that the table cannot grow (std::bad_alloc).
  void* items = TLumoMemory::AllocateAlignedArray(Size, ItemSize, 64);
  auto* state = static_cast<PLumoThreadSafeHashTableState>(nullptr);
  try {
    state = TLumoMemory::Allocate<TLumoThreadSafeHashTableState>(128, 64);
  } catch (...) {
    TLumoMemory::FreeAlignedMemory(items);
    throw;
  }
  state->ReferenceCounter = 1;
  state->Generation = Generation;
  state->Size = Size;
  state->Mask = Size - 1;
  state->LogSize = TLumoMath::BitScanReverse32(static_cast<TLumoUInt32>(Size));
  state->Items = items;
  return state;
}

// State records are never freed before the table is: there are at most some thirty of them (each
// grow doubles), so a reader of CurrentState can always take its reference safely. The count
// is raised only while it is above 0: a state whose count reached 0 is being freed, and is no
// longer current, so the next read of CurrentState finds its successor.
PLumoThreadSafeHashTableState TLumoThreadSafeHashTable::AcquireState() {
  for (;;) {
    PLumoThreadSafeHashTableState state = Load(CurrentState);
    TLumoInt32 count = Load(state->ReferenceCounter);
    while (count > 0)
      if (__atomic_compare_exchange_n(&state->ReferenceCounter, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST))
        return state;
  }
}

void TLumoThreadSafeHashTable::ReleaseState(PLumoThreadSafeHashTableState State) {
  if (__atomic_sub_fetch(&State->ReferenceCounter, 1, __ATOMIC_SEQ_CST) != 0) return;
  TLumoWriteLockScope list(StateListLock);
  FreeStateItems(State);
}

void TLumoThreadSafeHashTable::FreeStateItems(PLumoThreadSafeHashTableState State) {
  const std::unique_ptr<void, void (*)(void*)> items(State->Items, TLumoMemory::FreeAlignedMemory);
  State->Items = nullptr;
  auto* base = static_cast<unsigned char*>(items.get());
  for (TLumoInt32 i = 0; i < State->Size; ++i)
    FinalizeItem(reinterpret_cast<PLumoThreadSafeHashTableItem>(base + TLumoInt64(i) * ItemSize)->Data());
}

bool TLumoThreadSafeHashTable::UnderGrowLoadFactor(PLumoThreadSafeHashTableState State) const {
  const TLumoInt32 count = Load(State->Count);
  return count < State->Size && count < ((TLumoInt64(Load(GrowLoadFactor)) * State->Size) >> 7);
}

float TLumoThreadSafeHashTable::GetGrowLoadFactor() const { return static_cast<float>(Load(GrowLoadFactor)) * 0.0078125f; }

void TLumoThreadSafeHashTable::SetGrowLoadFactor(float Value) {
  const float units = std::nearbyint(Value * 128.0f);  // the default rounding: halves to even
  Store(GrowLoadFactor, !(units >= 1.0f) ? 1 : units > 128.0f ? 128 : static_cast<TLumoInt32>(units));
}

// ---- Lookup ----

bool TLumoThreadSafeHashTable::GetKeyValue(const void* Key, void* Value) {
  StateReference state(*this);
  const TLumoUInt32 h = HashKey(Key);
  bool found = false;
  Probe(state.Get(), h, [&](TLumoUInt32 i) {
    PLumoThreadSafeHashTableItem slot = Slot(state.Get(), i);
    const TLumoInt32 status = Load(slot->Status);
    if (status == Empty) return true;
    if (status != Used || LoadHash(slot) != h) return false;
    TLumoReadLockScope reading(slot->Lock);
    if (Load(slot->Status) == Used && LoadHash(slot) == h && CompareKey(slot->Data(), Key)) {
      GetValue(slot->Data(), Value);
      found = true;
    }
    return found;
  });
  return found;
}

// ---- Set ----

bool TLumoThreadSafeHashTable::HoldsKey(PLumoThreadSafeHashTableItem Slot, TLumoUInt32 Hash, const void* Key) {
  return Load(Slot->Status) == Used && LoadHash(Slot) == Hash && CompareKey(Slot->Data(), Key);
}

void TLumoThreadSafeHashTable::Fill(PLumoThreadSafeHashTableState State, PLumoThreadSafeHashTableItem Slot,
                                    TLumoUInt32 Hash, const void* Key, const void* Value) {
  __atomic_store_n(&Slot->HashCode, Hash, __ATOMIC_RELAXED);
  InitializeItem(Slot->Data());
  SetKey(Slot->Data(), Key);
  SetValue(Slot->Data(), Value);
  Store(Slot->Status, Used);
  __atomic_add_fetch(&State->Count, 1, __ATOMIC_SEQ_CST);
}

// Every look that decides is taken again under the slot's write side: at most one slot per key,
// and an entry another caller placed is never written over nor counted twice.
bool TLumoThreadSafeHashTable::SetKeyValueOnState(PLumoThreadSafeHashTableState State, TLumoUInt32 Hash,
                                                  const void* Key, const void* Value) {
  TLumoInt64 deleted = -1;
  // Phase 1: the key where it is, or the first empty slot of its sequence.
  bool done = false;
  Probe(State, Hash, [&](TLumoUInt32 i) {
    PLumoThreadSafeHashTableItem slot = Slot(State, i);
    const TLumoInt32 status = Load(slot->Status);
    if (status == Deleted) {
      deleted = i;  // the last one passed wins
      return false;
    }
    if (status == Used && LoadHash(slot) != Hash) return false;
    TLumoWriteLockScope writing(slot->Lock);
    const TLumoInt32 now = Load(slot->Status);
    if (now == Empty) {
      Fill(State, slot, Hash, Key, Value);
      return done = true;
    }
    if (HoldsKey(slot, Hash, Key)) {
      SetValue(slot->Data(), Value);
      return done = true;
    }
    if (now == Deleted) deleted = i;
    return false;  // an empty slot lost to another key is a used slot now
  });
  if (done) return true;
  // No empty slot is left in the sequence, and slots never become empty again: every set of this
  // key now comes here, one at a time, and looks for it again before it reuses a deleted slot.
  TLumoWriteLockScope reuse(State->ReuseLock);
  Probe(State, Hash, [&](TLumoUInt32 i) {
    PLumoThreadSafeHashTableItem slot = Slot(State, i);
    if (Load(slot->Status) != Used || LoadHash(slot) != Hash) return false;
    TLumoWriteLockScope writing(slot->Lock);
    if (!HoldsKey(slot, Hash, Key)) return false;
    SetValue(slot->Data(), Value);
    return done = true;
  });
  if (done) return true;
  auto reuseSlot = [&](TLumoUInt32 i) {
    PLumoThreadSafeHashTableItem slot = Slot(State, i);
    if (Load(slot->Status) != Deleted) return false;
    TLumoWriteLockScope writing(slot->Lock);
    if (Load(slot->Status) != Deleted) return false;
    Fill(State, slot, Hash, Key, Value);
    return true;
  };
  // Phase 2: the last deleted slot passed; phase 3: any deleted slot of the sequence.
  if (deleted >= 0 && reuseSlot(static_cast<TLumoUInt32>(deleted))) return true;
  return Probe(State, Hash, reuseSlot);
}

bool TLumoThreadSafeHashTable::SetKeyValue(const void* Key, const void* Value) {
  const TLumoUInt32 h = HashKey(Key);
  for (;;) {
    bool stored = false;
    TLumoInt32 g;
    {
      StateReference state(*this);
      g = state->Generation;
      if (UnderGrowLoadFactor(state.Get()) && SetKeyValueOnState(state.Get(), h, Key, Value))
        stored = true;
      else
        Grow(state.Get());
    }
    if (stored && GetGeneration() == g) return true;
    if (stored) TLumo::Yield();  // a grow is copying: let it publish the new state
  }
}

void TLumoThreadSafeHashTable::Grow(PLumoThreadSafeHashTableState Seen) {
  TLumoWriteLockScope growing(GrowLock);
  // Another grow has replaced Seen already: built from it, a new state would miss what was written
  // into the newer one.
  if (Load(CurrentState) != Seen) return;
  PLumoThreadSafeHashTableState old = Seen;
  if (old->Size > 0x3FFFFFFF) throw std::bad_alloc();
  PLumoThreadSafeHashTableState fresh = CreateState(old->Size * 2, old->Generation + 1);
  {
    TLumoWriteLockScope list(StateListLock);
    // From here every set and delete that began on the old state does its work again.
    Store(Generation, fresh->Generation);
    try {
      for (TLumoInt32 i = 0; i < old->Size; ++i) {
        PLumoThreadSafeHashTableItem from = Slot(old, static_cast<TLumoUInt32>(i));
        if (Load(from->Status) != Used) continue;
        TLumoReadLockScope reading(from->Lock);
        if (Load(from->Status) != Used) continue;
        const TLumoUInt32 h = LoadHash(from);
        Probe(fresh, h, [&](TLumoUInt32 j) {
          PLumoThreadSafeHashTableItem to = Slot(fresh, j);
          if (to->Status != Empty) return false;
          to->HashCode = h;
          InitializeItem(to->Data());
          CopyItem(from->Data(), to->Data());
          to->Status = Used;
          ++fresh->Count;
          return true;
        });
      }
    } catch (...) {
      // Undone: the generation goes back, so the sets that saw it move on stop starting again.
      Store(Generation, old->Generation);
      FreeStateItems(fresh);
      TLumoMemory::FreeAlignedMemory(fresh);
      throw;
    }
    fresh->Previous = old;
    old->Next = fresh;
    Store(CurrentState, fresh);
  }
  // The old state's current reference; the caller still holds one of its own.
  ReleaseState(old);
}

// ---- Delete and clear ----

// Under the slot's write side. The slot keeps its hash code and stays deleted until a set reuses
// it or a grow leaves it behind.
void TLumoThreadSafeHashTable::Remove(PLumoThreadSafeHashTableState State, PLumoThreadSafeHashTableItem Slot) {
  FinalizeItem(Slot->Data());
  Store(Slot->Status, Deleted);
  __atomic_sub_fetch(&State->Count, 1, __ATOMIC_SEQ_CST);
}

bool TLumoThreadSafeHashTable::DeleteKey(const void* Key) {
  const TLumoUInt32 h = HashKey(Key);
  bool removed = false;
  for (;;) {
    TLumoInt32 g;
    {
      StateReference state(*this);
      g = state->Generation;
      Probe(state.Get(), h, [&](TLumoUInt32 i) {
        PLumoThreadSafeHashTableItem slot = Slot(state.Get(), i);
        const TLumoInt32 status = Load(slot->Status);
        if (status == Empty) return true;
        if (status != Used || LoadHash(slot) != h) return false;
        TLumoWriteLockScope writing(slot->Lock);
        if (!HoldsKey(slot, h, Key)) return false;
        Remove(state.Get(), slot);
        return removed = true;
      });
    }
    // A pass on a state that a grow was copying may have removed the key from the old state only.
    if (GetGeneration() == g) return removed;
    TLumo::Yield();
  }
}

void TLumoThreadSafeHashTable::Clear() {
  TLumoWriteLockScope growing(GrowLock);
  StateReference state(*this);
  for (TLumoInt32 i = 0; i < state->Size; ++i) {
    PLumoThreadSafeHashTableItem slot = Slot(state.Get(), static_cast<TLumoUInt32>(i));
    if (Load(slot->Status) != Used) continue;
    TLumoWriteLockScope writing(slot->Lock);
    if (Load(slot->Status) == Used) Remove(state.Get(), slot);
  }
}

// ---- Inspection ----

TLumoInt32 TLumoThreadSafeHashTable::GetCurrentSize() {
  StateReference state(*this);
  return state->Size;
}

TLumoInt32 TLumoThreadSafeHashTable::GetCurrentCount() {
  StateReference state(*this);
  return Load(state->Count);
}

TLumoInt32 TLumoThreadSafeHashTable::GetSlotStatus(TLumoUInt32 Index) {
  StateReference state(*this);
  return Load(Slot(state.Get(), Index & static_cast<TLumoUInt32>(state->Mask))->Status);
}

TLumoInt32 TLumoThreadSafeHashTable::CountLiveStates() {
  TLumoWriteLockScope list(StateListLock);
  TLumoInt32 n = 0;
  for (PLumoThreadSafeHashTableState s = FirstState; s != nullptr; s = s->Next) n += s->Items != nullptr;
  return n;
}

// ---- The item operations of the base: nothing ----

void TLumoThreadSafeHashTable::InitializeItem(void*) {}
void TLumoThreadSafeHashTable::FinalizeItem(void*) {}
void TLumoThreadSafeHashTable::CopyItem(const void*, void*) {}
void TLumoThreadSafeHashTable::GetKey(const void*, void*) {}
void TLumoThreadSafeHashTable::SetKey(void*, const void*) {}
void TLumoThreadSafeHashTable::GetValue(const void*, void*) {}
void TLumoThreadSafeHashTable::SetValue(void*, const void*) {}
TLumoUInt32 TLumoThreadSafeHashTable::HashKey(const void*) { return 0; }
bool TLumoThreadSafeHashTable::CompareKey(const void*, const void*) { return false; }

// ---- Hash functions ----

TLumoUInt32 LumoHashBytes(const void* Key, TLumoUInt32 KeySize) {
  constexpr TLumoUInt32 M1 = 0x5052ACDB, M2 = 0x57559429;
  const auto* p = static_cast<const unsigned char*>(Key);
  auto word = [](const unsigned char* q) { return TLumoUInt32(q[0]) | TLumoUInt32(q[1]) << 8 | TLumoUInt32(q[2]) << 16 | TLumoUInt32(q[3]) << 24; };
  auto mul = [](TLumoUInt32 a, TLumoUInt32 m) { return TLumoUInt64(a) * m; };
  TLumoUInt32 h1 = KeySize, h2 = KeySize + 0x5052ACDCu;
  TLumoUInt32 n = KeySize;
  for (; n >= 8; n -= 8, p += 8) {
    TLumoUInt64 q = mul(word(p), M1);
    h1 ^= static_cast<TLumoUInt32>(q);
    h2 ^= static_cast<TLumoUInt32>(q >> 32);
    q = mul(word(p + 4), M2);
    h2 ^= static_cast<TLumoUInt32>(q);
    h1 ^= static_cast<TLumoUInt32>(q >> 32);
  }
  if (n >= 4) {
    const TLumoUInt64 q = mul(word(p), M1);
    h1 ^= static_cast<TLumoUInt32>(q);
    h2 ^= static_cast<TLumoUInt32>(q >> 32);
    n -= 4;
    p += 4;
  }
  if (n > 0) {
    TLumoUInt32 v = 0;
    if (n >= 2) {
      v = TLumoUInt32(p[0]) | TLumoUInt32(p[1]) << 8;
      n -= 2;
      p += 2;
    }
    if (n > 0) v |= TLumoUInt32(p[0]) << 16;
    const TLumoUInt64 q = mul(v, M2);
    h2 ^= static_cast<TLumoUInt32>(q);
    h1 ^= static_cast<TLumoUInt32>(q >> 32);
  }
  const TLumoUInt64 x = ((TLumoUInt64(h2) + M1) ^ h1) * M1;
  h1 ^= static_cast<TLumoUInt32>(x);
  h2 ^= static_cast<TLumoUInt32>(x >> 32);
  const TLumoUInt32 r = h1 ^ h2;
  return r != 0 ? r : 0xFFFFFFFFu;
}

TLumoUInt32 LumoHashString(std::string_view Text) {
  auto h = static_cast<TLumoUInt32>(Text.size());
  for (unsigned char c : Text) h = ((h << 27) | (h << 5)) + c;
  return h != 0 ? h : 0xFFFFFFFFu;
}
