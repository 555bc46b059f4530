/*
 * Runs the dialogs that act on the sample list's current sample and passes confirmed values to
 * SampleListToolsPage. A Show routine asks for the current sample number, gives up at 0, opens the
 * dialog and stores the control pointers. The handler copies the values, closes the dialog, which
 * clears those pointers, and then calls the page. AmplifyPercent and NumberMode outlive the
 * controls: the first is the next start value, the second tells the shared number handler which
 * action was asked for.
 */
#include "Dialogs/DialogSampleListTools.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogSampleListTools {

namespace {

using namespace DialogTools;

constexpr uint32_t SampleListToolsFlashMs = 1000;
constexpr int32_t SampleListToolsLastNumber = 255;
// These two bound the upper end of the Frames slider, not the length of the sample itself.
constexpr int64_t ResizeSampleLeast = 1024;
constexpr int64_t ResizeSampleMost = 134217728;

void ClearSampleListToolsState() {
  ControlList = nullptr;
  ValueThumbbar = nullptr;
  SecondMultiToggle = nullptr;
  ThirdToggle = nullptr;
}

// A callback that is not set counts as no current sample.
int32_t SampleListToolsCurrent() {
  return SampleListToolsPage.CurrentSampleNr ? SampleListToolsPage.CurrentSampleNr() : 0;
}

bool SampleListToolsClose(TCustomControl* Sender) {
  const bool ok = ToolDialogConfirmed(Sender);
  Dialog::DialogDestroy();
  ClearSampleListToolsState();
  return ok;
}

void SampleAmplifyProc(TCustomControl* Sender) {
  const int32_t percent = ValueThumbbar->Value;
  if (!SampleListToolsClose(Sender)) return;
  // Stored after the confirmation, so Cancel keeps the former percentage for the next dialog.
  AmplifyPercent = percent;
  if (SampleListToolsPage.Amplify) SampleListToolsPage.Amplify(percent);
}

void SampleNumberProc(TCustomControl* Sender) {
  const int32_t other = ValueThumbbar->Value;
  if (!SampleListToolsClose(Sender)) return;
  const TSampleListToolsPage& page = SampleListToolsPage;
  // NumberMode is still valid after the close, as ClearSampleListToolsState leaves it alone. Mode
  // 1 calls Swap with Remap true, mode 2 with false, and other modes go to Replace.
  if (NumberMode == 1 || NumberMode == 2) {
    if (page.Swap) page.Swap(other, NumberMode == 1);
  } else if (page.Replace) {
    page.Replace(other);
  }
}

void SampleResizeProc(TCustomControl* Sender) {
  const int32_t frames = ValueThumbbar->Value;
  const int32_t quality = SecondMultiToggle->Value;
  const bool keepPitch = ThirdToggle->Checked;
  if (SampleListToolsClose(Sender) && SampleListToolsPage.Resize) SampleListToolsPage.Resize(frames, keepPitch, quality);
}

const char* SampleNumberTitle(int32_t Mode) {
  switch (Mode) {
    case 1: return "Swap With Sample";
    case 2: return "Exchange With Sample";
    default: return "Replace With Sample";
  }
}

}  // namespace

int32_t ResizeSampleLargest(uint32_t Length) {
  // Multiplied in 64 bits, so a large Length cannot wrap. 100 frames give 400, raised to 1024;
  // 44100 give 176400; from 33554432 frames on the result stays at 134217728, which fits int32_t.
  return int32_t(std::clamp(int64_t(Length) * 4, ResizeSampleLeast, ResizeSampleMost));
}

void InitDialogSampleListTools() {
  ClearSampleListToolsState();
  NumberMode = 0;
}

void DoneDialogSampleListTools() {
  ClearSampleListToolsState();
  SampleListToolsPage = {};
}

void ShowDialogSampleListAmplify() {
  if (SampleListToolsCurrent() == 0) return;
  TCustomControlList* list = ToolDialogOpen(52, 11, "Amplify Sample", ClearSampleListToolsState);
  if (list == nullptr) return;
  ControlList = list;
  ValueThumbbar = AddToolSlider(list, 3, 3, "Percent", 12, 28, 0, 400, AmplifyPercent);
  AddToolButtons(list, 14, 5, SampleAmplifyProc);
  ToolDialogDone(list, ValueThumbbar);
}

void ShowDialogSampleListSampleNumber(int32_t Mode) {
  const int32_t current = SampleListToolsCurrent();
  if (current == 0) return;
  TCustomControlList* list = ToolDialogOpen(52, 11, SampleNumberTitle(Mode), ClearSampleListToolsState);
  if (list == nullptr) return;
  // Set once the dialog is open, so a failed open leaves the mode as it was.
  NumberMode = Mode;
  ControlList = list;
  // Proposes a neighbour rather than the current sample itself: 5 gives 6, and 255, which has no
  // next number, gives 254.
  const int32_t start = std::max(current + 1 > SampleListToolsLastNumber ? current - 1 : current + 1, 1);
  ValueThumbbar = AddToolSlider(list, 3, 3, "Sample", 12, 28, 1, SampleListToolsLastNumber, start);
  AddToolButtons(list, 14, 5, SampleNumberProc);
  ToolDialogDone(list, ValueThumbbar);
}

void ShowDialogSampleListResize(bool KeepPitch, int32_t Quality) {
  const int32_t current = SampleListToolsCurrent();
  if (current == 0) return;
  const TEngineSample* sample = SampleListToolsPage.Sample ? SampleListToolsPage.Sample(current) : nullptr;
  // The current number can point at an empty slot, so the sample is checked as well; a length of 0
  // leaves no frames to resize.
  if (sample == nullptr || sample->Length == 0) {
    Globals::ShowFlash("There is no sample to resize", SampleListToolsFlashMs);
    return;
  }
  TCustomControlList* list = ToolDialogOpen(52, 15, "Resize Sample", ClearSampleListToolsState);
  if (list == nullptr) return;
  ControlList = list;
  const int32_t largest = ResizeSampleLargest(sample->Length);
  // Starts at the sample's own length, cut to the slider's end: 200000000 frames start at
  // 134217728.
  ValueThumbbar = AddToolSlider(list, 3, 3, "Frames", 12, 28, 1, largest, int32_t(std::min<int64_t>(sample->Length, largest)));
  AddToolLabelAndBox(list, 3, 6, "Quality", 12, 28);
  // There must be at least one caption, or the clamp below would get an upper bound of -1 under
  // its lower bound of 0.
  const int32_t qualities = int32_t(ResizeQualityNames.size());
  // A Quality outside the captions is pulled to the nearest one, so -1 selects the first.
  SecondMultiToggle = DialogExportShared::AddMultiToggle(
      list, 13, 6 + ToolDialogRowShift, 26, ResizeQualityNames,
      std::clamp(Quality, 0, qualities - 1), {});
  AddToolLabelAndBox(list, 3, 9, "Pitch", 12, 9);
  ThirdToggle = CustomControls::PlaceControl(new TCustomToggle(list), 13, 9 + ToolDialogRowShift, 7, 1);
  ThirdToggle->OnText = "Keep";
  ThirdToggle->OffText = "Follow";
  ThirdToggle->Checked = KeepPitch;
  AddToolButtons(list, 14, 11, SampleResizeProc);
  ToolDialogDone(list, ValueThumbbar);
}

}  // namespace DialogSampleListTools
