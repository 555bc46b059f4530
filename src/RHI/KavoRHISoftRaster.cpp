#include "RHI/KavoRHISoftRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using TLevel = TKavoRHITextureSoft::TLevel;

// Attributes carried from the vertex stage to the pixels: texture coordinate (3) and colour (4).
constexpr int AttrCount = 7;

struct TClipVertex {
  double X, Y, Z, W;
  float Attr[AttrCount];
};

struct TScreenVertex {
  double X, Y, InvW;
  float Attr[AttrCount];
};

inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

inline uint32_t Modulate(uint32_t t, const uint32_t* c) {
  return Div255((t & 255) * c[0]) | (Div255(((t >> 8) & 255) * c[1]) << 8) |
         (Div255(((t >> 16) & 255) * c[2]) << 16) | (Div255((t >> 24) * c[3]) << 24);
}

inline uint32_t BlendOver(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  const uint32_t ia = 255 - a;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8)
    out |= Div255(((s >> sh) & 255) * a + ((d >> sh) & 255) * ia) << sh;
  return out;
}

inline int32_t WrapCoord(int64_t i, int32_t n, TKavoRHIWrap w) {
  switch (w) {
    case rwRepeat: {
      int64_t m = i % n;
      return int32_t(m < 0 ? m + n : m);
    }
    case rwMirroredRepeat: {
      const int64_t p = 2 * int64_t(n);
      int64_t m = i % p;
      if (m < 0) m += p;
      return int32_t(m < n ? m : p - 1 - m);
    }
    default:
      return int32_t(i < 0 ? 0 : i >= n ? n - 1 : i);
  }
}

// Fixed-point sampling: U and V are texel positions in 16.16.
inline uint32_t FetchNearest(const TLevel& l, int64_t U, int64_t V, TKavoRHIWrap wu, TKavoRHIWrap wv) {
  const int32_t x = WrapCoord(U >> 16, l.Width, wu), y = WrapCoord(V >> 16, l.Height, wv);
  return l.Texels[size_t(y) * l.Width + x];
}

// Two channels at once: the red and blue bytes in one word, green and alpha in another; F is the
// weight of B in 0..256.
inline uint32_t Lerp256(uint32_t A, uint32_t B, uint32_t F) {
  const uint32_t g = 256 - F;
  const uint32_t rb = (((A & 0x00FF00FFu) * g + (B & 0x00FF00FFu) * F + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ag = ((((A >> 8) & 0x00FF00FFu) * g + ((B >> 8) & 0x00FF00FFu) * F + 0x00800080u)) & 0xFF00FF00u;
  return rb | ag;
}

inline uint32_t Bilinear(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
  return Lerp256(Lerp256(a, b, fx), Lerp256(c, d, fx), fy);
}

inline uint32_t FetchLinear(const TLevel& l, int64_t U, int64_t V, TKavoRHIWrap wu, TKavoRHIWrap wv) {
  U -= 32768;  // texel centres
  V -= 32768;
  const int64_t xi = U >> 16, yi = V >> 16;
  const uint32_t fx = uint32_t(U >> 8) & 255, fy = uint32_t(V >> 8) & 255;
  const int32_t x0 = WrapCoord(xi, l.Width, wu), x1 = WrapCoord(xi + 1, l.Width, wu);
  const int32_t y0 = WrapCoord(yi, l.Height, wv), y1 = WrapCoord(yi + 1, l.Height, wv);
  const uint32_t* r0 = l.Texels.data() + size_t(y0) * l.Width;
  const uint32_t* r1 = l.Texels.data() + size_t(y1) * l.Width;
  return Bilinear(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
}

// Rounds half away from zero, as llround, without a library call in the pixel loops.
inline int64_t RoundToInt(double v) { return int64_t(v >= 0 ? v + 0.5 : v - 0.5); }

inline int64_t ToFixed(double v) {
  // Far outside any texture the exact value no longer matters; keep the shifts defined.
  v = std::clamp(v, -1e9, 1e9);
  return RoundToInt(v * 65536.0);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// What the sampler does over one triangle: the level(s) and the filter.
struct TSampling {
  const TKavoRHITextureSoft* Texture = nullptr;
  const TLevel* Level0 = nullptr;  // per layer chosen later when the layer varies
  int32_t Mip0 = 0, Mip1 = 0;
  uint32_t MipFrac = 0;  // 0..256 weight of Mip1
  bool Linear = false;
  TKavoRHIWrap WrapU = rwClampToEdge, WrapV = rwClampToEdge;
};

class TRaster {
public:
  explicit TRaster(const TSoftDraw& d) : D(d) {}

  void Run() {
    const auto& layout = D.Pipeline->VertexLayout;
    for (const auto& a : layout.Attributes) {
      if (a.Location >= 0 && a.Location < 3) Attrib[a.Location] = &a;
    }
    if (!Attrib[0]) return;
    Stride = layout.Stride;
    // Each vertex is transformed once per draw; the cache lives across draws so that a flush
    // allocates nothing, and a draw's entries are told apart by its stamp.
    thread_local std::vector<TClipVertex> cache;
    thread_local std::vector<uint32_t> stamps;
    thread_local uint32_t stamp = 0;
    if (++stamp == 0) {
      std::fill(stamps.begin(), stamps.end(), 0);
      stamp = 1;
    }
    if (Stride <= 0 || D.VertexOffset < 0 || D.VertexOffset >= D.VertexBytes) return;
    const int64_t vertexCount = (D.VertexBytes - D.VertexOffset) / Stride;
    auto fetch = [&](uint32_t index, TClipVertex& out) {
      if (int64_t(index) >= vertexCount) return false;
      if (index >= cache.size()) {
        cache.resize(size_t(index) + 1);
        stamps.resize(size_t(index) + 1, 0);
      }
      if (stamps[index] != stamp) {
        if (!Transform(index, cache[index])) return false;
        stamps[index] = stamp;
      }
      out = cache[index];
      return true;
    };
    for (int64_t i = 0; i + 2 < D.IndexCount;) {
      // Two triangles a, b, c and a, c, d (the quads of the batches): drawn as one rectangle when
      // they make one on the screen.
      if (i + 5 < D.IndexCount && ReadIndex(i + 3) == ReadIndex(i) && ReadIndex(i + 4) == ReadIndex(i + 2)) {
        TClipVertex q[4];
        if (fetch(ReadIndex(i), q[0]) && fetch(ReadIndex(i + 1), q[1]) && fetch(ReadIndex(i + 2), q[2]) &&
            fetch(ReadIndex(i + 5), q[3]) && Inside(q, 4)) {
          const TScreenVertex v[4] = {ToScreen(q[0]), ToScreen(q[1]), ToScreen(q[2]), ToScreen(q[3])};
          if (Rectangle(v)) {
            i += 6;
            continue;
          }
        }
      }
      TClipVertex tri[3];
      if (fetch(ReadIndex(i), tri[0]) && fetch(ReadIndex(i + 1), tri[1]) && fetch(ReadIndex(i + 2), tri[2]))
        ClipAndDraw(tri);
      i += 3;
    }
  }

private:
  const TSoftDraw& D;
  const TKavoRHIVertexAttribute* Attrib[3] = {nullptr, nullptr, nullptr};
  int32_t Stride = 0;

  uint32_t ReadIndex(int64_t i) const {
    if (D.IndexSize == 4) {
      uint32_t v;
      std::memcpy(&v, D.Indices + i * 4, 4);
      return v;
    }
    uint16_t v;
    std::memcpy(&v, D.Indices + i * 2, 2);
    return v;
  }

  bool ReadAttr(const uint8_t* vertex, const TKavoRHIVertexAttribute* a, int64_t room, float out[4]) const {
    if (!a) return true;
    const int32_t size = KavoRHIVertexFormatSize(a->Format);
    if (a->Offset < 0 || a->Offset + size > room) return false;
    const uint8_t* p = vertex + a->Offset;
    if (a->Format == rvfUByte4Normalized) {
      for (int k = 0; k < 4; ++k) out[k] = p[k] / 255.0f;
      return true;
    }
    const int n = KavoRHIVertexFormatComponents(a->Format);
    std::memcpy(out, p, size_t(n) * 4);
    return true;
  }

  bool Transform(uint32_t index, TClipVertex& v) const {
    const int64_t at = D.VertexOffset + int64_t(index) * Stride;
    if (at < 0 || at + Stride > D.VertexBytes) return false;
    const uint8_t* p = D.Vertices + at;
    float pos[4] = {0, 0, 0, 1}, tc[4] = {0, 0, 0, 1}, col[4] = {1, 1, 1, 1};
    if (!ReadAttr(p, Attrib[0], Stride, pos) || !ReadAttr(p, Attrib[1], Stride, tc) ||
        !ReadAttr(p, Attrib[2], Stride, col))
      return false;
    if (Attrib[1] && KavoRHIVertexFormatComponents(Attrib[1]->Format) < 3) tc[2] = 0;
    // The vertex stage: projection x model-view x (x, y, 0, 1), in single precision as a GPU.
    const float* P = D.Projection;
    const float* M = D.ModelView;
    float e[4];
    for (int r = 0; r < 4; ++r) e[r] = M[r] * pos[0] + M[4 + r] * pos[1] + M[12 + r];
    float c[4];
    for (int r = 0; r < 4; ++r) c[r] = P[r] * e[0] + P[4 + r] * e[1] + P[8 + r] * e[2] + P[12 + r] * e[3];
    v.X = c[0];
    v.Y = c[1];
    v.Z = c[2];
    v.W = c[3];
    v.Attr[0] = tc[0];
    v.Attr[1] = tc[1];
    v.Attr[2] = tc[2];
    for (int k = 0; k < 4; ++k) v.Attr[3 + k] = col[k];
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.W);
  }

  static TClipVertex Mix(const TClipVertex& a, const TClipVertex& b, double t) {
    TClipVertex r;
    r.X = a.X + (b.X - a.X) * t;
    r.Y = a.Y + (b.Y - a.Y) * t;
    r.Z = a.Z + (b.Z - a.Z) * t;
    r.W = a.W + (b.W - a.W) * t;
    for (int k = 0; k < AttrCount; ++k) r.Attr[k] = float(a.Attr[k] + (b.Attr[k] - a.Attr[k]) * t);
    return r;
  }

  // Clip planes in clip space: in front of the eye, and a guard band of eight viewports that
  // keeps the fixed-point edge arithmetic far from overflow.
  static constexpr double Guard = 8.0;
  static constexpr double MinW = 1e-6;
  static double PlaneDistance(const TClipVertex& v, int plane) {
    switch (plane) {
      case 0: return v.W - MinW;
      case 1: return Guard * v.W - v.X;
      case 2: return Guard * v.W + v.X;
      case 3: return Guard * v.W - v.Y;
      default: return Guard * v.W + v.Y;
    }
  }

  static bool Inside(const TClipVertex* v, int n) {
    for (int p = 0; p < 5; ++p)
      for (int k = 0; k < n; ++k)
        if (PlaneDistance(v[k], p) < 0) return false;
    return true;
  }

  void ClipAndDraw(const TClipVertex (&tri)[3]) {
    if (Inside(tri, 3)) {
      DrawClipped(tri[0], tri[1], tri[2]);
      return;
    }
    std::vector<TClipVertex> poly(tri, tri + 3), next;
    for (int p = 0; p < 5 && !poly.empty(); ++p) {
      next.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        const TClipVertex& a = poly[i];
        const TClipVertex& b = poly[(i + 1) % poly.size()];
        const double da = PlaneDistance(a, p), db = PlaneDistance(b, p);
        if (da >= 0) next.push_back(a);
        if ((da >= 0) != (db >= 0)) next.push_back(Mix(a, b, da / (da - db)));
      }
      poly.swap(next);
    }
    for (size_t i = 1; i + 1 < poly.size(); ++i) DrawClipped(poly[0], poly[i], poly[i + 1]);
  }

  TScreenVertex ToScreen(const TClipVertex& c) const {
    TScreenVertex s;
    const double iw = 1.0 / c.W;
    // Normalised y points up; row 0 of every target is its top.
    s.X = D.Viewport.X + (c.X * iw + 1.0) * 0.5 * D.Viewport.Width;
    s.Y = D.Viewport.Y + (1.0 - c.Y * iw) * 0.5 * D.Viewport.Height;
    s.InvW = iw;
    std::memcpy(s.Attr, c.Attr, sizeof s.Attr);
    return s;
  }

  void DrawClipped(const TClipVertex& a, const TClipVertex& b, const TClipVertex& c) {
    Triangle(ToScreen(a), ToScreen(b), ToScreen(c));
  }

  struct TPlane {
    double F0, DX, DY;
    double At(double x, double y) const { return F0 + DX * x + DY * y; }
  };

  // What a triangle's pixels need: attribute planes, colour, sampling.
  struct TShadeSetup {
    TPlane Attr[AttrCount];
    TPlane Q;
    bool Perspective, ConstColor, ConstLayer, White, Blend, Fast;
    uint32_t Color[4];
    uint32_t ColorPacked;
    TSampling S;
    int32_t Layer = 0;
  };

  // Planes over snapped positions (X, Y in 1/256 pixel) of a triangle whose signed doubled area
  // in those units is Area.
  TShadeSetup Prepare(const TScreenVertex& v0, const TScreenVertex& v1, const TScreenVertex& v2,
                      const int64_t* X, const int64_t* Y, int64_t area) const {
    TShadeSetup st;
    // Attribute planes over the snapped positions, in pixel units.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double x1 = X[1] / 256.0 - x0, y1 = Y[1] / 256.0 - y0;
    const double x2 = X[2] / 256.0 - x0, y2 = Y[2] / 256.0 - y0;
    const double af = double(area) / 65536.0;
    const bool perspective = std::fabs(v1.InvW - v0.InvW) > 1e-9 * std::fabs(v0.InvW) ||
                             std::fabs(v2.InvW - v0.InvW) > 1e-9 * std::fabs(v0.InvW);
    auto plane = [&](double f0, double f1, double f2) {
      TPlane p;
      p.DX = ((f1 - f0) * y2 - (f2 - f0) * y1) / af;
      p.DY = ((f2 - f0) * x1 - (f1 - f0) * x2) / af;
      p.F0 = f0 - p.DX * x0 - p.DY * y0;
      return p;
    };
    TPlane (&attr)[AttrCount] = st.Attr;
    const double w0 = perspective ? v0.InvW : 1, w1 = perspective ? v1.InvW : 1, w2 = perspective ? v2.InvW : 1;
    for (int k = 0; k < AttrCount; ++k)
      attr[k] = plane(v0.Attr[k] * w0, v1.Attr[k] * w1, v2.Attr[k] * w2);
    st.Q = plane(w0, w1, w2);
    const TPlane& q = st.Q;

    bool constColor = true;
    bool constLayer = v0.Attr[2] == v1.Attr[2] && v0.Attr[2] == v2.Attr[2];
    for (int k = 3; k < AttrCount; ++k)
      constColor &= v0.Attr[k] == v1.Attr[k] && v0.Attr[k] == v2.Attr[k];
    uint32_t (&color)[4] = st.Color;
    for (int k = 0; k < 4; ++k) color[k] = ColorByte(v0.Attr[3 + k]);
    const bool white = color[0] == 255 && color[1] == 255 && color[2] == 255 && color[3] == 255;
    const bool blend = D.Pipeline->Blend == rblAlpha;

    // Level of detail from the texel footprint of one pixel, at the triangle's centre.
    TSampling& s = st.S;
    s.Texture = D.Texture && !D.Texture->Levels.empty() ? D.Texture : nullptr;
    if (s.Texture) {
      const double cx = x0 + (x1 + x2) / 3, cy = y0 + (y1 + y2) / 3;
      const double qc = q.At(cx, cy);
      const double uc = attr[0].At(cx, cy) / qc, vc = attr[1].At(cx, cy) / qc;
      const double dudx = (attr[0].DX - uc * q.DX) / qc, dudy = (attr[0].DY - uc * q.DY) / qc;
      const double dvdx = (attr[1].DX - vc * q.DX) / qc, dvdy = (attr[1].DY - vc * q.DY) / qc;
      const double W = s.Texture->Width, H = s.Texture->Height;
      const double rho = std::max(std::hypot(dudx * W, dvdx * H), std::hypot(dudy * W, dvdy * H));
      const double lod = rho > 0 ? std::log2(rho) : -1;
      const TKavoRHISamplerDesc& sd = D.Sampler;
      const int32_t last = s.Texture->MipLevels - 1;
      if (lod <= 0) {
        s.Linear = sd.MagFilter == rfiLinear;
      } else {
        s.Linear = sd.MinFilter == rfiLinear;
        if (sd.MipFilter == rmfNearest) {
          s.Mip0 = s.Mip1 = int32_t(std::min<double>(std::floor(lod + 0.5), last));
        } else if (sd.MipFilter == rmfLinear) {
          const double l = std::min<double>(lod, last);
          s.Mip0 = int32_t(std::floor(l));
          s.Mip1 = std::min(s.Mip0 + 1, last);
          s.MipFrac = uint32_t(std::lround((l - s.Mip0) * 256));
          if (s.MipFrac >= 256) { s.Mip0 = s.Mip1; s.MipFrac = 0; }
        }
      }
      s.WrapU = sd.WrapU;
      s.WrapV = sd.WrapV;
      if (constLayer) st.Layer = LayerOf(v0.Attr[2]);
    }

    st.Perspective = perspective;
    st.ConstColor = constColor;
    st.ConstLayer = constLayer;
    st.White = white;
    st.Blend = blend;
    st.Fast = !perspective && constColor && (constLayer || !s.Texture) && s.MipFrac == 0;
    st.ColorPacked = SoftPack(color[0], color[1], color[2], color[3]);
    return st;
  }

  void Triangle(TScreenVertex v0, TScreenVertex v1, TScreenVertex v2) {
    int64_t X[3] = {RoundToInt(v0.X * 256), RoundToInt(v1.X * 256), RoundToInt(v2.X * 256)};
    int64_t Y[3] = {RoundToInt(v0.Y * 256), RoundToInt(v1.Y * 256), RoundToInt(v2.Y * 256)};
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (area < 0) {
      std::swap(v1, v2);
      std::swap(X[1], X[2]);
      std::swap(Y[1], Y[2]);
      area = -area;
    }
    const int32_t bx0 = int32_t(std::max<int64_t>(D.ClipX0, FloorDiv(std::min({X[0], X[1], X[2]}), 256)));
    const int32_t by0 = int32_t(std::max<int64_t>(D.ClipY0, FloorDiv(std::min({Y[0], Y[1], Y[2]}), 256)));
    const int32_t bx1 = int32_t(std::min<int64_t>(D.ClipX1 - 1, CeilDiv(std::max({X[0], X[1], X[2]}), 256)));
    const int32_t by1 = int32_t(std::min<int64_t>(D.ClipY1 - 1, CeilDiv(std::max({Y[0], Y[1], Y[2]}), 256)));
    if (bx0 > bx1 || by0 > by1) return;

    // Edge i runs from vertex i to vertex i + 1; inside means A x + B y + C >= Bias at the pixel
    // centre. Of two triangles sharing an edge exactly one owns it, so blended pixels on the
    // diagonal of a quad are drawn once.
    int64_t A[3], B[3], C[3], Bias[3];
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      A[i] = Y[i] - Y[j];
      B[i] = X[j] - X[i];
      C[i] = X[i] * Y[j] - X[j] * Y[i];
      Bias[i] = (A[i] > 0 || (A[i] == 0 && B[i] > 0)) ? 0 : 1;
    }

    const TShadeSetup st = Prepare(v0, v1, v2, X, Y, area);
    double inv[3];
    for (int i = 0; i < 3; ++i) inv[i] = A[i] != 0 ? 1.0 / (256.0 * double(A[i])) : 0.0;
    for (int32_t y = by0; y <= by1; ++y) {
      const int64_t py = int64_t(y) * 256 + 128;
      int64_t lo = bx0, hi = bx1;
      for (int i = 0; i < 3 && lo <= hi; ++i) {
        // Pixel x is inside the edge when 256 A x >= r. The bound comes from a floating-point
        // quotient, then is settled exactly in integers so that shared edges stay exact.
        const int64_t r = Bias[i] - (B[i] * py + C[i]) - 128 * A[i];
        const int64_t a256 = 256 * A[i];
        if (A[i] == 0) {
          if (r > 0) hi = lo - 1;
          continue;
        }
        const double q = std::clamp(double(r) * inv[i], -1e12, 1e12);
        if (A[i] > 0) {
          int64_t x = int64_t(std::ceil(q));
          while (a256 * x < r) ++x;
          while (a256 * (x - 1) >= r) --x;
          lo = std::max(lo, x);
        } else {
          int64_t x = int64_t(std::floor(q));
          while (a256 * x < r) --x;
          while (a256 * (x + 1) >= r) ++x;
          hi = std::min(hi, x);
        }
      }
      if (lo > hi) continue;
      ShadeRow(st, y, lo, hi);
    }
  }

  // A quad a, b, c, d (a opposite c) that is an axis-aligned rectangle on the screen with an
  // affine mapping: filled row by row without edge arithmetic, with the same top-left rule as its
  // two triangles. False when the quad is not such a rectangle.
  bool Rectangle(const TScreenVertex (&v)[4]) {
    int64_t X[4], Y[4];
    for (int k = 0; k < 4; ++k) {
      X[k] = RoundToInt(v[k].X * 256);
      Y[k] = RoundToInt(v[k].Y * 256);
    }
    const bool rowsFirst = Y[0] == Y[1] && X[1] == X[2] && Y[2] == Y[3] && X[3] == X[0];
    const bool colsFirst = X[0] == X[1] && Y[1] == Y[2] && X[2] == X[3] && Y[3] == Y[0];
    if (!(rowsFirst || colsFirst) || X[0] == X[2] || Y[0] == Y[2]) return false;
    for (int k = 1; k < 4; ++k)
      if (v[k].InvW != v[0].InvW) return false;
    for (int a = 0; a < AttrCount; ++a) {
      const double predicted = double(v[0].Attr[a]) + v[2].Attr[a] - v[1].Attr[a];
      if (std::fabs(predicted - v[3].Attr[a]) > 1e-6 * (1 + std::fabs(predicted))) return false;
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    const TShadeSetup st = Prepare(v[0], v[1], v[2], X, Y, area);
    // Pixel centres inside [left, right) x [top, bottom).
    const int64_t left = std::min(X[0], X[2]), right = std::max(X[0], X[2]);
    const int64_t top = std::min(Y[0], Y[2]), bottom = std::max(Y[0], Y[2]);
    const int64_t x0 = std::max<int64_t>(D.ClipX0, CeilDiv(left - 128, 256));
    const int64_t x1 = std::min<int64_t>(D.ClipX1 - 1, CeilDiv(right - 128, 256) - 1);
    const int64_t y0 = std::max<int64_t>(D.ClipY0, CeilDiv(top - 128, 256));
    const int64_t y1 = std::min<int64_t>(D.ClipY1 - 1, CeilDiv(bottom - 128, 256) - 1);
    for (int64_t y = y0; y <= y1 && x0 <= x1; ++y) ShadeRow(st, int32_t(y), x0, x1);
    return true;
  }

  void ShadeRow(const TShadeSetup& st, int32_t y, int64_t lo, int64_t hi) const {
    const TPlane (&attr)[AttrCount] = st.Attr;
    const TPlane& q = st.Q;
    const TSampling& s = st.S;
    const uint32_t* color = st.Color;
    const uint32_t colorPacked = st.ColorPacked;
    const bool white = st.White, blend = st.Blend, perspective = st.Perspective;
    const bool constColor = st.ConstColor, constLayer = st.ConstLayer;
    const int32_t layer = st.Layer;
    TKavoRHITextureSoft::TLevel& target = *D.Target;
    {
      uint32_t* row = target.Texels.data() + size_t(y) * target.Width;
      const double cy = y + 0.5;
      if (st.Fast) {
        const uint32_t constant = s.Texture ? 0 : Modulate(0xFFFFFFFFu, color);
        if (!s.Texture) {
          for (int64_t x = lo; x <= hi; ++x) row[x] = blend ? BlendOver(constant, row[x]) : constant;
          return;
        }
        const TLevel& l = s.Texture->Level(layer, s.Mip0);
        const double cx = lo + 0.5;
        int64_t U = ToFixed(attr[0].At(cx, cy) * l.Width), V = ToFixed(attr[1].At(cx, cy) * l.Height);
        const int64_t dU = ToFixed(attr[0].DX * l.Width), dV = ToFixed(attr[1].DX * l.Height);
        uint32_t* out = row + lo;
        const int64_t n = hi - lo + 1;
        const bool clamp = s.WrapU == rwClampToEdge && s.WrapV == rwClampToEdge;
        if (s.Linear && clamp && dV == 0) SpanLinearClampedRow(out, n, U, V, dU, l, color, colorPacked, white, blend);
        else if (s.Linear) Span<true>(out, n, U, V, dU, dV, l, s, color, colorPacked, white, blend);
        else if (clamp) SpanNearestClamped(out, n, U, V, dU, dV, l, color, colorPacked, white, blend);
        else Span<false>(out, n, U, V, dU, dV, l, s, color, colorPacked, white, blend);
        return;
      }
      for (int64_t x = lo; x <= hi; ++x) {
        const double cx = x + 0.5;
        const double iq = perspective ? 1.0 / q.At(cx, cy) : 1.0;
        uint32_t c[4];
        if (constColor) {
          std::memcpy(c, color, sizeof c);
        } else {
          for (int k = 0; k < 4; ++k) c[k] = ColorByte(float(attr[3 + k].At(cx, cy) * iq));
        }
        uint32_t t = 0xFFFFFFFFu;
        if (s.Texture) {
          const int32_t ly = constLayer ? layer : LayerOf(float(attr[2].At(cx, cy) * iq));
          const double u = attr[0].At(cx, cy) * iq, v = attr[1].At(cx, cy) * iq;
          t = Sample(s, ly, s.Mip0, u, v);
          if (s.MipFrac) t = Lerp256(t, Sample(s, ly, s.Mip1, u, v), s.MipFrac);
        }
        const uint32_t f = Modulate(t, c);
        row[x] = blend ? BlendOver(f, row[x]) : f;
      }
    }
  }


  // The texel tinted with the vertex colour, then written or blended; the texels of glyphs and
  // solid blocks are fully opaque white or fully transparent, which need no arithmetic.
  static inline void Shade(uint32_t& out, uint32_t t, const uint32_t* color, uint32_t colorPacked, bool white,
                           bool blend) {
    if (blend && (t >> 24) == 0) return;  // nothing of a transparent texel shows
    if (!white) t = t == 0xFFFFFFFFu ? colorPacked : Modulate(t, color);
    out = blend ? BlendOver(t, out) : t;
  }

  template <bool Linear>
  static void Span(uint32_t* out, int64_t n, int64_t U, int64_t V, int64_t dU, int64_t dV, const TLevel& l,
                   const TSampling& s, const uint32_t* color, uint32_t colorPacked, bool white, bool blend) {
    for (int64_t i = 0; i < n; ++i, U += dU, V += dV) {
      const uint32_t t = Linear ? FetchLinear(l, U, V, s.WrapU, s.WrapV) : FetchNearest(l, U, V, s.WrapU, s.WrapV);
      Shade(out[i], t, color, colorPacked, white, blend);
    }
  }

  // Smooth glyphs and the smooth scaling of the screen target: bilinear texels of one texture row
  // pair, clamped to the edge.
  static void SpanLinearClampedRow(uint32_t* out, int64_t n, int64_t U, int64_t V, int64_t dU, const TLevel& l,
                                   const uint32_t* color, uint32_t colorPacked, bool white, bool blend) {
    const int64_t width = l.Width, maxX = l.Width - 1, maxY = l.Height - 1;
    V -= 32768;
    const uint32_t fy = uint32_t(V >> 8) & 255;
    const int64_t yi = V >> 16;
    const uint32_t* r0 = l.Texels.data() + std::clamp<int64_t>(yi, 0, maxY) * width;
    const uint32_t* r1 = l.Texels.data() + std::clamp<int64_t>(yi + 1, 0, maxY) * width;
    U -= 32768;
    if (fy == 0 && (U & 0xFF00) == 0 && (dU & 0xFFFF) == 0) {
      // Sample points on texel centres (a mip level drawn at its own size): one texel each.
      for (int64_t i = 0; i < n; ++i, U += dU)
        Shade(out[i], r0[std::clamp<int64_t>(U >> 16, 0, maxX)], color, colorPacked, white, blend);
      return;
    }
    for (int64_t i = 0; i < n; ++i, U += dU) {
      const int64_t xi = U >> 16;
      const int64_t x0 = std::clamp<int64_t>(xi, 0, maxX), x1 = std::clamp<int64_t>(xi + 1, 0, maxX);
      const uint32_t fx = uint32_t(U >> 8) & 255;
      const uint32_t t = fy == 0 ? Lerp256(r0[x0], r0[x1], fx) : Bilinear(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
      Shade(out[i], t, color, colorPacked, white, blend);
    }
  }

  // The common case of the text screen: nearest texels, clamped to the edge.
  static void SpanNearestClamped(uint32_t* out, int64_t n, int64_t U, int64_t V, int64_t dU, int64_t dV,
                                 const TLevel& l, const uint32_t* color, uint32_t colorPacked, bool white,
                                 bool blend) {
    // One loop per combination of the two flags, so that the pixel loop does not test them.
    if (white) {
      if (blend) return SpanNearestClampedAs<true, true>(out, n, U, V, dU, dV, l, color, colorPacked);
      return SpanNearestClampedAs<true, false>(out, n, U, V, dU, dV, l, color, colorPacked);
    }
    if (blend) return SpanNearestClampedAs<false, true>(out, n, U, V, dU, dV, l, color, colorPacked);
    return SpanNearestClampedAs<false, false>(out, n, U, V, dU, dV, l, color, colorPacked);
  }

  template <bool White, bool Blend>
  static void SpanNearestClampedAs(uint32_t* out, int64_t n, int64_t U, int64_t V, int64_t dU, int64_t dV,
                                   const TLevel& l, const uint32_t* color, uint32_t colorPacked) {
    constexpr bool white = White, blend = Blend;
    // Locals, so that the writes through out (also 32-bit words) do not make them reload.
    const int64_t width = l.Width, maxX = l.Width - 1, maxY = l.Height - 1;
    const uint32_t* texels = l.Texels.data();
    if (dV == 0) {
      // A row of the texture: the common case of unrotated quads.
      const uint32_t* row = texels + std::clamp<int64_t>(V >> 16, 0, maxY) * width;
      for (int64_t i = 0; i < n; ++i, U += dU)
        Shade(out[i], row[std::clamp<int64_t>(U >> 16, 0, maxX)], color, colorPacked, white, blend);
      return;
    }
    for (int64_t i = 0; i < n; ++i, U += dU, V += dV) {
      const int64_t x = std::clamp<int64_t>(U >> 16, 0, maxX), y = std::clamp<int64_t>(V >> 16, 0, maxY);
      Shade(out[i], texels[y * width + x], color, colorPacked, white, blend);
    }
  }

  uint32_t Sample(const TSampling& s, int32_t layer, int32_t mip, double u, double v) const {
    const TLevel& l = s.Texture->Level(layer, mip);
    const int64_t U = ToFixed(u * l.Width), V = ToFixed(v * l.Height);
    return s.Linear ? FetchLinear(l, U, V, s.WrapU, s.WrapV) : FetchNearest(l, U, V, s.WrapU, s.WrapV);
  }

  int32_t LayerOf(float z) const {
    if (!D.Texture || D.Texture->Kind != rtk2DArray) return 0;
    const double l = std::floor(double(z) + 0.5);
    return int32_t(std::clamp<double>(l, 0, D.Texture->Layers - 1));
  }

  static uint32_t ColorByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint32_t(std::lround(v * 255.0f));
  }
};

}  // namespace

void SoftRasterise(const TSoftDraw& Draw) {
  if (!Draw.Target || !Draw.Pipeline || !Draw.Projection || !Draw.ModelView) return;
  TRaster(Draw).Run();
}
