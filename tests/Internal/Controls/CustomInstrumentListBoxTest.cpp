// The instrument list control: its edit mode (Space, Return, Escape, right click), typed keys
// previewing outside it, the last column overwritten even in insert mode, the clear and delete
// questions with the instrument's words, and the double click that enters only outside editing.

#include <gtest/gtest.h>

#include <map>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomInstrumentListBox.h"
#include "EditorHarness.h"
#include "Internal/State/Globals.h"

// Own scope: the test executables compile their files in batches.
namespace CustomInstrumentListBoxTestUnit {

namespace {

// Runs the instrument list against a map of names instead of real instruments. The callbacks read,
// write and erase Names and record what was played or destroyed, so a test checks the control by
// its effect on that map. ItemIndex counts rows from 0 while the callbacks receive numbers from 1,
// so row 2 is instrument 3. Questions land in Dialogs.Requests and go no further until the test
// calls their Proc. The insert mode is a global, saved in SetUp and put back in TearDown.
class CustomInstrumentListBoxTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Box = new TCustomInstrumentListBox(&List);
    Box->X = 1, Box->Y = 12, Box->Width = 31, Box->Height = 37;
    // The map's operator[] creates a missing entry as an empty string, so an instrument never
    // named reads as empty instead of failing.
    Box->OnGetName = [this](TCustomControl*, int32_t Nr) { return Names[Nr]; };
    Box->OnSetName = [this](TCustomControl*, int32_t Nr, const std::string& Name) { Names[Nr] = Name; };
    Box->OnIsEmpty = [this](TCustomControl*, int32_t Nr) { return Names[Nr].empty(); };
    Box->OnCreate = [this](TCustomControl*, int32_t Nr) {
      Names[Nr].clear();
      return true;
    };
    Box->OnDestroy = [this](TCustomControl*, int32_t Nr) {
      // Erasing the entry makes the number read as empty again on the next access.
      Names.erase(Nr);
      Destroyed.push_back(Nr);
      return true;
    };
    Box->OnPlay = [this](TCustomControl*, int32_t Nr, int32_t Key) {
      Played.emplace_back(Nr, Key);
      return true;
    };
    Box->OnEnter = [this](TCustomControl*) { ++Enters; };
    List.FocusedControl = Box;
    SavedInsert = CustomControls::EditInsertMode;
    // Set explicitly because the tests rely on insert mode being on when they start, and one of
    // them switches it off.
    CustomControls::EditInsertMode = true;
  }
  void TearDown() override {
    CustomControls::EditInsertMode = SavedInsert;
    EditorHarness::TearDown();
  }
  bool Key(uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = Sym;
    k.Unicode = Unicode;
    k.Modifiers = Mods;
    return Box->HandleKey(&k, false);
  }
  // Sym gets the lower-case letter and Unicode the letter as typed, so 'P' arrives as key p with
  // character P. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  bool Type(char C) { return Key(static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(C))), static_cast<uint8_t>(C)); }

  TCustomControlList List;
  TCustomInstrumentListBox* Box = nullptr;
  std::map<int32_t, std::string> Names;
  std::vector<std::pair<int32_t, int32_t>> Played;
  std::vector<int32_t> Destroyed;
  int32_t Enters = 0;
  bool SavedInsert = true;
};

TEST_F(CustomInstrumentListBoxTest, SpaceEditsEscapeLeavesAndKeysOutsideEditingPreview) {
  Box->ItemIndex = 2;
  EXPECT_TRUE(Type('q'));
  // Row 2 previews as instrument 3, with the key code itself as the key.
  EXPECT_EQ(Played, (std::vector<std::pair<int32_t, int32_t>>{{3, 'q'}}));
  EXPECT_EQ(Names[3], "") << "typing outside editing names nothing";

  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_TRUE(Box->EditMode);
  EXPECT_TRUE(Type('P'));
  EXPECT_TRUE(Type('a'));
  // The first Space started editing; this one is a character of the name.
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_TRUE(Type('d'));
  EXPECT_EQ(Names[3], "Pa d");
  // The letters typed while editing did not preview: the one entry is the q from before.
  EXPECT_EQ(Played.size(), 1u);
  EXPECT_TRUE(Key(CPAL::ksEscape));
  EXPECT_FALSE(Box->EditMode);
  EXPECT_EQ(Box->CursorPos, 0);

  // Return leaves editing without entering; outside editing it calls OnEnter.
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_TRUE(Key(CPAL::ksReturn));
  EXPECT_FALSE(Box->EditMode);
  // The first Return is used up by leaving the edit mode; the second one, outside it, enters.
  EXPECT_EQ(Enters, 0);
  EXPECT_TRUE(Key(CPAL::ksReturn));
  EXPECT_EQ(Enters, 1);
}

TEST_F(CustomInstrumentListBoxTest, TheLastColumnOverwritesEvenInInsertMode) {
  Names[1] = std::string(24, 'x');
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  // Width 31 minus 7 makes 24 the last column, so a name that fills the row has 25 characters.
  Box->CursorPos = Box->Width - 7;
  EXPECT_TRUE(Type('y'));
  EXPECT_EQ(Names[1], std::string(24, 'x') + "y") << "column 24 lies past this name: the letter is appended";
  Names[1] = std::string(25, 'x');
  Box->CursorPos = Box->Width - 7;
  EXPECT_TRUE(Type('y'));
  // Column 24 now holds a character, which is replaced, and the length stays 25.
  EXPECT_EQ(Names[1], std::string(24, 'x') + "y");
  Box->CursorPos = 3;
  EXPECT_TRUE(Type('z'));
  // In column 3 the letter is inserted and the rest pushed right, 25 + 1 = 26, so the name may
  // grow past the last column.
  EXPECT_EQ(Names[1].size(), 26u) << "elsewhere insert mode inserts";
}

TEST_F(CustomInstrumentListBoxTest, InsertAndDeleteOutsideEditingAskAboutTheSlot) {
  // Row 4 is instrument 5, the entry used from here on.
  Box->ItemIndex = 4;
  EXPECT_TRUE(Key(CPAL::ksInsert));
  EXPECT_TRUE(Dialogs.Requests.empty()) << "an empty slot is cleared without a question";
  EXPECT_TRUE(Key(CPAL::ksDelete));
  EXPECT_TRUE(Dialogs.Requests.empty()) << "an empty slot is not deleted";
  Names[5] = "Kick";
  EXPECT_TRUE(Key(CPAL::ksInsert));
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Are you sure to clear this instrument?");
  // 1 is the answer that confirms. Up to this call the name is untouched.
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Names[5], "");
  Names[5] = "Kick";
  EXPECT_TRUE(Key(CPAL::ksDelete));
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(Dialogs.Requests[1].Text, "Are you sure to delete this instrument?");
  Dialogs.Requests[1].Proc(1);
  // Confirming the first question only raises the second; nothing is destroyed before that one is
  // confirmed too.
  ASSERT_EQ(Dialogs.Requests.size(), 3u);
  EXPECT_EQ(Dialogs.Requests[2].Text, "Do you REALLY want to delete this instrument?");
  EXPECT_TRUE(Destroyed.empty());
  Dialogs.Requests[2].Proc(1);
  EXPECT_EQ(Destroyed, (std::vector<int32_t>{5}));

  // Inside editing, Delete deletes a character and Insert switches the insert mode.
  Names[5] = "Snare";
  EXPECT_TRUE(Key(CPAL::ksSpace, ' '));
  EXPECT_TRUE(Key(CPAL::ksDelete));
  // The cursor is at 0 when editing starts, so the S goes.
  EXPECT_EQ(Names[5], "nare");
  EXPECT_TRUE(Key(CPAL::ksInsert));
  EXPECT_FALSE(CustomControls::EditInsertMode);
  // Still three requests: while editing, neither Delete nor Insert asks anything.
  EXPECT_EQ(Dialogs.Requests.size(), 3u);
}

TEST_F(CustomInstrumentListBoxTest, ARightClickTogglesEditingAndDoubleClicksEnterOnlyOutsideIt) {
  Names[3] = "Kick";  // the clicks fall on its third letter
  // The name's text starts at cell X + 4, so cell X + 6 is column 2. Below one border row, cell Y
  // + 3 is the third row, index 2, which is instrument 3.
  const int32_t x = (Box->X + 6) * 8 + 2, y = (Box->Y + 3) * 8 + 2;
  Box->HandleMouse(x, y, 1);
  Box->HandleMouse(x, y, -1);
  // The second click is 2 pixels to the side and still counts as the same spot.
  Box->HandleMouse(x + 2, y, 1);
  Box->HandleMouse(x + 2, y, -1);
  EXPECT_EQ(Box->ItemIndex, 2);
  EXPECT_EQ(Enters, 1);
  Box->HandleMouse(x, y, 3);
  EXPECT_TRUE(Box->EditMode);
  // The right press also places the cursor, on the column clicked.
  EXPECT_EQ(Box->CursorPos, 2);
  Box->HandleMouse(x, y, -3);
  Box->HandleMouse(x, y, 1);
  Box->HandleMouse(x, y, -1);
  Box->HandleMouse(x, y, 1);
  Box->HandleMouse(x, y, -1);
  EXPECT_EQ(Enters, 1) << "no double click while editing";
  Box->HandleMouse(x, y, 3);
  EXPECT_FALSE(Box->EditMode);
}

// A click past the end of a name puts the cursor right after it (the click pads nothing); within
// the name, on the column clicked.
TEST_F(CustomInstrumentListBoxTest, AClickPastANamesEndPutsTheCursorAfterIt) {
  Names[3] = "Kick";
  const int32_t y = (Box->Y + 3) * 8 + 2;
  Box->HandleMouse((Box->X + 5) * 8 + 2, y, 3);  // a right click edits the name
  Box->HandleMouse((Box->X + 5) * 8 + 2, y, -3);
  ASSERT_TRUE(Box->EditMode);
  // Pairs of clicked column and expected cursor: inside the name, directly behind its four
  // letters, and far past them, where the cursor is held at 4.
  for (const auto& [column, cursor] : {std::pair{1, 1}, std::pair{4, 4}, std::pair{12, 4}}) {
    Box->HandleMouse((Box->X + 4 + column) * 8 + 2, y, 1);
    Box->HandleMouse((Box->X + 4 + column) * 8 + 2, y, -1);
    EXPECT_EQ(Box->CursorPos, cursor) << column;
  }
  // No blanks were added to reach column 12.
  EXPECT_EQ(Names[3], "Kick");
}

}  // namespace

}  // namespace CustomInstrumentListBoxTestUnit
