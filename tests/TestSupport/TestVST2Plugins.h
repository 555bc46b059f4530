#pragma once
// The VST2 test plug-ins that tests/Plugins/VST2 builds, by kind name ("Gain", "Chunk", ...), and
// the Debian VST2 plug-ins the tests use as real-world fixtures.

#include <string>

namespace kavotest {

inline std::string TestVST2Plugin(const std::string& Kind) {
  return std::string(KAVO_TEST_VST2_DIR) + "/Kavo" + Kind + ".so";
}

inline std::string TestVST2PluginFolder() { return KAVO_TEST_VST2_DIR; }

// From Debian's dpf-plugins-vst, lsp-plugins-vst and dragonfly-reverb-vst.
inline constexpr const char* DebianVST2Kars = "/usr/lib/vst/Kars-vst.so";
inline constexpr const char* DebianVST2MaFreeverb = "/usr/lib/vst/MaFreeverb-vst.so";
inline constexpr const char* DebianVST2LspLimiter = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
inline constexpr const char* DebianVST2DragonflyRoom = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

}  // namespace kavotest
