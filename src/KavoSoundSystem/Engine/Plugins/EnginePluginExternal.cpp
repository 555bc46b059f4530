/*
 * Carries the part of hosting outside plug-ins that does not depend on their format. Failure and
 * warning texts are published once through atomic states, so one thread can set them and another
 * read them without a lock. Around a block, MonoSumInputs prepares what a mono plug-in hears, and
 * FinishOutputBlock spreads or silences what it wrote. A thread-local pointer set by
 * TPluginCallMark tells the crash writers which plug-in was running; their record can be read back
 * and its plug-in kept off through HoldPluginOff. Factories registered for each format turn a file
 * extension into a wrapper.
 */
#include "Engine/Plugins/EnginePluginExternal.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Platform/DynamicLibrary.h"
#include "Engine/EngineThread.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Platform/FloatControl.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

std::string TEnginePluginExternal::GetParameterDisplay(int32_t Index) {
  char text[64];
  // The longest finite float has 39 digits before the point; with sign, point and three decimals
  // that makes 44 characters, so 64 are enough.
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(GetParameter(Index)));
  return text;
}

std::string TEnginePluginExternal::DiagnoseOpenFailure(const std::string& LibraryPath,
                                                       std::initializer_list<const char*> EntryPoints,
                                                       const std::string& Refusal) {
  std::error_code error;
  if (!std::filesystem::exists(LibraryPath, error)) return "no such file: " + LibraryPath;
  // The library is loaded once more only to find the reason, and released before returning.
  const uintptr_t handle = Platform::DynamicLibraryOpen(LibraryPath);
  if (handle == 0) return Platform::DynamicLibraryLastError();
  std::string reason = Refusal;
  bool found = false;
  for (const char* name : EntryPoints) found = found || Platform::DynamicLibrarySymbol(handle, name) != nullptr;
  Platform::DynamicLibraryClose(handle);
  // One entry point found is enough to keep Refusal. When none is found, the message names just
  // the first of the list; an empty list leaves Refusal as it is.
  if (!found && EntryPoints.size() > 0) reason = std::string("no entry point \"") + *EntryPoints.begin() + "\"";
  return reason;
}

void TEnginePluginExternal::MarkFailed(const std::string& Reason) {
  uint8_t expected = msNone;
  // Only the thread that moves the state from msNone to msWriting may touch the text. A second
  // caller leaves at once, even while the first is still writing.
  if (!FailState.compare_exchange_strong(expected, msWriting)) return;
  FailedReasonText = Reason;
  FailedShownFlag.store(false);
  // The release store pairs with the acquire load in Failed, so the text must be complete before
  // this line and must not change after it.
  FailState.store(msPublished, std::memory_order_release);
}

void TEnginePluginExternal::MarkWarning(const std::string& Text) {
  // An empty text is no warning: a later one may still take the place.
  if (Text.empty()) return;
  uint8_t expected = msNone;
  // The same one-time claim as in MarkFailed, with its own state: a warning and a failure can both
  // be marked.
  if (!WarningState.compare_exchange_strong(expected, msWriting)) return;
  WarningText = Text;
  WarningShownFlag.store(false);
  WarningState.store(msPublished, std::memory_order_release);
}

namespace {

// How many host calls that hand a plug-in values are under way on this thread.
int& HostChangeDepth() {
  // A depth instead of a flag lets scopes nest: the end of an inner one does not end the outer.
  // Being thread-local, it leaves changes reported on other threads counted.
  static thread_local int depth = 0;
  return depth;
}

}  // namespace

TEnginePluginExternal::THostChangeScope::THostChangeScope() { ++HostChangeDepth(); }

TEnginePluginExternal::THostChangeScope::~THostChangeScope() { --HostChangeDepth(); }

void TEnginePluginExternal::NoteOwnChange() {
  if (HostChangeDepth() == 0) OwnChanges.fetch_add(1);
}

std::string TEnginePluginExternal::FailedReason() const {
  return Failed() ? FailedReasonText : std::string();
}

std::string TEnginePluginExternal::Warning() const {
  return WarningState.load(std::memory_order_acquire) == msPublished ? WarningText : std::string();
}

void TEnginePluginExternal::FinishOutputBlock(PChannelBuffers Outputs, int32_t ChannelCount, int32_t SampleCount,
                                              int32_t PluginOutputs) {
  if (!Outputs || SampleCount <= 0) return;
  ChannelCount = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(Outputs->size()));
  const auto bytes = static_cast<size_t>(SampleCount) * sizeof(float);
  const float* first = ChannelCount > 0 ? (*Outputs)[0] : nullptr;
  // The copy runs before the level check, so the check sees what every channel will really hold.
  // Channels may share one buffer, and memcpy must not be given the same memory as source and
  // target.
  if (PluginOutputs == 1 && first)
    for (int32_t c = 1; c < ChannelCount; ++c) {
      float* target = (*Outputs)[static_cast<size_t>(c)];
      if (target && target != first) std::memcpy(target, first, bytes);
    }
  bool absurd = false;
  for (int32_t c = 0; c < ChannelCount && !absurd; ++c) {
    const float* channel = (*Outputs)[static_cast<size_t>(c)];
    if (!channel) continue;
    // A NaN fails the comparison too.
    for (int32_t i = 0; i < SampleCount; ++i)
      if (!(std::fabs(channel[i]) <= AbsurdOutputLevel)) {
        absurd = true;
        break;
      }
  }
  if (!absurd) return;
  // One bad value silences the whole block on all channels, not just the channel it was found in.
  for (int32_t c = 0; c < ChannelCount; ++c)
    if (float* channel = (*Outputs)[static_cast<size_t>(c)]) std::memset(channel, 0, bytes);
  uint8_t none = aoNone;
  // Moves only from aoNone to aoMarked, so a later bad block does not turn aoShown back and cause
  // a second report.
  AbsurdOutputState.compare_exchange_strong(none, aoMarked);
}

PChannelBuffers TEnginePluginExternal::MonoSumInputs(PChannelBuffers Inputs, int32_t ChannelCount,
                                                     int32_t SampleCount, int32_t MainInputChannels) {
  ChannelCount = std::clamp<int32_t>(ChannelCount, 0, static_cast<int32_t>(MonoInputs.size()));
  if (!Inputs || MainInputChannels != 1 || ChannelCount < 2 || SampleCount <= 0) return Inputs;
  // Grows once to the block the slot hands every plug-in, on the first block.
  if (MonoSum.size() < static_cast<size_t>(SampleCount)) {
    // Sum and silence are kept at the same length, because both are handed out as channels of the
    // same block.
    MonoSum.resize(std::max<size_t>(static_cast<size_t>(SampleCount), ExternalPluginBlockFrames));
    MonoSilence.assign(MonoSum.size(), 0.0f);
  }
  // With two channels the share is 0.5, so samples of 0.8 and 0.4 give 0.6. A null channel adds
  // nothing but still counts in the divisor.
  const float share = 1.0f / static_cast<float>(ChannelCount);
  std::fill_n(MonoSum.begin(), SampleCount, 0.0f);
  for (int32_t c = 0; c < ChannelCount; ++c)
    if (const float* channel = (*Inputs)[static_cast<size_t>(c)])
      for (int32_t i = 0; i < SampleCount; ++i) MonoSum[static_cast<size_t>(i)] += channel[i] * share;
  // Copies the table of channel pointers, so the slot's own table stays untouched. The answer
  // points into this object and holds until the next call rewrites it.
  MonoInputs = *Inputs;
  MonoInputs[0] = MonoSum.data();
  for (int32_t c = 1; c < ChannelCount; ++c) MonoInputs[static_cast<size_t>(c)] = MonoSilence.data();
  return &MonoInputs;
}

namespace {
constexpr std::string_view ParameterValuesTag = "KPAR";
constexpr size_t ParameterValueSize = 8;  // index and value
}  // namespace

void TEnginePluginExternal::SaveParameterValues(TKavoStream& Stream) {
  const int32_t count = std::max(0, ParameterCount());
  // Tag and count take 4 bytes each and every parameter 8, so three parameters make a record of 32
  // bytes.
  std::vector<uint8_t> record(ParameterValuesTag.size() + 4 + static_cast<size_t>(count) * ParameterValueSize);
  TKavoRecordWriter writer(record);
  writer.FixedText(ParameterValuesTag, ParameterValuesTag.size());
  writer.U32(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const float value = GetParameter(i);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writer.U32(static_cast<uint32_t>(i));
    writer.U32(bits);
  }
  Stream.Write(record.data(), static_cast<int32_t>(record.size()));
}

void TEnginePluginExternal::LoadParameterValues(TKavoStream& Stream) {
  // At most 16 MiB are read, whatever size the stream reports.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(Stream.Size(), 0, int64_t{1} << 24)));
  Stream.Seek(0);
  if (Stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size())) return;
  TKavoRecordReader reader(bytes);
  if (!reader.TextAt(0, ParameterValuesTag)) return;
  reader.Skip(ParameterValuesTag.size());
  const uint32_t count = reader.U32();
  // The count comes from the stream, so it is checked against the record before the loop trusts
  // it; a refused record changes no parameter.
  if (!reader.CanReadCount(count, ParameterValueSize)) return;
  const int32_t parameters = ParameterCount();
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t index = reader.U32();
    const float value = reader.F32();
    // A NaN fails both comparisons. A bad entry is skipped on its own and the ones after it still
    // load, so a record from a plug-in with more parameters sets those that still exist.
    if (index < static_cast<uint32_t>(std::max(parameters, 0)) && value >= 0.0f && value <= 1.0f)
      SetParameter(static_cast<int32_t>(index), value);
  }
}

namespace {
std::atomic<bool> PluginCallsHeld{false};

// Initial-exec storage of the program itself: read from a signal handler without allocating.
thread_local const TPluginCrashName* PluginCall = nullptr;

// Cuts the text to Size - 1 bytes and always ends it with a zero, so Size must be at least 1. A
// name of 300 bytes in a field of 256 keeps its first 255.
void CopyFixed(char* Target, size_t Size, const std::string& Text) {
  const size_t n = std::min(Text.size(), Size - 1);
  std::memcpy(Target, Text.data(), n);
  Target[n] = '\0';
}

// A line built in a fixed buffer, for a signal handler: appends what fits.
struct TSignalSafeLine {
  // Left unfilled and without a closing zero: Length alone says how much is valid.
  char Text[8192];
  size_t Length = 0;
  void Add(const char* Part) {
    for (; Part != nullptr && *Part != '\0' && Length < sizeof Text; ++Part) Text[Length++] = *Part;
  }
  bool WriteTo(int Fd) const {
    size_t done = 0;
    while (done < Length) {
      // write may take only part of the text, so the loop goes on from what is done. An
      // interrupted call is repeated; any other error, or no progress, gives up instead of looping
      // forever.
      const ssize_t n = ::write(Fd, Text + done, Length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

const char* CrashSignalName(int Signal) {
  switch (Signal) {
    case SIGSEGV: return "SIGSEGV, a memory access it may not make";
    case SIGBUS: return "SIGBUS, a memory access it may not make";
    case SIGILL: return "SIGILL, an instruction the processor does not know";
    case SIGFPE: return "SIGFPE, an arithmetic fault";
    case SIGABRT: return "SIGABRT, it gave up";
    default: return "a fatal signal";
  }
}

char CrashReportPrefix[1024] = {};

extern "C" void OnPluginCrashSignal(int Signal) {
  const int saved = errno;
  // Descriptor 2 is standard error. Outside a plug-in call nothing is written, but the process
  // still ends by the signal.
  WritePluginCrashLine(2, CrashReportPrefix, Signal);
  // The default action ends the process as the signal asked once the handler returns (a fault
  // repeats its instruction; a raised signal is pending until then).
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
  errno = saved;
}

struct THeldPlugin {
  std::string Path, Ident;
};
std::vector<THeldPlugin> HeldPlugins;

// Equal texts match without asking the file system, so a file that no longer exists can still be
// recognised. Otherwise two spellings or links of one file count as the same, and an error counts
// as different.
bool SameFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  std::error_code error;
  return std::filesystem::equivalent(A, B, error) && !error;
}
}  // namespace

void TPluginCrashName::Set(const std::string& NewName, const std::string& NewPath, const std::string& NewIdent) {
  CopyFixed(Name, sizeof Name, NewName);
  CopyFixed(Path, sizeof Path, NewPath);
  CopyFixed(Ident, sizeof Ident, NewIdent);
}

// Null leaves the outer mark in force, so a crash is still put down to the outer plug-in. Only the
// pointer is kept: the name must outlive the mark.
TPluginCallMark::TPluginCallMark(const TPluginCrashName* Plugin) : Outer(PluginCall) {
  if (Plugin != nullptr) PluginCall = Plugin;
}

// Restoring the outer mark is right only when marks end in the reverse order of their making, as
// local objects do.
TPluginCallMark::~TPluginCallMark() { PluginCall = Outer; }

const TPluginCrashName* PluginInCall() { return PluginCall; }

bool WritePluginCrashLine(int Fd, const char* Prefix, int Signal) {
  const TPluginCrashName* plugin = PluginCall;
  if (plugin == nullptr) return false;
  TSignalSafeLine line;
  line.Add(Prefix);
  line.Add("Plugin \"");
  line.Add(plugin->Name);
  line.Add("\" crashed the program: ");
  line.Add(CrashSignalName(Signal));
  line.Add(" (");
  line.Add(plugin->Path);
  line.Add(")\n");
  return line.WriteTo(Fd);
}

bool WritePluginCrashRecord(const char* FileName) {
  const TPluginCrashName* plugin = PluginCall;
  if (plugin == nullptr || FileName == nullptr || FileName[0] == '\0') return false;
  // An earlier record is emptied first, and a newly made file can be read and written by its owner
  // alone.
  const int file = ::open(FileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  TSignalSafeLine record;
  // ReadPluginCrashRecord reads the lines back in this order, so both must change together.
  for (const char* text : {plugin->Name, plugin->Path, plugin->Ident}) {
    record.Add(text);
    record.Add("\n");
  }
  const bool written = record.WriteTo(file);
  // close stands first so that it runs even after a failed write; its own failure also makes the
  // record count as not written.
  return ::close(file) == 0 && written;
}

TPluginCrashRecord ReadPluginCrashRecord(const std::string& FileName) {
  TPluginCrashRecord record;
  std::ifstream file(FileName);
  if (!file) return record;
  std::getline(file, record.Name);
  std::getline(file, record.Path);
  std::getline(file, record.Ident);
  // Without a path no plug-in could be held off, so a record cut short there is dropped whole, its
  // name included.
  if (record.Path.empty()) record = {};
  return record;
}

void InstallPluginCrashReport(const std::string& Prefix) {
  // The prefix is stored before the handlers are installed, since a signal may arrive right after
  // that.
  CopyFixed(CrashReportPrefix, sizeof CrashReportPrefix, Prefix);
  struct sigaction action {};
  action.sa_handler = OnPluginCrashSignal;
  sigemptyset(&action.sa_mask);
  // A second fault, in the handler itself, ends the process at once.
  action.sa_flags = SA_RESETHAND;
  for (const int signal : PluginCrashSignals) ::sigaction(signal, &action, nullptr);
}

void HoldPluginOff(const std::string& Path, const std::string& Ident) {
  if (!Path.empty()) HeldPlugins.push_back({Path, Ident});
}

void ReleaseHeldPlugins() { HeldPlugins.clear(); }

// Identities are compared before files, because SameFile may have to ask the file system. With "a"
// held, a request for "b" in the same file passes, while one for "a" or without an identity is
// held off.
bool PluginHeldOff(const std::string& Path, const std::string& Ident) {
  // A slot that asks for the file's first plug-in, or a record without an identity, may mean the
  // one that crashed: kept off too.
  for (const THeldPlugin& held : HeldPlugins)
    if ((held.Ident.empty() || Ident.empty() || held.Ident == Ident) && SameFile(held.Path, Path)) return true;
  return false;
}

void HoldExternalPluginCalls() { PluginCallsHeld.store(true); }

// Relaxed order is enough: the flag stands alone and announces no other data.
bool ExternalPluginCallsHeld() { return PluginCallsHeld.load(std::memory_order_relaxed); }

bool OnPluginMainThread() { return pthread_equal(pthread_self(), EngineThread::MainThreadID()) != 0; }

void MaskFloatingPointExceptions() {
  Platform::SetExceptionMask(Platform::AllFloatExceptions);
#if defined(__x86_64__) || defined(__i386__)
  // The denormal-operand exception has no switch in fenv.h: its mask bit in the SSE control
  // register is set here (the x87 one is covered by the same bit of the control word below).
  _mm_setcsr(_mm_getcsr() | 0x0100u);
  // The control word is read, changed in one bit and loaded again, which keeps its rounding and
  // precision settings.
  uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control |= 0x0002u;
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

namespace {

struct TExternalExtension {
  const char* Extension;
  int32_t Format;
};
constexpr TExternalExtension ExternalExtensions[] = {
    {".CLAP", ExternalFormatCLAP},
    {".VST3", ExternalFormatVST3},
    {".VST", ExternalFormatVST2},
    {".SO", ExternalFormatVST2},  // a Linux VST2 plug-in is a plain shared object
};

// Index Format - 1. Filled on the main thread at start-up, read when plug-ins are opened.
TEnginePluginExternalFactory& Factory(int32_t Format) {
  // Built on first use, so a host may register at any point of start-up. The index is not checked
  // here: callers must pass a format from 1 to 3.
  static TEnginePluginExternalFactory factories[3];
  return factories[Format - 1];
}

}  // namespace

std::string NameWithStandard(const std::string& Name, int32_t Format) {
  if (Format < ExternalFormatVST2 || Format > ExternalFormatCLAP) return Name;
  // Formats count from 1 and the names from 0, so format 3 takes the name at index 2.
  const std::string standard = std::string("(") + PluginScanFormatNames[Format - ExternalFormatVST2] + ")";
  return Name.empty() ? standard : Name + " " + standard;
}

// The comparison is exact, dot and capitals included: ".so" answers 0 where ".SO" selects VST2.
int32_t ExternalFormatOfExtension(const std::string& UpperExtension) {
  for (const TExternalExtension& entry : ExternalExtensions) {
    if (UpperExtension == entry.Extension) return entry.Format;
  }
  return 0;
}

void RegisterExternalPluginHost(int32_t Format, TEnginePluginExternalFactory NewFactory) {
  if (Format < ExternalFormatVST2 || Format > ExternalFormatCLAP) return;
  Factory(Format) = std::move(NewFactory);
}

std::unique_ptr<TEnginePluginExternal> CreateExternalPluginWrapper(const std::string& UpperExtension) {
  const int32_t format = ExternalFormatOfExtension(UpperExtension);
  // The test for 0 must come first, since Factory(0) would index before the array. An empty
  // factory is caught here too, as calling it would throw.
  if (format == 0 || !Factory(format)) return nullptr;
  return Factory(format)();
}
