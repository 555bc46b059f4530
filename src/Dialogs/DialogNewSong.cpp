#include "DialogNewSong.h"

#include "Globals.h"

namespace DialogNewSong {

void InitDialogNewSong() {
  ClearPatterns = ClearDrumPatterns = ClearSamples = ClearInstruments = true;
  ClearOrderList = ClearDrumOrderList = ClearModular = true;
}

void DoneDialogNewSong() {}

void NewSongAskProc(int32_t Answer) {
  if (Answer == 1) Globals::DoNewSong = true;
}

void NewSongDoClear() {
  if (!Globals::Track) return;
  TEngineTrack& song = *Globals::Track;
  Globals::TAudioLockGuard audio;
  Globals::TMIDIThreadLockGuard midi;
  song.ForceReset();
  song.Playing = false;
  try {
    song.NewEx(ClearPatterns, ClearDrumPatterns, ClearSamples, ClearInstruments, ClearOrderList, ClearDrumOrderList,
               ClearModular, ettQXT);
  } catch (...) {
    // What the song managed to clear stays; the main loop goes on with it.
  }
  Globals::CurrentTrackFileName = song.TrackFileName;
}

}  // namespace DialogNewSong
