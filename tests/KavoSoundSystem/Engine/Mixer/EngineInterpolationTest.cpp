// The interpolation kinds: the numbers each kind travels under agree wherever they are read, and
// the names stored in files stay as files have them.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "EngineInterpolation.h"
#include "EngineResampling.h"
#include "SaveQXTXML.h"

// Own scope: the test executables compile their files in batches.
namespace EngineInterpolationTestUnit {

TEST(EngineInterpolation, RowsAgreeWithEveryNumberingOfAKind) {
  std::set<std::string> names, storedNames;
  for (size_t i = 0; i < EngineInterpolations.size(); ++i) {
    const TEngineInterpolationRow& row = EngineInterpolations[i];
    EXPECT_EQ(static_cast<size_t>(row.Kind), i);
    EXPECT_EQ(&InterpolationRow(row.Kind), &row);
    // A sample's stored method is one above the mixer's: 0 stands for the song's default.
    EXPECT_EQ(row.SampleMethod, row.MixMethod + 1) << row.Name;
    EXPECT_EQ(InterpolationOfMixMethod(row.MixMethod), &row);
    EXPECT_EQ(InterpolationOfSampleMethod(row.SampleMethod), &row);
    EXPECT_EQ(InterpolationNamed(row.Name), &row);
    EXPECT_EQ(InterpolationNamed(row.SettingName), &row) << "the settings page's name";
    EXPECT_EQ(EngineResampling::FastSINCIndexOfMixMethod(row.MixMethod), row.TableIndex) << row.Name;
    EXPECT_EQ(EngineResampling::FastSINCIndexOfSampleMethod(row.SampleMethod), row.TableIndex) << row.Name;
    if (row.TableIndex >= 0) EXPECT_EQ(InterpolationOfTable(row.TableIndex), &row);
    names.insert(row.Name);
    storedNames.insert(row.StoredName);
  }
  EXPECT_EQ(names.size(), EngineInterpolations.size());
  EXPECT_EQ(storedNames.size(), EngineInterpolations.size());
  EXPECT_EQ(InterpolationOfSampleMethod(InterpolationSongDefault), nullptr);
  EXPECT_EQ(InterpolationOfMixMethod(12), nullptr);
  EXPECT_EQ(InterpolationOfSampleMethod(13), nullptr);
  EXPECT_EQ(InterpolationOfTable(-1), nullptr);
  EXPECT_EQ(InterpolationNamed("sinc2048"), nullptr);
  EXPECT_EQ(InterpolationNamed("FastSINC8"), &InterpolationRow(TEngineInterpolation::Sinc8));
  EXPECT_EQ(InterpolationNamed("CubicSpline"), &InterpolationRow(TEngineInterpolation::Cubic));
  EXPECT_EQ(EngineResampling::FastSINCIndexOfMixMethod(3), -1);
  EXPECT_EQ(EngineResampling::FastSINCIndexOfSampleMethod(0), -1);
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
  ASSERT_EQ(settings.size(), EngineInterpolations.size() + VariableSincPoints.size());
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
  EXPECT_EQ(export_[19].Name, "SINC 1024");
  const std::vector<std::string> samples = SampleInterpolationCaptions();
  ASSERT_EQ(samples.size(), 13u);
  EXPECT_EQ(samples[InterpolationSongDefault], "Default");
  for (const TEngineInterpolationRow& row : EngineInterpolations) EXPECT_EQ(samples[row.SampleMethod], row.Caption);
  EXPECT_EQ(samples[5], "Fast SINC 8");
}
