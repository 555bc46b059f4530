#pragma once
// pnLoadSample "Sample Library (Ctrl-F3)": browses folders for sample files and songs. A sample file
// loads into the current sample slot (the sample list page's selection); a song opens as a library
// whose samples 1 to 255 are listed and copied into the current slot on Enter. Whatever is
// selected is copied into the preview slot (sample 257), shown in read-only fields and a waveform
// picture, and played by the computer keyboard and MIDI input.

#include <array>
#include <cstdint>
#include <string>

#include "System/CPAL.h"
#include "Pages/PageLoadSampleCanvas.h"

class TCustomControl;
class TCustomControlList;
class TEngineSample;
class TEngineTrack;

namespace FileBrowser {
class TFileBrowser;
}

namespace PageLoadSample {

// The info fields in screen order: ten texts, then the display-only controls from "Default
// Volume" to "Resampling".
inline constexpr int32_t InfoFieldCount = 21;
enum TPageLoadSampleInfoField : int32_t {
  ifFilename, ifSpeed, ifLoop, ifLoopBeg, ifLoopEnd, ifSusLoop, ifSusLBeg, ifSusLEnd, ifQuality, ifLength,
  ifDefaultVolume, ifGlobalVolume, ifPanActive, ifDefaultPan, ifVibratoType, ifVibratoSpeed, ifVibratoDepth,
  ifVibratoRate, ifRelativeNote, ifFineTune, ifResampling,
};
extern std::array<TCustomControl*, InfoFieldCount> PageLoadSampleInfoContent;
extern TCustomControl *PageLoadSampleFileListBox, *PageLoadSampleDriveListBox;

// The listing and its thread, the page's controls and its library song; null outside Init/Done.
FileBrowser::TFileBrowser* Browser();
TCustomControlList* Controls();
TEngineTrack* PageLoadSampleTrack();
// The list shows the samples of the library song.
bool InLibrary();

void InitPageLoadSample();
void DonePageLoadSample();
// Lists the folder (or the library) again; without Force only when the folder changed.
void ReinitPageLoadSample(bool Force);
void DrawPageLoadSample();
// Enters the page: outside a library it lists the song's folder, else the one last shown, else
// the home folder (Globals::StartFolder).
void EnterPageLoadSample();
bool PageLoadSampleHandleKeyPress(CPAL::PKeySym Key);
void PageLoadSampleHandleMouse(int32_t X, int32_t Y, int32_t Button);

// The control callbacks: selection change, Enter.
void PageLoadSampleProc(TCustomControl* Sender);
void PageLoadSampleEnterProc(TCustomControl* Sender);
// Shows Sample (null: "No sample") in the info fields and copies it into the preview slot.
void SubReinitPageLoadSampleInfo(const TEngineSample* Sample);

}  // namespace PageLoadSample
