#include "DialogPatternEditorVolumeAmplification.h"

#include "CustomPatternEditor.h"
#include "Dialog.h"
#include "EngineTrack.h"
#include "GlobalsState.h"

namespace DialogPatternEditorVolumeAmplification {

namespace {

constexpr DialogPatternEditorPercent::TPercentDialogLayout AmplificationLayout{36, "Volume Amplification %", 3, 28,
                                                                               200, 7};

void ClearVolumeAmplificationState() { Controls = {}; }

// OK, Cancel and Return in the slider.
void PatternEditorVolumeAmplificationProc(TCustomControl* Sender) {
  const bool ok = Sender != nullptr && Sender != CancelButton;
  const int32_t percent = PercentThumbbar->Value;
  Dialog::DialogDestroy();
  ClearVolumeAmplificationState();
  if (ok) PatternAmplifyDoIt(percent);
}

}  // namespace

void InitDialogPatternEditorVolumeAmplification() {
  ClearVolumeAmplificationState();
  PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification = ShowDialogPatternEditorVolumeAmplification;
}

void DoneDialogPatternEditorVolumeAmplification() {
  ClearVolumeAmplificationState();
  PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification = nullptr;
}

void ShowDialogPatternEditorVolumeAmplification() {
  if (Dialog::DialogCount != 0) return;
  Controls = DialogPatternEditorPercent::ShowPercentDialog(AmplificationLayout, AmplificationStartPercent,
                                                           PatternEditorVolumeAmplificationProc,
                                                           [](int32_t) { ClearVolumeAmplificationState(); });
}

void PatternAmplifyDoIt(int32_t Percent) {
  TCustomPatternEditor* editor = CurrentCustomPatternEditor;
  if (editor == nullptr) return;
  Globals::TAudioLockGuard lock;
  editor->SelectionAmplifyVolume(Percent);
  if (editor->Track != nullptr) editor->Track->Modified = true;
}

}  // namespace DialogPatternEditorVolumeAmplification
