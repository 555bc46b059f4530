#pragma once
// The engine's thread and lock classes. Every background thread the engine starts derives from
// TEngineThread; TEngineCriticalSection is the engine's recursive lock.
//
// A thread cannot be suspended from outside on this platform: a thread parks itself on a pipe
// semaphore (Suspend on its own thread) and another thread releases it (Resume). A thread created
// suspended waits on the same semaphore before Execute ("start gate").
//
// The object is started only when it is complete (TEngineThread::Create), so the new thread never
// sees a half-built object, and it is torn down through Destroy (TEngineThreadPtr calls it), which
// stops and joins the thread while the derived object still exists.

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace EngineThread {

// Counting semaphore made from a pipe: each post writes one byte, each wait reads one, so a post
// made before the wait is kept.
struct TSemaphore {
  int ReadFD = -1;
  int WriteFD = -1;
};
using PSemaphore = TSemaphore*;

// Null when the pipe cannot be made; the other routines accept null and do nothing.
PSemaphore SemaphoreInit();
void SemaphoreWait(PSemaphore Semaphore);
void SemaphorePost(PSemaphore Semaphore);
void SemaphoreDestroy(PSemaphore Semaphore);

// Sleeps on select with no descriptors (a cancellation point, as the thread code relies on).
void SleepMilliseconds(int32_t Milliseconds);

// The thread that initialised the engine's thread module (the program's main thread).
pthread_t MainThreadID();

}  // namespace EngineThread

enum class TEngineThreadPriority : uint8_t {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

// Platform priority value of each TEngineThreadPriority, rising with the enumeration.
inline constexpr std::array<int32_t, 7> EngineThreadPriorityValues = {-20, -19, -10, 0, 9, 18, 19};

class TLumoCriticalSection;

// The engine's recursive mutex: the job library's critical section, with the owner and depth kept
// beside it so that an unlock by a thread that does not hold it is refused (the engine's Leave
// calls rely on that) instead of reaching the platform lock.
class TEngineRecursiveMutex {
public:
  TEngineRecursiveMutex();
  ~TEngineRecursiveMutex();
  TEngineRecursiveMutex(const TEngineRecursiveMutex&) = delete;
  TEngineRecursiveMutex& operator=(const TEngineRecursiveMutex&) = delete;
  void Lock();
  bool TryLock();
  // False when the calling thread does not hold the mutex (nothing changes then).
  bool Unlock();

private:
  std::unique_ptr<TLumoCriticalSection> Section;
  std::atomic<std::thread::id> Owner{};
  uint32_t Depth = 0;  // written only by the holder
};

class TEngineThread;

struct TEngineThreadDeleter {
  void operator()(TEngineThread* Thread) const;
};
template <class T>
using TEngineThreadPtr = std::unique_ptr<T, TEngineThreadDeleter>;

class TEngineThread {
public:
  TEngineThread(const TEngineThread&) = delete;
  TEngineThread& operator=(const TEngineThread&) = delete;

  // Builds a T (its constructor passes CreateSuspended to ours) and then starts the platform
  // thread on it. A thread with FreeOnTerminate set belongs to itself: its owner releases it from
  // the pointer and never destroys it.
  template <class T, class... Args>
  static TEngineThreadPtr<T> Create(Args&&... args) {
    TEngineThreadPtr<T> Thread(new T(std::forward<Args>(args)...));
    static_cast<TEngineThread*>(Thread.get())->Start();
    return Thread;
  }

  // Stops and frees the object: a running thread is terminated and joined, a gated one released
  // so that its body ends without Execute, a parked one released after Terminate. Called on the
  // thread itself without FreeOnTerminate before the body has ended, it does nothing. A killed
  // thread is never waited for: the object is freed when its thread has really ended.
  void Destroy();

  void Resume();
  void Suspend();
  void SetSuspended(bool Value);
  void Terminate();
  // Terminate, release a still gated thread, wait up to 250 ms for the end, then Kill.
  void HardTerminate();
  void Kill();
  int32_t TerminateAndWait();
  int32_t WaitFor();

  TEngineThreadPriority GetPriority() const;
  void SetPriority(TEngineThreadPriority Priority);

  // The thread's own lock: ThreadEnter/ThreadLeave for its Execute, Enter/Leave (counted) for
  // the other threads that touch its data.
  void ThreadEnter();
  void ThreadLeave();
  void Enter();
  void Leave();

  virtual bool Active() const;

  bool Finished() const { return FinishedFlag.load(); }
  bool Suspended() const { return SuspendedFlag.load(); }
  bool Terminated() const { return TerminatedFlag.load(); }
  bool StartGated() const { return StartGatedFlag.load(); }
  bool ForeignSuspendRequested() const { return ForeignSuspendFlag.load(); }
  bool Killed() const { return KilledFlag.load(); }
  int32_t EnterCount() const { return EnterCountValue.load(); }
  int32_t ReturnValue() const { return ReturnValueValue.load(); }
  pthread_t ThreadID() const { return ThreadHandle; }

  bool FreeOnTerminate() const { return FreeOnTerminateFlag.load(); }
  void SetFreeOnTerminate(bool Value) { FreeOnTerminateFlag.store(Value); }

protected:
  explicit TEngineThread(bool CreateSuspended);
  virtual ~TEngineThread();

  virtual void Execute() = 0;
  // Called on the thread after Execute has ended.
  virtual void DoTerminate() {}

  void SetReturnValue(int32_t Value) { ReturnValueValue.store(Value); }

private:
  enum : uint8_t { esRunning, esExited, esOrphaned };

  static void* ThreadProc(void* Argument);
  void Start();
  bool OnOwnThread() const;
  void Join();
  void Release();

  pthread_t ThreadHandle{};
  bool Started = false;
  std::atomic<bool> FinishedFlag{false};
  std::atomic<bool> SuspendedFlag;
  std::atomic<bool> TerminatedFlag{false};
  std::atomic<bool> FreeOnTerminateFlag{false};
  std::atomic<bool> StartGatedFlag;
  std::atomic<bool> ForeignSuspendFlag{false};
  std::atomic<bool> KilledFlag{false};
  std::atomic<uint8_t> ExitState{esRunning};
  std::atomic<int32_t> ReturnValueValue{0};
  std::atomic<int32_t> EnterCountValue{0};
  TEngineRecursiveMutex Lock;
  EngineThread::PSemaphore StartSemaphore = nullptr;
  // Orders Suspend on the own thread against Resume, so a release is never lost.
  std::mutex StateLock;
  std::mutex JoinLock;
  bool Joined = false;
};

// A thread that only sleeps until it is terminated.
class TEngineDummyThread final : public TEngineThread {
public:
  static TEngineThreadPtr<TEngineDummyThread> Create(bool CreateSuspended);
  explicit TEngineDummyThread() : TEngineThread(true) {}

protected:
  void Execute() override;
};

// The engine's lock: recursive; Count is shared by all callers, not kept per thread.
class TEngineCriticalSection {
public:
  TEngineCriticalSection() = default;
  TEngineCriticalSection(const TEngineCriticalSection&) = delete;
  TEngineCriticalSection& operator=(const TEngineCriticalSection&) = delete;

  void Enter();
  void Leave();
  // False at once when anybody (the caller included) is inside; otherwise enters.
  bool TryEnter();
  bool Entered() const { return CountValue.load() > 0; }
  int32_t Count() const { return CountValue.load(); }

private:
  std::atomic<int32_t> CountValue{0};
  TEngineRecursiveMutex Section;
};

// Holds an optional engine lock for a scope: objects that have a lock only with more than one
// core keep a null pointer otherwise, and the scope then does nothing.
class TEngineCriticalSectionScope {
public:
  explicit TEngineCriticalSectionScope(TEngineCriticalSection* Lock) : Held(Lock) {
    if (Held != nullptr) Held->Enter();
  }
  ~TEngineCriticalSectionScope() {
    if (Held != nullptr) Held->Leave();
  }
  TEngineCriticalSectionScope(const TEngineCriticalSectionScope&) = delete;
  TEngineCriticalSectionScope& operator=(const TEngineCriticalSectionScope&) = delete;

private:
  TEngineCriticalSection* Held;
};
