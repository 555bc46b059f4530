#pragma once
// The palette choice dialog behind the palette page's "Load Predefined..." and "Load Palette..."
// buttons: a list of the built-in palettes or of the palette files of the two "palettes" folders;
// the palette under the list cursor is shown on the whole screen at once, OK keeps it and its name,
// Cancel and Escape put back the palette and name from before the opening.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Render/PaletteTypes.h"

namespace DialogSelectPalette {

struct TPaletteEntry {
  std::string Name;
  TPalette Palette{};
};

inline constexpr int32_t MaxPaletteEntries = 256;

inline std::array<TPaletteEntry, MaxPaletteEntries> Entries;
inline int32_t EntryCount = 0;
inline TPalette PreviousPalette{};
inline std::string PreviousName;

inline TCustomControlList* ControlList = nullptr;
inline TCustomBox* PaletteBox = nullptr;
inline TCustomListBox* PaletteListBox = nullptr;
inline TCustomButton* OKButton = nullptr;
inline TCustomButton* CancelButton = nullptr;

// What the dialog needs of the palette page, which lies above it: the page's current palette name
// and the routine that makes every part of the screen follow a changed palette.
inline std::string* CurrentName = nullptr;
inline std::function<void(int32_t Index)> ReinitPalette;

void InitDialogSelectPalette();
void DoneDialogSelectPalette();
void ShowDialogSelectPredefinedPalette();
void ShowDialogSelectPaletteFile();

void ReadPredefinedPalettes();
// Both folders (the second only when it is another path), then sorted.
void ReadPaletteFiles();
void ReadOneDirectory(const std::string& Folder);
// By name compared in upper case; equal names keep their order.
void SortEntries();
void ShowDialogSelectPalette(const std::string& Title);

void PreviewPalette(int32_t Index);
void RestorePalette();
void SelectPaletteDoIt(int32_t Index);
void SelectPaletteProc(TCustomControl* Control);
void SelectPaletteEnterProc(TCustomControl* Control);
void SelectPaletteDialogProc(int32_t Value);

}  // namespace DialogSelectPalette
