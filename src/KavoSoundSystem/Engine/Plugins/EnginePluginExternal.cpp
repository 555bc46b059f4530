#include "EnginePluginExternal.h"

#include <cstdio>

#include "FloatControl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

std::string TEnginePluginExternal::GetParameterDisplay(int32_t Index) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(GetParameter(Index)));
  return text;
}

void TEnginePluginExternal::MarkFailed(const std::string& Reason) {
  uint8_t expected = msNone;
  if (!FailState.compare_exchange_strong(expected, msWriting)) return;
  FailedReasonText = Reason;
  FailedShownFlag.store(false);
  FailState.store(msPublished, std::memory_order_release);
}

void TEnginePluginExternal::MarkWarning(const std::string& Text) {
  // An empty text is no warning: a later one may still take the place.
  if (Text.empty()) return;
  uint8_t expected = msNone;
  if (!WarningState.compare_exchange_strong(expected, msWriting)) return;
  WarningText = Text;
  WarningShownFlag.store(false);
  WarningState.store(msPublished, std::memory_order_release);
}

std::string TEnginePluginExternal::FailedReason() const {
  return Failed() ? FailedReasonText : std::string();
}

std::string TEnginePluginExternal::Warning() const {
  return WarningState.load(std::memory_order_acquire) == msPublished ? WarningText : std::string();
}

void MaskFloatingPointExceptions() {
  Platform::SetExceptionMask(Platform::AllFloatExceptions);
#if defined(__x86_64__) || defined(__i386__)
  // The denormal-operand exception has no switch in fenv.h: its mask bit in the SSE control
  // register is set here (the x87 one is covered by the same bit of the control word below).
  _mm_setcsr(_mm_getcsr() | 0x0100u);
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
  static TEnginePluginExternalFactory factories[3];
  return factories[Format - 1];
}

}  // namespace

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
  if (format == 0 || !Factory(format)) return nullptr;
  return Factory(format)();
}
