#pragma once
// The rasteriser of the CPU render device: one indexed triangle list, drawn at once.

#include <cstdint>

#include "RHI/KavoRHISoft.h"

inline constexpr uint32_t SoftPack(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  return R | (G << 8) | (B << 16) | (A << 24);
}

struct TSoftDraw {
  TKavoRHITextureSoft::TLevel* Target = nullptr;
  const TKavoRHIPipelineSoft* Pipeline = nullptr;
  const uint8_t* Vertices = nullptr;
  int64_t VertexBytes = 0;
  int64_t VertexOffset = 0;
  const uint8_t* Indices = nullptr;
  int32_t IndexSize = 2;
  int64_t IndexCount = 0;
  const TKavoRHITextureSoft* Texture = nullptr;  // null samples as opaque white
  TKavoRHISamplerDesc Sampler;
  const float* Projection = nullptr;  // column-major, correction applied
  const float* ModelView = nullptr;
  TKavoRHIRect Viewport{0, 0, 0, 0};
  int32_t ClipX0 = 0, ClipY0 = 0, ClipX1 = 0, ClipY1 = 0;  // pixels drawn: [X0, X1) x [Y0, Y1)
};

void SoftRasterise(const TSoftDraw& Draw);
