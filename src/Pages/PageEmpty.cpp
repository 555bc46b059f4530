#include "PageEmpty.h"

#include "Globals.h"
#include "GlobalsState.h"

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
