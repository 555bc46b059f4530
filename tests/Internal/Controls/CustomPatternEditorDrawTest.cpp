// The pattern editor on screen, read back cell by cell: the cell text of every style and effect
// notation with its A/B colours and hit table, the row colours (cursor, beat, measure, marked
// block, dragged block, playing row), channel headers, paste-mask marks, the continuous view with
// its skipped order entries, and the value views. The expected cells are written out from the
// column layout and colour tables, not taken from a first run.

#include <gtest/gtest.h>

#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalsSettings.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorDrawTestUnit {

using namespace kavotest;

namespace {

constexpr int32_t EX = 1, EY = 14, EW = 77, EH = 35;  // the editor's place on the F2 page
constexpr int32_t FirstCellColumn = EX + 3;          // no track views: row numbers, frame, cells
constexpr int32_t RowY(int32_t ScreenRow) { return EY + 1 + ScreenRow; }

std::string Glyphs(std::initializer_list<std::pair<int, uint8_t>> Runs) {
  std::string s;
  for (const auto& [count, glyph] : Runs) s.append(size_t(count), char(glyph));
  return s;
}

class PatternEditorDraw : public ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedSound = std::move(Globals::Sound);
    Globals::Sound = std::make_unique<TLockWatchSound>();
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::ContinuonsPatternView = Globals::CentraliseCursor = false;
    Globals::HighlightCurrentRow = true;
    Globals::PatternEditorOutOfRowBlack = false;
    Globals::EditorPosition = {};
    Song = MakeSong(6, {}, {0, PatternOrderEnd});
    Song->Patterns[0]->Vergroessern(64, 6);
    Editor = new TCustomPatternEditor(&List, Song.get());
    Editor->X = EX;
    Editor->Y = EY;
    Editor->Width = EW;
    Editor->Height = EH;
    List.FocusedControl = Editor;
  }
  void TearDown() override {
    List.Clear();
    Globals::Sound = std::move(SavedSound);
    Globals::HighlightCurrentRow = false;
    Globals::ContinuonsPatternView = Globals::CentraliseCursor = false;
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    ToolkitScreen::TearDown();
  }
  void Draw() {
    Frame([&] { List.Draw(); });
  }
  // The colour letters of N cells from a column: A for colour A, B for colour B, else the index.
  std::string ColourPlan(int32_t C, int32_t R, int32_t N, int32_t A, int32_t B) const {
    std::string s;
    for (int32_t i = 0; i < N; ++i) {
      const int32_t fg = Cell(C + i, R).Fg;
      s += fg == A ? 'A' : fg == B ? 'B' : char('0' + fg);
    }
    return s;
  }

  TCustomControlList List;
  TCustomPatternEditor* Editor = nullptr;  // owned by List
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TEngineSound> SavedSound;
};

TEnginePatternNote FullCell() {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 62;  // C#5
  cell.Instrument = 0x1A;
  cell.VolumeCommand = evcVolume;
  cell.Volume = 0x20;
  cell.Panning = 0x80;
  cell.Filter = 255;
  cell.Effect = 1;
  cell.EffectParameter = 0x0F;
  return cell;
}

}  // namespace

TEST_F(PatternEditorDraw, EveryStyleAndNotationLaysOutTheCellWithAlternatingColours) {
  Song->Patterns[0]->SetzeNote(1, 0, FullCell());
  Editor->Row = 20;  // keeps the cursor row off row 1 and the view at row 0
  struct Case {
    TCustomPatternEditorStyle Style;
    int Notation;
    std::string Text;     // '@' stands for the notation's two effect characters of command 1
    std::string Colours;  // A or B per character
    std::vector<int32_t> CursorColumns;
  } cases[] = {
      {cpesFull, 1, "C#51AA2080..A0F", "AAABBAAABBAABBB", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 17, 18}},
      {cpesFull, 0, "C#51AA2080..?0F", "AAABBAAABBAABBB", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 17, 18}},
      {cpesFull, 2, "C#51AA2080..@0F", "AAABBAAABBAABBBB", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18}},
      {cpesFull, 3, "C#51A@2080..@000F", "AAABBAAAABBAABBBBBB",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {cpesMedium, 1, "C#51AA20A0F", "AAABBAAABBB", {0, 1, 2, 3, 4, 5, 7, 8, 14, 17, 18}},
      {cpesMedium, 3, "C#51A@20@000F", "AAABBAAAABBBBBB", {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18}},
      {cpesSmall, 1, "C#51A", "AAABB", {0, 1, 2, 3, 4}},
      {cpesTiny, 1, "C#5", "AAA", {0, 1, 2}},
      {cpesSuperTiny, 1, "C5", "AB", {0, 2}},
  };
  for (const Case& c : cases) {
    Song->EffectLetterSet = TEngineEffectLetterSet(c.Notation);
    Editor->Style = c.Style;
    std::string want = c.Text;
    const std::string pair = Song->EffektZuChars(1).substr(0, 2);
    // Notation 0 writes the effect with the MOD/XM letter of effect 1.
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, pair);
    if (c.Notation == 0) want[want.find('?')] = Song->EffektZuChar(1);
    ASSERT_EQ(want.size(), c.Colours.size());
    ASSERT_EQ(int32_t(want.size()), Editor->ChannelWidth(c.Style)) << "style " << c.Style;
    Draw();
    const std::string why = "style " + std::to_string(c.Style) + " notation " + std::to_string(c.Notation);
    EXPECT_EQ(Text(FirstCellColumn, RowY(1), int(want.size())), want) << why;
    EXPECT_EQ(ColourPlan(FirstCellColumn, RowY(1), int(want.size()), 6, 2), c.Colours) << why;
    // Every character records its channel and cursor column; the separator records nothing.
    for (size_t i = 0; i < c.CursorColumns.size(); ++i) {
      const TColumnPatternEditorXData hit = Editor->ColumnXData[size_t(FirstCellColumn) + i];
      EXPECT_EQ(hit.Channel, 0) << why;
      EXPECT_EQ(hit.Column, c.CursorColumns[i]) << why << " character " << i;
    }
    const size_t separator = size_t(FirstCellColumn) + want.size();
    EXPECT_EQ(Editor->ColumnXData[separator].Channel, -1) << why;
    EXPECT_EQ(int(Cell(int(separator), RowY(1)).Glyph), 168) << why;
    EXPECT_EQ(Editor->ColumnXData[separator + 1].Channel, 1) << why;
    EXPECT_EQ(Editor->ColumnXData[size_t(EX)].Channel, -1) << "row numbers record nothing";
  }
}

TEST_F(PatternEditorDraw, EmptyCellsDotsAndTheImpliedDefaultVolume) {
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesFull;
  Editor->Row = 20;
  TEnginePatternNote noVolume = EmptyPatternNote;
  noVolume.Note = 49;  // C-4
  noVolume.Instrument = 1;
  Song->Patterns[0]->SetzeNote(2, 0, noVolume);
  TEnginePatternNote parameterOnly = EmptyPatternNote;
  parameterOnly.EffectParameter = 0x12;
  Song->Patterns[0]->SetzeNote(3, 0, parameterOnly);
  Song->InstrumentMode = false;  // the instrument number names the sample
  if (!Song->Samples[1]) Song->Samples[1] = std::make_unique<TEngineSample>(1);
  Song->Samples[1]->Volume = 256;

  Draw();
  EXPECT_EQ(Text(FirstCellColumn, RowY(1), 15), "...............");
  EXPECT_EQ(Text(FirstCellColumn, RowY(2), 15), "C-401..........") << "no default volumes";
  EXPECT_EQ(Text(FirstCellColumn, RowY(3), 15), ".............12") << "a parameter without effect";
  Editor->DefaultVolumes = true;
  Draw();
  EXPECT_EQ(Text(FirstCellColumn, RowY(2), 15), "C-401.40.......") << "256 reads 64, in hex 40";
  for (int i = 5; i <= 7; ++i) EXPECT_EQ(Cell(FirstCellColumn + i, RowY(2)).Fg, 7) << "dimmed, character " << i;
  EXPECT_EQ(Cell(FirstCellColumn + 8, RowY(2)).Fg, 2) << "panning keeps colour B";
}

TEST_F(PatternEditorDraw, RowColoursFollowTheirFirstMatchingRule) {
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesMedium;  // width 11: channel c starts at column 4 + 12c
  Editor->Row = 5;
  Editor->Channel = 1;
  Editor->Column = 0;
  Editor->Selection = {true, 0, 0, 8, 9};
  Editor->MoveSelection = {true, 2, 2, 20, 20};
  Song->Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Pattern = 0;
  Globals::SubTrackInfo.Row = 12;
  Draw();
  const auto ch = [](int32_t c) { return FirstCellColumn + 12 * c; };
  struct Case {
    int32_t Row, Channel, Fg, Bg;
    const char* Why;
  } cases[] = {
      {1, 0, 6, 0, "plain row"},
      {4, 0, 6, 15, "beat"},
      {16, 0, 6, 14, "measure"},
      {5, 0, 6, 1, "cursor row"},
      {8, 0, 3, 9, "block on a beat row"},
      {9, 0, 3, 8, "block"},
      {9, 1, 6, 0, "next to the block"},
      {12, 3, 0, 12, "playing row"},
      {20, 2, 0, 4, "dragged block"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cell(ch(c.Channel) + 1, RowY(c.Row)).Fg, c.Fg) << c.Why;
    EXPECT_EQ(Cell(ch(c.Channel) + 1, RowY(c.Row)).Bg, c.Bg) << c.Why;
  }
  EXPECT_EQ(Cell(ch(0) + 3, RowY(9)).Fg, 2) << "the block's colour B";
  // The cursor's character, and the row numbers of the playing and cursor rows.
  ExpectCell(ch(1), RowY(5), {'.', 0, 3}, "cursor");
  ExpectCell(ch(1) + 1, RowY(5), {'.', 6, 1}, "next to the cursor");
  ExpectCell(EX, RowY(12), {'0', 3, 2}, "playing row number");
  ExpectCell(EX + 1, RowY(5), {'5', 1, 2}, "cursor row number");
  ExpectCell(EX + 1, RowY(6), {'6', 0, 2}, "row number");

  List.FocusedControl = nullptr;
  Draw();
  ExpectCell(ch(1), RowY(5), {'.', 6, 1}, "an editor without focus shows no cursor");
  Globals::HighlightCurrentRow = false;
  Draw();
  EXPECT_EQ(Cell(ch(1) + 1, RowY(12)).Bg, 15) << "without row highlighting the playing row shows its beat";
  EXPECT_EQ(Cell(ch(1) + 1, RowY(4)).Bg, 15);
}

TEST_F(PatternEditorDraw, HeadersFrameAndPasteMaskMarks) {
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesFull;
  Song->ChannelSettings[0].Name = "Kick";
  Song->ChannelSettings[1].Name = "   ";
  Song->ChannelSettings[2].Mute = true;
  Song->ChannelSettings[3].Disable = true;
  Editor->Channel = 1;
  Editor->Column = 0;
  Editor->PasteMask = AllMaskFlags & ~MaskFlag(cpemfFilter);
  Draw();
  EXPECT_EQ(Editor->VisibleChannels, 4);
  EXPECT_EQ(Text(FirstCellColumn, EY, 15), "   00: Kick    ");
  EXPECT_EQ(Text(FirstCellColumn + 16, EY, 15), "      01       ") << "a blank name shows the number only";
  ExpectCell(FirstCellColumn + 3, EY, {'0', 3, 1}, "plain header");
  ExpectCell(FirstCellColumn + 32 + 6, EY, {'0', 0, 1}, "muted header");
  ExpectCell(FirstCellColumn + 48 + 6, EY, {'0', 1, 0}, "disabled header");
  // The fifth channel is cut at the frame: only its first columns are drawn.
  EXPECT_EQ(Text(FirstCellColumn + 64, RowY(0), EW - 1 - 66), std::string(size_t(EW - 67), '.'));

  const int32_t maskRow = EY + EH - 2;
  const int32_t ch1 = FirstCellColumn + 16;
  EXPECT_EQ(Text(ch1, maskRow, 15), Glyphs({{10, 169}, {2, 171}, {3, 169}})) << "on the note every field is marked";
  EXPECT_EQ(Cell(ch1, maskRow).Fg, 3);
  EXPECT_EQ(Cell(ch1, maskRow).Bg, 2);
  EXPECT_NE(Cell(FirstCellColumn, maskRow).Glyph, 169) << "other channels carry no marks";
  Editor->Column = 8;
  Draw();
  EXPECT_EQ(Text(ch1, maskRow, 15), Glyphs({{5, 170}, {3, 169}, {7, 170}})) << "only the volume field";
  Editor->Column = 11;
  Draw();
  EXPECT_EQ(Text(ch1, maskRow, 15), Glyphs({{10, 170}, {2, 171}, {3, 170}})) << "the filter, left out of the mask";
}

TEST_F(PatternEditorDraw, ContinuousViewFillsFromTheNeighbouringOrderEntries) {
  Song = MakeSong(4, {{1, 16}, {0, 64}, {2, 8}}, {1, 254, 0, 2, PatternOrderEnd});
  Editor->Track = Song.get();
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesMedium;
  Globals::ContinuonsPatternView = Globals::CentraliseCursor = true;
  Globals::EditorPosition.Order = 2;
  Editor->Pattern = 0;
  Editor->Row = 0;
  Draw();
  const int32_t shown = EH - 3;
  EXPECT_EQ(Editor->TopRow, -shown / 2);
  // Screen row 0 is view row -16: pattern 1's row 0 (the skip entry 254 passed over), a measure row.
  const TEnginePatternNote above = TagCell(1, 0, 0);
  EXPECT_EQ(Text(FirstCellColumn, RowY(0), 5), EngineFunctions::Note3C(above.Note) + "02");
  EXPECT_EQ(Cell(FirstCellColumn, RowY(0)).Bg, 14);
  EXPECT_EQ(Cell(FirstCellColumn, RowY(1)).Bg, 0) << "view row -15";
  EXPECT_NE(Cell(EX, RowY(0)).Glyph, '0') << "neighbouring rows carry no number";
  EXPECT_EQ(Text(EX, RowY(16), 2), "00");

  Editor->Row = 63;
  Draw();
  // Below the pattern: pattern 2's 8 rows, then nothing (the end marker).
  const int32_t first = Editor->TopRow;
  const int32_t below = 64 - first;  // screen row of view row 64
  EXPECT_EQ(Text(FirstCellColumn + 3, RowY(below), 2), "03") << "pattern 2, instrument 3";
  EXPECT_EQ(Text(FirstCellColumn + 3, RowY(below + 7), 2), "03");
  EXPECT_NE(Text(FirstCellColumn + 3, RowY(below + 8), 2), "03") << "no row past the end marker";

  // A playing row in the neighbouring pattern is found by its order entry and row.
  Song->Playing = true;
  Globals::HighlightCurrentRow = true;
  Globals::SubTrackInfo.Playing = true;
  Globals::SubTrackInfo.Order = 3;
  Globals::SubTrackInfo.Pattern = 2;
  Globals::SubTrackInfo.Row = 2;
  Draw();
  EXPECT_EQ(Cell(FirstCellColumn + 1, RowY(below + 2)).Bg, 12);
  EXPECT_EQ(Cell(FirstCellColumn + 1, RowY(below + 3)).Bg, 0);
}

TEST_F(PatternEditorDraw, ValueViewsShowTheFieldAsASlider) {
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesMedium;
  Editor->Row = 20;
  TEnginePatternNote cell = FullCell();
  Song->Patterns[0]->SetzeNote(1, 0, cell);
  cell.VolumeCommand = evcFineVolumeSlideUp;
  cell.Note = 255;
  Song->Patterns[0]->SetzeNote(2, 0, cell);
  Editor->ViewMode = cpevmVolume;
  int32_t maximum = 0;
  bool node = true;
  EXPECT_EQ(Editor->GetGraphX(0, 1, 0, 0, maximum, node), 0x20);
  EXPECT_EQ(maximum, 64) << "volume commands 1 and 2 scale to 64";
  EXPECT_FALSE(node);
  EXPECT_EQ(Editor->GetGraphX(0, 2, 0, 0, maximum, node), 0x20);
  EXPECT_EQ(maximum, 255);
  EXPECT_EQ(Editor->GetGraphX(0, 3, 0, 0, maximum, node), -1) << "no volume command";
  EXPECT_EQ(Editor->GetGraphX(240, 1, 0, 0, maximum, node), -1) << "no song pattern";

  Draw();
  // Label "20" centred in 11 columns starts at (11 - 2) div 2 = 4, in colour 11; the slider of
  // 0x20 of 64 sits at eighth (10 × 32 × 8) div 64 = 40, so its first glyph is in column 5.
  ExpectCell(FirstCellColumn + 4, RowY(1), {'2', 11, 0}, "label");
  EXPECT_EQ(Cell(FirstCellColumn + 5, RowY(1)).Fg, 2) << "the slider over the label";
  EXPECT_EQ(Text(FirstCellColumn, RowY(3), 11).find('.'), std::string::npos)
      << "a cell without a volume shows nothing";

  Editor->ViewMode = cpevmNote;
  EXPECT_EQ(Editor->GetGraphX(0, 1, 0, 0, maximum, node), 62);
  EXPECT_EQ(maximum, 127);
  EXPECT_EQ(Editor->GetGraphX(0, 2, 0, 0, maximum, node), -1) << "note-off is no note";
  Editor->ViewMode = cpevmEffect;
  EXPECT_EQ(Editor->GetGraphX(0, 1, 0, 0, maximum, node), 0x0F);
  EXPECT_EQ(maximum, Song->EffektMax(1));
  Editor->ViewMode = cpevmPanning;
  EXPECT_EQ(Editor->GetGraphX(0, 1, 0, 0, maximum, node), 0x80);
  Editor->ViewMode = cpevmFilter;
  EXPECT_EQ(Editor->GetGraphX(0, 1, 0, 0, maximum, node), -1);

  // The cursor cell is filled with colour 7.
  Editor->ViewMode = cpevmInstrument;
  Editor->Row = 1;
  Editor->Channel = 0;
  Draw();
  EXPECT_EQ(Cell(FirstCellColumn, RowY(1)).Bg, 7);
  ExpectCell(FirstCellColumn + 4, RowY(1), {'1', 11, 7}, "instrument label");
}

TEST_F(PatternEditorDraw, AutomationViewReadsTheEnvelopeAndMarksNodeRows) {
  Editor->ViewMode = cpevmAutomation;
  Editor->AutomationLane = 0;  // the pattern's master volume
  TEngineAutomationEnvelope* envelope = Editor->GetCurrentAutomationEnvelope(0, 0);
  ASSERT_NE(envelope, nullptr);
  envelope->DefaultKind = 0;
  AddAutomationEnvelopeNode(envelope, 4, 100, 0);
  AddAutomationEnvelopeNode(envelope, 8, 200, 0);
  int32_t maximum = 0;
  bool node = false;
  EXPECT_EQ(Editor->GetGraphX(0, 3, 0, 0, maximum, node), -1) << "before the first node";
  EXPECT_EQ(Editor->GetGraphX(0, 4, 0, 0, maximum, node), 100);
  EXPECT_TRUE(node);
  EXPECT_EQ(Editor->GetGraphX(0, 5, 0, 0, maximum, node), 100) << "no interpolation: steps";
  EXPECT_FALSE(node);
  EXPECT_EQ(Editor->GetGraphX(0, 30, 0, 0, maximum, node), 200) << "after the last node";
}

TEST_F(PatternEditorDraw, TrackViewsTakeAStripLeftOfTheRowNumbers) {
  Song->EffectLetterSet = eelsS3MIT;
  Editor->Style = cpesMedium;
  Editor->Row = 20;
  TEnginePatternNote cell = FullCell();
  Song->Patterns[0]->SetzeNote(1, 2, cell);
  // Two Small (5 wide) views of channel 2 with divisions: the strip is 1 + 2 × 6 columns, its
  // frame ends in column X + 12, the row numbers follow in X + 14, the main frame in X + 16.
  Editor->TrackViews[0] = {cpesSmall, 2};
  Editor->TrackViews[1] = {cpesSmall, 2};
  Draw();
  EXPECT_EQ(Text(EX + 1, RowY(1), 5), "C#51A");
  EXPECT_EQ(int(Cell(EX + 6, RowY(1)).Glyph), 168) << "a division after the first view";
  EXPECT_EQ(Text(EX + 7, RowY(1), 5), "C#51A");
  EXPECT_NE(int(Cell(EX + 12, RowY(1)).Glyph), 168) << "the last view ends on the strip's frame";
  EXPECT_EQ(Text(EX + 14, RowY(1), 2), "01");
  EXPECT_EQ(Text(EX + 17 + 24, RowY(1), 5), "C#51A") << "channel 2 in the main grid";
  EXPECT_EQ(Editor->ColumnXData[size_t(EX + 1)].Channel, 2);
  EXPECT_EQ(Editor->ColumnXData[size_t(EX + 14)].Channel, -1);
  EXPECT_EQ(Editor->VisibleChannels, 5) << "(77 - 16 - 1) columns hold five channels of 12";
}

}  // namespace customPatternEditorDrawTestUnit
