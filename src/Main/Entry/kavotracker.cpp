// Program entry: the usage text for "--help" and for a switch it does not know, the start-up of
// the modules, then the helper and test modes, which end the process, then the interactive
// program in a window (X11), or without one when "--windowless" is given (the song then plays
// until the process is interrupted). Without a display and without "--windowless" it says that
// no display was found and ends with status 1.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/AlsaMessages.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EnginePluginTestMode.h"
#include "Engine/Mixer/EngineSongTestMode.h"
#include "Engine/EngineUtils.h"
#include "Engine/Plugins/EngineStart.h"
#include "Internal/State/Globals.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "Platform/ShellNull.h"
#include "Platform/ShellX11.h"

namespace {

bool HasArgument(const std::vector<std::string>& Arguments, const std::string& Word) {
  for (size_t i = 1; i < Arguments.size(); ++i)
    if (Arguments[i] == Word) return true;
  return false;
}

constexpr char UsageText[] =
    "usage: kavotracker [SONG] [SWITCHES]\n"
    "\n"
    "Starts the tracker in a window on the X display, with SONG loaded when one is named.\n"
    "\n"
    "  --windowless              run without a window (the song plays until interrupted)\n"
    "  --testsong SONG [S] [noprogram]  load SONG, play S seconds of it and report\n"
    "  --testplugin PLUGIN       open a plug-in, play a note into it and report\n"
    "  --scanplugin FILE OUT     identify one plug-in file (the program's own helper)\n"
    "  --opl3log=FILE            write the FM chip's register writes to FILE\n"
    "  --help                    print this text\n"
    "  -log                      write the engine log (log.txt in the data folder)\n"
    "  -pdc                      latency compensation in the routing graph\n"
    "  +classic, +fps, +border, +noframe, +checkmouse (- switches off)\n"
    "  +qwerty, +qwertz, +azerty  keyboard layout\n"
    "  +bufferlength=MS, +buffercount=N  audio buffers\n"
    "  +config                   open on the settings page\n";

// The "--" switches the program knows; any other is refused with the usage text.
bool KnownLongSwitch(const std::string& Word) {
  for (const char* known : {"--windowless", "--help", "--scanplugin", "--testplugin", "--testsong",
                            "--vulkan-validation"})
    if (Word == known) return true;
  return Word.rfind("--opl3log=", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  if (HasArgument(arguments, "--help") || HasArgument(arguments, "-h")) {
    std::fputs(UsageText, stdout);
    return 0;
  }
  // The helper modes' own arguments follow their switch: only the words before it are the
  // program's switches.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--scanplugin" || word == "--testplugin" || word == "--testsong") break;
    if (word.size() > 2 && word.rfind("--", 0) == 0 && !KnownLongSwitch(word)) {
      std::fprintf(stderr, "kavotracker: unknown switch %s\n", word.c_str());
      std::fputs(UsageText, stderr);
      return 2;
    }
  }
  // The engine's switches are parsed here, once, before the engine's first log line; the engine
  // never reads the command line itself.
  EngineUtils::SetEngineSwitches(EngineUtils::ParseEngineSwitches(arguments));
  // The ALSA library's complaints (a machine without a sound card gives a handful at every start)
  // go to the engine log, each once a run (every transport that opens the missing sequencer would
  // repeat it); the user sees the first of them once, as one line of the program's.
  Platform::RouteAlsaMessages([](const std::string& Message) {
    static std::atomic<bool> said{false};
    static std::mutex loggedLock;
    static std::set<std::string> logged;
    {
      std::lock_guard<std::mutex> guard(loggedLock);
      if (!logged.insert(Message).second) return;
    }
    EngineUtils::AddLog("ALSA: " + Message);
    if (!said.exchange(true))
      std::fprintf(stderr, "KavoTracker: ALSA: %s (further ALSA messages only in the engine log, -log)\n",
                   Message.c_str());
  });
  EngineFunctions::InitEngineFunctions();
  EngineUtils::InitEngine();
  {
    // Identification children are this very program in its "--scanplugin" mode.
    std::error_code error;
    TPluginScanner::IdentifyProgram = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  Globals::StartUpGlobals(arguments, EngineUtils::EngineWritableDataPath());
  // The user's plug-in folders, walked for a song's plug-ins by --testsong and the program.
  PluginScanUserFolders = Globals::ConfiguredPluginFolders(EngineUtils::EngineWritableDataPath());
  {
    int mode = PluginScanChildMain(arguments);
    if (mode < 0) mode = PluginTestMain(arguments, std::cout);
    if (mode < 0) mode = SongTestMain(arguments, std::cout);
    if (mode >= 0) {
      EngineUtils::DoneEngine();
      return mode;
    }
  }

  // SIGINT, SIGTERM and SIGHUP end the program as closing its window does: settings saved, sound
  // stopped, the last edits kept.
  MainCore::InstallQuitSignals();
  // A crash writes the unsaved song to the recovery file, which the next start offers.
  MainCore::InstallCrashRecovery();
  const char* display = std::getenv("DISPLAY");
  const bool windowless = HasArgument(arguments, "--windowless");
  if (!windowless && (display == nullptr || *display == 0)) {
    std::fputs("KavoTracker: no display found (DISPLAY is not set); start with --windowless to run without a window\n",
               stderr);
    Globals::ShutDownGlobals();
    EngineUtils::DoneEngine();
    return 1;
  }
  Logger::InitLogger();
  std::unique_ptr<Platform::TShell> shell;
  if (windowless)
    shell = std::make_unique<Platform::TShellNull>(Platform::SystemClock());
  else
    shell = std::make_unique<Platform::TShellX11>();
  const bool started = MainCore::Start(arguments, {.Shell = shell.get(), .Clock = nullptr, .Sound = {}});
  int code = 0;
  if (!started && !windowless) {
    const std::string why = shell->LastError.empty() ? "no window could be made" : shell->LastError;
    std::fprintf(stderr, "KavoTracker: no display found (%s); start with --windowless to run without a window\n",
                 why.c_str());
    if (Logger::Log) Logger::Log->LogError("No display found: " + why, "Initialization");
    code = 1;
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
  Logger::DoneLogger();
  Globals::ShutDownGlobals();
  EngineUtils::DoneEngine();
  if (code != 0) return code;
  GlobalData::TerminateApplication("");
}
