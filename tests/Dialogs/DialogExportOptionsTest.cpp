// The export option dialogs: the WAV export's job names and lists, the index mappings of its
// choices, and the way a request leaves each dialog (confirmed, asked about, dropped). The WAV
// options dialog's screen is kept as a PNG.

#include <gtest/gtest.h>

#include <fstream>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogRAWExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogExportOptionsTestUnit {

namespace {

using namespace DialogWAVExportOptions;

// Exercises the WAV, MIDI and RAW export option dialogs and the helpers behind them. The helpers
// here act on the topmost dialog, finding a control by its caption or its list by the first entry,
// and then run its handler. A request starts as a file name in Globals::ToExport; confirming it
// sets DoExportTrack, and dropping it empties the name. Existing files put two questions in
// between, so the tests follow a request through each way out. The plain tests check file naming
// and index mapping without a dialog, and the last one checks the drawn screen.
void PressKey(uint32_t Sym) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = Sym;
  Dialog::DialogHandleKeyPress(&key);
}

// The control of the top dialog that shows Caption (buttons, texts) or holds it among its items.
TCustomControl* TopControl(const std::string& Caption) {
  // Needs an open dialog: with a count of 0 the index would be far out of range. Tests therefore
  // check DialogCount or open a dialog first.
  TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
  for (TCustomControl* c : list.Items)
    if (c != nullptr && (c->Caption == Caption || (!c->Items.empty() && c->Items[0] == Caption))) return c;
  return nullptr;
}

void Click(const std::string& Caption) {
  TCustomControl* c = TopControl(Caption);
  // The assertion leaves only this helper, not the calling test, but it does keep the null pointer
  // from being used.
  ASSERT_NE(c, nullptr) << Caption;
  c->OnChange(c);
}

void Choose(const std::string& FirstItem, int32_t Value) {
  TCustomControl* c = TopControl(FirstItem);
  ASSERT_NE(c, nullptr) << FirstItem;
  // Both fields are set before the handler runs, so it sees the new choice whichever of them it
  // reads.
  c->Value = Value;
  c->ItemIndex = Value;
  c->OnChange(c);
}

std::string TopText() {
  const Dialog::TDialog& top = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
  // A top dialog without a message box gives an empty text.
  return top.DialogBox != nullptr ? top.DialogBox->Caption : "";
}

// Each test starts with a fresh 12-channel song and no pending request. Request, jobs and song are
// globals, so TearDown clears them for the tests that follow.
class DialogExportOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dialog::InitDialog();
    InitDialogWAVExportOptions();
    Globals::Track = kavotest::MakeSong(12, {}, {0});
    Globals::ToExport.clear();
    Globals::DoExportTrack = false;
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Globals::Track.reset();
    Globals::ToExport.clear();
    Globals::DoExportTrack = false;
    WAVExportJobs.clear();
  }
  kavotest::TempDir Dir;
};

TEST(DialogExportJobNamesTest, NumbersAndNamesOfTheJobFiles) {
  struct TCase {
    const char* Base;
    int32_t Number, Max;
    const char* Name;
    const char* Want;
  };
  // The number is padded to the digits of the maximum, so 7 of 255 becomes 007. In names, spaces
  // turn into underscores, other signs and non-ASCII bytes drop out, and underscores at the ends
  // are trimmed; if nothing is left, no name part is added. The extension is looked for only after
  // the last slash, so the dot in "/m.d/song" stays part of the directory.
  const TCase cases[] = {
      {"/m/song.wav", 1, 12, "Lead Guitar", "/m/song_01_Lead_Guitar.wav"},
      {"/m/song.wav", 10, 12, "", "/m/song_10.wav"},
      {"/m/song.wav", 5, 20, "  Bass (old)!", "/m/song_05_Bass_old.wav"},
      {"/m/song.wav", 5, 20, "!?\xC3\xA4\xC3\xB6", "/m/song_05.wav"},
      {"/m/song", 1, 12, "", "/m/song_01"},
      {"/m.d/song", 7, 255, "a_b--c", "/m.d/song_007_a_b--c"},
      {"/m/song.x.WAV", 10, 8, "__x__", "/m/song.x_10_x.WAV"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BuildJobFileName(c.Base, c.Number, c.Max, c.Name), c.Want) << c.Base;
  EXPECT_EQ(NumberForFileName(3, 12), "03");
  EXPECT_EQ(NumberForFileName(7, 255), "007");
  EXPECT_EQ(NumberForFileName(10, 8), "10");
  EXPECT_EQ(CorrectNameForFileName("_a  b_"), "a_b");
}

TEST(DialogExportIndexTest, ChoicesMapToTheirListPlacesAndBack) {
  EXPECT_EQ(FrequencyToIndex(22000), 11);
  EXPECT_EQ(FrequencyToIndex(8000), 0);
  EXPECT_EQ(FrequencyToIndex(192000), 15);
  EXPECT_EQ(BitsToIndex(8, false), 0);
  EXPECT_EQ(BitsToIndex(12, false), 1);
  EXPECT_EQ(BitsToIndex(24, false), 2);
  EXPECT_EQ(BitsToIndex(32, false), 3);
  // The floating point flag decides before the width does: even 8 bit lands on the last place.
  EXPECT_EQ(BitsToIndex(8, true), 4);
  struct TCase {
    int32_t Kind, Points, Index;
  };
  // Kind 12 takes one place for each doubling of its points: 8 is place 12, 64 is 15 and 1024 is
  // 19. 100 falls to the place of 64. Other kinds ignore the points, and kinds outside 0 to 12
  // fall back to place 3.
  for (const TCase& c : {TCase{0, 64, 0}, TCase{11, 8, 11}, TCase{12, 8, 12}, TCase{12, 1024, 19},
                         TCase{12, 100, 15}, TCase{13, 64, 3}, TCase{-1, 64, 3}})
    EXPECT_EQ(ResamplingToIndex(c.Kind, c.Points), c.Index) << c.Kind << " " << c.Points;
  int32_t kind = 0, points = 0;
  // The way back: place 17 is five doublings after place 12, so 8 becomes 256 points. Places below
  // 12 give 64 points, and a place past the list gives kind 3 with 64.
  IndexToResampling(17, kind, points);
  EXPECT_EQ(kind, 12);
  EXPECT_EQ(points, 256);
  IndexToResampling(7, kind, points);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(points, 64);
  IndexToResampling(20, kind, points);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(points, 64);
}

TEST_F(DialogExportOptionsTest, PerChannelInstrumentAndSampleJobs) {
  TEngineTrack& song = *Globals::Track;
  ASSERT_EQ(song.TrackChannelsCount, 12);
  // Guards the access to channel 9 below.
  ASSERT_GE(song.ChannelSettings.size(), 10u);
  song.ChannelSettings[0].Name = "Lead Guitar";
  song.ChannelSettings[9].Name = "";
  // Mode 1 makes one job per channel. Channel indices count from 0 while file numbers count from
  // 1, so channel 9 writes song_10.
  WAVExportMode = 1;
  BuildWAVExportJobs("/m/song.wav");
  ASSERT_EQ(WAVExportJobs.size(), 12u);
  EXPECT_EQ(WAVExportJobs[0].FileName, "/m/song_01_Lead_Guitar.wav");
  EXPECT_EQ(WAVExportJobs[0].Channel, 0);
  EXPECT_EQ(WAVExportJobs[9].FileName, "/m/song_10.wav");
  EXPECT_EQ(WAVExportJobs[9].Channel, 9);
  // A job names only the thing it is split by; its other indices stay at -1.
  EXPECT_EQ(WAVExportJobs[9].Instrument, -1);

  // Samples: only the non-empty ones numbered up to 255 get a job; the width follows the count.
  song.SampleCount = 300;
  // Sample 1 gets no name and yields no job, sample 5 gets one and does, and sample 256 has a name
  // but lies past the limit.
  for (const int32_t n : {1, 5, 256}) song.Samples[size_t(n)] = std::make_unique<TEngineSample>(n);
  song.Samples[5]->Name = "  Bass (old)!";
  song.Samples[256]->Name = "too far";
  WAVExportMode = 3;
  BuildWAVExportJobs("/m/song.wav");
  ASSERT_EQ(WAVExportJobs.size(), 1u);
  EXPECT_EQ(WAVExportJobs[0].FileName, "/m/song_005_Bass_old.wav");
  EXPECT_EQ(WAVExportJobs[0].Sample, 5);
  EXPECT_EQ(WAVExportJobs[0].Channel, -1);

  // Mode 0 exports the whole song as one job under the unchanged file name.
  WAVExportMode = 0;
  BuildWAVExportJobs("/m/song.wav");
  ASSERT_EQ(WAVExportJobs.size(), 1u);
  EXPECT_EQ(WAVExportJobs[0].FileName, "/m/song.wav");

  // Without a song the job list must end up empty and not keep the job built just before.
  Globals::Track.reset();
  BuildWAVExportJobs("/m/song.wav");
  EXPECT_TRUE(WAVExportJobs.empty());
}

TEST_F(DialogExportOptionsTest, OKWithoutExistingFilesConfirmsAndTheChoicesReachTheGlobals) {
  Globals::ToExport = (Dir / "song.wav").string();
  ShowDialogWAVExportOptions();
  ASSERT_EQ(Dialog::DialogCount, 1);
  Choose("8000 Hz", 12);
  // Place 4 is 32 bit floating point, so one choice sets both globals.
  Choose("8 bit", 4);
  EXPECT_TRUE(WAVExportFloatingPoint);
  EXPECT_EQ(WAVExportBits, 32);
  Choose("8 bit", 2);  // 24 bit clears the floating point again
  EXPECT_FALSE(WAVExportFloatingPoint);
  Choose("Mono", 0);
  // Place 13 stands for kind 12 with 16 points, one doubling after place 12.
  Choose("Nearest", 13);
  Choose("Complete", 1);
  EXPECT_EQ(WAVExportFrequency, 48000);
  EXPECT_EQ(WAVExportBits, 24);
  EXPECT_EQ(WAVExportChannels, 1);
  EXPECT_EQ(WAVExportResampling, 12);
  EXPECT_EQ(WAVExportResamplingPoints, 16);
  EXPECT_EQ(WAVExportMode, 1);
  // The temporary directory holds none of the 12 target files, so OK confirms at once without a
  // question.
  Click("OK");
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Globals::DoExportTrack);
  EXPECT_EQ(WAVExportJobs.size(), 12u);
  EXPECT_EQ(Globals::ToExport, (Dir / "song.wav").string());
}

TEST_F(DialogExportOptionsTest, ExistingFilesAreAskedAboutTwiceAndReturnOnTheSecondDrops) {
  WAVExportMode = 1;
  // The names must match what mode 1 builds for unnamed channels, as the dialog counts existing
  // job files and not the base name.
  for (const char* name : {"song_01.wav", "song_05.wav", "song_12.wav"}) std::ofstream(Dir / name) << "x";
  Globals::ToExport = (Dir / "song.wav").string();
  ShowDialogWAVExportOptions();
  Click("OK");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(TopText(), "3 of 12 files already exist. Do you want to overwrite them?");
  PressKey(13);  // the focus is on OK
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(TopText(), "Do you REALLY want to overwrite those files?");
  PressKey(13);  // the focus is on Cancel
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::DoExportTrack);
  EXPECT_TRUE(Globals::ToExport.empty());
  // Dropping the request also discards the jobs that OK had already built.
  EXPECT_TRUE(WAVExportJobs.empty());

  // One job: the single-file wording, and two OKs confirm.
  WAVExportMode = 0;
  std::ofstream(Dir / "song.wav") << "x";
  Globals::ToExport = (Dir / "song.wav").string();
  ShowDialogWAVExportOptions();
  Click("OK");
  EXPECT_EQ(TopText(), "File already exists. Do you want to overwrite the existing file?");
  // Each question replaces the one before, so the current dialog stays at index 0 and the button
  // has to be looked up anew.
  Dialog::Dialogs[0].OKButton->OnChange(Dialog::Dialogs[0].OKButton);
  EXPECT_EQ(TopText(), "Do you REALLY want to overwrite the existing file?");
  Dialog::Dialogs[0].OKButton->OnChange(Dialog::Dialogs[0].OKButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Globals::DoExportTrack);
  EXPECT_EQ(Globals::ToExport, (Dir / "song.wav").string());
}

TEST_F(DialogExportOptionsTest, EscapeCancelAndNothingToExportDropTheRequest) {
  Globals::ToExport = "/m/song.wav";
  ShowDialogWAVExportOptions();
  PressKey(27);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Globals::ToExport.empty());

  Globals::ToExport = "/m/song.wav";
  ShowDialogWAVExportOptions();
  Click("Cancel");
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Globals::ToExport.empty());

  // Per sample in a song without samples.
  WAVExportMode = 3;
  Globals::ToExport = "/m/song.wav";
  ShowDialogWAVExportOptions();
  Click("OK");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(TopText(), "There is nothing to export!");
  EXPECT_TRUE(Globals::ToExport.empty());
  EXPECT_FALSE(Globals::DoExportTrack);

  // No options dialog over another dialog.
  Globals::ToExport = "/m/song.wav";
  // The message from the step before is still open and counts as the other dialog; the count of 1
  // shows that none of the three calls added one.
  ShowDialogWAVExportOptions();
  DialogMIDIExportOptions::ShowDialogMIDIExportOptions();
  DialogRAWExportOptions::ShowDialogRAWExportOptions();
  EXPECT_EQ(Dialog::DialogCount, 1);
}

TEST_F(DialogExportOptionsTest, MIDIResolutionFollowsTheSongTypeAndTheRAWRateIsKept) {
  using namespace DialogMIDIExportOptions;
  Globals::ToExport = "/m/song.mid";
  ShowDialogMIDIExportOptions();
  ASSERT_EQ(Dialog::DialogCount, 1);
  // The list is found by its first entry, 24, and its Value is the place of the current
  // resolution.
  EXPECT_EQ(TopControl("24")->Value, 4);  // a native song: 384
  Choose("24", 6);
  EXPECT_EQ(MIDIExportPPQN, 960);
  Click("Cancel");
  EXPECT_TRUE(Globals::ToExport.empty());
  Globals::Track->TrackType = ettXM;
  ShowDialogMIDIExportOptions();
  // Opening the dialog sets the resolution anew from the song type, so the 960 chosen before does
  // not survive.
  EXPECT_EQ(MIDIExportPPQN, 96);
  EXPECT_EQ(TopControl("24")->Value, 2);
  Globals::ToExport = (Dir / "song.mid").string();
  // No song.mid exists yet, so the request is confirmed without a question.
  Click("OK");
  EXPECT_TRUE(Globals::DoExportTrack);

  using namespace DialogRAWExportOptions;
  Globals::DoExportTrack = false;
  Globals::ToExport = (Dir / "song.raw").string();
  // The file is created up front to make the RAW dialog ask before overwriting.
  std::ofstream(Dir / "song.raw") << "x";
  ShowDialogRAWExportOptions();
  Choose("50", 2);
  EXPECT_EQ(RAWExportRate, 200);
  Click("OK");
  EXPECT_EQ(TopText(), "File already exists. Do you want to overwrite the existing file?");
  // The first Return accepts the question and the second lands on Cancel of the repeated one,
  // which drops the request.
  PressKey(13);
  PressKey(13);
  EXPECT_FALSE(Globals::DoExportTrack);
  EXPECT_TRUE(Globals::ToExport.empty());
  ShowDialogRAWExportOptions();
  // The chosen rate outlives the dropped request, unlike the MIDI resolution.
  EXPECT_EQ(TopControl("50")->Value, 2);
  PressKey(27);
  EXPECT_EQ(Dialog::DialogCount, 0);
}

// Uses the drawing fixture in place of the song fixture, since only the picture matters here. Open
// dialogs are destroyed before the dialog unit and the screen go down.
class DialogWAVExportOptionsScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogWAVExportOptions();
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Globals::ToExport.clear();
    ToolkitScreen::TearDown();
  }
};

TEST_F(DialogWAVExportOptionsScreenTest, TheOptionsDialogIsCentredWithItsChoices) {
  Globals::ToExport = "/m/song.wav";
  // Set before the dialog is shown, because its lists take their selection from these globals.
  WAVExportFrequency = 48000;
  WAVExportResampling = 12;
  WAVExportResamplingPoints = 32;
  ShowDialogWAVExportOptions();
  Frame([] { Dialog::DrawDialog(); });
  // 52 x 37 at (14, 8) centred on 80 x 50 cells moves down by (50 - 37) div 2 - 8 = -2.
  ExpectCell(14, 6, {142, 3, 2}, "top-left corner of the window");
  EXPECT_EQ(Text(34, 8, 13), "Export to WAV");
  EXPECT_EQ(Text(17, 11, 9), "Frequency");
  // Searches a stretch of 13 cells, so the exact column of the selected entry within its field
  // does not matter.
  EXPECT_NE(Text(36, 11, 13).find("48000 Hz"), std::string::npos) << Text(36, 11, 13);
  EXPECT_NE(Text(36, 13, 13).find("16 bit"), std::string::npos) << Text(36, 13, 13);
  EXPECT_EQ(Text(17, 36, 11), "Export type");
  EXPECT_EQ(Cells->Unrecognised, 0);
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("WAVExportOptions.png"), Picture));
}

}  // namespace

}  // namespace DialogExportOptionsTestUnit
