/*
 * Asks for a percentage and varies one column of the current editor's block by it. Column and
 * percentage live in the namespace: the first is set on opening, the second on OK, so Cancel keeps
 * the last confirmed percentage for the next opening.
 */
#include "Dialogs/DialogPatternEditorVary.h"

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/Globals.h"

namespace DialogPatternEditorVary {

namespace {

constexpr DialogPatternEditorPercent::TPercentDialogLayout VaryLayout{36, "Vary by up to %", 3, 28, 100, 7};

void ResetPatternEditorVary() {
  Controls = {};
  VaryColumn = InitialVaryColumn;
  VaryPercent = InitialVaryPercent;
}

}  // namespace

void InitDialogPatternEditorVary() {
  ResetPatternEditorVary();
  PatternEditorDialogs::ShowDialogPatternEditorVary = ShowDialogPatternEditorVary;
}

void DoneDialogPatternEditorVary() {
  ResetPatternEditorVary();
  PatternEditorDialogs::ShowDialogPatternEditorVary = nullptr;
}

void ShowDialogPatternEditorVary(int32_t Column) {
  // ShowPercentDialog tests this too, but a refused call must not change VaryColumn, which
  // PatternVaryDoIt reads only on OK.
  if (Dialog::DialogCount != 0) return;
  VaryColumn = Column;
  DialogPatternEditorPercent::ShowPercentDialog(Controls, VaryLayout, VaryPercent, PatternVaryDoIt);
}

void PatternVaryDoIt(int32_t Percent) {
  VaryPercent = Percent;
  // The editor takes the audio lock and records the undo step itself.
  if (CurrentCustomPatternEditor != nullptr) CurrentCustomPatternEditor->SelectionVary(VaryColumn, VaryPercent);
  Globals::DoRedraw = true;
}

}  // namespace DialogPatternEditorVary
