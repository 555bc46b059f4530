#pragma once
// The sample list page (F3): the list of the song's 255 sample slots on the left, and the current
// sample's properties on the right in two sub-pages (F3 on the page switches): volumes, panning,
// file name, speed, loops, format and vibrato on sub-page 0; fine tune, relative note, resampling,
// load/save/clear and the jump points on sub-page 1. Which properties show depends on what the
// song's module type can store. The page's Alt keys run the sample tools (PageSampleListTools.h).

#include <cstdint>
#include <functional>

#include "CPAL.h"

class TCustomSampleListBox;
class TCustomControlList;
class TCustomControl;

namespace PageSampleList {

// The sub-page shown: 0 the properties, 1 tuning, resampling and jump points.
inline int32_t PageSampleListPageNr = 0;
inline TCustomSampleListBox* PageSampleListSampleListBox = nullptr;

// The tool dialogs open through these hooks (filled by the dialogs' module) while the list has the
// focus: Alt-M amplify, Alt-R/S/X the sample number dialog in mode 0 replace, 1 swap, 2 exchange,
// Alt-E and Alt-F resize (the sample's own resampling setting or quality 1 as the quality; with
// Shift the pitch starts at "Keep"). Without a hook the key does nothing.
inline std::function<void()> ShowDialogSampleListAmplify;
inline std::function<void(int32_t Mode)> ShowDialogSampleListSampleNumber;
inline std::function<void(bool KeepPitch, int32_t Quality)> ShowDialogSampleListResize;

void InitPageSampleList();
void DonePageSampleList();
void DrawPageSampleList();
bool PageSampleListHandleKeyPress(CPAL::PKeySym Key);
void PageSampleListHandleMouse(int32_t X, int32_t Y, int32_t Button);
// The list's ItemIndex + 1, or 0 when that lies outside 1..255 (or the page is not set up).
int32_t PageSampleListCurrentSampleNr();
// Fills the controls from the song when the current sample changed or Force is set.
void ReinitPageSampleList(bool Force, bool RedrawCanvas);
// For the page table's refill column.
void RefillPageSampleList(bool Force);
// The control list (for tests and the frame).
TCustomControlList* PageSampleListControls();

}  // namespace PageSampleList
