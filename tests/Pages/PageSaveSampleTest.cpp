// The save sample page: the name it proposes, the WAV it writes (checked with soxi), the two
// questions before an existing file is replaced, and a failed write that keeps what was there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Internal/Controls/CustomSampleListBox.h"
#include "Internal/Toolkit/Dialog.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Pages/PageSampleList.h"
#include "Pages/PageSaveSample.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PageSaveSampleTestUnit {

namespace {

namespace fs = std::filesystem;
using namespace PageSaveSample;

// The counterpart for samples: a temporary samples folder and a song whose slot 3 stays empty
// until a test fills it. TearDown restores the global path and drops the song, the dialogs and any
// name left in ToSave.
class PageSaveSampleTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dialog::InitDialog();
    SavedPath = Globals::SamplesPath;
    Globals::SamplesPath = Dir.Path().string() + "/";
    Globals::Track = kavotest::MakeSong(4, {}, {0});
    PageSampleList::InitPageSampleList();
    // Position 2 counts from 0 and selects sample 3, the slot MakeSample fills.
    PageSampleList::PageSampleListSampleListBox->ItemIndex = 2;
    Globals::CurrentPage = pnEmpty;
  }
  void TearDown() override {
    DonePageSaveSample();
    PageSampleList::DonePageSampleList();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Globals::SamplesPath = SavedPath;
    Globals::Track.reset();
    Globals::ToSave.clear();
    Globals::EditorPosition.Instrument = 0;
  }
  // Slot 3: 1000 frames of 24-bit stereo at 22050 Hz.
  TEngineSample& MakeSample() {
    auto& slot = Globals::Track->Samples[3];
    slot = std::make_unique<TEngineSample>(3);
    slot->Bits = 24;
    slot->Channels = 2;
    slot->Length = 1000;
    // A frame takes 2 channels of 3 bytes each, so 6 bytes.
    slot->Vergroessern(1000 * 6);
    for (uint32_t i = 0; i < slot->DataSize; ++i) slot->Data()[i] = uint8_t(i * 7);
    slot->BaseFrequency = 22050;
    slot->Berichtigen(true);
    return *slot;
  }
  // Asks soxi for one property of the file and returns its output with the line break, which is
  // why the expected values end in "\n". A failing command is reported here, and the test goes on
  // with whatever was printed.
  static std::string Soxi(const char* Option, const fs::path& File) {
    std::string out;
    EXPECT_EQ(kavotest::RunCommand(std::string("soxi ") + Option + " '" + File.string() + "'", &out), 0) << File;
    return out;
  }
  kavotest::TempDir Dir;
  std::string SavedPath;
};

TEST_F(PageSaveSampleTest, TheProposedNameComesFromTheSampleAndEndsInWav) {
  // The file name comes first, then the sample's name, then the slot number. Blanks at the ends
  // are dropped, a fitting extension keeps its case (" kick.WAV " gives "kick.WAV"), and another
  // one is replaced.
  struct TCase {
    bool Exists;
    const char* FileName;
    const char* Name;
    const char* Want;
  };
  // A "/" in the name (or another system's "\\" or ":") never makes the proposed file a path.
  for (const TCase& c : {TCase{false, "", "", "sample3.wav"}, TCase{true, " kick.WAV ", "x", "kick.WAV"},
                         TCase{true, "", " Lead ", "Lead.wav"}, TCase{true, "snare.aiff", "", "snare.wav"},
                         TCase{true, "", "#The Hardliner/Depth", "#The Hardliner_Depth.wav"},
                         TCase{true, "", "kick: c:\\x", "kick_ c__x.wav"}, TCase{true, "D:\\SND\\HAT.WAV", "", "HAT.WAV"}}) {
    // Each case starts from an empty slot, which the first one needs to reach the name made from
    // the number.
    Globals::Track->Samples[3].reset();
    if (c.Exists) {
      Globals::Track->Samples[3] = std::make_unique<TEngineSample>(3);
      Globals::Track->Samples[3]->FileName = c.FileName;
      Globals::Track->Samples[3]->Name = c.Name;
    }
    EnterPageSaveSampleMode();
    EXPECT_EQ(Globals::CurrentPage, pnSaveSample);
    EXPECT_EQ(PageSaveSampleFileNameEdit->Text, c.Want);
    EXPECT_EQ(PageSaveSampleFilterEdit->Text, "*.WAV");
  }
}

TEST_F(PageSaveSampleTest, SavingWritesAWAVWithTheSamplesRateChannelsAndBits) {
  KAVO_REQUIRE_PROGRAM("soxi");
  TEngineSample& sample = MakeSample();
  EnterPageSaveSampleMode();
  PageSaveSampleDoSave(" drum.raw ");  // another extension is replaced
  const fs::path file = Dir / "drum.wav";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(Dialog::DialogCount, 0);
  // Rate, channels, bits and frame count differ from one another, so a mix-up in the header can't
  // pass unnoticed.
  EXPECT_EQ(Soxi("-r", file), "22050\n");
  EXPECT_EQ(Soxi("-c", file), "2\n");
  EXPECT_EQ(Soxi("-b", file), "24\n");
  EXPECT_EQ(Soxi("-s", file), "1000\n");
  EXPECT_EQ(sample.FileName, "drum.wav");
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
}

TEST_F(PageSaveSampleTest, AnExistingFileIsReplacedOnlyAfterTwoOKsAndAFailedWriteKeepsIt) {
  MakeSample();
  std::ofstream(Dir / "old.wav") << "old contents";
  EnterPageSaveSampleMode();
  PageSaveSampleDoSave("old.wav");
  ASSERT_EQ(Dialog::DialogCount, 1);
  // The first OK closes its question and opens the second, so the count stays at 1 and Dialogs[0]
  // is now another dialog.
  Dialog::Dialogs[0].OKButton->OnChange(Dialog::Dialogs[0].OKButton);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Do you REALLY want to overwrite the existing file?");
  // The focus starts on Cancel, so confirming without moving it keeps the file.
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, Dialog::Dialogs[0].CancelButton);
  Dialog::Dialogs[0].CancelButton->OnChange(Dialog::Dialogs[0].CancelButton);
  EXPECT_EQ(kavotest::ReadFileText(Dir / "old.wav"), "old contents");
  EXPECT_TRUE(Globals::ToSave.empty());

  // The cancelled attempt left nothing pending, so this save starts again with the first question.
  PageSaveSampleDoSave("old.wav");
  Dialog::Dialogs[0].OKButton->OnChange(Dialog::Dialogs[0].OKButton);
  // The same expression as the line before, but it presses OK in the second dialog, and only this
  // one writes.
  Dialog::Dialogs[0].OKButton->OnChange(Dialog::Dialogs[0].OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(kavotest::ReadFileText(Dir / "old.wav").substr(0, 4), "RIFF");

  // A folder in the file's place cannot be replaced: the message, and the folder is still there.
  fs::create_directory(Dir / "taken.wav");
  // The file inside makes the folder non-empty and shows afterwards that its contents were left
  // alone.
  std::ofstream(Dir / "taken.wav" / "inside") << "kept";
  // Called directly, so no question comes first and the one dialog is the error message.
  PageSaveSampleWriteFile((Dir / "taken.wav").string());
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Saving of the sample failed!");
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{"taken.wav: cannot write: Is a directory"});
  EXPECT_EQ(kavotest::ReadFileText(Dir / "taken.wav" / "inside"), "kept");
  // The earlier successful save already moved to the sample list, and the failed write doesn't
  // change the page.
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
}

TEST_F(PageSaveSampleTest, NoSampleToSave) {
  EnterPageSaveSampleMode();
  // MakeSample was not called, so slot 3 is empty and the request ends in the message before x.wav
  // is created.
  PageSaveSampleDoSave("x.wav");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "There is no sample to save!");
  EXPECT_FALSE(fs::exists(Dir / "x.wav"));
  EXPECT_EQ(Globals::CurrentPage, pnSaveSample);
}

}  // namespace

}  // namespace PageSaveSampleTestUnit
