/*
 * Holds the two echo plugins to a small reference echo that works sample by sample. TModel first
 * turns tempo, speed, rows and ticks into a delay in samples, then runs one ring per channel at
 * that delay. The formula tests send the same noise through plugin and model and demand exact
 * equality, so the model's mix of float and double steps matters. The other tests mostly use
 * impulses, whose echoes fall at positions worked out by hand. SetBPM has to come before the audio
 * wherever an echo is expected, even where the plugin's own tempo then overrides it.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPDelay.h"
#include "Engine/Plugins/QXP/QXPStereoDelay.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPDelayTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

// The echo written out from the text: samples per tick T, delay D, and the line loop.
struct TModel {
  int32_t Rate;
  // One ring of four seconds per channel, silent at first. Positions holds each ring's next write
  // slot and carries over from one Channel call to the next.
  std::vector<std::vector<float>> Lines;
  std::vector<int32_t> Positions;

  TModel(int32_t SampleRate, size_t Channels)
      : Rate(SampleRate), Lines(Channels, std::vector<float>(static_cast<size_t>(4 * SampleRate))), Positions(Channels) {}

  static float T(int32_t R, int32_t B, int32_t F, int32_t Speed, int32_t RowsPerBeat) {
    // A zero speed or zero rows per beat would make the divisor 0, so these cases count 24 ticks
    // per beat instead. At 125 BPM with speed 6 and 4 rows per beat both branches agree on 882
    // samples at 44100 Hz.
    if (RowsPerBeat > 0 && Speed > 0) {
      // Tempo is B plus F / 65536 in fixed point. The products need 64 bits: 44100 * 60 * 65536 is
      // already about 1.7e11.
      const int64_t num = int64_t{R} * 60 * 65536;
      const int64_t den = (int64_t{B} * 65536 + (F & 0xFFFF)) * RowsPerBeat * Speed;
      return static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
    }
    return static_cast<float>((R * 60.0) / (B * 24.0));
  }
  static int32_t D(float T, int32_t Speed, int32_t Rows, int32_t Ticks, int32_t L) {
    // Each product is rounded to float on its own and only the sum is formed in double. Regrouping
    // them could move the rounded delay by a sample and break the exact comparisons.
    const float a = T * static_cast<float>(Speed);
    const float b = a * static_cast<float>(Rows);
    const float c = T * static_cast<float>(Ticks);
    const int64_t d = static_cast<int64_t>(std::nearbyint(static_cast<double>(b) + static_cast<double>(c)));
    return static_cast<int32_t>(std::min<int64_t>(d, L));
  }
  void Channel(size_t c, const std::vector<float>& in, std::vector<float>& out, int32_t Delay, float f, float Wet,
               float Dry) {
    const int32_t L = 4 * Rate;
    for (size_t i = 0; i < in.size(); ++i) {
      int32_t& p = Positions[c];
      if (p >= L) p = 0;
      // The slot is read before it is overwritten below, so a Delay of 0 and a Delay of L both
      // give r = p and return the sample from L steps ago. At 8000 Hz that is 32000 samples, the
      // four-second echo.
      int32_t r = p - Delay;
      if (r < 0) r += L;
      // The small constant keeps a dying echo out of the denormal range. It is also why silence is
      // tested with a tolerance of 1e-20 and not as exact zero.
      const float e = static_cast<float>(static_cast<double>(Lines[c][static_cast<size_t>(r)]) * f + 1e-24);
      // The ring takes the input plus the scaled echo, so every round multiplies by f again: 1,
      // 0.5, 0.25 for f = 0.5. Wet and Dry shape only the output and never enter the loop.
      Lines[c][static_cast<size_t>(p)] = in[i] + e;
      out[i] = static_cast<float>(static_cast<double>(in[i]) * Dry + static_cast<double>(e) * Wet);
      ++p;
    }
  }
};

TEST(QXPDelayTest, WorkedExampleAt125) {
  EXPECT_EQ(TModel::T(44100, 125, 0, 6, 4), 882.0f);
  EXPECT_EQ(TModel::D(882.0f, 6, 6, 0, 176400), 31752);
  EXPECT_EQ(TModel::D(882.0f, 6, 12, 0, 176400), 63504);
  // An impulse through the Delay's defaults: dry at 0, first echo (half) after 6 rows, then a quarter.
  TUnit u(QXPDelay::QXPCreateInstance, 44100, 1);
  u.P->SetBPM(u.P, 125, 0);
  std::vector<float> in(31752 * 2 + 10, 0.0f);
  in[0] = 1.0f;
  const auto out = u.RunBlocks({in}, 4096)[0];
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[31752], 0.5f, 1e-7);
  EXPECT_NEAR(out[63504], 0.25f, 1e-7);
  EXPECT_NEAR(out[31751], 0.0f, 1e-20);
  EXPECT_NEAR(out[31753], 0.0f, 1e-20);
}

TEST(QXPDelayTest, StereoDelayEchoesLeftAfterSixRowsAndRightAfterTwelve) {
  TUnit u(QXPStereoDelay::QXPCreateInstance, 44100, 2);
  u.P->SetBPM(u.P, 125, 0);
  // Ten samples beyond the right channel's first echo at 882 * 6 * 12 = 63504, which is also where
  // the left channel's second echo falls.
  std::vector<float> in(63504 + 10, 0.0f);
  in[0] = 1.0f;
  const auto out = u.RunBlocks({in, in}, 4096);
  EXPECT_NEAR(out[0][31752], 0.5f, 1e-7);
  EXPECT_NEAR(out[1][31752], 0.0f, 1e-20);
  EXPECT_NEAR(out[0][63504], 0.25f, 1e-7);
  EXPECT_NEAR(out[1][63504], 0.5f, 1e-7);
}

struct TDelayRow {
  int32_t Rate, HostBPM, HostFraction;
  float BPM, Speed, RowsPerBeat, Rows, Ticks, FeedBack, Wet, Dry;  // parameter values 0..1
};

TEST(QXPDelayTest, DelayAgainstTheFormula) {
  const TDelayRow rows[] = {
      {44100, 125, 0, 0, 6 / 255.f, 4 / 255.f, 6 / 255.f, 0, 0.75f, 1, 1},
      {48000, 137, 0x8000, 0, 3 / 255.f, 4 / 255.f, 1 / 255.f, 2 / 255.f, 0.2f, 0.5f, 0.8f},
      {8000, 99, 0, 0.5f, 0 / 255.f, 4 / 255.f, 3 / 255.f, 5 / 255.f, 1.0f, 1, 0},  // Speed 0: 24 ticks per beat
      {8000, 99, 0, 0, 6 / 255.f, 0, 0, 0, 0.9f, 1, 1},  // 0 rows 0 ticks: the echo after four seconds
      {8000, 1, 0, 0, 255 / 255.f, 255 / 255.f, 1, 1, 0.6f, 1, 1},  // longer than four seconds: four
  };
  for (const TDelayRow& row : rows) {
    TUnit u(QXPDelay::QXPCreateInstance, row.Rate, 2);
    u.P->SetBPM(u.P, row.HostBPM, row.HostFraction);
    const float values[] = {row.BPM, row.Speed, row.RowsPerBeat, row.Rows, row.Ticks, row.FeedBack, row.Wet, row.Dry};
    for (int32_t n = 0; n < 8; ++n) u.Set(n, values[n]);
    int32_t integers[5];
    // Mirrors the plugin's conversion of a 0..1 value to an integer, ties going to even. The third
    // row's tempo of 0.5 becomes 128, and with speed 0 this gives T = 8000 * 60 / (128 * 24) =
    // 156.25 and D = 781 for 5 ticks.
    for (int32_t n = 0; n < 5; ++n) integers[n] = static_cast<int32_t>(std::nearbyint(255.0f * values[n]));
    // Tempo parameter 0 means the host's tempo with its fraction; any other value replaces both.
    const int32_t B = integers[0] != 0 ? integers[0] : row.HostBPM;
    const int32_t F = integers[0] != 0 ? 0 : row.HostFraction;
    const float T = TModel::T(row.Rate, B, F, integers[1], integers[2]);
    const int32_t D = TModel::D(T, integers[1], integers[3], integers[4], 4 * row.Rate);
    TModel model(row.Rate, 2);
    // The input outlasts the four-second ring by 3000 samples, so the write position wraps and
    // even the longest delay is heard.
    const TPlanes in = {QXPTestHost::Noise(static_cast<size_t>(4 * row.Rate + 3000), 1),
                        QXPTestHost::Noise(static_cast<size_t>(4 * row.Rate + 3000), 2)};
    const auto out = u.RunBlocks(in, 1000);
    for (size_t c = 0; c < 2; ++c) {
      std::vector<float> expect(in[c].size());
      model.Channel(c, in[c], expect, D, 2.0f * row.FeedBack - 1.0f, row.Wet, row.Dry);
      EXPECT_EQ(out[c], expect) << row.Rate << " " << row.HostBPM << " D " << D;
    }
  }
}

TEST(QXPDelayTest, StereoDelayAgainstTheFormula) {
  TUnit u(QXPStereoDelay::QXPCreateInstance, 22050, 3);
  u.P->SetBPM(u.P, 150, 0x1234);
  const float values[] = {0, 4 / 255.f, 4 / 255.f, 1 / 255.f, 3 / 255.f, 0.3f, 2 / 255.f, 0, 0.8f, 0.7f, 0.6f};
  for (int32_t n = 0; n < 11; ++n) u.Set(n, values[n]);
  const float T = TModel::T(22050, 150, 0x1234, 4, 4);
  // T is about 550.99 here, so the left delay of 7 ticks is 3857 samples and the right delay of 8
  // ticks is 4408.
  const int32_t D[2] = {TModel::D(T, 4, 1, 3, 88200), TModel::D(T, 4, 2, 0, 88200)};
  const float f[2] = {2 * 0.3f - 1, 2 * 0.8f - 1};
  TModel model(22050, 3);
  const TPlanes in = {QXPTestHost::Noise(20000, 4), QXPTestHost::Noise(20000, 5), QXPTestHost::Noise(20000, 6)};
  const auto out = u.RunBlocks(in, 512);
  for (size_t c = 0; c < 3; ++c) {
    std::vector<float> expect(in[c].size());
    // Odd channels use the right settings and even ones the left, so the third channel has to
    // behave like the first.
    model.Channel(c, in[c], expect, D[c & 1], f[c & 1], 0.7f, 0.6f);
    EXPECT_EQ(out[c], expect) << c;
  }
}

TEST(QXPDelayTest, ParameterTexts) {
  TUnit u(QXPStereoDelay::QXPCreateInstance, 0);
  const struct {
    int32_t Number;
    const char* Name;
    const char* Unit;
    int32_t Max;
    const char* Display;
  } rows[] = {
      {0, "BPM/Tempo", "", 255, "Autodetect"}, {1, "Speed", "", 255, "6"},
      {2, "Rows per Beat", "rows per beat", 255, "4"}, {3, "Delay Rows Left", "rows", 255, "6"},
      {4, "Delay Ticks Left", "ticks", 255, "0"}, {5, "FeedBack Left", "%", 2000, "50.0"},
      {6, "Delay Rows Right", "rows", 255, "12"}, {7, "Delay Ticks Right", "ticks", 255, "0"},
      {8, "FeedBack Right", "%", 2000, "50.0"}, {9, "Wet", "%", 1000, "100.0"}, {10, "Dry", "%", 1000, "100.0"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(u.Name(row.Number), row.Name);
    EXPECT_EQ(u.UnitName(row.Number), row.Unit);
    EXPECT_EQ(u.MinMax(row.Number), std::make_pair(0, row.Max));
    EXPECT_EQ(u.Display(row.Number), row.Display) << row.Number;
  }
  u.Set(0, 0.5f);  // 127.5 rounds to the even 128
  EXPECT_EQ(u.Display(0), "128");
  EXPECT_EQ(u.Get(0), 128.0f / 255.0f);
  // Feedback is 2 * value - 1, so 0 is full negative feedback and the default of 50.0 %
  // corresponds to 0.75.
  u.Set(5, 0.0f);
  EXPECT_EQ(u.Display(5), "-100.0");
  EXPECT_EQ(u.Get(5), 0.0f);
  u.Set(9, 0.25f);
  EXPECT_EQ(u.Display(9), "25.0");

  TUnit d(QXPDelay::QXPCreateInstance, 0);
  const char* names[] = {"BPM/Tempo", "Speed", "Rows per Beat", "Delay Rows", "Delay Ticks", "FeedBack", "Wet", "Dry"};
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(d.Name(n), names[n]);
}

TEST(QXPDelayTest, OwnTempoOverridesTheHost) {
  TUnit u(QXPDelay::QXPCreateInstance, 8000, 1);
  // The large fraction shows whether any of the host's tempo leaks in: 125 plus nearly 1 would put
  // the echo near sample 5714 and not at 5760.
  u.P->SetBPM(u.P, 200, 0xFFFF);
  u.Set(0, 125.0f / 255.0f);
  // At 125 with the defaults: T = 8000 * 60 / (125 * 24) = 160, D = 160 * 6 * 6 = 5760.
  std::vector<float> in(6000, 0.0f);
  in[0] = 1.0f;
  const auto out = u.RunBlocks({in}, 700)[0];
  EXPECT_NEAR(out[5760], 0.5f, 1e-7);
}

// SetBPM is not called and the tempo parameter stays at its default 0, so no delay can be computed
// and the output has to equal the input exactly.
TEST(QXPDelayTest, NoTempoPassesTheInput) {
  TUnit u(QXPDelay::QXPCreateInstance, 8000, 2);
  const TPlanes in = {QXPTestHost::Noise(100, 1), QXPTestHost::Noise(100, 2)};
  EXPECT_EQ(u.Run(in), in);
}

TEST(QXPDelayTest, ChannelCountAndReset) {
  const auto impulseThenSilence = [](TUnit& u, size_t n) {
    std::vector<float> in(n, 0.0f);
    in[0] = 1.0f;
    return in;
  };
  TUnit u(QXPDelay::QXPCreateInstance, 8000, 1);
  u.P->SetBPM(u.P, 125, 0);  // D = 5760 at 8000 Hz
  u.Run({impulseThenSilence(u, 100)});
  u.P->SetBufferSettings(u.P, 512, 1);  // same count: the echo stays
  auto out = u.RunBlocks({std::vector<float>(5760, 0.0f)}, 1000)[0];
  // The impulse run already consumed 100 samples, which puts the echo due at 5760 at index 5660 of
  // this run.
  EXPECT_NEAR(out[5660], 0.5f, 1e-7);
  u.Run({impulseThenSilence(u, 100)});
  u.P->SetBufferSettings(u.P, 512, 2);  // another count: silence
  out = u.RunBlocks({std::vector<float>(5760, 0.0f), std::vector<float>(5760, 0.0f)}, 1000)[0];
  for (float x : out) ASSERT_LT(std::fabs(x), 1e-20f);
  u.Run({impulseThenSilence(u, 100), std::vector<float>(100, 0.0f)});
  u.P->ResetInstance(u.P);  // silences the echo
  out = u.RunBlocks({std::vector<float>(5760, 0.0f), std::vector<float>(5760, 0.0f)}, 1000)[0];
  for (float x : out) ASSERT_LT(std::fabs(x), 1e-20f);
}

TEST(QXPDelayTest, StateRoundTripAndHostileFields) {
  TUnit u(QXPDelay::QXPCreateInstance, 8000, 1);
  const float values[] = {0.2f, 0.1f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  for (int32_t n = 0; n < 8; ++n) u.Set(n, values[n]);
  TUnit v(QXPDelay::QXPCreateInstance, 8000, 1);
  v.SetState(u.State());
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(v.Get(n), u.Get(n)) << n;

  // Negative rows and ticks, a huge tempo and feedback from a damaged song: brought into range.
  const int32_t ints[5] = {-5, -1, 1000, -2147483647 - 1, 2147483647};
  const float singles[3] = {-7.0f, 3.0f, std::nanf("")};
  // The state is five 32-bit integers followed by three floats, 32 bytes in parameter order.
  std::vector<uint8_t> blob(32);
  std::memcpy(blob.data(), ints, 20);
  std::memcpy(blob.data() + 20, singles, 12);
  v.SetState(blob);
  EXPECT_EQ(v.Display(0), "Autodetect");
  EXPECT_EQ(v.Display(1), "0");
  EXPECT_EQ(v.Display(2), "255");
  EXPECT_EQ(v.Display(3), "0");
  EXPECT_EQ(v.Display(4), "255");
  EXPECT_EQ(v.Display(5), "-100.0");
  EXPECT_EQ(v.Display(6), "100.0");
  // NaN fails every ordered comparison, so a plain range check can let it through; here it has to
  // end up as 0.
  EXPECT_EQ(v.Display(7), "0.0");
  v.P->SetBPM(v.P, 125, 0);
  // Speed 0 gives 160 samples per tick, and 255 ticks make 40800, which is cut to the 32000 of the
  // ring. The 40000 input samples therefore reach the echo at full negative feedback.
  EXPECT_TRUE(QXPTestHost::AllFinite(v.RunBlocks({QXPTestHost::Noise(40000, 3)}, 4096)));
}

}  // namespace

}  // namespace qXPDelayTestUnit
