// Program entry. The helper and test modes run first and end the process; the editor itself is
// not part of this build yet.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "EngineSongTestMode.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const int code = SongTestMain(arguments, std::cout); code >= 0) return code;
  std::puts(
      "KavoTracker: the editor window is not part of this build yet.\n"
      "  kavotracker --testsong SONG [SECONDS] [noprogram]   load a song, mix it and report");
  return 0;
}
