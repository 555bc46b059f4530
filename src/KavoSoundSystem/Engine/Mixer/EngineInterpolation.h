#pragma once
// The interpolation (resampling) kinds, named once. A kind travels under several numbers: the
// mixer's global method (the "resampling" setting and SetzeResampling), a sample's own stored
// method (0 meaning "the song's default", so one above the mixer's), and the index of the
// windowed-sinc table it reads. Every user reads them from this one table. The windowed sinc
// of any point count is a kind of the mixer's alone: a sample cannot store it, and its names
// carry the point count ("SINC8").

#include <array>
#include <cstdint>
#include <optional>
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
  Sinc,  // the windowed sinc of the mixer's point count
};

// A sample's stored method 0: the song's default; a row with it is no sample's method.
inline constexpr uint8_t InterpolationSongDefault = 0;

struct TEngineInterpolationRow {
  TEngineInterpolation Kind;
  const char* Name;        // as the command-line tools take it
  const char* StoredName;  // as the native archive writes a sample's method; "" when none
  uint32_t MixMethod;      // the mixer's global method
  uint8_t SampleMethod;    // a sample's own stored method
  int32_t TableIndex;      // the windowed-sinc table it reads; −1 none
  const char* Caption;     // as the sample and export screens show it (the sinc's before " 8")
  const char* SettingName; // as the settings page and the system information show it (before "8")
};

inline constexpr std::array<TEngineInterpolationRow, 13> EngineInterpolations{{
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
    {TEngineInterpolation::Sinc, "SINC", "", 12, InterpolationSongDefault, -1, "SINC", "SINC"},
}};

// The windowed sinc of any point count (the mixer's method 12) and the counts the screens offer.
inline constexpr uint32_t VariableSincMixMethod = EngineInterpolations[size_t(TEngineInterpolation::Sinc)].MixMethod;
inline constexpr std::array<int32_t, 8> VariableSincPoints{8, 16, 32, 64, 128, 256, 512, 1024};

// The kind a new setting starts with; a stored number that names no kind stands for it too.
inline constexpr TEngineInterpolation DefaultInterpolation = TEngineInterpolation::Polyphase;
inline constexpr int32_t DefaultInterpolationSetting = int32_t(EngineInterpolations[size_t(DefaultInterpolation)].MixMethod);
// The kind of a stored setting (the "resampling" setting, the export's choice), which holds the
// mixer's global method: that method's kind, DefaultInterpolation for a number that names none.
TEngineInterpolation InterpolationOfSetting(int32_t Stored);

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
// The place in that list of a kind, for the windowed sinc of any point count the place of
// Points; -1 when the list has no windowed sinc of Points.
int32_t InterpolationChoiceIndex(TEngineInterpolation Kind, int32_t Points);
// "Default" and each kind's caption, by a sample's stored method.
std::vector<std::string> SampleInterpolationCaptions();

// A kind and the point count the mixer is given with it (ResamplingPoints): the settings page's
// pair of "resampling" and "resamplingpoints".
struct TInterpolationSetting {
  TEngineInterpolation Kind;
  int32_t Points;
};
// By the tools' name ("sinc8", "cubic") or any name the settings page offers ("FastSINC8",
// "SINC8"): a fixed kind with 0 points, as the settings page stores it. Empty for any other name.
std::optional<TInterpolationSetting> InterpolationSettingNamed(std::string_view name);
// Every name InterpolationSettingNamed takes, separated by ", ", for a refusal.
std::string InterpolationNameList();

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
    if (row.SampleMethod != InterpolationSongDefault && row.SampleMethod == method) return &row;
  return nullptr;
}
inline constexpr const TEngineInterpolationRow* InterpolationOfTable(int32_t index) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.TableIndex >= 0 && row.TableIndex == index) return &row;
  return nullptr;
}
