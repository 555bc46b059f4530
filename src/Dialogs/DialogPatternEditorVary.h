#pragma once
// Vary: spreads the volumes, pannings or effect parameters of the marked block at random by up to
// a percentage; the pattern editor opens it with Ctrl-U, Ctrl-Y, Ctrl-K and Shift-Ctrl-U.

#include <cstdint>

#include "Dialogs/DialogPatternEditorPercent.h"

namespace DialogPatternEditorVary {

// The open dialog's controls (ControlList, PercentBox, PercentThumbbar, OKButton, CancelButton).
inline DialogPatternEditorPercent::TPercentDialogControls Controls;

// Kept for the rest of the run: the column of the last opening and the last confirmed percentage.
inline constexpr int32_t InitialVaryColumn = -1;
inline constexpr int32_t InitialVaryPercent = 25;
inline int32_t VaryColumn = InitialVaryColumn;
inline int32_t VaryPercent = InitialVaryPercent;

void InitDialogPatternEditorVary();
void DoneDialogPatternEditorVary();
void ShowDialogPatternEditorVary(int32_t Column);
// Remembers Percent and varies VaryColumn of the live pattern editor's block by it.
void PatternVaryDoIt(int32_t Percent);

}  // namespace DialogPatternEditorVary
