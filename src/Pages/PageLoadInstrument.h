#pragma once
// pnLoadInstrument "Instrument Library (Ctrl-F4)": browses folders for instrument files, songs and sound
// banks. An instrument file (XI, ITI, QXI, a single AdLib instrument) loads into the current
// instrument slot; a song or an AdLib bank opens as a library of instruments, a DLS or SF2 file as
// a bank; Enter on one of their entries copies (or builds) it with its samples into the current
// slot. Whatever is selected is copied into the preview slot (instrument 260) and played by the
// computer keyboard and MIDI input.
// Alt-B makes the DLS or SF2 bank under the cursor (or the one being browsed) the song's own sound
// bank, which the MIDI import asks for instruments; Alt-C drops it; the line under the list names it.

#include <cstdint>
#include <string>

#include "System/CPAL.h"

class TCustomControl;
class TCustomControlList;
class TEngineInstrumentBank;
class TEngineInstrument;
class TEngineTrack;

namespace FileBrowser {
class TFileBrowser;
}

namespace PageLoadInstrument {

inline constexpr int32_t PreviewInstrument = 260;

extern TCustomControl *PageLoadInstrumentFileListBox, *PageLoadInstrumentDriveListBox,
    *PageLoadInstrumentSamplesContentText;

FileBrowser::TFileBrowser* Browser();
TCustomControlList* Controls();
TEngineTrack* PageLoadInstrumentTrack();
TEngineInstrumentBank* PageLoadInstrumentBank();
bool InLibrary();
bool InBank();

// The current instrument slot: the instrument list page's selection + 1 (1..255), 0 when none.
int32_t PageLoadInstrumentCurrentSlot();

void InitPageLoadInstrument();
void DonePageLoadInstrument();
void ReinitPageLoadInstrument(bool Force);
void DrawPageLoadInstrument();
// Enters the page: outside a library or bank it lists the song's folder, else the one last shown,
// else the home folder (Globals::StartFolder).
void EnterPageLoadInstrument();
bool PageLoadInstrumentHandleKeyPress(CPAL::PKeySym Key);
void PageLoadInstrumentHandleMouse(int32_t X, int32_t Y, int32_t Button);

void PageLoadInstrumentProc(TCustomControl* Sender);
void PageLoadInstrumentEnterProc(TCustomControl* Sender);
// Copies Instrument of the library song (null: none) with its samples into the preview slot.
void SubReinitPageLoadInstrumentInfo(const TEngineInstrument* Instrument);

}  // namespace PageLoadInstrument
