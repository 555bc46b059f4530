/*
 * Clears the page title and makes the help page follow the current page; setup, teardown and input
 * handling do nothing.
 */
#include "Pages/PageEmpty.h"

#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageEmpty {

void InitPageEmpty() {}

void DonePageEmpty() {}

void DrawPageEmpty() {
  Globals::ActivePage.clear();
  Globals::HelpPage = Globals::CurrentPage;
}

bool PageEmptyHandleKeyPress(CPAL::PKeySym) { return false; }

void PageEmptyHandleMouse(int32_t, int32_t, int32_t) {}

}  // namespace PageEmpty
