/*
 * Draws the instrument rows and turns keys and mouse presses into selection moves, name edits or
 * questions about a slot. EditMode decides what a key acts on: outside it Home, End and Delete
 * work on rows and slots, inside it on the cursor and the text of the selected name. Marking,
 * typing and the clipboard come from the base class, which learns from this class's overrides
 * whether and where the name may change. The create and delete questions run through shared
 * slot-list functions, fed by one table of callbacks.
 */
#include "Internal/Controls/CustomInstrumentListBox.h"

#include <algorithm>

#include "Internal/State/Globals.h"

using CPAL::PKeySym;

namespace {

constexpr uint32_t InstrumentListModAny = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
bool InstrumentListPlain(const PKeySym K) { return (K->Modifiers & InstrumentListModAny) == 0; }
bool InstrumentListShiftAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModShift) && !(K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode));
}
bool InstrumentListCtrlAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModCtrl) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModAltMetaMode));
}

}  // namespace

TCustomInstrumentListBox::TCustomInstrumentListBox(TCustomControlList* List) : TCustomSlotListBox(List) {}

// Leaves CursorPos and the name as they are: Escape resets the cursor itself afterwards, and
// nothing here takes back what was typed.
void TCustomInstrumentListBox::LeaveEditMode() {
  EditMode = false;
  DropMark();
}

void TCustomInstrumentListBox::Draw() {
  if (!Visible) return;
  KeepLeftRight = EditMode;
  DropStaleMark();
  ScrollToSelection();
  ClampCursor();
  DrawFrameAndRows();
  const bool focused = Focused();
  // Height includes the two frame lines, so a Height of 10 shows at most 8 rows.
  for (int32_t r = TopIndex; r < Entries && r - TopIndex < Height - 2; ++r) {
    const int32_t y = Y + 1 + r - TopIndex;
    const bool selected = r == ItemIndex;
    // Rows count from 0 but slots from 1: row 0 asks for the name of slot 1.
    const std::string name = OnGetName ? OnGetName(this, r + 1) : std::string();
    if (EditMode) {
      const uint32_t bg = selected ? (focused ? 14 : 15) : 0;
      Globals::DrawFillChars(X + 4, y, X + Width - 3, y, bg);
      DrawEditedName(r, name, X + Width - 4, bg, focused);
      continue;
    }
    const uint32_t fg = selected && focused ? 0 : 6;
    const uint32_t bg = selected ? (focused ? 3 : 14) : 0;
    Globals::DrawFillChars(X + 4, y, X + Width - 3, y, bg);
    // The field runs from X + 4 to X + Width - 3, which is Width - 6 cells; a longer name is cut
    // so that it cannot overwrite the frame.
    Globals::DrawTextLen(name, std::min(static_cast<int32_t>(name.size()), Width - 6), X + 4, y, fg, bg);
  }
}

bool TCustomInstrumentListBox::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (K->IsMIDI || !K->Pressed) return inherited;
  if (!Focused() && !Forced) return inherited;
  Globals::DoRedraw = true;
  DropStaleMark();
  ClampCursor();
  const uint32_t s = K->Sym;
  const bool plain = InstrumentListPlain(K), shift = InstrumentListShiftAlone(K), ctrl = InstrumentListCtrlAlone(K);
  // Read after ClampCursor, so the old column handed to MoveCursor lies within the name field.
  const int32_t oldCursor = CursorPos;

  if ((s == CPAL::ksUp || s == CPAL::ksDown) && plain) {
    Select(ItemIndex + (s == CPAL::ksUp ? -1 : 1));
    return true;
  }
  if ((s == CPAL::ksPageUp || s == CPAL::ksPageDown) && plain) {
    Select(ItemIndex + (s == CPAL::ksPageUp ? -Height : Height));
    return true;
  }
  if ((s == CPAL::ksHome || s == CPAL::ksEnd) && (plain || (shift && EditMode))) {
    if (!EditMode) {
      Select(s == CPAL::ksHome ? 0 : Entries - 1);
    } else {
      MoveCursor(s == CPAL::ksHome ? 0 : 24, shift, oldCursor);
      Changed();
    }
    return true;
  }
  if ((s == CPAL::ksLeft || s == CPAL::ksRight) && (plain || (shift && EditMode))) {
    MoveCursor(CursorPos + (s == CPAL::ksLeft ? -1 : 1), shift, oldCursor);
    Changed();
    return true;
  }
  // While editing, Return just ends the edit; it takes a second Return to reach OnEnter.
  if ((s == CPAL::ksReturn || s == CPAL::ksKeypadEnter) && plain) {
    if (EditMode) {
      LeaveEditMode();
      return true;
    }
    DropMark();
    Changed();
    if (OnEnter) OnEnter(this);
    return true;
  }
  if (s == CPAL::ksEscape && plain && EditMode) {
    LeaveEditMode();
    CursorPos = 0;
    Changed();
    return true;
  }
  // In edit mode this test fails and Space goes on to TypeKey like other characters.
  if (s == CPAL::ksSpace && plain && !EditMode) {
    EditMode = true;
    CursorPos = 0;
    DropMark();
    return true;
  }
  if (s == CPAL::ksBackspace && plain) {
    if (HasMark() && EditMode) {
      std::string name = Name();
      // The cursor can stand beyond the end of a short name, and so can a mark. Padding makes the
      // text reach the mark before DoBackspace runs: with "Kick" and a MarkStart of 6, two spaces
      // are added.
      if (static_cast<int32_t>(name.size()) < MarkStart) {
        name.resize(static_cast<size_t>(MarkStart), ' ');
        SetName(name);
      }
    }
    DoBackspace();
    Changed();
    return true;
  }
  if (s == CPAL::ksDelete && plain) {
    if (!EditMode) {
      DropMark();
      CustomInstrumentListBox::PopupInstrumentListBoxDestroy(this);
    } else {
      DoDelete();
      Changed();
    }
    return true;
  }
  if (s == CPAL::ksInsert && plain) {
    if (!EditMode) {
      DropMark();
      CustomInstrumentListBox::PopupInstrumentListBoxCreate(this);
    } else {
      CustomControls::ToggleEditInsertMode();
    }
    return true;
  }
  if (EditMode && shift && (s == CPAL::ksDelete || s == CPAL::ksInsert)) {
    if (s == CPAL::ksDelete)
      DoCut();
    else
      DoPaste();
    Changed();
    return true;
  }
  if (EditMode && ctrl && (s == 'c' || s == 'v')) {
    if (s == 'c')
      DoCopy();
    else
      DoPaste();
    Changed();
    return true;
  }
  // Shift alone passes, so capitals still reach TypeKey; Ctrl and Alt combinations not taken above
  // keep the inherited answer.
  if (K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) return inherited;
  bool result = inherited;
  TypeKey(K, result);
  return result;
}

// Turns the pixel position into a name column: with 8-pixel characters and X = 2, MX = 70 is cell
// 8, hence column 2. A press right of the field goes to the last column, one left of it keeps the
// cursor. Button 3 toggles the edit mode wherever it lands, while marking needs both the edit mode
// and a press inside the name.
void TCustomInstrumentListBox::PressAt(int32_t MX, int32_t Button, int32_t OldRow) {
  const int32_t fw = GlobalData::FontWidth;
  bool inName = false;
  if (MX >= (X + 4) * fw && MX < (X + Width - 2) * fw) {
    CursorPos = std::min(ClickedNameColumn(MX / fw - (X + 4)), LastCursorColumn());
    inName = true;
  } else if (MX >= (X + Width - 2) * fw) {
    CursorPos = LastCursorColumn();
  }
  if (Button == 3) {
    EditMode = !EditMode;
    DropMark();
  } else if (inName && EditMode) {
    MarkByMouse(OldRow);
  }
}

namespace CustomInstrumentListBox {

namespace {

// Holds what sets the instrument list's questions apart from those of other slot lists: the
// current box, the word for the item and the three answer callbacks.
const TSlotListQuestions InstrumentListQuestions{CurrentInstrumentListBox, "instrument", PopupInstrumentListCreateProc,
                                                 PopupInstrumentListDestroyProc, PopupInstrumentListDestroyReallyProc};

}  // namespace

void PopupInstrumentListBoxCreate(TCustomInstrumentListBox* Box) { SlotListBoxCreate(InstrumentListQuestions, Box); }
void PopupInstrumentListBoxDestroy(TCustomInstrumentListBox* Box) { SlotListBoxDestroy(InstrumentListQuestions, Box); }
void PopupInstrumentListCreateProc(int32_t Value) { SlotListCreateAnswer(InstrumentListQuestions, Value); }
void PopupInstrumentListDestroyProc(int32_t Value) { SlotListDestroyAnswer(InstrumentListQuestions, Value); }
void PopupInstrumentListDestroyReallyProc(int32_t Value) {
  SlotListDestroyReallyAnswer(InstrumentListQuestions, Value);
}

}  // namespace CustomInstrumentListBox
