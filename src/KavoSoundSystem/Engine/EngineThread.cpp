#include "Engine/EngineThread.h"

#include "KavoUtils/Lumo/Lumo.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace EngineThread {

namespace {
// Captured during static initialisation, which runs on the program's main thread.
const pthread_t GMainThreadID = pthread_self();
}  // namespace

pthread_t MainThreadID() { return GMainThreadID; }

namespace {
// The engine thread object whose body runs on the calling thread (null elsewhere).
thread_local const TEngineThread* CurrentThreadObject = nullptr;
}  // namespace

PSemaphore SemaphoreInit() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  return new TSemaphore{fds[0], fds[1]};
}

void SemaphoreWait(PSemaphore Semaphore) {
  if (!Semaphore) return;
  uint8_t byte;
  for (;;) {
    const ssize_t n = read(Semaphore->ReadFD, &byte, 1);
    if (n == 1 || n == 0) return;  // 0: the write end is gone, nothing will ever come
    if (errno != EINTR) return;
  }
}

void SemaphorePost(PSemaphore Semaphore) {
  if (!Semaphore) return;
  const uint8_t byte = 0;
  while (write(Semaphore->WriteFD, &byte, 1) < 0 && errno == EINTR) {
  }
}

void SemaphoreDestroy(PSemaphore Semaphore) {
  if (!Semaphore) return;
  close(Semaphore->ReadFD);
  close(Semaphore->WriteFD);
  delete Semaphore;
}

void SleepMilliseconds(int32_t Milliseconds) {
  timeval tv;
  tv.tv_sec = Milliseconds / 1000;
  tv.tv_usec = (Milliseconds % 1000) * 1000;
  select(0, nullptr, nullptr, nullptr, &tv);
}

}  // namespace EngineThread

// ---------------------------------------------------------------------------------------------

TEngineRecursiveMutex::TEngineRecursiveMutex() : Section(std::make_unique<TLumoCriticalSection>()) {}

TEngineRecursiveMutex::~TEngineRecursiveMutex() = default;

// The owner is read relaxed: a thread can only find its own id there if it stored it itself.
void TEngineRecursiveMutex::Lock() {
  Section->Enter();
  if (Depth++ == 0) Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool TEngineRecursiveMutex::TryLock() {
  if (!Section->TryEnter()) return false;
  if (Depth++ == 0) Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

bool TEngineRecursiveMutex::Unlock() {
  if (Owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  if (--Depth == 0) Owner.store(std::thread::id(), std::memory_order_relaxed);
  Section->Leave();
  return true;
}

// ---------------------------------------------------------------------------------------------

void TEngineThreadDeleter::operator()(TEngineThread* Thread) const {
  if (Thread) Thread->Destroy();
}

TEngineThread::TEngineThread(bool CreateSuspended)
    : SuspendedFlag(CreateSuspended),
      StartGatedFlag(CreateSuspended),
      StartSemaphore(EngineThread::SemaphoreInit()) {}

TEngineThread::~TEngineThread() { EngineThread::SemaphoreDestroy(StartSemaphore); }

void TEngineThread::Start() {
  Started = pthread_create(&ThreadHandle, nullptr, &TEngineThread::ThreadProc, this) == 0;
  if (!Started) {
    // No thread: behave as one that ended at once.
    FinishedFlag.store(true);
    ExitState.store(esExited);
  }
}

// The undefined-behaviour checker takes the cancellation's exception object (it has no C++ type)
// for a null reference in the handler below; nothing is read through it.
__attribute__((no_sanitize("undefined"))) void* TEngineThread::ThreadProc(void* Argument) {
  auto* self = static_cast<TEngineThread*>(Argument);
  EngineThread::CurrentThreadObject = self;
  // Runs when the body ends, also when the thread is cancelled (the unwinding runs destructors).
  // An owner that gave up a killed thread leaves the freeing to it.
  struct TExitGuard {
    TEngineThread* Thread;
    bool Armed = true;
    ~TExitGuard() {
      if (Armed && Thread->ExitState.exchange(esExited) == esOrphaned) Thread->Release();
    }
  } guard{self};

  bool run = true;
  if (self->StartGatedFlag.load()) {
    EngineThread::SemaphoreWait(self->StartSemaphore);
    // A wake-up by Destroy or HardTerminate leaves Suspended set: the body ends without Execute.
    run = !self->SuspendedFlag.load();
    if (run) self->StartGatedFlag.store(false);
  }
  if (run) {
    try {
      self->Execute();
    } catch (abi::__forced_unwind&) {
      throw;  // a cancellation must unwind to the end
    } catch (...) {
    }
  }
  const int32_t result = self->ReturnValueValue.load();
  self->FinishedFlag.store(true);
  self->DoTerminate();
  if (self->FreeOnTerminateFlag.load()) {
    guard.Armed = false;
    self->ExitState.store(esExited);
    self->Destroy();
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

bool TEngineThread::OnOwnThread() const {
  return EngineThread::CurrentThreadObject == this;
}

void TEngineThread::Join() {
  std::lock_guard<std::mutex> guard(JoinLock);
  if (Joined || !Started || KilledFlag.load()) return;
  void* result = nullptr;
  if (pthread_join(ThreadHandle, &result) == 0) {
    ReturnValueValue.store(static_cast<int32_t>(reinterpret_cast<intptr_t>(result)));
  }
  Joined = true;
}

void TEngineThread::Release() { delete this; }

void TEngineThread::Destroy() {
  const bool own = OnOwnThread();
  if (own && !FreeOnTerminateFlag.load() && !FinishedFlag.load()) return;
  FreeOnTerminateFlag.store(false);

  if (own) {
    // Freed by its own body after Execute: nobody will join it.
    pthread_detach(pthread_self());
    Release();
    return;
  }

  if (KilledFlag.load()) {
    // Cancelled: it may still be unwinding, or never reach a cancellation point. Never wait;
    // whoever comes last (this call or the thread's exit) frees the object.
    if (ExitState.exchange(esOrphaned) == esExited) Release();
    return;
  }

  if (!FinishedFlag.load()) {
    // Terminated is set for a gated thread too: a Resume may have released it a moment ago.
    Terminate();
    if (StartGatedFlag.load()) {
      // Never released: wake the body, which skips Execute because Suspended stays set.
      EngineThread::SemaphorePost(StartSemaphore);
    } else {
      // A thread parked by its own Suspend would never end: release it as an owner must.
      ForeignSuspendFlag.store(false);
      Resume();
    }
  }
  WaitFor();
  Release();
}

void TEngineThread::Resume() {
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(StateLock);
    if (ForeignSuspendFlag.load()) {
      ForeignSuspendFlag.store(false);  // the platform cannot resume a foreign thread
    } else if (SuspendedFlag.load()) {
      SuspendedFlag.store(false);
      post = true;
    }
  }
  // Posted last: a released thread with FreeOnTerminate may free the object at once.
  if (post) EngineThread::SemaphorePost(StartSemaphore);
}

void TEngineThread::Suspend() {
  if (OnOwnThread()) {
    {
      std::lock_guard<std::mutex> guard(StateLock);
      if (SuspendedFlag.load()) return;
      // A terminated thread does not park: the owner's Terminate-Resume sequence may already
      // have passed, and nobody would release it.
      if (TerminatedFlag.load()) return;
      SuspendedFlag.store(true);
    }
    EngineThread::SemaphoreWait(StartSemaphore);
  } else {
    if (SuspendedFlag.load()) return;
    ForeignSuspendFlag.store(true);  // the platform cannot suspend a foreign thread
  }
}

void TEngineThread::SetSuspended(bool Value) {
  if (Value == SuspendedFlag.load()) return;
  if (Value) {
    Suspend();
  } else {
    Resume();
  }
}

void TEngineThread::Terminate() { TerminatedFlag.store(true); }

void TEngineThread::HardTerminate() {
  TerminatedFlag.store(true);
  if (StartGatedFlag.load() && !FinishedFlag.load()) EngineThread::SemaphorePost(StartSemaphore);
  for (int round = 0; round < 250 && !FinishedFlag.load(); ++round) EngineThread::SleepMilliseconds(1);
  if (!FinishedFlag.load()) Kill();
}

void TEngineThread::Kill() {
  TerminatedFlag.store(true);
  if (!Started || OnOwnThread()) return;
  std::lock_guard<std::mutex> guard(JoinLock);
  if (Joined || KilledFlag.load()) return;
  KilledFlag.store(true);
  // Cancel before detaching: once detached, a thread that has just ended may be gone, and its
  // identifier must not be used any more.
  pthread_cancel(ThreadHandle);
  pthread_detach(ThreadHandle);
}

int32_t TEngineThread::TerminateAndWait() {
  Terminate();
  return WaitFor();
}

int32_t TEngineThread::WaitFor() {
  if (!Started || OnOwnThread() || KilledFlag.load()) return ReturnValueValue.load();
  if (pthread_equal(pthread_self(), EngineThread::MainThreadID())) {
    while (!FinishedFlag.load() && !KilledFlag.load()) EngineThread::SleepMilliseconds(1);
  }
  Join();
  return ReturnValueValue.load();
}

TEngineThreadPriority TEngineThread::GetPriority() const {
  // The platform layer keeps no priorities and answers 0; the last entry equal to it wins.
  const int32_t value = 0;
  TEngineThreadPriority result = TEngineThreadPriority::tpNormal;
  for (size_t i = 0; i < EngineThreadPriorityValues.size(); ++i) {
    if (EngineThreadPriorityValues[i] == value) result = static_cast<TEngineThreadPriority>(i);
  }
  return result;
}

// The table value would go to a platform layer that ignores priorities.
void TEngineThread::SetPriority(TEngineThreadPriority) {}

void TEngineThread::ThreadEnter() { Lock.Lock(); }

void TEngineThread::ThreadLeave() { Lock.Unlock(); }

void TEngineThread::Enter() {
  Lock.Lock();
  EnterCountValue.fetch_add(1);
}

void TEngineThread::Leave() {
  if (EnterCountValue.load() <= 0) return;
  EnterCountValue.fetch_sub(1);
  Lock.Unlock();
}

bool TEngineThread::Active() const { return !SuspendedFlag.load() && !TerminatedFlag.load(); }

// ---------------------------------------------------------------------------------------------

TEngineThreadPtr<TEngineDummyThread> TEngineDummyThread::Create(bool CreateSuspended) {
  auto thread = TEngineThread::Create<TEngineDummyThread>();
  if (!CreateSuspended) thread->Resume();
  return thread;
}

void TEngineDummyThread::Execute() {
  while (!Terminated()) EngineThread::SleepMilliseconds(50);
}

// ---------------------------------------------------------------------------------------------

void TEngineCriticalSection::Enter() {
  Section.Lock();
  CountValue.fetch_add(1);
}

void TEngineCriticalSection::Leave() {
  // A Leave by a thread that is not inside is refused by the lock and leaves Count alone.
  if (!Section.Unlock()) return;
  int32_t count = CountValue.load();
  while (count > 0 && !CountValue.compare_exchange_weak(count, count - 1)) {
  }
}

bool TEngineCriticalSection::TryEnter() {
  if (CountValue.load() > 0) return false;
  Enter();
  return true;
}
