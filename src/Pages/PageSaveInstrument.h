#pragma once
// pnSaveInstrument "Save Instrument": writes the current instrument as an XI, ITI or QXI file (chosen on
// the page) into the folder it shows, then returns to the instrument list page.

#include <array>
#include <string>

#include "System/CPAL.h"
#include "Pages/FileBrowser.h"

class TCustomControl;
class TKavoStream;

namespace PageSaveInstrument {

inline constexpr std::array<const char*, 3> TheFilterStrings = {"*.XI", "*.ITI", "*.QXI"};
inline constexpr std::array<const char*, 3> TheExtensions = {".xi", ".iti", ".qxi"};

FileBrowser::TFileBrowser* Browser();
extern TCustomControl *PageSaveInstrumentFileListBox, *PageSaveInstrumentFileNameEdit,
    *PageSaveInstrumentFilterEdit, *PageSaveInstrumentFormatTypeMultiToggle;

// The filter of Globals::InstrumentFormat (outside 0..2: XI).
std::string TheFilterString();
// Name with the extension of Globals::InstrumentFormat unless it has it in any case.
std::string CorrectTheExtension(const std::string& Name);
// The list's description of an instrument file and, for XI, its tracker-name field.
void PageSaveInstrumentCheckFile(TKavoStream& Stream, std::string& Tracker, std::string& Title);
// The slot of the current instrument: the instrument list page's selection (0 without one).
int32_t CurrentInstrumentNumber();

void InitPageSaveInstrument();
void DonePageSaveInstrument();
void EnterPageSaveInstrument();
void ShowInitPageSaveInstrument();
bool ReinitPageSaveInstrument(bool Force);
void RefillPageSaveInstrument(bool Force);
void DrawPageSaveInstrument();
bool PageSaveInstrumentHandleKeyPress(CPAL::PKeySym Key);
void PageSaveInstrumentHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageSaveInstrumentDoSave(const std::string& Name);
// Writes the current instrument in the chosen format (the old file stays whole when writing
// fails); on success the instrument list page is shown.
void PageSaveInstrumentWriteFile(const std::string& Path);

}  // namespace PageSaveInstrument
