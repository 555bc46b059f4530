#pragma once
// Automation Interpolation: the interpolation that new automation nodes get and the one of the
// current lane's envelope, chosen together; the pattern editor opens it with Shift-Ctrl-0 in its
// automation view and "Both..." of its view menu.

#include <cstdint>

class TCustomBox;
class TCustomButton;
class TCustomControlList;
class TCustomListBox;
class TCustomPatternEditor;

namespace DialogAutomationInterpolation {

inline TCustomControlList* ControlList = nullptr;
inline TCustomBox* NodeBox = nullptr;
inline TCustomListBox* NodeListBox = nullptr;
inline TCustomBox* EnvelopeBox = nullptr;
inline TCustomListBox* EnvelopeListBox = nullptr;
inline TCustomButton* OKButton = nullptr;
inline TCustomButton* CancelButton = nullptr;
// The editor that opened the dialog, while it is open.
inline TCustomPatternEditor* ThePatternEditor = nullptr;

void InitDialogAutomationInterpolation();
void DoneDialogAutomationInterpolation();
void ShowDialogAutomationInterpolation(TCustomPatternEditor* Editor);
// NodeIndex is a position among all the editor's interpolation choices, EnvelopeIndex one among
// them without the first ("default"): the current lane's envelope gets the second, new nodes the
// first.
void AutomationInterpolationDoIt(int32_t NodeIndex, int32_t EnvelopeIndex);

}  // namespace DialogAutomationInterpolation
