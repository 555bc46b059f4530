/*
 * Shows a scrolling list of order entries and turns keys and mouse events into edits made through
 * the host's callbacks. ItemIndex selects the row, and CursorColumn decides where typing goes:
 * DoInsert takes entry digits, markers and commands, while DoInsertIntoName and DoDeleteInName
 * change the name. HandleKey tries keypad characters first, then cursor and editing keys, then
 * printable characters, and reports edits through OnChange. An entry is typed high digit first; if
 * the host refuses the half-typed value, that digit is held until the second one arrives.
 */
#include "Internal/Controls/CustomOrderListBox.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EnginePattern.h"
#include "Internal/State/Globals.h"

using CPAL::PKeySym;

namespace {

constexpr uint32_t OrderListModifiers = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
constexpr uint8_t OrderListSeparatorGlyph = 168;

bool OrderListPlain(const PKeySym K) { return (K->Modifiers & OrderListModifiers) == 0; }

// The two characters shown for an entry value.
std::string OrderListValueText(int32_t Value) {
  if (Value == PatternOrderSkip) return "++";
  if (Value == PatternOrderEnd) return "--";
  return EngineFunctions::Hex2C(uint8_t(Value));
}

// Rows 0..256 are the ones the host's callbacks admit (the control itself keeps to 0..255).
bool OrderListRowAdmitted(int32_t Row) { return Row >= 0 && Row <= OrderList::LastEntry + 1; }

}  // namespace

TCustomOrderListBox::TCustomOrderListBox(TCustomControlList* List) : TCustomControl(List) {
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = true;
  Width = OrderList::Width;
}

// Without a getter, each row reads as an end marker. The const_cast is needed because the callback
// takes a non-const sender.
int32_t TCustomOrderListBox::Entry(int32_t Row) const {
  return OnGetOrderPattern ? OnGetOrderPattern(const_cast<TCustomOrderListBox*>(this), Row) : PatternOrderEnd;
}

// The result depends on the current row: 14 on a pattern whose name the host can set, 1 on a
// marker. Moving up or down can therefore leave CursorColumn beyond it, which is why the name
// methods test the column again.
int32_t TCustomOrderListBox::LastCursorPosition() const {
  if (OnGetOrderPattern && OnSetOrderPatternName && Entry(ItemIndex) < PatternOrderSkip)
    return OrderList::LastNameColumn;
  return 1;
}

std::string TCustomOrderListBox::CurrentName() const {
  return OnGetOrderPatternName ? OnGetOrderPatternName(const_cast<TCustomOrderListBox*>(this), ItemIndex)
                               : std::string();
}

void TCustomOrderListBox::SetCurrentName(const std::string& Name) {
  if (OnSetOrderPatternName) OnSetOrderPatternName(this, ItemIndex, Name);
}

void TCustomOrderListBox::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomOrderListBox::Enter() {
  if (OnEnter) OnEnter(this);
}

// Callers must test OnActionOrderPattern first, because calling an empty std::function throws.
void TCustomOrderListBox::Action(bool Insert, bool Delete, bool SetRestart) {
  OnActionOrderPattern(this, ItemIndex, Insert, Delete, SetRestart);
}

void TCustomOrderListBox::Move(int32_t Delta) {
  ItemIndex = std::clamp(ItemIndex + Delta, 0, OrderList::LastEntry);
}

void TCustomOrderListBox::Draw() {
  if (!Visible) return;
  const int32_t rows = std::max(Height - 2, 1);
  ItemIndex = std::clamp(ItemIndex, 0, OrderList::LastEntry);
  // Scrolls just far enough to show the cursor row: with 10 visible rows and ItemIndex 25,
  // TopIndex is held to 16..25. Near the start the lower bound is negative, hence the max with 0
  // that follows.
  TopIndex = std::clamp(TopIndex, ItemIndex - rows + 1, ItemIndex);
  TopIndex = std::max(TopIndex, 0);
  Globals::DrawBox(X + 2, Y, X + 19, Y + Height - 1, bsThickSunken, 2);
  const bool focused = Focused();
  const uint32_t cursorBg = focused ? 3 : 1;
  for (int32_t e = TopIndex; e <= OrderList::LastEntry && e - TopIndex < Height - 2; ++e) {
    const int32_t row = Y + 1 + (e - TopIndex);
    Globals::DrawFillChars(X + 3, row, X + 18, row, 0);
    Globals::DrawText(EngineFunctions::Hex2C(uint8_t(e)), X, row, e == PlayingIndex ? 3 : 0, 2);
    // Entry would answer with an end marker here; -1 makes a list without a getter show xx
    // instead.
    const int32_t value = OnGetOrderPattern ? Entry(e) : -1;
    const std::string digits = value >= 0 ? OrderListValueText(value) : "xx";
    for (int32_t k = 0; k < 2; ++k) {
      const bool cursor = e == ItemIndex && CursorColumn == k;
      Globals::DrawChar(uint8_t(digits[size_t(k)]), X + 3 + k, row, cursor ? 0 : (e == RestartIndex ? 4 : 2),
                        cursor ? cursorBg : 0);
    }
    Globals::DrawChar(OrderListSeparatorGlyph, X + 5, row, 2, 0);
    if (value == PatternOrderSkip) {
      Globals::DrawText("Skip Marker", X + 6, row, 2, 0);
    } else if (value == PatternOrderEnd) {
      Globals::DrawText("End Marker", X + 6, row, 1, 0);
    } else {
      const std::string name = OnGetOrderPatternName ? OnGetOrderPatternName(this, e) : std::string();
      // The cursor row's name is drawn cell by cell and padded with blanks, so the cursor also
      // shows beyond the end of a short name.
      if (e == ItemIndex && CursorColumn >= OrderList::NameColumn && value >= 0) {
        for (int32_t p = 0; p < OrderList::NameLength; ++p) {
          const uint8_t ch = p < int32_t(name.size()) ? uint8_t(name[size_t(p)]) : ' ';
          if (p == CursorColumn - OrderList::NameColumn)
            CustomControls::DrawEditCursorChar(ch, X + 6 + p, row, 3, 0, 0, cursorBg);
          else
            Globals::DrawChar(ch, X + 6 + p, row, 3, 0);
        }
      } else {
        Globals::DrawTextLen(name, OrderList::NameLength, X + 6, row, 3, 0);
      }
    }
  }
}

// Handles a character typed on the entry itself, with letters in either case. True means the
// character was recognised, even if the row or column kept it from changing anything.
bool TCustomOrderListBox::DoInsert(char Ch) {
  const char c = char(std::toupper(uint8_t(Ch)));
  if (c == 'R') {
    if (!OnActionOrderPattern) return false;
    if (OrderListRowAdmitted(ItemIndex)) {
      Action(false, false, true);
      Changed();
    }
    return true;
  }
  if (!OnGetOrderPattern || !OnSetOrderPattern) return false;
  if (c == '+' || c == '-') {
    if (OrderListRowAdmitted(ItemIndex)) {
      OnSetOrderPattern(this, ItemIndex, c == '+' ? PatternOrderSkip : PatternOrderEnd);
      CursorColumn = 0;
      Move(1);
    }
    return true;
  }
  if (std::isxdigit(uint8_t(c))) {
    const int32_t d = c <= '9' ? c - '0' : c - 'A' + 10;
    if (OrderListRowAdmitted(ItemIndex) && CursorColumn >= 0) {
      int32_t v = Entry(ItemIndex);
      if (v > 253) v = 0;  // a marker counts as 0
      if (CursorColumn == 0) {
        // Replaces only the high digit, so typing 3 on hex 12 gives 32.
        const int32_t typed = (v & 15) | (d << 4);
        OnSetOrderPattern(this, ItemIndex, typed);
        // The setter returns nothing, so the entry is read back to learn whether the host took the
        // value. F typed on 05 tries F5; if the entry still reads 05, the F is held, and an E
        // typed next makes FE instead of 0E.
        const bool refused = Entry(ItemIndex) != typed;
        PendingHighDigit = refused ? d : -1;
        PendingRow = ItemIndex;
        CursorColumn = 1;
      } else if (CursorColumn == 1) {
        // The held digit counts only on the row where it was typed, since a click may have moved
        // the cursor in between.
        const int32_t high = PendingHighDigit >= 0 && PendingRow == ItemIndex ? PendingHighDigit << 4 : (v & 240);
        PendingHighDigit = -1;
        OnSetOrderPattern(this, ItemIndex, high | d);
        CursorColumn = 0;
        Move(1);
      }
    }
    return true;
  }
  if (c == 'N') {
    if (ItemIndex > 0) {
      // Counts on from the row above: 04 there writes 05 here. A marker above leaves this row as
      // it is.
      const int32_t v = Entry(ItemIndex - 1);
      if (v < PatternOrderSkip) {
        OnSetOrderPattern(this, ItemIndex, v + 1);
        Move(1);
      }
    }
    return true;
  }
  return false;
}

bool TCustomOrderListBox::DoInsertIntoName(char Ch) {
  const int32_t last = LastCursorPosition();
  if (CursorColumn < OrderList::NameColumn || CursorColumn > last) return false;
  const size_t p = size_t(CursorColumn - OrderList::NameColumn);
  std::string name = CurrentName();
  // Typing past the end fills the gap with spaces: with the name AB and CursorColumn 7, p is 5, so
  // three spaces go in before the new character.
  if (name.size() < p) name.resize(p, ' ');
  if (CustomControls::EditInsertMode) {
    // The rest of the name shifts right, and what passes the 13th character is cut off.
    name.insert(p, 1, Ch);
    if (name.size() > size_t(OrderList::NameLength)) name.resize(size_t(OrderList::NameLength));
  } else if (p < name.size()) {
    name[p] = Ch;
  } else {
    name += Ch;
  }
  SetCurrentName(name);
  if (CursorColumn != last) ++CursorColumn;
  return true;
}

bool TCustomOrderListBox::DoDeleteInName() {
  if (CursorColumn < OrderList::NameColumn || CursorColumn > LastCursorPosition()) return false;
  const size_t p = size_t(CursorColumn - OrderList::NameColumn);
  std::string name = CurrentName();
  if (p < name.size()) {
    name.erase(p, 1);
    SetCurrentName(name);
  }
  return true;
}

bool TCustomOrderListBox::HandleKey(PKeySym K, bool Forced) {
  if (!Live()) return false;
  bool answer = TCustomControl::HandleKey(K, Forced);
  if (K->IsMIDI || !(Focused() || Forced)) return answer;
  Globals::DoRedraw = true;
  const uint32_t s = K->Sym;
  // What a typing step answers: its own answer, with OnChange when it acted.
  const auto typed = [this](bool Acted) {
    if (Acted) Changed();
    return Acted;
  };
  if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9 && (K->Modifiers & CPAL::kmNum) && OrderListPlain(K))
    return typed(DoInsert(char('0' + (s - CPAL::ksKeypad0))));
  if (OrderListPlain(K)) {
    switch (s) {
      case CPAL::ksKeypadPeriod: return typed(DoInsert('.'));
      case CPAL::ksKeypadDivide: return typed(DoInsert('/'));
      case CPAL::ksKeypadMultiply: return typed(DoInsert('*'));
      case CPAL::ksKeypadMinus: return typed(DoInsert('-'));
      case CPAL::ksKeypadPlus: return typed(DoInsert('+'));
      default: break;
    }
  }
  const bool plain = OrderListPlain(K);
  // Drops the held high digit when a cursor key leaves the entry, so that it cannot join a digit
  // typed after coming back.
  if (plain && s >= CPAL::ksUp && s <= CPAL::ksPageDown) PendingHighDigit = -1;
  const bool inName = CursorColumn >= OrderList::NameColumn;
  // False while inName is true when the cursor has come to a marker with its column still in the
  // name. Insert and Delete then act on the entry, not on the name.
  const bool nameColumn = inName && CursorColumn <= LastCursorPosition();
  if (plain) {
    switch (s) {
      case CPAL::ksUp: Move(-1); Changed(); return true;
      case CPAL::ksDown: Move(1); Changed(); return true;
      case CPAL::ksPageUp: Move(-Height); Changed(); return true;
      case CPAL::ksPageDown: Move(Height); Changed(); return true;
      case CPAL::ksHome: ItemIndex = 0; Changed(); return true;
      case CPAL::ksEnd: ItemIndex = OrderList::LastEntry; Changed(); return true;
      case CPAL::ksRight:
        CursorColumn = CursorColumn + 1 > LastCursorPosition() ? 0 : CursorColumn + 1;
        Changed();
        return true;
      case CPAL::ksLeft:
        CursorColumn = CursorColumn - 1 < 0 ? LastCursorPosition() : CursorColumn - 1;
        Changed();
        return true;
      case CPAL::ksReturn:
      case CPAL::ksKeypadEnter:
        Changed();
        Enter();
        return true;
      case CPAL::ksSpace:
        // Outside the name, space writes an end marker and steps down; inside it, space is an
        // ordinary character.
        if (!inName) {
          if (OnSetOrderPattern && ItemIndex >= 0) {
            OnSetOrderPattern(this, ItemIndex, PatternOrderEnd);
            Move(1);
          }
          Changed();
          return true;
        }
        return typed(DoInsertIntoName(' '));
      case CPAL::ksDelete:
      case CPAL::ksInsert:
        if (!nameColumn) {
          if (!OnActionOrderPattern || !OrderListRowAdmitted(ItemIndex)) return answer;
          Action(s == CPAL::ksInsert, s == CPAL::ksDelete, false);
          Changed();
          return true;
        }
        if (s == CPAL::ksInsert) {
          CustomControls::ToggleEditInsertMode();
          return true;
        }
        return typed(DoDeleteInName());
      case CPAL::ksBackspace:
        // In the first name column there is nothing before the cursor.
        if (CursorColumn < OrderList::NameColumn + 1 || CursorColumn > LastCursorPosition()) return answer;
        {
          // CursorColumn 5 stands on name character 3, so the one to remove has index 2. Past the
          // end of the name only the cursor moves.
          const size_t before = size_t(CursorColumn - OrderList::NameColumn - 1);
          std::string name = CurrentName();
          if (name.size() > before) {
            name.erase(before, 1);
            SetCurrentName(name);
          }
          --CursorColumn;
          Changed();
        }
        return true;
      default: break;
    }
  }
  // Typing: only printable characters reach the entry or the name, never control codes.
  const uint32_t ch = K->Unicode;
  // Shift is let through because capitals and some signs need it, while Ctrl combinations keep the
  // base class's answer.
  if (ch >= 32 && ch < 127 && !(K->Modifiers & CPAL::ModCtrl)) {
    answer = inName ? DoInsertIntoName(char(ch)) : DoInsert(char(ch));
    if (answer) Changed();
    return answer;
  }
  return answer;
}

bool TCustomOrderListBox::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  bool answer = false;
  if (CustomControls::MouseIsOn(this, MX, MY)) {
    Globals::DoRedraw = true;
    answer = true;
    const int32_t col = MX / GlobalData::FontWidth, row = MY / GlobalData::FontHeight;
    switch (Button) {
      case 1:
        TakeFocus();
        // Clicks on the frame rows leave the selection alone. The first inner row shows TopIndex,
        // so with Y 4 and TopIndex 16, a click on row 7 selects entry 18.
        if (row >= Y + 1 && row <= Y + Height - 2)
          ItemIndex = std::clamp(TopIndex + (row - Y - 1), 0, OrderList::LastEntry);
        if (col == X + 3) CursorColumn = 0;
        if (col == X + 4) CursorColumn = 1;
        Changed();
        break;
      case -1:
        ++ClickCount;
        Changed();
        // The second release calls Enter if it lies within 4 pixels of the first on both axes,
        // with no time limit between them. Button 2 or 3 on the control, or the wheel, restarts
        // the count.
        if (ClickCount == 1) {
          ClickX = MX;
          ClickY = MY;
        } else {
          ClickCount = 0;
          if (std::abs(MX - ClickX) <= 4 && std::abs(MY - ClickY) <= 4) Enter();
        }
        break;
      case 2:
      case 3:
        TakeFocus();
        ClickCount = 0;
        break;
      default: break;
    }
  }
  if (Owner == nullptr) {
    ClickCount = 0;
  } else if (Focused() && (Button == 4 || Button == 5)) {
    // Works wherever the pointer is while the control has focus; button 4 goes down the list and 5
    // goes up.
    Move(Button == 4 ? 1 : -1);
    ClickCount = 0;
    Changed();
  }
  return answer;
}
