#pragma once
// The state the whole user interface shares: the engine objects (song, mixer, audio device, MIDI
// output clock thread), the playing-state snapshot that displays read instead of the live song,
// the editor cursor, the folders, the requests that pages leave for the main loop, the frame
// clock; and the audio lock, the transport commands and the channel mute and solo commands that
// act on them. Everything here belongs to the main thread; the song is touched only between
// AudioLock and AudioUnlock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Devices/EngineSound.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/MainCoreSound.h"
#include "Internal/State/PageNumbers.h"
#include "Internal/State/SongFileRecord.h"

struct TScreen;

// The editor cursor shared by the pages.
struct TEditorPosition {
  int32_t Pattern = 0;     // the pattern shown in the pattern editor
  int32_t Row = 0;         // cursor row
  int32_t Order = 0;       // cursor position in the order list
  int32_t Instrument = 0;  // current instrument or sample, counted from 1
  int32_t Octave = 0;      // current octave; 4 at start
  bool operator==(const TEditorPosition&) const = default;
};

namespace Globals {

// ---- engine objects, from the sound-system set-up to its shut-down. The sound system owns them
// (and replaces the device and its MIDI thread when the audio settings change); these names
// always refer to the current ones.
inline MainCore::TSoundSystem SoundSystem{SoundSettings};
inline std::unique_ptr<TEngineTrack>& Track = SoundSystem.Track;
inline std::unique_ptr<TEngineTrackMixer>& TrackMixer = SoundSystem.TrackMixer;
// The mixer as the audio device and the MIDI clock see it.
inline std::unique_ptr<TEngineTrackMixerDevice>& TrackMixerDevice = SoundSystem.TrackMixerDevice;
inline std::unique_ptr<TEngineSound>& Sound = SoundSystem.Sound;
inline TEngineThreadPtr<TEngineMIDIOutputThread>& MIDIOutputThread = SoundSystem.MIDIOutputThread;

// ---- playing-state snapshot, copied once per main-loop pass under the audio lock
inline TEngineSubTrackInfo SubTrackInfo;
inline const TEngineSubTrackInfo EmptySubTrackInfo{};

// ---- folders, each ending in "/"
inline std::string ApplicationPath, ApplicationDataPath;
inline std::string ModulesPath, SamplesPath, InstrumentsPath;
// The user's General MIDI bank ("directories" "gmbank"): a DLS or SF2 file, or a folder holding
// "GM.DLS" or "GM.SF2"; blank for the data folder's or the system's.
inline std::string GMBankPath;
// Plug-in search folders, several separated by ";".
inline std::string VST2Path, VST3Path, CLAPPath;

// ---- the song's file (its record is Internal/State/SongFileRecord.h)
inline TSongFileRecord SongFile;

// ---- song requests, set by pages and performed by the main loop
inline std::string ToLoad, ToSave, ToExport;
inline bool DoLoadTrack = false, DoSaveTrack = false, DoExportTrack = false, DoNewSong = false;
// What the unsaved-changes question's "Save" waits for (the program's end, a new song, a load): the
// main loop runs it once the save it asked for has saved the song. It waits while the save asks a
// question and while the save page is open for a song without a file; a save that fails, a
// question answered No and the save page left without saving drop it.
inline std::function<void()> AfterSave;
// The save asked for is a quick one (Ctrl+S, the menus' "Save Current", the unsaved-changes
// question's Save): it writes over a file without a question only where that file is the song's
// own, unchanged since it was loaded or saved, in the format that will be written. The save page
// asks before it requests; the main loop clears the flag with the request.
inline bool QuickSave = false;
inline int32_t ExportFormat = 0;  // 0 WAV, 1 MIDI, 2 AdLib register capture
inline int32_t InstrumentFormat = 0;  // the save instrument page's choice: 0 XI, 1 ITI, 2 QXI
// The song named on the command line, loaded at start.
inline std::string ForceFileToLoad;

// ---- program flow
inline bool DoTerminateTracker = false, TerminateTracker = false;
inline bool DoRedrawWithDelayRelease = false;
inline int64_t DoRedrawWithDelayReleaseTime = 0;
inline int32_t CurrentPage = pnLoadModule;  // a TPageNumber
inline bool InputFocus = false, OldInputFocus = false;
// Open the settings page at start (first run, or the CONFIG switch).
inline bool RunConfiguration = false;

// ---- editor cursor, playback mark and pause state
inline TEditorPosition EditorPosition;
inline bool PlaybackMarkActive = false;
inline int32_t PlaybackMarkPattern = 0, PlaybackMarkOrder = 0, PlaybackMarkRow = 0;
inline bool TrackPaused = false;
inline int32_t TrackPausedOrder = 0, TrackPausedRow = 0;

// ---- frame clock (milliseconds, wrapping 32-bit arithmetic)
inline uint32_t StartTime = 0, ElapsedTime = 0, LastTime = 0, FrameTime = 0;
inline uint32_t Frames = 0, LastFrames = 0, LastFrameTime = 0;

// Pattern numbers at or above this are markers, never a playable pattern.
inline constexpr int32_t FirstMarkerPattern = 240;

// ---- the audio lock: the device's critical section, re-entrant; every AudioLock is matched by
// exactly one AudioUnlock. Without a device it does nothing.
void AudioLock();
void AudioUnlock();
// Lets the feeder thread render in the middle of a long edit (when the lock is held once).
void AudioRelock();

// Holds the audio lock for a scope, released on every path.
class TAudioLockGuard {
public:
  TAudioLockGuard() { AudioLock(); }
  ~TAudioLockGuard() { AudioUnlock(); }
  TAudioLockGuard(const TAudioLockGuard&) = delete;
  TAudioLockGuard& operator=(const TAudioLockGuard&) = delete;
};

// Asks the main loop for a frame (the screen shows a change).
void AskFrame();

// A screen's change of a song: runs Edit(Song) under the audio lock, marks the song modified and
// asks a frame. An Edit returning bool says whether it changed anything: false leaves the song
// unmarked and asks nothing. Returns whether the song changed.
template <typename TEdit>
bool ChangeSong(TEngineTrack& Song, TEdit&& Edit) {
  bool changed = true;
  {
    TAudioLockGuard lock;
    if constexpr (std::is_same_v<std::invoke_result_t<TEdit&, TEngineTrack&>, bool>) changed = Edit(Song);
    else Edit(Song);
    if (changed) Song.Modified = true;
  }
  if (changed) AskFrame();
  return changed;
}

// The same for the program's song; without a song nothing runs.
template <typename TEdit>
bool ChangeSong(TEdit&& Edit) {
  return Track && ChangeSong(*Track, Edit);
}

// Holds the MIDI output clock thread's lock for a scope (nothing without that thread), so the clock
// cannot touch the song while it is replaced, cleared or exported. Taken after the audio lock.
class TMIDIThreadLockGuard {
public:
  TMIDIThreadLockGuard() : Thread(MIDIOutputThread.get()) {
    if (Thread != nullptr) Thread->Enter();
  }
  ~TMIDIThreadLockGuard() {
    if (Thread != nullptr) Thread->Leave();
  }
  TMIDIThreadLockGuard(const TMIDIThreadLockGuard&) = delete;
  TMIDIThreadLockGuard& operator=(const TMIDIThreadLockGuard&) = delete;

private:
  TEngineMIDIOutputThread* Thread;
};

// ---- transport
void DoPlayPattern();
void DoPlayPatternAt();
void DoPlayAtOrder();
void DoPlayAt();
void DoPauseToggle();
// The whole song from its start (order 0, row 0).
void DoPlaySong();
// Playback stops where it is; the device's MIDI is reset so that no note keeps sounding.
void DoStopPlayback();
// The slot of the song's order list that holds Pattern: the one at Order mod 256 when it does,
// else the first of 0..255 that does; -1 when none.
int32_t FindOrderSlot(const TEngineTrack& Song, int32_t Pattern, int32_t Order);

// ---- channel mute and solo; Drum picks the drum channels instead of the track channels
int32_t ChannelMuteCount(bool Drum);
bool GetChannelMute(int32_t Index, bool Drum);
// Takes no lock: callers that change mutes while the song plays hold it.
void PutChannelMute(int32_t Index, bool Drum, bool Mute);
void ToggleChannelMute(int32_t Index, bool Drum);
void UnmuteAllChannels(bool Drum);
void SoloChannel(int32_t Index, bool Drum);

void ToggleFullscreen();
bool CheckPriority();

// The browser start folders and the plug-in search folders.
void InitGlobals();
// The user's home folder ending in "/" ("/" without HOME).
std::string HomeFolder();
// Where a file page without a folder of its own starts (export, the sample and instrument
// libraries): the folder of the song being edited, else LastUsed, else the home folder; never the
// program's own folder, and only a folder that exists.
std::string StartFolder(const std::string& LastUsed);
// An export never replaces the song's own file, under any name it goes by: the file it was read
// from (a song converted at load is saved under another name, a recovered song was read from its
// recovery file), the file it stands for (a recovered song's) and the one it was last saved to.
// Empty, or why Target is refused.
std::string SongFileRefusal(const std::string& Target);

// The start-up of this module, before any window exists: the program's folders, the defaults it
// owns, the early switches, the first-run test. Arguments[0] is the program; DataFolder is the
// user's writable data folder (EngineUtils::EngineWritableDataPath).
void StartUpGlobals(const std::vector<std::string>& Arguments, const std::string& DataFolder);
// Releases what the start-up and the program left here.
void ShutDownGlobals();

}  // namespace Globals

namespace GlobalData {
// Ends the process at once with exit code 0, after the shut-down of every module; the message is
// not shown.
[[noreturn]] void TerminateApplication(const std::string& Message);
}  // namespace GlobalData
