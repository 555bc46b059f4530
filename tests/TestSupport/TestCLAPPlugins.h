#pragma once
// The CLAP test plug-in libraries that tests/Plugins/CLAP builds, by kind name ("Kavo",
// "NullEntry", ...), and the probe through which the tests look inside them.

#include <string>

#include "../Plugins/CLAP/KavoTestCLAPProbe.h"

namespace kavotest {

inline std::string TestCLAPPlugin(const std::string& Kind) { return std::string(KAVO_TEST_CLAP_DIR) + "/" + Kind + ".clap"; }

inline constexpr const char* TestCLAPEffectID = "org.kavo.test.effect";
// What the effect reports as its latency at first, by which its output comes late.
inline constexpr int32_t TestCLAPEffectLatency = 32;
inline constexpr const char* TestCLAPSynthID = "org.kavo.test.synth";
inline constexpr const char* TestCLAPMIDISynthID = "org.kavo.test.midisynth";

// The probe of an open plug-in instance; null when it has none.
inline TKavoCLAPProbe* TestCLAPProbe(const TCLAPPlugin* Plugin) {
  if (!Plugin) return nullptr;
  return static_cast<TKavoCLAPProbe*>(const_cast<void*>(Plugin->GetExtension(Plugin, KavoCLAPProbeExtension)));
}

}  // namespace kavotest
