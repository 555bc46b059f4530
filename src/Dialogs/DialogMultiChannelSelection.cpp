/*
 * Edits the multichannel flags of a pattern editor in a list that stays open between changes.
 * Opening stores the editor and the controls in the namespace's shared pointers, and the toggle
 * routine writes each flip straight into the editor's own flags, so OK has nothing left to apply
 * and only closes the dialog. Closing nulls the pointers, which the list routines test before use.
 */
#include "Dialogs/DialogMultiChannelSelection.h"

#include <algorithm>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogTools.h"
#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"

namespace DialogMultiChannelSelection {

namespace {

// The list shows at least one line, and no more channels than the editor keeps flags for.
constexpr int32_t MultiChannelMaxLines = int32_t(std::tuple_size_v<TCustomPatternEditorMultiChannels>);

void ClearMultiChannelControls() {
  ControlList = nullptr;
  ChannelBox = nullptr;
  ChannelListBox = nullptr;
  OKButton = nullptr;
  ThePatternEditor = nullptr;
}

// Needs ChannelListBox and ThePatternEditor set first. Rebuilds the lines from the flags but
// leaves ItemIndex alone, so the selection stays on the flipped channel. A song reporting 0
// channels still gets one line.
void FillMultiChannelList() {
  if (ChannelListBox == nullptr || ThePatternEditor == nullptr) return;
  const int32_t lines = std::clamp(ThePatternEditor->SongChannels(), 1, MultiChannelMaxLines);
  ChannelListBox->Items.clear();
  for (int32_t c = 0; c < lines; ++c)
    ChannelListBox->Items.push_back(MultiChannelEntry(c, ThePatternEditor->MultiChannels[size_t(c)].Active));
}

// Return or Space on a line: the dialog stays open on the flipped flag.
void MultiChannelToggleProc(TCustomControl*) {
  if (ChannelListBox == nullptr || ThePatternEditor == nullptr) return;
  const int32_t c = ChannelListBox->ItemIndex;
  if (c < 0 || c >= int32_t(ChannelListBox->Items.size())) return;
  ThePatternEditor->MultiChannels[size_t(c)].Active = !ThePatternEditor->MultiChannels[size_t(c)].Active;
  FillMultiChannelList();
  Globals::DoRedraw = true;
}

void MultiChannelOKProc(TCustomControl*) {
  Dialog::DialogDestroy();
  ClearMultiChannelControls();
  Globals::DoRedraw = true;
}

}  // namespace

// Channel 16 with its flag on reads "Channel 10   on".
std::string MultiChannelEntry(int32_t Channel, bool On) {
  return "Channel " + EngineFunctions::Hex2C(uint8_t(Channel)) + "   " + (On ? "on" : "off");
}

void InitDialogMultiChannelSelection() {
  ClearMultiChannelControls();
  PatternEditorDialogs::ShowDialogMultiChannelSelection = ShowDialogMultiChannelSelection;
}

void DoneDialogMultiChannelSelection() {
  ClearMultiChannelControls();
  PatternEditorDialogs::ShowDialogMultiChannelSelection = nullptr;
}

void ShowDialogMultiChannelSelection(TCustomPatternEditor* Editor) {
  if (Dialog::DialogCount != 0 || Editor == nullptr) return;
  TCustomControlList* list = Dialog::CreateCustomDialog(0, 0, 60, 25, "Multichannel Selection",
                                                        [](int32_t) { ClearMultiChannelControls(); });
  if (list == nullptr) return;
  ControlList = list;
  // Set before the fill, which would otherwise return and leave the list empty.
  ThePatternEditor = Editor;
  ChannelListBox = DialogTools::AddBoxedListBox(list, 4, 4, 52, 16, &ChannelBox);
  FillMultiChannelList();
  ChannelListBox->ItemIndex = std::clamp(Editor->Channel, 0, int32_t(ChannelListBox->Items.size()) - 1);
  ChannelListBox->OnEnter = MultiChannelToggleProc;
  OKButton = CustomControls::CreateButton(list, 24, 21, 9, 2, "OK", MultiChannelOKProc, 4);
  list->FocusedControl = ChannelListBox;
  Dialog::CenteriseDialog(Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]);
}

}  // namespace DialogMultiChannelSelection
