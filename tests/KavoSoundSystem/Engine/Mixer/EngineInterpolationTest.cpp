// The interpolation kinds: the numbers each kind travels under agree wherever they are read, and
// the names stored in files stay as files have them.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "../../../../bench/KavoRenderSupport.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/Native/SaveQXTXML.h"

// Own scope: the test executables compile their files in batches.
namespace EngineInterpolationTestUnit {

TEST(EngineInterpolation, RowsAgreeWithEveryNumberingOfAKind) {
  std::set<std::string> names, storedNames;
  for (size_t i = 0; i < EngineInterpolations.size(); ++i) {
    const TEngineInterpolationRow& row = EngineInterpolations[i];
    EXPECT_EQ(static_cast<size_t>(row.Kind), i);
    EXPECT_EQ(&InterpolationRow(row.Kind), &row);
    EXPECT_EQ(InterpolationOfMixMethod(row.MixMethod), &row);
    EXPECT_EQ(EngineResampling::FastSINCIndexOfMixMethod(row.MixMethod), row.TableIndex) << row.Name;
    if (row.TableIndex >= 0) EXPECT_EQ(InterpolationOfTable(row.TableIndex), &row);
    names.insert(row.Name);
    // The windowed sinc of any point count is the mixer's alone: no sample stores it.
    if (row.Kind == TEngineInterpolation::Sinc) {
      EXPECT_EQ(row.SampleMethod, InterpolationSongDefault);
      continue;
    }
    // A sample's stored method is one above the mixer's: 0 stands for the song's default.
    EXPECT_EQ(row.SampleMethod, row.MixMethod + 1) << row.Name;
    EXPECT_EQ(InterpolationOfSampleMethod(row.SampleMethod), &row);
    EXPECT_EQ(EngineResampling::FastSINCIndexOfSampleMethod(row.SampleMethod), row.TableIndex) << row.Name;
    storedNames.insert(row.StoredName);
  }
  EXPECT_EQ(names.size(), EngineInterpolations.size());
  EXPECT_EQ(storedNames.size(), EngineInterpolations.size() - 1);
  EXPECT_EQ(InterpolationOfSampleMethod(InterpolationSongDefault), nullptr);
  EXPECT_EQ(InterpolationOfMixMethod(VariableSincMixMethod), &InterpolationRow(TEngineInterpolation::Sinc));
  EXPECT_EQ(InterpolationOfMixMethod(13), nullptr);
  EXPECT_EQ(InterpolationOfSampleMethod(13), nullptr);
  EXPECT_EQ(InterpolationOfTable(-1), nullptr);
  EXPECT_EQ(EngineResampling::FastSINCIndexOfMixMethod(3), -1);
  EXPECT_EQ(EngineResampling::FastSINCIndexOfSampleMethod(0), -1);
}

// A stored setting holds the mixer's global method; one that names no kind stands for the default
// kind, and every kind with its points finds its place in the screens' list.
TEST(EngineInterpolation, StoredSettingsAndListPlaces) {
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    EXPECT_EQ(InterpolationOfSetting(int32_t(row.MixMethod)), row.Kind) << row.Name;
  for (const int32_t stored : {-1, 13, 255}) EXPECT_EQ(InterpolationOfSetting(stored), DefaultInterpolation) << stored;
  EXPECT_EQ(DefaultInterpolationSetting, 3);
  const std::vector<TInterpolationChoice> choices = InterpolationChoices(true, 0);
  for (size_t i = 0; i < choices.size(); ++i)
    EXPECT_EQ(InterpolationChoiceIndex(InterpolationOfSetting(choices[i].Method), choices[i].Points), int32_t(i))
        << choices[i].Name;
  EXPECT_EQ(InterpolationChoiceIndex(TEngineInterpolation::Sinc, 100), -1);
  EXPECT_EQ(InterpolationChoiceIndex(TEngineInterpolation::Sinc, 0), -1);
}

TEST(EngineInterpolation, WindowedSincKindsReadTheTableOfTheirTaps) {
  // Table index n holds the kernel of 8 << n taps.
  for (const TEngineInterpolationRow& row : EngineInterpolations) {
    if (row.TableIndex < 0) continue;
    EXPECT_EQ(std::string(row.Name), "sinc" + std::to_string(8 << row.TableIndex));
  }
}

TEST(EngineInterpolation, StoredNamesOfTheNativeArchive) {
  const std::array<const char*, 13> stored = {
      "default",    "nearest",    "linear",      "cubicspline", "polyphasefirfir", "fastsinc8",   "fastsinc16",
      "fastsinc32", "fastsinc64", "fastsinc128", "fastsinc256", "fastsinc512",     "fastsinc1024"};
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_STREQ(QXTXML::ResamplingMethodNames[i], stored[i]) << i;
}

}  // namespace EngineInterpolationTestUnit

// The screens' lists come from the kinds: the settings page's names ("FastSINC8", "SINC8"), the
// export dialog's captions with the variable sinc's point counts, the sample lists' captions by
// a sample's stored method with "Default" first.
TEST(EngineInterpolation, ScreenListsFollowTheKinds) {
  const std::vector<TInterpolationChoice> settings = InterpolationChoices(true, 0);
  ASSERT_EQ(settings.size(), 20u);
  EXPECT_EQ(settings[2].Name, "CubicSpline");
  EXPECT_EQ(settings[4].Name, "FastSINC8");
  EXPECT_EQ(settings[4].Method, 4);
  EXPECT_EQ(settings[4].Points, 0);
  EXPECT_EQ(settings[12].Name, "SINC8");
  EXPECT_EQ(settings[12].Method, 12);
  EXPECT_EQ(settings.back().Points, 1024);
  const std::vector<TInterpolationChoice> export_ = InterpolationChoices(false, 64);
  EXPECT_EQ(export_[3].Name, "Polyphase Fir");
  EXPECT_EQ(export_[3].Points, 64);
  ASSERT_EQ(export_.size(), 20u);
  EXPECT_EQ(export_[12].Name, "SINC 8");
  EXPECT_EQ(export_[12].Points, 8);
  EXPECT_EQ(export_[19].Name, "SINC 1024");
  const std::vector<std::string> samples = SampleInterpolationCaptions();
  ASSERT_EQ(samples.size(), 13u);
  EXPECT_EQ(samples[InterpolationSongDefault], "Default");
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.SampleMethod != InterpolationSongDefault) EXPECT_EQ(samples[row.SampleMethod], row.Caption);
  EXPECT_EQ(samples[5], "Fast SINC 8");
}

// The render tools take every name the settings page offers and render it as the program plays
// it: the same mixer method and, for the windowed sinc of any point count, the same points.
TEST(EngineInterpolation, ToolsTakeEveryNameOfTheSettingsPage) {
  const std::string list = InterpolationNameList();
  for (const TInterpolationChoice& choice : InterpolationChoices(true, 0)) {
    const std::optional<kavorender::TInterpolation> kind = kavorender::FindInterpolation(choice.Name);
    ASSERT_TRUE(kind.has_value()) << choice.Name;
    EXPECT_EQ(int32_t(InterpolationRow(kind->Kind).MixMethod), choice.Method) << choice.Name;
    EXPECT_EQ(kind->Points, choice.Points) << choice.Name;
    EXPECT_NE((", " + list + ", ").find(", " + choice.Name + ", "), std::string::npos) << choice.Name;
    if (choice.Points == 0) continue;  // a fixed kind reads no points (and its table is slow to build)
    TEngineTrack song;
    const auto mixer = kavorender::MakeOfflineMixer(song, 44100, kind->Kind, 256, kind->Points);
    EXPECT_EQ(int32_t(InterpolationRow(mixer->Interpolation).MixMethod), choice.Method) << choice.Name;
    EXPECT_EQ(mixer->ResamplingPoints, choice.Points) << choice.Name;
  }
  // The tools' own names stay what they were: "sinc8" is the 8-tap table kind, not "SINC8".
  for (const TEngineInterpolationRow& row : EngineInterpolations) {
    if (row.Kind == TEngineInterpolation::Sinc) continue;
    const std::optional<kavorender::TInterpolation> kind = kavorender::FindInterpolation(row.Name);
    ASSERT_TRUE(kind.has_value()) << row.Name;
    EXPECT_EQ(kind->Kind, row.Kind) << row.Name;
    EXPECT_EQ(kind->Points, 0) << row.Name;
    EXPECT_NE((", " + list + ", ").find(std::string(", ") + row.Name + ", "), std::string::npos) << row.Name;
  }
  for (const char* unknown : {"", "SINC", "SINC24", "SINC2048", "SINC 8", "Fast SINC 8", "fastsinc8", "Sinc8", "cubic "})
    EXPECT_FALSE(kavorender::FindInterpolation(unknown).has_value()) << '"' << unknown << '"';
}
