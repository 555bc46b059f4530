#pragma once
// Fast Volume Amplification: switches the pattern editor's fast volume mode on with a percentage,
// after which Alt-I and Alt-J scale the marked block at once; the editor opens it with Ctrl-J and
// its "Fast volume mode" menu entry.

#include <cstdint>
#include <string>

#include "Dialogs/DialogPatternEditorPercent.h"

namespace DialogPatternEditorFastVolumeAmplification {

// The open dialog's controls (ControlList, PercentBox, PercentThumbbar, OKButton, CancelButton).
inline DialogPatternEditorPercent::TPercentDialogControls Controls;

// Every opening starts here, whatever was chosen before.
inline constexpr int32_t FastAmplificationStartPercent = 67;
inline constexpr uint32_t FastAmplificationFlashMs = 1000;
inline const std::string FastVolumeEnabledText = "Alt-I / Alt-J fast volume changes enabled";
inline const std::string FastVolumeNotEnabledText = "Alt-I / Alt-J fast volume changes not enabled";

void InitDialogPatternEditorFastVolumeAmplification();
void DoneDialogPatternEditorFastVolumeAmplification();
void ShowDialogPatternEditorFastVolumeAmplification();
// The dialog's result routine: Escape and Cancel give 0 and leave the mode off.
void PatternAmplifyDialogProc(int32_t Value);
// Switches the live pattern editor's fast volume mode on with Percent, under the audio lock.
void PatternAmplifyDoIt(int32_t Percent);

}  // namespace DialogPatternEditorFastVolumeAmplification
