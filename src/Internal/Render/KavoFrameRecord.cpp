#include "Internal/Render/KavoFrameRecord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Pixels added around the box of a primitive drawn through a rotation or perspective: rasterising
// never reaches further.
constexpr int32_t FrameRecordMargin = 2;
// How far ahead the pairing of two draw lists looks for the next equal primitive before it makes
// an index of every place.
constexpr size_t FrameRecordLookAhead = 32;
// How far a vertex may lie from where the device places it (its sub-pixel grid, float rounding)
// when a primitive is drawn by scale and offset alone.
constexpr double FrameRecordSlack = 1.0 / 64;

using TFrameBox = TKavoFrameBox;

// Whether a matrix maps vertices to pixels by scale and offset alone (no rotation, no perspective).
bool FrameFlat(const TBatchMatrix& M) {
  return M[1] == 0 && M[3] == 0 && M[4] == 0 && M[7] == 0 && M[15] == 1 && M[0] != 0 && M[5] != 0;
}

// The box of a primitive's vertices in target pixels; the whole target when a vertex lies on or
// behind the eye (a perspective transform) or the numbers are not finite.
// M is the draw's projection times its model view. Every primitive of the batches is triangles,
// which cover the pixels whose centres they hold: drawn by scale and offset alone, a quad on whole
// pixels gives exactly its pixels, so that a row of text cells changes no pixel of its neighbours.
TFrameBox FramePrimitiveBox(const TKavoFrameDraw& D, const TBatchMatrix& M, const uint8_t* Vertices, int32_t Width,
                            int32_t Height) {
  const TFrameBox whole{0, 0, Width, Height};
  const TBatchMatrix& m = M;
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
  // The pixels whose centres lie inside, give or take the slack; with a rotation or perspective the
  // box grown by the margin. Cut to the target; nothing when it lies outside.
  const bool flat = FrameFlat(m);
  const double lo = flat ? 0.5 + FrameRecordSlack : double(FrameRecordMargin) + 1;
  const double hi = flat ? 0.5 - FrameRecordSlack : -double(FrameRecordMargin);
  const auto cut = [](double V, int32_t Limit) { return int64_t(std::clamp(V, 0.0, double(Limit))); };
  const TFrameBox b{cut(std::ceil(x0 - lo), Width), cut(std::ceil(y0 - lo), Height),
                    cut(std::floor(x1 - hi) + 1, Width), cut(std::floor(y1 - hi) + 1, Height)};
  if (b.X1 <= b.X0 || b.Y1 <= b.Y0) return {0, 0, 0, 0};
  return b;
}

// A hash of bytes taken eight at a time (a filter before the byte comparison, so it needs to be
// quick rather than strong).
uint64_t FrameHashBytes(uint64_t H, const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  size_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    H = (H ^ w) * 0x9E3779B97F4A7C15ull;
    H ^= H >> 29;
  }
  for (; i < Size; ++i) H = (H ^ p[i]) * 0x100000001B3ull;
  return H;
}

using TFramePrimitive = TKavoFrameRecord::TPrimitive;

inline bool FrameSamePrimitive(const TFramePrimitive& A, const TFramePrimitive& B) {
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

// The matrix of a draw when it maps vertices to pixels by scale and offset alone (no rotation, no
// perspective): only then is a primitive moved by whole pixels rasterised as the same pixels moved.
bool FrameFlatMatrix(const TKavoFrameDraw& D, TBatchMatrix& M) {
  M = KavoRHIMatrixMultiply(D.Projection, D.ModelView);
  return FrameFlat(M);
}

// Whether New draws what Old drew DY pixel rows lower: the same state and vertex bytes but for
// the vertices' rows, every one of them moved by one amount that makes DY rows.
bool FrameShiftedPrimitive(const TFramePrimitive& New, const TFrameBox& NewBox, const TFramePrimitive& Old,
                           const TFrameBox& OldBox, int32_t DY, int32_t Height) {
  if (OldBox.X0 != NewBox.X0 || OldBox.X1 != NewBox.X1 || OldBox.Y0 != NewBox.Y0 + DY || OldBox.Y1 != NewBox.Y1 + DY)
    return false;
  const TKavoFrameDraw& d = *New.Draw;
  if (!d.SameState(*Old.Draw)) return false;
  TBatchMatrix m;
  if (!FrameFlatMatrix(d, m)) return false;
  const size_t stride = size_t(d.VertexStride);
  float shift = 0;
  for (int32_t v = 0; v < d.GroupVertices; ++v) {
    const uint8_t* n = New.Vertices + size_t(v) * stride;
    const uint8_t* o = Old.Vertices + size_t(v) * stride;
    float pn[2], po[2];
    std::memcpy(pn, n, sizeof pn);
    std::memcpy(po, o, sizeof po);
    if (std::memcmp(n, o, sizeof(float)) != 0 || std::memcmp(n + 8, o + 8, stride - 8) != 0) return false;
    const float s = po[1] - pn[1];
    if (v == 0) shift = s;
    else if (s != shift) return false;
  }
  // Rows from the top: a vertex y moves -M[5] * Height / 2 pixels per unit.
  return std::fabs(-double(m[5]) * 0.5 * Height * double(shift) - DY) < 1e-4;
}

// Whether a primitive drawn the same in both pictures draws the same in every band of rows of Area:
// a quad of the sprite batch's two triangles (0 1 2, 0 2 3) over an upright rectangle that spans
// all rows of Area, all of whose vertices carry the same colour and texture place (one colour).
bool FrameUniformCover(const TFramePrimitive& P, const TFrameBox& Area, int32_t Height) {
  const TKavoFrameDraw& d = *P.Draw;
  if (d.GroupVertices != 4 || d.GroupIndices != 6) return false;
  TBatchMatrix m;
  if (!FrameFlatMatrix(d, m)) return false;
  const size_t stride = size_t(d.VertexStride);
  float p[4][2];
  for (int32_t v = 0; v < 4; ++v) {
    std::memcpy(p[v], P.Vertices + size_t(v) * stride, sizeof p[v]);
    if (v > 0 && std::memcmp(P.Vertices + 8, P.Vertices + size_t(v) * stride + 8, stride - 8) != 0) return false;
  }
  // Corners in turn around the rectangle, so that the diagonal 0-2 splits it.
  const bool upright = (p[0][1] == p[1][1] && p[1][0] == p[2][0] && p[2][1] == p[3][1] && p[3][0] == p[0][0]) ||
                       (p[0][0] == p[1][0] && p[1][1] == p[2][1] && p[2][0] == p[3][0] && p[3][1] == p[0][1]);
  if (!upright || p[0][0] == p[2][0] || p[0][1] == p[2][1]) return false;
  const auto py = [&](float Y) { return (1.0 - (double(m[5]) * Y + m[13])) * 0.5 * Height; };
  const double y0 = std::min(py(p[0][1]), py(p[2][1])), y1 = std::max(py(p[0][1]), py(p[2][1]));
  // The centre of every pixel row of the area inside, by more than the device's rounding of the
  // edges; across, it covers the same columns wherever it is seen.
  return y0 <= double(Area.Y0) + 0.25 && y1 >= double(Area.Y1) - 0.25;
}

}  // namespace

uint32_t TKavoFramePlaceChains::First(uint64_t Key) const {
  if (Slots.empty()) return None;
  return const_cast<TKavoFramePlaceChains*>(this)->Find(Key).First;
}

TKavoFramePlaceChains::TSlot& TKavoFramePlaceChains::Find(uint64_t Key) {
  // The table is at least twice as large as the places: an empty slot always ends the probe.
  const size_t mask = Slots.size() - 1;
  for (size_t i = size_t(((Key ^ (Key >> 29)) * 0x9E3779B97F4A7C15ull) >> 20) & mask;; i = (i + 1) & mask) {
    if (Slots[i].First == None) {
      Slots[i].Key = Key;
      return Slots[i];
    }
    if (Slots[i].Key == Key) return Slots[i];
  }
}

bool TKavoFrameDraw::SameState(const TKavoFrameDraw& O) const {
  return Pipeline == O.Pipeline && Stream == O.Stream && Indices == O.Indices && Texture == O.Texture &&
         TextureSerial == O.TextureSerial && Sampler == O.Sampler && Projection == O.Projection &&
         ModelView == O.ModelView && VertexStride == O.VertexStride && GroupVertices == O.GroupVertices &&
         GroupIndices == O.GroupIndices;
}

TKavoFrameRecord& TKavoFrameRecord::operator=(const TKavoFrameRecord& Other) {
  if (this == &Other) return *this;
  Draws = Other.Draws;
  Bytes = Other.Bytes;
  Epoch = Other.Epoch;
  Primitives = Other.Primitives;
  PrimitiveList.clear();
  HashChains.Clear();
  PrimitiveBoxes = Other.PrimitiveBoxes;
  BoxesWidth = Other.BoxesWidth;
  BoxesHeight = Other.BoxesHeight;
  return *this;
}

void TKavoFrameRecord::Clear() {
  Draws.clear();
  Bytes.clear();
  PrimitiveList.clear();
  HashChains.Clear();
  PrimitiveBoxes.clear();
  BoxesWidth = BoxesHeight = 0;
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
  PrimitiveList.clear();
  HashChains.Clear();
  PrimitiveBoxes.clear();
  BoxesWidth = BoxesHeight = 0;
}

const std::vector<TFramePrimitive>& TKavoFrameRecord::PrimitivesInOrder() const {
  if (PrimitiveList.size() == size_t(Primitives)) return PrimitiveList;
  PrimitiveList.clear();
  PrimitiveList.reserve(size_t(Primitives));
  for (const TKavoFrameDraw& d : Draws) {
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
      const uint8_t* v = Bytes.data() + d.FirstByte + size_t(g) * groupBytes;
      PrimitiveList.push_back({&d, v, FrameHashBytes(state, v, groupBytes)});
    }
  }
  return PrimitiveList;
}

const TKavoFramePlaceChains& TKavoFrameRecord::PlacesByHash() const {
  if (!HashChains.Built()) {
    const std::vector<TFramePrimitive>& list = PrimitivesInOrder();
    HashChains.Build(list.size(), [&](size_t K) { return list[K].Hash; });
  }
  return HashChains;
}

const std::vector<TKavoFrameBox>& TKavoFrameRecord::Boxes(int32_t Width, int32_t Height) const {
  if (BoxesWidth == Width && BoxesHeight == Height && PrimitiveBoxes.size() == size_t(Primitives))
    return PrimitiveBoxes;
  PrimitiveBoxes.clear();
  PrimitiveBoxes.reserve(size_t(Primitives));
  const bool measured = Width > 0 && Height > 0;
  for (const TKavoFrameDraw& d : Draws) {
    const size_t groupBytes = size_t(d.GroupVertices) * size_t(d.VertexStride);
    const TBatchMatrix m = KavoRHIMatrixMultiply(d.Projection, d.ModelView);
    constexpr int64_t far = int64_t(1) << 30;
    for (int32_t g = 0; g < d.Groups; ++g)
      PrimitiveBoxes.push_back(measured ? FramePrimitiveBox(d, m, Bytes.data() + d.FirstByte + size_t(g) * groupBytes,
                                                            Width, Height)
                                        : TFrameBox{-far, -far, far, far});
  }
  BoxesWidth = Width;
  BoxesHeight = Height;
  return PrimitiveBoxes;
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
  const std::vector<TFramePrimitive>&a = Old.PrimitivesInOrder(), &b = PrimitivesInOrder();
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
  // The boxes of both lists, made only when some primitive differs.
  static const std::vector<TFrameBox> none;
  const bool differ = prefix < std::max(a.size(), b.size());
  const std::vector<TFrameBox>& oldBoxes = differ ? Old.Boxes(Width, Height) : none;
  const std::vector<TFrameBox>& newBoxes = differ ? Boxes(Width, Height) : none;
  const auto add = [&](const TFrameBox& Box) {
    FrameAddBox(boxes, Box);
    // Many scattered changes: merged as they come, so that adding stays cheap.
    if (boxes.size() > 4 * MaxRects) FrameReduceBoxes(boxes, MaxRects);
  };
  // Between them, equal primitives are paired in order (a cell inserted, a meter grown by some
  // quads shifts the rest without breaking the pairs); a pixel that no unpaired primitive covers
  // sees the same primitives in the same order in both lists, so only those need drawing again.
  // How far after After, before End, the next primitive equal to P lies in the list of Record; 0
  // when none does. The places by hash are made when the look ahead first finds no pair.
  const auto distance = [](const TKavoFrameRecord& Record, const TFramePrimitive& P, size_t After, size_t End) {
    const TKavoFramePlaceChains& chains = Record.PlacesByHash();
    const std::vector<TFramePrimitive>& list = Record.PrimitivesInOrder();
    for (uint32_t k = chains.First(P.Hash); k != TKavoFramePlaceChains::None && k < End; k = chains.After(k))
      if (k > After && FrameSamePrimitive(list[k], P)) return size_t(k) - After;
    return size_t(0);
  };
  size_t i = prefix, j = prefix;
  while (i < oldEnd && j < newEnd) {
    if (FrameSamePrimitive(a[i], b[j])) {
      ++i;
      ++j;
      continue;
    }
    // Most differences are a few primitives long: a short look ahead finds the next pair; the
    // index of every place is made only when it does not.
    size_t skipOld = 0, skipNew = 0;
    for (size_t d = 1; d <= FrameRecordLookAhead && (skipOld == 0 || skipNew == 0); ++d) {
      if (skipOld == 0 && i + d < oldEnd && FrameSamePrimitive(a[i + d], b[j])) skipOld = d;
      if (skipNew == 0 && j + d < newEnd && FrameSamePrimitive(a[i], b[j + d])) skipNew = d;
    }
    if (skipOld == 0 && skipNew == 0) {
      skipOld = distance(Old, b[j], i, oldEnd);
      skipNew = distance(*this, a[i], j, newEnd);
    }
    if (skipOld == 0 && skipNew == 0) {
      add(oldBoxes[i++]);
      add(newBoxes[j++]);
    } else if (skipNew == 0 || (skipOld != 0 && skipOld <= skipNew)) {
      for (size_t k = 0; k < skipOld; ++k) add(oldBoxes[i++]);
    } else {
      for (size_t k = 0; k < skipNew; ++k) add(newBoxes[j++]);
    }
  }
  while (i < oldEnd) add(oldBoxes[i++]);
  while (j < newEnd) add(newBoxes[j++]);
  FrameReduceBoxes(boxes, MaxRects);
  std::vector<TKavoRHIRect> rects;
  for (const TFrameBox& x : boxes) rects.push_back({int32_t(x.X0), int32_t(x.Y0), int32_t(x.X1 - x.X0), int32_t(x.Y1 - x.Y0)});
  return rects;
}

void TKavoFrameRecord::Replay(TKavoRHICommandBuffer& Command, const std::vector<TKavoRHIRect>& Rects,
                              const TKavoRHIColor& Clear, int32_t Width, int32_t Height) const {
  // With rectangles, the box of every primitive: inside a rectangle only the runs of primitives
  // that reach into it are drawn (the others cannot touch its pixels), in their order.
  static const std::vector<TFrameBox> none;
  const std::vector<TFrameBox>& boxes = Rects.empty() ? none : Boxes(std::max(Width, 0), std::max(Height, 0));
  std::vector<TFrameBox> areas;
  for (const TKavoRHIRect& r : Rects) areas.push_back({r.X, r.Y, int64_t(r.X) + r.Width, int64_t(r.Y) + r.Height});
  const auto reaches = [&](size_t Primitive, const TFrameBox& Area) {
    const TFrameBox& b = boxes[Primitive];
    return b.Area() > 0 && b.X0 < Area.X1 && Area.X0 < b.X1 && b.Y0 < Area.Y1 && Area.Y0 < b.Y1;
  };
  // The vertices of the primitives to be drawn into each draw's stream buffer, once, in order (all
  // of them without rectangles); Place gives each primitive's place there, -1 for one not sent.
  // A draw with no room is dropped, as a batch flush drops it.
  std::vector<int32_t> offsets(Draws.size(), -1);
  std::vector<int32_t> place(Rects.empty() ? 0 : size_t(Primitives), -1);
  size_t first = 0;  // of the draw's primitives in boxes
  for (size_t i = 0; i < Draws.size(); first += size_t(Draws[i].Groups), ++i) {
    const TKavoFrameDraw& d = Draws[i];
    if (d.Stream == nullptr) continue;
    const size_t groupBytes = size_t(d.GroupVertices) * size_t(d.VertexStride);
    const uint8_t* vertices = Bytes.data() + d.FirstByte;
    int32_t sent = d.Groups;
    if (!Rects.empty()) {
      sent = 0;
      for (int32_t g = 0; g < d.Groups; ++g)
        if (std::any_of(areas.begin(), areas.end(), [&](const TFrameBox& A) { return reaches(first + size_t(g), A); }))
          place[first + size_t(g)] = sent++;
      if (sent == 0) continue;
    }
    int32_t offset = 0;
    auto* p = static_cast<uint8_t*>(d.Stream->Allocate(int32_t(size_t(sent) * groupBytes), offset));
    if (p == nullptr) continue;
    if (Rects.empty()) {
      std::memcpy(p, vertices, size_t(sent) * groupBytes);
    } else {
      for (int32_t g = 0; g < d.Groups; ++g)
        if (place[first + size_t(g)] >= 0)
          std::memcpy(p + size_t(place[first + size_t(g)]) * groupBytes, vertices + size_t(g) * groupBytes, groupBytes);
    }
    d.Stream->Flush();
    offsets[i] = offset;
  }
  const auto setState = [&](size_t I) {
    const TKavoFrameDraw& d = Draws[I];
    Command.SetPipeline(d.Pipeline);
    Command.SetVertexBuffer(d.Stream->GetBuffer(), offsets[I]);
    Command.SetIndexBuffer(d.Indices, 0, rikUInt16);
    Command.SetTexture(0, d.Texture, d.Sampler);
    Command.SetTransform(d.Projection, d.ModelView);
  };
  const auto drawable = [&](size_t I) {
    return offsets[I] >= 0 && Draws[I].Pipeline != nullptr && Draws[I].Texture != nullptr;
  };
  if (Rects.empty()) {
    for (size_t i = 0; i < Draws.size(); ++i) {
      if (!drawable(i)) continue;
      setState(i);
      Command.DrawIndexed(Draws[i].Groups * Draws[i].GroupIndices, 0);
    }
    return;
  }
  for (size_t k = 0; k < Rects.size(); ++k) {
    const TKavoRHIRect& r = Rects[k];
    Command.SetScissor(r.X, r.Y, r.Width, r.Height);
    Command.ClearRect(r, Clear);
    first = 0;
    for (size_t i = 0; i < Draws.size(); first += size_t(Draws[i].Groups), ++i) {
      if (!drawable(i)) continue;
      const TKavoFrameDraw& d = Draws[i];
      bool stateSet = false;
      // A run of primitives that reach into the rectangle was sent whole, in order.
      for (int32_t g = 0; g < d.Groups;) {
        if (!reaches(first + size_t(g), areas[k])) {
          ++g;
          continue;
        }
        int32_t end = g + 1;
        while (end < d.Groups && reaches(first + size_t(end), areas[k])) ++end;
        if (!stateSet) setState(i);
        stateSet = true;
        Command.DrawIndexed((end - g) * d.GroupIndices, place[first + size_t(g)] * d.GroupIndices);
        g = end;
      }
    }
  }
  Command.SetScissorOff();
}

std::vector<TKavoFrameMove> TKavoFrameRecord::MovedRects(const TKavoFrameRecord& Old, std::vector<TKavoRHIRect>& Rects,
                                                         int32_t Width, int32_t Height) const {
  std::vector<TKavoFrameMove> moves;
  if (Epoch != Old.Epoch || Width < 1 || Height < 1 || Rects.empty()) return moves;
  const std::vector<TFramePrimitive>&a = Old.PrimitivesInOrder(), &b = PrimitivesInOrder();
  const std::vector<TFrameBox>& ob = Old.Boxes(Width, Height);
  const std::vector<TFrameBox>& nb = Boxes(Width, Height);
  std::vector<TKavoRHIRect> left;
  for (const TKavoRHIRect& r : Rects) {
    const TFrameBox area{r.X, r.Y, int64_t(r.X) + r.Width, int64_t(r.Y) + r.Height};
    // The primitives of each picture that reach into the rectangle, in order.
    std::vector<size_t> inNew, inOld;
    for (size_t k = 0; k < b.size(); ++k)
      if (nb[k].Overlaps(area)) inNew.push_back(k);
    for (size_t k = 0; k < a.size(); ++k)
      if (ob[k].Overlaps(area)) inOld.push_back(k);
    // Distances to try, from primitives wholly inside it that the old picture shows elsewhere in
    // it (a few spread over it, each voting for every distance it fits). Only an old primitive of
    // the same columns and height can be one moved by whole rows: the old ones are chained by
    // those, in order.
    std::vector<std::pair<int32_t, int32_t>> votes;  // distance, votes
    std::vector<size_t> inside;
    for (const size_t k : inNew)
      if (nb[k].X0 >= area.X0 && nb[k].X1 <= area.X1 && nb[k].Y0 >= area.Y0 && nb[k].Y1 <= area.Y1) inside.push_back(k);
    constexpr size_t samples = 24;
    const auto shapeKey = [](const TFrameBox& B) {
      return FrameHashBytes(0xCBF29CE484222325ull, std::array<int64_t, 3>{B.X0, B.X1, B.Y1 - B.Y0}.data(),
                            3 * sizeof(int64_t));
    };
    TKavoFramePlaceChains oldByShape;
    if (!inside.empty()) oldByShape.Build(inOld.size(), [&](size_t K) { return shapeKey(ob[inOld[K]]); });
    for (size_t s = 0; s < std::min(samples, inside.size()); ++s) {
      const size_t k = inside[s * inside.size() / std::min(samples, inside.size())];
      for (uint32_t c = oldByShape.First(shapeKey(nb[k])); c != TKavoFramePlaceChains::None; c = oldByShape.After(c)) {
        const size_t o = inOld[c];
        const int64_t dy = ob[o].Y0 - nb[k].Y0;
        if (dy == 0 || ob[o].Y1 > area.Y1 || ob[o].Y0 < area.Y0 ||
            !FrameShiftedPrimitive(b[k], nb[k], a[o], ob[o], int32_t(dy), Height))
          continue;
        auto v = std::find_if(votes.begin(), votes.end(), [&](const auto& V) { return V.first == dy; });
        if (v == votes.end()) votes.push_back({int32_t(dy), 1});
        else ++v->second;
      }
    }
    std::sort(votes.begin(), votes.end(), [](const auto& A, const auto& B) {
      return A.second != B.second ? A.second > B.second : std::abs(A.first) < std::abs(B.first);
    });
    // The primitives of a picture that reach into each band of Step rows from the top of the
    // rectangle, in order: a band's primitives are then found without a walk over all of them.
    const auto byBand = [&](const std::vector<size_t>& In, const std::vector<TFrameBox>& Boxes, int64_t Step) {
      std::vector<std::vector<size_t>> bands(size_t((area.Y1 - area.Y0 + Step - 1) / Step));
      for (const size_t k : In) {
        const int64_t y0 = std::max(Boxes[k].Y0, area.Y0), y1 = std::min(Boxes[k].Y1, area.Y1);
        for (int64_t band = (y0 - area.Y0) / Step; band < int64_t(bands.size()) && area.Y0 + band * Step < y1; ++band)
          bands[size_t(band)].push_back(k);
      }
      return bands;
    };
    // Of a picture's primitives by band, those that reach into Box (rows inside the rectangle), in
    // order.
    const auto reaching = [&](const std::vector<std::vector<size_t>>& Bands, const std::vector<TFrameBox>& Boxes,
                              int64_t Step, const TFrameBox& Box, std::vector<size_t>& Out) {
      Out.clear();
      const size_t first = size_t((Box.Y0 - area.Y0) / Step), last = size_t((Box.Y1 - 1 - area.Y0) / Step);
      for (size_t band = first; band <= last && band < Bands.size(); ++band)
        for (const size_t k : Bands[band])
          if (Boxes[k].Overlaps(Box)) Out.push_back(k);
      if (first != last) {
        std::sort(Out.begin(), Out.end());
        Out.erase(std::unique(Out.begin(), Out.end()), Out.end());
      }
    };
    // Whether the band's new picture is the old one DY rows away: pairwise, each primitive moved
    // by DY, or one and the same uniform quad over the whole rectangle.
    std::vector<std::vector<size_t>> newBands, oldBands;
    std::vector<size_t> inBand, inSource;
    const auto bandMoves = [&](const TFrameBox& Band, int32_t DY) {
      const TFrameBox source{Band.X0, Band.Y0 + DY, Band.X1, Band.Y1 + DY};
      if (source.Y0 < area.Y0 || source.Y1 > area.Y1) return false;
      const int64_t step = std::abs(DY);
      reaching(newBands, nb, step, Band, inBand);
      reaching(oldBands, ob, step, source, inSource);
      if (inBand.size() != inSource.size()) return false;
      for (size_t p = 0; p < inBand.size(); ++p) {
        const size_t n = inBand[p], o = inSource[p];
        if (FrameShiftedPrimitive(b[n], nb[n], a[o], ob[o], DY, Height)) continue;
        if (FrameSamePrimitive(b[n], a[o]) &&
            FrameUniformCover(b[n], {Band.X0, std::min(Band.Y0, source.Y0), Band.X1, std::max(Band.Y1, source.Y1)},
                              Height))
          continue;
        return false;
      }
      return true;
    };
    // Of the two likeliest distances, the one that moves the most rows; bands of the distance's
    // height from the top of the rectangle.
    std::vector<TKavoFrameMove> best;
    int64_t bestRows = 0;
    for (size_t c = 0; c < std::min<size_t>(2, votes.size()); ++c) {
      const int32_t dy = votes[c].first, step = std::abs(dy);
      if (votes[c].second < 2 || step * 2 > r.Height) continue;
      newBands = byBand(inNew, nb, step);
      oldBands = byBand(inOld, ob, step);
      std::vector<TKavoFrameMove> found;
      int64_t rows = 0;
      for (int64_t y = area.Y0; y < area.Y1; y += step) {
        const TFrameBox band{area.X0, y, area.X1, std::min(y + step, area.Y1)};
        if (!bandMoves(band, dy)) continue;
        rows += band.Y1 - band.Y0;
        if (!found.empty() && found.back().Rect.Y + found.back().Rect.Height == band.Y0)
          found.back().Rect.Height += int32_t(band.Y1 - band.Y0);
        else
          found.push_back({{r.X, int32_t(band.Y0), r.Width, int32_t(band.Y1 - band.Y0)}, dy});
      }
      if (rows > bestRows) {
        bestRows = rows;
        best = std::move(found);
      }
    }
    // What is not moved is drawn: the rows between the moved blocks.
    int32_t y = r.Y;
    for (const TKavoFrameMove& m : best) {
      if (m.Rect.Y > y) left.push_back({r.X, y, r.Width, m.Rect.Y - y});
      y = m.Rect.Y + m.Rect.Height;
    }
    if (y < r.Y + r.Height) left.push_back({r.X, y, r.Width, r.Y + r.Height - y});
    // Moving up, the top block first: each reads rows below the ones written before it.
    if (!best.empty() && best.front().DY < 0) std::reverse(best.begin(), best.end());
    moves.insert(moves.end(), best.begin(), best.end());
  }
  Rects = std::move(left);
  return moves;
}

void TKavoFrameRecord::Move(TKavoRHICommandBuffer& Command, TKavoRHIRenderTarget& Target,
                            const std::vector<TKavoFrameMove>& Moves) {
  for (const TKavoFrameMove& m : Moves) Command.MoveRect(&Target, m.Rect, m.DY);
}
