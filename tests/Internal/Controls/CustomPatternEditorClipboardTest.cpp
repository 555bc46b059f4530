// The pattern editor's clipboard: copy, cut, paste with its template modes, overwrite, mixing.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorClipboardTestUnit {

using namespace kavotest;

namespace {

// Each test places a cursor, selection or clipboard on a four-channel song, runs one clipboard
// operation and reads back cells, cursor and undo list. The song plays pattern 0 with 64 rows,
// then pattern 1 with 16. Cells carry a tag naming the pattern, row and channel they started in,
// so a moved cell shows where it came from. Tests that need exact field values replace cells
// through Put, or fill the clipboard through Clip without copying first.
class PatternEditorClipboard : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(4, {{0, 64}, {1, 16}}, {0, 1});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  TEnginePattern& P() { return *Song->Patterns[0]; }
  // Gives the origin of the cell now at this place in pattern 0, not the place itself; an empty
  // cell gives a default TTagPlace.
  TTagPlace At(int32_t row, int32_t channel) { return TagOf(P().HoleNote(row, channel)); }
  void Put(int32_t row, int32_t channel, const TEnginePatternNote& cell) {
    P().SetzeNote(row, channel, cell);
    Watch(Song.get());
  }
  // Writes the clipboard directly, its notes row by row, and does not check that they number width
  // times height. The test of unusable clipboards relies on that.
  void Clip(int32_t width, int32_t height, const std::vector<TEnginePatternNote>& notes) {
    Editor->Clipboard.Width = width;
    Editor->Clipboard.Height = height;
    Editor->Clipboard.Notes = notes;
  }
  // Declared before Editor, which holds a raw pointer to it: members are destroyed in reverse
  // order, so the editor goes first.
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

// Fields in cell order. An empty panning or filter is 255, while the other fields are empty at 0.
TEnginePatternNote Full(uint8_t note, uint8_t instrument, uint16_t volumeCommand, uint8_t volume, uint8_t panning,
                        uint8_t filter, uint16_t effect, uint16_t parameter) {
  return {note, instrument, volumeCommand, volume, panning, filter, effect, parameter};
}

}  // namespace

TEST_F(PatternEditorClipboard, CopyTakesTheBlockRowByRow) {
  // The corners are given backwards, channels 3 to 1 and rows 7 to 4, so the copy has to sort them
  // before it takes the size.
  Editor->Selection = {true, 3, 1, 7, 4};
  Editor->ClipboardCopy(false);
  ASSERT_EQ(Editor->Clipboard.Width, 3);
  ASSERT_EQ(Editor->Clipboard.Height, 4);
  ASSERT_EQ(Editor->Clipboard.Notes.size(), 12u);
  EXPECT_EQ(TagOf(Editor->Clipboard.Notes[0]), (TTagPlace{0, 4, 1}));
  EXPECT_EQ(TagOf(Editor->Clipboard.Notes[1]), (TTagPlace{0, 4, 2}));
  EXPECT_EQ(TagOf(Editor->Clipboard.Notes[3]), (TTagPlace{0, 5, 1}));
  // Index = row offset × width + channel offset: 3 × 3 + 2 = 11 is the block's last cell, row 7 of
  // channel 3.
  EXPECT_EQ(TagOf(Editor->Clipboard.Notes[11]), (TTagPlace{0, 7, 3}));
  EXPECT_TRUE(Editor->UndoList.empty());
  EXPECT_FALSE(Song->Modified);
}

TEST_F(PatternEditorClipboard, CopyWithoutMutedLeavesMutedChannelsEmpty) {
  Song->ChannelSettings[2].Mute = true;
  Editor->Selection = {true, 1, 3, 0, 1};
  Editor->ClipboardCopy(true);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TagOf(Editor->Clipboard.Notes[static_cast<size_t>(i) * 3]), (TTagPlace{0, i, 1}));
    // The muted channel keeps its column in the block, so channel 3 stays two places right of
    // channel 1 when pasted.
    EXPECT_EQ(Editor->Clipboard.Notes[static_cast<size_t>(i) * 3 + 1], EmptyPatternNote);
    EXPECT_EQ(TagOf(Editor->Clipboard.Notes[static_cast<size_t>(i) * 3 + 2]), (TTagPlace{0, i, 3}));
  }
}

TEST_F(PatternEditorClipboard, CutPullsUpTheRowsBelowInTheBlocksChannels) {
  Editor->Selection = {true, 0, 1, 4, 7};
  // The cursor starts outside the block to show that the cut moves it to the block's top left
  // cell.
  Editor->Row = 30;
  Editor->Channel = 3;
  Editor->ClipboardCut();
  EXPECT_EQ(Editor->Clipboard.Height, 4);
  EXPECT_EQ(At(4, 0), (TTagPlace{0, 8, 0}));
  // Four rows are removed, so old row 63 ends on row 59 and rows 60 to 63 are left empty.
  EXPECT_EQ(At(59, 1), (TTagPlace{0, 63, 1}));
  for (int32_t r = 60; r < 64; ++r) EXPECT_EQ(At(r, 1), TTagPlace{}) << r;
  EXPECT_EQ(At(4, 2), (TTagPlace{0, 4, 2}));
  EXPECT_EQ(Editor->Row, 4);
  EXPECT_EQ(Editor->Channel, 0);
  EXPECT_TRUE(Editor->Selection.Active);
}

TEST_F(PatternEditorClipboard, PasteInsertsAtTheCursorAndPushesRowsDown) {
  Editor->Selection = {true, 0, 0, 0, 3};
  Editor->ClipboardCopy(false);
  Editor->Row = 10;
  Editor->Channel = 2;
  Editor->ClipboardPaste();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(At(10 + i, 2), (TTagPlace{0, i, 0}));
  EXPECT_EQ(At(14, 2), (TTagPlace{0, 10, 2}));
  // Old row 59 is the last to survive the push by four; the pattern keeps its length and old rows
  // 60 to 63 drop off its end.
  EXPECT_EQ(At(63, 2), (TTagPlace{0, 59, 2}));
  EXPECT_EQ(At(14, 1), (TTagPlace{0, 14, 1})) << "only the pasted channels move";
  EXPECT_EQ(Editor->Row, 14);
  EXPECT_TRUE(Song->Modified);
}

TEST_F(PatternEditorClipboard, TemplateModesCombineClipboardAndPatternCells) {
  // The two cells differ in every field except panning, empty in both, and the pattern lacks an
  // instrument and an effect, so the result shows which side supplied each field. In mode 2 the
  // pattern's fields win and the gaps take instrument 5 and effect 3; parameter 9 comes with that
  // effect, replacing the 7.
  const TEnginePatternNote pattern = Full(30, 0, 1, 40, 255, 80, 0, 7);
  const TEnginePatternNote clip = Full(50, 5, 2, 20, 255, 90, 3, 9);
  // Mask: note and panning groups only.
  const TCustomPatternEditorMaskFlags mask = MaskFlag(cpemfNote) | MaskFlag(cpemfPanning);
  struct Case {
    int32_t Mode;
    TEnginePatternNote Result;
    bool PushesDown;
  } cases[] = {
      {0, clip, true},
      {1, clip, false},
      {2, Full(30, 5, 1, 40, 255, 80, 3, 9), false},
      {3, Full(50, 5, 2, 20, 255, 90, 3, 9), false},
      {4, Full(50, 0, 1, 40, 255, 80, 0, 7), false},
      {5, Full(50, 0, 0, 0, 255, 255, 0, 0), true},
      {6, Full(50, 0, 1, 40, 255, 80, 0, 7), false},
  };
  for (const Case& c : cases) {
    Put(20, 0, pattern);
    // Both rows are rewritten on each pass because the pushing modes move them.
    Put(21, 0, TagCell(0, 21, 0));
    Clip(1, 1, {clip});
    Editor->PasteMask = mask;
    Editor->TemplateMode = c.Mode;
    Editor->Row = 20;
    Editor->Channel = 0;
    Editor->ClipboardPaste();
    EXPECT_EQ(P().HoleNote(20, 0), c.Result) << "mode " << c.Mode;
    // After a push, row 21 holds the untagged cell that was on row 20, so its tag reads as empty.
    EXPECT_EQ(At(21, 0), (c.PushesDown ? TTagPlace{} : TTagPlace{0, 21, 0})) << "mode " << c.Mode;
    EXPECT_EQ(Editor->Row, 21);
  }
}

TEST_F(PatternEditorClipboard, TemplatePasteTransposesToThePlayedNote) {
  Clip(2, 2, {NoteCell(49, 1), NoteCell(118, 1), NoteCell(0), NoteCell(255)});  // C-4 first
  Editor->TemplateMode = 1;
  // The first clipboard note is the reference: 53 - 49 shifts the block up by 4, which takes 118
  // to 122, over the limit.
  Editor->ClipboardTemplatePaste(53);  // E-4
  EXPECT_EQ(int(P().HoleNote(0, 0).Note), 53);
  EXPECT_EQ(int(P().HoleNote(0, 1).Note), 0) << "a note pushed above 120 becomes no note";
  EXPECT_EQ(int(P().HoleNote(1, 0).Note), 0);
  EXPECT_EQ(int(P().HoleNote(1, 1).Note), 255) << "special notes are not transposed";
}

TEST_F(PatternEditorClipboard, OverwriteAndGrowLengthensThePatternOutsideTheContinuousView) {
  std::vector<TEnginePatternNote> notes;
  for (int32_t i = 0; i < 8; ++i) notes.push_back(NoteCell(static_cast<uint8_t>(10 + i), 1));
  Clip(1, 8, notes);
  Editor->Row = 60;
  Editor->ClipboardOverwrite(true);
  // Eight rows from row 60 end on row 67, so 68 rows are needed. The cursor would land on row 68
  // and is held on the last row, 67.
  EXPECT_EQ(P().Rows, 68);
  EXPECT_EQ(Globals::FlashText, "Pattern grown to 68 rows");
  EXPECT_EQ(int(P().HoleNote(67, 0).Note), 17);
  EXPECT_EQ(At(59, 0), (TTagPlace{0, 59, 0}));
  EXPECT_EQ(Editor->Row, 67);
  Editor->DoLastUndo();
  EXPECT_EQ(P().Rows, 64);

  ContinuousView(true);
  Editor->Row = 60;
  // Clears the message left by the first half, so that the later check proves this paste shows
  // none.
  Globals::FlashText.clear();
  Editor->ClipboardOverwrite(true);
  EXPECT_EQ(P().Rows, 64) << "with the continuous view in force the paste runs on instead";
  // Rows 60 to 63 take notes 10 to 13 and the next pattern's rows 0 to 3 take 14 to 17, which puts
  // the cursor on row 4 there.
  EXPECT_EQ(int(Song->Patterns[1]->HoleNote(3, 0).Note), 17);
  EXPECT_TRUE(Globals::FlashText.empty());
  EXPECT_EQ(Editor->Pattern, 1) << "the cursor follows the paste into the next pattern";
  EXPECT_EQ(Editor->Row, 4);
  Editor->DoLastUndo();  // from the next pattern: both patterns the paste reached come back
  EXPECT_EQ(TagOf(Song->Patterns[1]->HoleNote(3, 0)), (TTagPlace{1, 3, 0}));
  EXPECT_EQ(At(60, 0), (TTagPlace{0, 60, 0}));
}

TEST_F(PatternEditorClipboard, MixingFillsOnlyEmptyCellsOrFields) {
  Put(0, 0, EmptyPatternNote);
  TEnginePatternNote volumeOnly = EmptyPatternNote;
  volumeOnly.Volume = 33;  // without a volume command the volume value does not count
  Put(1, 0, volumeOnly);
  Put(2, 0, Full(30, 0, 0, 0, 255, 255, 0, 0));
  const TEnginePatternNote clip = Full(50, 5, 1, 20, 10, 90, 3, 9);
  Clip(1, 3, {clip, clip, clip});
  Editor->ClipboardMixRows();
  EXPECT_EQ(P().HoleNote(0, 0), clip);
  EXPECT_EQ(P().HoleNote(1, 0), clip);
  // One filled field is enough for mixing by rows to leave the whole cell alone, so the clip's
  // instrument does not get in.
  EXPECT_EQ(int(P().HoleNote(2, 0).Note), 30);
  EXPECT_EQ(int(P().HoleNote(2, 0).Instrument), 0);
  EXPECT_EQ(Editor->Row, 0) << "mixing leaves the cursor";
  // Runs on the same three rows because the cursor has not moved. Row 2 now keeps its note 30 and
  // fills its other fields from the clip.
  Editor->ClipboardMixFields();
  EXPECT_EQ(P().HoleNote(2, 0), Full(30, 5, 1, 20, 10, 90, 3, 9));
}

TEST_F(PatternEditorClipboard, PastesLargerThanThePatternOrWiderThanTheSongAreClipped) {
  std::vector<TEnginePatternNote> notes(static_cast<size_t>(10) * 200, NoteCell(77, 2));
  Clip(10, 200, notes);  // ten channels into a four-channel song
  Editor->TemplateMode = 1;
  Editor->Row = 60;
  Editor->Channel = 2;
  Editor->ClipboardPaste();
  for (int32_t r = 60; r < 64; ++r) {
    EXPECT_EQ(int(P().HoleNote(r, 2).Note), 77);
    EXPECT_EQ(int(P().HoleNote(r, 3).Note), 77);
    EXPECT_EQ(At(r, 1), (TTagPlace{0, r, 1}));
  }
  // Without the continuous view, the rows past the end are dropped and do not run on into pattern
  // 1.
  EXPECT_EQ(TagOf(Song->Patterns[1]->HoleNote(0, 2)), (TTagPlace{1, 0, 2}));
  EXPECT_EQ(Editor->Row, 63);
  Editor->TemplateMode = 0;
  Editor->ClipboardPaste();
  // 200 rows from row 63 would need 263 rows, more than the limit of 256.
  Editor->ClipboardOverwrite(true);
  EXPECT_EQ(P().Rows, 256) << "grown to the row limit, no further";
}

TEST_F(PatternEditorClipboard, AnUnusableClipboardOrNoPatternPastesNothing) {
  const uint64_t before = SongFingerprint(*Song);
  Clip(2, 2, {NoteCell(1)});  // holds fewer cells than its size
  Editor->ClipboardPaste();
  Editor->ClipboardMixRows();
  Clip(0, 3, {});
  Editor->ClipboardOverwrite(true);
  // The clipboard is valid again, so from here the missing pattern is the only reason for nothing
  // to happen.
  Clip(1, 1, {NoteCell(1)});
  Editor->Pattern = 255;
  Editor->ClipboardPaste();
  Editor->ClipboardMixFields();
  Editor->Selection = {true, 0, 1, 0, 1};
  Editor->ClipboardCut();
  EXPECT_EQ(SongFingerprint(*Song), before);
  // A refused operation must not leave an undo step either, or the next undo would appear to do
  // nothing.
  EXPECT_TRUE(Editor->UndoList.empty());
}

}  // namespace customPatternEditorClipboardTestUnit
