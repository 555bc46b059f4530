/*
 * Keeps an image in main memory, copies it into square device textures and draws it with the
 * shared sprite batch. An image too long for one texture is cut into strips along its long side,
 * and one texture holds several strips where they fit. CalculateChop settles that layout, UploadEx
 * fills the textures by it and BlitStrips finds the strips again by the same arithmetic, so the
 * three must change together. Drawing into the pixels does not touch the device: a complete set of
 * textures is rebuilt only by a forced Upload or after Invalidated is set. Blit uploads what is
 * absent before it draws.
 */
#include "OpenGL/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/State/Globals.h"

using namespace KavoRHI;

namespace {
// The canvas control draws its picture through this module.
const bool CanvasBlitSet = (TCustomCanvas::BlitTexture =
                                [](TTexture* T, int32_t SX, int32_t SY, int32_t SW, int32_t SH, int32_t X, int32_t Y,
                                   int32_t W, int32_t H) { T->Blit({SX, SY, SW, SH}, {X, Y, W, H}); },
                            true);
}  // namespace

TTexture::TTexture(int32_t W, int32_t H, int32_t Bits)
    : Width(std::max(W, 0)), Height(std::max(H, 0)), BitsPerPixel(uint16_t(std::clamp(Bits, 0, 32))),
      BytesPerPixel(uint16_t(BitsPerPixel / 8)), Pitch(0) {
  // The pitch is kept in 16 bits; an image whose rows would not fit gets no pixels at all.
  const int64_t pitch = int64_t(BytesPerPixel) * Width;
  // At 4 bytes a pixel, 16383 columns give a pitch of 65532 and fit; 16384 give 65536 and leave
  // Pixels empty, which Upload and SetPixel check for.
  if (pitch <= 65535) {
    Pitch = uint16_t(pitch);
    // One row more than the image has: 3 x 2 pixels of 3 bytes give a pitch of 9 and 27 bytes, not
    // 18.
    Size = int32_t((int64_t(Height) + 1) * Pitch);
    Pixels.assign(size_t(Size), 0);
  }
  DrawTexture = {nullptr, nullptr, 1, 1};
  ClipRect = {0, 0, Width, Height};
  AdjustTexture();
  Clear();
}

TTexture::~TTexture() {
  if (Uploaded) Unload();
}

void TTexture::Clear() {
  std::fill(Pixels.begin(), Pixels.end(), 0);
  Blending = false;
  UseColorKey = false;
  Alpha = 255;
}

void TTexture::AdjustTexture() {
  ClipRect.Width = Width;
  ClipRect.Height = Height;
  CalculateChop();
}

// Chooses the texture side and how strips are packed. With a limit of 256, a 1000 x 100 image gets
// size 256, 4 pieces, 256 / 100 = 2 tiles to a texture and so 2 textures. A refused size returns
// before any field is changed.
bool TTexture::CalculateChop() {
  const int32_t w = ClipRect.Width, h = ClipRect.Height;
  const bool tall = h > w;
  const int32_t longSide = tall ? h : w, shortSide = tall ? w : h;
  if (shortSide > Textures::MaxTextureSize || shortSide < 1) return false;
  // The side doubles until it covers the long side or reaches the limit. The short side is within
  // both, so at least one tile fits and the division by TilesPerTexture below is never by zero.
  int32_t size = 1;
  while (size < std::min(longSide, Textures::MaxTextureSize)) size *= 2;
  TextureSize = size;
  const int32_t pieces = (longSide + size - 1) / size;
  TilesPerTexture = size / shortSide;
  TextureCount = (pieces + TilesPerTexture - 1) / TilesPerTexture;
  RHITextures.clear();
  RHITextures.resize(size_t(TextureCount));
  if (pieces == 1) {
    TileMode = ttmSingle;
    TileWidth = w;
    TileHeight = h;
  } else if (tall) {
    TileMode = ttmVertical;
    TileWidth = w;
    TileHeight = size;
  } else {
    TileMode = ttmHorizontal;
    TileWidth = size;
    TileHeight = h;
  }
  return true;
}

void TTexture::SetColorKey(uint32_t Key) {
  ColorKey = Key;
  ConvertColorKeyToAlpha();
  // The keyed pixels now have zero alpha, which shows as transparent only with blending on.
  Blending = true;
  UseColorKey = true;
}

void TTexture::ConvertColorKeyToAlpha() {
  // Only 4-byte pixels have an alpha byte to clear.
  if (Pixels.empty() || BitsPerPixel != 32) return;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = Pixels.data() + size_t(y) * Pitch;
    for (int32_t x = 0; x < Width; ++x) {
      uint32_t v;
      std::memcpy(&v, row + x * 4, 4);
      // All four bytes must match, alpha included: a key of 0xFFFF00FF leaves a pixel of
      // 0x00FF00FF as it is.
      if (v == ColorKey) std::memset(row + x * 4, 0, 4);
    }
  }
}

bool TTexture::HasMipmaps() const { return MipLevels > 0 && RHI && RHI->Capabilities.MipmapGeneration; }

bool TTexture::Upload(bool Force) {
  if (Invalidated) {
    Invalidated = false;
    Unload();
  } else if (!Force && TextureCount > 0 &&
             std::all_of(RHITextures.begin(), RHITextures.end(), [](const auto& t) { return t != nullptr; })) {
    return true;
  }
  if (TextureSize > Textures::MaxTextureSize || TextureCount < 1 || Pixels.empty()) return false;
  // Pixels drawn since SetColorKey may hold the key colour again, so the conversion is repeated
  // here.
  if (UseColorKey) ConvertColorKeyToAlpha();
  // A failure part way leaves an empty slot, so the next Upload does not take the early return and
  // starts again from the first texture.
  for (int32_t i = 0; i < TextureCount; ++i)
    if (!UploadEx(i)) return false;
  Uploaded = true;
  return true;
}

bool TTexture::UploadEx(int32_t Index) {
  if (!RHI || Index < 0 || Index >= int32_t(RHITextures.size())) return false;
  int32_t mips = 1;
  // Counts the full-size level plus at most MipLevels smaller ones, ending at 1 x 1: side 256 with
  // MipLevels 3 gives 4, side 4 with MipLevels 10 gives 3 (4, 2, 1).
  if (HasMipmaps())
    for (int32_t s = TextureSize; s > 1 && mips <= MipLevels; s /= 2) ++mips;
  RHITextures[size_t(Index)].reset();
  TKavoRHITextureDesc d;
  d.Format = BitsPerPixel == 32 ? rfRGBA8 : rfRGB8;
  d.Width = d.Height = TextureSize;
  d.MipLevels = mips;
  auto t = RHI->CreateTexture(d);
  if (!t) return false;
  // Texels the tiles leave out are black, not whatever the device's memory held: filtering at a
  // tile's edge reads them.
  if (TileMode != ttmSingle || TileWidth < TextureSize || TileHeight < TextureSize) {
    const std::vector<uint8_t> black(size_t(TextureSize) * size_t(TextureSize) * size_t(KavoRHIUploadBytesPerPixel(d.Format)));
    t->Upload(0, 0, 0, 0, TextureSize, TextureSize, 0, black.data());
  }
  const uint8_t* px = Pixels.data();
  if (TileMode == ttmSingle) {
    t->Upload(0, 0, 0, 0, TileWidth, TileHeight, Pitch, px);
  } else if (TileMode == ttmHorizontal) {
    // Strips of a wide image are stacked downwards. For 1000 x 100 at side 256, texture 1 starts
    // at column 512: columns 512 to 767 go to row 0, the last 232 columns to row 100, and a third
    // strip at row 200 would not fit.
    for (int32_t x = TileWidth * Index * TilesPerTexture, y = 0; y + TileHeight <= TextureSize && x < Width;
         x += TileWidth, y += TileHeight)
      t->Upload(0, 0, 0, y, std::min(TileWidth, Width - x), TileHeight, Pitch, px + size_t(x) * BytesPerPixel);
  } else {
    // The same for a tall image, with its strips side by side.
    for (int32_t y = TileHeight * Index * TilesPerTexture, x = 0; x + TileWidth <= TextureSize && y < Height;
         y += TileHeight, x += TileWidth)
      t->Upload(0, 0, x, 0, TileWidth, std::min(TileHeight, Height - y), Pitch, px + size_t(y) * Pitch);
  }
  // The smaller levels are made from the full-size one, so the pixels must be in first.
  if (mips > 1) t->GenerateMipmaps(0, mips, 0, 1);
  RHITextures[size_t(Index)] = std::move(t);
  // One sampler serves all the textures and is replaced only when the use of mipmaps changes.
  if (!Sampler || SamplerHasMips != (mips > 1)) {
    TKavoRHISamplerDesc s;
    s.MagFilter = s.MinFilter = rfiLinear;
    s.MipFilter = mips > 1 ? rmfLinear : rmfNone;
    Sampler = RHI->CreateSampler(s);
    SamplerHasMips = mips > 1;
  }
  return true;
}

void TTexture::Unload() {
  // DrawTexture holds a plain pointer into RHITextures, so it is cleared before the textures go.
  DrawTexture.Texture = nullptr;
  for (auto& t : RHITextures) t.reset();
  DrawTexture.Sampler = nullptr;
  Invalidated = false;
  Uploaded = false;
}

bool TTexture::Blit(const TTextureRect& Source, const TTextureRect& Dest) {
  if (Dest.X + Source.Width < 0 || Dest.Y + Source.Height < 0) return true;
  Upload(false);
  // Keeps the divisions by TextureSize and ClipRect below from dividing by zero.
  if (TextureSize < 1 || ClipRect.Width < 1 || ClipRect.Height < 1) return true;
  const double ts = TextureSize;
  // Coordinates are in units of one texture side, so along the long side the whole part is the
  // strip number: column 300 at side 256 is 1.17, in strip 1.
  const double u0 = Source.X / ts, v0 = Source.Y / ts;
  const double u1 = (Source.X + Source.Width) / ts, v1 = (Source.Y + Source.Height) / ts;
  const float x0 = float(Dest.X), y0 = float(Dest.Y);
  // Dest gives the position; the size is Source's times Width / ClipRect.Width, so 50 columns of a
  // 200 wide image with a ClipRect of 100 cover 100.
  const float x1 = float(Dest.X + double(Width) * Source.Width / ClipRect.Width);
  const float y1 = float(Dest.Y + double(Height) * Source.Height / ClipRect.Height);
  const float a = Alpha / 255.0f;
  if (TextureCount < 1 || int32_t(RHITextures.size()) != TextureCount) return true;
  switch (TileMode) {
    case ttmSingle: BlitSingle(u0, v0, u1, v1, x0, y0, x1, y1, a); break;
    case ttmHorizontal: BlitStrips(true, u0, u1, x0, y0, x1, y1, u0, v0, u1, v1, a); break;
    case ttmVertical: BlitStrips(false, v0, v1, x0, y0, x1, y1, u0, v0, u1, v1, a); break;
  }
  return true;
}

namespace {

// One quad with texture coordinates already normalised (the record's size is 1 x 1).
void Quad(TKavoSpriteBatch& batch, const TKavoSpriteBatchTexture& t, float x0, float y0, float x1, float y1,
          double u0, double v0, double u1, double v1, float a) {
  batch.Draw(t, {x0, y0, x1, y1}, {float(u0), float(v0), float(u1), float(v1)}, {1, 1, 1, a});
}

}  // namespace

void TTexture::BlitSingle(double U0, double V0, double U1, double V1, float X0, float Y0, float X1, float Y1,
                          float A) {
  if (!RHITextures[0] || !Globals::SpriteAtlasBatch) return;
  Globals::FlushBatchSprites();
  auto& batch = *Globals::SpriteAtlasBatch;
  DrawTexture = {RHITextures[0].get(), EffectiveSampler(), 1, 1};
  batch.SetBlending(Blending);
  batch.Start(false);
  Quad(batch, DrawTexture, X0, Y0, X1, Y1, U0, V0, U1, V1, A);
  batch.Stop();
  // The batch is shared through Globals, so blending is switched back on for whoever draws next.
  batch.SetBlending(true);
}

// Draws one quad for each strip that T0 to T1 touches. At side 256, T0 = 1.5 and T1 = 3.25 with X0
// = 10 and X1 = 458 give strip 1 from 10 to 138, strip 2 from 138 to 394 and strip 3 from 394 to
// 458.
void TTexture::BlitStrips(bool Horizontal, double T0, double T1, float X0, float Y0, float X1, float Y1,
                          double U0, double V0, double U1, double V1, float A) {
  if (!Globals::SpriteAtlasBatch) return;
  auto& batch = *Globals::SpriteAtlasBatch;
  const double ts = TextureSize;
  batch.SetBlending(Blending);
  batch.Start(false);
  for (int64_t k = int64_t(std::floor(T0)); k < T1; ++k) {
    const size_t texture = size_t(k / TilesPerTexture);
    // The sign of k is tested itself because -1 / 2 is 0 and would pass as the first texture.
    if (k < 0 || texture >= RHITextures.size() || !RHITextures[texture]) break;
    DrawTexture = {RHITextures[texture].get(), EffectiveSampler(), 1, 1};
    const double a = std::max(T0, double(k)), b = std::min(T1, double(k + 1));
    // How far into its texture the strip lies: strip 3 with 2 tiles of height 100 at side 256
    // gives 100 / 256.
    const double offset = double(k % TilesPerTexture) * (Horizontal ? TileHeight : TileWidth) / ts;
    if (Horizontal) {
      // Strip k: image columns from k x TextureSize, stored at rows (k mod tiles) x TileHeight.
      const float sx0 = float(std::round(X0 + (a - T0) * ts)), sx1 = float(std::round(X1 - (T1 - b) * ts));
      Quad(batch, DrawTexture, sx0, Y0, sx1, Y1, a - k, V0 + offset, b - k, V1 + offset, A);
    } else {
      const float sy0 = float(std::round(Y0 + (a - T0) * ts)), sy1 = float(std::round(Y1 - (T1 - b) * ts));
      Quad(batch, DrawTexture, X0, sy0, X1, sy1, U0 + offset, a - k, U1 + offset, b - k, A);
    }
  }
  batch.Stop();
  batch.SetBlending(true);
}

// Points outside the image are dropped, so FillRect and Line can run over its edges.
void TTexture::SetPixel(int32_t X, int32_t Y, uint32_t Color) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height || Pixels.empty() || BytesPerPixel == 0) return;
  uint8_t* p = Pixels.data() + size_t(Y) * Pitch + size_t(X) * BytesPerPixel;
  // Little-endian: the low bytes of the colour are its first bytes; a 3-byte pixel keeps the byte
  // after it, which the spare row makes safe to touch.
  std::memcpy(p, &Color, std::min<size_t>(BytesPerPixel, 4));
}

void TTexture::FillRect(const TTextureRect& R, uint32_t Color) {
  for (int32_t y = R.Y; y < R.Y + R.Height; ++y)
    for (int32_t x = R.X; x < R.X + R.Width; ++x) SetPixel(x, y, Color);
}

// Both end points are drawn, in either direction.
void TTexture::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  if (X1 == X2 && Y1 == Y2) return SetPixel(X1, Y1, Color);
  if (X1 == X2) {
    for (int32_t y = std::min(Y1, Y2); y <= std::max(Y1, Y2); ++y) SetPixel(X1, y, Color);
    return;
  }
  if (Y1 == Y2) {
    for (int32_t x = std::min(X1, X2); x <= std::max(X1, X2); ++x) SetPixel(x, Y1, Color);
    return;
  }
  int32_t dx = std::abs(X2 - X1), dy = std::abs(Y2 - Y1);
  const int32_t sx = X2 > X1 ? 1 : -1, sy = Y2 > Y1 ? 1 : -1;
  int32_t x = X1, y = Y1;
  if (dy < dx) {
    // The sign of e tells when y must step too. From (0,0) to (4,2) e starts at 0 and the points
    // are (0,0), (1,1), (2,1), (3,2), (4,2).
    int32_t e = 2 * dy - dx;
    for (int32_t i = 0; i <= dx; ++i) {
      SetPixel(x, y, Color);
      x += sx;
      if (e >= 0) { y += sy; e += 2 * (dy - dx); } else { e += 2 * dy; }
    }
  } else {
    // An exact diagonal comes here as well: e starts at dx and gains 0, so x and y step together
    // throughout.
    int32_t e = 2 * dx - dy;
    for (int32_t i = 0; i <= dy; ++i) {
      SetPixel(x, y, Color);
      y += sy;
      if (e >= 0) { x += sx; e += 2 * (dx - dy); } else { e += 2 * dx; }
    }
  }
}
