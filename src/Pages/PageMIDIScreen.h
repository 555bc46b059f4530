#pragma once
// The MIDI screen (Shift+F1, pnMIDIScreen), the hub of the MIDI pages: whether the song carries its
// own MIDI macro configuration, and the ways to the MIDI output configuration page
// (pnMIDIOutputConfiguration) and the MIDI controller automations page (pnMIDIControllerAutomations).

#include <cstdint>
#include <memory>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

namespace PageMIDIScreen {

inline std::unique_ptr<TCustomControlList> PageMIDIScreenControlList;
inline TCustomBox* PageMIDIScreenBox = nullptr;
inline TCustomText* PageMIDIScreenEmbedMIDIData = nullptr;
inline TCustomToggle* PageMIDIScreenEmbedMIDIDataToggle = nullptr;
inline TCustomButton* PageMIDIScreenMIDIOutputConfiguration = nullptr;
inline TCustomButton* PageMIDIScreenMIDIControllerAutomations = nullptr;

void InitPageMIDIScreen();
void DonePageMIDIScreen();
// The switch follows the song's embedded-configuration flag (after a load or a new song).
void ReinitPageMIDIScreen();
void DrawPageMIDIScreen();
bool PageMIDIScreenHandleKeyPress(CPAL::PKeySym Key);
void PageMIDIScreenHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageMIDIScreenProc(TCustomControl* Sender);

}  // namespace PageMIDIScreen
