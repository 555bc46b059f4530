#pragma once
// Multichannel Selection: every channel of the song with the pattern editor's multichannel flag,
// flipped by Return or Space on its line while the dialog stays open; the editor opens it with
// Alt-N pressed twice and its "Multichannel list" menu entry.

#include <cstdint>
#include <string>

class TCustomBox;
class TCustomButton;
class TCustomControlList;
class TCustomListBox;
class TCustomPatternEditor;

namespace DialogMultiChannelSelection {

inline TCustomControlList* ControlList = nullptr;
inline TCustomBox* ChannelBox = nullptr;
inline TCustomListBox* ChannelListBox = nullptr;
inline TCustomButton* OKButton = nullptr;
// The editor that opened the dialog, while it is open.
inline TCustomPatternEditor* ThePatternEditor = nullptr;

void InitDialogMultiChannelSelection();
void DoneDialogMultiChannelSelection();
void ShowDialogMultiChannelSelection(TCustomPatternEditor* Editor);
// The list line of a channel: "Channel " + its number from 00 in hex + "   on" or "   off".
std::string MultiChannelEntry(int32_t Channel, bool On);

}  // namespace DialogMultiChannelSelection
