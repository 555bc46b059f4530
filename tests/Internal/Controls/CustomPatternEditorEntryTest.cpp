// Typing into pattern cells: the value columns, note off and fade, clearing and copying fields.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "PatternEditorHarness.h"
#include "Engine/EngineFunctions.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorEntryTestUnit {

using namespace kavotest;

namespace {

class PatternEditorEntry : public PatternEditorHarness {
protected:
  void SetUp() override {
    PatternEditorHarness::SetUp();
    Make(ettQXT);
    Globals::EditorPosition.Octave = 4;
    EngineFunctions::KeyboardType = 0;
  }
  void Make(TEngineTrackType type) { MakeEditor(4, {{0, 32}}, {0}, type); }
  // Types characters the way the key handler hands them on.
  void Type(const std::string& text, uint32_t mods = 0) {
    for (char c : text) {
      CPAL::TKeySym key;
      key.Pressed = true;
      key.Modifiers = mods;
      Editor->DoInsert(key, static_cast<uint8_t>(c));
    }
  }
};

}  // namespace

TEST_F(PatternEditorEntry, TwoDigitFieldsReturnToTheirFirstColumnAndStep) {
  At(0, 1, 3);
  Type("1F");
  EXPECT_EQ(Cell(0, 1).Instrument, 0x1F);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 31);
  EXPECT_EQ(Editor->Column, 3);
  EXPECT_EQ(Editor->Row, 1);

  Put(1, 1, EmptyPatternNote);
  At(1, 1, 7);
  Type("4");
  EXPECT_EQ(int(Cell(1, 1).VolumeCommand), 1);
  EXPECT_EQ(Cell(1, 1).Volume, 0x40);
  EXPECT_EQ(Editor->Column, 8);
  Type("0");
  EXPECT_EQ(Cell(1, 1).Volume, 0x40);
  EXPECT_EQ(Editor->Column, 7);

  At(3, 1, 9);  // panning none becomes 0 before the digit
  Type("7");
  EXPECT_EQ(Cell(3, 1).Panning, 0x70);
  // Each field change is its own undo point.
  EXPECT_EQ(Editor->UndoList.size(), 5u);
}

TEST_F(PatternEditorEntry, EffectsInTheLetterAndBase36Notations) {
  Song->EffectLetterSet = eelsS3MIT;
  At(0, 0, 14);
  Type("a");
  EXPECT_EQ(int(Cell(0, 0).Effect), Song->CharZuEffekt('A'));
  EXPECT_EQ(Editor->Column, 14);
  EXPECT_EQ(Editor->Row, 1);

  Song->EffectLetterSet = eelsQXT;
  At(2, 0, 13);
  Type("1");
  EXPECT_EQ(Editor->Column, 14);
  Type("Z");
  EXPECT_EQ(int(Cell(2, 0).Effect), 36 + 35);
  EXPECT_EQ(Editor->Column, 13);
  EXPECT_EQ(Editor->Row, 3);

  At(4, 0, 5);  // two base-36 characters of the volume command
  Type("21");
  EXPECT_EQ(int(Cell(4, 0).VolumeCommand), 2 * 36 + 1);
}

TEST_F(PatternEditorEntry, OctaveDigitMovesOnlyRealNotes) {
  Put(0, 0, NoteCell(3 * 12 + 2));  // C#3
  At(0, 0, 2);
  Type("5");
  EXPECT_EQ(Cell(0, 0).Note, 5 * 12 + 2);
  EXPECT_EQ(Editor->Row, 1);
  Put(1, 0, EmptyPatternNote);
  Type("5");
  EXPECT_EQ(Cell(1, 0).Note, 0);
  EXPECT_EQ(Editor->Row, 2);
}

TEST_F(PatternEditorEntry, ClearingCopyingAndThePasteMask) {
  At(0, 0, 6);
  TEnginePatternNote full = NoteCell(40, 3);
  full.VolumeCommand = evcVolume;
  full.Volume = 20;
  full.Panning = 9;
  Put(0, 0, full);
  Type(" ");  // the blank clears the field under the cursor
  EXPECT_EQ(int(Cell(0, 0).VolumeCommand), 0);
  EXPECT_EQ(Cell(0, 0).Volume, 20);

  Put(4, 2, full);
  Put(5, 2, EmptyPatternNote);
  At(5, 2, 9);
  Type(",");
  EXPECT_EQ(Editor->PasteMask, AllMaskFlags & ~MaskFlag(cpemfPanning));
  Editor->Column = 0;
  Type(std::string(1, '\0'));
  EXPECT_EQ(Cell(5, 2).Note, 40);
  EXPECT_EQ(Cell(5, 2).Instrument, 3);
  EXPECT_EQ(Cell(5, 2).Volume, 20);
  EXPECT_EQ(Cell(5, 2).Panning, 255);
  EXPECT_EQ(Editor->Row, 6);

  // On row 0 outside the continuous view the row copies onto itself, still one undo point.
  const size_t undo = Editor->UndoList.size();
  const TEnginePatternNote top = Cell(0, 3);
  At(0, 3, 0);
  Type(std::string(1, '\0'));
  EXPECT_EQ(Cell(0, 3), top);
  EXPECT_EQ(Editor->UndoList.size(), undo + 1);
  EXPECT_EQ(Editor->Row, 1);

  // Return picks the cell up without changing anything.
  At(4, 2, 0);
  Type("\r");
  EXPECT_EQ(Editor->LastNote, full);
  EXPECT_EQ(Editor->Row, 4);
}

TEST_F(PatternEditorEntry, NoteOffFadeAndCutFoldedForTheModuleType) {
  At(0, 0, 0);
  Type("\b");
  EXPECT_EQ(Cell(0, 0).Note, 255);
  Type("\b", CPAL::kmLeftShift);
  EXPECT_EQ(Cell(1, 0).Note, 253);
  Type("1");  // the cut key
  EXPECT_EQ(Cell(2, 0).Note, 254);
  Make(ettS3M);
  At(0, 0, 0);
  Type("1");
  EXPECT_EQ(Cell(0, 0).Note, 254);
  Make(ettMOD);
  At(0, 0, 0);
  Type("\b");
  EXPECT_EQ(Cell(0, 0).Note, 0);
}

TEST_F(PatternEditorEntry, InstrumentStepsWrap) {
  Globals::EditorPosition.Instrument = 0;
  Type("<");
  EXPECT_EQ(Globals::EditorPosition.Instrument, 255);
  Type(">");
  EXPECT_EQ(Globals::EditorPosition.Instrument, 0);
}

TEST_F(PatternEditorEntry, WithoutAPatternNothingIsWritten) {
  Editor->Pattern = 7;  // no rows
  const uint64_t before = SongFingerprint(*Song);
  Type("q1");
  EXPECT_EQ(SongFingerprint(*Song), before);
}

}  // namespace customPatternEditorEntryTestUnit
