/*
 * Implements a list of numbered slots whose names are edited in place, and on top of it the sample
 * list with its Play column. Names are read and written through callbacks that count slots from 1,
 * while ItemIndex counts from 0. Key and mouse handlers first drop a stale mark and clamp the
 * cursor, then edit, and report through Changed. Clearing or deleting a slot goes through shared
 * question functions, which keep the box in Q.Current until the answer arrives.
 */
#include "Internal/Controls/CustomSampleListBox.h"

#include <algorithm>

#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"
#include "Platform/Shell.h"

using CPAL::PKeySym;

namespace {

// Only Shift, Ctrl and Alt or Meta decide whether a key is plain; other modifier bits, such as Num
// Lock, do not matter.
constexpr uint32_t SampleListModAny = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
bool SampleListPlain(const PKeySym K) { return (K->Modifiers & SampleListModAny) == 0; }
bool SampleListShiftAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModShift) && !(K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode));
}
bool SampleListCtrlAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModCtrl) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModAltMetaMode));
}

// Fills S with spaces up to Length and never shortens it. The cursor may stand behind the end of a
// name, and std::string's insert, erase and substr throw if they start beyond the end.
void SampleListPad(std::string& S, int32_t Length) {
  if (Length > 0 && static_cast<int32_t>(S.size()) < Length) S.resize(static_cast<size_t>(Length), ' ');
}

// Characters that type as two letters (Latin-1 umlauts and sharp s).
const char* SampleListExpansion(uint32_t Code) {
  switch (Code) {
    case 196: return "AE";
    case 214: return "OE";
    case 220: return "UE";
    case 223: return "ss";
    case 228: return "ae";
    case 246: return "oe";
    case 252: return "ue";
    // Null tells TypeKey to go on with the single-character path.
    default: return nullptr;
  }
}

}  // namespace

// ---- the shared slot list

TCustomSlotListBox::TCustomSlotListBox(TCustomControlList* List) : TCustomControl(List) {
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = true;
  CursorPos = -1;
}

// The callback takes a non-const box, hence the cast. Without a callback the name is empty.
std::string TCustomSlotListBox::Name() const {
  return OnGetName ? OnGetName(const_cast<TCustomSlotListBox*>(this), ItemIndex + 1) : std::string();
}

void TCustomSlotListBox::SetName(const std::string& NewName) {
  if (OnSetName) OnSetName(this, ItemIndex + 1, NewName);
}

void TCustomSlotListBox::Changed() {
  if (OnChange) OnChange(this);
}

// Scrolls no further than needed to show the selection. The frame takes two rows, so Height 12
// shows 10 slots: with TopIndex 0 and ItemIndex 15, TopIndex ends at 6.
void TCustomSlotListBox::ScrollToSelection() {
  ItemIndex = std::clamp(ItemIndex, 0, Entries - 1);
  while (ItemIndex < TopIndex) --TopIndex;
  while (ItemIndex - TopIndex >= Height - 2) ++TopIndex;
  TopIndex = std::max(TopIndex, 0);
}

// Draws what does not depend on the names: frame, blank inside, slot numbers and play marks. Rows
// below the last slot stay blank.
void TCustomSlotListBox::DrawFrameAndRows() {
  Globals::DrawBox(X + 3, Y, X + Width - 2, Y + Height - 1, bsThickSunken, 2);
  for (int32_t y = Y + 1; y <= Y + Height - 2; ++y)
    for (int32_t x = X + 4; x <= X + Width - 3; ++x) Globals::DrawChar(' ', x, y, 0, 0);
  for (int32_t r = TopIndex; r < Entries && r - TopIndex < Height - 2; ++r) {
    const int32_t y = Y + 1 + r - TopIndex;
    Globals::DrawTextLen(EngineFunctions::Hex2C(static_cast<uint8_t>(r + 1)), 2, X + 1, y, 0, 2);
    // PlayState is indexed by slot number, one above the row index.
    switch (PlayState[static_cast<size_t>(r + 1)]) {
      case psPlayed: Globals::DrawChar(193, X, y, 0, 2); break;
      case psPlaying: Globals::DrawChar(193, X, y, 3, 2); break;
      case psPlayingRow: Globals::DrawChar(195, X, y, 3, 2); break;
      default: break;
    }
  }
}

// Draws a name with blanks up to LastX, so nothing of a longer name remains, then puts the edit
// cursor over the selected row. The row must be in view, as y is counted from TopIndex.
void TCustomSlotListBox::DrawEditedName(int32_t Row, const std::string& RowName, int32_t LastX, uint32_t Bg,
                                        bool IsFocused) {
  const int32_t y = Y + 1 + Row - TopIndex;
  const bool selected = Row == ItemIndex;
  const bool mark = selected && HasMark();
  if (mark) NormaliseMark();
  for (int32_t x = X + 4; x <= LastX; ++x) {
    const int32_t i = x - X - 4;
    const uint8_t ch =
        i < static_cast<int32_t>(RowName.size()) ? static_cast<uint8_t>(RowName[static_cast<size_t>(i)]) : ' ';
    // MarkFirst and MarkLast count from 1 and are both included, while i counts from 0.
    const bool marked = mark && IsFocused && i + 1 >= MarkFirst && i + 1 <= MarkLast;
    Globals::DrawChar(ch, x, y, marked ? 3 : 6, marked ? 8 : Bg);
  }
  // Outside the name there is no edit cursor to draw here.
  if (!selected || !NameEditable()) return;
  // A cursor behind the end of the name stands on a blank.
  const uint8_t ch = CursorPos < static_cast<int32_t>(RowName.size())
                         ? static_cast<uint8_t>(RowName[static_cast<size_t>(CursorPos)])
                         : ' ';
  if (mark && CursorPos + 1 >= MarkFirst && CursorPos + 1 <= MarkLast)
    CustomControls::DrawEditCursorChar(ch, X + 4 + CursorPos, y, 3, 8, 0, 6);
  else
    CustomControls::DrawEditCursorChar(ch, X + 4 + CursorPos, y, 6, Bg, 0, 3);
}

// Returns whether the character was used. Outside the name it goes to OnPlay instead, except for
// key repeats and expanded letters, so a held key does not trigger again and again.
bool TCustomSlotListBox::DoInsert(int32_t Ch, bool Expanded, bool Repeat) {
  if (!NameEditable()) {
    if (Expanded || Repeat || !OnPlay) return false;
    return OnPlay(this, ItemIndex + 1, Ch);
  }
  std::string name = Name();
  // An empty AllowedChars set lets every character through. A character not allowed still counts
  // as used, but leaves the text as it was.
  if (AllowedChars.none() || (Ch >= 0 && Ch < 256 && AllowedChars.test(static_cast<size_t>(Ch)))) {
    // Brings a name that ends before the cursor up to it, so that the insert position exists.
    SampleListPad(name, CursorPos);
    const char c = static_cast<char>(Ch);
    // At the end of the name there is nothing to overwrite, so the character is added even in
    // overwrite mode.
    if ((!CustomControls::EditInsertMode || OverwritesAtCursor()) && CursorPos < static_cast<int32_t>(name.size()))
      name[static_cast<size_t>(CursorPos)] = c;
    else
      name.insert(static_cast<size_t>(CursorPos), 1, c);
    ++CursorPos;
  }
  SetName(name);
  DropMark();
  return true;
}

// Removes the marked part, or the character under the cursor if nothing is marked.
void TCustomSlotListBox::DoDelete() {
  if (!NameEditable()) return;
  std::string name = Name();
  if (HasMark()) {
    NormaliseMark();
    SampleListPad(name, MarkFirst - 1);
    // Turns the 1-based mark into an offset and a length, cut to the name. In "abcdefg" a mark
    // from 3 to 5 gives first 2 and count 3, which leaves "abfg" with the cursor on column 2.
    const int32_t first = std::min(MarkFirst - 1, static_cast<int32_t>(name.size()));
    const int32_t count = std::clamp(MarkLast - MarkFirst + 1, 0, static_cast<int32_t>(name.size()) - first);
    name.erase(static_cast<size_t>(first), static_cast<size_t>(count));
    CursorPos = MarkFirst - 1;
  } else if (CursorPos < static_cast<int32_t>(name.size())) {
    name.erase(static_cast<size_t>(CursorPos), 1);
  }
  SetName(name);
  DropMark();
}

void TCustomSlotListBox::DoBackspace() {
  if (!NameEditable() || CursorPos <= 0) return;
  if (HasMark()) {
    DoDelete();
    return;
  }
  std::string name = Name();
  // With the cursor further right than the name's end there is no character to remove, and only
  // the cursor moves left.
  if (CursorPos <= static_cast<int32_t>(name.size())) name.erase(static_cast<size_t>(CursorPos - 1), 1);
  --CursorPos;
  SetName(name);
  DropMark();
}

// Only a marked part reaches the clipboard; without a mark its contents stay.
void TCustomSlotListBox::DoCopy() {
  if (!ClipboardEditable()) return;
  std::string name = Name();
  if (HasMark()) {
    NormaliseMark();
    // The mark can reach past the end of the name, so the name is padded first and the copied text
    // includes those blanks.
    SampleListPad(name, std::max(MarkStart, MarkEnd) + 1);
    if (Globals::ProgramShell)
      Globals::ProgramShell->ProgramSetClipboardText(
          name.substr(static_cast<size_t>(MarkFirst - 1), static_cast<size_t>(MarkLast - MarkFirst + 1)));
  }
  SetName(name);
}

void TCustomSlotListBox::DoCut() {
  if (!ClipboardEditable()) return;
  if (!HasMark()) {
    DoCopy();
    return;
  }
  // DoCopy leaves the mark in place, so DoDelete removes just the part that was copied.
  DoCopy();
  DoDelete();
}

// The clipboard text replaces the marked part, or goes in at the cursor, which ends up behind the
// inserted text.
void TCustomSlotListBox::DoPaste() {
  if (!ClipboardEditable()) return;
  std::string name = Name();
  SampleListPad(name, CursorPos);
  if (HasMark()) {
    NormaliseMark();
    SampleListPad(name, MarkFirst);
    const int32_t first = std::min(MarkFirst - 1, static_cast<int32_t>(name.size()));
    const int32_t count = std::clamp(MarkLast - MarkFirst + 1, 0, static_cast<int32_t>(name.size()) - first);
    name.erase(static_cast<size_t>(first), static_cast<size_t>(count));
    CursorPos = MarkFirst - 1;
  }
  // The cursor may have moved to the start of the mark, so the name has to reach that column
  // before the insert.
  SampleListPad(name, CursorPos);
  const std::string text = CustomControls::ClipboardTextFor(AllowedChars, -1, false);
  name.insert(static_cast<size_t>(CursorPos), text);
  CursorPos += static_cast<int32_t>(text.size());
  SetName(name);
  DropMark();
}

// To may lie outside the row, as it is clamped. OldCursor is the column before the move; it
// becomes the fixed end of a new mark, and later extending moves shift only MarkEnd.
void TCustomSlotListBox::MoveCursor(int32_t To, bool Extend, int32_t OldCursor) {
  CursorPos = std::clamp(To, 0, LastCursorColumn());
  if (Extend) {
    if (!HasMark()) {
      MarkStart = OldCursor;
      // A mark belongs to one row, which has to be remembered with it.
      MarkRow = ItemIndex;
    }
    MarkEnd = CursorPos;
  } else {
    DropMark();
  }
}

// The index is clamped, so callers can pass a row before the first or behind the last one.
void TCustomSlotListBox::Select(int32_t Index) {
  ItemIndex = std::clamp(Index, 0, Entries - 1);
  DropMark();
  Changed();
}

// Returns true if the key counts as text here, and puts into Result what the key handler should
// return. On false, Result stays as the caller set it.
bool TCustomSlotListBox::TypeKey(PKeySym K, bool& Result) {
  const uint32_t s = K->Sym;
  if (s == CPAL::ksBackslash && SampleListPlain(K)) {
    DoInsert(221, false, K->IsRepeat);
    Changed();
    return Result = true;
  }
  if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9) {
    // Without Num Lock the keypad digits are not text.
    if (!(K->Modifiers & CPAL::kmNum)) return false;
    DoInsert('0' + static_cast<int32_t>(s - CPAL::ksKeypad0), false, K->IsRepeat);
    Changed();
    return Result = true;
  }
  if (s == CPAL::ksKeypadPeriod || s == CPAL::ksKeypadMultiply || s == CPAL::ksKeypadMinus || s == CPAL::ksKeypadPlus ||
      s == CPAL::ksKeypadDivide) {
    const char c = s == CPAL::ksKeypadPeriod     ? '.'
                   : s == CPAL::ksKeypadMultiply ? '*'
                   : s == CPAL::ksKeypadMinus    ? '-'
                   : s == CPAL::ksKeypadPlus     ? '+'
                                                 : '/';
    DoInsert(c, false, K->IsRepeat);
    Changed();
    return Result = true;
  }
  // The second letter follows only if the first was taken. Marking both as expanded keeps an
  // umlaut from playing notes when the cursor is outside the name.
  if (const char* pair = SampleListExpansion(K->Unicode)) {
    if (DoInsert(static_cast<uint8_t>(pair[0]), true, K->IsRepeat))
      DoInsert(static_cast<uint8_t>(pair[1]), true, K->IsRepeat);
    Changed();
    return Result = true;
  }
  // Here Result depends on DoInsert, so a key that OnPlay turns down is reported as unused.
  if (K->Unicode >= 1 && K->Unicode <= 127 && s != CPAL::ksTab && s != CPAL::ksEscape) {
    const bool taken = DoInsert(static_cast<int32_t>(K->Unicode), false, K->IsRepeat);
    if (taken) Changed();
    Result = taken;
    return true;
  }
  return false;
}

// A press without dragging leaves a mark with equal ends, which is dropped. Every second release
// clears the click count, and calls OnEnter if it lies within 4 pixels of the first in both
// directions.
void TCustomSlotListBox::ReleaseClick(int32_t MX, int32_t MY, bool Enters) {
  if (MarkDragging && MarkStart == MarkEnd) DropMark();
  MarkDragging = false;
  ++ClickCount;
  Changed();
  if (ClickCount == 1) {
    ClickX = MX;
    ClickY = MY;
  } else {
    ClickCount = 0;
    if (Enters && std::abs(MX - ClickX) <= 4 && std::abs(MY - ClickY) <= 4 && OnEnter) OnEnter(this);
  }
}

bool TCustomSlotListBox::WheelStep(int32_t Button) {
  if (!Focused()) return false;
  ItemIndex = std::clamp(ItemIndex + (Button == 4 ? 1 : -1), 0, Entries - 1);
  // Clicks before and after a wheel step must not pair up as a double click.
  ClickCount = 0;
  Changed();
  Globals::DoRedraw = true;
  return true;
}

// A click behind the name puts the cursor right after its last character.
int32_t TCustomSlotListBox::ClickedNameColumn(int32_t Column) const {
  return std::min(Column, static_cast<int32_t>(Name().size()));
}

// The first press, or one that changes the row, starts a new mark at the cursor. Further calls
// before the release move only its end.
void TCustomSlotListBox::MarkByMouse(int32_t OldRow) {
  if (!MarkDragging || OldRow != ItemIndex || MarkRow != ItemIndex) {
    MarkRow = ItemIndex;
    MarkStart = MarkEnd = CursorPos;
    MarkDragging = true;
  } else {
    MarkEnd = CursorPos;
  }
}

bool TCustomSlotListBox::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  DropStaleMark();
  ClampCursor();
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  const bool hit = MX >= X * fw && MX < (X + Width) * fw && MY >= Y * fh && MY < (Y + Height) * fh;
  // Tested before the hit check, so the wheel moves the selection of a focused list wherever the
  // pointer is.
  if (Button == 4 || Button == 5) return WheelStep(Button);
  if (!hit) {
    // A press or release elsewhere ends a drag, so the next press starts a new mark.
    if (Button == 1 || Button == -1) {
      DropMark();
      MarkDragging = false;
    }
    return false;
  }
  Globals::DoRedraw = true;
  if (Button == -1) {
    ReleaseClick(MX, MY, DoubleClickEnters());
    return true;
  }
  if (Button == 2) {
    TakeFocus();
    ClickCount = 0;
    return true;
  }
  if (Button == 1 || Button == 3) {
    TakeFocus();
    const int32_t oldRow = ItemIndex;
    // The frame's top and bottom lines do not select. With Y 2, font height 16 and TopIndex 6, a
    // press at MY 100 is text row 6, three below the first slot, and selects index 9.
    if (MY >= (Y + 1) * fh && MY < (Y + Height - 1) * fh)
      ItemIndex = std::clamp(TopIndex + MY / fh - (Y + 1), 0, Entries - 1);
    // ItemIndex may already have changed, so the old row is passed along for MarkByMouse to notice
    // a change of row.
    PressAt(MX, Button, oldRow);
    Changed();
  }
  return true;
}

// ---- the sample list

TCustomSampleListBox::TCustomSampleListBox(TCustomControlList* List) : TCustomSlotListBox(List) {}

// Mark, scroll position and cursor are settled before any row is drawn, because the rows are
// placed by TopIndex and the cursor is drawn at CursorPos.
void TCustomSampleListBox::Draw() {
  if (!Visible) return;
  DropStaleMark();
  ScrollToSelection();
  ClampCursor();
  DrawFrameAndRows();
  const bool focused = Focused();
  for (int32_t r = TopIndex; r < Entries && r - TopIndex < Height - 2; ++r) {
    const int32_t y = Y + 1 + r - TopIndex;
    const bool selected = r == ItemIndex;
    const uint32_t bg = selected ? (focused ? 14 : 15) : 0;
    // The name ends one column before the separator, and "Play" follows it. With X 0 and Width 36,
    // names fill columns 4 to 28, the separator is on 29 and Play on 30 to 33.
    DrawEditedName(r, OnGetName ? OnGetName(this, r + 1) : std::string(), X + Width - 8, bg, focused);
    const bool hasData = OnHasData && OnHasData(this, r + 1);
    Globals::DrawChar(168, X + Width - 7, y, 2, bg);
    if (selected && CursorPos == PlayColumn())
      Globals::DrawTextLen("Play", 4, X + Width - 6, y, 0, hasData ? 3 : 6);
    else
      Globals::DrawTextLen("Play", 4, X + Width - 6, y, hasData ? 6 : 7, bg);
  }
}

bool TCustomSampleListBox::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  // MIDI events and key releases are left to the inherited handler, and so are keys for a list
  // that is neither focused nor forced.
  if (K->IsMIDI || !K->Pressed) return inherited;
  const bool active = Focused() || Forced;
  if (active) Globals::DoRedraw = true;
  else return inherited;
  DropStaleMark();
  ClampCursor();
  const uint32_t s = K->Sym;
  const bool plain = SampleListPlain(K), shift = SampleListShiftAlone(K), ctrl = SampleListCtrlAlone(K);
  // Taken after clamping and before any move, as the anchor for a mark made with Shift.
  const int32_t oldCursor = CursorPos;

  if ((s == CPAL::ksUp || s == CPAL::ksDown) && plain) {
    Select(ItemIndex + (s == CPAL::ksUp ? -1 : 1));
    return true;
  }
  if ((s == CPAL::ksPageUp || s == CPAL::ksPageDown) && plain) {
    Select(ItemIndex + (s == CPAL::ksPageUp ? -Height : Height));
    return true;
  }
  if ((s == CPAL::ksHome || s == CPAL::ksEnd) && (plain || shift)) {
    // On the Play column these keys go to the first or last slot; within the name they go to its
    // ends.
    if (!InNameColumn()) {
      Select(s == CPAL::ksHome ? 0 : Entries - 1);
    } else {
      MoveCursor(s == CPAL::ksHome ? 0 : 24, shift, oldCursor);
      Changed();
    }
    return true;
  }
  if ((s == CPAL::ksLeft || s == CPAL::ksRight) && (plain || shift)) {
    MoveCursor(CursorPos + (s == CPAL::ksLeft ? -1 : 1), shift, oldCursor);
    Changed();
    return true;
  }
  if ((s == CPAL::ksReturn || s == CPAL::ksKeypadEnter) && plain) {
    DropMark();
    Changed();
    if (OnEnter) OnEnter(this);
    return true;
  }
  // Escape leaves the name for the Play column, as the instrument list leaves its name editing:
  // passed on, it opened the main menu, which then took the keys meant for the pages. On the Play
  // column it goes on to the main menu.
  if (s == CPAL::ksEscape && plain && InNameColumn()) {
    MoveCursor(PlayColumn(), false, oldCursor);
    Changed();
    return true;
  }
  if (s == CPAL::ksBackspace && plain) {
    DoBackspace();
    Changed();
    return true;
  }
  if (s == CPAL::ksDelete && plain) {
    // On the Play column Delete concerns the whole slot and asks first; in the name it only
    // removes text. Insert is divided in the same way.
    if (!InNameColumn()) {
      DropMark();
      CustomSampleListBox::PopupSampleListBoxDestroy(this);
    } else {
      DoDelete();
      Changed();
    }
    return true;
  }
  if (s == CPAL::ksDelete && shift) {
    DoCut();
    Changed();
    return true;
  }
  if (s == CPAL::ksInsert && plain) {
    DropMark();
    if (!InNameColumn())
      CustomSampleListBox::PopupSampleListBoxCreate(this);
    else
      CustomControls::ToggleEditInsertMode();
    return true;
  }
  if (s == CPAL::ksInsert && shift) {
    DoPaste();
    Changed();
    return true;
  }
  if ((s == 'c' || s == 'v') && ctrl) {
    if (s == 'c') {
      DoCopy();
    } else {
      DoPaste();
    }
    Changed();
    return true;
  }
  // Remaining Ctrl and Alt combinations are not text and must not end up in the name.
  if (K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) return inherited;
  bool result = inherited;
  TypeKey(K, result);
  return result;
}

// The left button also starts or extends a mark, the right one only moves the cursor. A press on
// the separator between name and Play leaves the cursor where it was.
void TCustomSampleListBox::PressAt(int32_t MX, int32_t Button, int32_t OldRow) {
  const int32_t fw = GlobalData::FontWidth;
  bool inName = false;
  if (MX >= (X + 4) * fw && MX < (X + Width - 7) * fw) {
    CursorPos = ClickedNameColumn(MX / fw - (X + 4));
    inName = true;
  } else if (MX >= (X + Width - 6) * fw && MX < (X + Width - 2) * fw) {
    CursorPos = PlayColumn();
  }
  if (Button == 1 && inName) MarkByMouse(OldRow);
}

// ---- the clear and delete questions

namespace {

// Turns the selected row into its slot number, and fails for a null box or a row out of range.
bool SlotListEntry(const TCustomSlotListBox* Box, int32_t& Nr) {
  if (!Box || Box->ItemIndex < 0 || Box->ItemIndex >= TCustomSlotListBox::Entries) return false;
  Nr = Box->ItemIndex + 1;
  return true;
}

}  // namespace

// An empty slot has nothing to lose, so the answer 1, meaning yes, is given at once without a
// question. Q.Current has to be set before that, because the answer function reads it.
void SlotListBoxCreate(const TSlotListQuestions& Q, TCustomSlotListBox* Box) {
  int32_t nr = 0;
  if (!SlotListEntry(Box, nr)) return;
  Q.Current = Box;
  if (Box->OnIsEmpty && Box->OnIsEmpty(Box, nr))
    Q.CreateProc(1);
  else if (Box->OnCreate)
    DialogRequests::CreateYesNoDialog(std::string("Are you sure to clear this ") + Q.Noun + "?", Q.CreateProc, false);
}

void SlotListBoxDestroy(const TSlotListQuestions& Q, TCustomSlotListBox* Box) {
  int32_t nr = 0;
  if (!SlotListEntry(Box, nr)) return;
  Q.Current = Box;
  // There is nothing to delete in an empty slot, so no question appears.
  if (Box->OnIsEmpty && Box->OnIsEmpty(Box, nr)) return;
  if (Box->OnDestroy)
    DialogRequests::CreateYesNoDialog(std::string("Are you sure to delete this ") + Q.Noun + "?", Q.DestroyProc,
                                      false);
}

// The slot number is taken from the box again when the answer comes, so the row selected then is
// the one cleared. The box must still exist at that time.
void SlotListCreateAnswer(const TSlotListQuestions& Q, int32_t Value) {
  TCustomSlotListBox* box = Q.Current;
  int32_t nr = 0;
  if (Value != 1 || !SlotListEntry(box, nr)) return;
  if (box->OnCreate) box->OnCreate(box, nr);
  if (box->OnChange) box->OnChange(box);
  Globals::DoRedraw = true;
}

// A first yes only leads to the second question; the deletion waits for
// SlotListDestroyReallyAnswer.
void SlotListDestroyAnswer(const TSlotListQuestions& Q, int32_t Value) {
  if (Value != 1) return;
  DialogRequests::CreateYesNoDialog(std::string("Do you REALLY want to delete this ") + Q.Noun + "?",
                                    Q.DestroyReallyProc, true);
}

void SlotListDestroyReallyAnswer(const TSlotListQuestions& Q, int32_t Value) {
  TCustomSlotListBox* box = Q.Current;
  int32_t nr = 0;
  if (Value != 1 || !SlotListEntry(box, nr)) return;
  // OnChange comes after OnDestroy, so its receiver sees the slot already deleted.
  if (box->OnDestroy) box->OnDestroy(box, nr);
  if (box->OnChange) box->OnChange(box);
  Globals::DoRedraw = true;
}

namespace CustomSampleListBox {

namespace {

// Binds the shared questions to the sample list: its current box, the noun for the texts and the
// three answer functions.
const TSlotListQuestions SampleListQuestions{CurrentSampleListBox, "sample", PopupSampleListCreateProc,
                                             PopupSampleListDestroyProc, PopupSampleListDestroyReallyProc};

}  // namespace

// The dialogs pass back only the answer value, so these functions supply the question set that
// belongs to samples.
void PopupSampleListBoxCreate(TCustomSampleListBox* Box) { SlotListBoxCreate(SampleListQuestions, Box); }
void PopupSampleListBoxDestroy(TCustomSampleListBox* Box) { SlotListBoxDestroy(SampleListQuestions, Box); }
void PopupSampleListCreateProc(int32_t Value) { SlotListCreateAnswer(SampleListQuestions, Value); }
void PopupSampleListDestroyProc(int32_t Value) { SlotListDestroyAnswer(SampleListQuestions, Value); }
void PopupSampleListDestroyReallyProc(int32_t Value) { SlotListDestroyReallyAnswer(SampleListQuestions, Value); }

}  // namespace CustomSampleListBox
