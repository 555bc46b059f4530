// The MIDI pages, the message editor and the information pages inside the program without a
// window, driven by keys as a user types them: Shift+F1 to the MIDI screen and on to the macro page
// and the controller automations (with the real question dialogs), Shift+F9 on a song with a
// message, Ctrl+F1 and Ctrl+F11. Every page shown is kept as a picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageAbout.h"
#include "Pages/PageMIDIControllerAutomations.h"
#include "Pages/PageMIDIOutputConfiguration.h"
#include "Pages/PageMessageEditor.h"
#include "Pages/PageSystemInfo.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreMIDIPagesTestUnit {

namespace {

class MainCoreMIDIPagesTest : public kavotest::ProgramHarness {
protected:
  void Key(uint32_t Sym, uint32_t Modifiers = 0) { program.Key(Sym, Modifiers); }
  void Type(const std::string& Text) { program.Type(Text); }
  static TCustomControl* DialogFocus() {
    return Dialog::DialogCount > 0 ? Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList->FocusedControl
                                   : nullptr;
  }
  static std::string DialogText() {
    return Dialog::DialogCount > 0 ? Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].DialogBox->Caption : "";
  }
};

TEST_F(MainCoreMIDIPagesTest, ShiftF1LeadsToTheMacrosAndTheControllerAutomations) {
  ASSERT_TRUE(StartProgram());
  TEngineTrack& song = *Globals::Track;
  Key(CPAL::ksF1, CPAL::kmLeftShift);
  ASSERT_EQ(Globals::CurrentPage, pnMIDIScreen);
  Picture("MainMIDIScreen.png");
  EXPECT_EQ(Globals::ActivePage, "MIDI Screen (Shift-F1)");
  EXPECT_EQ(program.CellMiddle(46, 31), Globals::PaletteLookUp[0]) << "inside the switch's frame";

  // Tab to "MIDI Output Configuration", Return.
  Key(CPAL::ksTab);
  Key(CPAL::ksReturn);
  ASSERT_EQ(Globals::CurrentPage, pnMIDIOutputConfiguration);
  song.Modified = false;
  for (int i = 0; i < 3; ++i) Key(CPAL::ksDown);
  using namespace PageMIDIOutputConfiguration;
  ASSERT_EQ(PageMIDIOutputConfigurationControlList->FocusedControl, PageMIDIOutputConfigurationTopEdit[3]);
  Key('y', CPAL::kmLeftCtrl);  // the edit's own clear key
  Type("9c n v");
  TMIDIString want{};
  std::copy_n("9c n v", 6, want.begin());
  EXPECT_EQ(song.MIDIConfig.Global[3], want);
  EXPECT_TRUE(song.Modified);
  for (int i = 0; i < 4; ++i) Key(CPAL::ksUp);
  EXPECT_EQ(PageMIDIOutputConfigurationZxxOffset, 121) << "Up from MIDI Start wraps to ZFF";
  EXPECT_EQ(PageMIDIOutputConfigurationControlList->FocusedControl, PageMIDIOutputConfigurationZxxEdit[6]);
  Key(CPAL::ksPageUp);
  EXPECT_EQ(PageMIDIOutputConfigurationZxxOffset, 114);
  Picture("MainMIDIOutputConfiguration.png");
  EXPECT_EQ(Globals::ActivePage, "MIDI Output Configuration");
  Key(CPAL::ksEscape);
  ASSERT_EQ(Globals::CurrentPage, pnMIDIScreen);

  // Tab on to "MIDI Controller Automations", Return; Tab to "Add", Return twice.
  Key(CPAL::ksTab);
  Key(CPAL::ksReturn);
  ASSERT_EQ(Globals::CurrentPage, pnMIDIControllerAutomations);
  using namespace PageMIDIControllerAutomations;
  TEngineMIDIControllerAutomations& automations = *song.MIDIControllerAutomations;
  ASSERT_EQ(automations.Count(), 0);
  Key(CPAL::ksTab);
  ASSERT_EQ(PageMIDIControllerAutomationsControlList->FocusedControl, PageMIDIControllerAutomationsAddButton);
  Key(CPAL::ksReturn);
  Key(CPAL::ksReturn);
  ASSERT_EQ(automations.Count(), 2);
  EXPECT_EQ(automations.GetItem(1)->Name, "Controller 0 at channel 1");

  // Delete: "No" to the second question keeps both; two Yes delete the current one.
  Key(CPAL::ksTab);
  ASSERT_EQ(PageMIDIControllerAutomationsControlList->FocusedControl, PageMIDIControllerAutomationsDeleteButton);
  Key(CPAL::ksReturn);
  ASSERT_EQ(DialogText(), "Are you sure to delete this automation with all its envelopes?");
  EXPECT_EQ(DialogFocus(), Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].YesButton);
  Key(CPAL::ksReturn);
  ASSERT_EQ(DialogText(), "Do you REALLY want to delete this automation?");
  EXPECT_EQ(DialogFocus(), Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].NoButton);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(automations.Count(), 2);
  Key(CPAL::ksReturn);
  Key(CPAL::ksReturn);
  Key(CPAL::ksLeft);
  ASSERT_EQ(DialogFocus(), Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].YesButton);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(automations.Count(), 1);

  // The list row takes the name: back to the list, type over the start of the name.
  Key(CPAL::ksTab, CPAL::kmLeftShift);
  Key(CPAL::ksTab, CPAL::kmLeftShift);
  ASSERT_EQ(PageMIDIControllerAutomationsControlList->FocusedControl, PageMIDIControllerAutomationsListBox);
  Type("Cut");
  EXPECT_EQ(automations.GetItem(0)->Name, "CutController 0 at channel 1");
  Key(CPAL::ksSpace);  // the list's own key: the name stays, the name cursor starts afresh
  EXPECT_EQ(PageMIDIControllerAutomations::NameCursorPosition, 0);
  for (int i = 0; i < 3; ++i) Key(CPAL::ksRight, CPAL::kmLeftShift);
  shell.PushKey({CPAL::ksLeftShift, 0, 0, 0, true, false});
  shell.PushKey({CPAL::ksSpace, ' ', 0, 0, true, false});
  shell.PushKey({CPAL::ksSpace | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  shell.PushKey({CPAL::ksLeftShift | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  MainCore::MainLoopPoll();
  EXPECT_EQ(automations.GetItem(0)->Name, "Cut Controller 0 at channel ") << "Shift+Space types a blank; 28 stay";
  Picture("MainMIDIControllerAutomations.png");
  EXPECT_EQ(Globals::ActivePage, "MIDI Controller Automations");
  EXPECT_TRUE(program.CellHas(9, 13, Globals::PaletteLookUp[3])) << "the current row of the focused list";
  Key(CPAL::ksEscape);
  EXPECT_EQ(Globals::CurrentPage, pnMIDIScreen);

  // The mouse: a click on the switch turns it off, one on "MIDI Controller Automations" goes there.
  const bool embedded = song.EmbeddedMIDIConfiguration;
  shell.PushClick(30 * 8 + 3, 31 * 8 + 3, 1);
  MainCore::MainLoopPoll();
  EXPECT_NE(song.EmbeddedMIDIConfiguration, embedded);
  shell.PushClick(40 * 8 + 3, 34 * 8 + 3, 1);
  MainCore::MainLoopPoll();
  EXPECT_EQ(Globals::CurrentPage, pnMIDIControllerAutomations);
}

TEST_F(MainCoreMIDIPagesTest, ShiftF9EditsTheMessageOfTheLoadedSong) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path file = kavotest::CorpusDir() / "tracker-songs" / "another life.it";
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(file.string()));
  TEngineTrack& song = *Globals::Track;
  const std::string message = song.Message;
  ASSERT_EQ(message.rfind("Song by Darkman007 special for ChipYxa #5\r", 0), 0u) << message;
  Key(CPAL::ksF1 + 8, CPAL::kmLeftShift);
  ASSERT_EQ(Globals::CurrentPage, pnMessageEditor);
  EXPECT_EQ(PageMessageEditor::PageMessageEditorMemo->Text, message) << "the load refilled the memo";
  Type("x");
  EXPECT_EQ(song.Message, message) << "no control has the focus yet";
  Key(CPAL::ksReturn);
  song.Modified = false;
  Type("x");
  EXPECT_EQ(song.Message, "x" + message);
  EXPECT_TRUE(song.Modified);
  Picture("MainMessageEditor.png");
  EXPECT_EQ(Globals::ActivePage, "Message Editor (Shift-F9)");

  // A new song: the pages show its message and its macros (the macro block outlives the clearing,
  // so one is set behind the page's back to show that the page reads it again).
  using namespace PageMIDIOutputConfiguration;
  {
    Globals::TAudioLockGuard audio;
    SetMIDIString(song.MIDIConfig.Global[0], "B0 07 z");
  }
  EXPECT_NE(PageMIDIOutputConfigurationTopEdit[0]->Text, "B0 07 z");
  Globals::DoNewSong = true;
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
  CloseDialogs();
  const TEngineTrack& fresh = *Globals::Track;
  EXPECT_EQ(PageMIDIOutputConfigurationTopEdit[0]->Text, "B0 07 z");
  ASSERT_NE(fresh.Message, "x" + message) << "the new song has a message of its own";
  EXPECT_EQ(PageMessageEditor::PageMessageEditorMemo->Text, fresh.Message);
}

TEST_F(MainCoreMIDIPagesTest, CtrlF1AndCtrlF11ShowAboutAndSystemInformation) {
  ASSERT_TRUE(StartProgram());
  Key(CPAL::ksF1 + 10);  // F11, the order list
  ASSERT_EQ(Globals::CurrentPage, pnOrderEditor);
  Picture("MainOrderListBeforeAbout.png");
  Key(CPAL::ksF1, CPAL::kmLeftCtrl);
  ASSERT_EQ(Globals::CurrentPage, pnAbout);
  Picture("MainAbout.png");
  EXPECT_EQ(Globals::ActivePage, "About (Ctrl+F1)");
  EXPECT_EQ(Globals::HelpPage, pnAbout) << "help shows the global keys, not the page shown before";

  Key(CPAL::ksF1 + 10, CPAL::kmLeftCtrl);
  ASSERT_EQ(Globals::CurrentPage, pnSystemInfo);
  Picture("MainSystemInfo.png");
  EXPECT_EQ(Globals::ActivePage, "System Info (Ctrl+F11)");
  EXPECT_EQ(Globals::HelpPage, pnSystemInfo);
  const std::string& text = PageSystemInfo::HelpContent.Content;
  const TEngineSound& sound = *Globals::Sound;
  const int64_t bytes = int64_t(sound.BufferSamples) * sound.Channels * (sound.Bits / 8);
  EXPECT_NE(text.find("\r?  A buffer is " + std::to_string(bytes) + " bytes big\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\r?  Drawing through the CPU renderer\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\r?  Read beside the program: " + Globals::ApplicationPath + "\r"), std::string::npos);

  // Entered again through the pages menu, the page describes the machine as it is then.
  const bool savedCursor = Globals::UseHardwareCursor;
  Globals::UseHardwareCursor = true;
  Key(CPAL::ksF1 + 10);
  ASSERT_EQ(Globals::CurrentPage, pnOrderEditor);
  Picture("MainOrderListBetween.png");
  CustomTopMenu::ProcPagesMenu(15);
  ASSERT_EQ(Globals::CurrentPage, pnSystemInfo);
  Picture("MainSystemInfoFromTheMenu.png");
  EXPECT_NE(PageSystemInfo::HelpContent.Content.find("\rx  Not drawn, the cursor of the system is used instead\r"),
            std::string::npos);
  Globals::UseHardwareCursor = savedCursor;
}

}  // namespace

}  // namespace mainCoreMIDIPagesTestUnit
