// The plug-in scan of VST3 folders as the program runs it: each ".vst3" bundle folder is identified
// by a "--scanplugin" child of the built program, which lists every audio class of the bundle that
// opens; bundles the host refuses leave the list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/Plugins/EnginePluginScanner.h"
#include "TestSupport.h"
#include "TestVST3Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace MainVST3ScanTestUnit {

using kavotest::TestVST3Bundle;

class MainVST3Scan : public ::testing::Test {
protected:
  void SetUp() override { TPluginScanner::IdentifyProgram = KAVO_PROGRAM; }
  void TearDown() override { TPluginScanner::IdentifyProgram.clear(); }

  kavotest::TempDir Dir;
};

TEST_F(MainVST3Scan, ListsTheAudioClassesOfBundles) {
  std::filesystem::create_directories(Dir / "sub");
  std::filesystem::create_directory_symlink(TestVST3Bundle("Kavo"), Dir / "sub" / "Kavo.vst3");
  for (const char* hostile : {"NoFactory", "NoClasses", "BadClassInfo", "EntryRefuses"})
    std::filesystem::create_directory_symlink(TestVST3Bundle(hostile), Dir / (std::string(hostile) + ".vst3"));
  TPluginScanner scanner;
  scanner.Scan("", Dir.Path().string(), "");
  ASSERT_EQ(scanner.Count, 2);
  for (const TPluginScanItem& item : scanner.Items) {
    SCOPED_TRACE(item.Ident);
    EXPECT_EQ(item.Format, PluginScanFormatVST3);
    EXPECT_EQ(item.Path, (Dir / "sub" / "Kavo.vst3").string());
    const bool gain = item.Ident == kavotest::TestVST3GainIdent;
    EXPECT_TRUE(gain || item.Ident == kavotest::TestVST3SynthIdent);
    EXPECT_EQ(item.Kind, gain ? 1 : 2);
    EXPECT_EQ(item.ClassIndex, gain ? 0 : 1);
    EXPECT_EQ(item.Name, gain ? "Kavo Gain" : "Kavo Synth");
    EXPECT_EQ(item.Vendor, "Kavo Test Works");
    EXPECT_EQ(item.Version, "1.2.3");
  }
}

}  // namespace MainVST3ScanTestUnit
