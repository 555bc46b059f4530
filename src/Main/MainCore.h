#pragma once
// The interactive program: start-up (settings, window, render device, screen, pages, sound),
// the polling main loop (frame clock, playing-state snapshot, MIDI input, window events, requests,
// drawing, pacing) and shut-down (settings written, everything torn down in reverse).
//
// The platform comes in from the program's entry: the window shell (X11, or the window-less
// shell), the clock, and what the sound system opens. Tests drive the same routines with the
// window-less shell and scripted keys.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "System/CPAL.h"
#include "RHI/KavoRHI.h"
#include "Platform/Clock.h"
#include "Engine/EngineTrackType.h"
#include "Internal/Render/KavoFrameRecord.h"
#include "Internal/State/MainCoreSound.h"
#include "Internal/State/PageNumbers.h"
#include "Internal/State/SongFileRecord.h"
#include "Platform/Shell.h"

class TEngineMIDIEvent;
class TEngineTrack;
class TKavoStream;

namespace MainCore {

struct TProgramPlatform {
  Platform::TShell* Shell = nullptr;  // required
  Platform::TClock* Clock = nullptr;  // null: the system's monotonic clock
  TSoundPlatform Sound;               // empty: ALSA, the system clock, the console
};

// The command line (Arguments[0] is the program), set by Main or Start.
inline std::vector<std::string> Arguments;
// Set from outside the main thread (a signal handler): the loop ends at its next pass as if the
// window had been closed.
inline std::atomic<bool> QuitRequested{false};
// Sets QuitRequested and wakes the shell's wait for events, so that the loop ends at once and not
// when its wait runs out (a signal is handled on whichever thread the system picks, and the main
// thread may sleep on). Safe in a signal handler: an atomic store and the shell's wake-up write.
void QuitFromSignal();
// SIGINT, SIGTERM and SIGHUP (unless the program was started ignoring it) call QuitFromSignal:
// they end the program as closing its window does.
void InstallQuitSignals();

// The whole interactive life of the program; the exit code. False from InitTracker ends it at
// once, without the main loop and without writing the settings.
int Main(const std::vector<std::string>& Arguments, const TProgramPlatform& Platform);
// Main in three parts, for tests that run the loop pass by pass: Start is steps 1 to 6 (false
// when the window or the render device cannot be made), Finish is DoneTracker.
bool Start(const std::vector<std::string>& Arguments, const TProgramPlatform& Platform);
void Finish();
// Runs Work; when it has not returned within Limit, OnOverdue runs on a watchdog thread (the
// program's entry ends the process there, so that a thread that will not stop cannot hold up the
// end after the settings are written). True when Work finished in time.
bool RunWithDeadline(const std::function<void()>& Work, std::chrono::milliseconds Limit,
                     const std::function<void()>& OnOverdue);

void InitPreTracker();
bool InitTracker();
void ShowGUI();
void DoneTracker();
void InitTextures();
// True when at least 64 x 64 pixels of the window rectangle lie on the desktop, or when the
// desktop cannot be told.
bool WindowPlaceIsOnDesktop(int32_t Left, int32_t Top, int32_t Width, int32_t Height);

// ---- the song's file (MainCoreRequests.cpp; the record is Globals::SongFile)
// The stamp of the file Path names now (links followed); Size -1 when there is none.
Globals::TFileStamp StampOf(const std::string& Path);

// ---- recovery file (MainCoreRecovery.cpp)
// The song with its unsaved edits in a file of the data folder ("recovery.qxt", a module in its
// own format: "recovery.xm" ...), offered at the next start when the program ended without saving
// them.
// The file this run keeps the song in as the song is now; empty when it keeps none.
std::string RecoveryFileName();
// What a start offers of a slot that a program no longer running left a song in.
struct TRecoveryOffer {
  int32_t Slot = 0;      // 0 "recovery", 1 "recovery-2" ...
  std::string FileName;  // the slot's song file
  std::string SongName;  // the song's title as the file holds it; empty when it tells none
  std::time_t Time = 0;  // when the song was last kept
  // The song's file as the run knew it (its name, the archive member it came from, a cut sample's
  // notice), taken up again when the song is loaded from the offer.
  Globals::TSongFileRecord File;
};
// The offers waiting for their answer, the one shown first.
std::vector<TRecoveryOffer> RecoveryOffers();
// Start-up (the song exists): takes a recovery slot of the data folder and offers, one after the
// other, the files that earlier runs no longer running left (Load / Discard).
void InitRecovery();
// Each pass: writes the file shortly after an edit while the song has unsaved changes; removes it
// once the song has none.
void KeepRecoveryFile();
// The song's unsaved changes that the file holds stay there for a later start to offer (a load
// that passed the file's check and still failed took the song); this run keeps its next song in
// another slot.
void SetRecoveryAside();
// Shut-down: writes the last edits still unsaved, or removes the file when nothing is unsaved.
void DoneRecovery();
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write the song with its unsaved edits to the
// recovery file before the process ends as the signal asks.
void InstallCrashRecovery();

// ---- frame pacing (MainCoreDraw.cpp)
// A frame is drawn when something changed (Globals::DoRedraw: a key, the mouse, a load, a page's
// own change, an uncovered window) at once, and while the screen shows time moving
// (Globals::ScreenMoves) at most once per MovingFrameInterval milliseconds; else not at all.
// A device that may show a picture late (KavoRHI PicturesBehind) gets the last picture drawn that
// many times more, spaced as moving frames, once the picture has stood for RepeatAfterStill
// milliseconds: while the screen keeps changing (a pattern scrolling row by row), the next
// change brings a new picture anyway, and a repeat between two changes would only show it again.
inline constexpr uint32_t MovingFrameInterval = 40;
inline constexpr uint32_t RepeatAfterStill = 2 * MovingFrameInterval;
inline uint32_t LastFrameTicks = 0;   // CPAL ticks of the last frame drawn
inline uint32_t LastChangeTicks = 0;  // CPAL ticks of the last frame that showed a change
inline int32_t TrailingFrames = 0;    // repeats of the last picture still to draw
bool FrameDue(uint32_t Now);
// A due frame is composed into FrameComposed (Globals::Frames counts these), then compared with
// FrameShown, the draw list of the picture the screen target holds: an equal frame is not drawn
// (but for a repeat the device still owes), a differing one is drawn only in the rectangles where
// it differs, and presented (FramesShown counts these).
inline TKavoFrameRecord FrameComposed, FrameShown;
inline bool FrameShownValid = false;
inline const TKavoRHIRenderTarget* FrameShownTarget = nullptr;
inline int32_t FrameShownWidth = 0, FrameShownHeight = 0;
inline uint32_t FramesShown = 0;
// The rectangles the last frame shown drew again or moved; empty when it drew the whole screen target or
// only repeated the picture.
inline std::vector<TKavoRHIRect> FrameShownRects;
// Of them, the blocks of rows moved on the target instead of drawn again.
inline std::vector<TKavoFrameMove> FrameShownMoves;
// How many frames old the picture was that the window's back buffer held for the last frame shown
// (0: unknown, so the window got the whole screen target).
inline int32_t LastBackBufferAge = 0;
void ShowComposedFrame(TKavoRHIRenderTarget& Back, TKavoRHIRenderTarget& Target, bool ToScreenTarget);

// ---- main loop (MainCoreLoop.cpp)
inline uint32_t NextTime = 0;
// Between passes with nothing to do the loop waits for the window's events (the shell's
// ProgramWaitEvents, which MIDI input and worker threads end through Globals::WakeMainLoop) up to the next
// moving frame, or up to IdleWaitLimit milliseconds when nothing moves; else it passes every 10 ms.
inline constexpr uint32_t IdleWaitLimit = 250;
// Milliseconds the loop may wait at Now: 0 while work moves on by itself.
uint32_t QuietFor(uint32_t Now);
void MainLoop();
void MainLoopInit();
void MainLoopDone();
// One frame; the milliseconds slept (0 when the pass ended the loop).
int32_t MainLoopPoll();
void CalculateTime();
int32_t Wait();
void GetTrackStateInformations();
void MainCoreProcessMIDIEvent(const TEngineMIDIEvent& Event);
// Every event the MIDI input has queued goes through MainCoreProcessMIDIEvent (the shell's MIDI
// poll of each pass).
void DoMIDIInPoll();
// The key record of a MIDI input message; none for messages the pages take no notice of.
std::optional<CPAL::TKeySym> MIDIKeySym(const TEngineMIDIEvent& Event);
void ReportPluginTroubles();
void CheckStates();

// ---- key and mouse input (MainCoreKeys.cpp)
inline int32_t MainOldMouseX = 0, MainOldMouseY = 0;
// A left press that landed in the header meter corner, until the button changes.
inline bool HeaderMeterMouseDown = false;
void HandleKeyPress(CPAL::PKeySym Key);
void HandleMouse(int32_t X, int32_t Y, int32_t Button);
void MainCoreResize(int32_t Width, int32_t Height);
void MainCoreSetMousePosition(int32_t X, int32_t Y);
void MainCoreSetMouseButton(int32_t Button);
// What happens when the user asks to quit (Ctrl+Q, the window's close button): the quit dialog
// asks first.
void RequestQuit();

// The modifier classes the program-wide keys are matched with: exactly these held, Num Lock and
// Caps Lock not counted.
enum class TKeyClass : uint8_t { Plain, Shift, Ctrl, CtrlShift, Alt, Other };
TKeyClass KeyClass(uint32_t Modifiers);
// When a program-wide key is looked at: before everything that is open (dialogs, menus), or only
// when nothing is.
enum class TKeyReach : uint8_t { Always, Free };
// One row of the program-wide key table.
struct TProgramKey {
  uint32_t Sym;
  TKeyClass Class;
  TKeyReach Reach;
  bool WindowOnly;    // uses up the key but does nothing in full-screen mode
  int32_t ElsePage;   // on this page the row does nothing and the key goes on to the page; -1 none
  void (*Action)();
};
// Every program-wide key, in the order they are looked at.
std::span<const TProgramKey> ProgramKeys();

// ---- frame composition (MainCoreDraw.cpp)
void Draw();
void DrawScreenFramebuffer(TKavoRHIRenderTarget& Target, const std::vector<TKavoRHIRect>* Rects = nullptr);
// Steps of Draw, also run alone by tests: the layout of the text screen in the window (MainScreen,
// WorkScreen, offsets) by the layout mode, and the time-based effects of one frame.
void LayoutScreen();
void AdvanceEffects(int64_t Now);

// ---- pages (MainCorePages.cpp)
// The page table: every page's title and routines. Null routines: the page has not been built, it
// is an empty stand-in that shows its title and takes no keys.
struct TPageEntry {
  const char* Title;
  void (*DrawPage)();
  bool (*HandleKey)(CPAL::PKeySym Key);  // true when the page used the key
  void (*HandleMouse)(int32_t X, int32_t Y, int32_t Button);
  void (*InitPage)();
  void (*DonePage)();
  void (*RefillPage)(bool Force);  // pages showing song or folder data fill themselves again
  void (*ShowPage)();              // entering the page, where the page has its own way in
};
const TPageEntry* PageEntry(int32_t Page);
// The rows themselves, one per TPageNumber in its order: tests put recording routines in.
std::span<TPageEntry> PageTable();
// The load notice shown last (why a loaded song is silent): each is shown once a run.
inline std::string LoadNoticeSaid;
// The page's draw routine, or for a page not built yet a line saying so.
void DrawPageOrStandIn(const TPageEntry& Page);
// Enters Page: through the page's own way in when it has one, else by its number.
void ShowPage(int32_t Page);
// Enters Page the way the program's keys and menus do: ShowPage, the instrument list on its first
// sub-page, the sample list on its first one when coming from another page, the system
// information read again.
void EnterPage(int32_t Page);
void InitPages();
void DonePages();

// ---- song requests (MainCoreRequests.cpp)
// Whether the load of the last load request gave a song (a refused one leaves the song before it).
inline bool LastLoadGaveSong = false;
// What a load could not do for the song it loaded (the song's LoadNotice; Cut: the load kept less
// than the file holds) said once a run, under the name of FileName: "plays silent", "is not
// whole", or "holds more than one song" (the member the song is, of an archive of several).
void SayLoadNotice(const std::string& FileName, const std::string& Notice, bool Cut);
void ProcessLoadSavePrev();
void ProcessLoadSaveAfter();
// The editor cursor after a load or clear: the first playable pattern of the order list.
void ResetEditorPosition();
// After every request: the screen is redrawn every frame for a while.
void AfterRequest();
// The extension a saved name without one gets: that of the format a song of Type is written in
// (the format table's writers: ".mod", ".s3m", ".xm", ".it", else ".qxt").
std::string DefaultExtension(TEngineTrackType Type);
// The writer of a save: the format table's for the song's type; a native song in the ZIP-of-XML
// generation when the lower-cased Extension is ".qxtxml", else in the chunked one.
using TSongWriter = std::function<bool(TEngineTrack& Song, TKavoStream& Stream)>;
TSongWriter SongWriter(TEngineTrackType Type, const std::string& Extension);
// When set, saves write through this instead (tests hand in a writer that fails).
inline TSongWriter SaveWriterOverride;
// What of the song a file written by the writer of a song of Type loses: the routing graph, which
// only the native format holds, when it holds more than the master output into the final one.
struct TGraphLoss {
  bool Any = false;
  std::vector<std::string> Plugins;  // its plug-ins' labels ("ZamVerb (VST3)"), in graph order
};
TGraphLoss GraphLostIn(const TEngineTrack& Song, TEngineTrackType Type);

// ---- writing the song from a copy (MainCoreSongCopy.cpp)
// The signals of a crash, after which the recovery file takes the last edits.
inline constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The longest a child writing the song from its copy may take: its alarm ends it then.
inline constexpr unsigned SongCopySeconds = 120;
// Every plug-in slot of the song keeps the settings its plug-in has now: a copy of the song
// calls no plug-in and writes those.
void KeepPluginSettings(TEngineTrack& Song);
// A child of a fork that writes the song from its copy: in the child (0) the fatal signals take
// their default action, an alarm ends it after Seconds and no plug-in is called. InSignalHandler:
// only async-signal-safe calls on this side (_Fork). The child's id; -1 when there is none.
pid_t ForkSongCopy(bool InSignalHandler, unsigned Seconds);
// ForkSongCopy outside a signal handler, the plug-ins' settings kept first, under the audio and
// MIDI locks (the child copies the song whole); the child runs Child and ends (status 1 should
// Child return). ForkError: errno of a fork that failed.
pid_t ForkCopyOfSong(TEngineTrack& Song, unsigned Seconds, int& ForkError, const std::function<void()>& Child);
// Waits up to Seconds for the child, then kills it: whether it ended with status 0. Only
// async-signal-safe calls. Ended (when given): whether it has ended.
bool AwaitSongCopy(pid_t Child, unsigned Seconds, bool* Ended);
// The song as Writer writes it, into Stream, written from a copy of it, so that nothing the writer
// changes reaches the song. The audio and MIDI locks are held while the copy is made. False, with
// Why, when the writer failed or did not finish.
bool WriteSongFromCopy(TEngineTrack& Song, const TSongWriter& Writer, TKavoStream& Stream, std::string& Why);

// ---- export runs (MainCoreExport.cpp)
// The progress callback of the WAV and RAW exports: pumps the window events, draws a frame, and
// answers false once the export is cancelled or the program is to end.
class TExportWAVStatusHandler {
public:
  bool Status(uint32_t Progress);

private:
  static constexpr int64_t MinFrameInterval = 40;  // milliseconds between drawn frames, at least
  int32_t Job = -1;
  uint32_t JobProgress = 0;  // the highest progress of the current job
  bool Drawn = false;
  int64_t LastFrameEnd = 0, LastFrameCost = 0;
};
inline TExportWAVStatusHandler* ExportWAVStatusHandler = nullptr;
inline int32_t ExportWAVJobIndex = 0, ExportWAVJobCount = 0;
void ProcessExportTrack();
void ProcessExportTrackWAV();
void ProcessExportTrackMIDI();
void ProcessExportTrackRAW();

}  // namespace MainCore
