/*
 * Edits the colours held in Globals::Palette through sliders, a hex field, palette files and the
 * clipboard. The page's controls report to PaletteProc, which recognises the sender by its
 * pointer; whatever then changes the palette ends in ReinitPagePalette, which brings the controls
 * and drawing colours back in step with it. Saving to a file is a chain of dialog callbacks that
 * pass the chosen name and path along in the PagePalettePending strings. InitPagePalette loads the
 * stored palette and builds the controls, and DonePagePalette stores the palette and drops them.
 */
#include "Pages/PagePalette.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSelectPalette.h"
#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/INI.h"
#include "Internal/Render/PaletteFile.h"
#include "Platform/Shell.h"

namespace PagePalette {

namespace {

constexpr char PaletteSection[] = "palette";
// The order matches the component index that PaletteComponent takes, so one loop counter serves
// for both the key and the value.
constexpr std::array<const char*, 3> PaletteComponentKeys{"red", "green", "blue"};

// Hands out a reference, so the same call reads a component or assigns it. Neither argument is
// checked: Colour has to be 0 to 15, and a Component other than 0 or 1 means blue.
uint8_t& PaletteComponent(int32_t Colour, int32_t Component) {
  TPaletteRGB& c = Globals::Palette[size_t(Colour)];
  return Component == 0 ? c.R : Component == 1 ? c.G : c.B;
}

std::string PaletteColorSection(int32_t Colour) { return "palettecolor" + std::to_string(Colour); }

void PaletteFlash(const std::string& Text) { Globals::ShowFlash(Text, 1000); }

std::string PaletteFileNameOnly(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }


// Ctrl and Shift must both be down and Alt/Meta up. Key releases and MIDI events do not count, so
// one keystroke inverts the palette once.
bool PaletteIsCtrlShiftI(const CPAL::TKeySym& Key) {
  return !Key.IsMIDI && Key.Pressed && Key.Sym == 'i' && (Key.Modifiers & CPAL::ModCtrl) != 0 &&
         (Key.Modifiers & CPAL::ModShift) != 0 && (Key.Modifiers & CPAL::ModAltMetaMode) == 0;
}

}  // namespace

int32_t ReadPaletteComponent(const TINI& Ini, const std::string& Section, const std::string& Key, int32_t Default,
                             int32_t Maximum) {
  // -1 stands in for a missing key, so the single test below covers missing and negative values
  // alike.
  const int32_t stored = Ini.ReadInteger(Section, Key, -1);
  if (stored < 0) return Default;
  // Cutting comes before scaling and keeps the result within a byte: a stored 70 in the 6-bit form
  // counts as 63, and a stored 300 in the 8-bit form as 255.
  const int32_t value = std::min(stored, Maximum);
  return Maximum == 255 ? value : PaletteFile::ScaleComponent(value, Maximum);
}

// Overwrites the palette in place and uses what it already holds as the fallback, so
// Globals::Palette must contain sensible colours before this runs.
void LoadPaletteConfiguration() {
  const TINI ini(Globals::ConfigFileName());
  // A file without a format entry counts as format 1, the 6-bit form with components from 0 to 63.
  const int32_t format = ini.ReadInteger(PaletteSection, "format", 1);
  const int32_t maximum = format < 2 ? 63 : 255;
  // The old 6-bit form stored green under "blue" and blue under "green".
  const std::array<int32_t, 3> keyOf = format < 2 ? std::array<int32_t, 3>{0, 2, 1} : std::array<int32_t, 3>{0, 1, 2};
  for (int32_t i = 0; i < 16; ++i) {
    const std::string section = PaletteColorSection(i);
    for (int32_t c = 0; c < 3; ++c) {
      uint8_t& component = PaletteComponent(i, c);
      // The component is both the default and the target: a key missing from the file leaves that
      // component as it was.
      component = uint8_t(ReadPaletteComponent(ini, section, PaletteComponentKeys[size_t(keyOf[size_t(c)])], component,
                                                maximum));
    }
  }
}

// Writes the 8-bit form whatever format was loaded. The format number and all 48 components go out
// together, so the next load applies neither the 6-bit scaling nor the swapped keys to them.
void SavePaletteConfiguration() {
  TINI ini(Globals::ConfigFileName());
  ini.WriteInteger(PaletteSection, "format", 2);
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t c = 0; c < 3; ++c)
      ini.WriteInteger(PaletteColorSection(i), PaletteComponentKeys[size_t(c)], PaletteComponent(i, c));
}

void InitPagePalette() {
  PagePaletteActiveColor = 0;
  PagePaletteCurrentName.clear();
  PagePalettePendingName.clear();
  PagePalettePendingFileName.clear();
  // Has to come before the controls are made, because each slider takes its starting value from
  // the palette.
  LoadPaletteConfiguration();
  DialogSelectPalette::InitDialogSelectPalette();
  PagePaletteControlList = std::make_unique<TCustomControlList>();
  // Two makers fill the same list: controls from the second one report to PaletteProc, those from
  // the first get no handler here.
  const CustomControls::TControlMaker make = CustomControls::MakerFor(PagePaletteControlList.get());
  const CustomControls::TControlMaker wired = CustomControls::MakerFor(PagePaletteControlList.get(), PaletteProc);
  for (int32_t i = 0; i < 16; ++i) {
    // Seven colours stand in each column, 27 characters apart and 5 rows high. Colour 8 gives 8 /
    // 7 = 1 and 8 % 7 = 1, so column 27 and row 18. Colours 14 and 15 start the third column and
    // end above the buttons.
    const int32_t column = 27 * (i / 7), row = 5 * (i % 7) + 13;
    PagePaletteColorBox[size_t(i)] = make.Box(column + 3, row, 6, 5, bsThickSunken, i);
    PagePaletteBox[size_t(i)] = make.Box(column + 9, row, 11, 5, bsThickSunken, 0);
    for (int32_t c = 0; c < 3; ++c) {
      auto* bar = wired.Number(column + 10, row + 1 + c, 9, 0, 255, PaletteComponent(i, c));
      bar->Step = 4;
      PagePaletteThumbbar[size_t(3 * i + c)] = bar;
    }
  }
  PagePaletteLoadPredefinedButton = wired.Button(55, 26, 22, "Load Predefined...");
  PagePaletteLoadFileButton = wired.Button(55, 29, 22, "Load Palette...");
  PagePaletteSaveFileButton = wired.Button(55, 32, 22, "Save Palette...");
  PagePaletteLoadClipboardButton = wired.Button(55, 35, 22, "Load from Clipboard");
  PagePaletteSaveClipboardButton = wired.Button(55, 38, 22, "Save to Clipboard");
  PagePaletteHexBox = make.Box(59, 42, 11, 3, bsThickSunken, 0);
  PagePaletteHexEdit = make.Edit(60, 43, 9, 7);
  // Going through string_view leaves out the terminating zero of the literal, which a loop over
  // the array itself would also allow as a character.
  for (const char c : std::string_view("#0123456789ABCDEFabcdef")) PagePaletteHexEdit->AllowedChars.set(uint8_t(c));
  // Only Enter is wired, so a half-typed colour does not reach the palette.
  PagePaletteHexEdit->OnEnter = PaletteProc;
  // The first slider belongs to colour 0, in line with the active colour set above.
  PagePaletteControlList->FocusedControl = PagePaletteThumbbar[0];
  // The dialog works on this page's name and refresh function through these two pointers.
  // DonePagePalette clears them again.
  DialogSelectPalette::CurrentName = &PagePaletteCurrentName;
  DialogSelectPalette::ReinitPalette = ReinitPagePalette;
  PagePaletteShowActiveColor();
  Globals::InitPalette(-1);
  Globals::InitMouseCursor();
  Globals::DoRedraw = true;
}

// Saves first, then takes the hooks back from the dialog and frees the controls.
void DonePagePalette() {
  SavePaletteConfiguration();
  DialogSelectPalette::DoneDialogSelectPalette();
  DialogSelectPalette::CurrentName = nullptr;
  DialogSelectPalette::ReinitPalette = nullptr;
  PagePaletteControlList.reset();
  // These are plain pointers into the list just destroyed. Setting them to null lets the null
  // tests in ReinitPagePalette and PagePaletteShowActiveColor skip controls that are gone.
  PagePaletteBox.fill(nullptr);
  PagePaletteColorBox.fill(nullptr);
  PagePaletteThumbbar.fill(nullptr);
  PagePaletteLoadPredefinedButton = PagePaletteLoadFileButton = PagePaletteSaveFileButton = nullptr;
  PagePaletteLoadClipboardButton = PagePaletteSaveClipboardButton = nullptr;
  PagePaletteHexBox = nullptr;
  PagePaletteHexEdit = nullptr;
}

// Replaces the text of the hex field, including anything typed but not entered. Cursor and scroll
// go back to the start, so neither can lie beyond the new text.
void PagePaletteShowActiveColor() {
  if (PagePaletteHexEdit == nullptr) return;
  PagePaletteHexEdit->Text = PaletteFile::ColorToHexString(Globals::Palette[size_t(PagePaletteActiveColor)]);
  PagePaletteHexEdit->CursorPos = 0;
  PagePaletteHexEdit->ScrollX = 0;
}

void ReinitPagePalette(int32_t Index) {
  // The slider number is taken apart again here: slider 17 is colour 17 / 3 = 5, component 17 % 3
  // = 2, blue.
  for (int32_t i = 0; i < 48; ++i)
    if (TCustomThumbbar* bar = PagePaletteThumbbar[size_t(i)]) bar->Value = PaletteComponent(i / 3, i % 3);
  PagePaletteShowActiveColor();
  Globals::InitPalette(Index);
  Globals::InitMouseCursor();
  Globals::DoRedraw = true;
}

int32_t PagePaletteColorUnderCursor() {
  if (!PagePaletteControlList) return -1;
  const TCustomControl* focused = PagePaletteControlList->FocusedControl;
  // The null test on the focus is needed because an unset slider pointer would otherwise match a
  // missing focus and report a colour.
  for (int32_t i = 0; i < 48; ++i)
    if (focused != nullptr && PagePaletteThumbbar[size_t(i)] == focused) return i / 3;
  return -1;
}

// When the focus moves from a slider to a button or the hex field, the active colour stays, so the
// hex field keeps referring to the slider last focused.
void PagePaletteUpdateActiveColor() {
  const int32_t underCursor = PagePaletteColorUnderCursor();
  if (underCursor >= 0) PagePaletteActiveColor = underCursor;
  // While the field has the focus its text belongs to the user. Refreshing it here would wipe the
  // typing at the next draw.
  if (PagePaletteHexEdit == nullptr || PagePaletteHexEdit->Focused()) return;
  if (PagePaletteHexEdit->Text != PaletteFile::ColorToHexString(Globals::Palette[size_t(PagePaletteActiveColor)]))
    PagePaletteShowActiveColor();
}

void DrawPagePalette() {
  Globals::ActivePage = "Palette Configuration (Ctrl-F12)";
  Globals::CurrentPage = pnPalette;
  Globals::HelpPage = pnPalette;
  // Runs before any text is drawn, since the colour number and the role lines below depend on the
  // active colour.
  PagePaletteUpdateActiveColor();
  Globals::DrawText("Palettes", 55, 24, 0, 2);
  // The role lines differ in length, so the area is cleared first or the end of a longer one would
  // remain. The hex box lies inside this area, and the controls are therefore drawn last.
  Globals::DrawFillChars(55, 41, 77, 47, 2);
  Globals::DrawText("Color " + EngineFunctions::Hex2C(uint8_t(PagePaletteActiveColor)), 55, 41, 0, 2);
  Globals::DrawText("Hex", 55, 43, 0, 2);
  Globals::DrawText("Used for:", 55, 45, 0, 2);
  Globals::DrawText(PaletteColorRoles[size_t(PagePaletteActiveColor)][0], 55, 46, 0, 2);
  Globals::DrawText(PaletteColorRoles[size_t(PagePaletteActiveColor)][1], 55, 47, 0, 2);
  if (PagePaletteControlList) PagePaletteControlList->Draw();
}

bool PagePaletteHandleKeyPress(CPAL::PKeySym Key) {
  if (Key == nullptr) return false;
  // Tested ahead of the controls, so the shortcut works whichever of them has the focus.
  if (PaletteIsCtrlShiftI(*Key)) {
    PagePaletteInvert();
    return true;
  }
  return PagePaletteControlList && PagePaletteControlList->HandleKey(Key);
}

void PagePaletteHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PagePaletteControlList) PagePaletteControlList->HandleMouse(X, Y, Button);
}

void PaletteProc(TCustomControl* Control) {
  if (Control == nullptr) return;
  for (int32_t i = 0; i < 48; ++i)
    if (PagePaletteThumbbar[size_t(i)] == Control) {
      // The clamp precedes the narrowing to a byte; without it 256 would turn into 0.
      PaletteComponent(i / 3, i % 3) = uint8_t(std::clamp(Control->Value, 0, 255));
      PagePaletteActiveColor = i / 3;
      ReinitPagePalette(i / 3);
      return;
    }
  if (Control == PagePaletteHexEdit) {
    PagePaletteApplyHexEdit();
  } else if (Control == PagePaletteLoadPredefinedButton) {
    DialogSelectPalette::ShowDialogSelectPredefinedPalette();
  } else if (Control == PagePaletteLoadFileButton) {
    DialogSelectPalette::ShowDialogSelectPaletteFile();
  } else if (Control == PagePaletteSaveFileButton) {
    // The name may use the characters 32 to 126. The work goes on in PagePaletteSaveNameProc once
    // the dialog returns a text.
    std::bitset<256> printable;
    for (int32_t c = 32; c <= 126; ++c) printable.set(size_t(c));
    Dialog::CreateEditOKDialog("Name of the palette", PagePaletteCurrentName, 26, printable, PagePaletteSaveNameProc,
                               {});
  } else if (Control == PagePaletteLoadClipboardButton) {
    PagePaletteLoadFromClipboard();
  } else if (Control == PagePaletteSaveClipboardButton) {
    PagePaletteSaveToClipboard();
  }
}

void PagePaletteApplyHexEdit() {
  if (PagePaletteHexEdit == nullptr) return;
  // Parsed into a local first, so a text that is no colour leaves the palette untouched and the
  // field returns to the active colour's present value.
  TPaletteRGB colour;
  if (PaletteFile::HexStringToColor(PagePaletteHexEdit->Text, colour)) {
    Globals::Palette[size_t(PagePaletteActiveColor)] = colour;
    ReinitPagePalette(PagePaletteActiveColor);
    return;
  }
  PaletteFlash("Not a color like #rrggbb");
  PagePaletteShowActiveColor();
  Globals::DoRedraw = true;
}

// Each component becomes its distance from 255, so inverting twice restores the palette: 32
// becomes 223, then 32 again.
void PagePaletteInvert() {
  for (TPaletteRGB& c : Globals::Palette) {
    c.R = uint8_t(255 - c.R);
    c.G = uint8_t(255 - c.G);
    c.B = uint8_t(255 - c.B);
  }
  ReinitPagePalette(-1);
  PaletteFlash("Palette inverted");
}

void PagePaletteSaveToClipboard() {
  if (Globals::ProgramShell != nullptr)
    Globals::ProgramShell->ProgramSetClipboardText(
        PaletteFile::PaletteToText(Globals::Palette, PagePaletteCurrentName, false));
  PaletteFlash("Palette copied to the clipboard");
}

void PagePaletteLoadFromClipboard() {
  const std::string text = Globals::ProgramShell != nullptr ? Globals::ProgramShell->ProgramGetClipboardText() : "";
  // The text is read into locals, and the palette and its name are replaced only when all of it
  // was accepted.
  TPalette palette{};
  std::string name;
  if (!PaletteFile::PaletteFromText(text, palette, name)) {
    PaletteFlash("No palette in the clipboard");
    return;
  }
  Globals::Palette = palette;
  // Taken over even when empty, so the previous palette's name does not stick to the new colours.
  PagePaletteCurrentName = name;
  ReinitPagePalette(-1);
  PaletteFlash(name.empty() ? std::string("Palette taken from the clipboard") : "Palette: " + name);
}

// First step of saving. The trimmed name and the path are kept outside the function because the
// later callbacks receive only a yes or no. A blank name ends the chain without a message.
void PagePaletteSaveNameProc(const std::string& Text) {
  PagePalettePendingName = EngineFunctions::Trim(Text);
  if (PagePalettePendingName.empty()) return;
  PagePalettePendingFileName =
      PaletteFile::PaletteUserDirectory() + PaletteFile::PaletteFileNameOf(PagePalettePendingName) + ".json";
  std::error_code error;
  // The error_code form does not throw and returns false on failure. The save is then tried
  // anyway, and PagePaletteDoSave reports if it fails.
  if (std::filesystem::exists(PagePalettePendingFileName, error))
    Dialog::CreateYesNoDialog("Overwrite " + PaletteFileNameOnly(PagePalettePendingFileName) + " ?",
                              PagePaletteOverwriteProc, false);
  else
    PagePaletteDoSave();
}

// An existing file takes two confirmations. Any answer other than 1 ends the chain with nothing
// written.
void PagePaletteOverwriteProc(int32_t Value) {
  if (Value == 1)
    Dialog::CreateYesNoDialog("Do you REALLY want to overwrite the existing palette?", PagePaletteOverwriteReallyProc,
                              true);
}

void PagePaletteOverwriteReallyProc(int32_t Value) {
  if (Value == 1) PagePaletteDoSave();
}

// Relies on the pending name and path set by PagePaletteSaveNameProc. The current name changes
// only after a successful write, so a failed save keeps the old one.
void PagePaletteDoSave() {
  if (PaletteFile::SavePaletteToFile(PagePalettePendingFileName, Globals::Palette, PagePalettePendingName)) {
    PagePaletteCurrentName = PagePalettePendingName;
    PaletteFlash("Saved as " + PaletteFileNameOnly(PagePalettePendingFileName));
  } else {
    PaletteFlash("Could not write " + PagePalettePendingFileName);
  }
  Globals::DoRedraw = true;
}

}  // namespace PagePalette
