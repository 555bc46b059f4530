#pragma once
// The instrument editor (pnInstrumentEditor): a place kept for a full-screen instrument editor. It shows its
// title over an empty page, makes the help page follow it, and takes no key or mouse event. Its
// init and done routines are not run by start-up and shut-down: it owns nothing.

#include <cstdint>

#include "System/CPAL.h"

namespace PageInstrumentEditor {

void InitPageInstrumentEditor();
void DonePageInstrumentEditor();
void DrawPageInstrumentEditor();
bool PageInstrumentEditorHandleKeyPress(CPAL::PKeySym Key);
void PageInstrumentEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace PageInstrumentEditor
