#pragma once
// The song's MIDI controller automations: one record per automated MIDI controller, each with one
// automation envelope per pattern slot, sent to a MIDI channel of the MIDI output or of a plug-in.

#include <array>
#include <cstdint>
#include <string>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "KavoUtils/KavoClass.h"

class TEngineMIDIControllerAutomation : public TKavoClass {
public:
  TEngineMIDIControllerAutomation();

  std::string Name;
  int32_t MIDIChannel = 0;  // 0..15
  uint8_t Controller = 0;
  int32_t PluginNumber = -1;  // below 0: the MIDI output
  std::array<TEngineAutomationEnvelope, PluginAutomationPatternSlots> Envelopes;
  int32_t LastValue = -1;  // the value last sent; −1 after a MIDI reset
};

// Owning list: clearing it frees the records.
class TEngineMIDIControllerAutomations : public TKavoClassList {
public:
  TEngineMIDIControllerAutomations() { ClearType = true; }

  TEngineMIDIControllerAutomation* GetItem(int32_t index) const {
    return static_cast<TEngineMIDIControllerAutomation*>(TKavoClassList::GetItem(index));
  }
  TEngineMIDIControllerAutomation* NewClass();
};
