#pragma once
// The pattern editor page (F2): the one pattern editor of the program and the drum pattern
// editor, one of them shown at a time (F2 on the page switches). The page keeps the shared editor
// position in step with the pattern editor around every key and mouse event, picks the drum
// pattern the drum editor shows, follows the playing position while tracing is on, sizes the
// editors to the screen and writes an information line on row 12.

#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomDrumPatternEditor.h"
#include "Internal/Controls/CustomPatternEditor.h"

namespace PagePatternEditor {

// Owns the page's four controls: pattern editor, drum pattern editor, Grid and Detail buttons.
inline std::unique_ptr<TCustomControlList> PagePatternEditorControlList;
inline TCustomPatternEditor* PagePatternEditorPatternEditor = nullptr;
inline TCustomDrumPatternEditor* PagePatternEditorDrumPatternEditor = nullptr;
inline TCustomToggleButton* PagePatternEditorDrumGridButton = nullptr;
inline TCustomToggleButton* PagePatternEditorDrumDetailButton = nullptr;
inline bool PagePatternEditorDrumMode = false;
// The drum pattern picked by hand; -1 follows the drum order list.
inline int32_t PagePatternEditorDrumPatternPicked = -1;

inline constexpr int32_t InfoLineRow = 12;
inline constexpr const char* PatternModeTitle = "Pattern Editor (F2)";
inline constexpr const char* DrumModeTitle = "Drum Pattern Editor (2xF2)";

void InitPagePatternEditor();
void DonePagePatternEditor();
// Points both editors at the current song object.
void ReinitPagePatternEditor();
// The page table's refill: the song object may have been replaced.
void RefillPagePatternEditor(bool Force);
void DrawPagePatternEditor();
bool PagePatternEditorHandleKeyPress(CPAL::PKeySym Key);
void PagePatternEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);
// Once per main-loop pass, whatever page is shown, before the frame is drawn: on this page, the
// editor follows playback here.
void UpdatePagePatternEditor();
// F2: shows the page, or switches between pattern and drum mode when it is already shown.
void ShowPagePatternEditor();
void PagePatternEditorToggleDrumMode();
void PagePatternEditorUpdateDrumPattern();
void PagePatternEditorDrumPatternProc(TCustomControl* Sender);
void PagePatternEditorDrumTabProc(TCustomControl* Sender);
void PagePatternEditorDrumNameTextProc(const std::string& Text);
// The line drawn right-aligned on row 12 (exposed for the tests of its cut).
void DrawInfoLineRight(const std::string& Text);

}  // namespace PagePatternEditor
