/*
 * Turns X11 key events into key records through ProcessX11Key and checks the symbol, character,
 * scan code and modifiers that reach the handler. The symbol comes from the keysym, or from the
 * key's position where the keysym has no row. The modifier state is first brought into line with
 * the event's State and then follows the same rules as for other key records, so sequences of
 * events depend on their order. Two tests without the fixture check the lookup tables themselves.
 */
#include "System/CPALX11.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "KeyRecorder.h"

// Own scope: the test executables compile their files in batches.
namespace cPALX11TestUnit {

namespace {

using namespace CPAL;

// X keycodes of a PC keyboard are the Linux input key codes + 8.
constexpr uint32_t X(uint32_t LinuxKey) { return LinuxKey + 8; }
// The masks X uses in an event's State. They don't tell left from right, while the key layer's own
// modifier bits do.
constexpr uint32_t Shift = X11ShiftMask, Lock = X11LockMask, Control = X11ControlMask, Mod1 = 1u << 3;

using CPALX11Test = TKeyRecorder;

// Each row is an event on its own. The keysym picks the symbol while the character passes through
// separately, so 0x41 gives symbol 97 with the character 'A'. A key without a symbol is still
// delivered with symbol 0, and its release is KeyUpFlag alone. Releases carry no character even if
// the event has one.
TEST_F(CPALX11Test, KeyEventsBecomeKeyRecords) {
  struct Row {
    const char* What;
    // Filled in the order keysym, keycode, State, pressed, repeat, character. The scan code is the
    // keycode less 8, so 38 gives 30; a keycode below 8 gives 0 instead of wrapping round.
    TX11KeyEvent Event;
    uint32_t Sym, Unicode, ScanCode;
  };
  // Symbols and scan codes as the key table of the system gives them for the same physical keys.
  const Row rows[] = {
      {"a", {0x61, X(30), 0, true, false, 'a'}, 97, 'a', 30},
      {"A (shifted keysym)", {0x41, X(30), 0, true, false, 'A'}, 97, 'A', 30},
      {"z", {0x7A, X(44), 0, true, false, 'z'}, 122, 'z', 44},
      {"1", {0x31, X(2), 0, true, false, '1'}, 49, '1', 2},
      {"0", {0x30, X(11), 0, true, false, '0'}, 48, '0', 11},
      {"minus", {0x2D, X(12), 0, true, false, '-'}, 45, '-', 12},
      {"equal", {0x3D, X(13), 0, true, false, '='}, 61, '=', 13},
      {"grave", {0x60, X(41), 0, true, false, '`'}, 96, '`', 41},
      {"bracketleft", {0x5B, X(26), 0, true, false, '['}, 91, '[', 26},
      {"backslash", {0x5C, X(43), 0, true, false, '\\'}, 92, '\\', 43},
      {"less (ISO key)", {0x3C, X(86), 0, true, false, '<'}, 60, '<', 86},
      {"Return", {0xFF0D, X(28), 0, true, false, 13}, 13, 13, 28},
      {"BackSpace", {0xFF08, X(14), 0, true, false, 8}, 8, 8, 14},
      {"Delete", {0xFFFF, X(111), 0, true, false, 127}, 127, 127, 111},
      {"Escape", {0xFF1B, X(1), 0, true, false, 27}, 27, 27, 1},
      {"Up", {0xFF52, X(103), 0, true, false, 0}, 273, 0, 103},
      {"Page_Down", {0xFF56, X(109), 0, true, false, 0}, 281, 0, 109},
      {"Insert", {0xFF63, X(110), 0, true, false, 0}, 277, 0, 110},
      {"F1", {0xFFBE, X(59), 0, true, false, 0}, 282, 0, 59},
      {"F12", {0xFFC9, X(88), 0, true, false, 0}, 293, 0, 88},
      {"F15", {0xFFCC, X(185), 0, true, false, 0}, 296, 0, 185},
      {"F16: no symbol, scan code kept", {0xFFCD, X(186), 0, true, false, 0}, 0, 0, 186},
      {"KP_7", {0xFFB7, X(71), 0, true, false, '7'}, 263, '7', 71},
      {"KP_Home (keypad 7, Num Lock off)", {0xFF95, X(71), 0, true, false, 0}, 263, 0, 71},
      {"KP_Delete", {0xFF9F, X(83), 0, true, false, 0}, 266, 0, 83},
      {"KP_Enter", {0xFF8D, X(96), 0, true, false, 13}, 271, 13, 96},
      {"KP_Divide", {0xFFAF, X(98), 0, true, false, '/'}, 267, '/', 98},
      {"Control_R", {0xFFE4, X(97), 0, true, false, 0}, 305, 0, 97},
      {"Super_L", {0xFFEB, X(125), 0, true, false, 0}, 310, 0, 125},
      {"ISO_Level3_Shift", {0xFE03, X(100), 0, true, false, 0}, 307, 0, 100},
      {"Print: no row", {0xFF61, X(99), 0, true, false, 0}, 0, 0, 99},
      // Keysyms without a row: the symbol of the key at that position on a US keyboard.
      {"ampersand (French 1 key)", {0x26, X(2), 0, true, false, '&'}, 49, '&', 2},
      {"eacute (French 2 key)", {0xE9, X(3), 0, true, false, 0xE9}, 50, 0xE9, 3},
      {"Cyrillic_ef (Russian A key)", {0x6C6, X(30), 0, true, false, 0x444}, 97, 0x444, 30},
      {"dead_circumflex (German key right of P)", {0xFE52, X(26), 0, true, false, 0}, 91, 0, 26},
      {"Cyrillic_ef released", {0x6C6, X(30), 0, false, false, 0}, 97 | KeyUpFlag, 0, 30},
      {"a released", {0x61, X(30), 0, false, false, 'a'}, 97 | KeyUpFlag, 0, 30},
      {"Print released", {0xFF61, X(99), 0, false, false, 0}, KeyUpFlag, 0, 99},
      {"keycode below 8", {0x61, 3, 0, true, false, 'a'}, 97, 'a', 0},
  };
  for (const Row& row : rows) {
    Delivered.clear();
    // Rows such as Control_R press a modifier and never release it, so its bit would otherwise run
    // on into the next row.
    ModState = 0;
    EXPECT_TRUE(ProcessX11Key(row.Event)) << row.What;
    ASSERT_EQ(Delivered.size(), 1u) << row.What;
    const TKeySym& key = Delivered[0];
    EXPECT_EQ(key.Sym, row.Sym) << row.What;
    EXPECT_EQ(key.Unicode, row.Unicode) << row.What;
    EXPECT_EQ(key.ScanCode, row.ScanCode) << row.What;
    EXPECT_EQ(key.Pressed, row.Event.Pressed) << row.What;
    EXPECT_FALSE(key.IsMIDI);
    EXPECT_EQ(key.MIDIStatus, 0);
  }
}

TEST_F(CPALX11Test, ShiftDownAUpA) {
  // X reports in State the modifiers held just before the event.
  const TX11KeyEvent events[] = {
      {0xFFE1, X(42), 0, true, false, 0},     // Shift_L down
      {0x61, X(30), Shift, true, false, 'A'},  // a
      {0x61, X(30), Shift, true, true, 'A'},   // a, auto-repeat
      {0x61, X(30), Shift, false, false, 0},
      {0xFFE1, X(42), Shift, false, false, 0}, // Shift_L up
      {0x61, X(30), 0, true, false, 'a'},      // a
  };
  for (const TX11KeyEvent& event : events) EXPECT_TRUE(ProcessX11Key(event));
  ASSERT_EQ(Delivered.size(), 6u);
  // Shift's own press has 0 because it carries the state from before it. Its release has 0 as
  // well, although the event's State still reports Shift, because a release carries the state
  // after it.
  const uint32_t expectedModifiers[] = {0, kmLeftShift, kmLeftShift, kmLeftShift, 0, 0};
  const uint32_t expectedSym[] = {304, 97, 97, 97 | KeyUpFlag, 304 | KeyUpFlag, 97};
  for (size_t i = 0; i < Delivered.size(); ++i) {
    EXPECT_EQ(Delivered[i].Modifiers, expectedModifiers[i]) << i;
    EXPECT_EQ(Delivered[i].Sym, expectedSym[i]) << i;
  }
  // An auto-repeat is delivered as a further press with the same symbol, told apart only by this
  // flag.
  EXPECT_TRUE(Delivered[2].IsRepeat);
  EXPECT_EQ(Delivered[1].Unicode, uint32_t('A'));
  EXPECT_EQ(Delivered[5].Unicode, uint32_t('a'));
  EXPECT_EQ(ModState, 0u);
}

// Here Caps Lock is 0x2000, the left Ctrl 0x0040 and the left Alt 0x0100, so X with all three
// active carries 0x2140. The State of the second Caps Lock press still has Lock set, and the
// toggle has to come out as off all the same.
TEST_F(CPALX11Test, CapsLockAndCombinations) {
  const TX11KeyEvent events[] = {
      {0xFFE5, X(58), 0, true, false, 0},          // Caps_Lock on
      {0xFFE5, X(58), Lock, false, false, 0},      // its release: dropped
      {0xFFE3, X(29), Lock, true, false, 0},       // Control_L
      {0x63, X(46), Lock | Control, true, false, 3},  // Ctrl+C
      {0xFFE9, X(56), Lock | Control, true, false, 0},  // Alt_L
      {0x78, X(45), Lock | Control | Mod1, true, false, 0},
      {0xFFE9, X(56), Lock | Control | Mod1, false, false, 0},
      {0xFFE3, X(29), Lock | Control, false, false, 0},
      {0xFFE5, X(58), Lock, true, false, 0},       // Caps_Lock off: delivered as a release
      {0xFFE5, X(58), 0, false, false, 0},         // dropped
  };
  std::vector<bool> results;
  for (const TX11KeyEvent& event : events) results.push_back(ProcessX11Key(event));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(results, (std::vector<bool>{true, false, true, true, true, true, true, true, true, false}));
  ASSERT_EQ(Delivered.size(), 8u);
  // Eight entries for ten events, as the two Caps Lock releases leave no record. From the second
  // entry on, the index is one behind the event's: Delivered[2] is Ctrl+C, events[3].
  const uint32_t expectedModifiers[] = {0x2000, 0x2000, 0x2040, 0x2040, 0x2140, 0x2040, 0x2000, 0x0000};
  for (size_t i = 0; i < Delivered.size(); ++i) EXPECT_EQ(Delivered[i].Modifiers, expectedModifiers[i]) << i;
  EXPECT_EQ(Delivered[2].Sym, 99u);
  EXPECT_EQ(Delivered[2].Unicode, 3u);
  EXPECT_FALSE(Delivered[7].Pressed);
  EXPECT_EQ(Delivered[7].Sym, ksCapsLock | KeyUpFlag);
  EXPECT_EQ(ModState, 0u);
}

TEST_F(CPALX11Test, MissedTransitionsAreCorrectedFromTheEventState) {
  // Shift and Ctrl released and Caps Lock switched on while another window had the keyboard.
  ModState = kmLeftShift | kmRightCtrl | kmLeftAlt;
  ProcessX11Key({0x61, X(30), Lock, true, false, 'A'});
  ASSERT_EQ(Delivered.size(), 1u);
  // Shift and Ctrl go because State lacks them, and Caps Lock comes in. The left Alt stays
  // although Mod1 is not set either: Alt is not corrected from State.
  EXPECT_EQ(Delivered[0].Modifiers, uint32_t(kmLeftAlt | kmCaps));
  // Shift held down while away: the next key sees it.
  ModState = 0;
  ProcessX11Key({0x61, X(30), Shift, true, false, 'A'});
  // State only says that some Shift is down, so the left one is assumed.
  EXPECT_EQ(Delivered[1].Modifiers, uint32_t(kmLeftShift));
  // The right Shift held here stays the right one.
  ModState = kmRightShift;
  ProcessX11Key({0x61, X(30), Shift, true, false, 'A'});
  // A Shift of either side already satisfies the mask, so no left Shift is added beside the right
  // one.
  EXPECT_EQ(Delivered[2].Modifiers, uint32_t(kmRightShift));
}

TEST(CPALX11TableTest, EveryKeysymHasOneRowAndCharactersAreTheirOwnSymbols) {
  std::set<uint32_t> keysyms;
  for (const TX11KeyRow& row : X11KeyTable) {
    // insert reports false for a keysym seen before, so no key can have two rows that disagree.
    EXPECT_TRUE(keysyms.insert(row.KeySym).second) << std::hex << row.KeySym;
    // Symbol 0 stands for "no symbol", so a row giving it would look like a missing row.
    EXPECT_NE(row.Sym, 0u);
    // Printable keysyms are the characters themselves, and so are the symbols of those keys.
    if (row.KeySym < 0x80) {
      EXPECT_EQ(row.Sym, row.KeySym) << std::hex << row.KeySym;
    }
    EXPECT_FALSE(row.KeySym >= 0x41 && row.KeySym <= 0x5A) << "capitals are folded, not listed";
  }
  for (uint32_t letter = 'a'; letter <= 'z'; ++letter) EXPECT_EQ(X11KeySymToSym(letter), letter);
  for (uint32_t digit = '0'; digit <= '9'; ++digit) EXPECT_EQ(X11KeySymToSym(digit), digit);
  // The function keys run without a gap on both sides: F1 is 0xFFBE and 282, and F15, at f = 14,
  // is 0xFFCC and 296.
  for (uint32_t f = 0; f < 15; ++f) EXPECT_EQ(X11KeySymToSym(0xFFBE + f), 282 + f);
  // The keypad digits do too, from 0xFFB0 and 256 on; KP_7 is 0xFFB7 and 263.
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(X11KeySymToSym(0xFFB0 + k), 256 + k);
}

TEST(CPALX11TableTest, PositionsNameEachCharacterKeyOnce) {
  std::set<uint32_t> scanCodes, symbols;
  for (const TX11PositionRow& row : X11PositionTable) {
    EXPECT_TRUE(scanCodes.insert(row.ScanCode).second) << row.ScanCode;
    EXPECT_TRUE(symbols.insert(row.Sym).second) << row.Sym;
    // Every character key's symbol is also what its US keysym gives.
    EXPECT_EQ(X11KeySymToSym(row.Sym), row.Sym) << row.Sym;
  }
  // 48 in all: the letters, the digits and twelve punctuation keys. A lost row would leave its key
  // without a symbol on layouts whose keysyms are not in the keysym table.
  EXPECT_EQ(symbols.size(), 26u + 10u + 12u);
  EXPECT_EQ(X11PositionToSym(1), 0u);  // Escape is no character key
}

}  // namespace

}  // namespace cPALX11TestUnit
