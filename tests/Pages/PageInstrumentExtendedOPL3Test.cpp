// The extended OPL3 instrument page: its controls writing the macro step's register bits, the
// column mask, the tables and the riffs; the 32-step undo history; the clipboards; inserting,
// deleting and moving entries with the loop and key-off marks following; the page's keys; an
// edited macro step reaching the chip; and the page drawn by the CPU device into a PNG.

#include <gtest/gtest.h>

#include <algorithm>

#include "../TestSupport/OPL3LoggedSong.h"
#include "Internal/Toolkit/CustomControls.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "FMInstrumentSong.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentExtendedOPL3.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageInstrumentExtendedOPL3TestUnit {

namespace {

using namespace PageInstrumentExtendedOPL3;

// Bytes go in pairs, modulator first and carrier second: entries 0 and 1 hold register 0x20, 2 and
// 3 hold 0x40, entry 4 is the modulator's 0x60. Entry 10 holds feedback and connection. The
// expected register values below are worked out from this voice, so changing it in the shared
// support code changes them too.
constexpr const std::array<uint8_t, 12>& Voice = kavotest::FMTestVoice;

// Hands the key straight to the page's handler, with no window or event queue between. The result
// is the handler's own answer; the tests here ignore it and check what the key changed instead.
bool Press(uint32_t Sym, uint32_t Mods = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  return PageInstrumentExtendedOPL3HandleKeyPress(&k);
}
constexpr uint32_t Alt = CPAL::kmLeftAlt, Ctrl = CPAL::kmLeftCtrl, Shift = CPAL::kmLeftShift;

TPageInstrumentExtendedOPL3Controls& Controls() { return PageInstrumentExtendedOPL3Controls; }

// A thumb bar or toggle changed as the keyboard changes it: focused, then a key through the page.
void SetBar(TCustomThumbbar* Bar, int32_t Value) {
  Bar->TakeFocus();
  Bar->Value = Value;
  Bar->OnChange(Bar);
}
// Return inverts the current state, so a second call on the same toggle puts it back.
void Flip(TCustomControl* Toggle) {
  Toggle->TakeFocus();
  Press(CPAL::ksReturn);
}
// Goes through the tab's button, so the focus ends up on that button and the page runs its own tab
// change. Tests that assign PageInstrumentExtendedOPL3Tab directly skip this path.
void ShowTab(int32_t Tab) {
  Controls().TabButtons[size_t(Tab)]->TakeFocus();
  Press(CPAL::ksReturn);
}

// All steps made here share one voice and differ in Duration alone. The duration therefore serves
// as a name tag: after an insert, delete or move, reading it tells which step landed where.
TEngineInstrumentOPL3MacroStep StepOf(uint8_t Duration) {
  TEngineInstrumentOPL3MacroStep s;
  s.Data.Registers = Voice;
  s.Duration = Duration;
  return s;
}

// Fixture for the tests that work on the page without drawing it. Song is held by pointer because
// it must be built after the harness is set up and destroyed before the harness is torn down,
// which a plain member could not do.
class PageInstrumentExtendedOPL3Test : public kavotest::EditorHarness {
protected:
  // The order matters: the song has to exist before its track can be renamed or watched, and the
  // page is initialised and refreshed with instrument 1 already in place.
  void SetUp() override {
    EditorHarness::SetUp();
    Song = std::make_unique<kavotest::TFMInstrumentSong>(std::initializer_list<int32_t>{1, 2, 255});
    Globals::Track->Instruments[1]->Name = "Organ";
    InitPageInstrumentExtendedOPL3();
    ReinitPageInstrumentExtendedOPL3();
    Watch(Globals::Track.get());
  }
  // Undoes SetUp backwards. Watching stops first and the page is closed while the track still
  // exists; the song goes only after both.
  void TearDown() override {
    Watch(nullptr);
    DonePageInstrumentExtendedOPL3();
    Song.reset();
    EditorHarness::TearDown();
  }
  static TEngineInstrument& Instrument(int32_t N = 1) { return kavotest::TFMInstrumentSong::Instrument(N); }
  // Steps and OPL3MacroLength are separate fields that have to agree, so both are set here. Loop
  // and key-off marks are left alone: marks set earlier in a test carry over into the next macro.
  // The refresh makes the controls show the new data.
  void GiveMacro(std::vector<TEngineInstrumentOPL3MacroStep> Steps) {
    Instrument().OPL3MacroSteps = std::move(Steps);
    Instrument().OPL3MacroLength = int32_t(Instrument().OPL3MacroSteps.size());
    ReinitPageInstrumentExtendedOPL3();
  }
  // Assigning ItemIndex does not by itself load the entry into the controls; the refresh after it
  // does. Index 0 is the first entry, whether the list shows steps, table places or riff lines.
  void SelectItem(int32_t Index) {
    Controls().StepList->ItemIndex = Index;
    ReinitPageInstrumentExtendedOPL3();
  }
  std::unique_ptr<kavotest::TFMInstrumentSong> Song;
};

// Edits the second of two steps, so a write to the wrong step would show up in the first. In
// ValueThumbbars the first index is the operator, 0 modulator and 1 carrier; the second is the
// row: 0 multiplier, 1 key scale level, 2 level, 3 attack, 7 waveform.
TEST_F(PageInstrumentExtendedOPL3Test, StepControlsWriteOnlyTheirBitsOfTheCurrentStep) {
  GiveMacro({StepOf(1), StepOf(2)});
  SelectItem(1);
  TPageInstrumentExtendedOPL3Controls& c = Controls();
  ASSERT_TRUE(c.ValueThumbbars[1][2]->Visible);

  SetBar(c.ValueThumbbars[1][2], 40);  // carrier level: low six bits of 0x40, key scale level kept
  SetBar(c.ValueThumbbars[0][1], 3);   // modulator key scale level: top two bits
  SetBar(c.ValueThumbbars[0][3], 9);   // modulator attack: high four bits of 0x60
  Flip(c.FlagToggles[0][1]);           // modulator vibrato
  SetBar(c.Feedback, 5);
  // The connection is changed by a real key rather than SetBar. It shares a byte with feedback: 5
  // shifted left by one is 0x0A, and the additive bit makes it 0x0B.
  c.Connection->TakeFocus();
  Press(CPAL::ksRight);  // connection: additive
  SetBar(c.FrequencySlide, -300);
  SetBar(c.Duration, 7);

  // A reference into the live step, not a copy. The later checks on the multiplier read through it
  // as well, so nothing between here and there may add or remove macro steps.
  const auto& r = Instrument().OPL3MacroSteps[1].Data.Registers;
  EXPECT_EQ(r[3], 0x28) << "carrier 0x40: level 40, key scale level 0";
  EXPECT_EQ(r[2], 0xD0) << "modulator 0x40: key scale level 3 over level 0x10";
  EXPECT_EQ(r[4], 0x92) << "modulator 0x60: attack 9, decay 2 kept";
  EXPECT_EQ(r[0], 0x61) << "modulator 0x20: vibrato bit set beside sustaining and multiplier 1";
  EXPECT_EQ(r[10], 0x0B) << "feedback 5, additive";
  EXPECT_EQ(Instrument().OPL3MacroSteps[1].FrequencySlide, -300);
  EXPECT_EQ(Instrument().OPL3MacroSteps[1].Duration, 7);
  EXPECT_EQ(Instrument().OPL3MacroSteps[0], StepOf(1)) << "the other step is untouched";
  EXPECT_TRUE(Globals::Track->Modified);

  // The keyboard stops at the limits: End on the carrier multiplier gives 15, not more.
  c.ValueThumbbars[1][0]->TakeFocus();
  Press(CPAL::ksEnd);
  // One press past the limit. Without a stop, 15 plus 1 would be 0x10 and run into the flag bits
  // that share this byte, which is why the upper half is checked too.
  Press(CPAL::ksRight);
  EXPECT_EQ(r[1] & 0x0F, 15);
  EXPECT_EQ(r[1] & 0xF0, 0x30) << "the carrier's flags stay";
}

// A stored panning of 9 lies outside the choices and is shown as choice 0. The waveform limit
// depends on the song type and is taken anew at each refresh: 7 normally, 3 once the type is S3M.
TEST_F(PageInstrumentExtendedOPL3Test, WaveformEndsAtThreeInS3MSongsAndPanningAboveTwoShowsBothSides) {
  GiveMacro({StepOf(1)});
  Instrument().OPL3MacroSteps[0].Panning = 9;
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(Controls().ValueThumbbars[0][7]->Max, 7);
  EXPECT_EQ(Controls().Panning->Value, 0);
  Globals::Track->TrackType = ettS3M;
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(Controls().ValueThumbbars[0][7]->Max, 3);
  EXPECT_EQ(Controls().ValueThumbbars[1][7]->Max, 3);
}

// The mask works in reverse: a set bit switches a column off, and 0 leaves them all on. Modulator
// columns start at bit 8 for the flags, and the carrier's level is bit 17. The three flips give
// 0x20000, 0x100 and 0x2000000; flipping the carrier level again clears just its own bit.
TEST_F(PageInstrumentExtendedOPL3Test, ColumnTogglesSetTheMaskBitAndTheDurationRowStaysEmpty) {
  GiveMacro({StepOf(1)});
  ShowTab(TabColumns);
  TPageInstrumentExtendedOPL3Controls& c = Controls();
  EXPECT_FALSE(c.Duration->Visible);
  EXPECT_FALSE(c.DurationText->Visible);
  ASSERT_TRUE(c.ColumnToggles[1][6]->Visible);
  Flip(c.ColumnToggles[1][6]);      // carrier level: bit 12 + 5
  Flip(c.ColumnToggles[0][0]);      // modulator tremolo: bit 8
  Flip(c.VoiceColumnToggles[0]);    // feedback: bit 25
  EXPECT_EQ(Instrument().OPL3MacroColumns, (1u << 17) | (1u << 8) | (1u << 25));
  EXPECT_FALSE(c.ColumnToggles[1][6]->Checked) << "a set bit shows Off";
  Flip(c.ColumnToggles[1][6]);
  EXPECT_EQ(Instrument().OPL3MacroColumns, (1u << 8) | (1u << 25));
}

// The macro starts empty, so 33 inserts make 33 steps but only 32 can be taken back. Undoing 32
// times leads from 33 to 1; the state with no steps is gone for good.
TEST_F(PageInstrumentExtendedOPL3Test, UndoKeepsThirtyTwoStepsAndOneDragIsOneStep) {
  for (int32_t i = 0; i < 33; ++i) Press(CPAL::ksInsert, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLength, 33);
  EXPECT_EQ(PageInstrumentExtendedOPL3UndoCount(), UndoDepth);
  for (int32_t i = 0; i < 32; ++i) Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLength, 1) << "the first insert's undo step was dropped";
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(Instrument().OPL3MacroLength, 1);

  // One run through a thumb bar is one step; another control then makes a second.
  Controls().LoopLength->TakeFocus();
  for (int32_t i = 0; i < 5; ++i) Press(CPAL::ksRight);
  EXPECT_EQ(Instrument().OPL3MacroLoopLength, 5);
  SetBar(Controls().KeyOff, 0);
  EXPECT_EQ(PageInstrumentExtendedOPL3UndoCount(), 2);
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLoopLength, 5);
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLoopLength, 0);
  EXPECT_EQ(Globals::FlashText, "Undo");
}

// An undo step remembers where the change was made as well as the old data. The test moves to
// another tab, instrument and table before undoing, so that each of them has to be brought back.
TEST_F(PageInstrumentExtendedOPL3Test, UndoReturnsToTheTabTableAndInstrumentOfTheChange) {
  ShowTab(TabVibrato);
  // Table numbers shown on the page start at 1 while the track's arrays start at 0, so table 7 is
  // element 6.
  SetBar(Controls().Table, 7);
  SetBar(Controls().TableLength, 3);
  EXPECT_EQ(Globals::Track->OPL3VibratoTables[6].Length(), 3);
  ShowTab(TabMacro);
  Press(CPAL::ksPageDown, Ctrl | Shift);  // instrument 2
  // Set behind the page's back to a table other than 7; the undo must restore the number stored
  // with the change, not keep this one.
  PageInstrumentExtendedOPL3VibratoTable = 1;
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(PageInstrumentExtendedOPL3Tab, TabVibrato);
  EXPECT_EQ(PageInstrumentExtendedOPL3VibratoTable, 7);
  EXPECT_EQ(Globals::Track->OPL3VibratoTables[6].Length(), 0);

  // An instrument's undo step makes that instrument current again.
  ShowTab(TabOther);
  // The undo above does not settle which instrument is current for this part, so it is set by
  // hand. The refresh is needed because the page does not notice a direct assignment.
  Globals::EditorPosition.Instrument = 1;
  ReinitPageInstrumentExtendedOPL3();
  SetBar(Controls().FineTune, -20);
  Flip(Controls().Tuning);
  EXPECT_EQ(Instrument().OPL3FineTune, -20);
  EXPECT_TRUE(Instrument().OPL3AdlibTuning);
  Press(CPAL::ksPageDown, Ctrl | Shift);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 2);
  // Two changes to two controls take two undos. The current instrument changes from 2 back to 1 on
  // the way, since both steps belong to instrument 1.
  Press(CPAL::ksBackspace, Alt);
  Press(CPAL::ksBackspace, Alt);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 1);
  EXPECT_EQ(Instrument().OPL3FineTune, 0);
  EXPECT_FALSE(Instrument().OPL3AdlibTuning);
}

TEST_F(PageInstrumentExtendedOPL3Test, InsertAndDeleteMoveTheLoopAndKeyOffMarks) {
  // With no step to copy, the first insert takes the instrument's own voice and a duration of 1.
  Press(CPAL::ksInsert, Alt);
  ASSERT_EQ(Instrument().OPL3MacroLength, 1);
  EXPECT_EQ(Instrument().OPL3MacroSteps[0].Data, Instrument().OPL3Data);
  EXPECT_EQ(Instrument().OPL3MacroSteps[0].Duration, 1);

  GiveMacro({StepOf(1), StepOf(2), StepOf(3), StepOf(4), StepOf(5)});
  Instrument().OPL3MacroLoopBegin = 2;
  Instrument().OPL3MacroLoopLength = 2;
  SelectItem(2);
  // The copy goes in at index 2 and pushes the old step 2 to index 3. The loop began on the old
  // step, so its mark moves from 2 to 3 and the loop still starts on the same step; the L in row 3
  // shows it.
  Press(CPAL::ksInsert, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLength, 6);
  EXPECT_EQ(Instrument().OPL3MacroLoopBegin, 3);
  EXPECT_EQ(Instrument().OPL3MacroSteps[2].Duration, 3) << "the new step is a copy of the one it stepped in front of";
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(3), "03  03 L");

  GiveMacro({StepOf(1), StepOf(2), StepOf(3), StepOf(4), StepOf(5)});
  Instrument().OPL3MacroKeyOffStep = 4;
  SelectItem(4);
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(4), "04  05 K");
  // Deletes the last step, which is both selected and marked for key-off. Index 4 no longer exists
  // among four steps, so the mark and the selection both fall back to 3.
  Press(CPAL::ksDelete, Alt);
  EXPECT_EQ(Instrument().OPL3MacroLength, 4);
  EXPECT_EQ(Instrument().OPL3MacroKeyOffStep, 3);
  EXPECT_EQ(Controls().StepList->ItemIndex, 3);

  // Moving a step down exchanges it with the next; the marks stay.
  SelectItem(0);
  // Unlike insert and delete, a move leaves the marks at their index, so they now apply to
  // whichever step sits there. The selection does follow the moved step, from 0 to 1.
  Press(CPAL::ksPageDown, Ctrl);
  EXPECT_EQ(Instrument().OPL3MacroSteps[0].Duration, 2);
  EXPECT_EQ(Instrument().OPL3MacroSteps[1].Duration, 1);
  EXPECT_EQ(Controls().StepList->ItemIndex, 1);
  EXPECT_EQ(Instrument().OPL3MacroKeyOffStep, 3);

  // A full macro refuses another step.
  Instrument().OPL3MacroSteps.assign(255, StepOf(1));
  Instrument().OPL3MacroLength = 255;
  ReinitPageInstrumentExtendedOPL3();
  Press(CPAL::ksInsert, Alt);
  EXPECT_EQ(Globals::FlashText, "The macro is as long as it can be");
  EXPECT_EQ(Instrument().OPL3MacroLength, 255);
}

// The same keys act on tables when a table tab is open. An inserted place holds 0 here, whereas a
// macro insert copies the selected step.
TEST_F(PageInstrumentExtendedOPL3Test, TablesInsertDeleteAndCopyBetweenNumbers) {
  ShowTab(TabArpeggio);
  SetBar(Controls().Table, 3);
  TEngineOPL3ArpeggioTable& three = Globals::Track->OPL3ArpeggioTables[2];
  three.Length() = 3;
  three.Steps[0] = 10, three.Steps[1] = 20, three.Steps[2] = 30;
  three.LoopBegin() = 2;
  three.LoopLength() = 1;
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(1), "01  20");
  SelectItem(1);
  SetBar(Controls().Value, 200);
  EXPECT_EQ(three.Steps[1], 200);
  // Inserting at index 1 turns 10, 200, 30 into 10, 0, 200, 30. The loop began at index 2, on the
  // 30, and follows it to 3.
  Press(CPAL::ksInsert, Alt);
  EXPECT_EQ(three.Length(), 4);
  EXPECT_EQ((std::vector<int>{three.Steps[0], three.Steps[1], three.Steps[2], three.Steps[3]}),
            (std::vector<int>{10, 0, 200, 30}));
  EXPECT_EQ(three.LoopBegin(), 3);

  Press('c', Alt);
  EXPECT_EQ(Globals::FlashText, "Arpeggio table 03 copied");
  SetBar(Controls().Table, 4);
  Press('p', Alt);
  EXPECT_EQ(Globals::FlashText, "Arpeggio table 04 pasted");
  // Settings and steps are compared whole, so length and loop marks have to arrive with the
  // values.
  EXPECT_EQ(Globals::Track->OPL3ArpeggioTables[3].Settings, three.Settings);
  EXPECT_EQ(Globals::Track->OPL3ArpeggioTables[3].Steps, three.Steps);

  // The vibrato clipboard is its own: nothing has been copied into it.
  ShowTab(TabVibrato);
  // An arpeggio table is still on its own clipboard here, yet the paste must find nothing: data of
  // one kind may not end up in a table of the other.
  Press('p', Alt);
  EXPECT_EQ(Globals::FlashText, "No vibrato table has been copied yet");
  SetBar(Controls().Table, 2);
  TEngineOPL3VibratoTable& two = Globals::Track->OPL3VibratoTables[1];
  two.Length() = 2;
  // Vibrato steps are signed, hence the bar's minimum of -128; the arpeggio value 200 used above
  // would not fit.
  two.Steps[0] = -5;
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(0), "00  -5");
  EXPECT_EQ(Controls().Value->Min, -128);
  SetBar(Controls().TableDelay, 9);
  EXPECT_EQ(two.Delay(), 9);
  // A cut fills the clipboard before clearing the table, so the paste that follows brings back the
  // length and the -5.
  Press('z', Alt);
  EXPECT_EQ(Globals::FlashText, "Table cut");
  EXPECT_EQ(two.Length(), 0);
  EXPECT_EQ(two.Delay(), 0);
  Press('p', Alt);
  EXPECT_EQ(two.Length(), 2);
  EXPECT_EQ(two.Steps[0], -5);
}

TEST_F(PageInstrumentExtendedOPL3Test, MacroClipboardCarriesStepsLoopAndTablesButNotTheInstrumentsOwnFields) {
  GiveMacro({StepOf(4), StepOf(5)});
  Instrument().OPL3MacroLoopBegin = 1;
  Instrument().OPL3MacroLoopLength = 1;
  Instrument().OPL3ArpeggioTable = 6;
  Press('c', Alt);
  EXPECT_EQ(Globals::FlashText, "Macro copied, 2 steps");
  Press(CPAL::ksPageDown, Ctrl | Shift);
  ASSERT_EQ(Globals::EditorPosition.Instrument, 2);
  // Gives the target its own column mask and fine tune before pasting. Both must survive, while
  // steps, loop and the arpeggio table number are taken from instrument 1.
  Instrument(2).OPL3MacroColumns = 0x55;
  Instrument(2).OPL3FineTune = 12;
  Press('p', Alt);
  EXPECT_EQ(Globals::FlashText, "Macro pasted, 2 steps");
  EXPECT_EQ(Instrument(2).OPL3MacroSteps, Instrument().OPL3MacroSteps);
  EXPECT_EQ(Instrument(2).OPL3MacroLength, 2);
  EXPECT_EQ(Instrument(2).OPL3MacroLoopBegin, 1);
  EXPECT_EQ(Instrument(2).OPL3ArpeggioTable, 6);
  EXPECT_EQ(Instrument(2).OPL3MacroColumns, 0x55u);
  EXPECT_EQ(Instrument(2).OPL3FineTune, 12);

  // Shift-Alt-Z asks first; Yes clears the steps and the marks but keeps the table numbers.
  Press('z', Alt | Shift);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Are you sure to clear this macro?");
  // The harness only records the dialog, so the answer is given by calling its procedure; 1 stands
  // for Yes. Nothing is cleared before this call.
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Globals::FlashText, "Macro cleared");
  EXPECT_EQ(Instrument(2).OPL3MacroLength, 0);
  EXPECT_TRUE(Instrument(2).OPL3MacroSteps.empty());
  EXPECT_EQ(Instrument(2).OPL3MacroLoopBegin, 0);
  EXPECT_EQ(Instrument(2).OPL3ArpeggioTable, 6);
}

// The riff bar reaches one past the last existing riff, and choosing that number creates an empty
// riff. That is why its maximum grows from 1 to 2 after the first one is made.
TEST_F(PageInstrumentExtendedOPL3Test, RiffsAreMadeGivenLinesAndEdited) {
  ShowTab(TabRiffs);
  TPageInstrumentExtendedOPL3Controls& c = Controls();
  EXPECT_EQ(c.Riff->Max, 1);
  SetBar(c.Riff, 1);
  ASSERT_EQ(Globals::Track->OPL3Riffs.size(), 1u);
  EXPECT_EQ(Globals::FlashText, "Riff 01 made, now give it lines");
  EXPECT_EQ(Globals::Track->OPL3Riffs[0].Setting, 1);
  EXPECT_TRUE(Globals::Track->OPL3Riffs[0].Lines.empty());
  EXPECT_EQ(c.Riff->Max, 2);

  // Setting the line count creates the lines: Value1 numbers them from 0, and Flag is set on the
  // last one alone. Deleting lines has to keep that flag on whichever line is then last.
  SetBar(c.RiffLines, 3);
  const TEngineOPL3RiffLines& lines = Globals::Track->OPL3Riffs[0].Lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ((std::vector<int>{lines[0].Value1, lines[1].Value1, lines[2].Value1}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ((std::vector<bool>{lines[0].Flag, lines[1].Flag, lines[2].Flag}), (std::vector<bool>{false, false, true}));

  SelectItem(1);
  SetBar(c.RiffColumn, 2);
  EXPECT_EQ(c.LineValues[0]->Value, 0) << "a column beyond the ones in use shows zeros";
  // Value2 counts the columns in use. Writing to column 2 raises it to 3, which takes in columns 0
  // and 1 although they hold no note.
  SetBar(c.LineValues[0], 15);
  EXPECT_EQ(lines[1].Value2, 3) << "writing column 2 puts three columns in use";
  SetBar(c.LineValues[2], 1);
  // After the line number and a one-character mark, each column takes a space, three characters of
  // note and one command letter. Columns 0 and 1 have no note and no command; column 2 holds note
  // 15, shown as ^^, and command 1, shown as U.
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(1), "01  ...  ...  ^^ U");
  SetBar(c.RiffColumn, 0);
  // Line value 0 is the note, counted from 1 for C, so 2 is C#. Line value 1 is the octave and
  // line value 2, set above, the command.
  SetBar(c.LineValues[0], 2);
  SetBar(c.LineValues[1], 4);
  EXPECT_EQ(PageInstrumentExtendedOPL3ItemText(1), "01  C#4  ...  ^^ U");
  EXPECT_EQ(c.LineCaption->Caption, "Line 01, column 0");

  // Deleting the last line moves the list up and hands the last-line flag on.
  SelectItem(2);
  Press(CPAL::ksDelete, Alt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].Flag);
  EXPECT_EQ(c.StepList->ItemIndex, 1);
  Press('c', Alt);
  EXPECT_EQ(Globals::FlashText, "Riff 01 copied, 2 lines");
  // Choosing number 2 makes a second riff to paste into. The riff list grows here and may move its
  // elements, so the checks from here on index the track again and no longer use the lines
  // reference.
  SetBar(c.Riff, 2);
  Press('p', Alt);
  EXPECT_EQ(Globals::FlashText, "Riff 02 pasted");
  ASSERT_EQ(Globals::Track->OPL3Riffs.size(), 2u);
  EXPECT_EQ(Globals::Track->OPL3Riffs[1].Lines.size(), 2u);
  EXPECT_EQ(Globals::Track->OPL3Riffs[1].Lines[1].Columns[0].Note(), 2);
  // Cutting empties the riff but keeps its slot in the list, so riff numbers used elsewhere do not
  // shift.
  Press('z', Alt);
  EXPECT_EQ(Globals::FlashText, "Riff cut");
  EXPECT_TRUE(Globals::Track->OPL3Riffs[1].Lines.empty());
  EXPECT_EQ(Globals::Track->OPL3Riffs[1].Setting, 0);
  EXPECT_EQ(Globals::Track->OPL3Riffs[0].Lines.size(), 2u) << "the riff copied from stays";

  // Five riffs: the thumb bar runs to six; 255 or more stop at 255.
  Globals::Track->OPL3Riffs.resize(5);
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(c.Riff->Max, 6);
  // 300 riffs would give 301 by the one-past rule; the bar is held to 255 instead.
  Globals::Track->OPL3Riffs.resize(300);
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_EQ(c.Riff->Max, 255);
}

// Notes 1 to 12 run from C to B, 15 is shown as ^^, and 0, 13 and 14 count as no note. Stepping
// through instruments wraps at both ends, from 255 to 1 and back; captions show the number in
// hexadecimal, so 255 reads FF.
TEST_F(PageInstrumentExtendedOPL3Test, NoteNamesCommandLettersAndInstrumentStepping) {
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffNoteName(15, 3), "^^ ");
  for (int32_t note : {0, 13, 14}) EXPECT_EQ(PageInstrumentExtendedOPL3RiffNoteName(note, 3), "...");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffNoteName(12, 7), "B-7");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(8), "-");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(9), "R");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(10), "N");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(11), "M");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(12), "V");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(13), "F");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(14), "G");
  EXPECT_EQ(PageInstrumentExtendedOPL3RiffCommandLetter(15), " ");

  Globals::EditorPosition.Instrument = 255;
  Press(CPAL::ksPageDown, Ctrl | Shift);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 1);
  EXPECT_EQ(Globals::FlashText, "Instrument 01");
  Press(CPAL::ksPageUp, Ctrl | Shift);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 255);
  EXPECT_EQ(Controls().InstrumentCaption->Caption, "Instrument FF");
  // An empty slot: nothing to write to, the list is empty.
  Globals::EditorPosition.Instrument = 3;
  ReinitPageInstrumentExtendedOPL3();
  EXPECT_TRUE(Controls().StepList->Items.empty());
  // Slot 3 has no instrument, so the change must be dropped without an undo step. Modified still
  // being false also shows that stepping through instruments does not count as a change to the
  // song.
  SetBar(Controls().LoopLength, 9);
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(PageInstrumentExtendedOPL3UndoCount(), 0);
}

// ---- the edit reaches the chip

TEST(PageInstrumentExtendedOPL3Sound, AnEditedStepIsWrittenToTheChip) {
  // Builds the same song each time, optionally edits its second macro step through the page, plays
  // it and returns the values written to register 0xE0 in order. Comparing the two runs ties a
  // written 5 to the edit.
  const auto waveforms = [](bool Edit) {
    opl3fixture::TLoggedSong t(0);
    TEngineInstrument& in = opl3fixture::AddInstrument(*t.Song, 1, opl3fixture::TwoOpBytes);
    in.OPL3MacroSteps = {TEngineInstrumentOPL3MacroStep{{opl3fixture::TwoOpBytes}, 0, 0, 1},
                         TEngineInstrumentOPL3MacroStep{{opl3fixture::TwoOpBytes}, 0, 0, 1}};
    in.OPL3MacroLength = 2;
    // A clear mask bit means the column is on, so inverting a single bit leaves one column active
    // and the macro's other columns silent.
    in.OPL3MacroColumns = ~(uint32_t{1} << 4);  // only the modulator's waveform
    t.Song->Patterns[0]->SetzeNote(0, 0, opl3fixture::Note(49, 1));
    std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
    // The page edits whatever Globals::Track holds, so the logged song's track is lent to it and
    // the previous track kept aside. Both go back to their owners after the page is closed and
    // before playing, since Play needs its own song again.
    Globals::Track = std::move(t.Song);
    Globals::EditorPosition.Instrument = 1;
    InitPageInstrumentExtendedOPL3();
    Controls().StepList->ItemIndex = 1;
    ReinitPageInstrumentExtendedOPL3();
    if (Edit) SetBar(Controls().ValueThumbbars[0][7], 5);
    DonePageInstrumentExtendedOPL3();
    t.Song = std::move(Globals::Track);
    Globals::Track = std::move(saved);
    std::vector<int> values;
    for (const opl3fixture::TWrite& w : t.Play(4))
      if (w.Register == 0xE0) values.push_back(w.Value);
    return values;
  };
  const std::vector<int> before = waveforms(false), after = waveforms(true);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(std::count(before.begin(), before.end(), 5), 0) << "the unedited macro never writes waveform 5";
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), 5) << "the edited second step writes its waveform";
  EXPECT_EQ(after.front(), 1) << "the first step is unchanged";
}

// ---- the page on the screen

class PageInstrumentExtendedOPL3ScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    TEngineInstrument& in = kavotest::TFMInstrumentSong::Instrument(1);
    in.Name = "Brass ensemble";
    in.OPL3MacroSteps = {StepOf(2), StepOf(3), StepOf(1)};
    in.OPL3MacroLength = 3;
    in.OPL3MacroLoopBegin = 1;
    in.OPL3MacroLoopLength = 2;
    InitPageInstrumentExtendedOPL3();
  }
  void TearDown() override {
    DonePageInstrumentExtendedOPL3();
    ToolkitScreen::TearDown();
  }
  // Fills the whole grid of 80 by 50 cells before drawing, so rows left by a previous tab in the
  // same test cannot satisfy a later check. Text and Cell then read the frame drawn last. A
  // picture that cannot be saved fails the test but lets it go on.
  void Draw(const std::string& Png) {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      DrawPageInstrumentExtendedOPL3();
    });
    const std::string path = kavotest::TestOutputPath(Png);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  }
  // A plain member, so the song with instrument 1 already exists when SetUp writes to that
  // instrument.
  kavotest::TFMInstrumentSong Song{1};
};

TEST_F(PageInstrumentExtendedOPL3ScreenTest, TheMacroAndRiffTabsShowTheirRows) {
  Draw("PageInstrumentExtendedOPL3.png");
  EXPECT_EQ(Globals::ActivePage, "Instrument Extended OPL3");
  EXPECT_EQ(Text(62, 12, 13), "Instrument 01") << "the number on the tabs' first row";
  EXPECT_EQ(Text(62, 13, 14), "Brass ensemble") << "the whole name under it";
  EXPECT_EQ(Text(3, 17, 5), "Steps");
  EXPECT_EQ(Text(3, 22, 6), "00  02");
  EXPECT_EQ(Text(3, 23, 8), "01  03 L");
  EXPECT_EQ(Text(33, 22, 9), "Modulator");
  EXPECT_EQ(Text(18, 30, 5), "Level");
  EXPECT_EQ(Text(18, 42, 8), "Duration");
  EXPECT_EQ(Text(33, 39, 20), "Frequency modulation");

  Globals::Track->OPL3Riffs.resize(1);
  TEngineOPL3RiffLine line;
  line.Value2 = 4;
  line.Flag = true;
  uint8_t command = 2;  // a slide down, then an operator's multiplier, its volume, the feedback
  // Gives the columns the commands 2, 11, 12, 13 and so on: the first step jumps from 2 to 11, the
  // later ones add 1. The first two appear in the list as D and M.
  for (auto& col : line.Columns) col.Note() = 1, col.Octave() = 4, col.Command() = command, command = command == 2 ? 11 : command + 1;
  Globals::Track->OPL3Riffs[0].Lines = {line};
  PageInstrumentExtendedOPL3Tab = TabRiffs;
  Draw("PageInstrumentExtendedOPL3Riffs.png");
  // The list has 13 characters, from column 3 to 15, which is room for two riff columns. A third
  // would start on the frame at column 16, so the frame's glyph is compared with one from a row
  // further down.
  EXPECT_EQ(Text(3, 22, 13), "00. C-4D C-4M") << "a long riff line is cut at the list's edge";
  EXPECT_EQ(Cell(16, 22).Glyph, Cell(16, 30).Glyph) << "the list's frame is not drawn over";
  EXPECT_EQ(Text(18, 24, 4), "Note");
  EXPECT_EQ(Text(33, 22, 17), "Line 00, column 0");
}

// Switches tabs by assigning the tab variable; Draw then shows the new tab without a separate
// refresh. Cells the page leaves unwritten read as zero characters, which is how missing rows are
// checked.
TEST_F(PageInstrumentExtendedOPL3ScreenTest, TheOtherTabsShowTheirRows) {
  TEngineOPL3VibratoTable& vibrato = Globals::Track->OPL3VibratoTables[0];
  vibrato.Length() = 2;
  vibrato.Steps = {-3, 4};
  Globals::Track->OPL3ArpeggioTables[0].Length() = 1;
  Globals::Track->OPL3ArpeggioTables[0].Steps[0] = 12;
  PageInstrumentExtendedOPL3Tab = TabColumns;
  Draw("PageInstrumentExtendedOPL3Columns.png");
  EXPECT_EQ(Text(33, 24, 2), "On");
  EXPECT_EQ(Text(18, 41, 7), "Panning");
  EXPECT_EQ(Text(18, 42, 8), std::string(8, '\0')) << "the columns have no duration row";
  PageInstrumentExtendedOPL3Tab = TabArpeggio;
  Draw("PageInstrumentExtendedOPL3Arpeggio.png");
  EXPECT_EQ(Text(3, 22, 6), "00  12");
  EXPECT_EQ(Text(33, 22, 8), "Place 00");
  EXPECT_EQ(Text(38, 18, 5), std::string(5, '\0')) << "only the vibrato table has a delay";
  PageInstrumentExtendedOPL3Tab = TabVibrato;
  Draw("PageInstrumentExtendedOPL3Vibrato.png");
  EXPECT_EQ(Text(3, 23, 5), "01  4");
  EXPECT_EQ(Text(38, 18, 5), "Delay");
  PageInstrumentExtendedOPL3Tab = TabOther;
  Draw("PageInstrumentExtendedOPL3Other.png");
  EXPECT_EQ(Text(18, 18, 11), "Exact pitch");
  EXPECT_EQ(Text(38, 17, 4), "Riff");
  EXPECT_EQ(Text(3, 22, 2), std::string(2, '\0')) << "the Other tab has no list";
}

}  // namespace

}  // namespace PageInstrumentExtendedOPL3TestUnit
