// The program's plug-in modes as a user and the scanner run them: "--testplugin PATH" prints what
// the slot reports and the levels of a played note; "--scanplugin" children identify plug-in files
// for the scanner, where a plug-in that crashes or hangs costs only its own entry. Debian's VST2
// plug-ins are the real-world fixtures (scripts/packages.txt installs them).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>
#include <string>

#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "SineSong.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace MainPluginModesTestUnit {

using kavotest::TestVST2Plugin;

struct TRun {
  int Code;
  std::string Output;
};

// Foreign plug-ins keep memory they never free (LSP), so leak checks are only for the program's
// own test plug-ins.
TRun TestPlugin(const std::string& Path, bool Foreign = false) {
  TRun run;
  kavotest::TempDir home;
  run.Code = kavotest::RunCommand("HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + home.Path().string() +
                                      "' DISPLAY= " +
                                      (Foreign ? "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 " : "") + "'" +
                                      KAVO_PROGRAM + "' --testplugin '" + Path + "' 2>/dev/null",
                                  &run.Output);
  return run;
}

// The number after "key:" on its line; -1 when the line is missing.
double Value(const std::string& Output, const std::string& Key) {
  const std::regex line("(^|\n)" + Key + ":\\s*([-0-9.]+)");
  std::smatch match;
  return std::regex_search(Output, match, line) ? std::stod(match[2]) : -1.0;
}

// The two numbers after "key:" on its line (left and right output); -1 when the line is missing.
std::pair<double, double> Pair(const std::string& Output, const std::string& Key) {
  const std::regex line("(^|\n)" + Key + ":\\s*([-0-9.]+) ([-0-9.]+)");
  std::smatch match;
  return std::regex_search(Output, match, line) ? std::make_pair(std::stod(match[2]), std::stod(match[3]))
                                                : std::make_pair(-1.0, -1.0);
}

TEST(MainPluginModes, TestPluginReportsAnEffect) {
  const TRun run = TestPlugin(TestVST2Plugin("Gain"));
  EXPECT_EQ(run.Code, 0);
  // The effect hears a test tone of half of full scale; its gain of 0.5 doubles: 0.5 x 2 x 0.5.
  EXPECT_EQ(run.Output.substr(0, run.Output.find("peak:")),
            "file:   " + TestVST2Plugin("Gain") +
                "\n"
                "open:   yes\nname:   KavoGain\nident:  Kv2T\nkind:   effect\nparams: 2\n"
                "        0 Gain = 0.50 dB\n        1 Trap = 0.00\neditor: TRUE\nblock:  TRUE\n");
  EXPECT_NEAR(Pair(run.Output, "peak").first, 0.5, 0.001) << run.Output;
  EXPECT_NEAR(Pair(run.Output, "peak").second, 0.5, 0.001) << run.Output;
  EXPECT_NE(run.Output.find("\ntail:   0.000000 0.000000\nlatency:0\nclosed, all fine\n"), std::string::npos)
      << run.Output;
}

TEST(MainPluginModes, TestPluginOnTheProgramsOwnPluginsOfEachStandard) {
  // A mono CLAP effect sounds in both channels; a plug-in whose output is not a number is silenced.
  const TRun mono = TestPlugin(std::string(KAVO_TEST_CLAP_DIR) + "/Mono.clap");
  EXPECT_EQ(mono.Code, 0) << mono.Output;
  EXPECT_NEAR(Pair(mono.Output, "peak").first, 0.5, 0.001) << mono.Output;
  EXPECT_NEAR(Pair(mono.Output, "peak").second, 0.5, 0.001) << mono.Output;
  const TRun nan = TestPlugin(TestVST2Plugin("NaN"));
  EXPECT_LE(Pair(nan.Output, "peak").first, 0.5) << nan.Output;
  // A VST 3 plug-in that refuses every I/O mode opens; the editor line is true for each standard.
  const TRun vst3 = TestPlugin(std::string(KAVO_TEST_VST3_DIR) + "/IoModeRefused.vst3");
  EXPECT_NE(vst3.Output.find("open:   yes\n"), std::string::npos) << vst3.Output;
  EXPECT_NE(vst3.Output.find("editor: TRUE\n"), std::string::npos) << vst3.Output;
  EXPECT_NEAR(Pair(vst3.Output, "peak").second, 0.5, 0.001) << vst3.Output;  // 2 x gain 0.5 x the tone
  const TRun clap = TestPlugin(std::string(KAVO_TEST_CLAP_DIR) + "/Kavo.clap");
  EXPECT_NE(clap.Output.find("editor: TRUE\n"), std::string::npos) << clap.Output;
}

// The effects of Debian's zam-plugins, each in its VST 3 and its CLAP form.
constexpr const char* ZamPlugins[] = {"ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp",
                                      "ZamCompX2", "ZamDelay",    "ZamDynamicEQ",  "ZamEQ2",     "ZamGEQ31",
                                      "ZamGate",   "ZamGateX2",   "ZamGrains",     "ZamHeadX2",  "ZamPhono",
                                      "ZamTube",   "ZamVerb"};

TEST(MainPluginModes, EveryZamVST3AndCLAPPluginOpensAndPassesTheToneOnBothChannels) {
  for (const char* form : {"/usr/lib/vst3/%s.vst3", "/usr/lib/clap/%s.clap"})
    for (const char* name : ZamPlugins) {
      char path[256];
      std::snprintf(path, sizeof path, form, name);
      SCOPED_TRACE(path);
      KAVO_REQUIRE_FILE(path);
      // Each in a process of its own: a plug-in that crashes fails its own line only.
      const TRun run = TestPlugin(path, true);
      EXPECT_EQ(run.Code, 0) << run.Output;
      EXPECT_NE(run.Output.find("open:   yes\nname:   "), std::string::npos) << run.Output;
      EXPECT_NE(run.Output.find("kind:   effect\n"), std::string::npos) << run.Output;
      const auto [left, right] = Pair(run.Output, "peak");
      EXPECT_GT(left, 0.001) << run.Output;
      EXPECT_GT(right, 0.001) << run.Output;
      EXPECT_NE(run.Output.find("closed, all fine\n"), std::string::npos) << run.Output;
    }
}

TEST(MainPluginModes, LSPOscilloscopesOpenAndCloseWithoutEndingTheProcess) {
  // They crash in the bypass call they do not declare.
  for (const char* name : {"oscilloscope-x1", "oscilloscope-x2", "oscilloscope-x4"}) {
    const std::string path = std::string("/usr/lib/vst/lsp-plugins/") + name + ".so";
    SCOPED_TRACE(path);
    KAVO_REQUIRE_FILE(path);
    const TRun run = TestPlugin(path, true);
    EXPECT_EQ(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("open:   yes\n"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("closed, all fine\n"), std::string::npos) << run.Output;
  }
}

TEST(MainPluginModes, TestPluginPlaysANoteIntoAnInstrument) {
  const TRun run = TestPlugin(TestVST2Plugin("Instrument"));
  EXPECT_EQ(run.Code, 0);
  EXPECT_NE(run.Output.find("kind:   instrument\nparams: 0\neditor: FALSE\nblock:  TRUE\n"), std::string::npos)
      << run.Output;
  // A sine of amplitude 0.5 x 100 / 127 while the key is down, silence after it.
  EXPECT_NEAR(Value(run.Output, "peak"), 0.5 * 100 / 127, 0.001) << run.Output;
  EXPECT_EQ(Value(run.Output, "tail"), 0.0) << run.Output;
}

// The blocks go through the slot as the program's do, and what the program says of a plug-in the
// test mode says too: one that does not return from a block within the host's bound (2 s) is
// given up and bypassed, one whose output is not a number is silenced; each is reported and the
// run ends with faults, status 1. A plug-in without faults ends "all fine".
TEST(MainPluginModes, TestPluginSaysAHangAndOutputThatIsNotANumber) {
  const struct {
    const char* Kind;
    const char* Report;  // empty: none
  } cases[] = {
      {"HangInProcess", "report: Plugin \"KavoHang\" switched off: did not return from processing within 2 s, bypassed\n"},
      {"NaN", "report: Plugin \"KavoNaN\" gave output that is not a number or far beyond full scale; it was replaced "
              "by silence\n"},
      {"Passthrough", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Kind);
    const TRun run = TestPlugin(TestVST2Plugin(test.Kind));
    const bool fault = test.Report[0] != '\0';
    EXPECT_EQ(run.Code, fault ? 1 : 0) << run.Output;
    if (fault) EXPECT_NE(run.Output.find(test.Report), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("report: ") != std::string::npos, fault) << run.Output;
    EXPECT_NE(run.Output.find(fault ? "\nclosed, with faults\n" : "\nclosed, all fine\n"), std::string::npos)
        << run.Output;
  }
}

// A bare file name is the plug-in file of the current folder, as a shell user means it.
TEST(MainPluginModes, TestPluginOpensABareFileNameOfTheCurrentFolder) {
  kavotest::TempDir dir;
  std::filesystem::copy_file(TestVST2Plugin("Gain"), dir / "KavoGain.so");
  kavotest::TempDir home;
  std::string output;
  const int code = kavotest::RunCommand("cd '" + dir.Path().string() + "' && HOME='" + home.Path().string() +
                                            "' XDG_DATA_HOME='" + home.Path().string() + "' DISPLAY= '" + KAVO_PROGRAM +
                                            "' --testplugin KavoGain.so 2>/dev/null",
                                        &output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("file:   KavoGain.so\nopen:   yes\nname:   KavoGain\n"), std::string::npos) << output;
}

TEST(MainPluginModes, TestPluginReportsLatencyAndFailures) {
  EXPECT_EQ(Value(TestPlugin(TestVST2Plugin("Latency")).Output, "latency"), 64);
  const TRun missing = TestPlugin("/nonexistent/plugin.so");
  EXPECT_EQ(missing.Code, 1);
  EXPECT_EQ(missing.Output, "file:   /nonexistent/plugin.so\nopen:   no\nwhy:    no such file: /nonexistent/plugin.so\n");
  // The reason: the dynamic loader's message, the missing entry point, the refused call.
  kavotest::TempDir dir;
  const std::string text = (dir.Path() / "text.so").string();
  kavotest::WriteFileText(text, "not a library");
  EXPECT_NE(TestPlugin(text).Output.find("why:    " + text + ": "), std::string::npos);
  EXPECT_NE(TestPlugin(std::string(KAVO_TEST_VST3_DIR) + "/NoFactory.vst3").Output.find("why:    no entry point \"GetPluginFactory\"\n"),
            std::string::npos);
  EXPECT_NE(TestPlugin(std::string(KAVO_TEST_CLAP_DIR) + "/Incomplete.clap").Output.find("why:    the plug-in refused to open\n"),
            std::string::npos);
}

// A home whose settings name the VST2 test plug-ins' folder, and in it the song Name whose sound
// goes through the VST2 test plug-in Kind: what the tools open as a user's run would, with the
// environment of such a run.
struct TToolSong {
  std::filesystem::path File;
  std::string Environment;
};
TToolSong WriteToolSong(const kavotest::TempDir& Home, const std::string& Name, const std::string& Kind) {
  std::filesystem::create_directories(Home / "KavoTracker");
  kavotest::WriteFileText((Home / "KavoTracker" / "config.ini").string(),
                          "[directories]\nvst2=" + kavotest::TestVST2PluginFolder() + "\n");
  RegisterVST2PluginHost();
  kavotest::WriteSineSong(Home / Name, {TestVST2Plugin(Kind)});
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  return {Home / Name, "HOME='" + Home.Path().string() + "' XDG_DATA_HOME='" + Home.Path().string() + "' DISPLAY= "};
}

// A song whose sound goes through a plug-in that gives output that is not a number (then far
// beyond full scale): kavo-render and --testsong name the plug-in on standard error, once.
TEST(MainPluginModes, ToolsNameThePluginWhoseOutputWasSilenced) {
  KAVO_REQUIRE_TOOL("kavo-render");
  kavotest::TempDir home;
  const auto [song, environment] = WriteToolSong(home, "nan.qxt", "NaN");
  ASSERT_FALSE(HasFatalFailure());
  const std::string report =
      "Plugin \"KavoNaN\" gave output that is not a number or far beyond full scale; it was replaced by silence\n";
  const auto count = [](const std::string& Text, const std::string& Needle) {
    size_t n = 0;
    for (size_t at = Text.find(Needle); at != std::string::npos; at = Text.find(Needle, at + 1)) ++n;
    return n;
  };
  std::string rendered;
  EXPECT_EQ(kavotest::RunCommand(environment + "'" + kavotest::ToolPath("kavo-render").string() + "' '" + song.string() +
                                     "' '" + (home / "nan.wav").string() + "' --seconds 1 2>&1 >/dev/null",
                                 &rendered),
            0);
  EXPECT_EQ(count(rendered, "kavo-render: " + song.string() + ": " + report), 1u) << rendered;
  std::string tested;
  EXPECT_EQ(kavotest::RunCommand(environment + "'" + KAVO_PROGRAM + "' --testsong '" + song.string() +
                                     "' 1 2>&1 >/dev/null",
                                 &tested),
            0);
  EXPECT_EQ(count(tested, "testsong: " + report), 1u) << tested;
}

// A song whose plug-in crashes the process while it plays (it writes where nothing is mapped once
// it hears the song): kavo-render and --testsong name it on standard error before the signal ends
// them, and --testsong's lines up to the mixing are out on standard output.
TEST(MainPluginModes, ToolsNameThePluginThatCrashesThem) {
  KAVO_REQUIRE_TOOL("kavo-render");
  kavotest::TempDir home;
  const auto [song, environment] = WriteToolSong(home, "crash.qxt", "CrashInProcess");
  ASSERT_FALSE(HasFatalFailure());
  const std::string crashed = "Plugin \"KavoCrash\" crashed the program: SIGSEGV";
  const struct {
    std::string Tool, Command, Prefix, Printed;
  } cases[] = {
      {"kavo-render", "'" + kavotest::ToolPath("kavo-render").string() + "' '" + song.string() + "' '" +
                          (home / "crash.wav").string() + "' --seconds 2",
       "kavo-render: " + song.string() + ": ", ""},
      {"--testsong", "'" + std::string(KAVO_PROGRAM) + "' --testsong '" + song.string() + "' 2",
       "testsong: ", "load:   yes"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Tool);
    const std::filesystem::path out = home / "out.txt", err = home / "err.txt";
    std::string status;
    ASSERT_EQ(kavotest::RunCommand("(" + environment + "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 " + test.Command +
                                       ") >'" + out.string() + "' 2>'" + err.string() + "'; echo $?",
                                   &status),
              0);
    const std::string printed = kavotest::ReadFileText(out), said = kavotest::ReadFileText(err);
    EXPECT_EQ(status, std::to_string(128 + SIGSEGV) + "\n") << said;
    EXPECT_NE(said.find(test.Prefix + crashed), std::string::npos) << said;
    EXPECT_NE(said.find(TestVST2Plugin("CrashInProcess")), std::string::npos) << said;
    EXPECT_NE(printed.find(test.Printed), std::string::npos) << printed;
  }
  EXPECT_FALSE(std::filesystem::exists(home / "crash.wav")) << "no file from a render that did not end";
}

// A song whose plug-in does not open (its file in the plug-in folder was replaced by one that is no
// library): --testsong names it on its line of the chain and says why, as kavo-render says it.
TEST(MainPluginModes, ToolsNameAPluginThatDidNotOpenAndSayWhy) {
  KAVO_REQUIRE_TOOL("kavo-render");
  kavotest::TempDir home;
  const std::filesystem::path folder = home / "plugins", plugin = folder / "KavoGain.so";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TestVST2Plugin("Gain"), plugin);
  std::filesystem::create_directories(home / "KavoTracker");
  kavotest::WriteFileText((home / "KavoTracker" / "config.ini").string(), "[directories]\nvst2=" + folder.string() + "\n");
  RegisterVST2PluginHost();
  kavotest::WriteSineSong(home / "broken.qxt", {plugin.string()});
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  kavotest::WriteFileText(plugin, "not a library");
  const std::string environment = "HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + home.Path().string() + "' DISPLAY= ";
  const std::string song = (home / "broken.qxt").string();
  std::string rendered;
  EXPECT_EQ(kavotest::RunCommand(environment + "'" + kavotest::ToolPath("kavo-render").string() + "' '" + song + "' '" +
                                     (home / "broken.wav").string() + "' --seconds 1 2>&1 >/dev/null",
                                 &rendered),
            0);
  const std::string said = "kavo-render: " + song + ": Plugin \"KavoGain\" not loaded: ";
  const size_t at = rendered.find(said);
  ASSERT_NE(at, std::string::npos) << rendered;
  const std::string why = rendered.substr(at + said.size(), rendered.find('\n', at) - at - said.size());
  EXPECT_NE(why.find(plugin.string()), std::string::npos) << why;
  std::string tested;
  EXPECT_EQ(kavotest::RunCommand(environment + "'" + KAVO_PROGRAM + "' --testsong '" + song + "' 1 2>/dev/null", &tested), 0);
  EXPECT_NE(tested.find("  PLUGIN NOT LOADED \"KavoGain\": " + why + "\n"), std::string::npos) << tested;
}

// Where an ELF64 library's loadable segments end in the file: what the loader maps. A build with
// full debug information holds far more past this point, so half the file may still hold all code.
uint64_t LoadableEnd(const std::vector<uint8_t>& elf) {
  const auto read = [&](size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = (value << 8) | (at + i < elf.size() ? elf[at + i] : 0);
    return value;
  };
  const uint64_t headers = read(32, 8), size = read(54, 2), count = read(56, 2);
  uint64_t end = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = size_t(headers + i * size);
    if (read(at, 4) == 1) end = std::max(end, read(at + 8, 8) + read(at + 32, 8));  // PT_LOAD
  }
  return end;
}

// A plug-in file cut short (a failed copy or download) is refused with the reason, in each
// standard, instead of ending the process with SIGBUS when the loader touches what is missing:
// cut in its code, in its program headers, right after its file header.
TEST(MainPluginModes, TestPluginSaysWhyACutShortFileCannotBeOpened) {
  kavotest::TempDir dir;
  struct TCase {
    std::string Library;  // the plug-in's binary
    std::string Open;     // what --testplugin is given
    std::filesystem::path Copy;
  };
  const std::string vst3 = std::string(KAVO_TEST_VST3_DIR) + "/Kavo.vst3";
  const TCase cases[] = {
      {TestVST2Plugin("Passthrough"), (dir / "Passthrough.so").string(), dir / "Passthrough.so"},
      {std::string(KAVO_TEST_CLAP_DIR) + "/Kavo.clap", (dir / "Kavo.clap").string(), dir / "Kavo.clap"},
      {vst3 + "/Contents/x86_64-linux/Kavo.so", (dir / "Kavo.vst3").string(),
       dir / "Kavo.vst3" / "Contents" / "x86_64-linux" / "Kavo.so"},
  };
  for (const TCase& test : cases) {
    const std::vector<uint8_t> whole = kavotest::ReadFileBytes(test.Library);
    ASSERT_GT(whole.size(), 4096u) << test.Library;
    std::filesystem::create_directories(test.Copy.parent_path());
    const size_t code = size_t(LoadableEnd(whole));
    ASSERT_GT(code, 4096u) << test.Library;
    ASSERT_LE(code, whole.size()) << test.Library;
    for (const size_t cut : {code / 2, size_t(200), size_t(64)}) {
      SCOPED_TRACE(test.Open + " cut at " + std::to_string(cut));
      kavotest::WriteFileBytes(test.Copy, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      const TRun run = TestPlugin(test.Open);
      EXPECT_EQ(run.Code, 1) << run.Output;
      EXPECT_NE(run.Output.find("open:   no\nwhy:    " + test.Copy.string() + ": the file is cut short: it holds " +
                                std::to_string(cut) + " bytes"),
                std::string::npos)
          << run.Output;
    }
  }
}

TEST(MainPluginModes, TestPluginOnDebianPlugins) {
  const struct {
    const char* Path;
    const char* Kind;
  } rows[] = {{kavotest::DebianVST2Kars, "instrument"},
              {kavotest::DebianVST2MaFreeverb, "effect"},
              {kavotest::DebianVST2DragonflyRoom, "effect"},
              {kavotest::DebianVST2LspLimiter, "effect"}};
  for (const auto& row : rows) {
    KAVO_REQUIRE_FILE(row.Path);
    const TRun run = TestPlugin(row.Path, true);
    EXPECT_EQ(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("open:   yes\n"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(std::string("kind:   ") + row.Kind + "\n"), std::string::npos) << run.Output;
    EXPECT_GT(Value(run.Output, "params"), 0) << run.Output;
    // Parameter lines: at most 8, each "index name = display".
    EXPECT_TRUE(std::regex_search(run.Output, std::regex("\n        0 [^\n]+ = [^\n]*\n"))) << run.Output;
    // The instrument plays its note, the effects pass the test tone on.
    EXPECT_GT(Pair(run.Output, "peak").first, 0.01) << run.Output;
    EXPECT_GT(Pair(run.Output, "peak").second, 0.01) << run.Output;
    EXPECT_NE(run.Output.find("closed, all fine\n"), std::string::npos) << run.Output;
  }
  // The limiter reports its look-ahead once it has processed and idled.
  EXPECT_GT(Value(TestPlugin(kavotest::DebianVST2LspLimiter, true).Output, "latency"), 0);
}

class MainPluginScan : public ::testing::Test {
protected:
  void SetUp() override { TPluginScanner::IdentifyProgram = KAVO_PROGRAM; }
  void TearDown() override { TPluginScanner::IdentifyProgram.clear(); }

  // A folder with links to the named test plug-ins.
  std::string Folder(std::initializer_list<const char*> Kinds) {
    for (const char* kind : Kinds)
      std::filesystem::create_symlink(TestVST2Plugin(kind), Dir / (std::string(kind) + ".so"));
    return Dir.Path().string();
  }

  const TPluginScanItem* Find(const TPluginScanner& Scanner, const std::string& Name) {
    for (int32_t i = 0; i < Scanner.Count; ++i)
      if (Scanner.Items[static_cast<size_t>(i)].Name == Name) return &Scanner.Items[static_cast<size_t>(i)];
    return nullptr;
  }

  kavotest::TempDir Dir;
};

TEST_F(MainPluginScan, CrashingAndHangingPluginsCostOnlyTheirEntries) {
  const std::string folder = Folder({"Gain", "Instrument", "Crash", "Sleep"});
  TPluginScanner scanner;
  const auto start = std::chrono::steady_clock::now();
  scanner.Scan(folder, "", "");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(scanner.Count, 2);
  const TPluginScanItem* gain = Find(scanner, "KavoGain");
  const TPluginScanItem* synth = Find(scanner, "KavoSynth");
  ASSERT_TRUE(gain && synth);
  EXPECT_EQ(gain->Kind, 1);
  EXPECT_EQ(gain->Ident, "Kv2T");
  EXPECT_EQ(gain->Vendor, "Kavo Test");
  EXPECT_EQ(gain->Version, "1234");
  EXPECT_EQ(gain->Path, folder + "/Gain.so");
  EXPECT_EQ(synth->Kind, 2);
  // The sleeper is ended after its 10 s; the others take a moment each.
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 40.0);
  EXPECT_EQ(scanner.ProgressIndex, scanner.ProgressTotal);
}

TEST_F(MainPluginScan, BackgroundScanReplacesTheListWhenPolled) {
  const std::string folder = Folder({"Chunk", "Quad"});
  InitPluginScanner();
  PluginScanner->Clear();
  EXPECT_FALSE(PluginScanPoll());
  ASSERT_TRUE(PluginScanStart(folder, "", ""));
  EXPECT_FALSE(PluginScanStart(folder, "", ""));
  EXPECT_TRUE(PluginScanIsRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool polled = false;
  while (!(polled = PluginScanPoll()) && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(PluginScanner->Count, 0);  // untouched until the poll takes the result
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(polled);
  EXPECT_FALSE(PluginScanIsRunning());
  EXPECT_EQ(PluginScanner->Count, 2);
  EXPECT_EQ(PluginScanFindByIdent("Kv3T"), folder + "/Chunk.so");
  // A scan stopped at once leaves the list as it was.
  ASSERT_TRUE(PluginScanStart(folder, "", ""));
  PluginScanStop();
  EXPECT_FALSE(PluginScanIsRunning());
  EXPECT_EQ(PluginScanner->Count, 2);
  DonePluginScanner();
}

TEST_F(MainPluginScan, DebianPluginsAreListedWithTheirKinds) {
  KAVO_REQUIRE_FILE(kavotest::DebianVST2Kars);
  KAVO_REQUIRE_FILE(kavotest::DebianVST2DragonflyRoom);
  std::filesystem::create_symlink(kavotest::DebianVST2Kars, Dir / "Kars-vst.so");
  std::filesystem::create_symlink(kavotest::DebianVST2MaFreeverb, Dir / "MaFreeverb-vst.so");
  TPluginScanner scanner;
  scanner.Scan(Dir.Path().string() + ";/usr/lib/lxvst", "", "");
  const TPluginScanItem* kars = Find(scanner, "Kars");
  ASSERT_NE(kars, nullptr);
  EXPECT_EQ(kars->Kind, 2);
  EXPECT_EQ(kars->Format, PluginScanFormatVST2);
  EXPECT_EQ(kars->Ident.size(), 4u);
  const TPluginScanItem* freeverb = Find(scanner, "MaFreeverb");
  ASSERT_NE(freeverb, nullptr);
  EXPECT_EQ(freeverb->Kind, 1);
  int32_t dragonflies = 0;
  for (int32_t i = 0; i < scanner.Count; ++i)
    if (scanner.Items[static_cast<size_t>(i)].Path.rfind("/usr/lib/lxvst/Dragonfly", 0) == 0) {
      ++dragonflies;
      EXPECT_EQ(scanner.Items[static_cast<size_t>(i)].Kind, 1);
    }
  EXPECT_EQ(dragonflies, 4);
}

}  // namespace MainPluginModesTestUnit
