// Row shifts and length operations of the pattern editor.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorRowsTestUnit {

using namespace kavotest;

namespace {

// Tests the row commands by giving song cells tags that name their original pattern, row and
// channel, running a command and reading the tags back. SetUp builds a four-channel song with
// patterns of 64, 16 and 8 rows, puts an editor without a parent list on it, and then passes the
// song to Watch. The tests set the cursor row or the block directly instead of sending input, and
// compare cells through At, where a default TTagPlace stands for an emptied cell.
class PatternEditorRows : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(4, {{0, 64}, {1, 16}, {2, 8}}, {0, 1, 2});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  // Reads the pattern itself and not through the editor, so row counts within that pattern and the
  // result does not depend on the cursor or the continuous view.
  TTagPlace At(int32_t pattern, int32_t row, int32_t channel) {
    return TagOf(Song->Patterns[static_cast<size_t>(pattern)]->HoleNote(row, channel));
  }
  // Declared before Editor so that it is destroyed after it: members go in reverse order, and the
  // editor was built on a raw pointer to this song.
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

TEST_F(PatternEditorRows, InsertAndDeletePushRowsToThePatternsEnd) {
  Editor->Row = 10;
  // Rows 10..62 move to 11..63, and the old row 63 falls off the end.
  Editor->PatternInsertRow();
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(At(0, 10, c), TTagPlace{});
    EXPECT_EQ(At(0, 11, c), (TTagPlace{0, 10, c}));
    EXPECT_EQ(At(0, 63, c), (TTagPlace{0, 62, c}));
  }
  // The first delete brings rows 10..62 back but not the lost row 63, which stays empty. The
  // second moves row 11 to 10 and row 62 to 61, so rows 62 and 63 are now both empty.
  Editor->PatternDeleteRow();
  Editor->PatternDeleteRow();
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(At(0, 10, c), (TTagPlace{0, 11, c}));
    EXPECT_EQ(At(0, 61, c), (TTagPlace{0, 62, c}));
    EXPECT_EQ(At(0, 62, c), TTagPlace{});
    EXPECT_EQ(At(0, 63, c), TTagPlace{});
  }
  EXPECT_EQ(At(1, 0, 0), (TTagPlace{1, 0, 0})) << "without the continuous view the next pattern stays";
}

TEST_F(PatternEditorRows, AtTheLastRowInsertDoesNothingButChannelInsertEmptiesTheCell) {
  Editor->Row = 63;
  Editor->Channel = 2;
  Editor->PatternInsertRow();
  EXPECT_EQ(At(0, 63, 2), (TTagPlace{0, 63, 2}));
  // An insert that changes nothing must not leave an undo step behind either.
  EXPECT_TRUE(Editor->UndoList.empty());
  Editor->ChannelInsertRow();
  EXPECT_EQ(At(0, 63, 2), TTagPlace{});
  EXPECT_EQ(At(0, 63, 1), (TTagPlace{0, 63, 1}));
  Editor->Row = 5;
  Editor->ChannelDeleteRow();
  EXPECT_EQ(At(0, 5, 2), (TTagPlace{0, 6, 2}));
  EXPECT_EQ(At(0, 5, 1), (TTagPlace{0, 5, 1}));
}

// The order 0, 1, 2 makes one run of 64 + 16 + 8 = 88 rows, and a shift at row 0 passes through
// all of it. Each pattern's last row takes the first row of the next pattern on a delete and gives
// it back on an insert.
TEST_F(PatternEditorRows, InTheContinuousViewRowsMoveAcrossPatternBoundaries) {
  ContinuousView(true);
  Editor->Row = 0;
  Editor->PatternDeleteRow();
  EXPECT_EQ(At(0, 63, 3), (TTagPlace{1, 0, 3}));
  EXPECT_EQ(At(1, 15, 3), (TTagPlace{2, 0, 3}));
  EXPECT_EQ(At(2, 7, 3), TTagPlace{}) << "the last row the order list supplies is emptied";
  Editor->PatternInsertRow();
  EXPECT_EQ(At(0, 0, 0), TTagPlace{});
  EXPECT_EQ(At(1, 0, 0), (TTagPlace{1, 0, 0}));
  EXPECT_EQ(At(2, 7, 0), (TTagPlace{2, 7, 0})) << "the emptied last row was pushed out again";
}

TEST_F(PatternEditorRows, AShiftStopsBeforeAPatternThatRepeatsInTheOrderList) {
  // 0, 1, 0: shifting through the second 0 would read and write pattern 0's cells twice.
  Song->PatternOrder.SetzePatternOrderWert(2, 0);
  ContinuousView(true);
  // The shift ends at row 79, the last row of pattern 1, while the view counts 144 rows because it
  // shows pattern 0 again. Code that shifts rows must therefore use this limit and not the length
  // of the view.
  EXPECT_EQ(Editor->ShiftLastRow(), 64 + 16 - 1);
  EXPECT_EQ(Editor->CountContinuonsPatternViewRows(1), 64 + 16 + 64) << "the view itself shows every entry";
  Editor->Row = 0;
  Editor->PatternDeleteRow();
  for (int32_t r = 0; r < 63; ++r) ASSERT_EQ(At(0, r, 0), (TTagPlace{0, r + 1, 0})) << r;
  EXPECT_EQ(At(0, 63, 0), (TTagPlace{1, 0, 0}));
  EXPECT_EQ(At(1, 14, 0), (TTagPlace{1, 15, 0}));
  EXPECT_EQ(At(1, 15, 0), TTagPlace{});
}

TEST_F(PatternEditorRows, DeletingTheBlocksRowsPullsUpTheRowsBelowInItsChannels) {
  // The fields are the active flag, first and last channel, first and last row: here channels 1
  // and 2, rows 4..7. Four rows go, so row 8 lands on row 4, row 63 on row 59, and rows 60..63 end
  // up empty.
  Editor->Selection = {true, 1, 2, 4, 7};
  Editor->SelectionDeleteRows();
  EXPECT_EQ(At(0, 4, 1), (TTagPlace{0, 8, 1}));
  EXPECT_EQ(At(0, 59, 2), (TTagPlace{0, 63, 2}));
  EXPECT_EQ(At(0, 60, 2), TTagPlace{});
  EXPECT_EQ(At(0, 4, 0), (TTagPlace{0, 4, 0}));
  EXPECT_EQ(At(0, 4, 3), (TTagPlace{0, 4, 3}));
}

TEST_F(PatternEditorRows, TheBlocksLengthDoublesAndHalves) {
  Editor->Selection = {true, 0, 0, 0, 3};
  // Row k goes to row 2k with an empty row after it, so a block of four rows writes rows 0..7. The
  // old cells of rows 4..7 are overwritten, although the marked block stays at rows 0..3.
  Editor->SelectionLengthDouble();
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(At(0, 2 * k, 0), (TTagPlace{0, k, 0})) << k;
    EXPECT_EQ(At(0, 2 * k + 1, 0), TTagPlace{}) << k;
  }
  EXPECT_EQ(At(0, 8, 0), (TTagPlace{0, 8, 0}));
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 0, 0, 3}));
  // Halving reads every second row over twice the block's height: rows 0, 2, 4 and 6 go to 0..3.
  // That is why it undoes the doubling with the block still marking only four rows.
  Editor->SelectionLengthHalve();
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(At(0, k, 0), (TTagPlace{0, k, 0})) << k;
  EXPECT_EQ(At(0, 4, 0), (TTagPlace{0, 2, 0})) << "rows past the compressed half keep their cells";
  // At the pattern's end the doubled rows that would fall beyond it are dropped.
  Editor->Selection = {true, 1, 1, 62, 63};
  Editor->SelectionLengthDouble();
  EXPECT_EQ(At(0, 62, 1), (TTagPlace{0, 62, 1}));
  EXPECT_EQ(At(0, 63, 1), TTagPlace{});
}

TEST_F(PatternEditorRows, PatternLengthDoublesAndHalvesWithinItsLimits) {
  struct Case {
    int32_t Rows;
    bool Double;
    int32_t Result;
    const char* Flash;
  } cases[] = {
      {128, true, 256, "Pattern doubled to 256 rows"},   {129, true, 129, "Pattern cannot get any longer"},
      {4, false, 2, "Pattern halved to 2 rows"},         {3, false, 3, "Pattern cannot get any shorter"},
      {64, false, 32, "Pattern halved to 32 rows"},      {1, true, 2, "Pattern doubled to 2 rows"},
  };
  for (const Case& c : cases) {
    auto song = MakeSong(2, {{0, c.Rows}}, {0});
    // The song lives for one pass of the loop only, so the editor is pointed at a new one each
    // time and must get the fixture's song back after the loop.
    Editor->Track = song.get();
    Watch(song.get());
    if (c.Double)
      Editor->DoublePatternLength();
    else
      Editor->HalvePatternLength();
    EXPECT_EQ(song->Patterns[0]->Rows, c.Result) << c.Rows;
    EXPECT_EQ(Globals::FlashText, c.Flash);
    // Refused cases moved nothing, and the pattern that starts with one row has no row 1 to move
    // and no row 3 to check afterwards.
    if (c.Result == c.Rows || c.Rows < 3) continue;
    const int32_t probe = c.Double ? 2 : 1;  // a cell that moved: row 1 to 2, or row 2 to 1
    EXPECT_EQ(TagOf(song->Patterns[0]->HoleNote(probe, 1)), (TTagPlace{0, c.Double ? 1 : 2, 1}));
    if (c.Double) EXPECT_EQ(song->Patterns[0]->HoleNote(3, 1), EmptyPatternNote);
  }
  Editor->Track = Song.get();
  Watch(Song.get());
}

TEST_F(PatternEditorRows, DoublingMovesNotesAndStretchesTheAutomationAndUndoBringsItBack) {
  TEnginePattern& p = *Song->Patterns[0];
  // Nodes sit at positions 8 and 40 with values 100 and 200. Doubling multiplies the positions by
  // two, to 16 and 80, and leaves the values alone.
  AddAutomationEnvelopeNode(&p.MasterVolumeAutomation, 8, 100, 1);
  AddAutomationEnvelopeNode(&p.MasterVolumeAutomation, 40, 200, 1);
  AddAutomationEnvelopeNode(&p.ChannelAutomations.Edit(1).Envelopes[eakPanning], 63, 30, 128);
  Watch(Song.get());
  Editor->DoublePatternLength();
  EXPECT_EQ(At(0, 10, 0), (TTagPlace{0, 5, 0}));
  EXPECT_EQ(At(0, 11, 0), TTagPlace{});
  ASSERT_EQ(p.MasterVolumeAutomation.Count, 2);
  EXPECT_EQ(p.MasterVolumeAutomation.Positions[0], 16);
  EXPECT_EQ(p.MasterVolumeAutomation.Positions[1], 80);
  EXPECT_EQ(p.MasterVolumeAutomation.Values[1], 200);
  EXPECT_EQ(p.ChannelAutomations[1].Envelopes[eakPanning].Positions[0], 126);
  Editor->HalvePatternLength();
  EXPECT_EQ(p.Rows, 64);
  EXPECT_EQ(p.MasterVolumeAutomation.Positions[0], 8);
  // The doubling and the halving are separate undo steps, so two calls are needed to get back to
  // the start. The reference p is used throughout, so the test also relies on the pattern object
  // staying in place.
  Editor->DoLastUndo();
  Editor->DoLastUndo();
  EXPECT_EQ(p.Rows, 64);
  EXPECT_EQ(At(0, 5, 0), (TTagPlace{0, 5, 0}));
  EXPECT_EQ(p.MasterVolumeAutomation.Positions[1], 40);
}

// Row 40 does not exist in a pattern of 32 rows, so both the editor's cursor and the global
// position must drop to the last row, 31.
TEST_F(PatternEditorRows, HalvingPullsTheCursorIntoThePattern) {
  Editor->Row = 40;
  Globals::EditorPosition.Row = 40;
  Editor->HalvePatternLength();
  EXPECT_EQ(Editor->Row, 31);
  EXPECT_EQ(Globals::EditorPosition.Row, 31);
}

TEST_F(PatternEditorRows, ConfirmationProcsActOnlyOnYes) {
  PatternOperationEditor = Editor.get();
  ClearPatternProc(0);
  EXPECT_EQ(At(0, 0, 0), (TTagPlace{0, 0, 0}));
  ClearPatternProc(1);
  EXPECT_EQ(At(0, 0, 0), TTagPlace{});
  EXPECT_EQ(Globals::FlashText, "Pattern cleared");
  DoublePatternLengthProc(1);
  EXPECT_EQ(Song->Patterns[0]->Rows, 128);
  HalvePatternLengthProc(1);
  EXPECT_EQ(Song->Patterns[0]->Rows, 64);
  // The global pointer does not own the editor, so destroying the editor has to clear it. The last
  // call then answers yes with no editor left and must do nothing.
  Editor.reset();
  EXPECT_EQ(PatternOperationEditor, nullptr) << "a destroyed editor is not acted on";
  ClearPatternProc(1);
}

}  // namespace customPatternEditorRowsTestUnit
