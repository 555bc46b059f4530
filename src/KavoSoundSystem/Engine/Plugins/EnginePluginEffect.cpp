/*
 * Keeps a separate list of owned entries for each effect code, and checks a code before it indexes
 * the lists, so a code out of range finds nothing. Entries are held by pointer: an address from
 * Add or GetItem stays valid while its list grows, until that entry is removed or Clear runs.
 */
#include "Engine/Plugins/EnginePluginEffect.h"

#include <algorithm>

namespace {

bool ValidCode(int32_t code) { return code >= 0 && code < PluginEffectCodes; }

}  // namespace

void TEnginePluginEffects::Clear() {
  for (auto& list : Lists) list.clear();
}

int32_t TEnginePluginEffects::Count(int32_t code) const {
  return ValidCode(code) ? static_cast<int32_t>(Lists[static_cast<size_t>(code)].size()) : 0;
}

TEnginePluginEffect* TEnginePluginEffects::GetItem(int32_t code, int32_t index) const {
  if (index < 0 || index >= Count(code)) return nullptr;
  return Lists[static_cast<size_t>(code)][static_cast<size_t>(index)].get();
}

TEnginePluginEffect* TEnginePluginEffects::Add(int32_t code) {
  if (!ValidCode(code)) return nullptr;
  auto& list = Lists[static_cast<size_t>(code)];
  list.push_back(std::make_unique<TEnginePluginEffect>());
  return list.back().get();
}

bool TEnginePluginEffects::RemoveClass(int32_t code, const TEnginePluginEffect* effect) {
  if (!ValidCode(code)) return false;
  auto& list = Lists[static_cast<size_t>(code)];
  // Matches by address and never reads through effect, so null simply finds nothing.
  const auto found = std::find_if(list.begin(), list.end(), [effect](const auto& e) { return e.get() == effect; });
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}
