/*
 * Lets the user pick one of a pattern editor's automation lanes from a list.
 * InitDialogSelectAutomation puts the Show routine into the PatternEditorDialogs hook, and the
 * Done routine takes it out again. While the dialog is open ThePatternEditor holds the editor, and
 * SelectAutomationProc passes a confirmed index to SelectAutomationDoIt, which writes the lane
 * there.
 */
#include "Dialogs/DialogSelectAutomation.h"

#include <algorithm>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogTools.h"
#include "Internal/State/Globals.h"

namespace DialogSelectAutomation {

namespace {

void ClearSelectAutomationControls() {
  ControlList = nullptr;
  AutomationBox = nullptr;
  AutomationListBox = nullptr;
  OKButton = CancelButton = nullptr;
}

void SelectAutomationProc(TCustomControl* Control) {
  // Anything but Cancel confirms, which covers both OK and the list's OnEnter.
  const bool ok = Control != nullptr && Control != CancelButton;
  // Read while the list box still exists; -1 is turned down later by SelectAutomationDoIt.
  const int32_t index = AutomationListBox != nullptr ? AutomationListBox->ItemIndex : -1;
  Dialog::DialogDestroy();
  ClearSelectAutomationControls();
  // Needs ThePatternEditor, which is why the clearing above spares it and it is reset last.
  if (ok) SelectAutomationDoIt(index);
  ThePatternEditor = nullptr;
}

}  // namespace

void InitDialogSelectAutomation() {
  ClearSelectAutomationControls();
  ThePatternEditor = nullptr;
  PatternEditorDialogs::ShowDialogSelectAutomation = ShowDialogSelectAutomation;
}

void DoneDialogSelectAutomation() {
  ClearSelectAutomationControls();
  ThePatternEditor = nullptr;
  PatternEditorDialogs::ShowDialogSelectAutomation = nullptr;
}

void ShowDialogSelectAutomation(TCustomPatternEditor* Editor) {
  if (Dialog::DialogCount != 0 || Editor == nullptr) return;
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, 60, 25, "Select Automation", [](int32_t) {
    ClearSelectAutomationControls();
    ThePatternEditor = nullptr;
  });
  if (list == nullptr) return;
  ControlList = list;
  ThePatternEditor = Editor;
  AutomationListBox = DialogTools::AddBoxedListBox(list, 4, 4, 52, 16, &AutomationBox);
  const int32_t lanes = Editor->GetAutomationCount();
  for (int32_t i = 0; i < lanes; ++i) AutomationListBox->Items.push_back(Editor->GetAutomationName(i));
  // Without lanes the upper bound is 0 instead of -1, which keeps the clamp's range valid;
  // SelectAutomationDoIt then rejects index 0.
  AutomationListBox->ItemIndex = std::clamp(Editor->AutomationLane, 0, std::max(lanes - 1, 0));
  AutomationListBox->OnEnter = SelectAutomationProc;
  OKButton = CustomControls::CreateButton(list, 18, 21, 9, 2, "OK", SelectAutomationProc, 4);
  CancelButton = CustomControls::CreateButton(list, 29, 21, 11, 2, "Cancel", SelectAutomationProc, 3);
  list->FocusedControl = AutomationListBox;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void SelectAutomationDoIt(int32_t Index) {
  TCustomPatternEditor* editor = ThePatternEditor;
  if (editor != nullptr && Index >= 0 && Index < editor->GetAutomationCount()) {
    // Written just on a change, while the flash names the lane even when it was already current.
    if (editor->AutomationLane != Index) editor->AutomationLane = Index;
    Globals::ShowFlash("Automation: " + editor->GetAutomationName(Index), 1000);
  }
  Globals::DoRedraw = true;
}

}  // namespace DialogSelectAutomation
