/*
 * Runs four modal tool dialogs over one shared set of control pointers and passes the values set
 * there to the callbacks in SampleEditorToolsPage. A Show routine opens its dialog with
 * ToolDialogOpen, stores the pointers its handler will read and finishes with ToolDialogDone. The
 * handler copies the control values first, then closes the dialog, which clears the pointers, and
 * calls the page last, so the page's work runs with the dialog gone. A callback that is not set
 * makes OK do no more than close.
 */
#include "Dialogs/DialogSampleEditorTools.h"

#include <algorithm>
#include <string>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogSampleEditorTools {

namespace {

using namespace DialogTools;

constexpr uint32_t SampleEditorToolsFlashMs = 1000;
constexpr int32_t SampleEditorEffectMaxRows = 20;

// Forgets the pointers and deletes nothing. It is also handed to ToolDialogOpen as a callback, so
// it has to stay harmless when it runs more than once.
void ClearSampleEditorToolsState() {
  ControlList = nullptr;
  ValueThumbbar = SecondThumbbar = nullptr;
  SecondToggle = nullptr;
  SecondMultiToggle = nullptr;
  ListBox = nullptr;
}

// Null both when the page has no sample and when its callback is not set; the callers treat the
// two alike and open nothing.
TEngineSample* SampleEditorToolsSample() {
  return SampleEditorToolsPage.CurrentSample ? SampleEditorToolsPage.CurrentSample() : nullptr;
}

// Closes the dialog; true when Sender was OK.
bool SampleEditorToolsClose(TCustomControl* Sender) {
  // Sender is a control of the dialog, so it is examined before DialogDestroy.
  const bool ok = ToolDialogConfirmed(Sender);
  Dialog::DialogDestroy();
  ClearSampleEditorToolsState();
  return ok;
}

void AmplifyProc(TCustomControl* Sender) {
  const int32_t percent = ValueThumbbar->Value;
  if (SampleEditorToolsClose(Sender) && SampleEditorToolsPage.Amplify) SampleEditorToolsPage.Amplify(percent);
}

void CrossfadeProc(TCustomControl* Sender) {
  const int32_t frames = ValueThumbbar->Value;
  const bool equalPower = SecondToggle->Checked;
  if (SampleEditorToolsClose(Sender) && SampleEditorToolsPage.Crossfade)
    SampleEditorToolsPage.Crossfade(frames, equalPower);
}

void ConvertProc(TCustomControl* Sender) {
  const int32_t index = SecondMultiToggle->Value;
  // The slider runs from 1 to 2, so 1 gives one channel and 2 gives two.
  const int32_t channels = SecondThumbbar->Value < 2 ? 1 : 2;
  if (SampleEditorToolsClose(Sender) && SampleEditorToolsPage.ConvertFormat)
    SampleEditorToolsPage.ConvertFormat(ConvertIndexToBits(index), channels, ConvertIndexIsFloat(index));
}

// OK, or Return or Space in the list.
void EffectProc(TCustomControl* Sender) {
  const int32_t selection = ListBox->ItemIndex;
  // Compared before the close, which sets ListBox to null and would make the test fail for the
  // list.
  const bool fromList = Sender == ListBox;
  // The close stands first in the condition because it has to run on both paths; after fromList it
  // would be skipped for Return or Space.
  const bool ok = SampleEditorToolsClose(Sender) || fromList;
  if (ok && selection >= 0 && size_t(selection) < EffectNumbers.size() && SampleEditorToolsPage.ApplyEffect)
    SampleEditorToolsPage.ApplyEffect(EffectNumbers[size_t(selection)]);
  Globals::DoRedraw = true;
}

}  // namespace

int32_t ConvertIndexToBits(int32_t Index) {
  switch (Index) {
    case 0: return 8;
    case 1: return 16;
    case 2: return 24;
    // Reached by index 3 and index 4, which differ just in what ConvertIndexIsFloat says, so
    // ConvertProc passes both results.
    default: return 32;
  }
}

bool ConvertIndexIsFloat(int32_t Index) { return Index == 4; }

int32_t ConvertFormatToIndex(const TEngineSample& Sample) {
  // Tested before the depth, so a float sample gives 4 whatever its Bits hold.
  if (Sample.FloatingPoint) return 4;
  switch (Sample.Bits) {
    case 8: return 0;
    case 16: return 1;
    case 24: return 2;
    default: return 3;
  }
}

void InitDialogSampleEditorTools() { ClearSampleEditorToolsState(); }

void DoneDialogSampleEditorTools() {
  ClearSampleEditorToolsState();
  EffectNumbers.clear();
  // Drops the callbacks too, so CurrentSample counts as unset and the Show routines that need a
  // sample return early.
  SampleEditorToolsPage = {};
}

void ShowDialogSampleEditorAmplify() {
  TCustomControlList* list = ToolDialogOpen(52, 11, "Amplify", ClearSampleEditorToolsState);
  if (list == nullptr) return;
  ControlList = list;
  ValueThumbbar = AddToolSlider(list, 3, 3, "Percent", 12, 28, 0, 400, 100);
  AddToolButtons(list, 14, 5, AmplifyProc);
  ToolDialogDone(list, ValueThumbbar);
}

void ShowDialogSampleEditorCrossfade() {
  const TEngineSample* sample = SampleEditorToolsSample();
  if (sample == nullptr) return;
  // The fade takes its frames from in front of the loop and from the loop itself.
  const int64_t loopLength = int64_t(sample->LoopEnd) - int64_t(sample->LoopStart);
  // LoopStart 300 and LoopEnd 1000 give min(300, 700) = 300 frames. A loop that starts at 0 or has
  // no length gives less than 1 and ends in the flash.
  const int64_t longest = std::min<int64_t>(sample->LoopStart, loopLength);
  if (longest < 1) {
    Globals::ShowFlash("There is nothing in front of the loop to fade with", SampleEditorToolsFlashMs);
    return;
  }
  TCustomControlList* list = ToolDialogOpen(52, 13, "Crossfade Loop", ClearSampleEditorToolsState);
  if (list == nullptr) return;
  ControlList = list;
  const int32_t most = int32_t(std::min<int64_t>(longest, INT32_MAX));
  // Starts at half of the longest fade: 300 gives 150. A longest fade of 1 halves to 0 and is
  // raised to 1, the slider's lowest value.
  ValueThumbbar = AddToolSlider(list, 3, 3, "Frames", 12, 28, 1, most, std::max(most / 2, 1));
  AddToolLabelAndBox(list, 3, 6, "Equal power", 15, 7);
  // Controls placed directly add ToolDialogRowShift themselves; the AddTool helpers are given the
  // row without it.
  SecondToggle = CustomControls::PlaceControl(new TCustomToggle(list), 16, 6 + ToolDialogRowShift, 5, 1);
  SecondToggle->Checked = true;
  AddToolButtons(list, 14, 8, CrossfadeProc);
  ToolDialogDone(list, ValueThumbbar);
}

void ShowDialogSampleEditorConvert() {
  const TEngineSample* sample = SampleEditorToolsSample();
  if (sample == nullptr) return;
  TCustomControlList* list = ToolDialogOpen(52, 13, "Convert Sample Format", ClearSampleEditorToolsState);
  if (list == nullptr) return;
  ControlList = list;
  AddToolLabelAndBox(list, 3, 3, "Format", 12, 28);
  // The captions must keep the order that ConvertIndexToBits, ConvertIndexIsFloat and
  // ConvertFormatToIndex use, since just the position is passed on.
  SecondMultiToggle = DialogExportShared::AddMultiToggle(
      list, 13, 3 + ToolDialogRowShift, 26, {"8 bit", "16 bit", "24 bit", "32 bit", "32 bit float"},
      ConvertFormatToIndex(*sample), {});
  SecondThumbbar = AddToolSlider(list, 3, 6, "Channels", 12, 28, 1, 2, sample->Channels);
  AddToolButtons(list, 14, 8, ConvertProc);
  ToolDialogDone(list, SecondMultiToggle);
}

void ShowDialogSampleEditorEffect() {
  if (SampleEditorToolsSample() == nullptr) return;
  // Rebuilt together with the names: both gain one entry per effect, so a list line finds its
  // registry position.
  EffectNumbers.clear();
  std::vector<std::string> names;
  const TKavoClassList* registry = InternalQXPList;
  // A missing registry ends the loop before Count is called and leads to the flash below.
  for (int32_t i = 0; registry != nullptr && i < registry->Count(); ++i) {
    const auto* item = dynamic_cast<const TEngineQXPListItem*>(registry->GetItem(i));
    if (item == nullptr || !item->IsEffect) continue;
    names.push_back(item->PluginName);
    EffectNumbers.push_back(i);
  }
  if (names.empty()) {
    Globals::ShowFlash("The plugin host of the engine holds no effects", SampleEditorToolsFlashMs);
    return;
  }
  // Two rows more than there are names, as the list inside the frame is rows - 2 high: 5 effects
  // give a frame of 7, and from 18 effects on it stays at 20.
  const int32_t rows = std::min(int32_t(names.size()) + 2, SampleEditorEffectMaxRows);
  TCustomControlList* list = ToolDialogOpen(60, rows + 7, "Apply Effect", [] {
    ClearSampleEditorToolsState();
    Globals::DoRedraw = true;
  });
  if (list == nullptr) return;
  ControlList = list;
  DialogExportShared::AddFrame(list, 3, 3 + ToolDialogRowShift, 54, rows);
  ListBox = CustomControls::PlaceControl(new TCustomListBox(list), 4, 4 + ToolDialogRowShift, 52, rows - 2);
  ListBox->Items = std::move(names);
  ListBox->ItemIndex = 0;
  ListBox->OnEnter = EffectProc;
  AddToolButtons(list, 18, 3 + rows, EffectProc);
  ToolDialogDone(list, ListBox);
}

}  // namespace DialogSampleEditorTools
