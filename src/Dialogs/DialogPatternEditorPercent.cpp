#include "DialogPatternEditorPercent.h"

#include <algorithm>

#include "DialogExportShared.h"

namespace DialogPatternEditorPercent {

namespace {

constexpr int32_t PercentDialogHeight = 11;
constexpr int32_t PercentBoxRow = 4;
constexpr int32_t PercentButtonRow = 7;
constexpr int32_t PercentOKWidth = 9, PercentCancelWidth = 11, PercentButtonHeight = 2;

}  // namespace

TPercentDialogControls ShowPercentDialog(const TPercentDialogLayout& Layout, int32_t Value,
                                         const TCustomControlProc& Proc, Dialog::TDialogOnProc OnResult) {
  TPercentDialogControls dialog;
  if (Dialog::DialogCount != 0) return dialog;
  TCustomControlList* list =
      Dialog::CreateCustomDialog(0, 0, Layout.Width, PercentDialogHeight, Layout.Title, std::move(OnResult));
  if (list == nullptr) return dialog;
  dialog.ControlList = list;
  dialog.PercentBox = DialogExportShared::AddFrame(list, Layout.BoxX, PercentBoxRow, Layout.BoxWidth, 3);
  auto* bar = DialogExportShared::AddControl<TCustomThumbbar>(list, Layout.BoxX + 1, PercentBoxRow + 1,
                                                              Layout.BoxWidth - 2, 1);
  bar->Min = 0;
  bar->Max = Layout.Max;
  bar->Value = std::clamp(Value, 0, Layout.Max);
  bar->OnEnter = Proc;
  dialog.PercentThumbbar = bar;
  dialog.OKButton = CustomControls::CreateButton(list, Layout.OKX, PercentButtonRow, PercentOKWidth,
                                                 PercentButtonHeight, "OK", Proc, 4);
  dialog.CancelButton =
      CustomControls::CreateButton(list, Layout.OKX + PercentOKWidth + 2, PercentButtonRow, PercentCancelWidth,
                                   PercentButtonHeight, "Cancel", Proc, 3);
  list->FocusedControl = bar;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
  return dialog;
}

}  // namespace DialogPatternEditorPercent
