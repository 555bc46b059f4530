#pragma once
// The MIDI controller automations page (pnMIDIControllerAutomations, from the MIDI screen): the song's MIDI controller
// automations in a list, and the name, MIDI channel, controller number and output (the master
// output or one plug-in operator of the routing graph) of the one under the list cursor. The name
// is typed in its field or straight into the list row. Automations are added and deleted here; their
// envelopes are edited in the pattern editor.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

class TEngineMIDIControllerAutomation;

namespace PageMIDIControllerAutomations {

// The characters of a name typed into the list row.
inline constexpr int32_t ListNameLength = 28;
inline constexpr int32_t MaxOutputs = 64;

// The values the output selector offers, in the order of its captions; entry 0 is the master (-1).
inline std::array<int32_t, MaxOutputs> OutputNumbers{-1};
inline int32_t OutputCount = 1;
// The name cursor's column inside the current automation's list row.
inline int32_t NameCursorPosition = 0;

inline std::unique_ptr<TCustomControlList> PageMIDIControllerAutomationsControlList;
inline std::array<TCustomBox*, 4> PageMIDIControllerAutomationsBoxes{};
inline TCustomListBox* PageMIDIControllerAutomationsListBox = nullptr;
inline TCustomButton* PageMIDIControllerAutomationsAddButton = nullptr;
inline TCustomButton* PageMIDIControllerAutomationsDeleteButton = nullptr;
inline TCustomText* PageMIDIControllerAutomationsHintText = nullptr;
inline TCustomText* PageMIDIControllerAutomationsNameText = nullptr;
inline TCustomEdit* PageMIDIControllerAutomationsNameEdit = nullptr;
inline TCustomText* PageMIDIControllerAutomationsChannelText = nullptr;
inline TCustomThumbbar* PageMIDIControllerAutomationsChannelThumbbar = nullptr;
inline TCustomText* PageMIDIControllerAutomationsControllerText = nullptr;
inline TCustomThumbbar* PageMIDIControllerAutomationsControllerThumbbar = nullptr;
inline TCustomText* PageMIDIControllerAutomationsControllerNameText = nullptr;
inline TCustomText* PageMIDIControllerAutomationsOutputText = nullptr;
inline TCustomMultiToggle* PageMIDIControllerAutomationsOutputMultiToggle = nullptr;

void InitPageMIDIControllerAutomations();
void DonePageMIDIControllerAutomations();
// Shows the page, refilled from the song.
void EnterPageMIDIControllerAutomations();
void ReinitPageMIDIControllerAutomations();
void ReinitPageMIDIControllerAutomationsFields();
void DrawPageMIDIControllerAutomations();
bool PageMIDIControllerAutomationsHandleKeyPress(CPAL::PKeySym Key);
void PageMIDIControllerAutomationsHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageMIDIControllerAutomationsProc(TCustomControl* Sender);
// Paints one list row: index, name (with the name cursor on the current row), channel and
// controller. False (nothing painted) for rows without an automation.
bool PageMIDIControllerAutomationsOnListDrawItem(TCustomControl* List, int32_t Index, int32_t X, int32_t Y,
                                                 int32_t Width, int32_t Height, uint32_t Foreground,
                                                 uint32_t Background, bool Selected, bool Focused);

// The automation under the list cursor; null when there is none.
TEngineMIDIControllerAutomation* CurrentAutomation();
// The General MIDI name of a controller number; empty for numbers without one.
std::string ControllerName(int32_t Controller);
// The name a new automation gets: "Controller " + controller + " at channel " + (channel + 1).
std::string AutomationDefaultName(int32_t Controller, int32_t Channel);
void BuildOutputList();
// The selector position of an output; 0 (the master) for one no plug-in operator has.
int32_t OutputToIndex(int32_t Output);
void PageMIDIControllerAutomationsAdd();
void PageMIDIControllerAutomationsDelete();
void PageMIDIControllerAutomationsDeleteProc(int32_t Value);
void PageMIDIControllerAutomationsDeleteReallyProc(int32_t Value);

}  // namespace PageMIDIControllerAutomations
