#pragma once
// The plug-in editor page: the parameters of one plug-in slot as a column of up to 32 thumb bars
// with names and display values, paged 32 at a time, set under the audio lock. For the internal
// parametric equalizer it offers a second view, a ten-band curve edited with keys and mouse, two
// resets to fixed frequency sets and the equalizer presets. Entered from the modular editor for an
// operator's plug-in (Escape returns there) and from the sample editor for a temporary effect
// (Enter carries the effect out, Escape drops it).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Internal/State/PageNumbers.h"
#include "System/CPAL.h"

class TCustomBox;
class TCustomControlList;
class TCustomThumbbar;
class TEnginePlugin;

namespace PagePluginEditor {

using TPagePluginEditorAcceptProc = std::function<void(bool Accepted)>;
inline constexpr int32_t PagePluginEditorBars = 32;
inline constexpr int32_t PagePluginEditorEQHeight = 17;
inline constexpr std::array<int32_t, 10> ParamEQHz{60, 120, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
inline constexpr std::array<int32_t, 10> ParamEQISOHz{31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

inline TCustomControlList* PagePluginEditorControlList = nullptr;
inline TCustomBox* PagePluginEditorBox = nullptr;
inline std::array<TCustomThumbbar*, PagePluginEditorBars> PagePluginEditorThumbBar{};
inline TEnginePlugin* PagePluginEditorPlugin = nullptr;  // not owned
inline int32_t PagePluginEditorFirstParameter = 0;
inline int32_t PagePluginEditorEQBand = 0;
inline bool PagePluginEditorEQView = true;
inline int32_t PagePluginEditorReturnPage = pnModularEditor;
inline TPagePluginEditorAcceptProc PagePluginEditorAcceptProc;

// Also hands the modular editor its way into this page.
void InitPagePluginEditor();
void DonePagePluginEditor();
// A missing or closed slot flashes "This operator carries no plugin" and changes nothing.
void EnterPagePluginEditor(TEnginePlugin* Plugin);
void EnterPagePluginEditorFor(TEnginePlugin* Plugin, int32_t ReturnPage, TPagePluginEditorAcceptProc AcceptProc);
void PagePluginEditorLeave(bool Accepted);

int32_t PagePluginEditorParameterOfBar(int32_t Bar);
void PagePluginEditorParameterRange(int32_t Parameter, int32_t& Min, int32_t& Max);
bool PagePluginEditorIsParamEQ();
void PagePluginEditorSetParameter(int32_t Index, float Value);
// The preset's bytes: bands 0..9, then the pre-amp; missing bytes leave a band at 0 dB.
void PagePluginEditorApplyEQPreset(const std::vector<uint8_t>& Values);
void PagePluginEditorResetEQ(bool ISO);
// The curve's geometry in cells: left column, top row, width.
void PagePluginEditorEQRect(int32_t& Left, int32_t& Top, int32_t& Width);
int32_t PagePluginEditorEQBandX(int32_t Band);
int32_t PagePluginEditorEQBandAtX(int32_t Column);

void DrawPagePluginEditor();
bool PagePluginEditorHandleKeyPress(CPAL::PKeySym Key);
void PagePluginEditorHandleMouse(int32_t X, int32_t Y, int32_t Button);

}  // namespace PagePluginEditor
