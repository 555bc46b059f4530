#pragma once
// The interpolation (resampling) kinds, named once. A kind travels under several numbers: the
// mixer's global method (the "resampling" setting and SetzeResampling), a sample's own stored
// method (0 meaning "the song's default", so one above the mixer's), and the index of the
// windowed-sinc table it reads. Every user reads them from this one table.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TEngineInterpolation : uint8_t {
  Nearest,
  Linear,
  Cubic,
  Polyphase,
  Sinc8,
  Sinc16,
  Sinc32,
  Sinc64,
  Sinc128,
  Sinc256,
  Sinc512,
  Sinc1024,
};

struct TEngineInterpolationRow {
  TEngineInterpolation Kind;
  const char* Name;        // as the command-line tools take it
  const char* StoredName;  // as the native archive writes a sample's method
  uint32_t MixMethod;      // the mixer's global method
  uint8_t SampleMethod;    // a sample's own stored method
  int32_t TableIndex;      // the windowed-sinc table it reads; −1 none
  const char* Caption;     // as the sample and export screens show it
  const char* SettingName; // as the settings page and the system information show it
};

inline constexpr std::array<TEngineInterpolationRow, 12> EngineInterpolations{{
    {TEngineInterpolation::Nearest, "nearest", "nearest", 0, 1, -1, "Nearest", "Nearest"},
    {TEngineInterpolation::Linear, "linear", "linear", 1, 2, -1, "Linear", "Linear"},
    {TEngineInterpolation::Cubic, "cubic", "cubicspline", 2, 3, -1, "Cubic Spline", "CubicSpline"},
    {TEngineInterpolation::Polyphase, "polyphase", "polyphasefirfir", 3, 4, -1, "Polyphase Fir", "PolyphaseFIR"},
    {TEngineInterpolation::Sinc8, "sinc8", "fastsinc8", 4, 5, 0, "Fast SINC 8", "FastSINC8"},
    {TEngineInterpolation::Sinc16, "sinc16", "fastsinc16", 5, 6, 1, "Fast SINC 16", "FastSINC16"},
    {TEngineInterpolation::Sinc32, "sinc32", "fastsinc32", 6, 7, 2, "Fast SINC 32", "FastSINC32"},
    {TEngineInterpolation::Sinc64, "sinc64", "fastsinc64", 7, 8, 3, "Fast SINC 64", "FastSINC64"},
    {TEngineInterpolation::Sinc128, "sinc128", "fastsinc128", 8, 9, 4, "Fast SINC 128", "FastSINC128"},
    {TEngineInterpolation::Sinc256, "sinc256", "fastsinc256", 9, 10, 5, "Fast SINC 256", "FastSINC256"},
    {TEngineInterpolation::Sinc512, "sinc512", "fastsinc512", 10, 11, 6, "Fast SINC 512", "FastSINC512"},
    {TEngineInterpolation::Sinc1024, "sinc1024", "fastsinc1024", 11, 12, 7, "Fast SINC 1024", "FastSINC1024"},
}};

// The windowed sinc of any point count (the mixer's method 12) and the counts the screens offer.
inline constexpr uint32_t VariableSincMixMethod = 12;
inline constexpr std::array<int32_t, 8> VariableSincPoints{8, 16, 32, 64, 128, 256, 512, 1024};

// One entry of a screen's interpolation list: its text, the mixer's method and the windowed
// sinc's point count.
struct TInterpolationChoice {
  std::string Name;
  int32_t Method;
  int32_t Points;
};
// The fixed kinds, then the windowed sinc at each point count: with the setting names
// ("FastSINC8", "SINC8") or the captions ("Fast SINC 8", "SINC 8"); a fixed kind carries
// FixedKindPoints.
std::vector<TInterpolationChoice> InterpolationChoices(bool SettingNames, int32_t FixedKindPoints);
// "Default" and each kind's caption, by a sample's stored method.
std::vector<std::string> SampleInterpolationCaptions();

// A sample's stored method 0: the song's default.
inline constexpr uint8_t InterpolationSongDefault = 0;

inline constexpr const TEngineInterpolationRow& InterpolationRow(TEngineInterpolation kind) {
  return EngineInterpolations[static_cast<size_t>(kind)];
}
inline constexpr const TEngineInterpolationRow* InterpolationOfMixMethod(uint32_t method) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.MixMethod == method) return &row;
  return nullptr;
}
inline constexpr const TEngineInterpolationRow* InterpolationOfSampleMethod(int32_t method) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.SampleMethod == method) return &row;
  return nullptr;
}
inline constexpr const TEngineInterpolationRow* InterpolationOfTable(int32_t index) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.TableIndex >= 0 && row.TableIndex == index) return &row;
  return nullptr;
}
// By the tools' name ("sinc8") or the settings page's ("FastSINC8").
inline constexpr const TEngineInterpolationRow* InterpolationNamed(std::string_view name) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (name == row.Name || name == row.SettingName) return &row;
  return nullptr;
}
