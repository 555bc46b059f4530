#pragma once
// The sample list's tool dialogs: Amplify Sample (Alt-M), the sample number dialog to replace
// with (Alt-R), swap with (Alt-S) or exchange with (Alt-X) another sample, and Resize Sample
// (Alt-E, Alt-F). OK hands the values to the sample list page, which does the work.

#include <cstdint>
#include <functional>

#include "Engine/Mixer/EngineInterpolation.h"

class TCustomControlList;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TEngineSample;

namespace DialogSampleListTools {

inline TCustomControlList* ControlList = nullptr;
inline TCustomThumbbar* ValueThumbbar = nullptr;
inline TCustomMultiToggle* SecondMultiToggle = nullptr;
inline TCustomToggle* ThirdToggle = nullptr;
// The last confirmed "Amplify Sample" percentage.
inline int32_t AmplifyPercent = 100;
// The mode of the open sample number dialog: 0 replace, 1 swap, 2 exchange.
inline int32_t NumberMode = 0;

// The sample list page's side, filled at start-up; the routines act on the current sample.
struct TSampleListToolsPage {
  std::function<int32_t()> CurrentSampleNr;  // 0 for none
  std::function<TEngineSample*(int32_t Nr)> Sample;  // the slot's sample; null when empty
  std::function<void(int32_t Percent)> Amplify;
  std::function<void(int32_t Other)> Replace;
  std::function<void(int32_t Other, bool Remap)> Swap;
  std::function<void(int32_t Frames, bool KeepPitch, int32_t Quality)> Resize;
};
inline TSampleListToolsPage SampleListToolsPage;

// The captions of the resize quality toggle, by quality index (a sample's stored method).
inline const std::vector<std::string> ResizeQualityNames = SampleInterpolationCaptions();

// The largest frame count "Resize Sample" offers for a sample of Length frames.
int32_t ResizeSampleLargest(uint32_t Length);

void InitDialogSampleListTools();
void DoneDialogSampleListTools();
void ShowDialogSampleListAmplify();
void ShowDialogSampleListSampleNumber(int32_t Mode);
void ShowDialogSampleListResize(bool KeepPitch, int32_t Quality);

}  // namespace DialogSampleListTools
