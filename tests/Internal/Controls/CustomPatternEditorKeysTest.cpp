// The pattern editor's key map: key scripts through HandleKey, and a walk over the binding table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "PatternEditorHarness.h"
#include "Engine/EngineFunctions.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorKeysTestUnit {

using namespace kavotest;

namespace {

constexpr uint32_t Ctrl = CPAL::kmLeftCtrl, Alt = CPAL::kmLeftAlt, Shift = CPAL::kmLeftShift;
constexpr uint32_t Caps = CPAL::kmCaps, Num = CPAL::kmNum;

class PatternEditorKeys : public PatternEditorHarness {
protected:
  void SetUp() override {
    PatternEditorHarness::SetUp();
    MakeEditor(4, {{0, 64}, {1, 64}, {2, 64}}, {0, 1, 2});
    Song->HighlightMeasure = 16;
    Editor->Height = 20;
    Globals::EditorPosition.Octave = 4;
    Globals::MIDIInRecordStart = 0;
    EngineFunctions::KeyboardType = 0;
  }
  void TearDown() override {
    Globals::MIDIInRecordStart = 0;
    PatternEditorHarness::TearDown();
  }
  static CPAL::TKeySym Key(uint32_t sym, uint32_t mods = 0, uint32_t ch = 0) {
    CPAL::TKeySym key;
    key.Pressed = true;
    key.Sym = sym;
    key.Modifiers = mods;
    key.Unicode = ch;
    return key;
  }
  bool Press(uint32_t sym, uint32_t mods = 0, uint32_t ch = 0) {
    CPAL::TKeySym key = Key(sym, mods, ch);
    return Editor->HandleKey(&key, true);
  }
  // A printable key: its symbol is the lower-case character.
  bool Type(char c, uint32_t mods = 0) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return Press(static_cast<uint32_t>(static_cast<uint8_t>(lower)), mods, static_cast<uint8_t>(c));
  }
  void Release(uint32_t sym, uint32_t mods = 0) {
    CPAL::TKeySym key;
    key.Sym = sym | CPAL::KeyUpFlag;
    key.Modifiers = mods;
    Editor->HandleKey(&key, true);
  }
  void Clear(int32_t row, int32_t channel) { Put(row, channel, EmptyPatternNote); }
};

}  // namespace

// Every binding is reached by its own key in a state that meets its condition: none is shadowed
// by an earlier row of the table, and every key of a digit range lands on its row.
TEST_F(PatternEditorKeys, EveryBindingOfTheTableIsReachable) {
  const auto& table = PatternEditorKeyBindings();
  ASSERT_FALSE(table.empty());
  for (size_t i = 0; i < table.size(); ++i) {
    const TPatternKeyBinding& b = table[i];
    for (uint32_t sym : {b.Sym, b.SymLast}) {
      uint32_t mods = (b.Condition & pkcNumLock) ? Num : 0;
      if (b.Need & pkgCtrl) mods |= Ctrl;
      if (b.Need & pkgAlt) mods |= Alt;
      if (b.Need & pkgShift) mods |= Shift;
      Editor->ViewMode = (b.Condition & pkcAutomation) ? cpevmAutomation : cpevmNormal;
      Editor->Column = (b.Condition & pkcColumn0) ? 0 : 3;
      const CPAL::TKeySym key = Key(sym, mods);
      EXPECT_EQ(FindPatternEditorKeyBinding(*Editor, key), static_cast<int32_t>(i))
          << "binding " << i << " key " << sym << " modifiers " << mods;
    }
  }
  // A release matches nothing.
  CPAL::TKeySym release = Key(CPAL::ksBackspace | CPAL::KeyUpFlag, Ctrl);
  EXPECT_EQ(FindPatternEditorKeyBinding(*Editor, release), -1);
}

TEST_F(PatternEditorKeys, QwertyNotesUseTheOctaveInstrumentAndEditStep) {
  Globals::EditorPosition.Instrument = 5;
  Editor->EditStep = 2;
  struct {
    char Key;
    uint8_t Note;
  } const cases[] = {{'q', 61}, {'z', 49}, {'i', 73}, {'2', 62}, {'m', 60}};
  int32_t row = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(Type(c.Key));
    EXPECT_EQ(Cell(row, 0).Note, c.Note) << c.Key;
    EXPECT_EQ(Cell(row, 0).Instrument, 5) << c.Key;
    row += 2;
    EXPECT_EQ(Editor->Row, row) << c.Key;
  }
  // Effects and parameters of the cell stay.
  EXPECT_EQ(TagOf(Cell(0, 0)), (TTagPlace{4, 0, 0}));
  // A key outside the layout writes nothing but still steps.
  const TEnginePatternNote before = Cell(row, 0);
  Type('a');
  EXPECT_EQ(Cell(row, 0).Note, before.Note);
  EXPECT_EQ(Editor->Row, row + 2);
}

TEST_F(PatternEditorKeys, CapsLockPreviewSoundsButNeitherWritesNorSteps) {
  At(5, 1, 0);
  const uint64_t before = SongFingerprint(*Song);
  const size_t undo = Editor->UndoList.size();
  Type('Q', Caps);
  EXPECT_EQ(SongFingerprint(*Song), before);
  EXPECT_EQ(Editor->Row, 5);
  EXPECT_EQ(Editor->UndoList.size(), undo);
  const TEngineChannel& voice = *Song->TrackChannels[1];
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_EQ(voice.LiveCell.Note, 61);
  EXPECT_EQ(Song->TickCounter, Song->Speed);
}

TEST_F(PatternEditorKeys, ParameterDigitsInEveryNotation) {
  for (int32_t notation = 0; notation <= 3; ++notation) {
    Song->EffectLetterSet = TEngineEffectLetterSet(notation);
    const int32_t first = notation == 3 ? 15 : 17;
    At(notation, 2, first);
    const std::string digits = notation == 3 ? "1234" : "5F";
    for (char d : digits) Type(d);
    EXPECT_EQ(int(Cell(notation, 2).EffectParameter), notation == 3 ? 0x1234 : ((2 * 256 + notation) & 0xFF00) | 0x5F)
        << "notation " << notation;
    EXPECT_EQ(Editor->Column, first) << "notation " << notation;
    EXPECT_EQ(Editor->Row, notation + 1) << "notation " << notation;
  }
}

TEST_F(PatternEditorKeys, HeldAltRepeatsQuickMarkUntilAltIsReleased) {
  // Alt-D, release D, Alt-D: a repeat doubles the block while it fits.
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 0, 0, 15}));
  Release('d', Alt);
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection.Row2, 31);
  Release('d', Alt);
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection.Row2, 63);
  Release('d', Alt);
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection.Row2, 63);
  // Releasing Alt in between breaks the repeat: one measure again.
  Release(CPAL::ksLeftAlt);
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection.Row2, 15);
  // Near the end the block stops at the last row.
  Editor->Row = 56;
  Release(CPAL::ksLeftAlt);
  Type('d', Alt);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 0, 56, 63}));
}

TEST_F(PatternEditorKeys, MarkColumnCyclesChannelWholePatternChannel) {
  Editor->Channel = 2;
  Type('l', Alt);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 2, 2, 0, 63}));
  Type('l', Alt);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 0, 3, 0, 63}));
  Type('l', Alt);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 2, 2, 0, 63}));
}

TEST_F(PatternEditorKeys, HomeAndEndSequences) {
  At(10, 3, 5);
  const struct {
    uint32_t Key;
    int32_t Row, Channel, Column;
  } script[] = {
      {CPAL::ksHome, 10, 3, 0}, {CPAL::ksHome, 10, 0, 0}, {CPAL::ksHome, 0, 0, 0},
      {CPAL::ksEnd, 0, 0, 18},  {CPAL::ksEnd, 0, 3, 18},  {CPAL::ksEnd, 63, 3, 18},
  };
  for (const auto& s : script) {
    Press(s.Key);
    EXPECT_EQ(Editor->Row, s.Row);
    EXPECT_EQ(Editor->Channel, s.Channel);
    EXPECT_EQ(Editor->Column, s.Column);
  }
  // From channel 0 one Home goes to row 0 and column 0 at once.
  At(10, 0, 5);
  Press(CPAL::ksHome);
  EXPECT_EQ(Editor->Row, 0);
  EXPECT_EQ(Editor->Column, 0);
  // End in the small style stops on column 4.
  Editor->Style = cpesSmall;
  At(3, 1, 0);
  Press(CPAL::ksEnd);
  EXPECT_EQ(Editor->Column, 4);
}

TEST_F(PatternEditorKeys, RightAndLeftStepOverHiddenColumnsAndWrapChannels) {
  const struct {
    int32_t Notation;
    TCustomPatternEditorStyle Style;
    uint32_t Mods, Key;
    int32_t Channel, Column, WantChannel, WantColumn;
  } cases[] = {
      {0, cpesFull, 0, CPAL::ksRight, 3, 18, 0, 0},  // last column of the last channel
      {0, cpesFull, 0, CPAL::ksRight, 1, 5, 1, 7},
      {0, cpesFull, 0, CPAL::ksRight, 1, 12, 1, 14},
      {3, cpesFull, 0, CPAL::ksRight, 1, 5, 1, 6},
      {3, cpesFull, 0, CPAL::ksRight, 1, 12, 1, 13},
      {3, cpesFull, 0, CPAL::ksRight, 1, 14, 1, 15},
      {3, cpesFull, 0, CPAL::ksRight, 1, 15, 1, 16},
      {0, cpesFull, 0, CPAL::ksRight, 1, 0, 1, 2},
      {0, cpesSmall, 0, CPAL::ksLeft, 2, 0, 1, 4},
      {0, cpesSmall, 0, CPAL::ksLeft, 0, 0, 3, 4},
      {0, cpesTiny, 0, CPAL::ksLeft, 1, 0, 0, 2},
      {0, cpesFull, 0, CPAL::ksLeft, 1, 2, 1, 0},
      {0, cpesFull, Shift, CPAL::ksRight, 3, 7, 3, 7},  // Shift stops at the last channel
      {0, cpesFull, Alt, CPAL::ksRight, 3, 7, 0, 7},    // Alt wraps to the first
      {0, cpesFull, Alt, CPAL::ksLeft, 0, 7, 3, 7},
  };
  for (const auto& c : cases) {
    Song->EffectLetterSet = TEngineEffectLetterSet(c.Notation);
    Editor->Style = c.Style;
    At(4, c.Channel, c.Column);
    Press(c.Key, c.Mods);
    EXPECT_EQ(Editor->Channel, c.WantChannel) << c.Channel << ":" << c.Column;
    EXPECT_EQ(Editor->Column, c.WantColumn) << c.Channel << ":" << c.Column;
  }
}

TEST_F(PatternEditorKeys, ValueViewKeysAndTheirLimits) {
  At(6, 1, 7);
  Editor->ViewMode = cpevmVolume;
  Clear(6, 1);
  Song->Modified = false;
  Press(CPAL::ksRight);
  EXPECT_TRUE(Song->Modified);
  EXPECT_EQ(int(Cell(6, 1).VolumeCommand), 1);
  EXPECT_EQ(Cell(6, 1).Volume, 0);
  Press(CPAL::ksRight, Alt);
  EXPECT_EQ(Cell(6, 1).Volume, 8);
  Press(CPAL::ksRight, Ctrl | Shift | Alt);  // 2 × 4 × 8 = 64, capped at 64
  EXPECT_EQ(Cell(6, 1).Volume, 64);
  Press(CPAL::ksLeft, Shift);
  EXPECT_EQ(Cell(6, 1).Volume, 60);

  Editor->ViewMode = cpevmNote;
  Put(6, 1, NoteCell(3));
  Press(CPAL::ksLeft, Shift);  // amount 4 below note 3 empties the note
  EXPECT_EQ(Cell(6, 1).Note, 0);
  Press(CPAL::ksLeft);
  EXPECT_EQ(Cell(6, 1).Note, 1);
  Put(6, 1, NoteCell(118));
  Press(CPAL::ksRight, Ctrl | Shift);  // +8 stops at 120
  EXPECT_EQ(Cell(6, 1).Note, 120);

  Editor->ViewMode = cpevmPanning;
  Press(CPAL::ksRight);  // 255 (none) becomes 0
  EXPECT_EQ(Cell(6, 1).Panning, 0);
  for (int i = 0; i < 3; ++i) Press(CPAL::ksRight, Ctrl | Shift | Alt);
  EXPECT_EQ(Cell(6, 1).Panning, 127);

  Editor->ViewMode = cpevmEffect;
  Press(CPAL::ksRight);  // no effect: nothing changes
  EXPECT_EQ(int(Cell(6, 1).EffectParameter), 0);
  TEnginePatternNote fx = EmptyPatternNote;
  fx.Effect = 1;
  fx.EffectParameter = 250;
  Put(6, 1, fx);
  const int32_t max = Song->EffektMax(1);
  for (int i = 0; i < 300; ++i) Press(CPAL::ksRight, Ctrl | Shift | Alt);
  EXPECT_EQ(int(Cell(6, 1).EffectParameter), max);
  // The value views never add undo points.
  EXPECT_TRUE(Editor->UndoList.empty());
}

TEST_F(PatternEditorKeys, UndoKeysCycleThroughTheEdits) {
  Globals::EditorPosition.Instrument = 2;
  At(0, 0, 0);
  const TEnginePatternNote original = Cell(0, 0);
  Type('q');
  EXPECT_EQ(Cell(0, 0).Note, 61);
  Press(CPAL::ksBackspace, Ctrl);  // undo
  EXPECT_EQ(Cell(0, 0), original);
  Press(CPAL::ksBackspace, Alt | Shift);  // redo
  EXPECT_EQ(Cell(0, 0).Note, 61);
  Press(CPAL::ksBackspace, Alt);  // undo again
  EXPECT_EQ(Cell(0, 0), original);
  Press(CPAL::ksBackspace, Alt | Shift);
  EXPECT_EQ(Cell(0, 0).Note, 61);
  Press(CPAL::ksBackspace, Shift);  // Shift-Backspace undoes too
  EXPECT_EQ(Cell(0, 0), original);
}

TEST_F(PatternEditorKeys, StepsAtTheEdgesAndWithEditStepZero) {
  At(63, 0, 0);
  Press(CPAL::ksDown);
  EXPECT_EQ(Editor->Row, 63);
  EXPECT_EQ(Editor->Pattern, 0);
  Editor->EditStep = 0;
  At(5, 2, 0);
  Press(CPAL::ksDown);
  EXPECT_EQ(Editor->Row, 6);
  Press(CPAL::ksBackspace);
  EXPECT_EQ(Editor->Channel, 1);
  EXPECT_EQ(Editor->Row, 6);
  At(0, 0, 0);
  Press(CPAL::ksBackspace);  // outside the continuous view it stays
  EXPECT_EQ(Editor->Channel, 0);
  EXPECT_EQ(Editor->Row, 0);
  // A typed note moves to the next channel, from the last to the first of the next row.
  At(3, 3, 0);
  Type('q');
  EXPECT_EQ(Editor->Channel, 0);
  EXPECT_EQ(Editor->Row, 4);
}

TEST_F(PatternEditorKeys, DownOnTheLastRowEntersTheNextPatternInTheContinuousView) {
  ContinuousView(true);
  At(63, 0, 0);
  Press(CPAL::ksDown);
  EXPECT_EQ(Editor->Pattern, 1);
  EXPECT_EQ(Editor->Row, 0);
}

TEST_F(PatternEditorKeys, KeypadKeysWrapPatternOctaveAndInstrument) {
  Editor->Pattern = 239;
  Press(CPAL::ksKeypadPlus);
  EXPECT_EQ(Editor->Pattern, 0);
  Editor->Pattern = 2;
  Press(CPAL::ksKeypadMinus, Shift);
  EXPECT_EQ(Editor->Pattern, 239);
  Globals::EditorPosition.Octave = 0;
  Press(CPAL::ksKeypadDivide);
  EXPECT_EQ(Globals::EditorPosition.Octave, 9);
  Globals::EditorPosition.Instrument = 255;
  Press(CPAL::ksKeypadMultiply, Shift);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 0);
  // Ctrl-keypad + steps the order and shows its pattern.
  Globals::EditorPosition.Order = 1;
  Press(CPAL::ksKeypadPlus, Ctrl);
  EXPECT_EQ(Globals::EditorPosition.Order, 2);
  EXPECT_EQ(Editor->Pattern, 2);
}

TEST_F(PatternEditorKeys, PlayKeysSoundWithoutWriting) {
  At(4, 1, 0);
  Editor->EditStep = 3;
  const uint64_t before = SongFingerprint(*Song);
  Type('4');
  EXPECT_EQ(Editor->Row, 7);
  EXPECT_TRUE(Song->TrackChannels[1]->LiveCellPending);
  EXPECT_EQ(Song->TrackChannels[1]->LiveCell.Note, Cell(4, 1).Note);
  Type('4', Shift);
  EXPECT_EQ(Editor->Row, 7);
  EXPECT_EQ(SongFingerprint(*Song), before);
}

TEST_F(PatternEditorKeys, ResultsAndRecordingOfSpecialKeys) {
  EXPECT_FALSE(Press(CPAL::ksEscape));
  // Ctrl-Z cycles the MIDI trigger, leaves the answer and is not remembered.
  const uint32_t last = Editor->LastKey.Sym;
  std::vector<std::string> flashes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Press('z', Ctrl));
    flashes.push_back(Globals::FlashText);
  }
  EXPECT_EQ(flashes, (std::vector<std::string>{"Pattern MIDI Trigger", "Song MIDI Trigger", "No MIDI Trigger"}));
  EXPECT_EQ(Editor->LastKey.Sym, last);
  EXPECT_FALSE(Press(CPAL::ksScrollLock));
  EXPECT_TRUE(Editor->PlaybackTracing);
  EXPECT_TRUE(Press(CPAL::ksDown));
  EXPECT_EQ(Editor->LastKey.Sym, static_cast<uint32_t>(CPAL::ksDown));
}

TEST_F(PatternEditorKeys, SpelledCharactersEnterTwoTypedCharacters) {
  At(2, 0, 3);
  Press(0, 0, 228);  // "a" then "e" into the instrument digits
  EXPECT_EQ(Cell(2, 0).Instrument, 0xAE);
  EXPECT_EQ(Editor->Column, 3);
  EXPECT_EQ(Editor->Row, 3);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 0xAE);
}

TEST_F(PatternEditorKeys, ShiftArrowsMarkABlock) {
  At(2, 1, 0);
  Press(CPAL::ksDown, Shift);
  Press(CPAL::ksDown, Shift);
  Press(CPAL::ksRight, Shift);
  EXPECT_TRUE(Editor->Marking);
  Press(CPAL::ksDown);  // an unshifted key ends the marking
  EXPECT_FALSE(Editor->Marking);
  EXPECT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 1, 2, 2, 4}));
}

// The block keys through the key handler, each on a fresh song, on the block of rows 2..5 of
// channels 1 and 2 marked with Alt-B and Alt-E: Alt-Q and Alt-A move its notes a semitone up and
// down, Shift-Alt-Q and Shift-Alt-A an octave; Shift-Alt-Z empties it; Alt-S gives its cells the
// current instrument; Alt-C then Alt-O at row 10 of channel 0 writes a copy there; Alt-Z cuts its
// rows out of its channels, the rows below moving up; Ctrl-Insert and Ctrl-Delete roll it down and
// up by a row; Alt-U unmarks it. Every cell outside stays.
TEST_F(PatternEditorKeys, BlockKeysActOnTheMarkedBlock) {
  auto inBlock = [](int32_t row, int32_t channel) { return row >= 2 && row <= 5 && channel >= 1 && channel <= 2; };
  auto transposed = [&](int32_t semitones) {
    return [=](int32_t row, int32_t channel) {
      TEnginePatternNote cell = TagCell(0, row, channel);
      if (inBlock(row, channel)) cell.Note = uint8_t(std::clamp(cell.Note + semitones, 1, 120));
      return cell;
    };
  };
  struct TStep {
    uint32_t Sym, Modifiers;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Keys;  // after the marking; a step with symbol 0 puts the cursor on row 10 of channel 0
    std::function<TEnginePatternNote(int32_t, int32_t)> Expected;
  };
  const TCase cases[] = {
      {"Alt-Q: a semitone up", {{'q', Alt}}, transposed(1)},
      {"Alt-A: a semitone down", {{'a', Alt}}, transposed(-1)},
      {"Shift-Alt-Q: an octave up", {{'q', Alt | Shift}}, transposed(12)},
      {"Shift-Alt-A: an octave down", {{'a', Alt | Shift}}, transposed(-12)},
      {"Shift-Alt-Z: erased", {{'z', Alt | Shift}},
       [&](int32_t row, int32_t channel) { return inBlock(row, channel) ? EmptyPatternNote : TagCell(0, row, channel); }},
      {"Alt-S: the current instrument", {{'s', Alt}},
       [&](int32_t row, int32_t channel) {
         TEnginePatternNote cell = TagCell(0, row, channel);
         if (inBlock(row, channel)) cell.Instrument = 9;
         return cell;
       }},
      {"Alt-C, then Alt-O on row 10 of channel 0", {{'c', Alt}, {0, 0}, {'o', Alt}},
       [](int32_t row, int32_t channel) {
         return row >= 10 && row <= 13 && channel <= 1 ? TagCell(0, row - 8, channel + 1) : TagCell(0, row, channel);
       }},
      {"Alt-Z: its rows cut out", {{'z', Alt}},
       [&](int32_t row, int32_t channel) {
         if (channel < 1 || channel > 2 || row < 2) return TagCell(0, row, channel);
         return row + 4 < 64 ? TagCell(0, row + 4, channel) : EmptyPatternNote;
       }},
      {"Ctrl-Insert: rolled down", {{CPAL::ksInsert, Ctrl}},
       [&](int32_t row, int32_t channel) {
         if (!inBlock(row, channel)) return TagCell(0, row, channel);
         return TagCell(0, row == 2 ? 5 : row - 1, channel);
       }},
      {"Ctrl-Delete: rolled up", {{CPAL::ksDelete, Ctrl}},
       [&](int32_t row, int32_t channel) {
         if (!inBlock(row, channel)) return TagCell(0, row, channel);
         return TagCell(0, row == 5 ? 2 : row + 1, channel);
       }},
      {"Alt-U: unmarked, then Shift-Alt-Z erases nothing", {{'u', Alt}, {'z', Alt | Shift}},
       [](int32_t row, int32_t channel) { return TagCell(0, row, channel); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeEditor(4, {{0, 64}, {1, 64}, {2, 64}}, {0, 1, 2});
    Globals::EditorPosition.Instrument = 9;
    At(2, 1, 0);
    Type('b', Alt);
    At(5, 2, 0);
    Type('e', Alt);
    ASSERT_EQ(Editor->Selection, (TCustomPatternEditorSelection{true, 1, 2, 2, 5}));
    for (const TStep& step : c.Keys) {
      if (step.Sym == 0)
        At(10, 0, 0);
      else
        Press(step.Sym, step.Modifiers, step.Sym < 128 ? step.Sym : 0);
    }
    std::string apart;
    for (int32_t row = 0; row < 64; ++row)
      for (int32_t channel = 0; channel < 4; ++channel)
        if (!(Cell(row, channel) == c.Expected(row, channel)))
          apart += " (row " + std::to_string(row) + ", channel " + std::to_string(channel) + ")";
    EXPECT_EQ(apart, "") << "cells not as the key's rule gives them";
  }
}

TEST_F(PatternEditorKeys, ConfirmationsAndMissingBlockMessages) {
  Type('e', Alt | Shift);
  Type('u', Ctrl);
  Type('u', Alt);  // no block, empty clipboard
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"Are you sure to clear this pattern?", "No block is marked",
                                                       "No data in clipboard"}));
  EXPECT_TRUE(Dialogs.Requests[0].Question);
  EXPECT_EQ(PatternOperationEditor, Editor.get());
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Cell(5, 2), EmptyPatternNote);
}

TEST_F(PatternEditorKeys, AZeroRowPatternGrowsToSixtyFourRows) {
  {
    Globals::TAudioLockGuard lock;
    Song->Patterns[5]->Vergroessern(0, 4);
  }
  Editor->Pattern = 5;
  Press(CPAL::ksDown);
  EXPECT_EQ(Song->Patterns[5]->Rows, 64);
  EXPECT_EQ(Editor->Row, 1);
}

}  // namespace customPatternEditorKeysTestUnit
