// The load sample page's waveform picture: a synthetic sine against a reference picture that
// numpy computes from the same stored values (per-column minimum and maximum, joined as the
// picture joins them), and the hand-worked edge cases: one frame, stereo lanes, markers in the
// last column, unsupported data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Pages/PageLoadSampleCanvas.h"
#include "TestSupport.h"
#include "OpenGL/Textures.h"

// Own scope: the test executables compile their files in batches.
namespace PageLoadSampleCanvasTestUnit {

namespace {

using PageLoadSample::RenderSampleWaveform;

constexpr int32_t W = 248, H = 32;  // 31 x 4 cells of the 8 x 8 font

// The reference: numpy reads the stored 16-bit values, computes each frame's y as the picture's
// lanes define it, takes the minimum and maximum of the frames of each column (a column closes
// when the next frame lies in another one; the last open column is not drawn) and draws the
// joining lines and the spans with the textbook Bresenham line. It prints the picture as rows of
// 0 and 1.
constexpr const char* CanvasReference = R"(import sys
import numpy as np
path, W, H, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = np.fromfile(path, dtype='<i2').astype(np.int64).reshape(-1, channels)
L = data.shape[0]
pic = np.zeros((H, W), dtype=np.uint8)
def put(x, y):
    if 0 <= x < W and 0 <= y < H: pic[y, x] = 1
def line(x1, y1, x2, y2):
    dx, dy = abs(x2 - x1), abs(y2 - y1)
    sx, sy = (1 if x2 > x1 else -1), (1 if y2 > y1 else -1)
    x, y = x1, y1
    if dx == 0 or dy == 0:
        for yy in range(min(y1, y2), max(y1, y2) + 1):
            for xx in range(min(x1, x2), max(x1, x2) + 1): put(xx, yy)
        return
    if dy < dx:
        e = 2 * dy - dx
        for _ in range(dx + 1):
            put(x, y); x += sx
            if e >= 0: y += sy; e += 2 * (dy - dx)
            else: e += 2 * dy
    else:
        e = 2 * dx - dy
        for _ in range(dy + 1):
            put(x, y); y += sy
            if e >= 0: x += sx; e += 2 * (dx - dy)
            else: e += 2 * dx
def tdiv(a, b): return np.sign(a) * (np.abs(a) // b)
H2 = H // 2
cols = (np.arange(L + 1, dtype=np.int64) * W) // max(L - 1, 1) if L > 1 else np.zeros(L + 1, dtype=np.int64)
for lane in range(channels):
    v = data[:, lane]
    y = H2 - tdiv(H2 * v, 32768)
    if channels == 2: y = y // 2 + (H2 if lane == 1 else 0)
    centre = H2 if channels == 1 else (H // 4 if lane == 0 else H2 + H // 4)
    starts = np.flatnonzero(np.r_[True, cols[1:L] != cols[:L - 1]])
    mins, maxs = np.minimum.reduceat(y, starts), np.maximum.reduceat(y, starts)
    px, py = 0, centre
    for g, s in enumerate(starts):
        end = starts[g + 1] if g + 1 < len(starts) else L
        if cols[end] == cols[s]: break  # the open column at the end
        x = int(min(max(cols[s], 0), W - 1))
        lo, hi = int(min(max(mins[g], 0), H - 1)), int(min(max(maxs[g], 0), H - 1))
        line(px, py, x, lo); line(x, lo, x, hi)
        px, py = x, hi
for row in pic: print(''.join('1' if p else '0' for p in row))
)";

std::unique_ptr<TEngineSample> Sample16(const std::vector<int16_t>& Values, int32_t Channels) {
  auto s = std::make_unique<TEngineSample>(257);
  s->Bits = 16;
  s->Channels = uint8_t(Channels);
  s->Length = uint32_t(Values.size() / size_t(Channels));
  s->Vergroessern(uint32_t(Values.size() * 2));
  std::memcpy(s->Data(), Values.data(), Values.size() * 2);
  return s;
}

std::unique_ptr<TEngineSample> Sample8(const std::vector<int8_t>& Values, int32_t Channels) {
  auto s = std::make_unique<TEngineSample>(257);
  s->Bits = 8;
  s->Channels = uint8_t(Channels);
  s->Length = uint32_t(Values.size() / size_t(Channels));
  s->Vergroessern(uint32_t(Values.size()));
  std::memcpy(s->Data(), Values.data(), Values.size());
  return s;
}

std::vector<int16_t> Sine(size_t Frames, int32_t Channels, double Cycles) {
  std::vector<int16_t> v(Frames * size_t(Channels));
  for (size_t i = 0; i < Frames; ++i)
    for (int32_t c = 0; c < Channels; ++c)
      v[i * size_t(Channels) + size_t(c)] =
          int16_t(std::lround((c == 0 ? 30000.0 : -20000.0) * std::sin(2 * M_PI * Cycles * double(i) / double(Frames))));
  return v;
}

class PageLoadSampleCanvasTest : public ::testing::Test {
protected:
  void SetUp() override { Globals::PaletteLookUp = Globals::PaletteToLookUp(PredefinedPalettes[DefaultPredefinedPalette].Palette); }

  uint32_t Pixel(int32_t X, int32_t Y) const {
    uint32_t p;
    std::memcpy(&p, Texture.Pixels.data() + size_t(Y) * Texture.Pitch + size_t(X) * 4, 4);
    return p;
  }
  // The picture as rows of 0 and 1: 1 where the colour is.
  std::string Mask(uint32_t Colour) const {
    std::string m;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) m += Pixel(x, y) == Colour ? '1' : '0';
      m += '\n';
    }
    return m;
  }
  std::vector<int32_t> ColumnsWith(uint32_t Colour) const {
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < W; ++x)
      for (int32_t y = 0; y < H; ++y)
        if (Pixel(x, y) == Colour) {
          columns.push_back(x);
          break;
        }
    return columns;
  }
  // The numpy picture of the 16-bit values.
  std::string Reference(const std::vector<int16_t>& Values, int32_t Channels) {
    kavotest::TempDir dir;
    kavotest::WriteFileBytes(dir / "values.raw", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(Values.data()),
                                                                        reinterpret_cast<const uint8_t*>(Values.data()) + Values.size() * 2));
    const std::string script(CanvasReference);
    kavotest::WriteFileBytes(dir / "reference.py", std::vector<uint8_t>(script.begin(), script.end()));
    std::string output;
    // Debian's interpreter carries python3-numpy; a python3 of its own earlier on PATH may not.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    EXPECT_EQ(kavotest::RunCommand(python + " '" + (dir / "reference.py").string() + "' '" + (dir / "values.raw").string() +
                                       "' " + std::to_string(W) + " " + std::to_string(H) + " " + std::to_string(Channels),
                                   &output),
              0)
        << "python3 with numpy (python3-numpy) is needed for the reference picture";
    return output;
  }
  uint32_t Wave() const { return Globals::PaletteLookUp[13]; }

  TTexture Texture{W, H, 32};
};

TEST_F(PageLoadSampleCanvasTest, ASineMatchesTheNumpyMinMaxPicture) {
  KAVO_REQUIRE_PROGRAM("python3");
  // Many frames per column, fewer frames than columns, and a stereo sine in two lanes.
  const struct {
    size_t Frames;
    int32_t Channels;
    double Cycles;
  } cases[] = {{20000, 1, 2.5}, {100, 1, 1.0}, {W + 1, 1, 3.0}, {5003, 2, 4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Frames) + " frames, " + std::to_string(c.Channels) + " channels");
    const std::vector<int16_t> values = Sine(c.Frames, c.Channels, c.Cycles);
    RenderSampleWaveform(Texture, Sample16(values, c.Channels).get());
    const std::string reference = Reference(values, c.Channels);
    ASSERT_EQ(reference.size(), size_t((W + 1) * H));
    EXPECT_EQ(Mask(Wave()), reference);
    EXPECT_NE(reference.find('1'), std::string::npos);
  }
}

TEST_F(PageLoadSampleCanvasTest, EdgeCasesOfFramesLanesAndMarkers) {
  // One frame: its column never closes, so no waveform; its loop markers still show.
  auto one = Sample16({20000}, 1);
  one->Loop = true;
  one->LoopStart = 0;
  one->LoopEnd = 1;
  RenderSampleWaveform(Texture, one.get());
  EXPECT_EQ(ColumnsWith(Wave()), std::vector<int32_t>{});
  EXPECT_EQ(ColumnsWith(Globals::PaletteLookUp[3]), std::vector<int32_t>{0});

  // Stereo 8-bit, left full positive, right full negative: the upper lane at the top, the lower
  // lane at the bottom. Nine frames: columns 0, 31, ..., 248 (clamped to 247).
  std::vector<int8_t> stereo;
  for (int i = 0; i < 9; ++i) stereo.insert(stereo.end(), {127, -128});
  auto lanes = Sample8(stereo, 2);
  lanes->Loop = true;
  lanes->LoopStart = 0;
  lanes->LoopEnd = 9;  // the end marker at the length lands in the last column
  lanes->SustainLoop = true;
  lanes->SustainLoopStart = 4;
  lanes->SustainLoopEnd = 4;
  RenderSampleWaveform(Texture, lanes.get());
  // 8-bit: u 255 gives (32 - 255 * 32 / 256) / 2 = 0; u 0 gives 32 / 2 + 16 = 32, clamped to 31.
  EXPECT_EQ(Pixel(62, 0), Wave());
  EXPECT_EQ(Pixel(62, 31), Wave());
  EXPECT_NE(Pixel(62, 16), Wave()) << "the frames between the columns join by lines, not spans";
  EXPECT_EQ(ColumnsWith(Globals::PaletteLookUp[3]), (std::vector<int32_t>{0, 247}));
  EXPECT_EQ(ColumnsWith(Globals::PaletteLookUp[5]), std::vector<int32_t>{124});

  // 12-bit data has no layout: background only, markers still drawn; no sample at all: background.
  lanes->Bits = 12;
  RenderSampleWaveform(Texture, lanes.get());
  EXPECT_EQ(ColumnsWith(Wave()), std::vector<int32_t>{});
  EXPECT_EQ(ColumnsWith(Globals::PaletteLookUp[3]), (std::vector<int32_t>{0, 247}));
  RenderSampleWaveform(Texture, nullptr);
  std::string background;
  for (int32_t y = 0; y < H; ++y) background += std::string(W, '1') + "\n";
  EXPECT_EQ(Mask(Globals::PaletteLookUp[0]), background);
}

TEST_F(PageLoadSampleCanvasTest, ALengthBeyondTheDataReadsOnlyTheDataHeld) {
  // A damaged sample: a million frames claimed, eight held. The picture is that of the eight.
  auto s = Sample16({0, 30000, 0, -30000, 0, 30000, 0, -30000}, 1);
  RenderSampleWaveform(Texture, s.get());
  const std::string whole = Mask(Wave());
  s->Length = 1000000;
  RenderSampleWaveform(Texture, s.get());
  EXPECT_EQ(Mask(Wave()), whole);
}

TEST_F(PageLoadSampleCanvasTest, FloatsAnd24BitValuesUseTheirOwnScale) {
  // 32-bit float mono: 1.0 at the top (nearest(16 - 16) = 0), -1.0 at the bottom (32 -> 31).
  auto f = std::make_unique<TEngineSample>(257);
  f->Bits = 32;
  f->FloatingPoint = true;
  f->Channels = 1;
  const float values[] = {1.0f, -1.0f, std::nanf(""), 0.5f};
  f->Length = 4;
  f->Vergroessern(sizeof values);
  std::memcpy(f->Data(), values, sizeof values);
  RenderSampleWaveform(Texture, f.get());
  // Columns 0, 82, 165 and 248 (drawn in 247): single points joined by lines.
  EXPECT_EQ(Pixel(0, 0), Wave());
  EXPECT_EQ(Pixel(82, 31), Wave());
  EXPECT_EQ(Pixel(165, 16), Wave()) << "a NaN draws as silence";
  // 24-bit: 0x7FFFFF becomes 32767 and draws at 16 - 16 * 32767 / 32768 = 1.
  auto t = std::make_unique<TEngineSample>(257);
  t->Bits = 24;
  t->Channels = 1;
  t->Length = 2;
  t->Vergroessern(6);
  const uint8_t bytes[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
  std::memcpy(t->Data(), bytes, 6);
  RenderSampleWaveform(Texture, t.get());
  EXPECT_EQ(Pixel(0, 1), Wave());
  EXPECT_NE(Pixel(0, 0), Wave());
}

}  // namespace

}  // namespace PageLoadSampleCanvasTestUnit
