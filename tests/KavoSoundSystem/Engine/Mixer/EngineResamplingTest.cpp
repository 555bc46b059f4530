#include "Engine/Mixer/EngineResampling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineResamplingTestUnit {

namespace {

using namespace EngineResampling;

constexpr double Pi = 3.141592653589793;

TEST(EngineResampling, CatmullRomSpotValues) {
  const auto& table = CubicSpline().Table;
  ASSERT_EQ(table.size(), 65536u);
  const float expected[][5] = {
      {0, 0.0f, 1.0f, 0.0f, 0.0f},
      {32768, -0.0625f, 0.5625f, 0.5625f, -0.0625f},
      {16384, float(-0.5 / 64 + 1.0 / 16 - 0.125), float(1.5 / 64 - 2.5 / 16 + 1), float(-1.5 / 64 + 2.0 / 16 + 0.125),
       float(0.5 / 64 - 0.5 / 16)},
  };
  for (const auto& row : expected) {
    const auto& w = table[size_t(row[0])].W;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], row[i + 1]) << row[0] << " weight " << i;
  }
  // The weights of every fraction sum to 1.
  for (size_t e = 0; e < table.size(); e += 977) {
    const auto& w = table[e].W;
    EXPECT_NEAR(double(w[0]) + w[1] + w[2] + w[3], 1.0, 1e-6);
  }
}

double Bessel(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; term > 1e-25 * sum; ++k) {
    term *= (x / 2 / k) * (x / 2 / k);
    sum += term;
  }
  return sum;
}

TEST(EngineResampling, PolyphaseTablesSpotValuesAndFormula) {
  const auto& fir = PolyphaseFIR();
  EXPECT_EQ(fir.WideTable[0].C[3], 0.97f);
  EXPECT_EQ(fir.MidTable[0].C[3], 0.5f);
  EXPECT_EQ(fir.NarrowTable[0].C[3], 0.425f);
  struct TTable {
    const TEnginePolyphaseFirArray& Table;
    double Beta, Cutoff;
  };
  const TTable tables[] = {{fir.WideTable, 9.6377, 0.97}, {fir.MidTable, 8.5, 0.5}, {fir.NarrowTable, 2.7625, 0.425}};
  for (const TTable& t : tables) {
    ASSERT_EQ(t.Table.size(), 4096u);
    for (size_t phase : {1u, 1000u, 2048u, 4095u}) {
      for (int j = 0; j < 8; ++j) {
        const double f = 3.0 - j + phase / 4096.0;
        const double value = std::sin(f * Pi * t.Cutoff) * Bessel(t.Beta * std::sqrt(1 - f * f / 16)) /
                             (Bessel(t.Beta) * f * Pi * t.Cutoff) * t.Cutoff;
        EXPECT_NEAR(t.Table[phase].C[j], value, 1e-6) << phase << " " << j;
      }
    }
  }
  EXPECT_NEAR(TEnginePolyphaseFir::IZero(0.0), 1.0, 0.0);
  EXPECT_NEAR(TEnginePolyphaseFir::IZero(2.0), 2.2795853023360673, 1e-15);
}

// The windowed-sinc tables: level 0 passes phase 2048 straight through, coefficients follow the
// Kaiser-windowed sinc, Calculate builds once, and the preparation routines map their methods.
TEST(EngineResampling, WindowedSincTableEightTaps) {
  TEngineFASTSINC holder;
  EXPECT_EQ(holder.Table(0), nullptr);
  holder.Calculate(0);
  const float* table = holder.Table(0);
  ASSERT_NE(table, nullptr);
  holder.Calculate(0);
  EXPECT_EQ(holder.Table(0), table);
  holder.Calculate(-1);
  holder.Calculate(8);
  for (int t = 0; t < 8; ++t) EXPECT_NEAR(table[2048 * 8 + t], t == 4 ? 1.0 : 0.0, 1e-6) << t;

  const double attenuation = -20 * std::log10(std::pow(2.0, -16.0));
  EXPECT_NEAR(attenuation, 96.33, 0.01);
  const double beta = 0.1102 * (attenuation - 8.7);
  EXPECT_NEAR(KaiserBeta(attenuation), 9.6568, 1e-4);
  struct TSpot {
    int Level, Phase, Tap;
  };
  for (const TSpot& s : {TSpot{0, 0, 3}, TSpot{0, 1000, 6}, TSpot{12, 2048, 2}, TSpot{19, 4095, 7}, TSpot{127, 7, 0}}) {
    const double half = 4.0;
    const double z = s.Tap - (s.Phase / 4096.0 - 0.5) - half;
    const double u = z / half;
    const double window = std::fabs(u) < 1 ? Bessel(beta * std::sqrt(1 - u * u)) / Bessel(beta) : 0.0;
    const double sc = 1.0 / std::pow(2.0, s.Level / 12.0);
    const double v = std::fabs(z) < 1e-12 ? sc : std::sin(sc * z * Pi) / (z * Pi);
    EXPECT_NEAR(table[(size_t(s.Level) * 4096 + size_t(s.Phase)) * 8 + size_t(s.Tap)], v * window, 1e-6)
        << s.Level << " " << s.Phase << " " << s.Tap;
  }
  holder.Remove(0);
  EXPECT_FALSE(holder.IsReady(0));
}

TEST(EngineResampling, PreparationRoutinesRequestTheRightTable) {
  TEngineFASTSINC& holder = FastSINC();
  // The holder is the process's own: an earlier test of this executable may have built any table.
  for (int i = 0; i < FastSINCTableCount; ++i) holder.Remove(i);
  BereiteFastSINCFuerMixFilter(TEngineInterpolation::Polyphase);
  BereiteFastSINCFuerMixFilter(TEngineInterpolation::Sinc);
  BereiteFastSINCFuerInterpolation(4);
  BereiteFastSINCFuerInterpolation(13);
  for (int i = 0; i < FastSINCTableCount; ++i) EXPECT_FALSE(holder.WaitFor(i)) << i;
  struct TMethod {
    int32_t Method, MixIndex, SampleIndex;
  };
  for (const TMethod& m : {TMethod{3, -1, -1}, TMethod{4, 0, -1}, TMethod{5, 1, 0}, TMethod{11, 7, 6},
                           TMethod{12, -1, 7}, TMethod{13, -1, -1}, TMethod{-1, -1, -1}}) {
    EXPECT_EQ(FastSINCIndexOfMixMethod(uint32_t(m.Method)), m.MixIndex) << m.Method;
    EXPECT_EQ(FastSINCIndexOfSampleMethod(m.Method), m.SampleIndex) << m.Method;
  }
  BereiteFastSINCFuerMixFilter(TEngineInterpolation::Sinc8);
  EXPECT_TRUE(holder.WaitFor(0));
  BereiteFastSINCFuerInterpolation(6);  // 16 taps
  EXPECT_TRUE(holder.WaitFor(1));
  EXPECT_FALSE(holder.Failed(1));
  EXPECT_FALSE(holder.IsReady(2));
  holder.Remove(0);
  holder.Remove(1);
}

// A build of some levels only gives those levels the bits of a full build.
TEST(EngineResampling, LevelSubsetBuildEqualsTheFullBuild) {
  TEngineFASTSINC full;
  TEngineFASTSINC part;
  full.Calculate(1);
  part.CalculateLevelsForTest(1, {0, 7, 127});
  const size_t level = 4096 * 16;
  for (size_t k : {0, 7, 127})
    EXPECT_EQ(0, std::memcmp(full.Table(1) + k * level, part.Table(1) + k * level, level * sizeof(float))) << k;
}

// The small tables fill a level on its first read: each level, read alone in any order, holds the
// bits a build of every level at once gives it, and the levels nobody read stay unfilled (their
// memory untouched) until the whole table is asked for.
TEST(EngineResampling, LevelsFilledOnFirstReadEqualTheWholeBuild) {
  for (int32_t index : {0, 1}) {
    ASSERT_TRUE(FastSINCFillsLevelsOnDemand(index));
    const size_t taps = size_t(FastSINCSizes[size_t(index)].Taps);
    const size_t level = 4096 * taps;
    std::vector<int32_t> all(128);
    for (int32_t k = 0; k < 128; ++k) all[size_t(k)] = k;
    TEngineFASTSINC whole;
    whole.CalculateLevelsForTest(index, all);
    TEngineFASTSINC lazy;
    EXPECT_EQ(lazy.Level(index, 0), nullptr);
    lazy.Calculate(index);
    ASSERT_TRUE(lazy.IsReady(index));
    EXPECT_EQ(lazy.Level(index, -1), nullptr);
    EXPECT_EQ(lazy.Level(index, 128), nullptr);
    for (size_t k : {127, 0, 19, 1}) {
      const float* rows = lazy.Level(index, int32_t(k));
      ASSERT_NE(rows, nullptr);
      EXPECT_EQ(0, std::memcmp(whole.Level(index, int32_t(k)), rows, level * sizeof(float))) << index << " " << k;
      EXPECT_EQ(lazy.Level(index, int32_t(k)), rows);
    }
    const float* table = lazy.Table(index);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(0, std::memcmp(whole.Table(index), table, 128 * level * sizeof(float))) << index;
  }
  EXPECT_FALSE(FastSINCFillsLevelsOnDemand(2));
}

// The render path never builds: while a table is missing it gets the largest smaller table that is
// built (or -1), the missing one is queued for the background builder, and once that has
// published it the wanted table is used.
TEST(EngineResampling, RenderPathStandsInWithASmallerTableUntilTheTableIsBuilt) {
  auto holder = std::make_unique<TEngineFASTSINC>();
  EXPECT_EQ(holder->IndexToRender(-1), -1);
  EXPECT_EQ(holder->IndexToRender(8), -1);
  EXPECT_EQ(holder->IndexToRender(1), -1);  // nothing built: the caller's non-table kind
  EXPECT_TRUE(holder->WaitFor(1));          // ... and the build was queued
  EXPECT_EQ(holder->IndexToRender(1), 1);
  {
    // The 1024-tap table: the 16-tap table stands in. The test holds the lock every build takes,
    // so the background builder cannot have built it however the threads are scheduled; a build
    // on the calling thread would show as the table built.
    TEngineCriticalSectionScope builds(&holder->Lock);
    EXPECT_EQ(holder->IndexToRender(7), 1);
    EXPECT_FALSE(holder->IsReady(7));
    EXPECT_EQ(holder->IndexToRender(7), 1);
  }
  holder.reset();  // abandons the queued or running build
}

// A render path bounded to a smaller table asks only for that one; a larger table built by
// someone else is still used.
TEST(EngineResampling, RenderPathRequestsNoTableAboveItsBound) {
  auto holder = std::make_unique<TEngineFASTSINC>();
  {
    // Nothing built: the builder may take up the queued table at once, but cannot publish it
    // while the test holds the lock every build takes.
    TEngineCriticalSectionScope builds(&holder->Lock);
    EXPECT_EQ(holder->IndexToRender(7, 0), -1);
    EXPECT_FALSE(holder->IsRequested(7));
  }
  EXPECT_TRUE(holder->WaitFor(0));
  EXPECT_EQ(holder->IndexToRender(7, 0), 0);
  EXPECT_FALSE(holder->IsRequested(7));
  holder->CalculateLevelsForTest(1, {0});
  EXPECT_EQ(holder->IndexToRender(1, 0), 1);
}

// A holder destroyed while its background builder is busy abandons the build and returns.
// A holder destroyed while its builder works on a large table abandons the build and returns
// (the build alone takes seconds; a destructor that joined without stopping it, or one that missed
// the builder's wake-up, would wait for it or for ever). The bound catches the hang.
TEST(EngineResampling, DestroyingAHolderStopsItsBuilder) {
  kavotest::ExpectEndsWithin(std::chrono::seconds(60), "destroying a holder with a build queued", [] {
    auto holder = std::make_unique<TEngineFASTSINC>();
    holder->Request(5);
    holder->Request(5);
    EXPECT_TRUE(holder->IsRequested(5));
    EXPECT_FALSE(holder->IsReady(5));
    holder.reset();
  });
}

// A holder destroyed while its builder is in the middle of a table stops the build there: the
// builder's threads look at the stop flag before each level, so of the 128 levels of the 64-tap
// table only those begun before the destruction are filled. Destroyed once the first level is
// filled (the build surely runs); a builder that ignored the flag would fill all 128 before the
// destructor could return.
TEST(EngineResampling, DestroyingAHolderMidBuildStopsTheBuild) {
  std::atomic<int32_t> filled{0};
  kavotest::ExpectEndsWithin(std::chrono::seconds(120), "destroying a holder while its builder works", [&] {
    auto holder = std::make_unique<TEngineFASTSINC>();
    holder->FilledLevelCount = &filled;
    holder->Request(3);
    while (filled.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(holder->IsReady(3));
    holder.reset();
  });
  EXPECT_GE(filled.load(), 1);
  EXPECT_LT(filled.load(), FastSINCSizes[3].Levels);
}

TEST(EngineResampling, BlackmanSincTable) {
  TEngineSincSubArray table{};
  GetSincTable(table, 0x80000000u, 8, 0.25);
  // d = 0: the centre lies on tap 4; the window there is 0.42 - 0.5 cos(pi) + 0.08 cos(2 pi) = 1.
  EXPECT_NEAR(table[4], 0.5, 1e-7);
  for (int i = 0; i < 8; ++i) {
    const double e = i, z = e - 4, w = 2 * Pi / 8;
    const double value = std::fabs(z) < 1e-12 ? 0.5
                                              : std::sin(0.5 * z * Pi) / (z * Pi) *
                                                    (0.42 - 0.5 * std::cos(e * w) + 0.08 * std::cos(2 * e * w));
    EXPECT_NEAR(table[size_t(i)], value, 1e-7) << i;
  }
  GetSincTable(table, 0, 4, 3.0);  // cut-off held at 0.485
  table.fill(7.0f);
  GetSincTable(table, 0, 5000, 0.25);  // held at the table's 1024 entries
  EXPECT_NE(table[1023], 7.0f);
}

TEST(EngineResampling, SettingsAreValidatedBeforeUse) {
  struct TCase {
    int32_t Mode, Points, LUT;
    int32_t WantMode, WantPoints, WantLUT;
  };
  const TCase cases[] = {
      {0, 8, 0, 0, 8, 0},          {12, 1024, 2, 12, 1024, 2}, {13, 8, 0, 3, 8, 0},
      {-1, 8, 0, 3, 8, 0},         {12, 4, 0, 12, 8, 0},       {12, 100000, 0, 12, 1024, 0},
      {12, -7, 3, 12, 8, 0},       {5, 64, -1, 5, 64, 0},
  };
  for (const TCase& c : cases) {
    const TEngineResamplingSettings s = ValidateResamplingSettings(c.Mode, c.Points, c.LUT);
    EXPECT_EQ(s.Mode, c.WantMode);
    EXPECT_EQ(s.Points, c.WantPoints);
    EXPECT_EQ(s.LUT, c.WantLUT);
  }
}

// The response of one level of a table: its 4096 phases interleaved form the kernel sampled every
// 1/4096 frame; its transform at f cycles per source frame.
double ResponseDB(const float* level, int taps, double f, int phaseStride = 1) {
  std::complex<double> sum = 0;
  for (int p = 0; p < 4096; p += phaseStride)
    for (int t = 0; t < taps; ++t) {
      const double z = t - (p / 4096.0 - 0.5) - taps / 2.0;
      sum += double(level[size_t(p) * size_t(taps) + size_t(t)]) * std::polar(1.0, -2 * Pi * f * z);
    }
  return 20 * std::log10(std::abs(sum) * phaseStride / 4096.0);
}

TEST(EngineResampling, WindowedSincFrequencyResponse) {
  for (int index : {2, 3, 4, 5}) {
    const int taps = FastSINCSizes[size_t(index)].Taps;
    TEngineFASTSINC holder;
    holder.Calculate(index);
    for (int level : {0, 12, 24}) {
      const float* table = holder.Table(index) + size_t(level) * 4096 * size_t(taps);
      const double cutoff = 0.5 / std::pow(2.0, level / 12.0);  // cycles per source frame
      // Kaiser's transition width for this attenuation and length.
      const double width = (96.33 - 7.95) / (14.36 * taps);
      const double pass = ResponseDB(table, taps, cutoff * 0.5);
      const double atCutoff = ResponseDB(table, taps, cutoff);
      const double stop = std::max(ResponseDB(table, taps, cutoff + width), ResponseDB(table, taps, cutoff + 2 * width));
      std::printf("%4d taps level %3d: pass %+.3f dB, cut-off %.4f %+.2f dB, stop band from %.4f %.1f dB\n", taps,
                  level, pass, cutoff, atCutoff, cutoff + width, stop);
      // A short window on a wide kernel (32 taps at level 24) loses a little of the pass band.
      EXPECT_NEAR(pass, 0.0, taps * std::pow(2.0, -level / 12.0) >= 16 ? 0.01 : 0.2) << taps << " " << level;
      EXPECT_NEAR(atCutoff, -6.02, 0.3) << taps << " " << level;
      EXPECT_LT(stop, -80.0) << taps << " " << level;
    }
  }
}

// The 512- and 1024-tap tables at their lowest, a middle and their highest level (built alone, and
// sampled every 32nd phase, 1/128 frame, which leaves the response below the source rate as is):
// -6 dB at the cut-off and the stop band below -80 dB everywhere; the pass band is flat except
// where the window holds only about four sinc lobes a side (512 taps at level 83, 120.8 source
// frames per output frame), which plays 1.3 dB quieter at half the cut-off.
TEST(EngineResampling, WindowedSincFrequencyResponseOfTheLargeTables) {
  struct TRow {
    int Index, Level;
    double Pass, PassTolerance;
  };
  const TRow rows[] = {{6, 0, 0.0, 0.01}, {6, 24, 0.0, 0.01}, {6, 83, -1.33, 0.05},
                       {7, 0, 0.0, 0.01}, {7, 24, 0.0, 0.01}, {7, 63, 0.0, 0.01}};
  for (int index : {6, 7}) {
    const int taps = FastSINCSizes[size_t(index)].Taps;
    TEngineFASTSINC holder;
    holder.CalculateLevelsForTest(index, {0, 24, FastSINCSizes[size_t(index)].Levels - 1});
    for (const TRow& row : rows) {
      if (row.Index != index) continue;
      const float* table = holder.Table(index) + size_t(row.Level) * 4096 * size_t(taps);
      const double cutoff = 0.5 / std::pow(2.0, row.Level / 12.0);
      const double width = (96.33 - 7.95) / (14.36 * taps);
      const double pass = ResponseDB(table, taps, cutoff * 0.5, 32);
      const double atCutoff = ResponseDB(table, taps, cutoff, 32);
      const double stop =
          std::max(ResponseDB(table, taps, cutoff + width, 32), ResponseDB(table, taps, cutoff + 2 * width, 32));
      std::printf("%4d taps level %3d: pass %+.3f dB, cut-off %.4f %+.2f dB, stop band from %.4f %.1f dB\n", taps,
                  row.Level, pass, cutoff, atCutoff, cutoff + width, stop);
      EXPECT_NEAR(pass, row.Pass, row.PassTolerance) << taps << " " << row.Level;
      EXPECT_NEAR(atCutoff, -6.02, 0.3) << taps << " " << row.Level;
      EXPECT_LT(stop, -80.0) << taps << " " << row.Level;
    }
  }
}

}  // namespace

}  // namespace engineResamplingTestUnit
