#pragma once
// The about page (Ctrl+F1, pnAbout): a framed banner with the program's name and version in a
// read-only viewer that fills the screen below the header. It leaves the help page's choice alone,
// so F1 from here shows the help of the page shown before.

#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Pages/PageFrame.h"

namespace PageAbout {

inline std::unique_ptr<TCustomControlList> PageAboutControlList;
inline TCustomBox* PageAboutBox = nullptr;
inline TCustomFixedMemo* PageAboutFixedMemo = nullptr;
inline PageFrame::TPageText HelpContent;

void InitPageAbout();
void DonePageAbout();
void DrawPageAbout();
void ShowPageAbout();
bool PageAboutHandleKeyPress(CPAL::PKeySym Key);
void PageAboutHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PageAboutClear();
void PageAboutAdd(const std::string& Line);
void PageAboutAddAbout();
// "1.00.2026.09.16": the version part of the program's title.
std::string ProgramVersion();

}  // namespace PageAbout
