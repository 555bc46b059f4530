#pragma once
// The VST 3 test bundles that tests/Plugins/VST3 builds, by kind name ("Kavo", "NoFactory", ...),
// and the probe through which the tests look inside them.

#include <dlfcn.h>

#include <string>

#include "../Plugins/VST3/KavoTestVST3Probe.h"

namespace kavotest {

// The bundle folder of a kind.
inline std::string TestVST3Bundle(const std::string& Kind) { return std::string(KAVO_TEST_VST3_DIR) + "/" + Kind + ".vst3"; }

// The executable inside it.
inline std::string TestVST3Library(const std::string& Kind) {
  return TestVST3Bundle(Kind) + "/Contents/x86_64-linux/" + Kind + ".so";
}

// The class identifiers of the "Kavo" bundle, in the registry text form.
// What the gain effect reports as its latency, by which its output comes late.
inline constexpr int32_t TestVST3GainLatency = 16;
inline constexpr const char* TestVST3GainIdent = "{04030201-0605-0807-090A-0B0C0D0E0F10}";
inline constexpr const char* TestVST3SynthIdent = "{D4C3B2A1-0000-0000-0000-000000000001}";
inline constexpr unsigned char TestVST3GainCID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr unsigned char TestVST3SynthCID[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Holds a test library loaded while it lives (so its probe outlasts the host's unloading) and
// starts its probe afresh.
class TVST3ProbeHolder {
public:
  explicit TVST3ProbeHolder(const std::string& Kind = "Kavo")
      : Handle(dlopen(TestVST3Library(Kind).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    using TProbeProc = TKavoVST3Probe* (*)();
    if (Handle)
      if (auto proc = reinterpret_cast<TProbeProc>(dlsym(Handle, "kavo_test_vst3_probe"))) Probe = proc();
    if (Probe) *Probe = TKavoVST3Probe{};
  }
  ~TVST3ProbeHolder() {
    if (Handle) dlclose(Handle);
  }
  TVST3ProbeHolder(const TVST3ProbeHolder&) = delete;
  TVST3ProbeHolder& operator=(const TVST3ProbeHolder&) = delete;
  TKavoVST3Probe* operator->() const { return Probe; }
  TKavoVST3Probe* Probe = nullptr;

private:
  void* Handle;
};

}  // namespace kavotest
