// Program entry: the engine's start-up, then the helper and test modes, which end the process;
// the editor itself is not part of this build yet.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "EngineSongTestMode.h"
#include "EngineUtils.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  EngineUtils::InitEngine();
  int code = SongTestMain(arguments, std::cout);
  if (code < 0) {
    std::puts(
        "KavoTracker: the editor window is not part of this build yet.\n"
        "  kavotracker --testsong SONG [SECONDS] [noprogram]   load a song, mix it and report");
    code = 0;
  }
  EngineUtils::DoneEngine();
  return code;
}
