// The pattern editor page and the drum editor's face: the page's drum-mode keys (drum pattern and
// order stepping with their wraps and limits, tracing), the shared editor position around events,
// the information line and its cut, the editors' sizes; the drum grid and detail views read back
// cell by cell, the drum keys (notes, note-off, octave and nibble typing) and the drum mouse.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomDrumPatternEditor.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Pages/PagePatternEditor.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pagePatternEditorTestUnit {

namespace {

using namespace kavotest;
using namespace PagePatternEditor;

uint32_t DrumWord(uint8_t Note, uint8_t Tick = 0, uint8_t Panning = 255, uint8_t Volume = 255) {
  return TEngineDrumPatternCell{Note, Tick, Panning, Volume}.Word();
}

class PagePatternEditorTest : public ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    SavedSound = std::move(Globals::Sound);
    auto sound = std::make_unique<TLockWatchSound>();
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    SavedTrack = std::move(Globals::Track);
    Globals::Track = MakeSong(4, {{0, 32}, {1, 64}, {3, 16}}, {0, 1, PatternOrderEnd, 3}, 4);
    Sound->Watch(Globals::Track.get());
    Globals::EditorPosition = {};
    Globals::EditorPosition.Octave = 4;
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::ContinuonsPatternView = Globals::CentraliseCursor = false;
    Globals::CurrentPage = pnPatternEditor;
    InitPagePatternEditor();
    DrumClipboard = {};
  }
  void TearDown() override {
    DonePagePatternEditor();
    Sound->CheckUnlockedChanges();
    EXPECT_EQ(Sound->UnlockedChanges, 0) << "the song was changed without the audio lock";
    Globals::Track = std::move(SavedTrack);
    Globals::Sound = std::move(SavedSound);
    ToolkitInput::TearDown();
  }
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
    MX = X;
    MY = Y;
    PagePatternEditorHandleMouse(X, Y, Held);
  }
  void MouseButton(int32_t Button) override {
    if (Button >= 1 && Button <= 3) Held = Button;
    if (Button < 0 && Button >= -3) Held = 0;
    PagePatternEditorHandleMouse(MX, MY, Button);
  }
  TCustomDrumPatternEditor& Drum() { return *PagePatternEditorDrumPatternEditor; }
  TEngineTrack& Song() { return *Globals::Track; }

  TLockWatchSound* Sound = nullptr;
  std::unique_ptr<TEngineSound> SavedSound;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

constexpr uint32_t F2 = CPAL::ksF1 + 1;

}  // namespace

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
  Song().SecondPatternOrder.SetzePatternOrderWert(0, 7);
  PagePatternEditorUpdateDrumPattern();
  EXPECT_EQ(Drum().DrumPattern, 7) << "the drum order list's entry";
  struct Step {
    uint32_t Sym;
    int32_t Picked;
  } steps[] = {{CPAL::ksKeypadPlus, 8}, {CPAL::ksKeypadMinus, 7}};
  for (const Step& s : steps) {
    EXPECT_TRUE(PageKey(s.Sym));
    EXPECT_EQ(PagePatternEditorDrumPatternPicked, s.Picked);
    EXPECT_EQ(Drum().DrumPattern, s.Picked);
  }
  PagePatternEditorDrumPatternPicked = 0;
  PageKey(CPAL::ksKeypadMinus);
  EXPECT_EQ(Drum().DrumPattern, 240) << "below 0 wraps to 240";
  PageKey(CPAL::ksKeypadPlus);
  EXPECT_EQ(Drum().DrumPattern, 0) << "above 240 wraps to 0";

  // Ctrl-keypad: the order position, the pattern from the order list, following the drum list.
  PageKey(CPAL::ksKeypadMinus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 0) << "no step below 0";
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 1);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 1);
  EXPECT_EQ(PagePatternEditorDrumPatternPicked, -1);
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 0) << "the end marker shows pattern 0";
  EXPECT_EQ(Drum().DrumPattern, 0) << "and drum pattern 0";
  Globals::EditorPosition.Order = 256;
  PageKey(CPAL::ksKeypadPlus, CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 256) << "no step above 256";
  EXPECT_EQ(Globals::EditorPosition.Pattern, 0);
}

TEST_F(PagePatternEditorTest, ScrollLockFlipsTracingInTheEditorAndOnTheDrumPage) {
  EXPECT_FALSE(PagePatternEditorPatternEditor->PlaybackTracing);
  PageKey(CPAL::ksScrollLock);
  EXPECT_TRUE(PagePatternEditorPatternEditor->PlaybackTracing) << "in pattern mode the editor's own key";
  PagePatternEditorToggleDrumMode();
  EXPECT_TRUE(PageKey(CPAL::ksScrollLock));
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
  EXPECT_EQ(Globals::EditorPosition.Row, PagePatternEditorPatternEditor->TopRow + 3);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 1);
}

TEST_F(PagePatternEditorTest, InformationLineSizesAndFollowingPlayback) {
  Song().Patterns[1]->Name = "  Chorus ";
  Globals::EditorPosition.Pattern = 1;
  DrawPage();
  EXPECT_EQ(PagePatternEditorPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorPatternEditor->Height, 35);
  EXPECT_EQ(Globals::ActivePage, PatternModeTitle);
  // "Pattern 01: Chorus" (18 characters) ends in column 78.
  EXPECT_EQ(Text(79 - 18, 12, 18), "Pattern 01: Chorus");
  EXPECT_EQ(Cell(79 - 18, 12).Fg, 3);
  EXPECT_EQ(Cell(79 - 18, 12).Bg, 2);

  PagePatternEditorPatternEditor->TemplateMode = 4;
  DrawPage();
  EXPECT_EQ(Text(2, 12, 20), "Template, Notes only");

  // A line longer than the screen starts in column 2 and is cut at column 77.
  Frame([] { DrawInfoLineRight(std::string(100, 'x')); });
  EXPECT_EQ(Text(2, 12, 77), std::string(77, 'x'));
  EXPECT_NE(Cell(79, 12).Glyph, 'x');

  // Following playback with tracing on.
  PagePatternEditorPatternEditor->PlaybackTracing = true;
  Song().Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Order = 3;
  Globals::SubTrackInfo.Pattern = 3;
  Globals::SubTrackInfo.Row = 5;
  DrawPage();
  EXPECT_EQ(Globals::EditorPosition.Pattern, 3);
  EXPECT_EQ(Globals::EditorPosition.Row, 5);

  PagePatternEditorToggleDrumMode();
  {
    Globals::TAudioLockGuard lock;
    Song().DrumPatternNames[0] = "   ";
    Song().SecondPatternOrder.SetzePatternOrderWert(3, 0);
  }
  DrawPage();
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Width, 77);
  EXPECT_EQ(PagePatternEditorDrumPatternEditor->Height, 33);
  EXPECT_EQ(Globals::ActivePage, DrumModeTitle);
  EXPECT_EQ(Drum().Step, 5) << "the drum cursor follows the playing row";
  const std::string line = "Order 03, pattern 03, drum pattern 00";
  EXPECT_EQ(Text(79 - int(line.size()), 12, int(line.size())), line) << "a blank name adds nothing";
}

TEST_F(PagePatternEditorTest, DrumGridShowsNotesSpecialNotesAndTheCursor) {
  PagePatternEditorToggleDrumMode();
  Globals::EditorPosition.Pattern = 0;  // 32 steps
  PagePatternEditorUpdateDrumPattern();
  Song().DrumChannelSettings[1].Name = "Snare";
  Song().DrumChannelSettings[2].Mute = true;
  Drum().SetCell(0, 0, DrumWord(49));
  Drum().SetCell(0, 1, DrumWord(255));
  Drum().Channel = 1;
  Drum().Step = 2;
  DrawPage();
  const int32_t left = 1, top = 16, steps = left + 13;
  EXPECT_EQ(Text(steps, top, 2), "00") << "the step ruler";
  EXPECT_EQ(Text(left, top + 2, 11), "01 Snare   ");
  EXPECT_EQ(Cell(left, top + 2).Fg, 1) << "the cursor's channel";
  EXPECT_EQ(Cell(left, top + 1).Fg, 3);
  EXPECT_EQ(Cell(left, top + 3).Fg, 0) << "a muted channel";
  ExpectCell(steps, top + 1, {'X', 6, 14}, "a note on a major highlight");
  ExpectCell(steps + 1, top + 1, {205, 2, 0}, "a note off");
  ExpectCell(steps + 4, top + 1, {'.', 1, 15}, "empty on a minor highlight");
  ExpectCell(steps + 2, top + 2, {'.', 0, 3}, "the cursor");
  // The lane: volume of channel 1 at height 8.
  Drum().SwitchAutomation(1);
  Drum().SetAutomationValue(2, 255);
  DrawPage();
  const int32_t laneTop = top + 33 - 8 - 2;
  // Name and channel; the lane's area starts under the channel's last digit.
  EXPECT_EQ(Text(left, laneTop, 13), "Volume      0");
  EXPECT_EQ(Cell(steps + 2, laneTop).Glyph, 219) << "255 fills the whole column";
}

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
  const int32_t left = 1, top = 16, x = left + 3 + 12;
  EXPECT_EQ(Text(x, top + 4, 11), "C#5 30 20 5");
  EXPECT_EQ(Text(x - 12, top + 4, 11), "... .. .. .");
  EXPECT_EQ(Text(x, top, 2), "01");
  EXPECT_EQ(Text(left, top + 4, 2), "03");
  ExpectCell(x + 5, top + 4, {'0', 3, 4}, "the cursor digit");
  ExpectCell(x + 4, top + 4, {'3', 6, 1}, "the cursor row");
  EXPECT_EQ(Cell(x + 11, top + 4).Glyph, 168);
}

TEST_F(PagePatternEditorTest, DrumKeysTypeNotesOctavesAndNibbles) {
  PagePatternEditorToggleDrumMode();
  PagePatternEditorUpdateDrumPattern();
  auto& drum = Drum();
  const auto at = [&](int32_t Channel, int32_t Step) { return TEngineDrumPatternCell::FromWord(drum.GetCell(Channel, Step)); };
  // Grid: "q" names a semitone and octave offset of the note keyboard; the cell gets the default volume.
  int32_t semitone = 0, octave = 4;
  ASSERT_TRUE(EngineFunctions::Char2Note('Q', semitone, octave));
  const int32_t note = octave * 12 + semitone + 1;
  drum.Step = 0;
  PageKey('q', 0, 'q');
  EXPECT_EQ(int(at(0, 0).Note), note);
  EXPECT_EQ(int(at(0, 0).Volume), drum.DefaultVolume);
  EXPECT_EQ(drum.Step, 1) << "the cursor moves on by the edit step";
  EXPECT_EQ(drum.LastNote, note);
  PageKey('1', 0, '1');
  EXPECT_EQ(int(at(0, 1).Note), 254) << "1 cuts";
  EXPECT_EQ(drum.LastNote, note);

  // Detail: octave digit and nibbles.
  PagePatternEditorDrumTabProc(PagePatternEditorDrumDetailButton);
  drum.SetCell(0, 4, DrumWord(3 * 12 + 3));  // D-3
  drum.Step = 4, drum.Field = 0, drum.Digit = 1;
  PageKey('7', 0, '7');
  EXPECT_EQ(int(at(0, 4).Note), 7 * 12 + 3) << "D-7";
  drum.SetCell(0, 6, DrumWord(5 * 12 + 12));  // B-5
  drum.Step = 6;
  PageKey('9', 0, '9');
  EXPECT_EQ(int(at(0, 6).Note), 120);
  drum.Step = 8, drum.Field = 1, drum.Digit = 0;
  PageKey('3', 0, '3');
  EXPECT_EQ(int(at(0, 8).Volume), 0x30);
  EXPECT_EQ(drum.Digit, 1);
  PageKey('2', 0, '2');
  EXPECT_EQ(int(at(0, 8).Volume), 0x32);
  EXPECT_EQ(drum.Step, 9);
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
  Click(PX(left + 3 + 12), PY(top + 1 + 2));
  EXPECT_EQ(Drum().Channel, 1);
  EXPECT_EQ(Drum().Step, 2);
  EXPECT_EQ(Drum().Field, 0);
  Click(PX(left + 3 + 12 + 5), PY(top + 1 + 2));
  EXPECT_EQ(Drum().Field, 1);
  EXPECT_EQ(Drum().Digit, 1);

  Drum().EditStep = 4;
  Wheel(PX(left + 20), PY(top + 5), -1);
  EXPECT_EQ(Drum().Step, 6);
  Drum().EditStep = 0;
  Wheel(PX(left + 20), PY(top + 5), 1);
  EXPECT_EQ(Drum().Step, 5);

  PagePatternEditorDrumTabProc(PagePatternEditorDrumGridButton);
  Drum().SwitchAutomation(1);
  DrawPage();
  const int32_t laneTop = top + 33 - 8 - 2;
  Click(PX(left + 13 + 3), PY(laneTop + 7));
  EXPECT_EQ(Drum().AutomationValue(3), 32) << "the lane's bottom row";
  Click(PX(left + 13 + 4), PY(laneTop));
  EXPECT_EQ(Drum().AutomationValue(4), 255) << "its top row";
  // A click on a grid cell toggles it.
  Click(PX(left + 13 + 5), PY(top + 1 + 2));
  EXPECT_EQ(TEngineDrumPatternCell::FromWord(Drum().GetCell(2, 5)).Note, Drum().LastNote);
  EXPECT_EQ(Drum().Channel, 2);
}

TEST_F(PagePatternEditorTest, RecordTracingEndsWhenTheSongStops) {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  editor.RecordTracing = true;
  editor.BendHits[3] = 7;
  editor.BendValues[5] = 9;
  Song().Playing = true;
  UpdatePagePatternEditor();
  EXPECT_TRUE(editor.RecordTracing) << "still playing";
  Song().Playing = false;
  UpdatePagePatternEditor();
  EXPECT_FALSE(editor.RecordTracing);
  EXPECT_EQ(editor.BendHits[3], 0);
  EXPECT_EQ(editor.BendValues[5], 0);
}

TEST_F(PagePatternEditorTest, ARefillAfterALoadForgetsUndoAndTheBlockAndChoosesTheStyle) {
  TCustomPatternEditor& editor = *PagePatternEditorPatternEditor;
  editor.NewUndoEntry();
  ASSERT_FALSE(editor.UndoList.empty());
  Drum().NewUndoStep();
  ASSERT_GT(Drum().UndoCount, 0);
  editor.Selection.Active = true;  // a block marked in the previous song
  editor.Marking = true;
  Drum().SelectionActive = true;
  editor.Style = cpesTiny;
  {
    Globals::TAudioLockGuard lock;
    Song().TrackType = ettXM;
  }
  RefillPagePatternEditor(true);
  EXPECT_TRUE(editor.UndoList.empty()) << "snapshots of the previous song are dropped";
  EXPECT_EQ(Drum().UndoCount, 0);
  EXPECT_FALSE(editor.Selection.Active) << "the block of the previous song is not marked in this one";
  EXPECT_FALSE(editor.Marking);
  EXPECT_FALSE(Drum().SelectionActive);
  EXPECT_EQ(editor.Style, cpesMedium);
  {
    Globals::TAudioLockGuard lock;
    Song().TrackType = ettQXT;
  }
  RefillPagePatternEditor(true);
  EXPECT_EQ(editor.Style, cpesFull);
}

}  // namespace pagePatternEditorTestUnit
