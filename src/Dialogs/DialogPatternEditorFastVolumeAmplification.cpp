/*
 * Turns on the current pattern editor's fast volume mode with a percentage from the shared slider
 * dialog. OK or Return runs PatternAmplifyDoIt with the slider's value; Cancel or Escape goes
 * through PatternAmplifyDialogProc, which only flashes a notice.
 */
#include "Dialogs/DialogPatternEditorFastVolumeAmplification.h"

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogPatternEditorFastVolumeAmplification {

namespace {

constexpr DialogPatternEditorPercent::TPercentDialogLayout FastAmplificationLayout{30, "Volume Amplification %", 7, 12,
                                                                                   100, 4};

}  // namespace

void InitDialogPatternEditorFastVolumeAmplification() {
  Controls = {};
  PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification = ShowDialogPatternEditorFastVolumeAmplification;
}

void DoneDialogPatternEditorFastVolumeAmplification() {
  Controls = {};
  PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification = nullptr;
}

void ShowDialogPatternEditorFastVolumeAmplification() {
  // Cancelling has its own callback, so OK at 0 percent still reaches PatternAmplifyDoIt and is
  // not mistaken for a cancel.
  DialogPatternEditorPercent::ShowPercentDialog(Controls, FastAmplificationLayout, FastAmplificationStartPercent,
                                                PatternAmplifyDoIt, [] { PatternAmplifyDialogProc(0); });
}

void PatternAmplifyDialogProc(int32_t Value) {
  if (Value == 0) Globals::ShowFlash(FastVolumeNotEnabledText, FastAmplificationFlashMs);
}

void PatternAmplifyDoIt(int32_t Percent) {
  // Looked up on OK, not when the dialog opens.
  TCustomPatternEditor* editor = CurrentCustomPatternEditor;
  if (editor == nullptr) return;
  {
    // The inner block ends the lock before the flash, so the audio lock covers just the field
    // changes.
    Globals::TAudioLockGuard lock;
    editor->FastVolumeMode = true;
    editor->FastVolumePercent = Percent;
    if (editor->Track != nullptr) editor->Track->Modified = true;
  }
  Globals::ShowFlash(FastVolumeEnabledText, FastAmplificationFlashMs);
}

}  // namespace DialogPatternEditorFastVolumeAmplification
