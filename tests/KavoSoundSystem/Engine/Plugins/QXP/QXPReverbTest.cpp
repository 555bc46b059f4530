/*
 * Checks the reverb unit against a reference model written out in the test, sample for sample with
 * exact float equality, and also covers its texts, state transfer and unusual configurations.
 * Settings are held in steps such as milliseconds, turned into 0..1 parameters for the unit and
 * handed unconverted to the model. The model carries its delay buffers, positions and low-pass
 * values from block to block, so unit and model must receive the same blocks in the same order.
 * Channels are taken in pairs, and an odd last one goes through the left path alone.
 */
#include <gtest/gtest.h>

#include "Engine/Plugins/QXP/QXPReverb.h"
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPReverbTestUnit {

namespace {

using QXPTestHost::TPlanes;
using QXPTestHost::TUnit;

// The defaults must equal those of a fresh unit: StoredAllpassCountsAndReset builds its model from
// them without calling Apply.
struct TReverbSettings {
  float Wet = 0.5f, Dry = 0.5f;
  int32_t Predelay = 929, Separation = 126, RoomSize = 175;
  float FeedBack = 0.9775390625f, Absortion = static_cast<float>(7059.0 / 22050.0);
  int32_t Allpass = 16;
};

// Inverts the unit's mapping from 0..1 to steps, so each divisor is maximum minus minimum. A
// RoomSize of 175 gives (175 - 1) / 639 = 0.272, the 27.2 that Texts expects to see displayed.
void Apply(TUnit& u, const TReverbSettings& s) {
  u.Set(0, s.Wet);
  u.Set(1, s.Dry);
  u.Set(2, (s.Predelay - 1) / 32767.0f);
  u.Set(3, (s.Separation - 16) / 496.0f);
  u.Set(4, (s.RoomSize - 1) / 639.0f);
  u.Set(5, s.FeedBack);
  u.Set(6, s.Absortion);
  u.Set(7, (s.Allpass - 1) / 15.0f);
}

// The reverb of the text for one channel pair (or one channel), written out.
struct TReverbPairModel {
  // L has to stay declared ahead of the buffers, because members are initialized in declaration
  // order and PreL and PreR take their size from it.
  int32_t SR, L;
  std::vector<float> PreL, PreR;
  std::vector<std::array<float, 2>> All[16];
  int32_t PRL = 0, PRR = 0, PWL = 0, PWR = 0;
  // For each section: left write, right write, left read, right read. A position may rest at L
  // between calls, since Use wraps it only on the next access.
  int32_t Pos[16][4] = {};
  float LowL = 0, LowR = 0;

  TReverbPairModel(int32_t Rate, const TReverbSettings& s) : SR(Rate), L(2 * Rate), PreL(L), PreR(L) {
    for (auto& a : All) a.assign(static_cast<size_t>(L), {0, 0});
    // Writing starts four samples before the end of the two-second buffer, so the first wrap comes
    // after four samples. At 8000 Hz, L is 16000 and m is 15996.
    const int32_t m = L - 4;
    PWL = PWR = m;
    // The read position trails the write position by the pre-delay: 50 ms at 8000 Hz is 400
    // samples, so reading starts at 15596. A delay longer than the buffer is cut to position 0,
    // which leaves an effective delay of m samples. The 64-bit product matters for long delays at
    // high rates, where 32 bits would overflow.
    PRL = std::max<int32_t>(0, m - static_cast<int32_t>((int64_t{SR} * s.Predelay) / 1000));
    PRR = std::max<int32_t>(0, m - static_cast<int32_t>((int64_t{s.Separation + s.Predelay} * SR) / 1000));
    for (int j = 0; j < 16; ++j) {
      // Section lengths grow a little faster than linearly. With RoomSize 33, section 4 is 33 * 5
      // + 16 = 181 samples long on the left; the right side adds the truncated 5.2 and gets 186.
      const int32_t v = s.RoomSize * (j + 1) + j * j;
      Pos[j][0] = Pos[j][1] = m;
      Pos[j][2] = std::max(0, m - v);
      Pos[j][3] = std::max(0, m - v - static_cast<int32_t>(static_cast<float>(j * 1.3)));
    }
  }
  // Returns the index to access now and steps p past it.
  int32_t Use(int32_t& p) {
    if (p >= L) p = 0;
    return p++;
  }
  // Processes l, and r if given, in place. The mixed float and double arithmetic is part of the
  // expected result: changing where a value is rounded to float breaks the exact comparisons.
  void Block(const TReverbSettings& s, std::vector<float>& l, std::vector<float>* r) {
    // Unlike the unit, the model does not hold this coefficient at 1. It therefore fits rates up
    // to 88200 Hz at full absorption, where 1 * 0.5 * 2 is exactly 1.
    const float t = static_cast<float>(s.Absortion * 0.5 * (SR / 44100.0));
    const int n = std::clamp(s.Allpass, 0, 16);
    const double g = s.FeedBack;
    for (size_t i = 0; i < l.size(); ++i) {
      // The input is copied first because l and r are overwritten below while the dry part still
      // needs it.
      const float xl = l[i], xr = r ? (*r)[i] : 0.0f;
      PreL[Use(PWL)] = xl;
      float el = PreL[Use(PRL)], er = 0;
      if (r) {
        PreR[Use(PWR)] = xr;
        er = PreR[Use(PRR)];
      }
      for (int j = 0; j < n; ++j) {
        // One all-pass step: the delayed value is read before the new one is stored, and the
        // output yl feeds both the buffer and the next section. The added 1e-24 is still a normal
        // float, so with silent input the values settle near that size instead of at zero.
        const float yl = static_cast<float>(-g * el + All[j][Use(Pos[j][2])][0] + 1e-24);
        All[j][Use(Pos[j][0])][0] = static_cast<float>(el + yl * g + 1e-24);
        el = yl;
        if (r) {
          const float yr = static_cast<float>(-g * er + All[j][Use(Pos[j][3])][1] + 1e-24);
          All[j][Use(Pos[j][1])][1] = static_cast<float>(er + yr * g + 1e-24);
          er = yr;
        }
      }
      LowL = static_cast<float>(LowL + double(t) * (el - LowL) + 1e-24);
      l[i] = static_cast<float>(double(xl) * s.Dry + double(LowL) * s.Wet);
      if (r) {
        LowR = static_cast<float>(LowR + double(t) * (er - LowR) + 1e-24);
        (*r)[i] = static_cast<float>(double(xr) * s.Dry + double(LowR) * s.Wet);
      }
    }
  }
};

// Needs no sample rate, as names, ranges and displays have to work on an unconfigured unit.
TEST(QXPReverbTest, Texts) {
  TUnit u(QXPReverb::QXPCreateInstance, 0);
  const struct {
    const char* Name;
    const char* Unit;
    int32_t Min, Max;
    const char* Display;
  } rows[] = {
      {"Wet", "%", 0, 1000, "50.0"},
      {"Dry", "%", 0, 1000, "50.0"},
      {"Predelay", "ms", 1, 32768, "929"},
      {"Comb filter separation", "ms", 16, 512, "126"},
      {"Room size", "%", 1, 640, "27.2"},
      {"FeedBack", "%", 1, 1024, "97.8"},
      {"Absortion", "Hz", 1, 22050, "7059.0"},
      {"Allpass #", "allpass filters", 1, 16, "16"},
  };
  for (int32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(u.Name(n), rows[n].Name);
    EXPECT_EQ(u.UnitName(n), rows[n].Unit);
    EXPECT_EQ(u.MinMax(n), std::make_pair(rows[n].Min, rows[n].Max));
    EXPECT_EQ(u.Display(n), rows[n].Display) << n;
  }
  const struct {
    int32_t Number;
    float Value;
    const char* Display;
    float Back;
  } changes[] = {{2, 0.0f, "1", 0.0f}, {2, 1.0f, "32768", 1.0f}, {3, 0.5f, "264", 0.5f}, {4, 1.0f, "100.0", 1.0f},
                 {7, 0.0f, "1", 0.0f}, {6, 1.0f, "22050.0", 1.0f}, {0, 0.123f, "12.3", 0.123f}};
  // Displays come from the mapped step while Get returns the raw value: 0.5 on parameter 3 shows
  // 16 + 0.5 * 496 = 264 but reads back as 0.5.
  for (const auto& c : changes) {
    u.Set(c.Number, c.Value);
    EXPECT_EQ(u.Display(c.Number), c.Display) << c.Number;
    EXPECT_EQ(u.Get(c.Number), c.Back) << c.Number;
  }
}

TEST(QXPReverbTest, StereoAndMonoAgainstTheModel) {
  std::vector<TReverbSettings> rows(1);
  TReverbSettings s;
  s.Wet = 0.9f;
  s.Dry = 0.2f;
  s.Predelay = 50;
  s.Separation = 20;
  s.RoomSize = 33;
  s.FeedBack = 0.7f;
  s.Absortion = 0.8f;
  s.Allpass = 5;
  rows.push_back(s);
  s.Predelay = 32768;  // longer than the two-second buffer
  s.Allpass = 16;
  rows.push_back(s);
  // Both rates are multiples of 1000, so the one-second signals split into whole blocks and the
  // slices below stay in range.
  for (int32_t rate : {8000, 16000}) {
    for (const TReverbSettings& row : rows) {
      // Two channels exercise the pair alone; the third adds a channel without a partner, compared
      // with its own model.
      for (int channels : {2, 3}) {
        TUnit u(QXPReverb::QXPCreateInstance, rate, channels);
        Apply(u, row);
        TReverbPairModel pair(rate, row), single(rate, row);
        std::vector<float> impulse(static_cast<size_t>(rate), 0.0f);
        // With the default pre-delay at 8000 Hz, the impulse returns on the left after 7432
        // samples, inside the signal. The right side's 1055 ms is 8440 samples and falls beyond
        // its end.
        impulse[0] = 1.0f;
        const TPlanes in = {impulse, QXPTestHost::Noise(static_cast<size_t>(rate), 1), QXPTestHost::Noise(static_cast<size_t>(rate), 2)};
        TPlanes used(in.begin(), in.begin() + channels);
        const TPlanes out = u.RunBlocks(used, 1000);
        for (size_t start = 0; start < in[0].size(); start += 1000) {
          std::vector<float> l(in[0].begin() + start, in[0].begin() + start + 1000);
          std::vector<float> r(in[1].begin() + start, in[1].begin() + start + 1000);
          std::vector<float> m(in[2].begin() + start, in[2].begin() + start + 1000);
          pair.Block(row, l, &r);
          ASSERT_EQ(std::vector<float>(out[0].begin() + start, out[0].begin() + start + 1000), l) << rate << " " << start;
          ASSERT_EQ(std::vector<float>(out[1].begin() + start, out[1].begin() + start + 1000), r);
          if (channels == 3) {
            single.Block(row, m, nullptr);
            ASSERT_EQ(std::vector<float>(out[2].begin() + start, out[2].begin() + start + 1000), m);
          }
        }
      }
    }
  }
}

// The delay parameters reset every position at the next block; the levels do not.
TEST(QXPReverbTest, DelayParametersRestartThePositions) {
  TReverbSettings s;
  s.Predelay = 20;
  s.RoomSize = 10;
  for (int32_t number : {0, 1, 2, 3, 4, 5, 6, 7}) {
    TUnit u(QXPReverb::QXPCreateInstance, 8000, 1);
    Apply(u, s);
    TReverbPairModel model(8000, s);
    std::vector<float> a = QXPTestHost::Noise(500, 1);
    // The first block moves the positions on by 500 samples, so that a restart makes a difference
    // in the second.
    u.Run({a});
    model.Block(s, a, nullptr);
    // After a restart the 160-sample pre-delay starts reading at 15836 again, a stretch the first
    // block never wrote. Without one, it would deliver the last 160 samples of that block.
    u.Set(number, u.Get(number));  // the same value again
    std::vector<float> b = QXPTestHost::Noise(500, 2);
    const auto out = u.Run({b})[0];
    const bool restarts = number == 2 || number == 3 || number == 4 || number == 7;
    if (restarts) {
      // The model restarts its positions but keeps its buffers and low-pass state.
      TReverbPairModel fresh(8000, s);
      // Mono input uses only the left side, so PreR and LowR need no copying.
      for (int j = 0; j < 16; ++j) fresh.All[j] = model.All[j];
      fresh.PreL = model.PreL;
      fresh.LowL = model.LowL;
      fresh.Block(s, b, nullptr);
    } else {
      model.Block(s, b, nullptr);
    }
    EXPECT_EQ(out, b) << number;
  }
}

TEST(QXPReverbTest, StoredAllpassCountsAndReset) {
  TUnit u(QXPReverb::QXPCreateInstance, 8000, 2);
  auto state = u.State();
  ASSERT_EQ(state.size(), 32u);
  const int32_t none = 0;
  // The state is eight four-byte values, and the last is the all-pass count. The slider reaches
  // only 1 to 16, so zero can arrive only through a stored state.
  std::memcpy(state.data() + 28, &none, 4);
  u.SetState(state);
  TReverbSettings s;
  s.Allpass = 0;  // the wet signal is the low-passed pre-delay
  TReverbPairModel model(8000, s);
  std::vector<float> l = QXPTestHost::Noise(3000, 1), r = QXPTestHost::Noise(3000, 2);
  const auto out = u.Run({l, r});
  model.Block(s, l, &r);
  EXPECT_EQ(out[0], l);
  EXPECT_EQ(out[1], r);
  // After a reset the buffers are silent: a silent input gives only what the low-pass still holds.
  u.P->ResetInstance(u.P);
  // With the dry level at zero, only the wet path reaches the output.
  u.Set(1, 0.0f);
  const auto quiet = u.Run({std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)});
  EXPECT_TRUE(QXPTestHost::AllFinite(quiet));
}

TEST(QXPReverbTest, FaultyConfigurations) {
  {
    // No sample rate: the input passes.
    TUnit u(QXPReverb::QXPCreateInstance, 0);
    // The constructor skips both configuration calls for rate 0, so the buffer settings are sent
    // by hand.
    u.P->SetBufferSettings(u.P, 64, 2);
    const TPlanes in = {QXPTestHost::Noise(64, 1), QXPTestHost::Noise(64, 2)};
    EXPECT_EQ(u.Run(in), in);
  }
  {
    // A high rate with full absorption: the low-pass coefficient is held at 1 and stays stable.
    TUnit u(QXPReverb::QXPCreateInstance, 384000, 2);
    // Unheld, the coefficient would be 0.5 * 384000 / 44100, about 4.35. Each step would then
    // multiply the low-pass value by about -3.35, and it would grow without bound.
    u.Set(6, 1.0f);
    u.Set(5, 1.0f);
    const auto out = u.RunBlocks({QXPTestHost::Noise(20000, 3), QXPTestHost::Noise(20000, 4)}, 4096);
    EXPECT_TRUE(QXPTestHost::AllFinite(out));
    for (float x : out[0]) ASSERT_LT(std::fabs(x), 100.0f);
  }
  {
    // More than 64 channels: the channels beyond the 32 pairs pass unchanged.
    TUnit u(QXPReverb::QXPCreateInstance, 1000, 66);
    TPlanes in;
    for (int c = 0; c < 66; ++c) in.push_back(QXPTestHost::Noise(50, c));
    const auto out = u.Run(in);
    EXPECT_EQ(out[64], in[64]);
    EXPECT_EQ(out[65], in[65]);
    EXPECT_TRUE(QXPTestHost::AllFinite(out));
  }
}

TEST(QXPReverbTest, StateRoundTrip) {
  TUnit u(QXPReverb::QXPCreateInstance, 8000, 2);
  TReverbSettings s;
  s.Wet = 0.3f;
  s.Predelay = 100;
  s.Separation = 40;
  s.RoomSize = 300;
  s.Allpass = 7;
  Apply(u, s);
  TUnit v(QXPReverb::QXPCreateInstance, 8000, 2);
  v.SetState(u.State());
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(v.Get(n), u.Get(n)) << n;
  // Neither instance has processed a block yet, so equal output also shows that the restored
  // values lead to the same delay positions.
  const TPlanes in = {QXPTestHost::Noise(2000, 1), QXPTestHost::Noise(2000, 2)};
  EXPECT_EQ(v.Run(in), u.Run(in));
}

}  // namespace

}  // namespace qXPReverbTestUnit
