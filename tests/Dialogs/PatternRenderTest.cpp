// Rendering one pattern of the live song into a sample slot, compared with openmpt123's render of
// the same one-pattern module, and the renderer's end detection, channel solo and sample formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalsState.h"
#include "Dialogs/PatternRender.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PatternRenderTestUnit {

using namespace kavotest;
using namespace PatternRender;

namespace {

struct TModNote {
  int32_t Row, Channel;
  uint16_t Period;
  uint8_t Effect = 0, Param = 0;
};

// A ProTracker module of four channels: one looped 32-byte square wave as sample 1, one pattern
// and an order list holding only that pattern, so a player's whole song is that one pattern.
std::vector<uint8_t> MakeFourChannelMod(const std::vector<TModNote>& Notes) {
  std::vector<uint8_t> m(20 + 31 * 30, 0);
  std::memcpy(m.data(), "render test", 11);
  uint8_t* s1 = m.data() + 20;
  std::memcpy(s1, "square", 6);
  s1[22] = 0, s1[23] = 16;  // length in words
  s1[25] = 64;              // volume
  s1[26] = 0, s1[27] = 0;   // loop start
  s1[28] = 0, s1[29] = 16;  // loop length
  m.push_back(1);           // song length
  m.push_back(0x7F);
  for (int32_t i = 0; i < 128; ++i) m.push_back(0);
  for (char c : std::string("M.K.")) m.push_back(static_cast<uint8_t>(c));
  const size_t pattern = m.size();
  m.resize(pattern + 64 * 4 * 4, 0);
  for (const TModNote& n : Notes) {
    uint8_t* cell = m.data() + pattern + static_cast<size_t>((n.Row * 4 + n.Channel) * 4);
    cell[0] = static_cast<uint8_t>(n.Period >> 8);
    cell[1] = static_cast<uint8_t>(n.Period);
    cell[2] = static_cast<uint8_t>(n.Period != 0 ? 0x10 : 0x00) | (n.Effect & 0x0F);
    cell[3] = n.Param;
  }
  for (int32_t i = 0; i < 32; ++i) m.push_back(i < 16 ? 0x50 : 0xB0);
  return m;
}

// One note per channel, entering a quarter of the pattern apart: the render's loudness steps up
// at rows 0, 16, 32 and 48.
const std::vector<TModNote> StaircaseNotes = {{0, 0, 428}, {16, 1, 339}, {32, 2, 285}, {48, 3, 214}};

// Row length at speed 6 and 125 BPM: six ticks of 2.5 / 125 s.
constexpr double RowSeconds = 6 * 2.5 / 125.0;

class PatternRenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedTrack = std::move(Globals::Track);
    SavedSettings = PatternRenderSettings;
  }
  void TearDown() override {
    Globals::Track = std::move(SavedTrack);
    PatternRenderSettings = SavedSettings;
  }
  void LoadMod(const std::vector<TModNote>& Notes) {
    ModFile = Dir / "render.mod";
    WriteFileBytes(ModFile, MakeFourChannelMod(Notes));
    Globals::Track = std::make_unique<TEngineTrack>();
    // The loader makes only the module's own slots: the others hold no sample and are free.
    ASSERT_TRUE(Globals::Track->LoadFromFile(ModFile.string()));
  }
  TEngineSample& Slot(int32_t i) { return *Globals::Track->Samples[static_cast<size_t>(i)]; }
  std::vector<float> FloatsOf(const TEngineSample& S) {
    std::vector<float> v(size_t(S.Length) * S.Channels);
    std::memcpy(v.data(), S.Data(), v.size() * 4);
    return v;
  }

  TempDir Dir;
  std::filesystem::path ModFile;
  std::unique_ptr<TEngineTrack> SavedTrack;
  TPatternRenderSettings SavedSettings;
};

// Mean square of the left plus right values over windows of Frames frames.
std::vector<double> Loudness(const std::vector<float>& Stereo, size_t Frames) {
  std::vector<double> out;
  for (size_t start = 0; start + Frames <= Stereo.size() / 2; start += Frames) {
    double sum = 0;
    for (size_t i = start * 2; i < (start + Frames) * 2; ++i) sum += double(Stereo[i]) * Stereo[i];
    out.push_back(sum / double(Frames));
  }
  return out;
}

double Correlation(const std::vector<double>& A, const std::vector<double>& B) {
  const size_t n = std::min(A.size(), B.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += A[i], mb += B[i];
  ma /= double(n), mb /= double(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (A[i] - ma) * (B[i] - mb);
    aa += (A[i] - ma) * (A[i] - ma);
    bb += (B[i] - mb) * (B[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// The level of one side (0 left, 1 right) over the first Frames frames, dB RMS.
double SideDecibels(const std::vector<float>& Stereo, size_t Frames, size_t Side) {
  double sum = 0;
  for (size_t i = 0; i < Frames; ++i) sum += double(Stereo[2 * i + Side]) * Stereo[2 * i + Side];
  return 10.0 * std::log10(sum / double(std::max<size_t>(Frames, 1)) + 1e-20);
}

// The float frames of a 32-bit float stereo WAV file that openmpt123 wrote.
std::vector<float> ReadFloatWav(const std::filesystem::path& Path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Path);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      size = uint32_t(std::min<size_t>(size, bytes.size() - at - 8));
      std::vector<float> v(size / 4);
      std::memcpy(v.data(), bytes.data() + at + 8, v.size() * 4);
      return v;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

TEST_F(PatternRenderTest, PatternZeroMatchesOpenMPTRenderOfTheOnePatternSong) {
  KAVO_REQUIRE_PROGRAM("openmpt123");
  LoadMod(StaircaseNotes);
  const int32_t slot = FindFreeSample();
  ASSERT_EQ(slot, 2);  // sample 1 is the square wave
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, slot, PatternRenderSettings));
  const TEngineSample& s = Slot(slot);
  EXPECT_EQ(s.BaseFrequency, 48000u);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_TRUE(s.FloatingPoint);
  EXPECT_TRUE(Globals::Track->Modified);
  // Exactly 64 rows: the end is cut at the frame where the pattern starts again.
  EXPECT_NEAR(double(s.Length), 64 * RowSeconds * 48000, 1.0);

  std::string out;
  ASSERT_EQ(RunCommand("cd '" + Dir.Path().string() +
                           "' && openmpt123 --batch --quiet --render --force --float --samplerate 48000 --channels 2 "
                           "--end-time 0 render.mod 2>&1",
                       &out),
            0)
      << out;
  const std::vector<float> peer = ReadFloatWav(Dir / "render.mod.wav");
  ASSERT_FALSE(peer.empty());
  // openmpt123 lets the song's end run on by a short tail (a tenth of a second here).
  EXPECT_GE(peer.size() / 2, size_t(s.Length));
  EXPECT_LE(peer.size() / 2, size_t(s.Length) + 48000 * 15 / 100);
  // Where the notes enter and how loud each quarter is follow the same course on both sides.
  const std::vector<float> render = FloatsOf(s);
  const std::vector<double> ours = Loudness(render, 2400);
  const std::vector<double> theirs = Loudness(peer, 2400);
  EXPECT_GT(Correlation(ours, theirs), 0.95);
  // And each side is as loud as openmpt123's over the pattern (measured 0.05 dB apart, both at
  // -11.2 dB): a render at another gain or with a side lost fails here.
  for (size_t side : {size_t{0}, size_t{1}})
    EXPECT_NEAR(SideDecibels(render, size_t(s.Length), side), SideDecibels(peer, size_t(s.Length), side), 0.3)
        << "side " << side;
}

TEST_F(PatternRenderTest, RefusedRequestsChangeNothing) {
  LoadMod(StaircaseNotes);
  Globals::Track->Patterns[5].reset();
  struct TCase {
    int32_t Pattern, Sample;
  } cases[] = {{0, 0}, {0, 256}, {240, 2}, {-1, 2}, {5, 2} /* no such pattern */};
  for (const TCase& c : cases) {
    Globals::Track->Modified = false;
    EXPECT_FALSE(RenderPatternToSample(0, c.Pattern, -1, c.Sample, PatternRenderSettings)) << c.Pattern << " " << c.Sample;
    EXPECT_FALSE(Globals::Track->Modified);
    EXPECT_EQ(Globals::Track->Samples[2], nullptr);
  }
  // A slot that holds no sample is taken like an empty one: the render makes its sample.
  EXPECT_TRUE(RenderPatternToSample(0, 0, -1, 200, PatternRenderSettings));
  ASSERT_NE(Globals::Track->Samples[200], nullptr);
  EXPECT_GT(Slot(200).Length, 0u);
  EXPECT_EQ(Slot(200).Index, 200);
  Globals::Track.reset();
  EXPECT_FALSE(RenderPatternToSample(0, 0, -1, 2, PatternRenderSettings));
  EXPECT_EQ(FindFreeSample(), -1);
}

TEST_F(PatternRenderTest, BreakOrOneRowPatternEndsAtTheRowWhereThePatternStartsAgain) {
  // A pattern break (D00) on row 7 ends the pattern after eight rows.
  LoadMod({{0, 0, 428}, {7, 1, 0, 0x0D, 0x00}});
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 2, PatternRenderSettings));
  EXPECT_NEAR(double(Slot(2).Length), 8 * RowSeconds * 48000, 1.0);
}

TEST_F(PatternRenderTest, ChannelAloneHoldsOnlyThatChannelsNotes) {
  LoadMod(StaircaseNotes);
  ASSERT_TRUE(RenderPatternToSample(0, 0, 3, 2, PatternRenderSettings));
  // Channel 3 enters at row 48: before it the render is silent, after it not.
  const std::vector<float> v = FloatsOf(Slot(2));
  const size_t row48 = size_t(48 * RowSeconds * 48000);
  EXPECT_EQ(BlockPeak(v.data(), int32_t(row48 * 2)), 0.0f);
  EXPECT_GT(BlockPeak(v.data() + row48 * 2, int32_t(v.size() - row48 * 2)), 0.01f);
}

TEST_F(PatternRenderTest, SixteenBitMonoIsTheClampedMeanOfTheFloatRender) {
  LoadMod(StaircaseNotes);
  TPatternRenderSettings mono = PatternRenderSettings;
  mono.Channels = 1;
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 2, PatternRenderSettings));
  Globals::Track->PlayInit();
  mono.Bits = 16;
  mono.FloatingPoint = false;
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 3, mono));
  const std::vector<float> stereo = FloatsOf(Slot(2));
  const TEngineSample& s = Slot(3);
  ASSERT_EQ(s.Length, Slot(2).Length);
  EXPECT_EQ(s.Bits, 16);
  EXPECT_EQ(s.Channels, 1);
  EXPECT_FALSE(s.FloatingPoint);
  for (size_t i = 0; i < s.Length; i += 997) {
    int16_t got = 0;
    std::memcpy(&got, s.Data() + i * 2, 2);
    const double mean = std::clamp((double(stereo[i * 2]) + stereo[i * 2 + 1]) / 2, -1.0, 1.0);
    EXPECT_NEAR(got, mean * 32767, 1.5) << i;
  }
}

TEST_F(PatternRenderTest, RingOutWithoutAnEmptyPatternIsACutAndFoldKeepsTheBodyLength) {
  LoadMod(StaircaseNotes);
  TPatternRenderSettings ring = PatternRenderSettings;
  ring.EndMode = 1;
  // Only the module's own pattern, which is not empty: nothing to ring out into.
  for (size_t i = 1; i < Globals::Track->Patterns.size(); ++i) Globals::Track->Patterns[i].reset();
  ASSERT_EQ(FindEmptyPattern(), -1);
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 2, ring));
  EXPECT_NEAR(double(Slot(2).Length), 64 * RowSeconds * 48000, 1.0);

  // With an empty pattern the looped square waves never fall silent: the ring-out runs to the
  // ten-minute limit at a low rate, and the fold brings the result back to the body's length.
  Globals::Track->ProvidePattern(1);
  ASSERT_EQ(FindEmptyPattern(), 1);
  ring.Frequency = 1000;
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 3, ring));
  EXPECT_GE(Slot(3).Length, uint32_t(1000 * RenderLimitSeconds));
  ring.EndMode = 2;
  ASSERT_TRUE(RenderPatternToSample(0, 0, -1, 4, ring));
  EXPECT_NEAR(double(Slot(4).Length), 64 * RowSeconds * 1000, 1.0);
}

}  // namespace

}  // namespace PatternRenderTestUnit
