#pragma once
// The palette page (Ctrl+F12, pnPalette): the 16 colours the whole screen is drawn with, each as a
// swatch and three sliders; the colour last touched as a hex field with what it is used for; the
// palette taken from the built-in ones, palette files or the clipboard, saved as a file or to the
// clipboard, and inverted. Every change shows at once. The palette is read from "config.ini" when
// the page is built at start-up and written there when it is freed at shut-down.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "System/CPAL.h"
#include "Internal/Toolkit/CustomControls.h"

class TINI;

namespace PagePalette {

// The two "Used for:" lines of each colour.
inline constexpr std::array<std::array<const char*, 2>, 16> PaletteColorRoles{{
    {"Page background and", "text on light fields"},
    {"Panel shadow, current", "row background"},
    {"Panel background and", "the second note color"},
    {"Panel highlight, the", "cursor, active marks"},
    {"Red: moved block,", "sustain loop, peaks"},
    {"Green: meter bars and", "active states"},
    {"Note text and jump", "point marks"},
    {"Dimmed text and the", "resting cursor"},
    {"Selection background", ""},
    {"Selection background", "on a highlighted row"},
    {"Spare, held as a copy", "of the panel color"},
    {"Play position, curves", "and the mouse pointer"},
    {"Background of the row", "which is playing"},
    {"The sample waveform", ""},
    {"Background of a major", "highlighted row"},
    {"Background of a minor", "highlighted row"},
}};

inline int32_t PagePaletteActiveColor = 0;
inline std::string PagePaletteCurrentName;
inline std::string PagePalettePendingName, PagePalettePendingFileName;

inline std::unique_ptr<TCustomControlList> PagePaletteControlList;
inline std::array<TCustomBox*, 16> PagePaletteBox{};
inline std::array<TCustomBox*, 16> PagePaletteColorBox{};
// Slider 3 * i + c is component c (0 red, 1 green, 2 blue) of colour i.
inline std::array<TCustomThumbbar*, 48> PagePaletteThumbbar{};
inline TCustomButton* PagePaletteLoadPredefinedButton = nullptr;
inline TCustomButton* PagePaletteLoadFileButton = nullptr;
inline TCustomButton* PagePaletteSaveFileButton = nullptr;
inline TCustomButton* PagePaletteLoadClipboardButton = nullptr;
inline TCustomButton* PagePaletteSaveClipboardButton = nullptr;
inline TCustomBox* PagePaletteHexBox = nullptr;
inline TCustomEdit* PagePaletteHexEdit = nullptr;

void InitPagePalette();
void DonePagePalette();
// After any change of the palette: the sliders, the hex field, the drawing colours and the mouse
// pointer follow it. Index is the changed colour, -1 for several.
void ReinitPagePalette(int32_t Index);
void DrawPagePalette();
bool PagePaletteHandleKeyPress(CPAL::PKeySym Key);
void PagePaletteHandleMouse(int32_t X, int32_t Y, int32_t Button);
void PaletteProc(TCustomControl* Control);

void LoadPaletteConfiguration();
void SavePaletteConfiguration();
// The stored value cut to Maximum and scaled to 0..255; Default for a missing or negative value.
int32_t ReadPaletteComponent(const TINI& Ini, const std::string& Section, const std::string& Key, int32_t Default,
                             int32_t Maximum);

void PagePaletteShowActiveColor();
// The colour whose slider has the focus; -1 when no slider has it.
int32_t PagePaletteColorUnderCursor();
void PagePaletteUpdateActiveColor();
void PagePaletteApplyHexEdit();
void PagePaletteInvert();
void PagePaletteSaveToClipboard();
void PagePaletteLoadFromClipboard();
void PagePaletteSaveNameProc(const std::string& Text);
void PagePaletteOverwriteProc(int32_t Value);
void PagePaletteOverwriteReallyProc(int32_t Value);
void PagePaletteDoSave();

}  // namespace PagePalette
