// The pattern editor's mouse through scripted pointer events of the window-less shell: clicks
// place the cursor by the hit table of the last frame, drags mark blocks, a drag inside the block
// moves its contents, header drags mark whole channels, the wheel scrolls, two close clicks make
// a double click and the right button opens the menu of the place it was pressed on.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalsSettings.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorMouseTestUnit {

using namespace kavotest;

namespace {

constexpr int32_t EX = 1, EY = 14, EW = 77, EH = 35;
// Medium style, notation 1: channel c starts at column 4 + 12c; a cell's first row is EY + 1.
constexpr int32_t ChannelColumn(int32_t C) { return EX + 3 + 12 * C; }
constexpr int32_t RowLine(int32_t Row) { return EY + 1 + Row; }

std::vector<TCustomPatternEditorMenu> OpenedMenus;

class PatternEditorMouse : public ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    SavedSound = std::move(Globals::Sound);
    auto sound = std::make_unique<TLockWatchSound>();
    Sound = sound.get();
    Globals::Sound = std::move(sound);
    Globals::ContinuonsPatternView = Globals::CentraliseCursor = false;
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Song = MakeSong(6, {{0, 64}}, {0, PatternOrderEnd});
    Song->EffectLetterSet = eelsS3MIT;
    Sound->Watch(Song.get());
    Editor = new TCustomPatternEditor(&List, Song.get());
    Editor->X = EX, Editor->Y = EY, Editor->Width = EW, Editor->Height = EH;
    Editor->Style = cpesMedium;
    Editor->OnDoubleClick = [this](TCustomControl*) { ++DoubleClicks; };
    List.FocusedControl = Editor;
    OpenedMenus.clear();
    // The pointer update before a release repeats the held button; in the program the open menu
    // takes that event, here the repeat is folded.
    ShowPatternEditorMenu = [](TCustomPatternEditor&, TCustomPatternEditorMenu Menu) {
      if (OpenedMenus.empty() || OpenedMenus.back() != Menu) OpenedMenus.push_back(Menu);
    };
    DrawList();  // the hit table comes from a drawn frame
  }
  void TearDown() override {
    ShowPatternEditorMenu = nullptr;
    List.Clear();
    Sound->CheckUnlockedChanges();
    EXPECT_EQ(Sound->UnlockedChanges, 0) << "the song was changed without the audio lock";
    Globals::Sound = std::move(SavedSound);
    ToolkitInput::TearDown();
  }
  TTagPlace At(int32_t Row, int32_t Channel) const { return TagOf(Song->Patterns[0]->HoleNote(Row, Channel)); }
  // A press, moves over the given cells with the button held, and the release.
  void DragCells(std::initializer_list<std::pair<int32_t, int32_t>> Cells) {
    auto it = Cells.begin();
    Shell.PushMouse(PX(it->first), PY(it->second), {1});
    for (++it; it != Cells.end(); ++it) Shell.PushMouseMove(PX(it->first), PY(it->second));
    const auto last = *(Cells.end() - 1);
    Shell.PushMouse(PX(last.first), PY(last.second), {-1, 0});
    Shell.ProgramHandleEvents();
  }

  TLockWatchSound* Sound = nullptr;
  std::unique_ptr<TEngineSound> SavedSound;
  std::unique_ptr<TEngineTrack> Song;
  TCustomPatternEditor* Editor = nullptr;  // owned by List
  int32_t DoubleClicks = 0;
};

}  // namespace

TEST_F(PatternEditorMouse, AClickPlacesTheCursorOnTheCharacterUnderThePointer) {
  // Medium, notation 1: characters 0..10 of a cell are cursor columns 0,1,2,3,4,5,7,8,14,17,18.
  struct Case {
    int32_t Offset, Column;
  } cases[] = {{0, 0}, {2, 2}, {4, 4}, {5, 5}, {7, 8}, {8, 14}, {10, 18}};
  for (const Case& c : cases) {
    Click(PX(ChannelColumn(2) + c.Offset), PY(RowLine(7)));
    EXPECT_EQ(Editor->Channel, 2);
    EXPECT_EQ(Editor->Row, 7);
    EXPECT_EQ(Editor->Column, c.Column) << "character " << c.Offset;
    EXPECT_FALSE(Editor->Selection.Active);
  }
  Click(PX(ChannelColumn(1) + 11), PY(RowLine(9)));  // the separator: channel and column stay
  EXPECT_EQ(Editor->Channel, 2);
  EXPECT_EQ(Editor->Row, 9);
}

TEST_F(PatternEditorMouse, DraggingOverCellsMarksABlockWithoutMovingTheCursor) {
  DragCells({{ChannelColumn(0), RowLine(2)}, {ChannelColumn(1), RowLine(4)}, {ChannelColumn(2), RowLine(5)}});
  EXPECT_TRUE(Editor->Selection.Active);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 2, 2, 5}));
  EXPECT_EQ(Editor->Channel, 0);
  EXPECT_EQ(Editor->Row, 2);
  EXPECT_FALSE(Editor->Marking);
  EXPECT_EQ(Editor->MouseDragKind, -1) << "the gesture ended";
}

TEST_F(PatternEditorMouse, DraggingTheBlockMovesItsContents) {
  Editor->Selection = {true, 1, 1, 2, 3};
  DragCells({{ChannelColumn(1), RowLine(2)}, {ChannelColumn(1), RowLine(3)}});
  EXPECT_EQ(At(3, 1), (TTagPlace{0, 2, 1})) << "row 2 moved one row down";
  EXPECT_EQ(At(4, 1), (TTagPlace{0, 3, 1}));
  EXPECT_EQ(At(2, 1), TTagPlace{}) << "the vacated row is empty";
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 1, 1, 3, 4})) << "the block follows";
  EXPECT_FALSE(Editor->MoveSelection.Active);

  // Pressed inside the block and released on the same cell: a click there, the block unmarked.
  Click(PX(ChannelColumn(1) + 3), PY(RowLine(4)));
  EXPECT_FALSE(Editor->Selection.Active);
  EXPECT_EQ(Editor->Row, 4);
  EXPECT_EQ(Editor->Column, 3);
  EXPECT_EQ(At(4, 1), (TTagPlace{0, 3, 1})) << "nothing moved";
}

TEST_F(PatternEditorMouse, NoBlockDragWhileTheSongIsTracedPlaying) {
  Editor->Selection = {true, 1, 1, 2, 3};
  Song->Playing = true;
  Globals::SubTrackInfo.Playing = true;
  Editor->PlaybackTracing = true;
  DragCells({{ChannelColumn(1), RowLine(2)}, {ChannelColumn(1), RowLine(3)}});
  EXPECT_EQ(At(2, 1), (TTagPlace{0, 2, 1}));
  EXPECT_FALSE(Editor->Marking);
}

TEST_F(PatternEditorMouse, HeaderDragsMarkWholeChannels) {
  DragCells({{ChannelColumn(3) + 2, EY}, {ChannelColumn(1) + 5, EY}});
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 1, 3, 0, 63}));
  EXPECT_EQ(Editor->HeaderDragChannel, -1);
  EXPECT_EQ(Editor->MouseDragKind, -1);
}

TEST_F(PatternEditorMouse, TheWheelScrollsByThreeRowsAndShiftMovesTheCursorByTheStep) {
  Editor->Row = 5;
  Wheel(PX(ChannelColumn(0)), PY(RowLine(3)), -1);  // down
  EXPECT_EQ(Editor->TopRow, 3);
  EXPECT_EQ(Editor->Row, 5) << "the cursor stays while it is in view";
  for (int i = 0; i < 20; ++i) Wheel(PX(ChannelColumn(0)), PY(RowLine(3)), -1);
  EXPECT_EQ(Editor->TopRow, 64 - 1 - (EH - 4)) << "no further than the last screenful";
  EXPECT_EQ(Editor->Row, Editor->TopRow) << "pulled into view";
  Wheel(PX(ChannelColumn(0)), PY(RowLine(3)), 1);
  EXPECT_EQ(Editor->TopRow, 64 - 1 - (EH - 4) - 3);

  Editor->EditStep = 4;
  const int32_t row = Editor->Row;
  CPAL::ModState = CPAL::kmLeftShift;
  Wheel(PX(ChannelColumn(0)), PY(RowLine(3)), -1);
  CPAL::ModState = 0;
  EXPECT_EQ(Editor->Row, row + 4);

  Globals::CentraliseCursor = true;
  Wheel(PX(ChannelColumn(0)), PY(RowLine(3)), 1);
  EXPECT_EQ(Editor->Row, row + 1) << "centred: the wheel moves the cursor";
}

TEST_F(PatternEditorMouse, TwoClicksWithinFourPixelsMakeADoubleClick) {
  Click(PX(ChannelColumn(0)), PY(RowLine(3)));
  Click(PX(ChannelColumn(0)) + 4, PY(RowLine(3)) - 4);
  EXPECT_EQ(DoubleClicks, 1);
  Click(PX(ChannelColumn(0)), PY(RowLine(3)));  // a third click starts counting again
  EXPECT_EQ(DoubleClicks, 1);
  Click(PX(ChannelColumn(0)) + 5, PY(RowLine(3)));
  EXPECT_EQ(DoubleClicks, 1) << "five pixels apart";
}

TEST_F(PatternEditorMouse, TheRightButtonOpensTheMenuOfItsPlace) {
  Editor->Selection = {true, 1, 1, 2, 3};
  Editor->Row = 10;
  Click(PX(ChannelColumn(1)), PY(RowLine(2)), 3);
  Click(PX(ChannelColumn(4)), PY(EY), 3);
  Click(PX(EX), PY(RowLine(5)), 3);
  EXPECT_EQ(Editor->Row, 10) << "no cursor move for the block, channel and pattern menus";
  Click(PX(ChannelColumn(4) + 3), PY(RowLine(6)), 3);
  EXPECT_EQ(OpenedMenus, (std::vector<TCustomPatternEditorMenu>{cpemBlock, cpemChannel, cpemPattern, cpemCell}));
  EXPECT_EQ(Editor->Row, 6);
  EXPECT_EQ(Editor->Channel, 4);
  EXPECT_EQ(Editor->Column, 3);
  EXPECT_EQ(PatternEditorMenuChannel, 4);
}

TEST_F(PatternEditorMouse, AMiddleReleaseUnmarks) {
  Editor->Selection = {true, 1, 1, 2, 3};
  Click(PX(ChannelColumn(0)), PY(RowLine(2)), 2);
  EXPECT_FALSE(Editor->Selection.Active);
}

}  // namespace customPatternEditorMouseTestUnit
