// Single-thread behaviour of the reader/writer locks, spin lock, benaphores and barrier: the lock
// words after each step, try-operations, nesting and the owner check.
#include "KavoUtils/Lumo/LumoReadWriteLock.h"
#include "KavoUtils/Lumo/LumoSpinLock.h"

#include <gtest/gtest.h>

#include <memory>

// Own scope: the test executables compile their files in batches.
namespace lumoLocksTestUnit {

namespace {

using SpinRW = TLumoMultipleReaderSingleWriterSpinLock;

// Drives the locks from one thread and compares state words or return values after a step. With no
// second thread to let go of anything, a blocking call appears only where the lock can be taken at
// once, and contention is shown through the try-operations instead. In the reader/writer spin
// lock's word, bit 0 marks the writer and each reader adds 2, so three readers make 6 and a writer
// alone makes 1. The benaphore cases read a count of acquisitions, and the recursive one also an
// owner and a nesting depth.
TEST(LumoReaderWriterSpinLock, WordAfterEachStep) {
  SpinRW lock;
  lock.AcquireRead();
  lock.AcquireRead();
  lock.AcquireRead();
  EXPECT_EQ(lock.GetState(), 6);
  lock.ReleaseRead();
  lock.ReleaseRead();
  EXPECT_EQ(lock.GetState(), 2);
  lock.ReadToWrite();  // the only reader becomes the writer
  EXPECT_EQ(lock.GetState(), 1);
  lock.WriteToRead();
  EXPECT_EQ(lock.GetState(), 2);
  lock.ReleaseRead();
  EXPECT_EQ(lock.GetState(), 0);
  lock.AcquireWrite();
  EXPECT_EQ(lock.GetState(), 1);
  lock.ReleaseWrite();
  EXPECT_EQ(lock.GetState(), 0);
}

TEST(LumoReaderWriterSpinLock, TryOperationsOnEachWord) {
  struct Row {
    TLumoInt32 word;
    bool tryWrite, tryRead;
    TLumoInt32 afterRead;
  };
  // Odd words carry the writer bit and refuse both operations; 3 is a writer bit next to one
  // reader. An even word takes another reader, 8 becoming 10, but only 0 admits a writer.
  const Row rows[] = {
      {0, true, true, 2},  {1, false, false, 1}, {2, false, true, 4},
      {3, false, false, 3}, {8, false, true, 10}, {9, false, false, 9},
  };
  for (const Row& r : rows) {
    TLumoInt32 word = r.word;
    EXPECT_EQ(SpinRW::TryAcquireWrite(word), r.tryWrite) << r.word;
    EXPECT_EQ(word, r.tryWrite ? 1 : r.word);
    // The write attempt may have changed the word: from 0 it leaves 1, which would make the read
    // attempt fail.
    word = r.word;
    EXPECT_EQ(SpinRW::TryAcquireRead(word), r.tryRead) << r.word;
    EXPECT_EQ(word, r.afterRead);
  }
}

// The class operations on a caller's word behave like the instance operations on a new lock.
TEST(LumoReaderWriterSpinLock, CallerWordMatchesInstance) {
  SpinRW lock;
  TLumoInt32 word = 0;
  // Captures by reference, so a call compares the values at that moment.
  auto same = [&] { EXPECT_EQ(word, lock.GetState()); };
  SpinRW::AcquireRead(word), lock.AcquireRead(), same();
  SpinRW::AcquireRead(word), lock.AcquireRead(), same();
  SpinRW::ReleaseRead(word), lock.ReleaseRead(), same();
  SpinRW::ReadToWrite(word), lock.ReadToWrite(), same();
  SpinRW::WriteToRead(word), lock.WriteToRead(), same();
  SpinRW::ReleaseRead(word), lock.ReleaseRead(), same();
  EXPECT_EQ(SpinRW::TryAcquireWrite(word), lock.TryAcquireWrite()), same();
  SpinRW::ReleaseWrite(word), lock.ReleaseWrite(), same();
  EXPECT_EQ(word, 0);
}

TEST(LumoReaderWriterLocks, InterfaceBeginWriteReturnsTrue) {
  std::unique_ptr<IReadWriteSync> locks[] = {std::make_unique<TLumoMultipleReaderSingleWriterLock>(),
                                             std::make_unique<SpinRW>()};
  for (auto& lock : locks) {
    lock->BeginRead();
    lock->BeginRead();
    lock->EndRead();
    lock->EndRead();
    // Both reads have ended by now; an open one would leave the writer waiting for its own thread.
    EXPECT_TRUE(lock->BeginWrite());
    lock->EndWrite();
  }
}

TEST(LumoReaderWriterLocks, BlockingLockTryOperations) {
  TLumoMultipleReaderSingleWriterLock lock;
  EXPECT_TRUE(lock.TryAcquireRead());
  EXPECT_TRUE(lock.TryAcquireRead());
  EXPECT_FALSE(lock.TryAcquireWrite());
  lock.ReleaseRead();
  // Two tries took the lock, so one reader has to leave before the remaining one can become the
  // writer.
  lock.ReadToWrite();
  EXPECT_FALSE(lock.TryAcquireRead());
  lock.WriteToRead();
  EXPECT_TRUE(lock.TryAcquireRead());
  // Two releases: one for the read that WriteToRead left, one for the try after it.
  lock.ReleaseRead();
  lock.ReleaseRead();
  EXPECT_TRUE(lock.TryAcquireWrite());
  lock.ReleaseWrite();

  TLumoSlimReaderWriterLock slim;
  EXPECT_TRUE(slim.TryAcquire());
  slim.Release();
  slim.Acquire();
  slim.Release();
}

TEST(LumoSpinLock, TryAcquireAndRelease) {
  TLumoSpinLock lock;
  EXPECT_EQ(lock.GetState(), 0);
  EXPECT_EQ(lock.TryAcquire(), LumoBool32True);
  EXPECT_EQ(lock.GetState(), -1);
  EXPECT_EQ(lock.TryAcquire(), LumoBool32False);
  lock.Release();
  EXPECT_EQ(lock.GetState(), 0);
  lock.Acquire();
  EXPECT_EQ(lock.TryAcquire(), LumoBool32False);
  lock.Release();
  EXPECT_EQ(sizeof(TLumoSpinLock), 64u);
}

TEST(LumoBenaphore, UncontendedCountsAndTry) {
  TLumoBenaphore b;
  b.Acquire();
  EXPECT_EQ(b.GetCount(), 1);
  EXPECT_EQ(b.TryAcquire(), LumoBool32False);
  b.Release();
  // The refused try leaves nothing behind: a leftover increment would show as 1 here.
  EXPECT_EQ(b.GetCount(), 0);
  EXPECT_EQ(b.TryAcquire(), LumoBool32True);
  EXPECT_EQ(b.GetCount(), 1);
  b.Release();
}

TEST(LumoRecursiveBenaphore, NestingOnOneThread) {
  TLumoRecursiveBenaphore b;
  b.Acquire();
  b.Acquire();
  b.Acquire();
  EXPECT_EQ(b.GetRecursion(), 3);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b.GetOwner(), GetCurrentThreadID());
  b.Release();
  b.Release();
  EXPECT_EQ(b.GetRecursion(), 1);
  EXPECT_EQ(b.GetCount(), 1);
  EXPECT_EQ(b.TryAcquire(), LumoBool32True);  // the holder nests through TryAcquire too
  EXPECT_EQ(b.GetRecursion(), 2);
  b.Release();
  b.Release();
  EXPECT_EQ(b.GetOwner(), 0u);
  EXPECT_EQ(b.GetCount(), 0);
}

TEST(LumoRecursiveBenaphore, ReleaseByANonHolderThrows) {
  TLumoRecursiveBenaphore b;
  try {
    b.Release();
    // Reached only if Release returns normally; FAIL then ends the test and skips the checks
    // below.
    FAIL() << "no exception";
  } catch (const ELumoRecursiveBenaphore& e) {
    EXPECT_STREQ(e.what(), "Releasing TLumoRecursiveBenaphore not owned by current thread!");
  }
  // The rejected release must not have driven the count to -1.
  EXPECT_EQ(b.GetCount(), 0);
  EXPECT_EQ(b.GetOwner(), 0u);
}

TEST(LumoBarrier, OneThreadPassesEveryTime) {
  TLumoBarrier barrier(1);
  // With one participant, the arrival that starts a cycle also completes it; four rounds show that
  // the barrier can be used again.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(barrier.Wait());
  TLumoBarrier clamped(0);  // no arrival could complete a cycle of 0
  EXPECT_EQ(clamped.ThreadCount, 1);
  EXPECT_TRUE(clamped.Wait());
}

}  // namespace

}  // namespace lumoLocksTestUnit
