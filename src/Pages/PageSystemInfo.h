#pragma once
// The system information page (Ctrl+F11, pnSystemInfo): how the program runs on this machine (the audio
// output and the engine's limits, MIDI, the render back-end, plug-in editor windows, the plug-in
// scan, the folders and the mouse pointer), as a read-only text below the header. The text is
// built when the page is built and again only when the page is opened by its key or menu entry.

#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Pages/PageFrame.h"

class TKavoRHITexture;

namespace PageSystemInfo {

inline std::unique_ptr<TCustomControlList> PageSystemInfoControlList;
inline TCustomBox* PageSystemInfoBox = nullptr;
inline TCustomFixedMemo* PageSystemInfoFixedMemo = nullptr;
inline PageFrame::TPageText HelpContent;

void InitPageSystemInfo();
void DonePageSystemInfo();
// Builds the text again and shows it from the top.
void ReinitPageSystemInfo();
void DrawPageSystemInfo();
bool PageSystemInfoHandleKeyPress(CPAL::PKeySym Key);
void PageSystemInfoHandleMouse(int32_t X, int32_t Y, int32_t Button);

void PageSystemInfoClear();
void PageSystemInfoAdd(const std::string& Line);
void PageSystemInfoAddSystemInfo();
// Three lines: size and depth, memory per Purpose, blending.
void PageSystemInfoAddTextureInfo(const TKavoRHITexture& Texture, const std::string& Purpose);
// The window system the program's window belongs to; empty when it has none.
std::string WindowSystemName();
// The name of the mixer's interpolation method (with the point count of the exact windowed sinc).
std::string ResamplingName(TEngineInterpolation Kind, int32_t Points);

}  // namespace PageSystemInfo
