/*
 * Amplifies the current editor's block volumes by a percentage from the shared slider dialog. No
 * cancel callback is given, so Cancel and Escape just close; OK goes to PatternAmplifyDoIt.
 */
#include "Dialogs/DialogPatternEditorVolumeAmplification.h"

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalsState.h"

namespace DialogPatternEditorVolumeAmplification {

namespace {

// The maximum of 200 leaves room for the starting 150, which ShowPercentDialog would clamp to 100
// under a maximum of 100.
constexpr DialogPatternEditorPercent::TPercentDialogLayout AmplificationLayout{36, "Volume Amplification %", 3, 28,
                                                                               200, 7};

}  // namespace

void InitDialogPatternEditorVolumeAmplification() {
  Controls = {};
  PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification = ShowDialogPatternEditorVolumeAmplification;
}

void DoneDialogPatternEditorVolumeAmplification() {
  Controls = {};
  PatternEditorDialogs::ShowDialogPatternEditorVolumeAmplification = nullptr;
}

void ShowDialogPatternEditorVolumeAmplification() {
  DialogPatternEditorPercent::ShowPercentDialog(Controls, AmplificationLayout, AmplificationStartPercent,
                                                PatternAmplifyDoIt);
}

void PatternAmplifyDoIt(int32_t Percent) {
  TCustomPatternEditor* editor = CurrentCustomPatternEditor;
  if (editor == nullptr) return;
  // Held to the end, so the scaling and the Modified mark fall under one lock.
  Globals::TAudioLockGuard lock;
  editor->SelectionAmplifyVolume(Percent);
  if (editor->Track != nullptr) editor->Track->Modified = true;
}

}  // namespace DialogPatternEditorVolumeAmplification
