#pragma once
// The instrument number dialog of the instrument list page: replace with (Alt-R), swap with
// (Alt-S), exchange with (Alt-X) or copy from (Alt-P) another instrument. OK hands the chosen
// number to the page's routine of the mode, which does the work and reports the result.

#include <cstdint>
#include <functional>

class TCustomControlList;
class TCustomThumbbar;

namespace DialogInstrumentListTools {

inline TCustomControlList* ControlList = nullptr;
inline TCustomThumbbar* ValueThumbbar = nullptr;
// The mode of the open dialog: 0 replace, 1 swap, 2 exchange, 3 copy from.
inline int32_t NumberMode = 0;

// The instrument list page's side, filled at start-up.
struct TInstrumentListToolsPage {
  std::function<int32_t()> CurrentInstrumentNr;  // 0 for none
  std::function<void(int32_t Other)> Replace;
  std::function<void(int32_t Other, bool Remap)> Swap;
  std::function<void(int32_t Other)> Copy;
};
inline TInstrumentListToolsPage InstrumentListToolsPage;

void InitDialogInstrumentListTools();
void DoneDialogInstrumentListTools();
void ShowDialogInstrumentListInstrumentNumber(int32_t Mode);

}  // namespace DialogInstrumentListTools
