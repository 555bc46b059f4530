#pragma once
// What the pattern editor's vary and volume amplification dialogs share: one percentage slider in
// its box, OK and Cancel below it, the slider focused and the dialog centred.

#include <cstdint>
#include <string>

#include "CustomControls.h"
#include "Dialog.h"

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

struct TPercentDialogControls {
  TCustomControlList* ControlList = nullptr;
  TCustomBox* PercentBox = nullptr;
  TCustomThumbbar* PercentThumbbar = nullptr;
  TCustomButton* OKButton = nullptr;
  TCustomButton* CancelButton = nullptr;
};

// Opens the dialog with the slider at Value (clamped); all null while another dialog is open. Proc
// is the click routine of both buttons and the slider's Return routine; OnResult gets 0 when
// Escape closes the dialog.
TPercentDialogControls ShowPercentDialog(const TPercentDialogLayout& Layout, int32_t Value,
                                         const TCustomControlProc& Proc, Dialog::TDialogOnProc OnResult);

}  // namespace DialogPatternEditorPercent
