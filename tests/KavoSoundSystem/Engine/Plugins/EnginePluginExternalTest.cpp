/*
 * Checks what the base class of external plug-in wrappers does by itself, with a fake wrapper in
 * place of a real plug-in. One group of tests sets failure and warning marks and reads them back,
 * once across two threads; the others cover the default parameter text, opening by ident, the
 * masking of floating-point traps and the choice of a wrapper by file extension. The fake's Probe
 * and the table of registered hosts are shared by the whole process, so a test that uses them
 * cannot count on a fresh state.
 */
#include "Engine/Plugins/EnginePluginExternal.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "FakePluginExternal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

// Own scope: the test executables compile their files in batches.
namespace enginePluginExternalTestUnit {
#endif

namespace {

TEST(EnginePluginExternalTest, BaseDisplayHasThreeDecimals) {
  TFakePluginExternal wrapper;
  const struct {
    float Value;
    const char* Text;
  } rows[] = {{0.25f, "0.250"}, {0.5f, "0.500"}, {1.0f, "1.000"}, {0.0f, "0.000"}, {0.12345f, "0.123"}};
  for (const auto& row : rows) {
    wrapper.SetParameter(0, row.Value);
    // The qualified call bypasses virtual dispatch, so the base class's text is tested whatever
    // the fake overrides. 0.12345 comes out as "0.123".
    EXPECT_EQ(wrapper.TEnginePluginExternal::GetParameterDisplay(0), row.Text) << row.Value;
  }
}

TEST(EnginePluginExternalTest, FirstFailureStays) {
  TFakePluginExternal wrapper;
  EXPECT_FALSE(wrapper.Failed());
  EXPECT_EQ(wrapper.FailedReason(), "");
  wrapper.MarkFailed("process raised");
  EXPECT_TRUE(wrapper.Failed());
  EXPECT_FALSE(wrapper.FailedShown());
  wrapper.SetFailedShown(true);
  // A later mark must neither replace the reason nor reset the shown flag.
  wrapper.MarkFailed("second reason");
  EXPECT_EQ(wrapper.FailedReason(), "process raised");
  EXPECT_TRUE(wrapper.FailedShown());
}

TEST(EnginePluginExternalTest, FirstWarningStays) {
  TFakePluginExternal wrapper;
  wrapper.MarkWarning("no editor on this platform");
  EXPECT_EQ(wrapper.Warning(), "no editor on this platform");
  EXPECT_FALSE(wrapper.WarningShown());
  wrapper.SetWarningShown(true);
  wrapper.MarkWarning("another");
  EXPECT_EQ(wrapper.Warning(), "no editor on this platform");
  EXPECT_TRUE(wrapper.WarningShown());
}

TEST(EnginePluginExternalTest, MarksSetOnTheAudioThreadAreReadWhole) {
  TFakePluginExternal wrapper;
  std::thread audio([&] { wrapper.MarkFailed("raised inside process"); });
  while (!wrapper.Failed()) std::this_thread::yield();
  // Read before the join, so only Failed() turning true orders this read: the reason has to be
  // complete before the flag is set.
  EXPECT_EQ(wrapper.FailedReason(), "raised inside process");
  audio.join();
}

// A wrapper that leaves OpenByIdent and CanReceiveMIDI to the base class.
class TBaseOpen : public TFakePluginExternal {
public:
  // Names the fake's version explicitly, since a virtual call would land in the override below and
  // could go round without end.
  bool Open(const std::string& OpenPath) override { return TFakePluginExternal::OpenByIdent(OpenPath, ""); }
  bool OpenByIdent(const std::string& OpenPath, const std::string& OpenIdent) override {
    return TEnginePluginExternal::OpenByIdent(OpenPath, OpenIdent);
  }
};

TEST(EnginePluginExternalTest, BaseOpenByIdentOpensTheFirstClass) {
  TBaseOpen wrapper;
  EXPECT_TRUE(wrapper.OpenByIdent("/plugins/synth.vst3", "some-class-id"));
  EXPECT_EQ(TFakePluginExternal::Probe.OpenedIdent, "");
  EXPECT_EQ(wrapper.Ident, "first");
  for (const bool instrument : {false, true}) {
    wrapper.IsInstrument = instrument;
    EXPECT_EQ(wrapper.CanReceiveMIDI(), instrument);
  }
}

TEST(EnginePluginExternalTest, MaskingCoversAllExceptions) {
  // Per thread: done on a thread of its own so the test runner's mask stays as it was.
  std::thread worker([] {
    // Traps are switched on first, so that the zero read afterwards proves the masking did the
    // work.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    ASSERT_NE(fegetexcept(), 0);
    MaskFloatingPointExceptions();
    EXPECT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
    // Bits 7 to 12 of MXCSR are the six SSE exception masks; fegetexcept does not report the
    // denormal one.
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);  // denormal included
#endif
    // Volatile keeps the division at run time, where an unmasked trap would end the process with
    // SIGFPE.
    volatile double zero = 0.0;
    volatile double quotient = 1.0 / zero;  // no trap
    EXPECT_TRUE(std::isinf(quotient));
  });
  worker.join();
}

TEST(EnginePluginExternalTest, WrapperByExtension) {
  // The match is case-sensitive: ".VST3" gives 2 but ".vst3" gives 0, so the extension has to
  // arrive in upper case.
  const struct {
    const char* Extension;
    int32_t Format;
  } rows[] = {{".CLAP", 3}, {".VST3", 2}, {".VST", 1}, {".DLL", 0}, {".SO", 1}, {"", 0}, {".vst3", 0}};
  // An earlier test of this process may have started the engine, which registers the real hosts.
  for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
    RegisterExternalPluginHost(format, nullptr);
  for (const auto& row : rows) {
    EXPECT_EQ(ExternalFormatOfExtension(row.Extension), row.Format) << row.Extension;
    // No host is built in: no format gives a wrapper.
    EXPECT_EQ(CreateExternalPluginWrapper(row.Extension), nullptr) << row.Extension;
  }
  RegisterExternalPluginHost(ExternalFormatVST3, [] { return std::make_unique<TFakePluginExternal>(); });
  EXPECT_NE(CreateExternalPluginWrapper(".VST3"), nullptr);
  EXPECT_EQ(CreateExternalPluginWrapper(".CLAP"), nullptr);
  // Registering null removes the host again, which also keeps the fake from reaching later tests.
  RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
  EXPECT_EQ(CreateExternalPluginWrapper(".VST3"), nullptr);
}

}  // namespace

}  // namespace enginePluginExternalTestUnit
