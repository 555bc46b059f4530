#include "KavoFrameRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixels added around a primitive's box: rasterising and filtering never reach further.
constexpr int32_t FrameRecordMargin = 2;
// How far ahead the pairing of two draw lists looks for the next equal primitive.
constexpr size_t FrameRecordLookAhead = 64;

struct TFrameBox {
  int64_t X0, Y0, X1, Y1;  // X1, Y1 exclusive
  int64_t Area() const { return (X1 - X0) * (Y1 - Y0); }
  bool Touches(const TFrameBox& B) const { return X0 <= B.X1 && B.X0 <= X1 && Y0 <= B.Y1 && B.Y0 <= Y1; }
  TFrameBox Union(const TFrameBox& B) const {
    return {std::min(X0, B.X0), std::min(Y0, B.Y0), std::max(X1, B.X1), std::max(Y1, B.Y1)};
  }
};

// The box of a primitive's vertices in target pixels; the whole target when a vertex lies on or
// behind the eye (a perspective transform) or the numbers are not finite.
TFrameBox FramePrimitiveBox(const TKavoFrameDraw& D, const uint8_t* Vertices, int32_t Width, int32_t Height) {
  const TFrameBox whole{0, 0, Width, Height};
  const TBatchMatrix m = KavoRHIMatrixMultiply(D.Projection, D.ModelView);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int32_t v = 0; v < D.GroupVertices; ++v) {
    float p[2];
    std::memcpy(p, Vertices + size_t(v) * size_t(D.VertexStride), sizeof p);
    // Column-major: the clip coordinates of (x, y, 0, 1).
    const double cx = double(m[0]) * p[0] + double(m[4]) * p[1] + m[12];
    const double cy = double(m[1]) * p[0] + double(m[5]) * p[1] + m[13];
    const double cw = double(m[3]) * p[0] + double(m[7]) * p[1] + m[15];
    if (!(cw > 1e-6) || !std::isfinite(cx) || !std::isfinite(cy)) return whole;
    // Normalised device coordinates to pixels, y = +1 on the top row.
    const double px = (cx / cw + 1.0) * 0.5 * Width, py = (1.0 - cy / cw) * 0.5 * Height;
    x0 = std::min(x0, px);
    y0 = std::min(y0, py);
    x1 = std::max(x1, px);
    y1 = std::max(y1, py);
  }
  // The box grown by the margin and cut to the target; nothing when it lies outside.
  const auto cut = [](double V, int32_t Limit) { return int64_t(std::clamp(V, 0.0, double(Limit))); };
  const TFrameBox b{cut(std::floor(x0) - FrameRecordMargin, Width), cut(std::floor(y0) - FrameRecordMargin, Height),
                    cut(std::ceil(x1) + FrameRecordMargin, Width), cut(std::ceil(y1) + FrameRecordMargin, Height)};
  if (b.X1 <= b.X0 || b.Y1 <= b.Y0) return {0, 0, 0, 0};
  return b;
}

uint64_t FrameHashBytes(uint64_t H, const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) H = (H ^ p[i]) * 0x100000001B3ull;
  return H;
}

// The primitives of a record in draw order: the draw of each, its vertex bytes and a hash of
// both, which most comparisons need alone.
struct TFramePrimitive {
  const TKavoFrameDraw* Draw;
  const uint8_t* Vertices;
  uint64_t Hash;
};

std::vector<TFramePrimitive> FramePrimitives(const TKavoFrameRecord& R) {
  std::vector<TFramePrimitive> list;
  list.reserve(size_t(R.Primitives));
  for (const TKavoFrameDraw& d : R.Draws) {
    uint64_t state = 0xCBF29CE484222325ull;
    const void* pointers[] = {d.Pipeline, d.Stream, d.Indices, d.Texture, d.Sampler};
    state = FrameHashBytes(state, pointers, sizeof pointers);
    state = FrameHashBytes(state, &d.TextureSerial, sizeof d.TextureSerial);
    state = FrameHashBytes(state, d.Projection.data(), sizeof(float) * 16);
    state = FrameHashBytes(state, d.ModelView.data(), sizeof(float) * 16);
    const int32_t sizes[] = {d.VertexStride, d.GroupVertices, d.GroupIndices};
    state = FrameHashBytes(state, sizes, sizeof sizes);
    const size_t groupBytes = size_t(d.GroupVertices) * size_t(d.VertexStride);
    for (int32_t g = 0; g < d.Groups; ++g) {
      const uint8_t* v = R.Bytes.data() + d.FirstByte + size_t(g) * groupBytes;
      list.push_back({&d, v, FrameHashBytes(state, v, groupBytes)});
    }
  }
  return list;
}

bool FrameSamePrimitive(const TFramePrimitive& A, const TFramePrimitive& B) {
  return A.Hash == B.Hash && A.Draw->SameState(*B.Draw) &&
         std::memcmp(A.Vertices, B.Vertices, size_t(A.Draw->GroupVertices) * size_t(A.Draw->VertexStride)) == 0;
}

void FrameAddBox(std::vector<TFrameBox>& Boxes, TFrameBox B) {
  if (B.Area() <= 0) return;
  // Merge with every box it touches, again until it touches none.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < Boxes.size(); ++i) {
      if (!Boxes[i].Touches(B)) continue;
      B = B.Union(Boxes[i]);
      Boxes.erase(Boxes.begin() + std::ptrdiff_t(i));
      merged = true;
      break;
    }
  }
  Boxes.push_back(B);
}

// Down to Limit boxes: again and again the two whose union grows the least become one.
void FrameReduceBoxes(std::vector<TFrameBox>& Boxes, size_t Limit) {
  while (Boxes.size() > Limit) {
    size_t bi = 0, bj = 1;
    int64_t best = INT64_MAX;
    for (size_t i = 0; i < Boxes.size(); ++i)
      for (size_t j = i + 1; j < Boxes.size(); ++j) {
        const int64_t growth = Boxes[i].Union(Boxes[j]).Area() - Boxes[i].Area() - Boxes[j].Area();
        if (growth < best) {
          best = growth;
          bi = i;
          bj = j;
        }
      }
    const TFrameBox u = Boxes[bi].Union(Boxes[bj]);
    Boxes.erase(Boxes.begin() + std::ptrdiff_t(bj));
    Boxes.erase(Boxes.begin() + std::ptrdiff_t(bi));
    FrameAddBox(Boxes, u);
  }
}

}  // namespace

bool TKavoFrameDraw::SameState(const TKavoFrameDraw& O) const {
  return Pipeline == O.Pipeline && Stream == O.Stream && Indices == O.Indices && Texture == O.Texture &&
         TextureSerial == O.TextureSerial && Sampler == O.Sampler && Projection == O.Projection &&
         ModelView == O.ModelView && VertexStride == O.VertexStride && GroupVertices == O.GroupVertices &&
         GroupIndices == O.GroupIndices;
}

void TKavoFrameRecord::Clear() {
  Draws.clear();
  Bytes.clear();
  Primitives = 0;
  Epoch = KavoFrameRecordEpoch;
}

void TKavoFrameRecord::Add(const TKavoFrameDraw& State, const void* Vertices, int32_t Groups) {
  if (Groups < 1 || Vertices == nullptr || State.GroupVertices < 1 || State.VertexStride < 8) return;
  TKavoFrameDraw d = State;
  d.Groups = Groups;
  d.FirstByte = Bytes.size();
  const size_t bytes = size_t(Groups) * size_t(State.GroupVertices) * size_t(State.VertexStride);
  const auto* p = static_cast<const uint8_t*>(Vertices);
  Bytes.insert(Bytes.end(), p, p + bytes);
  Draws.push_back(d);
  Primitives += Groups;
}

bool TKavoFrameRecord::SameAs(const TKavoFrameRecord& O) const {
  if (Epoch != O.Epoch || Draws.size() != O.Draws.size() || Bytes != O.Bytes) return false;
  for (size_t i = 0; i < Draws.size(); ++i)
    if (!Draws[i].SameState(O.Draws[i]) || Draws[i].Groups != O.Draws[i].Groups) return false;
  return true;
}

std::vector<TKavoRHIRect> TKavoFrameRecord::ChangedRects(const TKavoFrameRecord& Old, int32_t Width,
                                                         int32_t Height) const {
  if (Width < 1 || Height < 1) return {};
  if (Epoch != Old.Epoch) return {{0, 0, Width, Height}};
  const std::vector<TFramePrimitive> a = FramePrimitives(Old), b = FramePrimitives(*this);
  // The primitives both lists begin and end with draw the same in both; of the rest, those that
  // pair up by place differ only where a pair differs, else every one of them may.
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && FrameSamePrimitive(a[prefix], b[prefix])) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         FrameSamePrimitive(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix]))
    ++suffix;
  const size_t oldEnd = a.size() - suffix, newEnd = b.size() - suffix;
  std::vector<TFrameBox> boxes;
  const auto add = [&](const TFramePrimitive& P) {
    FrameAddBox(boxes, FramePrimitiveBox(*P.Draw, P.Vertices, Width, Height));
    // Many scattered changes: merged as they come, so that adding stays cheap.
    if (boxes.size() > 4 * MaxRects) FrameReduceBoxes(boxes, MaxRects);
  };
  // Between them, equal primitives are paired in order (a cell inserted, a meter grown by a few
  // quads shifts the rest without breaking the pairs); a pixel that no unpaired primitive covers
  // sees the same primitives in the same order in both lists, so only those need drawing again.
  size_t i = prefix, j = prefix;
  while (i < oldEnd && j < newEnd) {
    if (FrameSamePrimitive(a[i], b[j])) {
      ++i;
      ++j;
      continue;
    }
    size_t skipOld = 0, skipNew = 0;
    for (size_t d = 1; d <= FrameRecordLookAhead && (skipOld == 0 || skipNew == 0); ++d) {
      if (skipOld == 0 && i + d < oldEnd && FrameSamePrimitive(a[i + d], b[j])) skipOld = d;
      if (skipNew == 0 && j + d < newEnd && FrameSamePrimitive(a[i], b[j + d])) skipNew = d;
    }
    if (skipOld == 0 && skipNew == 0) {
      add(a[i++]);
      add(b[j++]);
    } else if (skipNew == 0 || (skipOld != 0 && skipOld <= skipNew)) {
      for (size_t k = 0; k < skipOld; ++k) add(a[i++]);
    } else {
      for (size_t k = 0; k < skipNew; ++k) add(b[j++]);
    }
  }
  while (i < oldEnd) add(a[i++]);
  while (j < newEnd) add(b[j++]);
  FrameReduceBoxes(boxes, MaxRects);
  std::vector<TKavoRHIRect> rects;
  for (const TFrameBox& x : boxes) rects.push_back({int32_t(x.X0), int32_t(x.Y0), int32_t(x.X1 - x.X0), int32_t(x.Y1 - x.Y0)});
  return rects;
}

void TKavoFrameRecord::Replay(TKavoRHICommandBuffer& Command, const std::vector<TKavoRHIRect>& Rects,
                              const TKavoRHIColor& Clear) const {
  // The vertices of every draw into its stream buffer, once; a draw with no room is dropped, as a
  // batch flush drops it.
  std::vector<int32_t> offsets(Draws.size(), -1);
  for (size_t i = 0; i < Draws.size(); ++i) {
    const TKavoFrameDraw& d = Draws[i];
    if (d.Stream == nullptr) continue;
    const int32_t bytes = d.Groups * d.GroupVertices * d.VertexStride;
    int32_t offset = 0;
    if (void* p = d.Stream->Allocate(bytes, offset)) {
      std::memcpy(p, Bytes.data() + d.FirstByte, size_t(bytes));
      d.Stream->Flush();
      offsets[i] = offset;
    }
  }
  const auto drawAll = [&] {
    for (size_t i = 0; i < Draws.size(); ++i) {
      const TKavoFrameDraw& d = Draws[i];
      if (offsets[i] < 0 || d.Pipeline == nullptr || d.Texture == nullptr) continue;
      Command.SetPipeline(d.Pipeline);
      Command.SetVertexBuffer(d.Stream->GetBuffer(), offsets[i]);
      Command.SetIndexBuffer(d.Indices, 0, rikUInt16);
      Command.SetTexture(0, d.Texture, d.Sampler);
      Command.SetTransform(d.Projection, d.ModelView);
      Command.DrawIndexed(d.Groups * d.GroupIndices, 0);
    }
  };
  if (Rects.empty()) {
    drawAll();
    return;
  }
  for (const TKavoRHIRect& r : Rects) {
    Command.SetScissor(r.X, r.Y, r.Width, r.Height);
    Command.ClearRect(r, Clear);
    drawAll();
  }
  Command.SetScissorOff();
}
