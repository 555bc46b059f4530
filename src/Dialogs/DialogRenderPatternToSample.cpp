/*
 * Asks how a pattern is to be rendered and then renders it into one sample or into one sample per
 * channel. ShowDialogRenderPatternToSample keeps the order, pattern and mode in shared variables,
 * which the later steps read, while the toggles write straight into PatternRenderSettings. OK
 * leads to RenderDoIt directly in per-channel mode, otherwise through RenderToChosenSample, which
 * picks the target and may first ask about overwriting. RenderDoIt does the rendering, names the
 * samples and reports the result.
 */
#include "Dialogs/DialogRenderPatternToSample.h"

#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTables.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Dialogs/PatternRender.h"

namespace DialogRenderPatternToSample {

namespace {

constexpr uint32_t RenderFlashMs = 1000;
// The labels and their toggles share the options box's inside (columns 4..43); the longest
// choice, "Cut, tail folded onto the start", fills the toggle.
constexpr int32_t RenderLabelX = 4, RenderToggleX = 13, RenderToggleWidth = 31;

void RenderFlash(const std::string& Text) { Globals::ShowFlash(Text, RenderFlashMs); }

void RenderIntoFreeSample() {
  const int32_t slot = PatternRender::FindFreeSample();
  if (slot < 0) return RenderFlash("No free sample left");
  RenderDoIt(slot);
}

// The options dialog goes before anything else happens, as RenderToChosenSample may open a
// question of its own. The -1 is only a filler: in per-channel mode RenderDoIt ignores its
// argument and looks for free samples itself.
void RenderOptionsOK(TCustomControl*) {
  Dialog::DialogDestroy();
  ControlList = nullptr;
  if (RenderPerChannel)
    RenderDoIt(-1);
  else
    RenderToChosenSample();
}

}  // namespace

void InitDialogRenderPatternToSample() {
  RenderPatternOrder = 0;
  // With -1 here RenderDoIt returns at once, so nothing can be rendered before the dialog has been
  // opened on a pattern.
  RenderPattern = -1;
  RenderPerChannel = false;
  RenderSample = -1;
  ControlList = nullptr;
  PatternEditorDialogs::ShowDialogRenderPatternToSample = ShowDialogRenderPatternToSample;
}

void DoneDialogRenderPatternToSample() {
  ControlList = nullptr;
  PatternEditorDialogs::ShowDialogRenderPatternToSample = nullptr;
}

int32_t FrequencyToIndex(int32_t Rate) { return DialogTables::IndexOf(FrequencyValues, Rate, 3); }

// Gives the position in the "Format" captions, so both must keep the same order. FloatingPoint is
// tested first because 32 bit integer and 32 bit float share the same Bits value; an unlisted
// depth counts as 32 bit integer.
int32_t BitsToIndex(int32_t Bits, bool FloatingPoint) {
  if (FloatingPoint) return 4;
  switch (Bits) {
    case 8: return 0;
    case 16: return 1;
    case 24: return 2;
    default: return 3;
  }
}

void ShowDialogRenderPatternToSample(int32_t Order, int32_t Pattern, bool PerChannel) {
  if (Dialog::DialogCount != 0 || !Globals::Track) return;
  // The range is tested before Patterns is indexed; numbers from FirstMarkerPattern on are
  // refused, and so is a pattern that does not exist.
  if (Pattern < 0 || Pattern >= Globals::FirstMarkerPattern || !Globals::Track->Patterns[size_t(Pattern)]) return;
  RenderPatternOrder = Order;
  RenderPattern = Pattern;
  RenderPerChannel = PerChannel;
  const std::string title = "Render Pattern " + EngineFunctions::Hex2Str(uint8_t(Pattern)) +
                            (PerChannel ? " Per Channel" : " Into Sample");
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, 48, 19, title);
  if (list == nullptr) return;
  ControlList = list;
  PatternRender::TPatternRenderSettings& settings = PatternRender::PatternRenderSettings;
  using DialogExportShared::AddMultiToggle;
  using DialogExportShared::AddText;
  DialogExportShared::AddFrame(list, 3, 3, 42, 10);
  // One line of the options box; Value is the position in Captions shown at first, not the setting
  // itself.
  struct TRow {
    const char* Label;
    std::vector<std::string> Captions;
    int32_t Value;
    TCustomControlProc OnChange;
  };
  std::vector<std::string> rates;
  for (int32_t rate : FrequencyValues) rates.push_back(std::to_string(rate) + " Hz");
  TRow rows[] = {
      {"Rate", std::move(rates), FrequencyToIndex(settings.Frequency),
       [](TCustomControl* c) {
         if (c->Value >= 0 && c->Value < int32_t(FrequencyValues.size()))
           PatternRender::PatternRenderSettings.Frequency = FrequencyValues[size_t(c->Value)];
       }},
      {"Format", {"8 bit", "16 bit", "24 bit", "32 bit", "32 bit float"}, BitsToIndex(settings.Bits, settings.FloatingPoint),
       [](TCustomControl* c) {
         // The reverse of BitsToIndex: position 2 stores 24 bits, 3 stores 32 bits as integer, and
         // 4 stores 32 bits with FloatingPoint set.
         static constexpr int32_t bits[] = {8, 16, 24};
         PatternRender::PatternRenderSettings.FloatingPoint = c->Value == 4;
         PatternRender::PatternRenderSettings.Bits = c->Value >= 0 && c->Value < 3 ? bits[c->Value] : 32;
       }},
      {"Channels", {"Mono", "Stereo"}, settings.Channels - 1,
       [](TCustomControl* c) { PatternRender::PatternRenderSettings.Channels = c->Value + 1; }},
      {"End", {"Cut at the last row", "Let it ring out", "Cut, tail folded onto the start"}, settings.EndMode,
       [](TCustomControl* c) { PatternRender::PatternRenderSettings.EndMode = c->Value; }},
  };
  TCustomMultiToggle* first = nullptr;
  // The four rows land on 4, 6, 8 and 10, inside the frame that covers rows 3 to 12. A fifth would
  // still fit at 12 only by sitting on the frame's last row.
  int32_t y = 4;
  for (TRow& row : rows) {
    AddText(list, RenderLabelX, y, row.Label, 3)->BackColor = 0;
    TCustomMultiToggle* toggle =
        AddMultiToggle(list, RenderToggleX, y, RenderToggleWidth, std::move(row.Captions), row.Value, row.OnChange);
    if (first == nullptr) first = toggle;
    y += 2;
  }
  AddText(list, 3, 13,
          PerChannel ? "One sample per channel, into the free places" : "Into the chosen sample, if it is empty", 0);
  CustomControls::CreateButton(list, 11, 15, 9, 2, "OK", RenderOptionsOK, 4);
  CustomControls::CreateButton(
      list, 22, 15, 11, 2, "Cancel",
      [](TCustomControl*) {
        // Cancel stops the rendering but does not restore the options: what was toggled is already
        // in PatternRenderSettings and shows again at the next opening.
        Dialog::DialogDestroy();
        ControlList = nullptr;
      },
      3);
  list->FocusedControl = first;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

void RenderToChosenSample() {
  // Without a ChosenSample routine the target is 0, which is outside 1..255 and so leads to a free
  // sample.
  const int32_t target = ChosenSample ? ChosenSample() : 0;
  if (Globals::Track && target >= 1 && target < 256) {
    const TEngineSample* sample = Globals::Track->Samples[size_t(target)].get();
    if (sample == nullptr || sample->IstLeer()) return RenderDoIt(target);
    // The answer arrives later in RenderOverwriteProc, which receives nothing but the answer, so
    // the target waits here.
    RenderSample = target;
    Dialog::CreateYesNoDialog("Sample " + EngineFunctions::Hex2Str(uint8_t(target)) +
                                  " is not empty. Overwrite it? No takes a free one.",
                              RenderOverwriteProc, false);
    return;
  }
  RenderIntoFreeSample();
}

// Only 1 overwrites the chosen sample; every other answer leaves it alone and goes to a free one.
void RenderOverwriteProc(int32_t Answer) {
  if (Answer == 1) return RenderDoIt(RenderSample);
  RenderIntoFreeSample();
}

void RenderDoIt(int32_t Sample) {
  if (RenderPattern < 0 || !Globals::Track) return;
  const std::string pattern = EngineFunctions::Hex2Str(uint8_t(RenderPattern));
  const PatternRender::TPatternRenderSettings& settings = PatternRender::PatternRenderSettings;
  if (RenderPerChannel) {
    int32_t rendered = 0;
    // The song's own channels: an IT song has 64, most of them never used.
    const int32_t channels = Globals::Track->UsedChannelCount();
    for (int32_t c = 0; c < channels; ++c) {
      // Looked up anew for each channel, since a successful render fills the slot found before.
      const int32_t slot = PatternRender::FindFreeSample();
      if (slot < 0) {
        RenderFlash("No free sample left, stopped after " + std::to_string(rendered) + " channels");
        break;
      }
      // A channel that yields nothing is neither named nor counted, and the loop goes on with the
      // next one.
      if (!PatternRender::RenderPatternToSample(RenderPatternOrder, RenderPattern, c, slot, settings)) continue;
      Globals::Track->Samples[size_t(slot)]->Name = "Pattern " + pattern + " channel " + EngineFunctions::Hex2Str(uint8_t(c));
      ++rendered;
    }
    if (rendered > 0) RenderFlash(std::to_string(rendered) + " channels rendered into samples");
  } else {
    if (Sample < 1) return;
    // Channel -1 stands for the pattern as a whole, where the loop above passes channel numbers
    // from 0. The name is set only after success, when the slot holds a sample.
    if (PatternRender::RenderPatternToSample(RenderPatternOrder, RenderPattern, -1, Sample, settings)) {
      Globals::Track->Samples[size_t(Sample)]->Name = "Pattern " + pattern;
      RenderFlash("Pattern rendered into sample " + EngineFunctions::Hex2Str(uint8_t(Sample)));
    } else {
      RenderFlash("Nothing came out of that pattern");
    }
  }
  Globals::DoRedraw = true;
}

}  // namespace DialogRenderPatternToSample
