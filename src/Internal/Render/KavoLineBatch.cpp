/*
 * Turns lines and points into textured vertices for the batch base class. Each Draw selects its
 * texture first, which may flush what is queued, then fills the vertices Next returns and reports
 * them with Queued. The counts given to Queued, FillPattern and the constructors must agree: 8
 * vertices and 18 indices for a line, 4 and 6 for a point.
 */
#include "Internal/Render/KavoLineBatch.h"

#include <cmath>

#include "Internal/Render/KavoBatchPipeline.h"

TKavoRHIVertexLayout TKavoShapeBatch::VertexLayout() { return BatchVertexLayout(32, 0, 8, 16, 2); }

void TKavoShapeBatch::BuildPipelines() {
  for (int blend = 0; blend < 2; ++blend)
    if (!Pipelines[size_t(blend)]) Pipelines[size_t(blend)] = BuildBatchPipeline(false, blend != 0, VertexLayout());
}

void TKavoLineBatch::FillIndices() {
  // Six triangles of a strip of eight vertices.
  static constexpr uint16_t strip[18] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7};
  FillPattern(strip, 8, 18);
}

void TKavoLineBatch::Draw(TKavoRHITexture* Texture, float X1, float Y1, float Width1, float X2,
                          float Y2, float Width2, const TKavoLineBatchColor& Color) {
  SetTexture(Texture);
  const float h1 = Width1 / 2, h2 = Width2 / 2;
  // X and Y give the top left corner of a square as wide as the line; half the width leads to its
  // centre.
  const TKavoLineBatchPoint p1{X1 + h1, Y1 + h1}, p2{X2 + h2, Y2 + h2};
  const float dx = p2.X - p1.X, dy = p2.Y - p1.Y;
  const float l = std::sqrt(dx * dx + dy * dy);
  // A zero-length line degenerates to eight vertices at one point instead of dividing by zero.
  const float inv = l <= 1e-8f ? 1e-8f : 1 / l;
  const float ux = dx * inv, uy = dy * inv;
  // The a vectors run along the line and the n vectors across it, each half a width long. With
  // both widths 2, a line from (0, 0) to (10, 0) has centres (1, 1) and (11, 1) and covers (0, 0)
  // to (12, 2), caps included.
  const float a1x = ux * h1, a1y = uy * h1, a2x = ux * h2, a2y = uy * h2;
  const float n1x = -a1y, n1y = a1x, n2x = -a2y, n2y = a2x;
  TKavoLineBatchVertex* v = Next();
  v[0] = {{p1.X - n1x - a1x, p1.Y - n1y - a1y}, {0, 0}, Color};
  v[1] = {{p1.X + n1x - a1x, p1.Y + n1y - a1y}, {0, 1}, Color};
  v[2] = {{p1.X - n1x, p1.Y - n1y}, {0.5f, 0}, Color};
  v[3] = {{p1.X + n1x, p1.Y + n1y}, {0.5f, 1}, Color};
  v[4] = {{p2.X - n2x, p2.Y - n2y}, {0.5f, 0}, Color};
  v[5] = {{p2.X + n2x, p2.Y + n2y}, {0.5f, 1}, Color};
  v[6] = {{p2.X - n2x + a2x, p2.Y - n2y + a2y}, {1, 0}, Color};
  v[7] = {{p2.X + n2x + a2x, p2.Y + n2y + a2y}, {1, 1}, Color};
  Queued(8, 18);
}

void TKavoPointBatch::FillIndices() {
  static constexpr uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  FillPattern(quad, 4, 6);
}

void TKavoPointBatch::Draw(TKavoRHITexture* Texture, float X, float Y, float Size,
                           const TKavoPointBatchColor& Color) {
  SetTexture(Texture);
  const float h = Size / 2, cx = X + h, cy = Y + h;
  TKavoPointBatchVertex* v = Next();
  v[0] = {{cx - h, cy - h}, {0, 0}, Color};
  v[1] = {{cx + h, cy - h}, {1, 0}, Color};
  v[2] = {{cx + h, cy + h}, {1, 1}, Color};
  v[3] = {{cx - h, cy + h}, {0, 1}, Color};
  Queued(4, 6);
}
