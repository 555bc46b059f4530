#pragma once
// The MIDI output configuration page (pnMIDIOutputConfiguration): the song's MIDI macro block, one edit per macro: the
// nine global macros, the sixteen parameterised macros SF0..SFF and, through a window of seven rows
// that scrolls with the cursor keys and the page keys, the 128 fixed macros Z80..ZFF. Every change
// of an edit's text is written into its macro slot at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

namespace PageMIDIOutputConfiguration {

inline constexpr int32_t ZxxRows = 7;
inline constexpr int32_t ZxxCount = 128;
// The offset that shows ZF9..ZFF, the last seven fixed macros.
inline constexpr int32_t ZxxLastOffset = ZxxCount - ZxxRows;

// The global macros in the order of their slots.
inline constexpr std::array<const char*, 9> GlobalMacroLabels{"MIDI Start",    "MIDI Stop",  "MIDI Tick",
                                                              "Note On",       "Note Off",   "Change Volume",
                                                              "Change Pan",    "Bank Select", "Program Change"};

inline int32_t PageMIDIOutputConfigurationZxxOffset = 0;
inline std::unique_ptr<TCustomControlList> PageMIDIOutputConfigurationControlList;
inline std::array<TCustomEdit*, 9> PageMIDIOutputConfigurationTopEdit{};
inline std::array<TCustomEdit*, 16> PageMIDIOutputConfigurationSFxEdit{};
inline std::array<TCustomEdit*, ZxxRows> PageMIDIOutputConfigurationZxxEdit{};
inline std::array<TCustomText*, ZxxRows> PageMIDIOutputConfigurationZxxText{};

// "Macro   SF0", "Setup   SF1", then "SF2".."SFF".
std::string SFxLabel(int32_t Slot);
// "Z80".."ZFF" for slots 0..127.
std::string ZxxLabel(int32_t Slot);

void InitPageMIDIOutputConfiguration();
void DonePageMIDIOutputConfiguration();
// Every edit from the song, the Zxx rows at the current offset.
void ReinitPageMIDIOutputConfiguration();
void DrawPageMIDIOutputConfiguration();
bool PageMIDIOutputConfigurationHandleKeyPress(CPAL::PKeySym Key);
void PageMIDIOutputConfigurationHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageMIDIProc(TCustomControl* Sender);

}  // namespace PageMIDIOutputConfiguration
