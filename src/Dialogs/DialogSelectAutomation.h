#pragma once
// Select Automation: a list of the pattern editor's automation lanes from which the lane the
// editor shows is chosen; the editor opens it with Shift-Alt-0 and "Choose..." of its view menu.

#include <cstdint>

class TCustomBox;
class TCustomButton;
class TCustomControlList;
class TCustomListBox;
class TCustomPatternEditor;

namespace DialogSelectAutomation {

inline TCustomControlList* ControlList = nullptr;
inline TCustomBox* AutomationBox = nullptr;
inline TCustomListBox* AutomationListBox = nullptr;
inline TCustomButton* OKButton = nullptr;
inline TCustomButton* CancelButton = nullptr;
// The editor that opened the dialog, while it is open.
inline TCustomPatternEditor* ThePatternEditor = nullptr;

void InitDialogSelectAutomation();
void DoneDialogSelectAutomation();
void ShowDialogSelectAutomation(TCustomPatternEditor* Editor);
// Makes lane Index the editor's current lane; an index outside the lanes is ignored.
void SelectAutomationDoIt(int32_t Index);

}  // namespace DialogSelectAutomation
