// Multichannel Selection: Alt-N pressed twice in the pattern editor flips the cursor channel and
// then lists every channel with its flag; Return and Space flip the flag of the selected line and
// keep the dialog open, OK and Escape close it; the flags belong to the editor, so the song and
// the audio lock are left alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMultiChannelSelection.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "PatternDialogHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace DialogMultiChannelSelectionTestUnit {

using namespace DialogMultiChannelSelection;

namespace {

class DialogMultiChannelSelectionTest : public kavotest::PatternDialogHarness {
protected:
  void SetUp() override {
    PatternDialogHarness::SetUp();
    InitDialogMultiChannelSelection();
  }
  void TearDown() override {
    DoneDialogMultiChannelSelection();
    PatternDialogHarness::TearDown();
  }
  // N pressed with Alt held down; the first press of a run flips the cursor channel, a repeated
  // one opens the list.
  void AltN(bool Down, bool Up) {
    if (Down) Shell.PushKey({CPAL::ksLeftAlt, 0, 0, 0, true, false});
    Shell.PushKey({'n', 'n', 0, 0, true, false});
    Shell.PushKey({'n', 0, 0, 0, false, false});
    if (Up) Shell.PushKey({CPAL::ksLeftAlt, 0, 0, 0, false, false});
    Shell.ProgramHandleEvents();
  }
  std::vector<bool> Flags() const {
    std::vector<bool> flags;
    for (int32_t c = 0; c < 4; ++c) flags.push_back(Editor->MultiChannels[size_t(c)].Active);
    return flags;
  }
};

TEST_F(DialogMultiChannelSelectionTest, AltNTwiceListsTheChannelsAndReturnOrSpaceFlipOne) {
  Editor->Channel = 2;
  const int32_t holds = Sound->Holds;
  AltN(true, false);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, false}));
  AltN(false, true);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(DialogTitle(), "Multichannel Selection");
  EXPECT_EQ(ControlList->FocusedControl, ChannelListBox);
  EXPECT_EQ(ChannelListBox->Items, (std::vector<std::string>{"Channel 00   off", "Channel 01   off",
                                                             "Channel 02   on", "Channel 03   off"}));
  EXPECT_EQ(ChannelListBox->ItemIndex, 2);

  Key(CPAL::ksDown);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(ChannelListBox->Items[3], "Channel 03   on");
  Key(CPAL::ksHome);
  Key(CPAL::ksSpace, ' ');
  Key(CPAL::ksDown);
  Key(CPAL::ksDown);
  Globals::DoRedraw = false;
  Key(CPAL::ksSpace, ' ');
  EXPECT_TRUE(Globals::DoRedraw);
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(ChannelListBox->Items, (std::vector<std::string>{"Channel 00   on", "Channel 01   off",
                                                             "Channel 02   off", "Channel 03   on"}));
  DrawDialog();
  EXPECT_EQ(Text(DX + 4, DY + 4, 15), "Channel 00   on");
  EXPECT_EQ(Text(DX + 4, DY + 6, 16), "Channel 02   off");
  EXPECT_EQ(Text(DX + 28, DY + 22, 2), "OK");
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("DialogMultiChannelSelection.png"), Picture));

  // Tab reaches OK, whose Return closes the dialog; the flags stay as flipped.
  Key(CPAL::ksTab);
  EXPECT_EQ(ControlList->FocusedControl, OKButton);
  Globals::DoRedraw = false;
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(ThePatternEditor, nullptr);
  EXPECT_TRUE(Globals::DoRedraw);
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(Editor->IsMultiChannel());
  EXPECT_EQ(Sound->Holds, holds);
  EXPECT_FALSE(Song().Modified);
}

TEST_F(DialogMultiChannelSelectionTest, EscapeClosesAndTheSelectionIsClampedIntoTheChannels) {
  Editor->Channel = 9;
  ShowDialogMultiChannelSelection(Editor);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(ChannelListBox->ItemIndex, 3);
  Key(CPAL::ksReturn);
  Key(CPAL::ksEscape);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ChannelListBox, nullptr);
  EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, true}));
  // Without a song the list still has one line.
  Editor->Track = nullptr;
  ShowDialogMultiChannelSelection(Editor);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(ChannelListBox->Items, (std::vector<std::string>{"Channel 00   off"}));
  EXPECT_EQ(ChannelListBox->ItemIndex, 0);
  Editor->Track = Globals::Track.get();
}

TEST_F(DialogMultiChannelSelectionTest, EntriesNameTheChannelInHex) {
  EXPECT_EQ(MultiChannelEntry(0, false), "Channel 00   off");
  EXPECT_EQ(MultiChannelEntry(26, true), "Channel 1A   on");
  EXPECT_EQ(MultiChannelEntry(255, false), "Channel FF   off");
}

}  // namespace

}  // namespace DialogMultiChannelSelectionTestUnit
