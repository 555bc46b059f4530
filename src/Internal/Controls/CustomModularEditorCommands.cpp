// The modular graph editor's commands: creating, changing, switching, opening and deleting
// operators. Every change of the graph holds the audio lock and the MIDI output thread's lock.

#include <exception>

#include "Internal/Controls/CustomModularEditor.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace {

// Runs the editor's commands on new operators and on the selected one, and reports by a short
// message when most of them cannot go ahead. The create commands check their input, build an
// operator and pass it to AddNewOperator, which places it, puts it in the graph and selects it.
// Changes to the graph run inside Locked, which drops exceptions, so a result needed afterwards is
// carried out in a local flag. Commands on the selection call Bind first, which turns a reference
// to a freed operator into null. Dialogs and plug-in pages are reached through hooks that may be
// unset.
constexpr uint32_t ModularFlashTime = 1000;

void ModularFlash(const std::string& Text) { Globals::ShowFlash(Text, ModularFlashTime); }

// Callers cast to TEngineModularPluginOperator on the strength of this test, so a kind listed here
// must derive from that class.
bool ModularIsPluginKind(TEngineModularKind Kind) {
  return Kind == emkEffect || Kind == emkInstrument || Kind == emkInternalEffect || Kind == emkInternalInstrument;
}

}  // namespace

void TCustomModularEditor::NewOperatorPosition(float& NewX, float& NewY) const {
  if (MenuFromMouse) {
    NewX = PointerGraphX;
    NewY = PointerGraphY;
  } else {
    // The graph point at the middle of the view: with PanX 40, X is -40, and TransXTo adds the pan
    // back to zero and leaves just CentreX.
    NewX = -PanX;
    NewY = -PanY;
  }
}

// Takes over Op in every case: it ends up either in the graph or deleted, and the caller must not
// delete it.
void TCustomModularEditor::AddNewOperator(TEngineModularOperator* Op) {
  TEngineModularManager* graph = Graph();
  if (graph == nullptr) {
    delete Op;
    return;
  }
  NewOperatorPosition(Op->X, Op->Y);
  // Gives the operator a hit box before its first drawing, which then measures it anew from its
  // texts.
  Op->BoxLeft = Op->X;
  Op->BoxTop = Op->Y;
  Op->BoxRight = Op->X + Op->Width;
  Op->BoxBottom = Op->Y + Op->Height;
  bool added = false;
  Locked([&] {
    graph->Add(Op);
    // Set directly after Add. If a later step throws, the graph already holds the operator and it
    // must not be deleted below.
    added = true;
    SelectedOperator = Op;
    Track->DataChangeUpdate();
    Track->Modified = true;
    // Only now that the operator is in the graph and has its device number is the device reset,
    // still under the locks.
    if (Op->Kind() == emkMIDIOutDevice) Op->Reset();
  });
  // Reached with false when Add itself threw and Locked dropped the exception; the operator then
  // still belongs to this method.
  if (!added) delete Op;
  PluginUpdate();
  Globals::DoRedraw = true;
}

void TCustomModularEditor::CreateChannelOperator(int32_t Number, int32_t Kind) {
  TEngineModularManager* graph = Graph();
  if (graph == nullptr) return;
  TEngineChannel* channel = nullptr;
  if (Kind == 2) {
    // FM voices are numbered 0 to 17; anything else is ignored without a message.
    if (Number < 0 || Number > 17) return;
    if (graph->HasOPL3VoiceOperator(Number)) {
      ModularFlash("This FM voice has an operator already");
      return;
    }
  } else {
    // Real and drum channels are looked up by number and kind. For an FM voice the pointer stays
    // null and ChannelNumber alone identifies it.
    channel = Track->GetChannel(Number, Kind);
    if (channel == nullptr) return;
    if (graph->FindChannelOperator(channel) != nullptr) {
      ModularFlash("This channel has an operator already");
      return;
    }
  }
  // Allocated only after all checks, so the early returns have nothing to free.
  auto* op = new TEngineModularChannelOperator(Track);
  op->Channel = channel;
  op->ChannelNumber = Number;
  op->ChannelType = Kind;
  AddNewOperator(op);
}

void TCustomModularEditor::CreateMIDIOutDeviceOperator(int32_t Device) {
  if (Graph() == nullptr) return;
  auto* op = new TEngineModularMIDIOutDeviceOperator(Track);
  // The number is only stored here; AddNewOperator calls Reset once the operator is in the graph.
  op->DeviceNumber = uint32_t(Device);
  AddNewOperator(op);
}

void TCustomModularEditor::SetMIDIOutDeviceOperatorDevice(TEngineModularMIDIOutDeviceOperator* Operator,
                                                          int32_t Device) {
  if (Operator == nullptr || Track == nullptr) return;
  Locked([&] {
    // The number is written before Reset, the same order a new operator goes through.
    Operator->DeviceNumber = uint32_t(Device);
    Operator->Reset();
    Track->DataChangeUpdate();
    Track->Modified = true;
  });
  PluginUpdate();
  Globals::DoRedraw = true;
}

void TCustomModularEditor::CreateInternalPluginOperator(int32_t Index) {
  if (Graph() == nullptr || InternalQXPList == nullptr) return;
  auto* item = dynamic_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(Index));
  // Covers both a missing entry and one of another type, as dynamic_cast gives null for each.
  if (item == nullptr) return;
  TEngineModularPluginOperator* op = item->IsInstrument
                                         ? static_cast<TEngineModularPluginOperator*>(
                                               new TEngineModularInternalInstrumentOperator(Track))
                                         : new TEngineModularInternalEffectOperator(Track);
  // Started without the locks, since the operator is not in the graph yet. If it does not become
  // active it is still owned here and is deleted.
  op->Plugin->InitInternal(item->CreateInstance);
  if (!op->Plugin->Active) {
    delete op;
    ModularFlash("This plugin could not be started");
    return;
  }
  AddNewOperator(op);
}

void TCustomModularEditor::CreateExternalPluginOperator(int32_t Index) {
  // Index has to lie below both Count and the real size of Items, so a count larger than the list
  // cannot lead past its end.
  if (Graph() == nullptr || !PluginScanner || Index < 0 || Index >= PluginScanner->Count ||
      size_t(Index) >= PluginScanner->Items.size())
    return;
  const TPluginScanItem& item = PluginScanner->Items[size_t(Index)];
  // Kind 2 makes an instrument operator, any other kind an effect.
  TEngineModularPluginOperator* op =
      item.Kind == 2 ? static_cast<TEngineModularPluginOperator*>(new TEngineModularInstrumentOperator(Track))
                     : new TEngineModularEffectOperator(Track);
  op->Plugin->InitByIdent(item.Path, item.Ident);
  op->RememberPluginIdentity();
  if (!op->Plugin->Active) {
    delete op;
    ModularFlash("This plugin could not be started");
    return;
  }
  AddNewOperator(op);
}

void TCustomModularEditor::CreateAmpiferOperator() {
  if (Graph() == nullptr) return;
  AddNewOperator(new TEngineModularAmpiferOperator(Track));
}

void TCustomModularEditor::SetAmpiferOperatorGain(TEngineModularAmpiferOperator* Operator, float Gain) {
  if (Operator == nullptr) return;
  // An unchanged gain takes no lock and does not mark the song as modified; the message appears
  // all the same.
  if (Operator->Gain != Gain && Track != nullptr)
    Locked([&] {
      Operator->Gain = Gain;
      Track->Modified = true;
    });
  ModularFlash("Ampifer gain: " + EngineFunctions::ConvToDBString(Gain) + " dB");
  Globals::DoRedraw = true;
}

void TCustomModularEditor::SetSelectedOperatorActiveMode(int32_t Mode) {
  Bind(Track);
  if (SelectedOperator == nullptr) {
    ModularFlash("No operator chosen");
    return;
  }
  // "On" for a plug-in the song keeps off since it crashed the program opens it again.
  auto* plugin = AsPlugin(SelectedOperator);
  // Worked out before the change, because switching the plug-in on may alter HeldOff.
  const bool keptOff = Mode == 1 && plugin != nullptr && plugin->Plugin && plugin->Plugin->HeldOff;
  bool switchedOn = false;
  Locked([&] {
    SelectedOperator->ActiveMode = Mode;
    // Graph() cannot be null here: Bind empties the selection when there is no graph. If the call
    // throws, switchedOn stays false and the failure message is shown.
    if (keptOff) switchedOn = Graph()->SwitchOnKeptPlugin(*plugin);
    Track->Modified = true;
  });
  if (keptOff) {
    ModularFlash(switchedOn ? "Plugin " + plugin->PluginDisplayName() + " is on again"
                            : "Plugin " + plugin->PluginDisplayName() + " could not be opened: " +
                                  (plugin->Plugin->OpenFailure.empty() ? std::string("not in the plugin folders")
                                                                       : plugin->Plugin->OpenFailure));
    PluginUpdate();
  } else {
    ModularFlash(Mode == 0 ? "Operator is off" : (Mode == 2 ? "Operator is muted" : "Operator is on"));
  }
  Globals::DoRedraw = true;
}

void TCustomModularEditor::ShowActiveModeMenu() {
  Bind(Track);
  if (SelectedOperator == nullptr) {
    ModularFlash("No operator chosen");
    return;
  }
  // Set before the menu opens, because the menu's procedure receives only an index and needs this
  // to find the editor.
  CurrentModularEditor = this;
  // Uses the mode as shown, so the menu starts on Off for a plug-in held off. Modes other than 0
  // and 2 select On.
  const int32_t mode = ShownActiveMode(*SelectedOperator);
  ActiveModeMenu.Selected = mode == 0 ? 0 : (mode == 2 ? 2 : 1);
  CustomPopupMenu::ShowPopupMenuCentred(ActiveModeMenu);
  ActiveModeMenu.Selected = mode == 0 ? 0 : (mode == 2 ? 2 : 1);
}

void TCustomModularEditor::EditSelectedOperator() {
  Bind(Track);
  TEngineModularOperator* op = SelectedOperator;
  if (op == nullptr) {
    ModularFlash("No operator chosen");
    return;
  }
  switch (op->Kind()) {
    case emkMIDIOutDevice:
      // An unset hook makes the command do nothing, without a message.
      if (ModularEditorHooks::ShowMIDIOutDeviceDialog)
        ModularEditorHooks::ShowMIDIOutDeviceDialog(this, static_cast<TEngineModularMIDIOutDeviceOperator*>(op));
      return;
    case emkAmplifier:
      if (ModularEditorHooks::ShowAmpiferGainDialog)
        ModularEditorHooks::ShowAmpiferGainDialog(this, static_cast<TEngineModularAmpiferOperator*>(op));
      return;
    case emkChannel:
      ModularFlash(static_cast<TEngineModularChannelOperator*>(op)->ChannelType == 2
                       ? "An FM voice is set up on the instrument, F4"
                       : "Channel settings are on F11");
      return;
    default: break;
  }
  // The four plug-in kinds leave the switch by its default and are handled together here.
  if (ModularIsPluginKind(op->Kind())) {
    if (ModularEditorHooks::EnterPluginEditor)
      ModularEditorHooks::EnterPluginEditor(static_cast<TEngineModularPluginOperator*>(op)->Plugin.get());
    return;
  }
  ModularFlash("Nothing to edit here");
}

void TCustomModularEditor::OpenSelectedOperator() {
  Bind(Track);
  TEngineModularOperator* op = SelectedOperator;
  if (op == nullptr) {
    ModularFlash("No operator chosen");
    return;
  }
  if (!ModularIsPluginKind(op->Kind())) {
    // Operators without a plug-in have no window, so opening them means editing them.
    EditSelectedOperator();
    return;
  }
  TEnginePlugin* plugin = static_cast<TEngineModularPluginOperator*>(op)->Plugin.get();
  if (plugin == nullptr || !plugin->Active) {
    ModularFlash("This operator carries no plugin");
    return;
  }
  if (!plugin->HasExternalEditor()) {
    ModularFlash("This plugin brings no window of its own, enter shows its parameters");
    // Without a window of its own the plug-in's parameter page is opened instead.
    if (ModularEditorHooks::EnterPluginEditor) ModularEditorHooks::EnterPluginEditor(plugin);
    return;
  }
  if (plugin->OpenExternalEditor()) Globals::DoRedraw = true;
  else ModularFlash("The window of this plugin could not be opened");
}

void TCustomModularEditor::ShowSelectedOperatorPluginSettings() {
  Bind(Track);
  TEngineModularOperator* op = SelectedOperator;
  if (op == nullptr || !ModularIsPluginKind(op->Kind())) {
    ModularFlash("No plugin chosen");
    return;
  }
  auto* pluginOp = static_cast<TEngineModularPluginOperator*>(op);
  // The operator can exist while its plug-in is missing or not running; the settings dialog is
  // opened only for an active one.
  if (!pluginOp->Plugin || !pluginOp->Plugin->Active) {
    ModularFlash("This operator carries no plugin");
    return;
  }
  if (ModularEditorHooks::ShowPluginSettings) ModularEditorHooks::ShowPluginSettings(pluginOp);
}

void TCustomModularEditor::DeleteOperator() {
  Bind(Track);
  TEngineModularManager* graph = Graph();
  TEngineModularOperator* op = SelectedOperator;
  // Final Out and Master are fixed parts of the graph and are refused silently.
  if (op == nullptr || graph == nullptr || op == graph->FinalOut || op == graph->Master) return;
  Locked([&] {
    // The editor's other references are cleared before the operator leaves the graph, so none
    // points to a freed one. With the click time at 0 as well, no double click is carried over. A
    // connection that waited on this source is ended by the next Bind.
    if (op == LastClickedOperator) {
      LastClickedOperator = nullptr;
      LastClickTime = 0;
    }
    if (op == DragOperator) DragOperator = nullptr;
    if (op == ConnectSource) ConnectSource = nullptr;
    // After this op may be freed and must not be followed any more.
    graph->RemoveClass(op);
    Track->DataChangeUpdate();
    // The graph is saved with the song.
    Track->Modified = true;
    PluginUpdate();
  });
  SelectedOperator = nullptr;
  Globals::DoRedraw = true;
}
