// The sample object and its loop preparation: the float copies that Berichtigen(true) builds are
// checked against a reference computed here from the frames a voice plays through each kind of
// loop (forward, ping-pong, backward, with a sustain loop or without), not from the unrolling
// tables of the implementation.

#include "Engine/Samples/EngineSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace engineSampleTestUnit {

namespace {

enum class Kind { Forward, PingPong, Backward };

struct LoopSpec {
  bool on = false;
  Kind kind = Kind::Forward;
  uint32_t start = 0, end = 0;
};

// A distinct 16-bit value for every frame and channel of a short sample.
int16_t Value16(int64_t frame, int c) { return static_cast<int16_t>(frame * 61 + c * 9001 - 20000); }

void Fill16(TEngineSample& s, uint32_t frames, int channels) {
  s.Bits = 16;
  s.Channels = static_cast<uint8_t>(channels);
  s.Vergroessern(frames * channels * 2);
  s.Length = frames;
  for (uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const int16_t v = Value16(f, c);
      std::memcpy(s.Data() + (f * channels + c) * 2, &v, 2);
    }
}

void SetLoops(TEngineSample& s, const LoopSpec& loop, const LoopSpec& sustain) {
  s.Loop = loop.on;
  s.PingPongLoop = loop.kind == Kind::PingPong;
  s.BackwardLoop = loop.kind == Kind::Backward;
  s.LoopStart = loop.start;
  s.LoopEnd = loop.end;
  s.SustainLoop = sustain.on;
  s.PingPongSustainLoop = sustain.kind == Kind::PingPong;
  s.BackwardSustainLoop = sustain.kind == Kind::Backward;
  s.SustainLoopStart = sustain.start;
  s.SustainLoopEnd = sustain.end;
}

// The frame a ping-pong loop plays j frames into a round from its start: up to the last frame,
// that frame once more (twice more where the turn lies on the loop end, Fast Tracker 2's) and back
// down to the frame after the first: a round of 2 L − 1 frames, or 2 L.
int64_t PingPongRoundLength(int64_t S, int64_t E, bool holdsEnd) { return 2 * (E - S) - (holdsEnd ? 0 : 1); }
int64_t PingPongRoundFrame(int64_t S, int64_t E, bool holdsEnd, int64_t j) {
  const int64_t L = E - S;
  j %= PingPongRoundLength(S, E, holdsEnd);
  if (j < L) return S + j;
  const int64_t back = j - L - (holdsEnd ? 1 : 0);  // frames down from the last frame
  return back <= 0 ? E - 1 : E - 1 - back;
}

// The source frame that plays k frames after the loop end (k = 0 is the frame at the end).
int64_t FrameAfterEnd(Kind kind, int64_t S, int64_t E, bool holdsEnd, int64_t k) {
  const int64_t L = E - S;
  switch (kind) {
    case Kind::Forward:
      return S + k % L;
    case Kind::Backward:  // E − 2, E − 3, .., S, E − 1, E − 2, ..
      return E - 1 - (k + 1) % L;
    case Kind::PingPong:  // the round carried on from its turn at the end; behind a turn half a
                          // frame before the end, from the frame before the last
      return PingPongRoundFrame(S, E, holdsEnd, L + (holdsEnd ? 0 : 1) + k);
  }
  return 0;
}

// The source frame shown k frames before the loop start (k = 0 is the frame at start − 1).
int64_t FrameBeforeStart(Kind kind, int64_t S, int64_t E, bool holdsEnd, int64_t k) {
  const int64_t L = E - S;
  switch (kind) {
    case Kind::Forward:
      return E - 1 - k % L;
    case Kind::Backward:  // S + 1, S + 2, .., E − 1, S, S + 1, ..
      return S + (k + 1) % L;
    case Kind::PingPong: {  // the rounds before, played back from the start
      const int64_t round = PingPongRoundLength(S, E, holdsEnd);
      return PingPongRoundFrame(S, E, holdsEnd, round - 1 - k % round);
    }
  }
  return 0;
}

// A float copy as the reference sees it: frames −G .. Length + G − 1 with G = 2048 / channels.
struct Copy {
  int channels;
  int64_t guard;
  int64_t length;
  std::vector<float> v;
  Copy(int ch, int64_t len) : channels(ch), guard(2048 / ch), length(len), v((len + 2 * (2048 / ch)) * ch) {}
  float& at(int64_t frame, int c) { return v[static_cast<size_t>((frame + guard) * channels + c)]; }
};

Copy Plain16(uint32_t frames, int channels) {
  Copy p(channels, frames);
  for (int64_t f = -p.guard; f < frames + p.guard; ++f)
    for (int c = 0; c < channels; ++c) {
      const int64_t src = f < 0 ? 0 : f >= frames ? frames - 1 : f;
      p.at(f, c) = static_cast<float>(Value16(src, c)) / 32768.0f;
    }
  return p;
}

void Continue(Copy& d, Copy& source, const LoopSpec& loop, bool holdsEnd, bool afterEnd) {
  for (int64_t k = 0; k <= 512; ++k) {
    const int64_t to = afterEnd ? loop.end + k : static_cast<int64_t>(loop.start) - 1 - k;
    const int64_t from = afterEnd ? FrameAfterEnd(loop.kind, loop.start, loop.end, holdsEnd, k)
                                  : FrameBeforeStart(loop.kind, loop.start, loop.end, holdsEnd, k);
    for (int c = 0; c < d.channels; ++c) d.at(to, c) = source.at(from, c);
  }
}

void ExpectCopy(const TEngineSampleFloatCopy& actual, Copy& expected, const char* what) {
  ASSERT_TRUE(actual.Exists()) << what;
  const float* values = actual.Values();
  const int64_t first = -expected.guard * expected.channels;
  const int64_t last = (expected.length + expected.guard) * expected.channels;
  ASSERT_GE(static_cast<int64_t>(actual.Size()), last + 2048) << what;
  int mismatches = 0;
  for (int64_t i = first; i < last && mismatches < 5; ++i) {
    const float want = expected.v[static_cast<size_t>(i - first)];
    if (values[i] != want) {
      ADD_FAILURE() << what << ": float " << i << " (frame " << i / expected.channels << ") is " << values[i]
                    << ", want " << want;
      ++mismatches;
    }
  }
}

struct PrepareCase {
  const char* name;
  int channels;
  uint32_t frames;
  LoopSpec loop;
  LoopSpec sustain;
};

const PrepareCase kPrepareCases[] = {
    {"mono forward", 1, 1000, {true, Kind::Forward, 100, 200}, {}},
    {"mono ping-pong", 1, 1000, {true, Kind::PingPong, 100, 200}, {}},
    {"mono backward", 1, 1000, {true, Kind::Backward, 100, 200}, {}},
    {"stereo forward", 2, 800, {true, Kind::Forward, 40, 97}, {}},
    {"stereo ping-pong", 2, 800, {true, Kind::PingPong, 40, 97}, {}},
    {"stereo backward", 2, 800, {true, Kind::Backward, 40, 97}, {}},
    // Loops at the sample edges: the continuations run into the guard areas.
    {"mono edges", 1, 300, {true, Kind::PingPong, 3, 300}, {true, Kind::Backward, 0, 2}},
    {"stereo edges", 2, 300, {true, Kind::Backward, 1, 300}, {true, Kind::PingPong, 0, 5}},
    {"mono two-frame loop", 1, 50, {true, Kind::Forward, 10, 12}, {}},
    // Sustain loops of each kind beside a normal loop; the held-sustain copy starts from the values
    // without the normal loop's continuation: a voice held in a sustain loop behind the normal
    // loop's end plays the frames there as the file has them.
    {"mono sustain forward", 1, 2000, {true, Kind::PingPong, 600, 900}, {true, Kind::Forward, 100, 350}},
    {"stereo sustain ping-pong", 2, 2000, {true, Kind::Forward, 900, 1000}, {true, Kind::PingPong, 50, 77}},
    {"mono sustain backward after the loop", 1, 2000, {true, Kind::Forward, 100, 200}, {true, Kind::Backward, 300, 400}},
    {"stereo sustain only", 2, 700, {}, {true, Kind::Backward, 600, 700}},
    {"mono no loops", 1, 10, {}, {}},
};

// Each case with both turns of a ping-pong loop at its end (half a frame before it, as Impulse
// Tracker turns, or on the end itself, as Fast Tracker 2 does).
TEST(EngineSampleBerichtigen, FloatCopiesMatchTheReference) {
  for (const PrepareCase& tc : kPrepareCases) {
    for (const bool holdsEnd : {false, true}) {
      SCOPED_TRACE(std::string(tc.name) + (holdsEnd ? ", turning on the end" : ", turning before the end"));
      TEngineSample s(1);
      Fill16(s, tc.frames, tc.channels);
      SetLoops(s, tc.loop, tc.sustain);
      s.PingPongHoldsEnd = holdsEnd;
      s.Berichtigen(true);

      Copy plain = Plain16(tc.frames, tc.channels);
      Copy floatData = plain;
      if (tc.loop.on) Continue(floatData, plain, tc.loop, holdsEnd, true);
      ExpectCopy(s.FloatData, floatData, "FloatData");

      if (tc.loop.on) {
        Copy loop = plain;
        Continue(loop, plain, tc.loop, holdsEnd, true);
        Continue(loop, plain, tc.loop, holdsEnd, false);
        ExpectCopy(s.LoopFloatData, loop, "LoopFloatData");
      } else {
        EXPECT_FALSE(s.LoopFloatData.Exists());
      }
      if (tc.sustain.on) {
        Copy sustainLoop = plain;
        Continue(sustainLoop, plain, tc.sustain, holdsEnd, true);
        Continue(sustainLoop, plain, tc.sustain, holdsEnd, false);
        ExpectCopy(s.SustainLoopFloatData, sustainLoop, "SustainLoopFloatData");
        Copy held = plain;
        Continue(held, plain, tc.sustain, holdsEnd, true);
        ExpectCopy(s.SustainFloatData, held, "SustainFloatData");
      } else {
        EXPECT_FALSE(s.SustainFloatData.Exists());
        EXPECT_FALSE(s.SustainLoopFloatData.Exists());
      }
    }
  }
}

TEST(EngineSampleBerichtigen, WorkedExamples) {
  TEngineSample s(1);
  Fill16(s, 1000, 1);
  SetLoops(s, {true, Kind::Forward, 100, 200}, {});
  s.Berichtigen(true);
  const float* f = s.FloatData.Values();
  for (int frame = 200; frame <= 712; ++frame) ASSERT_EQ(f[frame], f[100 + (frame - 200) % 100]) << frame;
  const float* l = s.LoopFloatData.Values();
  for (int frame = 99; frame >= -413; --frame) ASSERT_EQ(l[frame], f[199 - (99 - frame) % 100]) << frame;

  // A ping-pong loop [100, 200) plays its last frame once more on the way back (twice more where it
  // turns on the end) and its first frame once; behind a turn half a frame before the end the copy
  // goes on with the frame before the last.
  const auto v = [](int frame) { return Value16(frame, 0) / 32768.0f; };
  for (const bool holdsEnd : {false, true}) {
    SetLoops(s, {true, Kind::PingPong, 100, 200}, {});
    s.PingPongHoldsEnd = holdsEnd;
    s.Berichtigen(true);
    f = s.FloatData.Values();
    l = s.LoopFloatData.Values();
    EXPECT_EQ(f[200], v(holdsEnd ? 199 : 198));
    EXPECT_EQ(f[201], v(holdsEnd ? 199 : 197));
    EXPECT_EQ(f[298], v(holdsEnd ? 102 : 100));
    EXPECT_EQ(f[299], v(101));
    EXPECT_EQ(f[300], v(holdsEnd ? 100 : 102));
    EXPECT_EQ(l[99], v(101));
    EXPECT_EQ(l[98], v(102));
  }

  TEngineSample st(2);
  Fill16(st, 10, 2);
  st.Berichtigen(true);
  const float* g = st.FloatData.Values();
  for (int frame = 1; frame <= 1024; ++frame)
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(g[-frame * 2 + c], g[c]);
      ASSERT_EQ(g[(9 + frame) * 2 + c], g[9 * 2 + c]);
    }
}

// Each raw format maps to floats by its full scale (the integer over 2^(bits - 1), floats as they
// are); a 24-bit value is read into the top of a 32-bit word, so its scale is 2^31.
TEST(EngineSampleBerichtigen, RawFormatsToFloat) {
  struct Row {
    uint8_t bits;
    bool isFloat;
    std::vector<uint8_t> raw;
    std::vector<float> want;
  };
  const float half = 0.5f;
  uint8_t halfBytes[4];
  std::memcpy(halfBytes, &half, 4);
  const Row rows[] = {
      {8, false, {0x80, 0x7F, 0x00, 0x40}, {-1.0f, 127 / 128.0f, 0.0f, 0.5f}},
      {16, false, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}, {-1.0f, 32767 / 32768.0f, 0.5f}},
      {24, false, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF}, {-1.0f, 0.5f, -256 / 2147483648.0f}},
      {32, false, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
      {32, true, {halfBytes[0], halfBytes[1], halfBytes[2], halfBytes[3]}, {0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.bits));
    TEngineSample s(1);
    s.Bits = row.bits;
    s.FloatingPoint = row.isFloat;
    s.Channels = 1;
    s.Vergroessern(static_cast<uint32_t>(row.raw.size()));
    std::memcpy(s.Data(), row.raw.data(), row.raw.size());
    s.Length = static_cast<uint32_t>(row.want.size());
    s.Berichtigen(true);
    for (size_t i = 0; i < row.want.size(); ++i) EXPECT_EQ(s.FloatData.Values()[i], row.want[i]) << i;
  }
}

TEST(EngineSampleBerichtigen, RepairsPoints) {
  TEngineSample s(1);
  Fill16(s, 100, 1);
  SetLoops(s, {true, Kind::Forward, 50, 150}, {true, Kind::Forward, 20, 20});
  s.JumpPoints = {100, 101, -1, 7};
  s.GlobalVolume = 80;
  s.Berichtigen(true);
  EXPECT_EQ(s.LoopEnd, 100u);
  EXPECT_TRUE(s.Loop);
  EXPECT_FALSE(s.SustainLoop);
  EXPECT_EQ(s.SustainLoopStart, 0u);
  EXPECT_EQ(s.SustainLoopEnd, 0u);
  EXPECT_FALSE(s.SustainFloatData.Exists());
  EXPECT_EQ(s.JumpPoints, (std::vector<int32_t>{100, -1, -1, 7}));
  EXPECT_EQ(s.GlobalVolume, 64);

  // A loop whose start reaches its end is removed and its copy freed.
  s.LoopStart = 100;
  s.Berichtigen(true);
  EXPECT_FALSE(s.Loop);
  EXPECT_EQ(s.LoopStart, 0u);
  EXPECT_EQ(s.LoopEnd, 0u);
  EXPECT_FALSE(s.LoopFloatData.Exists());

  TEngineSample empty(2);
  empty.Length = 50;
  empty.LoopEnd = 40;
  empty.LoopStart = 10;
  empty.Loop = true;
  empty.Berichtigen(true);
  EXPECT_EQ(empty.Length, 0u);
  EXPECT_EQ(empty.LoopEnd, 0u);
  EXPECT_EQ(empty.LoopStart, 0u);
  EXPECT_FALSE(empty.Loop);
}

// A header that claims more frames than the data holds (an ITS/ITI length of 0x40000001 with four
// bytes of stereo 16-bit data) must not make any copy read or write past its buffer.
TEST(EngineSampleBerichtigen, LengthBeyondTheDataIsCut) {
  struct Row {
    uint8_t bits, channels;
    uint32_t dataSize;
    uint32_t claimed;
    uint32_t want;
  };
  const Row rows[] = {
      {16, 2, 4, 0x40000001u, 1},
      {16, 2, 3, 0x40000001u, 0},
      {8, 1, 10, 0xFFFFFFFFu, 10},
      {24, 1, 7, 100, 2},
      {32, 2, 24, 4, 3},
  };
  for (const Row& row : rows) {
    TEngineSample s(1);
    s.Bits = row.bits;
    s.Channels = row.channels;
    s.Vergroessern(row.dataSize);
    std::memset(s.Data(), 0x11, row.dataSize);
    s.Length = row.claimed;
    SetLoops(s, {true, Kind::PingPong, 0, row.claimed}, {true, Kind::Backward, 1, row.claimed});
    s.Berichtigen(true);
    EXPECT_EQ(s.Length, row.want);
    EXPECT_LE(s.LoopEnd, s.Length);
    EXPECT_LE(s.SustainLoopEnd, s.Length);
  }
}

// One-frame ping-pong and backward loops reach the frames S − 1 and E; at the sample edges these
// lie in the guard areas.
TEST(EngineSampleBerichtigen, OneFrameLoopsStayInsideTheCopies) {
  for (int channels = 1; channels <= 2; ++channels) {
    for (uint32_t start : {0u, 4u}) {
      TEngineSample s(1);
      Fill16(s, 5, channels);
      SetLoops(s, {true, Kind::PingPong, start, start + 1}, {true, Kind::Backward, start, start + 1});
      s.Berichtigen(true);
      EXPECT_TRUE(s.Loop);
      EXPECT_TRUE(s.SustainLoop);
    }
  }
}

TEST(EngineSample, FreshObject) {
  TEngineSample s(7);
  EXPECT_EQ(s.Index, 7);
  EXPECT_EQ(s.Length, 0u);
  EXPECT_EQ(s.DataSize, 0u);
  EXPECT_EQ(s.BaseFrequency, 8363u);
  EXPECT_EQ(s.Volume, 256);
  EXPECT_EQ(s.GlobalVolume, 64);
  EXPECT_EQ(s.Panning, 0);
  EXPECT_EQ(s.Bits, 0);
  EXPECT_EQ(s.Channels, 0);
  EXPECT_TRUE(s.IstLeer());
  EXPECT_EQ(s.FloatData.Size(), 4112u);
  s.Name = std::string("  \0abc", 6);
  EXPECT_TRUE(s.IstLeer());
  s.FileName = "x";
  EXPECT_FALSE(s.IstLeer());
}

TEST(EngineSample, PitchConversions) {
  struct Row {
    uint32_t frequency;
    int32_t transpose, fineTune;
  };
  const Row toTranspose[] = {{8363, 0, 0}, {16726, 12, 0}, {0, 0, 0}, {8608, 1, -64}, {4181, -12, 0}};
  for (const Row& row : toTranspose) {
    TEngineSample s(1);
    s.BaseFrequency = row.frequency;
    s.FrequenzZuTranspose();
    EXPECT_EQ(s.Transpose, row.transpose) << row.frequency;
    EXPECT_EQ(s.FineTune, row.fineTune) << row.frequency;
  }
  const Row toFrequency[] = {{16726, 12, 0}, {5, -127, 0}, {8363, 0, 0}};
  for (const Row& row : toFrequency) {
    TEngineSample s(1);
    s.Transpose = row.transpose;
    s.FineTune = row.fineTune;
    s.TransposeZuFrequenz();
    EXPECT_EQ(s.BaseFrequency, row.frequency) << row.transpose;
  }
}

TEST(EngineSample, ConvertFormat) {
  TEngineSample s(1);
  s.Bits = 8;
  s.Channels = 2;
  s.Vergroessern(6);
  const int8_t raw[6] = {100, 27, -128, -128, 127, 126};
  std::memcpy(s.Data(), raw, 6);
  s.Length = 3;
  s.Berichtigen(true);
  ASSERT_TRUE(s.ConvertFormat(16, 1, false));
  EXPECT_FALSE(s.ConvertFormat(16, 1, false));
  ASSERT_EQ(s.DataSize, 6u);
  for (int f = 0; f < 3; ++f) {
    const double mono = (raw[2 * f] / 128.0f + raw[2 * f + 1] / 128.0f) * 0.5f;
    const int want = std::clamp(static_cast<int>(std::nearbyint(mono * 32768)), -32768, 32767);
    int16_t got;
    std::memcpy(&got, s.Data() + 2 * f, 2);
    EXPECT_EQ(got, want) << f;
  }

  TEngineSample fl(1);
  fl.Bits = 32;
  fl.FloatingPoint = true;
  fl.Channels = 1;
  fl.Vergroessern(8);
  const float values[2] = {1.0f, -1.0f};
  std::memcpy(fl.Data(), values, 8);
  fl.Length = 2;
  ASSERT_TRUE(fl.ConvertFormat(8, 1, false));
  EXPECT_EQ(static_cast<int8_t>(fl.Data()[0]), 127);
  EXPECT_EQ(static_cast<int8_t>(fl.Data()[1]), -128);
}

TEST(EngineSample, NormalizeAndCrossfade) {
  TEngineSample s(1);
  Fill16(s, 64, 1);
  for (int i = 0; i < 64; ++i) {
    const int16_t v = 1000;
    std::memcpy(s.Data() + 2 * i, &v, 2);
  }
  s.Normalize();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s.Data()[2 * i] | s.Data()[2 * i + 1] << 8, 0) << i;

  // A loop starting at frame 0 gives no fade: 16-bit data comes back unchanged.
  TEngineSample c(1);
  Fill16(c, 64, 1);
  std::vector<uint8_t> before(c.Data(), c.Data() + c.DataSize);
  c.Loop = true;
  c.LoopStart = 0;
  c.LoopEnd = 40;
  c.Crossfade(16, false);
  EXPECT_EQ(std::vector<uint8_t>(c.Data(), c.Data() + c.DataSize), before);

  // Otherwise the last frame before the loop end becomes the frame before the loop start.
  c.LoopStart = 20;
  c.Crossfade(100, false);
  EXPECT_EQ(std::memcmp(c.Data() + 2 * 39, c.Data() + 2 * 19, 2), 0);
}

TEST(EngineSample, AssignCopiesContentNotIndex) {
  TEngineSample source(3);
  Fill16(source, 300, 2);
  SetLoops(source, {true, Kind::PingPong, 10, 200}, {true, Kind::Forward, 5, 50});
  source.Name = "lead";
  source.JumpPoints = {4, 8};
  source.Berichtigen(true);
  TEngineSample target(9);
  target.Assign(&source);
  EXPECT_EQ(target.Index, 9);
  EXPECT_EQ(target.Name, "lead");
  EXPECT_EQ(target.JumpPoints, source.JumpPoints);
  EXPECT_EQ(target.Length, 300u);
  EXPECT_NE(target.Data(), source.Data());
  EXPECT_EQ(std::memcmp(target.Data(), source.Data(), source.DataSize), 0);
  for (int i = -2048; i < 300 * 2 + 2048; ++i) {
    ASSERT_EQ(target.FloatData.Values()[i], source.FloatData.Values()[i]) << i;
    ASSERT_EQ(target.SustainFloatData.Values()[i], source.SustainFloatData.Values()[i]) << i;
  }
  target.Assign(nullptr);
  EXPECT_EQ(target.Name, "lead");
}

TEST(EngineSample, CorrectLoopsKeepsASmoothLoop) {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 1;
  s.Vergroessern(1000 * 2);
  s.Length = 1000;
  for (int i = 0; i < 1000; ++i) {
    const int16_t v = static_cast<int16_t>(std::lround(32000 * std::sin(2 * M_PI * i / 100.0)));
    std::memcpy(s.Data() + 2 * i, &v, 2);
  }
  SetLoops(s, {true, Kind::Forward, 100, 300}, {});
  s.CorrectLoops();
  EXPECT_EQ(s.LoopStart, 100u);
  EXPECT_EQ(s.LoopEnd, 300u);

  // A loop end in the middle of a rising slope moves to the next point where the wave joins.
  SetLoops(s, {true, Kind::Forward, 100, 330}, {});
  s.CorrectLoops();
  EXPECT_EQ(s.LoopStart, 100u);
  EXPECT_EQ(s.LoopEnd, 400u);
}

}  // namespace

}  // namespace engineSampleTestUnit
