/*
 * Shows and edits an instrument's note table, in which each row gives one played note the note and
 * sample to use instead. Keys and mouse move ItemIndex (the row) and CursorPos (the column), and
 * Draw scrolls to follow them. Typed characters go from HandleKey to EnterChar, the one place here
 * that writes the table. Without an instrument the frame stays empty and typing is refused.
 */
#include "Internal/Controls/CustomInstrumentNoteSampleListBox.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

using CPAL::PKeySym;

TCustomInstrumentNoteSampleListBox::TCustomInstrumentNoteSampleListBox(TCustomControlList* List)
    : TCustomControl(List) {
  // HandleKey uses these navigation keys itself. A CursorPos of -1 means not yet placed: Draw
  // makes it 0, and EnterChar reads it as 0.
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = true;
  CursorPos = -1;
}

// Builds the six characters that CursorPos indexes: 0 to 2 the note, 3 a gap, 4 and 5 the sample
// in hex, so sample 26 reads 1A. Only the low byte of the sample is shown. Instrument must not be
// null.
std::string TCustomInstrumentNoteSampleListBox::CellText(int32_t Row) const {
  const TEngineNoteMapper& m = Instrument->NoteMapper;
  const uint16_t sample = m.Samples[static_cast<size_t>(Row)];
  return EngineFunctions::Note3C(m.Notes[static_cast<size_t>(Row)]) + " " +
         (sample == 0 ? std::string("..") : EngineFunctions::Hex2C(static_cast<uint8_t>(sample & 0xFF)));
}

void TCustomInstrumentNoteSampleListBox::Draw() {
  if (!Visible) return;
  // The row must be valid before the loops scroll just far enough to show it: with 10 visible rows
  // and TopIndex 0, row 15 moves TopIndex to 6.
  ClampRow();
  while (ItemIndex < TopIndex) --TopIndex;
  while (ItemIndex - TopIndex >= Height - 2) ++TopIndex;
  TopIndex = std::max(TopIndex, 0);
  if (CursorPos == -1) CursorPos = 0;
  CursorPos = std::min(CursorPos, 5);
  Globals::DrawBox(X, Y, X + Width - 2, Y + Height - 1, bsThickSunken, 2);
  Globals::DrawFillChars(X + 1, Y + 1, X + Width - 3, Y + Height - 2, 0);
  if (!Instrument) return;
  const bool focused = Focused();
  for (int32_t r = TopIndex; r < Rows && r - TopIndex < Height - 2; ++r) {
    const int32_t y = Y + 1 + r - TopIndex;
    const uint32_t bg = r == ItemIndex && focused ? 14 : 0;
    Globals::DrawFillChars(X + 4, y, X + Width - 3, y, bg);
    // Row r stands for note r + 1, because the note tables are indexed from 0 while notes start at
    // 1.
    Globals::DrawTextLen(EngineFunctions::Note3C(static_cast<uint8_t>(r + 1)), 3, X + 1, y, 2, bg);
    Globals::DrawChar(168, X + 4, y, 2, 0);
    const std::string text = CellText(r);
    Globals::DrawTextLen(text, std::min(static_cast<int32_t>(text.size()), Width - 7), X + 5, y, 2, bg);
    // The cursor cell is drawn last, over the row's text, in colours of its own.
    if (r == ItemIndex && focused) {
      const uint8_t ch = CursorPos < static_cast<int32_t>(text.size()) ? static_cast<uint8_t>(text[size_t(CursorPos)]) : ' ';
      Globals::DrawChar(ch, X + 5 + CursorPos, y, 0, 3);
    }
  }
}

// Applies one character to the current cell and returns whether it was accepted, even if the value
// stays the same. It works on copies of both values and stores them together at the end. Columns 1
// and 3 accept nothing.
bool TCustomInstrumentNoteSampleListBox::EnterChar(uint8_t Ch) {
  if (!Instrument) return false;
  // HandleMouse limits ItemIndex by fixed numbers rather than by Rows, so it is clamped before it
  // indexes the tables.
  const size_t row = static_cast<size_t>(std::clamp(ItemIndex, 0, Rows - 1));
  TEngineNoteMapper& m = Instrument->NoteMapper;
  const int32_t column = CursorPos < 0 ? 0 : CursorPos;
  int32_t note = m.Notes[row];
  int32_t sample = m.Samples[row];
  bool accepted = false, fits = true;
  const bool blank = Ch == ' ', dot = Ch == '.';
  const uint8_t upper = static_cast<uint8_t>(std::toupper(Ch));
  if (column == 0 || column == 2) {
    // Space copies the note from the row above and then steps down, so repeated presses fill a run
    // of rows with one value. The first row has nothing above it and keeps its own.
    if (blank) {
      if (row > 0) note = m.Notes[row - 1];
      accepted = true;
    } else if (dot) {
      note = 0;
      accepted = true;
    } else if (column == 0) {
      int32_t semitone = 0, octave = Globals::EditorPosition.Octave;
      if (EngineFunctions::Char2Note(upper, semitone, octave)) {
        // Semitone 4 in octave 5 gives 4 + 60 + 1 = 65. With a negative octave, semitone is
        // already the whole note number. The range is checked here because the table stores a
        // single byte.
        note = octave < 0 ? semitone : semitone + octave * 12 + 1;
        fits = octave < 0 ? note >= 0 && note <= UINT8_MAX : note >= enFirstNote && note <= enLastNote;
        accepted = true;
      }
    } else if (Ch >= '0' && Ch <= '9') {
      // Replaces the octave and keeps the semitone: note 65 with digit 3 becomes 36 + 4 + 1 = 41.
      // The largest result is 120, so no range check is needed. An empty cell stays empty.
      if (note >= 1 && note <= 120) note = (Ch - '0') * 12 + (note - 1) % 12 + 1;
      accepted = true;
    }
  } else if (column == 4 || column == 5) {
    if (blank) {
      if (row > 0) sample = m.Samples[row - 1];
      accepted = true;
    } else if (dot) {
      sample = 0;
      accepted = true;
    } else if (std::isxdigit(upper)) {
      const int32_t digit = upper <= '9' ? upper - '0' : upper - 'A' + 10;
      sample &= 0xFF;
      // Replaces one hex digit and keeps the other: typing 2 on 1A gives 2A in column 4 and 12 in
      // column 5.
      sample = column == 4 ? (sample & 0x0F) | (digit << 4) : (sample & 0xF0) | digit;
      accepted = true;
    }
  }
  if (!accepted) return false;
  // A note key in an octave past 9 gives a note the table cannot hold: such a cell stays.
  if (fits && (note != m.Notes[row] || sample != m.Samples[row])) {
    // Reached only when a value really changes, so retyping the same one neither takes the audio
    // lock nor marks the track as modified.
    Globals::TAudioLockGuard lock;
    m.Notes[row] = static_cast<uint8_t>(note);
    m.Samples[row] = static_cast<uint16_t>(sample);
    if (Globals::Track) Globals::Track->Modified = true;
  }
  // Notes and digits stay on the row, so an octave or second digit can follow; only Space and the
  // dot step down.
  if (blank || dot) ItemIndex = std::min(ItemIndex + 1, Rows - 1);
  return true;
}

bool TCustomInstrumentNoteSampleListBox::HandleKey(PKeySym K, bool Forced) {
  if (!Live() || K->IsMIDI) return false;
  const bool inherited = TCustomControl::HandleKey(K, Forced);
  if (!K->Pressed || (!Focused() && !Forced)) return inherited;
  ClampRow();
  Globals::DoRedraw = true;
  // Typed characters may come with Shift (upper-case digits of a sample number); every other key
  // is taken only without a modifier.
  if (K->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) return inherited;
  const bool plain = (K->Modifiers & CPAL::ModShift) == 0;
  const uint32_t s = K->Sym;
  auto changed = [&] {
    if (OnChange) OnChange(this);
    return true;
  };
  // With Shift held the switch gets 0 and matches no key, so the press goes on to the character
  // handling below.
  switch (plain ? s : 0u) {
    case CPAL::ksUp: ItemIndex = std::max(ItemIndex - 1, 0); return changed();
    case CPAL::ksDown: ItemIndex = std::min(ItemIndex + 1, Rows - 1); return changed();
    // A page is 12 rows, one octave of notes.
    case CPAL::ksPageUp: ItemIndex = std::max(ItemIndex - 12, 0); return changed();
    case CPAL::ksPageDown: ItemIndex = std::min(ItemIndex + 12, Rows - 1); return changed();
    case CPAL::ksHome: ItemIndex = 0; return changed();
    case CPAL::ksEnd: ItemIndex = Rows - 1; return changed();
    case CPAL::ksRight:
    case CPAL::ksLeft: {
      // The next column to the right or left of each column 0..5, wrapping.
      constexpr int32_t Right[6] = {2, 2, 4, 4, 5, 0}, Left[6] = {5, 5, 0, 0, 2, 4};
      // CursorPos may still be -1 before the first Draw, which would be no valid index. Right
      // visits 0, 2, 4, 5 and then 0 again, skipping the columns that cannot be edited.
      const size_t c = static_cast<size_t>(std::clamp(CursorPos, 0, 5));
      CursorPos = s == CPAL::ksRight ? Right[c] : Left[c];
      return changed();
    }
    case CPAL::ksReturn:
    case CPAL::ksKeypadEnter:
      changed();
      if (OnEnter) OnEnter(this);
      return true;
    case CPAL::ksSpace:
      EnterChar(' ');
      return changed();
    case CPAL::ksBackspace: return changed();
    default: break;
  }
  // Stays 0 when the key yields no usable character, such as a keypad digit without Num Lock; the
  // inherited answer is then returned and OnChange is not called.
  uint8_t ch = 0;
  if (s >= CPAL::ksKeypad0 && s <= CPAL::ksKeypad0 + 9) {
    if (K->Modifiers & CPAL::kmNum) ch = static_cast<uint8_t>('0' + (s - CPAL::ksKeypad0));
  } else if (s == CPAL::ksKeypadPeriod || s == CPAL::ksKeypadDivide || s == CPAL::ksKeypadMultiply ||
             s == CPAL::ksKeypadMinus || s == CPAL::ksKeypadPlus) {
    ch = s == CPAL::ksKeypadPeriod     ? '.'
         : s == CPAL::ksKeypadDivide   ? '/'
         : s == CPAL::ksKeypadMultiply ? '*'
         : s == CPAL::ksKeypadMinus    ? '-'
                                       : '+';
  } else if (K->Unicode >= 1 && K->Unicode <= 127 && s != CPAL::ksTab && s != CPAL::ksEscape &&
             s != CPAL::ksDelete && s != CPAL::ksInsert) {
    ch = static_cast<uint8_t>(K->Unicode);
  }
  if (ch == 0 || !EnterChar(ch)) return inherited;
  return changed();
}

bool TCustomInstrumentNoteSampleListBox::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  // Handled before the bounds test, so with the focus these buttons move the row wherever the
  // pointer is. They also cancel a half-finished double click.
  if (Button == 4 || Button == 5) {
    if (!Focused()) return false;
    ItemIndex = std::clamp(ItemIndex + (Button == 4 ? 1 : -1), 0, 254);
    ClickCount = 0;
    if (OnChange) OnChange(this);
    Globals::DoRedraw = true;
    return true;
  }
  if (MX < X * fw || MX >= (X + Width) * fw || MY < Y * fh || MY >= (Y + Height) * fh) return false;
  Globals::DoRedraw = true;
  if (Button == -1) {
    // Every second event ends a pair, and OnEnter runs only if both lie within 4 pixels on each
    // axis: x 100 then 104 counts, 100 then 105 does not. No time limit applies here.
    ++ClickCount;
    if (OnChange) OnChange(this);
    if (ClickCount == 1) {
      ClickX = MX;
      ClickY = MY;
    } else {
      ClickCount = 0;
      if (std::abs(MX - ClickX) <= 4 && std::abs(MY - ClickY) <= 4 && OnEnter) OnEnter(this);
    }
    return true;
  }
  if (Button == 2 || Button == 3) {
    TakeFocus();
    ClickCount = 0;
    return true;
  }
  if (Button == 1) {
    TakeFocus();
    if (MY > (Y + 1) * fh && MY < (Y + Height - 1) * fh)
      ItemIndex = std::clamp(TopIndex + (MY - (Y + 1) * fh) / fh, 0, 255);
    if (MX > (X + 5) * fw && MX < (X + Width - 2) * fw) {
      const int32_t c = (MX - (X + 5) * fw) / fw;
      // Folds the clicked character into an editable column: 0 and 1 give 0, 2 and 3 give 2, 4
      // stays 4 and anything further right gives 5.
      CursorPos = c <= 1 ? 0 : c <= 3 ? 2 : c == 4 ? 4 : 5;
    } else if (MX >= (X + Width - 2) * fw) {
      CursorPos = 5;
    }
    if (OnChange) OnChange(this);
  }
  return true;
}
