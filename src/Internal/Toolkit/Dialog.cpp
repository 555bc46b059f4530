#include "Internal/Toolkit/Dialog.h"

#include <algorithm>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/MenuState.h"

namespace Dialog {

namespace {

// A dialog closes from inside its own controls' handlers (a button's OnChange, the entry field's
// OnEnter), and those handlers still touch their control after the callback returns. The list of
// a dialog closed while its handlers run is therefore kept here until the outermost key or mouse
// call into the stack has returned.
std::vector<std::unique_ptr<TCustomControlList>> DialogRetiredLists;
int32_t DialogHandlerDepth = 0;

class TDialogHandlerScope {
public:
  TDialogHandlerScope() { ++DialogHandlerDepth; }
  ~TDialogHandlerScope() {
    if (--DialogHandlerDepth == 0) DialogRetiredLists.clear();
  }
  TDialogHandlerScope(const TDialogHandlerScope&) = delete;
  TDialogHandlerScope& operator=(const TDialogHandlerScope&) = delete;
};

bool DialogStackOpen() { return DialogCount >= 1 && DialogCount <= MaxDialogs; }

// Empties an entry; its controls are freed now, or kept until the running handlers are done.
void DialogClearEntry(TDialog& D) {
  if (DialogHandlerDepth > 0 && D.ControlList) DialogRetiredLists.push_back(std::move(D.ControlList));
  D = TDialog{};
}

void DialogClearStack() {
  for (TDialog& d : Dialogs) DialogClearEntry(d);
  DialogCount = 0;
  if (DialogHandlerDepth == 0) DialogRetiredLists.clear();
}

TDialog* DialogTop() {
  if (!DialogStackOpen()) return nullptr;
  TDialog& d = Dialogs[size_t(DialogCount - 1)];
  return d.ControlList ? &d : nullptr;
}

const TDialogLayout& DialogLayoutOf(int32_t Kind) {
  for (const TDialogLayout& l : DialogLayouts)
    if (l.Kind == Kind) return l;
  return DialogLayouts[0];
}

void DialogCloseMenus() {
  CustomMenu::MenuCount = 0;
  CustomTopMenu::TopMenuCount = 0;
  CustomPopupMenu::PopupMenuCount = 0;
}

// The entry the next push fills, with its window and a control list holding the framed box; null
// when the stack is full.
TDialog* DialogBegin(int32_t Kind, int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption) {
  if (DialogCount < 0 || DialogCount >= MaxDialogs) return nullptr;
  DialogCloseMenus();
  TDialog& d = Dialogs[size_t(DialogCount)];
  d = TDialog{};
  d.Kind = Kind;
  d.X = X;
  d.Y = Y;
  d.Width = Width;
  d.Height = Height;
  d.ControlList = std::make_unique<TCustomControlList>();
  d.DialogBox = new TCustomDialogBox(d.ControlList.get());
  d.DialogBox->X = X;
  d.DialogBox->Y = Y;
  d.DialogBox->Width = Width;
  d.DialogBox->Height = Height;
  d.DialogBox->Caption = Caption;
  return &d;
}

TCustomButton* DialogButton(TDialog& D, int32_t X, int32_t Width, int32_t CaptionOffset, const char* Caption) {
  const int32_t row = D.Y + D.Height - 4;
  return CustomControls::CreateButton(D.ControlList.get(), X, row, Width, 2, Caption, DialogButtonClick, CaptionOffset);
}

// The window width of a ready-made dialog: room for the text (at least 20 cells) and for the
// entry field, within 78 cells.
int32_t DialogWidthFor(const std::string& Text, int32_t EntryWidth) {
  const int32_t textLength = int32_t(std::min<size_t>(Text.size(), size_t(DialogMaxWidth)));
  return std::min(std::max(std::max(textLength, 20), EntryWidth) + 9, DialogMaxWidth);
}

// The most text cells a row of the widest window holds.
constexpr size_t DialogTextRoom = size_t(DialogMaxWidth - 9);

// Text in rows of at most DialogTextRoom cells, broken at spaces; a word longer than a row is cut.
std::vector<std::string> DialogTextRows(const std::string& Text) {
  std::vector<std::string> rows;
  std::string row;
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = Text.find(' ', at);
    if (end == std::string::npos) end = Text.size();
    std::string word = Text.substr(at, end - at);
    at = end + 1;
    while (word.size() > DialogTextRoom) {
      if (!row.empty()) rows.push_back(std::move(row));
      row.clear();
      rows.push_back(word.substr(0, DialogTextRoom));
      word.erase(0, DialogTextRoom);
    }
    if (!row.empty() && row.size() + 1 + word.size() > DialogTextRoom) {
      rows.push_back(std::move(row));
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

// The rows of text beyond the two a ready-made window holds (the caption's and the free one under
// it): the window grows by these, and the controls under the text move down by them.
int32_t DialogExtraRows(size_t TextRows) { return std::max<int32_t>(int32_t(TextRows) - 2, 0); }

// Pushes a dialog of Kind whose window holds Rows, the first as the caption and the others under
// it (Detail), as wide as the widest row needs and taller by the rows beyond the two it holds.
TDialog* DialogBeginRows(int32_t Kind, std::vector<std::string> Rows, int32_t EntryWidth = 0) {
  if (Rows.empty()) Rows.emplace_back();
  size_t widest = 0;
  for (const std::string& r : Rows) widest = std::max(widest, r.size());
  const int32_t w = DialogWidthFor(std::string(widest, ' '), EntryWidth);
  const TDialogLayout& l = DialogLayoutOf(Kind);
  TDialog* d = DialogBegin(Kind, (80 - w) / 2, l.Y, w, l.Height + DialogExtraRows(Rows.size()), Rows.front());
  if (d != nullptr)
    d->DialogBox->Detail.assign(std::make_move_iterator(Rows.begin() + 1), std::make_move_iterator(Rows.end()));
  return d;
}

// Pushes a ready-made dialog of Kind with its window laid out, the text wrapped into the widest
// window's rows; the caller adds the kind's controls.
TDialog* DialogBeginReady(int32_t Kind, const std::string& Text, int32_t EntryWidth = 0) {
  return DialogBeginRows(Kind, DialogTextRows(Text), EntryWidth);
}

void DialogFinish(TDialog& D, TCustomControl* Focus, TDialogOnProc OnProc, TDialogOnTextProc OnTextProc) {
  D.ControlList->FocusedControl = Focus;
  D.ControlList->NavLeftRight = true;
  D.ControlList->NavUpDown = true;
  D.OnProc = std::move(OnProc);
  D.OnTextProc = std::move(OnTextProc);
  CenteriseDialog(D);
  ++DialogCount;
  Globals::DoRedraw = true;
}

// The OK button of the one-button dialogs, centred in the window.
TCustomButton* DialogCentredOK(TDialog& D) { return DialogButton(D, D.X + (D.Width - 7) / 2, 7, 3, "OK"); }

void DialogAnswer(const TDialogOnProc& Proc, int32_t Value) {
  if (Proc) Proc(Value);
}

}  // namespace

void CreateOKDialog(const std::string& Text, TDialogOnProc OnProc) {
  TDialog* d = DialogBeginReady(dkOK, Text);
  if (!d) return;
  d->OKButton = DialogCentredOK(*d);
  DialogFinish(*d, d->OKButton, std::move(OnProc), {});
}

void CreateOKCancelDialog(const std::string& Text, TDialogOnProc OnProc, bool FocusCancel) {
  TDialog* d = DialogBeginReady(dkOKCancel, Text);
  if (!d) return;
  d->OKButton = DialogButton(*d, 29, 9, 4, "OK");
  d->CancelButton = DialogButton(*d, 29 + 9 + 2, 9, 2, "Cancel");
  DialogFinish(*d, FocusCancel ? d->CancelButton : d->OKButton, std::move(OnProc), {});
}

void CreateYesNoDialog(const std::string& Text, TDialogOnProc OnProc, bool FocusNo) {
  TDialog* d = DialogBeginReady(dkYesNo, Text);
  if (!d) return;
  d->YesButton = DialogButton(*d, 29, 8, 3, "Yes");
  d->NoButton = DialogButton(*d, 42, 7, 3, "No");
  DialogFinish(*d, FocusNo ? d->NoButton : d->YesButton, std::move(OnProc), {});
}

void CreateEditOKDialog(const std::string& Title, const std::string& InitialText, int32_t EntryWidth,
                        const std::bitset<256>& AllowedChars, TDialogOnTextProc OnTextProc, TDialogOnProc OnProc) {
  // The field stays inside the window however wide the caller asks it to be.
  const int32_t entryWidth = std::clamp(EntryWidth, 1, DialogMaxWidth - 9);
  TDialog* d = DialogBeginReady(dkEditOK, Title, entryWidth);
  if (!d) return;
  const int32_t e = d->X + (d->Width - entryWidth) / 2;
  const int32_t below = DialogExtraRows(d->DialogBox->Detail.size() + 1);
  d->EntryBox = new TCustomBox(d->ControlList.get());
  d->EntryBox->X = e - 1;
  d->EntryBox->Y = 28 + below;
  d->EntryBox->Width = entryWidth + 2;
  d->EntryBox->Height = 3;
  d->EntryBox->BoxStyle = bsThinSunken;
  d->EntryBox->BoxColor = 0;
  d->Edit = new TCustomEdit(d->ControlList.get());
  d->Edit->X = e;
  d->Edit->Y = 29 + below;
  d->Edit->Width = entryWidth;
  d->Edit->Height = 1;
  d->Edit->Text = InitialText;
  d->Edit->CursorPos = int32_t(InitialText.size());
  d->Edit->AllowedChars = AllowedChars;
  d->Edit->OnEnter = DialogButtonEnter;
  d->OKButton = DialogCentredOK(*d);
  DialogFinish(*d, d->Edit, std::move(OnProc), std::move(OnTextProc));
}

void CreateStatusDialog(const std::string& Text, TDialogOnProc OnProc) {
  TDialog* d = DialogBeginReady(dkStatus, Text);
  if (!d) return;
  DialogFinish(*d, nullptr, std::move(OnProc), {});
}

void CreateInvalidModuleFileDialog(const std::string& FileName, const std::string& Reason) {
  CreateOKDialogWithDetail("\"" + KavoUtils::ExtractFileName(FileName) + "\" is an invalid or corrupt module file!",
                           Reason);
}

void CreateLoadRefusalDialog(const std::string& FileName, TEngineLoadFailureKind Kind, const std::string& Reason) {
  const char* heading = " is an invalid or corrupt module file!";
  switch (Kind) {
    case TEngineLoadFailureKind::Missing: heading = " is missing!"; break;
    case TEngineLoadFailureKind::Folder:
    case TEngineLoadFailureKind::Unreadable:
    case TEngineLoadFailureKind::TooLarge: heading = " could not be loaded!"; break;
    case TEngineLoadFailureKind::Version: heading = " is of a version this program does not read!"; break;
    case TEngineLoadFailureKind::Companion: heading = " needs the file of its instruments!"; break;
    case TEngineLoadFailureKind::Unknown: heading = " is not a song this program reads!"; break;
    case TEngineLoadFailureKind::None:
    case TEngineLoadFailureKind::BrokenHeader: break;
  }
  CreateOKDialogWithDetail("\"" + KavoUtils::ExtractFileName(FileName) + "\"" + heading, Reason);
}

void CreateOKDialogWithDetail(const std::string& Text, const std::string& Detail) {
  // The detail under the text, each in rows of the widest window.
  std::vector<std::string> rows = DialogTextRows(Text);
  for (std::string& row : DialogTextRows(Detail)) rows.push_back(std::move(row));
  TDialog* d = DialogBeginRows(dkOK, std::move(rows));
  if (!d) return;
  d->OKButton = DialogCentredOK(*d);
  DialogFinish(*d, d->OKButton, {}, {});
}

namespace {

// OnChange of the buttons of a choice dialog: answers by the button's place in the row.
void DialogChoiceClick(TCustomControl* Sender) {
  TDialog* d = DialogTop();
  if (!d) return;
  int32_t answer = 0, place = 0;
  for (TCustomControl* control : d->ControlList->Items)
    if (dynamic_cast<TCustomButton*>(control) != nullptr) {
      ++place;
      if (control == Sender) answer = place;
    }
  const TDialogOnProc proc = d->OnProc;
  DialogDestroy();
  DialogAnswer(proc, answer);
}

}  // namespace

void CreateChoiceDialog(const std::string& Text, const std::vector<std::string>& Detail,
                        const std::vector<std::string>& Choices, TDialogOnProc OnProc, int32_t Focus) {
  // A text or row longer than the widest window's row wraps at spaces into the rows under it.
  std::vector<std::string> rows = DialogTextRows(Text);
  const std::string caption = rows.empty() ? std::string() : rows.front();
  if (!rows.empty()) rows.erase(rows.begin());
  for (const std::string& row : Detail) {
    if (row.size() <= DialogTextRoom) {
      rows.push_back(row);
      continue;
    }
    for (std::string& part : DialogTextRows(row)) rows.push_back(std::move(part));
  }
  size_t widest = caption.size();
  for (const std::string& row : rows) widest = std::max(widest, row.size());
  int32_t buttons = 0;
  for (const std::string& choice : Choices) buttons += int32_t(choice.size()) + 4 + 2;
  widest = std::max(widest, size_t(std::max(buttons - 2, 0)));
  const int32_t w = DialogWidthFor(std::string(widest, ' '), 0);
  const TDialogLayout& l = DialogLayoutOf(dkOKCancel);
  TDialog* d = DialogBegin(dkCustom, (80 - w) / 2, l.Y, w, l.Height + int32_t(rows.size()), caption);
  if (!d) return;
  d->DialogBox->Detail = std::move(rows);
  const int32_t row = d->Y + d->Height - 4;
  int32_t x = d->X + (d->Width - (buttons - 2)) / 2;
  TCustomControl* focus = nullptr;
  for (size_t i = 0; i < Choices.size(); ++i) {
    const int32_t width = int32_t(Choices[i].size()) + 4;
    TCustomButton* button =
        CustomControls::CreateButton(d->ControlList.get(), x, row, width, 2, Choices[i], DialogChoiceClick, 2);
    if (int32_t(i) == Focus || focus == nullptr) focus = button;
    x += width + 2;
  }
  DialogFinish(*d, focus, std::move(OnProc), {});
}

TCustomControlList* CreateCustomDialog(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Title,
                                       TDialogOnProc OnProc) {
  TDialog* d = DialogBegin(dkCustom, X, Y, Width, Height, Title);
  if (!d) return nullptr;
  d->OnProc = std::move(OnProc);
  ++DialogCount;
  Globals::DoRedraw = true;
  return d->ControlList.get();
}

void InitDialog() {
  DialogClearStack();
  DialogRequests::OKDialogHook = [](const std::string& Text, DialogRequests::TDialogProc Proc) {
    CreateOKDialog(Text, std::move(Proc));
  };
  DialogRequests::YesNoDialogHook = [](const std::string& Text, DialogRequests::TDialogProc Proc, bool FocusNo) {
    CreateYesNoDialog(Text, std::move(Proc), FocusNo);
  };
  CustomControls::CreateEditOKDialog = [](const std::string& Caption, const std::string& Text, int32_t Width,
                                          const std::bitset<256>& Allowed,
                                          std::function<void(const std::string&)> TextProc) {
    CreateEditOKDialog(Caption, Text, Width, Allowed, std::move(TextProc), CustomControls::PopupThumbBarEditProc);
  };
}

void DoneDialog() {
  DialogRequests::OKDialogHook = nullptr;
  DialogRequests::YesNoDialogHook = nullptr;
  CustomControls::CreateEditOKDialog = nullptr;
  DialogClearStack();
}

void DialogDestroy() {
  if (!DialogStackOpen()) return;
  --DialogCount;
  DialogClearEntry(Dialogs[size_t(DialogCount)]);
  Globals::DoRedraw = true;
}

void CenteriseDialog(TDialog& D) {
  const int32_t columns = Globals::MainScreen.Width / std::max(GlobalData::FontWidth, 1);
  const int32_t rows = Globals::MainScreen.Height / std::max(GlobalData::FontHeight, 1);
  const int32_t dx = (columns - D.Width) / 2 - D.X;
  const int32_t dy = (rows - D.Height) / 2 - D.Y;
  D.X += dx;
  D.Y += dy;
  if (!D.ControlList) return;
  for (TCustomControl* c : D.ControlList->Items) {
    if (!c) continue;
    c->X += dx;
    c->Y += dy;
  }
}

void DrawDialog() {
  if (!DialogStackOpen()) return;
  for (int32_t i = 0; i < DialogCount; ++i)
    if (Dialogs[size_t(i)].ControlList) Dialogs[size_t(i)].ControlList->Draw();
}

void DialogHandleKeyPress(CPAL::PKeySym Key) {
  TDialog* d = DialogTop();
  if (!d || !Key) return;
  TDialogHandlerScope scope;
  const TCustomControlList* list = d->ControlList.get();
  if (d->ControlList->HandleKey(Key)) return;
  // A control's own handler may have closed the dialog without using the key.
  d = DialogTop();
  if (!d || d->ControlList.get() != list) return;
  constexpr uint32_t modifiers = CPAL::ModShift | CPAL::ModCtrl | CPAL::ModAltMetaMode;
  if (Key->IsMIDI || Key->Sym != CPAL::ksEscape || (Key->Modifiers & modifiers) != 0) return;
  const int32_t kind = d->Kind;
  if (kind == dkStatus) return;
  const TDialogOnProc proc = d->OnProc;
  DialogDestroy();
  DialogAnswer(proc, kind == dkOK ? 1 : 0);
}

void DialogHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  TDialog* d = DialogTop();
  if (!d) return;
  TDialogHandlerScope scope;
  d->ControlList->HandleMouse(X, Y, Button);
}

void DialogButtonClick(TCustomControl* Sender) {
  TDialog* d = DialogTop();
  if (!d) return;
  const TDialogOnProc proc = d->OnProc;
  const TDialogOnTextProc textProc = d->OnTextProc;
  const bool refuses = Sender && (Sender == d->NoButton || Sender == d->CancelButton);
  if (d->Kind == dkEditOK) {
    const std::string text = d->Edit && !refuses ? d->Edit->Text : std::string();
    DialogDestroy();
    if (!text.empty() && textProc) textProc(text);
    return;
  }
  const bool accepts = Sender && (Sender == d->YesButton || Sender == d->OKButton);
  DialogDestroy();
  DialogAnswer(proc, accepts ? 1 : 0);
}

void DialogButtonEnter(TCustomControl* Sender) {
  TDialog* d = DialogTop();
  if (!d) return;
  const TDialogOnTextProc textProc = d->OnTextProc;
  const std::string text = Sender && Sender == d->Edit ? d->Edit->Text : std::string();
  DialogDestroy();
  if (textProc) textProc(text);
}

void AskUnsaved(const std::string& Text, const std::vector<std::string>& Detail, const std::string& SaveFirst,
                std::function<void()> Proceed, std::function<void()> Refused) {
  CreateChoiceDialog(
      Text, Detail, {"Save", "Discard", "Cancel"},
      [SaveFirst, Proceed = std::move(Proceed), Refused = std::move(Refused)](int32_t Value) {
        if (Value == 2) {
          Proceed();
          return;
        }
        if (Refused) Refused();
        if (Value == 1) SaveThen(SaveFirst, Proceed);
      },
      0);
}

void SaveThen(const std::string& SaveFirst, std::function<void()> Proceed) {
  // The step waits for the save: a quick one, or the one the save page is opened for.
  Globals::AfterSave = std::move(Proceed);
  CustomMenu::SaveCurrent();
  if (!Globals::DoSaveTrack) Globals::ShowFlash(SaveFirst, 3000);
}

void ShowQuitDialog() {
  while (DialogCount > MaxDialogs - 1) DialogDestroy();
  if (Globals::Track && Globals::Track->Modified) {
    AskUnsaved("Exit KavoTracker?", {"The song has unsaved changes."}, "Save the song, then quit", [] {
      // Discarded, the changes are given up: nothing of them is kept for the next start either.
      if (Globals::Track) Globals::Track->Modified = false;
      QuitDialogResult(1);
    });
    return;
  }
  CreateOKCancelDialog("Exit KavoTracker?", QuitDialogResult, false);
}

void QuitDialogResult(int32_t Value) {
  if (Value != 1) return;
  if (Globals::DoStartEndEffects) {
    Globals::DoTerminateTracker = true;
    Globals::DestZoomFactor = 0;
  } else {
    Globals::TerminateTracker = true;
  }
}

void ShowNoMultTaskingDialog() { CreateOKDialog("No Multitasking OS?"); }

void ShowReinitSoundcardDialog() { CreateOKDialog("Soundcard reinitialized"); }

void ShowReloadSamplesDialog() { CreateOKDialog("Samples reloaded"); }

void ShowTrackDurationDialog() {
  int32_t seconds = 0;
  std::string cut;
  if (Globals::Track) {
    // The walk resets the song's tick state, which the feeder reads while it plays.
    Globals::TAudioLockGuard lock;
    seconds = Globals::Track->BerechneDauer(-1, 1);
    cut = Globals::Track->WalkCut;
  }
  if (cut.empty())
    CreateOKDialog(Globals::HoursMinutesSeconds(seconds));
  else
    CreateOKDialogWithDetail("At least " + Globals::HoursMinutesSeconds(seconds), cut + ".");
}

}  // namespace Dialog
