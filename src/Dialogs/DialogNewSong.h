#pragma once
// The new-song request: which parts of the current song a new song clears (kept for the whole
// run, so the dialog shows the last choice again), and the clearing itself, which the main loop
// performs between two frames. The dialog's screen lives with the other dialogs' screens.

#include <cstdint>

namespace DialogNewSong {

// True: clear that part; false: keep it. All true at start-up.
inline bool ClearPatterns = true;
inline bool ClearDrumPatterns = true;
inline bool ClearSamples = true;
inline bool ClearInstruments = true;
inline bool ClearOrderList = true;
inline bool ClearDrumOrderList = true;
inline bool ClearModular = true;

void InitDialogNewSong();
void DoneDialogNewSong();
// The answer of the not-saved question: 1 (OK) raises the clear request, anything else nothing.
void NewSongAskProc(int32_t Answer);
// Makes the song a new native song, clearing the chosen parts, under the audio lock and the MIDI
// output clock's lock; the song's own failure to clear is dropped here. Called by the main loop only.
void NewSongDoClear();

}  // namespace DialogNewSong
