#pragma once
// What the sample, instrument and envelope tool dialogs share: a labelled slider in its box, the
// OK and Cancel buttons (the only controls that act: Return on a slider or toggle does nothing),
// and opening the dialog centred.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"

namespace DialogTools {

// The dialog frame writes its title on row 2, where the first box of these dialogs would stand:
// every row of their layouts moves down by this much, and the dialogs grow by it, so the title
// stays readable.
inline constexpr int32_t ToolDialogRowShift = 1;

// Opens an empty dialog of that size (plus the row shift); null while another dialog is open. Rows
// given to the helpers below are layout rows, relative to the dialog's top-left corner and moved
// down by the row shift; everything stays relative until ToolDialogDone centres the dialog. OnEscape runs
// when Escape closes the dialog.
TCustomControlList* ToolDialogOpen(int32_t Width, int32_t Height, const std::string& Title,
                                   const std::function<void()>& OnEscape);
// Focuses Focus and centres the dialog opened last.
void ToolDialogDone(TCustomControlList* List, TCustomControl* Focus);

// The label at (LabelX, Row), a box of BoxWidth x 3 at (BoxX, Row - 1) and the slider inside it
// at (BoxX + 1, Row), BoxWidth - 2 wide, with Value clamped into Min..Max.
TCustomThumbbar* AddToolSlider(TCustomControlList* List, int32_t LabelX, int32_t Row, const std::string& Label,
                               int32_t BoxX, int32_t BoxWidth, int32_t Min, int32_t Max, int32_t Value);
// The label and a box of BoxWidth x 3 around the control at (BoxX + 1, Row).
void AddToolLabelAndBox(TCustomControlList* List, int32_t LabelX, int32_t Row, const std::string& Label, int32_t BoxX,
                        int32_t BoxWidth);

// A list box of Width x Height at (X, Y), inside a thick box one cell larger on every side. Unlike
// the helpers above it takes its rows as given: the list dialogs place nothing on the title row.
TCustomListBox* AddBoxedListBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                TCustomBox** Box = nullptr, std::vector<std::string> Items = {});

// "OK" (9 x 2) at (X, Y) and "Cancel" (11 x 2) two columns right of it; both call Proc.
void AddToolButtons(TCustomControlList* List, int32_t X, int32_t Y, const TCustomControlProc& Proc);
// The button a tool dialog's proc got was OK.
bool ToolDialogConfirmed(const TCustomControl* Sender);

}  // namespace DialogTools
