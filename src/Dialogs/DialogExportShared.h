#pragma once
// What the export option dialogs share: their text, frame and choice (made by the toolkit), the
// one-choice dialog of the MIDI and RAW exports, and the two overwrite questions before a request
// is confirmed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Internal/Toolkit/ControlMaker.h"

namespace DialogExportShared {

// A line of text in 0 on 2 as wide as its caption.
TCustomText* AddText(TCustomControlList* List, int32_t X, int32_t Y, const std::string& Caption, int32_t TextColor);
// A frame of box style 1 with interior colour 0.
TCustomBox* AddFrame(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height);
TCustomMultiToggle* AddMultiToggle(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                   std::vector<std::string> Captions, int32_t Value, TCustomControlProc OnChange);

// Drops the pending export request (Globals::ToExport emptied) and runs OnDrop.
void DropExportRequest(const std::function<void()>& OnDrop = {});

// The confirmation once the options dialog is closed: an existing target asks "overwrite?" (focus
// on OK), then "really?" (focus on Cancel); only two OK answers, or no existing target, set
// Globals::DoExportTrack. Any other answer drops the request and runs OnDrop.
void ConfirmExport(bool TargetExists, const std::string& FirstQuestion, const std::string& SecondQuestion,
                   const std::function<void()>& OnDrop = {});

inline const std::string SingleOverwriteQuestion = "File already exists. Do you want to overwrite the existing file?";
inline const std::string SingleOverwriteReallyQuestion = "Do you REALLY want to overwrite the existing file?";

// The layout of a one-choice export dialog (title, label, a framed multi-toggle, OK and Cancel) as
// created before centring.
struct TChoiceDialogLayout {
  int32_t X, Y, Width, Height;
  std::string Title;
  int32_t TitleX, TitleY;
  std::string Label;
  int32_t LabelX, LabelY;
  int32_t FrameX, FrameY, FrameWidth;
  int32_t OKX, OKY;
};

// Opens the dialog (nothing while another dialog is open). OnChoice gets the toggle's new value;
// OK confirms the request in Globals::ToExport, Cancel and Escape drop it.
void ShowChoiceDialog(const TChoiceDialogLayout& Layout, std::vector<std::string> Captions, int32_t Value,
                      std::function<void(int32_t)> OnChoice);

// The file exists as a file (not as a folder).
bool ExportTargetExists(const std::string& FileName);

}  // namespace DialogExportShared
