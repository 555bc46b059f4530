// The sample list inside the program without a window, used with the mouse and keys as a user
// uses them: a click in a sample's name past its end puts the cursor right after it, so that
// the click pads nothing and a letter typed there follows the name, also in the saved file.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Engine/Samples/EngineSample.h"
#include "Internal/Controls/CustomSampleListBox.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageSaveSample.h"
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

// The Save button of the sample list's second sub-page, clicked, and Alt+O on the list open the
// Save Sample page for the current sample; Return there writes it as a WAV into the page's folder
// (soxi reads its rate, channels and length) and the sample list comes back.
TEST_F(MainCoreSampleListPageTest, TheSaveButtonAndAltOOpenTheSaveSamplePageWhichWritesAWAV) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("soxi");
  // A copy in the test's own folder: the program's globals keep the song's name past the test.
  const fs::path song = data / "rhino.xm";
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", song);
  ASSERT_TRUE(program.StartWithSong(song.string()));
  program.Key(CPAL::ksF1 + 2);
  program.Key(CPAL::ksF1 + 2);
  ASSERT_EQ(Globals::CurrentPage, pnSampleList);
  ASSERT_EQ(PageSampleList::PageSampleListPageNr, 1);
  const TEngineSample& sample = *Globals::Track->Samples[1];
  const auto soxi = [](const char* Option, const fs::path& File) {
    std::string out;
    EXPECT_EQ(kavotest::RunCommand(std::string("soxi ") + Option + " '" + File.string() + "'", &out), 0) << File;
    return out;
  };
  struct TWay {
    const char* Name;
    std::function<void()> Open;
  };
  const TWay ways[] = {
      // The button "Save" at columns 44..50 of rows 45..46.
      {"the Save button", [&] { shell.PushClick(46 * 8 + 4, 45 * 8 + 4, 1); }},
      {"Alt+O on the list", [&] { program.Key('o', CPAL::kmLeftAlt); }},
  };
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.Name);
    const fs::path folder = data / way.Name;
    fs::create_directories(folder);
    if (way.Name[0] == 'A') PageSampleList::PageSampleListSampleListBox->TakeFocus();
    way.Open();
    ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnSaveSample; }));
    EXPECT_EQ(PageSaveSample::PageSaveSampleFileNameEdit->Text, "<skuter sample>.wav");
    PageSaveSample::PageSaveSampleDirectoryEdit->Text = folder.string();
    PageSaveSample::PageSaveSampleDirectoryEdit->OnEnter(PageSaveSample::PageSaveSampleDirectoryEdit);
    PageSaveSample::PageSaveSampleFileNameEdit->TakeFocus();
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnSampleList; }));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    const fs::path file = folder / "<skuter sample>.wav";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(soxi("-r", file), std::to_string(sample.BaseFrequency) + "\n");
    EXPECT_EQ(soxi("-c", file), std::to_string(sample.Channels) + "\n");
    EXPECT_EQ(soxi("-s", file), std::to_string(sample.Length) + "\n");
  }
}

}  // namespace

}  // namespace mainCoreSampleListPageTestUnit
