/*
 * Puts the fixed-size macro slots of the song's MIDIConfig into text edits and copies text both
 * ways. ReinitPageMIDIOutputConfiguration reads the slots into the edits, and PageMIDIProc writes
 * a changed edit back. The seven Zxx edits are shared by 128 slots:
 * PageMIDIOutputConfigurationZxxOffset says which slot the first of them shows, and both
 * directions rely on it, so a change of the offset has to be followed by a refill. The key handler
 * scrolls that window and joins the three groups of edits into a ring.
 */
#include "Pages/PageMIDIOutputConfiguration.h"

#include <algorithm>
#include <cstring>

#include "Internal/Toolkit/ControlMaker.h"
#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageMIDIScreen.h"

namespace PageMIDIOutputConfiguration {

namespace {

// The edits cover columns 17 to 59, inside frames that span columns 16 to 60.
constexpr int32_t MIDIMacroEditColumn = 17, MIDIMacroEditWidth = 43;
// A macro text holds at most 31 characters so that a zero byte always ends it. The edits hold one
// more, so that a slot a file filled with 32 characters shows them all; the first change of such an
// edit's text cuts it back to 31.
constexpr int32_t MIDIMacroTextLength = 31;
// Each first row lies one below the top of its group's frame, so the frames that Init puts at rows
// 12, 23 and 41 have to move along with these.
constexpr int32_t MIDIGlobalFirstRow = 13, MIDISFxFirstRow = 24, MIDIZxxFirstRow = 42;

// The maker below is a constant set up before Init has made the list, so it asks for the list
// through this function when a control is built.
TCustomControlList* MIDIOutputList() { return PageMIDIOutputConfigurationControlList.get(); }

// The page's controls, wired to its procedure.
const CustomControls::TControlMaker MIDIOutputMake{[] { return MIDIOutputList(); }, PageMIDIProc, {}};

// A label that ends at column 15, before the edits' frames.
TCustomText* MIDIMacroLabel(int32_t Row, const std::string& Caption) {
  // The start column follows from the length: the 14 characters of "Program Change" start at
  // column 2, the 11 of "Macro   SF0" at column 5.
  const int32_t width = int32_t(Caption.size());
  return MIDIOutputMake.Label(16 - width, Row, width, Caption);
}

TCustomEdit* MIDIMacroEdit(int32_t Row) {
  return MIDIOutputMake.Edit(MIDIMacroEditColumn, Row, MIDIMacroEditWidth, MIDIMacroTextLength + 1);
}

void MIDIMacroFrame(int32_t Row, int32_t Height) { MIDIOutputMake.Box(16, Row, 45, Height, bsThickSunken); }

// The slot's text: up to its first zero byte, all 32 bytes when it has none.
std::string MIDIMacroText(const TMIDIString& Slot) {
  const auto end = std::find(Slot.begin(), Slot.end(), '\0');
  return std::string(Slot.begin(), end);
}

// The slot that Edit shows; null for another control.
TMIDIString* MIDIMacroSlotOf(TMIDIConfig& Config, const TCustomControl* Edit) {
  for (size_t i = 0; i < PageMIDIOutputConfigurationTopEdit.size(); ++i)
    if (PageMIDIOutputConfigurationTopEdit[i] == Edit) return &Config.Global[i];
  for (size_t i = 0; i < PageMIDIOutputConfigurationSFxEdit.size(); ++i)
    if (PageMIDIOutputConfigurationSFxEdit[i] == Edit) return &Config.SFx[i];
  for (size_t i = 0; i < PageMIDIOutputConfigurationZxxEdit.size(); ++i)
    if (PageMIDIOutputConfigurationZxxEdit[i] == Edit) {
      // A Zxx edit has no slot of its own. With the offset at 100, the third row (i = 2) stands
      // for slot 102, which is ZE6.
      const int32_t slot = PageMIDIOutputConfigurationZxxOffset + int32_t(i);
      return slot >= 0 && slot < ZxxCount ? &Config.Zxx[size_t(slot)] : nullptr;
    }
  return nullptr;
}

bool MIDIKeyPlain(const CPAL::TKeySym& Key) {
  return (Key.Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode | CPAL::ModShift)) == 0;
}

// Shift+Tab needs its own test because MIDIKeyPlain refuses a key with Shift held.
bool MIDIKeyShiftTab(const CPAL::TKeySym& Key) {
  return Key.Sym == CPAL::ksTab && (Key.Modifiers & CPAL::ModShift) != 0 &&
         (Key.Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode)) == 0;
}

// The clamp lets callers add or subtract a whole page without checking: from offset 118, Page Down
// asks for 125 and gets 121. The refill is needed because the same seven edits now stand for other
// slots.
void MIDIZxxScrollTo(int32_t Offset) {
  PageMIDIOutputConfigurationZxxOffset = std::clamp(Offset, 0, ZxxLastOffset);
  ReinitPageMIDIOutputConfiguration();
  Globals::DoRedraw = true;
}

}  // namespace

std::string SFxLabel(int32_t Slot) {
  if (Slot == 0) return "Macro   SF0";
  if (Slot == 1) return "Setup   SF1";
  return std::string("SF") + EngineFunctions::Ext36(uint8_t(Slot & 15));
}

// Slot 0 gives 128, hexadecimal 80, and slot 121 gives 249, hexadecimal F9.
std::string ZxxLabel(int32_t Slot) { return "Z" + EngineFunctions::Hex2C(uint8_t(128 + Slot)); }

// The list must exist before the first label or edit is made, and all edits before the closing
// refill, which dereferences every one of them.
void InitPageMIDIOutputConfiguration() {
  PageMIDIOutputConfigurationZxxOffset = 0;
  PageMIDIOutputConfigurationControlList = std::make_unique<TCustomControlList>();
  // A frame is two rows higher than its group of edits: 9 edits need 11 rows, 16 need 18 and 7
  // need 9.
  MIDIMacroFrame(12, 11);
  MIDIMacroFrame(23, 18);
  MIDIMacroFrame(41, 9);
  for (int32_t i = 0; i < int32_t(GlobalMacroLabels.size()); ++i) {
    MIDIMacroLabel(MIDIGlobalFirstRow + i, GlobalMacroLabels[size_t(i)]);
    PageMIDIOutputConfigurationTopEdit[size_t(i)] = MIDIMacroEdit(MIDIGlobalFirstRow + i);
  }
  for (int32_t i = 0; i < int32_t(PageMIDIOutputConfigurationSFxEdit.size()); ++i) {
    MIDIMacroLabel(MIDISFxFirstRow + i, SFxLabel(i));
    PageMIDIOutputConfigurationSFxEdit[size_t(i)] = MIDIMacroEdit(MIDISFxFirstRow + i);
  }
  for (int32_t i = 0; i < ZxxRows; ++i) {
    PageMIDIOutputConfigurationZxxText[size_t(i)] = MIDIMacroLabel(MIDIZxxFirstRow + i, ZxxLabel(i));
    PageMIDIOutputConfigurationZxxEdit[size_t(i)] = MIDIMacroEdit(MIDIZxxFirstRow + i);
  }
  MIDIOutputList()->FocusedControl = PageMIDIOutputConfigurationTopEdit[0];
  // The song exists before the pages are built.
  ReinitPageMIDIOutputConfiguration();
}

void DonePageMIDIOutputConfiguration() {
  PageMIDIOutputConfigurationControlList.reset();
  PageMIDIOutputConfigurationTopEdit.fill(nullptr);
  PageMIDIOutputConfigurationSFxEdit.fill(nullptr);
  PageMIDIOutputConfigurationZxxEdit.fill(nullptr);
  PageMIDIOutputConfigurationZxxText.fill(nullptr);
}

void ReinitPageMIDIOutputConfiguration() {
  // The list stands for the whole page here. The edits are not tested one by one, since Init and
  // Done fill and clear them together with it.
  if (!PageMIDIOutputConfigurationControlList || !Globals::Track) return;
  const TMIDIConfig& config = Globals::Track->MIDIConfig;
  for (size_t i = 0; i < PageMIDIOutputConfigurationTopEdit.size(); ++i)
    PageMIDIOutputConfigurationTopEdit[i]->Text = MIDIMacroText(config.Global[i]);
  for (size_t i = 0; i < PageMIDIOutputConfigurationSFxEdit.size(); ++i)
    PageMIDIOutputConfigurationSFxEdit[i]->Text = MIDIMacroText(config.SFx[i]);
  for (int32_t row = 0; row < ZxxRows; ++row) {
    const int32_t slot = PageMIDIOutputConfigurationZxxOffset + row;
    PageMIDIOutputConfigurationZxxText[size_t(row)]->Caption = ZxxLabel(slot);
    // The slot is not tested against ZxxCount, so the offset has to stay within 0 and
    // ZxxLastOffset; at 121 the last row reads slot 127.
    PageMIDIOutputConfigurationZxxEdit[size_t(row)]->Text = MIDIMacroText(config.Zxx[size_t(slot)]);
  }
}

void DrawPageMIDIOutputConfiguration() {
  Globals::ActivePage = "MIDI Output Configuration";
  Globals::HelpPage = Globals::CurrentPage;
  if (PageMIDIOutputConfigurationControlList) PageMIDIOutputConfigurationControlList->Draw();
}

// Keys at the seams between the groups are taken before the list sees them, because the list holds
// just the seven Zxx edits and not the slots behind them. Keys not taken here are left to the
// list.
bool PageMIDIOutputConfigurationHandleKeyPress(CPAL::PKeySym Key) {
  TCustomControlList* list = MIDIOutputList();
  if (list == nullptr || Key == nullptr) return false;
  const CPAL::TKeySym& key = *Key;
  const bool plain = MIDIKeyPlain(key);
  if (key.Sym == CPAL::ksEscape && plain) {
    Globals::CurrentPage = pnMIDIScreen;
    Globals::DoRedraw = true;
    return true;
  }
  const TCustomControl* focus = list->FocusedControl;
  TCustomEdit* const firstZxx = PageMIDIOutputConfigurationZxxEdit.front();
  TCustomEdit* const lastZxx = PageMIDIOutputConfigurationZxxEdit.back();
  const bool backward = MIDIKeyShiftTab(key) || (key.Sym == CPAL::ksUp && plain);
  const bool forward = (key.Sym == CPAL::ksTab || key.Sym == CPAL::ksDown) && plain;
  // Going back from the first global macro wraps round to ZFF, so the window is moved to the last
  // slots before its bottom edit takes the focus.
  if (focus == PageMIDIOutputConfigurationTopEdit.front() && backward) {
    MIDIZxxScrollTo(ZxxLastOffset);
    list->FocusedControl = lastZxx;
    return true;
  }
  // Entering the Zxx group from SFF starts at Z80, wherever the window stood before.
  if (focus == PageMIDIOutputConfigurationSFxEdit.back() && forward) {
    MIDIZxxScrollTo(0);
    list->FocusedControl = firstZxx;
    return true;
  }
  // The focus stays on the top edit while the slots move under it by one. At offset 0 the test
  // fails and the key goes to the list.
  if (focus == firstZxx && backward && PageMIDIOutputConfigurationZxxOffset > 0) {
    MIDIZxxScrollTo(PageMIDIOutputConfigurationZxxOffset - 1);
    return true;
  }
  // The window scrolls under the bottom edit until that shows ZFF; one more step closes the ring
  // at the first global macro. That step does not pass through MIDIZxxScrollTo, hence the redraw
  // request here.
  if (focus == lastZxx && forward) {
    if (PageMIDIOutputConfigurationZxxOffset >= ZxxLastOffset)
      list->FocusedControl = PageMIDIOutputConfigurationTopEdit.front();
    else
      MIDIZxxScrollTo(PageMIDIOutputConfigurationZxxOffset + 1);
    Globals::DoRedraw = true;
    return true;
  }
  const bool onZxx = std::find(PageMIDIOutputConfigurationZxxEdit.begin(), PageMIDIOutputConfigurationZxxEdit.end(),
                               focus) != PageMIDIOutputConfigurationZxxEdit.end();
  if (onZxx && plain && (key.Sym == CPAL::ksPageUp || key.Sym == CPAL::ksPageDown)) {
    MIDIZxxScrollTo(PageMIDIOutputConfigurationZxxOffset + (key.Sym == CPAL::ksPageUp ? -ZxxRows : ZxxRows));
    return true;
  }
  return list->HandleKey(Key);
}

void PageMIDIOutputConfigurationHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageMIDIOutputConfigurationControlList) PageMIDIOutputConfigurationControlList->HandleMouse(X, Y, Button);
}

void PageMIDIProc(TCustomControl* Sender) {
  auto* edit = dynamic_cast<TCustomEdit*>(Sender);
  if (edit == nullptr || !Globals::Track) return;
  // The slot starts as zeros and takes at most 31 of its 32 bytes, so nothing of a longer old text
  // survives behind a shorter one.
  TMIDIString text{};
  std::memcpy(text.data(), edit->Text.data(), std::min<size_t>(edit->Text.size(), MIDIMacroTextLength));
  // The slot is looked up inside the change, in the song handed in; the result is false when the
  // edit stands for no slot.
  const bool stored = Globals::ChangeSong([&](TEngineTrack& song) {
    TMIDIString* slot = MIDIMacroSlotOf(song.MIDIConfig, edit);
    if (slot == nullptr) return false;
    *slot = text;
    return true;
  });
  if (!stored) return;
  // The edit is cut after the store, to match what the slot now holds: 32 characters become 31,
  // and a cursor at 32 moves to 31.
  if (edit->Text.size() > size_t(MIDIMacroTextLength)) {
    edit->Text.resize(size_t(MIDIMacroTextLength));
    edit->CursorPos = std::min(edit->CursorPos, MIDIMacroTextLength);
  }
  Globals::DoRedraw = true;
}

}  // namespace PageMIDIOutputConfiguration
