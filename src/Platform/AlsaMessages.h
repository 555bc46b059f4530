#pragma once
// libasound writes its own error messages on standard error: on a machine without a sound card,
// ten lines at every start. RouteAlsaMessages hands them to the program instead, one formatted
// line each, so that the program decides what the user sees; the lines of the library's
// configuration evaluation, which only retell the failed open that follows them, are left out.

#include <functional>
#include <string>

namespace Platform {

// Every message of the ALSA library from now on goes to Sink (a null Sink restores the library's
// own output). Sink may be called on any thread that uses ALSA, and from several at once.
void RouteAlsaMessages(std::function<void(const std::string& Message)> Sink);

}  // namespace Platform
