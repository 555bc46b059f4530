#pragma once
// The sample editor (Shift-F3): the whole screen for one sample of the song. The waveform control
// with its cursor, selection and markers fills a box; below it stand the tool buttons, and a
// three-line block tells the sample's name, format and the cursor and selection. A right click in
// the waveform opens the sample menu; Escape goes back to the sample list.
//
// The editing operations (PageSampleEditorOperations.cpp) work on the sample the waveform shows,
// read its cursor and selection and reset its view afterwards. Every operation that changes the
// sample first stores a full copy of it for undo, four steps deep across all samples of the song.
// They run on the GUI thread; what they change in the song they change under the audio lock.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"

class TCustomBox;
class TCustomButton;
class TCustomControl;
class TCustomControlList;
class TCustomSampleWaveEditor;
class TEnginePlugin;
class TEngineSample;

namespace PageSampleEditor {

inline constexpr int32_t PageSampleEditorButtonCount = 16;
inline constexpr int32_t PageSampleEditorUndoSteps = 4;
// The operations of the buttons and the menu, by number.
enum TPageSampleEditorOperation : int32_t {
  pseCut = 0,
  pseCopy = 1,
  psePaste = 2,
  pseDelete = 3,
  pseTrim = 4,
  pseReverse = 5,
  pseAmplify = 6,
  pseNormalize = 7,
  pseCrossfade = 8,
  pseLoops = 9,
  pseConvert = 10,
  psePlay = 11,
  pseEffect = 12,
  pseUndo = 13,
};
// The captions of the 16 buttons by operation number; buttons without one are hidden.
inline constexpr std::array<const char*, PageSampleEditorButtonCount> ButtonCaptions{
    "Cut",       "Copy",  "Paste",   "Delete", "Trim", "Reverse", "Amplify", "Normalize",
    "Crossfade", "Loops", "Convert", "Play",   "Effect", "",     "",        ""};

// The dialogs that ask for the parameters of amplify, crossfade, convert and the effect run; their
// OK calls PageSampleEditorAmplify, ...Crossfade, ...ConvertFormat and ...ApplyEffect. The dialog
// unit installs them; an operation whose dialog is not installed does nothing.
struct TPageSampleEditorDialogs {
  void (*Amplify)() = nullptr;
  void (*Crossfade)() = nullptr;
  void (*Convert)() = nullptr;
  void (*Effect)() = nullptr;
};
inline TPageSampleEditorDialogs PageSampleEditorDialogs;

// ---- the page (PageSampleEditor.cpp)
inline TCustomSampleWaveEditor* PageSampleEditorWaveEditor = nullptr;

void InitPageSampleEditor();
void DonePageSampleEditor();
void EnterPageSampleEditor(int32_t SampleNumber);
// Entering from the keys and menus: the sample list's current sample.
void ShowPageSampleEditor();
void DrawPageSampleEditor();
bool PageSampleEditorHandleKeyPress(CPAL::PKeySym Key);
void PageSampleEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);
// After another song was loaded or the song was cleared: the undo copies belong to the old song.
void RefillPageSampleEditor(bool Force);
void PageSampleEditorDoOperation(int32_t Operation);
void PageSampleEditorButtonProc(TCustomControl* Sender);
void PageSampleEditorPopupProc(int32_t Item);
void ShowPageSampleEditorPopupMenu(int32_t X, int32_t Y);
TCustomControlList* PageSampleEditorControls();
TCustomButton* PageSampleEditorButton(int32_t Index);

// ---- the operations (PageSampleEditorOperations.cpp)
// Bytes of one frame: channels (0 counting as 1) x 4 for float data, else channels x bits / 8;
// at least 1.
int32_t BytesPerFrame(const TEngineSample& Sample);
// Refits the wave view after a change of the sample.
void SampleViewChanged();
// Repairs the loops and refits the view; runs inside a Globals::ChangeSong edit.
void SampleDataChanged(TEngineSample& Sample);

void PageSampleEditorNewUndoStep();
void PageSampleEditorUndo();
int32_t PageSampleEditorUndoCount();
// Frees the undo copies (the clipboard stays: it may be pasted into another song).
void PageSampleEditorClearUndo();
// Frees the undo copies, the clipboard and a waiting effect plug-in.
void PageSampleEditorFreeAll();
const TEngineSample* PageSampleEditorClipboard();

void PageSampleEditorDeleteSelection(bool Cut);
void PageSampleEditorCopySelection();
void PageSampleEditorPaste();
void PageSampleEditorCrop();
void PageSampleEditorReverse();
void PageSampleEditorAmplify(int32_t Percent);
void PageSampleEditorNormalize();
void PageSampleEditorCorrectLoops();
void PageSampleEditorCrossfade(int32_t Frames, bool EqualPower);
void PageSampleEditorConvertFormat(int32_t Bits, int32_t Channels, bool IsFloat);
void PageSampleEditorPlay();

// The effect run: ApplyEffect opens the internal effect Index of the registry on the plug-in
// editor page, EffectDone runs it when the user accepted, RunEffect processes the selection (or
// the whole sample) through Plugin in blocks of at most PageSampleEditorEffectBlock frames.
inline constexpr int32_t PageSampleEditorEffectBlock = 1024;
void PageSampleEditorApplyEffect(int32_t Index);
void PageSampleEditorEffectDone(bool Accepted);
void PageSampleEditorRunEffect(TEnginePlugin* Plugin, const std::string& Name);
// The effect waiting on the plug-in editor page (null otherwise).
TEnginePlugin* PageSampleEditorEffectPlugin();

}  // namespace PageSampleEditor
