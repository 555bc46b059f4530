#include "DialogPatternEditorVary.h"

#include "CustomPatternEditor.h"
#include "Dialog.h"
#include "Globals.h"

namespace DialogPatternEditorVary {

namespace {

constexpr DialogPatternEditorPercent::TPercentDialogLayout VaryLayout{36, "Vary by up to %", 3, 28, 100, 7};

void ClearPatternEditorVaryState() { Controls = {}; }

// OK, Cancel and Return in the slider.
void PatternEditorVaryProc(TCustomControl* Sender) {
  const bool ok = Sender != nullptr && Sender != CancelButton;
  const int32_t percent = PercentThumbbar->Value;
  Dialog::DialogDestroy();
  ClearPatternEditorVaryState();
  if (ok) PatternVaryDoIt(percent);
}

}  // namespace

void InitDialogPatternEditorVary() {
  ClearPatternEditorVaryState();
  VaryColumn = InitialVaryColumn;
  VaryPercent = InitialVaryPercent;
  PatternEditorDialogs::ShowDialogPatternEditorVary = ShowDialogPatternEditorVary;
}

void DoneDialogPatternEditorVary() {
  ClearPatternEditorVaryState();
  VaryColumn = InitialVaryColumn;
  VaryPercent = InitialVaryPercent;
  PatternEditorDialogs::ShowDialogPatternEditorVary = nullptr;
}

void ShowDialogPatternEditorVary(int32_t Column) {
  if (Dialog::DialogCount != 0) return;
  VaryColumn = Column;
  Controls = DialogPatternEditorPercent::ShowPercentDialog(VaryLayout, VaryPercent, PatternEditorVaryProc,
                                                           [](int32_t) { ClearPatternEditorVaryState(); });
}

void PatternVaryDoIt(int32_t Percent) {
  VaryPercent = Percent;
  // The editor takes the audio lock and records the undo step itself.
  if (CurrentCustomPatternEditor != nullptr) CurrentCustomPatternEditor->SelectionVary(VaryColumn, VaryPercent);
  Globals::DoRedraw = true;
}

}  // namespace DialogPatternEditorVary
