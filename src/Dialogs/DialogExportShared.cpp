/*
 * Provides the building blocks of the export dialogs and carries an export request from the
 * options to its start. The request is the file name in Globals::ToExport: confirming it sets
 * Globals::DoExportTrack, and dropping it empties the name. ShowChoiceDialog closes its own window
 * before ConfirmExport asks about an existing file, so the questions come one after another.
 */
#include "Dialogs/DialogExportShared.h"

#include <filesystem>
#include <system_error>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/Globals.h"

namespace DialogExportShared {

TCustomText* AddText(TCustomControlList* List, int32_t X, int32_t Y, const std::string& Caption, int32_t TextColor) {
  return CustomControls::MakerFor(List).Label(X, Y, int32_t(Caption.size()), Caption, TextColor);
}

TCustomBox* AddFrame(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  return CustomControls::MakerFor(List).Box(X, Y, Width, Height, bsThinSunken);
}

TCustomMultiToggle* AddMultiToggle(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width,
                                   std::vector<std::string> Captions, int32_t Value, TCustomControlProc OnChange) {
  auto* toggle = CustomControls::MakerFor(List, std::move(OnChange)).Choice(X, Y, Width, std::move(Captions));
  toggle->Value = Value;
  return toggle;
}

void DropExportRequest(const std::function<void()>& OnDrop) {
  Globals::ToExport.clear();
  if (OnDrop) OnDrop();
}

void ConfirmExport(bool TargetExists, const std::string& FirstQuestion, const std::string& SecondQuestion,
                   const std::function<void()>& OnDrop) {
  // A new file needs no question, so the export is released at once.
  if (!TargetExists) {
    Globals::DoExportTrack = true;
    return;
  }
  // Both callbacks hold copies of the text and of OnDrop, because they run after ConfirmExport has
  // returned and its references may be gone.
  Dialog::CreateOKCancelDialog(
      FirstQuestion,
      [SecondQuestion, OnDrop](int32_t Value) {
        if (Value != 1) return DropExportRequest(OnDrop);
        Dialog::CreateOKCancelDialog(
            SecondQuestion,
            [OnDrop](int32_t Really) {
              if (Really != 1) return DropExportRequest(OnDrop);
              // The name is tested again, as it can have been emptied while the questions stood
              // open.
              if (!Globals::ToExport.empty()) Globals::DoExportTrack = true;
            },
            true);
      },
      false);
}

bool ExportTargetExists(const std::string& FileName) {
  // With an error code passed in, a path that can't be examined gives false instead of throwing.
  std::error_code error;
  return !FileName.empty() && std::filesystem::is_regular_file(FileName, error);
}

void ShowChoiceDialog(const TChoiceDialogLayout& Layout, std::vector<std::string> Captions, int32_t Value,
                      std::function<void(int32_t)> OnChoice) {
  if (Dialog::DialogCount != 0) return;
  TCustomControlList* list = Dialog::CreateCustomDialog(Layout.X, Layout.Y, Layout.Width, Layout.Height, "",
                                                        [](int32_t Result) {
                                                          if (Result == 0) DropExportRequest();
                                                        });
  if (list == nullptr) return;
  AddText(list, Layout.TitleX, Layout.TitleY, Layout.Title, 3);
  AddText(list, Layout.LabelX, Layout.LabelY, Layout.Label, 0);
  AddFrame(list, Layout.FrameX, Layout.FrameY, Layout.FrameWidth, 3);
  // Taken before the captions are moved into the toggle, after which their count can't be relied
  // on.
  const int32_t last = int32_t(Captions.size()) - 1;
  AddMultiToggle(list, Layout.FrameX + 1, Layout.FrameY + 1, Layout.FrameWidth - 2, std::move(Captions), Value,
                 [OnChoice, last](TCustomControl* Sender) {
                   // Values outside the captions are ignored, so OnChoice may use its argument as
                   // an index: 7 captions let through 0 to 6.
                   if (Sender->Value >= 0 && Sender->Value <= last) OnChoice(Sender->Value);
                 });
  TCustomButton* ok = CustomControls::CreateButton(
      list, Layout.OKX, Layout.OKY, 9, 2, "OK",
      [](TCustomControl*) {
        // Closed first, so that a question from ConfirmExport doesn't open on top of this dialog.
        Dialog::DialogDestroy();
        if (Globals::ToExport.empty()) return;
        ConfirmExport(ExportTargetExists(Globals::ToExport), SingleOverwriteQuestion, SingleOverwriteReallyQuestion);
      },
      4);
  // Cancel stands right of OK, past its width of 9 and a gap of 2: OKX 29 puts it at 40.
  CustomControls::CreateButton(
      list, Layout.OKX + 9 + 2, Layout.OKY, 11, 2, "Cancel",
      [](TCustomControl*) {
        Dialog::DialogDestroy();
        DropExportRequest();
      },
      3);
  list->FocusedControl = ok;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

}  // namespace DialogExportShared
