/*
 * Runs the sample editor page: it lays out a waveform with buttons and an information block, and
 * leads buttons, popup menu and keys to one dispatcher, PageSampleEditorDoOperation. The waveform
 * control holds the sample number, cursor, selection and zoom; this code only sets and reads them.
 * Entry, draw, key and mouse handlers first point that control at the current song, since the song
 * object can be replaced at any time. The layout is worked out anew on each draw, so it follows
 * the screen's size.
 */
#include "Pages/PageSampleEditor.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/MenuState.h"
#include "Pages/PageSampleList.h"

namespace PageSampleEditor {

namespace {

constexpr int32_t SampleEditorBoxLeft = 1, SampleEditorBoxTop = 12;
// Rows of the screen that are not the box: the header above it, the buttons and the information
// block below.
constexpr int32_t SampleEditorRowsAround = 29;
// Distance from the box's lower end to the three information lines. With 50 rows the box is 50 -
// 29 = 21 high, so the lines fall on rows 12 + 21 + 13 = 46 to 48 and one row stays free. A change
// here needs SampleEditorRowsAround changed with it.
constexpr int32_t SampleEditorInfoOffset = 13;

// The page's state. Controls owns the box and the buttons, whose plain pointers are valid just as
// long as the list. ShownTrack is only compared, not followed, so it may outlast its song.
struct TSampleEditorPage {
  std::unique_ptr<TCustomControlList> Controls;
  TCustomBox* Box = nullptr;
  std::array<TCustomButton*, PageSampleEditorButtonCount> Buttons{};
  CustomPopupMenu::TPopupMenu PopupMenu;
  const TEngineTrack* ShownTrack = nullptr;
};
TSampleEditorPage SampleEditorPage;

// The popup menu: text and operation of each item (-1 a separator).
struct TSampleEditorMenuItem {
  const char* Text;
  int32_t Operation;
};
// A row's position is the item number the popup hands back, so texts and operations move together
// when rows are reordered. The array size has to match the rows: a missing one would be filled
// with operation 0, which is not a separator.
constexpr std::array<TSampleEditorMenuItem, 16> SampleEditorMenuItems{{
    {"Cut            (Alt-Z)", pseCut},
    {"Copy           (Alt-C)", pseCopy},
    {"Paste          (Alt-P)", psePaste},
    {"Delete           (Del)", pseDelete},
    {"Trim           (Alt-T)", pseTrim},
    {nullptr, -1},
    {"Reverse        (Alt-G)", pseReverse},
    {"Amplify        (Alt-M)", pseAmplify},
    {"Normalize      (Alt-N)", pseNormalize},
    {"Crossfade      (Alt-X)", pseCrossfade},
    {"Correct loops  (Alt-K)", pseLoops},
    {"Convert        (Alt-V)", pseConvert},
    {"Effect         (Alt-E)", pseEffect},
    {nullptr, -1},
    {"Play         (Space)", psePlay},
    {"Undo   (Alt-Backspace)", pseUndo},
}};
// As long as the longest item text, so the line spans the menu.
constexpr size_t SampleEditorSeparatorLength = 22;
constexpr char SampleEditorSeparatorChar = char(154);

// The Alt keys (Alt, Command or the mode key alone) and their operations; Alt-A selects all.
struct TSampleEditorAltKey {
  uint32_t Sym;
  int32_t Operation;
};
constexpr std::array<TSampleEditorAltKey, 12> SampleEditorAltKeys{{
    {CPAL::ksBackspace, pseUndo},
    {'c', pseCopy},
    {'e', pseEffect},
    {'g', pseReverse},
    {'k', pseLoops},
    {'m', pseAmplify},
    {'n', pseNormalize},
    {'p', psePaste},
    {'t', pseTrim},
    {'v', pseConvert},
    {'x', pseCrossfade},
    {'z', pseCut},
}};

// Initialisation already runs the layout, so a font size of 0 must not lead to a division by zero.
int32_t SampleEditorColumns() { return Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1); }
int32_t SampleEditorRows() { return Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1); }

// The box, the waveform inside it and the buttons four to a row under it, for the screen's size.
void SampleEditorLayout() {
  TSampleEditorPage& p = SampleEditorPage;
  const int32_t columns = SampleEditorColumns();
  p.Box->X = SampleEditorBoxLeft;
  p.Box->Y = SampleEditorBoxTop;
  // Three cells are the smallest box that still leaves one cell for the waveform between its
  // borders.
  p.Box->Width = std::max(columns - 2, 3);
  p.Box->Height = std::max(SampleEditorRows() - SampleEditorRowsAround, 3);
  TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  wave->X = p.Box->X + 1;
  wave->Y = p.Box->Y + 1;
  wave->Width = p.Box->Width - 2;
  wave->Height = p.Box->Height - 2;
  // Columns left over by the division go to the first buttons of a row, one each. On 80 columns, n
  // is 78, per 19 and rest 2: the buttons start at 1, 21, 41 and 60, with widths 18, 18, 17 and
  // 17.
  const int32_t n = columns - 2, per = n / 4, rest = n % 4;
  for (int32_t i = 0; i < PageSampleEditorButtonCount; ++i) {
    TCustomButton* b = p.Buttons[size_t(i)];
    const int32_t c = i % 4;
    // Each row of buttons takes three screen rows, two for the button and one as a gap.
    b->Y = p.Box->Y + p.Box->Height + 3 * (i / 4);
    if (c < rest) {
      b->X = c * (per + 1) + 1;
      b->Width = per - 1;
    } else {
      b->X = rest + per * c + 1;
      b->Width = per - 2;
    }
    b->Height = 2;
    // Centres the caption: a width of 18 and four letters give (17 - 4) / 2 + 1 = 7. A caption too
    // long for its button starts at 1.
    b->CaptionOffset = std::max((b->Width - 1 - int32_t(b->Caption.size())) / 2 + 1, 1);
    // A button without a caption is hidden but keeps its place in the array, so the operations of
    // those after it don't shift.
    b->Visible = !b->Caption.empty();
  }
}

void SampleEditorBuildMenu() {
  CustomPopupMenu::TPopupMenu& menu = SampleEditorPage.PopupMenu;
  menu.Title = " Sample Menu";
  menu.Count = int32_t(SampleEditorMenuItems.size());
  for (size_t i = 0; i < SampleEditorMenuItems.size(); ++i)
    menu.Items[i] = SampleEditorMenuItems[i].Text ? std::string(SampleEditorMenuItems[i].Text)
                                                  : std::string(SampleEditorSeparatorLength, SampleEditorSeparatorChar);
  CustomPopupMenu::PopupMenuEnableAll(menu);
  menu.Proc = PageSampleEditorPopupProc;
}

bool SampleEditorInsideWave(int32_t X, int32_t Y) { return CustomControls::MouseIsOn(PageSampleEditorWaveEditor, X, Y); }

void SampleEditorDrawInfo() {
  const TSampleEditorPage& p = SampleEditorPage;
  const TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  const int32_t row = p.Box->Y + p.Box->Height + SampleEditorInfoOffset, column = 2;
  const TEngineSample* s = wave->CurrentSample();
  if (s == nullptr) {
    Globals::DrawText("No sample", column, row, 3, 2);
    return;
  }
  std::string name = s->Name;
  name.erase(0, name.find_first_not_of(' '));
  // Works for a name of only spaces as well: the first erase empties it, the search then returns
  // npos, and npos + 1 wraps to 0, a valid position in an empty string.
  name.erase(name.find_last_not_of(' ') + 1);
  Globals::DrawText(EngineFunctions::Hex2C(uint8_t(wave->SampleNumber)) + ". " + name, column, row, 3, 2);
  std::string format = std::to_string(s->Length) + " frames, " + std::to_string(s->Bits) + " bit";
  if (s->FloatingPoint) format += " float";
  format += s->Channels <= 1 ? ", mono" : ", stereo";
  format += ", " + std::to_string(s->BaseFrequency) + " Hz";
  Globals::DrawText(format, column, row + 1, 1, 2);
  std::string cursor = "Cursor " + std::to_string(wave->CursorFrame);
  // Frame 22050 at 44100 Hz shows as 500 ms; a sample without a frequency shows the frame alone.
  if (s->BaseFrequency != 0) cursor += " (" + std::to_string(wave->CursorFrame * 1000 / s->BaseFrequency) + " ms)";
  // The end of the selection is not counted in: 100 to 300 shows as 200 frames.
  if (wave->HasSelection())
    cursor += "   Selection " + std::to_string(wave->SelectionFirst()) + " to " +
              std::to_string(wave->SelectionLast()) + " (" +
              std::to_string(wave->SelectionLast() - wave->SelectionFirst()) + " frames)";
  Globals::DrawText(cursor, column, row + 2, 1, 2);
}

// The song shown before: another song object means the waveform's cache and the undo copies
// describe samples that are gone.
void SampleEditorFollowSong() {
  TSampleEditorPage& p = SampleEditorPage;
  TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  wave->Track = Globals::Track.get();
  // Peaks are dropped here only for another song object. Changes within the same song go
  // unnoticed, which is why entering the page and a forced refill invalidate them on their own.
  if (p.ShownTrack != wave->Track) {
    p.ShownTrack = wave->Track;
    wave->InvalidatePeaks();
  }
}

// With Ctrl or Shift held as well, the key is no Alt command and is left to the controls.
bool SampleEditorAltAlone(const CPAL::TKeySym& K) {
  return (K.Modifiers & CPAL::ModAltMetaMode) && !(K.Modifiers & (CPAL::ModCtrl | CPAL::ModShift));
}

}  // namespace

// Null before initialisation and after the page is taken down.
TCustomControlList* PageSampleEditorControls() { return SampleEditorPage.Controls.get(); }

TCustomButton* PageSampleEditorButton(int32_t Index) {
  return Index >= 0 && Index < PageSampleEditorButtonCount ? SampleEditorPage.Buttons[size_t(Index)] : nullptr;
}

void InitPageSampleEditor() {
  TSampleEditorPage& p = SampleEditorPage;
  p.Controls = std::make_unique<TCustomControlList>();
  TCustomControlList* list = p.Controls.get();
  p.Box = new TCustomBox(list);
  p.Box->BoxStyle = bsThickSunken;
  p.Box->BoxColor = 0;
  PageSampleEditorWaveEditor = new TCustomSampleWaveEditor(list);
  for (int32_t i = 0; i < PageSampleEditorButtonCount; ++i)
    p.Buttons[size_t(i)] =
        CustomControls::CreateButton(list, 0, 0, 1, 2, ButtonCaptions[size_t(i)], PageSampleEditorButtonProc, 1);
  // The layout follows pointers to the box, the waveform and each button and reads the captions,
  // so it can't run before all of them exist.
  SampleEditorLayout();
  SampleEditorBuildMenu();
  list->FocusedControl = PageSampleEditorWaveEditor;
}

void DonePageSampleEditor() {
  // Page data is freed while the controls still exist. The waveform belongs to the list, so its
  // global pointer is cleared before the list is destroyed; the other handlers take a null there
  // as a page that isn't built.
  PageSampleEditorFreeAll();
  PageSampleEditorWaveEditor = nullptr;
  SampleEditorPage.Controls.reset();
  SampleEditorPage = TSampleEditorPage{};
}

void EnterPageSampleEditor(int32_t SampleNumber) {
  TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  if (wave == nullptr) return;
  // The song has to be current before the view is reset, since ZoomAll works on the sample the
  // control finds there.
  SampleEditorFollowSong();
  // Coming back to the same sample keeps cursor, selection and zoom; another sample starts at
  // frame 0, unselected and fully in view.
  if (SampleNumber != wave->SampleNumber) {
    wave->SampleNumber = SampleNumber;
    wave->CursorFrame = 0;
    wave->ClearSelection();
    wave->ZoomAll();
  }
  // The peaks are dropped even for the same sample, whose data may have changed while another page
  // was shown.
  wave->InvalidatePeaks();
  wave->TakeFocus();
  Globals::CurrentPage = pnSampleEditor;
  Globals::DoRedraw = true;
}

void ShowPageSampleEditor() { EnterPageSampleEditor(PageSampleList::PageSampleListCurrentSampleNr()); }

void RefillPageSampleEditor(bool Force) {
  // An unforced refill keeps the undo copies and the view.
  if (!Force) return;
  PageSampleEditorClearUndo();
  if (PageSampleEditorWaveEditor == nullptr) return;
  SampleEditorFollowSong();
  // The new song's sample may be shorter than the old one, so the view is brought back into its
  // range after the song has been followed.
  PageSampleEditorWaveEditor->ClampView();
  PageSampleEditorWaveEditor->InvalidatePeaks();
}

void DrawPageSampleEditor() {
  TSampleEditorPage& p = SampleEditorPage;
  TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  if (wave == nullptr) return;
  Globals::ActivePage = "Sample Editor (Shift-F3)";
  Globals::HelpPage = Globals::CurrentPage;
  SampleEditorFollowSong();
  // Before a sample has been chosen, the page takes the instrument number of the shared editor
  // position.
  if (wave->SampleNumber < 1) wave->SampleNumber = Globals::EditorPosition.Instrument;
  SampleEditorLayout();
  p.Controls->Draw();
  SampleEditorDrawInfo();
}

void PageSampleEditorDoOperation(int32_t Operation) {
  const TPageSampleEditorDialogs& dialogs = PageSampleEditorDialogs;
  // A dialog that isn't registered makes its operation do nothing.
  const auto open = [](void (*Dialog)()) {
    if (Dialog != nullptr) Dialog();
  };
  switch (Operation) {
    case pseCut: PageSampleEditorDeleteSelection(true); break;
    case pseCopy: PageSampleEditorCopySelection(); break;
    case psePaste: PageSampleEditorPaste(); break;
    case pseDelete: PageSampleEditorDeleteSelection(false); break;
    case pseTrim: PageSampleEditorCrop(); break;
    case pseReverse: PageSampleEditorReverse(); break;
    case pseAmplify: open(dialogs.Amplify); break;
    case pseNormalize: PageSampleEditorNormalize(); break;
    case pseCrossfade: open(dialogs.Crossfade); break;
    case pseLoops: PageSampleEditorCorrectLoops(); break;
    case pseConvert: open(dialogs.Convert); break;
    case psePlay: PageSampleEditorPlay(); break;
    case pseEffect: open(dialogs.Effect); break;
    case pseUndo: PageSampleEditorUndo(); break;
    default: break;
  }
}

// The button's position in the array is the operation number, so the captions have to stand in the
// order of the pse constants.
void PageSampleEditorButtonProc(TCustomControl* Sender) {
  const auto& buttons = SampleEditorPage.Buttons;
  const auto it = std::find(buttons.begin(), buttons.end(), Sender);
  if (it != buttons.end()) PageSampleEditorDoOperation(int32_t(it - buttons.begin()));
}

void PageSampleEditorPopupProc(int32_t Item) {
  // The menu counts as closed before the operation runs, since that may open a dialog. This
  // happens for separators and invalid items too; the test keeps the count from falling below 0.
  if (CustomPopupMenu::PopupMenuCount > 0) --CustomPopupMenu::PopupMenuCount;
  if (Item < 0 || size_t(Item) >= SampleEditorMenuItems.size()) return;
  const int32_t operation = SampleEditorMenuItems[size_t(Item)].Operation;
  if (operation >= 0) PageSampleEditorDoOperation(operation);
}

void ShowPageSampleEditorPopupMenu(int32_t X, int32_t Y) {
  CustomPopupMenu::ShowPopupMenuAt(SampleEditorPage.PopupMenu, X, Y);
}

// Tries the Alt commands, then the plain keys, and hands the rest to the controls. Key releases
// match neither group and go to the controls directly.
bool PageSampleEditorHandleKeyPress(CPAL::PKeySym Key) {
  TSampleEditorPage& p = SampleEditorPage;
  TCustomSampleWaveEditor* wave = PageSampleEditorWaveEditor;
  if (wave == nullptr || Key == nullptr || Key->IsMIDI) return false;
  SampleEditorFollowSong();
  const uint32_t sym = Key->Sym;
  if (Key->Pressed && SampleEditorAltAlone(*Key)) {
    if (sym == 'a') {
      wave->SelectAll();
      Globals::DoRedraw = true;
      return true;
    }
    for (const TSampleEditorAltKey& k : SampleEditorAltKeys)
      if (k.Sym == sym) {
        PageSampleEditorDoOperation(k.Operation);
        return true;
      }
  }
  // '*' and '+' need Shift on many keyboards: their typed character counts as a plain key.
  const uint32_t typed = Key->Unicode != 0 ? Key->Unicode : sym;
  const bool typedZoom = typed == '*' || typed == '+';
  // Only '*' and '+' are accepted with Shift held; '-', '/' and '=' count without it.
  const bool plain = !(Key->Modifiers & (CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode)) ||
                     (typedZoom && !(Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)));
  if (Key->Pressed && plain) {
    // Takes the zoom method as a member pointer and returns true, so each key below can zoom and
    // report itself as used in one statement.
    const auto zoom = [&](void (TCustomSampleWaveEditor::*Zoom)()) {
      (wave->*Zoom)();
      Globals::DoRedraw = true;
      return true;
    };
    if (sym == CPAL::ksEscape) {
      Globals::CurrentPage = pnSampleList;
      Globals::DoRedraw = true;
      return true;
    }
    if (sym == CPAL::ksSpace) {
      PageSampleEditorPlay();
      return true;
    }
    if (sym == CPAL::ksDelete) {
      PageSampleEditorDeleteSelection(false);
      return true;
    }
    if (typed == '*' || sym == CPAL::ksKeypadMultiply) return zoom(&TCustomSampleWaveEditor::ZoomAll);
    if (typed == '+' || typed == '=' || sym == CPAL::ksKeypadPlus) return zoom(&TCustomSampleWaveEditor::ZoomIn);
    if (typed == '-' || sym == CPAL::ksKeypadMinus) return zoom(&TCustomSampleWaveEditor::ZoomOut);
    if (typed == '/' || sym == CPAL::ksKeypadDivide) return zoom(&TCustomSampleWaveEditor::ZoomSelection);
  }
  return p.Controls->HandleKey(Key);
}

void PageSampleEditorHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  TSampleEditorPage& p = SampleEditorPage;
  if (PageSampleEditorWaveEditor == nullptr) return;
  SampleEditorFollowSong();
  // Over the waveform, button 3 opens the menu and the matching -3 is swallowed, so the controls
  // don't see half of a click. Elsewhere both reach the controls.
  if ((Button == 3 || Button == -3) && SampleEditorInsideWave(X, Y)) {
    if (Button == 3) {
      ShowPageSampleEditorPopupMenu(X, Y);
      // The button is still down when the menu opens, so its release is announced as one to
      // ignore.
      CustomPopupMenu::PopupMenuSwallowNextRightRelease();
    }
    return;
  }
  p.Controls->HandleMouse(X, Y, Button);
}

}  // namespace PageSampleEditor
