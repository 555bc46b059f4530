/*
 * Owns the graph's operators in the order they were added, lends out raw pointers to them and
 * passes a reset on to each.
 */
#include "EngineModularManager.h"

#include "EnginePlugin.h"

TEngineModularOperator::~TEngineModularOperator() = default;

TEngineModularPluginOperator::TEngineModularPluginOperator() : Plugin(std::make_unique<TEnginePlugin>()) {}

// Defined where TEnginePlugin is complete, which the unique_ptr needs to delete it.
TEngineModularPluginOperator::~TEngineModularPluginOperator() = default;

TEngineModularManager::TEngineModularManager() = default;

TEngineModularManager::~TEngineModularManager() = default;

TEngineModularOperator* TEngineModularManager::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Operators[static_cast<size_t>(index)].get();
}

// The pointer outlives growth of the vector, since only the unique_ptrs move; FreeAndClear ends
// it.
TEngineModularOperator* TEngineModularManager::Add(std::unique_ptr<TEngineModularOperator> op) {
  Operators.push_back(std::move(op));
  return Operators.back().get();
}

void TEngineModularManager::FreeAndClear() { Operators.clear(); }

void TEngineModularManager::Reset() {
  for (auto& op : Operators) op->Reset();
}
