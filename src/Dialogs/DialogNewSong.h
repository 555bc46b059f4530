#pragma once
// The new-song request: which parts of the current song a new song clears (kept for the whole
// run, so the dialog shows the last choice again), the dialog that edits the choice and raises the
// request, and the clearing itself, which the main loop performs between two frames.

#include <array>
#include <cstdint>

class TCustomControl;
class TCustomControlList;

namespace DialogNewSong {

// True: clear that part; false: keep it. All true at start-up.
inline bool ClearPatterns = true;
inline bool ClearDrumPatterns = true;
inline bool ClearSamples = true;
inline bool ClearInstruments = true;
inline bool ClearOrderList = true;
inline bool ClearDrumOrderList = true;
inline bool ClearModular = true;

// The dialog's rows in screen order: label, its choice, and the cells of its Keep button before
// centring (the Clear button stands 10 cells to the right).
struct TNewSongRow {
  const char* Label;
  bool* Clear;
  int32_t LabelX, Y;
};
inline constexpr int32_t NewSongRowCount = 7;
inline const std::array<TNewSongRow, NewSongRowCount> NewSongRows{{
    {"Patterns", &ClearPatterns, 26, 19},
    {"Drum Patterns", &ClearDrumPatterns, 21, 22},
    {"Samples", &ClearSamples, 27, 25},
    {"Instruments", &ClearInstruments, 23, 28},
    {"Order List", &ClearOrderList, 24, 31},
    {"Drum Order List", &ClearDrumOrderList, 19, 34},
    {"Modular", &ClearModular, 27, 37},
}};

// The open dialog's controls (null while it is closed): its list, the Keep and Clear buttons of
// each row, OK and Cancel. Over unsaved changes the dialog asks about them itself: Save (saves the
// song, then clears it), OK captioned "Discard", and Cancel.
inline TCustomControlList* ControlList = nullptr;
inline std::array<TCustomControl*, NewSongRowCount> KeepToggleButtons{}, ClearToggleButtons{};
inline TCustomControl *OKButton = nullptr, *SaveButton = nullptr, *CancelButton = nullptr;
// The line over the choices that says the song has unsaved changes (null when it has none).
inline TCustomControl* UnsavedText = nullptr;
inline constexpr const char* UnsavedNotice = "The song has unsaved changes.";

void InitDialogNewSong();
void DoneDialogNewSong();
// Opens the dialog, only while no other dialog is open.
void ShowDialogNewSong();
// The click routine of every button of the dialog.
void NewSongProc(TCustomControl* Control);
// The step after the choice (OK, Discard, or Save once the song is saved): 1 raises the clear
// request, anything else nothing.
void NewSongAskProc(int32_t Answer);
// Makes the song a new native song, clearing the chosen parts, under the audio lock and the MIDI
// output clock's lock; the song's own failure to clear is dropped here. Called by the main loop only.
void NewSongDoClear();

}  // namespace DialogNewSong
