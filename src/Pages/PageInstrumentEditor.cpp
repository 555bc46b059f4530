/*
 * Each draw sets the active page's title and points the help page at the current page; the other
 * routines are empty, and key presses return false.
 */
#include "Pages/PageInstrumentEditor.h"

#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageInstrumentEditor {

void InitPageInstrumentEditor() {}

void DonePageInstrumentEditor() {}

void DrawPageInstrumentEditor() {
  Globals::ActivePage = "Instrument Editor";
  Globals::HelpPage = Globals::CurrentPage;
}

bool PageInstrumentEditorHandleKeyPress(CPAL::PKeySym) { return false; }

void PageInstrumentEditorHandleMouse(int32_t, int32_t, int32_t) {}

}  // namespace PageInstrumentEditor
