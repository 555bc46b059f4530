#pragma once
// The song's plug-in parameter automations: one record per automated plug-in parameter (the slot,
// the graph operator holding it and the parameter index), each with one automation envelope per
// pattern slot. Patterns clear and copy the envelope at their own automation index here. The
// playback engine reads the records on the rendering thread; editors change them on the main
// thread under the audio lock.

#include <array>
#include <cstddef>
#include <cstdint>

#include "Engine/Plugins/EngineAutomation.h"
#include "KavoUtils/KavoClass.h"

class TEnginePlugin;
class TEngineModularPluginOperator;

constexpr int32_t PluginAutomationPatternSlots = 273;  // pattern automation slots 0..272
// Song files hold the envelopes of patterns 0..239; the rest exist in memory only.
constexpr int32_t PluginAutomationStoredSlots = 240;

using TEngineAutomationEnvelopes = std::array<TEngineAutomationEnvelope, PluginAutomationPatternSlots>;

class TEnginePluginAutomation : public TKavoClass {
public:
  TEnginePluginAutomation() { Clear(); }
  // Null references, parameter 0, every envelope zero.
  virtual void Clear();

  TEnginePlugin* Plugin = nullptr;  // not owned
  TEngineModularPluginOperator* Operator = nullptr;  // the graph operator holding Plugin
  int32_t Parameter = 0;
  TEngineAutomationEnvelopes Envelopes;
};

// Owning list: clearing it frees the records.
class TEnginePluginAutomations : public TKavoClassList {
public:
  TEnginePluginAutomations() { ClearType = true; }

  // The automation at the index; null outside the list.
  TEnginePluginAutomation* GetItem(int32_t index) const {
    return static_cast<TEnginePluginAutomation*>(TKavoClassList::GetItem(index));
  }
  TEnginePluginAutomation* NewClass();
  // The envelope of a pattern slot in automation `item`; null when either index is out of range.
  TEngineAutomationEnvelope* PatternEnvelope(int32_t item, int32_t patternIndex) const;
};
