/*
 * Turns the one table of interpolation kinds into the lists, indices and names that screens and
 * tools use. Each function walks the table in its own order and takes the variable sinc out of the
 * walk, since that row stands for several entries, one per point count. List and index agree only
 * because both walk the fixed kinds first and the point counts after them.
 */
#include "Engine/Mixer/EngineInterpolation.h"

std::vector<TInterpolationChoice> InterpolationChoices(bool SettingNames, int32_t FixedKindPoints) {
  std::vector<TInterpolationChoice> choices;
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.Kind != TEngineInterpolation::Sinc)
      choices.push_back({SettingNames ? row.SettingName : row.Caption, int32_t(row.MixMethod), FixedKindPoints});
  const TEngineInterpolationRow& sinc = InterpolationRow(TEngineInterpolation::Sinc);
  for (int32_t points : VariableSincPoints)
    choices.push_back({(SettingNames ? std::string(sinc.SettingName) : std::string(sinc.Caption) + " ") + std::to_string(points),
                       int32_t(sinc.MixMethod), points});
  return choices;
}

// A negative number is refused before the cast, which would turn it into a huge unsigned method.
TEngineInterpolation InterpolationOfSetting(int32_t Stored) {
  const TEngineInterpolationRow* row = Stored >= 0 ? InterpolationOfMixMethod(uint32_t(Stored)) : nullptr;
  return row != nullptr ? row->Kind : DefaultInterpolation;
}

// Counts in the order InterpolationChoices builds: the twelve fixed kinds take 0 to 11 whatever
// Points is, sinc with 8 points is 12, with 1024 points 19, and with 24 points gives -1.
int32_t InterpolationChoiceIndex(TEngineInterpolation Kind, int32_t Points) {
  int32_t index = 0;
  for (const TEngineInterpolationRow& row : EngineInterpolations) {
    if (row.Kind == TEngineInterpolation::Sinc) continue;
    if (row.Kind == Kind) return index;
    ++index;
  }
  for (int32_t points : VariableSincPoints) {
    if (Kind == TEngineInterpolation::Sinc && points == Points) return index;
    ++index;
  }
  return -1;
}

std::vector<std::string> SampleInterpolationCaptions() {
  std::vector<std::string> captions{"Default"};
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.SampleMethod != InterpolationSongDefault) {
      // Grows the list to the method's own slot, so the rows need not be sorted by SampleMethod.
      if (captions.size() <= row.SampleMethod) captions.resize(row.SampleMethod + 1u);
      captions[row.SampleMethod] = row.Caption;
    }
  return captions;
}

std::optional<TInterpolationSetting> InterpolationSettingNamed(std::string_view name) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.Kind != TEngineInterpolation::Sinc && (name == row.Name || name == row.SettingName))
      return TInterpolationSetting{row.Kind, 0};
  const TEngineInterpolationRow& sinc = InterpolationRow(TEngineInterpolation::Sinc);
  for (int32_t points : VariableSincPoints)
    if (name == std::string(sinc.SettingName) + std::to_string(points) || name == std::string(sinc.Name) + std::to_string(points))
      return TInterpolationSetting{TEngineInterpolation::Sinc, points};
  return std::nullopt;
}

std::string InterpolationNameList() {
  std::string list;
  auto add = [&list](const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.Kind != TEngineInterpolation::Sinc) add(row.Name);
  // Adds the setting names after the short tool names, as InterpolationSettingNamed accepts both.
  for (const TInterpolationChoice& choice : InterpolationChoices(true, 0)) add(choice.Name);
  return list;
}
