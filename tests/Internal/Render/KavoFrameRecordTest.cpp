// Frame draw lists: which rectangles of the target two lists may draw differently.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "KavoBatchMatrix.h"
#include "KavoFrameRecord.h"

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

}  // namespace

}  // namespace kavoFrameRecordTestUnit
