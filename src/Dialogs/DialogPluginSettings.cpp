#include "Dialogs/DialogPluginSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogPluginSettings {

namespace {

constexpr int32_t FirstEffectCode = 360, LastEffectCode = 1295, NoEffectCode = 359;

int32_t SettingsRnd(double X) { return int32_t(std::nearbyint(X)); }

// The left column: label at 7, box at 20, control at 21; the right column: label at 39, box at 51,
// control at 52.
TCustomThumbbar* LeftBar(const CustomControls::TControlMaker& M, const std::string& Label, int32_t Row, int32_t Min,
                         int32_t Max, int32_t Value) {
  M.Label(7, Row, 0, Label);
  M.Box(20, Row - 1, 24, 3, bsThickSunken);
  return M.Number(21, Row, 22, Min, Max, std::clamp(Value, Min, Max));
}
TCustomToggle* LeftToggle(const CustomControls::TControlMaker& M, const std::string& Label, int32_t Row, bool On) {
  M.Label(7, Row, 0, Label);
  M.Box(20, Row - 1, 24, 3, bsThickSunken);
  return M.Toggle(21, Row, 22, On);
}
TCustomToggle* SideToggle(const CustomControls::TControlMaker& M, const std::string& Label, int32_t Row) {
  M.Label(39, Row, 0, Label);
  M.Box(51, Row - 1, 18, 3, bsThickSunken);
  return M.Toggle(52, Row, 16);
}

// The share of the plug-in's output in what the slot gives out. The slot mixes in its input (the
// share DryAmount) only for an internal plug-in and only with the mix active; an external
// plug-in's output, and one with the mix off, is all wet whatever the slider says.
std::string WetText(const TEnginePlugin& Slot) {
  const bool mixes = Slot.Kind == eptQXP && Slot.DryOn;
  const double dry = mixes ? std::clamp(double(Slot.DryAmount), 0.0, 1.0) : 0.0;
  return std::to_string(SettingsRnd((1.0 - dry) * 100)) + "% wet";
}

TEngineTrack* Song() { return Globals::Track.get(); }

void ClearSettingsControls() {
  NumberThumbBar = WetDryThumbBar = EffectThumbBar = nullptr;
  ShowNumberToggle = WetDryActiveToggle = AutomationToggle = SmoothToggle = nullptr;
  WetDryValueText = EffectNameText = nullptr;
  ParameterListBox = nullptr;
}

// An instrument's MIDI channel from here on names a plug-in: the number is the channel less this.
constexpr int32_t MIDIChannelFirstPlugin = 129;

// Moves the song's references from plug-in number From to To: controller automations,
// instruments (their plug-in and a MIDI channel that names one), the channels' plug-in bytes and
// the "Select plugin" commands in the patterns, which set that byte while playing. A channel's
// plug-in byte of 0 is also its default, so only a command names plug-in 0 for certain.
// The "Select plugin" commands among Count cells.
void RemapSelectPlugin(TEnginePatternNote* Cells, int32_t Count, int32_t From, int32_t To) {
  if (Cells == nullptr) return;
  for (int32_t i = 0; i < Count; ++i)
    if (Cells[i].Effect == eeSelectPlugin && Cells[i].EffectParameter == From) Cells[i].EffectParameter = uint16_t(To);
}

// True when an instrument reaches plug-in Number through its MIDI channel.
bool InstrumentChannelNames(const TEngineTrack& S, int32_t Number) {
  for (const auto& instrument : S.Instruments)
    if (instrument && instrument->MIDIChannel == MIDIChannelFirstPlugin + Number) return true;
  return false;
}

void RemapPluginNumber(TEngineTrack& S, int32_t From, int32_t To) {
  if (S.MIDIControllerAutomations)
    for (int32_t i = 0; i < S.MIDIControllerAutomations->Count(); ++i)
      if (TEngineMIDIControllerAutomation* a = S.MIDIControllerAutomations->GetItem(i); a && a->PluginNumber == From)
        a->PluginNumber = To;
  // ChangeSetting refuses a number the channel byte cannot name while a channel names From.
  const bool channelNamesTo = MIDIChannelFirstPlugin + To <= UINT8_MAX;
  for (auto& instrument : S.Instruments) {
    if (!instrument) continue;
    if (instrument->Plugin == From) instrument->Plugin = To;
    if (channelNamesTo && instrument->MIDIChannel == MIDIChannelFirstPlugin + From)
      instrument->MIDIChannel = uint8_t(MIDIChannelFirstPlugin + To);
  }
  for (auto* settings : {&S.ChannelSettings, &S.DrumChannelSettings})
    for (TEngineChannelSettings& c : *settings)
      if (From > 0 && c.PluginNumber == From) c.PluginNumber = uint8_t(To);
  for (const auto& pattern : S.Patterns)
    if (pattern) RemapSelectPlugin(pattern->Cells(), pattern->CellCount, From, To);
  // The pattern editor's undo and redo copies too: an undo must not bring the old number back.
  if (TCustomPatternEditor* editor = CurrentCustomPatternEditor; editor != nullptr && editor->Track == &S)
    for (TCustomPatternEditorUndoList* list : {&editor->UndoList, &editor->RedoList})
      for (TCustomPatternEditorUndoItem& item : *list)
        if (item.PatternCopy) RemapSelectPlugin(item.PatternCopy->Cells(), item.PatternCopy->CellCount, From, To);
}

bool NumberTaken(const TEngineModularManager& Graph, int32_t Number) {
  const TEngineModularPluginOperator* holder = Graph.FindPluginOperator(Number);
  return holder != nullptr && holder != TheOperator;
}

// The parameter's effect entry, made with no code when there is none (which sets Changed).
TEnginePluginEffect* NeedEffect(TEnginePlugin* Plugin, int32_t Parameter, int32_t& Code, bool& Changed) {
  if (TEnginePluginEffect* effect = FindEffect(Plugin, Parameter, &Code)) return effect;
  TEnginePluginEffect* effect = Song()->PluginEffects->Add(0);
  effect->Plugin = Plugin;
  effect->Operator = TheOperator;
  effect->ParameterIndex = Parameter;
  Code = 0;
  Changed = true;
  return effect;
}

// An entry without a code and without smoothing says nothing and goes.
void DropEmptyEffect(TEnginePluginEffect* Effect, int32_t Code) {
  if (Code < FirstEffectCode && !Effect->Slide) Song()->PluginEffects->RemoveClass(Code, Effect);
}

bool AutomationHoldsNodes(const TEnginePluginAutomation& A) {
  return std::any_of(A.Envelopes.begin(), A.Envelopes.end(), [](const TEngineAutomationEnvelope& E) { return E.Count > 0; });
}

void RemoveAutomation(TEnginePluginAutomation* Automation) {
  Globals::ChangeSong([Automation](TEngineTrack& song) {
    if (!song.PluginAutomations) return false;
    for (int32_t i = 0; i < song.PluginAutomations->Count(); ++i)
      if (song.PluginAutomations->GetItem(i) == Automation) {
        song.PluginAutomations->DeleteClass(i);
        song.DataChangeUpdate();
        return true;
      }
    return false;
  });
}

// Applies a control's value to the song (under the audio lock); Changed says whether the song
// changed, also when the song refuses part of the change with an exception.
void ChangeSetting(TCustomControl* Control, TEngineTrack& song, bool& Changed) {
  TEnginePlugin* plugin = ThePlugin();
  const int32_t parameter = ParameterListBox != nullptr ? ParameterListBox->ItemIndex : 0;
  if (Control == NumberThumbBar) {
    const int32_t number = Control->Value, old = TheOperator->PluginNumber;
    if (number == old) return;
    if (NumberTaken(*song.ModularManager, number)) {
      Control->Value = old;
      Globals::ShowFlash("Another plugin has this number already", 1000);
      return;
    }
    if (MIDIChannelFirstPlugin + number > UINT8_MAX && InstrumentChannelNames(song, old)) {
      Control->Value = old;
      Globals::ShowFlash("Instruments play this plugin by MIDI channel, which names numbers up to " +
                             std::to_string(UINT8_MAX - MIDIChannelFirstPlugin),
                         2000);
      return;
    }
    TheOperator->PluginNumber = number;
    plugin->PluginNumber = number;
    RemapPluginNumber(song, old, number);
    Changed = true;
    song.DataChangeUpdate();
  } else if (Control == ShowNumberToggle) {
    if (TheOperator->ShowNumber == Control->Checked) return;
    TheOperator->ShowNumber = Control->Checked;
    Changed = true;
  } else if (Control == WetDryThumbBar) {
    plugin->DryAmount = 1.0f - float(Control->Value) / 1000;
    WetDryValueText->Caption = WetText(*plugin);
    plugin->StoreConfig();
    Changed = true;
  } else if (Control == WetDryActiveToggle) {
    if (plugin->DryOn == Control->Checked) return;
    plugin->DryOn = Control->Checked;
    WetDryValueText->Caption = WetText(*plugin);
    plugin->StoreConfig();
    Changed = true;
  } else if (Control == ParameterListBox) {
    PluginSettingsShowParameter();
  } else if (Control == AutomationToggle) {
    TEnginePluginAutomation* automation = FindAutomation(plugin, parameter);
    if (Control->Checked && automation == nullptr) {
      TEnginePluginAutomation* a = song.PluginAutomations->NewClass();
      a->Plugin = plugin;
      a->Operator = TheOperator;
      a->Parameter = parameter;
      Changed = true;
      song.DataChangeUpdate();
    } else if (!Control->Checked && automation != nullptr) {
      if (!AutomationHoldsNodes(*automation)) {
        song.PluginAutomations->RemoveClass(automation);
        Changed = true;
        song.DataChangeUpdate();
        return;
      }
      // Its envelopes would go with it: asked twice, and the toggle stays on until then.
      Control->Checked = true;
      DialogRequests::CreateYesNoDialog(
          "This automation holds envelopes. Delete it?",
          [automation](int32_t Yes) {
            if (Yes != 1) return;
            DialogRequests::CreateYesNoDialog(
                "Do you REALLY want to delete the automation with its envelopes?",
                [automation](int32_t Really) {
                  if (Really != 1) return;
                  RemoveAutomation(automation);
                  if (AutomationToggle != nullptr) AutomationToggle->Checked = false;
                },
                true);
          },
          false);
    }
  } else if (Control == EffectThumbBar) {
    const int32_t code = Control->Value < FirstEffectCode ? 0 : Control->Value;
    int32_t current = 0;
    TEnginePluginEffect* effect = NeedEffect(plugin, parameter, current, Changed);
    if (current != code) {
      // An entry lives in the list of its code: a new code moves it.
      TEnginePluginEffect moved = *effect;
      song.PluginEffects->RemoveClass(current, effect);
      effect = song.PluginEffects->Add(code);
      *effect = moved;
      current = code;
      Changed = true;
    }
    EffectNameText->Caption = PluginEffectName(Control->Value);
    DropEmptyEffect(effect, current);
    song.DataChangeUpdate();
  } else if (Control == SmoothToggle) {
    int32_t code = 0;
    TEnginePluginEffect* effect = NeedEffect(plugin, parameter, code, Changed);
    if (effect->Slide != Control->Checked) {
      effect->Slide = Control->Checked;
      Changed = true;
    }
    DropEmptyEffect(effect, code);
    song.DataChangeUpdate();
  }
}

}  // namespace

void InitDialogPluginSettings() {
  TheOperator = nullptr;
  ClearSettingsControls();
  ModularEditorHooks::ShowPluginSettings = ShowDialogPluginSettings;
}

void DoneDialogPluginSettings() {
  TheOperator = nullptr;
  ClearSettingsControls();
  ModularEditorHooks::ShowPluginSettings = nullptr;
}

std::string PluginEffectName(int32_t Code) {
  if (Code < FirstEffectCode) return "none";
  return EngineFunctions::Ext36(Code / 36 % 36) + EngineFunctions::Ext36(Code % 36);
}

TEnginePlugin* ThePlugin() {
  if (TheOperator == nullptr || !TheOperator->Plugin || !TheOperator->Plugin->Active) return nullptr;
  return TheOperator->Plugin.get();
}

TEnginePluginAutomation* FindAutomation(const TEnginePlugin* Plugin, int32_t Parameter) {
  const TEngineTrack* song = Song();
  if (song == nullptr || !song->PluginAutomations) return nullptr;
  for (int32_t i = 0; i < song->PluginAutomations->Count(); ++i)
    if (TEnginePluginAutomation* a = song->PluginAutomations->GetItem(i); a && a->Plugin == Plugin && a->Parameter == Parameter)
      return a;
  return nullptr;
}

TEnginePluginEffect* FindEffect(const TEnginePlugin* Plugin, int32_t Parameter, int32_t* Code) {
  const TEngineTrack* song = Song();
  if (song == nullptr || !song->PluginEffects) return nullptr;
  for (int32_t code = 0; code < PluginEffectCodes; ++code)
    for (int32_t i = 0; i < song->PluginEffects->Count(code); ++i)
      if (TEnginePluginEffect* e = song->PluginEffects->GetItem(code, i);
          e && e->Plugin == Plugin && e->ParameterIndex == Parameter) {
        if (Code != nullptr) *Code = code;
        return e;
      }
  return nullptr;
}

void PluginSettingsShowParameter() {
  TEnginePlugin* plugin = ThePlugin();
  if (plugin == nullptr || ParameterListBox == nullptr) return;
  const int32_t p = ParameterListBox->ItemIndex;
  AutomationToggle->Checked = FindAutomation(plugin, p) != nullptr;
  int32_t code = 0;
  const TEnginePluginEffect* effect = FindEffect(plugin, p, &code);
  EffectThumbBar->Value = effect != nullptr && code >= FirstEffectCode ? code : NoEffectCode;
  EffectNameText->Caption = PluginEffectName(EffectThumbBar->Value);
  SmoothToggle->Checked = effect != nullptr && effect->Slide;
}

void PluginSettingsProc(TCustomControl* Control) {
  if (ThePlugin() == nullptr || Song() == nullptr) return;
  Globals::ChangeSong([Control](TEngineTrack& song) {
    bool changed = false;
    try {
      ChangeSetting(Control, song, changed);
    } catch (const std::exception&) {
      // A change the song refuses is dropped.
    }
    return changed;
  });
  Globals::DoRedraw = true;
}

void ShowDialogPluginSettings(TEngineModularPluginOperator* Operator) {
  if (Dialog::DialogCount > 0 || Operator == nullptr) return;
  TheOperator = Operator;
  TEnginePlugin* plugin = ThePlugin();
  if (plugin == nullptr) {
    TheOperator = nullptr;
    return;
  }
  TCustomControlList* list = Dialog::CreateCustomDialog(4, 4, 72, 36, "Plugin Settings");
  if (list == nullptr) return;
  const CustomControls::TControlMaker make = CustomControls::MakerFor(list, PluginSettingsProc);
  make.Label(7, 8, 0, "Plugin", 3);
  NumberThumbBar = LeftBar(make, "Number", 10, 0, 255, Operator->PluginNumber);
  ShowNumberToggle = LeftToggle(make, "Show number", 13, Operator->ShowNumber);
  make.Label(7, 16, 0, std::string("Wet") + char(26) + " Dry", 3);
  WetDryThumbBar = LeftBar(make, "Mix", 18, 0, 1000, SettingsRnd((1.0 - plugin->DryAmount) * 1000));
  WetDryValueText = make.Label(49, 18, 12, WetText(*plugin), 0);
  WetDryActiveToggle = LeftToggle(make, "Active", 21, plugin->DryOn);
  make.Label(7, 24, 0, "Parameters", 3);
  make.Box(7, 25, 30, 11, bsThickSunken);
  ParameterListBox = make.ListBox(8, 26, 28, 9);
  for (int32_t p = 0; p < plugin->ParameterCount; ++p)
    ParameterListBox->Items.push_back(
        EngineFunctions::Hex2C(uint8_t(p)) + ". " +
        (size_t(p) < plugin->Parameters.size() ? EngineFunctions::Trim(plugin->Parameters[size_t(p)].Name) : ""));
  ParameterListBox->ItemIndex = 0;
  AutomationToggle = SideToggle(make, "Automation", 26);
  make.Label(39, 29, 0, "Effect", 0);
  make.Box(51, 28, 18, 3, bsThickSunken);
  EffectThumbBar = make.Number(52, 29, 16, NoEffectCode, LastEffectCode, NoEffectCode);
  EffectThumbBar->HideValue = true;
  EffectNameText = make.Label(70, 29, 5, "none", 0);
  SmoothToggle = SideToggle(make, "Smooth", 32);
  CustomControls::CreateButton(
      list, 35, 36, 9, 2, "OK",
      [](TCustomControl*) {
        Dialog::DialogDestroy();
        ClearSettingsControls();
        Globals::DoRedraw = true;
      },
      4);
  PluginSettingsShowParameter();
  list->FocusedControl = ParameterListBox;
  Dialog::TDialog& dialog = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
  Dialog::CenteriseDialog(dialog);
  // Then down by up to four rows where the screen has them.
  const int32_t rows = Globals::MainScreen.Height / GlobalData::FontHeight;
  for (int32_t k = 4; k >= 1; --k)
    if (dialog.Y + dialog.Height + k <= rows) {
      dialog.Y += k;
      for (TCustomControl* c : list->Items)
        if (c != nullptr) c->Y += k;
      break;
    }
}

}  // namespace DialogPluginSettings
