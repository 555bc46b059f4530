#pragma once
// The dialog in front of the pattern renderer: rate, format, channels and end of the render, the
// target slot (asking before a sample that is not empty is overwritten), the new samples' names and
// the outcome in the status line.

#include <array>
#include <cstdint>
#include <functional>

class TCustomControlList;

namespace DialogRenderPatternToSample {

inline constexpr std::array<int32_t, 8> FrequencyValues = {22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000};

inline int32_t RenderPatternOrder = 0;
inline int32_t RenderPattern = -1;  // below 0: none
inline bool RenderPerChannel = false;
inline int32_t RenderSample = -1;   // the non-empty slot waiting for the overwrite answer
inline TCustomControlList* ControlList = nullptr;
// The slot a single render goes to when it may: the sample list page's current sample (filled by
// the program, which knows the page); 0 or unset means none.
inline std::function<int32_t()> ChosenSample;

void InitDialogRenderPatternToSample();
void DoneDialogRenderPatternToSample();

void ShowDialogRenderPatternToSample(int32_t Order, int32_t Pattern, bool PerChannel);

int32_t FrequencyToIndex(int32_t Rate);
int32_t BitsToIndex(int32_t Bits, bool FloatingPoint);

void RenderToChosenSample();
void RenderOverwriteProc(int32_t Answer);
void RenderDoIt(int32_t Sample);

}  // namespace DialogRenderPatternToSample
