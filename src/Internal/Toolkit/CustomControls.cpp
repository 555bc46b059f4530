/*
 * Implements the controls of a character-cell screen and the list that owns them. The list
 * receives keys and mouse events, uses navigation keys to move FocusedControl unless the focused
 * control keeps them, and offers what is left to the focused control first and then to the others
 * until one answers true. A control changes its own fields, calls OnChange or OnEnter and sets
 * Globals::DoRedraw; Draw later paints from those fields. Positions and sizes count cells while
 * the mouse reports pixels, so hit tests convert through the font size. The edit field and the
 * memo share the text helpers, the marks and the global insert mode.
 */
#include "Internal/Toolkit/CustomControls.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "Internal/State/Globals.h"
#include "KavoUtils/KavoUtils.h"
#include "Platform/Shell.h"

using CPAL::PKeySym;

namespace {

int32_t FW() { return GlobalData::FontWidth; }
int32_t FH() { return GlobalData::FontHeight; }

// Num Lock is not among these, so a key still counts as plain with it on; the keypad digits test
// kmNum separately.
constexpr uint32_t ModAny = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;

bool Plain(const PKeySym K) { return (K->Modifiers & ModAny) == 0; }
// The other two modifiers must be up, so Ctrl+Shift matches neither ShiftAlone nor CtrlAlone.
bool ShiftAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModShift) && !(K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode));
}
bool CtrlAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModCtrl) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModAltMetaMode));
}
bool AltAlone(const PKeySym K) {
  return (K->Modifiers & CPAL::ModAltMetaMode) && !(K->Modifiers & (CPAL::ModShift | CPAL::ModCtrl));
}
bool IsConfirm(uint32_t Sym) { return Sym == CPAL::ksReturn || Sym == CPAL::ksSpace || Sym == CPAL::ksKeypadEnter; }

void Call(const TCustomControlProc& P, TCustomControl* C) {
  if (P) P(C);
}

int32_t Length(const TCustomControl& C) { return int32_t(C.Text.size()); }

// The first visible index moves just far enough to show Pos in a view of Size cells.
void Follow(int32_t Pos, int32_t Size, int32_t& Scroll) {
  if (Pos < Scroll) Scroll = Pos;
  // Puts Pos into the last visible cell: Pos 12 in a view of 10 cells scrolled to 0 gives Scroll
  // 3, which shows 3 to 12. A Size below 1 is treated as one cell.
  if (Pos - Scroll >= std::max(Size, 1)) Scroll = Pos - std::max(Size, 1) + 1;
  if (Scroll < 0) Scroll = 0;
}

// ---- text editing shared by the edit field and the memo

void ClearMark(TCustomControl& C) { C.MarkStart = C.MarkEnd = -1; }
// Marks are 0-based and include both ends, so equal values mark one character; -1 in either means
// there is no selection.
bool HasMark(const TCustomControl& C) { return C.MarkStart >= 0 && C.MarkEnd >= 0; }
// Takes the smaller and larger end because a selection extended to the left has MarkStart above
// MarkEnd until CorrectMark swaps them.
bool IsMarked(const TCustomControl& C, int32_t Index) {
  return HasMark(C) && Index >= std::min(C.MarkStart, C.MarkEnd) && Index <= std::max(C.MarkStart, C.MarkEnd);
}

// The selected characters, clamped to the text (a selection may outlast a shorter text).
std::pair<int32_t, int32_t> MarkRange(TCustomControl& C) {
  // CorrectMark orders the caller's marks as a side effect and yields 1-based MarkFirst and
  // MarkLast, hence the - 1 below. Marks 5 and 2 in a text of four characters become 2 to 5, are
  // clamped to 2 to 3 and give {2, 2}.
  C.CorrectMark();
  const int32_t first = std::clamp(C.MarkFirst - 1, 0, Length(C));
  // An empty text gives last = -1 and so a count of 0, which keeps the erase and substr of the
  // callers within the string.
  const int32_t last = std::clamp(C.MarkLast - 1, -1, Length(C) - 1);
  return {first, std::max(last - first + 1, 0)};
}

// Leaves the marks set and reports nothing: callers clear the marks and call OnChange themselves.
// The cursor goes to MarkStart, which MarkRange has just made the lower end.
void DeleteMark(TCustomControl& C) {
  const auto [from, count] = MarkRange(C);
  C.Text.erase(size_t(from), size_t(count));
  C.CursorPos = std::clamp(C.MarkStart, 0, Length(C));
}

void CopyMark(TCustomControl& C) {
  const auto [from, count] = MarkRange(C);
  if (Globals::ProgramShell) Globals::ProgramShell->ProgramSetClipboardText(C.Text.substr(size_t(from), size_t(count)));
}

// Position Length is valid and means behind the last character. Owners can assign a shorter Text
// at any time, and string insert and erase throw on a position past the end, so edits clamp first.
void ClampCursor(TCustomControl& C) { C.CursorPos = std::clamp(C.CursorPos, 0, Length(C)); }

// Cuts at the end of the text, not at the cursor: typing X before a full "ABCD" with MaxLength 4
// leaves "XABC". The cursor is not adjusted here.
void CutToMaxLength(TCustomControl& C) {
  if (C.MaxLength > 0 && Length(C) > C.MaxLength) C.Text.resize(size_t(C.MaxLength));
}

// Shift variants: the anchor stays where the selection began, the moving end follows the cursor.
template <class F>
void Extend(TCustomControl& C, F Move) {
  // The anchor is read before Move runs, so it is the place the cursor is leaving; later Shift
  // moves find it set and change just MarkEnd.
  if (C.MarkStart < 0) C.MarkStart = C.CursorPos;
  Move();
  C.MarkEnd = C.CursorPos;
}

// A cursor key: Move places the cursor; a selecting key (with Shift) extends the selection, any
// other drops it. Always taken.
template <class F>
bool MoveCursor(TCustomControl& C, bool Selecting, F Move) {
  if (Selecting) {
    Extend(C, Move);
  } else {
    Move();
    ClearMark(C);
  }
  return true;
}

// Empties the text (Alt+C, and the edit field's Shift+Backspace and Ctrl+Y).
void ClearText(TCustomControl& C) {
  // The marks are left alone; a caller that wants them gone calls ClearMark as well.
  C.Text.clear();
  C.CursorPos = 0;
  Call(C.OnChange, &C);
}

// One character typed into the text: it takes the place of the marked text (Ctrl+A, then a new
// name), as pasting does. Multiline controls insert carriage returns and never overwrite a line
// end.
bool DoInsert(TCustomControl& C, uint8_t Ch, bool Multiline) {
  // An empty AllowedChars accepts everything. The test comes before the selection is deleted, so a
  // refused character leaves text and marks as they were.
  if (C.AllowedChars.any() && !C.AllowedChars.test(Ch)) return false;
  if (HasMark(C)) DeleteMark(C);
  ClearMark(C);
  ClampCursor(C);
  const size_t at = size_t(C.CursorPos);
  const bool lineEnd = Multiline && at < C.Text.size() && (C.Text[at] == '\r' || C.Text[at] == '\n');
  // In overwrite mode a character replaces the one under the cursor, except at the end of the text
  // and, in a memo, around line ends: typing X on the return of "AB\rC" gives "ABX\rC" instead of
  // joining the two lines, and a typed return is inserted.
  const bool overwrite = !CustomControls::EditInsertMode && at < C.Text.size() && !(Multiline && (Ch == '\r' || lineEnd));
  if (overwrite)
    C.Text[at] = char(Ch);
  else
    C.Text.insert(at, 1, char(Ch));
  C.CursorPos = std::min(C.CursorPos + 1, Length(C));
  return true;
}

// Typing Key.Unicode: ASCII as it is, the German umlauts and sharp s as two letters, other
// characters not at all. True when everything was accepted.
bool TypeKey(TCustomControl& C, uint32_t Unicode, bool Multiline) {
  const char* pair = nullptr;
  switch (Unicode) {
    case 196: pair = "AE"; break;
    case 214: pair = "OE"; break;
    case 220: pair = "UE"; break;
    case 228: pair = "ae"; break;
    case 246: pair = "oe"; break;
    case 252: pair = "ue"; break;
    case 223: pair = "ss"; break;
    default: break;
  }
  // The first letter removes any selection and moves the cursor on, so the second lands right
  // behind it; it is not tried when the first was refused.
  if (pair) return DoInsert(C, uint8_t(pair[0]), Multiline) && DoInsert(C, uint8_t(pair[1]), Multiline);
  if (Unicode >= 1 && Unicode <= 127) return DoInsert(C, uint8_t(Unicode), Multiline);
  return false;
}

// Reports a change just when the character was taken; a refused one answers false without calling
// OnChange.
bool Type(TCustomControl& C, uint32_t Unicode, bool Multiline) {
  const bool ok = TypeKey(C, Unicode, Multiline);
  if (ok) Call(C.OnChange, &C);
  return ok;
}

// Pasting: the selection goes, the clipboard text comes in at the cursor, filtered to what the
// control accepts and cut to the room left, so owners never see text they could not have typed.
void Paste(TCustomControl& C, bool Multiline) {
  if (HasMark(C)) DeleteMark(C);
  ClampCursor(C);
  const std::bitset<256>& allowed = C.AllowedChars;
  // Measured after the selection is gone, so replaced characters count as free: MaxLength 10 with
  // 8 characters, 3 of them marked, leaves room for 5. The value -1 tells ClipboardTextFor that
  // there is no limit.
  const int32_t room = C.MaxLength > 0 ? std::max(C.MaxLength - Length(C), 0) : -1;
  const std::string text = CustomControls::ClipboardTextFor(allowed, room, Multiline);
  // Pasting inserts in overwrite mode too, and the cursor ends behind the pasted text.
  C.Text.insert(size_t(C.CursorPos), text);
  C.CursorPos += int32_t(text.size());
  Call(C.OnChange, &C);
  Globals::DoRedraw = true;
  ClearMark(C);
}

// The keys the edit field and the memo share. Handled is set when the key was one of them; the
// answer is the key's own answer (typing answers whether the character was taken).
bool CommonTextKey(TCustomControl& C, PKeySym K, bool Inherited, bool Multiline, bool& Handled, bool& CutAfter) {
  // Presumed taken: the branches below return directly, and just the end of the function, reached
  // when no key matched, sets Handled back to false.
  Handled = true;
  CutAfter = true;
  const uint32_t s = K->Sym;
  if (s == CPAL::ksBackspace && Plain(K)) {
    if (HasMark(C)) {
      DeleteMark(C);
    } else if (C.CursorPos > 0) {
      // A cursor left beyond a shortened text is brought to its end first, so Backspace removes
      // the real last character.
      ClampCursor(C);
      if (C.CursorPos > 0) C.Text.erase(size_t(C.CursorPos - 1), 1);
      C.CursorPos = std::max(C.CursorPos - 1, 0);
    }
    // Called even when there was nothing to erase, for example with the cursor at 0.
    Call(C.OnChange, &C);
    ClearMark(C);
    return true;
  }
  if (s == CPAL::ksDelete && Plain(K)) {
    if (HasMark(C)) {
      DeleteMark(C);
    } else {
      ClampCursor(C);
      if (C.CursorPos < Length(C)) C.Text.erase(size_t(C.CursorPos), 1);
    }
    Call(C.OnChange, &C);
    ClearMark(C);
    return true;
  }
  if (s == CPAL::ksDelete && ShiftAlone(K)) {
    if (HasMark(C)) {
      // The copy has to come before the delete, which takes the characters away. Without a
      // selection neither clipboard nor text changes and OnChange stays silent.
      CopyMark(C);
      DeleteMark(C);
      Call(C.OnChange, &C);
    }
    ClearMark(C);
    return true;
  }
  // Escape counts as handled, so it reaches neither the control's own keys nor typing; the answer
  // is what the owner's OnKey gave.
  if (s == CPAL::ksEscape) return Inherited;
  // A keypad digit types by its distance from ksKeypad0, so ksKeypad0 + 7 gives '7'. Without Num
  // Lock it is not taken here and goes on to the later tests.
  if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9 && Plain(K) && (K->Modifiers & CPAL::kmNum))
    return Type(C, '0' + (s - CPAL::ksKeypad0), Multiline);
  // The distance from ksKeypadPeriod is the index into the string, so its characters must stay in
  // the order of the key codes: 0 picks the period and 4 the plus.
  if (s >= CPAL::ksKeypadPeriod && s <= CPAL::ksKeypadPlus && Plain(K))
    return Type(C, uint8_t("./*-+"[s - CPAL::ksKeypadPeriod]), Multiline);
  if ((s == CPAL::ksRight || s == CPAL::ksLeft) && (Plain(K) || ShiftAlone(K))) {
    return MoveCursor(C, ShiftAlone(K), [&] {
      // Clamping before the step as well makes Left from a stale position 9 in a text of four
      // characters go to 3 rather than stop at 4.
      ClampCursor(C);
      C.CursorPos = std::clamp(C.CursorPos + (s == CPAL::ksRight ? 1 : -1), 0, Length(C));
    });
  }
  if (s == CPAL::ksInsert && Plain(K)) return CustomControls::ToggleEditInsertMode();
  if ((s == CPAL::ksInsert && ShiftAlone(K)) || (s == 'v' && CtrlAlone(K))) {
    Paste(C, Multiline);
    // The memo leaves Ctrl+V's text to the next draw's cut.
    CutAfter = !(Multiline && s == 'v');
    return true;
  }
  if (s == 'c' && CtrlAlone(K)) {
    // Without a selection the clipboard keeps what it has.
    if (HasMark(C)) CopyMark(C);
    CutAfter = false;
    return true;
  }
  if (s == 'c' && AltAlone(K)) {
    ClearText(C);
    CutAfter = false;
    return true;
  }
  // Ctrl+A marks the whole text, as text fields elsewhere do, so that Ctrl+C copies it and Delete
  // or Shift+Delete takes it away; the cursor goes to the end.
  if (s == 'a' && CtrlAlone(K)) {
    C.CursorPos = Length(C);
    // The marked end is inclusive, so five characters are marked 0 to 4 while the cursor stands at
    // 5. In an empty text a MarkStart of 0 would remain as an anchor for the next Shift move, so
    // the marks are cleared instead.
    if (Length(C) > 0) {
      C.MarkStart = 0;
      C.MarkEnd = Length(C) - 1;
    } else {
      ClearMark(C);
    }
    CutAfter = false;
    return true;
  }
  Handled = false;
  return Inherited;
}

// Ctrl keeps a key from typing, Shift and Alt do not. A key whose low Unicode byte is 0 is not
// typed and gets the inherited answer.
bool TypeOther(TCustomControl& C, PKeySym K, bool Inherited, bool Multiline) {
  if (!(K->Modifiers & CPAL::ModCtrl) && (K->Unicode & 0xFF) != 0) return Type(C, K->Unicode, Multiline);
  return Inherited;
}

// A key for the edit field or (Multiline) the memo: the keys both share, then the control's own
// (OwnKey answers a key it takes, and may clear Cut), then typing; the text is cut to MaxLength
// after, unless the key said otherwise.
template <class F>
bool TextControlKey(TCustomControl& C, PKeySym K, bool Forced, bool Multiline, F OwnKey) {
  if (!C.Live()) return false;
  // The owner's OnKey runs first, but its answer does not stop the editing; it is returned for
  // keys nobody here takes. The call names the base class because a virtual call would come back
  // to the text control's own HandleKey and recurse.
  const bool inherited = C.TCustomControl::HandleKey(K, Forced);
  // Forced lets an unfocused field take keys, as TTypeToSearch::Offer does with its search field.
  if (K->IsMIDI || !(C.Focused() || Forced)) return inherited;
  Globals::DoRedraw = true;
  bool handled = false, cut = true;
  bool answer = CommonTextKey(C, K, inherited, Multiline, handled, cut);
  if (!handled) {
    // An empty optional means the key is not the control's own and may be typed; false is a real
    // answer and ends the search.
    const std::optional<bool> own = OwnKey(cut);
    answer = own ? *own : TypeOther(C, K, inherited, Multiline);
  }
  // Runs after the handlers were called, so OnChange and OnEnter must leave the control alive.
  if (cut) CutToMaxLength(C);
  return answer;
}

// Mouse selection shared by the edit field and the memo; MoveCursor places the cursor for a
// press at the pixel.
template <class F>
bool TextMouse(TCustomControl& C, int32_t MX, int32_t MY, int32_t Button, F MoveCursor) {
  bool answer = false;
  if (CustomControls::MouseIsOn(&C, MX, MY)) {
    Globals::DoRedraw = true;
    answer = true;
    if (Button == 1) {
      C.TakeFocus();
      MoveCursor();
      // Button 1 is reported again while it is held: the first report sets both marks to the
      // cursor, the later ones move just MarkEnd, and release ends the selecting.
      if (C.MouseSelecting) {
        C.MarkEnd = C.CursorPos;
      } else {
        C.MarkStart = C.MarkEnd = C.CursorPos;
        C.MouseSelecting = true;
      }
    } else if (Button == 2 || Button == 3) {
      C.TakeFocus();
    } else if (Button == -1) {
      C.TakeFocus();
      // A click without a drag leaves both marks equal, which would count as one marked character,
      // so the release drops them.
      if (C.MouseSelecting && C.MarkStart == C.MarkEnd) ClearMark(C);
      C.MouseSelecting = false;
    }
  } else if (Button == 1 || Button == -1) {
    // A press, a drag or a release outside the control gives up the selection.
    ClearMark(C);
    C.MouseSelecting = false;
  }
  return answer;
}

// The pointer on a control that any button press focuses: asks for a redraw, and answers whether the
// pointer is on the control.
bool PointerOn(TCustomControl& C, int32_t MX, int32_t MY, int32_t Button) {
  if (!CustomControls::MouseIsOn(&C, MX, MY)) return false;
  Globals::DoRedraw = true;
  if (Button >= 1 && Button <= 3) C.TakeFocus();
  return true;
}

// Every control of the owner of class T, null entries skipped.
template <class T, class F>
void ForEachOf(TCustomControlList* Owner, F Do) {
  // A control without an owner has no siblings to visit.
  if (!Owner) return;
  // A dynamic_cast of null gives null, which skips empty slots; classes derived from T are visited
  // too. The loop walks Items directly, so Do must not add or remove controls.
  for (TCustomControl* c : Owner->Items)
    if (auto* t = dynamic_cast<T*>(c)) Do(*t);
}

// Sticky buttons keep their pressed look; the others in the list pop up, including the one that
// calls this.
void ReleaseButtons(TCustomControlList* Owner) {
  ForEachOf<TCustomButton>(Owner, [](TCustomButton& b) {
    if (!b.Sticky) b.Pressed = false;
  });
}

// The caption of a toggle or multi-toggle: a field of colour 0 with the caption at its start.
void DrawToggleCaption(const TCustomControl& C) {
  Globals::DrawFillChars(C.X, C.Y, C.X + C.Width - 1, C.Y + C.Height - 1, 0);
  const bool f = C.Focused();
  const uint32_t fg = f ? 0 : 2, bg = f ? 3 : 0;
  // With Width 0 the whole caption is drawn; otherwise it is cut to the field.
  if (C.Width > 0)
    Globals::DrawTextLen(C.Caption, C.Width, C.X, C.Y, fg, bg);
  else
    Globals::DrawText(C.Caption, C.X, C.Y, fg, bg);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomControl

TCustomControl::TCustomControl(TCustomControlList* List) {
  // The list keeps the pointer and deletes it in Clear, so a control given a list must come from
  // new. Without a list there is no owner: the control can't take focus, its OnKey is not called
  // and its creator has to free it.
  if (List) {
    List->Add(this);
    Owner = List;
  }
}

// Also refreshes the 1-based MarkFirst and MarkLast; no selection, -1 and -1, becomes 0 and 0.
void TCustomControl::CorrectMark() {
  if (MarkStart > MarkEnd) std::swap(MarkStart, MarkEnd);
  MarkFirst = MarkStart + 1;
  MarkLast = MarkEnd + 1;
}

bool TCustomControl::Focused() const { return Owner && Owner->FocusedControl == this; }

void TCustomControl::TakeFocus() {
  if (Owner) Owner->FocusedControl = this;
}

// The base class knows no keys of its own and just asks OnKey. Derived controls call this first
// and decide for themselves what a true answer means.
bool TCustomControl::HandleKey(PKeySym Key, bool Forced) {
  if (OnKey && Visible && Owner && (Focused() || Forced)) return OnKey(this, Key);
  return false;
}

// Records the pointer position and the hover state and answers false even on a hit, so derived
// classes make their own test afterwards.
bool TCustomControl::HandleMouse(int32_t MX, int32_t MY, int32_t) {
  MouseX = MX;
  MouseY = MY;
  if (CustomControls::MouseIsOn(this, MX, MY)) {
    MouseOver = true;
    if (FocusOnHover && Owner) Owner->FocusedControl = this;
  } else {
    MouseOver = false;
    // Gives up the focus just when this control still holds it, so leaving does not take it from
    // another one. Focused also proves that Owner is set.
    if (FocusOnHover && Focused()) Owner->FocusedControl = nullptr;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TCustomControlList

TCustomControlList::~TCustomControlList() { Clear(); }

void TCustomControlList::Clear() {
  std::vector<TCustomControl*> old;
  // Items is emptied before the deletes, so code that looks at it meanwhile finds no pointers to
  // deleted controls.
  old.swap(Items);
  for (TCustomControl* c : old) delete c;
  FocusedControl = nullptr;
  MouseCapture = nullptr;
  Sync();
}

// The list takes over the control. Duplicates are not checked: a control constructed with this
// list is already in it, and a second entry would be deleted twice by Clear. Sync follows each
// change in the number of items.
int32_t TCustomControlList::Add(TCustomControl* Control) {
  Items.push_back(Control);
  Sync();
  return Count() - 1;
}

void TCustomControlList::Insert(int32_t Index, TCustomControl* Control) {
  if (Index < 0) return;
  if (Index < Count()) {
    Items.insert(Items.begin() + Index, Control);
    Sync();
    return;
  }
  // An index past the end first fills the gap with null slots: index 5 in a list of 2 grows it to
  // 5 and Add puts the control at 5. This is one reason why loops over Items test for null.
  if (Index > Count()) SetCount(Index);
  Add(Control);
}

// Call it after the control has left its slot, since Find would still see it otherwise. Focus is
// kept if the same control sits in another slot; mouse capture is dropped in either case.
void TCustomControlList::Forget(TCustomControl* Control) {
  if (MouseCapture == Control) MouseCapture = nullptr;
  if (FocusedControl == Control && Find(Control) < 0) FocusedControl = nullptr;
}

// Takes the control out without freeing it; the caller has to delete it or put it elsewhere.
// RemoveClass is the variant that frees.
void TCustomControlList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TCustomControl* c = Items[size_t(Index)];
  Items.erase(Items.begin() + Index);
  Sync();
  Forget(c);
}

int32_t TCustomControlList::Remove(TCustomControl* Control) {
  const int32_t i = Find(Control);
  // An absent control gives -1, which Delete ignores and the caller gets back.
  Delete(i);
  return i;
}

int32_t TCustomControlList::RemoveClass(TCustomControl* Control) {
  const int32_t i = Remove(Control);
  // Frees a control just when it was in this list; with -1 the pointer remains the caller's.
  if (i >= 0) delete Control;
  return i;
}

// Searching for null finds the first empty slot, so callers for whom null means "none" must test
// that separately.
int32_t TCustomControlList::Find(const TCustomControl* Control) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == Control) return int32_t(i);
  return -1;
}

// The order of Items is also the drawing order and the order FindNext and FindPrev step through,
// so a swap changes both. Bad indexes are ignored.
void TCustomControlList::Exchange(int32_t I, int32_t J) {
  if (I >= 0 && J >= 0 && I < Count() && J < Count()) std::swap(Items[size_t(I)], Items[size_t(J)]);
}

TCustomControl* TCustomControlList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Items[size_t(Index)] : nullptr;
}

// The replaced control is not deleted. It is forgotten after the slot has changed, as Forget
// requires.
void TCustomControlList::SetItem(int32_t Index, TCustomControl* Control) {
  if (Index >= 0 && Index < Count()) {
    TCustomControl* old = Items[size_t(Index)];
    Items[size_t(Index)] = Control;
    Forget(old);
  }
}

// The pointer goes into the vector's storage and is invalid once Items grows or shifts.
TCustomControl** TCustomControlList::GetItemPointer(int32_t Index) {
  return Index >= 0 && Index < Count() ? &Items[size_t(Index)] : nullptr;
}

void TCustomControlList::SetCount(int32_t N) {
  if (N < 0 || N > 268435454) return;
  // Copies the pointers that fall off the end before resize loses them; when the list grows the
  // range is empty. They are forgotten after the resize and are not deleted.
  const std::vector<TCustomControl*> dropped(Items.begin() + std::min(N, Count()), Items.end());
  Items.resize(size_t(N), nullptr);
  Sync();
  for (TCustomControl* c : dropped) Forget(c);
}

void TCustomControlList::SetCapacity(int32_t N) {
  if (N < 0 || N > 268435454) return;
  // A capacity below the current count shortens the list as SetCount does.
  if (N < Count()) SetCount(N);
  Items.reserve(size_t(N));
}

TCustomControl* TCustomControlList::NewClass() { return new TCustomControl(this); }

void TCustomControlList::ResetMouse() {
  if (!HasItems || !Active) return;
  for (TCustomControl* c : Items)
    if (c) c->MouseX = c->MouseY = -1;
}

void TCustomControlList::Draw() {
  if (!HasItems || !Active) return;
  // Drawn in list order, so a box has to come before the controls that lie on it.
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]) Items[i]->Draw();
}

namespace {
bool CanFocus(const TCustomControl* C) { return C && C->TabStop && C->Visible; }
}  // namespace

void TCustomControlList::FindNext() {
  const int32_t n = Count();
  if (n <= 0) return;
  const int32_t c = Find(FocusedControl);
  // The null test matters because Find(nullptr) can return the index of an empty slot.
  const bool valid = FocusedControl && c >= 0;
  const int32_t start = valid ? c : 0;
  // Tries the direct successor, wrapping from the last to the first. If that can't take focus, the
  // loops look from start + 1 to the end and then from 0 up to start: with focus on 1 and a label
  // at 2, control 3 gets it.
  FocusedControl = Items[size_t(valid ? (c + 1) % n : 0)];
  if (!FocusedControl || CanFocus(FocusedControl)) return;
  for (int32_t i = start + 1; i < n; ++i) {
    FocusedControl = Items[size_t(i)];
    if (CanFocus(FocusedControl)) return;
  }
  for (int32_t i = 0; i < start; ++i) {
    FocusedControl = Items[size_t(i)];
    if (CanFocus(FocusedControl)) return;
  }
}

void TCustomControlList::FindPrev() {
  const int32_t n = Count();
  if (n <= 0) return;
  const int32_t c = Find(FocusedControl);
  // Index 0 counts as no position here, so stepping back from the first control starts at the last
  // one, as it does without focus.
  const bool valid = FocusedControl && c > 0;
  const int32_t start = valid ? c : n - 1;
  FocusedControl = Items[size_t(valid ? c - 1 : n - 1)];
  if (!FocusedControl || CanFocus(FocusedControl)) return;
  for (int32_t i = start - 1; i >= 0; --i) {
    FocusedControl = Items[size_t(i)];
    if (CanFocus(FocusedControl)) return;
  }
  for (int32_t i = n - 1; i > start; --i) {
    FocusedControl = Items[size_t(i)];
    if (CanFocus(FocusedControl)) return;
  }
}

namespace {

// Grid navigation: Dir -1 looks at the rows above the focused control, +1 at those below. The
// first pass prefers controls starting at or left of it, the second those to its right.
TCustomControl* FindVertical(const std::vector<TCustomControl*>& Items, const TCustomControl* F, int32_t Dir) {
  const auto rowOk = [&](const TCustomControl* c) { return Dir < 0 ? c->Y < F->Y : c->Y > F->Y; };
  const auto rowBetter = [&](int32_t Y, int32_t BestY) { return Dir < 0 ? Y >= BestY : Y <= BestY; };
  // A row beyond the far side of the search, so that a real row compares as better; the !best test
  // admits the first candidate in any case.
  const int32_t noRow = Dir < 0 ? -1 : 255;
  TCustomControl* best = nullptr;
  int32_t bestX = -1, bestY = noRow;
  for (TCustomControl* c : Items) {
    if (c == F || !CanFocus(c)) continue;
    // The column is compared within one row, so it starts afresh when the row differs. Looking up
    // from X 20, Y 10 past controls at (5, 8), (15, 8) and (0, 6), the choice is (15, 8): nearest
    // row, then the nearest column not to the right.
    if (c->Y != bestY) bestX = -1;
    if (c->X <= F->X && rowOk(c) && (!best || (c->X >= bestX && rowBetter(c->Y, bestY)))) {
      best = c;
      bestX = c->X;
      bestY = c->Y;
    }
  }
  if (best) return best;
  // The second pass looks to the right of the focused control, where the smallest column is the
  // nearest.
  bestX = 255;
  bestY = noRow;
  for (TCustomControl* c : Items) {
    if (!c || c == F) continue;
    if (c->Y != bestY) bestX = 255;
    if (!CanFocus(c)) continue;
    if (c->X >= F->X && rowOk(c) && (!best || (c->X <= bestX && rowBetter(c->Y, bestY)))) {
      best = c;
      bestX = c->X;
      bestY = c->Y;
    }
  }
  return best;
}

}  // namespace

void TCustomControlList::FindUp() {
  if (!FocusedControl) return FindPrev();
  // With nothing above, Up falls back to the previous control in list order, so the key still
  // moves the focus.
  if (TCustomControl* c = FindVertical(Items, FocusedControl, -1))
    FocusedControl = c;
  else
    FindPrev();
}

void TCustomControlList::FindDown() {
  if (!FocusedControl) return FindNext();
  if (TCustomControl* c = FindVertical(Items, FocusedControl, 1))
    FocusedControl = c;
  else
    FindNext();
}

bool TCustomControlList::HandleKey(PKeySym Key) {
  if (!HasItems || !Active || !Key) return false;
  // Remembered because a handler may move the focus; the loop at the end skips this control so
  // that it is not offered the key twice.
  TCustomControl* f = FocusedControl;
  const bool keepLR = f && f->KeepLeftRight, keepUD = f && f->KeepUpDown, keepHE = f && f->KeepHomeEnd,
             keepPg = f && f->KeepPageKeys, keepTab = f && f->KeepTab;
  const uint32_t s = Key->Sym;
  const bool plain = Plain(Key);
  // Enter with nothing focused gives focus to the first control that can take it and presses
  // nothing.
  if (!f && plain && (s == CPAL::ksReturn || s == CPAL::ksKeypadEnter)) {
    FindNext();
    return true;
  }
  // Both directions on gives grid movement. A focused control that keeps one pair of arrows leads
  // to the branch below: on a toggle, which keeps Left and Right, Up and Down then step in list
  // order.
  if (NavLeftRight && NavUpDown && !LinearUpDown && !keepLR && !keepUD) {
    if (plain) {
      switch (s) {
        case CPAL::ksUp: FindUp(); return true;
        case CPAL::ksDown: FindDown(); return true;
        case CPAL::ksRight: FindNext(); return true;
        case CPAL::ksLeft: FindPrev(); return true;
        default: break;
      }
    }
  } else if (plain) {
    if (NavLeftRight && !keepLR && (s == CPAL::ksRight || s == CPAL::ksLeft)) {
      s == CPAL::ksRight ? FindNext() : FindPrev();
      return true;
    }
    if (NavUpDown && !keepUD && (s == CPAL::ksUp || s == CPAL::ksDown)) {
      s == CPAL::ksDown ? FindNext() : FindPrev();
      return true;
    }
  }
  if (!keepPg && plain && (s == CPAL::ksPageUp || s == CPAL::ksPageDown)) {
    // A page is four steps of focus.
    for (int i = 0; i < 4; ++i) s == CPAL::ksPageDown ? FindNext() : FindPrev();
    return true;
  }
  if (!keepHE && plain && (s == CPAL::ksHome || s == CPAL::ksEnd)) {
    // Without focus FindNext starts at the first control and FindPrev at the last, which is what
    // Home and End need.
    FocusedControl = nullptr;
    s == CPAL::ksHome ? FindNext() : FindPrev();
    return true;
  }
  // Shift is left out of the test because it chooses the direction; Ctrl+Tab and Alt+Tab are not
  // navigation.
  if (!keepTab && s == CPAL::ksTab && !(Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode))) {
    (Key->Modifiers & CPAL::ModShift) ? FindPrev() : FindNext();
    return true;
  }
  // The focused control comes before its siblings. They are offered the key with Forced false, so
  // the control classes here decline it unless they have focus.
  if (f && f->HandleKey(Key, false)) return true;
  // A handler may change the list; index instead of iterating.
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] && Items[i] != f && Items[i]->HandleKey(Key, false)) return true;
  return false;
}

bool TCustomControlList::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!HasItems || !Active) return false;
  if (MouseCapture) {
    if (Button == 1) {
      TCustomControl* c = MouseCapture;
      // A captured drag goes on when the pointer leaves the bar, with the position held to its
      // pixels: X 10, Width 20 and 8 pixels per cell allow 80 to 239. The inner max keeps the
      // upper bound from falling below the lower one for a zero width, which std::clamp requires.
      const int32_t x = std::clamp(MX, c->X * FW(), std::max((c->X + c->Width) * FW() - 1, c->X * FW()));
      const int32_t y = std::clamp(MY, c->Y * FH(), std::max((c->Y + c->Height) * FH() - 1, c->Y * FH()));
      return c->HandleMouse(x, y, 1);
    }
    // Any report other than button 1 ends the capture and is then handled as an ordinary event.
    MouseCapture = nullptr;
  }
  TCustomControl* f = FocusedControl;
  bool answer = f && f->HandleMouse(MX, MY, Button);
  for (size_t i = 0; !answer && i < Items.size(); ++i)
    if (Items[i] && Items[i] != f) answer = Items[i]->HandleMouse(MX, MY, Button);
  // FocusedControl is read again because the press may just have moved the focus. Thumb bars alone
  // are captured, and just when the press was on the bar itself.
  if (answer && Button == 1 && dynamic_cast<TCustomThumbbar*>(FocusedControl) &&
      CustomControls::MouseIsOn(FocusedControl, MX, MY))
    MouseCapture = FocusedControl;
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Buttons and toggles

namespace {
void DrawButtonFrame(const TCustomControl& C) {
  // The frame runs to X + Width and Y + Height. The caption row is Y + Height / 2, so a button two
  // rows high has it on its second row.
  Globals::DrawBox(C.X, C.Y, C.X + C.Width, C.Y + C.Height, C.Pressed ? bsThinSunken : bsThinRaised, 2);
  const uint32_t fg = C.Focused() ? 3 : 0;
  if (C.Mirrored)
    Globals::DrawFlipText(C.Caption, C.X + C.CaptionOffset, C.Y + C.Height / 2, fg, 2);
  else
    Globals::DrawText(C.Caption, C.X + C.CaptionOffset, C.Y + C.Height / 2, fg, 2);
}

// MIDI events share the key structure and must not press buttons or toggles.
bool Acts(const TCustomControl& C, PKeySym K, bool Forced) { return !K->IsMIDI && (C.Focused() || Forced); }
}  // namespace

void TCustomButton::Draw() {
  if (Visible) DrawButtonFrame(*this);
}

bool TCustomButton::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!Acts(*this, K, Forced) || !Plain(K)) return inherited;
  if (IsConfirm(K->Sym)) {
    // Has to come before Pressed is set, because it releases this button too. By keyboard the
    // action happens on the press; the mouse acts on release.
    ReleaseButtons(Owner);
    Pressed = true;
    TakeFocus();
    Call(OnChange, this);
    return true;
  }
  // A key release arrives as the same symbol with KeyUpFlag added. Removing the flag lets
  // IsConfirm recognise it, and the button pops up without a second OnChange.
  if ((K->Sym & CPAL::KeyUpFlag) && IsConfirm(K->Sym & ~CPAL::KeyUpFlag)) {
    ReleaseButtons(Owner);
    if (!Sticky) Pressed = false;
    TakeFocus();
    return true;
  }
  return inherited;
}

bool TCustomButton::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  if (!CustomControls::MouseIsOn(this, MX, MY)) return false;
  Globals::DoRedraw = true;
  ReleaseButtons(Owner);
  if (Button == 1) {
    TakeFocus();
    Pressed = true;
  } else if (Button == 2 || Button == 3) {
    TakeFocus();
  } else if (Button == -1) {
    // A click counts when the button is released over the control. Pressed is written after the
    // call, so the handler must not delete this button.
    Call(OnChange, this);
    if (!Sticky) Pressed = false;
  }
  return true;
}

namespace {
void PressInGroup(TCustomToggleButton& B) {
  // Buttons with equal Group release each other, negative values included. The loop also resets
  // this button, so its own Pressed is set afterwards.
  ForEachOf<TCustomToggleButton>(B.Owner, [&](TCustomToggleButton& o) {
    if (o.Group == B.Group) o.Pressed = false;
  });
  B.Pressed = true;
  B.TakeFocus();
}
}  // namespace

void TCustomToggleButton::Draw() {
  if (Visible) DrawButtonFrame(*this);
}

bool TCustomToggleButton::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!Acts(*this, K, Forced) || !Plain(K) || !IsConfirm(K->Sym)) return inherited;
  PressInGroup(*this);
  // Called even if the button was already pressed; choosing it again does not release it.
  Call(OnChange, this);
  return true;
}

bool TCustomToggleButton::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  if (!CustomControls::MouseIsOn(this, MX, MY)) return false;
  Globals::DoRedraw = true;
  // The press changes the look of the whole group, but OnChange waits for the release over this
  // button.
  if (Button == 1)
    PressInGroup(*this);
  else if (Button == 2 || Button == 3)
    TakeFocus();
  else if (Button == -1)
    Call(OnChange, this);
  return true;
}

// Keeps Left and Right from moving the focus, since both flip the toggle.
TCustomToggle::TCustomToggle(TCustomControlList* List) : TCustomControl(List) { KeepLeftRight = true; }

void TCustomToggle::Draw() {
  if (!Visible) return;
  // Caption is overwritten at each visible draw, so the wording is changed through OnText and
  // OffText.
  Caption = Checked ? OnText : OffText;
  DrawToggleCaption(*this);
}

bool TCustomToggle::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!Acts(*this, K, Forced) || !Plain(K)) return inherited;
  if (!IsConfirm(K->Sym) && K->Sym != CPAL::ksRight && K->Sym != CPAL::ksLeft) return inherited;
  Checked = !Checked;
  TakeFocus();
  Call(OnChange, this);
  return true;
}

bool TCustomToggle::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool on = PointerOn(*this, MX, MY, Button);
  // A click flips on release over the control. The wheel flips in either direction while the
  // toggle has focus, even with the pointer elsewhere; the answer then is false and other controls
  // still see the event.
  if ((on && Button == -1) || (Focused() && (Button == 4 || Button == 5))) {
    Checked = !Checked;
    Call(OnChange, this);
  }
  return on;
}

TCustomMultiToggle::TCustomMultiToggle(TCustomControlList* List) : TCustomControl(List) { KeepLeftRight = true; }

// Steps past one end come in at the other: with 0 to 2, going on from 2 gives 0 and back from 0
// gives 2.
void TCustomMultiToggle::StepValue(int32_t Delta) {
  Value += Delta;
  if (Value > Max) Value = Min;
  if (Value < Min) Value = Max;
}

void TCustomMultiToggle::Draw() {
  if (!Visible) return;
  // Items is indexed from Min, so Min 5 and Value 7 show the third item. The 64-bit difference
  // can't overflow, and a value without an item shows a blank field.
  const int64_t i = int64_t(Value) - Min;
  Caption = i >= 0 && i < int64_t(Items.size()) ? Items[size_t(i)] : std::string();
  DrawToggleCaption(*this);
}

bool TCustomMultiToggle::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!Acts(*this, K, Forced) || !Plain(K)) return inherited;
  if (IsConfirm(K->Sym) || K->Sym == CPAL::ksRight)
    StepValue(1);
  else if (K->Sym == CPAL::ksLeft)
    StepValue(-1);
  else
    return inherited;
  TakeFocus();
  Call(OnChange, this);
  return true;
}

bool TCustomMultiToggle::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool on = PointerOn(*this, MX, MY, Button);
  if ((on && Button == -1) || (Focused() && (Button == 4 || Button == 5))) {
    // Wheel button 4 steps back; button 5 and a click step forward.
    StepValue(Button == 4 ? -1 : 1);
    Call(OnChange, this);
  }
  return on;
}

// ---------------------------------------------------------------------------------------------
// Thumb bar

TCustomThumbbar::TCustomThumbbar(TCustomControlList* List) : TCustomControl(List) {
  // Up and Down are not kept, so they still leave the bar.
  KeepLeftRight = KeepHomeEnd = KeepPageKeys = true;
}

std::string TCustomThumbbar::ValueText() const {
  if (HideValue) return {};
  if (!MinValueText.empty() && Value == Min) return MinValueText;
  // DisplayOffset changes what is shown, not what is stored: Value 0 with offset 1 reads 1. The
  // sum is made in 64 bits so that it can't overflow.
  const int64_t n = int64_t(Value) + DisplayOffset;
  char buf[24];
  if (HexValue)
    std::snprintf(buf, sizeof buf, "%02X", unsigned(std::clamp<int64_t>(n, 0, 255)));
  else
    std::snprintf(buf, sizeof buf, "%3lld", static_cast<long long>(n));
  return buf;
}

void TCustomThumbbar::Draw() {
  if (!Visible) return;
  const bool f = Focused();
  const uint32_t c = f ? 3 : 2;
  Globals::DrawFillChars(X, Y, X + Width - 1, Y, 0);
  if (!MinText.empty() && Value == Min) {
    Mirrored ? Globals::DrawFlipTextLen(MinText, Width, X, Y, c, 0) : Globals::DrawTextLen(MinText, Width, X, Y, c, 0);
  } else if (!MaxText.empty() && Value == Max) {
    // Right-aligned in the bar: X 10, Width 20 and six characters start at column 24 and end at
    // 29.
    const int32_t col = X + Width - int32_t(MaxText.size());
    Mirrored ? (void)Globals::DrawFlipText(MaxText, col, Y, c, 0) : (void)Globals::DrawText(MaxText, col, Y, c, 0);
  } else {
    Globals::DrawThumbBar(X, Y, Width, Min, Max, Value, f, -1, 0, -1);
  }
  // The number stands one cell to the right of the bar, outside Width, so a layout has to leave
  // room for it.
  if (!HideValue) Globals::DrawText(ValueText(), X + Width + 1, Y, 1, 2);
}

bool TCustomThumbbar::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (K->IsMIDI || !(Focused() || Forced)) return inherited;
  const uint32_t s = K->Sym;
  // Does not clamp: each caller passes a value already limited. OnChange runs even if the value
  // stayed at its limit.
  const auto change = [&](int64_t V) {
    Value = int32_t(V);
    Call(OnChange, this);
    return true;
  };
  if (s == CPAL::ksRight || s == CPAL::ksLeft) {
    // The modifiers multiply each other: Step 1 with Ctrl and Shift moves 8, with Alt as well 64.
    // A Step of 0 or less counts as 1.
    int64_t step = std::max(Step, 1);
    if (K->Modifiers & CPAL::ModCtrl) step *= 2;
    if (K->Modifiers & CPAL::ModShift) step *= 4;
    if (K->Modifiers & CPAL::ModAltMetaMode) step *= 8;
    return change(s == CPAL::ksRight ? std::min<int64_t>(int64_t(Value) + step, Max)
                                     : std::max<int64_t>(int64_t(Value) - step, Min));
  }
  if (!Plain(K)) return inherited;
  if (s == CPAL::ksBackspace || s == CPAL::ksSpace || (s >= '0' && s <= '9') || s == CPAL::ksDelete ||
      (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9)) {
    // These keys open the number dialog, which starts from the current value with this key already
    // applied. Value changes later, in PopupThumbBarEditTextProc.
    CustomControls::PopupThumbBarEdit(this, K);
    return true;
  }
  switch (s) {
    case CPAL::ksReturn:
    case CPAL::ksKeypadEnter: Call(OnEnter, this); return true;
    case '+':
    case CPAL::ksKeypadPlus: return change(std::min<int64_t>(int64_t(Value) + 1, Max));
    case CPAL::ksMinus:
    case CPAL::ksKeypadMinus: return change(std::max<int64_t>(int64_t(Value) - 1, Min));
    case CPAL::ksHome: return change(Min);
    case CPAL::ksEnd: return change(Max);
    default: return inherited;
  }
}

bool TCustomThumbbar::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool on = PointerOn(*this, MX, MY, Button);
  if (on && Button == 1) {
    // The scale is half a cell shorter than the bar, so Max is reached before the last pixel. With
    // 16 cells of 8 pixels it is 124: for 0 to 127, pixel 62 gives 63, pixel 124 gives 127, and
    // anything further is clamped.
    const int64_t den = int64_t(Width) * FW() - FW() / 2;
    if (Width > 0 && den > 0) {
      const int64_t v = Min + (int64_t(MX - X * FW()) * (int64_t(Max) - Min)) / den;
      // A Max below Min would be an invalid range for std::clamp, so the larger of the two is the
      // upper bound.
      Value = int32_t(std::clamp<int64_t>(v, Min, std::max(Min, Max)));
      Call(OnChange, this);
    }
  }
  if (Focused() && (Button == 4 || Button == 5)) {
    Value = int32_t(Button == 4 ? std::max<int64_t>(int64_t(Value) - 1, Min) : std::min<int64_t>(int64_t(Value) + 1, Max));
    Call(OnChange, this);
  }
  return on;
}

// ---------------------------------------------------------------------------------------------
// Edit field

TCustomEdit::TCustomEdit(TCustomControlList* List) : TCustomControl(List) {
  // Up and Down are left to the list, as one line has no use for them.
  KeepHomeEnd = KeepLeftRight = KeepPageKeys = true;
}

void TCustomEdit::Draw() {
  if (!Visible) return;
  // Owners may have assigned Text since the last key, so length, cursor and scroll are put right
  // before the drawing reads them.
  CutToMaxLength(*this);
  ClampCursor(*this);
  Follow(CursorPos, Width, ScrollX);
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 0);
  for (int32_t col = 0; col < Width && ScrollX + col < Length(*this); ++col) {
    const int32_t i = ScrollX + col;
    const bool sel = IsMarked(*this, i);
    Globals::DrawChar(uint8_t(Text[size_t(i)]), X + col, Y, sel ? 3 : 2, sel ? 8 : 0);
  }
  if (Focused() && CursorPos - ScrollX < Width) {
    // Behind the last character the cursor is drawn over a blank.
    const uint8_t ch = CursorPos < Length(*this) ? uint8_t(Text[size_t(CursorPos)]) : ' ';
    const bool sel = IsMarked(*this, CursorPos);
    CustomControls::DrawEditCursorChar(ch, X + CursorPos - ScrollX, Y, sel ? 3 : 2, sel ? 8 : 0, 0, sel ? 6 : 3);
  }
}

bool TCustomEdit::HandleKey(PKeySym K, bool Forced) {
  return TextControlKey(*this, K, Forced, false, [&](bool& Cut) -> std::optional<bool> {
    const uint32_t s = K->Sym;
    const auto moveTo = [&](int32_t Pos) {
      return MoveCursor(*this, ShiftAlone(K), [&] { CursorPos = std::clamp(Pos, 0, Length(*this)); });
    };
    if (s == CPAL::ksBackspace && ShiftAlone(K)) {
      ClearText(*this);
      ClearMark(*this);
      return true;
    }
    if ((s == CPAL::ksReturn || s == CPAL::ksKeypadEnter) && Plain(K)) {
      // OnChange goes first, so the owner already has the final text when OnEnter arrives.
      Call(OnChange, this);
      Call(OnEnter, this);
      ClearMark(*this);
      return true;
    }
    if ((s == CPAL::ksHome || s == CPAL::ksEnd) && (Plain(K) || ShiftAlone(K)))
      return moveTo(s == CPAL::ksHome ? 0 : Length(*this));
    if ((s == CPAL::ksPageUp || s == CPAL::ksPageDown) && (Plain(K) || ShiftAlone(K)))
      return moveTo(CursorPos + (s == CPAL::ksPageUp ? -(Width - 1) : Width - 1));
    if (s == 'y' && CtrlAlone(K)) {
      ClearText(*this);
      Cut = false;
      return true;
    }
    return std::nullopt;
  });
}

bool TCustomEdit::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool answer = TextMouse(*this, MX, MY, Button, [&] {
    // Pixel to character: with X 5, 8 pixels per cell and ScrollX 10, pixel 67 is cell 3 and
    // character 13. A click behind the text goes to its end.
    CursorPos = std::clamp(ScrollX + (MX - X * FW()) / FW(), 0, Length(*this));
  });
  if (Focused() && (Button == 4 || Button == 5))
    CursorPos = std::clamp(CursorPos + (Button == 4 ? -1 : 1), 0, Length(*this));
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Memo

TCustomMemo::TCustomMemo(TCustomControlList* List) : TCustomControl(List) {
  // The arrows and paging keys all work inside the text, so Tab is what leaves a memo.
  KeepHomeEnd = KeepLeftRight = KeepUpDown = KeepPageKeys = true;
}

void TCustomMemo::Draw() {
  if (Visible) Process(true, 0, 0, 0);
}

// Lays out the text, moves the cursor and optionally draws. Mode 0 leaves the cursor, -1 and 1
// move a row up or down, -2 and 2 a page, -3 and 3 go to the start or end of the line, and 4 goes
// to the cell Column, Row of the view. Row positions exist just during a pass, so each call walks
// the whole text again.
void TCustomMemo::Process(bool Drawing, int32_t Mode, int32_t Column, int32_t Row) {
  const bool focused = Focused();
  CutToMaxLength(*this);
  const int32_t len = Length(*this);
  // The answer when the search finds no better place: the text's start for page up and line start,
  // its end for page down and line end, otherwise the present cursor. Up in the first row
  // therefore stays where it is.
  const auto resultStart = [&] { return (Mode == -3 || Mode == -2) ? 0 : (Mode == 2 || Mode == 3) ? len : CursorPos; };
  int32_t r = resultStart();
  int32_t curCol = -1, curRow = -1;
  const bool lineModes = Mode == -2 || Mode == -1 || Mode == 1 || Mode == 2;

  // Pass: 0 and 1 lay out, 2 draws.
  const auto pass = [&](int32_t P, int32_t StartRow) {
    int32_t col = 0, row = StartRow, mode = Mode;
    LineCount = 0;
    // i counts from 1 while CursorPos counts from 0, so the cursor is at i == CursorPos + 1. The
    // extra round, len + 1, gives the cursor a cell behind the last character.
    for (int32_t i = 1; i <= len + 1; ++i) {
      const uint8_t c = i <= len ? uint8_t(Text[size_t(i - 1)]) : (focused ? '\r' : ' ');
      CursorPos = std::clamp(CursorPos, 0, len);
      ScrollX = std::max(ScrollX, 0);
      ScrollY = std::max(ScrollY, 0);
      if (WrapAtWidth) ScrollX = 0;
      const bool isCursor = focused && i == CursorPos + 1;
      if (P < 2) {
        if (P == 1) {
          const int32_t target = Mode == -1 ? curRow - 1 : Mode == 1 ? curRow + 1 : Mode == -2 ? curRow - Height : curRow + Height;
          // The last position that fits wins. In "ABCD\rEF\rGHIJ" with the cursor on D, column 3,
          // Down aims at row 1; the last place there not beyond column 3 is index 7, the return
          // after F, so the cursor stops at the end of the shorter line.
          if (col <= curCol && row <= target) r = i - 1;
        } else if (Mode == 4 && col - ScrollX <= Column && row - ScrollY <= Row) {
          r = i - 1;
        }
        if (i == CursorPos + 1) {
          // Noted in the first pass because the target row of the second depends on it.
          if (P == 0 && lineModes) curCol = col, curRow = row;
          // The view follows the cursor as it was before this move; the new place is followed at
          // the next call, usually the next draw.
          Follow(col, Width, ScrollX);
          Follow(row, Height, ScrollY);
        }
      } else if (row >= 0 && row < Height && col - ScrollX >= 0 && col - ScrollX < Width) {
        uint32_t fg = 12, bg = 0;
        const bool sel = focused && IsMarked(*this, i - 1);
        if (focused) {
          if (sel) fg = 3, bg = 8;
          else if (i == len + 1) fg = 2;
          else if (c == '\r') fg = 1;
        }
        const uint8_t shown = c == '\r' ? (focused ? 20 : ' ') : c;
        if (isCursor)
          CustomControls::DrawEditCursorChar(shown, X + col - ScrollX, Y + row, fg, bg, 0, sel ? 6 : 3);
        else
          Globals::DrawChar(shown, X + col - ScrollX, Y + row, fg, bg);
      }
      bool lineBreak;
      if (!WrapAtWidth) {
        lineBreak = c == '\r';
        if (!lineBreak) ++col;
      } else {
        // A wrapped row breaks by width: with Width 10 the character in column 9 is its last.
        lineBreak = col + 1 >= Width;
        if (!lineBreak) ++col;
      }
      if (lineBreak) {
        col = 0;
        ++row;
        ++LineCount;
        if (P < 2 && mode == -3) {
          // A break at i means that the next line starts at index i. In "AB\rCD" with the cursor
          // at 4 the first break, i = 3, makes r 3; the next lies behind the cursor, and mode 0
          // ends the search.
          if (CursorPos >= i) r = i;
          else mode = 0;
        } else if (P < 2 && mode == 3 && CursorPos < i) {
          // The first break behind the cursor ends its line, and i - 1 is the index of that line
          // end.
          r = i - 1;
          mode = 0;
        }
      }
    }
  };
  pass(0, 0);
  // Row and page moves need a second walk, since the cursor's own row and column are known just
  // after the first.
  if (lineModes) {
    r = resultStart();
    pass(1, 0);
  }
  CursorPos = std::clamp(r, 0, len);
  if (Drawing && Visible) {
    Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 0);
    // Starting at -ScrollY makes the scrolled-off rows negative, so the row test skips them.
    pass(2, -ScrollY);
  }
}

bool TCustomMemo::HandleKey(PKeySym K, bool Forced) {
  return TextControlKey(*this, K, Forced, true, [&](bool& Cut) -> std::optional<bool> {
    const uint32_t s = K->Sym;
    const auto lineMove = [&](int32_t Mode) { return MoveCursor(*this, ShiftAlone(K), [&] { Process(false, Mode, 0, 0); }); };
    const bool plainOrShift = Plain(K) || ShiftAlone(K);
    // Enter types a carriage return, the line end the memo works with, and does not call OnEnter.
    if ((s == CPAL::ksReturn || s == CPAL::ksKeypadEnter) && Plain(K)) return Type(*this, '\r', true);
    if ((s == CPAL::ksUp || s == CPAL::ksDown) && plainOrShift) return lineMove(s == CPAL::ksUp ? -1 : 1);
    if ((s == CPAL::ksPageUp || s == CPAL::ksPageDown) && plainOrShift) return lineMove(s == CPAL::ksPageUp ? -2 : 2);
    if ((s == CPAL::ksHome || s == CPAL::ksEnd) && plainOrShift) return lineMove(s == CPAL::ksHome ? -3 : 3);
    if ((s == CPAL::ksHome || s == CPAL::ksEnd) && (K->Modifiers & CPAL::ModCtrl) &&
        !(K->Modifiers & CPAL::ModAltMetaMode)) {
      const int32_t to = s == CPAL::ksHome ? 0 : Length(*this);
      return MoveCursor(*this, (K->Modifiers & CPAL::ModShift) != 0, [&] { CursorPos = to; });
    }
    // Removes the cursor's line together with its return: in "AB\rCD\rE" with the cursor on D,
    // start is 3 and end is 5, leaving "AB\rE" with the cursor at 3.
    if (s == 'y' && CtrlAlone(K)) {
      const int32_t p = CursorPos, len = Length(*this);
      if (p >= 0 && p < len) {
        int32_t start = 0;  // 0-based first character of the line
        if (p >= 1 && Text[size_t(p - 1)] == '\r') {
          start = p;
        } else {
          // Searching from p - 1 ignores a return under the cursor itself, which belongs to the
          // line it ends.
          const size_t cr = p > 0 ? Text.rfind('\r', size_t(p - 1)) : std::string::npos;
          start = cr == std::string::npos ? 0 : int32_t(cr) + 1;
        }
        const size_t cr = Text.find('\r', size_t(p));
        // The last line has no return, so it is erased up to the end of the text.
        const int32_t end = cr == std::string::npos ? len - 1 : int32_t(cr);
        Text.erase(size_t(start), size_t(end - start + 1));
        CursorPos = start;
      }
      ClearMark(*this);
      Call(OnChange, this);
      Cut = false;
      return true;
    }
    return std::nullopt;
  });
}

bool TCustomMemo::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool answer = TextMouse(*this, MX, MY, Button, [&] {
    // Mode 4 takes cells relative to the view and adds the scroll itself. A click to the right of
    // a short line lands at its end.
    Process(false, 4, (MX - X * FW()) / FW(), (MY - Y * FH()) / FH());
  });
  // Wheel button 4 moves the cursor a row down and 5 a row up; the view follows when drawn.
  if (Focused() && (Button == 4 || Button == 5)) Process(false, Button == 4 ? 1 : -1, 0, 0);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Fixed memo

TCustomFixedMemo::TCustomFixedMemo(TCustomControlList* List) : TCustomControl(List) {
  KeepHomeEnd = KeepLeftRight = KeepUpDown = KeepPageKeys = true;
}

void TCustomFixedMemo::Draw() {
  if (Visible) Process();
}

void TCustomFixedMemo::Process() {
  const bool focused = Focused();
  CutToMaxLength(*this);
  // Runs once to count the lines, which the scroll keys need, and again to draw.
  const auto pass = [&](bool Drawing, int32_t StartRow) {
    int32_t col = 0, row = StartRow, linePos = 0;
    uint32_t colour = 6;
    LineCount = 0;
    const int32_t len = Length(*this);
    for (int32_t i = 0; i <= len; ++i) {
      const uint8_t c = i < len ? uint8_t(Text[size_t(i)]) : (focused ? '\r' : ' ');
      ScrollX = std::max(ScrollX, 0);
      ScrollY = std::max(ScrollY, 0);
      if (WrapAtWidth) ScrollX = 0;
      // The first character of a line is a marker and not drawn: "!Error" shows "Error" in colour
      // 5. Other markers, a space among them, keep the colour of the line before.
      if (linePos == 0 && c > 32) {
        switch (c) {
          case '!': colour = 5; break;
          case '#': colour = focused ? 7 : 1; break;
          case '?': colour = 3; break;
          case 'x': colour = 4; break;
          case '|': colour = focused ? 6 : 2; break;
          case '%':
            colour = focused ? 6 : 2;
            // Draws a rule across the full width first; the rest of the line is then written over
            // it.
            if (Drawing && row >= 0 && row < Height)
              for (int32_t k = 0; k < Width; ++k) Globals::DrawChar(Globals::TitleRuleGlyph, X + k, Y + row, colour, 0);
            break;
          default: break;
        }
      }
      if (Drawing && linePos > 0 && c != '\r' && row >= 0 && row < Height && col - ScrollX >= 0 &&
          col - ScrollX < Width)
        Globals::DrawChar(c, X + col - ScrollX, Y + row, colour, 0);
      // A wrapped row ends after its last cell whatever the character; otherwise only a carriage
      // return ends a line, and the marker takes no column.
      const bool lineBreak = c == '\r' || (WrapAtWidth && col + 1 >= Width);
      if (!lineBreak) {
        // The marker takes no column, so the text begins at column 0.
        if (linePos > 0) ++col;
        ++linePos;
      }
      if (lineBreak) {
        ++LineCount;
        col = 0;
        linePos = 0;
        ++row;
      }
    }
  };
  pass(false, 0);
  if (Visible) {
    Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 0);
    pass(true, -ScrollY);
  }
}

bool TCustomFixedMemo::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (K->IsMIDI || !(Focused() || Forced)) return inherited;
  Globals::DoRedraw = true;
  bool answer = inherited;
  if (Plain(K)) {
    // Uses LineCount from the last Process: 30 lines in a height of 10 give 19. A short text makes
    // it negative, and the next Process raises ScrollY to 0 again.
    const int32_t limit = LineCount - Height - 1;
    const auto down = [&](int32_t By) { ScrollY = ScrollY + By >= limit ? limit : ScrollY + By; };
    answer = true;
    switch (K->Sym) {
      case CPAL::ksReturn:
      case CPAL::ksKeypadEnter: Call(OnEnter, this); break;
      case CPAL::ksUp: ScrollY = std::max(ScrollY - 1, 0); break;
      case CPAL::ksDown: down(1); break;
      case CPAL::ksRight: if (!WrapAtWidth) ++ScrollX; break;
      case CPAL::ksLeft: if (!WrapAtWidth) ScrollX = std::max(ScrollX - 1, 0); break;
      case CPAL::ksHome: ScrollX = ScrollY = 0; break;
      case CPAL::ksEnd: ScrollY = limit; ScrollX = 0; break;
      case CPAL::ksPageUp: ScrollY = std::max(ScrollY - Height, 0); break;
      case CPAL::ksPageDown: down(Height); break;
      default: answer = inherited; break;
    }
  }
  CutToMaxLength(*this);
  return answer;
}

bool TCustomFixedMemo::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const bool on = PointerOn(*this, MX, MY, Button);
  if (Focused()) {
    const int32_t limit = LineCount - Height - 1;
    // Wheel button 4 scrolls three lines down and 5 three lines up, as long as the memo has focus.
    if (Button == 4) ScrollY = ScrollY + 3 >= limit ? limit : ScrollY + 3;
    if (Button == 5) ScrollY = std::max(ScrollY - 3, 0);
  }
  return on;
}

// ---------------------------------------------------------------------------------------------
// List box

TCustomListBox::TCustomListBox(TCustomControlList* List) : TCustomControl(List) {
  KeepHomeEnd = KeepUpDown = KeepPageKeys = true;
}

void TCustomListBox::Draw() {
  if (!Visible) return;
  const bool f = Focused();
  // Keeps the selection in view: item 12 in a height of 10 moves TopIndex from 0 to 3. With
  // nothing selected, -1, TopIndex follows to -1 and is raised to 0 below.
  if (ItemIndex < TopIndex) TopIndex = ItemIndex;
  if (Height > 0 && ItemIndex - TopIndex >= Height) TopIndex = ItemIndex - Height + 1;
  TopIndex = std::max(TopIndex, 0);
  const int32_t n = int32_t(Items.size());
  int32_t i = TopIndex;
  for (; i < n && i - TopIndex < Height; ++i) {
    const int32_t row = Y + i - TopIndex;
    const bool sel = i == ItemIndex;
    const uint32_t fg = f && sel ? 0 : uint32_t(ItemColor), bg = f && sel ? 3 : (!f && sel ? 1 : 0);
    Globals::DrawFillChars(X, row, X + Width - 1, row, bg);
    if (OnDrawItem)
      OnDrawItem(this, i, X, row, Width, 1, fg, bg, sel, f);
    else if (Mirrored)
      Globals::DrawFlipTextLen(Items[size_t(i)], Width, X, row, fg, bg);
    else
      Globals::DrawTextLen(Items[size_t(i)], Width, X, row, fg, bg);
  }
  // Rows below the last item go to the owner's painter with index -1; without a painter they are
  // not painted at all.
  if (OnDrawItem)
    for (; i - TopIndex < Height; ++i)
      OnDrawItem(this, -1, X, Y + i - TopIndex, Width, 1, uint32_t(ItemColor), 0, i == ItemIndex, false);
}

bool TCustomListBox::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  // A key the owner took (a character typed into the list's search field) is not the list's too.
  if (inherited || K->IsMIDI || !(Focused() || Forced)) return inherited;
  Globals::DoRedraw = true;
  if (!Plain(K)) return inherited;
  const int32_t n = int32_t(Items.size());
  // Stops at the first and last item instead of wrapping. The index comes in 64 bits so that the
  // steps can't overflow.
  const auto select = [&](int64_t Index) {
    // An empty list has nothing to select or report; End and Down leave it at -1.
    if (n == 0) {
      if (K->Sym == CPAL::ksEnd || K->Sym == CPAL::ksDown) ItemIndex = -1;
      return true;
    }
    ItemIndex = int32_t(std::clamp<int64_t>(Index, 0, n - 1));
    Call(OnChange, this);
    return true;
  };
  switch (K->Sym) {
    case CPAL::ksReturn:
    case CPAL::ksSpace:
    case CPAL::ksKeypadEnter:
      if (n > 0) {
        // The selection is reported before OnEnter, so the owner knows the item when it acts on
        // it.
        Call(OnChange, this);
        Call(OnEnter, this);
      }
      return true;
    case CPAL::ksUp: return select(int64_t(ItemIndex) - 1);
    case CPAL::ksDown: return select(int64_t(ItemIndex) + 1);
    case CPAL::ksHome: return select(0);
    case CPAL::ksEnd: return select(n - 1);
    case CPAL::ksPageUp: return select(int64_t(ItemIndex) - Height);
    case CPAL::ksPageDown: return select(int64_t(ItemIndex) + Height);
    default: return inherited;
  }
}

bool TCustomListBox::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const int32_t n = int32_t(Items.size());
  const bool on = PointerOn(*this, MX, MY, Button);
  if (on) {
    if (Button == 1) {
      // Row of the view plus TopIndex: with Y 4, 16 pixels per row and TopIndex 5, pixel 100 is
      // row 2 and item 7. A click below the items takes the last one; the outer max turns the -1
      // of an empty list into 0.
      ItemIndex = std::max(std::min(TopIndex + (MY - Y * FH()) / FH(), n - 1), 0);
      if (n > 0) Call(OnChange, this);
    } else if (Button == 2 || Button == 3) {
      ClickCount = 0;
    } else if (Button == -1) {
      // Two releases make a double click. The first notes its position, the second resets the
      // count and calls OnEnter if it is within 4 pixels both ways; no time limit applies.
      ++ClickCount;
      if (n > 0) Call(OnChange, this);
      if (ClickCount == 1) {
        ClickX = MX;
        ClickY = MY;
      } else {
        ClickCount = 0;
        if (std::abs(MX - ClickX) <= 4 && std::abs(MY - ClickY) <= 4 && n > 0) Call(OnEnter, this);
      }
    }
  }
  if (!Owner) ClickCount = 0;
  if (Focused() && (Button == 4 || Button == 5)) {
    ClickCount = 0;
    if (n > 0) {
      // Wheel button 4 goes to the next item and 5 to the one before. ClickCount was reset so that
      // clicks before and after a wheel step don't pair up.
      ItemIndex = std::clamp(ItemIndex + (Button == 4 ? 1 : -1), 0, n - 1);
      Call(OnChange, this);
    }
  }
  return on;
}

// ---------------------------------------------------------------------------------------------
// Controls that only draw

TCustomDrawOnly::TCustomDrawOnly(TCustomControlList* List) : TCustomControl(List) { TabStop = false; }

// No keys of its own, but an OnKey set by the owner still works.
bool TCustomDrawOnly::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  return TCustomControl::HandleKey(K, Forced);
}

bool TCustomDrawOnly::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  // The base records the hover state and answers false, so clicks pass through to the controls
  // lying on a box or text.
  return TCustomControl::HandleMouse(MX, MY, Button);
}

void TCustomText::Draw() {
  if (!Visible) return;
  const int32_t col = X + TextOffset;
  // Width 0 or less draws the whole caption. Otherwise TextOffset uses up part of the width: Width
  // 10 with offset 3 leaves 7 characters, and an offset of Width or more draws nothing.
  if (Width <= 0)
    Mirrored ? (void)Globals::DrawFlipText(Caption, col, Y, TextColor, BackColor)
             : (void)Globals::DrawText(Caption, col, Y, TextColor, BackColor);
  else if (TextOffset < Width)
    Mirrored ? Globals::DrawFlipTextLen(Caption, Width - TextOffset, col, Y, TextColor, BackColor)
             : Globals::DrawTextLen(Caption, Width - TextOffset, col, Y, TextColor, BackColor);
}

void TCustomLine::Draw() {
  if (!Visible) return;
  // The cast keeps codes above 127 positive where char is signed.
  for (int32_t k = 0; k < Width; ++k) Globals::DrawChar(uint8_t(LineChar), X + k, Y, TextColor, BackColor);
}

void TCustomBox::Draw() {
  if (!Visible) return;
  Globals::DrawBox(X, Y, X + Width - 1, Y + Height - 1, BoxStyle, 2);
  // The fill lies inside the one-cell frame; a box of two cells or less either way has no inside.
  if (Width > 2 && Height > 2) Globals::DrawFillChars(X + 1, Y + 1, X + Width - 2, Y + Height - 2, BoxColor);
}

void TCustomDialogBox::Draw() {
  if (!Visible) return;
  Globals::DrawBox(X, Y, X + Width - 1, Y + Height - 1, bsThickOuterLight, 2);
  if (Width > 2 && Height > 2) Globals::DrawFillChars(X + 1, Y + 1, X + Width - 2, Y + Height - 2, 2);
  // Centres the caption: X 10, Width 40 and 10 characters start at column 25. The detail lines are
  // centred the same way in the rows below it.
  const int32_t col = X + (Width - int32_t(Caption.size())) / 2;
  Mirrored ? (void)Globals::DrawFlipText(Caption, col, Y + 2, 0, 2) : (void)Globals::DrawText(Caption, col, Y + 2, 0, 2);
  for (size_t i = 0; i < Detail.size(); ++i) {
    const int32_t at = X + (Width - int32_t(Detail[i].size())) / 2;
    const int32_t row = Y + 3 + int32_t(i);
    Mirrored ? (void)Globals::DrawFlipText(Detail[i], at, row, 0, 2) : (void)Globals::DrawText(Detail[i], at, row, 0, 2);
  }
}

void TCustomCanvas::Draw() {
  if (!Visible || !Texture || !BlitTexture) return;
  // Pending batched drawing goes out first, so that it does not end up over the texture, which is
  // blitted directly.
  Globals::FlushBatchSprites();
  BlitTexture(Texture, SourceRect.X, SourceRect.Y, SourceRect.Width, SourceRect.Height, X * FW(), Y * FH(),
              Width * FW(), Height * FH());
}

// ---------------------------------------------------------------------------------------------

namespace CustomControls {

bool TTypeToSearch::Offer(TCustomControl& Search, CPAL::PKeySym Key) {
  // Just a pressed key with a printable code starts a new search; Typing then stays set, and later
  // characters extend the text until the owner resets it.
  const bool typed = Key != nullptr && Key->Pressed && !Key->IsMIDI && Key->Unicode >= 32;
  if (typed && !Typing) {
    Search.Text.clear();
    Search.CursorPos = Search.ScrollX = 0;
  }
  // Forced, so the search field takes the key while the focus stays on another control.
  const bool taken = Search.HandleKey(Key, true);
  if (taken && Key->Pressed) Typing = true;
  return taken;
}

std::string SearchPattern(const std::string& Text) {
  std::string pattern = KavoUtils::UpperCase(KavoUtils::Trim(Text));
  // Plain text searches by beginning, so "ab" becomes "AB*"; text with wildcards of its own is
  // used as written, and an empty search stays empty.
  if (!pattern.empty() && pattern.find_first_of("*?[]") == std::string::npos) pattern += "*";
  return pattern;
}

// Pattern is expected from SearchPattern: the name is put in upper case here, so a lower-case
// pattern would not fit.
bool MatchesSearch(const std::string& Name, const std::string& Pattern) {
  return KavoUtils::MatchPattern(KavoUtils::UpperCase(KavoUtils::Trim(Name)), Pattern);
}

// The right and lower edges are exclusive: X 2, Width 3 and 8 pixels per cell cover pixels 16 to
// 39, and 40 belongs to the neighbour. Null is never hit.
bool MouseIsOn(const TCustomControl* C, int32_t MX, int32_t MY) {
  return C && MX >= C->X * FW() && MX < (C->X + C->Width) * FW() && MY >= C->Y * FH() &&
         MY < (C->Y + C->Height) * FH();
}

TCustomButton* CreateButton(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            const std::string& Caption, TCustomControlProc OnClick, int32_t CaptionOffset) {
  auto* b = new TCustomButton(List);
  b->X = X;
  b->Y = Y;
  b->Width = Width;
  b->Height = Height;
  b->Caption = Caption;
  b->OnChange = std::move(OnClick);
  // A negative offset leaves the class's own default.
  if (CaptionOffset >= 0) b->CaptionOffset = CaptionOffset;
  return b;
}

// The mode is shared by the edit fields and memos. The answer is true so that a key handler can
// return it directly.
bool ToggleEditInsertMode() {
  EditInsertMode = !EditInsertMode;
  Globals::ShowFlash(EditInsertMode ? "Insert mode" : "Overwrite mode", 1000);
  Globals::DoRedraw = true;
  return true;
}

void DrawEditCursorChar(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg, uint32_t CursorFg,
                        uint32_t CursorBg) {
  // Overwrite mode shows the whole cell in the cursor colours; insert mode keeps the character's
  // colours and adds a thin bar at its left edge.
  if (!EditInsertMode) {
    Globals::DrawChar(Ch, X, Y, CursorFg, CursorBg);
    return;
  }
  Globals::DrawChar(Ch, X, Y, Fg, Bg);
  Globals::DrawFillRect(X * FW(), Y * FH(), X * FW() + 1, (Y + 1) * FH() - 1, CursorBg);
}

void PopupThumbBarEdit(TCustomThumbbar* Bar, PKeySym Key) {
  // The dialog's callback receives just the text, so the bar is remembered here and must still
  // exist when the dialog is confirmed.
  CurrentThumbBarEdit = Bar;
  if (!Bar) return;
  // Starts from the number as displayed, or empty while the bar shows its MinValueText.
  std::string text = !Bar->MinValueText.empty() && Bar->Value == Bar->Min
                         ? std::string()
                         : std::to_string(int64_t(Bar->Value) + Bar->DisplayOffset);
  if (Key) {
    const uint32_t s = Key->Sym;
    // Applies the opening key: a bar showing 12 starts as 125 on '5', as 1 on Backspace and empty
    // on Delete.
    if (s == CPAL::ksBackspace && !text.empty()) text.pop_back();
    else if (s >= '0' && s <= '9') text += char(s);
    else if (s == CPAL::ksDelete) text.clear();
    else if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9 && (Key->Modifiers & CPAL::kmNum))
      text += char('0' + (s - CPAL::ksKeypad0));
  }
  std::bitset<256> digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(uint8_t(c));
  if (CreateEditOKDialog) CreateEditOKDialog("Enter a value", text, 22, digits, PopupThumbBarEditTextProc);
}

void PopupThumbBarEditTextProc(const std::string& Text) {
  TCustomThumbbar* bar = CurrentThumbBarEdit;
  if (!bar) return;
  const std::string t = KavoUtils::Trim(Text);
  int64_t v = bar->Value;
  if (t.empty()) {
    // Empty input means the minimum if that has a text of its own, otherwise a displayed 0, which
    // is -DisplayOffset before the clamp.
    v = !bar->MinValueText.empty() ? bar->Min : -int64_t(bar->DisplayOffset);
  } else {
    try {
      size_t used = 0;
      const long long n = std::stoll(t, &used, 10);
      // The whole text must be a number, so "12a" changes nothing. The offset is taken off again:
      // 65 typed with DisplayOffset 1 stores 64.
      if (used == t.size()) v = n - bar->DisplayOffset;
    } catch (...) {
      // Not a number: the value stays.
    }
  }
  // Brings the input into the bar's range before it is narrowed to 32 bits; OnChange follows even
  // when the value is the same.
  bar->Value = int32_t(std::clamp<int64_t>(v, bar->Min, std::max(bar->Min, bar->Max)));
  Call(bar->OnChange, bar);
  Globals::DoRedraw = true;
}

void PopupThumbBarEditProc(int32_t) {}

std::string ClipboardTextFor(const std::bitset<256>& Allowed, int32_t Room, bool Multiline) {
  const std::string raw = Globals::ProgramShell ? Globals::ProgramShell->ProgramGetClipboardText() : std::string();
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Room counts accepted characters, so filtered ones use none of it; a negative Room means no
    // limit.
    if (Room >= 0 && int32_t(text.size()) >= Room) break;
    uint8_t b = uint8_t(raw[i]);
    if (Multiline && (b == '\r' || b == '\n')) {
      // Line ends of every convention become one carriage return, where typing could put one.
      if (b == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      // A control whose allowed set lacks the carriage return drops line ends.
      if (Allowed.none() || Allowed.test('\r')) text += '\r';
      continue;
    }
    // Without an allowed set, control codes and 127 are left out and codes above 127 pass. In a
    // one-line field this also removes line ends, so "A\nB" becomes "AB".
    if (Allowed.any() ? Allowed.test(b) : (b >= 32 && b != 127)) text += char(b);
  }
  return text;
}

}  // namespace CustomControls
