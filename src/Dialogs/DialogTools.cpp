/*
 * Builds the common parts of the tool dialogs in three stages: open an empty dialog, add labelled
 * sliders and buttons to its list, then set the focus and centre it. The row shift is added here,
 * so callers pass plain layout rows, except for the boxed list box.
 */
#include "Dialogs/DialogTools.h"

#include <algorithm>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"

namespace DialogTools {


// OnEscape is copied into the dialog's callback, since the caller's reference may be gone when
// Escape is pressed; an empty function is allowed.
TCustomControlList* ToolDialogOpen(int32_t Width, int32_t Height, const std::string& Title,
                                   const std::function<void()>& OnEscape) {
  if (Dialog::DialogCount != 0) return nullptr;
  return Dialog::CreateCustomDialog(0, 0, Width, Height + ToolDialogRowShift, Title, [OnEscape](int32_t) {
    if (OnEscape) OnEscape();
  });
}

// Needs an open dialog, so call it only after ToolDialogOpen returned a list: with none open the
// index would be -1.
void ToolDialogDone(TCustomControlList* List, TCustomControl* Focus) {
  List->FocusedControl = Focus;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void AddToolLabelAndBox(TCustomControlList* List, int32_t LabelX, int32_t Row, const std::string& Label, int32_t BoxX,
                        int32_t BoxWidth) {
  DialogExportShared::AddText(List, LabelX, Row + ToolDialogRowShift, Label, 0);
  // The box starts one row higher to put the label on its middle row: for Row 5 the label is on
  // row 6 and the box covers rows 5 to 7.
  DialogExportShared::AddFrame(List, BoxX, Row - 1 + ToolDialogRowShift, BoxWidth, 3);
}

TCustomThumbbar* AddToolSlider(TCustomControlList* List, int32_t LabelX, int32_t Row, const std::string& Label,
                               int32_t BoxX, int32_t BoxWidth, int32_t Min, int32_t Max, int32_t Value) {
  AddToolLabelAndBox(List, LabelX, Row, Label, BoxX, BoxWidth);
  // std::clamp needs ordered limits, so an empty range such as 1..0 becomes the single value 1.
  const int32_t max = std::max(Min, Max);
  return CustomControls::MakerFor(List).Number(BoxX + 1, Row + ToolDialogRowShift, BoxWidth - 2, Min, max,
                                               std::clamp(Value, Min, max));
}

TCustomListBox* AddBoxedListBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                TCustomBox** Box, std::vector<std::string> Items) {
  const CustomControls::TControlMaker make = CustomControls::MakerFor(List);
  TCustomBox* box = make.Box(X - 1, Y - 1, Width + 2, Height + 2, bsThickSunken);
  if (Box != nullptr) *Box = box;
  return make.ListBox(X, Y, Width, Height, std::move(Items));
}

void AddToolButtons(TCustomControlList* List, int32_t X, int32_t Y, const TCustomControlProc& Proc) {
  CustomControls::CreateButton(List, X, Y + ToolDialogRowShift, 9, 2, "OK", Proc, 4);
  CustomControls::CreateButton(List, X + 11, Y + ToolDialogRowShift, 11, 2, "Cancel", Proc, 3);
}

// Compares the caption, so it must stay the same text as in AddToolButtons; a null sender counts
// as not confirmed.
bool ToolDialogConfirmed(const TCustomControl* Sender) { return Sender != nullptr && Sender->Caption == "OK"; }

}  // namespace DialogTools
