#pragma once
// Set Pattern Length: resizes every pattern of a range to one row count, keeping the cells that
// still fit; the pattern editor opens it with Ctrl-F2 and its "Set length" menu entry.

#include <cstdint>

class TCustomControlList;
class TCustomThumbbar;

namespace DialogSetPatternLength {

inline TCustomControlList* ControlList = nullptr;
inline TCustomThumbbar* PatternLengthThumbbar = nullptr;
inline TCustomThumbbar* StartPatternThumbbar = nullptr;
inline TCustomThumbbar* EndPatternThumbbar = nullptr;

void InitDialogSetPatternLength();
void DoneDialogSetPatternLength();
void ShowDialogSetPatternLength();
// Resizes patterns First..Last (either order) that exist to Rows rows, under the audio lock.
void SetPatternLengthDoIt(int32_t Rows, int32_t First, int32_t Last);

}  // namespace DialogSetPatternLength
