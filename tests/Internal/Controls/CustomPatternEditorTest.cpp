// The pattern editor's cell access: the continuous view across order entries, the cursor column
// and width tables, special-note folding, the column search and auditioning.

#include "Internal/Controls/CustomPatternEditor.h"

#include <gtest/gtest.h>

#include "EditorHarness.h"
#include "Engine/Playback/EngineChannel.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorTestUnit {

using namespace kavotest;

namespace {

// Tests how the editor turns a row number, which may be negative or lie past the shown pattern,
// into a cell of a neighbouring pattern, and how cursor, block and columns follow. SetUp shows
// pattern 3 from order entry 2; the two must agree, because the view is anchored at the entry that
// holds the shown pattern. With the continuous view on, rows -24..-17 are pattern 5, -16..-1
// pattern 1, 0..31 pattern 3 and 32..35 pattern 2. Tests read through Read, which reports whether
// the view could supply the row.
class PatternEditorView : public EditorHarness {
protected:
  // Order list 5, 1, 3, 2, end; pattern 3 shown from entry 2.
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(4, {{5, 8}, {1, 16}, {3, 32}, {2, 4}}, {5, 1, 3, 2, PatternOrderEnd});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Editor->Pattern = 3;
    Globals::EditorPosition.Order = 2;
    Watch(Song.get());
  }
  // Goes through GetNote, so the view mode and the anchor decide which pattern is read. A failed
  // read must also hand back an empty cell, and this is checked here for every caller, including
  // those that pass no ok pointer.
  TTagPlace Read(int32_t row, int32_t channel = 1, bool* ok = nullptr) {
    TEnginePatternNote cell;
    const bool found = Editor->GetNote(row, channel, cell);
    if (ok) *ok = found;
    if (!found) EXPECT_EQ(cell, EmptyPatternNote);
    return TagOf(cell);
  }
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

TEST_F(PatternEditorView, RowsAcrossOrderBoundariesReadTheNeighbouringPatterns) {
  ContinuousView(true);
  struct Case {
    int32_t Row;
    TTagPlace Place;  // pattern −1: the view cannot supply the row
  } cases[] = {
      {0, {3, 0, 1}},    {31, {3, 31, 1}},  {-1, {1, 15, 1}}, {-16, {1, 0, 1}}, {-17, {5, 7, 1}},
      {-24, {5, 0, 1}},  {-25, {}},         {32, {2, 0, 1}},  {35, {2, 3, 1}},  {36, {}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Read(c.Row, 1, &ok), c.Place) << "row " << c.Row;
    EXPECT_EQ(ok, c.Place.Pattern >= 0) << "row " << c.Row;
  }
  // The count starts at the shown pattern and goes down: 32 rows of pattern 3 and 4 of pattern 2.
  // The 24 rows above it are not included.
  EXPECT_EQ(Editor->CountContinuonsPatternViewRows(1), 32 + 4);
  EXPECT_EQ(Editor->CountContinuonsPatternViewRows(0), 32);
  EXPECT_EQ(Editor->CountContinuonsPatternViewRows(-1), 0);
}

TEST_F(PatternEditorView, WithoutTheContinuousViewOnlyTheCurrentPatternIsRead) {
  bool ok = true;
  EXPECT_EQ(Read(-1, 1, &ok), TTagPlace{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(32, 1, &ok), TTagPlace{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(31), (TTagPlace{3, 31, 1}));
  // One switch alone is not enough.
  Globals::ContinuonsPatternView = true;
  EXPECT_EQ(Read(32, 1, &ok), TTagPlace{});
  // Writing is refused under the same conditions as reading, so a row the view cannot supply
  // cannot be changed either.
  EXPECT_FALSE(Editor->SetNote(32, 1, EmptyPatternNote));
}

TEST_F(PatternEditorView, SkipMarkersAndMissingPatternsAreSteppedOverAndTheEndMarkerEndsTheWalk) {
  // 3, skip, 241 (no slot), 7 (no rows), 2, end, 1: pattern 1 lies beyond the end.
  for (uint16_t i = 0; i < 7; ++i)
    Song->PatternOrder.SetzePatternOrderWert(i, std::array<uint16_t, 7>{3, PatternOrderSkip, 241, 7, 2, PatternOrderEnd, 1}[i]);
  Globals::EditorPosition.Order = 0;
  ContinuousView(true);
  // Row 32 is the first row past pattern 3. The walk steps over the skip marker, the entry without
  // a slot and the pattern without rows, none of which adds rows, and arrives at row 0 of pattern
  // 2.
  EXPECT_EQ(Read(32), (TTagPlace{2, 0, 1}));
  EXPECT_EQ(Read(35), (TTagPlace{2, 3, 1}));
  bool ok = true;
  // Pattern 2 has four rows, so row 36 would need another entry. The end marker comes next and
  // stops the walk before pattern 1.
  Read(36, 1, &ok);
  EXPECT_FALSE(ok);
  Read(-1, 1, &ok);
  EXPECT_FALSE(ok) << "nothing precedes entry 0";
}

TEST_F(PatternEditorView, TheViewIsAnchoredOnlyWhenThePositionsOrderHoldsTheShownPattern) {
  ContinuousView(true);
  Globals::EditorPosition.Order = 1;  // holds pattern 1, not the pattern shown
  bool ok = true;
  Read(32, 1, &ok);
  EXPECT_FALSE(ok);
  // Entry 1 holds pattern 1 while pattern 3 is shown, so there is no anchor, and rows outside the
  // shown pattern cannot be read even with the view on.
  EXPECT_EQ(Editor->AnchorOrder(), -1);
  // While playing with tracing, the playing snapshot's order anchors the view.
  Song->Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Order = 0;
  Editor->PlaybackTracing = true;
  // The playing order is taken as it is: entry 0 holds pattern 5 although pattern 3 is shown. Row
  // 32 still counts from the 32 rows of the shown pattern and then continues at entry 1.
  EXPECT_EQ(Editor->AnchorOrder(), 0);
  EXPECT_EQ(Read(32), (TTagPlace{1, 0, 1})) << "the entry after the playing order 0 holds pattern 1";
}

// The allowed range is the shown pattern, 0..31, or with the continuous view everything it
// reaches, -24..35. A row outside is not clamped to the edge of the reach but to the nearer end of
// the shown pattern: 36 gives 31, not 35.
TEST_F(PatternEditorView, CheckRowKeepsReachableRowsAndOtherwiseFallsBackToTheCurrentPattern) {
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(40), 31);
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(-3), 0);
  ContinuousView(true);
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(35), 35);
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(36), 31) << "beyond the reach: the current pattern's last row";
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(-24), -24);
  EXPECT_EQ(Editor->CheckContinuonsPatternViewRow(-25), 0);
}

TEST_F(PatternEditorView, MovingIntoTheNextPatternShiftsTheMarkedBlockWithIt) {
  ContinuousView(true);
  Editor->Selection = {true, 0, 1, 10, 20};
  // Row numbers count from the shown pattern's first row, so changing the pattern changes the
  // origin. Block rows must shift by the same 32 rows to stay on their cells, which makes them
  // negative here: -22..-12.
  EXPECT_TRUE(Editor->SetContinuonsPatternView(32));
  EXPECT_EQ(Editor->Pattern, 2);
  EXPECT_EQ(Editor->Row, 0);
  EXPECT_EQ(Globals::EditorPosition.Order, 3);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 1, 10 - 32, 20 - 32}));
  // And back: row −1 of pattern 2 is the last row of pattern 3.
  EXPECT_TRUE(Editor->SetContinuonsPatternView(-1));
  EXPECT_EQ(Editor->Pattern, 3);
  EXPECT_EQ(Editor->Row, 31);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 1, 10, 20}));
}

TEST_F(PatternEditorView, JumpingToAnotherOrderKeepsTheBlockOnItsCells) {
  ContinuousView(true);
  Editor->Row = 5;
  Editor->Selection = {true, 0, 0, 30, 33};  // rows 30..31 of pattern 3, rows 0..1 of pattern 2
  // Takes the order entry and the row within its pattern. The origin moves down by the 32 rows of
  // pattern 3, so block rows 30..33 become -2..1.
  Editor->SetContinuonsPatternViewTargetRow(3, 2);
  EXPECT_EQ(Editor->Pattern, 2);
  EXPECT_EQ(Editor->Row, 2);
  EXPECT_EQ(Editor->Selection.Row1, -2);
  EXPECT_EQ(Editor->Selection.Row2, 1);
  // The jump goes back over two entries, so the lengths of both patterns are added: -2 + 48 = 46
  // and 1 + 48 = 49.
  Editor->SetContinuonsPatternViewTargetRow(1, 0);  // back to pattern 1: 16 + 32 rows before pattern 2
  EXPECT_EQ(Editor->Pattern, 1);
  EXPECT_EQ(Editor->Selection.Row1, 46);
  EXPECT_EQ(Editor->Selection.Row2, 49);
}

TEST_F(PatternEditorView, NoPatternReadsEmptyAndWritesNothing) {
  const uint64_t before = SongFingerprint(*Song);
  for (int32_t pattern : {255, 240, -1, 239}) {  // 239 exists as a slot but has no rows
    Editor->Pattern = pattern;
    // The cell starts out filled, so the check below proves that a failed GetNote clears it and
    // does not just leave it untouched.
    TEnginePatternNote cell = TagCell(0, 0, 0);
    EXPECT_FALSE(Editor->GetNote(0, 0, cell)) << pattern;
    EXPECT_EQ(cell, EmptyPatternNote);
    EXPECT_FALSE(Editor->SetNote(0, 0, TagCell(0, 0, 0))) << pattern;
    EXPECT_EQ(Editor->CountContinuonsPatternViewRows(1), 0);
  }
  // SetNote returning false is not enough; the unchanged fingerprint shows that the refused writes
  // did not reach the song.
  EXPECT_EQ(SongFingerprint(*Song), before);
}

TEST_F(PatternEditorView, ChannelWidthFollowsTheEffectNotationAndStyle) {
  struct Case {
    uint8_t Notation;
    int32_t Widths[6];  // None, Full, Medium, Small, Tiny, SuperTiny
  } cases[] = {{0, {1, 15, 11, 5, 3, 2}}, {1, {1, 15, 11, 5, 3, 2}}, {2, {1, 16, 12, 5, 3, 2}},
               {3, {1, 19, 15, 5, 3, 2}}, {4, {1, 1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    // Among notations 0 to 3 only the Full and Medium widths differ; the three smaller styles keep
    // theirs. Notation 4 gives width 1 in every style.
    Song->EffectLetterSet = TEngineEffectLetterSet(c.Notation);
    for (int32_t s = 0; s < 6; ++s)
      EXPECT_EQ(Editor->ChannelWidth(static_cast<TCustomPatternEditorStyle>(s)), c.Widths[s])
          << "notation " << int(c.Notation) << " style " << s;
  }
  // An editor without a song has no notation to ask and must fall back to the widths of notations
  // 0 and 1 rather than read through the null pointer.
  TCustomPatternEditor songless(nullptr, nullptr);
  EXPECT_EQ(songless.ChannelWidth(cpesFull), 15);
}

TEST_F(PatternEditorView, CheckColumnMovesTheCursorOffHiddenColumns) {
  struct Case {
    uint8_t Notation;
    TCustomPatternEditorStyle Style;
    int32_t From, To;
  } cases[] = {
      {1, cpesMedium, 16, 17}, {1, cpesSmall, 16, 4}, {1, cpesFull, 6, 7},   {3, cpesFull, 6, 6},
      {1, cpesFull, 13, 14},   {2, cpesFull, 13, 13}, {2, cpesFull, 15, 17}, {3, cpesMedium, 11, 8},
      {3, cpesTiny, 5, 2},     {3, cpesSuperTiny, 18, 2}, {0, cpesFull, 2, 2},
  };
  for (const Case& c : cases) {
    Song->EffectLetterSet = TEngineEffectLetterSet(c.Notation);
    Editor->Style = c.Style;
    Editor->Column = c.From;
    // Whether a column is hidden depends on notation and style together: in the Full style column
    // 6 moves to 7 under notation 1 but stays under notation 3. The move can go either way, as
    // Medium shows with 16 to 17 and 11 to 8.
    Editor->CheckColumn();
    EXPECT_EQ(Editor->Column, c.To) << "notation " << int(c.Notation) << " style " << c.Style << " column " << c.From;
  }
}

TEST_F(PatternEditorView, SpecialNotesFoldToWhatTheModuleTypeStores) {
  struct Case {
    TEngineTrackType Type;
    uint8_t Note, Folded;
  } cases[] = {
      {ettIT, 200, 253}, {ettXM, 200, 255}, {ettMOD, 200, 0}, {ettS3M, 255, 254}, {ettQXT, 254, 254},
      {ettQXT, 255, 255}, {ettXM, 254, 255}, {ettMOD, 120, 120}, {ettIT, 121, 253},
  };
  for (const Case& c : cases) {
    Song->TrackType = c.Type;
    TEnginePatternNote cell = NoteCell(c.Note);
    // CheckNote changes the cell in place. Ordinary notes such as 120 pass unchanged, while a
    // special value the type cannot store becomes one it can: 200 turns into 253 for IT, 255 for
    // XM and 0 for MOD.
    Editor->CheckNote(cell);
    EXPECT_EQ(int(cell.Note), c.Folded) << "type " << c.Type << " note " << int(c.Note);
  }
}

TEST_F(PatternEditorView, ColumnSearchFindsTheNextEntryOrSaysThereIsNone) {
  TEnginePattern& p = *Song->Patterns[3];
  // The channel is emptied first because MakeSong's tagged cells could otherwise stop the search
  // before row 20.
  for (int32_t r = 0; r < 32; ++r) p.SetzeNote(r, 1, EmptyPatternNote);
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Panning = 40;
  p.SetzeNote(20, 1, cell);
  Watch(Song.get());
  Editor->Channel = 1;
  Editor->Column = 9;
  Editor->Row = 5;
  Editor->JumpToEntry(1);
  EXPECT_EQ(Editor->Row, 20);
  // The search starts beyond the cursor's own row, so the entry at row 20 is not found again. With
  // no hit the cursor stays and a message says so.
  Editor->JumpToEntry(1);
  EXPECT_EQ(Editor->Row, 20);
  EXPECT_EQ(Globals::FlashText, "Nothing below in this column");
  Editor->Row = 0;
  Editor->JumpToEntry(-1);
  EXPECT_EQ(Globals::FlashText, "Nothing above in this column");
}

TEST_F(PatternEditorView, PlayingTheCursorNoteLeavesItForTheChannelsVoice) {
  Song->Speed = 5;
  Song->TickCounter = 0;
  Editor->Row = 3;
  Editor->Channel = 2;
  // The cell is not played here but left in the voice of the cursor's channel with a pending flag.
  // Raising TickCounter to Speed, 5, makes the row due at the next tick, so a stopped song does
  // not wait out the remaining ticks.
  Editor->PlayCursorNote();
  const TEngineChannel& voice = *Song->TrackChannels[2];
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_EQ(int(voice.LiveCell.Note), int(TagCell(3, 3, 2).Note));
  EXPECT_EQ(int(voice.LiveCell.EffectParameter), int(TagCell(3, 3, 2).EffectParameter));
  EXPECT_EQ(Song->TickCounter, 5) << "a stopped song processes the row at its next tick";
  EXPECT_FALSE(Song->TrackChannels[1]->LiveCellPending);
  Editor->PlayCursorRow();
  for (int32_t c = 0; c < 4; ++c) EXPECT_TRUE(Song->TrackChannels[static_cast<size_t>(c)]->LiveCellPending) << c;
}

TEST(PatternEditorCellRoutines, SmallRoutinesFollowTheirTables) {
  EXPECT_EQ(ConvertModeToStyle(1), cpesFull);
  EXPECT_EQ(ConvertModeToStyle(5), cpesSuperTiny);
  EXPECT_EQ(ConvertModeToStyle(0), cpesNone);
  // Modes outside 1..5 give no style instead of an out-of-range enum value.
  EXPECT_EQ(ConvertModeToStyle(6), cpesNone);
  // Only spaces are cut, so trimming stops at the tab and keeps the spaces before it.
  EXPECT_EQ(TrimRightSpaces("Gain  \t "), "Gain  \t");
  EXPECT_EQ(TrimRightSpaces("   "), "");
  EXPECT_EQ(ValueColumnName(0), "volume");
  EXPECT_EQ(ValueColumnName(2), "filter");
  EXPECT_EQ(ValueColumnName(9), "volume");
  TEnginePatternNote cell = EmptyPatternNote;
  for (int32_t column : {0, 3, 5, 9, 11, 13, -1}) EXPECT_FALSE(PatternEditorColumnHasEntry(column, cell)) << column;
  cell.EffectParameter = 1;
  EXPECT_TRUE(PatternEditorColumnHasEntry(-1, cell)) << "a parameter alone counts as an effect entry";
  EXPECT_FALSE(HasColumnValue(cell, 3)) << "but not as an effect value";
  // Zero is a real filter value and not the empty mark, so a test for an entry must not compare
  // with 0.
  cell.Filter = 0;
  EXPECT_TRUE(PatternEditorColumnHasEntry(12, cell));
  EXPECT_TRUE(HasColumnValue(cell, 2));
}

}  // namespace customPatternEditorTestUnit
