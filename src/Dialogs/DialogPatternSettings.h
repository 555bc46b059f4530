#pragma once
// Pattern name and settings: renames the pattern the editor shows and shows its row and channel
// counts; the pattern editor opens it with Shift-Alt-F2 and its "Name and settings" menu entry.

#include <cstdint>
#include <string>

class TCustomBox;
class TCustomButton;
class TCustomControlList;
class TCustomEdit;
class TCustomText;

namespace DialogPatternSettings {

inline TCustomControlList* ControlList = nullptr;
inline TCustomText* TitleText = nullptr;
inline TCustomBox* NameBox = nullptr;
inline TCustomEdit* NameEdit = nullptr;
inline TCustomText* RowsText = nullptr;
inline TCustomText* ChannelsText = nullptr;
inline TCustomButton* OKButton = nullptr;
inline TCustomButton* CancelButton = nullptr;
// The pattern the dialog was opened on; -1 before the first opening.
inline int32_t ThePatternNr = -1;

void InitDialogPatternSettings();
void DoneDialogPatternSettings();
void ShowDialogPatternSettings();
// Names pattern ThePatternNr Name, under the audio lock, when it exists and the name differs.
void PatternSettingsDoIt(const std::string& Name);

}  // namespace DialogPatternSettings
