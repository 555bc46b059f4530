// The MIDI controller automations page on a song of its own: automations added with their built
// names, renamed in the list row and the name field, routed to the master or a plug-in operator,
// limited to the controller and channel ranges, and deleted only after two Yes answers; the list
// rows painted with index, name, channel and controller.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageMIDIControllerAutomations.h"
#include "Pages/PageMIDIScreen.h"
#include "PageSongHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageMIDIControllerAutomationsTestUnit {

namespace {

using namespace PageMIDIControllerAutomations;

// Builds one key press and hands it straight to the page's handler, so the result tells whether
// the page took the key. The modifiers and the Unicode value default to 0, which suits keys that
// type nothing, such as Escape.
bool Key(uint32_t Sym, uint32_t Modifiers = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k = kavotest::KeyPress(Sym, Modifiers, Unicode);
  return PageMIDIControllerAutomationsHandleKeyPress(&k);
}

// Sends one character as both key symbol and Unicode value. The step through uint8_t keeps a char
// with its high bit set from being sign-extended into a huge 32-bit number.
bool TypeKey(char C, uint32_t Modifiers = 0) { return Key(uint32_t(uint8_t(C)), Modifiers, uint32_t(uint8_t(C))); }

// Looks the list up through Globals::Track at every call, so the helpers follow the song when the
// screen test puts another one in its place. A reference taken earlier would still point into the
// old song.
TEngineMIDIControllerAutomations& Automations() { return *Globals::Track->MIDIControllerAutomations; }
TEngineMIDIControllerAutomation& Automation(int32_t Index) { return *Automations().GetItem(Index); }

// A plug-in operator of the song's graph whose slot holds a plug-in of that name (none when empty).
TEngineModularPluginOperator* AddPluginOperator(const std::string& Name) {
  // The operator is allocated here and handed to the song's ModularManager; the tests keep only
  // the plain pointer and never delete it. Callers hold the audio lock around this helper because
  // it changes the graph.
  auto* op = new TEngineModularEffectOperator(Globals::Track.get());
  op->Plugin->Name = Name;
  Globals::Track->ModularManager->Add(op);
  return op;
}

// The caption the output selector is expected to show: the low byte of the number as two hex
// digits, a dot, then the name if there is one. Number 10 with "Reverb" gives "0A. Reverb", and
// with an empty name "0A.".
std::string OutputCaption(int32_t Number, const std::string& Name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02X", unsigned(Number & 0xFF));
  return std::string(digits) + (Name.empty() ? "." : ". " + Name);
}

// Runs the page on the harness's song. The order matters: the harness is set up before the page is
// initialised and entered, and the teardown goes the other way round, so the page is done before
// the harness goes. Dialogs are not shown but gathered in Dialogs.Requests, where a test answers
// them by calling their Proc.
class PageMIDIControllerAutomationsTest : public kavotest::PageSongHarness {
protected:
  void SetUp() override {
    PageSongHarness::SetUp();
    InitPageMIDIControllerAutomations();
    EnterPageMIDIControllerAutomations();
    Watch(Globals::Track.get());
  }
  void TearDown() override {
    DonePageMIDIControllerAutomations();
    PageSongHarness::TearDown();
  }
  // Deleting the current automation: the answers to the first and the second question.
  void Delete(int32_t First, int32_t Second) {
    // Requests pile up over a test, so the checks count from here; this lets one test call Delete
    // several times.
    const size_t asked = Dialogs.Requests.size();
    PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsDeleteButton);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(Dialogs.Requests.size(), asked + 1);
    EXPECT_EQ(Dialogs.Requests.back().Text, "Are you sure to delete this automation with all its envelopes?");
    // 1 stands for Yes and 0 for No. A Yes raises the second question from within this call, so
    // the count is already two higher right after it.
    Dialogs.Requests.back().Proc(First);
    // After a No to the first question there is no second one to answer, and Second goes unused.
    if (First != 1) return;
    ASSERT_EQ(Dialogs.Requests.size(), asked + 2);
    EXPECT_EQ(Dialogs.Requests.back().Text, "Do you REALLY want to delete this automation?");
    Dialogs.Requests.back().Proc(Second);
  }
};

TEST_F(PageMIDIControllerAutomationsTest, AnEmptySongShowsTheHintAndDeleteDoesNothing) {
  EXPECT_EQ(Globals::CurrentPage, pnMIDIControllerAutomations);
  EXPECT_EQ(PageMIDIControllerAutomationsHintText->Caption, "No automations yet.");
  EXPECT_TRUE(PageMIDIControllerAutomationsListBox->Items.empty());
  EXPECT_EQ(CurrentAutomation(), nullptr);
  EXPECT_FALSE(PageMIDIControllerAutomationsNameEdit->Visible);
  EXPECT_FALSE(PageMIDIControllerAutomationsOutputMultiToggle->Visible);
  EXPECT_TRUE(PageMIDIControllerAutomationsBoxes[1]->Visible) << "the name field's frame stays";
  // With no current automation the button must not even ask, and the song must stay unmodified.
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsDeleteButton);
  EXPECT_TRUE(Dialogs.Requests.empty());
  EXPECT_FALSE(Globals::Track->Modified);
}

TEST_F(PageMIDIControllerAutomationsTest, AddedAutomationsGetTheirNameAndTheCursor) {
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsAddButton);
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsAddButton);
  ASSERT_EQ(Automations().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    // The name counts channels from 1 while MIDIChannel is stored from 0, so the stored channel 0
    // reads "channel 1".
    EXPECT_EQ(Automation(i).Name, "Controller 0 at channel 1");
    EXPECT_EQ(Automation(i).MIDIChannel, 0);
    EXPECT_EQ(Automation(i).Controller, 0);
    // -1 is the number of a new automation that is routed to no plug-in operator; the output
    // selector shows it as Master.
    EXPECT_EQ(Automation(i).PluginNumber, -1);
  }
  EXPECT_EQ(PageMIDIControllerAutomationsListBox->ItemIndex, 1);
  EXPECT_EQ(CurrentAutomation(), &Automation(1));
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(PageMIDIControllerAutomationsHintText->Caption, "");
  EXPECT_TRUE(PageMIDIControllerAutomationsNameEdit->Visible);
  EXPECT_EQ(PageMIDIControllerAutomationsNameEdit->Text, "Controller 0 at channel 1");
  // The name has 25 characters, so the edit's cursor stands behind the last one.
  EXPECT_EQ(PageMIDIControllerAutomationsNameEdit->CursorPos, 25);
  EXPECT_EQ(PageMIDIControllerAutomationsChannelThumbbar->Value, 1);

  // The sliders: channel 16 stores 15; controller 7 names Volume, 3 names nothing.
  PageMIDIControllerAutomationsChannelThumbbar->Value = 16;
  // Setting Value alone stores nothing; the call with the control as argument plays the part of
  // the user's change and makes the page write it into the current automation.
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsChannelThumbbar);
  EXPECT_EQ(Automation(1).MIDIChannel, 15);
  PageMIDIControllerAutomationsControllerThumbbar->Value = 7;
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsControllerThumbbar);
  EXPECT_EQ(Automation(1).Controller, 7);
  EXPECT_EQ(PageMIDIControllerAutomationsControllerNameText->Caption, "Volume");
  PageMIDIControllerAutomationsControllerThumbbar->Value = 3;
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsControllerThumbbar);
  EXPECT_EQ(PageMIDIControllerAutomationsControllerNameText->Caption, "");
  EXPECT_EQ(Automation(0).MIDIChannel, 0) << "only the current automation changes";

  // The name field renames at every change.
  PageMIDIControllerAutomationsNameEdit->Text = "Cutoff sweep";
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsNameEdit);
  EXPECT_EQ(Automation(1).Name, "Cutoff sweep");
}

TEST_F(PageMIDIControllerAutomationsTest, ControllerNamesFollowGeneralMIDI) {
  const std::pair<int32_t, const char*> names[] = {{0, "Bank Select"}, {3, ""},           {7, "Volume"},
                                                   {10, "Pan"},        {64, "Sustain Pedal"}, {84, "Portamento Control"},
                                                   {101, "RPN MSB"},   {102, ""},          {121, "Reset All Controllers"},
                                                   {127, "Poly Mode"}, {128, ""},          {-1, ""}};
  // Both gaps within the table (3, 102) and numbers outside 0..127 (128, -1) must give an empty
  // name, so callers need no range check of their own.
  for (const auto& [number, name] : names) EXPECT_EQ(ControllerName(number), name) << number;
}

TEST_F(PageMIDIControllerAutomationsTest, NamesAreTypedIntoTheListRow) {
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsAddButton);
  {
    // The song is changed under the audio lock, and the block releases it before any key goes to
    // the page. Modified is cleared so that the later check proves that typing sets it.
    Globals::TAudioLockGuard audio;
    Automation(0).Name = "Ab";
    Globals::Track->Modified = false;
  }
  ASSERT_TRUE(PageMIDIControllerAutomationsListBox->Focused());
  EXPECT_EQ(NameCursorPosition, 0);
  // Shift+Right moves the name cursor; plain Right belongs to the focus navigation.
  EXPECT_TRUE(Key(CPAL::ksRight, CPAL::kmLeftShift));
  EXPECT_TRUE(Key(CPAL::ksRight, CPAL::kmLeftShift));
  EXPECT_TRUE(Key(CPAL::ksRight, CPAL::kmLeftShift));
  EXPECT_EQ(NameCursorPosition, 3);
  EXPECT_TRUE(TypeKey('x'));
  // The name has 2 characters and the cursor stands at 3: one blank fills index 2, the x lands at
  // index 3, and the cursor moves on to 4.
  EXPECT_EQ(Automation(0).Name, "Ab x") << "padded with blanks up to the cursor";
  EXPECT_EQ(NameCursorPosition, 4);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_TRUE(TypeKey(' ', CPAL::kmLeftShift)) << "Shift+Space types a blank";
  EXPECT_EQ(Automation(0).Name, "Ab x ");
  // The cursor is at 5 here, so the two presses take the blank at index 4 and the x at index 3.
  EXPECT_TRUE(Key(CPAL::ksBackspace));
  EXPECT_TRUE(Key(CPAL::ksBackspace));
  EXPECT_EQ(Automation(0).Name, "Ab ");
  EXPECT_EQ(NameCursorPosition, 3);
  EXPECT_TRUE(Key(CPAL::ksLeft, CPAL::kmLeftShift));
  // Shift+Left has put the cursor at 2, so Delete removes the blank there and not a letter.
  EXPECT_TRUE(Key(CPAL::ksDelete));
  EXPECT_EQ(Automation(0).Name, "Ab");
  EXPECT_FALSE(Key(CPAL::ksLeft, CPAL::kmLeftCtrl)) << "Ctrl keys are not the name's";
  EXPECT_FALSE(Key(0x20AC, 0, 0x20AC)) << "a character beyond 127 is not typed";

  // Overwrite mode replaces the character under the cursor.
  CustomControls::EditInsertMode = false;
  NameCursorPosition = 0;
  // The Z takes the place of the A and the length stays 2; insert mode would have given "ZAb".
  EXPECT_TRUE(TypeKey('Z'));
  EXPECT_EQ(Automation(0).Name, "Zb");

  // Insert mode at column 27 of a 28-character name keeps 28 characters and the cursor at 27.
  CustomControls::EditInsertMode = true;
  {
    Globals::TAudioLockGuard audio;
    Automation(0).Name = std::string(28, 'n');
  }
  NameCursorPosition = 27;
  // Inserting at 27 pushes the last n to index 28, beyond the limit of 28 characters, so it is
  // dropped. The cursor would move to 28 but is held at the last column, 27.
  EXPECT_TRUE(TypeKey('!'));
  EXPECT_EQ(Automation(0).Name, std::string(27, 'n') + "!");
  EXPECT_EQ(NameCursorPosition, 27);
  EXPECT_EQ(PageMIDIControllerAutomationsNameEdit->Text, Automation(0).Name) << "the field follows the row";
}

TEST_F(PageMIDIControllerAutomationsTest, DeletingAsksTwiceAndNoKeepsEverything) {
  for (int32_t i = 0; i < 3; ++i) PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsAddButton);
  {
    Globals::TAudioLockGuard audio;
    for (int32_t i = 0; i < 3; ++i) Automation(i).Name = "A" + std::to_string(i);
    Globals::Track->Modified = false;
  }
  // Any value other than 0 would do; it makes the reset after the refusal visible.
  NameCursorPosition = 5;
  Delete(0, 0);
  EXPECT_EQ(Automations().Count(), 3);
  EXPECT_EQ(NameCursorPosition, 0) << "a refused deletion starts the name cursor afresh";
  // Yes and then No: the first answer alone must neither delete anything nor mark the song
  // modified.
  Delete(1, 0);
  EXPECT_EQ(Automations().Count(), 3);
  EXPECT_FALSE(Globals::Track->Modified);

  // The last of three goes; the cursor moves onto the new last one.
  Delete(1, 1);
  ASSERT_EQ(Automations().Count(), 2);
  EXPECT_EQ(Automation(0).Name, "A0");
  EXPECT_EQ(Automation(1).Name, "A1");
  EXPECT_EQ(PageMIDIControllerAutomationsListBox->ItemIndex, 1);
  EXPECT_EQ(PageMIDIControllerAutomationsListBox->Items.size(), 2u);
  EXPECT_TRUE(Globals::Track->Modified);
  // A middle one goes and the one behind it moves up under the cursor.
  PageMIDIControllerAutomationsListBox->ItemIndex = 0;
  // A0 at index 0 goes and A1 takes its index, so the list index stays 0 while the current
  // automation becomes another one.
  Delete(1, 1);
  ASSERT_EQ(Automations().Count(), 1);
  EXPECT_EQ(Automation(0).Name, "A1");
  EXPECT_EQ(CurrentAutomation(), &Automation(0));

  // The last one goes while the name field has the focus: the focus returns to the list.
  PageMIDIControllerAutomationsControlList->FocusedControl = PageMIDIControllerAutomationsNameEdit;
  Delete(1, 1);
  EXPECT_EQ(Automations().Count(), 0);
  // An empty list has index -1, which goes with CurrentAutomation() returning null. The name field
  // is hidden then, so the focus must not stay on it.
  EXPECT_EQ(PageMIDIControllerAutomationsListBox->ItemIndex, -1);
  EXPECT_FALSE(PageMIDIControllerAutomationsNameEdit->Visible);
  EXPECT_EQ(PageMIDIControllerAutomationsControlList->FocusedControl, PageMIDIControllerAutomationsListBox);
  EXPECT_EQ(PageMIDIControllerAutomationsHintText->Caption, "No automations yet.");
}

TEST_F(PageMIDIControllerAutomationsTest, TheOutputListOffersMasterAndThePluginOperators) {
  TEngineModularPluginOperator* named = nullptr;
  TEngineModularPluginOperator* empty = nullptr;
  {
    Globals::TAudioLockGuard audio;
    named = AddPluginOperator("Reverb");
    empty = AddPluginOperator("");
  }
  // The operators went into the graph behind the page's back. This is the first page call after
  // that, and the output list must have picked them up by the time it returns.
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsAddButton);
  ASSERT_EQ(OutputCount, 3);
  const std::vector<std::string>& captions = PageMIDIControllerAutomationsOutputMultiToggle->Items;
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], "Master");
  EXPECT_EQ(captions[1], OutputCaption(named->PluginNumber, "Reverb"));
  EXPECT_EQ(captions[2], OutputCaption(empty->PluginNumber, ""));
  EXPECT_EQ(PageMIDIControllerAutomationsOutputMultiToggle->Max, 2);
  EXPECT_EQ(PageMIDIControllerAutomationsOutputMultiToggle->Value, 0);

  PageMIDIControllerAutomationsOutputMultiToggle->Value = 1;
  PageMIDIControllerAutomationsProc(PageMIDIControllerAutomationsOutputMultiToggle);
  // What is stored is the operator's PluginNumber, not the index in the selector. The refill below
  // turns the number back into index 1.
  EXPECT_EQ(Automation(0).PluginNumber, named->PluginNumber);
  ReinitPageMIDIControllerAutomationsFields();
  EXPECT_EQ(PageMIDIControllerAutomationsOutputMultiToggle->Value, 1);

  // An output no operator has any more shows Master and stays stored until the selector is used.
  {
    Globals::TAudioLockGuard audio;
    Automation(0).PluginNumber = 4000;
  }
  ReinitPageMIDIControllerAutomationsFields();
  EXPECT_EQ(PageMIDIControllerAutomationsOutputMultiToggle->Value, 0);
  EXPECT_EQ(Automation(0).PluginNumber, 4000);
  EXPECT_EQ(OutputToIndex(4000), 0);
  EXPECT_EQ(OutputToIndex(empty->PluginNumber), 2);
}

TEST_F(PageMIDIControllerAutomationsTest, MoreThanSixtyThreePluginsOfferTheFirstSixtyThree) {
  {
    Globals::TAudioLockGuard audio;
    for (int32_t i = 0; i < 70; ++i) AddPluginOperator("P" + std::to_string(i));
  }
  BuildOutputList();
  // Master takes entry 0 and 63 plug-ins follow, so entry i holds the plug-in P(i-1) and the last
  // entry, 63, holds P62.
  EXPECT_EQ(OutputCount, 64);
  const std::vector<std::string>& captions = PageMIDIControllerAutomationsOutputMultiToggle->Items;
  ASSERT_EQ(captions.size(), 64u);
  // Comparing from the dot on leaves out the hex digits, so the check does not depend on the
  // numbers the operators were given.
  EXPECT_EQ(captions[63].substr(captions[63].find('.')), ". P62");
}

TEST_F(PageMIDIControllerAutomationsTest, EscapeShowsTheMIDIScreen) {
  // Escape with a modifier must be left untaken and keep the page; only the plain key leaves it.
  EXPECT_FALSE(Key(CPAL::ksEscape, CPAL::kmLeftShift));
  EXPECT_EQ(Globals::CurrentPage, pnMIDIControllerAutomations);
  EXPECT_TRUE(Key(CPAL::ksEscape));
  EXPECT_EQ(Globals::CurrentPage, pnMIDIScreen);
}

// The page drawn by the CPU device: rows, fields and frames where the layout puts them.
class PageMIDIControllerAutomationsScreenTest : public kavotest::ToolkitScreen {};

TEST_F(PageMIDIControllerAutomationsScreenTest, DrawsTheListRowsAndTheFields) {
  // This fixture has no song harness, so the test puts in a song of its own and gives the former
  // one back at the end. Its checks are all EXPECTs, which do not leave the test early, so the
  // restoring lines are reached even when one fails.
  std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
  Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
  InitPageMIDIControllerAutomations();
  PageMIDIControllerAutomationsAdd();
  PageMIDIControllerAutomationsAdd();
  Automation(0).MIDIChannel = 9;
  Automation(0).Controller = 74;
  Automation(0).Name = "Filter";
  Automation(1).Controller = 7;
  // The fields above were written directly, without telling the page, so the list and the fields
  // must be refilled before drawing.
  ReinitPageMIDIControllerAutomations();
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageMIDIControllerAutomations();
  });
  const std::string path = kavotest::TestOutputPath("PageMIDIControllerAutomations.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "MIDI Controller Automations");
  EXPECT_EQ(Text(9, 13, 2), "00");
  EXPECT_EQ(Text(13, 13, 6), "Filter");
  EXPECT_EQ(Text(42, 13, 11), "Ch 10 CC 74") << "channel 10 and one blank";
  EXPECT_EQ(Text(9, 14, 2), "01");
  // The controller was changed to 7, but the name built when the automation was added is kept as
  // it was.
  EXPECT_EQ(Text(13, 14, 25), "Controller 0 at channel 1");
  EXPECT_EQ(Text(42, 14, 10), "Ch 1  CC 7") << "channel 1 and two blanks";
  EXPECT_EQ(Cell(9, 14).Bg, 3) << "the current row of the focused list";
  EXPECT_EQ(Text(10, 36, 4), "Name");
  // The second Add left the cursor on row 1, so the fields below the list show automation 1: its
  // name here, and "Volume" for its controller 7.
  EXPECT_EQ(Text(16, 36, 25), "Controller 0 at channel 1");
  EXPECT_EQ(Text(4, 41, 10), "Controller");
  EXPECT_EQ(Text(45, 41, 6), "Volume");
  EXPECT_EQ(Text(16, 44, 6), "Master");
  EXPECT_EQ(Text(10, 32, 3), "Add");
  EXPECT_EQ(Text(18, 32, 6), "Delete");
  // The page is done while the song it was set up on still exists; the next line then frees that
  // song by assigning the saved one.
  DonePageMIDIControllerAutomations();
  Globals::Track = std::move(saved);
}

}  // namespace

}  // namespace PageMIDIControllerAutomationsTestUnit
