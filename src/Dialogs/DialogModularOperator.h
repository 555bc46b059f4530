#pragma once
// The dialogs through which the modular graph editor makes and changes operators: pick lists of
// free channels, drum channels and FM voices, of MIDI output devices and of internal and scanned
// plug-ins, and the amplifier's gain. On OK each calls back into the editor, which locks and
// changes the graph. One dialog of this unit is open at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCustomModularEditor;
class TEngineModularAmpiferOperator;
class TEngineModularMIDIOutDeviceOperator;

namespace DialogModularOperator {

// For each list entry the number it stands for: channel, voice or device number; for plug-ins
// the registry index, or -1 - the scan-list index for a scanned plug-in.
inline std::vector<int32_t> TheNumbers;
inline TCustomModularEditor* TheEditor = nullptr;
inline int32_t TheChannelType = 0;
inline TEngineModularMIDIOutDeviceOperator* TheMIDIOutDeviceOperator = nullptr;
inline TEngineModularAmpiferOperator* TheAmpiferOperator = nullptr;

// Also installs the editor's dialog hooks.
void InitDialogModularOperator();
void DoneDialogModularOperator();

void ShowDialogSelectModularChannel(TCustomModularEditor* Editor, int32_t ChannelType);
void ShowDialogSelectModularMIDIOutDevice(TCustomModularEditor* Editor, TEngineModularMIDIOutDeviceOperator* Operator);
void ShowDialogSelectModularPlugin(TCustomModularEditor* Editor, bool Instrument);
void ShowDialogModularAmpiferGain(TCustomModularEditor* Editor, TEngineModularAmpiferOperator* Operator);

// "Channel " and the channels (two hex digits, drum channels with "D") playing through the FM
// voice, joined by ","; "unused" when none does.
std::string OPL3VoiceUsers(int32_t Voice);
// The format padded to 4 characters, two blanks, the trimmed caption ("(without a name)" when empty).
std::string ModularPluginCaption(const std::string& Format, const std::string& Caption);
std::string ModularExternalPluginCaption(int32_t Index);

// The shared pick list: a framed list box of the items (Rows = items + 2, at most MaxRows), OK and
// Cancel, centred; OK or Return in the list closes it and runs Action with the chosen index.
// Nothing when the dialog stack is full. With SearchNames (one a item), a search field above the
// list (the dialog three rows higher) takes the characters typed on the list, as the browser pages'
// lists do, and the list moves to the first item whose name matches (CustomControls::SearchPattern).
void CreateModularListDialog(const std::string& Title, const std::vector<std::string>& Items, int32_t Selected,
                             int32_t MaxRows, std::function<void(int32_t Index)> Action,
                             const std::vector<std::string>& SearchNames = {});

}  // namespace DialogModularOperator
