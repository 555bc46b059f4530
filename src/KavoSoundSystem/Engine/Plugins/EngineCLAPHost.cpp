/*
 * Hosts one CLAP plug-in: loads it from its library, hands it a table of host callbacks, activates
 * it, feeds it audio blocks and events, and keeps its editor, timers, state and latency up to
 * date. Parameter changes and MIDI messages gather in an input list under a lock. A block swaps
 * that list out, cuts it into pieces the plug-in was activated for, and passes the parameter
 * values that come back to a listener. Plug-in callbacks mostly just set atomic flags, which later
 * calls on the host side consume. Main-thread work from other threads waits in a shared queue that
 * Idle and RunOnOwnThread drain, so one of them has to keep running.
 */
#include "Engine/Plugins/EngineCLAPHost.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "Platform/Clock.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EnginePluginExternal.h"
#include "Engine/EngineThread.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace {

// Counts a plug-in reports beyond these are not believed: the host would ask for each entry.
constexpr uint32_t CLAPMaxPorts = 256;
// A port with more channels than this is skipped whole by UpdateAudioBuffers, whereas port and
// parameter counts are cut down to their limits.
constexpr uint32_t CLAPMaxPortChannels = 256;
constexpr uint32_t CLAPMaxParameters = 65536;
// Slots each event list gets in the constructor; beyond that AddEvent grows the list by about
// half.
constexpr int32_t CLAPInitialEventSlots = 64;
constexpr uint64_t CLAPTimerMaxGap = 60000;  // ms; a longer pause between idle passes fires nothing

bool CLAPOnMainThread() { return pthread_equal(pthread_self(), EngineThread::MainThreadID()) != 0; }

// Work other threads hand to the main thread; it runs when the main thread idles a plug-in or
// waits for a plug-in thread.
struct TCLAPMainThreadWork {
  // A copy of the caller's function, while the record itself lives on the waiting thread's stack.
  std::function<void()> Routine;
  // Carries an exception from the main thread back to the waiting thread, which rethrows it.
  std::exception_ptr Raised;
  // Read and written only under the queue's lock. Once it is true and the lock is released, the
  // waiting thread may return and the record is gone.
  bool Done = false;
};

// One queue serves all host instances. Pending holds borrowed pointers to the records of blocked
// threads, and Finished is shared by those threads, so each of them tests its own Done after a
// wake-up.
struct TCLAPMainThreadQueue {
  std::mutex Lock;
  std::condition_variable Finished;
  std::deque<TCLAPMainThreadWork*> Pending;
};

TCLAPMainThreadQueue& CLAPMainThreadQueue() {
  // Built on first use, which C++ makes safe against two threads arriving together.
  static TCLAPMainThreadQueue queue;
  return queue;
}

// Runs Routine on the main thread and returns only when it has finished, so callers may capture
// locals by reference. On the main thread it runs at once, because queueing there would wait for a
// drain that the same thread has to do. Elsewhere the caller blocks until the main thread next
// drains the queue; it must therefore hold no lock the main thread needs to get there.
void CLAPRunOnMainThread(const std::function<void()>& Routine) {
  if (CLAPOnMainThread()) {
    Routine();
    return;
  }
  TCLAPMainThreadQueue& queue = CLAPMainThreadQueue();
  TCLAPMainThreadWork work{Routine, nullptr, false};
  std::unique_lock<std::mutex> guard(queue.Lock);
  queue.Pending.push_back(&work);
  // The wait gives up the lock while sleeping, so that the main thread can take the record out and
  // mark it done.
  queue.Finished.wait(guard, [&] { return work.Done; });
  if (work.Raised) std::rethrow_exception(work.Raised);
}

// Runs queued work in arrival order until the queue is empty, including work added meanwhile. On
// any thread but the main one it does nothing, which lets RunOnOwnThread call it without knowing
// where it runs.
void CLAPDrainMainThreadQueue() {
  if (!CLAPOnMainThread()) return;
  TCLAPMainThreadQueue& queue = CLAPMainThreadQueue();
  for (;;) {
    TCLAPMainThreadWork* work;
    {
      std::lock_guard<std::mutex> guard(queue.Lock);
      if (queue.Pending.empty()) return;
      work = queue.Pending.front();
      queue.Pending.pop_front();
    }
    // The lock is not held here, so the routine can take its time while other threads add work. An
    // exception is stored rather than let through: otherwise the waiting thread would never see
    // Done and the rest of the queue would be left over.
    try {
      work->Routine();
    } catch (...) {
      work->Raised = std::current_exception();
    }
    // Done is set and announced under the lock, and the record is not touched afterwards, since
    // its owner may destroy it as soon as the lock is free.
    std::lock_guard<std::mutex> guard(queue.Lock);
    work->Done = true;
    queue.Finished.notify_all();
  }
}

// Reads at most Size characters, so a fixed array that is filled to the end without a terminator
// still gives a bounded string.
std::string CLAPFixedText(const char* Text, size_t Size) { return std::string(Text, strnlen(Text, Size)); }

// Shapes the scratch bytes into an event of type T with all fields zero. There is a single scratch
// area per host, so an event has to be added to a list, which copies it, before the next one is
// built; callers hold QueueLock throughout.
template <class T>
T* CLAPEventAs(std::array<uint8_t, TEngineCLAPHost::EventSlotSize>& Scratch) {
  // An event type larger than a slot would be cut short by AddEvent; this stops it at compile
  // time.
  static_assert(sizeof(T) <= TEngineCLAPHost::EventSlotSize);
  std::memset(Scratch.data(), 0, sizeof(T));
  return reinterpret_cast<T*>(Scratch.data());
}

// Marks the event as belonging to the core event space, the one TakeQueuedEvents and
// TellOutputParameterValues look for. Size must be the full size of the event structure, because
// the lists copy that many bytes.
void CLAPSetHeader(TCLAPEventHeader& Header, uint32_t Size, uint32_t Time, uint16_t Type) {
  Header.Size = Size;
  Header.Time = Time;
  Header.SpaceID = CLAPCoreEventSpaceID;
  Header.Type = Type;
  Header.Flags = 0;
}

}  // namespace

// --- The thread of one routine -------------------------------------------------------------------

TEngineCLAPHostAsyncThread::TEngineCLAPHostAsyncThread(std::function<void()> ThreadRoutine)
    : Routine(std::move(ThreadRoutine)), CallingPlugin(PluginInCall()) {
  // The thread starts inside the constructor, so the members it reads are set in the initialiser
  // list before this point. CallingPlugin is taken there too, while still on the creating thread.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 4u << 20 is 4,194,304 bytes, a stack of 4 MiB.
  pthread_attr_setstacksize(&attributes, 4u << 20);
  pthread_t thread;
  Started = pthread_create(&thread, &attributes, &ThreadProc, this) == 0;
  pthread_attr_destroy(&attributes);
  // If no thread could be made, Done is set at once, so that WaitFor leaves its loop and reports
  // the failure instead of waiting forever.
  if (Started)
    Thread = thread;
  else
    Done = true;
}

TEngineCLAPHostAsyncThread::~TEngineCLAPHostAsyncThread() {
  // The thread uses this object through its pointer, so the object must not go before the thread
  // ends. This covers the case where WaitFor was not called or was left by an exception from
  // WhileWaiting.
  if (Started && !Joined) pthread_join(static_cast<pthread_t>(Thread), nullptr);
}

void* TEngineCLAPHostAsyncThread::ThreadProc(void* Argument) {
  auto* self = static_cast<TEngineCLAPHostAsyncThread*>(Argument);
  // The routine calls the plug-in on behalf of the thread that waits for it: a crash names it.
  const TPluginCallMark mark(self->CallingPlugin);
  // An exception must not leave a thread's entry function, as that would end the process; WaitFor
  // raises it again on the waiting thread.
  try {
    self->Routine();
  } catch (...) {
    self->Raised = std::current_exception();
  }
  // Set last, after Raised, because the waiting side takes it as the sign that the routine is
  // over.
  self->Done.store(true);
  return nullptr;
}

// Polls about every 200 microseconds rather than sleeping until the end, so that the waiting
// thread can serve WhileWaiting in between. It then joins, and throws if the thread never started
// or if the routine raised an exception.
void TEngineCLAPHostAsyncThread::WaitFor(const std::function<void()>& WhileWaiting) {
  while (!Done.load()) {
    if (WhileWaiting) WhileWaiting();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (Started && !Joined) {
    pthread_join(static_cast<pthread_t>(Thread), nullptr);
    // Keeps the destructor, or a second WaitFor, from joining the same thread again, which
    // pthreads does not allow.
    Joined = true;
  }
  if (!Started) throw std::runtime_error("CLAP: no thread for the plug-in");
  if (Raised) std::rethrow_exception(Raised);
}

// --- Event lists ---------------------------------------------------------------------------------

bool TEngineCLAPHost::TEventList::AddEvent(const TCLAPEventHeader* Event) {
  // The list is kept ordered by Time. An event not earlier than the last one goes to the end; an
  // earlier one is inserted behind those of equal time, so events at the same frame keep their
  // arrival order. With times 0, 5, 9 a new 5 lands at position 2. A null event or one smaller
  // than a header is refused.
  if (!Event || Event->Size < sizeof(TCLAPEventHeader)) return false;
  // Grows to one and a half times the count, and by at least one slot: with 64 events in 64 slots
  // the new size is 96. This may move the slots, so pointers from At do not survive an AddEvent.
  if (static_cast<size_t>(Count) >= Slots.size())
    Slots.resize(std::max<size_t>(static_cast<size_t>(Count) + 1, static_cast<size_t>(Count + (Count + 1) / 2)));
  int32_t position = Count;
  if (Count > 0 && Event->Time < At(Count - 1)->Time) {
    // The walk needs no bounds check: the last event is known to be later than the new one and
    // stops it.
    position = 0;
    while (At(position)->Time <= Event->Time) ++position;
    // The ranges overlap, hence memmove; the growth above made sure there is one free slot behind
    // the last event.
    std::memmove(&Slots[static_cast<size_t>(position) + 1], &Slots[static_cast<size_t>(position)],
                 static_cast<size_t>(Count - position) * sizeof(TSlot));
  }
  const uint32_t size = std::min<uint32_t>(Event->Size, EventSlotSize);
  std::memcpy(Slots[static_cast<size_t>(position)].Bytes, Event, size);
  // The stored size is the number of bytes really kept, so readers that copy by Size stay within
  // the slot even when a longer event was cut.
  At(position)->Size = size;
  ++Count;
  return true;
}

// Copies the event's own stored size, so Destination must have room for up to EventSlotSize bytes.
bool TEngineCLAPHost::TEventList::GetEvent(int32_t Index, void* Destination) const {
  if (Index < 0 || Index >= Count || !Destination) return false;
  std::memcpy(Destination, Slots[static_cast<size_t>(Index)].Bytes, At(Index)->Size);
  return true;
}

// Does not check Index; callers stay below Count. The pointer refers to the slot itself and is
// good until the list is changed.
const TCLAPEventHeader* TEngineCLAPHost::TEventList::At(int32_t Index) const {
  return reinterpret_cast<const TCLAPEventHeader*>(Slots[static_cast<size_t>(Index)].Bytes);
}

TCLAPEventHeader* TEngineCLAPHost::TEventList::At(int32_t Index) {
  return reinterpret_cast<TCLAPEventHeader*>(Slots[static_cast<size_t>(Index)].Bytes);
}

// An insertion sort that moves an event only past strictly later ones, so equal times keep their
// order. On a list that is already in order, as AddEvent leaves it, this is one quick pass without
// copies.
void TEngineCLAPHost::TEventList::Sort() {
  for (int32_t i = 1; i < Count; ++i) {
    if (At(i - 1)->Time <= At(i)->Time) continue;
    // The event is copied out first, because the shift below overwrites its slot.
    TSlot moving = Slots[static_cast<size_t>(i)];
    const uint32_t time = reinterpret_cast<const TCLAPEventHeader*>(moving.Bytes)->Time;
    int32_t j = i;
    while (j > 0 && At(j - 1)->Time > time) {
      Slots[static_cast<size_t>(j)] = Slots[static_cast<size_t>(j) - 1];
      --j;
    }
    Slots[static_cast<size_t>(j)] = moving;
  }
}

// --- What the plug-in calls ----------------------------------------------------------------------

struct TEngineCLAPHost::THostCallbacks {
  // HostData was set to the host object in the constructor; this is how the plain C callbacks get
  // back to their instance.
  static TEngineCLAPHost* Of(const TCLAPHost* Host) {
    return Host ? static_cast<TEngineCLAPHost*>(Host->HostData) : nullptr;
  }

  static const void* GetExtension(const TCLAPHost* Host, const char* ID);
  static void RequestRestart(const TCLAPHost* Host) {
    // Only leaves a note: -1 stands for pending, and UpdateIOInfos resets it to 0 when it reads
    // ports and parameters again. The rescan callbacks for ports and parameters end here as well,
    // so none of them rebuilds buffers while the plug-in is still inside its own call.
    if (auto* self = Of(Host)) self->NewIOConfigurationQueryed.exchange(-1);
  }
  // A plug-in whose editor changed a parameter asks for a block or a flush to take it in; while no
  // block comes (nothing sounds, the device rests) the slot has the flush run.
  static void RequestProcess(const TCLAPHost* Host) { ParamsRequestFlush(Host); }
  static void RequestCallback(const TCLAPHost* Host) {
    TEngineCLAPHost* self = Of(Host);
    if (!self || !self->Plugin) return;
    // Off the main thread the flag is all that happens; Idle or a main thread waiting in
    // RunOnOwnThread makes the call later.
    self->CallbackRequested.store(true);
    if (CLAPOnMainThread()) self->RunRequestedCallback();
  }

  static bool AudioPortsIsRescanFlagSupported(const TCLAPHost*, uint32_t) { return false; }
  static void AudioPortsRescan(const TCLAPHost* Host, uint32_t) { RequestRestart(Host); }
  static void AudioPortsConfigRescan(const TCLAPHost* Host) { RequestRestart(Host); }
  static bool EventRegistryQuery(const TCLAPHost*, const char*, uint16_t* SpaceID) {
    // The output is given a definite value even though the query fails.
    if (SpaceID) *SpaceID = UINT16_MAX;
    return false;
  }
  static void GUIResizeHintsChanged(const TCLAPHost*) {}
  static bool GUIRequestResize(const TCLAPHost* Host, uint32_t Width, uint32_t Height) {
    TEngineCLAPHost* self = Of(Host);
    // Without an open window there is nothing to resize. Sizes above INT32_MAX are clamped below,
    // since the window takes signed numbers.
    if (!self || !self->PluginGUI || self->Window == 0) return false;
    return EnginePluginWindow::SetSize(self->Window, static_cast<int32_t>(std::min<uint32_t>(Width, INT32_MAX)),
                                       static_cast<int32_t>(std::min<uint32_t>(Height, INT32_MAX)));
  }
  static bool GUIRequestShowOrHide(const TCLAPHost*) { return false; }
  static void GUIClosed(const TCLAPHost* Host, bool WasDestroyed) {
    TEngineCLAPHost* self = Of(Host);
    // Acts only when the plug-in says its editor is already destroyed; CLAP then still expects the
    // host to call Destroy. With a window open, EditClose does that and closes the window too.
    if (!self || !WasDestroyed || !self->PluginGUI || !self->Plugin) return;
    if (self->Window != 0)
      self->EditClose();
    else
      self->PluginGUI->Destroy(self->Plugin);
  }
  static void LatencyChanged(const TCLAPHost* Host) {
    // Pending mark for UpdateLatency, which asks for the value when the latency is next read.
    if (auto* self = Of(Host)) self->HasNewLatency.exchange(-1);
  }
  static void Log(const TCLAPHost*, int32_t, const char*) {}
  static void NoteNameChanged(const TCLAPHost*) {}
  static uint32_t NotePortsSupportedDialects(const TCLAPHost*) {
    return CLAPNoteDialectMIDI | CLAPNoteDialectMIDIMPE;
  }
  static void NotePortsRescan(const TCLAPHost* Host, uint32_t) { RequestRestart(Host); }
  static void ParamsRescan(const TCLAPHost* Host, uint32_t) { RequestRestart(Host); }
  static void ParamsClear(const TCLAPHost*, uint32_t, uint32_t) {}
  static void ParamsRequestFlush(const TCLAPHost* Host) {
    // Only sets the flag. FillProcessData and Flush clear it before they take events, so a request
    // raised while they run remains set.
    if (auto* self = Of(Host)) self->FlushRequested.store(true);
  }
  static void StateMarkDirty(const TCLAPHost* Host) {
    if (auto* self = Of(Host); self && self->OnStateDirty) self->OnStateDirty();
  }
  static bool IsMainThread(const TCLAPHost*) { return CLAPOnMainThread(); }
  // Any thread that is not the main one passes as the audio thread. That includes the short-lived
  // threads of RunOnOwnThread, on which StartProcessing and StopProcessing are called.
  static bool IsAudioThread(const TCLAPHost*) { return !CLAPOnMainThread(); }
  static bool ThreadPoolRequestExec(const TCLAPHost*, uint32_t) { return false; }
  static bool RegisterTimer(const TCLAPHost* Host, uint32_t PeriodMS, uint32_t* TimerID) {
    TEngineCLAPHost* self = Of(Host);
    return self && self->RegisterTimer(PeriodMS, TimerID);
  }
  static bool UnregisterTimer(const TCLAPHost* Host, uint32_t TimerID) {
    TEngineCLAPHost* self = Of(Host);
    return self && self->UnregisterTimer(TimerID);
  }

  // Shows the plug-in only the events of the current piece, not the whole block. Between calls the
  // count is 0, so the list then reads as empty.
  static uint32_t InputEventsSize(const TCLAPInputEvents* List) {
    const auto* self = static_cast<const TEngineCLAPHost*>(List->Ctx);
    return static_cast<uint32_t>(self->PieceEventCount);
  }
  // Index counts from the piece's first event: with PieceFirstEvent at 3, index 0 is event 3 of
  // the block list. The pointer leads into that list, which is not changed while the plug-in
  // processes.
  static const TCLAPEventHeader* InputEventsGet(const TCLAPInputEvents* List, uint32_t Index) {
    const auto* self = static_cast<const TEngineCLAPHost*>(List->Ctx);
    if (Index >= static_cast<uint32_t>(self->PieceEventCount)) return nullptr;
    return self->BlockEventList.At(self->PieceFirstEvent + static_cast<int32_t>(Index));
  }
  static bool OutputEventsTryPush(const TCLAPOutputEvents* List, const TCLAPEventHeader* Event) {
    // The list copies the event, so the plug-in may reuse its memory after the call.
    return static_cast<TEngineCLAPHost*>(List->Ctx)->OutputEventList.AddEvent(Event);
  }

  // Gives the number of bytes read, 0 at the end of the stream and -1 on failure, as CLAP streams
  // expect. The read is limited to what is left, and exceptions are turned into -1 because they
  // must not pass through the plug-in's C interface.
  static int64_t StateRead(const TCLAPInputStream* Input, void* Buffer, uint64_t Size) {
    auto* stream = static_cast<TKavoStream*>(Input->Ctx);
    try {
      const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(stream->Size()) - stream->Position());
      const auto count = static_cast<int32_t>(std::min<uint64_t>(Size, static_cast<uint64_t>(left)));
      return count > 0 ? stream->Read(Buffer, count) : 0;
    } catch (...) {
      return -1;
    }
  }
  static int64_t StateWrite(const TCLAPOutputStream* Output, const void* Buffer, uint64_t Size) {
    auto* stream = static_cast<TKavoStream*>(Output->Ctx);
    try {
      // One call takes at most INT32_MAX bytes; the returned count tells the plug-in how much went
      // in, so it can write the rest with further calls.
      const auto count = static_cast<int32_t>(std::min<uint64_t>(Size, INT32_MAX));
      return stream->Write(Buffer, count);
    } catch (...) {
      return -1;
    }
  }

  // The tables are constants with static lifetime, so a plug-in may keep the pointers it gets from
  // GetExtension. Entries are matched to the structures by position, so their order matters.
  static constexpr TCLAPHostAudioPorts AudioPorts{AudioPortsIsRescanFlagSupported, AudioPortsRescan};
  static constexpr TCLAPHostAudioPortsConfig AudioPortsConfig{AudioPortsConfigRescan};
  static constexpr TCLAPHostEventRegistry EventRegistry{EventRegistryQuery};
  // The same routine fills both the show and the hide entry, as the answer is no to either.
  static constexpr TCLAPHostGUI GUI{GUIResizeHintsChanged, GUIRequestResize, GUIRequestShowOrHide,
                                    GUIRequestShowOrHide, GUIClosed};
  static constexpr TCLAPHostLatency Latency{LatencyChanged};
  static constexpr TCLAPHostLog LogTable{Log};
  static constexpr TCLAPHostNoteName NoteName{NoteNameChanged};
  static constexpr TCLAPHostNotePorts NotePorts{NotePortsSupportedDialects, NotePortsRescan};
  static constexpr TCLAPHostParams Params{ParamsRescan, ParamsClear, ParamsRequestFlush};
  static constexpr TCLAPHostState State{StateMarkDirty};
  static constexpr TCLAPHostThreadCheck ThreadCheck{IsMainThread, IsAudioThread};
  static constexpr TCLAPHostThreadPool ThreadPool{ThreadPoolRequestExec};
  static constexpr TCLAPHostTimerSupport TimerSupport{RegisterTimer, UnregisterTimer};
};

namespace {

struct TCLAPHostExtension {
  const char* ID;
  const void* Table;
};

}  // namespace

// Finds a table by exact comparison of the ID. Null, empty and unknown IDs give null, which in
// CLAP means the host does not offer the extension.
const void* TEngineCLAPHost::THostCallbacks::GetExtension(const TCLAPHost*, const char* ID) {
  static constexpr TCLAPHostExtension extensions[] = {
      {CLAPExtAudioPorts, &AudioPorts},   {CLAPExtAudioPortsConfig, &AudioPortsConfig},
      {CLAPExtEventRegistry, &EventRegistry}, {CLAPExtGUI, &GUI},
      {CLAPExtLatency, &Latency},         {CLAPExtLog, &LogTable},
      {CLAPExtNoteName, &NoteName},       {CLAPExtNotePorts, &NotePorts},
      {CLAPExtParams, &Params},           {CLAPExtState, &State},
      {CLAPExtThreadCheck, &ThreadCheck}, {CLAPExtThreadPool, &ThreadPool},
      {CLAPExtTimerSupport, &TimerSupport},
  };
  if (!ID || ID[0] == '\0') return nullptr;
  for (const TCLAPHostExtension& extension : extensions) {
    if (std::strcmp(ID, extension.ID) == 0) return extension.Table;
  }
  return nullptr;
}

// --- Creation and opening ------------------------------------------------------------------------

TEngineCLAPHost::TEngineCLAPHost() : SampleRate(EngineCLAPHost::CLAPPluginInitializationSampleRate) {
  HostRecord.ClapVersion = CLAPHostVersion;
  // The plug-in keeps a pointer to HostRecord, and through it to this object, so the host must
  // stay at the same address for as long as a plug-in is open.
  HostRecord.HostData = this;
  HostRecord.Name = "KavoTracker";
  HostRecord.Vendor = "KavoTracker";
  HostRecord.URL = "https://kavotracker.org";
  HostRecord.Version = "1.0";
  HostRecord.GetExtension = &THostCallbacks::GetExtension;
  HostRecord.RequestRestart = &THostCallbacks::RequestRestart;
  HostRecord.RequestProcess = &THostCallbacks::RequestProcess;
  HostRecord.RequestCallback = &THostCallbacks::RequestCallback;
  // These two records carry the host in their first field in place of HostData, which is why the
  // event callbacks read List->Ctx.
  InputEventsRecord = {this, &THostCallbacks::InputEventsSize, &THostCallbacks::InputEventsGet};
  OutputEventsRecord = {this, &THostCallbacks::OutputEventsTryPush};
  // The time source is a replaceable function; Idle reads the clock only through it.
  Tick = [] { return Platform::SystemClock().Milliseconds(); };
  // Room for a typical block's events, so that the audio side rarely grows the lists.
  for (TEventList* list : {&InputEventList, &BlockEventList, &OutputEventList}) {
    // Entries at time 0 are simply appended, which makes the lists allocate their slots here.
    TCLAPEventHeader filler{sizeof(TCLAPEventHeader), 0, 0, 0, 0};
    for (int32_t i = 0; i < CLAPInitialEventSlots; ++i) list->AddEvent(&filler);
    list->Clear();
  }
}

TEngineCLAPHost::~TEngineCLAPHost() {
  // Close can rethrow what a plug-in raised, and an exception leaving a destructor would end the
  // program.
  try {
    Close();
  } catch (...) {
  }
}

// OpenEx can fail after it has taken the library; Close then gives back whatever was acquired.
bool TEngineCLAPHost::Open(const std::string& LibraryFileName, const std::string& PluginID) {
  if (OpenEx(LibraryFileName, PluginID)) return true;
  Close();
  return false;
}

bool TEngineCLAPHost::OpenEx(const std::string& LibraryFileName, const std::string& PluginID) {
  if (Library) return false;
  Library = TPluginLibrary::Acquire(LibraryFileName);
  if (!Library) return false;
  // The plug-in receives the address of HostRecord here and may call back through it from now on,
  // so the constructor has to have filled it completely.
  const TCLAPPlugin* plugin = Library->Factory->CreatePlugin(Library->Factory, &HostRecord, PluginID.c_str());
  if (!plugin) return false;
  // Every routine the host calls must be there; a record that lacks one is given back unused.
  const bool complete = plugin->Init && plugin->Destroy && plugin->Activate && plugin->Deactivate &&
                        plugin->StartProcessing && plugin->StopProcessing && plugin->Reset && plugin->Process &&
                        plugin->GetExtension && plugin->OnMainThread;
  if (!complete || !CLAPDescriptorUsable(plugin->Desc)) {
    if (plugin->Destroy) plugin->Destroy(plugin);
    return false;
  }
  // The texts are copied, with empty strings for null, so that titles do not depend on memory
  // owned by the plug-in.
  Vendor = plugin->Desc->Vendor ? plugin->Desc->Vendor : "";
  Name = plugin->Desc->Name ? plugin->Desc->Name : "";
  Version = plugin->Desc->Version ? plugin->Desc->Version : "";
  if (!plugin->Init(plugin)) {
    plugin->Destroy(plugin);
    return false;
  }
  // Stored only after Init has succeeded. The failures above destroy the plug-in themselves, and
  // with Plugin still null Close does not destroy it a second time.
  Plugin = plugin;
  QueryExtensions();
  Latency = 0;
  // Starts as pending if the plug-in reports latency, so the first GetLatencySamples really asks
  // for it.
  HasNewLatency.store(PluginLatency ? -1 : 0);
  NewIOConfigurationQueryed.store(0);
  // Without the window hook (no window yet, the test modes) the editor is asked for in this
  // platform's X11, as the other standards do, so whether a plug-in has an editor reads alike.
  const std::string api = EnginePluginWindow::KindHook ? EngineCLAPHost::CLAPWindowAPI() : std::string("x11");
  HasEditor = PluginGUI && !api.empty() && PluginGUI->IsAPISupported(Plugin, api.c_str(), false);
  CountAudioInChannels = 0;
  CountAudioOutChannels = 0;
  CanReceiveAutomation = CanSendAutomation = CanReceiveMIDI = CanSendMIDI = CanHandle64BitSamples = false;
  // The scans use the tables QueryExtensions has just looked up, so they must come after it.
  ScanNotePorts();
  ScanParameters(CLAPParamRescanAll);
  UpdateAudioBuffers();
  Active = true;
  return true;
}

// A table lacking a required routine is stored as null, so the rest of the code has one pointer to
// test. Routines that are not required, such as Flush and ValueToText, are tested where they are
// called.
bool TEngineCLAPHost::QueryExtensions() {
  const auto query = [this](const char* ID) { return Plugin->GetExtension(Plugin, ID); };
  // A table is taken only with the routines the host calls in it.
  auto* audioPorts = static_cast<const TCLAPPluginAudioPorts*>(query(CLAPExtAudioPorts));
  PluginAudioPorts = audioPorts && audioPorts->Count && audioPorts->Get ? audioPorts : nullptr;
  PluginAudioPortsConfig = static_cast<const TCLAPPluginAudioPortsConfig*>(query(CLAPExtAudioPortsConfig));
  auto* gui = static_cast<const TCLAPPluginGUI*>(query(CLAPExtGUI));
  PluginGUI = gui && gui->IsAPISupported && gui->Create && gui->Destroy && gui->GetSize && gui->SetParent &&
                      gui->Show
                  ? gui
                  : nullptr;
  auto* latency = static_cast<const TCLAPPluginLatency*>(query(CLAPExtLatency));
  PluginLatency = latency && latency->Get ? latency : nullptr;
  PluginNoteName = static_cast<const TCLAPPluginNoteName*>(query(CLAPExtNoteName));
  auto* notePorts = static_cast<const TCLAPPluginNotePorts*>(query(CLAPExtNotePorts));
  PluginNotePorts = notePorts && notePorts->Count && notePorts->Get ? notePorts : nullptr;
  auto* params = static_cast<const TCLAPPluginParams*>(query(CLAPExtParams));
  PluginParams = params && params->Count && params->GetInfo && params->GetValue ? params : nullptr;
  auto* state = static_cast<const TCLAPPluginState*>(query(CLAPExtState));
  PluginState = state && state->Save && state->Load ? state : nullptr;
  auto* render = static_cast<const TCLAPPluginRender*>(query(CLAPExtRender));
  PluginRender = render && render->Set ? render : nullptr;
  PluginThreadPool = static_cast<const TCLAPPluginThreadPool*>(query(CLAPExtThreadPool));
  auto* timers = static_cast<const TCLAPPluginTimerSupport*>(query(CLAPExtTimerSupport));
  PluginTimerSupport = timers && timers->OnTimer ? timers : nullptr;
  return true;
}

// Runs each step even if an earlier one threw, and raises the first exception only at the end, so
// nothing stays half released. The order matters: the editor goes first because it needs the
// plug-in, then processing stops, then the plug-in is destroyed, and the library that holds its
// code is released last. A second call finds the pointers null and has little to do.
void TEngineCLAPHost::Close() {
  std::exception_ptr first;
  const auto step = [&first](const std::function<void()>& Routine) {
    try {
      Routine();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  step([this] { EditClose(); });
  TimerRecords.clear();
  TimerCount = 0;
  Active = false;
  if (Plugin) {
    step([this] {
      int32_t expected = -1;
      // Stops and deactivates only a plug-in that is activated: -1 stands for activated, 0 for
      // not. The exchange makes sure this happens once.
      if (Activated.compare_exchange_strong(expected, 0)) {
        Plugin->StopProcessing(Plugin);
        Plugin->Deactivate(Plugin);
      }
    });
    step([this] { Plugin->Destroy(Plugin); });
    // Cleared even if Destroy threw, so that the plug-in is not used or destroyed again.
    Plugin = nullptr;
  }
  CallbackRequested.store(false);
  if (Library) {
    TPluginLibrary* library = Library;
    Library = nullptr;
    step([library] { library->DecRef(); });
  }
  FreeAllAudioBuffers();
  ParameterInformations.clear();
  ParameterIDIndexEntries.clear();
  ParameterIDIndexCount = 0;
  // These tables belong to the plug-in's library and must not be kept once it has been released.
  PluginAudioPorts = nullptr;
  PluginAudioPortsConfig = nullptr;
  PluginGUI = nullptr;
  PluginLatency = nullptr;
  PluginNoteName = nullptr;
  PluginNotePorts = nullptr;
  PluginParams = nullptr;
  PluginState = nullptr;
  PluginRender = nullptr;
  PluginThreadPool = nullptr;
  PluginTimerSupport = nullptr;
  if (first) std::rethrow_exception(first);
}

// --- Ports and parameters ------------------------------------------------------------------------

void TEngineCLAPHost::ScanNotePorts() {
  // Chooses the first port in each direction that speaks CLAP notes or plain MIDI; later ports are
  // not used. Without such a port the port number stays 0 and CanReceiveMIDI or CanSendMIDI stays
  // false.
  InputNotePort = OutputNotePort = 0;
  CanReceiveMIDI = CanSendMIDI = InputNotePortMIDI = OutputNotePortMIDI = false;
  if (!Plugin || !PluginNotePorts) return;
  constexpr uint32_t spoken = CLAPNoteDialectCLAP | CLAPNoteDialectMIDI;
  for (const bool input : {true, false}) {
    const uint32_t count = std::min(PluginNotePorts->Count(Plugin, input), CLAPMaxPorts);
    for (uint32_t i = 0; i < count; ++i) {
      TCLAPNotePortInfo info{};
      if (!PluginNotePorts->Get(Plugin, i, input, &info) || (info.SupportedDialects & spoken) == 0) continue;
      if (input) {
        CanReceiveMIDI = true;
        InputNotePort = i;
        // On input CLAP notes are preferred, and MIDI is used only if the port lacks them. On
        // output the flag just says whether MIDI is spoken. A port with both dialects thus gives
        // false here and true for output.
        InputNotePortMIDI = (info.SupportedDialects & CLAPNoteDialectCLAP) == 0;
      } else {
        CanSendMIDI = true;
        OutputNotePort = i;
        OutputNotePortMIDI = (info.SupportedDialects & CLAPNoteDialectMIDI) != 0;
      }
      break;
    }
  }
}

// Rebuilds the parameter table and its index by ID. ParameterInformations keeps the plug-in's
// order, while the index is sorted by ID and refers to positions in that table. IDs 7, 3, 7 give
// the table 7, 3 and the index 3 at 1, 7 at 0.
void TEngineCLAPHost::ScanParameters(uint32_t RescanFlags) {
  CanReceiveAutomation = CanSendAutomation = false;
  if (!Plugin || !PluginParams) return;
  // A full rescan is allowed only while the plug-in is deactivated.
  if ((RescanFlags & CLAPParamRescanAll) != 0 && IsActivated()) return;
  const uint32_t count = std::min(PluginParams->Count(Plugin), CLAPMaxParameters);
  ParameterIDIndexEntries.clear();
  ParameterIDIndexCount = 0;
  ParameterInformations.clear();
  ParameterInformations.reserve(count);
  // One record on the heap serves all parameters, as its name and path arrays make it large for
  // the stack. It is zeroed each time so that no text or value carries over from the one before.
  auto info = std::make_unique<TCLAPParamInfo>();
  for (uint32_t i = 0; i < count; ++i) {
    std::memset(info.get(), 0, sizeof(TCLAPParamInfo));
    if (!PluginParams->GetInfo(Plugin, i, info.get())) continue;
    const auto at = std::lower_bound(ParameterIDIndexEntries.begin(), ParameterIDIndexEntries.end(), info->ID,
                                     [](const TParameterIDIndexEntry& Entry, uint32_t ID) { return Entry.ID < ID; });
    // If an ID occurs twice, the first one counts; a second entry would make the lookup by ID
    // ambiguous.
    if (at != ParameterIDIndexEntries.end() && at->ID == info->ID) continue;
    if ((info->Flags & CLAPParamAutomationMask) != 0) CanReceiveAutomation = true;
    // Has to come before push_back: the current size is the position the new entry is about to
    // get.
    ParameterIDIndexEntries.insert(at, {info->ID, static_cast<int64_t>(ParameterInformations.size())});
    ParameterInformations.push_back({info->ID, info->Flags, info->Cookie, CLAPFixedText(info->Name, CLAPNameSize),
                                     CLAPFixedText(info->Module, CLAPPathSize), info->MinValue, info->MaxValue,
                                     info->DefaultValue});
  }
  ParameterIDIndexCount = static_cast<int32_t>(ParameterIDIndexEntries.size());
}

// A binary search, valid because ScanParameters inserts in ID order. Gives -1 for an unknown ID.
int64_t TEngineCLAPHost::ParameterIndexOfID(uint32_t ID) const {
  const auto at = std::lower_bound(ParameterIDIndexEntries.begin(), ParameterIDIndexEntries.end(), ID,
                                   [](const TParameterIDIndexEntry& Entry, uint32_t Wanted) { return Entry.ID < Wanted; });
  return at != ParameterIDIndexEntries.end() && at->ID == ID ? at->Index : -1;
}

// Also forgets the connected sample pointers, which are borrowed and not freed here.
void TEngineCLAPHost::FreeAllAudioBuffers() {
  InputBuffers.clear();
  OutputBuffers.clear();
  InputChannelPointers.clear();
  OutputChannelPointers.clear();
  InputChannels.clear();
  OutputChannels.clear();
  CountAudioInChannels = CountAudioOutChannels = 0;
}

// Builds one buffer per accepted port, with two pointer arrays beside it: channels holds what the
// caller connected, pointers holds what the plug-in is shown for the current piece. After this the
// channels are unconnected and must be connected again.
void TEngineCLAPHost::UpdateAudioBuffers() {
  FreeAllAudioBuffers();
  CanHandle64BitSamples = false;
  if (!Plugin || !PluginAudioPorts) return;
  bool all64 = true;
  bool any = false;
  for (const bool input : {true, false}) {
    auto& buffers = input ? InputBuffers : OutputBuffers;
    auto& pointers = input ? InputChannelPointers : OutputChannelPointers;
    auto& channels = input ? InputChannels : OutputChannels;
    int32_t total = 0;
    const uint32_t count = std::min(PluginAudioPorts->Count(Plugin, input), CLAPMaxPorts);
    for (uint32_t i = 0; i < count; ++i) {
      TCLAPAudioPortInfo info{};
      if (!PluginAudioPorts->Get(Plugin, i, input, &info) || info.ChannelCount > CLAPMaxPortChannels) continue;
      any = true;
      if ((info.Flags & (CLAPAudioPortSupports64Bits | CLAPAudioPortPrefers64Bits)) == 0) all64 = false;
      pointers.emplace_back(info.ChannelCount, nullptr);
      channels.emplace_back(info.ChannelCount, nullptr);
      // Data32 is filled in after the loop, because adding further ports can still move the
      // pointer arrays.
      buffers.push_back({nullptr, nullptr, info.ChannelCount, 0, 0});
      total += static_cast<int32_t>(info.ChannelCount);
    }
    // The pointer arrays are final now: the buffers point into them.
    for (size_t p = 0; p < buffers.size(); ++p) buffers[p].Data32 = pointers[p].data();
    (input ? CountAudioInChannels : CountAudioOutChannels) = total;
  }
  // True only if there is at least one port and all accepted ones, inputs and outputs alike,
  // support 64-bit samples.
  CanHandle64BitSamples = any && all64;
}

void TEngineCLAPHost::UpdateIOInfos(bool Force) {
  int32_t expected = -1;
  // Does the work only if the plug-in asked for it, or if Force is set; the exchange clears the
  // request in the same step. Call it while suspended, as ScanParameters refuses a full rescan of
  // an activated plug-in, and connect the channels again afterwards.
  if (!Force && !NewIOConfigurationQueryed.compare_exchange_strong(expected, 0)) return;
  ScanParameters(CLAPParamRescanAll);
  UpdateAudioBuffers();
}

// The pointer is kept, not the samples, so it must be valid for the whole block when
// FillProcessData runs. Null leaves the channel unconnected, and it is then fed silence. Unknown
// ports and channels are ignored.
void TEngineCLAPHost::ConnectInputChannel(size_t Port, size_t Channel, float* Samples) {
  if (Port < InputChannels.size() && Channel < InputChannels[Port].size()) InputChannels[Port][Channel] = Samples;
}

void TEngineCLAPHost::ConnectOutputChannel(size_t Port, size_t Channel, float* Samples) {
  if (Port < OutputChannels.size() && Channel < OutputChannels[Port].size())
    OutputChannels[Port][Channel] = Samples;
}

// A missing plug-in or an unknown ID gives 0.0, which cannot be told from a real value of 0.
double TEngineCLAPHost::GetParameter(uint32_t ID) {
  double value = 0.0;
  if (!Plugin || !PluginParams || !PluginParams->GetValue(Plugin, ID, &value)) return 0.0;
  return value;
}

// Queues the change instead of applying it; the next block or flush delivers it. Its time is 0, so
// AddEvent places it before queued events of later times. The lock covers the shared scratch event
// as well as the list.
void TEngineCLAPHost::SetParameter(uint32_t ID, double Value) {
  const std::lock_guard<std::mutex> guard(QueueLock);
  auto* event = CLAPEventAs<TCLAPEventParamValue>(ScratchEvent);
  CLAPSetHeader(event->Header, sizeof(TCLAPEventParamValue), 0, CLAPEventParamValue);
  event->ParamID = ID;
  const int64_t index = ParameterIndexOfID(ID);
  // The cookie is the plug-in's own pointer, handed back so it can find the parameter quickly.
  // Null is allowed and makes it look the parameter up by ID.
  event->Cookie = index >= 0 ? ParameterInformations[static_cast<size_t>(index)].Cookie : nullptr;
  // In CLAP, -1 in these four fields means any, so the value applies to the whole parameter and
  // not to a single note.
  event->NoteID = -1;
  event->PortIndex = -1;
  event->Channel = -1;
  event->Key = -1;
  event->Value = Value;
  if (InputEventList.AddEvent(&event->Header)) QueuedParameterEvents.fetch_add(1);
}

std::string TEngineCLAPHost::ParameterValueText(uint32_t ID, double Value) {
  if (!Plugin || !PluginParams || !PluginParams->ValueToText) return std::string();
  char text[256] = {};
  if (!PluginParams->ValueToText(Plugin, ID, Value, text, sizeof text)) return std::string();
  // Ends the text even if the plug-in filled the buffer to the last character.
  text[sizeof text - 1] = '\0';
  return KavoUtils::Trim(text);
}

// --- Activation ----------------------------------------------------------------------------------

void TEngineCLAPHost::RunRequestedCallback() {
  // The flag is cleared before the call, so that a request from another thread during it is kept
  // for the next round.
  if (Plugin && CallbackRequested.exchange(false)) Plugin->OnMainThread(Plugin);
}

// Runs Routine on a thread that IsAudioThread accepts, and waits for it. Meanwhile the main thread
// goes on serving queued work and callback requests, so a plug-in that waits for the main thread
// inside the routine does not lock up. Exceptions from the routine come out here.
void TEngineCLAPHost::RunOnOwnThread(const std::function<void()>& Routine) {
  TEngineCLAPHostAsyncThread thread(Routine);
  thread.WaitFor([this] {
    CLAPDrainMainThreadQueue();
    if (CLAPOnMainThread()) RunRequestedCallback();
  });
}

void TEngineCLAPHost::Resume() {
  if (!Plugin) return;
  // The exchange from 0 to -1 lets only one caller activate; a call on an activated plug-in does
  // nothing.
  int32_t expected = 0;
  if (!Activated.compare_exchange_strong(expected, -1)) return;
  // Fixed for this activation even if BlockSize changes later. Silence and Scratch get the same
  // length, so either can stand in for a channel in a piece of any allowed size.
  ActiveBlockSize = std::max(1, BlockSize);
  Silence.assign(static_cast<size_t>(ActiveBlockSize), 0.0f);
  Scratch.assign(static_cast<size_t>(ActiveBlockSize), 0.0f);
  if (!Plugin->Activate(Plugin, static_cast<double>(SampleRate), 1, static_cast<uint32_t>(ActiveBlockSize))) {
    // Activation was refused, so the mark is taken back and a later Resume can try again.
    Activated.store(0);
    return;
  }
  const TCLAPPlugin* plugin = Plugin;
  RunOnOwnThread([plugin] { plugin->StartProcessing(plugin); });
}

// Undoes Resume in reverse: processing stops on a thread of its own, then the plug-in is
// deactivated on the calling thread. CLAP requires this order.
void TEngineCLAPHost::Suspend() {
  if (!Plugin) return;
  int32_t expected = -1;
  if (!Activated.compare_exchange_strong(expected, 0)) return;
  const TCLAPPlugin* plugin = Plugin;
  RunOnOwnThread([plugin] { plugin->StopProcessing(plugin); });
  Plugin->Deactivate(Plugin);
}

void TEngineCLAPHost::Reset() {
  if (Plugin) Plugin->Reset(Plugin);
}

void TEngineCLAPHost::SetSampleRate(int32_t Rate) { SetBlockSizeAndSampleRate(BlockSize, Rate); }

void TEngineCLAPHost::SetBlockSize(int32_t Size) { SetBlockSizeAndSampleRate(Size, SampleRate); }

// Rate and maximum block size are fixed at activation, so an activated plug-in is suspended and
// resumed around the change. Unchanged values return at once to spare that interruption, and
// changing both together costs only one restart.
void TEngineCLAPHost::SetBlockSizeAndSampleRate(int32_t Size, int32_t Rate) {
  if (Size == BlockSize && Rate == SampleRate) return;
  const bool wasActivated = IsActivated();
  if (wasActivated) Suspend();
  BlockSize = Size;
  SampleRate = Rate;
  if (wasActivated) Resume();
}

// --- Events and processing -----------------------------------------------------------------------

void TEngineCLAPHost::AddMIDIEvent(const TEngineMIDIEvent& Event, int64_t Time) {
  // Time wins if it is not negative; otherwise the event's own time is used, with negative values
  // raised to 0.
  const int64_t when = Time >= 0 ? Time : std::max<int32_t>(0, Event.Time);
  const auto time = static_cast<uint32_t>(std::min<int64_t>(when, UINT32_MAX));
  // The high half of the status byte is the kind of message and the low half the channel: 0x93 is
  // a note on for channel 3. Values below 0x80 are data bytes, not messages, and are dropped.
  const uint8_t status = Event.Status & 0xF0;
  const auto channel = static_cast<int16_t>(Event.Status & 0x0F);
  if (status < 0x80) return;
  const std::lock_guard<std::mutex> guard(QueueLock);
  TCLAPEventHeader* header = nullptr;
  if (InputNotePortMIDI) {
    if (status == 0xF0) {
      if (Event.SysExLength() <= 0) return;
      // The event carries only a pointer, so the bytes are copied into storage that lasts until
      // the block has been processed. Entries are reused from block to block, with SysExUsed
      // counting those taken, which saves allocations.
      if (SysExUsed >= SysExCopies.size()) SysExCopies.emplace_back();
      std::vector<uint8_t>& copy = SysExCopies[SysExUsed++];
      copy.assign(Event.SysExData.begin(), Event.SysExData.end());
      auto* sysex = CLAPEventAs<TCLAPEventMIDISysEx>(ScratchEvent);
      CLAPSetHeader(sysex->Header, sizeof(TCLAPEventMIDISysEx), time, CLAPEventMIDISysEx);
      sysex->PortIndex = static_cast<uint16_t>(InputNotePort);
      sysex->Buffer = copy.data();
      sysex->Size = static_cast<uint32_t>(copy.size());
      header = &sysex->Header;
    } else {
      auto* midi = CLAPEventAs<TCLAPEventMIDI>(ScratchEvent);
      CLAPSetHeader(midi->Header, sizeof(TCLAPEventMIDI), time, CLAPEventMIDI);
      midi->PortIndex = static_cast<uint16_t>(InputNotePort);
      midi->Data[0] = Event.Status;
      midi->Data[1] = Event.Data1;
      midi->Data[2] = Event.Data2;
      header = &midi->Header;
    }
  } else if (status == 0x80 || status == 0x90) {
    auto* note = CLAPEventAs<TCLAPEventNote>(ScratchEvent);
    // MIDI treats a note on with velocity 0 as a note off, and CLAP has separate event types for
    // the two.
    const bool on = status == 0x90 && Event.Data2 != 0;
    CLAPSetHeader(note->Header, sizeof(TCLAPEventNote), time, on ? CLAPEventNoteOn : CLAPEventNoteOff);
    note->NoteID = -1;
    note->PortIndex = static_cast<int16_t>(InputNotePort);
    note->Channel = channel;
    note->Key = static_cast<int16_t>(Event.Data1 & 0x7F);
    // Maps 0 to 127 onto 0.0 to 1.0; a velocity of 64 becomes about 0.504.
    note->Velocity = Event.Data2 / 127.0;
    header = &note->Header;
  } else if (status == 0xA0) {
    auto* expression = CLAPEventAs<TCLAPEventNoteExpression>(ScratchEvent);
    CLAPSetHeader(expression->Header, sizeof(TCLAPEventNoteExpression), time, CLAPEventNoteExpression);
    expression->ExpressionID = CLAPNoteExpressionPressure;
    expression->NoteID = -1;
    expression->PortIndex = static_cast<int16_t>(InputNotePort);
    expression->Channel = channel;
    expression->Key = static_cast<int16_t>(Event.Data1 & 0x7F);
    expression->Value = Event.Data2 / 127.0;
    header = &expression->Header;
  }
  // On a port with CLAP notes, only note on, note off and key pressure become events; for other
  // messages header is still null and nothing is queued.
  if (header) InputEventList.AddEvent(header);
}

// Queues a note off for each of the 128 keys on all 16 channels, 2048 events, and three controller
// messages per channel. They reach the plug-in with the next block, not during this call.
void TEngineCLAPHost::MIDIReset() {
  if (!CanReceiveMIDI) return;
  TEngineMIDIEvent event;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    event.Status = 0x80 | channel;
    event.Data2 = 127;
    for (uint8_t key = 0; key < 128; ++key) {
      event.Data1 = key;
      AddMIDIEvent(event, -1);
    }
    event.Status = 0xB0 | channel;
    event.Data2 = 0;
    for (const uint8_t controller : {120, 123, 121}) {
      event.Data1 = controller;
      AddMIDIEvent(event, -1);
    }
  }
}

void TEngineCLAPHost::SetTransport(double Tempo, bool Playing) {
  CLAPSetHeader(Transport.Header, sizeof(TCLAPEventTransport), 0, CLAPEventTransport);
  Transport.Flags = CLAPTransportHasTempo | (Playing ? uint32_t{CLAPTransportIsPlaying} : 0u);
  // A tempo of zero or less is replaced by 125, so the plug-in never sees an unusable one.
  Transport.Tempo = Tempo > 0.0 ? Tempo : 125.0;
  Transport.TempoInc = 0.0;
}

void TEngineCLAPHost::SendEvents() {
  const std::lock_guard<std::mutex> guard(QueueLock);
  if (InputEventList.Count >= 2) InputEventList.Sort();
}

// Moves queued events to the block list. For a block everything is taken; for a flush only
// parameter events go, and notes and the rest stay queued for the next block. BlockEventList must
// be empty on entry, because the swap makes it the new input list.
void TEngineCLAPHost::TakeQueuedEvents(bool ParametersOnly) {
  const std::lock_guard<std::mutex> guard(QueueLock);
  if (!ParametersOnly) {
    // The lists change places, as do the system-exclusive copies the events point into: nothing
    // is copied or allocated.
    std::swap(InputEventList, BlockEventList);
    std::swap(SysExCopies, BlockSysExCopies);
    std::swap(SysExUsed, BlockSysExUsed);
    QueuedParameterEvents.store(0);
    return;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < InputEventList.Count; ++i) {
    const TCLAPEventHeader* event = InputEventList.At(i);
    const bool parameter = event->SpaceID == CLAPCoreEventSpaceID &&
                           (event->Type == CLAPEventParamValue || event->Type == CLAPEventParamMod);
    if (parameter) {
      BlockEventList.AddEvent(event);
    } else {
      // Closes the gaps left by the events taken out. kept never exceeds i, so no event is
      // overwritten before it has been looked at.
      if (kept != i) std::memcpy(InputEventList.At(kept), event, event->Size);
      ++kept;
    }
  }
  InputEventList.Count = kept;
  QueuedParameterEvents.store(0);
}

// Frees the system-exclusive copies for reuse together with the events that point to them, so call
// it only when the plug-in is done with the block.
void TEngineCLAPHost::ClearBlockEvents() {
  BlockEventList.Clear();
  BlockSysExUsed = 0;
}

// Processes one block of FrameCount frames from and to the connected channels. With
// ActiveBlockSize 512 and 1000 frames the pieces are 512 and 488 long, and an event at frame 700
// reaches the second piece at time 188.
void TEngineCLAPHost::FillProcessData(int32_t FrameCount) {
  if (!Plugin || !IsActivated() || FrameCount <= 0) return;
  // The block takes in what the plug-in's editor changed (a request made during it stays).
  FlushRequested.store(false);
  TakeQueuedEvents(false);
  const auto frames = static_cast<uint32_t>(FrameCount);
  for (int32_t i = 0; i < BlockEventList.Count; ++i) {
    TCLAPEventHeader* event = BlockEventList.At(i);
    // Events beyond the block are moved to its last frame, since they would fall into no piece and
    // be lost when the list is cleared. The order by time is unchanged.
    if (event->Time >= frames) event->Time = frames - 1;
  }
  // The plug-in was activated for blocks of at most ActiveBlockSize frames: a longer block goes in
  // pieces until the main thread activates it again with more.
  const int32_t piece = std::max(1, ActiveBlockSize);
  int32_t next = 0;
  try {
    for (int32_t done = 0; done < FrameCount; done += piece) {
      const int32_t length = std::min(piece, FrameCount - done);
      const int32_t first = next;
      const auto end = static_cast<uint32_t>(done + length);
      // Takes the events that lie before the end of this piece. It relies on the list being
      // sorted, and next carries on into the following piece. Times are then made relative to the
      // piece's start.
      while (next < BlockEventList.Count && BlockEventList.At(next)->Time < end) {
        TCLAPEventHeader* event = BlockEventList.At(next++);
        event->Time = event->Time >= static_cast<uint32_t>(done) ? event->Time - static_cast<uint32_t>(done) : 0;
      }
      ProcessPiece(done, length, first, next - first);
      TellOutputParameterValues();
    }
  } catch (...) {
    // The lists are emptied before the exception goes on; otherwise the next swap would put these
    // old events back into the input queue.
    ClearBlockEvents();
    OutputEventList.Clear();
    throw;
  }
  ClearBlockEvents();
  OutputEventList.Clear();
}

void TEngineCLAPHost::ProcessPiece(int32_t Offset, int32_t Frames, int32_t FirstEvent, int32_t EventCount) {
  bool silenceUsed = false;
  for (size_t p = 0; p < InputBuffers.size(); ++p) {
    for (size_t c = 0; c < InputChannels[p].size(); ++c) {
      float* base = InputChannels[p][c];
      InputChannelPointers[p][c] = base ? base + Offset : Silence.data();
      silenceUsed = silenceUsed || !base;
    }
  }
  // A plug-in may have written into the silence it was handed before.
  if (silenceUsed) std::fill_n(Silence.begin(), Frames, 0.0f);
  for (size_t p = 0; p < OutputBuffers.size(); ++p) {
    for (size_t c = 0; c < OutputChannels[p].size(); ++c) {
      float* base = OutputChannels[p][c];
      // Unconnected outputs all share one buffer, whose content is not read.
      OutputChannelPointers[p][c] = base ? base + Offset : Scratch.data();
    }
  }
  PieceFirstEvent = FirstEvent;
  PieceEventCount = EventCount;
  // In CLAP, -1 says that no steady time is available.
  ProcessRecord.SteadyTime = -1;
  ProcessRecord.FramesCount = static_cast<uint32_t>(Frames);
  ProcessRecord.Transport = &Transport;
  // Without ports the pointer is null and the count 0.
  ProcessRecord.AudioInputs = InputBuffers.empty() ? nullptr : InputBuffers.data();
  ProcessRecord.AudioOutputs = OutputBuffers.empty() ? nullptr : OutputBuffers.data();
  ProcessRecord.AudioInputsCount = static_cast<uint32_t>(InputBuffers.size());
  ProcessRecord.AudioOutputsCount = static_cast<uint32_t>(OutputBuffers.size());
  ProcessRecord.InEvents = &InputEventsRecord;
  ProcessRecord.OutEvents = &OutputEventsRecord;
  Plugin->Process(Plugin, &ProcessRecord);
  PieceEventCount = 0;
}

void TEngineCLAPHost::TellOutputParameterValues() {
  for (int32_t i = 0; i < OutputEventList.Count; ++i) {
    const TCLAPEventHeader* event = OutputEventList.At(i);
    if (event->SpaceID != CLAPCoreEventSpaceID || event->Type != CLAPEventParamValue ||
        event->Size < sizeof(TCLAPEventParamValue))
      continue;
    TCLAPEventParamValue value;
    // Copied into a proper structure, as the slot is only raw bytes; the size check above makes
    // sure they hold a whole parameter event.
    std::memcpy(&value, event, sizeof value);
    if (OnParameterValue) OnParameterValue(value.ParamID, value.Value);
  }
  // Emptied after each piece, so that a value is not reported again with the next one.
  OutputEventList.Clear();
}

// Delivers queued parameter changes without audio and reports the values that come back. It uses
// the same block list and piece fields as FillProcessData, so the two must not run at once. False
// means the plug-in has no flush, and the queue is left as it was.
bool TEngineCLAPHost::Flush() {
  if (!Plugin || !PluginParams || !PluginParams->Flush) return false;
  FlushRequested.store(false);
  TakeQueuedEvents(true);
  PieceFirstEvent = 0;
  PieceEventCount = BlockEventList.Count;
  OutputEventList.Clear();
  try {
    PluginParams->Flush(Plugin, &InputEventsRecord, &OutputEventsRecord);
  } catch (...) {
    PieceEventCount = 0;
    ClearBlockEvents();
    OutputEventList.Clear();
    throw;
  }
  PieceEventCount = 0;
  ClearBlockEvents();
  TellOutputParameterValues();
  return true;
}

// --- Latency and state ---------------------------------------------------------------------------

void TEngineCLAPHost::UpdateLatency() {
  int32_t expected = -1;
  // The pending mark is tested last, so it is used up only when there is a plug-in to ask.
  if (!Plugin || !PluginLatency || !HasNewLatency.compare_exchange_strong(expected, 0)) return;
  Latency = static_cast<int32_t>(std::min<uint32_t>(PluginLatency->Get(Plugin), INT32_MAX));
}

void TEngineCLAPHost::SetRenderOffline(bool Offline) {
  // Capturing this is fine, because the call returns only after the routine has run.
  CLAPRunOnMainThread([this, Offline] {
    if (Plugin && PluginRender) PluginRender->Set(Plugin, Offline ? CLAPRenderOffline : CLAPRenderRealtime);
  });
}

int32_t TEngineCLAPHost::GetLatencySamples() {
  UpdateLatency();
  return Latency;
}

void TEngineCLAPHost::LoadState(TKavoStream& Stream) {
  CLAPRunOnMainThread([this, &Stream] {
    if (!Plugin || !PluginState) return;
    // What the plug-in reports while it takes the state in is no change of its own.
    const TEnginePluginExternal::THostChangeScope hostChange;
    // The state is read from the start of the stream, wherever its position was; SaveState, in
    // contrast, writes at the current position.
    Stream.Seek(0);
    const TCLAPInputStream input{&Stream, &THostCallbacks::StateRead};
    PluginState->Load(Plugin, &input);
  });
}

void TEngineCLAPHost::SaveState(TKavoStream& Stream) {
  CLAPRunOnMainThread([this, &Stream] {
    if (!Plugin || !PluginState) return;
    const TCLAPOutputStream output{&Stream, &THostCallbacks::StateWrite};
    PluginState->Save(Plugin, &output);
  });
}

// --- Timers and idle -----------------------------------------------------------------------------

bool TEngineCLAPHost::RegisterTimer(uint32_t PeriodMS, uint32_t* TimerID) {
  // Needs the plug-in's own timer table, since Idle fires through it. A period of 0 is refused.
  if (!PluginTimerSupport || !TimerID || PeriodMS == 0) return false;
  // IDs count upwards and are not given out again when a timer is removed, so an old ID does not
  // hit a newer timer.
  TimerRecords.push_back({true, ++NextTimerID, PeriodMS, 0});
  TimerCount = static_cast<int32_t>(TimerRecords.size());
  *TimerID = NextTimerID;
  return true;
}

bool TEngineCLAPHost::UnregisterTimer(uint32_t TimerID) {
  if (!PluginTimerSupport) return false;
  for (auto it = TimerRecords.begin(); it != TimerRecords.end(); ++it) {
    if (it->Active && it->ID == TimerID) {
      TimerRecords.erase(it);
      break;
    }
  }
  TimerCount = static_cast<int32_t>(TimerRecords.size());
  // True also when no timer had this ID.
  return true;
}

// Call it regularly on the main thread: it runs queued work, a requested callback, the editor
// check and the timers. A timer fires at most once per pass and its surplus is dropped. With a
// period of 16 ms and passes every 10 ms it stands at 10, then 20, fires and starts again from 0.
void TEngineCLAPHost::Idle() {
  CLAPDrainMainThreadQueue();
  RunRequestedCallback();
  EditIdle();
  if (TimerRecords.empty() || !PluginTimerSupport || !Plugin) return;
  const uint64_t now = Tick();
  uint64_t elapsed = 0;
  // Counts as no time on the first pass, when the clock went back, or after a gap above the limit,
  // so timers do not all fire after a long pause.
  if (LastIdleTick != 0 && now >= LastIdleTick && now - LastIdleTick <= CLAPTimerMaxGap) elapsed = now - LastIdleTick;
  LastIdleTick = now;
  if (elapsed < 1) return;
  // From the last to the first, because a callback may take timers out of the list.
  for (size_t i = TimerRecords.size(); i-- > 0;) {
    // A callback may have removed several timers, leaving the index beyond the end.
    if (i >= TimerRecords.size()) continue;
    TTimerRecord& timer = TimerRecords[i];
    timer.Elapsed = static_cast<uint32_t>(std::min<uint64_t>(timer.Elapsed + elapsed, UINT32_MAX));
    if (timer.Elapsed >= timer.Period) {
      // Reset before the call: the callback may add or remove timers, after which this reference
      // may no longer be valid.
      timer.Elapsed = 0;
      PluginTimerSupport->OnTimer(Plugin, timer.ID);
    }
  }
}

// --- Editor --------------------------------------------------------------------------------------

std::string CLAPEditorTitle(const std::string& Vendor, const std::string& Name, const std::string& Version) {
  const std::string prefix = "CLAP - ";
  // Texts of blanks alone count as missing. The final trim removes the space left by an empty
  // version: vendor A, name B and no version give "CLAP - A - B".
  const bool hasVendor = !KavoUtils::Trim(Vendor).empty();
  const bool hasName = !KavoUtils::Trim(Name).empty();
  std::string title;
  if (hasVendor && hasName)
    title = prefix + Vendor + " - " + Name + " " + Version;
  else if (hasVendor)
    title = prefix + Vendor;
  else if (hasName)
    title = prefix + Name + " " + Version;
  else
    title = prefix + "Unknown";
  return KavoUtils::Trim(title);
}

std::string TEngineCLAPHost::EditorTitle() const { return CLAPEditorTitle(Vendor, Name, Version); }

// Creates the plug-in's editor, opens a window of the size it asks for, and puts the editor
// inside. Each failure undoes the steps before it, so the plug-in's Create is matched by a
// Destroy. If the window is already open it is just raised.
bool TEngineCLAPHost::EditOpen() {
  if (Window != 0) return EnginePluginWindow::Raise(Window), true;
  if (!Plugin || !HasEditor || !PluginGUI || !EnginePluginWindow::CanOpen()) return false;
  const std::string api = EngineCLAPHost::CLAPWindowAPI();
  if (!PluginGUI->Create(Plugin, api.c_str(), false)) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!PluginGUI->GetSize(Plugin, &width, &height)) {
    PluginGUI->Destroy(Plugin);
    return false;
  }
  const int32_t window =
      EnginePluginWindow::Open(EditorTitle(), static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
                               static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)));
  if (window == 0) {
    PluginGUI->Destroy(Plugin);
    return false;
  }
  // Set before SetParent, because a resize request the plug-in makes from inside that call is
  // honoured only when Window is not 0.
  Window = window;
  // CanOpen saw an X11 window: the editor's parent is its window id.
  TCLAPWindow parent{};
  parent.API = "x11";
  parent.X11 = static_cast<unsigned long>(EnginePluginWindow::NativeHandle(window) & 0xFFFFFFFFu);
  if (!PluginGUI->SetParent(Plugin, &parent)) {
    EnginePluginWindow::Close(window);
    Window = 0;
    PluginGUI->Destroy(Plugin);
    return false;
  }
  PluginGUI->Show(Plugin);
  return true;
}

void TEngineCLAPHost::EditClose() {
  if (Window == 0) return;
  const int32_t window = Window;
  std::exception_ptr raised;
  try {
    // The editor goes before the window it sits in. If that throws, the window is still closed and
    // Window reset, and the exception is raised afterwards.
    if (Plugin && PluginGUI) PluginGUI->Destroy(Plugin);
  } catch (...) {
    raised = std::current_exception();
  }
  EnginePluginWindow::Close(window);
  Window = 0;
  if (raised) std::rethrow_exception(raised);
}

void TEngineCLAPHost::EditIdle() {
  // Notices a window that was closed from outside and has the plug-in's editor destroyed too.
  if (Window != 0 && EnginePluginWindow::IsClosed(Window)) EditClose();
}
