/*
 * Lets the modular editor's user pick a channel, MIDI output device or plugin for an operator, or
 * set an amplifying gain. The openers are installed as hooks in ModularEditorHooks. Each list
 * opener resets the shared state, stores the editor, and fills the visible rows and TheNumbers in
 * step, so that a chosen row leads back to the number it stands for. The common list dialog closes
 * itself before it runs the action, which then calls the editor. Cancel closes without an action,
 * and the leftover state is cleared by the next opening.
 */
#include "Dialogs/DialogModularOperator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogExportShared.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/ControlMaker.h"
#include "KavoUtils/KavoUtils.h"

namespace DialogModularOperator {


namespace {

constexpr uint32_t ModularDialogFlashTime = 1000;
constexpr const char* ModularScanningNote = "The plugin folders are still being scanned";

// Needs at least one open dialog, as the index is DialogCount - 1; callers use it after a
// successful creation.
void CentreTopDialog() { Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]); }


// Runs the action on the editor that asked, for an index that names an entry.
void ModularDialogAction(int32_t Index, const std::function<void(int32_t Number)>& Action) {
  // TheNumbers turns the row into the number of the entry, since rows can skip entries or be
  // sorted. A row out of range runs no action but still asks for a redraw.
  if (Index >= 0 && size_t(Index) < TheNumbers.size() && TheEditor != nullptr) Action(TheNumbers[size_t(Index)]);
  Globals::DoRedraw = true;
}

// TheChannelType isn't reset here; the channel dialog sets it anew on each opening.
void ClearModularDialogState() {
  TheNumbers.clear();
  TheEditor = nullptr;
  TheMIDIOutDeviceOperator = nullptr;
  TheAmpiferOperator = nullptr;
}

}  // namespace

// Sets the hooks through which the modular editor reaches these dialogs.
void InitDialogModularOperator() {
  ClearModularDialogState();
  ModularEditorHooks::ShowChannelDialog = ShowDialogSelectModularChannel;
  ModularEditorHooks::ShowPluginDialog = ShowDialogSelectModularPlugin;
  ModularEditorHooks::ShowMIDIOutDeviceDialog = ShowDialogSelectModularMIDIOutDevice;
  ModularEditorHooks::ShowAmpiferGainDialog = ShowDialogModularAmpiferGain;
}

// Takes the hooks away again, so they no longer lead here once the dialogs are shut down.
void DoneDialogModularOperator() {
  ClearModularDialogState();
  ModularEditorHooks::ShowChannelDialog = nullptr;
  ModularEditorHooks::ShowPluginDialog = nullptr;
  ModularEditorHooks::ShowMIDIOutDeviceDialog = nullptr;
  ModularEditorHooks::ShowAmpiferGainDialog = nullptr;
}

namespace {

// The search field of a pick list, on row Y: typing on the list goes into it, and the list follows.
void AddListSearch(TCustomControlList* List, int32_t Y, TCustomListBox* ListBox, const std::vector<std::string>& Names) {
  CustomControls::MakerFor(List).Label(13, Y, 7, "Search");
  TCustomEdit* search = CustomControls::MakerFor(List).Edit(21, Y, 46);
  // Names is captured by value, because the field outlives the vector of the caller.
  search->OnChange = [ListBox, Names](TCustomControl* Sender) {
    const std::string pattern = CustomControls::SearchPattern(Sender->Text);
    // An emptied field keeps the present selection.
    if (pattern.empty()) return;
    for (size_t i = 0; i < Names.size() && i < ListBox->Items.size(); ++i)
      if (CustomControls::MatchesSearch(Names[i], pattern)) {
        // The first match in list order wins. The position in Names is used as the row, so both
        // must have the same order.
        ListBox->ItemIndex = int32_t(i);
        break;
      }
  };
  // Held by a shared pointer, so the typing state lasts from one key press to the next and is
  // shared by all copies of the handler.
  auto typing = std::make_shared<CustomControls::TTypeToSearch>();
  ListBox->OnKey = [search, typing](TCustomControl*, CPAL::PKeySym Key) {
    // Key releases and keys that come from MIDI are left to others and don't end the typing.
    if (!Key->Pressed || Key->IsMIDI) return false;
    // A character, Space among them (the names hold blanks: "LSP Compressor"), or Backspace to
    // take one back; Return and the moves stay the list's own, and end the typing, so that the
    // next character starts a new search.
    const bool plain = (Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) == 0;
    // Shift isn't among the excluded modifiers, so capitals can be typed; 127 is the delete
    // character, not text.
    if (plain && ((Key->Unicode >= 32 && Key->Unicode != 127) || Key->Sym == CPAL::ksBackspace))
      return typing->Offer(*search, Key);
    typing->Taken(Key);
    return false;
  };
}

}  // namespace

// Builds the pick list that the channel, device and plugin dialogs share. Action receives the
// chosen row, not a number. SearchNames is either empty, which leaves out the search field, or has
// one name per item in the same order.
void CreateModularListDialog(const std::string& Title, const std::vector<std::string>& Items, int32_t Selected,
                             int32_t MaxRows, std::function<void(int32_t Index)> Action,
                             const std::vector<std::string>& SearchNames) {
  const int32_t count = int32_t(Items.size());
  // Two rows go to the frame: 5 items give 7 rows, while 30 items with MaxRows 20 give 20, of
  // which 18 show entries.
  const int32_t rows = std::min(count + 2, MaxRows);
  // A search field stands between the title and the list, a free row above and below it.
  const int32_t top = SearchNames.empty() ? 17 : 20;
  // The height follows from the rows and the top of the list: 7 rows without a search field give 7
  // + 17 - 10 = 14.
  TCustomControlList* list = Dialog::CreateCustomDialog(10, 14, 60, rows + top - 10, Title);
  if (list == nullptr) return;
  CustomControls::MakerFor(list).Box(13, top, 54, rows, bsThickSunken);
  auto* listBox = CustomControls::PlaceControl(new TCustomListBox(list), 14, top + 1, 52, rows - 2);
  listBox->Items = Items;
  // The inner max keeps the upper bound at 0 for an empty list, since clamp needs bounds in order.
  listBox->ItemIndex = std::clamp(Selected, 0, std::max(count - 1, 0));
  // Closing the dialog frees the control whose routine runs: what the action needs is copied first.
  const auto activate = [listBox, Action] {
    const int32_t index = listBox->ItemIndex;
    const std::function<void(int32_t)> action = Action;
    Dialog::DialogDestroy();
    action(index);
  };
  // Enter on the list and the OK button take the same path.
  listBox->OnEnter = [activate](TCustomControl*) { activate(); };
  if (!SearchNames.empty()) AddListSearch(list, 18, listBox, SearchNames);
  CustomControls::CreateButton(list, 28, top + rows, 9, 2, "OK", [activate](TCustomControl*) { activate(); }, 4);
  CustomControls::CreateButton(list, 39, top + rows, 11, 2, "Cancel",
                               [](TCustomControl*) { Dialog::DialogDestroy(); }, 3);
  list->FocusedControl = listBox;
  CentreTopDialog();
}

// Lists the channels that play a voice, drum channels marked with a D, joined by commas. The
// channels store the voice plus one, so Voice 4 is looked up as 5.
std::string OPL3VoiceUsers(int32_t Voice) {
  const TEngineTrack* song = Globals::Track.get();
  std::string users;
  const auto add = [&users](const std::string& Entry) {
    if (!users.empty()) users += ",";
    users += Entry;
  };
  if (song != nullptr) {
    // The loop ends at the smaller of the channel count and the settings held, so neither is
    // overrun.
    for (size_t c = 0; c < song->ChannelSettings.size() && int32_t(c) < song->TrackChannelsCount; ++c)
      if (song->ChannelSettings[c].OPL3Voice == Voice + 1) add(EngineFunctions::Hex2C(uint8_t(c)));
    for (size_t c = 0; c < song->DrumChannelSettings.size() && int32_t(c) < song->DrumChannelsCount; ++c)
      if (song->DrumChannelSettings[c].OPL3Voice == Voice + 1) add("D" + EngineFunctions::Hex2C(uint8_t(c)));
  }
  return users.empty() ? "unused" : "Channel " + users;
}

// Offers only channels or voices that have no operator yet. ChannelType is 0 for track channels, 1
// for drum channels and 2 for FM voices.
void ShowDialogSelectModularChannel(TCustomModularEditor* Editor, int32_t ChannelType) {
  TEngineTrack* song = Globals::Track.get();
  if (Dialog::DialogCount > 0 || Editor == nullptr || song == nullptr || !song->ModularManager) return;
  ClearModularDialogState();
  TheEditor = Editor;
  TheChannelType = ChannelType;
  const TEngineModularManager& graph = *song->ModularManager;
  std::vector<std::string> items;
  // The starting value stays in force for FM voices; both channel types replace it with the number
  // the song has.
  int32_t candidates = 18;
  if (ChannelType == 1) candidates = std::min(song->DrumChannelsCount, int32_t(song->DrumChannelSettings.size()));
  else if (ChannelType == 0) candidates = std::min(song->TrackChannelsCount, int32_t(song->ChannelSettings.size()));
  for (int32_t j = 0; j < candidates; ++j) {
    std::string text;
    if (ChannelType == 2) {
      // Voices are looked up by number, while channels are looked up by their channel object.
      if (graph.HasOPL3VoiceOperator(j)) continue;
      text = OPL3VoiceUsers(j);
    } else {
      const TEngineChannel* channel = song->GetChannel(j, ChannelType);
      if (channel == nullptr || graph.FindChannelOperator(channel) != nullptr) continue;
      text = (ChannelType == 1 ? song->DrumChannelSettings : song->ChannelSettings)[size_t(j)].Name;
    }
    items.push_back(EngineFunctions::Hex2C(uint8_t(j)) + ". " + text);
    // Added only together with a row. If channels 0 and 2 of four have operators, the rows stand
    // for 1 and 3, and row 1 gives channel 3.
    TheNumbers.push_back(j);
  }
  static constexpr const char* titles[] = {"Select Channel", "Select Drum Channel", "Select FM Voice"};
  static constexpr const char* refusals[] = {"Every channel has an operator already",
                                             "Every drum channel has an operator already",
                                             "Every FM voice has an operator already"};
  // Keeps the index within the three titles and refusals.
  const size_t kind = size_t(std::clamp(ChannelType, 0, 2));
  // An empty list is never opened; a short message says why.
  if (items.empty()) {
    Globals::ShowFlash(refusals[kind], ModularDialogFlashTime);
    return;
  }
  CreateModularListDialog(titles[kind], items, 0, 20, [](int32_t Index) {
    // Captures nothing: the editor and the channel type are read from the shared state when the
    // action runs, so both must stay set until then.
    ModularDialogAction(Index, [](int32_t Number) { TheEditor->CreateChannelOperator(Number, TheChannelType); });
  });
}

// Serves two purposes: with an operator it changes that operator's device, and with null it
// creates a new operator for the chosen device.
void ShowDialogSelectModularMIDIOutDevice(TCustomModularEditor* Editor, TEngineModularMIDIOutDeviceOperator* Operator) {
  if (Dialog::DialogCount > 0 || Editor == nullptr) return;
  if (EngineMIDIOutput::CountOfMIDIOutputDevices == 0) {
    Globals::ShowFlash("No MIDI output devices", ModularDialogFlashTime);
    return;
  }
  ClearModularDialogState();
  TheEditor = Editor;
  TheMIDIOutDeviceOperator = Operator;
  std::vector<std::string> items;
  int32_t selected = 0;
  // The reported count is held to the size of the name table before it is used as an index.
  const size_t count = std::min(size_t(EngineMIDIOutput::CountOfMIDIOutputDevices),
                                EngineMIDIOutput::MIDIOutputDevices.size());
  for (size_t j = 0; j < count; ++j) {
    items.push_back(EngineFunctions::Hex2C(uint8_t(j)) + ". " + EngineMIDIOutput::MIDIOutputDevices[j]);
    TheNumbers.push_back(int32_t(j));
    // An existing operator's device is preselected; otherwise the first row is.
    if (Operator != nullptr && Operator->DeviceNumber == j) selected = int32_t(j);
  }
  CreateModularListDialog("Select MIDI Output Device", items, selected, 20, [](int32_t Index) {
    ModularDialogAction(Index, [](int32_t Number) {
      if (TheMIDIOutDeviceOperator != nullptr) TheEditor->SetMIDIOutDeviceOperatorDevice(TheMIDIOutDeviceOperator, Number);
      else TheEditor->CreateMIDIOutDeviceOperator(Number);
    });
  });
}

// The format is padded to four characters and followed by two blanks, so "QXP" and "VST3" both let
// the name start at the seventh character.
std::string ModularPluginCaption(const std::string& Format, const std::string& Caption) {
  std::string format = Format;
  if (format.size() < 4) format.resize(4, ' ');
  std::string caption = EngineFunctions::Trim(Caption);
  if (caption.empty()) caption = "(without a name)";
  return format + "  " + caption;
}

// Gives an empty text when there is no scanner or the index is outside its items.
std::string ModularExternalPluginCaption(int32_t Index) {
  if (!PluginScanner || Index < 0 || size_t(Index) >= PluginScanner->Items.size()) return "";
  const TPluginScanItem& item = PluginScanner->Items[size_t(Index)];
  // A format number outside 0 to 2 falls back to 0, which keeps the name lookup below within its
  // table.
  const int32_t format = item.Format >= 0 && item.Format <= 2 ? item.Format : 0;
  std::string caption = EngineFunctions::Trim(item.Name);
  const std::string vendor = EngineFunctions::Trim(item.Vendor);
  if (!vendor.empty()) caption += " (" + vendor + ")";
  return ModularPluginCaption(PluginScanFormatNames[format], caption);
}

// Merges the internal plugins with the scanned external ones into one sorted list of instruments
// or effects. Both kinds share the single number per row, and its sign tells them apart.
void ShowDialogSelectModularPlugin(TCustomModularEditor* Editor, bool Instrument) {
  if (Dialog::DialogCount > 0 || Editor == nullptr) return;
  ClearModularDialogState();
  TheEditor = Editor;
  struct TEntry {
    // Name is what sorting and searching use; Caption adds the format and vendor for display.
    std::string Name, Caption;
    // Internal plugins use their list index from 0 up, external ones -1 - index: scan item 0
    // becomes -1 and item 4 becomes -5.
    int32_t Number;
    int32_t Standard;  // 0 QXP, then the scan's formats VST2, VST3, CLAP
  };
  std::vector<TEntry> entries;
  if (InternalQXPList != nullptr)
    for (int32_t i = 0; i < InternalQXPList->Count(); ++i) {
      const auto* item = dynamic_cast<const TEngineQXPListItem*>(InternalQXPList->GetItem(i));
      // Entries of another class fail the cast and are skipped. One that is both instrument and
      // effect shows up in both dialogs.
      if (item == nullptr || !(Instrument ? item->IsInstrument : item->IsEffect)) continue;
      std::string caption = EngineFunctions::Trim(item->PluginName);
      const std::string vendor = EngineFunctions::Trim(item->VendorName);
      if (!vendor.empty()) caption += " (" + vendor + ")";
      entries.push_back({item->PluginName, ModularPluginCaption("QXP", caption), i, 0});
    }
  // The scanner's Kind value to look for: 2 for instruments, 1 for effects.
  const int32_t kind = Instrument ? 2 : 1;
  if (PluginScanner)
    for (int32_t j = 0; j < PluginScanner->Count && size_t(j) < PluginScanner->Items.size(); ++j)
      if (const TPluginScanItem& item = PluginScanner->Items[size_t(j)]; item.Kind == kind)
        entries.push_back({item.Name, ModularExternalPluginCaption(j), -1 - j, 1 + item.Format});
  // By name, whatever the letter case, as the program's other lists; one name's forms in the
  // order QXP, VST2, VST3, CLAP.
  const auto key = [](const TEntry& Entry) {
    return std::make_pair(KavoUtils::UpperCase(EngineFunctions::Trim(Entry.Name)), Entry.Standard);
  };
  // Being stable, the sort keeps entries with the same name and format in the order in which they
  // were collected.
  std::stable_sort(entries.begin(), entries.end(),
                   [&key](const TEntry& A, const TEntry& B) { return key(A) < key(B); });
  std::vector<std::string> items, names;
  // TheNumbers is filled only after the sort, in the same loop as the rows, so the three lists
  // stay aligned.
  for (TEntry& entry : entries) {
    items.push_back(std::move(entry.Caption));
    names.push_back(std::move(entry.Name));
    TheNumbers.push_back(entry.Number);
  }
  // The scan of a first start, or one asked for, adds what the folders hold once it is done.
  const bool scanning = PluginScanIsRunning();
  if (items.empty()) {
    Globals::ShowFlash(scanning     ? ModularScanningNote
                       : Instrument ? "No instrument to be had, scan the plugin directories on the second F12 page"
                                    : "No effect to be had, scan the plugin directories on the second F12 page",
                       ModularDialogFlashTime);
    return;
  }
  CreateModularListDialog(
      Instrument ? "Select Instrument" : "Select Effect", items, 0, 20,
      [](int32_t Index) {
        ModularDialogAction(Index, [](int32_t Number) {
          // Undoes the numbering of external plugins: -5 gives -1 + 5 = 4, the scan index.
          if (Number < 0) TheEditor->CreateExternalPluginOperator(-1 - Number);
          else TheEditor->CreateInternalPluginOperator(Number);
        });
      },
      names);
  // Under the title, above the search field.
  if (scanning && Dialog::DialogCount > 0) Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].DialogBox->Detail = {ModularScanningNote};
}

// Edits the gain of an existing operator with a slider. Moving it changes only the text; the
// operator gets the value on OK.
void ShowDialogModularAmpiferGain(TCustomModularEditor* Editor, TEngineModularAmpiferOperator* Operator) {
  if (Dialog::DialogCount > 0 || Editor == nullptr || Operator == nullptr) return;
  ClearModularDialogState();
  TheEditor = Editor;
  TheAmpiferOperator = Operator;
  TCustomControlList* list = Dialog::CreateCustomDialog(14, 18, 52, 13, "Ampifer Gain");
  if (list == nullptr) return;
  CustomControls::MakerFor(list).Box(17, 21, 40, 3, bsThickSunken);
  auto* bar = CustomControls::PlaceControl(new TCustomThumbbar(list), 18, 22, 38, 1);
  // The bar counts in thousandths, so its range covers gains from 0 to 10.
  bar->Min = 0;
  bar->Max = 10000;
  // Rounded to the nearest step and held to the range of the bar: a gain of 1.5 becomes 1500.
  bar->Value = std::clamp(int32_t(std::nearbyint(double(Operator->Gain) * 1000)), 0, 10000);
  auto* text = DialogExportShared::AddText(list, 17, 25, EngineFunctions::ConvToDBString(Operator->Gain) + " dB", 0);
  // AddText makes the text as wide as its first caption; the fixed width leaves room for longer
  // values while the bar moves.
  text->Width = 40;
  bar->OnChange = [text](TCustomControl* Sender) {
    text->Caption = EngineFunctions::ConvToDBString(float(Sender->Value) / 1000) + " dB";
    Globals::DoRedraw = true;
  };
  CustomControls::CreateButton(
      list, 28, 27, 9, 2, "OK",
      [bar](TCustomControl*) {
        // Taken before DialogDestroy, after which the bar can't be read. The editor and operator
        // come from the shared state, which closing by OK doesn't clear here.
        const float gain = float(bar->Value) / 1000;
        Dialog::DialogDestroy();
        if (TheEditor != nullptr) TheEditor->SetAmpiferOperatorGain(TheAmpiferOperator, gain);
        Globals::DoRedraw = true;
      },
      4);
  CustomControls::CreateButton(list, 39, 27, 11, 2, "Cancel", [](TCustomControl*) { Dialog::DialogDestroy(); }, 3);
  list->FocusedControl = bar;
  CentreTopDialog();
}

}  // namespace DialogModularOperator
