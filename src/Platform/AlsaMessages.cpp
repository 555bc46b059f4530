#include "AlsaMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace Platform {

namespace {

std::mutex SinkLock;
std::function<void(const std::string&)> AlsaSink;

void AlsaErrorHandler(const char* File, int Line, const char* Function, int Error, const char* Format, ...) {
  (void)File;
  (void)Line;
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
