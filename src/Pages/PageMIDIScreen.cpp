/*
 * Shows one switch and two buttons and routes their events through PageMIDIScreenProc. The switch
 * is copied from the song by ReinitPageMIDIScreen and written back when it changes; the buttons
 * lead to the two other MIDI pages. The control list has to be built by InitPageMIDIScreen first,
 * and until then drawing, keys and mouse events do nothing.
 */
#include "Pages/PageMIDIScreen.h"

#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageMIDIControllerAutomations.h"
#include "Pages/PageMIDIOutputConfiguration.h"

namespace PageMIDIScreen {

void InitPageMIDIScreen() {
  PageMIDIScreenControlList = std::make_unique<TCustomControlList>();
  TCustomControlList* list = PageMIDIScreenControlList.get();
  PageMIDIScreenBox = new TCustomBox(list);
  // The frame covers columns 24 to 51 and rows 30 to 32; the switch sits on the row inside it,
  // from column 25.
  PageMIDIScreenBox->X = 24, PageMIDIScreenBox->Y = 30, PageMIDIScreenBox->Width = 28, PageMIDIScreenBox->Height = 3;
  PageMIDIScreenBox->BoxStyle = bsThickSunken;
  PageMIDIScreenBox->BoxColor = 0;
  PageMIDIScreenEmbedMIDIData = new TCustomText(list);
  PageMIDIScreenEmbedMIDIData->Caption = "Embed MIDI data";
  PageMIDIScreenEmbedMIDIData->X = 9, PageMIDIScreenEmbedMIDIData->Y = 31;
  PageMIDIScreenEmbedMIDIData->Width = int32_t(PageMIDIScreenEmbedMIDIData->Caption.size());
  PageMIDIScreenEmbedMIDIData->Height = 1;
  PageMIDIScreenEmbedMIDIData->TextColor = 0;
  PageMIDIScreenEmbedMIDIData->BackColor = 2;
  PageMIDIScreenEmbedMIDIDataToggle = new TCustomToggle(list);
  PageMIDIScreenEmbedMIDIDataToggle->X = 25, PageMIDIScreenEmbedMIDIDataToggle->Y = 31;
  PageMIDIScreenEmbedMIDIDataToggle->Width = 17, PageMIDIScreenEmbedMIDIDataToggle->Height = 1;
  PageMIDIScreenEmbedMIDIDataToggle->OnText = "On";
  PageMIDIScreenEmbedMIDIDataToggle->OffText = "Off";
  // A neutral start value; the refill at the end of this function replaces it with the song's
  // flag.
  PageMIDIScreenEmbedMIDIDataToggle->Checked = false;
  PageMIDIScreenEmbedMIDIDataToggle->OnChange = PageMIDIScreenProc;
  PageMIDIScreenMIDIOutputConfiguration =
      CustomControls::CreateButton(list, 2, 34, 30, 2, "MIDI Output Configuration", PageMIDIScreenProc, 3);
  PageMIDIScreenMIDIControllerAutomations =
      CustomControls::CreateButton(list, 34, 34, 31, 2, "MIDI Controller Automations", PageMIDIScreenProc, 2);
  list->FocusedControl = PageMIDIScreenEmbedMIDIDataToggle;
  // The song exists before the pages are built.
  ReinitPageMIDIScreen();
}

void DonePageMIDIScreen() {
  // The list goes first, then the pointers to its controls are cleared, so that
  // ReinitPageMIDIScreen finds a null switch and leaves it alone.
  PageMIDIScreenControlList.reset();
  PageMIDIScreenBox = nullptr;
  PageMIDIScreenEmbedMIDIData = nullptr;
  PageMIDIScreenEmbedMIDIDataToggle = nullptr;
  PageMIDIScreenMIDIOutputConfiguration = nullptr;
  PageMIDIScreenMIDIControllerAutomations = nullptr;
}

void ReinitPageMIDIScreen() {
  // Assigning Checked here takes the song's value over into the switch; the opposite direction is
  // in PageMIDIScreenProc.
  if (PageMIDIScreenEmbedMIDIDataToggle != nullptr && Globals::Track)
    PageMIDIScreenEmbedMIDIDataToggle->Checked = Globals::Track->EmbeddedMIDIConfiguration;
}

void DrawPageMIDIScreen() {
  Globals::ActivePage = "MIDI Screen (Shift-F1)";
  Globals::HelpPage = Globals::CurrentPage;
  if (PageMIDIScreenControlList) PageMIDIScreenControlList->Draw();
}

bool PageMIDIScreenHandleKeyPress(CPAL::PKeySym Key) {
  // Without a list the key is reported as not handled.
  return PageMIDIScreenControlList && PageMIDIScreenControlList->HandleKey(Key);
}

void PageMIDIScreenHandleMouse(int32_t X, int32_t Y, int32_t Button) {
  if (PageMIDIScreenControlList) PageMIDIScreenControlList->HandleMouse(X, Y, Button);
}

void PageMIDIScreenProc(TCustomControl* Sender) {
  // This test has to come first: after DonePageMIDIScreen the control pointers are null too, so a
  // null Sender would match the switch and be dereferenced.
  if (Sender == nullptr) return;
  if (Sender == PageMIDIScreenEmbedMIDIDataToggle) {
    if (!Globals::Track) return;
    Globals::ChangeSong([&](TEngineTrack&) {
      Globals::Track->EmbeddedMIDIConfiguration = PageMIDIScreenEmbedMIDIDataToggle->Checked;
    });
    Globals::DoRedraw = true;
  } else if (Sender == PageMIDIScreenMIDIOutputConfiguration) {
    // The button is released before the page changes, so that it is not still marked as pressed
    // when the user comes back.
    Sender->Pressed = false;
    // The output page shows what its last refill and its own edits left.
    Globals::CurrentPage = pnMIDIOutputConfiguration;
    Globals::DoRedraw = true;
  } else if (Sender == PageMIDIScreenMIDIControllerAutomations) {
    Sender->Pressed = false;
    // This page is entered through its own function, which also refills it, while the output page
    // above just becomes the current one.
    PageMIDIControllerAutomations::EnterPageMIDIControllerAutomations();
  }
}

}  // namespace PageMIDIScreen
