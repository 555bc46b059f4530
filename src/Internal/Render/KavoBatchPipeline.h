#pragma once
// The pipelines that the three batches share: one vertex stage and a fragment stage for a plain
// 2D texture or a 2D array texture.
//
// Vertex stage: inputs position (float2, location 0), texture coordinate (float3, location 1; a
// two-component attribute arrives with third component 0), colour (float4, location 2); a
// 128-byte push-constant block of two column-major matrices, projection then model-view; output
// position = projection x model-view x (x, y, 0, 1), texture coordinate and colour unchanged.
// Fragment stage: colour x the texture sampled at the coordinate (the array form in layer
// round(z)). The CPU renderer carries these stages out in C++; a GPU back-end takes the sources
// in its own language from the description. The GLSL lives in Shaders/*.vert|frag and is compiled
// to SPIR-V (and checked) when the program is built.

#include <cstdint>
#include <memory>

#include "RHI/KavoRHI.h"

extern const char* const BatchVertexShaderGLSL;
extern const char* const BatchPlainFragmentShaderGLSL;
extern const char* const BatchArrayFragmentShaderGLSL;
extern const uint32_t BatchVertexShaderSPIRV[];
extern const uint32_t BatchPlainFragmentShaderSPIRV[];
extern const uint32_t BatchArrayFragmentShaderSPIRV[];
extern const int32_t BatchVertexShaderSPIRVSize;  // bytes
extern const int32_t BatchPlainFragmentShaderSPIRVSize;
extern const int32_t BatchArrayFragmentShaderSPIRVSize;

// Layout of three attributes: "aPosition" float2 at location 0, "aTexCoord" at location 1 (float3
// when TexCoordComponents >= 3, else float2), "aColor" float4 at location 2.
TKavoRHIVertexLayout BatchVertexLayout(int32_t Stride, int32_t PositionOffset, int32_t TexCoordOffset,
                                       int32_t ColorOffset, int32_t TexCoordComponents);

// Null without a device or when the device cannot build it.
std::unique_ptr<TKavoRHIPipeline> BuildBatchPipeline(bool ArrayTexture, bool Blend,
                                                     const TKavoRHIVertexLayout& Layout);
