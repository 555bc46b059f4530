/*
 * Puts the envelopes of a new automation through ClearAutomationEnvelope and adds new records to
 * the owning list, deleting a record that the list refuses.
 */
#include "Engine/Playback/EngineMIDIControllerAutomation.h"

TEngineMIDIControllerAutomation::TEngineMIDIControllerAutomation() {
  for (TEngineAutomationEnvelope& envelope : Envelopes) ClearAutomationEnvelope(envelope);
}

TEngineMIDIControllerAutomation* TEngineMIDIControllerAutomations::NewClass() {
  auto* item = new TEngineMIDIControllerAutomation();
  if (Add(item) < 0) {
    delete item;
    return nullptr;
  }
  return item;
}
