// The glyph atlas: every glyph of the screen font scaled up four times into one padded slot of a
// 2D texture with a solid white block beside them, and, when the device can hold it, a 2D array
// texture of the built-in 64 x 64 font with a solid last layer.

#include <algorithm>
#include <exception>

#include "Internal/Render/Font64File.h"
#include "Internal/State/Globals.h"

using namespace KavoRHI;

namespace Globals {

namespace {

// Doubles from 1, so any v of 1 or less gives 1, and 592 gives 1024. A v above 2^30 must not be
// passed, since the next doubling would overflow int32_t.
int32_t PowerOfTwoAtLeast(int32_t v) {
  int32_t p = 1;
  while (p < v) p *= 2;
  return p;
}

// Tells whether one pixel of a glyph in the screen font is set, with col counted from the left and
// row from the top.
bool GlyphPixelSet(int32_t c, int32_t col, int32_t row) {
  if (IsQXTF) return QXTFFont && row < QXTF::MaxGlyphSize && col < QXTF::MaxGlyphSize &&
                     QXTFFont->Glyphs[QXTF::GlyphCell(c, row, col)];
  // A raw font of any other cell size than 8 x 8 has no pixels to show.
  if (GlobalData::FontWidth != 8 || GlobalData::FontHeight != 8) return false;
  // A raw glyph is eight bytes, one per row, with its leftmost pixel in the highest bit: character
  // 65, row 2 is byte 522, and column 0 is read by shifting right by 7.
  return (Font.Data[size_t(c) * 8 + size_t(row)] >> (7 - col)) & 1;
}

}  // namespace

// Builds the batch first, because the array attempt needs it for SetArrayMode, then the array
// texture, then the 2D atlas. SelectFontMode comes last, once both textures and the saved measures
// are in place, and decides which of the two is live.
void InitSpriteAtlasTexture() {
  SpriteAtlasIsArray = false;
  if (!SpriteAtlasBatch) {
    SpriteAtlasBatch = std::make_unique<TKavoSpriteBatch>();
    SpriteAtlasBatch->Setup();
    SpriteAtlasBatch->SetBlending(true);
  }
  if (!IsQXTF) {
    bool ok = false;
    // The array texture is optional. A device that throws here only loses the high resolution
    // font, and the 2D atlas below is still built.
    try {
      ok = SpriteAtlasBatch->SetArrayMode(true) &&
           InitSpriteAtlasTextureArrayEx(Font64File::Font64Data().data(), 64, 64);
    } catch (const std::exception&) {
      ok = false;
      SpriteAtlasIsArray = false;
      SpriteAtlasArrayRHITexture.reset();
    }
    SpriteAtlasArrayAvailable = ok;
  }

  const int32_t cw = 4 * GlobalData::FontWidth, ch = 4 * GlobalData::FontHeight;
  // For an 8 x 8 font cw and ch are 32, so the slots take 16 * 36 = 576 texels each way and both
  // sizes come to 592. The 16 texels left over hold the solid block, and the texture itself is
  // rounded up to 1024 x 1024.
  SpriteAtlasTextureWidth = 16 * cw + 80;
  SpriteAtlasTextureHeight = 16 * (ch + 4) + 16;
  SpriteAtlasTextureWidthPow2 = PowerOfTwoAtLeast(SpriteAtlasTextureWidth);
  SpriteAtlasTextureHeightPow2 = PowerOfTwoAtLeast(SpriteAtlasTextureHeight);
  SpriteAtlasTextureXFactor = cw + 4;
  SpriteAtlasTextureYFactor = ch + 4;
  SpriteAtlasTextureCharXOffset = 2;
  SpriteAtlasTextureCharYOffset = 2;
  SpriteAtlasTextureCharWidth = cw;
  SpriteAtlasTextureCharHeight = ch;
  // With a size of 592 the solid texel is at 588 and its block covers 586 to 590, clear of the
  // last slot, which ends at 575.
  SpriteAtlasTextureSolidX = SpriteAtlasTextureWidth - 4;
  SpriteAtlasTextureSolidY = SpriteAtlasTextureHeight - 4;
  SpriteAtlasTextureSolidW = 1;
  SpriteAtlasTextureSolidH = 1;
  SpriteAtlasTextureSize = SpriteAtlasTextureWidthPow2 * SpriteAtlasTextureHeightPow2 * 4;
  const int32_t pitch = SpriteAtlasTextureWidthPow2;
  // Everything starts at zero, so padding that no glyph or block writes stays fully transparent,
  // also when the atlas is rebuilt.
  SpriteAtlasTextureData.assign(size_t(SpriteAtlasTextureWidthPow2) * SpriteAtlasTextureHeightPow2, 0);
  auto& data = SpriteAtlasTextureData;

  // The solid block: 5 x 5 around the solid texel, so that filtering around it stays white.
  for (int32_t y = SpriteAtlasTextureHeight - 6; y <= SpriteAtlasTextureHeight - 2; ++y)
    for (int32_t x = SpriteAtlasTextureWidth - 6; x <= SpriteAtlasTextureWidth - 2; ++x)
      data[size_t(y) * pitch + x] = 0xFFFFFFFFu;

  for (int32_t c = 0; c < 256; ++c) {
    // Sixteen slots to a row: character 65 is column 1, row 4, so with an 8 x 8 font its slot
    // starts at 36, 144 and its glyph two texels further in, at 38, 146.
    const int32_t gx = (cw + 4) * (c % 16), gy = (ch + 4) * (c / 16);
    for (int32_t l = 0; l < ch; ++l) {
      for (int32_t m = 0; m < cw; ++m) {
        // Dividing by 4 turns each font pixel into a 4 x 4 block of texels.
        const uint32_t v = GlyphPixelSet(c, m / 4, l / 4) ? 0xFFFFFFFFu : 0;
        // The glyph's edge is copied one texel outwards, so linear filtering never reaches into
        // the neighbouring slot.
        const int32_t x0 = m == 0 ? -1 : 0, x1 = m == cw - 1 ? 1 : 0;
        const int32_t y0 = l == 0 ? -1 : 0, y1 = l == ch - 1 ? 1 : 0;
        // A corner texel has both ranges widened and is written four times. The writes stay within
        // the slot, since only one of the two padding texels on each side is filled.
        for (int32_t dy = y0; dy <= y1; ++dy)
          for (int32_t dx = x0; dx <= x1; ++dx)
            data[size_t(gy + 2 + l + dy) * pitch + size_t(gx + 2 + m + dx)] = v;
      }
    }
  }

  SpriteAtlasRHITexture.reset();
  // Neighbouring glyphs are four texels apart, which shrinks to two and then one over three
  // levels. A further level would blend them into each other.
  const int32_t mips = RHI && RHI->Capabilities.MipmapGeneration ? 3 : 1;
  SpriteAtlasRHITexture = MakeTexture(SpriteAtlasTextureWidthPow2, SpriteAtlasTextureHeightPow2, mips, data.data());

  // SelectFontMode overwrites the live measures in array mode, so the 2D ones are saved here,
  // before it is called. Its other branch reads them back.
  AtlasTextureXFactor = SpriteAtlasTextureXFactor;
  AtlasTextureYFactor = SpriteAtlasTextureYFactor;
  AtlasTextureCharXOffset = SpriteAtlasTextureCharXOffset;
  AtlasTextureCharYOffset = SpriteAtlasTextureCharYOffset;
  AtlasTextureCharWidth = SpriteAtlasTextureCharWidth;
  AtlasTextureCharHeight = SpriteAtlasTextureCharHeight;
  AtlasTextureSolidX = SpriteAtlasTextureSolidX;
  AtlasTextureSolidY = SpriteAtlasTextureSolidY;
  AtlasTextureSolidW = SpriteAtlasTextureSolidW;
  AtlasTextureSolidH = SpriteAtlasTextureSolidH;
  AtlasTextureWidthPow2Saved = SpriteAtlasTextureWidthPow2;
  AtlasTextureHeightPow2Saved = SpriteAtlasTextureHeightPow2;
  SelectFontMode(UseHighResolutionFont && SpriteAtlasArrayAvailable);
}

// Data must hold 256 * W * H bytes, one coverage byte per pixel, glyph after glyph. A false from
// the checks before the reset leaves any existing array texture untouched.
bool InitSpriteAtlasTextureArrayEx(const uint8_t* Data, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0 || !Data || !RHI) return false;
  const TKavoRHICapabilities& caps = RHI->Capabilities;
  if (!caps.TextureArrays || !caps.MipmapGeneration) return false;
  // 256 glyphs and the solid layer make 257. A reported limit of 0 or less is not taken as a
  // limit.
  if (caps.MaxTextureArrayLayers > 0 && caps.MaxTextureArrayLayers < 257) return false;
  constexpr int32_t layers = 257;
  const size_t cell = size_t(W) * H;
  int32_t mips = 1;
  // Counts halvings of the shorter side down to 1: 64 gives seven levels.
  for (int32_t m = std::min(W, H); m > 1; m /= 2) ++mips;
  SpriteAtlasArrayRHITexture.reset();
  TKavoRHITextureDesc d;
  d.Kind = rtk2DArray;
  d.Format = rfRGBA8;
  d.Width = W;
  d.Height = H;
  d.Layers = layers;
  d.MipLevels = mips;
  SpriteAtlasArrayRHITexture = RHI->CreateTexture(d);
  if (!SpriteAtlasArrayRHITexture) return false;
  // A layer at a time through one cell's words: the glyphs' coverage as alpha over white, and last
  // the solid layer.
  std::vector<uint32_t> words(cell);
  for (int32_t i = 0; i < layers; ++i) {
    // Coverage goes into the top byte over white, so 0x80 becomes 0x80FFFFFF. Filtering then
    // changes only the alpha and the glyph edges do not darken.
    for (size_t k = 0; k < cell; ++k) words[k] = i < 256 ? (uint32_t(Data[i * cell + k]) << 24) | 0xFFFFFFu : 0xFFFFFFFFu;
    SpriteAtlasArrayRHITexture->Upload(0, i, 0, 0, W, H, 0, words.data());
  }
  // The smaller levels are derived from level 0, so every layer has to be uploaded before this.
  SpriteAtlasArrayRHITexture->GenerateMipmaps(0, mips, 0, layers);
  SpriteAtlasArrayCellWidth = W;
  SpriteAtlasArrayCellHeight = H;
  SpriteAtlasArraySolidLayer = 256;
  SpriteAtlasIsArray = true;
  return true;
}

void SelectFontMode(bool HighResolution) {
  // Sprites already queued carry source coordinates of the current atlas, so they have to go out
  // before the texture and measures change.
  FlushBatchSprites();
  // The pointer is tested as well as the flag, because DoneSpriteAtlasTexture releases the texture
  // without clearing the flag.
  if (HighResolution && SpriteAtlasArrayAvailable && SpriteAtlasArrayRHITexture) {
    SpriteAtlasIsArray = true;
    SpriteAtlasBatchTexture.Texture = SpriteAtlasArrayRHITexture.get();
    SpriteAtlasBatchTexture.Width = SpriteAtlasArrayCellWidth;
    SpriteAtlasBatchTexture.Height = SpriteAtlasArrayCellHeight;
    // A glyph fills its whole layer, so there is no offset, and the solid area is a whole layer
    // too. The X and Y factors are left as they are, since SpriteAtlasSourceOfChar does not use
    // them in array mode.
    SpriteAtlasTextureCharXOffset = SpriteAtlasTextureCharYOffset = 0;
    SpriteAtlasTextureCharWidth = SpriteAtlasArrayCellWidth;
    SpriteAtlasTextureCharHeight = SpriteAtlasArrayCellHeight;
    SpriteAtlasTextureSolidX = SpriteAtlasTextureSolidY = 0;
    SpriteAtlasTextureSolidW = SpriteAtlasArrayCellWidth;
    SpriteAtlasTextureSolidH = SpriteAtlasArrayCellHeight;
  } else {
    // Also the fallback when high resolution is asked for but there is no array texture.
    SpriteAtlasIsArray = false;
    SpriteAtlasBatchTexture.Texture = SpriteAtlasRHITexture.get();
    SpriteAtlasBatchTexture.Width = AtlasTextureWidthPow2Saved;
    SpriteAtlasBatchTexture.Height = AtlasTextureHeightPow2Saved;
    SpriteAtlasTextureXFactor = AtlasTextureXFactor;
    SpriteAtlasTextureYFactor = AtlasTextureYFactor;
    SpriteAtlasTextureCharXOffset = AtlasTextureCharXOffset;
    SpriteAtlasTextureCharYOffset = AtlasTextureCharYOffset;
    SpriteAtlasTextureCharWidth = AtlasTextureCharWidth;
    SpriteAtlasTextureCharHeight = AtlasTextureCharHeight;
    SpriteAtlasTextureSolidX = AtlasTextureSolidX;
    SpriteAtlasTextureSolidY = AtlasTextureSolidY;
    SpriteAtlasTextureSolidW = AtlasTextureSolidW;
    SpriteAtlasTextureSolidH = AtlasTextureSolidH;
  }
  // The software mouse cursor is rebuilt here once it exists.
  ApplyTextureFiltering();
  // The cursor follows the atlas between its picture and smooth forms.
  if (MouseCursorTexture) InitMouseCursor();
}

// The wish is kept even when the array is not available, and InitSpriteAtlasTexture consults it
// again on the next build.
void SetHighResolutionFont(bool Enable) {
  UseHighResolutionFont = Enable;
  SelectFontMode(Enable && SpriteAtlasArrayAvailable);
}

void ApplyTextureFiltering() {
  if (!RHI) return;
  const bool smooth = DoTextureInterpolation;
  TKavoRHISampler* plain = smooth ? SamplerSmooth.get() : SamplerHard.get();
  TKavoRHISampler* mip = smooth ? SamplerSmoothMip.get() : SamplerHardMip.get();
  // The array texture takes a mipmapped sampler even without smoothing. The 2D atlas gets one only
  // when smoothing is on and it has more than one level. SpriteAtlasIsArray must therefore be
  // settled before this runs.
  if (SpriteAtlasIsArray && SpriteAtlasArrayRHITexture) SpriteAtlasBatchTexture.Sampler = mip;
  else if (!smooth) SpriteAtlasBatchTexture.Sampler = plain;
  else if (SpriteAtlasRHITexture && SpriteAtlasRHITexture->MipLevels > 1) SpriteAtlasBatchTexture.Sampler = mip;
  else SpriteAtlasBatchTexture.Sampler = plain;
}

TKavoRHISampler* CursorSampler(bool HasMipmaps) {
  const bool smooth = DoTextureInterpolation;
  if (smooth && HasMipmaps) return SamplerSmoothMip.get();
  return smooth ? SamplerSmooth.get() : SamplerHard.get();
}

void DoneSpriteAtlasTexture() {
  SpriteAtlasBatchInUse = false;
  SpriteAtlasBatch.reset();
  SpriteAtlasArrayRHITexture.reset();
  SpriteAtlasRHITexture.reset();
  // The batch textures hold plain pointers to objects owned elsewhere, so they are cleared along
  // with their owners and cannot dangle.
  SplashBatchTexture.Texture = nullptr;
  SplashBatchTexture.Sampler = nullptr;
  SplashRHITexture.reset();
  SpriteAtlasBatchTexture.Texture = nullptr;
  SpriteAtlasBatchTexture.Sampler = nullptr;
  SpriteAtlasIsArray = false;
  SpriteAtlasTextureData.clear();
}

}  // namespace Globals
