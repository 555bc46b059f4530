#pragma once
// The modular editor page (Ctrl-F9): the song's routing graph full width below the page header,
// edited through its one control, the modular graph editor. The editor is bound to the current
// song on every draw, key and mouse event, so a loaded or new song shows at once while zoom and
// pan stay as they were.

#include <cstdint>

#include "System/CPAL.h"

class TCustomControlList;
class TCustomModularEditor;

namespace PageModularEditor {

inline TCustomControlList* PageModularEditorControlList = nullptr;
inline TCustomModularEditor* PageModularEditorModularEditor = nullptr;

void InitPageModularEditor();
void DonePageModularEditor();
// Sets the current page to pnModularEditor, binds the editor to the song and gives it the focus.
void ShowInitPageModularEditor();
void DrawPageModularEditor();
bool PageModularEditorHandleKeyPress(CPAL::PKeySym Key);
void PageModularEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace PageModularEditor
