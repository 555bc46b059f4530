#include "DialogPatternEditorFastVolumeAmplification.h"

#include "CustomPatternEditor.h"
#include "Dialog.h"
#include "EngineTrack.h"
#include "Globals.h"
#include "GlobalsState.h"

namespace DialogPatternEditorFastVolumeAmplification {

namespace {

constexpr DialogPatternEditorPercent::TPercentDialogLayout FastAmplificationLayout{30, "Volume Amplification %", 7, 12,
                                                                                   100, 4};

void ClearFastVolumeAmplificationState() { Controls = {}; }

// OK, Cancel and Return in the slider.
void PatternEditorFastVolumeAmplificationProc(TCustomControl* Sender) {
  const bool ok = Sender != nullptr && Sender != CancelButton;
  const int32_t percent = PercentThumbbar->Value;
  Dialog::DialogDestroy();
  ClearFastVolumeAmplificationState();
  if (ok)
    PatternAmplifyDoIt(percent);
  else
    PatternAmplifyDialogProc(0);
}

}  // namespace

void InitDialogPatternEditorFastVolumeAmplification() {
  ClearFastVolumeAmplificationState();
  PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification = ShowDialogPatternEditorFastVolumeAmplification;
}

void DoneDialogPatternEditorFastVolumeAmplification() {
  ClearFastVolumeAmplificationState();
  PatternEditorDialogs::ShowDialogPatternEditorFastVolumeAmplification = nullptr;
}

void ShowDialogPatternEditorFastVolumeAmplification() {
  if (Dialog::DialogCount != 0) return;
  Controls = DialogPatternEditorPercent::ShowPercentDialog(FastAmplificationLayout, FastAmplificationStartPercent,
                                                           PatternEditorFastVolumeAmplificationProc,
                                                           PatternAmplifyDialogProc);
}

void PatternAmplifyDialogProc(int32_t Value) {
  ClearFastVolumeAmplificationState();
  if (Value == 0) Globals::ShowFlash(FastVolumeNotEnabledText, FastAmplificationFlashMs);
}

void PatternAmplifyDoIt(int32_t Percent) {
  TCustomPatternEditor* editor = CurrentCustomPatternEditor;
  if (editor == nullptr) return;
  {
    Globals::TAudioLockGuard lock;
    editor->FastVolumeMode = true;
    editor->FastVolumePercent = Percent;
    if (editor->Track != nullptr) editor->Track->Modified = true;
  }
  Globals::ShowFlash(FastVolumeEnabledText, FastAmplificationFlashMs);
}

}  // namespace DialogPatternEditorFastVolumeAmplification
