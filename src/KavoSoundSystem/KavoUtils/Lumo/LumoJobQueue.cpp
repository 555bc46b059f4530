#include "KavoUtils/Lumo/LumoJobQueue.h"

#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoWord.h"

#include <new>

namespace {

using LumoWord::Cas;
using LumoWord::Exchange;
using LumoWord::Load;

}  // namespace

TLumoJobQueue::TLumoJobQueue(TLumo* Owner) : Owner(Owner), Jobs(new PLumoJob[InitialSize]()) {}

void TLumoJobQueue::PushJob(PLumoJob Job) {
  const TLumoInt64 b = Load(Bottom);
  const TLumoInt64 t = Load(Top);
  if (static_cast<TLumoInt64>(Size) - 1 < b - t) Resize(b, t);
  __atomic_store_n(&Jobs[b & Mask], Job, __ATOMIC_SEQ_CST);
  Exchange(Bottom, b + 1);  // publishes the job to stealers
}

PLumoJob TLumoJobQueue::PopJob() {
  const TLumoInt64 b = Load(Bottom) - 1;
  // Bottom goes down before Top is read: a stealer reads Top before Bottom, so while more than
  // one job is present the two always take different jobs.
  Exchange(Bottom, b);
  const TLumoInt64 t = Load(Top);
  if (t > b) {
    Exchange(Bottom, t);
    return nullptr;
  }
  PLumoJob job = LoadSlot(b);
  if (t != b) return job;
  // The last job: a stealer may be taking it too, and the exchange on Top decides.
  if (!Cas(Top, t, t + 1)) job = nullptr;
  Exchange(Bottom, t + 1);
  return job;
}

PLumoJob TLumoJobQueue::StealJob() {
  const TLumoInt32 e = Load(ResizeLock) & ~1;
  if (!Cas(ResizeLock, e, e + 2)) return nullptr;
  PLumoJob job = nullptr;
  const TLumoInt64 t = Load(Top);
  const TLumoInt64 b = Load(Bottom);
  if (t < b) {
    job = LoadSlot(t);
    if (!Cas(Top, t, t + 1)) job = nullptr;
  }
  __atomic_fetch_add(&ResizeLock, -2, __ATOMIC_SEQ_CST);
  return job;
}

bool TLumoJobQueue::HasJobs() const {
  return __atomic_load_n(&Bottom, __ATOMIC_RELAXED) > __atomic_load_n(&Top, __ATOMIC_RELAXED);
}

void TLumoJobQueue::Resize(TLumoInt64 BottomIndex, TLumoInt64 TopIndex) {
  for (;;) {
    const TLumoInt32 e = Load(ResizeLock) & ~1;
    if (Cas(ResizeLock, e, e | 1)) break;
    TLumo::Yield();
  }
  // New steals fail at once; wait for the ones in progress.
  while (Load(ResizeLock) != 1) TLumo::Yield();
  struct Unlock {
    TLumoInt32& lock;
    ~Unlock() { __atomic_exchange_n(&lock, 0, __ATOMIC_SEQ_CST); }
  } unlock{ResizeLock};
  if (Size > 0x3FFFFFFF) throw std::bad_alloc();
  const TLumoInt32 newSize = Size * 2;
  const TLumoInt32 newMask = newSize - 1;
  std::unique_ptr<PLumoJob[]> jobs(new PLumoJob[static_cast<size_t>(newSize)]());
  // The jobs keep their indices, so Top and Bottom stay valid.
  for (TLumoInt64 i = TopIndex; i <= BottomIndex; ++i) jobs[i & newMask] = Jobs[i & Mask];
  Size = newSize;
  Mask = newMask;
  Jobs = std::move(jobs);
}
