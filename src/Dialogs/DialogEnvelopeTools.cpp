/*
 * Opens two slider dialogs for an instrument envelope, one that asks for a new length and one for
 * attack, decay, sustain and release. Neither edits the envelope itself: the confirmed numbers go
 * to the callbacks in EnvelopeToolsPage, which must be filled beforehand, as an empty callback is
 * skipped. Both share the slider pointers, which are valid only while a dialog is open.
 */
#include "Dialogs/DialogEnvelopeTools.h"

#include <algorithm>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace DialogEnvelopeTools {

namespace {

using namespace DialogTools;

constexpr uint32_t EnvelopeToolsFlashMs = 1000;

void ClearEnvelopeToolsState() {
  ControlList = nullptr;
  ValueThumbbar = SecondThumbbar = ThirdThumbbar = FourthThumbbar = nullptr;
}

void ResizeProc(TCustomControl* Sender) {
  const bool ok = ToolDialogConfirmed(Sender);
  // Read before DialogDestroy, since the slider goes away with the dialog.
  const int32_t ticks = ValueThumbbar->Value;
  Dialog::DialogDestroy();
  ClearEnvelopeToolsState();
  if (ok && EnvelopeToolsPage.Resize) EnvelopeToolsPage.Resize(ticks);
}

void ADSRProc(TCustomControl* Sender) {
  const bool ok = ToolDialogConfirmed(Sender);
  // Only a confirmed dialog changes the remembered values, so Cancel leaves the next opening as it
  // was.
  if (ok) {
    ADSRAttack = ValueThumbbar->Value;
    ADSRDecay = SecondThumbbar->Value;
    ADSRSustain = ThirdThumbbar->Value;
    ADSRRelease = FourthThumbbar->Value;
  }
  Dialog::DialogDestroy();
  ClearEnvelopeToolsState();
  if (ok && EnvelopeToolsPage.ADSR) EnvelopeToolsPage.ADSR(ADSRAttack, ADSRDecay, ADSRSustain, ADSRRelease);
}

TEngineEnvelope* EnvelopeToolsCurrent() {
  return EnvelopeToolsPage.CurrentEnvelope ? EnvelopeToolsPage.CurrentEnvelope() : nullptr;
}

}  // namespace

void InitDialogEnvelopeTools() { ClearEnvelopeToolsState(); }

void DoneDialogEnvelopeTools() {
  ClearEnvelopeToolsState();
  EnvelopeToolsPage = {};
}

// Four times the length, capped at 65535, with 256 as the least: 63 gives 256, 100 gives 400 and
// 20000 gives 65535.
int32_t EnvelopeResizeLongest(int32_t Length) { return Length > 63 ? std::min(Length * 4, 65535) : 256; }

void ShowDialogEnvelopeResize() {
  const TEngineEnvelope* envelope = EnvelopeToolsCurrent();
  if (envelope == nullptr || envelope->PointCount == 0) return;
  // The position of the last used point is the envelope's length; PointCount is held to the size
  // of the array.
  const size_t last = std::min<size_t>(envelope->PointCount, envelope->Positions.size()) - 1;
  const int32_t length = envelope->Positions[last];
  // Every point is at tick 0 or the last one is, so there is nothing to scale from.
  if (length == 0) {
    Globals::ShowFlash("This envelope has no length to go by", EnvelopeToolsFlashMs);
    return;
  }
  TCustomControlList* list = ToolDialogOpen(52, 11, "Resize Envelope", ClearEnvelopeToolsState);
  if (list == nullptr) return;
  ControlList = list;
  // The slider starts at the present length, so OK without a move asks for the same number of
  // ticks.
  ValueThumbbar = AddToolSlider(list, 3, 3, "Ticks", 12, 28, 1, EnvelopeResizeLongest(length), length);
  AddToolButtons(list, 14, 5, ResizeProc);
  ToolDialogDone(list, ValueThumbbar);
}

void ShowDialogEnvelopeADSR() {
  if (EnvelopeToolsCurrent() == nullptr) return;
  TCustomControlList* list = ToolDialogOpen(52, 18, "Build Envelope", ClearEnvelopeToolsState);
  if (list == nullptr) return;
  ControlList = list;
  ValueThumbbar = AddToolSlider(list, 3, 3, "Attack", 12, 28, 1, 512, ADSRAttack);
  SecondThumbbar = AddToolSlider(list, 3, 6, "Decay", 12, 28, 1, 512, ADSRDecay);
  ThirdThumbbar = AddToolSlider(list, 3, 9, "Sustain", 12, 28, 0, 64, ADSRSustain);
  FourthThumbbar = AddToolSlider(list, 3, 12, "Release", 12, 28, 1, 512, ADSRRelease);
  AddToolButtons(list, 14, 14, ADSRProc);
  ToolDialogDone(list, ValueThumbbar);
}

}  // namespace DialogEnvelopeTools
