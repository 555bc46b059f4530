// The order list and channel settings page over a small song: its order list callbacks, the
// channel name typing, the command keys (panning presets, lock, store and restore, the unused
// report, renumbering, play order next), and the page drawn into a PNG with its landmarks checked.

#include <gtest/gtest.h>


#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Internal/State/Globals.h"
#include "Pages/PageOrderEditor.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pageOrderEditorTestUnit {

namespace {

using namespace PageOrderEditor;
using kavotest::MakeSong;
using kavotest::TagOf;

// Unicode stays 0 unless it is given, so a command stroke such as Alt-R carries no character,
// while typed text has to pass one.
CPAL::TKeySym Stroke(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  k.Unicode = Unicode;
  return k;
}

constexpr uint32_t Alt = CPAL::kmLeftAlt, Shift = CPAL::kmLeftShift, Ctrl = CPAL::kmLeftCtrl;

// Runs the page's key handler and callbacks without a window. SetUp builds the page with no song
// loaded; a test then calls Song() before it presses keys. Dialog questions are collected in
// Dialogs.Requests, and a test answers them by calling the stored Proc itself.
class PageOrderEditorTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    // These two are page globals which outlive a test. A lock or a stored list left from an
    // earlier test would change the messages expected here, so they are cleared on both sides of
    // each test.
    OrderListLocked = HasStoredOrder = false;
    InitPageOrderEditor();
  }
  // The page is taken down while the test song still exists. That song is destroyed by the move
  // assignment further down, after nothing of the page refers to it any more.
  void TearDown() override {
    DonePageOrderEditor();
    EditorHarness::TearDown();
    Globals::Track = std::move(SavedTrack);
    OrderListLocked = HasStoredOrder = false;
  }
  // Replaces the global song and lets the page take it up. The returned reference belongs to
  // Globals::Track, so the next call to Song() in the same test leaves it dangling.
  TEngineTrack& Song(int32_t Channels, const std::vector<kavotest::TPatternSpec>& Patterns,
                     const std::vector<uint16_t>& Orders, int32_t DrumChannels = 0) {
    Globals::Track = MakeSong(Channels, Patterns, Orders, DrumChannels);
    ReinitPageOrderEditor();
    Watch(Globals::Track.get());
    return *Globals::Track;
  }
  // Passes on the handler's own answer: true when the page used the key, false when it leaves the
  // key to its caller.
  bool Press(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
    CPAL::TKeySym k = Stroke(Sym, Mods, Unicode);
    return PageOrderEditorHandleKeyPress(&k);
  }
  // Sends the lower-case letter as the key symbol and the original character as Unicode: 'F'
  // arrives as symbol 'f' with character 'F' and no Shift. The casts through uint8_t keep a
  // negative char from growing into a huge 32-bit value.
  void Type(const std::string& Text) {
    for (char c : Text) Press(uint32_t(uint8_t(std::tolower(c))), 0, uint32_t(uint8_t(c)));
  }
  // Several keys depend on the focus. Alt-R asks about renumbering from the order list but pans
  // the current channel right from the channel list.
  void FocusChannels() { PageOrderEditorControls->FocusedControl = PageOrderEditorChannelListBox; }
  // Stops at TrackChannelsCount, so settings beyond the song's channels stay out of the
  // comparison. Muted channels are included.
  std::vector<uint32_t> Pannings() const {
    std::vector<uint32_t> p;
    for (const TEngineChannelSettings& s : Globals::Track->ChannelSettings)
      if (p.size() < size_t(Globals::Track->TrackChannelsCount)) p.push_back(s.Panning);
    return p;
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageOrderEditorTest, PanningPresetsOverTheUnmutedChannels) {
  struct TCase {
    const char* What;
    int32_t Channels;
    uint32_t Sym, Mods;
    std::vector<uint32_t> Want;
    const char* Message;
  };
  // The ramps divide 256 by the number of gaps: five channels have four gaps, so the step is 64. A
  // single channel has no gap to divide by and is expected in the middle, at 128.
  const std::vector<TCase> cases{
      {"ramp left to right", 5, CPAL::ksRight, Alt | Shift, {0, 64, 128, 192, 256}, "Panning from left to right"},
      {"ramp right to left", 5, CPAL::ksLeft, Alt | Shift, {256, 192, 128, 64, 0}, "Panning from right to left"},
      {"ramp over one channel", 1, CPAL::ksRight, Alt | Shift, {128}, "Panning from left to right"},
      {"Amiga layout", 8, 'a', Alt | Shift, {0, 256, 256, 0, 0, 256, 256, 0}, "Amiga stereo over all channels"},
      {"plain stereo", 4, 's', Alt | Shift, {0, 256, 0, 256}, "Stereo over all channels"},
      {"every channel right", 3, 'r', Alt | Shift, {256, 256, 256}, "Every channel right"},
      {"every channel in the middle", 2, 'm', Alt | Shift, {128, 128}, "Every channel in the middle"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Song(c.Channels, {{0, 4}}, {0});
    // Surround is switched on beforehand, otherwise the check that panning clears it would pass
    // without the key doing anything.
    for (TEngineChannelSettings& s : Globals::Track->ChannelSettings) s.Surround = true;
    EXPECT_TRUE(Press(c.Sym, c.Mods));
    EXPECT_EQ(Pannings(), c.Want);
    EXPECT_EQ(Globals::FlashText, c.Message);
    EXPECT_FALSE(Globals::Track->ChannelSettings[0].Surround) << "panning clears surround";
    EXPECT_TRUE(Globals::Track->Modified);
  }
}

TEST_F(PageOrderEditorTest, MutedChannelsKeepTheirPlaceAndTheirPanning) {
  TEngineTrack& t = Song(5, {{0, 4}}, {0});
  t.ChannelSettings[1].Mute = true;
  t.ChannelSettings[1].Panning = 40;
  // The muted channel still counts as a step of the ramp. Channel 2 gets 128 as in an unmuted
  // song; a ramp over the four audible channels would give it about 85. Channel 1 keeps its 40
  // instead of taking 64.
  Press(CPAL::ksRight, Alt | Shift);
  EXPECT_EQ(Pannings(), (std::vector<uint32_t>{0, 40, 128, 192, 256}));
  Press('l', Alt | Shift);
  EXPECT_EQ(t.ChannelSettings[1].Panning, 40u);
  // Panning the current channel by key reaches a muted one, and its playing voice.
  FocusChannels();
  // The handler takes the channel to pan from the list cursor, so both the focus and ItemIndex
  // have to be set before the key.
  PageOrderEditorChannelListBox->ItemIndex = 1;
  // Set on the voice as well as on the settings, to show that panning clears surround in what is
  // sounding and not just in the stored song.
  t.TrackChannels[1]->Surround = true;
  Press('l', Alt);
  EXPECT_EQ(t.ChannelSettings[1].Panning, 0u);
  EXPECT_EQ(t.TrackChannels[1]->Panning, 0);
  EXPECT_FALSE(t.TrackChannels[1]->Surround);
  EXPECT_EQ(Globals::FlashText, "Channel 01 left");
  // Alt-R with the channel list focused pans right; Alt-S turns surround on.
  Press('r', Alt);
  EXPECT_EQ(t.ChannelSettings[1].Panning, 256u);
  Press('s', Alt);
  EXPECT_TRUE(t.ChannelSettings[1].Surround);
  EXPECT_TRUE(t.TrackChannels[1]->Surround);
  EXPECT_EQ(Globals::FlashText, "Channel 01 surround");
  // The same key works as a toggle, so the second press takes surround off and gives the other
  // message.
  Press('s', Alt);
  EXPECT_EQ(Globals::FlashText, "Channel 01 not surround any more");
}

// A pattern gets its new number where it first appears in the order list; a repeat reuses that
// number. The patterns which are not in the list follow in ascending order of their old numbers.
TEST_F(PageOrderEditorTest, RenumberingFollowsTheOrderListAndMovesTheAutomations) {
  // Each spec is a pattern number and its row count. Number 4 is left out on purpose, so an empty
  // slot takes part in the renumbering too.
  TEngineTrack& t = Song(2, {{0, 4}, {1, 4}, {2, 4}, {3, 8}, {5, 16}}, {5, 3, 5, 255});
  // Envelopes are indexed by pattern number, so they have to move together with the patterns. The
  // values 55 and 33 name the old slots 5 and 3 and make a mix-up visible.
  auto* plugin = t.PluginAutomations->NewClass();
  plugin->Envelopes[5].Count = 1;
  plugin->Envelopes[5].Values[0] = 55;
  plugin->Envelopes[3].Count = 1;
  plugin->Envelopes[3].Values[0] = 33;
  auto* midi = t.MIDIControllerAutomations->NewClass();
  // Pattern 1 is not in the order list. It lands in slot 3, behind 5, 3 and 0, and its envelope
  // must be found there.
  midi->Envelopes[1].Count = 2;
  Globals::EditorPosition.Pattern = 5;
  EXPECT_TRUE(Press('r', Alt));  // the order list has the focus
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Renumber every pattern after the order list?");
  // The key just opens the question. The work happens in the callback, where 1 stands for yes and
  // 0 for no.
  Dialogs.Requests[0].Proc(1);

  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 1);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(2), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(3), 255);
  // Old 5 -> 0, 3 -> 1, then 0, 1, 2 -> 2, 3, 4 (old 4 is empty and goes to 5).
  const std::vector<std::pair<int, int>> moved{{0, 5}, {1, 3}, {2, 0}, {3, 1}, {4, 2}};
  // The note tag keeps the old pattern number, so it shows where the contents came from.
  // AutomationIndex must equal the new slot, because the automations are looked up by it.
  for (const auto& [now, before] : moved) {
    EXPECT_EQ(TagOf(t.Patterns[size_t(now)]->HoleNote(0, 0)).Pattern, before) << "slot " << now;
    EXPECT_EQ(t.Patterns[size_t(now)]->AutomationIndex, now);
  }
  EXPECT_EQ(t.Patterns[0]->Rows, 16);
  EXPECT_EQ(plugin->Envelopes[0].Values[0], 55);
  EXPECT_EQ(plugin->Envelopes[1].Values[0], 33);
  // Slot 5 now belongs to old pattern 4, which had no envelope. A copy without clearing would
  // leave the 55 here as a second set of points.
  EXPECT_EQ(plugin->Envelopes[5].Count, 0);
  EXPECT_EQ(midi->Envelopes[3].Count, 2);
  // The editing position follows its pattern from 5 to 0, so the user goes on editing the same
  // notes.
  EXPECT_EQ(Globals::EditorPosition.Pattern, 0);
  EXPECT_TRUE(t.Modified);
  EXPECT_EQ(Globals::FlashText, "Patterns renumbered after the order list");

  // No answers nothing; the lock refuses the question.
  Dialogs.Requests.clear();
  Press('r', Alt);
  Dialogs.Requests[0].Proc(0);
  EXPECT_EQ(TagOf(t.Patterns[0]->HoleNote(0, 0)).Pattern, 5);
  // The function keys are numbered consecutively, so F1 + 10 is F11. With Alt it toggles the order
  // list lock.
  Press(CPAL::ksF1 + 10, Alt);
  EXPECT_TRUE(OrderListLocked);
  Dialogs.Requests.clear();
  Press('r', Alt);
  EXPECT_TRUE(Dialogs.Requests.empty());
  EXPECT_EQ(Globals::FlashText, LockedMessage);
}

// Song patterns end at 239. The entries 245 and 240 in this list are therefore no song patterns
// and must come through unchanged, while 2 and 0 become 0 and 1.
TEST_F(PageOrderEditorTest, RenumberingLeavesEntriesWithoutASongPatternAndTheScratchSlotAlone) {
  TEngineTrack& t = Song(1, {{0, 4}, {2, 4}}, {2, 245, 0, 240});
  // The address is kept just for comparing: the slot has to hold the very same object afterwards,
  // not an equal copy.
  const TEnginePattern* scratch = t.Patterns[240].get();
  // Calls the callback directly with yes and so passes over the question.
  PageOrderEditorSortPatternsProc(1);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 245);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(2), 1);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(3), 240);
  EXPECT_EQ(t.Patterns[240].get(), scratch);
  EXPECT_EQ(TagOf(t.Patterns[0]->HoleNote(0, 0)).Pattern, 2);
  EXPECT_EQ(TagOf(t.Patterns[1]->HoleNote(0, 0)).Pattern, 0);
  Press('u', Alt);
  EXPECT_EQ(Globals::FlashText, "Every pattern which carries something is in the order list");
}

// Seventeen patterns exist and two are in the order list, which leaves fifteen. Twelve are written
// out in hexadecimal, from 02 to 0D, and the other three are just counted.
TEST_F(PageOrderEditorTest, UnusedPatternReportListsTwelveAndCountsTheRest) {
  std::vector<kavotest::TPatternSpec> patterns;
  for (int p = 0; p < 17; ++p) patterns.push_back({p, 2});
  TEngineTrack& t = Song(1, patterns, {0, 1});
  Press('u', Alt);
  EXPECT_EQ(Globals::FlashText, "Unused: 02 03 04 05 06 07 08 09 0A 0B 0C 0D and 3 more");
  {
    // Pattern data is changed under the audio lock. The braces release it before the next key
    // reaches the page.
    Globals::TAudioLockGuard lock;
    for (int p = 5; p < 17; ++p) t.Patterns[size_t(p)]->Leeren();
  }
  Press('u', Alt);
  EXPECT_EQ(Globals::FlashText, "Unused: 02 03 04") << "empty patterns are not reported";
  {
    Globals::TAudioLockGuard lock;
    // Writes patterns 2 to 4 to the positions of the same numbers, so that no pattern with
    // contents is left unused.
    for (uint16_t i = 2; i <= 4; ++i) t.PatternOrder.SetzePatternOrderWert(i, i);
  }
  Press('u', Alt);
  EXPECT_EQ(Globals::FlashText, "Every pattern which carries something is in the order list");
}

TEST_F(PageOrderEditorTest, OrderEntriesKeepToSongPatternsAndMarkers) {
  TEngineTrack& t = Song(2, {{0, 4}}, {0, 0, 0});
  TCustomOrderListBox& box = *PageOrderEditorOrderListBox;
  box.ItemIndex = 1;
  // Digits are applied one at a time. F as the high digit would make F0, which is 240, and is
  // refused; the 0 then sets the low digit of the old entry, which stays 00. The cursor moves on
  // as after an accepted entry.
  Type("F0");  // pattern 240 is no song pattern
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(box.ItemIndex, 2);
  box.ItemIndex = 1;
  Type("FE");  // the high digit alone was refused, the marker is not
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 254);
  // The cursor already stands on entry 2 after the marker. EF is 239, the highest song pattern, so
  // this tests the upper edge from the accepted side.
  Type("EF");
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(2), 0xEF);
  EXPECT_TRUE(t.Modified);

  // Insert at 255 only writes the end marker; insert elsewhere pushes down.
  {
    Globals::TAudioLockGuard lock;
    t.PatternOrder.SetzePatternOrderWert(255, 7);
    // Entry 256 lies just behind the 256 entries the list box can reach. The 9 serves as a mark to
    // show that the shifting stops at entry 255.
    t.PatternOrder.SetzePatternOrderWert(256, 9);
  }
  box.ItemIndex = 255;
  Press(CPAL::ksInsert);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(255), 255);
  // Before the insert, entries 0 to 2 are 0, 254 and 239. Afterwards they are 255, 0 and 254: the
  // new entry is an end marker and the rest has moved down by one.
  box.ItemIndex = 0;
  Press(CPAL::ksInsert);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 255);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(2), 254);
  EXPECT_EQ(t.PatternOrder.Entries[256], 9) << "entry 256 is untouched";
  // Delete pulls the entries up again and so undoes the insert at the front of the list.
  Press(CPAL::ksDelete);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 254);

  // Locked: entries, structure and the restart position refuse; names do not.
  Press(CPAL::ksF1 + 10, Alt);
  EXPECT_EQ(Globals::FlashText, "Order list locked");
  Type("12");
  Press(CPAL::ksInsert);
  Type("r");
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 254);
  EXPECT_EQ(t.RestartPosition, 0);
  EXPECT_EQ(Globals::FlashText, LockedMessage);
  box.ItemIndex = 0;
  // Columns 0 and 1 are the two digits, so column 2 is the first character of the name. The name
  // belongs to the pattern in the entry, here pattern 0, and not to the order position.
  box.CursorColumn = 2;
  Type("Intro");
  EXPECT_EQ(t.Patterns[0]->Name, "Intro");
  Press(CPAL::ksF1 + 10, Alt);
  EXPECT_FALSE(OrderListLocked);
}

// The drum channel count of 3 gives drum mode something to edit. Both modes share a single
// RestartPosition, while the order entries go to separate lists.
TEST_F(PageOrderEditorTest, DrumModeEditsTheDrumOrderListAndTheOneRestartPosition) {
  TEngineTrack& t = Song(2, {{0, 4}}, {0}, 3);
  EXPECT_FALSE(Press(CPAL::ksF1 + 10)) << "the mode switch leaves the key to the shell";
  EXPECT_TRUE(PageOrderEditorEditDrum);
  PageOrderEditorOrderListBox->ItemIndex = 4;
  Type("r");
  EXPECT_EQ(t.RestartPosition, 4);
  PageOrderEditorOrderListBox->ItemIndex = 0;
  Type("07");
  // The 7 must arrive in the second list, with the main list still at 0. This tells the two lists
  // apart after the same keystrokes.
  EXPECT_EQ(t.SecondPatternOrder.HolePatternOrderWert(0), 7);
  EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(0), 0);
  // Typing two digits moved the cursor on by one entry, so it is set back to name the pattern just
  // entered.
  PageOrderEditorOrderListBox->ItemIndex = 0;
  PageOrderEditorOrderListBox->CursorColumn = 2;
  Type("Kick");
  EXPECT_EQ(t.DrumPatternNames[7], "Kick");
  EXPECT_EQ(CurrentChannelCount(), 3);
  // Each mode keeps its own channel cursor.
  PageOrderEditorChannelListBox->ItemIndex = 2;
  Press(CPAL::ksF1 + 10);
  EXPECT_EQ(PageOrderEditorChannelListBox->ItemIndex, 0);
  Press(CPAL::ksF1 + 10);
  EXPECT_EQ(PageOrderEditorChannelListBox->ItemIndex, 2);

  // Coming from another page shows order mode, with its own channel cursor.
  Globals::CurrentPage = pnPatternEditor;
  // Opening the page from elsewhere returns to order mode. Calling it while the page is already
  // current must leave the mode alone, so CurrentPage is set to another page first.
  ShowPageOrderEditor();
  EXPECT_EQ(Globals::CurrentPage, pnOrderEditor);
  EXPECT_FALSE(PageOrderEditorEditDrum);
  EXPECT_EQ(PageOrderEditorChannelListBox->ItemIndex, 0);
  ShowPageOrderEditor();
  EXPECT_FALSE(PageOrderEditorEditDrum) << "on the page itself nothing changes";
  Globals::CurrentPage = pnLoadModule;
}

TEST_F(PageOrderEditorTest, StoreAndRestoreBothOrderLists) {
  TEngineTrack& t = Song(1, {{0, 4}, {1, 4}}, {0, 1});
  // Needs HasStoredOrder to be false from SetUp: restoring without a stored copy gives just a
  // message.
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Globals::FlashText, "Nothing stored yet, Alt-Enter stores the order list");
  t.SecondPatternOrder.SetzePatternOrderWert(0, 3);
  Press(CPAL::ksReturn, Alt);
  EXPECT_EQ(Globals::FlashText, "Order list stored");
  // The second pass shows that restoring does not use up the stored copy.
  for (int pass = 0; pass < 2; ++pass) {
    {
      Globals::TAudioLockGuard lock;
      t.PatternOrder.Clear();
      t.SecondPatternOrder.Clear();
    }
    Press(CPAL::ksBackspace, Alt);
    EXPECT_EQ(t.PatternOrder.HolePatternOrderWert(1), 1) << "pass " << pass;
    EXPECT_EQ(t.SecondPatternOrder.HolePatternOrderWert(0), 3);
    EXPECT_EQ(Globals::FlashText, "Order list restored");
  }
}

// The typed name goes to the settings of the channel under the list cursor, and the name field
// repeats it.
TEST_F(PageOrderEditorTest, ChannelNamesTypedIntoTheChannelList) {
  TEngineTrack& t = Song(3, {{0, 4}}, {0});
  FocusChannels();
  PageOrderEditorChannelListBox->ItemIndex = 1;
  t.ChannelSettings[1].Name = "ABCDEFGHIJKLMNOPQRS";  // 19 characters
  // In insert mode the z pushes the text to the right and the S falls off the end; in overwrite
  // mode it would replace the A instead.
  CustomControls::EditInsertMode = true;
  Type("z");
  EXPECT_EQ(t.ChannelSettings[1].Name, "zABCDEFGHIJKLMNOPQR") << "cut to 19";
  EXPECT_EQ(PageOrderEditorChannelNameEdit->Text, t.ChannelSettings[1].Name);
  // Thirty steps are more than the name is long. The cursor has to stop at 18, the last index of
  // 19 characters.
  for (int i = 0; i < 30; ++i) Press(CPAL::ksRight);
  EXPECT_EQ(ChannelNameCursorPosition, 18);
  t.ChannelSettings[2].Name.clear();
  PageOrderEditorChannelListBox->ItemIndex = 2;
  // The cursor position is a global shared by the channels and still stands at 18 from the steps
  // above.
  ChannelNameCursorPosition = 0;
  Type("Bass  ");
  EXPECT_EQ(t.ChannelSettings[2].Name, "Bass") << "trailing blanks are not stored";
  // The stored name is "Bass", but the cursor stands at 6 behind the two typed blanks. The first
  // two presses merely bring it back to 4, and the third removes the last s.
  Press(CPAL::ksBackspace);
  Press(CPAL::ksBackspace);
  Press(CPAL::ksBackspace);
  EXPECT_EQ(t.ChannelSettings[2].Name, "Bas");
}

TEST_F(PageOrderEditorTest, FieldsWriteSettingsAndTheVoice) {
  TEngineTrack& t = Song(2, {{0, 4}}, {0});
  PageOrderEditorChannelListBox->ItemIndex = 1;
  // Lets the page take up channel 1 before a field changes. The controls are set by hand here, so
  // each needs its callback called as well.
  PageOrderEditorOnProc(PageOrderEditorChannelListBox);
  PageOrderEditorChannelVolumeThumbbar->Value = 20;
  PageOrderEditorOnProc(PageOrderEditorChannelVolumeThumbbar);
  PageOrderEditorChannelMutedToggle->Checked = true;
  PageOrderEditorOnProc(PageOrderEditorChannelMutedToggle);
  EXPECT_EQ(t.ChannelSettings[1].Volume, 20u);
  // A field has to write twice: to ChannelSettings, which belong to the song, and to the
  // TrackChannels entry which is sounding.
  EXPECT_EQ(t.TrackChannels[1]->ChannelVolume, 20.0f);
  EXPECT_TRUE(t.ChannelSettings[1].Mute);
  EXPECT_TRUE(t.TrackChannels[1]->Muted);
  EXPECT_FALSE(t.ChannelSettings[0].Mute);
}

// Random keys over both lists and the channel list keep every entry a song pattern or a marker
// and every cursor and name within its bounds.
TEST_F(PageOrderEditorTest, RandomKeysKeepTheListsValid) {
  // Two drum channels are included because the random F11 presses switch to drum mode, where the
  // same keys edit the second list.
  TEngineTrack& t = Song(4, {{0, 4}, {1, 4}}, {0, 1, 0}, 2);
  const std::vector<std::pair<uint32_t, uint32_t>> keys{
      {'0', '0'}, {'7', '7'}, {'e', 'E'}, {'f', 'F'}, {'n', 'N'}, {'r', 'r'}, {'x', 'x'}, {CPAL::ksSpace, ' '},
      {CPAL::ksUp, 0}, {CPAL::ksDown, 0}, {CPAL::ksLeft, 0}, {CPAL::ksRight, 0}, {CPAL::ksHome, 0},
      {CPAL::ksEnd, 0}, {CPAL::ksPageDown, 0}, {CPAL::ksInsert, 0}, {CPAL::ksDelete, 0},
      {CPAL::ksBackspace, 8}, {CPAL::ksKeypadPlus, 0}, {CPAL::ksKeypadMinus, 0}, {CPAL::ksTab, 9},
  };
  // A fixed seed makes every run press the same keys, so the step number in a failure is enough to
  // find it again.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t N) {
    // The multiplication is meant to wrap at 32 bits. The result is taken from the upper half,
    // because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % N;
  };
  // Values from 240 to 253 are neither song patterns nor markers and must not get into either list
  // by any key sequence.
  const auto admitted = [](uint16_t v) { return v < 240 || v == 254 || v == 255; };
  for (int step = 0; step < 3000; ++step) {
    // Roughly fifteen mode switches fall into the 3000 steps, enough to leave long stretches of
    // editing in each mode.
    if (next(200) == 0) Press(CPAL::ksF1 + 10);
    const auto& [sym, ch] = keys[next(uint32_t(keys.size()))];
    Press(sym, next(8) == 0 ? uint32_t(CPAL::kmLeftShift) : 0, ch);
    const TCustomOrderListBox& box = *PageOrderEditorOrderListBox;
    // The cursors are checked after every key, since a later key could bring one back into range.
    // The list contents are checked once at the end.
    ASSERT_TRUE(box.ItemIndex >= 0 && box.ItemIndex <= 255) << step;
    ASSERT_TRUE(box.CursorColumn >= 0 && box.CursorColumn <= 14) << step;
    ASSERT_TRUE(ChannelNameCursorPosition >= 0 && ChannelNameCursorPosition < ChannelNameLength) << step;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(admitted(t.PatternOrder.HolePatternOrderWert(uint16_t(i)))) << i;
    EXPECT_TRUE(admitted(t.SecondPatternOrder.HolePatternOrderWert(uint16_t(i)))) << i;
  }
  for (const TEngineChannelSettings& c : t.ChannelSettings) {
    EXPECT_LE(c.Name.size(), size_t(ChannelNameLength));
    EXPECT_TRUE(c.Name.empty() || c.Name.back() != ' ');
  }
}

// Ctrl-F7 while stopped sets NextOrder and leaves pattern play mode, but does not start the song.
// While it plays, the order goes to QueuedOrder instead.
TEST_F(PageOrderEditorTest, PlayOrderNextPreparesWithoutStarting) {
  TEngineTrack& t = Song(1, {{0, 4}, {1, 4}}, {0, 1});
  Globals::EditorPosition.Order = 1;
  Globals::EditorPosition.Pattern = 1;
  t.PatternPlayMode = true;
  EXPECT_TRUE(Press(CPAL::ksF1 + 6, Ctrl));
  EXPECT_FALSE(t.Playing);
  EXPECT_EQ(t.NextOrder, 1);
  EXPECT_FALSE(t.PatternPlayMode);
  EXPECT_EQ(Globals::FlashText, "Playing order 01 next");
  {
    Globals::TAudioLockGuard lock;
    // Set directly, so that the playing branch of the key can be tested without running the
    // player.
    t.Playing = true;
  }
  Globals::EditorPosition.Order = 0;
  Press(CPAL::ksF1 + 6, Ctrl);
  EXPECT_EQ(t.QueuedOrder, 0);
}

// The page drawn by the CPU device on the standard 80 x 50 screen.
class PageOrderEditorScreenTest : public kavotest::ToolkitScreen {
protected:
  // The lock flag is not reset in this fixture, so a test which sets it has to clear it itself.
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    InitPageOrderEditor();
  }
  void TearDown() override {
    DonePageOrderEditor();
    Globals::Track = std::move(SavedTrack);
    ToolkitScreen::TearDown();
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageOrderEditorScreenTest, DrawsTheOrderListAndTheChannelSettings) {
  // Entry 3 is the skip marker 254 and the list ends after entry 4, so the picture holds a named
  // pattern, a marker and an unused entry.
  Globals::Track = MakeSong(6, {{0, 64}, {1, 64}, {2, 64}}, {0, 1, 2, 254, 1});
  TEngineTrack& t = *Globals::Track;
  t.Patterns[1]->Name = "Verse";
  t.ChannelSettings[0].Name = "Drums";
  t.ChannelSettings[1].Name = "Bass";
  t.ChannelSettings[1].Panning = 64;
  t.RestartPosition = 1;
  Globals::EditorPosition.Order = 1;
  ReinitPageOrderEditor();
  // Set again after the page was reinitialised, so that drawing starts from order 1 whatever that
  // call did to the position.
  Globals::EditorPosition.Order = 1;
  PageOrderEditorChannelListBox->ItemIndex = 1;
  // Loads channel 1 into the fields. The checks below expect its name and panning there, while the
  // list beside them starts with channel 0.
  PageOrderEditorOnProc(PageOrderEditorChannelListBox);
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageOrderEditor();
  });
  const std::string path = kavotest::TestOutputPath("PageOrderEditor.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Order List and Channel Settings (F11)");
  // Order list at (2, 12): entry e on row 13 + e; the cursor follows the editing position.
  EXPECT_EQ(Text(2, 14, 2), "01");
  ExpectCell(3 + 2, 14, {'0', 0, 3}, "cursor digit");
  ExpectCell(4 + 2, 14, {'1', 4, 0}, "restart entry");
  EXPECT_EQ(Text(8, 14, 5), "Verse");
  EXPECT_EQ(Text(8, 16, 11), "Skip Marker");
  // Row 18 is entry 5, the first one behind the given orders, and it shows dashes instead of a
  // number.
  EXPECT_EQ(Text(5, 18, 2), "--");
  // The settings title centred in the 55 cells from column 23: offset 19.
  EXPECT_EQ(Text(42, 14, 16), "Channel Settings");
  ExpectCell(42, 14, {'C', 3, 2});
  // Channel numbers left of the channel frame, the cursor channel in 3.
  ExpectCell(24, 18, {'0', 0, 2});
  ExpectCell(25, 19, {'1', 3, 2});
  EXPECT_EQ(Text(27, 18, 5), "Drums");
  EXPECT_EQ(Text(52, 18, 4), "Name");
  EXPECT_EQ(Text(57, 18, 4), "Bass");
  EXPECT_EQ(Text(49, 21, 7), "Panning");
  EXPECT_EQ(Text(74, 21, 3), " 64");
  EXPECT_EQ(Text(57, 30, 4), "none") << "FM voice 0";
  // The drum instrument fields stay hidden in order mode; no hint with channels listed.
  EXPECT_EQ(Text(56, 32, 10), std::string(10, '\0'));
  // Heights follow the 50-row screen: order list 37 rows, frame bottom on row 48.
  EXPECT_EQ(PageOrderEditorOrderListBox->Height, 37);
  ExpectCell(4, 48, {151, 1, 2}, "order list frame corner (style 17: light 1, dark 3)");
}

TEST_F(PageOrderEditorScreenTest, DrumModeWithoutDrumChannelsShowsTheHint) {
  Globals::Track = MakeSong(4, {{0, 64}}, {0});
  Globals::EditorPosition.Order = 0;
  ReinitPageOrderEditor();
  // Locked before F11 is pressed: the lock protects the list but must not stop the mode switch,
  // and the page title has to report it.
  OrderListLocked = true;
  CPAL::TKeySym f11;
  f11.Pressed = true;
  f11.Sym = CPAL::ksF1 + 10;
  PageOrderEditorHandleKeyPress(&f11);
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageOrderEditor();
  });
  // Put back before the checks, as the fixture does not do it. The title and the picture are
  // already made and no longer depend on these flags.
  OrderListLocked = false;
  PageOrderEditorEditDrum = false;
  EXPECT_EQ(Globals::ActivePage, "Drum Order List and Drum Channel Settings (F11) - LOCKED");
  // "Drum Channel Settings" centred in 55 cells from column 23: offset 17.
  EXPECT_EQ(Text(40, 14, 21), "Drum Channel Settings");
  EXPECT_EQ(Text(48, 38, 21), "No drum channels yet.");
  EXPECT_EQ(Text(48, 39, 27), "The number is set with F12.");
  EXPECT_EQ(Text(56, 32, 10), std::string(10, '\0')) << "no instrument field without drum channels";
  EXPECT_EQ(Text(24, 18, 2), std::string(2, '\0')) << "no channel numbers";
}

}  // namespace

}  // namespace pageOrderEditorTestUnit
