#pragma once
// The sample list page (F3): the list of the song's 255 sample slots on the left, and the current
// sample's properties on the right in two sub-pages (F3 on the page switches): volumes, panning,
// file name, speed, loops, format and vibrato on sub-page 0; fine tune, relative note, resampling,
// load/save/clear and the jump points on sub-page 1, with a picture of the waveform on sub-page 0. Which properties show depends on what the
// song's module type can store. The page's Alt keys run the sample tools (PageSampleListTools.h).

#include <cstdint>
#include <functional>

#include "System/CPAL.h"

class TCustomSampleListBox;
class TCustomControlList;
class TCustomControl;
class TTexture;

namespace PageSampleList {

// The sub-page shown: 0 the properties, 1 tuning, resampling and jump points.
inline int32_t PageSampleListPageNr = 0;
inline TCustomSampleListBox* PageSampleListSampleListBox = nullptr;
// The waveform canvas of sub-page 0, in cells.
inline constexpr int32_t SampleListCanvasColumn = 55, SampleListCanvasRow = 26, SampleListCanvasWidth = 22,
                         SampleListCanvasHeight = 4;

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
// The waveform canvas: (re)creates its texture when needed and draws the current sample into it
// when the sample changed or a refill asked for it (every draw of the page calls it); the picture
// itself; the play-position lines of the voices that play the current sample (sub-page 0).
void DoPageSampleListCanvas();
void PageSampleListCanvasRedraw();
void PageSampleListCanvasDrawPositionLines();
TTexture* PageSampleListCanvasTexture();
// The control list (for tests and the frame).
TCustomControlList* PageSampleListControls();

}  // namespace PageSampleList
