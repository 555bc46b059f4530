#pragma once
// Textured quads: the character cells of the text screen from the glyph atlas, images, and the
// screen frame buffer.

#include <functional>

#include "Internal/Render/KavoBatch.h"

struct TKavoSpriteBatchVertex {
  TKavoSpriteBatchPoint Position;
  TKavoSpriteBatchPoint TexCoord;
  float Layer = 0;
  TKavoSpriteBatchColor Color;
};
static_assert(sizeof(TKavoSpriteBatchVertex) == 36, "the vertex bytes go to the device as they are");

struct TKavoSpriteBatchTexture {
  TKavoRHITexture* Texture = nullptr;
  TKavoRHISampler* Sampler = nullptr;
  int32_t Width = 0, Height = 0;  // the size that source rectangles are measured in
};

struct TKavoSpriteBatchFontChar {
  TKavoSpriteBatchRect Rect;
  TKavoSpriteBatchPoint Advance;
};
using TKavoSpriteBatchFontChars = std::array<TKavoSpriteBatchFontChar, 256>;
struct TKavoSpriteBatchFont {
  TKavoSpriteBatchTexture Texture;
  TKavoSpriteBatchFontChars Chars;
};

// One queued quad as its caller gave it; the cell capture of the tests listens to these.
struct TKavoSpriteBatchQuad {
  const TKavoSpriteBatchTexture* Texture;
  TKavoSpriteBatchRect Dest, Source;
  TKavoSpriteBatchColor Color;
  float Layer;
};
using TKavoSpriteBatchObserver = std::function<void(const TKavoSpriteBatchQuad&)>;

class TKavoSpriteBatch final : public TKavoBatch<TKavoSpriteBatchVertex, 4> {
public:
  TKavoSpriteBatch() : TKavoBatch(32768, 4, 6) {}

  void SetTexture(const TKavoSpriteBatchTexture& Record);
  bool SetArrayMode(bool Enable);
  bool BuildPrograms();
  static TKavoRHIVertexLayout VertexLayout();

  void Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchColor& Color);
  void Draw(const TKavoSpriteBatchTexture& T, float X, float Y, const TKavoSpriteBatchColor& Color);
  void Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
            const TKavoSpriteBatchRect& Source, float Alpha);
  void Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchPoint& Origin,
            const TKavoSpriteBatchColor& Color);
  void Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchPoint& Origin, float Angle,
            const TKavoSpriteBatchColor& Color);
  // The whole texture at its own size, placed at the rectangle's top-left corner.
  void Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
            const TKavoSpriteBatchColor& Color);
  void DrawText(const TKavoSpriteBatchFont& Font, const std::string& Text, float X, float Y,
                const TKavoSpriteBatchColor& Color);

  TKavoRHISampler* CurrentSampler = nullptr;
  bool ArrayModeAllowed = false, ArrayMode = false;
  float InvWidth = 0, InvHeight = 0;
  float Layer = 0;
  TKavoSpriteBatchObserver Observer;  // told of every quad queued by the main Draw

private:
  TKavoRHIPipeline* CurrentPipeline() override { return Pipelines[(ArrayMode ? 2 : 0) + (Blending ? 1 : 0)].get(); }
  TKavoRHISampler* FlushSampler() override { return CurrentSampler; }
  void ClearSampler() override { CurrentSampler = nullptr; }
  void OnStart() override { ArrayMode = false; }
  void FillIndices() override;
  void BuildPipelines() override { BuildPrograms(); }
  void Put(const TKavoSpriteBatchPoint (&Corners)[4], const TKavoSpriteBatchRect& Source,
           const TKavoSpriteBatchColor& Color);
};

TKavoSpriteBatchPoint RotatePoint(const TKavoSpriteBatchPoint& P, const TKavoSpriteBatchPoint& C,
                                  float Cos, float Sin);
