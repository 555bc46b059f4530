// Program entry. The helper and test modes run first; the editor itself comes later.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) break;
  }
  std::puts(
      "KavoTracker: the sound engine libraries are being built; the editor window and playback\n"
      "modes are not available in this build yet. Run scripts/test to build and test the engine.");
  return 0;
}
