#pragma once
// The song's plug-in parameter automations: one record per automated plug-in parameter, each
// with one automation envelope per pattern slot. Patterns clear and copy the envelope at their own
// automation index here. The plug-in hosting adds the plug-in and parameter fields to the record.

#include <array>
#include <cstddef>
#include <cstdint>

#include "EngineAutomation.h"
#include "KavoClass.h"

constexpr int32_t PluginAutomationPatternSlots = 273;  // pattern automation slots 0..272

class TEnginePluginAutomation : public TKavoClass {
public:
  TEnginePluginAutomation() { Clear(); }
  // Zeroes every envelope.
  virtual void Clear();

  std::array<TEngineAutomationEnvelope, PluginAutomationPatternSlots> Envelopes;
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
