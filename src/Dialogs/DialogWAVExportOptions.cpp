#include "DialogWAVExportOptions.h"

#include <algorithm>

#include "CustomControls.h"
#include "Dialog.h"
#include "Globals.h"

namespace DialogWAVExportOptions {

namespace {

const std::string ProgressStartText = "Exporting...";

template <class TControl>
TControl* AddProgressControl(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  auto* control = new TControl(ProgressControlList);
  control->X = X;
  control->Y = Y;
  control->Width = Width;
  control->Height = Height;
  return control;
}

// The stack entry of the progress dialog, or null when it is no longer open.
Dialog::TDialog* ProgressDialog() {
  if (ProgressControlList == nullptr) return nullptr;
  for (int32_t i = 0; i < Dialog::DialogCount; ++i)
    if (Dialog::Dialogs[size_t(i)].ControlList.get() == ProgressControlList) return &Dialog::Dialogs[size_t(i)];
  return nullptr;
}

void ForgetProgressDialog() {
  ProgressOpen = false;
  ProgressText = ProgressBox = ProgressThumbbar = ProgressCancelButton = nullptr;
  ProgressControlList = nullptr;
}

}  // namespace

void InitDialogWAVExportOptions() {
  WAVExportFrequency = Globals::SoundSampleRate > 0 ? Globals::SoundSampleRate : 44100;
  const int32_t bits = Globals::SoundBits;
  WAVExportBits = bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 16;
  WAVExportFloatingPoint = false;
  WAVExportChannels = Globals::SoundChannels == 1 ? 1 : 2;
  WAVExportResampling = Globals::SoundResampling;
  WAVExportResamplingPoints = Globals::SoundResamplingPoints;
  WAVExportResamplingLUT = Globals::SoundResamplingLUT;
  WAVExportNormalize = true;
  WAVExportClipping = true;
  WAVExportLoop = false;
  WAVExportDithering = Globals::SoundDithering;
  WAVExportMode = 0;
  WAVExportAbort = false;
  ProgressOpen = false;
  WAVExportJobs.clear();
}

void DoneDialogWAVExportOptions() {
  CloseDialogWAVExportProgress();
  WAVExportJobs.clear();
}

void AddWAVExportJob(const std::string& FileName, int32_t Channel, int32_t Instrument, int32_t Sample) {
  WAVExportJobs.push_back({FileName, Channel, Instrument, Sample});
}

void ShowDialogWAVExportProgress() {
  WAVExportAbort = false;
  ProgressOpen = false;
  if (Dialog::DialogCount != 0) return;
  // Escape closes a custom dialog and answers 0: here it cancels the export like the button, and
  // the dialog is gone, so nothing later touches its controls.
  ProgressControlList = Dialog::CreateCustomDialog(20, 20, 40, 13, "", [](int32_t) {
    WAVExportAbort = true;
    ForgetProgressDialog();
  });
  if (ProgressControlList == nullptr) return;
  auto* text = AddProgressControl<TCustomText>(34, 22, int32_t(ProgressStartText.size()), 1);
  text->Caption = ProgressStartText;
  text->TextColor = 3;
  text->BackColor = 2;
  ProgressText = text;
  auto* frame = AddProgressControl<TCustomBox>(23, 24, 30, 3);
  frame->BoxStyle = 1;
  frame->BoxColor = 0;
  ProgressBox = frame;
  auto* bar = AddProgressControl<TCustomThumbbar>(24, 25, 28, 1);
  bar->Min = 0;
  bar->Max = 100;
  bar->Value = 0;
  bar->TabStop = false;
  bar->Enabled = false;
  ProgressThumbbar = bar;
  ProgressCancelButton =
      CustomControls::CreateButton(ProgressControlList, 34, 28, 11, 2, "Cancel", WAVExportProgressProc, 3);
  ProgressControlList->FocusedControl = ProgressCancelButton;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
  ProgressTextCenter = ProgressText->X + int32_t(ProgressStartText.size()) / 2;
  ProgressOpen = true;
}

void SetDialogWAVExportProgressText(const std::string& Text) {
  if (!ProgressOpen || ProgressText == nullptr || ProgressText->Caption == Text) return;
  ProgressText->Caption = Text;
  ProgressText->X = ProgressTextCenter - int32_t(Text.size()) / 2;
  ProgressText->Width = int32_t(Text.size());
  Globals::DoRedraw = true;
}

void SetDialogWAVExportProgress(uint32_t Percent) {
  if (!ProgressOpen || ProgressThumbbar == nullptr) return;
  const int32_t value = int32_t(std::min<uint32_t>(Percent, 100));
  if (ProgressThumbbar->Value == value) return;
  ProgressThumbbar->Value = value;
  Globals::DoRedraw = true;
}

void CloseDialogWAVExportProgress() {
  // Dialogs close from the top: the progress dialog goes when nothing was opened above it.
  const Dialog::TDialog* entry = ProgressDialog();
  if (entry != nullptr && entry == &Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]) Dialog::DialogDestroy();
  ForgetProgressDialog();
}

void WAVExportProgressProc(TCustomControl* /*Sender*/) {
  WAVExportAbort = true;
  ProgressOpen = false;
}

}  // namespace DialogWAVExportOptions
