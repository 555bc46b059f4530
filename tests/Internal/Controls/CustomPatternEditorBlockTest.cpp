// Marking and block transforms of the pattern editor.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorBlockTestUnit {

using namespace kavotest;

namespace {

// The tests run marking and block operations directly on the editor and read the cells back from
// the song's patterns. The cells made by MakeSong carry their own pattern, row and channel, which
// TagOf reads back, so a moved cell tells where it came from and an untouched one still names its
// own place. Pattern 0 has 64 rows and pattern 1 has 32, both with 8 channels. A block is written
// as active flag, first and last channel, first and last row, while cell access takes the row
// first.
class PatternEditorBlock : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(8, {{0, 64}, {1, 32}}, {0, 1});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  TEnginePattern& P() { return *Song->Patterns[0]; }
  // Puts a cell into the song outside any editor operation.
  void Put(int32_t row, int32_t channel, const TEnginePatternNote& cell) {
    P().SetzeNote(row, channel, cell);
    Watch(Song.get());
  }
  // Everything but the volume column stays empty, so such a cell has neither note nor instrument.
  static TEnginePatternNote Volume(uint16_t command, uint8_t volume) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.VolumeCommand = command;
    cell.Volume = volume;
    return cell;
  }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

TEST_F(PatternEditorBlock, BlocksAreNormalisedAndClippedToThePattern) {
  Editor->Selection = {true, 5, 2, 20, 4};
  Editor->CheckSelection();
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 2, 5, 4, 20}));
  // The ends are put in order and then cut to the pattern: channels -3 to 300 become 0 to 7, and
  // rows 500 and -9 become 0 to 63.
  Editor->Selection = {true, -3, 300, 500, -9};
  Editor->CheckSelection();
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 7, 0, 63}));
  EXPECT_TRUE(Editor->IsInSelection(7, 63));
  EXPECT_FALSE(Editor->IsInSelection(8, 0));
}

TEST_F(PatternEditorBlock, ABlockBeyondThePatternIsClippedBeforeAnyWrite) {
  // The test does not call CheckSelection, so the erase must clip by itself. Rows 60 to 63 of
  // channels 6 and 7 are left to clear; the cells just outside that corner and the start of the
  // next pattern prove that nothing else was written.
  Editor->Selection = {true, 6, 400, 60, 9000};
  Editor->SelectionErase();
  EXPECT_EQ(P().HoleNote(63, 7), EmptyPatternNote);
  EXPECT_EQ(P().HoleNote(60, 6), EmptyPatternNote);
  EXPECT_EQ(TagOf(P().HoleNote(59, 6)), (TTagPlace{0, 59, 6}));
  EXPECT_EQ(TagOf(P().HoleNote(63, 5)), (TTagPlace{0, 63, 5}));
  EXPECT_EQ(TagOf(Song->Patterns[1]->HoleNote(0, 6)), (TTagPlace{1, 0, 6})) << "the next pattern is not touched";
}

TEST_F(PatternEditorBlock, SwapExchangesWithTheCursorBlockUnlessTheyOverlap) {
  struct Case {
    int32_t CursorRow, CursorChannel;
    // The marked block covers rows 0 to 7 of channels 0 and 1. Blocks overlap only if both rows
    // and channels cross: (7, 1) shares the single cell at row 7, channel 1, and is refused; (8,
    // 0) merely touches; (4, 2) crosses in rows but not in channels.
    bool Refused;
  } cases[] = {{4, 0, true}, {8, 0, false}, {0, 2, false}, {7, 1, true}, {4, 2, false}};
  for (const Case& c : cases) {
    // A swap rearranges the cells, so each case gets a fresh song. It lives for one pass only,
    // which is why the editor is pointed back to the fixture's song after the loop.
    auto song = MakeSong(8, {{0, 64}}, {0});
    Editor->Track = song.get();
    Watch(song.get());
    Dialogs.Requests.clear();
    Editor->Selection = {true, 0, 1, 0, 7};
    Editor->Row = c.CursorRow;
    Editor->Channel = c.CursorChannel;
    Editor->SelectionSwap();
    const TEnginePattern& p = *song->Patterns[0];
    if (c.Refused) {
      EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Swap blocks overlap"}) << c.CursorRow << "," << c.CursorChannel;
      EXPECT_EQ(TagOf(p.HoleNote(0, 0)), (TTagPlace{0, 0, 0}));
      continue;
    }
    EXPECT_TRUE(Dialogs.Requests.empty());
    for (int32_t i = 0; i < 8; ++i)
      for (int32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(TagOf(p.HoleNote(i, j)), (TTagPlace{0, c.CursorRow + i, c.CursorChannel + j}));
        EXPECT_EQ(TagOf(p.HoleNote(c.CursorRow + i, c.CursorChannel + j)), (TTagPlace{0, i, j}));
      }
  }
  Editor->Track = Song.get();
  Watch(Song.get());
}

// Values are spread over the steps between first and last row: (64 - 0) / 4 = 16 per row for the
// volume and (0x50 - 0x10) / 4 = 0x10 for the effect parameter. The rows between also take over
// the first row's command or effect, while the last row keeps its own effect 9.
TEST_F(PatternEditorBlock, SlidesRunEvenlyFromTheFirstRowToTheLast) {
  Put(0, 0, Volume(1, 0));
  Put(4, 0, Volume(1, 64));
  TEnginePatternNote a = EmptyPatternNote, b = EmptyPatternNote;
  a.Effect = 4;
  a.EffectParameter = 0x10;
  b.Effect = 9;
  b.EffectParameter = 0x50;
  Put(0, 1, a);
  Put(4, 1, b);
  Put(0, 2, Volume(1, 10));  // no value at the last row: the channel is left alone
  Put(4, 2, EmptyPatternNote);
  Editor->Selection = {true, 0, 2, 0, 4};
  Editor->SelectionSlideColumn(0);
  const int32_t volumes[5] = {0, 16, 32, 48, 64};
  for (int32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(int(P().HoleNote(r, 0).Volume), volumes[r]) << r;
    EXPECT_EQ(int(P().HoleNote(r, 0).VolumeCommand), 1) << r;
  }
  EXPECT_EQ(TagOf(P().HoleNote(2, 2)), (TTagPlace{0, 2, 2}));
  Editor->SelectionSlideEffect();
  const int32_t parameters[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(int(P().HoleNote(r, 1).EffectParameter), parameters[r]) << r;
  EXPECT_EQ(int(P().HoleNote(2, 1).Effect), 4) << "the effect is the first row's";
  EXPECT_EQ(int(P().HoleNote(4, 1).Effect), 9);
}

// The result is held at the top of the command's range: 50 at 150 percent is 75, cut to 64 under
// command 1, while 200 becomes 300 and is cut to 255 under command 3. With command 0 there is no
// volume to scale, so the 50 stays.
TEST_F(PatternEditorBlock, AmplifyScalesVolumesWithinTheirCommandsRange) {
  struct Case {
    uint16_t Command;
    uint8_t Volume;
    int32_t Percent;
    uint8_t Result;
  } cases[] = {{1, 50, 150, 64}, {3, 200, 150, 255}, {2, 40, 50, 20}, {1, 63, 0, 0}, {0, 50, 150, 50}};
  for (size_t i = 0; i < std::size(cases); ++i) Put(static_cast<int32_t>(i), 0, Volume(cases[i].Command, cases[i].Volume));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A block of a single cell, so that each case can use its own percentage.
    Editor->Selection = {true, 0, 0, static_cast<int32_t>(i), static_cast<int32_t>(i)};
    Editor->SelectionAmplifyVolume(cases[i].Percent);
    EXPECT_EQ(int(P().HoleNote(static_cast<int32_t>(i), 0).Volume), cases[i].Result) << i;
  }
}

// Notes stay within 1 to 120, and the values 0 and 255 are passed over. 115 + 12 is held at 120,
// and what was cut is lost: going down by 100 then gives 20, not 27. 17 - 100 stops at 1, since 0
// would no longer be a note.
TEST_F(PatternEditorBlock, TransposeMovesRealNotesOnlyAndStaysInRange) {
  const uint8_t from[] = {115, 5, 255, 0, 60};
  const uint8_t up[] = {120, 17, 255, 0, 72};
  for (int32_t r = 0; r < 5; ++r) Put(r, 0, NoteCell(from[r], 1));
  Editor->Selection = {true, 0, 0, 0, 4};
  Editor->SelectionTranspose(12);
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(int(P().HoleNote(r, 0).Note), up[r]) << r;
  Editor->SelectionTranspose(-100);
  EXPECT_EQ(int(P().HoleNote(0, 0).Note), 20);
  EXPECT_EQ(int(P().HoleNote(1, 0).Note), 1);
}

TEST_F(PatternEditorBlock, RollRotatesTheBlocksRowsByOne) {
  // Channel 1, rows 1 to 4. A roll by 1 moves the cells down and brings the last row's cell to the
  // first; row 5 lies outside and stays.
  Editor->Selection = {true, 1, 1, 1, 4};
  Editor->SelectionRoll(1);
  EXPECT_EQ(TagOf(P().HoleNote(1, 1)), (TTagPlace{0, 4, 1}));
  EXPECT_EQ(TagOf(P().HoleNote(2, 1)), (TTagPlace{0, 1, 1}));
  EXPECT_EQ(TagOf(P().HoleNote(4, 1)), (TTagPlace{0, 3, 1}));
  EXPECT_EQ(TagOf(P().HoleNote(5, 1)), (TTagPlace{0, 5, 1}));
  Editor->SelectionRoll(-1);
  for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(TagOf(P().HoleNote(r, 1)), (TTagPlace{0, r, 1}));
  const size_t snapshots = Editor->UndoList.size();
  Editor->Selection = {true, 1, 1, 7, 7};
  Editor->SelectionRoll(1);
  EXPECT_EQ(Editor->UndoList.size(), snapshots) << "a one-row block is not rolled";
}

// The arguments are rows, then channels. Rows 62 and 63 would go to 65 and 66, so both are
// dropped, their old places are emptied, and the selection is clipped to row 63. In the second
// move channel 6 goes to 7, while channel 7 would go to 8 and is lost, leaving a selection one
// channel wide.
TEST_F(PatternEditorBlock, MovingABlockDropsCellsThatLeaveThePattern) {
  Editor->Selection = {true, 2, 3, 62, 63};
  Editor->SelectionMove(3, 0);
  for (int32_t r : {62, 63})
    for (int32_t c : {2, 3}) EXPECT_EQ(P().HoleNote(r, c), EmptyPatternNote);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 2, 3, 63, 63}));
  Editor->Selection = {true, 6, 7, 0, 1};
  Editor->SelectionMove(1, 1);
  EXPECT_EQ(TagOf(P().HoleNote(1, 7)), (TTagPlace{0, 0, 6}));
  EXPECT_EQ(TagOf(P().HoleNote(2, 7)), (TTagPlace{0, 1, 6}));
  EXPECT_EQ(P().HoleNote(0, 6), EmptyPatternNote);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 7, 7, 1, 2}));
}

TEST_F(PatternEditorBlock, ColumnsAreSetWipedAndKeptAsAsked) {
  // LastNote is the source for setting a column. Panning and volume are both filled, so the check
  // after column 1 can show that the volume was not copied along.
  Editor->LastNote = EmptyPatternNote;
  Editor->LastNote.Panning = 0x20;
  Editor->LastNote.VolumeCommand = evcVolume;
  Editor->LastNote.Volume = 33;
  Editor->Selection = {true, 0, 1, 0, 1};
  Editor->SelectionSetColumn(1);
  EXPECT_EQ(int(P().HoleNote(1, 1).Panning), 0x20);
  EXPECT_EQ(int(P().HoleNote(1, 1).Volume), 0) << "only the panning column is set";
  Editor->SelectionSetColumn(0);
  EXPECT_EQ(int(P().HoleNote(0, 0).Volume), 33);
  Put(1, 0, Volume(1, 9));  // no note, no instrument: a loose value
  Editor->SelectionWipeLooseColumn(0);
  EXPECT_EQ(int(P().HoleNote(0, 0).VolumeCommand), 1) << "a cell with a note keeps its volume";
  EXPECT_EQ(int(P().HoleNote(1, 0).VolumeCommand), 0);
  Editor->SelectionWipeColumn(0);
  EXPECT_EQ(int(P().HoleNote(0, 0).VolumeCommand), 0);
  Editor->SelectionWipeEffect();
  EXPECT_EQ(int(P().HoleNote(0, 1).Effect), 0);
  EXPECT_EQ(int(P().HoleNote(0, 1).EffectParameter), 0);
  EXPECT_EQ(int(P().HoleNote(0, 1).Note), int(TagCell(0, 0, 1).Note));
}

TEST_F(PatternEditorBlock, SetInstrumentChangesOnlyCellsThatHaveOne) {
  // A note with instrument 0 has no instrument, so the block operation must leave it at 0.
  Put(1, 0, NoteCell(30, 0));
  Globals::EditorPosition.Instrument = 9;
  Editor->Selection = {true, 0, 0, 0, 1};
  Editor->SelectionSetInstrument();
  EXPECT_EQ(int(P().HoleNote(0, 0).Instrument), 9);
  EXPECT_EQ(int(P().HoleNote(1, 0).Instrument), 0);
  // With nothing marked, this operation takes the cell at the cursor instead of asking for a
  // block.
  Editor->Selection = {};
  Editor->Row = 5;
  Editor->Channel = 3;
  Editor->SelectionSetInstrument();
  EXPECT_EQ(int(P().HoleNote(5, 3).Instrument), 9);
  EXPECT_TRUE(Dialogs.Requests.empty());
}

// 10 percent of 64 gives a spread of 6, so values may fall to 58, while the upper side is cut at
// 64. The draws are random, so the test checks bounds and that at least one value moved.
TEST_F(PatternEditorBlock, VaryStaysWithinThePercentAndTheValuesRange) {
  for (int32_t r = 0; r < 64; ++r) Put(r, 0, Volume(1, 64));
  Editor->Selection = {true, 0, 0, 0, 63};
  Editor->SelectionVary(7, 10);
  bool varied = false;
  for (int32_t r = 0; r < 64; ++r) {
    const int32_t v = P().HoleNote(r, 0).Volume;
    EXPECT_GE(v, 58);
    EXPECT_LE(v, 64);
    varied |= v != 64;
  }
  EXPECT_TRUE(varied) << "64 draws all at the top of 58..64";
  Editor->SelectionVary(2, 10);
  EXPECT_EQ(Globals::FlashText, "Nothing to vary in this column");
  EXPECT_EQ(PatternEditorVaryValue(100, 255, 0), 100);
  // The lower bound 199 is 250 - 51, where 51 is 20 percent of the top value 255 rather than of
  // 250; above, 255 is the limit.
  for (int i = 0; i < 200; ++i) {
    const int32_t v = PatternEditorVaryValue(250, 255, 20);
    EXPECT_GE(v, 199);
    EXPECT_LE(v, 255);
  }
}

TEST_F(PatternEditorBlock, TransformsNeedABlockAndAPattern) {
  Editor->SelectionTranspose(1);
  Editor->SelectionWipeEffect();
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"No block is marked", "No block is marked"}));
  // 255 names no pattern, so the erase must stop before it takes an undo snapshot or marks the
  // song as modified, even though a block is marked.
  Editor->Pattern = 255;
  Editor->Selection = {true, 0, 1, 0, 1};
  Editor->SelectionErase();
  EXPECT_TRUE(Editor->UndoList.empty());
  EXPECT_FALSE(Song->Modified);
}

}  // namespace customPatternEditorBlockTestUnit
