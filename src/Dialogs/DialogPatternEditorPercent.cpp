/*
 * Builds the shared percentage dialog and routes its closing to one of two callbacks. The slider
 * and both buttons use the same routine, which reads the value, destroys the dialog, empties
 * Controls and then calls back; the dialog's own close handler goes to the cancel path. The
 * callback of a button or the slider thus finds the caller's pointers already null.
 */
#include "Dialogs/DialogPatternEditorPercent.h"

#include <algorithm>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"

namespace DialogPatternEditorPercent {

namespace {

constexpr int32_t PercentDialogHeight = 11;
// The box is 3 rows high and takes rows 4 to 6, so the buttons follow directly on row 7.
constexpr int32_t PercentBoxRow = 4;
constexpr int32_t PercentButtonRow = 7;
constexpr int32_t PercentOKWidth = 9, PercentCancelWidth = 11, PercentButtonHeight = 2;

}  // namespace

void ShowPercentDialog(TPercentDialogControls& Controls, const TPercentDialogLayout& Layout, int32_t Value,
                       std::function<void(int32_t Percent)> OnOK, std::function<void()> OnCancel) {
  if (Dialog::DialogCount != 0) return;
  // The closures keep this pointer after the function returns, so Controls must outlive the
  // dialog; Layout is read only during the call.
  TPercentDialogControls* controls = &Controls;
  const auto cancel = [controls, OnCancel] {
    *controls = {};
    if (OnCancel) OnCancel();
  };
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, Layout.Width, PercentDialogHeight, Layout.Title,
                                                        [cancel](int32_t) { cancel(); });
  if (list == nullptr) return;
  // The buttons' and the slider's routine: closing frees the control that holds this closure, so
  // everything it needs afterwards is copied out first.
  const TCustomControlProc proc = [controls, OnOK, cancel](TCustomControl* Sender) {
    // Return in the slider sends the slider itself, so everything but Cancel and null counts as
    // OK.
    const bool ok = Sender != nullptr && Sender != controls->CancelButton;
    const int32_t percent = controls->PercentThumbbar->Value;
    const std::function<void(int32_t)> onOK = OnOK;
    const std::function<void()> onCancel = cancel;
    Dialog::DialogDestroy();
    *controls = {};
    if (!ok)
      onCancel();
    else if (onOK)
      onOK(percent);
  };
  Controls.ControlList = list;
  Controls.PercentBox = DialogExportShared::AddFrame(list, Layout.BoxX, PercentBoxRow, Layout.BoxWidth, 3);
  auto* bar = CustomControls::PlaceControl(new TCustomThumbbar(list), Layout.BoxX + 1, PercentBoxRow + 1,
                                           Layout.BoxWidth - 2, 1);
  bar->Min = 0;
  bar->Max = Layout.Max;
  bar->Value = std::clamp(Value, 0, Layout.Max);
  bar->OnEnter = proc;
  Controls.PercentThumbbar = bar;
  Controls.OKButton = CustomControls::CreateButton(list, Layout.OKX, PercentButtonRow, PercentOKWidth,
                                                   PercentButtonHeight, "OK", proc, 4);
  // With OKX 7, Cancel starts at 7 + 9 + 2 = 18 and ends before column 29, leaving 7 of 36 columns
  // on each side.
  Controls.CancelButton =
      CustomControls::CreateButton(list, Layout.OKX + PercentOKWidth + 2, PercentButtonRow, PercentCancelWidth,
                                   PercentButtonHeight, "Cancel", proc, 3);
  list->FocusedControl = bar;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

}  // namespace DialogPatternEditorPercent
