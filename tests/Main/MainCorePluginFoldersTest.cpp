// The program's start-up finds a song's plug-in that its scan cache does not hold, under the
// plug-in folders of the user's settings, without listing the file among the scanned plug-ins.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/Graph/EngineModularManager.h"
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

}  // namespace

}  // namespace mainCorePluginFoldersTestUnit
