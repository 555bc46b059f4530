#pragma once
// The sample editor's tool dialogs: Amplify, Crossfade Loop, Convert Sample Format and Apply
// Effect. OK hands the values to the sample editor page, which does the work under the audio lock
// and reports the result; the effect dialog hands over to the plug-in editor page through it.

#include <cstdint>
#include <functional>
#include <vector>

class TCustomControlList;
class TCustomListBox;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TEngineSample;

namespace DialogSampleEditorTools {

inline TCustomControlList* ControlList = nullptr;
inline TCustomThumbbar* ValueThumbbar = nullptr;
inline TCustomToggle* SecondToggle = nullptr;
inline TCustomMultiToggle* SecondMultiToggle = nullptr;
inline TCustomThumbbar* SecondThumbbar = nullptr;
inline TCustomListBox* ListBox = nullptr;
// For each line of the effect list, the position of that plug-in in the internal registry.
inline std::vector<int32_t> EffectNumbers;

// The sample editor page's side, filled at start-up.
struct TSampleEditorToolsPage {
  std::function<TEngineSample*()> CurrentSample;  // the wave editor's sample; null for none
  std::function<void(int32_t Percent)> Amplify;
  std::function<void(int32_t Frames, bool EqualPower)> Crossfade;
  std::function<void(int32_t Bits, int32_t Channels, bool IsFloat)> ConvertFormat;
  std::function<void(int32_t Index)> ApplyEffect;
};
inline TSampleEditorToolsPage SampleEditorToolsPage;

// The convert dialog's format index: 8, 16, 24 bits for 0..2, else 32; index 4 is float.
int32_t ConvertIndexToBits(int32_t Index);
bool ConvertIndexIsFloat(int32_t Index);
// The index that stands for a sample's format.
int32_t ConvertFormatToIndex(const TEngineSample& Sample);

void InitDialogSampleEditorTools();
void DoneDialogSampleEditorTools();
void ShowDialogSampleEditorAmplify();
void ShowDialogSampleEditorCrossfade();
void ShowDialogSampleEditorConvert();
void ShowDialogSampleEditorEffect();

}  // namespace DialogSampleEditorTools
