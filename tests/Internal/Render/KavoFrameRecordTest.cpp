// Frame draw lists: which rectangles of the target two lists may draw differently.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Internal/Render/KavoBatchMatrix.h"
#include "Internal/Render/KavoFrameRecord.h"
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

// Rows of text cells on whole pixels: a changed row is drawn again to its own pixels and not one
// of its neighbours', and a level meter that grew by far more quads than fit on a row leaves the
// cells drawn after it, which are the same, out of every rectangle.
TEST(KavoFrameRecordTest, ChangesStayInsideTheirCellsHoweverFarTheListsDrift) {
  const auto row = [](float Y, int32_t Cells, float Left = 0) {
    std::vector<TQuad> quads;
    for (int32_t c = 0; c < Cells; ++c) quads.push_back({Left + float(c) * 4, Y, 4, 8});
    return quads;
  };
  TRecordBuilder old, now;
  old.Draw(row(0, 40)).Draw(row(8, 40)).Draw(row(16, 40));
  now.Draw(row(0, 40)).Draw(row(8, 40), 0.5f).Draw(row(16, 40));
  std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, 200, 100);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].Y, 8);
  EXPECT_EQ(rects[0].Height, 8) << "rows 0 and 16 stay as they are";
  EXPECT_EQ(rects[0].X, 0);
  EXPECT_EQ(rects[0].Width, 160);

  // A meter of 10 quads on the first row grows to 190 quads over rows 0 to 3; the 40 cells of row
  // 80, drawn after it, are the same in both, and a cell drawn last at row 90 changes.
  const auto meter = [](int32_t Quads) {
    std::vector<TQuad> quads;
    for (int32_t q = 0; q < Quads; ++q) quads.push_back({float(q % 50) * 4, float(q / 50) * 8, 4, 8});
    return quads;
  };
  TRecordBuilder short_, long_;
  short_.Draw(meter(10)).Draw(row(80, 40)).Draw({{0, 90, 4, 8}});
  long_.Draw(meter(190)).Draw(row(80, 40)).Draw({{0, 90, 4, 8}}, 0.5f);
  rects = long_.Record.ChangedRects(short_.Record, 200, 100);
  ASSERT_FALSE(rects.empty());
  const auto rowEighty = [](const TKavoRHIRect& R) { return R.Y < 88 && R.Y + R.Height > 80; };
  for (const TKavoRHIRect& r : rects) EXPECT_FALSE(rowEighty(r)) << "nothing of row 80 is drawn again";
  rects = short_.Record.ChangedRects(long_.Record, 200, 100);
  ASSERT_FALSE(rects.empty());
  for (const TKavoRHIRect& r : rects) EXPECT_FALSE(rowEighty(r)) << "the meter fell back";
}

// The CPU device with a target, an alpha-blending pipeline of the batches' vertices (position,
// texture place, colour), a stream, quad indices and a sampler; frames replayed onto the target,
// moved and drawn in part or whole, and its pixels read back.
struct TSoftScene {
  TKavoRHIDeviceSoft Device;
  std::unique_ptr<TKavoRHIRenderTarget> Target;
  std::unique_ptr<TKavoRHIPipeline> Pipeline;
  std::unique_ptr<TKavoRHIStreamBuffer> Stream;
  std::unique_ptr<TKavoRHIBuffer> Indices;
  std::unique_ptr<TKavoRHISampler> Sampler;
  int32_t Width, Height;
  TSoftScene(int32_t W, int32_t H) : Width(W), Height(H) {
    if (!Device.Initialize({})) return;
    Target = Device.CreateRenderTarget({W, H, rfRGBA8, rfUndefined, 1, rtk2D});
    TKavoRHIPipelineDesc pd;
    pd.VertexLayout.Stride = 36;
    pd.VertexLayout.Attributes = {KavoRHIVertexAttribute(0, rvfFloat2, 0, "aPosition"),
                                  KavoRHIVertexAttribute(1, rvfFloat3, 8, "aTexCoord"),
                                  KavoRHIVertexAttribute(2, rvfFloat4, 20, "aColor")};
    TKavoRHIShaderSource vs, fs;
    vs.Stage = rssVertex;
    fs.Stage = rssFragment;
    pd.Shaders = {vs, fs};
    pd.Blend = rblAlpha;
    Pipeline = Device.CreatePipeline(pd);
    Stream = Device.CreateStreamBuffer(rbkVertex, 1 << 20);
    std::vector<uint16_t> indices;
    for (uint16_t v = 0; v < 8000; v += 4)
      for (const uint16_t k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(v + k));
    Indices = Device.CreateBuffer({rbkIndex, rbuStatic, int32_t(indices.size() * 2), indices.data()});
    Sampler = Device.CreateSampler({});
  }
  bool Ready() const { return Target && Pipeline && Stream && Indices && Sampler; }
  void Use(TRecordBuilder& B, TKavoRHITexture* Texture) const {
    B.State.Pipeline = Pipeline.get();
    B.State.Stream = Stream.get();
    B.State.Indices = Indices.get();
    B.State.Texture = Texture;
    B.State.Sampler = Sampler.get();
  }
  // Whole (a clearing pass) without rectangles or moves; else the moves, then the rectangles.
  void Show(const TKavoFrameRecord& R, const std::vector<TKavoRHIRect>& Rects,
            const std::vector<TKavoFrameMove>& Moves = {}) {
    TKavoRHICommandBuffer* cb = Device.BeginFrame();
    ASSERT_NE(cb, nullptr);
    const bool whole = Rects.empty() && Moves.empty();
    TKavoFrameRecord::Move(*cb, *Target, Moves);
    if (whole || !Rects.empty()) {
      cb->BeginRenderPass(whole ? KavoRHIClearPass(Target.get(), {0, 0, 0, 1}) : KavoRHILoadPass(Target.get()));
      R.Replay(*cb, Rects, {0, 0, 0, 1}, Width, Height);
      cb->EndRenderPass();
    }
    Device.EndFrame();
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> p;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Device.ReadPixels(Target.get(), p, w, h));
    return p;
  }
};

// Drawn on the CPU device: a frame drawn only inside its changed rectangles (of each draw only
// the primitives that reach into a rectangle) over the old picture leaves what drawing the new
// frame whole gives, pixel for pixel, with translucent quads overlapping across draws and
// rectangles.
TEST(KavoFrameRecordTest, AFrameDrawnInsideItsRectanglesEqualsTheWholeFrame) {
  TSoftScene scene(200, 100);
  auto texture = scene.Device.CreateTexture({rtk2D, rfRGBA8, 1, 1, 1, 1, false});
  const uint32_t white = 0xFFFFFFFFu;
  texture->Upload(0, 0, 0, 0, 1, 1, 0, &white);
  ASSERT_TRUE(scene.Ready() && texture);

  struct TColouredQuad {
    float X, Y, W, H, R, G, A;
  };
  // A background, then a grid of translucent cells in three draws, every cell overlapping its
  // neighbours; Shift moves the cells of the middle draw, Tint recolours one cell of the last.
  const auto frame = [&](float Shift, float Tint) {
    TRecordBuilder b;
    scene.Use(b, texture.get());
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
  const struct {
    const char* Name;
    float Shift, Tint;
  } cases[] = {{"a row of cells moves", 3, 0.8f},
               {"one cell changes colour", 0, 0.1f},
               {"both", 1, 1},
               {"cells move by parts of a pixel", 0.5f, 0.8f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRecordBuilder old = frame(0, 0.8f), now = frame(c.Shift, c.Tint);
    const std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, 200, 100);
    ASSERT_FALSE(rects.empty());
    scene.Show(old.Record, {});
    scene.Show(now.Record, rects);
    const std::vector<uint32_t> partial = scene.Pixels();
    scene.Show(now.Record, {});
    EXPECT_TRUE(partial == scene.Pixels());
  }

  // One quad alone, its edges between pixel centres, moves: the pixels it covered and covers are
  // all drawn again, none left behind.
  const auto alone = [&](float X, float Y) {
    TRecordBuilder b;
    scene.Use(b, texture.get());
    b.Draw({{0, 0, 200, 100}}, 0.2f).Draw({{X, Y, 7.3f, 5.3f}});
    return b;
  };
  for (const auto& [from, to] : {std::pair{10.4f, 30.6f}, std::pair{40.6f, 11.45f}}) {
    SCOPED_TRACE(from);
    const TRecordBuilder old = alone(from, from), now = alone(to, to);
    const std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, 200, 100);
    scene.Show(old.Record, {});
    scene.Show(now.Record, rects);
    const std::vector<uint32_t> partial = scene.Pixels();
    scene.Show(now.Record, {});
    EXPECT_TRUE(partial == scene.Pixels());
  }
}

// A text screen whose block of rows scrolls: the rows that show what the old picture showed one
// row away are moved on the target, the rest drawn, and the picture equals a whole redraw pixel
// for pixel. Under the rows lie a uniform background and panel; a highlight stays in place, a
// row enters at the edge; a background whose colour varies from row to row moves nothing.
TEST(KavoFrameRecordTest, ScrolledRowsAreMovedAndLeaveThePictureOfAWholeRedraw) {
  constexpr int32_t width = 160, height = 120;
  TSoftScene scene(width, height);
  // A 4 x 4 texture of varying texels: a glyph's quad samples across it.
  auto texture = scene.Device.CreateTexture({rtk2D, rfRGBA8, 4, 4, 1, 1, false});
  std::vector<uint32_t> texels(16);
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x0F0F0Fu) | (i % 3 == 0 ? 0x00FF0000u : 0u);
  texture->Upload(0, 0, 0, 0, 4, 4, 0, texels.data());
  ASSERT_TRUE(scene.Ready() && texture);

  constexpr int32_t rowHeight = 8, firstRow = 3, rows = 10;
  struct TFrame {
    int32_t Top;           // the song row shown on the first screen row
    int32_t Highlight;     // screen row of the highlight
    bool VaryingBackground;
  };
  // Each vertex: position, texture place (u, v, layer), colour.
  const auto frame = [&](const TFrame& F) {
    TRecordBuilder b;
    scene.Use(b, texture.get());
    BatchMatrixReset();
    BatchMatrixModeProjection();
    BatchMatrixLoadIdentity();
    BatchMatrixOrtho(0, float(width), float(height), 0, -1, 1);
    b.State.Projection = BatchProjectionMatrix;
    BatchMatrixReset();
    std::vector<float> v;
    int32_t quads = 0;
    const auto quad = [&](float X, float Y, float W, float H, float U0, float V0, float U1, float V1, float R, float G,
                          float B, float A) {
      const float corners[4][4] = {{X, Y, U0, V0}, {X + W, Y, U1, V0}, {X + W, Y + H, U1, V1}, {X, Y + H, U0, V1}};
      for (const auto& c : corners) {
        const float vertex[9] = {c[0], c[1], c[2], c[3], 0, R, G, B, A};
        v.insert(v.end(), vertex, vertex + 9);
      }
      ++quads;
    };
    // The texture stretched over the background varies from row to row.
    const float stretch = F.VaryingBackground ? 0.5f : 0;
    quad(0, 0, float(width), float(height), 0.5f - stretch, 0.5f - stretch, 0.5f + stretch, 0.5f + stretch, 0.2f, 0.3f,
         0.4f, 1);
    quad(4, float(firstRow * rowHeight - 2), float(width - 8), float(rows * rowHeight + 4), 0.5f, 0.5f, 0.5f, 0.5f, 0,
         0, 0, 0.6f);
    for (int32_t row = 0; row < rows; ++row) {
      const int32_t song = F.Top + row;
      const float y = float((firstRow + row) * rowHeight);
      if (row == F.Highlight)
        quad(4, y, float(width - 8), float(rowHeight), 0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 0.1f, 0.1f, 1);
      for (int32_t col = 0; col < 14; ++col) {
        const int32_t k = (song * 7 + col * 3) % 11;
        if (k < 3) continue;  // an empty cell
        const float u = float(k % 4) * 0.25f, t = float(k / 4) * 0.25f;
        quad(float(8 + col * 10), y, 9, float(rowHeight), u, t, u + 0.25f, t + 0.75f, float(k) / 11, 1, 0.5f, 0.7f);
      }
    }
    b.Record.Add(b.State, v.data(), quads);
    return b;
  };
  const struct {
    const char* Name;
    TFrame Old, New;
    int32_t DY;          // of the moves expected, 0 for none
    int32_t MinMovedRows;
  } cases[] = {
      {"one row on", {0, 4, false}, {1, 4, false}, rowHeight, 4 * rowHeight},
      {"one row back", {5, 4, false}, {4, 4, false}, -rowHeight, 4 * rowHeight},
      {"two rows on, the highlight at the top", {0, 0, false}, {2, 0, false}, 2 * rowHeight, 4 * rowHeight},
      {"a background of rows of colours", {0, 4, true}, {1, 4, true}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRecordBuilder old = frame(c.Old), now = frame(c.New);
    std::vector<TKavoRHIRect> rects = now.Record.ChangedRects(old.Record, width, height);
    ASSERT_FALSE(rects.empty());
    const std::vector<TKavoFrameMove> moves = now.Record.MovedRects(old.Record, rects, width, height);
    int32_t moved = 0;
    for (const TKavoFrameMove& m : moves) {
      EXPECT_EQ(m.DY, c.DY);
      moved += m.Rect.Height;
      // What is moved is not drawn again.
      for (const TKavoRHIRect& r : rects)
        EXPECT_FALSE(r.X < m.Rect.X + m.Rect.Width && m.Rect.X < r.X + r.Width && r.Y < m.Rect.Y + m.Rect.Height &&
                     m.Rect.Y < r.Y + r.Height);
    }
    EXPECT_GE(moved, c.MinMovedRows);
    if (c.DY == 0) EXPECT_TRUE(moves.empty());
    scene.Show(old.Record, {});
    scene.Show(now.Record, rects, moves);
    const std::vector<uint32_t> partial = scene.Pixels();
    scene.Show(now.Record, {});
    EXPECT_TRUE(partial == scene.Pixels());
  }
}

}  // namespace

}  // namespace kavoFrameRecordTestUnit
