// The plug-in scan of CLAP folders as the program runs it: each ".clap" file or bundle folder is
// identified by a "--scanplugin" child of the built program, which lists every plug-in of the
// file; files that hold none the host accepts leave the list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/Plugins/EnginePluginScanner.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace MainCLAPScanTestUnit {

using kavotest::TestCLAPPlugin;

class MainCLAPScan : public ::testing::Test {
protected:
  void SetUp() override { TPluginScanner::IdentifyProgram = KAVO_PROGRAM; }
  void TearDown() override { TPluginScanner::IdentifyProgram.clear(); }

  kavotest::TempDir Dir;
};

TEST_F(MainCLAPScan, ListsEveryPluginOfFilesAndBundles) {
  const std::filesystem::path bundle = Dir / "sub" / "Synth.clap";
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  std::filesystem::copy_file(TestCLAPPlugin("Kavo"), bundle / "Contents" / "MacOS" / "Synth");
  std::filesystem::create_symlink(TestCLAPPlugin("Kavo"), Dir / "Kavo.clap");
  for (const char* hostile : {"NullEntry", "WrongVersion", "BadDescriptors", "NoEntry"})
    std::filesystem::create_symlink(TestCLAPPlugin(hostile), Dir / (std::string(hostile) + ".clap"));
  TPluginScanner scanner;
  scanner.Scan("", "", Dir.Path().string());
  ASSERT_EQ(scanner.Count, 6);
  int32_t fromBundle = 0;
  for (const TPluginScanItem& item : scanner.Items) {
    SCOPED_TRACE(item.Path + " " + item.Ident);
    EXPECT_EQ(item.Format, PluginScanFormatCLAP);
    EXPECT_TRUE(item.Path == (Dir / "Kavo.clap").string() || item.Path == bundle.string());
    fromBundle += item.Path == bundle.string();
    const bool effect = item.Ident == kavotest::TestCLAPEffectID;
    EXPECT_EQ(item.Kind, effect ? 1 : 2);
    EXPECT_EQ(item.ClassIndex, effect ? 0 : item.Ident == kavotest::TestCLAPSynthID ? 1 : 2);
    if (effect) {
      EXPECT_EQ(item.Name, "Kavo Effect");
      EXPECT_EQ(item.Vendor, "Kavo Test");
      EXPECT_EQ(item.Version, "1.2.3");
    }
  }
  EXPECT_EQ(fromBundle, 3);
}

}  // namespace MainCLAPScanTestUnit
