// Frame draw lists: which rectangles of the target two lists may draw differently.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "KavoBatchMatrix.h"
#include "KavoFrameRecord.h"
#include "RHI/KavoRHISoft.h"

// Own scope: the test executables compile their files in batches.
namespace kavoFrameRecordTestUnit {

namespace {

// Stand-ins for device objects: the record compares them, it never uses them.
template <class T>
T* Fake(uintptr_t N) {
  return reinterpret_cast<T*>(N * 64);
}

struct TQuad {
  float X, Y, W, H;
};

// Quads of 36-byte vertices (the position first), in pixels of a 200 x 100 target.
struct TRecordBuilder {
  TKavoFrameRecord Record;
  TKavoFrameDraw State;
  TRecordBuilder() {
    Record.Clear();
    State.Pipeline = Fake<TKavoRHIPipeline>(1);
    State.Stream = Fake<TKavoRHIStreamBuffer>(2);
    State.Indices = Fake<TKavoRHIBuffer>(3);
    State.Texture = Fake<TKavoRHITexture>(4);
    State.TextureSerial = 7;
    State.Sampler = Fake<TKavoRHISampler>(5);
    BatchMatrixReset();
    BatchMatrixModeProjection();
    BatchMatrixLoadIdentity();
    BatchMatrixOrtho(0, 200, 100, 0, -1, 1);
    State.Projection = BatchProjectionMatrix;
    State.ModelView = BatchMatrixIdentity;
    BatchMatrixReset();
    State.VertexStride = 36;
    State.GroupVertices = 4;
    State.GroupIndices = 6;
  }
  TRecordBuilder& Draw(const std::vector<TQuad>& Quads, float Tint = 1) {
    std::vector<float> v;
    for (const TQuad& q : Quads) {
      const float corners[4][2] = {{q.X, q.Y}, {q.X + q.W, q.Y}, {q.X + q.W, q.Y + q.H}, {q.X, q.Y + q.H}};
      for (const auto& c : corners) {
        const float vertex[9] = {c[0], c[1], 0, 0, 0, Tint, Tint, Tint, 1};
        v.insert(v.end(), vertex, vertex + 9);
      }
    }
    Record.Add(State, v.data(), int32_t(Quads.size()));
    return *this;
  }
};

TEST(KavoFrameRecordTest, OnlyTheRectanglesOfDifferingPrimitivesAreDrawnAgain) {
  const std::vector<TQuad> screen = {{0, 0, 200, 100}, {10, 10, 8, 8}, {20, 10, 8, 8}, {150, 80, 8, 8}};
  struct TCase {
    const char* Name;
    std::function<void(TRecordBuilder&)> Change;
    std::vector<TKavoRHIRect> Rects;
  } cases[] = {
      {"the same list", [](TRecordBuilder&) {}, {}},
      // The old and the new place, two pixels around each, as one rectangle where they touch.
      {"a cell moves", [](TRecordBuilder& B) { B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}, {24, 10, 8, 8}, {150, 80, 8, 8}}); },
       {{20, 10, 12, 8}}},
      {"a cell changes colour", [](TRecordBuilder& B) { B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}, {20, 10, 8, 8}}).Draw({{150, 80, 8, 8}}, 0.5f); },
       {{150, 80, 8, 8}}},
      {"two cells far apart change", [](TRecordBuilder& B) {
         B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}}).Draw({{20, 10, 8, 8}}, 0.5f).Draw({{150, 80, 8, 8}}, 0.5f);
       },
       {{20, 10, 8, 8}, {150, 80, 8, 8}}},
      // A cell more in the middle: every primitive between the equal start and end may differ.
      {"a cell is added", [](TRecordBuilder& B) { B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}, {20, 10, 8, 8}, {40, 10, 8, 8}, {150, 80, 8, 8}}); },
       {{40, 10, 8, 8}}},
      {"the texture's content changed", [](TRecordBuilder& B) {
         B.State.TextureSerial = 8;
         B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}, {20, 10, 8, 8}, {150, 80, 8, 8}});
       },
       {{0, 0, 200, 100}}},
      {"a cell off the target", [](TRecordBuilder& B) { B.Draw({{0, 0, 200, 100}, {10, 10, 8, 8}, {20, 10, 8, 8}, {150, 80, 8, 8}, {300, 10, 8, 8}}); },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordBuilder old, now;
    old.Draw(screen);
    c.Change(now);
    if (now.Record.Draws.empty()) now.Draw(screen);
    const std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, 200, 100);
    ASSERT_EQ(rects.size(), c.Rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      // Each rectangle covers its changed cells and at most a few pixels more around them.
      const TKavoRHIRect& r = rects[i];
      const TKavoRHIRect& e = c.Rects[i];
      EXPECT_TRUE(r.X <= e.X && r.Y <= e.Y && r.X + r.Width >= e.X + e.Width && r.Y + r.Height >= e.Y + e.Height) << i;
      EXPECT_TRUE(r.X >= e.X - 4 && r.Y >= e.Y - 4 && r.X + r.Width <= e.X + e.Width + 4 &&
                  r.Y + r.Height <= e.Y + e.Height + 4)
          << i;
    }
    EXPECT_EQ(now.Record.SameAs(old.Record), c.Rects.empty() && now.Record.Primitives == old.Record.Primitives);
  }
}

TEST(KavoFrameRecordTest, NewResourcesOrManyChangesDrawLargeRectangles) {
  TRecordBuilder old;
  old.Draw({{10, 10, 8, 8}});
  ++KavoFrameRecordEpoch;
  TRecordBuilder now;
  now.Draw({{10, 10, 8, 8}});
  EXPECT_FALSE(now.Record.SameAs(old.Record));
  const std::vector<TKavoRHIRect> whole = now.Record.ChangedRects(old.Record, 200, 100);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].Width * whole[0].Height, 200 * 100) << "a new epoch redraws everything";

  // Twenty cells apart, each changed: no more than the limit of rectangles, and every changed
  // cell inside one of them.
  TRecordBuilder many0, many1;
  for (int i = 0; i < 20; ++i) {
    const TQuad q{float(i % 10) * 20, float(i / 10) * 50, 8, 8};
    many0.Draw({q});
    many1.Draw({q}, 0.5f);
  }
  const std::vector<TKavoRHIRect> rects = many1.Record.ChangedRects(many0.Record, 200, 100);
  EXPECT_LE(rects.size(), TKavoFrameRecord::MaxRects);
  for (int i = 0; i < 20; ++i) {
    const int32_t x = (i % 10) * 20, y = (i / 10) * 50;
    bool inside = false;
    for (const TKavoRHIRect& r : rects)
      inside |= r.X <= x && r.Y <= y && x + 8 <= r.X + r.Width && y + 8 <= r.Y + r.Height;
    EXPECT_TRUE(inside) << i;
  }
}

// Drawn on the CPU device: a frame drawn only inside its changed rectangles (of each draw only
// the primitives that reach into a rectangle) over the old picture leaves what drawing the new
// frame whole gives, pixel for pixel, with translucent quads overlapping across draws and
// rectangles.
TEST(KavoFrameRecordTest, AFrameDrawnInsideItsRectanglesEqualsTheWholeFrame) {
  TKavoRHIDeviceSoft device;
  ASSERT_TRUE(device.Initialize({}));
  auto target = device.CreateRenderTarget({200, 100, rfRGBA8, rfUndefined, 1, rtk2D});
  TKavoRHIPipelineDesc pd;
  pd.VertexLayout.Stride = 36;
  pd.VertexLayout.Attributes = {KavoRHIVertexAttribute(0, rvfFloat2, 0, "aPosition"),
                                KavoRHIVertexAttribute(2, rvfFloat4, 20, "aColor")};
  TKavoRHIShaderSource vs, fs;
  vs.Stage = rssVertex;
  fs.Stage = rssFragment;
  pd.Shaders = {vs, fs};
  pd.Blend = rblAlpha;
  auto pipeline = device.CreatePipeline(pd);
  auto stream = device.CreateStreamBuffer(rbkVertex, 1 << 20);
  std::vector<uint16_t> indices;
  for (uint16_t v = 0; v < 4000; v += 4)
    for (const uint16_t k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(v + k));
  auto indexBuffer = device.CreateBuffer({rbkIndex, rbuStatic, int32_t(indices.size() * 2), indices.data()});
  auto texture = device.CreateTexture({rtk2D, rfRGBA8, 1, 1, 1, 1, false});
  const uint32_t white = 0xFFFFFFFFu;
  texture->Upload(0, 0, 0, 0, 1, 1, 0, &white);
  auto sampler = device.CreateSampler({});
  ASSERT_TRUE(pipeline && stream && indexBuffer && texture && sampler);

  struct TColouredQuad {
    float X, Y, W, H, R, G, A;
  };
  // A background, then a grid of translucent cells in three draws, every cell overlapping its
  // neighbours; Shift moves the cells of the middle draw, Tint recolours one cell of the last.
  const auto frame = [&](float Shift, float Tint) {
    TRecordBuilder b;
    b.State.Pipeline = pipeline.get();
    b.State.Stream = stream.get();
    b.State.Indices = indexBuffer.get();
    b.State.Texture = texture.get();
    b.State.Sampler = sampler.get();
    const auto draw = [&](const std::vector<TColouredQuad>& Quads) {
      std::vector<float> v;
      for (const TColouredQuad& q : Quads) {
        const float corners[4][2] = {{q.X, q.Y}, {q.X + q.W, q.Y}, {q.X + q.W, q.Y + q.H}, {q.X, q.Y + q.H}};
        for (const auto& c : corners) {
          const float vertex[9] = {c[0], c[1], 0, 0, 0, q.R, q.G, 0.5f, q.A};
          v.insert(v.end(), vertex, vertex + 9);
        }
      }
      b.Record.Add(b.State, v.data(), int32_t(Quads.size()));
    };
    draw({{0, 0, 200, 100, 0.1f, 0.2f, 1}});
    for (int d = 0; d < 3; ++d) {
      std::vector<TColouredQuad> cells;
      for (int i = 0; i < 30; ++i) {
        const float x = float(i % 10) * 19 + float(d) * 5 + (d == 1 ? Shift : 0), y = float(i / 10) * 30 + float(d) * 4;
        const float r = d == 2 && i == 17 ? Tint : float(i % 3) * 0.4f;
        cells.push_back({x, y, 14, 22, r, float(d) * 0.3f, 0.6f});
      }
      draw(cells);
    }
    return b;
  };
  const auto show = [&](const TKavoFrameRecord& R, const std::vector<TKavoRHIRect>& Rects) {
    TKavoRHICommandBuffer* cb = device.BeginFrame();
    ASSERT_NE(cb, nullptr);
    cb->BeginRenderPass(Rects.empty() ? KavoRHIClearPass(target.get(), {0, 0, 0, 1}) : KavoRHILoadPass(target.get()));
    R.Replay(*cb, Rects, {0, 0, 0, 1}, 200, 100);
    cb->EndRenderPass();
    device.EndFrame();
  };
  const auto pixels = [&] {
    std::vector<uint32_t> p;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(device.ReadPixels(target.get(), p, w, h));
    return p;
  };
  const struct {
    const char* Name;
    float Shift, Tint;
  } cases[] = {{"a row of cells moves", 3, 0.8f}, {"one cell changes colour", 0, 0.1f}, {"both", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRecordBuilder old = frame(0, 0.8f), now = frame(c.Shift, c.Tint);
    const std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, 200, 100);
    ASSERT_FALSE(rects.empty());
    show(old.Record, {});
    show(now.Record, rects);
    const std::vector<uint32_t> partial = pixels();
    show(now.Record, {});
    EXPECT_TRUE(partial == pixels());
  }
}

}  // namespace

}  // namespace kavoFrameRecordTestUnit
