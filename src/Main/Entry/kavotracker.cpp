// Program entry: the start-up of the modules, then the helper and test modes, which end the
// process, then the interactive program in a window (X11), or without one when there is no
// display or "--windowless" is given (the song then plays until the process is interrupted).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "EngineFunctions.h"
#include "EnginePluginScanner.h"
#include "EnginePluginTestMode.h"
#include "EngineSongTestMode.h"
#include "EngineUtils.h"
#include "Globals.h"
#include "MainCore.h"
#include "ShellNull.h"
#include "ShellX11.h"

namespace {

// SIGINT and SIGTERM end the program as closing its window does: settings saved, sound stopped.
void OnSignal(int) { MainCore::QuitRequested = true; }

bool HasArgument(const std::vector<std::string>& Arguments, const std::string& Word) {
  for (size_t i = 1; i < Arguments.size(); ++i)
    if (Arguments[i] == Word) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // The engine's switches are parsed here, once, before the engine's first log line; the engine
  // never reads the command line itself.
  EngineUtils::SetEngineSwitches(EngineUtils::ParseEngineSwitches(arguments));
  EngineFunctions::InitEngineFunctions();
  EngineUtils::InitEngine();
  {
    // Identification children are this very program in its "--scanplugin" mode.
    std::error_code error;
    TPluginScanner::IdentifyProgram = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  Globals::StartUpGlobals(arguments, EngineUtils::EngineWritableDataPath());
  int code = PluginScanChildMain(arguments);
  if (code < 0) code = PluginTestMain(arguments, std::cout);
  if (code < 0) code = SongTestMain(arguments, std::cout);
  if (code >= 0) {
    EngineUtils::DoneEngine();
    return code;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const char* display = std::getenv("DISPLAY");
  bool windowless = HasArgument(arguments, "--windowless") || display == nullptr || *display == 0;
  std::unique_ptr<Platform::TShell> shell;
  if (windowless)
    shell = std::make_unique<Platform::TShellNull>(Platform::SystemClock());
  else
    shell = std::make_unique<Platform::TShellX11>();
  bool started = MainCore::Start(arguments, {shell.get()});
  if (!started && !windowless && !shell->LastError.empty()) {
    std::fprintf(stderr, "KavoTracker: no window (%s); going on without one\n", shell->LastError.c_str());
    shell = std::make_unique<Platform::TShellNull>(Platform::SystemClock());
    started = MainCore::Start(arguments, {shell.get()});
  }
  if (started) {
    MainCore::MainLoop();
    // The settings are written first thing; a thread that will not stop after that does not keep
    // the process alive.
    MainCore::RunWithDeadline(MainCore::Finish, std::chrono::seconds(10), [] {
      std::fputs("KavoTracker: shut-down did not finish within 10 s, ending now\n", stderr);
      std::_Exit(0);
    });
  }
  shell.reset();
  Globals::ShutDownGlobals();
  EngineUtils::DoneEngine();
  GlobalData::TerminateApplication("");
}
