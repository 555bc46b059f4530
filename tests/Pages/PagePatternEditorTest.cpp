// The pattern editor page and the drum editor's face: the page's drum-mode keys (drum pattern and
// order stepping with their wraps and limits, tracing), the shared editor position around events,
// the information line and its cut, the editors' sizes; the drum grid and detail views read back
// cell by cell, the drum keys (notes, note-off, octave and nibble typing) and the drum mouse.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Internal/Controls/CustomDrumPatternEditor.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Internal/State/Globals.h"
#include "Pages/PagePatternEditor.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pagePatternEditorTestUnit {

namespace {

using namespace kavotest;
using namespace PagePatternEditor;

// Packs one drum cell into the word that SetCell takes. The parameters follow the cell's own field
// order, note, tick, panning, volume, while the detail view shows volume before panning:
// DrumWord(62, 5, 0x20, 0x30) reads "C#5 30 20 5" there. Left out, the tick is 0 and panning and
// volume are 255.
uint32_t DrumWord(uint8_t Note, uint8_t Tick = 0, uint8_t Panning = 255, uint8_t Volume = 255) {
  return TEngineDrumPatternCell{Note, Tick, Panning, Volume}.Word();
}

// Gives each test a page built on a small song, with the program's own song and sound moved aside
// and put back afterwards. The sound put in their place watches the song, so that a test also
// fails when the page changes the song without the audio lock.
class PagePatternEditorTest : public ToolkitInput {
protected:
  // The order matters: the sound must exist before it can watch the song, and song, shared
  // position and settings must stand before the page is built on them.
  void SetUp() override {
    ToolkitInput::SetUp();
    SavedSound = std::move(Globals::Sound);
    auto sound = std::make_unique<TLockWatchSound>();
    // The plain pointer is taken before the ownership moves into Globals::Sound, because the
    // fixture still needs the watching type's own methods. It is good until TearDown puts the
    // saved sound back.
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    SavedTrack = std::move(Globals::Track);
    // Four channels; patterns 0, 1 and 3 exist with 32, 64 and 16 rows, and pattern 2 is left out.
    // Order entry 2 is the end marker and entry 3 lies behind it, so that stepping through the
    // order list meets a normal entry, the marker and a pattern after it.
    Globals::Track = MakeSong(4, {{0, 32}, {1, 64}, {3, 16}}, {0, 1, PatternOrderEnd, 3}, 4);
    Sound->Watch(Globals::Track.get());
    // These globals outlive a test, so each one that the tests compare against starts from a known
    // value here: position zero, octave 4, nothing playing.
    Globals::EditorPosition = {};
    Globals::EditorPosition.Octave = 4;
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::ContinuonsPatternView = Globals::CentraliseCursor = false;
    Globals::CurrentPage = pnPatternEditor;
    InitPagePatternEditor();
    // The drum clipboard is not part of the page object, so a new page alone would not empty it.
    DrumClipboard = {};
  }
  // Undoes SetUp backwards. The page goes first, while the song it shows still exists, and the
  // lock check runs before the watched song is replaced.
  void TearDown() override {
    DonePagePatternEditor();
    // One last check before the count is read, so that a change made near the end of the test is
    // counted as well.
    Sound->CheckUnlockedChanges();
    EXPECT_EQ(Sound->UnlockedChanges, 0) << "the song was changed without the audio lock";
    Globals::Track = std::move(SavedTrack);
    Globals::Sound = std::move(SavedSound);
    ToolkitInput::TearDown();
  }
  // Hands a single key press straight to the page's handler and returns the handler's answer. The
  // shell and the key layer are passed by and no release follows, so the caller gives the
  // modifiers as the key record holds them (CPAL::kmLeftCtrl and the like).
  bool PageKey(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = Sym;
    k.Modifiers = Mods;
    k.Unicode = Unicode;
    return PagePatternEditorHandleKeyPress(&k);
  }
  void DrawPage() {
    Frame([] { DrawPagePatternEditor(); });
  }
  // The pointer goes to the page, as the program's frame hands it on.
  void MousePosition(int32_t X, int32_t Y) override {
    // The position is kept because a button event comes without one; MouseButton sends it along.
    MX = X;
    MY = Y;
    // A movement is passed on with the button still held, or 0, which is how the page can tell a
    // drag from a plain move.
    PagePatternEditorHandleMouse(X, Y, Held);
  }
  void MouseButton(int32_t Button) override {
    // Codes 1 to 3 are presses and -1 to -3 the matching releases: 1 sets Held to 1, -1 sets it
    // back to 0. Other codes leave Held alone, so turning the wheel does not end a drag.
    if (Button >= 1 && Button <= 3) Held = Button;
    if (Button < 0 && Button >= -3) Held = 0;
    // The page gets the raw code here, the negative ones included, not the state in Held.
    PagePatternEditorHandleMouse(MX, MY, Button);
  }
  // Looks the editor up at each call, as Song() does with the song, so neither goes stale when a
  // test builds the page or the song anew.
  TCustomDrumPatternEditor& Drum() { return *PagePatternEditorDrumPatternEditor; }
  TEngineTrack& Song() { return *Globals::Track; }

  // Not owned: the object belongs to Globals::Sound while a test runs.
  TLockWatchSound* Sound = nullptr;
  std::unique_ptr<TEngineSound> SavedSound;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

constexpr uint32_t F2 = CPAL::ksF1 + 1;

}  // namespace

// The mode and the focus have to change together, since the focused control is the one that should
// receive the keys of the mode on show.
TEST_F(PagePatternEditorTest, F2OnThePageSwitchesModeAndFocus) {
  EXPECT_FALSE(PagePatternEditorDrumMode);
  EXPECT_TRUE(PageKey(F2));
  EXPECT_TRUE(PagePatternEditorDrumMode);
  EXPECT_EQ(PagePatternEditorControlList->FocusedControl, PagePatternEditorDrumPatternEditor);
  EXPECT_TRUE(PageKey(F2));
  EXPECT_FALSE(PagePatternEditorDrumMode);
  EXPECT_EQ(PagePatternEditorControlList->FocusedControl, PagePatternEditorPatternEditor);
  PageKey(F2, CPAL::kmLeftCtrl);  // the editor's own key (the pattern length), not the switch
  EXPECT_FALSE(PagePatternEditorDrumMode);
}

TEST_F(PagePatternEditorTest, DrumPatternsWrapAndOrderSteppingStopsAtItsLimits) {
  PagePatternEditorToggleDrumMode();
  // The second order list holds the drum patterns. Entry 0 is the current order position, so the
  // update must bring up drum pattern 7 as long as none has been picked by hand.
  Song().SecondPatternOrder.SetzePatternOrderWert(0, 7);
  PagePatternEditorUpdateDrumPattern();
  EXPECT_EQ(Drum().DrumPattern, 7) << "the drum order list's entry";
  struct Step {
    uint32_t Sym;
    int32_t Picked;
  } steps[] = {{CPAL::ksKeypadPlus, 8}, {CPAL::ksKeypadMinus, 7}};
  // Starts from 7, which came from the order list: plus picks 8 and minus goes back to 7. After
  // each step the picked number and the editor's pattern must agree.
  for (const Step& s : steps) {
    EXPECT_TRUE(PageKey(s.Sym));
    EXPECT_EQ(PagePatternEditorDrumPatternPicked, s.Picked);
    EXPECT_EQ(Drum().DrumPattern, s.Picked);
  }
  // Sets the picked pattern directly, to get to the wrap without stepping there. The numbers run
  // from 0 to 240, so one below 0 is 240 and one above 240 is 0.
  PagePatternEditorDrumPatternPicked = 0;
  PageKey(CPAL::ksKeypadMinus);
  EXPECT_EQ(Drum().DrumPattern, 240) << "below 0 wraps to 240";
  PageKey(CPAL::ksKeypadPlus);
  EXPECT_EQ(Drum().DrumPattern, 0) << "above 240 wraps to 0";

  // Ctrl-keypad: the order position, the pattern from the order list, following the drum list.
  PageKey(CPAL::ksKeypadMinus, CPAL::kmLeftCtrl);
  // The Ctrl step leaves the order position where it is at the lower end, unlike the plain keypad
  // keys, which wrap.
  EXPECT_EQ(Globals::EditorPosition.Order, 0) << "no step below 0";
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 1);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 1);
  // -1 stands for no drum pattern picked by hand. An order step resets to it, so that the drum
  // order list decides again.
  EXPECT_EQ(PagePatternEditorDrumPatternPicked, -1);
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  // Order 2 holds the end marker, which is no pattern number. In drum mode it is shown as pattern
  // 0; in pattern mode the same step leaves the pattern as it was, as the rows of the key table
  // below expect.
  EXPECT_EQ(Globals::EditorPosition.Pattern, 0) << "the end marker shows pattern 0";
  EXPECT_EQ(Drum().DrumPattern, 0) << "and drum pattern 0";
  // Jumps to the last order position, since walking there would take 255 more presses.
  Globals::EditorPosition.Order = 256;
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 256) << "no step above 256";
  EXPECT_EQ(Globals::EditorPosition.Pattern, 0);
}

// The same switch is reached in two ways: in pattern mode the key goes to the editor, in drum mode
// the page handles it, flashes a message and reports the key as used.
TEST_F(PagePatternEditorTest, ScrollLockFlipsTracingInTheEditorAndOnTheDrumPage) {
  EXPECT_FALSE(PagePatternEditorPatternEditor->PlaybackTracing);
  // The answer is not checked here because the editor's tracing key changes the state and still
  // reports false; the key table below holds that down.
  PageKey(CPAL::ksScrollLock);
  EXPECT_TRUE(PagePatternEditorPatternEditor->PlaybackTracing) << "in pattern mode the editor's own key";
  PagePatternEditorToggleDrumMode();
  EXPECT_TRUE(PageKey(CPAL::ksScrollLock));
  // Both modes share one flag, the pattern editor's. Tracing switched on in pattern mode is
  // therefore switched off by the first press in drum mode.
  EXPECT_FALSE(PagePatternEditorPatternEditor->PlaybackTracing);
  EXPECT_EQ(Globals::FlashText, "Playback tracing disabled");
  EXPECT_TRUE(PageKey(F2, CPAL::kmLeftCtrl | CPAL::kmLeftShift));
  EXPECT_TRUE(PagePatternEditorPatternEditor->PlaybackTracing);
  EXPECT_EQ(Globals::FlashText, "Playback tracing enabled");
}

TEST_F(PagePatternEditorTest, TheSharedPositionMovesTheEditorAndFollowsIt) {
  Globals::EditorPosition.Pattern = 1;
  Globals::EditorPosition.Row = 10;
  PageKey(CPAL::ksF1 + 14);  // a key nobody takes still carries the position both ways
  EXPECT_EQ(PagePatternEditorPatternEditor->Pattern, 1);
  EXPECT_EQ(PagePatternEditorPatternEditor->Row, 10);
  DrawPage();
  const int32_t firstCell = 4, firstRow = 15;
  Click(PX(firstCell), PY(firstRow + 3));  // row TopRow + 3
  // The expectation is written against TopRow instead of a fixed row, because drawing with the
  // cursor on row 10 may have scrolled the view.
  EXPECT_EQ(Globals::EditorPosition.Row, PagePatternEditorPatternEditor->TopRow + 3);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 1);
}

TEST_F(PagePatternEditorTest, InformationLineSizesAndFollowingPlayback) {
  // The blanks on both sides must not reach the screen: the line shows "Chorus" alone.
  Song().Patterns[1]->Name = "  Chorus ";
  Globals::EditorPosition.Pattern = 1;
  DrawPage();
  EXPECT_EQ(PagePatternEditorPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorPatternEditor->Height, 35);
  EXPECT_EQ(Globals::ActivePage, PatternModeTitle);
  // "Pattern 01: Chorus" (18 characters) ends in column 78.
  EXPECT_EQ(Text(79 - 18, 12, 18), "Pattern 01: Chorus");
  // Column 61 is 79 - 18, the text's first character; its colours stand for the whole line.
  EXPECT_EQ(Cell(79 - 18, 12).Fg, 3);
  EXPECT_EQ(Cell(79 - 18, 12).Bg, 2);

  // With a template mode on, a second text appears at the left end of the same line, starting in
  // column 2.
  PagePatternEditorPatternEditor->TemplateMode = 4;
  DrawPage();
  EXPECT_EQ(Text(2, 12, 20), "Template, Notes only");

  // A line longer than the screen starts in column 2 and is cut at column 77.
  Frame([] { DrawInfoLineRight(std::string(100, 'x')); });
  // 77 of the 100 characters are shown, in columns 2 to 78. Column 78 is also where the short line
  // above ends, and column 79 must stay free of the text.
  EXPECT_EQ(Text(2, 12, 77), std::string(77, 'x'));
  EXPECT_NE(Cell(79, 12).Glyph, 'x');

  // Following playback with tracing on. The main loop's pass puts the editor and the shared
  // position on the playing row before the frame is drawn, so that the header (drawn before the
  // page) shows the row the page shows in the same frame, not one frame later.
  PagePatternEditorPatternEditor->PlaybackTracing = true;
  // Two places tell that a song plays: the song's own flag, and the playing position in
  // SubTrackInfo, from which the editor takes pattern and row. Both are set by hand because no
  // audio runs in the test.
  Song().Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Order = 3;
  Globals::SubTrackInfo.Pattern = 3;
  Globals::SubTrackInfo.Row = 4;
  Globals::CurrentPage = pnPatternEditor;
  // Called without drawing, so the checks that follow show that this pass alone moves the shared
  // position and the editor.
  UpdatePagePatternEditor();
  EXPECT_EQ(Globals::EditorPosition.Pattern, 3);
  EXPECT_EQ(Globals::EditorPosition.Row, 4);
  EXPECT_EQ(PagePatternEditorPatternEditor->Row, 4);
  // The playing row moves on and this time only the page is drawn, which must follow it just the
  // same.
  Globals::SubTrackInfo.Row = 5;
  DrawPage();
  EXPECT_EQ(Globals::EditorPosition.Pattern, 3);
  EXPECT_EQ(Globals::EditorPosition.Row, 5);

  PagePatternEditorToggleDrumMode();
  {
    // Names and order entries belong to the song, so they are changed under the audio lock; the
    // guard's block ends before the page is drawn.
    Globals::TAudioLockGuard lock;
    Song().DrumPatternNames[0] = "   ";
    // Order 3 is the playing position. Its drum entry is set to 0 so that the drum pattern with
    // the blank name is the one shown.
    Song().SecondPatternOrder.SetzePatternOrderWert(3, 0);
  }
  DrawPage();
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Height, 33);
  EXPECT_EQ(Globals::ActivePage, DrumModeTitle);
  // 5 is the playing row set above; no key or click has moved the drum cursor.
  EXPECT_EQ(Drum().Step, 5) << "the drum cursor follows the playing row";
  // 37 characters, so the text starts in column 42 and again ends in column 78. A name made of
  // blanks counts as none, and so no colon follows the number.
  const std::string line = "Order 03, pattern 03, drum pattern 00";
  EXPECT_EQ(Text(79 - int(line.size()), 12, int(line.size())), line) << "a blank name adds nothing";
}

TEST_F(PagePatternEditorTest, DrumGridShowsNotesSpecialNotesAndTheCursor) {
  PagePatternEditorToggleDrumMode();
  // Pattern 0 has 32 rows, and the drum grid takes its number of steps from the pattern at the
  // shared position.
  Globals::EditorPosition.Pattern = 0;  // 32 steps
  PagePatternEditorUpdateDrumPattern();
  Song().DrumChannelSettings[1].Name = "Snare";
  Song().DrumChannelSettings[2].Mute = true;
  Drum().SetCell(0, 0, DrumWord(49));
  // 255 is a note off, which the grid draws with a sign of its own instead of the X of a played
  // note.
  Drum().SetCell(0, 1, DrumWord(255));
  Drum().Channel = 1;
  Drum().Step = 2;
  DrawPage();
  const int32_t left = 1, top = 16, steps = left + 13;
  EXPECT_EQ(Text(steps, top, 2), "00") << "the step ruler";
  // Two digits, a blank and the name filled up to eight characters.
  EXPECT_EQ(Text(left, top + 2, 11), "01 Snare   ");
  // Three colours for the channel names: 1 where the cursor is, 3 for the others, 0 for a muted
  // one.
  EXPECT_EQ(Cell(left, top + 2).Fg, 1) << "the cursor's channel";
  EXPECT_EQ(Cell(left, top + 1).Fg, 3);
  EXPECT_EQ(Cell(left, top + 3).Fg, 0) << "a muted channel";
  // Step 0 falls on a major highlight and step 4, checked below, on a minor one, so the background
  // differs even between cells with nothing special in them.
  ExpectCell(steps, top + 1, {'X', 6, 14}, "a note on a major highlight");
  ExpectCell(steps + 1, top + 1, {205, 2, 0}, "a note off");
  ExpectCell(steps + 4, top + 1, {'.', 1, 15}, "empty on a minor highlight");
  // Channel 1, step 2: the cursor set before drawing. The cell is empty, so its dot stays and just
  // the colours change.
  ExpectCell(steps + 2, top + 2, {'.', 0, 3}, "the cursor");
  // The lane: volume of channel 1 at height 8.
  Drum().SwitchAutomation(1);
  Drum().SetAutomationValue(2, 255);
  DrawPage();
  const int32_t laneTop = top + 33 - 8 - 2;
  // Name and channel; the lane's area starts under the channel's last digit.
  EXPECT_EQ(Text(left, laneTop, 13), "Volume      0");
  // The topmost line of the lane is checked; it can hold the solid block only if the column is
  // filled from the bottom up to there.
  EXPECT_EQ(Cell(steps + 2, laneTop).Glyph, 219) << "255 fills the whole column";
}

// In this view the steps run downwards and the channels across, the other way round from the grid.
TEST_F(PagePatternEditorTest, DrumDetailShowsFieldsAndTheCursorDigit) {
  PagePatternEditorToggleDrumMode();
  PagePatternEditorDrumTabProc(PagePatternEditorDrumDetailButton);
  EXPECT_EQ(Drum().ViewMode, cdpevmDetail);
  PagePatternEditorUpdateDrumPattern();
  Drum().SetCell(1, 3, DrumWord(62, 5, 0x20, 0x30));
  Drum().Channel = 1;
  Drum().Step = 3;
  Drum().Field = 1;
  Drum().Digit = 1;
  DrawPage();
  // Three columns for the step number and 12 for each channel, so channel 1 starts in column 16.
  // Step s is on line top + 1 + s, which puts step 3 on top + 4.
  const int32_t left = 1, top = 16, x = left + 3 + 12;
  // Note 62 is C#5, because 62 - 1 = 5 * 12 + 1. Volume 0x30, panning 0x20 and tick 5 follow, the
  // tick with a single digit.
  EXPECT_EQ(Text(x, top + 4, 11), "C#5 30 20 5");
  // Channel 0 in the same row was not written: an empty cell shows dots in each field.
  EXPECT_EQ(Text(x - 12, top + 4, 11), "... .. .. .");
  EXPECT_EQ(Text(x, top, 2), "01");
  EXPECT_EQ(Text(left, top + 4, 2), "03");
  // Field 1 is the volume, in columns x + 4 and x + 5. Digit 1 is its second character, so the 0
  // carries the cursor's colours while the 3 beside it has those of the cursor row.
  ExpectCell(x + 5, top + 4, {'0', 3, 4}, "the cursor digit");
  ExpectCell(x + 4, top + 4, {'3', 6, 1}, "the cursor row");
  // The last of the channel's 12 columns holds the line that divides it from the next.
  EXPECT_EQ(Cell(x + 11, top + 4).Glyph, 168);
}

TEST_F(PagePatternEditorTest, DrumKeysTypeNotesOctavesAndNibbles) {
  PagePatternEditorToggleDrumMode();
  PagePatternEditorUpdateDrumPattern();
  auto& drum = Drum();
  // Reads and unpacks the cell at each call, so it shows what the last key left there.
  const auto at = [&](int32_t Channel, int32_t Step) { return TEngineDrumPatternCell::FromWord(drum.GetCell(Channel, Step)); };
  // Grid: "q" names a semitone and octave offset of the note keyboard; the cell gets the default volume.
  int32_t semitone = 0, octave = 4;
  // The octave goes in as the base and comes back as the key's own. Should the lookup fail, the
  // expected note below would mean nothing, and therefore this check ends the test.
  ASSERT_TRUE(EngineFunctions::Char2Note('Q', semitone, octave));
  // Note numbers start at 1, as 0 is an empty cell; C of octave 0 is 1, C of octave 5 is 61.
  const int32_t note = octave * 12 + semitone + 1;
  drum.Step = 0;
  PageKey('q', 0, 'q');
  EXPECT_EQ(int(at(0, 0).Note), note);
  EXPECT_EQ(int(at(0, 0).Volume), drum.DefaultVolume);
  EXPECT_EQ(drum.Step, 1) << "the cursor moves on by the edit step";
  EXPECT_EQ(drum.LastNote, note);
  PageKey('1', 0, '1');
  EXPECT_EQ(int(at(0, 1).Note), 254) << "1 cuts";
  // A cut is not a note to repeat: LastNote keeps the played one, which a later click into the
  // grid would set.
  EXPECT_EQ(drum.LastNote, note);

  // Detail: octave digit and nibbles.
  PagePatternEditorDrumTabProc(PagePatternEditorDrumDetailButton);
  // 39 is D-3: 39 - 1 = 3 * 12 + 2, and the semitone 2 is D.
  drum.SetCell(0, 4, DrumWord(3 * 12 + 3));  // D-3
  // Digit 1 of the note field is the octave. A number typed there changes the octave and keeps the
  // semitone, giving 7 * 12 + 3 = 87.
  drum.Step = 4, drum.Field = 0, drum.Digit = 1;
  PageKey('7', 0, '7');
  EXPECT_EQ(int(at(0, 4).Note), 7 * 12 + 3) << "D-7";
  drum.SetCell(0, 6, DrumWord(5 * 12 + 12));  // B-5
  // Only the step is set anew: typing the octave leaves field and digit where they were, so the 9
  // lands on an octave digit again.
  drum.Step = 6;
  PageKey('9', 0, '9');
  // B-9 is 9 * 12 + 12 = 120, the highest note, so the top octave has room for the last semitone
  // as well.
  EXPECT_EQ(int(at(0, 6).Note), 120);
  drum.Step = 8, drum.Field = 1, drum.Digit = 0;
  PageKey('3', 0, '3');
  // The cell was empty; the first digit goes into the high half and the low half is 0, not the 0xF
  // of the default 255.
  EXPECT_EQ(int(at(0, 8).Volume), 0x30);
  EXPECT_EQ(drum.Digit, 1);
  PageKey('2', 0, '2');
  EXPECT_EQ(int(at(0, 8).Volume), 0x32);
  // With the second digit the value is complete and the cursor goes down a step.
  EXPECT_EQ(drum.Step, 9);
  // The tick has one hexadecimal digit, so c alone gives 12.
  drum.Field = 3, drum.Digit = 0;
  PageKey('c', 0, 'c');
  EXPECT_EQ(int(at(0, 9).Tick), 12);

  // Cursor walk across fields and channels.
  drum.Channel = 3, drum.Field = 3, drum.Digit = 0;
  PageKey(CPAL::ksRight);
  EXPECT_EQ(drum.Channel, 3) << "no channel after the last";
  drum.Channel = 0, drum.Field = 0, drum.Digit = 0;
  PageKey(CPAL::ksLeft);
  EXPECT_EQ(drum.Channel, 0);
  // Field and digit are still 0 after the press before, which could not move left. From the start
  // of channel 1 the cursor therefore goes to the last field of channel 0.
  drum.Channel = 1;
  PageKey(CPAL::ksLeft);
  EXPECT_EQ(drum.Channel, 0);
  EXPECT_EQ(drum.Field, 3);
}

TEST_F(PagePatternEditorTest, DrumMouseSelectsFieldsPaintsTheLaneAndWheels) {
  PagePatternEditorToggleDrumMode();
  PagePatternEditorDrumTabProc(PagePatternEditorDrumDetailButton);
  DrawPage();
  const int32_t left = 1, top = 16;
  // The first column of channel 1 on step 2's line, with the same layout sums as in the detail
  // test above.
  Click(PX(left + 3 + 12), PY(top + 1 + 2));
  EXPECT_EQ(Drum().Channel, 1);
  EXPECT_EQ(Drum().Step, 2);
  EXPECT_EQ(Drum().Field, 0);
  // Five columns on is the volume's second digit, so a click picks the digit and not just the
  // field.
  Click(PX(left + 3 + 12 + 5), PY(top + 1 + 2));
  EXPECT_EQ(Drum().Field, 1);
  EXPECT_EQ(Drum().Digit, 1);

  // The wheel moves by the edit step: one notch down goes from step 2 to 6.
  Drum().EditStep = 4;
  Wheel(PX(left + 20), PY(top + 5), -1);
  EXPECT_EQ(Drum().Step, 6);
  // With an edit step of 0 the wheel would stand still, so it moves a single step, here from 6 up
  // to 5.
  Drum().EditStep = 0;
  Wheel(PX(left + 20), PY(top + 5), 1);
  EXPECT_EQ(Drum().Step, 5);

  // Back to the grid: the lane and cell columns used below are the grid's.
  PagePatternEditorDrumTabProc(PagePatternEditorDrumGridButton);
  Drum().SwitchAutomation(1);
  DrawPage();
  // The lane's first line is 39, as in the grid test, and its last one laneTop + 7.
  const int32_t laneTop = top + 33 - 8 - 2;
  Click(PX(left + 13 + 3), PY(laneTop + 7));
  // Eight lines share the range 0 to 255, so a line is worth 32. The bottom one gives 32, and the
  // top one, where 8 * 32 would be 256, gives 255.
  EXPECT_EQ(Drum().AutomationValue(3), 32) << "the lane's bottom row";
  Click(PX(left + 13 + 4), PY(laneTop));
  EXPECT_EQ(Drum().AutomationValue(4), 255) << "its top row";
  // A click on a grid cell toggles it.
  Click(PX(left + 13 + 5), PY(top + 1 + 2));
  // In the grid the line is the channel and the column the step: top + 1 + 2 is channel 2 and left
  // + 13 + 5 is step 5. An empty cell takes LastNote when clicked.
  EXPECT_EQ(TEngineDrumPatternCell::FromWord(Drum().GetCell(2, 5)).Note, Drum().LastNote);
  EXPECT_EQ(Drum().Channel, 2);
}

TEST_F(PagePatternEditorTest, RecordTracingEndsWhenTheSongStops) {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  editor.RecordTracing = true;
  // A value in each of the two tables shows whether the end of recording clears them; places other
  // than 0 are used so that a partial clearing is more likely to be noticed.
  editor.BendHits[3] = 7;
  editor.BendValues[5] = 9;
  Song().Playing = true;
  UpdatePagePatternEditor();
  EXPECT_TRUE(editor.RecordTracing) << "still playing";
  Song().Playing = false;
  // No key or event tells the page that the song has stopped. The regular pass sees that it no
  // longer plays and ends the recording.
  UpdatePagePatternEditor();
  EXPECT_FALSE(editor.RecordTracing);
  EXPECT_EQ(editor.BendHits[3], 0);
  EXPECT_EQ(editor.BendValues[5], 0);
}

TEST_F(PagePatternEditorTest, ARefillAfterALoadForgetsUndoAndTheBlockAndChoosesTheStyle) {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  editor.NewUndoEntry();
  // Makes sure that there is something to forget; otherwise the checks after the refill would hold
  // without the refill doing anything.
  ASSERT_FALSE(editor.UndoList.empty());
  Drum().NewUndoStep();
  ASSERT_GT(Drum().UndoCount, 0);
  editor.Selection.Active = true;  // a block marked in the previous song
  editor.Marking = true;
  Drum().SelectionActive = true;
  // A style that neither song type leads to, so both results below must come from the refill.
  editor.Style = cpesTiny;
  {
    // The song's type is part of the watched song and is changed under the lock. The refill comes
    // after the guard's block has ended.
    Globals::TAudioLockGuard lock;
    Song().TrackType = ettXM;
  }
  RefillPagePatternEditor(true);
  EXPECT_TRUE(editor.UndoList.empty()) << "snapshots of the previous song are dropped";
  EXPECT_EQ(Drum().UndoCount, 0);
  EXPECT_FALSE(editor.Selection.Active) << "the block of the previous song is not marked in this one";
  EXPECT_FALSE(editor.Marking);
  EXPECT_FALSE(Drum().SelectionActive);
  // The style follows the song's type: medium for ettXM here, full for ettQXT below.
  EXPECT_EQ(editor.Style, cpesMedium);
  {
    Globals::TAudioLockGuard lock;
    Song().TrackType = ettQXT;
  }
  RefillPagePatternEditor(true);
  EXPECT_EQ(editor.Style, cpesFull);
}

// ---------------------------------------------------------------------------------------------
// Every binding of the pattern editor and of its page, pressed through the window-less shell and
// the key layer into the page's key handler, as a person types it: the modifier keys go down
// first and up last, and every key is released. Each row starts from the same page: pattern 1
// (64 rows, every cell naming its place) of a four-channel song, the cursor on row 10 of channel
// 1, note column, edit step 1, order 1, instrument 5, octave 4, nothing marked, muted or copied.
// The row's set-up may change that; what the key must then do is written as a change to the state
// read before it, from the key map's tables and the operations they name. Everything else must
// stay as it was, so a key bound to the wrong operation, or to none, fails its row.

namespace {

using TGrid = std::vector<std::vector<TEnginePatternNote>>;  // [row][channel] of pattern 1

// What a key may change, read from the page, the editor, the song and the program's settings.
struct TPatternPageState {
  bool Used = false;  // the handler's answer to the key's (last) press
  bool DrumMode = false;
  int32_t Pattern = 0, Row = 0, Order = 0, Instrument = 0, Octave = 0;  // the shared editor position
  int32_t Channel = 0, Column = 0, TopRow = 0, EditStep = 0, TemplateMode = 0, AutomationLane = 0,
          NodeInterpolation = 0, DrumPatternPicked = 0;
  TCustomPatternEditorStyle Style = cpesFull;
  TCustomPatternEditorViewMode ViewMode = cpevmNormal;
  bool Marking = false, PlaybackTracing = false, DefaultVolumes = false, FastVolumeMode = false,
       TrackViewDivisions = false, TrackViewTracking = false;
  TCustomPatternEditorSelection Selection;
  // Both 0 when the clipboard is empty; otherwise Clipboard holds width * height cells, row after
  // row.
  int32_t ClipboardWidth = 0, ClipboardHeight = 0;
  std::vector<TEnginePatternNote> Clipboard;
  TEnginePatternNote LastNote = EmptyPatternNote;
  // Only the number of undo points, not what they hold. The rows that undo or redo something show
  // that the contents are right.
  size_t UndoPoints = 0;
  std::vector<std::pair<int32_t, int32_t>> TrackViews;  // (scheme, channel) of the used slots
  std::vector<int32_t> MultiChannels, Muted, Sounding;  // channels flagged, muted, with a note to play
  bool CentraliseCursor = false, HighlightCurrentRow = false, ContinuonsPatternView = false, MIDIInRecord = false;
  int32_t MIDIInRecordStart = 0;
  bool MarkActive = false;
  int32_t MarkPattern = 0, MarkRow = 0, MarkOrder = 0;
  // Read at the pattern's true length, so a pattern that grew has more rows here.
  TGrid Cells;
  std::vector<std::pair<int32_t, int32_t>> Nodes;  // (row, value) of the automation envelope under the cursor
  // -1 while there is no envelope under the cursor, which sets it apart from an envelope of kind
  // 0.
  int32_t EnvelopeKind = -1;
  std::string Flash;
  std::vector<std::string> Opened;  // message, question and tool dialogs, in order
};

// Writes a cell as note/instrument/volume command:volume/panning/filter/effect:parameter, the
// parameter as four hexadecimal digits and the rest as decimal numbers.
std::string CellText(const TEnginePatternNote& C) {
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%d:%d/%d/%d/%d:%04X", C.Note, C.Instrument, C.VolumeCommand, C.Volume,
                C.Panning, C.Filter, C.Effect, C.EffectParameter);
  return text;
}

// Joins the items with blanks inside braces, such as "{(3,1) (5,2)}"; an empty list gives "{}".
// The text starts with the brace, so a length above 1 means that an item is already in it and a
// blank is due.
template <class T> std::string ListText(const std::vector<T>& Items, std::string (*One)(const T&)) {
  std::string text = "{";
  for (const T& item : Items) text += (text.size() > 1 ? " " : "") + One(item);
  return text + "}";
}

std::string PairText(const std::pair<int32_t, int32_t>& P) {
  return "(" + std::to_string(P.first) + "," + std::to_string(P.second) + ")";
}
// Takes a reference although a plain value would do: ListText works out T from the list and from
// the function's type alike, and that type must be a function of const T&.
std::string NumberText(const int32_t& N) { return std::to_string(N); }
std::string StringText(const std::string& S) { return "\"" + S + "\""; }

// The state as named lines, so that a row's failure names what differs.
std::map<std::string, std::string> Lines(const TPatternPageState& S) {
  // Only what is turned into a line here gets compared. A new field of the state needs a line in
  // this function and a place in the test's read function, or a change to it goes unnoticed.
  const auto flag = [](bool B) { return std::string(B ? "on" : "off"); };
  const auto n = [](int64_t N) { return std::to_string(N); };
  // The map keeps the lines sorted by name, so a failure lists them alphabetically and not in the
  // order written here.
  std::map<std::string, std::string> lines{
      {"used", flag(S.Used)},
      {"drum mode", flag(S.DrumMode)},
      {"position", "pattern " + n(S.Pattern) + " row " + n(S.Row) + " order " + n(S.Order) + " instrument " +
                       n(S.Instrument) + " octave " + n(S.Octave)},
      {"cursor", "channel " + n(S.Channel) + " column " + n(S.Column) + " top row " + n(S.TopRow)},
      {"edit step", n(S.EditStep)},
      {"template mode", n(S.TemplateMode)},
      {"automation lane", n(S.AutomationLane)},
      {"node interpolation", n(S.NodeInterpolation)},
      {"drum pattern picked", n(S.DrumPatternPicked)},
      {"style", n(S.Style)},
      {"view", n(S.ViewMode)},
      {"switches", "marking " + flag(S.Marking) + ", tracing " + flag(S.PlaybackTracing) + ", default volumes " +
                       flag(S.DefaultVolumes) + ", fast volume " + flag(S.FastVolumeMode) + ", divisions " +
                       flag(S.TrackViewDivisions) + ", view tracking " + flag(S.TrackViewTracking)},
      {"block", flag(S.Selection.Active) + " channels " + n(S.Selection.Channel1) + ".." + n(S.Selection.Channel2) +
                    " rows " + n(S.Selection.Row1) + ".." + n(S.Selection.Row2)},
      {"clipboard", n(S.ClipboardWidth) + "x" + n(S.ClipboardHeight) + " " + ListText(S.Clipboard, CellText)},
      {"last note", CellText(S.LastNote)},
      {"undo points", n(int64_t(S.UndoPoints))},
      {"track views", ListText(S.TrackViews, PairText)},
      {"multichannels", ListText(S.MultiChannels, NumberText)},
      {"muted", ListText(S.Muted, NumberText)},
      {"sounding", ListText(S.Sounding, NumberText)},
      {"settings", "centralise " + flag(S.CentraliseCursor) + ", highlight " + flag(S.HighlightCurrentRow) +
                       ", continuous " + flag(S.ContinuonsPatternView) + ", MIDI record " + flag(S.MIDIInRecord) +
                       ", MIDI start " + n(S.MIDIInRecordStart)},
      {"playback mark", flag(S.MarkActive) + " pattern " + n(S.MarkPattern) + " row " + n(S.MarkRow) + " order " +
                            n(S.MarkOrder)},
      {"rows", n(int64_t(S.Cells.size()))},
      {"envelope", ListText(S.Nodes, PairText) + " kind " + n(S.EnvelopeKind)},
      {"flash", "\"" + S.Flash + "\""},
      {"opened", ListText(S.Opened, StringText)},
  };
  // A line for each row keeps a failure short: one changed cell prints one row instead of the
  // whole pattern. The number of rows has its own line above.
  for (size_t r = 0; r < S.Cells.size(); ++r) {
    char name[16];
    // Two digits keep row 2 ahead of row 10 in the sorted map.
    std::snprintf(name, sizeof name, "row %02zu", r);
    lines[name] = ListText(S.Cells[r], CellText);
  }
  return lines;
}

// Every line of Want that Got does not match, as "name: want ..., got ...".
std::string Differences(const TPatternPageState& Want, const TPatternPageState& Got) {
  const auto want = Lines(Want), got = Lines(Got);
  std::string text;
  for (const auto& [name, line] : want) {
    const auto other = got.find(name);
    const std::string seen = other == got.end() ? "(none)" : other->second;
    if (seen != line) text += "\n  " + name + ": want " + line + ", got " + seen;
  }
  // The second pass finds lines that exist only in what was read, such as the rows of a pattern
  // that grew without being expected to.
  for (const auto& [name, line] : got)
    if (!want.count(name)) text += "\n  " + name + ": want (none), got " + line;
  return text;
}

// The rows of a block, or of the whole pattern, changed as the operations of the tables do it.
void ForCells(TGrid& G, int32_t Channel1, int32_t Channel2, int32_t Row1, int32_t Row2,
              const std::function<void(TEnginePatternNote&)>& Change) {
  // Both ends are included and nothing is clipped, so the block must lie inside the grid.
  for (int32_t r = Row1; r <= Row2; ++r)
    for (int32_t c = Channel1; c <= Channel2; ++c) Change(G[size_t(r)][size_t(c)]);
}
// In Channel, rows From..last take the cell Count rows below (empty past the end).
void PullUp(TGrid& G, int32_t Channel, int32_t From, int32_t Count) {
  // Works from the top down, so each row reads a cell below it that has not been overwritten yet.
  // With 64 rows, From 20 and Count 4, row 20 takes row 24, row 59 takes row 63, and rows 60 to 63
  // become empty.
  const int32_t rows = int32_t(G.size());
  for (int32_t r = From; r < rows; ++r)
    G[size_t(r)][size_t(Channel)] = r + Count < rows ? G[size_t(r + Count)][size_t(Channel)] : EmptyPatternNote;
}
// In Channel, rows last..From+Count take the cell Count rows above; From..From+Count-1 are emptied.
void PushDown(TGrid& G, int32_t Channel, int32_t From, int32_t Count) {
  // Works from the bottom up for the same reason. With From 40 and Count 4, row 63 takes row 59
  // and row 44 takes row 40, rows 40 to 43 become empty, and the old rows 60 to 63 are lost.
  for (int32_t r = int32_t(G.size()) - 1; r >= From; --r)
    G[size_t(r)][size_t(Channel)] = r - Count >= From ? G[size_t(r - Count)][size_t(Channel)] : EmptyPatternNote;
}
std::function<void(TEnginePatternNote&)> Transposed(int32_t Semitones) {
  return [Semitones](TEnginePatternNote& C) {
    // Only the notes 1 to 120 move; an empty cell (0) and the special notes 253 to 255 stay. The
    // sum is limited before it goes back to eight bits: 115 + 12 gives 120, and 5 - 12 gives 1
    // instead of wrapping.
    if (C.Note >= 1 && C.Note <= 120) C.Note = uint8_t(std::clamp(C.Note + Semitones, 1, 120));
  };
}

}  // namespace

// For each row the page and the song are built anew, the set-up runs, and the state is read. The
// row's Does turns that state into the expected one, then the key is pressed and the state read
// again. Comparing whole states is what catches a key that does its work and something else
// besides.
TEST_F(PagePatternEditorTest, EveryKeyBindingDoesWhatItsRowSays) {
  // The shell's modifier masks, as Key takes them; the key records built by PageKey use the km
  // values instead.
  constexpr uint32_t Ctrl = CPAL::ModCtrl, Alt = CPAL::ModAlt, Shift = CPAL::ModShift;
  constexpr uint32_t F1 = CPAL::ksF1;
  const auto Kp = [](int32_t Digit) { return uint32_t(CPAL::ksKeypad0 + Digit); };
  // Filled in for each row of the loop. The set-ups capture it by reference, so they work on the
  // page built for their own row.
  TCustomPatternEditor* editor = nullptr;
  // The standard block: channels 1..2, rows 20..23.
  constexpr int32_t BlockRow = 20, BlockRows = 4;
  // Active flag, first and last channel, first and last row, with both ends part of the block:
  // rows 20 to 23.
  const auto block = [&] { editor->Selection = {true, 1, 2, BlockRow, BlockRow + BlockRows - 1}; };
  // A slide's value on interior row J of the block: the values run evenly from the first row's to
  // the last row's (this editor divides by the rows between them, where the original divided by
  // the block's height and never reached the last value).
  const auto Slid = [&](int32_t First, int32_t Last, int32_t J) { return First + (Last - First) * J / (BlockRows - 1); };
  // Changes a cell of pattern 1 during a set-up. The whole cell is read, altered and written back
  // under the lock, so the fields the caller does not touch keep their values.
  const auto put = [&](int32_t Row, int32_t Channel, const std::function<void(TEnginePatternNote&)>& Change) {
    Globals::TAudioLockGuard lock;
    TEnginePatternNote cell = Song().Patterns[1]->HoleNote(Row, Channel);
    Change(cell);
    Song().Patterns[1]->SetzeNote(Row, Channel, cell);
  };
  // Volume command 1 with Volume in every cell of the block.
  const auto blockVolumes = [&](uint8_t Volume) {
    for (int32_t r = BlockRow; r < BlockRow + BlockRows; ++r)
      for (int32_t c = 1; c <= 2; ++c)
        put(r, c, [&](TEnginePatternNote& C) {
          C.VolumeCommand = evcVolume;
          C.Volume = Volume;
        });
  };
  // The envelope depends on the editor's pattern and channel, so this must be asked again after
  // the cursor has moved. It can be null, which the read function below checks for.
  const auto envelope = [&] { return editor->GetCurrentAutomationEnvelope(editor->Pattern, editor->Channel); };
  const auto node = [&](int32_t Row, int32_t Value) {
    Globals::TAudioLockGuard lock;
    AddAutomationEnvelopeNode(envelope(), uint8_t(Row), uint8_t(Value), 0);
  };
  const auto automationView = [&] { editor->ViewMode = cpevmAutomation; };
  // Mind the order: the character comes before the modifiers, as in Key.
  const auto press = [&](uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) { Key(Sym, Unicode, Mods); };
  const auto typeQ = [&] { press('q', 'q'); };  // note 61 with instrument 5 on row 10, the cursor to row 11
  // Copies the standard block with the real keys and then moves the cursor through the shared
  // position. The block stays marked, and as the expected state is read after the set-up, that is
  // part of it.
  const auto copyBlockTo = [&](int32_t Row) {
    block();
    press('c', 0, Alt);
    Globals::EditorPosition.Row = Row;
  };
  const auto mute = [](int32_t Channel) { Globals::ToggleChannelMute(Channel, false); };
  // The cell that the song was made with at this place in pattern 1. Each one names its own row
  // and channel, so a cell that ends up in the wrong place is recognised.
  const auto tag = [](int32_t Row, int32_t Channel) { return kavotest::TagCell(1, Row, Channel); };
  // Undone typing: row 10 holds its own cell again and the cursor is back where the note was typed.
  const auto undone = [&](TPatternPageState& S) {
    // The expected state is read after the note was typed, so it has to be taken back to the state
    // before it: the old cell, row 10 and one undo point fewer.
    S.Cells[10][1] = tag(10, 1);
    S.Row = 10;
    S.UndoPoints -= 1;
  };
  // Row 10 is the cursor's row at the start of each table row.
  const auto rowDeleted = [](TPatternPageState& S, int32_t Channel) { PullUp(S.Cells, Channel, 10, 1); };
  const auto rowInserted = [](TPatternPageState& S, int32_t Channel) { PushDown(S.Cells, Channel, 10, 1); };
  const auto inBlock = [&](TPatternPageState& S, const std::function<void(TEnginePatternNote&)>& Change) {
    ForCells(S.Cells, 1, 2, BlockRow, BlockRow + BlockRows - 1, Change);
  };
  const auto blockCells = [&](TPatternPageState& S, int32_t Channel1, int32_t Channel2) {
    std::vector<TEnginePatternNote> cells;
    // Row by row, and by channel within a row, which is the order of the clipboard's notes.
    for (int32_t r = BlockRow; r < BlockRow + BlockRows; ++r)
      for (int32_t c = Channel1; c <= Channel2; ++c) cells.push_back(S.Cells[size_t(r)][size_t(c)]);
    return cells;
  };
  // Reads the cells as they stand in S, so a row that also changes the block must call this first.
  const auto copied = [&](TPatternPageState& S) {
    S.ClipboardWidth = 2;
    S.ClipboardHeight = BlockRows;
    S.Clipboard = blockCells(S, 1, 2);
  };
  // What typing on the note column has in common: the note on row 10, one row down by the edit
  // step, the note waiting to sound in channel 1, one undo point. The instrument is left out,
  // because a note off does not set it.
  const auto noteTyped = [&](TPatternPageState& S, uint8_t Note) {
    S.Cells[10][1].Note = Note;
    S.Row = 11;
    S.Sounding = {1};
    S.UndoPoints += 1;
  };

  struct TRow {
    const char* Name;
    // In order: key symbol, character, modifiers, key by scan code, number of presses. The rows
    // named "twice" give 2 for the last one.
    TKeyStroke Stroke;
    // May be empty, when the starting page is all the row needs.
    std::function<void()> SetUp;
    // Gets the state from before the key with Used already true, so a row whose key reports false
    // has to say so itself.
    std::function<void(TPatternPageState&)> Does;
  };
  const TRow rows[] = {
      // The page's own key in pattern mode.
      {"F2: drum mode", {F1 + 1}, {}, [](auto& S) { S.DrumMode = true; }},

      // Ctrl and Shift.
      {"Ctrl-Shift-F2: tracing", {F1 + 1, 0, Ctrl | Shift}, {}, [](auto& S) {
         S.PlaybackTracing = true;
         S.Used = false;
       }},

      // Ctrl and Alt.
      {"Ctrl-Alt-F9: the channel to the left, muted", {F1 + 8, 0, Ctrl | Alt}, {}, [](auto& S) {
         S.Channel = 0;
         S.Muted = {0};
       }},
      {"Ctrl-Alt-F10: every channel heard again", {F1 + 9, 0, Ctrl | Alt}, [&] { mute(2), mute(3); }, [](auto& S) {
         S.Muted = {};
         S.Flash = "All channels unmuted";
       }},

      // Alt and Shift.
      {"Shift-Alt-Backspace: the undone note again", {CPAL::ksBackspace, 0, Alt | Shift},
       [&] { typeQ(), press(CPAL::ksBackspace, 0, Ctrl); }, [&](auto& S) {
         // The set-up typed the note and undid it. The expected state therefore starts from the
         // old cell on row 10, and the redo brings back note, instrument, cursor and undo point.
         S.Cells[10][1].Note = 61;
         S.Cells[10][1].Instrument = 5;
         S.Row = 11;
         S.UndoPoints += 1;
       }},
      {"Shift-Alt-A: the block an octave down", {'a', 0, Alt | Shift}, block, [&](auto& S) {
         inBlock(S, Transposed(-12));
         S.UndoPoints += 1;
       }},
      {"Shift-Alt-E: asks to clear the pattern", {'e', 0, Alt | Shift}, {},
       [](auto& S) { S.Opened = {"Are you sure to clear this pattern?"}; }},
      {"Shift-Alt-F: asks to double the pattern", {'f', 0, Alt | Shift}, {},
       [](auto& S) { S.Opened = {"Are you sure to double the length of this pattern?"}; }},
      {"Shift-Alt-G: asks to halve the pattern", {'g', 0, Alt | Shift}, {},
       [](auto& S) { S.Opened = {"Are you sure to halve the length of this pattern?"}; }},
      {"Shift-Alt-Q: the block an octave up", {'q', 0, Alt | Shift}, block, [&](auto& S) {
         inBlock(S, Transposed(12));
         S.UndoPoints += 1;
       }},
      {"Shift-Alt-Z: the block erased", {'z', 0, Alt | Shift}, block, [&](auto& S) {
         inBlock(S, [](auto& C) { C = EmptyPatternNote; });
         S.UndoPoints += 1;
       }},
      {"Shift-Alt-Delete: the block's rows deleted", {CPAL::ksDelete, 0, Alt | Shift}, block, [&](auto& S) {
         // Only the block's two channels close the gap, so their rows below move up by four while
         // channels 0 and 3 stay.
         for (int32_t c = 1; c <= 2; ++c) PullUp(S.Cells, c, BlockRow, BlockRows);
         S.UndoPoints += 1;
       }},
      {"Shift-Alt-F2: the pattern settings", {F1 + 1, 0, Alt | Shift}, {},
       [](auto& S) { S.Opened = {"pattern settings"}; }},
      {"Shift-Alt-F9: muted, then the next channel", {F1 + 8, 0, Alt | Shift}, {}, [](auto& S) {
         S.Muted = {1};
         S.Channel = 2;
       }},
      {"Shift-Alt-F10: soloed, then the next channel", {F1 + 9, 0, Alt | Shift}, {}, [](auto& S) {
         S.Muted = {0, 2, 3};
         S.Channel = 2;
       }},

      // Ctrl.
      {"Ctrl-Backspace: the note undone", {CPAL::ksBackspace, 0, Ctrl}, typeQ, undone},
      {"Ctrl-3: the channel shown in scheme 3", {'3', 0, Ctrl}, {}, [](auto& S) { S.TrackViews = {{3, 1}}; }},
      {"Ctrl-0: the channel's track view freed", {'0', 0, Ctrl}, [&] { press('3', 0, Ctrl); },
       [](auto& S) { S.TrackViews = {}; }},
      {"Ctrl-B: the pattern rendered to a sample", {'b', 0, Ctrl}, {},
       [](auto& S) { S.Opened = {"render order 1 pattern 1"}; }},
      {"Ctrl-C: the cursor centred", {'c', 0, Ctrl}, {}, [](auto& S) {
         S.CentraliseCursor = true;
         S.Flash = "Centralise cursor enabled";
       }},
      {"Ctrl-H: the cursor row highlighted", {'h', 0, Ctrl}, {}, [](auto& S) {
         S.HighlightCurrentRow = true;
         S.Flash = "Row hilight enabled";
       }},
      {"Ctrl-J: the fast volume settings", {'j', 0, Ctrl}, {}, [](auto& S) {
         // The dialog opens and the handler still answers false, unlike the other dialog keys of
         // this group.
         S.Opened = {"fast volume amplification"};
         S.Used = false;
       }},
      {"Ctrl-J with fast volume on: switched off", {'j', 0, Ctrl}, [&] { editor->FastVolumeMode = true; },
       [](auto& S) {
         S.FastVolumeMode = false;
         S.Flash = "Alt-I / Alt-J fast volume changes disabled";
         S.Used = false;
       }},
      {"Ctrl-K: the block's effects varied", {'k', 0, Ctrl}, block, [](auto& S) { S.Opened = {"vary column 14"}; }},
      {"Ctrl-U: the block's volumes varied", {'u', 0, Ctrl}, block, [](auto& S) { S.Opened = {"vary column 7"}; }},
      {"Ctrl-Y: the block's pannings varied", {'y', 0, Ctrl}, block, [](auto& S) { S.Opened = {"vary column 9"}; }},
      {"Ctrl-Y without a block", {'y', 0, Ctrl}, {}, [](auto& S) { S.Opened = {"No block is marked"}; }},
      {"Ctrl-O: the continuous view", {'o', 0, Ctrl}, {}, [](auto& S) {
         S.ContinuonsPatternView = true;
         S.Flash = "Continuons patterns view enabled (you must enable CTRL+C)";
       }},
      {"Ctrl-T: the track views follow the cursor", {'t', 0, Ctrl}, {}, [](auto& S) {
         S.TrackViewTracking = true;
         S.Flash = "View-Channel cursor tracking enabled";
       }},
      {"Ctrl-V: default volumes shown", {'v', 0, Ctrl}, {}, [](auto& S) {
         S.DefaultVolumes = true;
         S.Flash = "Default volumes shown";
       }},
      {"Ctrl-Z: the MIDI trigger", {'z', 0, Ctrl}, {}, [](auto& S) {
         S.MIDIInRecordStart = 1;
         S.Flash = "Pattern MIDI Trigger";
         S.Used = false;
       }},
      {"Ctrl-keypad 5 with Num Lock: scheme 5", {Kp(5), 0, Ctrl}, [&] { press(CPAL::ksNumLock); },
       [](auto& S) { S.TrackViews = {{5, 1}}; }},
      {"Ctrl-keypad minus: the order before, and its pattern", {CPAL::ksKeypadMinus, 0, Ctrl}, {}, [](auto& S) {
         S.Order = 0;
         S.Pattern = 0;
       }},
      {"Ctrl-keypad plus: the next order, and its pattern", {CPAL::ksKeypadPlus, 0, Ctrl},
       [] { Globals::EditorPosition.Order = 2; }, [](auto& S) {
         S.Order = 3;
         S.Pattern = 3;
       }},
      {"Ctrl-keypad plus onto the end of the list: the pattern stays", {CPAL::ksKeypadPlus, 0, Ctrl}, {},
       [](auto& S) { S.Order = 2; }},
      {"Ctrl-Right: the next pinned channel", {CPAL::ksRight, 0, Ctrl}, [&] {
         // Channels 0, 2 and 3 are pinned and channel 1 is not. With the cursor on channel 2,
         // going right leads to 3.
         editor->TrackViews[0] = {1, 0}, editor->TrackViews[1] = {1, 2}, editor->TrackViews[2] = {1, 3};
         editor->Channel = 2;
       },
       [](auto& S) { S.Channel = 3; }},
      {"Ctrl-Left: the pinned channel before", {CPAL::ksLeft, 0, Ctrl}, [&] {
         // The same pins: going left from channel 2 must skip the free channel 1 and land on 0. A
         // key that simply moved one channel would fail here.
         editor->TrackViews[0] = {1, 0}, editor->TrackViews[1] = {1, 2}, editor->TrackViews[2] = {1, 3};
         editor->Channel = 2;
       },
       [](auto& S) { S.Channel = 0; }},
      {"Ctrl-Home: a row up", {CPAL::ksHome, 0, Ctrl}, {}, [](auto& S) { S.Row = 9; }},
      {"Ctrl-End: a row down", {CPAL::ksEnd, 0, Ctrl}, {}, [](auto& S) { S.Row = 11; }},
      {"Ctrl-Page Up: the first row", {CPAL::ksPageUp, 0, Ctrl}, {}, [](auto& S) { S.Row = 0; }},
      {"Ctrl-Page Down: the last row", {CPAL::ksPageDown, 0, Ctrl}, {}, [](auto& S) { S.Row = 63; }},
      {"Ctrl-F2: the pattern length", {F1 + 1, 0, Ctrl}, {}, [](auto& S) { S.Opened = {"pattern length"}; }},
      {"Ctrl-F7: the playback mark set", {F1 + 6, 0, Ctrl}, {}, [](auto& S) {
         S.MarkActive = true;
         S.MarkPattern = 1, S.MarkRow = 10, S.MarkOrder = 1;
         S.Flash = "Playback mark set on row 10";
       }},
      {"Ctrl-F7 on the mark: cleared", {F1 + 6, 0, Ctrl}, [&] { press(F1 + 6, 0, Ctrl); }, [](auto& S) {
         // Only the flag falls. Pattern, row and order of the mark keep the values that the
         // set-up's first press gave them.
         S.MarkActive = false;
         S.Flash = "Playback mark cleared";
       }},

      // Ctrl and Shift.
      {"Ctrl-Shift-3: the small style", {'3', 0, Ctrl | Shift}, {}, [](auto& S) { S.Style = cpesSmall; }},
      {"Ctrl-Shift-6: no style", {'6', 0, Ctrl | Shift}, {}, [](auto& S) { S.Style = cpesNone; }},
      {"Ctrl-Shift-keypad 2 with Num Lock: the medium style", {Kp(2), 0, Ctrl | Shift},
       [&] { press(CPAL::ksNumLock); }, [](auto& S) { S.Style = cpesMedium; }},
      {"Ctrl-Shift-B: rendered channel by channel", {'b', 0, Ctrl | Shift}, {},
       [](auto& S) { S.Opened = {"render order 1 pattern 1 channel by channel"}; }},
      {"Ctrl-Shift-U: the cursor column varied", {'u', 0, Ctrl | Shift}, [&] { block(), editor->Column = 11; },
       [](auto& S) { S.Opened = {"vary column 11"}; }},

      // Alt.
      {"Alt-Backspace: the note undone", {CPAL::ksBackspace, 0, Alt}, typeQ, undone},
      {"Alt-Return: an undo point", {CPAL::ksReturn, 0, Alt}, {}, [](auto& S) { S.UndoPoints += 1; }},
      {"Alt-keypad Enter: an undo point", {CPAL::ksKeypadEnter, 0, Alt}, {}, [](auto& S) { S.UndoPoints += 1; }},
      {"Alt-0: edit step 0", {'0', 0, Alt}, {}, [](auto& S) {
         S.EditStep = 0;
         S.Flash = "Cursor step set to 0";
       }},
      {"Alt-7: edit step 7", {'7', 0, Alt}, {}, [](auto& S) {
         S.EditStep = 7;
         S.Flash = "Cursor step set to 7";
       }},
      {"Alt-A: the block a semitone down", {'a', 0, Alt}, block, [&](auto& S) {
         inBlock(S, Transposed(-1));
         S.UndoPoints += 1;
       }},
      {"Alt-B: the block starts at the cursor", {'b', 0, Alt}, block,
       [](auto& S) { S.Selection = {true, 1, 2, 10, 23}; }},
      {"Alt-B without a block: the cursor's cell", {'b', 0, Alt}, {},
       [](auto& S) { S.Selection = {true, 1, 1, 10, 10}; }},
      {"Alt-C: the block copied", {'c', 0, Alt}, block, copied},
      {"Alt-D: a measure marked", {'d', 0, Alt}, {}, [](auto& S) { S.Selection = {true, 1, 1, 10, 25}; }},
      {"Alt-D twice: two measures", {'d', 0, Alt, 0, 2}, {}, [](auto& S) { S.Selection = {true, 1, 1, 10, 41}; }},
      {"Alt-E: the block ends at the cursor", {'e', 0, Alt}, block,
       [](auto& S) { S.Selection = {true, 1, 1, 20, 10}; }},
      {"Alt-F: the block spread over twice its rows", {'f', 0, Alt}, block, [&](auto& S) {
         // The copy is needed because the rows spread over ones still to be read: rows 20, 21, 22,
         // 23 go to 20, 22, 24, 26 with an empty row after each. What stood in rows 24 to 27 is
         // overwritten.
         const TGrid before = S.Cells;
         for (int32_t c = 1; c <= 2; ++c)
           for (int32_t k = 0; k < BlockRows; ++k) {
             S.Cells[size_t(BlockRow + 2 * k)][size_t(c)] = before[size_t(BlockRow + k)][size_t(c)];
             S.Cells[size_t(BlockRow + 2 * k + 1)][size_t(c)] = EmptyPatternNote;
           }
         S.UndoPoints += 1;
       }},
      {"Alt-G: twice the block's rows pressed into it", {'g', 0, Alt}, block, [&](auto& S) {
         // The reverse: rows 20, 22, 24 and 26 end up in 20 to 23. Rows 24 to 27 stay as they are,
         // since only the block is written.
         const TGrid before = S.Cells;
         for (int32_t c = 1; c <= 2; ++c)
           for (int32_t j = 0; j < BlockRows; ++j)
             S.Cells[size_t(BlockRow + j)][size_t(c)] = before[size_t(BlockRow + 2 * j)][size_t(c)];
         S.UndoPoints += 1;
       }},
      {"Alt-H: the track view divisions", {'h', 0, Alt}, {}, [](auto& S) { S.TrackViewDivisions = false; }},
      {"Alt-I: the next template mode", {'i', 0, Alt}, {}, [](auto& S) { S.TemplateMode = 1; }},
      {"Alt-I with fast volume: the block louder", {'i', 0, Alt},
       [&] { block(), blockVolumes(30), editor->FastVolumeMode = true; }, [&](auto& S) {
         // 30 * 167 / 100 is 50 after the division drops the rest.
         inBlock(S, [](auto& C) { C.Volume = 30 * 167 / 100; });
         S.UndoPoints += 1;
       }},
      {"Alt-J with fast volume: the block softer", {'j', 0, Alt},
       [&] { block(), blockVolumes(30), editor->FastVolumeMode = true; }, [&](auto& S) {
         // 30 * 67 / 100 is 20, by the same whole-number division.
         inBlock(S, [](auto& C) { C.Volume = 30 * 67 / 100; });
         S.UndoPoints += 1;
       }},
      {"Alt-J: the volume amplification", {'j', 0, Alt}, block,
       [](auto& S) { S.Opened = {"volume amplification"}; }},
      {"Alt-J without a block", {'j', 0, Alt}, {}, [](auto& S) { S.Opened = {"No block is marked"}; }},
      {"Alt-K: the volumes slid", {'k', 0, Alt}, [&] {
         block();
         for (int32_t c = 1; c <= 2; ++c) {
           // Only the two end rows get a volume, 0 and 64; the key must fill in the rows between
           // them.
           put(BlockRow, c, [](auto& C) { C.VolumeCommand = evcVolume, C.Volume = 0; });
           put(BlockRow + BlockRows - 1, c, [](auto& C) { C.VolumeCommand = evcVolume, C.Volume = 64; });
         }
       },
       [&](auto& S) {
         for (int32_t c = 1; c <= 2; ++c)
           for (int32_t j = 1; j < BlockRows - 1; ++j) {
             TEnginePatternNote& C = S.Cells[size_t(BlockRow + j)][size_t(c)];
             C.VolumeCommand = evcVolume;
             // Three intervals between the rows: 64 * 1 / 3 = 21 on row 21 and 64 * 2 / 3 = 42 on
             // row 22.
             C.Volume = uint8_t(Slid(0, 64, j));
           }
         S.UndoPoints += 1;
       }},
      {"Alt-K twice: the volumes wiped", {'k', 0, Alt, 0, 2}, [&] { block(), blockVolumes(30); }, [&](auto& S) {
         inBlock(S, [](auto& C) { C.VolumeCommand = 0, C.Volume = 0; });
         // The first press has already slid the volumes, which changes nothing when they are all
         // 30, and has left its own undo point; the second one wipes.
         S.UndoPoints += 2;
       }},
      {"Alt-L: the channel marked", {'l', 0, Alt}, {}, [](auto& S) { S.Selection = {true, 1, 1, 0, 63}; }},
      {"Alt-L twice: the whole pattern", {'l', 0, Alt, 0, 2}, {}, [](auto& S) { S.Selection = {true, 0, 3, 0, 63}; }},
      {"Alt-M: the copy mixed into empty cells", {'m', 0, Alt}, [&] {
         copyBlockTo(40);
         // Three targets tell the two ways of mixing apart: two cells that are wholly empty, and
         // one on row 42 that lacks only its note.
         put(40, 1, [](auto& C) { C = EmptyPatternNote; });
         put(41, 2, [](auto& C) { C = EmptyPatternNote; });
         put(42, 1, [](auto& C) { C.Note = 0; });
       },
       [&](auto& S) {
         // One press fills wholly empty cells alone, so the cell on row 42 keeps its gap.
         S.Cells[40][1] = tag(20, 1);
         S.Cells[41][2] = tag(21, 2);
         S.UndoPoints += 1;
       }},
      {"Alt-M twice: the copy mixed into empty fields", {'m', 0, Alt, 0, 2}, [&] {
         copyBlockTo(40);
         put(40, 1, [](auto& C) { C = EmptyPatternNote; });
         put(41, 2, [](auto& C) { C = EmptyPatternNote; });
         put(42, 1, [](auto& C) { C.Note = 0; });
       },
       [&](auto& S) {
         S.Cells[40][1] = tag(20, 1);
         S.Cells[41][2] = tag(21, 2);
         // The second press goes field by field: the missing note comes from the copy and the
         // cell's other fields stay its own.
         S.Cells[42][1].Note = tag(22, 1).Note;
         S.UndoPoints += 2;
       }},
      {"Alt-N: the channel takes part in multichannel entry", {'n', 0, Alt}, {}, [](auto& S) {
         S.MultiChannels = {1};
         S.Flash = "Multi channel mode enabled - Channel 01 enabled";
       }},
      {"Alt-N twice: the multichannel selection", {'n', 0, Alt, 0, 2}, {}, [](auto& S) {
         S.MultiChannels = {1};
         S.Flash = "Multi channel mode enabled - Channel 01 enabled";
         // The flash and the flag come from the first press; the second one opens the dialog and
         // leaves the channel taking part.
         S.Opened = {"multichannel selection"};
       }},
      {"Alt-O: the copy over the cells at the cursor", {'o', 0, Alt}, [&] { copyBlockTo(40); }, [&](auto& S) {
         // Block row 20 + i lands on row 40 + i. Nothing is pushed down, which is the difference
         // from Alt-P below.
         for (int32_t i = 0; i < BlockRows; ++i)
           for (int32_t j = 0; j < 2; ++j) S.Cells[size_t(40 + i)][size_t(1 + j)] = tag(BlockRow + i, 1 + j);
         S.Row = 44;
         S.UndoPoints += 1;
       }},
      {"Alt-O twice: over the cells, the pattern grown", {'o', 0, Alt, 0, 2}, [&] { copyBlockTo(62); },
       [&](auto& S) {
         // The first press writes rows 62 and 63 and stops on the last row; the second grows the
         // pattern to 63 + 4 rows and writes rows 63..66.
         S.Cells.resize(67, std::vector<TEnginePatternNote>(4, EmptyPatternNote));
         for (int32_t j = 0; j < 2; ++j) {
           // Row 62 is all that remains of the first press. Its row 63 held the block's second row
           // and is overwritten by the first row of the second copy.
           S.Cells[62][size_t(1 + j)] = tag(BlockRow, 1 + j);
           for (int32_t i = 0; i < BlockRows; ++i) S.Cells[size_t(63 + i)][size_t(1 + j)] = tag(BlockRow + i, 1 + j);
         }
         // The cursor would go to 67, one past the end, and is held on the last row instead.
         S.Row = 66;
         S.Flash = "Pattern grown to 67 rows";
         S.UndoPoints += 2;
       }},
      {"Alt-P: the copy pasted at the cursor", {'p', 0, Alt}, [&] { copyBlockTo(40); }, [&](auto& S) {
         for (int32_t j = 0; j < 2; ++j) {
           // Makes room before the copy goes in: from row 40 on the two channels move down by
           // four, and their last four rows fall off the end.
           PushDown(S.Cells, 1 + j, 40, BlockRows);
           for (int32_t i = 0; i < BlockRows; ++i) S.Cells[size_t(40 + i)][size_t(1 + j)] = tag(BlockRow + i, 1 + j);
         }
         S.Row = 44;
         S.UndoPoints += 1;
       }},
      {"Alt-Q: the block a semitone up", {'q', 0, Alt}, block, [&](auto& S) {
         inBlock(S, Transposed(1));
         S.UndoPoints += 1;
       }},
      {"Alt-R: every track view freed", {'r', 0, Alt}, [&] { press('3', 0, Ctrl); },
       [](auto& S) { S.TrackViews = {}; }},
      {"Alt-S: the block's instruments the current one", {'s', 0, Alt}, block, [&](auto& S) {
         inBlock(S, [](auto& C) { C.Instrument = 5; });
         S.UndoPoints += 1;
       }},
      {"Alt-T: the channel's track view cycled", {'t', 0, Alt}, {}, [](auto& S) { S.TrackViews = {{1, 1}}; }},
      {"Alt-U: the block unmarked", {'u', 0, Alt}, block, [](auto& S) { S.Selection.Active = false; }},
      {"Alt-U without a block: the clipboard emptied", {'u', 0, Alt},
       [&] { block(), press('c', 0, Alt), press('u', 0, Alt); }, [](auto& S) {
         // The set-up's first Alt-U took the mark away. With nothing marked, the same key empties
         // the clipboard.
         S.ClipboardWidth = S.ClipboardHeight = 0;
         S.Clipboard = {};
       }},
      {"Alt-U with nothing", {'u', 0, Alt}, {}, [](auto& S) { S.Opened = {"No data in clipboard"}; }},
      {"Alt-V: the picked up volume into the block", {'v', 0, Alt}, [&] {
         put(10, 1, [](auto& C) { C.VolumeCommand = evcVolume, C.Volume = 33; });
         // Return picks up the cell under the cursor, and with it the volume 33 that Alt-V writes;
         // so the cell is prepared before and the block marked after.
         press(CPAL::ksReturn);
         block();
       },
       [&](auto& S) {
         inBlock(S, [](auto& C) { C.VolumeCommand = evcVolume, C.Volume = 33; });
         S.UndoPoints += 1;
       }},
      {"Alt-W: volumes wiped where no note or instrument is", {'w', 0, Alt}, [&] {
         block(), blockVolumes(30);
         // The one cell of the block with neither note nor instrument, and so the only one to lose
         // its volume.
         put(21, 1, [](auto& C) { C.Note = 0, C.Instrument = 0; });
       },
       [&](auto& S) {
         S.Cells[21][1].VolumeCommand = 0;
         S.Cells[21][1].Volume = 0;
         S.UndoPoints += 1;
       }},
      {"Alt-X: the effect slid", {'x', 0, Alt}, block, [&](auto& S) {
         for (int32_t c = 1; c <= 2; ++c) {
           // The effect parameter of a tagged cell is channel * 256 + row: 276 to 279 for channel
           // 1, which puts 277 and 278 on the two rows between.
           const int32_t first = c * 256 + BlockRow, last = first + BlockRows - 1;
           for (int32_t j = 1; j < BlockRows - 1; ++j)
             S.Cells[size_t(BlockRow + j)][size_t(c)].EffectParameter = uint16_t(Slid(first, last, j));
         }
         S.UndoPoints += 1;
       }},
      {"Alt-X twice: the effects wiped", {'x', 0, Alt, 0, 2}, block, [&](auto& S) {
         inBlock(S, [](auto& C) { C.Effect = 0, C.EffectParameter = 0; });
         S.UndoPoints += 2;
       }},
      {"Alt-Y: the block swapped with the cells at the cursor", {'y', 0, Alt}, block, [&](auto& S) {
         for (int32_t i = 0; i < BlockRows; ++i)
           for (int32_t c = 1; c <= 2; ++c)
             std::swap(S.Cells[size_t(BlockRow + i)][size_t(c)], S.Cells[size_t(10 + i)][size_t(c)]);
         S.UndoPoints += 1;
       }},
      {"Alt-Z: the block cut out", {'z', 0, Alt}, block, [&](auto& S) {
         // The clipboard must be taken from the cells before the rows below are pulled up over
         // them.
         copied(S);
         for (int32_t c = 1; c <= 2; ++c) PullUp(S.Cells, c, BlockRow, BlockRows);
         S.Row = BlockRow;
         S.Channel = 1;
         S.UndoPoints += 1;
       }},
      {"Alt-Delete: the cursor row deleted in every channel", {CPAL::ksDelete, 0, Alt}, {}, [&](auto& S) {
         for (int32_t c = 0; c < 4; ++c) rowDeleted(S, c);
         S.UndoPoints += 1;
       }},
      {"Alt-Insert: an empty row at the cursor in every channel", {CPAL::ksInsert, 0, Alt}, {}, [&](auto& S) {
         for (int32_t c = 0; c < 4; ++c) rowInserted(S, c);
         S.UndoPoints += 1;
       }},
      {"Alt-F9: the channel muted", {F1 + 8, 0, Alt}, {}, [](auto& S) { S.Muted = {1}; }},
      {"Alt-F10: the channel soloed", {F1 + 9, 0, Alt}, {}, [](auto& S) { S.Muted = {0, 2, 3}; }},
      {"Alt-F10 on the only channel heard: every channel heard", {F1 + 9, 0, Alt}, [&] { mute(0), mute(2), mute(3); },
       [](auto& S) { S.Muted = {}; }},

      // Alt and Shift with digits: the views.
      {"Shift-Alt-0: the automation view", {'0', 0, Alt | Shift}, {}, [](auto& S) {
         // The view changes and the dialog opens with the one key, while Shift-Alt-8 below changes
         // the view alone.
         S.ViewMode = cpevmAutomation;
         S.Opened = {"select automation"};
       }},
      {"Shift-Alt-1: the normal view", {'1', 0, Alt | Shift}, [&] { editor->ViewMode = cpevmNote; },
       [](auto& S) { S.ViewMode = cpevmNormal; }},
      {"Shift-Alt-2: the note view", {'2', 0, Alt | Shift}, [&] { editor->Column = 3; }, [](auto& S) {
         // A single-field view puts the cursor on the first column of its field. The set-up starts
         // from column 3 so that the move to 0 shows.
         S.ViewMode = cpevmNote;
         S.Column = 0;
       }},
      {"Shift-Alt-3: the instrument view", {'3', 0, Alt | Shift}, {}, [](auto& S) {
         S.ViewMode = cpevmInstrument;
         S.Column = 3;
       }},
      {"Shift-Alt-4: the volume view", {'4', 0, Alt | Shift}, {}, [](auto& S) {
         S.ViewMode = cpevmVolume;
         S.Column = 7;
       }},
      {"Shift-Alt-5: the panning view", {'5', 0, Alt | Shift}, {}, [](auto& S) {
         S.ViewMode = cpevmPanning;
         S.Column = 9;
       }},
      {"Shift-Alt-6: the filter view", {'6', 0, Alt | Shift}, {}, [](auto& S) {
         S.ViewMode = cpevmFilter;
         S.Column = 11;
       }},
      {"Shift-Alt-7: the effect view", {'7', 0, Alt | Shift}, {}, [](auto& S) {
         S.ViewMode = cpevmEffect;
         S.Column = 14;
       }},
      {"Shift-Alt-8: the automation view", {'8', 0, Alt | Shift}, {}, [](auto& S) { S.ViewMode = cpevmAutomation; }},
      {"Shift-Alt-8 in the automation view: the next lane", {'8', 0, Alt | Shift}, automationView, [](auto& S) {
         S.AutomationLane = 1;
         S.Flash = "Automation: Volume";
       }},
      {"Shift-Alt-9 in the automation view: the lane before, past the first", {'9', 0, Alt | Shift}, automationView,
       [](auto& S) {
         // One before lane 0 is lane 5, the last.
         S.AutomationLane = 5;
         S.Flash = "Automation: Resonance";
       }},
      {"Shift-Alt-keypad 4 with Num Lock: the volume view", {Kp(4), 0, Alt | Shift}, [&] { press(CPAL::ksNumLock); },
       [](auto& S) {
         S.ViewMode = cpevmVolume;
         S.Column = 7;
       }},

      // Shift.
      {"Shift-4: the cursor's note sounds", {'4', '$', Shift}, {}, [](auto& S) { S.Sounding = {1}; }},
      {"Shift-8: the cursor's row sounds", {'8', '*', Shift}, {}, [](auto& S) { S.Sounding = {0, 1, 2, 3}; }},
      {"Shift-A: the note above", {'a', 'A', Shift}, [&] { put(9, 1, [](auto& C) { C.Note = 0; }); },
       [](auto& S) { S.Row = 8; }},
      {"Shift-F: the note below", {'f', 'F', Shift}, [&] { put(11, 1, [](auto& C) { C.Note = 0; }); },
       [](auto& S) { S.Row = 12; }},
      {"Shift-L: the block copied without the muted channels", {'l', 'L', Shift}, [&] { block(), mute(2); },
       [&](auto& S) {
         copied(S);
         // The copy is two cells wide and starts with channel 1, so the odd places belong to
         // channel 2, the muted one. Its cells are copied as empty ones, and the size of the copy
         // stays the same.
         for (size_t i = 1; i < S.Clipboard.size(); i += 2) S.Clipboard[i] = EmptyPatternNote;
         S.Flash = "Block copied without the muted channels";
       }},

      // Ctrl and Shift in the automation view.
      {"Ctrl-Shift-0 in the automation view: the interpolation", {'0', 0, Ctrl | Shift}, automationView,
       [](auto& S) { S.Opened = {"automation interpolation"}; }},
      {"Ctrl-Shift-8 in the automation view: the new nodes' interpolation", {'8', 0, Ctrl | Shift}, automationView,
       [](auto& S) {
         S.NodeInterpolation = 0;
         S.Flash = "New node interpolation: none";
       }},
      {"Ctrl-Shift-9 in the automation view: the envelope's interpolation", {'9', 0, Ctrl | Shift}, [&] {
         // The node goes in first, so that an envelope exists when its kind is set. node() takes
         // the audio lock for itself; the guard after it covers only the assignment.
         automationView(), node(10, 40);
         Globals::TAudioLockGuard lock;
         envelope()->DefaultKind = 1;  // linear
       },
       [](auto& S) {
         // One kind further on from the linear one that the set-up gave it.
         S.EnvelopeKind = 2;
         S.Flash = "Envelope interpolation: cosine";
       }},

      // Shift with the cursor keys marks a block; letting go of Shift ends the marking.
      {"Shift-Down: the cursor's cell and the one below", {CPAL::ksDown, 0, Shift}, {}, [](auto& S) {
         S.Row = 11;
         S.Selection = {true, 1, 1, 10, 11};
       }},
      {"Shift-Down twice", {CPAL::ksDown, 0, Shift, 0, 2}, {}, [](auto& S) {
         S.Row = 12;
         S.Selection = {true, 1, 1, 10, 12};
       }},
      {"Shift-Up", {CPAL::ksUp, 0, Shift}, {}, [](auto& S) {
         // Going up, the cursor's row becomes the first of the block: the rows are kept in rising
         // order.
         S.Row = 9;
         S.Selection = {true, 1, 1, 9, 10};
       }},
      {"Shift-Right", {CPAL::ksRight, 0, Shift}, {}, [](auto& S) {
         S.Channel = 2;
         S.Selection = {true, 1, 2, 10, 10};
       }},
      {"Shift-Left", {CPAL::ksLeft, 0, Shift}, {}, [](auto& S) {
         S.Channel = 0;
         S.Selection = {true, 0, 1, 10, 10};
       }},
      {"Shift-Home", {CPAL::ksHome, 0, Shift}, [&] { editor->Column = 5; }, [](auto& S) {
         S.Column = 0;
         S.Selection = {true, 1, 1, 10, 10};
       }},
      {"Shift-End", {CPAL::ksEnd, 0, Shift}, {}, [](auto& S) {
         S.Column = 18;
         S.Selection = {true, 1, 1, 10, 10};
       }},
      {"Shift-Page Up", {CPAL::ksPageUp, 0, Shift}, {}, [](auto& S) {
         // A measure is 16 rows, and 10 - 16 would lie above the pattern, so the cursor stops on
         // row 0.
         S.Row = 0;
         S.Selection = {true, 1, 1, 0, 10};
       }},
      {"Shift-Page Down", {CPAL::ksPageDown, 0, Shift}, {}, [](auto& S) {
         S.Row = 26;
         S.Selection = {true, 1, 1, 10, 26};
       }},

      // The remaining keys.
      {"Backspace: a row up", {CPAL::ksBackspace}, {}, [](auto& S) { S.Row = 9; }},
      {"Shift-Backspace: the note undone", {CPAL::ksBackspace, 0, Shift}, typeQ, undone},
      {"Tab: the next channel", {CPAL::ksTab}, {}, [](auto& S) { S.Channel = 2; }},
      {"Shift-Tab: the channel before", {CPAL::ksTab, 0, Shift}, {}, [](auto& S) { S.Channel = 0; }},
      {"Tab on the last channel: it stays", {CPAL::ksTab}, [&] { editor->Channel = 3; }, [](auto&) {}},
      {"Return: the cell picked up", {CPAL::ksReturn, 13}, {}, [&](auto& S) { S.LastNote = tag(10, 1); }},
      {"keypad Enter: the cell picked up", {CPAL::ksKeypadEnter, 13}, {}, [&](auto& S) { S.LastNote = tag(10, 1); }},
      {"Escape: left to the caller", {CPAL::ksEscape, 27}, {}, [](auto& S) { S.Used = false; }},
      {"Space: the row above copied", {CPAL::ksSpace, ' '}, {}, [&](auto& S) {
         S.Cells[10][1] = tag(9, 1);
         S.Row = 11;
         S.UndoPoints += 1;
       }},
      {"Period: the note cleared", {CPAL::ksPeriod, '.'}, {}, [&](auto& S) {
         S.Cells[10][1].Note = 0;
         S.Row = 11;
         S.UndoPoints += 1;
       }},
      {"Period in the automation view: the node deleted", {CPAL::ksPeriod, '.'},
       [&] { automationView(), node(10, 40); }, [](auto& S) { S.Nodes = {}; }},
      {"4 on the note column: the note sounds, a row down", {'4', '4'}, {}, [](auto& S) {
         S.Sounding = {1};
         S.Row = 11;
       }},
      {"8 on the note column: the row sounds, a row down", {'8', '8'}, {}, [](auto& S) {
         S.Sounding = {0, 1, 2, 3};
         S.Row = 11;
       }},
      {"4 on the instrument column: a digit", {'4', '4'}, [&] { editor->Column = 3; }, [](auto& S) {
         // Only the high digit changes; the low one, 2, comes from the instrument the cell already
         // had. The shared instrument number follows the cell, and the cursor goes on to the
         // second digit.
         S.Cells[10][1].Instrument = 0x42;
         S.Instrument = 0x42;
         S.Column = 4;
         S.UndoPoints += 1;
       }},
      {"8 on the instrument column: a digit", {'8', '8'}, [&] { editor->Column = 3; }, [](auto& S) {
         S.Cells[10][1].Instrument = 0x82;
         S.Instrument = 0x82;
         S.Column = 4;
         S.UndoPoints += 1;
       }},
      {"Backslash: note off", {CPAL::ksBackslash, '\\'}, {}, [&](auto& S) { noteTyped(S, 255); }},
      {"Shift-Backslash: note fade", {CPAL::ksBackslash, '|', Shift}, {}, [&](auto& S) { noteTyped(S, 253); }},
      {"Delete: the cell deleted in the channel", {CPAL::ksDelete}, {}, [&](auto& S) {
         rowDeleted(S, 1);
         S.UndoPoints += 1;
       }},
      {"Delete in the automation view: the node deleted", {CPAL::ksDelete}, [&] { automationView(), node(10, 40); },
       [](auto& S) { S.Nodes = {}; }},
      {"Ctrl-Delete: the block rolled up", {CPAL::ksDelete, 0, Ctrl}, block, [&](auto& S) {
         for (int32_t c = 1; c <= 2; ++c) {
           // Kept aside because the loop overwrites the first row before the last one is filled.
           const TEnginePatternNote first = S.Cells[BlockRow][size_t(c)];
           for (int32_t r = BlockRow; r < BlockRow + BlockRows - 1; ++r) S.Cells[size_t(r)][size_t(c)] = S.Cells[size_t(r + 1)][size_t(c)];
           S.Cells[BlockRow + BlockRows - 1][size_t(c)] = first;
         }
         S.UndoPoints += 1;
       }},
      {"keypad 7 with Num Lock on the instrument column: a digit", {Kp(7), '7'},
       [&] { press(CPAL::ksNumLock), editor->Column = 3; }, [](auto& S) {
         S.Cells[10][1].Instrument = 0x72;
         S.Instrument = 0x72;
         S.Column = 4;
         S.UndoPoints += 1;
       }},
      {"keypad /: the octave down", {CPAL::ksKeypadDivide, '/'}, {}, [](auto& S) { S.Octave = 3; }},
      {"Shift-keypad /: the instrument down", {CPAL::ksKeypadDivide, '/', Shift}, {}, [](auto& S) { S.Instrument = 4; }},
      {"keypad *: the octave up", {CPAL::ksKeypadMultiply, '*'}, {}, [](auto& S) { S.Octave = 5; }},
      {"Shift-keypad *: the instrument up", {CPAL::ksKeypadMultiply, '*', Shift}, {}, [](auto& S) { S.Instrument = 6; }},
      {"keypad minus: the pattern before", {CPAL::ksKeypadMinus, '-'}, {}, [](auto& S) { S.Pattern = 0; }},
      {"Shift-keypad minus: four patterns back, past the first", {CPAL::ksKeypadMinus, '-', Shift}, {},
       [](auto& S) { S.Pattern = 239; }},
      {"keypad plus: the next pattern", {CPAL::ksKeypadPlus, '+'}, {}, [](auto& S) { S.Pattern = 2; }},
      {"Shift-keypad plus: four patterns on", {CPAL::ksKeypadPlus, '+', Shift}, {}, [](auto& S) { S.Pattern = 5; }},
      {"Up: a row up", {CPAL::ksUp}, {}, [](auto& S) { S.Row = 9; }},
      {"Up with edit step 3: three rows up", {CPAL::ksUp}, [&] { editor->EditStep = 3; }, [](auto& S) { S.Row = 7; }},
      {"Alt-Up: the view a row up", {CPAL::ksUp, 0, Alt}, [&] { editor->TopRow = 5; }, [](auto& S) { S.TopRow = 4; }},
      {"Alt-Up with the cursor centred: a row up", {CPAL::ksUp, 0, Alt}, [] { Globals::CentraliseCursor = true; },
       [](auto& S) { S.Row = 9; }},
      {"Alt-Up in the automation view: the node up", {CPAL::ksUp, 0, Alt}, [&] { automationView(), node(10, 40); },
       [](auto& S) { S.Nodes = {{10, 41}}; }},
      {"Ctrl-Up: the instrument before", {CPAL::ksUp, 0, Ctrl}, {}, [](auto& S) { S.Instrument = 4; }},
      {"Down: a row down", {CPAL::ksDown}, {}, [](auto& S) { S.Row = 11; }},
      {"Alt-Down: the view a row down", {CPAL::ksDown, 0, Alt}, {}, [](auto& S) { S.TopRow = 1; }},
      {"Alt-Down in the automation view: the node down", {CPAL::ksDown, 0, Alt},
       [&] { automationView(), node(10, 40); }, [](auto& S) { S.Nodes = {{10, 39}}; }},
      {"Ctrl-Down: the next instrument", {CPAL::ksDown, 0, Ctrl}, {}, [](auto& S) { S.Instrument = 6; }},
      {"Right: the octave digit", {CPAL::ksRight}, {}, [](auto& S) {
         // Column 1 is passed over: from the note at 0 the cursor goes to the octave digit at 2.
         // The handler answers false although the cursor has moved.
         S.Column = 2;
         S.Used = false;
       }},
      {"Left from the octave digit: the note", {CPAL::ksLeft}, [&] { editor->Column = 2; }, [](auto& S) {
         S.Column = 0;
         S.Used = false;
       }},
      {"Alt-Right: the next channel", {CPAL::ksRight, 0, Alt}, {}, [](auto& S) { S.Channel = 2; }},
      {"Alt-Left: the channel before", {CPAL::ksLeft, 0, Alt}, {}, [](auto& S) { S.Channel = 0; }},
      {"Right in the note view: a semitone up", {CPAL::ksRight}, [&] { editor->ViewMode = cpevmNote; },
       [&](auto& S) { S.Cells[10][1].Note = uint8_t(tag(10, 1).Note + 1); }},
      {"Ctrl-Shift-Left in the note view: eight semitones down", {CPAL::ksLeft, 0, Ctrl | Shift},
       [&] { editor->ViewMode = cpevmNote; }, [&](auto& S) { S.Cells[10][1].Note = uint8_t(tag(10, 1).Note - 8); }},
      {"Right in the automation view: the node up", {CPAL::ksRight}, [&] { automationView(), node(10, 40); },
       [](auto& S) { S.Nodes = {{10, 41}}; }},
      {"Insert: an empty cell in the channel", {CPAL::ksInsert}, {}, [&](auto& S) {
         rowInserted(S, 1);
         S.UndoPoints += 1;
       }},
      {"Insert in the automation view: a node of the value there", {CPAL::ksInsert},
       [&] { automationView(), node(0, 40); }, [](auto& S) { S.Nodes = {{0, 40}, {10, 40}}; }},
      {"Ctrl-Insert: the block rolled down", {CPAL::ksInsert, 0, Ctrl}, block, [&](auto& S) {
         for (int32_t c = 1; c <= 2; ++c) {
           // The mirror image of rolling up: the last row is kept aside and the loop runs from the
           // bottom, so no cell is read after it was overwritten.
           const TEnginePatternNote last = S.Cells[BlockRow + BlockRows - 1][size_t(c)];
           for (int32_t r = BlockRow + BlockRows - 1; r > BlockRow; --r) S.Cells[size_t(r)][size_t(c)] = S.Cells[size_t(r - 1)][size_t(c)];
           S.Cells[BlockRow][size_t(c)] = last;
         }
         S.UndoPoints += 1;
       }},
      {"Home: the note column", {CPAL::ksHome}, [&] { editor->Column = 5; }, [](auto& S) { S.Column = 0; }},
      {"Home on the note column: the first channel", {CPAL::ksHome}, {}, [](auto& S) { S.Channel = 0; }},
      {"End: the last column", {CPAL::ksEnd}, {}, [](auto& S) { S.Column = 18; }},
      {"Page Up: a measure up", {CPAL::ksPageUp}, [] { Globals::EditorPosition.Row = 40; },
       [](auto& S) { S.Row = 24; }},
      {"Page Down: a measure down", {CPAL::ksPageDown}, {}, [](auto& S) { S.Row = 26; }},
      {"Scroll Lock: tracing", {CPAL::ksScrollLock}, {}, [](auto& S) {
         S.PlaybackTracing = true;
         S.Used = false;
       }},
      {"Alt-Scroll Lock: MIDI recording", {CPAL::ksScrollLock, 0, Alt}, {}, [](auto& S) {
         S.MIDIInRecord = true;
         S.Flash = "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)";
         S.Used = false;
       }},

      // Typed characters.
      {"q: a note", {'q', 'q'}, {}, [&](auto& S) {
         // At octave 4 the key q gives 61, which is C-5. A typed note, unlike a note off, also
         // writes the current instrument.
         noteTyped(S, 61);
         S.Cells[10][1].Instrument = 5;
       }},
      {"the note-off key: note off", {CPAL::ksEquals, '=', 0, uint32_t(CPAL::KeyScanCodeOffset + 13)}, {},
       [&](auto& S) { noteTyped(S, 255); }},
      {"Shift and the note-off key: note fade", {CPAL::ksEquals, '+', Shift, uint32_t(CPAL::KeyScanCodeOffset + 13)},
       {}, [&](auto& S) { noteTyped(S, 253); }},
      {"a spelled character: two digits", {0, 228}, [&] { editor->Column = 3; }, [](auto& S) {
         // Character 228 is a with two dots and is typed as "ae", both of them hexadecimal digits.
         // Each digit leaves an undo point, and after the second the cursor is back in the first
         // digit's column, one row down.
         S.Cells[10][1].Instrument = 0xAE;
         S.Instrument = 0xAE;
         S.Row = 11;
         S.UndoPoints += 2;
       }},

      // The page's keys in drum mode.
      {"F2 twice: pattern mode again", {F1 + 1, 0, 0, 0, 2}, {}, [](auto&) {}},
      {"Scroll Lock in drum mode: tracing, with a flash", {CPAL::ksScrollLock}, [&] { press(F1 + 1); },
       [](auto& S) {
         // In drum mode the page handles this key itself: it flashes, and the answer stays true,
         // where the editor's own key gives neither.
         S.PlaybackTracing = true;
         S.Flash = "Playback tracing enabled";
       }},
      {"Ctrl-Shift-F2 in drum mode: tracing, with a flash", {F1 + 1, 0, Ctrl | Shift}, [&] { press(F1 + 1); },
       [](auto& S) {
         S.PlaybackTracing = true;
         S.Flash = "Playback tracing enabled";
       }},
      {"keypad plus in drum mode: the next drum pattern", {CPAL::ksKeypadPlus, '+'}, [&] { press(F1 + 1); },
       [](auto& S) { S.DrumPatternPicked = 1; }},
      {"keypad minus in drum mode: the drum pattern before, past the first", {CPAL::ksKeypadMinus, '-'},
       [&] { press(F1 + 1); }, [](auto& S) { S.DrumPatternPicked = 240; }},
      {"Ctrl-keypad plus in drum mode: the next order", {CPAL::ksKeypadPlus, 0, Ctrl}, [&] { press(F1 + 1); },
       [](auto& S) {
         S.Order = 2;
         // In pattern mode the same step onto the marker keeps the pattern; in drum mode it shows
         // pattern 0.
         S.Pattern = 0;  // the end marker
       }},
      {"Ctrl-keypad minus in drum mode: the order before", {CPAL::ksKeypadMinus, 0, Ctrl}, [&] { press(F1 + 1); },
       [](auto& S) {
         S.Order = 0;
         S.Pattern = 0;
       }},
      {"Shift-Alt-F2 in drum mode: the drum pattern's name", {F1 + 1, 0, Alt | Shift}, [&] { press(F1 + 1); },
       [](auto& S) { S.Opened = {"Name of the drum pattern"}; }},
  };

  // The ranged bindings: a run of keys that does one thing by the key's place in the run. Both ends
  // of every run are rows, so that a run cut short at either end fails (the rows above may press a
  // key from the middle).
  struct TRange {
    const char* Name;  // with the key in front, as "Ctrl-" + "5"
    // Both ends are included, and the symbols between them must follow each other without gaps,
    // because a key's value is counted from First.
    uint32_t First, Last;
    int32_t FirstValue;  // what the first key stands for; each next key one more
    uint32_t Mods;
    bool Keypad;  // keypad keys, with Num Lock on
    std::function<void()> SetUp;
    // Gets the value that the pressed key stands for as well as the state to change.
    std::function<void(TPatternPageState&, int32_t)> Does;
  };
  const auto numLock = [&] { press(CPAL::ksNumLock); };
  const auto trackView = [](TPatternPageState& S, int32_t Scheme) {
    // Scheme 0 frees the channel's slot, so no view is left; any other gives a single slot for
    // channel 1.
    S.TrackViews = Scheme == 0 ? std::vector<std::pair<int32_t, int32_t>>{}
                               : std::vector<std::pair<int32_t, int32_t>>{{Scheme, 1}};
  };
  // The styles of the Ctrl-Shift digits 1 and 6, the ends of their run.
  const auto style = [](TPatternPageState& S, int32_t Mode) { S.Style = Mode == 1 ? cpesFull : cpesNone; };
  const auto viewOfEnd = [](TPatternPageState& S, int32_t Digit) {
    // Both ends of the run, 0 and 9, lead from the normal view to the automation view, and only 0
    // asks for the automation as well.
    S.ViewMode = cpevmAutomation;
    if (Digit == 0) S.Opened = {"select automation"};
  };
  // The set-ups start from a scheme, style or edit step that is neither end's result, so a key
  // that does nothing cannot pass for one that works.
  const TRange ranges[] = {
      {"track view scheme", '0', '5', 0, Ctrl, false, [&] { press('3', 0, Ctrl); }, trackView},
      {"track view scheme", Kp(0), Kp(5), 0, Ctrl, true, [&] { numLock(), press('3', 0, Ctrl); }, trackView},
      {"style", '1', '6', 1, Ctrl | Shift, false, [&] { editor->Style = cpesSmall; }, style},
      {"style", Kp(1), Kp(6), 1, Ctrl | Shift, true, [&] { numLock(), editor->Style = cpesSmall; }, style},
      {"edit step", '0', '9', 0, Alt, false, [&] { editor->EditStep = 4; },
       [](TPatternPageState& S, int32_t Step) {
         S.EditStep = Step;
         S.Flash = "Cursor step set to " + std::to_string(Step);
       }},
      {"view", Kp(0), Kp(9), 0, Alt | Shift, true, numLock, viewOfEnd},
      {"digit typed into the instrument column", Kp(0), Kp(9), 0, 0, true, [&] { numLock(), editor->Column = 3; },
       [](TPatternPageState& S, int32_t Digit) {
         TEnginePatternNote& cell = S.Cells[10][1];
         // The digit goes into the high half and the low half stays: 9 makes 0x92 of an instrument
         // ending in 2.
         cell.Instrument = uint8_t(Digit << 4 | (cell.Instrument & 0x0F));
         S.Instrument = cell.Instrument;
         S.Column = 4;
         S.UndoPoints += 1;
       }},
  };
  std::vector<TRow> all(std::begin(rows), std::end(rows));
  // A row keeps only a pointer to its name. Adding to the end of a deque does not move the strings
  // already in it, while a growing vector would, and the earlier pointers would be left hanging.
  std::deque<std::string> rangeNames;  // the generated rows' names, kept while the rows are
  for (const TRange& range : ranges)
    for (const uint32_t sym : {range.First, range.Last}) {
      // Counted from the run's first key: for styles, '6' - '1' + 1 = 6.
      const int32_t value = range.FirstValue + int32_t(sym - range.First);
      std::string modifiers = range.Mods & Ctrl ? "Ctrl-" : "";
      if (range.Mods & Shift) modifiers += "Shift-";
      if (range.Mods & Alt) modifiers += "Alt-";
      // The key's digit is worked out for either kind of key, which gives names such as
      // "Ctrl-keypad 5 with Num Lock: track view scheme 5 (an end of its run)".
      rangeNames.push_back(modifiers + (range.Keypad ? "keypad " : "") + char('0' + sym - (range.Keypad ? Kp(0) : '0')) +
                           (range.Keypad ? " with Num Lock" : "") + ": " + range.Name + " " + std::to_string(value) +
                           " (an end of its run)");
      // Only the run without modifiers types characters, and it is a keypad run, so counting from
      // Kp(0) is right for it. With modifiers no character is sent.
      const uint32_t unicode = range.Mods == 0 ? uint32_t('0' + (sym - Kp(0))) : 0;
      // The row refers to its range by reference, which holds because the table outlives the list.
      // The value is copied, since it changes with each turn of the loop.
      all.push_back({rangeNames.back().c_str(), {sym, unicode, range.Mods}, range.SetUp,
                     [&range, value](TPatternPageState& S) { range.Does(S, value); }});
    }

  // The tool dialogs say which was asked for, with what.
  std::vector<std::string> tools;
  namespace D = PatternEditorDialogs;
  // The dialogs are opened through replaceable functions that are shared by the whole program.
  // They are kept here and put back at the end by std::tie, which has to name them in the same
  // order.
  const auto saved = std::make_tuple(D::ShowDialogPatternSettings, D::ShowDialogSetPatternLength,
                                     D::ShowDialogRenderPatternToSample, D::ShowDialogPatternEditorFastVolumeAmplification,
                                     D::ShowDialogPatternEditorVary, D::ShowDialogPatternEditorVolumeAmplification,
                                     D::ShowDialogMultiChannelSelection, D::ShowDialogSelectAutomation,
                                     D::ShowDialogAutomationInterpolation);
  D::ShowDialogPatternSettings = [&] { tools.push_back("pattern settings"); };
  D::ShowDialogSetPatternLength = [&] { tools.push_back("pattern length"); };
  D::ShowDialogRenderPatternToSample = [&](int32_t Order, int32_t Pattern, bool Channelwise) {
    tools.push_back("render order " + std::to_string(Order) + " pattern " + std::to_string(Pattern) +
                    (Channelwise ? " channel by channel" : ""));
  };
  D::ShowDialogPatternEditorFastVolumeAmplification = [&] { tools.push_back("fast volume amplification"); };
  D::ShowDialogPatternEditorVary = [&](int32_t Column) { tools.push_back("vary column " + std::to_string(Column)); };
  D::ShowDialogPatternEditorVolumeAmplification = [&] { tools.push_back("volume amplification"); };
  D::ShowDialogMultiChannelSelection = [&](TCustomPatternEditor*) { tools.push_back("multichannel selection"); };
  D::ShowDialogSelectAutomation = [&](TCustomPatternEditor*) { tools.push_back("select automation"); };
  D::ShowDialogAutomationInterpolation = [&](TCustomPatternEditor*) { tools.push_back("automation interpolation"); };
  kavotest::TDialogRecorder messages;
  // The page's answer to the last press of the key under test.
  bool used = false;
  // The key whose answer counts. It is 0 during a set-up, so that the set-up's own presses do not
  // set the answer.
  uint32_t pressedSym = 0;
  // Receives what the key layer makes of the strokes, as the program's own handler would, and
  // hands each key to the page.
  CPAL::SetKeyHandler([&](CPAL::PKeySym K) {
    const bool answer = PagePatternEditorHandleKeyPress(K);
    // Modifiers and releases come through here too and would overwrite the answer. Only presses of
    // the key under test are taken; with two presses the last one counts.
    if (K->Pressed && (K->Sym & ~CPAL::KeyUpFlag) == pressedSym) used = answer;
    return answer;
  });

  // Collects the state in one go. It runs both before and after the key, so whatever it leaves out
  // cannot make a row fail.
  const auto read = [&] {
    TPatternPageState s;
    s.Used = used;
    s.DrumMode = PagePatternEditorDrumMode;
    const TEditorPosition& at = Globals::EditorPosition;
    s.Pattern = at.Pattern, s.Row = at.Row, s.Order = at.Order, s.Instrument = at.Instrument, s.Octave = at.Octave;
    const TCustomPatternEditor& e = *editor;
    s.Channel = e.Channel, s.Column = e.Column, s.TopRow = e.TopRow, s.EditStep = e.EditStep;
    s.TemplateMode = e.TemplateMode, s.AutomationLane = e.AutomationLane, s.NodeInterpolation = e.NodeInterpolation;
    s.DrumPatternPicked = PagePatternEditorDrumPatternPicked;
    s.Style = e.Style, s.ViewMode = e.ViewMode;
    s.Marking = e.Marking, s.PlaybackTracing = e.PlaybackTracing, s.DefaultVolumes = e.DefaultVolumes;
    s.FastVolumeMode = e.FastVolumeMode, s.TrackViewDivisions = e.TrackViewDivisions;
    s.TrackViewTracking = e.TrackViewTracking;
    s.Selection = e.Selection;
    s.ClipboardWidth = e.Clipboard.Width, s.ClipboardHeight = e.Clipboard.Height, s.Clipboard = e.Clipboard.Notes;
    s.LastNote = e.LastNote;
    s.UndoPoints = e.UndoList.size();
    // Slots with scheme 0 are free and left out, so the list shows the views in use, in slot
    // order.
    for (const TCustomPatternEditorTrackView& view : e.TrackViews)
      if (view.Scheme != 0) s.TrackViews.push_back({view.Scheme, view.Channel});
    for (int32_t c = 0; c < 4; ++c) {
      if (e.MultiChannels[size_t(c)].Active) s.MultiChannels.push_back(c);
      if (Globals::GetChannelMute(c, false)) s.Muted.push_back(c);
      // No audio runs, so a note that was started still waits in its channel; that is how the test
      // sees which channels would sound.
      if (Song().TrackChannels[size_t(c)]->LiveCellPending) s.Sounding.push_back(c);
    }
    s.CentraliseCursor = Globals::CentraliseCursor, s.HighlightCurrentRow = Globals::HighlightCurrentRow;
    s.ContinuonsPatternView = Globals::ContinuonsPatternView, s.MIDIInRecord = Globals::MIDIInRecord;
    s.MIDIInRecordStart = Globals::MIDIInRecordStart;
    s.MarkActive = Globals::PlaybackMarkActive, s.MarkPattern = Globals::PlaybackMarkPattern;
    s.MarkRow = Globals::PlaybackMarkRow, s.MarkOrder = Globals::PlaybackMarkOrder;
    // Pattern 1 is read whichever pattern the key moved to, so a key that changes the pattern
    // number must leave these cells alone.
    const TEnginePattern& pattern = *Song().Patterns[1];
    for (int32_t r = 0; r < pattern.Rows; ++r) {
      s.Cells.emplace_back();
      for (int32_t c = 0; c < 4; ++c) s.Cells.back().push_back(pattern.HoleNote(r, c));
    }
    // With no envelope the nodes stay empty and the kind stays -1.
    if (const TEngineAutomationEnvelope* env = envelope()) {
      for (int i = 0; i < AutomationEnvelopeNodeCount(*env); ++i) s.Nodes.push_back({env->Positions[i], env->Values[i]});
      s.EnvelopeKind = env->DefaultKind;
    }
    s.Flash = Globals::FlashText;
    // Messages come first, then the tool dialogs, then the captions of dialogs still open. A row
    // that opens several kinds has to list them in this order.
    s.Opened = messages.Texts();
    s.Opened.insert(s.Opened.end(), tools.begin(), tools.end());
    for (int32_t d = 0; d < Dialog::DialogCount; ++d) s.Opened.push_back(Dialog::Dialogs[size_t(d)].DialogBox->Caption);
    return s;
  };

  for (const TRow& row : all) {
    // Puts the row's name into each failure reported while the row runs.
    SCOPED_TRACE(row.Name);
    // The same page, song and settings for every row.
    DonePagePatternEditor();
    Globals::Track = MakeSong(4, {{0, 32}, {1, 64}, {3, 16}}, {0, 1, PatternOrderEnd, 3}, 4);
    Sound->Watch(Globals::Track.get());
    InitPagePatternEditor();
    // The old pointer belonged to the page just taken down and must not be used any more.
    editor = PagePatternEditorPatternEditor;
    editor->Pattern = 1, editor->Row = 10, editor->Channel = 1;  // the page gives the editor its position
    Globals::EditorPosition = {};
    Globals::EditorPosition.Pattern = 1, Globals::EditorPosition.Row = 10, Globals::EditorPosition.Order = 1;
    Globals::EditorPosition.Instrument = 5, Globals::EditorPosition.Octave = 4;
    Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuonsPatternView = false;
    Globals::MIDIInRecord = Globals::MIDIInEnabled = Globals::PlaybackMarkActive = false;
    Globals::MIDIInRecordStart = 0;
    Globals::PlaybackMarkPattern = Globals::PlaybackMarkRow = Globals::PlaybackMarkOrder = 0;
    // Num Lock or a modifier from the row before must not carry over; the rows that need Num Lock
    // press it themselves.
    CPAL::ModState = 0;
    pressedSym = 0;
    // Calling an empty function object would throw, so rows without a set-up are passed over.
    if (row.SetUp) row.SetUp();
    // What the set-up left to be heard, said or asked is not the key's.
    Globals::InitFlash();
    messages.Requests.clear();
    tools.clear();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    // The notes that a set-up typed are still waiting, since no audio fetches them; left there,
    // they would count as sounded by the key.
    for (int32_t c = 0; c < 4; ++c) Song().TrackChannels[size_t(c)]->LiveCellPending = false;
    used = false;
    // Read after the set-up and the clearing above, so a row has to name only what its own key
    // changes.
    TPatternPageState want = read();
    want.Used = true;
    row.Does(want);
    // Must be set before the stroke, or the handler above would not recognise the key and the
    // answer would stay false.
    pressedSym = row.Stroke.Sym;
    Key(row.Stroke);
    const std::string differences = Differences(want, read());
    // A row that fails does not stop the loop, so one run reports all the bindings that differ.
    EXPECT_TRUE(differences.empty()) << differences;
  }

  while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  // The handler refers to variables of this test and must be gone before they are; the same holds
  // for the dialog functions put back below.
  CPAL::SetKeyHandler(nullptr);
  CPAL::ModState = 0;
  std::tie(D::ShowDialogPatternSettings, D::ShowDialogSetPatternLength, D::ShowDialogRenderPatternToSample,
           D::ShowDialogPatternEditorFastVolumeAmplification, D::ShowDialogPatternEditorVary,
           D::ShowDialogPatternEditorVolumeAmplification, D::ShowDialogMultiChannelSelection,
           D::ShowDialogSelectAutomation, D::ShowDialogAutomationInterpolation) = saved;
  // SetUp resets only some of these switches, so the rest would carry over from the last row into
  // the tests that follow.
  Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuonsPatternView = false;
  Globals::MIDIInRecord = Globals::PlaybackMarkActive = false;
  Globals::MIDIInRecordStart = 0;
}

}  // namespace pagePatternEditorTestUnit
