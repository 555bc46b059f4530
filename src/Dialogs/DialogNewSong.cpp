/*
 * Lets the user choose which parts of the song a new one clears, then raises a request instead of
 * clearing at once. Showing the dialog builds a Keep and Clear pair for each row of NewSongRows;
 * NewSongProc writes a toggle straight into the row's flag and handles the closing buttons.
 * Discard, OK or a completed save reach NewSongAskProc, which sets Globals::DoNewSong.
 * NewSongDoClear later reads the flags as they stand then.
 */
#include "Dialogs/DialogNewSong.h"

#include <cstring>

#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Internal/State/Globals.h"

namespace DialogNewSong {

namespace {

// UnsavedText must be nulled too: ShowDialogNewSong picks the button set by it, so a stale pointer
// would bring up Save and Discard over an unmodified song.
void NewSongForget() {
  ControlList = nullptr;
  KeepToggleButtons.fill(nullptr);
  ClearToggleButtons.fill(nullptr);
  OKButton = SaveButton = CancelButton = UnsavedText = nullptr;
}

// The dialog's toggle buttons, wired to its procedure.
const CustomControls::TControlMaker NewSongMake{[] { return ControlList; }, NewSongProc, {}};

}  // namespace

void InitDialogNewSong() {
  for (const TNewSongRow& row : NewSongRows) *row.Clear = true;
  NewSongForget();
  CustomMenu::ShowNewSongDialog = ShowDialogNewSong;
}

void DoneDialogNewSong() {
  NewSongForget();
  CustomMenu::ShowNewSongDialog = nullptr;
}

void ShowDialogNewSong() {
  if (Dialog::DialogCount != 0) return;
  ControlList = Dialog::CreateCustomDialog(18, 15, 44, 29, "");
  if (ControlList == nullptr) return;
  // Positions count from the same origin as the dialog's 18, 15: eight characters in 44 columns
  // start at 18 + (44 - 8) / 2 = 36.
  DialogExportShared::AddText(ControlList, 36, 17, "New song", 3);
  // Said before the choices, so that the user knows what a clear would cost.
  if (Globals::Track && Globals::Track->Modified)
    UnsavedText = DialogExportShared::AddText(ControlList, 18 + (44 - int32_t(std::strlen(UnsavedNotice))) / 2, 18,
                                              UnsavedNotice, 3);
  for (const TNewSongRow& row : NewSongRows) DialogExportShared::AddText(ControlList, row.LabelX, row.Y + 1, row.Label, 0);
  for (size_t i = 0; i < NewSongRows.size(); ++i) {
    const TNewSongRow& row = NewSongRows[i];
    KeepToggleButtons[i] = NewSongMake.ToggleButton(34, row.Y, 9, "Keep", int32_t(i), 3);
    ClearToggleButtons[i] = NewSongMake.ToggleButton(44, row.Y, 10, "Clear", int32_t(i), 3);
  }
  // Over unsaved changes the dialog is the one question: Save (focused), Discard, Cancel.
  if (UnsavedText != nullptr) {
    // Three buttons and two gaps take 9 + 2 + 11 + 2 + 11 = 35 of 44 columns, leaving 4 on the
    // left: 18 + 4 = 22.
    SaveButton = CustomControls::CreateButton(ControlList, 22, 40, 9, 2, "Save", NewSongProc, 3);
    OKButton = CustomControls::CreateButton(ControlList, 22 + 9 + 2, 40, 11, 2, "Discard", NewSongProc, 2);
    CancelButton = CustomControls::CreateButton(ControlList, 22 + 9 + 2 + 11 + 2, 40, 11, 2, "Cancel", NewSongProc, 3);
    ControlList->FocusedControl = SaveButton;
  } else {
    OKButton = CustomControls::CreateButton(ControlList, 29, 40, 9, 2, "OK", NewSongProc, 4);
    CancelButton = CustomControls::CreateButton(ControlList, 29 + 9 + 2, 40, 11, 2, "Cancel", NewSongProc, 3);
    ControlList->FocusedControl = OKButton;
  }
  for (size_t i = 0; i < NewSongRows.size(); ++i) {
    KeepToggleButtons[i]->Pressed = !*NewSongRows[i].Clear;
    ClearToggleButtons[i]->Pressed = *NewSongRows[i].Clear;
  }
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void NewSongProc(TCustomControl* Control) {
  if (Control == nullptr || ControlList == nullptr) return;
  if (Control == OKButton || Control == SaveButton || Control == CancelButton) {
    // Decided before closing, because NewSongForget nulls the pointers Control is compared with.
    const bool save = Control == SaveButton, ok = Control == OKButton;
    Dialog::DialogDestroy();
    NewSongForget();
    if (save) Dialog::SaveThen("Save the song, then start the new one", [] { NewSongAskProc(1); });
    else if (ok) NewSongAskProc(1);
    return;
  }
  // A toggle takes effect at once, so Cancel does not bring back the earlier choices.
  for (size_t i = 0; i < NewSongRows.size(); ++i) {
    if (Control == KeepToggleButtons[i]) *NewSongRows[i].Clear = false;
    else if (Control == ClearToggleButtons[i]) *NewSongRows[i].Clear = true;
  }
}

void NewSongAskProc(int32_t Answer) {
  if (Answer == 1) Globals::DoNewSong = true;
}

void NewSongDoClear() {
  if (!Globals::Track) return;
  TEngineTrack& song = *Globals::Track;
  // Both locks are held until the function returns, so the reset, the stop and the clearing are
  // one step for whoever else takes them.
  Globals::TAudioLockGuard audio;
  Globals::TMIDIThreadLockGuard midi;
  song.ForceReset();
  song.Playing = false;
  try {
    song.NewEx(ClearPatterns, ClearDrumPatterns, ClearSamples, ClearInstruments, ClearOrderList, ClearDrumOrderList,
               ClearModular, ettQXT);
  } catch (...) {
    // What the song managed to clear stays; the main loop goes on with it.
  }
}

}  // namespace DialogNewSong
