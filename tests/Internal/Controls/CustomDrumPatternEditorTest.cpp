// The drum pattern editor: cells and nibbles, marking, its own undo, the shared clipboard,
// transposing, doubling and halving, the automation lane, names and auditioning.

#include "Internal/Controls/CustomDrumPatternEditor.h"

#include <gtest/gtest.h>

#include "EditorHarness.h"
#include "Engine/Playback/EngineChannel.h"

// Own scope: the test executables compile their files in batches.
namespace customDrumPatternEditorTestUnit {

using namespace kavotest;

namespace {

// Drives the drum pattern editor on a song with patterns of 64 and 300 rows and four drum
// channels. A cell is packed into one 32-bit word; two small helpers build such words and take the
// note out, so a test can compare whole cells or notes alone. Cells, names and automation live in
// the song, the cursor, mark and undo lists in the editor, and the clipboard is global.
// DrumPattern chooses which cells are edited, while Pattern names the song pattern whose rows give
// the step count, so tests set these and the cursor before calling an operation.
uint32_t Cell(uint8_t note, uint8_t tick = 0, uint8_t panning = 255, uint8_t volume = 255) {
  return TEngineDrumPatternCell{note, tick, panning, volume}.Word();
}

uint8_t NoteOf(uint32_t cell) { return TEngineDrumPatternCell::FromWord(cell).Note; }

class DrumEditor : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(2, {{0, 64}, {1, 300}}, {0, 1}, 4);
    Editor = std::make_unique<TCustomDrumPatternEditor>(nullptr, Song.get());
    // The clipboard is global and outlives the editor, so cells copied by an earlier test would
    // still be in it.
    DrumClipboard = {};
    Watch(Song.get());
  }
  // The editor works on this song through a plain pointer. Members are destroyed in reverse order,
  // so declaring the song first keeps it alive until the editor is gone.
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomDrumPatternEditor> Editor;
};

}  // namespace

TEST(DrumCell, TheWordHoldsNoteTickPanningAndVolumeFromTheLowByteUp) {
  EXPECT_EQ(TEngineDrumPatternCell{}.Word(), EmptyDrumCell);
  // One byte per field: note 61 is 0x3D in the lowest byte, then tick 0x03, panning 0x20 and
  // volume 64 as 0x40 in the highest.
  EXPECT_EQ(Cell(61, 3, 32, 64), 0x4020033Du);
  const TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(0x12345678u);
  EXPECT_EQ(int(cell.Note), 0x78);
  EXPECT_EQ(cell.Tick, 0x56);
  EXPECT_EQ(int(cell.Panning), 0x34);
  EXPECT_EQ(int(cell.Volume), 0x12);
}

// A value above 64 counts as 0 before the digit goes in, and the result is held at 64. So 255 with
// low digit 3 gives 3, and 65 (0x41) with high digit 2 gives 0x20, not 0x21. 0x20 with high digit
// 5 would be 0x50, which is 80, and becomes 64.
TEST(DrumCell, NibblesReplaceOneHexDigitAndStayWithinTheVolumeRange) {
  struct Case {
    int32_t Value, Digit;
    bool Low;
    int32_t Result;
  } cases[] = {{255, 3, true, 3}, {0x20, 5, false, 64}, {0x12, 4, true, 0x14}, {0x12, 3, false, 0x32},
               {64, 15, true, 64}, {65, 2, false, 0x20}, {0x0F, 0, false, 0x0F}};
  for (const Case& c : cases) EXPECT_EQ(PutNibble(c.Value, c.Digit, c.Low), c.Result) << c.Value << " " << c.Digit;
}

TEST_F(DrumEditor, CellsReadEmptyUntilSetAndOutsideReadsAndWritesAreIgnored) {
  EXPECT_EQ(Editor->ChannelCount(), 4);
  EXPECT_EQ(Editor->StepCount(), 64);
  EXPECT_EQ(Editor->GetCell(0, 0), EmptyDrumCell);
  Editor->SetCell(1, 5, Cell(30, 2, 10, 40));
  EXPECT_EQ(Editor->GetCell(1, 5), Cell(30, 2, 10, 40));
  EXPECT_TRUE(Song->Modified);
  Editor->ClearCell(1, 5);
  EXPECT_EQ(Editor->GetCell(1, 5), EmptyDrumCell);
  // Taken after the cell was set and cleared again, so a difference later on can only come from
  // the writes that should be ignored.
  const uint64_t before = SongFingerprint(*Song);
  for (auto [channel, step] : {std::pair{4, 0}, {-1, 0}, {0, 64}, {0, -1}}) {
    Editor->SetCell(channel, step, Cell(1));
    EXPECT_EQ(Editor->GetCell(channel, step), EmptyDrumCell);
  }
  Editor->DrumPattern = 241;
  Editor->SetCell(0, 0, Cell(1));
  EXPECT_FALSE(Editor->HasCell(0, 0));
  EXPECT_EQ(SongFingerprint(*Song), before);
}

TEST_F(DrumEditor, TheStepCountIsThePatternsRowsUpTo256) {
  Editor->Pattern = 1;
  // Pattern 1 has 300 rows, but a drum pattern shows no more than 256 steps.
  EXPECT_EQ(Editor->StepCount(), 256);
  Editor->Pattern = 240;
  EXPECT_EQ(Editor->StepCount(), 0);
  Editor->Pattern = 7;  // no rows
  EXPECT_EQ(Editor->StepCount(), 0);
  // With no steps there is no last step to clamp to; the answer is 0 and not -1.
  EXPECT_EQ(Editor->ClampStep(9), 0);
  // An editor without a song has to stay usable: the undo step taken here records nothing, which
  // is why the undo after it finds nothing.
  TCustomDrumPatternEditor songless(nullptr, nullptr);
  EXPECT_EQ(songless.ChannelCount(), 0);
  EXPECT_EQ(songless.GetCell(0, 0), EmptyDrumCell);
  songless.NewUndoStep();
  songless.DoLastUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
}

TEST_F(DrumEditor, ToggleSetsTheLastNoteOrEmptiesAnyNote) {
  Editor->ToggleCell(0, 0);
  EXPECT_EQ(Editor->GetCell(0, 0), Cell(61, 0, 255, 64));
  // These special notes are not playable pitches but still count as filled, so toggling clears the
  // whole cell, tick and panning included, instead of writing a note over it.
  for (uint8_t special : {252, 254, 255}) {
    Editor->SetCell(0, 1, Cell(special, 3, 20, 10));
    Editor->ToggleCell(0, 1);
    EXPECT_EQ(Editor->GetCell(0, 1), EmptyDrumCell) << int(special);
  }
  // Note 0 means there is no note, even if the other fields are set. The toggle therefore writes
  // note 61 and turns volume 255 into 64.
  Editor->SetCell(0, 2, Cell(0, 5, 20, 255));
  Editor->ToggleCell(0, 2);
  EXPECT_EQ(Editor->GetCell(0, 2), Cell(61, 5, 20, 64)) << "tick and panning stay";
}

TEST_F(DrumEditor, TransposeKeepsNotesWithinTheRangeAndLeavesSpecialNotes) {
  Editor->SetCell(0, 0, Cell(1));
  Editor->SetCell(1, 0, Cell(120));
  Editor->SetCell(2, 0, Cell(255));
  Editor->SetCell(3, 0, Cell(60, 4, 5, 6));
  // A mark runs from the anchor to the cursor with both ends included, here channels 0 to 3 on
  // step 0.
  Editor->SelectionActive = true;
  Editor->AnchorChannel = 0;
  Editor->AnchorStep = 0;
  Editor->Channel = 3;
  Editor->Step = 0;
  Editor->SelectionTranspose(-12);
  EXPECT_EQ(NoteOf(Editor->GetCell(0, 0)), 1);
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 0)), 108);
  EXPECT_EQ(Editor->GetCell(2, 0), Cell(255));
  EXPECT_EQ(Editor->GetCell(3, 0), Cell(48, 4, 5, 6));
  // 108 + 13 is 121, past the highest note, and is held at 120, just as 1 - 12 was held at 1
  // above.
  Editor->SelectionTranspose(13);
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 0)), 120);
}

TEST_F(DrumEditor, UndoKeepsThe32NewestStatesAndRestoresIntoTheirDrumPattern) {
  // The undo state is taken before each write, since SetCell records none itself. State i
  // therefore holds note i - 1: the 33 states are empty, 1, 2 up to 32, and the limit of 32 drops
  // the empty one. That is why 32 undos end at note 1 and not at an empty cell, and one redo then
  // gives 2.
  for (uint8_t i = 1; i <= 33; ++i) {
    Editor->NewUndoStep();
    Editor->SetCell(0, 0, Cell(i));
  }
  EXPECT_EQ(Editor->UndoCount, 32);
  for (int32_t i = 0; i < 32; ++i) Editor->DoLastUndo();
  EXPECT_EQ(NoteOf(Editor->GetCell(0, 0)), 1);
  Editor->DoLastUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(Editor->RedoCount, 32);
  Editor->DoLastRedo();
  EXPECT_EQ(NoteOf(Editor->GetCell(0, 0)), 2);
  EXPECT_EQ(Globals::FlashText, "Redo");
  Editor->NewUndoStep();
  EXPECT_EQ(Editor->RedoCount, 0) << "a new edit empties the redo list";

  // A state restores into the drum pattern it was taken from, whichever is shown.
  Editor->DrumPattern = 5;
  Editor->Channel = 2;
  Editor->Step = 7;
  Editor->NewUndoStep();
  Editor->SetCell(2, 7, Cell(99));
  Editor->DrumPattern = 9;
  Editor->Channel = 0;
  Editor->DoLastUndo();
  EXPECT_EQ(Editor->DrumPattern, 9);
  // Read straight from the song, indexed by channel, drum pattern and step, because GetCell would
  // look into drum pattern 9, which is still the one shown.
  EXPECT_EQ((*Song->DrumPatterns[2])[5][7], EmptyDrumCell);
  EXPECT_EQ(Editor->Channel, 2);
  EXPECT_EQ(Editor->Step, 7);
  EXPECT_EQ(Globals::FlashText, "Undo");
}

TEST_F(DrumEditor, PasteModesWriteAllNotesOnlyOrIntoEmptyCells) {
  Editor->SetCell(0, 0, Cell(40));
  Editor->SetCell(1, 1, Cell(41));
  Editor->SelectionActive = true;
  Editor->AnchorChannel = 0;
  Editor->AnchorStep = 0;
  Editor->Channel = 1;
  Editor->Step = 1;
  Editor->ClipboardCopy();
  ASSERT_EQ(DrumClipboard.Channels, 2);
  ASSERT_EQ(DrumClipboard.Steps, 2);
  // The index is step * Channels + channel, here 1 * 2 + 1 = 3.
  EXPECT_EQ(NoteOf(DrumClipboard.Cells[3]), 41) << "step-major: step 1, channel 1";
  Editor->SelectionActive = false;
  struct Case {
    // Mode 0 writes every clipboard cell, empty ones too, so 51 is wiped. Mode 1 writes only cells
    // that hold a note, so 51 stays. Mode 2 writes only where the target has no note, so 50 and 51
    // both stay.
    int32_t Mode;
    uint8_t At00, At01, At11;  // notes after pasting at (channel 2, step 10) over 50, 51, 52
  } cases[] = {{0, 40, 0, 41}, {1, 40, 51, 41}, {2, 50, 51, 41}};
  for (const Case& c : cases) {
    Editor->SetCell(2, 10, Cell(50));
    Editor->SetCell(2, 11, Cell(51));
    // This target has tick, panning and volume but no note; mode 2 must still treat it as free and
    // put 41 there.
    Editor->SetCell(3, 11, Cell(0, 1, 2, 3));
    Editor->Channel = 2;
    Editor->Step = 10;
    Editor->ClipboardPaste(c.Mode);
    EXPECT_EQ(NoteOf(Editor->GetCell(2, 10)), c.At00) << c.Mode;
    EXPECT_EQ(NoteOf(Editor->GetCell(2, 11)), c.At01) << c.Mode;
    EXPECT_EQ(NoteOf(Editor->GetCell(3, 11)), c.At11) << c.Mode;
    EXPECT_EQ(Editor->Step, 10) << "a paste does not move the cursor";
  }
  // At the last step and last channel only the first clipboard cell lands.
  Editor->Channel = 3;
  Editor->Step = 63;
  Editor->ClipboardPaste(0);
  EXPECT_EQ(NoteOf(Editor->GetCell(3, 63)), 40);
  EXPECT_EQ(Editor->GetCell(3, 62), EmptyDrumCell);
}

TEST_F(DrumEditor, ABrokenClipboardPastesNothing) {
  // The size claims four cells but only one is there. The paste has to notice this before it takes
  // an undo state, hence the count of 0.
  DrumClipboard = {2, 2, {Cell(1)}};
  Editor->ClipboardPaste(0);
  EXPECT_EQ(Editor->UndoCount, 0);
  EXPECT_EQ(Editor->GetCell(0, 0), EmptyDrumCell);
}

TEST_F(DrumEditor, CutEmptiesTheMarkAfterCopying) {
  Editor->SetCell(0, 3, Cell(70));
  Editor->Step = 3;
  // Without an active mark the cut works on the single cell under the cursor. It records its own
  // undo state, so one undo brings the note back.
  Editor->ClipboardCut();
  EXPECT_EQ(NoteOf(DrumClipboard.Cells[0]), 70);
  EXPECT_EQ(Editor->GetCell(0, 3), EmptyDrumCell);
  Editor->DoLastUndo();
  EXPECT_EQ(NoteOf(Editor->GetCell(0, 3)), 70);
}

// Doubling moves the note at offset s to offset 2 * s and drops what leaves the mark: 10, 11, 12,
// 13 becomes 10, empty, 11, empty. Halving keeps every second note, giving 10, 12, empty, empty.
// The undo in between restores all four notes, so halving starts from the full row.
TEST_F(DrumEditor, DoubleSpreadsAndHalveCompressesTheMarkedSteps) {
  for (int32_t s = 0; s < 4; ++s) Editor->SetCell(1, s, Cell(static_cast<uint8_t>(10 + s)));
  Editor->SelectionActive = true;
  Editor->AnchorChannel = 1;
  Editor->AnchorStep = 0;
  Editor->Channel = 1;
  Editor->Step = 3;
  Editor->SelectionDouble();
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 0)), 10);
  EXPECT_EQ(Editor->GetCell(1, 1), EmptyDrumCell);
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 2)), 11);
  EXPECT_EQ(Editor->GetCell(1, 3), EmptyDrumCell);
  Editor->DoLastUndo();
  Editor->Step = 3;
  Editor->SelectionHalve();
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 0)), 10);
  EXPECT_EQ(NoteOf(Editor->GetCell(1, 1)), 12);
  EXPECT_EQ(Editor->GetCell(1, 2), EmptyDrumCell);
  EXPECT_EQ(Editor->GetCell(1, 3), EmptyDrumCell);
  const int32_t states = Editor->UndoCount;
  Editor->AnchorStep = 3;
  Editor->SelectionDouble();
  EXPECT_EQ(Editor->UndoCount, states) << "a one-step mark changes nothing and records nothing";
}

TEST_F(DrumEditor, MarkAllAndClearSelection) {
  Editor->MarkAll();
  EXPECT_TRUE(Editor->IsInSelection(3, 63));
  EXPECT_EQ(Editor->Channel, 3);
  EXPECT_EQ(Editor->Step, 63);
  Editor->ClearSelection();
  EXPECT_FALSE(Editor->IsInSelection(3, 63));
  // Clearing brings the anchor to the cursor, which MarkAll had left on the last step.
  EXPECT_EQ(Editor->AnchorStep, 63);
}

TEST_F(DrumEditor, TheAutomationLaneEditsTheChannelsEnvelopeOfTheDrumPattern) {
  // While no lane is chosen there is no envelope, and reading a value gives -1 rather than
  // failing.
  EXPECT_EQ(Editor->CurrentAutomationEnvelope(), nullptr);
  EXPECT_EQ(Editor->AutomationValue(0), -1);
  Editor->SwitchAutomation(2);
  EXPECT_EQ(Globals::FlashText, "Automation: Panning");
  Editor->Channel = 1;
  Editor->DrumPattern = 3;
  Editor->SetAutomationValue(4, 300);
  EXPECT_EQ(Editor->AutomationValue(4), 255);
  EXPECT_EQ(Editor->AutomationValue(2), -1) << "before the first node";
  // The envelope is the song's own object, found by channel, drum pattern and lane, so edits to it
  // change the song directly.
  EXPECT_EQ(&(*Song->DrumPatternAutomations[1])[3].Envelopes[eakPanning], Editor->CurrentAutomationEnvelope());
  EXPECT_TRUE(Editor->DeleteAutomationNode(4));
  EXPECT_FALSE(Editor->DeleteAutomationNode(4));
  Editor->SetAutomationValue(1, 5);
  Editor->ClearAutomationEnvelope();
  EXPECT_EQ(Editor->AutomationValue(1), -1);
  Editor->SwitchAutomation(0);
  EXPECT_EQ(Globals::FlashText, "Automation off");
  Editor->SwitchAutomation(6);
  EXPECT_EQ(Editor->AutomationLane, 0);

  // The interpolation values form a ring in which 128 sits between 4 and 0, so stepping up from 4
  // gives 128 and stepping down from 128 gives 4. An unknown value such as 77 steps on as 128
  // does.
  struct Case {
    int32_t From, Delta, To;
  } cases[] = {{128, 1, 0}, {4, 1, 128}, {128, -1, 4}, {77, 1, 0}};
  for (const Case& c : cases) {
    Editor->NodeInterpolation = c.From;
    Editor->SwitchAutomationNodeInterpolation(c.Delta);
    EXPECT_EQ(Editor->NodeInterpolation, c.To) << c.From;
  }
  Editor->NodeInterpolation = 3;
  EXPECT_EQ(Editor->AutomationNodeInterpolationName(), "cubic");
  Editor->NodeInterpolation = 9;
  EXPECT_EQ(Editor->AutomationNodeInterpolationName(), "default");
  // Steps far beyond both ends show the limits: in an editor 30 high the lane stays between 1 and
  // 9.
  Editor->Height = 30;
  Editor->ChangeAutomationHeight(50);
  EXPECT_EQ(Editor->AutomationHeight, 9);
  Editor->ChangeAutomationHeight(-50);
  EXPECT_EQ(Editor->AutomationHeight, 1);
}

TEST_F(DrumEditor, NamesAreStoredPerDrumPattern) {
  Editor->DrumPattern = 12;
  Editor->SetDrumPatternName("Break");
  EXPECT_EQ(Song->DrumPatternNames[12], "Break");
  EXPECT_EQ(Editor->DrumPatternName(), "Break");
  // Drum pattern 241 is out of range: the name is not stored and reading it gives an empty one.
  Editor->DrumPattern = 241;
  Editor->SetDrumPatternName("x");
  EXPECT_EQ(Editor->DrumPatternName(), "");
}

TEST_F(DrumEditor, AuditioningHandsTheCellToTheDrumChannelsVoice) {
  // A drum cell carries no instrument, so the audition takes it from the song's table for the
  // channel.
  Song->DrumInstruments[1] = 7;
  Song->Speed = 4;
  Editor->SetCell(1, 0, Cell(50, 3, 20, 255));
  Editor->SetCell(2, 0, Cell(52, 0, 255, 40));
  Editor->SetCell(3, 0, Cell(255));
  Editor->Channel = 1;
  Editor->PlayCurrentCell();
  const TEngineChannel& voice = *Song->DrumChannels[1];
  // The cell is handed over by filling LiveCell and raising this flag on the voice.
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_EQ(int(voice.LiveCell.Note), 50);
  EXPECT_EQ(int(voice.LiveCell.Instrument), 7);
  EXPECT_EQ(int(voice.LiveCell.VolumeCommand), 0) << "volume 255 sends no volume command";
  EXPECT_EQ(int(voice.LiveCell.Panning), 20);
  EXPECT_EQ(Song->TickCounter, 4);
  // This goes through the channels of the step, and the cursor must still be on channel 1
  // afterwards.
  Editor->PlayCurrentStep();
  EXPECT_EQ(Editor->Channel, 1);
  EXPECT_EQ(int(Song->DrumChannels[2]->LiveCell.VolumeCommand), 1);
  EXPECT_EQ(int(Song->DrumChannels[2]->LiveCell.Volume), 40);
  EXPECT_FALSE(Song->DrumChannels[3]->LiveCellPending) << "a note-off cell is not auditioned";
}

TEST_F(DrumEditor, ThePlayingStepComesFromThePlayingSnapshot) {
  EXPECT_EQ(Editor->PlayingStep(), -1);
  Song->Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Pattern = 0;
  Globals::SubTrackInfo.Row = 12;
  EXPECT_EQ(Editor->PlayingStep(), 12);
  // The position counts only if the snapshot's pattern is the one the editor shows; it still shows
  // pattern 0, so there is no playing step.
  Globals::SubTrackInfo.Pattern = 1;
  EXPECT_EQ(Editor->PlayingStep(), -1);
}

}  // namespace customDrumPatternEditorTestUnit
