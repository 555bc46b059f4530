/*
 * Opens and closes the engine's MIDI input by the global settings, and reports a failed open in a
 * dialog.
 */
#include "Internal/State/MainCoreMIDIInput.h"

#include "Internal/Toolkit/Dialog.h"
#include "Engine/Devices/EngineMIDIInput.h"
#include "Internal/State/Globals.h"

namespace MainCore {

bool DoMIDIInOpen() {
  TEngineMIDIInput* input = EngineMIDIInput::MIDIInput.get();
  if (!Globals::MIDIInEnabled || input == nullptr) return false;
  if (input->Open(Globals::MIDIInDevice)) return true;
  // Reached only when an open was tried and failed; a disabled or absent input returns false
  // without a dialog.
  Dialog::CreateOKDialogWithDetail("MIDI input device could not be opened", input->LastError);
  return false;
}

void DoMIDIInClose() {
  if (EngineMIDIInput::MIDIInput) EngineMIDIInput::MIDIInput->Close();
}

}  // namespace MainCore
