// The edit field, the memo and the read-only viewer, driven by scripted keys and mouse events
// through the window-less shell; expected texts, cursors and screens worked out by hand.

#include <gtest/gtest.h>

#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customControlsTextTestUnit {

namespace {

using kavotest::TCellWant;

using TStroke = kavotest::TKeyStroke;
constexpr uint32_t Shift = CPAL::ModShift, Ctrl = CPAL::ModCtrl, Alt = CPAL::ModAlt;

// Adds only the replay of scripted strokes; the control list, shell, keys, mouse and cell checks
// used below come from the base fixture.
class CustomControlsTextTest : public kavotest::ToolkitInput {
protected:
  // Sends the strokes in order, each carrying its own modifiers, so Shift has to be repeated on
  // every stroke that extends a selection.
  void Strokes(const std::vector<TStroke>& Keys) {
    for (const TStroke& k : Keys) Key(k);
  }
};

// One row of the key table: a field's starting state, the strokes, and the state wanted
// afterwards. The members with defaults come last so that most rows can leave them out.
struct TEditCase {
  const char* Name;
  std::string Text;
  int Cursor;
  // A stroke is a key symbol, the character it types and the modifiers held. Cursor keys carry no
  // character, and the umlaut rows carry a character with symbol 0.
  std::vector<TStroke> Keys;
  std::string WantText;
  // Both marks are -1 when nothing is selected. Otherwise MarkStart is the anchor and MarkEnd the
  // moving end, so the start may be the larger one. Both ends belong to the selection: marks 3 and
  // 1 in "abcdef" cover "bcd", and Backspace leaves "aef".
  int WantCursor, WantMarkStart, WantMarkEnd;
  // 0 means no limit.
  int MaxLength = 0;
  // An empty string means that the field takes any character it can hold.
  const char* Allowed = "";
  std::string Clipboard = {};
};

TEST_F(CustomControlsTextTest, EditFieldKeys) {
  // The field is 10 wide, so a page is 9 characters: Page Up goes from 15 to 6, and Page Down
  // would reach 24 but stops at 20. In the paste row with a limit of 3, "a1b2c3d4" is first
  // filtered to "1234" and then cut to the two places left, giving "912". In the typing row with a
  // limit of 2, the third letter is cut from the text but the cursor still advances to 3.
  const TEditCase cases[] = {
      {"typing", "", 0, {{'a', 'a'}, {'b', 'b'}, {'c', 'c'}}, "abc", 3, -1, -1},
      {"backspace", "abcd", 2, {{CPAL::ksBackspace, 8}}, "acd", 1, -1, -1},
      {"backspace at start", "abcd", 0, {{CPAL::ksBackspace, 8}}, "abcd", 0, -1, -1},
      {"delete", "abcd", 1, {{CPAL::ksDelete, 127}}, "acd", 1, -1, -1},
      {"delete at end", "abcd", 4, {{CPAL::ksDelete, 127}}, "abcd", 4, -1, -1},
      {"shift+left selects", "abcdef", 3, {{CPAL::ksLeft, 0, Shift}, {CPAL::ksLeft, 0, Shift}}, "abcdef", 1, 3, 1},
      {"backspace deletes the selection, both ends included",
       "abcdef", 3, {{CPAL::ksLeft, 0, Shift}, {CPAL::ksLeft, 0, Shift}, {CPAL::ksBackspace, 8}}, "aef", 1, -1, -1},
      {"typing replaces the selection, both ends included",
       "abcdef", 3, {{CPAL::ksRight, 0, Shift}, {'X', 'X', Shift}}, "abcXf", 4, -1, -1},
      {"typing over a selection made leftwards", "abcdef", 4, {{CPAL::ksLeft, 0, Shift}, {'X', 'X', Shift}}, "abcXf", 4,
       -1, -1},
      {"typing a letter the field refuses keeps the selection", "abc", 0, {{CPAL::ksEnd, 0, Shift}, {'x', 'x'}}, "abc",
       3, 0, 3, 0, "abc"},
      {"plain arrow clears the selection", "abcdef", 3, {{CPAL::ksEnd, 0, Shift}, {CPAL::ksLeft}}, "abcdef", 5, -1, -1},
      {"shift+home", "abcdef", 3, {{CPAL::ksHome, 0, Shift}}, "abcdef", 0, 3, 0},
      {"overwrite at end appends", "ab", 2, {{CPAL::ksInsert}, {'c', 'c'}}, "abc", 3, -1, -1},
      {"overwrite replaces", "abc", 0, {{CPAL::ksInsert}, {'Z', 'Z', Shift}}, "Zbc", 1, -1, -1},
      {"umlauts become two letters", "", 0, {{0, 228}, {0, 214}, {0, 223}}, "aeOEss", 6, -1, -1},
      {"other non-ASCII is ignored", "x", 1, {{0, 233}, {0, 0x263A}}, "x", 1, -1, -1},
      {"allowed characters", "", 0, {{'a', 'a'}, {'5', '5'}, {CPAL::ksSpace, ' '}}, "5", 1, -1, -1, 0, "0123456789"},
      {"max length cuts after each key", "", 0, {{'a', 'a'}, {'b', 'b'}, {'c', 'c'}}, "ab", 3, -1, -1, 2},
      // Without Num Lock a keypad digit is a cursor key and types nothing.
      {"keypad digits need Num Lock", "", 0,
       {{CPAL::ksKeypad0 + 1, 0}, {CPAL::ksNumLock}, {CPAL::ksKeypad0 + 2, '2'}, {CPAL::ksKeypadMinus, '-'}}, "2-", 2,
       -1, -1},
      {"page up moves width - 1", std::string(20, 'x'), 15, {{CPAL::ksPageUp}}, std::string(20, 'x'), 6, -1, -1},
      {"page down stops at the end", std::string(20, 'x'), 15, {{CPAL::ksPageDown}}, std::string(20, 'x'), 20, -1, -1},
      {"shift+backspace empties", "abc", 2, {{CPAL::ksBackspace, 8, Shift}}, "", 0, -1, -1},
      {"ctrl+y empties", "abc", 2, {{'y', 'y', Ctrl}}, "", 0, -1, -1},
      {"alt+c empties", "abc", 2, {{'c', 'c', Alt}}, "", 0, -1, -1},
      {"ctrl+v pastes at the cursor", "ab", 1, {{'v', 'v', Ctrl}}, "aXYb", 3, -1, -1, 0, "", "XY"},
      {"paste replaces the selection", "abcd", 1, {{CPAL::ksRight, 0, Shift}, {CPAL::ksInsert, 0, Shift}}, "aXYd", 3, -1, -1,
       0, "", "XY"},
      {"paste drops control characters", "", 0, {{'v', 'v', Ctrl}}, "abc\xff", 4, -1, -1, 0, "",
       std::string("a\tb\r\nc\x7f\xff\x01")},
      {"paste keeps allowed characters only, cut to the room left", "9", 1, {{'v', 'v', Ctrl}}, "912", 3, -1, -1, 3,
       "0123456789", "a1b2c3d4"},
      {"shift+delete cuts", "abcdef", 1, {{CPAL::ksRight, 0, Shift}, {CPAL::ksRight, 0, Shift}, {CPAL::ksDelete, 127, Shift}},
       "aef", 1, -1, -1},
      {"ctrl+a marks the whole text", "abcdef", 2, {{'a', 1, Ctrl}}, "abcdef", 6, 0, 5},
      {"ctrl+a, then delete empties", "abcdef", 2, {{'a', 1, Ctrl}, {CPAL::ksDelete, 127}}, "", 0, -1, -1},
      {"ctrl+a on an empty field marks nothing", "", 0, {{'a', 1, Ctrl}}, "", 0, -1, -1},
      {"ctrl+a, then typing replaces the whole text", "old-name.xm", 4,
       {{'a', 1, Ctrl}, {'n', 'n'}, {'e', 'e'}, {'w', 'w'}}, "new", 3, -1, -1, 0, "", {}},
      {"ctrl+a, then typing in overwrite mode replaces it too", "abcdef", 2,
       {{CPAL::ksInsert}, {'a', 1, Ctrl}, {'Z', 'Z', Shift}}, "Z", 1, -1, -1},
      {"ctrl+a, then an umlaut's two letters replace it", "abc", 0, {{'a', 1, Ctrl}, {0, 228}}, "ae", 2, -1, -1},
  };
  for (const TEditCase& k : cases) {
    SCOPED_TRACE(k.Name);
    List.Clear();
    // The mode is shared by all fields and Insert toggles it. Without this reset the row
    // "overwrite replaces" would follow another overwrite row, toggle back to insert mode and give
    // "Zabc" instead of "Zbc".
    CustomControls::EditInsertMode = true;
    // The modifier state is global too, so each row starts with nothing held over from the one
    // before.
    CPAL::ModState = 0;
    auto* e = new TCustomEdit(&List);
    e->X = 2, e->Y = 2, e->Width = 10, e->Height = 1;
    e->Text = k.Text;
    e->CursorPos = k.Cursor;
    e->MaxLength = k.MaxLength;
    // The cast keeps a character above 127 from becoming a negative index where char is signed.
    // With no characters given the set stays empty, which leaves the field unrestricted.
    for (const char* a = k.Allowed; *a; ++a) e->AllowedChars.set(uint8_t(*a));
    std::vector<std::string> seen;
    // Records the text at each notification, since the final text alone would not show a forbidden
    // character that was reported and then removed. The lambda holds seen by reference, so strokes
    // may only be sent while this pass of the loop is running.
    e->OnChange = [&](TCustomControl* C) { seen.push_back(C->Text); };
    // Set for every row, even to an empty string, so that a paste cannot pick up text from an
    // earlier row.
    Shell.ProgramSetClipboardText(k.Clipboard);
    List.FocusedControl = e;
    Strokes(k.Keys);
    EXPECT_EQ(e->Text, k.WantText);
    EXPECT_EQ(e->CursorPos, k.WantCursor);
    EXPECT_EQ(e->MarkStart, k.WantMarkStart);
    EXPECT_EQ(e->MarkEnd, k.WantMarkEnd);
    // What the owner is told never breaks the field's own rules.
    for (const std::string& s : seen) {
      // With a limit of 2, typing the third letter may report three characters, hence the one
      // extra.
      if (k.MaxLength > 0) EXPECT_LE(int(s.size()), k.MaxLength + 1);  // typing is cut after OnChange
      // Skipped for an unrestricted field, where the search in an empty string would fail for
      // every character.
      if (*k.Allowed)
        for (char c : s) EXPECT_NE(std::string(k.Allowed).find(c), std::string::npos) << s;
    }
  }
  // Holds because the last row does not press Insert. A row added at the end that toggles the mode
  // would fail here.
  EXPECT_TRUE(CustomControls::EditInsertMode);
}

TEST_F(CustomControlsTextTest, EditCopyGoesToTheClipboardAndInsertShowsAFlash) {
  auto* e = new TCustomEdit(&List);
  // The cursor stands on the "w", so Shift+End marks from 6 to the end and the copy is "world".
  e->Width = 10, e->Height = 1, e->Text = "hello world", e->CursorPos = 6;
  List.FocusedControl = e;
  Strokes({{CPAL::ksEnd, 0, Shift}, {'c', 'c', Ctrl}});
  EXPECT_EQ(Shell.ProgramGetClipboardText(), "world");
  Strokes({{'a', 1, Ctrl}, {'c', 'c', Ctrl}});
  EXPECT_EQ(Shell.ProgramGetClipboardText(), "hello world") << "ctrl+a, ctrl+c copies the whole text";
  // Insert without Shift toggles the mode, whereas Shift+Insert pastes. The second press below
  // brings insert mode back.
  Key(CPAL::ksInsert);
  EXPECT_FALSE(CustomControls::EditInsertMode);
  EXPECT_EQ(Globals::FlashText, "Overwrite mode");
  Key(CPAL::ksInsert);
  EXPECT_EQ(Globals::FlashText, "Insert mode");
}

TEST_F(CustomControlsTextTest, ARejectedLetterIsLeftToTheOtherControls) {
  auto* e = new TCustomEdit(&List);
  e->Width = 10, e->Height = 1;
  e->AllowedChars.set('1');
  List.FocusedControl = e;
  // The event is built by hand and given straight to the list because the return value is what
  // matters: false means that no control used the key.
  CPAL::TKeySym k;
  k.Pressed = true, k.Sym = 'a', k.Unicode = 'a';
  EXPECT_FALSE(List.HandleKey(&k));
  k.Sym = '1', k.Unicode = '1';
  EXPECT_TRUE(List.HandleKey(&k));
  EXPECT_EQ(e->Text, "1");
}

TEST_F(CustomControlsTextTest, EditFieldDrawsScrolledTextSelectionAndCursor) {
  auto* e = new TCustomEdit(&List);
  e->X = 2, e->Y = 2, e->Width = 5, e->Height = 1;
  e->Text = "0123456789AB";
  // The cursor may stand one past the last character, and that place needs a cell of its own: in a
  // view 5 wide the first visible character is 12 - 5 + 1 = 8.
  e->CursorPos = 12;
  List.FocusedControl = e;
  DrawList();
  // The view follows the cursor to the end: characters 8..11, then the cursor on a blank.
  EXPECT_EQ(e->ScrollX, 8);
  EXPECT_EQ(Text(2, 2, 5), "89AB ");
  // The expected values are the character, its foreground colour and its background colour.
  ExpectCell(2, 2, {'8', 2, 0});
  ExpectCell(6, 2, {' ', 2, 0}, "insert mode: the character in its colours, a bar over its left edge");
  EXPECT_EQ(Cells->Unrecognised, 1) << "the two-pixel bar";
  CustomControls::EditInsertMode = false;
  // The cursor at 10 is still in view, so the scroll stays at 8 and character n lies in column 2 +
  // n - 8. The marked characters 9 and 10 are therefore in columns 3 and 4, and the unmarked "B"
  // is in column 5.
  e->MarkStart = 9, e->MarkEnd = 10;
  e->CursorPos = 10;
  DrawList();
  ExpectCell(3, 2, {'9', 3, 8}, "selected");
  ExpectCell(4, 2, {'A', 0, 6}, "overwrite cursor on a selected character");
  ExpectCell(5, 2, {'B', 2, 0});
  // Drawing applies the limit too: the twelve characters are cut to three and the cursor is pulled
  // back from 10 to 3. The key table above does not draw, which is why its cursor can stay past
  // the cut text.
  e->MaxLength = 3;
  DrawList();
  EXPECT_EQ(e->Text, "012");
  EXPECT_EQ(e->CursorPos, 3);
}

TEST_F(CustomControlsTextTest, EditFieldMouseSelection) {
  auto* e = new TCustomEdit(&List);
  e->X = 2, e->Y = 2, e->Width = 10, e->Height = 1, e->Text = "abcdefgh";
  // Column 4 less the field's X of 2 gives character 2.
  Click(PX(4), PY(2));
  EXPECT_EQ(List.FocusedControl, e);
  EXPECT_EQ(e->CursorPos, 2);
  EXPECT_EQ(e->MarkStart, -1) << "a click leaves no selection";
  // Columns 3 to 6 are characters 1 to 4. The character under the release point is included, so
  // four cells are highlighted.
  Drag(PX(3), PY(2), PX(6), PY(2));
  EXPECT_EQ(e->MarkStart, 1);
  EXPECT_EQ(e->MarkEnd, 4);
  DrawList();
  for (int c = 3; c <= 6; ++c) EXPECT_EQ(Cell(c, 2).Bg, 8) << c;
  Drag(PX(3), PY(2), PX(30), PY(20));
  EXPECT_EQ(e->MarkStart, -1) << "dragging out of the field cancels";
  // The pointer is far from the field here, so the wheel does not need to be over it to move the
  // cursor.
  Wheel(PX(40), PY(40), -1);
  EXPECT_EQ(e->CursorPos, 0);
  Wheel(PX(40), PY(40), 1);
  EXPECT_EQ(e->CursorPos, 1);
}

// "Hello world" / "abc" / "" / "last": carriage returns at 11, 15 and 16, length 21.
const std::string MemoText = "Hello world\rabc\r\rlast";

// One row of the memo table. WantText defaults to the starting text, so rows that only move the
// cursor also check that nothing was edited.
struct TMemoCase {
  const char* Name;
  int Cursor;
  std::vector<TStroke> Keys;
  int WantCursor;
  std::string WantText = MemoText;
};

TEST_F(CustomControlsTextTest, MemoLineModes) {
  // The lines start at 0, 12, 16 and 17. Moving by lines keeps the column but stops at the line's
  // end: column 10 going down into "abc" lands at 12 + 3 = 15, and column 2 going up onto the
  // empty line lands at 16. Ctrl+Y on the last line deletes 17 to 20 and keeps the carriage return
  // at 16, so the cursor ends at 17.
  const TMemoCase cases[] = {
      {"down into a shorter line lands on its carriage return", 10, {{CPAL::ksDown}}, 15},
      {"down keeps the column", 2, {{CPAL::ksDown}}, 14},
      {"up on the first line stays", 5, {{CPAL::ksUp}}, 5},
      {"down on the last line stays", 19, {{CPAL::ksDown}}, 19},
      {"up from the last line onto the empty line", 19, {{CPAL::ksUp}}, 16},
      {"home goes after the carriage return", 13, {{CPAL::ksHome}}, 12},
      {"end goes to the line's carriage return", 13, {{CPAL::ksEnd}}, 15},
      {"end on the last line goes to the end", 18, {{CPAL::ksEnd}}, 21},
      {"home on the first line", 4, {{CPAL::ksHome}}, 0},
      {"ctrl+home and ctrl+end", 13, {{CPAL::ksHome, 0, Ctrl}}, 0},
      {"ctrl+end", 3, {{CPAL::ksEnd, 0, Ctrl}}, 21},
      {"page down goes Height lines on", 2, {{CPAL::ksPageDown}}, 16},
      {"page down near the end goes to the last line", 13, {{CPAL::ksPageDown}}, 18},
      {"ctrl+y on the empty line removes its carriage return", 16, {{'y', 'y', Ctrl}}, 16, "Hello world\rabc\rlast"},
      {"ctrl+y on the last line keeps the line above's carriage return", 18, {{'y', 'y', Ctrl}}, 17,
       "Hello world\rabc\r\r"},
      {"ctrl+y on the first line", 3, {{'y', 'y', Ctrl}}, 0, "abc\r\rlast"},
      {"return inserts a carriage return", 3, {{CPAL::ksReturn, 13}}, 4, "Hel\rlo world\rabc\r\rlast"},
      {"overwrite before a carriage return inserts", 15, {{CPAL::ksInsert}, {'X', 'X', Shift}}, 16,
       "Hello world\rabcX\r\rlast"},
      {"overwrite mid-line replaces", 12, {{CPAL::ksInsert}, {'X', 'X', Shift}}, 13, "Hello world\rXbc\r\rlast"},
      {"shift+down selects", 2, {{CPAL::ksDown, 0, Shift}}, 14},
      {"paste turns line ends into carriage returns", 0, {{'v', 'v', Ctrl}}, 4, "a\rb\r" + MemoText},
  };
  for (const TMemoCase& k : cases) {
    SCOPED_TRACE(k.Name);
    List.Clear();
    CustomControls::EditInsertMode = true;
    CPAL::ModState = 0;
    auto* m = new TCustomMemo(&List);
    // The height of 2 is also the page step: Page Down from position 2 goes from the first line to
    // the third, which is empty, and lands at 16.
    m->X = 2, m->Y = 20, m->Width = 20, m->Height = 2;
    m->Text = MemoText;
    m->CursorPos = k.Cursor;
    // Mixes both kinds of line end. The pair "\r\n" must become a single carriage return, so four
    // characters are inserted and the cursor ends at 4.
    Shell.ProgramSetClipboardText("a\r\nb\n");
    List.FocusedControl = m;
    Strokes(k.Keys);
    EXPECT_EQ(m->CursorPos, k.WantCursor);
    EXPECT_EQ(m->Text, k.WantText);
  }
}

// The keys that move the memo's cursor extend the selection with Shift (Ctrl+Shift for the
// text's ends) and drop it without.
TEST_F(CustomControlsTextTest, MemoShiftKeysExtendTheSelection) {
  // MarkStart is where the selection began and MarkEnd follows the cursor. In the row that keeps
  // the anchor, Shift+Down marks 13 to 16 and Ctrl+Shift+Home then moves only the end, giving 13
  // and 0. Shift+Page Up has a single line above it, less than a page, and goes to the very start,
  // not to column 1 of the first line.
  const struct {
    const char* Name;
    int Cursor;
    std::vector<TStroke> Keys;
    int WantCursor, WantMarkStart, WantMarkEnd;
  } cases[] = {
      {"shift+right", 2, {{CPAL::ksRight, 0, Shift}, {CPAL::ksRight, 0, Shift}}, 4, 2, 4},
      {"shift+down", 2, {{CPAL::ksDown, 0, Shift}}, 14, 2, 14},
      {"shift+page up", 13, {{CPAL::ksPageUp, 0, Shift}}, 0, 13, 0},
      {"shift+end", 13, {{CPAL::ksEnd, 0, Shift}}, 15, 13, 15},
      {"ctrl+shift+end", 3, {{CPAL::ksEnd, 0, Ctrl | Shift}}, 21, 3, 21},
      {"ctrl+shift+home keeps the anchor", 13, {{CPAL::ksDown, 0, Shift}, {CPAL::ksHome, 0, Ctrl | Shift}}, 0, 13, 0},
      {"ctrl+home drops the selection", 13, {{CPAL::ksDown, 0, Shift}, {CPAL::ksHome, 0, Ctrl}}, 0, -1, -1},
      {"a plain line key drops the selection", 13, {{CPAL::ksEnd, 0, Shift}, {CPAL::ksUp}}, 3, -1, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    List.Clear();
    // The insert mode is not reset as in the other tables because no row here types or presses
    // Insert.
    CPAL::ModState = 0;
    auto* m = new TCustomMemo(&List);
    m->X = 2, m->Y = 20, m->Width = 20, m->Height = 2;
    m->Text = MemoText;
    m->CursorPos = k.Cursor;
    List.FocusedControl = m;
    Strokes(k.Keys);
    EXPECT_EQ(m->CursorPos, k.WantCursor);
    EXPECT_EQ(m->MarkStart, k.WantMarkStart);
    EXPECT_EQ(m->MarkEnd, k.WantMarkEnd);
    EXPECT_EQ(m->Text, MemoText);
  }
}

TEST_F(CustomControlsTextTest, MemoDrawsCarriageReturnsByFocus) {
  auto* m = new TCustomMemo(&List);
  m->X = 2, m->Y = 20, m->Width = 10, m->Height = 3, m->Text = "ab\rcd";
  // Without focus the carriage return and the end of the text are drawn as blanks in the text
  // colour.
  DrawList();
  EXPECT_EQ(Text(2, 20, 3), "ab ");
  ExpectCell(4, 20, {' ', 12, 0});
  ExpectCell(2, 21, {'c', 12, 0});
  ExpectCell(4, 21, {' ', 12, 0}, "end marker blank");
  List.FocusedControl = m;
  // The overwrite cursor is a whole cell in other colours and can be checked like one, unlike the
  // thin bar of insert mode.
  CustomControls::EditInsertMode = false;
  DrawList();
  ExpectCell(2, 20, {'a', 0, 3}, "block cursor");
  ExpectCell(3, 20, {'b', 12, 0});
  ExpectCell(4, 20, {20, 1, 0}, "carriage return");
  ExpectCell(4, 21, {20, 2, 0}, "end marker");
  ExpectCell(2, 22, {0, -1, 0});
  // The last line counts although no carriage return ends it.
  EXPECT_EQ(m->LineCount, 2);
}

TEST_F(CustomControlsTextTest, MemoClicksAndScrolling) {
  auto* m = new TCustomMemo(&List);
  m->X = 10, m->Y = 10, m->Width = 10, m->Height = 3, m->Text = "ab\rcdef";
  // Column 5 of a line two characters long, so the cursor stops at 2, on the carriage return.
  Click(PX(15), PY(10));
  EXPECT_EQ(List.FocusedControl, m);
  EXPECT_EQ(m->CursorPos, 2) << "beyond the end of a short line: its end";
  // Row 2 of the memo is below its two lines. The click keeps column 1 and takes the last line,
  // which starts at 3, giving 4.
  Click(PX(11), PY(12));
  EXPECT_EQ(m->CursorPos, 4) << "below the last line: on the last line";
  m->Text.clear();
  // Each line is six characters and a carriage return, so line n starts at 7 * n.
  for (int i = 0; i < 10; ++i) m->Text += "line " + std::to_string(i) + "\r";
  m->CursorPos = 0;
  Wheel(PX(50), PY(40), -1);  // code 4: one line down
  Wheel(PX(50), PY(40), -1);
  Wheel(PX(50), PY(40), -1);
  Wheel(PX(50), PY(40), -1);
  EXPECT_EQ(m->CursorPos, 4 * 7);
  DrawList();
  EXPECT_EQ(m->ScrollY, 2);
  EXPECT_EQ(Text(10, 10, 6), "line 2");
  EXPECT_EQ(Text(10, 12, 6), "line 4");
}

TEST_F(CustomControlsTextTest, MemoWrapsAtWidth) {
  auto* m = new TCustomMemo(&List);
  // The first line fills one row of four and continues with "efg" on the next. Its carriage return
  // takes the fourth cell there, and as the memo has no focus it shows as a blank.
  m->X = 0, m->Y = 30, m->Width = 4, m->Height = 4, m->WrapAtWidth = true, m->Text = "abcdefg\rh";
  DrawList();
  EXPECT_EQ(Text(0, 30, 4), "abcd");
  EXPECT_EQ(Text(0, 31, 4), std::string("efg "));
  EXPECT_EQ(Text(0, 32, 2), std::string("h "));
}

TEST_F(CustomControlsTextTest, FixedMemoMarkup) {
  auto* v = new TCustomFixedMemo(&List);
  v->X = 0, v->Y = 20, v->Width = 10, v->Height = 8;
  // The first character of each line is a marker that picks the colour and is not drawn itself, so
  // the text begins one character later.
  v->Text = "#Head\r Plain\rxWarn\r%\r|bar\rHello\r!Note\r?Ask";
  for (bool focused : {false, true}) {
    List.FocusedControl = focused ? v : nullptr;
    DrawList();
    // Only these two colours depend on focus; those for "x", "!" and "?" stay the same.
    const int head = focused ? 7 : 1, bar = focused ? 6 : 2;
    ExpectCell(0, 20, {'H', head, 0}, "heading");
    ExpectCell(4, 20, {0, -1, 0});
    ExpectCell(0, 21, {'P', head, 0}, "a blank marker keeps the colour");
    ExpectCell(0, 22, {'W', 4, 0});
    // The "%" line has no text and fills the full width of the view.
    for (int c = 0; c < 10; ++c) ExpectCell(c, 23, {154, bar, 0}, "rule");
    ExpectCell(0, 24, {'b', bar, 0});
    // A cell without a character reads as zero, which shows that the viewer draws nothing for the
    // carriage return. The "H" chooses no colour, so the line keeps that of the "|" line before
    // it.
    EXPECT_EQ(Text(0, 25, 5), std::string("ello") + '\0') << "a letter as marker is lost";
    ExpectCell(0, 25, {'e', bar, 0});
    ExpectCell(0, 26, {'N', 5, 0});
    ExpectCell(0, 27, {'A', 3, 0});
  }
}

TEST_F(CustomControlsTextTest, FixedMemoScrolling) {
  auto* v = new TCustomFixedMemo(&List);
  v->X = 0, v->Y = 20, v->Width = 10, v->Height = 5;
  for (int i = 0; i < 20; ++i) v->Text += " L" + std::to_string(i) + "\r";
  // Drops the last carriage return, leaving 20 lines with 19 separators.
  v->Text.pop_back();
  List.FocusedControl = v;
  DrawList();
  // 19 carriage returns and the focused end marker: 20 breaks, limit 20 - 5 - 1.
  EXPECT_EQ(v->LineCount, 20);
  Key(CPAL::ksEnd);
  EXPECT_EQ(v->ScrollY, 14);
  Key(CPAL::ksDown);
  EXPECT_EQ(v->ScrollY, 14);
  // A page is the full height: 14 - 5 = 9.
  Key(CPAL::ksPageUp);
  EXPECT_EQ(v->ScrollY, 9);
  DrawList();
  EXPECT_EQ(Text(0, 20, 2), "L9");
  // One wheel step moves this viewer three lines, from 9 to 6, while the memo above moves one line
  // per step.
  Wheel(PX(50), PY(40), 1);
  EXPECT_EQ(v->ScrollY, 6);
  Key(CPAL::ksHome);
  EXPECT_EQ(v->ScrollY, 0);
  Key(CPAL::ksTab);
  EXPECT_EQ(List.FocusedControl, v) << "Tab moves on, and the viewer is the only control";

  // The only break left is the end marker, so the same limit would be 1 - 5 - 1 = -5; the position
  // must still be 0 after drawing.
  v->Text = " short";
  DrawList();
  Key(CPAL::ksEnd);
  DrawList();
  EXPECT_EQ(v->ScrollY, 0) << "End on a text shorter than the view";
  EXPECT_EQ(Text(0, 20, 5), "short");
}

TEST_F(CustomControlsTextTest, FixedMemoWrapTakesEachRowsFirstCharacterAsMarker) {
  auto* v = new TCustomFixedMemo(&List);
  // The "!" colours the first row and "abcd" fills it. The next character, "x", is then taken as
  // the marker of the wrapped row although no carriage return comes before it, so that row shows
  // just "fg" in the colour of "x".
  v->X = 0, v->Y = 20, v->Width = 4, v->Height = 3, v->WrapAtWidth = true, v->Text = "!abcdxfg";
  DrawList();
  EXPECT_EQ(Text(0, 20, 4), "abcd");
  ExpectCell(0, 20, {'a', 5, 0});
  ExpectCell(0, 21, {'f', 4, 0}, "x starts the second row as a marker");
}

}  // namespace

}  // namespace customControlsTextTestUnit
