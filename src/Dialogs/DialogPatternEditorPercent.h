#pragma once
// What the pattern editor's vary and volume amplification dialogs share: one percentage slider in
// its box, OK and Cancel below it, the slider focused and the dialog centred, and the closing:
// OK and Return in the slider hand the percentage on, Cancel and Escape do not.

#include <cstdint>
#include <functional>

#include "Internal/Toolkit/CustomControls.h"

namespace DialogPatternEditorPercent {

// Positions relative to the dialog's top-left corner; every one of these dialogs is 11 rows high
// with its box on row 4 and its buttons on row 7.
struct TPercentDialogLayout {
  int32_t Width;
  const char* Title;
  int32_t BoxX, BoxWidth;  // the box of BoxWidth x 3; the slider fills its inside row
  int32_t Max;             // the slider runs 0..Max
  int32_t OKX;             // Cancel starts two columns after OK's right edge
};

// An open dialog's controls; all null while it is closed.
struct TPercentDialogControls {
  TCustomControlList* ControlList = nullptr;
  TCustomBox* PercentBox = nullptr;
  TCustomThumbbar* PercentThumbbar = nullptr;
  TCustomButton* OKButton = nullptr;
  TCustomButton* CancelButton = nullptr;
};

// Opens the dialog into Controls with the slider at Value (clamped); nothing while another dialog
// is open. Every way of closing empties Controls first; then OK and Return in the slider run
// OnOK with the slider's value, Cancel and Escape run OnCancel.
void ShowPercentDialog(TPercentDialogControls& Controls, const TPercentDialogLayout& Layout, int32_t Value,
                       std::function<void(int32_t Percent)> OnOK, std::function<void()> OnCancel = {});

}  // namespace DialogPatternEditorPercent
