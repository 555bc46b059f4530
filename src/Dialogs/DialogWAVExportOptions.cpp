#include "DialogWAVExportOptions.h"

#include <algorithm>
#include <memory>

#include "CustomControls.h"
#include "Globals.h"

namespace DialogWAVExportOptions {

namespace {

const std::string ProgressStartText = "Exporting...";

// The progress dialog's controls until the dialog stack holds them.
std::unique_ptr<TCustomControlList> ProgressOwnedList;

template <class TControl>
TControl* AddProgressControl(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  auto* control = new TControl(ProgressControlList);
  control->X = X;
  control->Y = Y;
  control->Width = Width;
  control->Height = Height;
  ProgressControlList->Add(control);
  return control;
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
  ProgressOwnedList = std::make_unique<TCustomControlList>();
  ProgressControlList = ProgressOwnedList.get();
  auto* box = AddProgressControl<TCustomDialogBox>(20, 20, 40, 13);
  box->BoxStyle = 0;
  auto* text = AddProgressControl<TCustomText>(34, 22, 0, 1);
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
  auto* cancel = AddProgressControl<TCustomButton>(34, 28, 11, 2);
  cancel->Caption = "Cancel";
  cancel->CaptionOffset = 3;
  cancel->OnChange = WAVExportProgressProc;
  cancel->TakeFocus();
  ProgressCancelButton = cancel;
  ProgressTextCenter = text->X + int32_t(ProgressStartText.size()) / 2;
  ProgressOpen = true;
  Globals::DoRedraw = true;
}

void SetDialogWAVExportProgressText(const std::string& Text) {
  if (!ProgressOpen || ProgressText == nullptr || ProgressText->Caption == Text) return;
  ProgressText->Caption = Text;
  ProgressText->X = ProgressTextCenter - int32_t(Text.size()) / 2;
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
  ProgressOpen = false;
  ProgressText = ProgressBox = ProgressThumbbar = ProgressCancelButton = nullptr;
  ProgressControlList = nullptr;
  ProgressOwnedList.reset();
}

void WAVExportProgressProc(TCustomControl* /*Sender*/) {
  WAVExportAbort = true;
  ProgressOpen = false;
}

}  // namespace DialogWAVExportOptions
