#pragma once
// Reader/writer locks: a blocking one on a POSIX read/write lock, a spinning one on a 32-bit word
// (whose algorithm also works on any word a caller owns, so a container can keep one lock word per
// slot), and a POSIX read/write lock used only as an exclusive lock.

#include "KavoUtils/Lumo/LumoSync.h"

// The reader/writer interface that both multiple-reader locks offer. Owners hold the locks as
// plain objects (or through std::shared_ptr when shared); no reference counting is built in.
class IReadWriteSync {
public:
  virtual ~IReadWriteSync() = default;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual bool BeginWrite() = 0;
  virtual void EndWrite() = 0;
};

class TLumoMultipleReaderSingleWriterLock : public IReadWriteSync {
public:
  TLumoMultipleReaderSingleWriterLock();
  TLumoMultipleReaderSingleWriterLock(const TLumoMultipleReaderSingleWriterLock&) = delete;
  TLumoMultipleReaderSingleWriterLock& operator=(const TLumoMultipleReaderSingleWriterLock&) = delete;
  ~TLumoMultipleReaderSingleWriterLock() override;
  void AcquireRead();
  bool TryAcquireRead();
  void ReleaseRead();
  void AcquireWrite();
  bool TryAcquireWrite();
  void ReleaseWrite();
  // Release, then acquire the other side: another writer can come in between.
  void ReadToWrite();
  void WriteToRead();
  void BeginRead() override { AcquireRead(); }
  void EndRead() override { ReleaseRead(); }
  bool BeginWrite() override;
  void EndWrite() override { ReleaseWrite(); }

private:
  pthread_rwlock_t ReadWriteLock;
};

// Lock word: bit 0 is the writer bit (a writer holds the lock, or has announced itself and waits
// for the readers to leave); bits 1-31 hold twice the number of readers. 0 free, 2k k readers,
// 2k+1 a writer waiting for k readers, 1 a writer holding. Waits spin with TLumo::Yield between
// attempts and have no time-out. Not recursive.
class alignas(64) TLumoMultipleReaderSingleWriterSpinLock : public IReadWriteSync {
public:
  TLumoMultipleReaderSingleWriterSpinLock() = default;
  TLumoMultipleReaderSingleWriterSpinLock(const TLumoMultipleReaderSingleWriterSpinLock&) = delete;
  TLumoMultipleReaderSingleWriterSpinLock& operator=(const TLumoMultipleReaderSingleWriterSpinLock&) = delete;

  void AcquireRead() { AcquireRead(State); }
  bool TryAcquireRead() { return TryAcquireRead(State); }
  void ReleaseRead() { ReleaseRead(State); }
  void AcquireWrite() { AcquireWrite(State); }
  bool TryAcquireWrite() { return TryAcquireWrite(State); }
  void ReleaseWrite() { ReleaseWrite(State); }
  void ReadToWrite() { ReadToWrite(State); }
  void WriteToRead() { WriteToRead(State); }
  void BeginRead() override { AcquireRead(); }
  void EndRead() override { ReleaseRead(); }
  bool BeginWrite() override {
    AcquireWrite();
    return true;
  }
  void EndWrite() override { ReleaseWrite(); }
  TLumoInt32 GetState() const { return __atomic_load_n(&State, __ATOMIC_SEQ_CST); }

  // The same algorithm on a caller's word, which starts at 0.
  static void AcquireRead(TLumoInt32& Word);
  // Fails also when another reader changed the count between the read and the exchange.
  static bool TryAcquireRead(TLumoInt32& Word);
  static void ReleaseRead(TLumoInt32& Word);
  static void AcquireWrite(TLumoInt32& Word);
  // Succeeds only on a free word; neither waits for readers nor announces a writer.
  static bool TryAcquireWrite(TLumoInt32& Word);
  static void ReleaseWrite(TLumoInt32& Word);
  // Gives up the caller's read share, then acquires the write side: not atomic, so what was read
  // under the read share must be read again.
  static void ReadToWrite(TLumoInt32& Word);
  // The caller stays the only reader, with no moment in which the lock is free.
  static void WriteToRead(TLumoInt32& Word);

private:
  TLumoInt32 State = 0;
};

// The read side or the write side of a spin lock word, held for a scope (also when an exception
// passes).
class TLumoReadLockScope {
public:
  explicit TLumoReadLockScope(TLumoInt32& Word) : Word(Word) { TLumoMultipleReaderSingleWriterSpinLock::AcquireRead(Word); }
  TLumoReadLockScope(const TLumoReadLockScope&) = delete;
  TLumoReadLockScope& operator=(const TLumoReadLockScope&) = delete;
  ~TLumoReadLockScope() { TLumoMultipleReaderSingleWriterSpinLock::ReleaseRead(Word); }

private:
  TLumoInt32& Word;
};

class TLumoWriteLockScope {
public:
  explicit TLumoWriteLockScope(TLumoInt32& Word) : Word(Word) { TLumoMultipleReaderSingleWriterSpinLock::AcquireWrite(Word); }
  TLumoWriteLockScope(const TLumoWriteLockScope&) = delete;
  TLumoWriteLockScope& operator=(const TLumoWriteLockScope&) = delete;
  ~TLumoWriteLockScope() { TLumoMultipleReaderSingleWriterSpinLock::ReleaseWrite(Word); }

private:
  TLumoInt32& Word;
};

// An exclusive lock on a POSIX read/write lock (write side only).
class TLumoSlimReaderWriterLock : public TSynchroObject {
public:
  TLumoSlimReaderWriterLock();
  ~TLumoSlimReaderWriterLock() override;
  void Acquire() override;
  bool TryAcquire();
  void Release() override;

private:
  pthread_rwlock_t ReadWriteLock;
};
