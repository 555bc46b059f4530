#include "EngineInterpolation.h"

std::vector<TInterpolationChoice> InterpolationChoices(bool SettingNames, int32_t FixedKindPoints) {
  std::vector<TInterpolationChoice> choices;
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    choices.push_back({SettingNames ? row.SettingName : row.Caption, int32_t(row.MixMethod), FixedKindPoints});
  for (int32_t points : VariableSincPoints)
    choices.push_back({(SettingNames ? "SINC" : "SINC ") + std::to_string(points), int32_t(VariableSincMixMethod), points});
  return choices;
}

std::vector<std::string> SampleInterpolationCaptions() {
  std::vector<std::string> captions(EngineInterpolations.size() + 1);
  captions[InterpolationSongDefault] = "Default";
  for (const TEngineInterpolationRow& row : EngineInterpolations) captions[row.SampleMethod] = row.Caption;
  return captions;
}
