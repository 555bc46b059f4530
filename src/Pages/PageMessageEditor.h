#pragma once
// The message editor (Shift+F9, pnMessageEditor): the song message in one word-wrapping memo that fills the
// screen below the header. Every change of the text is written into the song at once.

#include <cstdint>
#include <memory>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

namespace PageMessageEditor {

inline std::unique_ptr<TCustomControlList> PageMessageEditorControlList;
inline TCustomBox* PageMessageEditorBox = nullptr;
inline TCustomMemo* PageMessageEditorMemo = nullptr;

void InitPageMessageEditor();
void DonePageMessageEditor();
// The memo shows the song's message (after a load or a new song).
void ReinitPageMessageEditor();
void DrawPageMessageEditor();
bool PageMessageEditorHandleKeyPress(CPAL::PKeySym Key);
void PageMessageEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageMessageProc(TCustomControl* Sender);

}  // namespace PageMessageEditor
