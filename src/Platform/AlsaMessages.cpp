#include "Platform/AlsaMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace Platform {

namespace {

std::mutex SinkLock;
std::function<void(const std::string&)> AlsaSink;

// The library's evaluation of its configuration (conf.c, confmisc.c): on a machine without the
// cards the configuration names, a dozen lines for every device opened, none of which says more
// than the failed open that follows it.
bool AlsaConfigurationMessage(const char* File) {
  if (File == nullptr) return false;
  const std::string_view file = File;
  const std::string_view name = file.substr(file.find_last_of('/') == std::string_view::npos ? 0 : file.find_last_of('/') + 1);
  return name == "conf.c" || name == "confmisc.c";
}

void AlsaErrorHandler(const char* File, int Line, const char* Function, int Error, const char* Format, ...) {
  (void)Line;
  if (AlsaConfigurationMessage(File)) return;
  char text[512];
  va_list arguments;
  va_start(arguments, Format);
  std::vsnprintf(text, sizeof text, Format != nullptr ? Format : "", arguments);
  va_end(arguments);
  std::string message = text;
  if (Function != nullptr && *Function != 0) message = std::string(Function) + ": " + message;
  if (Error != 0) message += std::string(" (") + snd_strerror(Error) + ")";
  std::lock_guard<std::mutex> guard(SinkLock);
  if (AlsaSink) AlsaSink(message);
}

}  // namespace

void RouteAlsaMessages(std::function<void(const std::string& Message)> Sink) {
  std::lock_guard<std::mutex> guard(SinkLock);
  AlsaSink = std::move(Sink);
  snd_lib_error_set_handler(AlsaSink ? AlsaErrorHandler : nullptr);
}

}  // namespace Platform
