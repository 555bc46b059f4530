/*
 * Lets the user list, add, delete and edit the song's MIDI controller automations. The controls
 * hold no song data of their own: the list's ItemIndex picks an automation through
 * CurrentAutomation, ReinitPageMIDIControllerAutomationsFields copies its values into the
 * controls, and PageMIDIControllerAutomationsProc writes a changed control back through
 * AutomationEdit. A name can also be typed straight into the selected list row, where
 * NameCursorPosition is shared by the key handler and the row drawing. Init must run before the
 * page is refilled, and Done clears the control pointers that other functions test for null.
 */
#include "Pages/PageMIDIControllerAutomations.h"

#include <algorithm>
#include <utility>

#include "Internal/Toolkit/ControlMaker.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageMIDIScreen.h"

namespace PageMIDIControllerAutomations {

namespace {

// The General MIDI controller names.
constexpr std::pair<int32_t, const char*> AutomationControllerNames[] = {
    {0, "Bank Select"},        {1, "Modulation"},          {2, "Breath"},
    {4, "Foot"},               {5, "Portamento Time"},     {6, "Data Entry"},
    {7, "Volume"},             {8, "Balance"},             {10, "Pan"},
    {11, "Expression"},        {12, "Effect Control 1"},   {13, "Effect Control 2"},
    {64, "Sustain Pedal"},     {65, "Portamento"},         {66, "Sostenuto"},
    {67, "Soft Pedal"},        {68, "Legato"},             {69, "Hold 2"},
    {70, "Sound Variation"},   {71, "Resonance"},          {72, "Release Time"},
    {73, "Attack Time"},       {74, "Brightness"},         {75, "Decay Time"},
    {76, "Vibrato Rate"},      {77, "Vibrato Depth"},      {78, "Vibrato Delay"},
    {84, "Portamento Control"}, {91, "Reverb"},            {92, "Tremolo"},
    {93, "Chorus"},            {94, "Detune"},             {95, "Phaser"},
    {96, "Data Increment"},    {97, "Data Decrement"},     {98, "NRPN LSB"},
    {99, "NRPN MSB"},          {100, "RPN LSB"},           {101, "RPN MSB"},
    {120, "All Sound Off"},    {121, "Reset All Controllers"}, {122, "Local Control"},
    {123, "All Notes Off"},    {124, "Omni Off"},          {125, "Omni On"},
    {126, "Mono Mode"},        {127, "Poly Mode"},
};

// Looked up on each call because AutomationMake is a namespace constant, built before
// InitPageMIDIControllerAutomations has made the list; a pointer stored there would stay null.
TCustomControlList* AutomationList() { return PageMIDIControllerAutomationsControlList.get(); }

// Null while no song is loaded, so callers test the result before they use it.
TEngineMIDIControllerAutomations* SongAutomations() {
  return Globals::Track ? Globals::Track->MIDIControllerAutomations.get() : nullptr;
}

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker AutomationMake{[] { return AutomationList(); },
                                                  PageMIDIControllerAutomationsProc, {}};

// Runs Change on the current automation under the audio lock and marks the song modified; an
// exception from the song is dropped once the lock is released.
template <typename F>
bool AutomationEdit(F Change) {
  // Without a selected automation Change is not run and the result is false.
  TEngineMIDIControllerAutomation* automation = CurrentAutomation();
  if (automation == nullptr) return false;
  try {
    // Change's own result goes to ChangeSong only, so a callback that finds nothing to do returns
    // false there.
    Globals::ChangeSong([&](TEngineTrack&) { return bool(Change(*automation)); });
  } catch (...) {
  }
  // True means that an automation was selected, not that Change altered it or ended without an
  // exception.
  return true;
}

// Edits the selected automation's name inside its list row. The cursor may stand beyond the end of
// the name, up to column ListNameLength - 1, so each edit compares it with the name's length
// first. A false result leaves the key unhandled.
bool AutomationKeyPressed(const CPAL::TKeySym& Key) {
  if (Key.IsMIDI || (Key.Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) != 0) return false;
  // With the focus elsewhere, such as on the name field, a key must not change the name a second
  // time through the row.
  if (PageMIDIControllerAutomationsListBox == nullptr || !PageMIDIControllerAutomationsListBox->Focused()) return false;
  if (CurrentAutomation() == nullptr) return false;
  switch (Key.Sym) {
    case CPAL::ksBackspace:
      // At column 0 there is nothing to the left; the key still counts as handled.
      if (NameCursorPosition > 0) {
        AutomationEdit([](TEngineMIDIControllerAutomation& A) {
          // With a name of 4 characters, cursor 4 erases index 3, while cursor 6 has no character
          // before it and leaves the name alone. The cursor steps left in both cases, so it walks
          // back to the text.
          if (int32_t(A.Name.size()) < NameCursorPosition) return false;
          A.Name.erase(size_t(NameCursorPosition - 1), 1);
          return true;
        });
        --NameCursorPosition;
        ReinitPageMIDIControllerAutomationsFields();
      }
      return true;
    case CPAL::ksDelete:
      AutomationEdit([](TEngineMIDIControllerAutomation& A) {
        // Delete needs a character under the cursor: with 4 characters, positions 0 to 3 erase one
        // and position 4 does nothing.
        if (NameCursorPosition < 0 || NameCursorPosition >= int32_t(A.Name.size())) return false;
        A.Name.erase(size_t(NameCursorPosition), 1);
        return true;
      });
      ReinitPageMIDIControllerAutomationsFields();
      return true;
    case CPAL::ksRight:
      // The limit is the width of the name column, not the length of the name, so the cursor can
      // move into the blank part of the row.
      NameCursorPosition = std::clamp(NameCursorPosition + 1, 0, ListNameLength - 1);
      Globals::DoRedraw = true;
      return true;
    case CPAL::ksLeft:
      NameCursorPosition = std::max(NameCursorPosition - 1, 0);
      Globals::DoRedraw = true;
      return true;
    case CPAL::ksInsert:
      CustomControls::ToggleEditInsertMode();
      return true;
    default: break;
  }
  // Control codes are no text, and the upper bound keeps the code within one byte for the cast
  // below.
  if (Key.Unicode < 32 || Key.Unicode > 127) return false;
  const char typed = char(Key.Unicode);
  AutomationEdit([typed](TEngineMIDIControllerAutomation& A) {
    const size_t at = size_t(std::max(NameCursorPosition, 0));
    // Fills the gap up to a cursor beyond the end: a name of 3 characters with the cursor at 5
    // grows to 5 with spaces, then the typed character becomes the sixth.
    if (A.Name.size() < at) A.Name.resize(at, ' ');
    if (CustomControls::EditInsertMode) {
      A.Name.insert(at, 1, typed);
      // Inserting into a full name pushes its last character out, so typing in the row never makes
      // the name longer than the column.
      if (A.Name.size() > size_t(ListNameLength)) A.Name.resize(size_t(ListNameLength));
    } else if (at < A.Name.size()) {
      // In overwrite mode the length stays the same; only a cursor exactly at the end, which the
      // padding above guarantees at the latest, appends.
      A.Name[at] = typed;
    } else {
      A.Name += typed;
    }
    return true;
  });
  // At the last column the cursor stays put, so further typing goes on replacing that column.
  NameCursorPosition = std::min(NameCursorPosition + 1, ListNameLength - 1);
  ReinitPageMIDIControllerAutomationsFields();
  return true;
}

}  // namespace

// A number without an entry in the table, such as 3 or 9, gives an empty string, which leaves the
// caption beside the controller number blank.
std::string ControllerName(int32_t Controller) {
  for (const auto& [number, name] : AutomationControllerNames)
    if (number == Controller) return name;
  return {};
}

// Channel counts from 0 as it is stored and is written from 1: (0, 0) gives "Controller 0 at
// channel 1".
std::string AutomationDefaultName(int32_t Controller, int32_t Channel) {
  return "Controller " + std::to_string(Controller) + " at channel " + std::to_string(Channel + 1);
}

// Null covers a missing song, a page that is not built, an ItemIndex of -1 and an index past the
// end. Callers ask anew for each action instead of keeping the pointer, since the selection and
// the list can change in between.
TEngineMIDIControllerAutomation* CurrentAutomation() {
  const TEngineMIDIControllerAutomations* automations = SongAutomations();
  if (automations == nullptr || PageMIDIControllerAutomationsListBox == nullptr) return nullptr;
  const int32_t index = PageMIDIControllerAutomationsListBox->ItemIndex;
  return index >= 0 && index < automations->Count() ? automations->GetItem(index) : nullptr;
}

// Fills OutputNumbers and the toggle's captions in step, so that one index serves both. Entry 0 is
// the master with number -1. Plug-in operators numbered 3 and 7 give OutputNumbers -1, 3, 7 and an
// OutputCount of 3.
void BuildOutputList() {
  OutputCount = 1;
  OutputNumbers[0] = -1;
  std::vector<std::string> captions{"Master"};
  const TEngineModularManager* graph = Globals::Track ? Globals::Track->ModularManager.get() : nullptr;
  // Stops at MaxOutputs to stay inside OutputNumbers; plug-in operators beyond that cannot be
  // chosen here.
  for (int32_t i = 0; graph != nullptr && i < graph->Count() && OutputCount < MaxOutputs; ++i) {
    const auto* op = dynamic_cast<const TEngineModularPluginOperator*>(graph->GetItem(i));
    // Other kinds of operator are skipped, so an index in the toggle is not an index in the graph.
    if (op == nullptr) continue;
    std::string caption = EngineFunctions::Hex2C(uint8_t(op->PluginNumber & 0xFF));
    // Every plug-in operator has a slot; one that holds no plug-in has no name to show.
    caption += op->Plugin && !op->Plugin->Name.empty() ? ". " + op->Plugin->Name : ".";
    OutputNumbers[size_t(OutputCount++)] = op->PluginNumber;
    captions.push_back(std::move(caption));
  }
  if (PageMIDIControllerAutomationsOutputMultiToggle != nullptr)
    PageMIDIControllerAutomationsOutputMultiToggle->Items = std::move(captions);
}

// The reverse of OutputNumbers: with -1, 3, 7 in the table, 7 gives 2. A number that is not in the
// table, for instance that of a plug-in operator since removed, gives 0 and is shown as Master;
// the automation itself is not changed.
int32_t OutputToIndex(int32_t Output) {
  for (int32_t i = 0; i < OutputCount; ++i)
    if (OutputNumbers[size_t(i)] == Output) return i;
  return 0;
}

// The control list has to exist before the first control is made, because AutomationMake and the
// buttons put their controls into it. The refill comes last, since it writes to nearly all of
// them.
void InitPageMIDIControllerAutomations() {
  NameCursorPosition = 0;
  OutputCount = 1;
  OutputNumbers[0] = -1;
  PageMIDIControllerAutomationsControlList = std::make_unique<TCustomControlList>();
  // Each box is one cell larger than its contents on every side: this one at 8, 12 with size 64 by
  // 18 frames the list at 9, 13 with size 62 by 16.
  PageMIDIControllerAutomationsBoxes[0] = AutomationMake.Box(8, 12, 64, 18, bsThickSunken);
  PageMIDIControllerAutomationsListBox = AutomationMake.Make<TCustomListBox>(9, 13, 62, 16);
  // The wrapper drops the bool that the drawing function returns, which this callback has no use
  // for.
  PageMIDIControllerAutomationsListBox->OnDrawItem = [](TCustomControl* List, int32_t Index, int32_t X, int32_t Y,
                                                        int32_t Width, int32_t Height, uint32_t Fg, uint32_t Bg,
                                                        bool Selected, bool Focused) {
    PageMIDIControllerAutomationsOnListDrawItem(List, Index, X, Y, Width, Height, Fg, Bg, Selected, Focused);
  };
  TCustomControlList* list = AutomationList();
  PageMIDIControllerAutomationsAddButton =
      CustomControls::CreateButton(list, 8, 31, 6, 2, "Add", PageMIDIControllerAutomationsProc, 2);
  PageMIDIControllerAutomationsDeleteButton =
      CustomControls::CreateButton(list, 16, 31, 9, 2, "Delete", PageMIDIControllerAutomationsProc, 2);
  PageMIDIControllerAutomationsHintText = AutomationMake.Label(27, 32, 0, "", 1);
  PageMIDIControllerAutomationsNameText = AutomationMake.Label(10, 36, 0, "Name", 0);
  PageMIDIControllerAutomationsBoxes[1] = AutomationMake.Box(15, 35, 57, 3, bsThinSunken);
  PageMIDIControllerAutomationsNameEdit = AutomationMake.Make<TCustomEdit>(16, 36, 55, 1);
  PageMIDIControllerAutomationsChannelText = AutomationMake.Label(7, 40, 0, "Channel", 0);
  PageMIDIControllerAutomationsBoxes[2] = AutomationMake.Box(15, 39, 26, 4, bsThinSunken);
  // Channels are shown as 1 to 16 but stored as 0 to 15; the refill adds 1 and the page's
  // procedure takes it off again.
  PageMIDIControllerAutomationsChannelThumbbar = AutomationMake.Number(16, 40, 24, 1, 16, 1);
  PageMIDIControllerAutomationsControllerText = AutomationMake.Label(4, 41, 0, "Controller", 0);
  PageMIDIControllerAutomationsControllerThumbbar = AutomationMake.Number(16, 41, 24, 0, 127, 0);
  PageMIDIControllerAutomationsControllerNameText = AutomationMake.Label(45, 41, 0, "", 1);
  PageMIDIControllerAutomationsOutputText = AutomationMake.Label(8, 44, 0, "Output", 0);
  PageMIDIControllerAutomationsBoxes[3] = AutomationMake.Box(15, 43, 36, 3, bsThinSunken);
  PageMIDIControllerAutomationsOutputMultiToggle = AutomationMake.Make<TCustomMultiToggle>(16, 44, 34, 1);
  // Stands until BuildOutputList runs, which needs a loaded song: without one the refill returns
  // early and Master remains the only choice.
  PageMIDIControllerAutomationsOutputMultiToggle->Items = {"Master"};
  PageMIDIControllerAutomationsOutputMultiToggle->Min = 0;
  PageMIDIControllerAutomationsOutputMultiToggle->Max = 0;
  // The list must have the focus for typed characters to reach the name in its row.
  list->FocusedControl = PageMIDIControllerAutomationsListBox;
  ReinitPageMIDIControllerAutomations();
}

// The pointers do not own the controls, so they are cleared along with the list.
// CurrentAutomation, the refill and the key handler rely on a null list box to notice that the
// page is gone.
void DonePageMIDIControllerAutomations() {
  PageMIDIControllerAutomationsControlList.reset();
  PageMIDIControllerAutomationsBoxes.fill(nullptr);
  PageMIDIControllerAutomationsListBox = nullptr;
  PageMIDIControllerAutomationsAddButton = PageMIDIControllerAutomationsDeleteButton = nullptr;
  PageMIDIControllerAutomationsHintText = PageMIDIControllerAutomationsNameText = nullptr;
  PageMIDIControllerAutomationsNameEdit = nullptr;
  PageMIDIControllerAutomationsChannelText = PageMIDIControllerAutomationsControllerText = nullptr;
  PageMIDIControllerAutomationsChannelThumbbar = PageMIDIControllerAutomationsControllerThumbbar = nullptr;
  PageMIDIControllerAutomationsControllerNameText = PageMIDIControllerAutomationsOutputText = nullptr;
  PageMIDIControllerAutomationsOutputMultiToggle = nullptr;
}

void EnterPageMIDIControllerAutomations() {
  Globals::CurrentPage = pnMIDIControllerAutomations;
  ReinitPageMIDIControllerAutomations();
}

// For a new selection or a fresh entry: the row cursor goes back to column 0. Key edits call
// ReinitPageMIDIControllerAutomationsFields directly, so that the cursor keeps its place.
void ReinitPageMIDIControllerAutomations() {
  NameCursorPosition = 0;
  ReinitPageMIDIControllerAutomationsFields();
}

void ReinitPageMIDIControllerAutomationsFields() {
  const TEngineMIDIControllerAutomations* automations = SongAutomations();
  TCustomListBox* listBox = PageMIDIControllerAutomationsListBox;
  if (automations == nullptr || listBox == nullptr) return;
  const int32_t count = automations->Count();
  // After a shrink the last entry is selected: index 4 with 3 entries becomes 2. An empty list
  // gives -1, which makes CurrentAutomation null and hides the fields.
  if (listBox->ItemIndex >= count) listBox->ItemIndex = count - 1;
  // The strings stay empty because the rows are drawn from the song; only their number counts, for
  // the list and for the comparison in DrawPageMIDIControllerAutomations.
  listBox->Items.assign(size_t(count), std::string());
  // Must come before OutputToIndex below, which searches the table made here.
  BuildOutputList();
  const TEngineMIDIControllerAutomation* automation = CurrentAutomation();
  const bool shown = automation != nullptr;
  for (TCustomControl* c : std::initializer_list<TCustomControl*>{
           PageMIDIControllerAutomationsNameEdit, PageMIDIControllerAutomationsNameText,
           PageMIDIControllerAutomationsChannelText, PageMIDIControllerAutomationsControllerText,
           PageMIDIControllerAutomationsOutputText, PageMIDIControllerAutomationsChannelThumbbar,
           PageMIDIControllerAutomationsControllerThumbbar, PageMIDIControllerAutomationsControllerNameText,
           PageMIDIControllerAutomationsOutputMultiToggle, PageMIDIControllerAutomationsBoxes[2],
           PageMIDIControllerAutomationsBoxes[3]}) {
    c->Visible = shown;
    // Keys go on reaching the page when the field that had them disappears.
    if (!shown && PageMIDIControllerAutomationsControlList->FocusedControl == c)
      PageMIDIControllerAutomationsControlList->FocusedControl = listBox;
  }
  if (shown) {
    TCustomEdit& name = *PageMIDIControllerAutomationsNameEdit;
    name.Text = automation->Name;
    name.CursorPos = int32_t(name.Text.size());
    name.ScrollX = 0;
    name.MarkStart = name.MarkEnd = -1;
    PageMIDIControllerAutomationsChannelThumbbar->Value = automation->MIDIChannel + 1;
    PageMIDIControllerAutomationsControllerThumbbar->Value = automation->Controller;
    PageMIDIControllerAutomationsControllerNameText->Caption = ControllerName(automation->Controller);
    PageMIDIControllerAutomationsOutputMultiToggle->Value = OutputToIndex(automation->PluginNumber);
    PageMIDIControllerAutomationsOutputMultiToggle->Max = OutputCount - 1;
  }
  PageMIDIControllerAutomationsHintText->Caption = count == 0 ? "No automations yet." : "";
  Globals::DoRedraw = true;
}

void DrawPageMIDIControllerAutomations() {
  Globals::ActivePage = "MIDI Controller Automations";
  Globals::HelpPage = Globals::CurrentPage;
  if (!PageMIDIControllerAutomationsControlList) return;
  // A load or an edit elsewhere changed the list behind the page's back.
  if (const TEngineMIDIControllerAutomations* automations = SongAutomations();
      automations != nullptr && automations->Count() != int32_t(PageMIDIControllerAutomationsListBox->Items.size()))
    ReinitPageMIDIControllerAutomationsFields();
  PageMIDIControllerAutomationsControlList->Draw();
}

// Plain Escape is taken first, so it leaves the page whichever control has the focus. The controls
// come next, and only a key they refuse is tried as an edit of the name in the list row.
bool PageMIDIControllerAutomationsHandleKeyPress(CPAL::PKeySym Key) {
  TCustomControlList* list = AutomationList();
  if (list == nullptr || Key == nullptr) return false;
  if (Key->Sym == CPAL::ksEscape &&
      (Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode | CPAL::ModShift)) == 0) {
    Globals::CurrentPage = pnMIDIScreen;
    Globals::DoRedraw = true;
    return true;
  }
  if (list->HandleKey(Key)) return true;
  return AutomationKeyPressed(*Key);
}

void PageMIDIControllerAutomationsHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageMIDIControllerAutomationsControlList) PageMIDIControllerAutomationsControlList->HandleMouse(X, Y, Button);
}

// The one callback of the page's controls. The buttons and the list are dealt with first because
// they work without a selected automation or change the song by their own route; the rest are
// value fields of the current automation.
void PageMIDIControllerAutomationsProc(TCustomControl* Sender) {
  if (Sender == nullptr) return;
  if (Sender == PageMIDIControllerAutomationsAddButton) {
    PageMIDIControllerAutomationsAdd();
    return;
  }
  if (Sender == PageMIDIControllerAutomationsDeleteButton) {
    PageMIDIControllerAutomationsDelete();
    return;
  }
  // A new selection needs its values loaded into the fields and the row cursor set back.
  if (Sender == PageMIDIControllerAutomationsListBox) {
    ReinitPageMIDIControllerAutomations();
    return;
  }
  // The fields are not refilled after an edit: that would put the name field's cursor at the end
  // of the text after each change. What depends on a value, such as the controller's name, is
  // therefore updated here.
  const bool edited = AutomationEdit([Sender](TEngineMIDIControllerAutomation& A) {
    if (Sender == PageMIDIControllerAutomationsNameEdit) {
      A.Name = Sender->Text;
    } else if (Sender == PageMIDIControllerAutomationsChannelThumbbar) {
      // Shown channel 10 is stored as 9; the clamp keeps the result within 0 to 15.
      A.MIDIChannel = std::clamp(Sender->Value - 1, 0, 15);
    } else if (Sender == PageMIDIControllerAutomationsControllerThumbbar) {
      A.Controller = uint8_t(std::clamp(Sender->Value, 0, 127));
      PageMIDIControllerAutomationsControllerNameText->Caption = ControllerName(A.Controller);
    } else if (Sender == PageMIDIControllerAutomationsOutputMultiToggle) {
      // Entries of OutputNumbers from OutputCount on may be left from an earlier, longer list, so
      // an index there is refused.
      if (Sender->Value < 0 || Sender->Value >= OutputCount) return false;
      A.PluginNumber = OutputNumbers[size_t(Sender->Value)];
    } else {
      return false;
    }
    return true;
  });
  if (edited) Globals::DoRedraw = true;
}

// Draws one row from the song: the index, the name from column 4, then channel and controller from
// column 33. The result is false when nothing was drawn.
bool PageMIDIControllerAutomationsOnListDrawItem(TCustomControl* List, int32_t Index, int32_t X, int32_t Y,
                                                 int32_t Width, int32_t, uint32_t Foreground, uint32_t Background,
                                                 bool Selected, bool Focused) {
  const TEngineMIDIControllerAutomations* automations = SongAutomations();
  if (List != PageMIDIControllerAutomationsListBox || Index < 0 || automations == nullptr ||
      Index >= int32_t(PageMIDIControllerAutomationsListBox->Items.size()))
    return false;
  const TEngineMIDIControllerAutomation* automation = automations->GetItem(Index);
  if (automation == nullptr) return false;
  Globals::DrawText(EngineFunctions::Hex2C(uint8_t(Index & 0xFF)), X, Y, Foreground, Background);
  const std::string& name = automation->Name;
  // Only the selected row of a focused list shows the text cursor, so it is drawn character by
  // character. Blanks fill it up to ListNameLength, which makes a cursor beyond the name visible:
  // with "Pan" and cursor 5 it stands on a space.
  if (Selected && Focused) {
    for (int32_t i = 0; i < ListNameLength; ++i) {
      const uint8_t ch = i < int32_t(name.size()) ? uint8_t(name[size_t(i)]) : uint8_t(' ');
      if (i == NameCursorPosition)
        CustomControls::DrawEditCursorChar(ch, X + 4 + i, Y, Foreground, Background, Background, Foreground);
      else
        Globals::DrawChar(ch, X + 4 + i, Y, Foreground, Background);
    }
  } else {
    Globals::DrawTextLen(name, ListNameLength, X + 4, Y, Foreground, Background);
  }
  std::string channel = "Ch " + std::to_string(automation->MIDIChannel + 1);
  // Keeps the controller figures in line: "Ch 3" is padded to five characters, "Ch 12" already has
  // them.
  if (channel.size() < 5) channel.resize(5, ' ');
  const std::string figures = channel + " CC " + std::to_string(automation->Controller);
  // The figures get what is left after column 33: a width of 60 leaves 27 cells, and a width of 33
  // or less leaves none, so they are not drawn.
  if (Width > 33) Globals::DrawTextLen(figures, Width - 33, X + 33, Y, Foreground, Background);
  return true;
}

// The new automation starts on the first channel with controller 0, sent to the master, and
// becomes the selected one; the refill afterwards loads it into the fields.
void PageMIDIControllerAutomationsAdd() {
  TEngineMIDIControllerAutomations* automations = SongAutomations();
  if (automations == nullptr) return;
  try {
    Globals::ChangeSong([&](TEngineTrack&) {
      TEngineMIDIControllerAutomation* automation = automations->NewClass();
      automation->MIDIChannel = 0;
      automation->Controller = 0;
      automation->PluginNumber = -1;
      // The name is set once from the starting values; a later change of channel or controller
      // does not rewrite it.
      automation->Name = AutomationDefaultName(0, 0);
      // Set inside the change, so the selection stays where it was if creating the automation
      // throws.
      PageMIDIControllerAutomationsListBox->ItemIndex = automations->Count() - 1;
    });
  } catch (...) {
  }
  ReinitPageMIDIControllerAutomations();
}

// Nothing is removed here: deletion goes through two questions, each answered in a callback, and
// only the second callback touches the song.
void PageMIDIControllerAutomationsDelete() {
  if (CurrentAutomation() == nullptr) return;
  DialogRequests::CreateYesNoDialog("Are you sure to delete this automation with all its envelopes?",
                                    PageMIDIControllerAutomationsDeleteProc, false);
}

// 1 is the answer that goes on to the second question; any other only refills the page.
void PageMIDIControllerAutomationsDeleteProc(int32_t Value) {
  if (Value == 1) {
    DialogRequests::CreateYesNoDialog("Do you REALLY want to delete this automation?",
                                      PageMIDIControllerAutomationsDeleteReallyProc, true);
    return;
  }
  ReinitPageMIDIControllerAutomations();
}

// Looks up the song, the list box and the index again rather than relying on the checks made
// before the questions, since the answer arrives in a later call.
void PageMIDIControllerAutomationsDeleteReallyProc(int32_t Value) {
  TEngineMIDIControllerAutomations* automations = SongAutomations();
  if (Value == 1 && automations != nullptr && PageMIDIControllerAutomationsListBox != nullptr) {
    try {
      Globals::ChangeSong([&](TEngineTrack&) {
        // A reference, so the correction after the deletion moves the list's selection itself.
        int32_t& index = PageMIDIControllerAutomationsListBox->ItemIndex;
        if (index < 0 || index >= automations->Count()) return false;
        automations->DeleteClass(index);
        // The index stays, which selects the entry that followed the deleted one. Deleting the
        // last of 3 at index 2 leaves 2 entries and selects 1; deleting the only entry gives -1,
        // no selection.
        if (index >= automations->Count()) index = automations->Count() - 1;
        return true;
      });
    } catch (...) {
    }
  }
  ReinitPageMIDIControllerAutomations();
}

}  // namespace PageMIDIControllerAutomations
