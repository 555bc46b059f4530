/*
 * Provides three locks: two wrap a pthread rwlock, while the spin lock keeps its whole state in a
 * 32-bit word owned by the caller. In that word bit 0 is the writer and each reader adds 2, so 0
 * means free and 1 means a writer alone. Spin waiting calls TLumo::Yield between attempts.
 */
#include "KavoUtils/Lumo/LumoReadWriteLock.h"

#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoWord.h"

// ---- TLumoMultipleReaderSingleWriterLock ----

TLumoMultipleReaderSingleWriterLock::TLumoMultipleReaderSingleWriterLock() { pthread_rwlock_init(&ReadWriteLock, nullptr); }
TLumoMultipleReaderSingleWriterLock::~TLumoMultipleReaderSingleWriterLock() { pthread_rwlock_destroy(&ReadWriteLock); }
void TLumoMultipleReaderSingleWriterLock::AcquireRead() { pthread_rwlock_rdlock(&ReadWriteLock); }
bool TLumoMultipleReaderSingleWriterLock::TryAcquireRead() { return pthread_rwlock_tryrdlock(&ReadWriteLock) == 0; }
void TLumoMultipleReaderSingleWriterLock::ReleaseRead() { pthread_rwlock_unlock(&ReadWriteLock); }
void TLumoMultipleReaderSingleWriterLock::AcquireWrite() { pthread_rwlock_wrlock(&ReadWriteLock); }
bool TLumoMultipleReaderSingleWriterLock::TryAcquireWrite() { return pthread_rwlock_trywrlock(&ReadWriteLock) == 0; }
void TLumoMultipleReaderSingleWriterLock::ReleaseWrite() { pthread_rwlock_unlock(&ReadWriteLock); }

// The lock is free for a moment between the two calls, so another writer may get in; whatever was
// read before must be checked again.
void TLumoMultipleReaderSingleWriterLock::ReadToWrite() {
  pthread_rwlock_unlock(&ReadWriteLock);
  pthread_rwlock_wrlock(&ReadWriteLock);
}

void TLumoMultipleReaderSingleWriterLock::WriteToRead() {
  pthread_rwlock_unlock(&ReadWriteLock);
  pthread_rwlock_rdlock(&ReadWriteLock);
}

// Waits as AcquireWrite does; the constant true says nothing about whether it had to wait.
bool TLumoMultipleReaderSingleWriterLock::BeginWrite() {
  pthread_rwlock_wrlock(&ReadWriteLock);
  return true;
}

// ---- TLumoMultipleReaderSingleWriterSpinLock ----

namespace {

using LumoWord::Cas;
using LumoWord::Load;

}  // namespace

void TLumoMultipleReaderSingleWriterSpinLock::AcquireRead(TLumoInt32& Word) {
  while (!TryAcquireRead(Word)) TLumo::Yield();
}

// Clearing bit 0 in the expected value makes the exchange fail while a writer holds or awaits the
// lock: 4 becomes 6, but 5 is refused. It can also fail because another reader changed the word in
// between.
bool TLumoMultipleReaderSingleWriterSpinLock::TryAcquireRead(TLumoInt32& Word) {
  const TLumoInt32 e = Load(Word) & ~1;
  return Cas(Word, e, e + 2);
}

void TLumoMultipleReaderSingleWriterSpinLock::ReleaseRead(TLumoInt32& Word) {
  __atomic_fetch_add(&Word, -2, __ATOMIC_SEQ_CST);
}

// With two readers inside, 4 becomes 5, and their releases take it through 3 to 1. A caller still
// counted as a reader would wait forever.
void TLumoMultipleReaderSingleWriterSpinLock::AcquireWrite(TLumoInt32& Word) {
  for (;;) {
    const TLumoInt32 e = Load(Word) & ~1;
    if (Cas(Word, e, e | 1)) break;
    TLumo::Yield();
  }
  // The writer bit keeps new readers and writers out; wait for the readers inside to leave.
  while (Load(Word) != 1) TLumo::Yield();
}

bool TLumoMultipleReaderSingleWriterSpinLock::TryAcquireWrite(TLumoInt32& Word) { return Cas(Word, 0, 1); }

void TLumoMultipleReaderSingleWriterSpinLock::ReleaseWrite(TLumoInt32& Word) {
  __atomic_exchange_n(&Word, 0, __ATOMIC_SEQ_CST);
}

// Gives up its own read count first, since AcquireWrite waits for all readers to leave; another
// writer may run in between.
void TLumoMultipleReaderSingleWriterSpinLock::ReadToWrite(TLumoInt32& Word) {
  __atomic_fetch_add(&Word, -2, __ATOMIC_SEQ_CST);
  AcquireWrite(Word);
}

// One exchange turns the writer into the first reader, so no other writer can slip in.
void TLumoMultipleReaderSingleWriterSpinLock::WriteToRead(TLumoInt32& Word) {
  __atomic_exchange_n(&Word, 2, __ATOMIC_SEQ_CST);
}

// ---- TLumoSlimReaderWriterLock ----

TLumoSlimReaderWriterLock::TLumoSlimReaderWriterLock() { pthread_rwlock_init(&ReadWriteLock, nullptr); }
TLumoSlimReaderWriterLock::~TLumoSlimReaderWriterLock() { pthread_rwlock_destroy(&ReadWriteLock); }
// Takes the write side, so there is one holder at a time and the lock must not be acquired again
// by its holder.
void TLumoSlimReaderWriterLock::Acquire() { pthread_rwlock_wrlock(&ReadWriteLock); }
bool TLumoSlimReaderWriterLock::TryAcquire() { return pthread_rwlock_trywrlock(&ReadWriteLock) == 0; }
void TLumoSlimReaderWriterLock::Release() { pthread_rwlock_unlock(&ReadWriteLock); }
