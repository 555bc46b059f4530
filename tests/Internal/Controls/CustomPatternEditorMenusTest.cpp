// The pattern editor's popup menus: item texts, the menus' items and states, and the dispatcher's
// table of action codes.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"
#include "Internal/Toolkit/MenuState.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorMenusTestUnit {

using namespace kavotest;

namespace {

// Each test gets its own four-channel song, installed as the program's song, and an editor on it.
// The dialog hooks are replaced by lambdas that only note in Opened what would have been shown,
// and OnChange counts into Changes. Tests put a code into a one-item menu, hand item 0 to
// PatternEditorMenuProc and compare the Observed text from before and after.
class PatternEditorMenus : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    // The song is the program's song, so that the mute actions reach it.
    SavedTrack = std::move(Globals::Track);
    Globals::Track = MakeSong(4, {{0, 32}, {1, 32}}, {0, 1});
    // A borrowed pointer: Globals::Track owns the song, so this is valid only until TearDown puts
    // the saved song back.
    Song = Globals::Track.get();
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song);
    Editor->OnChange = [this](TCustomControl*) { ++Changes; };
    Watch(Song);
    Globals::MIDIInRecordStart = 0;
    Globals::MIDIInRecord = false;
    Globals::PlaybackMarkActive = false;
    CustomPopupMenu::PopupMenuCount = 0;
    using namespace PatternEditorDialogs;
    // These lambdas capture the fixture, and the hooks outlive it. TearDown therefore has to clear
    // each one set here; a hook added here needs its line there too.
    ShowDialogPatternSettings = [this] { Opened.push_back("settings"); };
    ShowDialogSetPatternLength = [this] { Opened.push_back("length"); };
    ShowDialogRenderPatternToSample = [this](int32_t, int32_t p, bool c) {
      Opened.push_back("render " + std::to_string(p) + (c ? " channelwise" : ""));
    };
    ShowDialogPatternEditorFastVolumeAmplification = [this] { Opened.push_back("fast volume"); };
    ShowDialogPatternEditorVary = [this](int32_t c) { Opened.push_back("vary " + std::to_string(c)); };
    ShowDialogPatternEditorVolumeAmplification = [this] { Opened.push_back("amplify"); };
    ShowDialogMultiChannelSelection = [this](TCustomPatternEditor*) { Opened.push_back("multichannel"); };
    ShowDialogSelectAutomation = [this](TCustomPatternEditor*) { Opened.push_back("automation"); };
    ShowDialogAutomationInterpolation = [this](TCustomPatternEditor*) { Opened.push_back("interpolation"); };
  }
  void TearDown() override {
    using namespace PatternEditorDialogs;
    ShowDialogPatternSettings = nullptr;
    ShowDialogSetPatternLength = nullptr;
    ShowDialogRenderPatternToSample = nullptr;
    ShowDialogPatternEditorFastVolumeAmplification = nullptr;
    ShowDialogPatternEditorVary = nullptr;
    ShowDialogPatternEditorVolumeAmplification = nullptr;
    ShowDialogMultiChannelSelection = nullptr;
    ShowDialogSelectAutomation = nullptr;
    ShowDialogAutomationInterpolation = nullptr;
    // The editor was built on the raw song pointer, so it goes before the assignment to
    // Globals::Track below destroys that song.
    Editor.reset();
    EditorHarness::TearDown();
    Globals::Track = std::move(SavedTrack);
    Globals::MIDIInRecordStart = 0;
    Globals::MIDIInRecord = false;
    Globals::PlaybackMarkActive = false;
    CustomPopupMenu::PopupMenuCount = 0;
  }
  // Opens a one-item menu holding the code.
  void Offer(int32_t code) {
    PatternEditorMenuBegin("Test");
    PatternEditorMenuAdd("Item", "", code, true);
    // Set by hand because no popup is really shown. A test can then tell an action that closes the
    // menu (0) from one that opens another (1).
    CustomPopupMenu::PopupMenuCount = 1;
  }
  // Runs the action of a code as a click would: the code is stored with item 0, and the dispatcher
  // is given the item's index, not the code.
  void Choose(int32_t code) {
    Offer(code);
    PatternEditorMenuProc(0);
  }
  // Everything an action may change, as text.
  std::string Observed() const {
    // Made for comparing two states, not for reading: several neighbouring values are printed
    // without a blank between them. An action whose effect is not printed here looks as if it did
    // nothing, so a new kind of action may need its state added.
    std::ostringstream o;
    const TCustomPatternEditor& e = *Editor;
    o << SongFingerprint(*Song) << ' ' << e.Row << ' ' << e.Channel << ' ' << e.Column << ' ' << e.Pattern << ' '
      << e.Style << ' ' << e.ViewMode << ' ' << e.Selection.Active << e.Selection.Channel1 << e.Selection.Channel2
      << e.Selection.Row1 << e.Selection.Row2 << ' ' << e.Clipboard.Notes.size() << ' ' << e.UndoList.size() << ' '
      << e.RedoList.size() << ' ' << e.TrackViewDivisions << e.TrackViewTracking << e.DefaultVolumes
      << e.PlaybackTracing << e.FastVolumeMode << ' ' << e.MarkLength << ' ' << e.AutomationLane << ' '
      << e.NodeInterpolation << ' ' << e.GetCurrentAutomationEnvelopeInterpolation() << ' ' << e.IsMultiChannel();
    for (const TCustomPatternEditorTrackView& v : e.TrackViews) o << v.Scheme << v.Channel;
    for (int32_t c = 0; c < 4; ++c)
      o << Song->ChannelSettings[static_cast<size_t>(c)].Mute << Song->TrackChannels[static_cast<size_t>(c)]->LiveCellPending;
    // The numbers of dialog requests and opened dialogs, and the menu's title and item count, are
    // included so that an action that merely opens something also counts as a change.
    // PopupMenuCount is left out; tests check it separately.
    o << ' ' << Globals::CentraliseCursor << Globals::HighlightCurrentRow << Globals::ContinuonsPatternView
      << Globals::MIDIInRecord << Globals::MIDIInRecordStart << Globals::PlaybackMarkActive << ' ' << Globals::FlashText
      << ' ' << Dialogs.Requests.size() << ' ' << Opened.size() << ' ' << PatternEditorMenu.Title << ' '
      << PatternEditorMenu.Count << ' ' << Globals::EditorPosition.Row << Globals::TrackPaused << Song->Playing;
    return o.str();
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
  TEngineTrack* Song = nullptr;
  std::unique_ptr<TCustomPatternEditor> Editor;
  std::vector<std::string> Opened;
  int32_t Changes = 0;
};

// Written out by hand, independently of the dispatcher's table, so that the table test compares
// two sources. A new action code has to be added here as well. The gaps, such as 0, 87 to 89 and
// 92 to 99, are codes without an action.
bool MenuCodeHasAction(int32_t code) {
  return (code >= 1 && code <= 86) || code == 90 || code == 91 || (code >= 100 && code <= 107) ||
         (code >= 120 && code <= 125) || (code >= 141 && code <= 145) || (code >= 1000 && code <= 3015);
}

}  // namespace

// Caption and shortcut together fill 30 characters, with the state after one more blank. "Cut" and
// "(Alt-Z)" take 3 + 7, leaving 20 blanks. 22 + 8 fits exactly and gets none, while 25 + 8 is too
// long and still keeps one. "[on] " carries a trailing blank to be as wide as "[off]".
TEST(PatternEditorMenuText, CaptionShortcutAndStatePadding) {
  const std::string shortcut = "(Alt-Zz)";  // 8 characters
  const std::string c22(22, 'c'), c25(25, 'c');
  EXPECT_EQ(PatternEditorMenuItemText(c22, shortcut, ""), c22 + shortcut);
  EXPECT_EQ(PatternEditorMenuItemText(c25, shortcut, ""), c25 + " " + shortcut);
  EXPECT_EQ(PatternEditorMenuItemText("Cut", "(Alt-Z)", ""), "Cut" + std::string(20, ' ') + "(Alt-Z)");
  EXPECT_EQ(PatternEditorMenuItemText("Row hilight", "(Ctrl-H)", "[on] "), "Row hilight" + std::string(11, ' ') + "(Ctrl-H) [on] ");
  EXPECT_EQ(PatternEditorMenuItemText("MIDI input", "(Alt-Scroll Lock)", "[off]"),
            "MIDI input" + std::string(3, ' ') + "(Alt-Scroll Lock) [off]");
  EXPECT_EQ(PatternEditorMenuState(true), "[on] ");
  EXPECT_EQ(PatternEditorMenuState(false), "[off]");
}

// Items and separator lines share the same limit; whatever is added beyond it is dropped without
// an error.
TEST(PatternEditorMenuText, AMenuHoldsAtMost101Items) {
  PatternEditorMenuBegin("Full");
  for (int32_t i = 0; i < 120; ++i) PatternEditorMenuAdd("Item", "", 1, true);
  EXPECT_EQ(PatternEditorMenu.Count, 101);
  PatternEditorMenuAddLine();
  EXPECT_EQ(PatternEditorMenu.Count, 101);
}

// The dispatcher's table: every code with an action belongs to exactly one entry, and the codes
// without one to none.
TEST(PatternEditorMenuTable, EveryActionCodeHasExactlyOneEntry) {
  // Running past 3015, the highest code with an action, also checks that the table does not reach
  // beyond its end. The sum counts matching entries, so a code covered by two overlapping ranges
  // gives 2 and fails.
  for (int32_t code = 0; code <= 4000; ++code) {
    int32_t entries = 0;
    for (const TPatternEditorMenuAction& a : PatternEditorMenuActionTable()) entries += code >= a.First && code <= a.Last;
    EXPECT_EQ(entries, MenuCodeHasAction(code) ? 1 : 0) << "code " << code;
  }
  for (const TPatternEditorMenuAction& a : PatternEditorMenuActionTable()) {
    // Both ends must lie within the same span, so one entry cannot mix codes that open a menu with
    // codes that do not.
    const bool opens = (a.First >= 76 && a.Last <= 86) || (a.First >= 3000 && a.Last <= 3015);
    EXPECT_EQ(a.OpensMenu, opens) << "code " << a.First;
  }
}

// Every single code and one code of each range, dispatched once from a prepared editor: each
// changes what it acts on, calls the change procedure as its entry says, and closes the popup
// unless it opens another menu.
TEST_F(PatternEditorMenus, EveryActionCodeDispatchedOnceActs) {
  std::vector<int32_t> codes;
  for (const TPatternEditorMenuAction& a : PatternEditorMenuActionTable())
    for (int32_t code = a.First; code <= a.Last && code < a.First + 8; ++code) codes.push_back(code);
  for (int32_t code : codes) {
    SCOPED_TRACE("code " + std::to_string(code));
    // A marked block, a filled clipboard, an undo and a redo point, a cell with an effect and a
    // volume command under the cursor, automation lanes shown for the automation codes.
    Editor->Selection = {true, 0, 1, 0, 3};
    Editor->Row = 8;
    Editor->Channel = 2;
    Editor->Column = 15;
    Editor->Clipboard = {};
    // Code 2 alone starts with an empty clipboard, so that filling it shows in the clipboard size
    // that Observed prints.
    if (code != 2) Editor->ClipboardCopy(false);
    Globals::EditorPosition.Instrument = 7;
    // Codes 100, 141 and 120 start from another view, style or track scheme than the rest, so that
    // a switch away from it is visible.
    Editor->ViewMode = code == 100 ? cpevmNote : cpevmNormal;
    Editor->Style = code == 141 ? cpesSmall : cpesFull;
    if (code == 120) Editor->SetTrackViewScheme(2);
    // Two entries are needed because the undo takes one back. With a single one there would be
    // something to redo but nothing left to undo.
    Editor->NewUndoEntry();
    Editor->NewUndoEntry();
    Editor->DoLastUndo();
    {
      // The inner braces release the audio lock before the action is dispatched.
      Globals::TAudioLockGuard lock;
      TEnginePatternNote cell = Song->Patterns[0]->HoleNote(8, 2);
      cell.VolumeCommand = evcVolume;
      cell.Volume = 30;
      Song->Patterns[0]->SetzeNote(8, 2, cell);
    }
    if (code >= 61 && code <= 66) Editor->ViewMode = cpevmAutomation;
    PatternEditorMenuChannel = 1;
    // Reset only now, since the preparation above may itself call the change procedure.
    Changes = 0;
    Offer(code);
    // Taken after Offer, which changes the menu's title and count; otherwise the offered menu
    // alone would make the texts differ.
    const std::string before = Observed();
    PatternEditorMenuProc(0);
    EXPECT_NE(Observed(), before);
    const TPatternEditorMenuAction* action = nullptr;
    for (const TPatternEditorMenuAction& a : PatternEditorMenuActionTable())
      if (code >= a.First && code <= a.Last) action = &a;
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(CustomPopupMenu::PopupMenuCount, action->OpensMenu ? 1 : 0);
    // Codes 53 to 55 call the change procedure twice, the other codes marked CallsChange once, and
    // the rest not at all.
    EXPECT_EQ(Changes, !action->CallsChange ? 0 : (code >= 53 && code <= 55) ? 2 : 1);
    // The loop keeps one editor and song for all codes. A flash text left over could hide that the
    // next action sets the same one.
    Globals::FlashText.clear();
    Globals::PlaybackMarkActive = false;
    Song->Playing = false;
    Editor->ViewMode = cpevmNormal;
  }
}

TEST_F(PatternEditorMenus, ClosingWithoutAnEditorOnlyClosesTheMenu) {
  CurrentCustomPatternEditor = nullptr;
  Offer(70);
  const std::string before = Observed();
  PatternEditorMenuProc(0);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
  EXPECT_EQ(Observed(), before);
}

TEST_F(PatternEditorMenus, AutomationViewLeavesOnlyUnmarkAndTheTailInTheBlockMenu) {
  Editor->ViewMode = cpevmAutomation;
  ShowPatternEditorBlockMenu(Editor.get());
  std::vector<int32_t> enabled;
  for (int32_t i = 0; i < PatternEditorMenu.Count; ++i)
    if (PatternEditorMenu.Enabled[static_cast<size_t>(i)]) enabled.push_back(PatternEditorMenuActions[static_cast<size_t>(i)]);
  EXPECT_EQ(enabled, (std::vector<int32_t>{9, 82, 84}));
  Editor->Column = 14;
  ShowPatternEditorCellMenu(Editor.get());
  EXPECT_EQ(PatternEditorMenuActions[0], 15);  // no "Set effect" in the automation view
  Editor->ViewMode = cpevmNormal;
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Column = 13;
  ShowPatternEditorCellMenu(Editor.get());
  EXPECT_EQ(PatternEditorMenuActions[0], 85);
}

TEST_F(PatternEditorMenus, TwoCharacterEffectsAreChosenByGroupThenByName) {
  Song->EffectLetterSet = eelsQXTCompact;
  Editor->Row = 3;
  Editor->Channel = 1;
  Choose(85);
  EXPECT_EQ(PatternEditorMenu.Title, "Effect");
  std::vector<std::string> groups;
  // The first two items are skipped, as the groups start at index 2. A group's code is 3000 or
  // more and opens the menu of its effects.
  for (int32_t i = 2; i < PatternEditorMenu.Count; ++i) {
    const int32_t code = PatternEditorMenuActions[static_cast<size_t>(i)];
    ASSERT_GE(code, 3000);
    ASSERT_LE(code, 3008);
    groups.push_back(PatternEditorMenu.Items[static_cast<size_t>(i)].substr(0, 2));
  }
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0], "0x");
  // The first group lists its effects with their characters and names.
  PatternEditorMenuProc(2);
  ASSERT_GT(PatternEditorMenu.Count, 2);
  // An effect's code is 1000 plus its number. Numbers are two base-36 digits, so the group "0x"
  // holds 0 to 35, and 1Z would be 1 * 36 + 35 = 71.
  const int32_t effect = PatternEditorMenuActions[2] - 1000;
  EXPECT_LT(effect, 36);
  EXPECT_EQ(TrimRightSpaces(PatternEditorMenu.Items[2]),
            TrimRightSpaces(Song->EffektZuChars(effect) + " " + Song->EffektName(effect)));
  PatternEditorMenuProc(2);
  EXPECT_EQ(int(Song->Patterns[0]->HoleNote(3, 1).Effect), effect);
  // "No effect" clears the effect and its parameter.
  ShowPatternEditorEffectNameMenu(Editor.get(), -1);
  PatternEditorMenuProc(0);
  EXPECT_EQ(int(Song->Patterns[0]->HoleNote(3, 1).Effect), 0);
  EXPECT_EQ(int(Song->Patterns[0]->HoleNote(3, 1).EffectParameter), 0);
}

TEST_F(PatternEditorMenus, VolumeCommandsOfferedByModuleType) {
  EXPECT_FALSE(PatternEditorVolumeCommandOffered(*Song, 300));
  Song->TrackType = ettMOD;
  EXPECT_FALSE(PatternEditorVolumeCommandOffered(*Song, 1));
  Song->TrackType = ettS3M;
  EXPECT_TRUE(PatternEditorVolumeCommandOffered(*Song, 1));
  EXPECT_FALSE(PatternEditorVolumeCommandOffered(*Song, 2));
  Song->TrackType = ettIT;
  EXPECT_TRUE(PatternEditorVolumeCommandOffered(*Song, 12));
  EXPECT_FALSE(PatternEditorVolumeCommandOffered(*Song, 7));
  Song->TrackType = ettXM;
  Song->EffectLetterSet = eelsMODXM;
  ShowPatternEditorVolumeCommandMenu(Editor.get());
  // "No volume column command", a separator, then commands 1 to 11 of the XM type.
  ASSERT_EQ(PatternEditorMenu.Count, 13);
  EXPECT_EQ(PatternEditorMenu.Items[2].substr(0, 8), "A Volume");
  EXPECT_EQ(PatternEditorMenuActions[12], 2011);
}

TEST_F(PatternEditorMenus, TheRightButtonHookOpensTheMenuOfItsPlace) {
  ASSERT_NE(ShowPatternEditorMenu, nullptr);
  const struct {
    TCustomPatternEditorMenu Menu;
    const char* Title;
    int32_t FirstCode;
  } cases[] = {{cpemBlock, "Block", 1}, {cpemChannel, "Channel", 0}, {cpemPattern, "Pattern", 48}, {cpemCell, "Pattern", 15}};
  // The cell menu and the pattern menu share the title "Pattern"; only the first code, 15 or 48,
  // tells them apart. The channel menu starts with 0 because its heading has no action.
  for (const auto& c : cases) {
    CustomPopupMenu::PopupMenuCount = 0;
    ShowPatternEditorMenu(*Editor, c.Menu);
    EXPECT_EQ(PatternEditorMenu.Title, c.Title);
    EXPECT_EQ(PatternEditorMenuActions[0], c.FirstCode) << c.Title;
    EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 1);
  }
  // The channel heading names the channel of the right press in two hex digits.
  PatternEditorMenuChannel = 26;
  ShowPatternEditorMenu(*Editor, cpemChannel);
  EXPECT_EQ(TrimRightSpaces(PatternEditorMenu.Items[0]), " Channel 1A");
}

TEST_F(PatternEditorMenus, MidiTriggerCyclesOffPatternSongOff) {
  std::vector<std::string> states;
  for (int i = 0; i < 4; ++i) {
    // The state is text fixed when the menu is built, so the menu is built anew on each pass and
    // read before Choose replaces it. Four readings with a step after each show the cycle
    // returning to its start.
    ShowPatternEditorSettingsMenu(Editor.get());
    const std::string& last = PatternEditorMenu.Items[static_cast<size_t>(PatternEditorMenu.Count - 1)];
    states.push_back(last.substr(last.find('[')));
    Choose(74);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"[off]", "[pattern]", "[song]", "[off]"}));
}

}  // namespace customPatternEditorMenusTestUnit
