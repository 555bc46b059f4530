/*
 * Renames the pattern at the editor's position and shows its row and channel counts as plain text.
 * Opening remembers the pattern's number, not a pointer; PatternSettingsProc copies the typed
 * name, closes the dialog and, unless cancelled, hands the name to PatternSettingsDoIt, which
 * looks the pattern up again by that number. With no pattern behind the number the dialog still
 * opens with blank fields, and OK renames nothing.
 */
#include "Dialogs/DialogPatternSettings.h"

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogPatternSettings {

namespace {

using DialogExportShared::AddFrame;
using DialogExportShared::AddText;

void ClearPatternSettingsControls() {
  ControlList = nullptr;
  TitleText = nullptr;
  NameBox = nullptr;
  NameEdit = nullptr;
  RowsText = ChannelsText = nullptr;
  OKButton = CancelButton = nullptr;
}

// The pattern behind a number; null for a number outside the song's patterns or an empty slot.
TEnginePattern* PatternSettingsPattern(int32_t Nr) {
  if (!Globals::Track || Nr < 0 || Nr >= Globals::FirstMarkerPattern) return nullptr;
  return Globals::Track->Patterns[size_t(Nr)].get();
}

// Serves the name field and both buttons: Return in the field counts as OK, since only Cancel and
// null are refused.
void PatternSettingsProc(TCustomControl* Control) {
  const bool ok = Control != nullptr && Control != CancelButton;
  // Copied before DialogDestroy, which takes the edit field and its text with it.
  const std::string name = NameEdit != nullptr ? NameEdit->Text : std::string();
  Dialog::DialogDestroy();
  ClearPatternSettingsControls();
  if (ok) PatternSettingsDoIt(name);
}

}  // namespace

void InitDialogPatternSettings() {
  ClearPatternSettingsControls();
  // No pattern has this number, so PatternSettingsPattern gives null until an opening stores the
  // editor's position.
  ThePatternNr = -1;
  PatternEditorDialogs::ShowDialogPatternSettings = ShowDialogPatternSettings;
}

void DoneDialogPatternSettings() {
  ClearPatternSettingsControls();
  ThePatternNr = -1;
  PatternEditorDialogs::ShowDialogPatternSettings = nullptr;
}

void ShowDialogPatternSettings() {
  if (Dialog::DialogCount != 0) return;
  TCustomControlList* list =
      Dialog::CreateCustomDialog(0, 0, 52, 14, "", [](int32_t) { ClearPatternSettingsControls(); });
  if (list == nullptr) return;
  ControlList = list;
  // Fixed here, so OK goes to the pattern number shown even if the editor position has moved
  // meanwhile.
  ThePatternNr = Globals::EditorPosition.Pattern;
  const TEnginePattern* pattern = PatternSettingsPattern(ThePatternNr);
  TitleText = AddText(list, 11, 2,
                      pattern != nullptr ? "Extended settings of pattern " + EngineFunctions::Hex2C(uint8_t(ThePatternNr))
                                         : std::string("Extended pattern settings"),
                      3);
  AddText(list, 3, 5, "Name", 0);
  NameBox = AddFrame(list, 8, 4, 42, 3);
  // Fills the inside of the frame: column 8 + 1, row 4 + 1 and 42 - 2 = 40 cells wide.
  NameEdit = CustomControls::PlaceControl(new TCustomEdit(list), 9, 5, 40, 1);
  if (pattern != nullptr) NameEdit->Text = pattern->Name;
  NameEdit->CursorPos = int32_t(NameEdit->Text.size());
  NameEdit->OnEnter = PatternSettingsProc;
  AddText(list, 1, 8, "Rows (Ctrl-F2)", 0);
  RowsText = AddText(list, 17, 8, pattern != nullptr ? std::to_string(pattern->Rows) : std::string(), 0);
  AddText(list, 27, 8, "Channels", 0);
  ChannelsText = AddText(list, 37, 8, pattern != nullptr ? std::to_string(pattern->Channels) : std::string(), 0);
  // Buttons and gap take 9 + 2 + 11 = 22 of 52 columns, so OK starts at (52 - 22) / 2 = 15.
  OKButton = CustomControls::CreateButton(list, 15, 10, 9, 2, "OK", PatternSettingsProc, 4);
  CancelButton = CustomControls::CreateButton(list, 26, 10, 11, 2, "Cancel", PatternSettingsProc, 3);
  list->FocusedControl = NameEdit;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void PatternSettingsDoIt(const std::string& Name) {
  Globals::ChangeSong([&](TEngineTrack&) {
    TEnginePattern* pattern = PatternSettingsPattern(ThePatternNr);
    // A missing pattern or an unchanged name returns false, the answer for no change made.
    if (pattern == nullptr || pattern->Name == Name) return false;
    pattern->Name = Name;
    return true;
  });
  Globals::DoRedraw = true;
}

}  // namespace DialogPatternSettings
