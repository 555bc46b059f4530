/*
 * Declares the batches for lines and points, which differ only in their geometry and share vertex
 * format, texture, sampler and pipelines through a common base. A Draw call queues one primitive
 * under the texture it names. The overrides supply the pipeline, the sampler and the index pattern
 * to the batch underneath.
 */
#pragma once
// Thick lines with soft caps (the lines of the drawing primitives) and square textured points
// (their points and dotted lines).

#include "Internal/Render/KavoSpriteBatch.h"

using TKavoLineBatchPoint = TKavoSpriteBatchPoint;
using TKavoLineBatchRect = TKavoSpriteBatchRect;
using TKavoLineBatchColor = TKavoSpriteBatchColor;
using TKavoLineBatchFontChar = TKavoSpriteBatchFontChar;
using TKavoLineBatchFontChars = TKavoSpriteBatchFontChars;
using TKavoPointBatchPoint = TKavoSpriteBatchPoint;
using TKavoPointBatchRect = TKavoSpriteBatchRect;
using TKavoPointBatchColor = TKavoSpriteBatchColor;
using TKavoPointBatchFontChar = TKavoSpriteBatchFontChar;
using TKavoPointBatchFontChars = TKavoSpriteBatchFontChars;

// VertexLayout repeats the offsets of these fields (0, 8 and 16) and the size of 32 as plain
// numbers, so a change of order or type here must be made there too.
struct TKavoLineBatchVertex {
  TKavoLineBatchPoint Position;
  TKavoLineBatchPoint TexCoord;
  TKavoLineBatchColor Color;
};
static_assert(sizeof(TKavoLineBatchVertex) == 32, "the vertex bytes go to the device as they are");
using TKavoPointBatchVertex = TKavoLineBatchVertex;

// The part the line and point batches share: one texture, a sampler set by the owner, two
// pipelines by blending.
class TKavoShapeBatch : public TKavoBatch<TKavoLineBatchVertex, 2> {
public:
  using TKavoBatch::TKavoBatch;
  // What is queued belongs to the old texture, so it is flushed before the new one is stored.
  // Naming the same texture again lets the batch go on growing.
  void SetTexture(TKavoRHITexture* Texture) {
    if (Texture == CurrentTexture) return;
    Flush();
    CurrentTexture = Texture;
  }
  static TKavoRHIVertexLayout VertexLayout();
  // Assigning it flushes nothing, unlike SetTexture; FlushSampler returns whatever it holds when
  // called.
  TKavoRHISampler* Sampler = nullptr;

protected:
  // Index 1 is the blending pipeline, the order in which BuildPipelines fills the array.
  TKavoRHIPipeline* CurrentPipeline() override { return Pipelines[Blending ? 1 : 0].get(); }
  TKavoRHISampler* FlushSampler() override { return Sampler; }
  void BuildPipelines() override;
};

class TKavoLineBatch final : public TKavoShapeBatch {
public:
  TKavoLineBatch() : TKavoShapeBatch(16384, 8, 18) {}
  void Draw(TKavoRHITexture* Texture, float X1, float Y1, float Width1, float X2, float Y2,
            float Width2, const TKavoLineBatchColor& Color);
  void Draw(TKavoRHITexture* Texture, float X1, float Y1, float Width1, float X2, float Y2,
            float Width2, float R, float G, float B, float A) {
    Draw(Texture, X1, Y1, Width1, X2, Y2, Width2, {R, G, B, A});
  }

private:
  void FillIndices() override;
};

class TKavoPointBatch final : public TKavoShapeBatch {
public:
  TKavoPointBatch() : TKavoShapeBatch(16384, 4, 6) {}
  void Draw(TKavoRHITexture* Texture, float X, float Y, float Size, const TKavoPointBatchColor& Color);
  void Draw(TKavoRHITexture* Texture, float X, float Y, float Size, float R, float G, float B, float A) {
    Draw(Texture, X, Y, Size, {R, G, B, A});
  }

private:
  void FillIndices() override;
};
