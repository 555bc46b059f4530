#include "GlobalFiles.h"
#include "GlobalStrings.h"
#include "Globals.h"
#include "MainCore.h"

namespace MainCore {

namespace {

// The MIDI output clock thread's lock, for the time the song is replaced.
void EnterMIDIThread() {
  if (Globals::MIDIOutputThread) Globals::MIDIOutputThread->Enter();
}
void LeaveMIDIThread() {
  if (Globals::MIDIOutputThread) Globals::MIDIOutputThread->Leave();
}

void AfterRequest() {
  Globals::DoRedraw = true;
  Globals::DoRedrawWithDelayRelease = true;
  Globals::DoRedrawWithDelayReleaseTime = Globals::ProgramShell ? Globals::ProgramShell->ProgramGetTicks() : 0;
}

void LoadRequest() {
  TEngineTrack& song = *Globals::Track;
  Globals::CurrentTrackFileName = Globals::ToLoad;
  if (song.Playing) {
    {
      Globals::TAudioLockGuard lock;
      EnterMIDIThread();
      if (Globals::Sound) Globals::Sound->ResetMIDI();
      song.Playing = false;
      song.ForceReset();
      LeaveMIDIThread();
    }
    // The device and the MIDI outputs fall silent before the song goes.
    CPAL::Delay(125);
  }
  // The device keeps running, rendering silence while the mixer holds, so the song can be
  // replaced without the audio lock; the MIDI clock stays locked out throughout.
  Globals::AudioLock();
  EnterMIDIThread();
  song.Playing = false;
  song.ForceReset();
  Globals::TrackMixer->Suspended = true;
  Globals::AudioUnlock();

  bool loaded = false;
  try {
    loaded = song.LoadFromFile(Globals::CurrentTrackFileName);
    Globals::CurrentTrackFileName = song.LoadFileName;
    song.TrackFileName = Globals::CurrentTrackFileName;
  } catch (...) {
    try {
      song.Clear();
      song.TrackType = ettNone;
    } catch (...) {
      Globals::ShowFlash("FATAL ERROR: Exception at loading!", 1000);
    }
  }
  song.CheckPatterns();
  if (!loaded || song.TrackType == ettNone) {
    song.Clear();
    Globals::ShowFlash("Invalid module file: " + Globals::ExtractFileName(Globals::ToLoad), 1000);
    Globals::CurrentTrackFileName.clear();
  } else {
    song.TrackFileName = Globals::CurrentTrackFileName;
    Globals::CurrentPage = 0;
    ResetEditorPosition();
  }
  song.AktualisiereTrackLaenge();
  song.AktualisiereAnzahlVariablen();
  song.AktualisiereDaten();
  // A loader that converted the song gave it another name: it has not been saved as such.
  song.Modified = Globals::CurrentTrackFileName != Globals::ToLoad;

  Globals::AudioLock();
  Globals::TrackMixer->Suspended = false;
  LeaveMIDIThread();
  Globals::AudioUnlock();
  Globals::ToLoad.clear();
}

}  // namespace

void ResetEditorPosition() {
  const TEnginePatternOrder& orders = Globals::Track->PatternOrder;
  int32_t pattern = orders.HolePatternOrderWert(255);
  for (uint16_t i = 0; i < 256; ++i)
    if (orders.HolePatternOrderWert(i) < Globals::FirstMarkerPattern) {
      pattern = orders.HolePatternOrderWert(i);
      break;
    }
  Globals::EditorPosition.Pattern = pattern;
  Globals::EditorPosition.Row = 0;
  Globals::EditorPosition.Order = 0;
  Globals::EditorPosition.Instrument = 1;
  Globals::PlaybackMarkActive = false;
}

// The status dialogs ("Loading..." and the like) come with the dialog stack.
void ProcessLoadSavePrev() {}

void ProcessLoadSaveAfter() {
  if (!Globals::DoLoadTrack) return;
  if (!Globals::ToLoad.empty() && Globals::Track && Globals::TrackMixer) LoadRequest();
  Globals::DoLoadTrack = false;
  AfterRequest();
}

}  // namespace MainCore
