/*
 * Holds the choices for a WAV export and turns them into a list of files to render. The options
 * dialog writes each change straight into the shared settings; OK closes it, builds the jobs from
 * the song and the target name, and passes them through the overwrite questions. The progress
 * dialog is separate: an export opens it, feeds it text and percentages, watches the abort flag
 * and closes it at the end. Cancelling only raises that flag, so stopping is up to the export.
 */
#include "Dialogs/DialogWAVExportOptions.h"

#include <algorithm>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTables.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"

namespace DialogWAVExportOptions {

namespace {

const std::string ProgressStartText = "Exporting...";

// The progress dialog's controls.
const CustomControls::TControlMaker ProgressMake{[] { return ProgressControlList; }, {}, {}};

// Passed along wherever an export can be called off, so that no jobs outlive their request.
void DropWAVExportJobs() { WAVExportJobs.clear(); }

// Jobs for the numbered slots 1..min(Count, 255) that hold something.
template <class TSlots, class TIsEmpty>
void AddWAVExportSlotJobs(const std::string& BaseFileName, const TSlots& Slots, int32_t Count, bool Instruments,
                          TIsEmpty IsEmpty) {
  // Slot 0 is never used, and the last index is held inside the array: a count of 300 with 256
  // slots stops at 255, and an empty array gives -1, so the loop does not run.
  const int32_t last = std::min<int32_t>({Count, 255, int32_t(Slots.size()) - 1});
  for (int32_t n = 1; n <= last; ++n) {
    const auto& slot = Slots[size_t(n)];
    if (!slot || IsEmpty(*slot)) continue;
    // The number is padded to the width of Count, not of the last job, so skipped empty slots do
    // not change the names of the others. Exactly one of the two limits is set, the other stays
    // -1.
    AddWAVExportJob(BuildJobFileName(BaseFileName, n, Count, slot->Name), -1, Instruments ? n : -1,
                    Instruments ? -1 : n);
  }
}

// OK of the options dialog.
void ConfirmWAVExport() {
  // The options dialog closes first, so the message or question that may follow does not stand on
  // top of it.
  Dialog::DialogDestroy();
  if (Globals::ToExport.empty()) return;
  BuildWAVExportJobs(Globals::ToExport);
  if (WAVExportJobs.empty()) {
    // The request is dropped as well, or the target name would stay pending with no jobs behind
    // it.
    Globals::ToExport.clear();
    Dialog::CreateOKDialog("There is nothing to export!");
    return;
  }
  const int32_t existing = CountExistingWAVExportJobs();
  // The wording depends on the number of jobs, not on how many files exist: one existing file
  // among five jobs reads "1 of 5 files already exist".
  const bool single = WAVExportJobs.size() == 1;
  const std::string first = single ? DialogExportShared::SingleOverwriteQuestion
                                   : std::to_string(existing) + " of " + std::to_string(WAVExportJobs.size()) +
                                         " files already exist. Do you want to overwrite them?";
  const std::string second = single ? DialogExportShared::SingleOverwriteReallyQuestion
                                    : std::string("Do you REALLY want to overwrite those files?");
  DialogExportShared::ConfirmExport(existing > 0, first, second, DropWAVExportJobs);
}

// The stack entry of the progress dialog, or null when it is no longer open.
Dialog::TDialog* ProgressDialog() {
  // Finds the dialog by the address of its control list, not by its place on the stack, since
  // another dialog may have been opened above it.
  if (ProgressControlList == nullptr) return nullptr;
  for (int32_t i = 0; i < Dialog::DialogCount; ++i)
    if (Dialog::Dialogs[size_t(i)].ControlList.get() == ProgressControlList) return &Dialog::Dialogs[size_t(i)];
  return nullptr;
}

// Clears the references without closing anything; the dialog stack owns the controls.
void ForgetProgressDialog() {
  ProgressOpen = false;
  ProgressText = ProgressBox = ProgressThumbbar = ProgressCancelButton = nullptr;
  ProgressControlList = nullptr;
}

}  // namespace

void InitDialogWAVExportOptions() {
  // Playback settings the export cannot use fall back to common values: a rate of 0 or less to
  // 44100, an unlisted bit depth to 16, and any channel count but 1 to stereo.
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
  // Closing looks the dialog up first, so this does nothing harmful when no progress dialog is
  // open.
  CloseDialogWAVExportProgress();
  WAVExportJobs.clear();
}

void AddWAVExportJob(const std::string& FileName, int32_t Channel, int32_t Instrument, int32_t Sample) {
  WAVExportJobs.push_back({FileName, Channel, Instrument, Sample});
}

int32_t ResamplingToIndex(int32_t Resampling, int32_t Points) {
  const int32_t index = InterpolationChoiceIndex(InterpolationOfSetting(Resampling), Points);
  // The windowed sinc of a point count the list does not offer shows as the list's own points.
  return index >= 0 ? index : InterpolationChoiceIndex(TEngineInterpolation::Sinc, ResamplingEntryPoints);
}

void IndexToResampling(int32_t Index, int32_t& Resampling, int32_t& Points) {
  // Set before the range check, so both outputs are filled for a bad position too, such as -1 from
  // a list without a selection.
  Points = ResamplingEntryPoints;
  if (Index < 0 || Index >= int32_t(ResamplingEntries.size())) {
    Resampling = DefaultInterpolationSetting;
    return;
  }
  Resampling = ResamplingEntries[size_t(Index)].Method;
  Points = ResamplingEntries[size_t(Index)].Points;
}

int32_t FrequencyToIndex(int32_t Frequency) { return DialogTables::IndexOf(FrequencyValues, Frequency, 11); }

// The order must match the captions of the "Bits" toggle, whose handler does the reverse mapping.
int32_t BitsToIndex(int32_t Bits, bool FloatingPoint) {
  if (FloatingPoint) return 4;
  return Bits == 8 ? 0 : Bits == 24 ? 2 : Bits == 32 ? 3 : 1;
}

// "Bass Drum #1!" becomes "Bass_Drum_1": the space adds a "_", the "#" after it adds no second
// one, and the "_" from the "!" is removed at the end. A name with no usable character gives an
// empty string.
std::string CorrectNameForFileName(const std::string& Name) {
  std::string result;
  for (const char c : Name) {
    // The bytes of a multi-byte character all count as other bytes, so it turns into one "_".
    const auto b = uint8_t(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-') result += c;
    else if (!result.empty() && result.back() != '_') result += '_';
  }
  while (!result.empty() && result.back() == '_') result.pop_back();
  return result;
}

// 7 of 120 gives "007"; a number already wider than MaxNumber is left whole.
std::string NumberForFileName(int32_t Number, int32_t MaxNumber) {
  std::string text = std::to_string(Number);
  const size_t width = std::to_string(MaxNumber).size();
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// "songs/my.mix/track.wav" with number 3 of 12 and the name "Lead 1" gives
// "songs/my.mix/track_03_Lead_1.wav". The number keeps the files of one export apart even when
// names repeat or are empty.
std::string BuildJobFileName(const std::string& BaseFileName, int32_t Number, int32_t MaxNumber,
                             const std::string& Name) {
  const size_t slash = BaseFileName.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = BaseFileName.find_last_of('.');
  // Only a dot after the last slash starts an extension; one in a folder name is ignored. Without
  // an extension the split is at the end, and the suffix is simply appended.
  const size_t split = dot != std::string::npos && dot >= nameStart ? dot : BaseFileName.size();
  std::string result = BaseFileName.substr(0, split) + "_" + NumberForFileName(Number, MaxNumber);
  const std::string cleaned = CorrectNameForFileName(Name);
  if (!cleaned.empty()) result += "_" + cleaned;
  return result + BaseFileName.substr(split);
}

// Starts from an empty list, so repeated calls do not add up. Without a song the list stays empty,
// which the OK handler reports as nothing to export.
void BuildWAVExportJobs(const std::string& BaseFileName) {
  WAVExportJobs.clear();
  if (!Globals::Track) return;
  const TEngineTrack& song = *Globals::Track;
  switch (WAVExportMode) {
    case 1: {
      const int32_t count = song.TrackChannelsCount;
      for (int32_t c = 0; c < count; ++c) {
        // Channels beyond the stored settings are still exported, just without a name. The file
        // number counts from 1 while the job keeps the 0-based channel.
        const std::string name = size_t(c) < song.ChannelSettings.size() ? song.ChannelSettings[size_t(c)].Name : "";
        AddWAVExportJob(BuildJobFileName(BaseFileName, c + 1, count, name), c, -1, -1);
      }
      break;
    }
    case 2:
      AddWAVExportSlotJobs(BaseFileName, song.Instruments, song.InstrumentCount, true,
                           [&song](const TEngineInstrument& Instrument) { return Instrument.IstLeer(song); });
      break;
    case 3:
      AddWAVExportSlotJobs(BaseFileName, song.Samples, song.SampleCount, false,
                           [](const TEngineSample& Sample) { return Sample.IstLeer(); });
      break;
    // The complete song keeps the target name as it is; a mode outside 1..3 ends here too.
    default: AddWAVExportJob(BaseFileName, -1, -1, -1);
  }
}

int32_t CountExistingWAVExportJobs() {
  // Asks the disk anew on each call, so the count holds only for the moment of the question.
  return int32_t(std::count_if(WAVExportJobs.begin(), WAVExportJobs.end(), [](const TWAVExportJob& Job) {
    return DialogExportShared::ExportTargetExists(Job.FileName);
  }));
}

void ShowDialogWAVExportOptions() {
  using namespace DialogExportShared;
  if (Dialog::DialogCount != 0) return;
  // The controls below use the same coordinates as the dialog's own corner at 14, 8; centring at
  // the end moves them together.
  TCustomControlList* list = Dialog::CreateCustomDialog(14, 8, 52, 37, "", [](int32_t Value) {
    // Only the answer 0, from Escape, drops the request here; the two buttons have their own
    // handlers.
    if (Value == 0) DropExportRequest(DropWAVExportJobs);
  });
  if (list == nullptr) return;
  AddText(list, 34, 10, "Export to WAV", 3);
  const std::array<std::pair<const char*, int32_t>, 10> labels{{{"Frequency", 13},
                                                                {"Bits", 15},
                                                                {"Channels", 17},
                                                                {"Resampling", 19},
                                                                {"LUT interpolation", 29},
                                                                {"Normalize", 32},
                                                                {"Clipping", 33},
                                                                {"Loop", 34},
                                                                {"Dithering", 35},
                                                                {"Export type", 38}}};
  for (const auto& [caption, row] : labels) AddText(list, 17, row, caption, 0);
  for (const int32_t row : {12, 14, 16}) AddFrame(list, 35, row, 15, 3);
  AddFrame(list, 35, 18, 17, 10);
  AddFrame(list, 35, 28, 25, 3);
  AddFrame(list, 35, 31, 7, 6);
  AddFrame(list, 35, 37, 18, 3);

  std::vector<std::string> frequencies;
  // Built from FrequencyValues in order, so the toggle's position can index that table directly.
  for (const int32_t rate : FrequencyValues) frequencies.push_back(std::to_string(rate) + " Hz");
  AddMultiToggle(list, 36, 13, 13, std::move(frequencies), FrequencyToIndex(WAVExportFrequency),
                 [](TCustomControl* Sender) {
                   if (Sender->Value >= 0 && Sender->Value < int32_t(FrequencyValues.size()))
                     WAVExportFrequency = FrequencyValues[size_t(Sender->Value)];
                 });
  AddMultiToggle(list, 36, 15, 13, {"8 bit", "16 bit", "24 bit", "32 bit", "32 bit float"},
                 BitsToIndex(WAVExportBits, WAVExportFloatingPoint), [](TCustomControl* Sender) {
                   WAVExportFloatingPoint = Sender->Value == 4;
                   // Position 4, the float format, falls through to 32, so floating point is
                   // always paired with 32 bits.
                   WAVExportBits = Sender->Value == 0 ? 8 : Sender->Value == 1 ? 16 : Sender->Value == 2 ? 24 : 32;
                 });
  AddMultiToggle(list, 36, 17, 13, {"Mono", "Stereo"}, WAVExportChannels - 1,
                 [](TCustomControl* Sender) { WAVExportChannels = Sender->Value + 1; });
  auto* resampling = CustomControls::PlaceControl(new TCustomListBox(list), 36, 19, 15, 8);
  for (const TInterpolationChoice& entry : ResamplingEntries) resampling->Items.emplace_back(entry.Name);
  resampling->ItemIndex = ResamplingToIndex(WAVExportResampling, WAVExportResamplingPoints);
  resampling->OnChange = [](TCustomControl* Sender) {
    IndexToResampling(Sender->ItemIndex, WAVExportResampling, WAVExportResamplingPoints);
  };
  AddMultiToggle(list, 36, 29, 23, {"No LUT interpolation", "1D LUT interpolation", "2D LUT interpolation"},
                 WAVExportResamplingLUT, [](TCustomControl* Sender) { WAVExportResamplingLUT = Sender->Value; });
  // The order matches the labels on rows 32 to 35. The handlers keep these pointers after this
  // function returns, which works because they point to namespace variables and not to locals.
  const std::array<bool*, 4> flags{&WAVExportNormalize, &WAVExportClipping, &WAVExportLoop, &WAVExportDithering};
  for (size_t i = 0; i < flags.size(); ++i) {
    auto* toggle = CustomControls::PlaceControl(new TCustomToggle(list), 36, 32 + int32_t(i), 5, 1);
    toggle->Checked = *flags[i];
    toggle->OnChange = [flag = flags[i]](TCustomControl* Sender) { *flag = Sender->Checked; };
  }
  AddMultiToggle(list, 36, 38, 16, {"Complete", "Per channel", "Per instrument", "Per sample"}, WAVExportMode,
                 [](TCustomControl* Sender) { WAVExportMode = Sender->Value; });
  TCustomButton* ok = CustomControls::CreateButton(list, 29, 41, 9, 2, "OK", [](TCustomControl*) { ConfirmWAVExport(); }, 4);
  CustomControls::CreateButton(
      list, 29 + 9 + 2, 41, 11, 2, "Cancel",
      [](TCustomControl*) {
        // Cancel drops the export request but not the choices: the toggles have already stored
        // them, and they show again at the next opening.
        Dialog::DialogDestroy();
        DropExportRequest(DropWAVExportJobs);
      },
      3);
  list->FocusedControl = ok;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void ShowDialogWAVExportProgress() {
  // Both flags are reset before the check for another dialog, so a cancel from an earlier export
  // cannot stop this one even when no dialog appears.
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
  auto* text = ProgressMake.Make<TCustomText>(34, 22, int32_t(ProgressStartText.size()), 1);
  text->Caption = ProgressStartText;
  text->TextColor = 3;
  text->BackColor = 2;
  ProgressText = text;
  auto* frame = ProgressMake.Make<TCustomBox>(23, 24, 30, 3);
  frame->BoxStyle = bsThinSunken;
  frame->BoxColor = 0;
  ProgressBox = frame;
  auto* bar = ProgressMake.Make<TCustomThumbbar>(24, 25, 28, 1);
  bar->Min = 0;
  bar->Max = 100;
  bar->Value = 0;
  // The bar only displays progress; disabled and out of the tab order, it leaves Cancel as the
  // control to use.
  bar->TabStop = false;
  bar->Enabled = false;
  ProgressThumbbar = bar;
  ProgressCancelButton =
      CustomControls::CreateButton(ProgressControlList, 34, 28, 11, 2, "Cancel", WAVExportProgressProc, 3);
  ProgressControlList->FocusedControl = ProgressCancelButton;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
  // Measured after centring, because that moves the controls. Later texts are placed around this
  // column: with the text at column 34 and 12 characters the centre is 40, and a text of 20
  // characters then starts at column 30.
  ProgressTextCenter = ProgressText->X + int32_t(ProgressStartText.size()) / 2;
  // Set last, so the update routines act only once the controls exist and are in place.
  ProgressOpen = true;
}

void SetDialogWAVExportProgressText(const std::string& Text) {
  // An unchanged text returns early and causes no redraw, so an export may call this as often as
  // it likes.
  if (!ProgressOpen || ProgressText == nullptr || ProgressText->Caption == Text) return;
  ProgressText->Caption = Text;
  ProgressText->X = ProgressTextCenter - int32_t(Text.size()) / 2;
  ProgressText->Width = int32_t(Text.size());
  Globals::DoRedraw = true;
}

void SetDialogWAVExportProgress(uint32_t Percent) {
  if (!ProgressOpen || ProgressThumbbar == nullptr) return;
  // Limited while still unsigned, so a huge value becomes 100 and cannot turn negative in the
  // conversion.
  const int32_t value = int32_t(std::min<uint32_t>(Percent, 100));
  if (ProgressThumbbar->Value == value) return;
  ProgressThumbbar->Value = value;
  Globals::DoRedraw = true;
}

void CloseDialogWAVExportProgress() {
  // Dialogs close from the top: the progress dialog goes when nothing was opened above it.
  const Dialog::TDialog* entry = ProgressDialog();
  // The stack index is used only after the dialog was found, so at least one dialog is open then.
  // If another lies above it, nothing is destroyed, but the references are still cleared.
  if (entry != nullptr && entry == &Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]) Dialog::DialogDestroy();
  ForgetProgressDialog();
}

// Leaves the dialog on the stack and keeps its control list pointer, which
// CloseDialogWAVExportProgress needs to find it. With ProgressOpen false, later text and
// percentage updates are ignored.
void WAVExportProgressProc(TCustomControl* /*Sender*/) {
  WAVExportAbort = true;
  ProgressOpen = false;
}

}  // namespace DialogWAVExportOptions
