// The note-to-sample table: note names, octave digits and hexadecimal sample digits typed into an
// instrument's note mapper, the blank and dot entries, the cursor columns wrapping, and the row
// held within the table whatever keys, clicks and the wheel set.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomInstrumentNoteSampleListBox.h"
#include "EditorHarness.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

// Own scope: the test executables compile their files in batches.
namespace CustomInstrumentNoteSampleListBoxTestUnit {

namespace {

// Runs the table on a real instrument's note mapper, which Map() hands to the tests, so what a key
// stores is read straight from Notes and Samples. A key acts on the row in ItemIndex and the cell
// column in CursorPos: 0 is the note, 2 its octave digit, 4 and 5 the two hexadecimal sample
// digits. Tests set both directly, send a key, and check the entry and where the cursor ends up.
// Octave and keyboard layout are globals that decide what a letter means, so SetUp fixes them; the
// layout is put back in TearDown.
class CustomInstrumentNoteSampleListBoxTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Table = new TCustomInstrumentNoteSampleListBox(&List);
    Table->X = 31, Table->Y = 18, Table->Width = 13, Table->Height = 31;
    Table->Instrument = &Instrument;
    Table->OnChange = [this](TCustomControl*) { ++Changes; };
    List.FocusedControl = Table;
    Globals::EditorPosition.Octave = 4;
    SavedLayout = EngineFunctions::KeyboardType;
    // The letter Z means C only under a known layout, so the test does not depend on what ran
    // before.
    EngineFunctions::KeyboardType = 0;
  }
  void TearDown() override {
    EngineFunctions::KeyboardType = SavedLayout;
    EditorHarness::TearDown();
  }
  bool Key(uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Modifiers = Mods;
    k.Sym = Sym;
    k.Unicode = Unicode;
    return Table->HandleKey(&k, false);
  }
  // Sends the lower-case key with the character as typed; the cast keeps tolower defined for
  // negative chars.
  bool Type(char C) { return Key(static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(C))), static_cast<uint8_t>(C)); }
  TEngineNoteMapper& Map() { return Instrument.NoteMapper; }

  TCustomControlList List;
  TEngineInstrument Instrument{1};
  TCustomInstrumentNoteSampleListBox* Table = nullptr;
  int32_t Changes = 0;
  int32_t SavedLayout = 0;
};

TEST_F(CustomInstrumentNoteSampleListBoxTest, NotesOctavesAndSamplesAreTypedIntoTheirColumns) {
  Table->ItemIndex = 10;
  Table->CursorPos = 0;
  EXPECT_TRUE(Type('Z'));  // C of the current octave
  // Notes count from 1, as 0 means no note: C of octave 4 is 4 * 12 + 1 = 49.
  EXPECT_EQ(Map().Notes[10], 4 * 12 + 1);
  Map().Notes[10] = 3 * 12 + 2;  // C#3
  Table->CursorPos = 2;
  EXPECT_TRUE(Type('7'));
  // The digit replaces the octave and keeps the semitone: 3 * 12 + 2 becomes 7 * 12 + 2 = 86.
  EXPECT_EQ(EngineFunctions::Note3C(Map().Notes[10]), "C#7");
  Map().Notes[11] = 0;
  Table->ItemIndex = 11;
  EXPECT_TRUE(Type('7')) << "accepted";
  EXPECT_EQ(Map().Notes[11], 0) << "but a cell without a note stays";

  Map().Samples[12] = 0;
  Table->ItemIndex = 12;
  Table->CursorPos = 4;
  EXPECT_TRUE(Type('A'));
  Table->CursorPos = 5;
  EXPECT_TRUE(Key('f', 'F', CPAL::kmLeftShift)) << "a digit typed with Shift";
  // The high digit gives A0 = 160 and the low one adds 15. The row does not move after a digit, so
  // both land in row 12.
  EXPECT_EQ(Map().Samples[12], 175);
  EXPECT_FALSE(Key(CPAL::ksDown, 0, CPAL::kmLeftShift)) << "Shift+Down is no key of the table";
  EXPECT_FALSE(Type('g')) << "no hexadecimal digit";
  Map().Samples[13] = 300;
  Table->ItemIndex = 13;
  EXPECT_TRUE(Type('1'));
  // Only 0x2C is left of 300; typing 1 in the low column keeps the 2 and gives 0x21 = 33.
  EXPECT_EQ(Map().Samples[13], 0x21) << "300 is 0x12C: the low byte keeps its high digit, the high byte goes";
  EXPECT_TRUE(Globals::Track == nullptr || Globals::Track->Modified);
}

TEST_F(CustomInstrumentNoteSampleListBoxTest, BlankCopiesTheRowAboveAndDotClearsBothMovingDown) {
  Map().Notes[0] = 50;
  Map().Samples[0] = 9;
  Table->ItemIndex = 0;
  Table->CursorPos = 0;
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_EQ(Map().Notes[0], 50) << "row 0 has no row above";
  EXPECT_EQ(Table->ItemIndex, 1) << "but the row moves down";
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_EQ(Map().Notes[1], 50);
  // The blank entry moved the row on, so it is set back to fill the sample column of the same row.
  Table->ItemIndex = 1;
  Table->CursorPos = 4;
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_EQ(Map().Samples[1], 9);
  Table->ItemIndex = 1;
  EXPECT_TRUE(Type('.'));
  // Sample 9, just copied from above, is cleared to 0, and the row moves on to 2.
  EXPECT_EQ(Map().Samples[1], 0);
  EXPECT_EQ(Table->ItemIndex, 2);
  // The table has 120 rows, 0 to 119.
  Table->ItemIndex = 119;
  EXPECT_TRUE(Type('.'));
  EXPECT_EQ(Table->ItemIndex, 119) << "not beyond the last row";
}

TEST_F(CustomInstrumentNoteSampleListBoxTest, TheCursorVisitsFourColumnsAndWraps) {
  Table->CursorPos = 0;
  std::vector<int32_t> right, left;
  for (int i = 0; i < 4; ++i) {
    Key(CPAL::ksRight);
    right.push_back(Table->CursorPos);
  }
  for (int i = 0; i < 4; ++i) {
    Key(CPAL::ksLeft);
    left.push_back(Table->CursorPos);
  }
  // Columns 1 and 3 of the cell are skipped, and both directions wrap after four steps.
  EXPECT_EQ(right, (std::vector<int32_t>{2, 4, 5, 0}));
  EXPECT_EQ(left, (std::vector<int32_t>{5, 4, 2, 0}));
  // A cursor set to a column that is no stop is not kept: Left takes it to 0.
  Table->CursorPos = 3;
  Key(CPAL::ksLeft);
  EXPECT_EQ(Table->CursorPos, 0);
  // Four steps right, four left and the one from column 3 each call OnChange.
  EXPECT_EQ(Changes, 9);
}

TEST_F(CustomInstrumentNoteSampleListBoxTest, TheRowStaysInTheTable) {
  Table->ItemIndex = 118;
  Key(CPAL::ksPageDown);
  EXPECT_EQ(Table->ItemIndex, 119);
  Key(CPAL::ksDown);
  EXPECT_EQ(Table->ItemIndex, 119);
  // The wheel may store a row past the table; the next key brings it back.
  for (int i = 0; i < 5; ++i) Table->HandleMouse(40 * 8, 20 * 8, 4);
  EXPECT_TRUE(Type('.'));
  EXPECT_EQ(Map().Notes[119], 0) << "the entry lands on the last row";
  EXPECT_EQ(Table->ItemIndex, 119);
  Key(CPAL::ksHome);
  EXPECT_EQ(Table->ItemIndex, 0);
  // A click picks row and column: column 4 of the cell text is the sample's high digit.
  Table->TopIndex = 0;
  // Cell text starts 5 cells into the control, under one border row, so this hits text column 4 of
  // the eighth visible row. TopIndex 0 makes that row 7.
  Table->HandleMouse((31 + 5 + 4) * 8 + 2, (18 + 1 + 7) * 8 + 2, 1);
  EXPECT_EQ(Table->ItemIndex, 7);
  EXPECT_EQ(Table->CursorPos, 4);
  Table->HandleMouse((31 + 5 + 1) * 8 + 2, (18 + 1 + 7) * 8 + 2, 1);
  // Text column 1 belongs to the note, so the cursor goes to stop 0.
  EXPECT_EQ(Table->CursorPos, 0);
}

TEST_F(CustomInstrumentNoteSampleListBoxTest, WithoutAnInstrumentNothingIsAccepted) {
  Table->Instrument = nullptr;
  Table->CursorPos = 4;
  // There is no mapper to write to, so the digit is refused.
  EXPECT_FALSE(Type('A'));
  EXPECT_TRUE(Key(CPAL::ksDown)) << "moving still works";
}

}  // namespace

}  // namespace CustomInstrumentNoteSampleListBoxTestUnit
