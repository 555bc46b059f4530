/*
 * Turns sprites, glyphs and rotated images into textured quads of four vertices and six indices.
 * The unrotated Draw overloads and DrawText reduce their arguments to the first Draw, while the
 * rotating one goes straight to Put; both paths call SetTexture before Put, because Put scales by
 * the reciprocal sizes set there. Texture, sampler and array mode are shared by the whole pending
 * batch, so changing one of them flushes first.
 */
#include "Internal/Render/KavoSpriteBatch.h"

#include <cmath>

#include "Internal/Render/KavoBatchPipeline.h"

// The corners arrive as top-left, top-right, bottom-right, bottom-left, so the two triangles share
// the diagonal from corner 0 to corner 2. Put must keep that corner order.
void TKavoSpriteBatch::FillIndices() {
  static constexpr uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  FillPattern(quad, 4, 6);
}

// The numbers mirror TKavoSpriteBatchVertex: 36 bytes per vertex, position at 0, texture
// coordinate at 8, colour at 20. Layer lies at 16, directly behind u and v. Change them together
// with the struct.
TKavoRHIVertexLayout TKavoSpriteBatch::VertexLayout() { return BatchVertexLayout(36, 0, 8, 20, 3); }

bool TKavoSpriteBatch::BuildPrograms() {
  bool all = true;
  for (int array = 0; array < 2; ++array) {
    for (int blend = 0; blend < 2; ++blend) {
      // The slot is array * 2 + blend, the same formula CurrentPipeline uses to pick one. Slots
      // already filled are kept, so a repeated call builds just those that are still null.
      auto& p = Pipelines[size_t(array * 2 + blend)];
      if (!p) p = BuildBatchPipeline(array != 0, blend != 0, VertexLayout());
      all &= p != nullptr;
    }
  }
  return all;
}

bool TKavoSpriteBatch::SetArrayMode(bool Enable) {
  if (Enable) {
    // Array mode is granted only when all four pipelines exist; otherwise SetTexture keeps
    // treating array textures as plain ones.
    ArrayModeAllowed = BuildPrograms();
  } else {
    Flush();
    ArrayModeAllowed = false;
  }
  return ArrayModeAllowed;
}

void TKavoSpriteBatch::SetTexture(const TKavoSpriteBatchTexture& Record) {
  const bool array = IsArrayTexture(Record.Texture) && ArrayModeAllowed;
  if (Record.Texture == CurrentTexture && Record.Sampler == CurrentSampler && array == ArrayMode) return;
  // Quads already queued must go out under the old state, since the pipeline and sampler are
  // looked up from these members; flushing after the assignments would draw them with the new
  // texture's settings.
  Flush();
  CurrentTexture = Record.Texture;
  CurrentSampler = Record.Sampler;
  ArrayMode = array;
  // A zero size gives a reciprocal of 0, so the texture coordinates become 0 instead of infinite.
  InvWidth = Record.Width != 0 ? 1.0f / float(Record.Width) : 0.0f;
  InvHeight = Record.Height != 0 ? 1.0f / float(Record.Height) : 0.0f;
}

void TKavoSpriteBatch::Put(const TKavoSpriteBatchPoint (&Corners)[4], const TKavoSpriteBatchRect& Source,
                           const TKavoSpriteBatchColor& Color) {
  // Source is in texels and is scaled to 0..1: with a width of 256, a cell from 8 to 16 gives u
  // from 0.03125 to 0.0625. The product is formed in double and rounded to float once.
  const float u1 = float(double(Source.Left) * InvWidth), v1 = float(double(Source.Top) * InvHeight);
  const float u2 = float(double(Source.Right) * InvWidth), v2 = float(double(Source.Bottom) * InvHeight);
  const TKavoSpriteBatchPoint uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
  TKavoSpriteBatchVertex* v = Next();
  for (int k = 0; k < 4; ++k) v[k] = {Corners[k], uv[k], Layer, Color};
  Queued(4, 6);
}

void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
                            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchColor& Color) {
  SetTexture(T);
  // Rotated quads do not pass here, so the observer is not told of them. The record holds a
  // pointer to the caller's texture, so an observer that keeps quads must not rely on it after the
  // call.
  if (Observer) Observer({&T, Dest, Source, Color, Layer});
  const TKavoSpriteBatchPoint corners[4] = {
      {Dest.Left, Dest.Top}, {Dest.Right, Dest.Top}, {Dest.Right, Dest.Bottom}, {Dest.Left, Dest.Bottom}};
  Put(corners, Source, Color);
}

void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, float X, float Y,
                            const TKavoSpriteBatchColor& Color) {
  Draw(T, {X, Y, X + T.Width, Y + T.Height}, {0, 0, float(T.Width), float(T.Height)}, Color);
}

void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
                            const TKavoSpriteBatchRect& Source, float Alpha) {
  Draw(T, Dest, Source, {1, 1, 1, Alpha});
}

// Origin is the point of the quad that lands on Dest's top-left corner: Dest at 100, 50 with
// Origin 8, 8 is drawn from 92, 42.
void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
                            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchPoint& Origin,
                            const TKavoSpriteBatchColor& Color) {
  Draw(T, {Dest.Left - Origin.X, Dest.Top - Origin.Y, Dest.Right - Origin.X, Dest.Bottom - Origin.Y},
       Source, Color);
}

// Unlike in the overload without an angle, Origin does not move the quad here; it is the pivot,
// measured from Dest's top-left corner. Dest at 100, 50 with Origin 8, 8 turns about 108, 58.
// Angle is in radians.
void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
                            const TKavoSpriteBatchRect& Source, const TKavoSpriteBatchPoint& Origin,
                            float Angle, const TKavoSpriteBatchColor& Color) {
  SetTexture(T);
  const float c = std::cos(Angle), s = std::sin(Angle);
  const TKavoSpriteBatchPoint centre{Dest.Left + Origin.X, Dest.Top + Origin.Y};
  const TKavoSpriteBatchPoint corners[4] = {
      RotatePoint({Dest.Left, Dest.Top}, centre, c, s), RotatePoint({Dest.Right, Dest.Top}, centre, c, s),
      RotatePoint({Dest.Right, Dest.Bottom}, centre, c, s), RotatePoint({Dest.Left, Dest.Bottom}, centre, c, s)};
  Put(corners, Source, Color);
}

void TKavoSpriteBatch::Draw(const TKavoSpriteBatchTexture& T, const TKavoSpriteBatchRect& Dest,
                            const TKavoSpriteBatchColor& Color) {
  // Only the top-left corner of the rectangle counts: the texture keeps its own size.
  Draw(T, {Dest.Left, Dest.Top, Dest.Left + T.Width, Dest.Top + T.Height},
       {0, 0, float(T.Width), float(T.Height)}, Color);
}

void TKavoSpriteBatch::DrawText(const TKavoSpriteBatchFont& Font, const std::string& Text, float X,
                                float Y, const TKavoSpriteBatchColor& Color) {
  // Each byte is one character and indexes the 256-entry table directly, so a multi-byte encoding
  // would draw one glyph per byte. The unsigned type keeps bytes from 128 up from becoming
  // negative indices.
  for (unsigned char b : Text) {
    const TKavoSpriteBatchFontChar& c = Font.Chars[b];
    const float w = c.Rect.Right - c.Rect.Left, h = c.Rect.Bottom - c.Rect.Top;
    Draw(Font.Texture, {X, Y, X + w, Y + h}, c.Rect, Color);
    X += c.Advance.X;
    Y += c.Advance.Y;
  }
}

// Cos and Sin are passed in so that the four corners share one evaluation. With Cos 0 and Sin 1
// the offset 1, 0 becomes 0, 1: a positive angle turns from Right towards Bottom.
TKavoSpriteBatchPoint RotatePoint(const TKavoSpriteBatchPoint& P, const TKavoSpriteBatchPoint& C,
                                  float Cos, float Sin) {
  return {(P.X - C.X) * Cos - (P.Y - C.Y) * Sin + C.X, (P.X - C.X) * Sin + (P.Y - C.Y) * Cos + C.Y};
}
