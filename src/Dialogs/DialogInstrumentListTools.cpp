/*
 * Asks for another instrument's number with one slider and passes it to the page callback that
 * belongs to the mode. The mode is kept in NumberMode from the opening until the handler runs,
 * since the handler receives only the control that was used. The callbacks in
 * InstrumentListToolsPage must be set for anything to happen on OK.
 */
#include "Dialogs/DialogInstrumentListTools.h"

#include <algorithm>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogTools.h"

namespace DialogInstrumentListTools {

namespace {

using namespace DialogTools;

constexpr int32_t InstrumentToolsLastNumber = 255;

void ClearInstrumentListToolsState() {
  ControlList = nullptr;
  ValueThumbbar = nullptr;
}

const char* InstrumentNumberTitle(int32_t Mode) {
  switch (Mode) {
    case 1: return "Swap With Instrument";
    case 2: return "Exchange With Instrument";
    case 3: return "Copy From Instrument";
    default: return "Replace With Instrument";
  }
}

void InstrumentNumberProc(TCustomControl* Sender) {
  const bool ok = ToolDialogConfirmed(Sender);
  // Read while the slider still exists, before the dialog is destroyed.
  const int32_t other = ValueThumbbar->Value;
  Dialog::DialogDestroy();
  ClearInstrumentListToolsState();
  if (!ok) return;
  const TInstrumentListToolsPage& page = InstrumentListToolsPage;
  switch (NumberMode) {
    case 1:
    case 2:
      // Modes 1 and 2 use the same routine; only mode 1 passes true for Remap.
      if (page.Swap) page.Swap(other, NumberMode == 1);
      break;
    case 3:
      if (page.Copy) page.Copy(other);
      break;
    default:
      if (page.Replace) page.Replace(other);
      break;
  }
}

}  // namespace

void InitDialogInstrumentListTools() {
  ClearInstrumentListToolsState();
  NumberMode = 0;
}

void DoneDialogInstrumentListTools() {
  ClearInstrumentListToolsState();
  InstrumentListToolsPage = {};
}

void ShowDialogInstrumentListInstrumentNumber(int32_t Mode) {
  const int32_t current = InstrumentListToolsPage.CurrentInstrumentNr ? InstrumentListToolsPage.CurrentInstrumentNr() : 0;
  if (current == 0) return;
  TCustomControlList* list = ToolDialogOpen(52, 11, InstrumentNumberTitle(Mode), ClearInstrumentListToolsState);
  if (list == nullptr) return;
  // Set only once the dialog is open, so a refused opening leaves the mode alone.
  NumberMode = Mode;
  ControlList = list;
  // Suggests the next instrument, or the previous one at the end of the range: 7 gives 8 and 255
  // gives 254.
  const int32_t start = std::max(current + 1 > InstrumentToolsLastNumber ? current - 1 : current + 1, 1);
  ValueThumbbar = AddToolSlider(list, 3, 3, "Instrument", 16, 24, 1, InstrumentToolsLastNumber, start);
  AddToolButtons(list, 14, 5, InstrumentNumberProc);
  ToolDialogDone(list, ValueThumbbar);
}

}  // namespace DialogInstrumentListTools
