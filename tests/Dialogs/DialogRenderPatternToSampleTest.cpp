// The render pattern dialog: its screen and toggles writing the render settings, the target slot
// (asking before overwriting, No taking a free slot), the per-channel names and the status line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogRenderPatternToSample.h"
#include "EditorSongs.h"
#include "ITFileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Dialogs/PatternRender.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogRenderPatternToSampleTestUnit {

using namespace DialogRenderPatternToSample;
using PatternRender::PatternRenderSettings;

namespace {

class DialogRenderPatternToSampleTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogRenderPatternToSample();
    SavedTrack = std::move(Globals::Track);
    SavedSettings = PatternRenderSettings;
    PatternRender::InitPatternRenderSettings();
    Globals::Track = kavotest::MakeSong(3, {{0, 4}}, {0});
    // Slots 1..4 are empty; the rest are taken.
    for (size_t i = 1; i < Globals::Track->Samples.size(); ++i) {
      auto& slot = Globals::Track->Samples[i];
      if (!slot) slot = std::make_unique<TEngineSample>(int32_t(i));
      if (i > 4) slot->Name = "taken";
    }
    PatternRenderSettings.Frequency = 8000;
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    ChosenSample = nullptr;
    DoneDialogRenderPatternToSample();
    Dialog::DoneDialog();
    Globals::Track = std::move(SavedTrack);
    PatternRenderSettings = SavedSettings;
    ToolkitScreen::TearDown();
  }
  TEngineSample& Slot(int32_t i) { return *Globals::Track->Samples[size_t(i)]; }
  static void Press(TCustomControl* Button) { Button->OnChange(Button); }
  TCustomControl* Control(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.GetItem(i)->Caption == Caption) return list.GetItem(i);
    return nullptr;
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
  PatternRender::TPatternRenderSettings SavedSettings;
};

TEST_F(DialogRenderPatternToSampleTest, TheDialogShowsTheLastChoicesAndItsTogglesWriteThem) {
  EXPECT_EQ(FrequencyToIndex(44100), 2);
  EXPECT_EQ(FrequencyToIndex(12345), 3);
  EXPECT_EQ(BitsToIndex(16, true), 4);
  EXPECT_EQ(BitsToIndex(24, false), 2);
  EXPECT_EQ(BitsToIndex(12, false), 3);
  PatternRenderSettings = {96000, 24, 1, false, 2};
  ShowDialogRenderPatternToSample(0, 0, false);
  ASSERT_EQ(Dialog::DialogCount, 1);
  std::vector<TCustomMultiToggle*> toggles;
  const TCustomControlList& list = *Dialog::Dialogs[0].ControlList;
  for (int32_t i = 0; i < list.Count(); ++i)
    if (auto* t = dynamic_cast<TCustomMultiToggle*>(list.GetItem(i))) toggles.push_back(t);
  ASSERT_EQ(toggles.size(), 4u);
  EXPECT_EQ(toggles[0]->Value, 6);
  EXPECT_EQ(toggles[1]->Value, 2);
  EXPECT_EQ(toggles[2]->Value, 0);
  EXPECT_EQ(toggles[3]->Value, 2);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, toggles[0]);
  Frame([] { Dialog::DrawDialog(); });
  // 48 x 19 centred on 80 x 50 cells: the frame's top-left corner at column 16.
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y;
  const std::string top = Text(x, y + 2, 48);
  EXPECT_NE(top.find("Render Pattern 00 Into Sample"), std::string::npos) << top;
  EXPECT_EQ(Text(x + 4, y + 4, 4), "Rate");
  EXPECT_EQ(Text(x + 4, y + 10, 3), "End");
  EXPECT_EQ(Text(x + 13, y + 10, 31), "Cut, tail folded onto the start");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogRenderPatternToSample.png"), Picture));

  const auto set = [](TCustomMultiToggle* t, int32_t v) {
    t->Value = v;
    t->OnChange(t);
  };
  set(toggles[0], 0);
  set(toggles[1], 4);
  set(toggles[2], 1);
  set(toggles[3], 1);
  EXPECT_EQ(PatternRenderSettings.Frequency, 22050);
  EXPECT_TRUE(PatternRenderSettings.FloatingPoint);
  EXPECT_EQ(PatternRenderSettings.Bits, 32);
  EXPECT_EQ(PatternRenderSettings.Channels, 2);
  EXPECT_EQ(PatternRenderSettings.EndMode, 1);
  set(toggles[1], 1);
  EXPECT_FALSE(PatternRenderSettings.FloatingPoint);
  EXPECT_EQ(PatternRenderSettings.Bits, 16);
}

TEST_F(DialogRenderPatternToSampleTest, RefusedOpeningsShowNothing) {
  ShowDialogRenderPatternToSample(0, 240, false);
  ShowDialogRenderPatternToSample(0, -1, false);
  Globals::Track->Patterns[7].reset();
  ShowDialogRenderPatternToSample(0, 7, false);
  EXPECT_EQ(Dialog::DialogCount, 0);
  Dialog::CreateOKDialog("other");
  ShowDialogRenderPatternToSample(0, 0, false);
  EXPECT_EQ(Dialog::DialogCount, 1);
}

TEST_F(DialogRenderPatternToSampleTest, OKRendersIntoTheChosenEmptySampleAndNamesIt) {
  ChosenSample = [] { return 3; };
  ShowDialogRenderPatternToSample(0, 0, false);
  Press(Control("OK"));
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Slot(3).Name, "Pattern 00");
  EXPECT_EQ(Slot(3).BaseFrequency, 8000u);
  EXPECT_GT(Slot(3).Length, 0u);
  EXPECT_EQ(Globals::FlashText, "Pattern rendered into sample 03");
}

TEST_F(DialogRenderPatternToSampleTest, NoOnTheOverwriteQuestionTakesAFreeSlotAndKeepsTheChosenSample) {
  Slot(1).Name = "kick";
  for (int32_t answer : {0, 2}) {  // Escape answers 0, No 2
    ChosenSample = [] { return 1; };
    ShowDialogRenderPatternToSample(0, 0, false);
    Press(Control("OK"));
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Dialog::Dialogs[0].Kind, Dialog::dkYesNo);
    EXPECT_EQ(RenderSample, 1);
    Dialog::DialogDestroy();
    RenderOverwriteProc(answer);
    EXPECT_EQ(Slot(1).Name, "kick");
    EXPECT_EQ(Slot(1).Length, 0u);
  }
  EXPECT_EQ(Slot(2).Name, "Pattern 00");
  EXPECT_EQ(Slot(3).Name, "Pattern 00");
  // Yes overwrites it; a chosen slot outside 1..255 falls back to a free one.
  RenderOverwriteProc(1);
  EXPECT_EQ(Slot(1).Name, "Pattern 00");
  ChosenSample = [] { return 0; };
  RenderToChosenSample();
  EXPECT_EQ(Slot(4).Name, "Pattern 00");
  RenderToChosenSample();
  EXPECT_EQ(Globals::FlashText, "No free sample left");
}

TEST_F(DialogRenderPatternToSampleTest, PerChannelNamesEachChannelAndStopsWithoutFreeSlots) {
  ShowDialogRenderPatternToSample(0, 0, true);
  EXPECT_NE(Control("One sample per channel, into the free places"), nullptr);
  Press(Control("OK"));
  EXPECT_EQ(Slot(1).Name, "Pattern 00 channel 00");
  EXPECT_EQ(Slot(2).Name, "Pattern 00 channel 01");
  EXPECT_EQ(Slot(3).Name, "Pattern 00 channel 02");
  EXPECT_EQ(Globals::FlashText, "3 channels rendered into samples");
  // Slot 4 is the only free one left: one channel, then the stop, then the count.
  RenderDoIt(-1);
  EXPECT_EQ(Slot(4).Name, "Pattern 00 channel 00");
  EXPECT_EQ(Globals::FlashText, "1 channels rendered into samples");
  RenderDoIt(-1);
  EXPECT_EQ(Globals::FlashText, "No free sample left, stopped after 0 channels");
}

// Makes the program's song a crafted IT of the cells, with one instrument over one sample.
bool LoadCraftedIT(const std::vector<kavotest::TITCell>& cells) {
  const std::vector<uint8_t> bytes =
      kavotest::CraftedIT(cells, {kavotest::TITInstrumentOptions{}}, {std::vector<int8_t>(64, 100)});
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  Globals::Track = std::make_unique<TEngineTrack>();
  return Globals::Track->Load(stream);
}

// A loaded song holds sample objects only in the slots it uses: the others are free all the same.
// An IT of one sample and two channels takes the render into slot 2 (no current sample), into an
// empty slot chosen on the sample list (9), and one sample per channel into slots 3 and 4.
TEST_F(DialogRenderPatternToSampleTest, ALoadedSongRendersIntoItsUnusedSlots) {
  ASSERT_TRUE(LoadCraftedIT({{0, 0, 60, 1, -1, 0, 0}, {4, 1, 67, 1, -1, 0, 0}})) << Globals::Track->LoadFailure;
  ASSERT_NE(Globals::Track->Samples[1], nullptr);
  ASSERT_EQ(Globals::Track->Samples[2], nullptr) << "the song's unused slots hold no sample";

  ChosenSample = [] { return 0; };
  ShowDialogRenderPatternToSample(0, 0, false);
  Press(Control("OK"));
  EXPECT_EQ(Globals::FlashText, "Pattern rendered into sample 02");
  ASSERT_NE(Globals::Track->Samples[2], nullptr);
  EXPECT_EQ(Slot(2).Name, "Pattern 00");
  EXPECT_GT(Slot(2).Length, 0u);

  ChosenSample = [] { return 9; };
  RenderToChosenSample();
  EXPECT_EQ(Dialog::DialogCount, 0) << "an unused slot is empty: no question";
  EXPECT_EQ(Globals::FlashText, "Pattern rendered into sample 09");
  ASSERT_NE(Globals::Track->Samples[9], nullptr);
  EXPECT_GT(Slot(9).Length, 0u);

  RenderPerChannel = true;
  RenderDoIt(-1);
  EXPECT_EQ(Globals::FlashText, "2 channels rendered into samples");
  EXPECT_EQ(Slot(3).Name, "Pattern 00 channel 00");
  EXPECT_EQ(Slot(4).Name, "Pattern 00 channel 01");
}

// One sample per channel the song has: an IT song of four channels (IT's 64 of which the song uses
// four) gives four samples, the fourth channel's silent where its only entry is a command. Every
// one of the 64 was rendered, 2 MB of silence each at 44.1 kHz.
TEST_F(DialogRenderPatternToSampleTest, PerChannelRendersTheSongsChannelsOnly) {
  ASSERT_TRUE(LoadCraftedIT({{0, 0, 60, 1, -1, 0, 0}, {2, 1, 64, 1, -1, 0, 0}, {4, 2, 67, 1, -1, 0, 0}, {6, 3, 0, 0, -1, 13, 32}}))
      << Globals::Track->LoadFailure;
  ASSERT_EQ(Globals::Track->TrackChannelsCount, 64);
  ShowDialogRenderPatternToSample(0, 0, true);
  Press(Control("OK"));
  EXPECT_EQ(Globals::FlashText, "4 channels rendered into samples");
  for (int32_t c = 0; c < 4; ++c) {
    ASSERT_NE(Globals::Track->Samples[size_t(2 + c)], nullptr) << c;
    EXPECT_EQ(Slot(2 + c).Name, "Pattern 00 channel 0" + std::to_string(c));
    EXPECT_GT(Slot(2 + c).Length, 0u);
  }
  EXPECT_EQ(Globals::Track->Samples[6], nullptr) << "a fifth sample";
}

}  // namespace

}  // namespace DialogRenderPatternToSampleTestUnit
