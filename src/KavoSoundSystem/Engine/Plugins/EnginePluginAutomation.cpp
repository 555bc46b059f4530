/*
 * Resets automation records, adds blank ones to their owning list and finds one pattern slot's
 * envelope.
 */
#include "Engine/Plugins/EnginePluginAutomation.h"

void TEnginePluginAutomation::Clear() {
  Plugin = nullptr;
  Operator = nullptr;
  Parameter = 0;
  for (TEngineAutomationEnvelope& envelope : Envelopes) ClearAutomationEnvelope(envelope);
}

TEnginePluginAutomation* TEnginePluginAutomations::NewClass() {
  auto* item = new TEnginePluginAutomation();
  // A negative index means the list did not take the item, so it is freed here; otherwise the list
  // owns it.
  if (Add(item) < 0) {
    delete item;
    return nullptr;
  }
  return item;
}

TEngineAutomationEnvelope* TEnginePluginAutomations::PatternEnvelope(int32_t item, int32_t patternIndex) const {
  if (patternIndex < 0 || patternIndex >= PluginAutomationPatternSlots) return nullptr;
  TEnginePluginAutomation* automation = GetItem(item);
  return automation != nullptr ? &automation->Envelopes[static_cast<size_t>(patternIndex)] : nullptr;
}
