#pragma once
// TTexture: a CPU-side image drawn into pixel by pixel and shown through the sprite batch (the
// software mouse cursor, waveform canvases). Pixels are uploaded on demand into device textures
// of at most MaxTextureSize texels a side; a long image is split into strips.

#include <cstdint>
#include <memory>
#include <vector>

#include "Internal/Render/KavoSpriteBatch.h"
#include "RHI/KavoRHI.h"

struct TTextureRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
using PTextureRect = TTextureRect*;

// 0: one piece; 1: a wide image in vertical strips, stored one below the other in each texture;
// 2: a tall image in horizontal strips, stored side by side.
enum TTextureTileMode : uint8_t { ttmSingle = 0, ttmHorizontal = 1, ttmVertical = 2 };

namespace Textures {
inline constexpr int32_t MaxTextureSize = 256;
}

class TTexture {
public:
  TTexture(int32_t Width, int32_t Height, int32_t BitsPerPixel);
  ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  void Clear();
  TTextureRect GetClipRect() const { return ClipRect; }
  bool SetClipRect(const TTextureRect& Rect) {
    ClipRect = Rect;
    return true;
  }
  void AdjustTexture();
  bool CalculateChop();
  void SetColorKey(uint32_t Key);
  void ConvertColorKeyToAlpha();
  void Invalidate() { Invalidated = true; }
  bool HasMipmaps() const;
  TKavoRHISampler* EffectiveSampler() const { return SamplerOverride ? SamplerOverride : Sampler.get(); }
  bool Upload(bool Force);
  bool UploadEx(int32_t Index);
  void Unload();
  bool Lock() { return true; }
  void Unlock() { Upload(false); }
  bool Blit(const TTextureRect& Source, const TTextureRect& Dest);
  void SetPixel(int32_t X, int32_t Y, uint32_t Color);
  void FillRect(const TTextureRect& Rect, uint32_t Color);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color);

  int32_t TextureCount = 0, TextureSize = 0, TileWidth = 0, TileHeight = 0, TilesPerTexture = 0;
  TTextureTileMode TileMode = ttmSingle;
  std::vector<std::unique_ptr<TKavoRHITexture>> RHITextures;
  std::unique_ptr<TKavoRHISampler> Sampler;
  bool SamplerHasMips = false;
  TTextureRect ClipRect;
  bool Invalidated = false;
  int32_t Width, Height, Size = 0;
  uint16_t BitsPerPixel, BytesPerPixel, Pitch;
  std::vector<uint8_t> Pixels;
  uint32_t ColorKey = 0;
  bool Blending = false, UseColorKey = false;
  uint8_t Alpha = 255;
  bool Uploaded = false;
  int32_t MipLevels = 0;
  TKavoRHISampler* SamplerOverride = nullptr;  // not owned
  TKavoSpriteBatchTexture DrawTexture;

private:
  void BlitSingle(double U0, double V0, double U1, double V1, float X0, float Y0, float X1, float Y1, float A);
  void BlitStrips(bool Horizontal, double T0, double T1, float X0, float Y0, float X1, float Y1, double U0,
                  double V0, double U1, double V1, float A);
};
