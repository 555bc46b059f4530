#pragma once
// Volume Amplification: scales the volume column of the marked block by a percentage; the pattern
// editor opens it with Alt-J and its "Amplify volume" menu entry.

#include <cstdint>

#include "Dialogs/DialogPatternEditorPercent.h"

namespace DialogPatternEditorVolumeAmplification {

// The open dialog's controls (ControlList, PercentBox, PercentThumbbar, OKButton, CancelButton).
inline DialogPatternEditorPercent::TPercentDialogControls Controls;

// Every opening starts here, whatever was chosen before.
inline constexpr int32_t AmplificationStartPercent = 150;

void InitDialogPatternEditorVolumeAmplification();
void DoneDialogPatternEditorVolumeAmplification();
void ShowDialogPatternEditorVolumeAmplification();
// Scales the live pattern editor's block volumes by Percent, under the audio lock.
void PatternAmplifyDoIt(int32_t Percent);

}  // namespace DialogPatternEditorVolumeAmplification
