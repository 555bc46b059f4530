/*
 * Builds the graphics pipeline that draws batched, textured and coloured 2D vertices.
 * BatchVertexLayout describes the caller's vertex record, and BuildBatchPipeline joins that layout
 * to the shared vertex shader and one of two fragment shaders. The attribute locations, texture
 * binding 0 and the push constant block are fixed in the shader text, so a change there needs the
 * same change in the C++ below.
 */
#include "KavoBatchPipeline.h"

const char* const BatchVertexShaderGLSL = R"(#version 450
layout(push_constant) uniform PushConstants {
  mat4 uProjection;
  mat4 uModelView;
} pc;
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec3 aTexCoord;
layout(location = 2) in vec4 aColor;
layout(location = 0) out vec3 vTexCoord;
layout(location = 1) out vec4 vColor;
void main() {
  gl_Position = pc.uProjection * pc.uModelView * vec4(aPosition, 0.0, 1.0);
  vTexCoord = aTexCoord;
  vColor = aColor;
}
)";

const char* const BatchPlainFragmentShaderGLSL = R"(#version 450
layout(set = 0, binding = 0) uniform sampler2D uTexture;
layout(location = 0) in vec3 vTexCoord;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 oColor;
void main() {
  oColor = vColor * texture(uTexture, vTexCoord.xy);
}
)";

// The layer travels as a float and is rounded to the nearest whole number, so 64.9998 after
// interpolation still picks layer 65.
const char* const BatchArrayFragmentShaderGLSL = R"(#version 450
layout(set = 0, binding = 0) uniform sampler2DArray uTexture;
layout(location = 0) in vec3 vTexCoord;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 oColor;
void main() {
  oColor = vColor * texture(uTexture, vec3(vTexCoord.xy, floor(vTexCoord.z + 0.5)));
}
)";

// Offsets and stride are in bytes. With fewer than three texture components the shader's vec3
// input gets 0 as its third value, which the array shader reads as layer 0.
TKavoRHIVertexLayout BatchVertexLayout(int32_t Stride, int32_t PositionOffset, int32_t TexCoordOffset,
                                       int32_t ColorOffset, int32_t TexCoordComponents) {
  TKavoRHIVertexLayout l;
  l.Stride = Stride;
  l.Attributes = {
      KavoRHIVertexAttribute(0, rvfFloat2, PositionOffset, "aPosition"),
      KavoRHIVertexAttribute(1, TexCoordComponents >= 3 ? rvfFloat3 : rvfFloat2, TexCoordOffset, "aTexCoord"),
      KavoRHIVertexAttribute(2, rvfFloat4, ColorOffset, "aColor"),
  };
  return l;
}

// Returns null while no render device exists, so callers must check the result.
std::unique_ptr<TKavoRHIPipeline> BuildBatchPipeline(bool ArrayTexture, bool Blend,
                                                     const TKavoRHIVertexLayout& Layout) {
  if (!KavoRHI::RHI) return nullptr;
  TKavoRHIPipelineDesc d;
  auto source = [](TKavoRHIShaderStage stage, const char* code) {
    TKavoRHIShaderSource s;
    s.Language = rslGLSL;
    s.Stage = stage;
    s.Code = code;
    s.EntryPoint = "main";
    return s;
  };
  // SPIR-V modules compiled from these sources join the list here when a back-end needs them.
  d.Shaders = {source(rssVertex, BatchVertexShaderGLSL),
               source(rssFragment, ArrayTexture ? BatchArrayFragmentShaderGLSL : BatchPlainFragmentShaderGLSL)};
  d.VertexLayout = Layout;
  d.TextureBindings = {KavoRHITextureBinding(0, "uTexture")};
  d.Blend = Blend ? rblAlpha : rblNone;
  d.ColorFormat = rfRGBA8;
  d.DepthFormat = rfUndefined;
  // Two mat4 of 64 bytes each: uProjection at offset 0, uModelView at 64.
  d.PushConstantSize = 128;
  return KavoRHI::RHI->CreatePipeline(d);
}
