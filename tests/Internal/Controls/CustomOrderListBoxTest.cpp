// The order list control over a small host of its own (257 entries and a name per pattern),
// driven by scripted keys and mouse events and checked through the host and the cell capture.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "Internal/Controls/CustomOrderListBox.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace customOrderListBoxTestUnit {

namespace {

using kavotest::TCellWant;

// The tests script a TCustomOrderListBox whose only data source is the fixture's set of callbacks:
// Entries holds the pattern value of each row, Names the names by pattern value, and Actions,
// Changes and Enters record what the control reported. A test puts these members and the cursor
// into a known state, sends strokes or mouse events through the ToolkitInput base, and compares
// the members afterwards. Drawing is compared cell by cell after DrawList.
// CustomControls::EditInsertMode lies outside the box and survives it, so the tests that type into
// names set it first.
struct TStroke {
  uint32_t Sym, Unicode, Mods;
};
// Sym gets the lower case letter while Unicode keeps the case: Ch('F') gives Sym 'f' and Unicode
// 'F'. Scripts pass plain ASCII.
TStroke Ch(char C) { return {uint32_t(uint8_t(std::tolower(C))), uint32_t(uint8_t(C)), 0}; }
// Unicode stays 0, so such a stroke carries no text and the control can react only to the key
// itself and its modifiers.
TStroke K(uint32_t Sym, uint32_t Mods = 0) { return {Sym, 0, Mods}; }

class CustomOrderListBoxTest : public kavotest::ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    // 255 is the end marker, so a test starts with no pattern in the order and states only the
    // entries it needs.
    Entries.fill(255);
    Box = new TCustomOrderListBox(&List);
    Box->X = 2, Box->Y = 12, Box->Height = 37;
    Box->OnGetOrderPattern = [this](TCustomControl*, int32_t Row) { return int32_t(Entries[size_t(Row)]); };
    Box->OnSetOrderPattern = [this](TCustomControl*, int32_t Row, int32_t Value) {
      Entries[size_t(Row)] = Value;
    };
    // Names are looked up by the entry's value, not by row, so rows that play the same pattern
    // share one name. Values from 240 up, which include both markers, read as an empty name.
    Box->OnGetOrderPatternName = [this](TCustomControl*, int32_t Row) {
      const int32_t v = Entries[size_t(Row)];
      return v < 240 ? Names[v] : std::string();
    };
    Box->OnSetOrderPatternName = [this](TCustomControl*, int32_t Row, const std::string& Name) {
      if (Entries[size_t(Row)] < 240) Names[Entries[size_t(Row)]] = Name;
    };
    // The request is only recorded and Entries is not shifted, so tests can rely on the list
    // staying as they set it.
    Box->OnActionOrderPattern = [this](TCustomControl*, int32_t Row, bool Ins, bool Del, bool Restart) {
      Actions.push_back({Row, Ins, Del, Restart});
    };
    Box->OnChange = [this](TCustomControl*) { ++Changes; };
    Box->OnEnter = [this](TCustomControl*) { ++Enters; };
    Box->TakeFocus();
  }
  void Press(const std::vector<TStroke>& Strokes) {
    for (const TStroke& s : Strokes) {
      // Num Lock is a lock state, not a key held around the stroke.
      CPAL::ModState = s.Mods & CPAL::kmNum;
      // Num Lock is taken out of the modifiers because it was already passed through ModState.
      // ModState returns to 0 after the stroke, so a lock does not leak into the next one.
      Key(s.Sym, s.Unicode, s.Mods & ~CPAL::kmNum);
      CPAL::ModState = 0;
    }
  }

  struct TAction {
    int32_t Row;
    bool Insert, Delete, Restart;
  };
  std::array<int32_t, 257> Entries{};
  std::map<int32_t, std::string> Names;
  std::vector<TAction> Actions;
  int Changes = 0, Enters = 0;
  TCustomOrderListBox* Box = nullptr;
};

// One scripted case: start entries (by index), cursor, keys; then the entries, cursor and a name.
struct TKeyCase {
  const char* What;
  // Sparse: entries not listed here start as the end marker 255.
  std::map<int32_t, int32_t> Start;
  // Columns 0 and 1 are the high and low hex digit; 2 to 14 are the 13 characters of the name, so
  // column c stands on character c - 2.
  int32_t Item, Column;
  bool InsertMode;
  std::vector<TStroke> Keys;
  // Only the entries listed are compared; an empty map checks the cursor alone.
  std::map<int32_t, int32_t> Want;
  int32_t WantItem, WantColumn;
  std::string WantName0;  // the name of pattern 0 afterwards ("-" not checked)
};

TEST_F(CustomOrderListBoxTest, KeyCases) {
  // Worked cases: '1' on the end marker gives 0x10, not 0x1F, and 'a' then completes 0x1A and
  // moves on to column 0 of the next entry. Typing 'x' at column 5 lands on character 3 of an
  // empty name, hence the three blanks before it. Page down goes from 10 to 10 + 37 = 47. A marker
  // has no name to walk through, so right leaves it already after column 1.
  const std::vector<TKeyCase> cases{
      {"hex entry on the end marker", {}, 0, 0, true, {Ch('1')}, {{0, 0x10}}, 0, 1, "-"},
      {"two digits, then the next entry", {}, 0, 0, true, {Ch('1'), Ch('a')}, {{0, 0x1A}, {1, 255}}, 1, 0, "-"},
      {"second digit keeps the high one", {{3, 0x25}}, 3, 1, true, {Ch('7')}, {{3, 0x27}}, 4, 0, "-"},
      {"FE and FF are the markers", {}, 0, 0, true, {Ch('F'), Ch('E'), Ch('F'), Ch('F')}, {{0, 254}, {1, 255}}, 2, 0, "-"},
      {"F0 is a number", {}, 0, 0, true, {Ch('F'), Ch('0')}, {{0, 240}}, 1, 0, "-"},
      {"N on entry 0 writes nothing", {{0, 5}}, 0, 0, true, {Ch('N')}, {{0, 5}}, 0, 0, "-"},
      {"N after a marker writes nothing", {{0, 254}}, 1, 0, true, {Ch('N')}, {{1, 255}}, 1, 0, "-"},
      {"N after 05 writes 06", {{0, 5}}, 1, 0, true, {Ch('N')}, {{1, 6}}, 2, 0, "-"},
      {"keypad plus writes the skip marker from the name", {{0, 0}}, 0, 5, true, {K(CPAL::ksKeypadPlus)}, {{0, 254}}, 1, 0, "-"},
      {"keypad minus writes the end marker", {{0, 7}}, 0, 0, true, {K(CPAL::ksKeypadMinus)}, {{0, 255}}, 1, 0, "-"},
      {"keypad digit with Num Lock", {}, 0, 0, true, {K(CPAL::ksKeypad0 + 3, CPAL::kmNum)}, {{0, 0x30}}, 0, 1, "-"},
      {"space writes the end marker", {{4, 9}}, 4, 1, true, {K(CPAL::ksSpace)}, {{4, 255}}, 5, 1, "-"},
      {"right on a marker wraps at column 1", {}, 0, 1, true, {K(CPAL::ksRight)}, {}, 0, 0, "-"},
      {"right walks the name to column 14", {{0, 0}}, 0, 13, true, {K(CPAL::ksRight)}, {}, 0, 14, "-"},
      {"right past the name wraps to 0", {{0, 0}}, 0, 14, true, {K(CPAL::ksRight)}, {}, 0, 0, "-"},
      {"left from 0 wraps to the name's end", {{0, 0}}, 0, 0, true, {K(CPAL::ksLeft)}, {}, 0, 14, "-"},
      {"up at entry 0 stays", {}, 0, 0, true, {K(CPAL::ksUp)}, {}, 0, 0, "-"},
      {"down at entry 255 stays", {}, 255, 0, true, {K(CPAL::ksDown)}, {}, 255, 0, "-"},
      {"page down moves by the full height", {}, 10, 0, true, {K(CPAL::ksPageDown)}, {}, 47, 0, "-"},
      {"end goes to 255", {}, 10, 0, true, {K(CPAL::ksEnd)}, {}, 255, 0, "-"},
      {"typing into the name", {{0, 0}}, 0, 2, true, {Ch('B'), Ch('a')}, {}, 0, 4, "Ba"},
      {"typing beyond the name pads with blanks", {{0, 0}}, 0, 5, true, {Ch('x')}, {}, 0, 6, "   x"},
      {"backspace in the first name column does nothing", {{0, 0}}, 0, 2, true, {K(CPAL::ksBackspace)}, {}, 0, 2, "-"},
      {"keys with Ctrl do nothing", {}, 5, 0, true, {K(CPAL::ksDown, CPAL::ModCtrl), {'1', '1', CPAL::ModCtrl}}, {{5, 255}}, 5, 0, "-"},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.What);
    // All cases share one box, so entries, names, cursor and typing mode are set anew; otherwise a
    // case would depend on those before it.
    Entries.fill(255);
    Names.clear();
    for (const auto& [i, v] : c.Start) Entries[size_t(i)] = v;
    Box->ItemIndex = c.Item;
    Box->CursorColumn = c.Column;
    CustomControls::EditInsertMode = c.InsertMode;
    Press(c.Keys);
    for (const auto& [i, v] : c.Want) EXPECT_EQ(Entries[size_t(i)], v) << "entry " << i;
    EXPECT_EQ(Box->ItemIndex, c.WantItem);
    EXPECT_EQ(Box->CursorColumn, c.WantColumn);
    if (std::string(c.WantName0) != "-") EXPECT_EQ(Names[0], c.WantName0);
  }
}

// The steps build on each other. Column 2 is character 0, so 'z' goes to the front and pushes 'M'
// out as the 14th character. The cursor is then on character 1, where 'y' replaces 'A'. Backspace
// removes that 'y' to the left of the cursor, and Delete removes the 'B' under it.
TEST_F(CustomOrderListBoxTest, NamesKeepThirteenCharactersAndEditInPlace) {
  Entries[0] = 0;
  Names[0] = "ABCDEFGHIJKLM";
  Box->CursorColumn = 2;
  CustomControls::EditInsertMode = true;
  Type("z");
  EXPECT_EQ(Names[0], "zABCDEFGHIJKL") << "insert mode cuts to 13";
  CustomControls::EditInsertMode = false;
  Type("y");
  EXPECT_EQ(Names[0], "zyBCDEFGHIJKL") << "overwrite replaces";
  Key(CPAL::ksBackspace);
  EXPECT_EQ(Names[0], "zBCDEFGHIJKL");
  EXPECT_EQ(Box->CursorColumn, 3);
  Key(CPAL::ksDelete);
  EXPECT_EQ(Names[0], "zCDEFGHIJKL");
  // Insert in a name column switches the typing mode instead of inserting an entry.
  Key(CPAL::ksInsert);
  EXPECT_TRUE(CustomControls::EditInsertMode);
  EXPECT_TRUE(Actions.empty());
  // At the last column the cursor stays while typing.
  Box->CursorColumn = 14;
  Type("Q");
  EXPECT_EQ(Box->CursorColumn, 14);
  // The name had 11 characters. Column 14 is character 12, so one blank fills character 11 and 'Q'
  // becomes the 13th.
  EXPECT_EQ(Names[0].size(), 13u);
}

// Each of the three keys must raise exactly one flag and pass the cursor's row. The cursor is in a
// digit column here; in a name column Insert and Delete edit the name instead.
TEST_F(CustomOrderListBoxTest, StructuralKeysReachTheHost) {
  Entries[7] = 3;
  Box->ItemIndex = 7;
  Key(CPAL::ksInsert);
  Key(CPAL::ksDelete);
  Type("r");
  ASSERT_EQ(Actions.size(), 3u);
  EXPECT_TRUE(Actions[0].Insert && !Actions[0].Delete && !Actions[0].Restart);
  EXPECT_TRUE(!Actions[1].Insert && Actions[1].Delete && !Actions[1].Restart);
  EXPECT_TRUE(!Actions[2].Insert && !Actions[2].Delete && Actions[2].Restart);
  for (const TAction& a : Actions) EXPECT_EQ(a.Row, 7);
  Key(CPAL::ksReturn);
  EXPECT_EQ(Enters, 1);

  // Without callbacks only the cursor keys act.
  Box->OnSetOrderPattern = nullptr;
  Box->OnActionOrderPattern = nullptr;
  Type("5");
  Key(CPAL::ksInsert);
  EXPECT_EQ(Entries[7], 3);
  EXPECT_EQ(Actions.size(), 3u);
  Key(CPAL::ksDown);
  EXPECT_EQ(Box->ItemIndex, 8);
}

TEST_F(CustomOrderListBoxTest, MouseSelectsDoubleClicksAndWheels) {
  // With the list scrolled to the top, the n-th visible row is entry n, which the click positions
  // below count on.
  Box->TopIndex = 0;
  DrawList();
  // Row Y + 1 + 4 is entry 4; column X + 4 is the low digit.
  Click(PX(Box->X + 4), PY(Box->Y + 5));
  EXPECT_EQ(Box->ItemIndex, 4);
  EXPECT_EQ(Box->CursorColumn, 1);
  EXPECT_EQ(Enters, 0);
  Click(PX(Box->X + 4), PY(Box->Y + 5));
  EXPECT_EQ(Enters, 1) << "two releases at one place";
  // Releases more than 4 pixels apart start nothing, and the count returns to 0.
  Click(PX(Box->X + 8), PY(Box->Y + 5));
  Click(PX(Box->X + 8) + 6, PY(Box->Y + 5));
  EXPECT_EQ(Enters, 1);
  EXPECT_EQ(Box->ClickCount, 0);
  // The wheel moves the cursor while the control has the focus, also outside it.
  Wheel(PX(70), PY(40), -1);
  EXPECT_EQ(Box->ItemIndex, 5);
}

// Three rows cover the states: entry 0 is both restart entry and cursor row, entry 1 is playing
// and holds the skip marker, and entry 2 still has the end marker from SetUp. The cursor sits on
// the low digit, so the high digit can show the restart colour.
TEST_F(CustomOrderListBoxTest, DrawsEntriesInTheirColours) {
  Entries[0] = 0x12;
  Entries[1] = 254;
  Names[0x12] = "Intro";
  Box->ItemIndex = 0;
  Box->CursorColumn = 1;
  Box->PlayingIndex = 1;
  Box->RestartIndex = 0;
  DrawList();
  const int x = Box->X, y = Box->Y;
  EXPECT_EQ(Text(x, y + 1, 2), "00");
  ExpectCell(x, y + 1, {'0', 0, 2}, "index");
  ExpectCell(x, y + 2, {'0', 3, 2}, "playing index");
  ExpectCell(x + 3, y + 1, {'1', 4, 0}, "restart entry digit");
  ExpectCell(x + 4, y + 1, {'2', 0, 3}, "cursor digit, focused");
  ExpectCell(x + 5, y + 1, {168, 2, 0}, "separator");
  EXPECT_EQ(Text(x + 6, y + 1, 5), "Intro");
  ExpectCell(x + 6, y + 1, {'I', 3, 0});
  EXPECT_EQ(Text(x + 3, y + 2, 2), "++");
  EXPECT_EQ(Text(x + 6, y + 2, 11), "Skip Marker");
  ExpectCell(x + 6, y + 2, {'S', 2, 0});
  EXPECT_EQ(Text(x + 3, y + 3, 2), "--");
  ExpectCell(x + 6, y + 3, {'E', 1, 0}, "end marker");
  // Frame from X + 2 to X + 19; the last entry row is Y + Height - 2.
  EXPECT_EQ(Text(x, y + Box->Height - 2, 2), "22");
  List.FocusedControl = nullptr;
  DrawList();
  ExpectCell(x + 4, y + 1, {'2', 0, 1}, "cursor digit without focus");
}

}  // namespace

}  // namespace customOrderListBoxTestUnit
