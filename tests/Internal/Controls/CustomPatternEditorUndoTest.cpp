// Undo and redo of the pattern editor: depth, per-pattern history, restored cursor and block,
// snapshots taken only for changes that happen, and grouped snapshots for changes across patterns.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorUndoTestUnit {

using namespace kavotest;

namespace {

// Makes edits on a song of three patterns with 16, 16 and 8 rows, then checks cells, cursor and
// list sizes after undo and redo. Edit takes a snapshot and then writes one cell. Untouched cells
// carry a tag naming the pattern, row and channel they were created at, so TagOf shows whether a
// cell is back in its place or came from elsewhere.
class PatternEditorUndo : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(4, {{0, 16}, {1, 16}, {2, 8}}, {0, 1, 2});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  // One edit through the block frame: the cell at (row, channel) becomes note `note`.
  void Edit(int32_t row, int32_t channel, uint8_t note) {
    // The block is narrowed to the one cell; its fields run first channel, last channel, first
    // row, last row.
    Editor->Selection = {true, channel, channel, row, row};
    Editor->LastNote = EmptyPatternNote;
    // The snapshot has to precede the write, because it holds the state that undo returns to.
    Editor->NewUndoEntry();
    Globals::AudioLock();
    Editor->SetNote(row, channel, NoteCell(note));
    Globals::AudioUnlock();
  }
  uint8_t NoteAt(int32_t pattern, int32_t row, int32_t channel) {
    return Song->Patterns[static_cast<size_t>(pattern)]->HoleNote(row, channel).Note;
  }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

TEST_F(PatternEditorUndo, EditsPastTheDepthKeepTheNewestSnapshots) {
  // Each edit overwrites the same cell, so the snapshot before edit i holds note i-1. With 33
  // edits and a depth of 32 the oldest one left is that before edit 2, which holds note 1.
  for (int32_t i = 1; i <= 33; ++i) Edit(0, 0, static_cast<uint8_t>(i));
  ASSERT_EQ(Editor->UndoList.size(), 32u);
  for (int32_t i = 0; i < 32; ++i) Editor->DoLastUndo();
  EXPECT_EQ(NoteAt(0, 0, 0), 1) << "the snapshot before edit 1 was the one dropped";
  Editor->DoLastUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(NoteAt(0, 0, 0), 1);
  EXPECT_EQ(Editor->RedoList.size(), 32u) << "the redo list is held to the same depth";
}

TEST_F(PatternEditorUndo, UndoThenRedoRestoresCellsCursorViewAndBlock) {
  Editor->Row = 3;
  Editor->Channel = 2;
  Editor->TopRow = 1;
  Editor->LeftChannel = 1;
  Editor->Column = 7;
  // Channels 1 to 2 and rows 2 to 5, so the cell checked below at row 4, channel 1 lies inside the
  // block.
  Editor->Selection = {true, 1, 2, 2, 5};
  Editor->SelectionErase();
  EXPECT_TRUE(Song->Modified);
  const TEnginePattern& p = *Song->Patterns[0];
  EXPECT_EQ(p.HoleNote(4, 1), EmptyPatternNote);

  // Every position is moved away first, so the values found after the undo can only come from the
  // snapshot.
  Editor->Row = 9;
  Editor->Channel = 0;
  Editor->TopRow = 4;
  Editor->LeftChannel = 0;
  Editor->Column = 1;
  Editor->Selection = {};
  Editor->DoLastUndo();
  EXPECT_EQ(TagOf(p.HoleNote(4, 1)), (TTagPlace{0, 4, 1}));
  EXPECT_EQ(Editor->Row, 3);
  EXPECT_EQ(Editor->Channel, 2);
  EXPECT_EQ(Editor->TopRow, 1);
  EXPECT_EQ(Editor->LeftChannel, 1);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 1, 2, 2, 5}));
  EXPECT_EQ(Editor->Column, 1) << "the cursor column is not part of a snapshot";

  // Row 12 is set after the undo, so getting 9 back shows that the undo itself stored the position
  // for redo.
  Editor->Row = 12;
  Editor->Selection = {};
  Editor->DoLastRedo();
  EXPECT_EQ(p.HoleNote(4, 1), EmptyPatternNote);
  EXPECT_EQ(Editor->Row, 9) << "redo gives back the cursor and block of the moment of the undo";
  EXPECT_EQ(Editor->Selection, TCustomPatternEditorSelection{});
  // Undo, redo, undo works through the same two snapshots; redo never empties the undo list.
  Editor->DoLastUndo();
  EXPECT_EQ(TagOf(p.HoleNote(4, 1)), (TTagPlace{0, 4, 1}));
  EXPECT_EQ(Editor->UndoList.size(), 0u);
  EXPECT_EQ(Editor->RedoList.size(), 1u);
}

TEST_F(PatternEditorUndo, EachPatternUndoesItsOwnNewestSnapshot) {
  Edit(0, 0, 50);  // pattern 0
  Editor->Pattern = 1;
  Edit(0, 0, 60);
  Editor->Pattern = 0;
  Edit(1, 0, 51);
  Editor->Pattern = 1;
  Edit(1, 0, 61);
  // The editor stands on pattern 1, so the newest of the four snapshots goes, the one taken before
  // note 61.
  Editor->DoLastUndo();
  EXPECT_EQ(NoteAt(1, 1, 0), int(TagCell(1, 1, 0).Note));
  EXPECT_EQ(NoteAt(0, 1, 0), 51) << "pattern 0's snapshots stay where they are";
  EXPECT_EQ(Editor->UndoList.size(), 3u);
  // Three snapshots remain, but none belongs to pattern 2, so undo only reports that.
  Editor->Pattern = 2;
  Editor->DoLastUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  // The redo list does hold an entry, but it belongs to pattern 1.
  Editor->DoLastRedo();
  EXPECT_EQ(Globals::FlashText, "Nothing to redo");
}

TEST_F(PatternEditorUndo, ANewEditEmptiesTheRedoListButARefusedOneDoesNot) {
  Edit(0, 0, 50);
  Edit(0, 0, 51);
  Editor->DoLastUndo();
  ASSERT_EQ(Editor->RedoList.size(), 1u);
  // Refused: no block, swap overlap, slide over two rows, instrument 0, roll of one row.
  Editor->Selection = {};
  Editor->SelectionErase();
  Editor->Selection = {true, 0, 1, 0, 7};
  // The block covers rows 0 to 7 and the cursor is at row 4 of the same channel, so the two areas
  // would share rows 4 to 7.
  Editor->Row = 4;
  Editor->Channel = 0;
  Editor->SelectionSwap();
  Editor->Selection = {true, 0, 0, 0, 1};
  Editor->SelectionSlideColumn(0);
  Globals::EditorPosition.Instrument = 0;
  Editor->SelectionSetInstrument();
  Editor->Selection = {true, 0, 3, 6, 6};
  Editor->SelectionRoll(1);
  EXPECT_EQ(Editor->RedoList.size(), 1u);
  EXPECT_EQ(Editor->UndoList.size(), 1u);
  // Only two of the five refusals show a dialog; the other three add no text here.
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"No block is marked", "Swap blocks overlap"}));
  Editor->DoLastRedo();
  EXPECT_EQ(NoteAt(0, 0, 0), 51);
  Edit(0, 0, 52);
  EXPECT_TRUE(Editor->RedoList.empty());
}

TEST_F(PatternEditorUndo, UndoBringsBackThePatternsSize) {
  Edit(0, 0, 50);
  // The resize bypasses the editor and takes no snapshot, so the undo below goes back past it to
  // 16 rows.
  Song->Patterns[0]->Vergroessern(32, 4);  // resized since, as the settings dialog does
  Watch(Song.get());
  Editor->DoLastUndo();
  EXPECT_EQ(Song->Patterns[0]->Rows, 16) << "undo brings back the pattern with its size";
  EXPECT_EQ(Editor->UndoList.size(), 0u);
}

TEST_F(PatternEditorUndo, ClearingTheHistoryKeepsAnotherSongsSnapshotsOut) {
  Edit(0, 0, 50);
  auto other = MakeSong(4, {{0, 16}}, {0});
  // The new song also has a pattern 0, so a snapshot kept from the first song would match by
  // pattern number.
  Editor->Track = other.get();
  Editor->ClearUndoHistory();
  Watch(other.get());
  Editor->DoLastUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(TagOf(other->Patterns[0]->HoleNote(0, 0)), (TTagPlace{0, 0, 0}));
  // The other song dies with this test body, so the harness is pointed back at the fixture's song.
  Watch(Song.get());
}

TEST_F(PatternEditorUndo, ARowDeleteAcrossPatternsIsUndoneInEveryPatternItReached) {
  ContinuousView(true);
  Globals::EditorPosition.Order = 0;
  Editor->Row = 0;
  // Later rows move up across pattern borders: row 0 of pattern 1 fills row 15 of pattern 0, row 0
  // of pattern 2 fills row 15 of pattern 1, and the last row of pattern 2 becomes empty.
  Editor->PatternDeleteRow();
  EXPECT_EQ(TagOf(Song->Patterns[0]->HoleNote(15, 1)), (TTagPlace{1, 0, 1}));
  EXPECT_EQ(TagOf(Song->Patterns[1]->HoleNote(15, 1)), (TTagPlace{2, 0, 1}));
  EXPECT_EQ(Song->Patterns[2]->HoleNote(7, 1), EmptyPatternNote);
  // A single call restores all three patterns, and a single redo below applies the delete to them
  // again.
  Editor->DoLastUndo();
  for (int32_t p = 0; p < 3; ++p)
    for (int32_t r = 0; r < Song->Patterns[static_cast<size_t>(p)]->Rows; ++r)
      ASSERT_EQ(TagOf(Song->Patterns[static_cast<size_t>(p)]->HoleNote(r, 1)), (TTagPlace{p, r, 1})) << p << " " << r;
  Editor->DoLastRedo();
  EXPECT_EQ(TagOf(Song->Patterns[1]->HoleNote(15, 1)), (TTagPlace{2, 0, 1}));
  EXPECT_EQ(Song->Patterns[2]->HoleNote(7, 1), EmptyPatternNote);
}

}  // namespace customPatternEditorUndoTestUnit
