// The program's start-up finds a song's plug-in that its scan cache does not hold, under the
// plug-in folders of the user's settings, without listing the file among the scanned plug-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Graph/EngineModularManager.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoSaveFile.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCorePluginFoldersTestUnit {

namespace {

using MainCorePluginFolders = kavotest::TWindowlessProgramTest;

TEST_F(MainCorePluginFolders, ASongFindsItsPluginInTheUsersFolderWithoutAScanCache) {
  // A copy of the project's gain plug-in under a name no default folder holds, in a folder that
  // only the settings name.
  kavotest::TempDir folder;
  const std::filesystem::path plugin = folder / "KavoStartGainCopy.so";
  std::filesystem::copy_file(kavotest::TestVST2Plugin("Gain"), plugin);
  std::ofstream(program.Data / "config.ini") << "[directories]\nvst2=/nowhere;" << folder.Path().string() << "\n";

  // A native song whose master goes through the plug-in; it stores the plug-in's file name.
  const std::filesystem::path songFile = folder / "song.qxt";
  {
    RegisterVST2PluginHost();
    TEngineTrack song;
    song.New(ettQXT);
    TEngineModularManager& graph = *song.ModularManager;
    auto* effect = new TEngineModularEffectOperator(&song);
    graph.Add(effect);
    ASSERT_TRUE(effect->Plugin->Init(plugin.string()));
    graph.RemoveConnection(graph.Master);
    ASSERT_TRUE(graph.Master->AddConnection(effect));
    ASSERT_TRUE(effect->AddConnection(graph.FinalOut));
    ASSERT_TRUE(SaveFileReplacing(songFile.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
  }
  ASSERT_FALSE(std::filesystem::exists(program.Data / "pluginscan.dat"));

  ASSERT_TRUE(program.StartWithSong(songFile.string()));
  const TEngineModularManager& graph = *Globals::Track->ModularManager;
  const TEngineModularPluginOperator* found = nullptr;
  for (int32_t i = 0; i < graph.Count(); ++i)
    if (auto* op = dynamic_cast<TEngineModularPluginOperator*>(graph.GetItem(i)); op && op->Plugin->Active) found = op;
  ASSERT_NE(found, nullptr) << "the song's plug-in did not open";
  EXPECT_EQ(found->Plugin->FileName, plugin.string());
  EXPECT_EQ(found->Plugin->Name, "KavoGain");
  // The user's list of scanned plug-ins stays as the (absent) cache left it.
  ASSERT_TRUE(PluginScanner);
  EXPECT_EQ(PluginScanner->Count, 0);
  EXPECT_FALSE(PluginScanner->IsKnown(plugin.string()));
}

// A first start (a data folder without a scan cache) scans the folders of the settings in the
// background at once: the effect list says so while the scan runs, and lists the folder's
// plug-in once it is done, without a key on the settings page. The identification children wait
// for the test's word, so that the list is seen while the scan runs.
TEST_F(MainCorePluginFolders, AFirstStartScansInTheBackgroundAndTheEffectListSaysSoUntilDone) {
  kavotest::TempDir folder;
  std::filesystem::create_directories(folder / "vst");
  std::filesystem::create_directories(folder / "none");
  std::filesystem::create_symlink(kavotest::TestVST2Plugin("Gain"), folder / "vst" / "Gain.so");
  const std::string none = (folder / "none").string();
  std::ofstream(program.Data / "config.ini") << "[directories]\nvst2=" << (folder / "vst").string() << "\nvst3=" << none
                                             << "\nclap=" << none << "\n";
  const std::filesystem::path word = folder / "go", helper = folder / "identify";
  std::ofstream(helper) << "#!/bin/sh\nwhile [ ! -e '" << word.string() << "' ]; do sleep 0.05; done\nexec '"
                        << KAVO_PROGRAM << "' \"$@\"\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  TPluginScanner::IdentifyProgram = helper.string();
  const bool started = program.Start({"kavotracker"});
  const auto listed = [] {
    std::vector<std::string> items;
    for (TCustomControl* control : Dialog::Dialogs[0].ControlList->Items)
      if (dynamic_cast<TCustomListBox*>(control) != nullptr) items = control->Items;
    return items;
  };
  const auto hasGain = [](const std::vector<std::string>& Items) {
    return std::any_of(Items.begin(), Items.end(), [](const std::string& I) { return I.find("KavoGain") != std::string::npos; });
  };
  const auto effectList = [&] {
    program.Key(CPAL::ksF1 + 8, CPAL::kmLeftCtrl);  // Ctrl-F9
    program.Key('e');
  };
  if (started) {
    EXPECT_TRUE(PluginScanIsRunning());
    effectList();
  }
  std::ofstream(word) << "go";
  ASSERT_TRUE(started);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{"The plugin folders are still being scanned"});
  EXPECT_FALSE(hasGain(listed()));
  program.Key(CPAL::ksEscape);
  const bool done = PollUntil([] { return !PluginScanIsRunning(); });
  TPluginScanner::IdentifyProgram.clear();
  ASSERT_TRUE(done);
  EXPECT_TRUE(std::filesystem::exists(program.Data / "pluginscan.dat")) << "kept for the next start";
  effectList();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_TRUE(hasGain(listed()));
  EXPECT_TRUE(Dialog::Dialogs[0].DialogBox->Detail.empty());
}

}  // namespace

}  // namespace mainCorePluginFoldersTestUnit
