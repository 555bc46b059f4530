// The drum pattern editor's face: the grid view (one row per drum channel, one character per
// step), the detail view (one column per drum channel, one row per step, every field edited digit
// by digit), the optional automation lane of the cursor's channel, the key map and the mouse.

#include <algorithm>
#include <cctype>
#include <string>

#include "System/CPAL.h"
#include "Internal/Controls/CustomDrumPatternEditor.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"

namespace {

constexpr TBoxStyle DrumBoxStyle = bsThickSunken;
constexpr int32_t DrumGridLabelWidth = 11;
// Label characters take columns 0 to 10, column 11 stays blank and column 12 holds the frame's
// left edge, so steps begin at 13. Drawing and mouse hits both use this constant and must agree.
constexpr int32_t DrumGridStepsLeft = 13;  // first step column, from the left edge
// Eleven characters of cell text (3 for the note, 3 for volume, 3 for panning, 2 for the tick,
// blanks included) plus one column for the separator.
constexpr int32_t DrumDetailCellWidth = 12;
constexpr uint8_t DrumNoteGlyph = 'X';
constexpr uint8_t DrumSpecialGlyph = 205;
constexpr uint8_t DrumFullBlockGlyph = 219;
constexpr uint8_t DrumSeparatorGlyph = 168;
constexpr int32_t LastDrumPatternNumber = 240;
// Key tests look at these bits alone, so other modifier bits, such as a lock key's, cannot spoil a
// match.
constexpr uint32_t DrumKeyModifiers = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
enum TDrumModifierGroup : uint32_t { dmgNone = 0, dmgShift = 1, dmgCtrl = 2, dmgAlt = 4 };

std::string DrumHex(int32_t Value) { return EngineFunctions::Hex2C(static_cast<uint8_t>(Value)); }

// The first N characters of Text, padded with blanks.
std::string DrumFit(std::string Text, size_t N) {
  Text.resize(N, ' ');
  return Text;
}

// Folds the modifier bits into one small value, so HandleKey can compare whole combinations for
// equality: Shift with Alt gives 5, which matches neither the Alt branch nor the Shift one.
uint32_t DrumModifierGroup(uint32_t Modifiers) {
  uint32_t g = dmgNone;
  if (Modifiers & CPAL::ModShift) g |= dmgShift;
  if (Modifiers & CPAL::ModCtrl) g |= dmgCtrl;
  if (Modifiers & CPAL::ModAltMetaMode) g |= dmgAlt;
  return g;
}

// Returns null for a channel that has no settings entry; the drawing code then shows no name and
// treats the channel as neither muted nor disabled.
const TEngineChannelSettings* DrumChannelSettings(const TEngineTrack& Track, int32_t Channel) {
  if (Channel < 0 || static_cast<size_t>(Channel) >= Track.DrumChannelSettings.size()) return nullptr;
  return &Track.DrumChannelSettings[static_cast<size_t>(Channel)];
}

// The character a key types, 0 for none: the note-off key stands for 222 (221 with Shift).
int32_t DrumTypedCharacter(const CPAL::TKeySym& Key, bool NoteOffAllowed) {
  if (NoteOffAllowed && CPAL::IsNoteOffKey(&Key)) return (Key.Modifiers & CPAL::ModShift) ? 221 : 222;
  // The translated character wins. Without one the key symbol stands in, but only below 128, where
  // it can be read as a character.
  const uint32_t c = Key.Unicode != 0 ? Key.Unicode : (Key.Sym < 128 ? Key.Sym : 0);
  return (c >= 32 && c <= 127) ? static_cast<int32_t>(c) : 0;
}

// Returns 0 to 15, or -1 when the character is no hex digit; upper and lower case count alike.
int32_t DrumHexDigit(int32_t Ch) {
  if (Ch >= '0' && Ch <= '9') return Ch - '0';
  const int32_t u = std::toupper(Ch);
  return (u >= 'A' && u <= 'F') ? u - 'A' + 10 : -1;
}

// Fields of the detail cell: character offset and digit count.
constexpr int32_t DrumFieldOffsets[4] = {0, 4, 7, 10};
// The note field has two cursor positions although it is three characters wide: the two-character
// name, then the octave character. Volume and panning have two hex digits each and the tick has
// one.
constexpr int32_t DrumFieldWidths[4] = {2, 2, 2, 1};

}  // namespace

// Chooses the background by priority: marked cells first, then the playing step, then measure,
// then beat. With a measure of 16 and a beat of 4, unmarked step 16 gets 14, step 4 gets 15 and
// step 5 gets 0. An interval of 0 turns that highlight off, and testing it first avoids a modulo
// by zero.
uint32_t TCustomDrumPatternEditor::StepBackground(int32_t AStep, bool Marked) const {
  const int32_t major = Track->HighlightMeasure, minor = Track->HighlightBeat;
  const bool onMajor = major != 0 && AStep % major == 0;
  const bool onMinor = minor != 0 && AStep % minor == 0;
  if (Marked) return onMajor || onMinor ? 9 : 8;
  if (AStep == PlayingStep()) return 1;
  return onMajor ? 14 : onMinor ? 15 : 0;
}

// Moves the visible window so that the cursor lies inside it; both views call it before drawing,
// once they know that at least one step and one channel fit. Without centring, the window moves no
// further than needed: with 16 visible steps from 0, a cursor on step 16 makes step 1 the first.
void TCustomDrumPatternEditor::ScrollTo(int32_t VisibleSteps, int32_t VisibleChannels) {
  if (CentraliseCursor) {
    // With 16 visible steps and the cursor on step 20 the window starts at 12.
    FirstStep = Step - VisibleSteps / 2;
  } else {
    while (Step < FirstStep) --FirstStep;
    while (Step - FirstStep >= VisibleSteps) ++FirstStep;
  }
  // Centring near the start of the pattern goes below zero, for example 3 - 8 = -5, and no step
  // exists there.
  FirstStep = std::max(FirstStep, 0);
  while (Channel < FirstChannel) --FirstChannel;
  while (Channel - FirstChannel >= VisibleChannels) ++FirstChannel;
  FirstChannel = std::max(FirstChannel, 0);
}

bool TCustomDrumPatternEditor::LaneShown() const { return AutomationLane != 0; }

void TCustomDrumPatternEditor::Draw() {
  if (!Visible || Track == nullptr) return;
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 0);
  if (ChannelCount() > 0) {
    // The cursor goes through the clamps on each draw, since the pattern or the channel count may
    // have shrunk since the last one; ScrollTo and the cell loops build on the result.
    Channel = ClampChannel(Channel);
    Step = ClampStep(Step);
    if (ViewMode == cdpevmDetail) DrawDetail();
    else DrawGrid();
    return;
  }
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 2);
  // Even without channels the frame keeps the place it has in each view: two columns are left for
  // step numbers in the detail view, twelve for channel labels in the grid.
  const int32_t bx = ViewMode == cdpevmDetail ? X + 2 : X + 12;
  Globals::DrawBox(bx, Y, X + Width, Y + Height - 2, DrumBoxStyle, 2);
  Globals::DrawFillChars(bx + 1, Y + 1, X + Width - 1, Y + Height - 3, 0);
  Globals::DrawText("No drum channels. Their number is set with F12.", bx + 2, Y + 2, 1, 0);
}

// The lane fills the last rows inside the frame. With Height 20 and AutomationHeight 4 it covers
// rows 14 to 17 and the frame's bottom edge is row 18. HandleMouse uses the same value, so a click
// meets the row that was drawn.
int32_t TCustomDrumPatternEditor::GridLaneTop() const { return Y + Height - AutomationHeight - 2; }

void TCustomDrumPatternEditor::DrawGrid() {
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 2);
  Globals::DrawBox(X + 12, Y, X + Width, Y + Height - 2, DrumBoxStyle, 2);
  Globals::DrawFillChars(X + 13, Y + 1, X + Width - 1, Y + Height - 3, 0);
  const int32_t v = Width - DrumGridStepsLeft;
  // The lane costs its own height plus one spare row above it. With Height 20 and AutomationHeight
  // 4, 17 - 5 = 12 channel rows remain, in rows 1 to 12, and row 13 separates them from the lane.
  const int32_t c = Height - 3 - (LaneShown() ? AutomationHeight + 1 : 0);
  if (v < 1 || c < 1) return;
  ScrollTo(v, c);
  const int32_t steps = StepCount(), channels = ChannelCount();
  for (int32_t s = FirstStep; s < FirstStep + v && s < steps; ++s)
    if (s % 16 == 0) Globals::DrawText(DrumHex(s), X + DrumGridStepsLeft + s - FirstStep, Y, 3, 2);
  for (int32_t k = FirstChannel; k < FirstChannel + c && k < channels; ++k) {
    const int32_t y = Y + 1 + (k - FirstChannel);
    const TEngineChannelSettings* settings = DrumChannelSettings(*Track, k);
    std::string label = DrumHex(k) + " " + (settings ? settings->Name : std::string());
    // The cursor's channel keeps its highlight even when it is muted.
    const uint32_t fg = k == Channel ? 1 : (settings && settings->Mute) ? 0 : 3;
    Globals::DrawText(DrumFit(label, DrumGridLabelWidth), X, y, fg, 2);
    for (int32_t s = FirstStep; s < FirstStep + v && s < steps; ++s) {
      const TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(k, s));
      uint8_t glyph = '.';
      uint32_t colour = 1;
      // Notes 1 to 120 are pitches, 0 is an empty cell that keeps the dot, and larger values are
      // special marks.
      if (cell.Note >= 1 && cell.Note <= 120) glyph = DrumNoteGlyph, colour = 6;
      else if (cell.Note > 120) glyph = DrumSpecialGlyph, colour = 2;
      uint32_t bg = StepBackground(s, IsInSelection(k, s));
      // The cursor replaces both colours chosen above, so this must come after the selection and
      // highlight tests. The background also tells whether the control has the focus.
      if (k == Channel && s == Step) colour = 0, bg = Focused() ? 3 : 7;
      Globals::DrawChar(glyph, X + DrumGridStepsLeft + s - FirstStep, y, colour, bg);
    }
  }
  if (!LaneShown()) return;
  const int32_t laneTop = GridLaneTop();
  Globals::DrawText(DrumFit(AutomationName(AutomationLane), DrumGridLabelWidth) + " " + DrumHex(Channel), X, laneTop, 3,
                    2);
  if (AutomationHeight > 1) {
    // A negative automation value means that the step has none, which is shown as two dots.
    const int32_t value = AutomationValue(Step);
    Globals::DrawText(DrumFit(value < 0 ? std::string("..") : DrumHex(value), DrumGridLabelWidth) + " " +
                          AutomationNodeInterpolationName(),
                      X, laneTop + 1, 1, 2);
  }
  Globals::DrawFillChars(X + DrumGridStepsLeft, laneTop, X + Width - 1, laneTop + AutomationHeight - 1, 0);
  for (int32_t s = FirstStep; s < FirstStep + v && s < steps; ++s) {
    const int32_t value = AutomationValue(s);
    if (value < 0) continue;
    // The bar is h + 1 rows tall, so a value of 0 still shows one block and differs from a step
    // without a value. In a lane of 4 rows, 128 gives h = 2 and fills three rows; 255 gives h = 3
    // and fills all four.
    const int32_t h = AutomationHeight * value / 256;
    for (int32_t k = std::max(AutomationHeight - h - 1, 0); k < AutomationHeight; ++k)
      Globals::DrawChar(DrumFullBlockGlyph, X + DrumGridStepsLeft + s - FirstStep, laneTop + k, s == Step ? 3 : 6, 0);
  }
}

// Here the lane stands upright beside the channels, so AutomationHeight serves as its width. It
// may take at most half of the inner width, and at least one column: with Width 43 a height of 30
// is cut to 20.
int32_t TCustomDrumPatternEditor::DetailLaneWidth() const {
  return std::max(std::min(AutomationHeight, (Width - 3) / 2), 1);
}

void TCustomDrumPatternEditor::DrawDetail() {
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 2);
  Globals::DrawBox(X + 2, Y, X + Width, Y + Height - 2, DrumBoxStyle, 2);
  Globals::DrawFillChars(X + 3, Y + 1, X + Width - 1, Y + Height - 3, 0);
  const int32_t v = Height - 3;
  const int32_t lane = LaneShown() ? DetailLaneWidth() : 0;
  // The lane takes its width and one more column from the channels. With Width 80 six cells fit
  // without a lane, and a lane of 8 leaves 68 / 12 = 5.
  const int32_t c = LaneShown() ? (Width - lane - 4) / DrumDetailCellWidth : (Width - 3) / DrumDetailCellWidth;
  if (v < 1 || c < 1) return;
  ScrollTo(v, c);
  const int32_t steps = StepCount(), channels = ChannelCount();
  const int32_t playing = PlayingStep();
  for (int32_t i = 0; i < c && FirstChannel + i < channels; ++i) {
    const int32_t j = FirstChannel + i;
    const int32_t x = X + 3 + DrumDetailCellWidth * i;
    const TEngineChannelSettings* settings = DrumChannelSettings(*Track, j);
    std::string header = DrumHex(j);
    // A name made of blanks counts as no name, and the header is then the bare channel number.
    if (settings && settings->Name.find_first_not_of(' ') != std::string::npos) header += ": " + settings->Name;
    const bool muted = settings && settings->Mute, disabled = settings && settings->Disable;
    // Muted takes precedence over disabled in the colours. The cut at 11 characters keeps a long
    // name out of the next channel's header.
    Globals::DrawText(header.substr(0, 11), x, Y, muted ? 0 : disabled ? 1 : 3, muted ? 1 : disabled ? 0 : 1);
  }
  for (int32_t s = FirstStep; s < FirstStep + v && s < steps; ++s) {
    const int32_t y = Y + 1 + s - FirstStep;
    Globals::DrawText(DrumHex(s), X, y, s == Step ? 1 : 0, 2);
    for (int32_t i = 0; i < c && FirstChannel + i < channels; ++i) {
      const int32_t j = FirstChannel + i;
      const int32_t x = X + 3 + DrumDetailCellWidth * i;
      const TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(j, s));
      // The text must keep the layout of DrumFieldOffsets, because the cursor highlight below cuts
      // characters out of it by position. Volume and panning above 64 mean that nothing is set and
      // show as dots, as does a tick of 0: volume 64 alone gives the note followed by " 40 .. .".
      const std::string text = EngineFunctions::Note3C(cell.Note) + (cell.Volume > 64 ? " .." : " " + DrumHex(cell.Volume)) +
                               (cell.Panning > 64 ? " .." : " " + DrumHex(cell.Panning)) +
                               (cell.Tick == 0 ? " ." : " " + EngineFunctions::HexToStr(cell.Tick & 15));
      const bool marked = IsInSelection(j, s);
      // The cursor's and the playing step light up across all channels, but a marked cell keeps
      // its selection colour.
      const uint32_t bg = (!marked && (s == Step || s == playing)) ? 1 : StepBackground(s, marked);
      Globals::DrawText(text, x, y, marked ? 3 : 6, bg);
      Globals::DrawChar(DrumSeparatorGlyph, x + 11, y, 2, 0);
      if (Focused() && j == Channel && s == Step) {
        const int32_t f = std::clamp(Field, 0, 3);
        // Turns Field and Digit into a character position and prints that part again over the
        // cell. The second volume digit is at 4 + 1 = 5; in the note field, digit 0 covers the two
        // name characters and digit 1 is the octave at position 2.
        const int32_t at = f == 0 ? (Digit == 0 ? 0 : 2) : DrumFieldOffsets[f] + (f == 3 ? 0 : Digit);
        const int32_t n = (f == 0 && Digit == 0) ? 2 : 1;
        Globals::DrawText(text.substr(static_cast<size_t>(at), static_cast<size_t>(n)), x + at, y, 3, 4);
      }
    }
  }
  if (!LaneShown()) return;
  const int32_t laneLeft = X + Width - lane - 1;
  Globals::DrawText(DrumFit(AutomationName(AutomationLane), static_cast<size_t>(lane)) + " " + DrumHex(Channel),
                    laneLeft, Y, 3, 1);
  Globals::DrawFillChars(laneLeft, Y + 1, laneLeft + lane - 1, Y + Height - 3, 0);
  for (int32_t s = FirstStep; s < FirstStep + v && s < steps; ++s) {
    // A step without a value is drawn like 0 here, as an empty bar. With a lane of 8 columns a
    // value of 128 fills 128 * 8 / 256 = 4 of them.
    const int32_t value = std::max(AutomationValue(s), 0);
    const int32_t w = value * lane / 256;
    const uint32_t bg = s == Step ? 1 : s == playing ? 15 : 0;
    for (int32_t k = 0; k < lane; ++k)
      Globals::DrawChar(k < w ? DrumFullBlockGlyph : ' ', laneLeft + k, Y + 1 + s - FirstStep, 3, bg);
  }
}

// ---- keys

bool TCustomDrumPatternEditor::TypeNote(const CPAL::TKeySym& Key) {
  // The note-off key counts where a note is being entered: anywhere in the grid, but only in the
  // note field of the detail view.
  const int32_t ch = DrumTypedCharacter(Key, ViewMode == cdpevmGrid || Field == 0);
  if (ch == 0) return false;
  int32_t semitone = 0, octave = Globals::EditorPosition.Octave;
  if (!EngineFunctions::Char2Note(static_cast<uint8_t>(std::toupper(ch)), semitone, octave)) return false;
  NewUndoStep();
  TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(Channel, Step));
  // Char2Note's special keys say which mark they are through the semitone.
  cell.Note = static_cast<uint8_t>(octave < 0 ? semitone : octave * 12 + semitone + 1);
  // A volume that is already set survives a new note; the default fills in only where there was
  // none.
  if (cell.Volume > 64) cell.Volume = static_cast<uint8_t>(DefaultVolume);
  if (cell.Note >= 1 && cell.Note <= 120) LastNote = cell.Note;
  // The cell is written before AdvanceAfterInput, so it goes back to the step it was read from.
  SetCell(Channel, Step, cell.Word());
  AdvanceAfterInput();
  return true;
}

// Rows are channels here, so Up and Down change the channel while Left and Right change the step,
// the other way round from the detail view. Keys without an entry are tried as notes.
bool TCustomDrumPatternEditor::HandleGridKey(const CPAL::TKeySym& Key) {
  switch (Key.Sym) {
    case CPAL::ksSpace:
      NewUndoStep();
      ToggleCell(Channel, Step);
      AdvanceAfterInput();
      return true;
    case CPAL::ksPeriod:
    case CPAL::ksDelete:
      ClearAtCursor();
      return true;
    case CPAL::ksUp: Channel = ClampChannel(Channel - 1); return true;
    case CPAL::ksDown: Channel = ClampChannel(Channel + 1); return true;
    case CPAL::ksRight: Step = ClampStep(Step + 1); return true;
    case CPAL::ksLeft: Step = ClampStep(Step - 1); return true;
    case CPAL::ksHome: Step = 0; return true;
    case CPAL::ksEnd: Step = ClampStep(StepCount() - 1); return true;
    case CPAL::ksPageUp: Step = ClampStep(Step - 16); return true;
    case CPAL::ksPageDown: Step = ClampStep(Step + 16); return true;
    default: return TypeNote(Key);
  }
}

// An active selection takes the deletion as a whole, and the cursor is not advanced. Otherwise the
// cell under the cursor is cleared and the cursor goes on as after typing.
void TCustomDrumPatternEditor::ClearAtCursor() {
  if (SelectionActive) {
    ClearSelectionCells();
    return;
  }
  NewUndoStep();
  ClearCell(Channel, Step);
  AdvanceAfterInput();
}

bool TCustomDrumPatternEditor::HandleDetailKey(const CPAL::TKeySym& Key) {
  const int32_t lastChannel = ChannelCount() - 1;
  switch (Key.Sym) {
    case CPAL::ksPeriod:
    case CPAL::ksDelete:
      ClearAtCursor();
      return true;
    case CPAL::ksUp: Step = ClampStep(Step - 1); return true;
    case CPAL::ksDown: Step = ClampStep(Step + 1); return true;
    case CPAL::ksRight:
      // Right walks through digits, then fields, then channels: from the second volume digit to
      // the first panning digit, and from the tick to the next channel's note. At the tick of the
      // last channel it stays where it is.
      if (Digit + 1 < DrumFieldWidths[std::clamp(Field, 0, 3)]) ++Digit;
      else if (Field < 3) ++Field, Digit = 0;
      else if (Channel < lastChannel) ++Channel, Field = 0, Digit = 0;
      return true;
    case CPAL::ksLeft:
      // Left is the mirror image and enters a field at its last digit: from the first panning
      // digit it goes to the second volume digit. The tick has a single digit, so entering the
      // previous channel sets Digit to 0.
      if (Digit > 0) --Digit;
      else if (Field > 0) --Field, Digit = DrumFieldWidths[Field] - 1;
      else if (Channel > 0) --Channel, Field = 3, Digit = 0;
      return true;
    case CPAL::ksHome: Step = 0; return true;
    case CPAL::ksEnd: Step = ClampStep(StepCount() - 1); return true;
    case CPAL::ksPageUp: Step = ClampStep(Step - 16); return true;
    case CPAL::ksPageDown: Step = ClampStep(Step + 16); return true;
    default: break;
  }
  if (Field == 0 && Digit == 0) return TypeNote(Key);
  const int32_t ch = DrumTypedCharacter(Key, false);
  if (ch == 0) return false;
  TEngineDrumPatternCell cell = TEngineDrumPatternCell::FromWord(GetCell(Channel, Step));
  if (Field == 0) {
    if (ch < '0' || ch > '9') return false;
    if (cell.Note >= 1 && cell.Note <= 120) {
      NewUndoStep();
      // Changes the octave and keeps the semitone: note 58 with a typed 5 becomes 60 + 9 + 1 = 70.
      // The highest result, 108 + 11 + 1, is exactly 120, the last pitch. Empty cells and special
      // marks have no octave, so they stay as they are while the cursor still advances.
      cell.Note = static_cast<uint8_t>(std::min((ch - '0') * 12 + (cell.Note - 1) % 12 + 1, 120));
      SetCell(Channel, Step, cell.Word());
    }
    AdvanceAfterInput();
    return true;
  }
  const int32_t d = DrumHexDigit(ch);
  // Other characters are turned away before NewUndoStep, so a mistyped key leaves the undo list
  // alone.
  if (d < 0) return false;
  NewUndoStep();
  if (Field == 1) cell.Volume = static_cast<uint8_t>(PutNibble(cell.Volume, d, Digit == 1));
  else if (Field == 2) cell.Panning = static_cast<uint8_t>(PutNibble(cell.Panning, d, Digit == 1));
  else cell.Tick = static_cast<uint8_t>(d);
  SetCell(Channel, Step, cell.Word());
  // After the first of two digits the cursor moves to the second. After the last digit it returns
  // to the first one of the same field and advances, so a run of values can be typed without
  // cursor keys.
  if (Digit + 1 < DrumFieldWidths[std::clamp(Field, 0, 3)]) {
    ++Digit;
  } else {
    Digit = 0;
    AdvanceAfterInput();
  }
  return true;
}

// The inherited handler runs first, and its answer is returned for whatever this control does not
// use: MIDI events, key releases, keys without focus and unknown combinations. The rest is sorted
// by exact modifier group, and a handled key ends in a redraw.
bool TCustomDrumPatternEditor::HandleKey(CPAL::PKeySym Key, bool ToAll) {
  if (Key == nullptr || !Visible || !Enabled || Track == nullptr) return false;
  const bool base = TCustomControl::HandleKey(Key, ToAll);
  if (Key->IsMIDI || !Key->Pressed) return base;
  if ((!Focused() && !ToAll) || ChannelCount() <= 0) return base;
  const uint32_t group = DrumModifierGroup(Key->Modifiers & DrumKeyModifiers);
  const uint32_t sym = Key->Sym;
  const bool digit = sym >= CPAL::ks0 && sym <= CPAL::ks0 + 9;
  // The lambda gives the many branches one common exit, so that the redraw and the fallback to the
  // inherited answer are decided in one place below.
  const bool handled = [&]() -> bool {
    if (group == dmgAlt) {
      if (sym == CPAL::ksBackspace) return DoLastUndo(), true;
      if (digit) {
        EditStep = static_cast<int32_t>(sym - CPAL::ks0);
        Globals::ShowFlash("Cursor step set to " + std::to_string(EditStep), 1000);
        return true;
      }
      switch (sym) {
        case 'a': SelectionTranspose(-1); return true;
        case 'q': SelectionTranspose(1); return true;
        case 'b':
          SelectionActive = true;
          AnchorChannel = Channel;
          AnchorStep = Step;
          return true;
        case 'c':
          ClipboardCopy();
          Globals::ShowFlash("Block copied", 1000);
          return true;
        case 'z': ClipboardCut(); return true;
        case 'p': ClipboardPaste(0); return true;
        case 'o': ClipboardPaste(1); return true;
        case 'm': ClipboardPaste(2); return true;
        case 'f': SelectionDouble(); return true;
        case 'g': SelectionHalve(); return true;
        case 'l': MarkAll(); return true;
        case 'u': ClearSelection(); return true;
        case CPAL::ksUp:
        case CPAL::ksDown: {
          // Without a lane there is nothing to change, and the key goes back to the inherited
          // answer.
          if (AutomationLane == 0) return false;
          const int32_t now = AutomationValue(Step);
          // A step without a value starts from 128, so the first Up writes 136. The clamp stops
          // the steps of 8 at the ends: 252 goes to 255.
          const int32_t value = (now < 0 ? 128 : now) + (sym == CPAL::ksUp ? 8 : -8);
          SetAutomationValue(Step, std::clamp(value, 0, 255));
          return true;
        }
        case CPAL::ksRight:
        case CPAL::ksLeft:
          // This moves by a whole channel in both views, without walking through the fields, and
          // lands on the note field.
          Channel = ClampChannel(Channel + (sym == CPAL::ksRight ? 1 : -1));
          Field = Digit = 0;
          return true;
        default: break;
      }
      if (sym == CPAL::ksF1 + 8) return Globals::ToggleChannelMute(Channel, true), true;
      if (sym == CPAL::ksF1 + 9) return Globals::SoloChannel(Channel, true), true;
      return false;
    }
    if (group == (dmgShift | dmgAlt)) {
      // Keys 1 to 6 pass 0 to 5; the other digits fall through and stay unhandled.
      if (sym >= CPAL::ks0 + 1 && sym <= CPAL::ks0 + 6) return SwitchAutomation(static_cast<int32_t>(sym - CPAL::ks0 - 1)), true;
      switch (sym) {
        case CPAL::ksBackspace: DoLastRedo(); return true;
        case 'a': SelectionTranspose(-12); return true;
        case 'q': SelectionTranspose(12); return true;
        case 'i':
          SwitchAutomationNodeInterpolation(1);
          Globals::ShowFlash("Interpolation of a new node: " + AutomationNodeInterpolationName(), 1000);
          return true;
        case 'z':
          ClearAutomationEnvelope();
          Globals::ShowFlash("Automation emptied", 1000);
          return true;
        case CPAL::ksDelete:
        case CPAL::ksPeriod:
          // The key counts as handled even when there was no node to delete; the message tells the
          // two cases apart.
          Globals::ShowFlash(DeleteAutomationNode(Step) ? "Automation node removed" : "No automation node on this step", 1000);
          return true;
        case CPAL::ksPageUp: ChangeAutomationHeight(1); return true;
        case CPAL::ksPageDown: ChangeAutomationHeight(-1); return true;
        default: break;
      }
      if (sym == CPAL::ksF1 + 8 || sym == CPAL::ksF1 + 9) {
        if (sym == CPAL::ksF1 + 8) Globals::ToggleChannelMute(Channel, true);
        else Globals::SoloChannel(Channel, true);
        // Moving on after the switch lets repeated presses mute or solo one channel after another.
        Channel = ClampChannel(Channel + 1);
        return true;
      }
      return false;
    }
    if (group == (dmgCtrl | dmgAlt)) {
      if (sym == CPAL::ksF1 + 8) {
        // The reverse of the walk above: it steps back first and toggles then, so after channel 3
        // was muted and the cursor went to 4, this returns to 3 and unmutes it.
        Channel = ClampChannel(Channel - 1);
        Globals::ToggleChannelMute(Channel, true);
        return true;
      }
      if (sym == CPAL::ksF1 + 9) {
        Globals::UnmuteAllChannels(true);
        Globals::ShowFlash("All drum channels unmuted", 1000);
        return true;
      }
      return false;
    }
    if (group == dmgCtrl) {
      switch (sym) {
        case '4': PlayCurrentCell(); return true;
        case '8': PlayCurrentStep(); return true;
        case 'c':
          CentraliseCursor = !CentraliseCursor;
          Globals::ShowFlash(CentraliseCursor ? "Centralise cursor enabled" : "Centralise cursor disabled", 1000);
          return true;
        case CPAL::ksHome: Step = ClampStep(Step - 1); return true;
        case CPAL::ksEnd: Step = ClampStep(Step + 1); return true;
        case CPAL::ksPageUp: Step = 0; return true;
        case CPAL::ksPageDown: Step = ClampStep(StepCount() - 1); return true;
        default: return false;
      }
    }
    // The Alt branches and plain Ctrl have returned by now, so this rejects what is left, such as
    // Ctrl with Shift.
    if (group != dmgNone && group != dmgShift) return false;
    if (sym == CPAL::ksKeypadMinus || sym == CPAL::ksKeypadPlus) {
      int32_t next = DrumPattern + (sym == CPAL::ksKeypadPlus ? 1 : -1);
      // The pattern number wraps at both ends: 0 goes back to 240 and 240 goes on to 0.
      if (next < 0) next = LastDrumPatternNumber;
      if (next > LastDrumPatternNumber) next = 0;
      DrumPattern = next;
      if (OnChange) OnChange(this);
      return true;
    }
    if (sym == CPAL::ksTab) {
      Channel = ClampChannel(Channel + (group == dmgShift ? -1 : 1));
      Field = Digit = 0;
      return true;
    }
    const bool moving = sym == CPAL::ksLeft || sym == CPAL::ksRight || sym == CPAL::ksUp || sym == CPAL::ksDown ||
                        sym == CPAL::ksHome || sym == CPAL::ksEnd || sym == CPAL::ksPageUp || sym == CPAL::ksPageDown;
    // The anchor has to be taken before the key moves the cursor, or the starting cell would be
    // lost. A selection that is already active keeps its anchor, so further Shift moves extend it.
    if (group == dmgShift && moving && !SelectionActive) {
      SelectionActive = true;
      AnchorChannel = Channel;
      AnchorStep = Step;
    }
    return ViewMode == cdpevmDetail ? HandleDetailKey(*Key) : HandleGridKey(*Key);
  }();
  if (!handled) return base;
  // Playing the current cell or step changes nothing on screen, so these two keys skip the redraw.
  const bool quiet = group == dmgCtrl && (sym == '4' || sym == '8');
  if (!quiet) Globals::DoRedraw = true;
  return true;
}

// ---- mouse

bool TCustomDrumPatternEditor::HandleMouse(int32_t MX, int32_t MY, int32_t Button) {
  if (!Visible || !Enabled || Track == nullptr) return false;
  TCustomControl::HandleMouse(MX, MY, Button);
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  if (MX < X * fw || MX >= (X + Width) * fw || MY < Y * fh || MY >= (Y + Height) * fh) return false;
  const int32_t cx = MX / fw, cy = MY / fh;
  TakeFocus();
  // An EditStep of 0 would leave the wheel without effect, so it counts as 1.
  const int32_t wheelStep = EditStep == 0 ? 1 : EditStep;
  if (Button == 5 || Button == 4) {
    Step = ClampStep(Step + (Button == 4 ? wheelStep : -wheelStep));
    Globals::DoRedraw = true;
    return true;
  }
  if (Button == -1) {
    Dragging = false;
    return true;
  }
  if (Button != 1) return false;
  if (ViewMode == cdpevmDetail) {
    const int32_t offset = cx - (X + 3);
    const int32_t column = offset / DrumDetailCellWidth + FirstChannel;
    const int32_t row = cy - (Y + 1) + FirstStep;
    // The offset needs its own test: division rounds toward zero, so an offset of -1 would still
    // yield the first visible column.
    if (offset >= 0 && column >= 0 && row >= 0) {
      const int32_t ch = ClampChannel(column), st = ClampStep(row);
      // A press drops the old selection and sets the anchor. Only a drag that reaches another cell
      // turns into a selection, so a plain click marks nothing.
      if (!Dragging) {
        SelectionActive = false;
        AnchorChannel = ch;
        AnchorStep = st;
      } else if (ch != Channel || st != Step) {
        SelectionActive = true;
      }
      Channel = ch;
      Step = st;
      const int32_t o = offset - DrumDetailCellWidth * (column - FirstChannel);
      // The blank before a number belongs to its second digit, or to the tick. With the first
      // channel at 0, offset 17 is column 1 and character 5 of the cell, which selects the second
      // volume digit.
      if (o < 4) Field = 0, Digit = 0;
      else if (o == 4) Field = 1, Digit = 0;
      else if (o <= 6) Field = 1, Digit = 1;
      else if (o == 7) Field = 2, Digit = 0;
      else if (o <= 9) Field = 2, Digit = 1;
      else Field = 3, Digit = 0;
    }
  } else {
    const int32_t step = cx - (X + DrumGridStepsLeft) + FirstStep;
    const int32_t laneTop = GridLaneTop();
    if (LaneShown() && cy >= laneTop && cy < laneTop + AutomationHeight) {
      if (step >= 0 && step < StepCount()) {
        Step = step;
        // The value comes from the row's distance to the lane's bottom: in a lane of 4 rows the
        // bottom row gives 64, while the top row gives 256 and is cut to 255. Dragging is not
        // tested here, so a held button keeps drawing values.
        SetAutomationValue(step, std::min((laneTop + AutomationHeight - cy) * 256 / AutomationHeight, 255));
      }
    } else {
      const int32_t channel = cy - (Y + 1) + FirstChannel;
      // A cell is toggled only by the first event of a press; otherwise a held button would flip
      // it again with each further event.
      if (!Dragging && cx >= X + DrumGridStepsLeft && channel >= 0 && channel < ChannelCount() && step >= 0 &&
          step < StepCount()) {
        Channel = channel;
        Step = step;
        NewUndoStep();
        ToggleCell(channel, step);
      }
    }
  }
  Dragging = true;
  Globals::DoRedraw = true;
  return true;
}
