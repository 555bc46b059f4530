// The sample list inside the program without a window, used with the mouse and keys as a user
// uses them: a click in a sample's name past its end puts the cursor right after it, so that
// the click pads nothing and a letter typed there follows the name, also in the saved file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "ProgramHarness.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreSampleListPageTestUnit {

namespace {

namespace fs = std::filesystem;

using MainCoreSampleListPageTest = kavotest::ProgramHarness;

TEST_F(MainCoreSampleListPageTest, AClickPastANamesEndPadsNothingAndTheLetterTypedThereFollowsIt) {
  KAVO_REQUIRE_CORPUS();
  const fs::path song = data / "rhino.xm";
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", song);
  fs::permissions(song, fs::perms::owner_write, fs::perm_options::add);  // the corpus is read-only
  ASSERT_TRUE(program.StartWithSong(song.string()));
  program.Key(CPAL::ksF1 + 2);
  ASSERT_EQ(Globals::CurrentPage, pnSampleList);
  const std::string name = Globals::Track->Samples[1]->Name;
  ASSERT_EQ(name, "<skuter sample>");
  // Sample 1's row is screen row 13; its name runs from column 5 to 29: column 27 lies past it.
  shell.PushClick(27 * 8 + 4, 13 * 8 + 4, 1);
  PollUntil([] { return true; });
  EXPECT_EQ(Globals::Track->Samples[1]->Name, name);
  program.Type("2");
  EXPECT_EQ(Globals::Track->Samples[1]->Name, name + "2");
  Picture("MainSampleListTypedAfterAClick.png");

  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  ASSERT_TRUE(LoadSong(song.string()));
  EXPECT_EQ(Globals::Track->Samples[1]->Name, name + "2") << "the XM file holds the whole name";
}

}  // namespace

}  // namespace mainCoreSampleListPageTestUnit
