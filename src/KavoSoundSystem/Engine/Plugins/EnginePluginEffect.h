#pragma once
// The song's plug-in effects: for every effect code 0..1295 the plug-in parameters that a pattern
// command with that code drives, optionally as a slide across the tick.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TEnginePlugin;
class TEngineModularPluginOperator;

constexpr int32_t PluginEffectCodes = 1296;

struct TEnginePluginEffect {
  TEnginePlugin* Plugin = nullptr;  // not owned
  TEngineModularPluginOperator* Operator = nullptr;  // not owned
  int32_t ParameterIndex = 0;
  bool Slide = false;
  float SlideStart = 0.0f;  // written by the plug-in effect pass
  float SlideStep = 0.0f;
};

class TEnginePluginEffects {
public:
  // Frees every entry of every code.
  void Clear();
  // 0 for a code outside 0..1295.
  int32_t Count(int32_t code) const;
  // Null outside the lists.
  TEnginePluginEffect* GetItem(int32_t code, int32_t index) const;
  // A new entry at the end of the code's list; null for a code outside 0..1295.
  TEnginePluginEffect* Add(int32_t code);
  // Removes and frees one entry; false when it is not in the code's list.
  bool RemoveClass(int32_t code, const TEnginePluginEffect* effect);

private:
  std::array<std::vector<std::unique_ptr<TEnginePluginEffect>>, PluginEffectCodes> Lists;
};
