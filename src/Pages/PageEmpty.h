#pragma once
// The empty page (pnEmpty), shown when no other page is chosen (after a song was loaded): it draws
// nothing below the header and takes no key or mouse event.

#include <cstdint>

#include "System/CPAL.h"

namespace PageEmpty {

void InitPageEmpty();
void DonePageEmpty();
void DrawPageEmpty();
bool PageEmptyHandleKeyPress(CPAL::PKeySym Key);
void PageEmptyHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace PageEmpty
