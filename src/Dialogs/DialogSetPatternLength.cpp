/*
 * Asks for a row count and a range of patterns, then resizes the existing patterns in that range.
 * Opening the dialog fills the shared control pointers, which stay valid only while it is open.
 * The buttons, and Return in a number bar, end in one handler that reads the bars, closes the
 * dialog, clears the pointers and only then changes the song. Initialisation hooks the opening
 * routine into the pattern editor and shutdown unhooks it.
 */
#include "Dialogs/DialogSetPatternLength.h"

#include <algorithm>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogSetPatternLength {

namespace {


constexpr int32_t SetLengthDefaultRows = 64;
constexpr int32_t SetLengthMaxRows = 256;

// Only forgets the pointers; the controls belong to the dialog, so nothing is freed here.
void ClearSetPatternLengthState() {
  ControlList = nullptr;
  PatternLengthThumbbar = StartPatternThumbbar = EndPatternThumbbar = nullptr;
}

TCustomThumbbar* AddSetLengthBar(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Min,
                                 int32_t Max, int32_t Value, bool Hex, TCustomControlProc OnEnter) {
  // The start value is clamped, so a cursor pattern outside the bar's range still gives a valid
  // position.
  TCustomThumbbar* bar = CustomControls::MakerFor(List).Number(X, Y, Width, Min, Max, std::clamp(Value, Min, Max));
  bar->HexValue = Hex;
  bar->OnEnter = std::move(OnEnter);
  return bar;
}

// Anything but a null sender or the "Cancel" button confirms, so Return in a bar works like OK.
void SetPatternLengthProc(TCustomControl* Control) {
  const bool ok = Control != nullptr && Control->Caption != "Cancel";
  // The values are copied before the dialog is destroyed, because the bars go with it.
  const int32_t rows = PatternLengthThumbbar->Value;
  const int32_t first = StartPatternThumbbar->Value, last = EndPatternThumbbar->Value;
  Dialog::DialogDestroy();
  ClearSetPatternLengthState();
  if (ok) SetPatternLengthDoIt(rows, first, last);
}

}  // namespace

void InitDialogSetPatternLength() {
  ClearSetPatternLengthState();
  PatternEditorDialogs::ShowDialogSetPatternLength = ShowDialogSetPatternLength;
}

void DoneDialogSetPatternLength() {
  ClearSetPatternLengthState();
  PatternEditorDialogs::ShowDialogSetPatternLength = nullptr;
}

void ShowDialogSetPatternLength() {
  if (Dialog::DialogCount != 0) return;
  const int32_t pattern = Globals::EditorPosition.Pattern;
  int32_t rows = SetLengthDefaultRows;
  // Without a song, on a marker pattern or on an empty slot the 64-row default stays.
  if (Globals::Track && pattern >= 0 && pattern < Globals::FirstMarkerPattern &&
      Globals::Track->Patterns[size_t(pattern)])
    rows = Globals::Track->Patterns[size_t(pattern)]->Rows;
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, 51, 14, "Set Pattern Length",
                                                          [](int32_t) { ClearSetPatternLengthState(); });
  if (list == nullptr) return;
  ControlList = list;
  using DialogExportShared::AddFrame;
  using DialogExportShared::AddText;
  AddText(list, 4, 4, "Pattern Length", 0);
  AddFrame(list, 18, 3, 24, 3);
  PatternLengthThumbbar = AddSetLengthBar(list, 19, 4, 22, 1, SetLengthMaxRows, rows, false, SetPatternLengthProc);
  AddText(list, 5, 7, "Start Pattern", 0);
  AddText(list, 7, 8, "End Pattern", 0);
  AddFrame(list, 18, 6, 28, 4);
  // Marker patterns start at FirstMarkerPattern and cannot be resized, so the range ends one below
  // it.
  const int32_t lastPattern = Globals::FirstMarkerPattern - 1;
  StartPatternThumbbar = AddSetLengthBar(list, 19, 7, 26, 0, lastPattern, pattern, true, SetPatternLengthProc);
  EndPatternThumbbar = AddSetLengthBar(list, 19, 8, 26, 0, lastPattern, pattern, true, SetPatternLengthProc);
  CustomControls::CreateButton(list, 14, 10, 9, 2, "OK", SetPatternLengthProc, 4);
  CustomControls::CreateButton(list, 25, 10, 11, 2, "Cancel", SetPatternLengthProc, 3);
  list->FocusedControl = PatternLengthThumbbar;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

// Limits its arguments again, so it does not depend on the dialog's bars: First 9 and Last 3 give
// patterns 3 to 9, and 300 rows become 256.
void SetPatternLengthDoIt(int32_t Rows, int32_t First, int32_t Last) {
  if (!Globals::Track) return;
  Rows = std::clamp(Rows, 1, SetLengthMaxRows);
  const int32_t lastPattern = Globals::FirstMarkerPattern - 1;
  const int32_t from = std::clamp(std::min(First, Last), 0, lastPattern);
  const int32_t to = std::clamp(std::max(First, Last), 0, lastPattern);
  Globals::ChangeSong([&](TEngineTrack& song) {
    for (int32_t p = from; p <= to; ++p) {
      TEnginePattern* pattern = song.Patterns[size_t(p)].get();
      if (pattern == nullptr) continue;
      // The channel count is passed back unchanged, so only the rows differ.
      pattern->Vergroessern(Rows, pattern->Channels);
      // Rows count from 0, so the cursor must stay below the new length: on row 63 of the edited
      // pattern, a cut to 32 rows moves it to row 31.
      if (p == Globals::EditorPosition.Pattern && Globals::EditorPosition.Row >= Rows)
        Globals::EditorPosition.Row = Rows - 1;
    }
  });
}

}  // namespace DialogSetPatternLength
