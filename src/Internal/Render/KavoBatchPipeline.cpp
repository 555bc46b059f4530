/*
 * Describes the vertex format and builds the pipelines that batches draw with. A batch states its
 * vertex offsets through the layout function and passes the result to the builder, which adds
 * shaders, texture slot, blending and target formats and asks the device for the pipeline. Texture
 * kind and blending are fixed per pipeline, so each combination needs its own.
 */
#include "Internal/Render/KavoBatchPipeline.h"

TKavoRHIVertexLayout BatchVertexLayout(int32_t Stride, int32_t PositionOffset, int32_t TexCoordOffset,
                                       int32_t ColorOffset, int32_t TexCoordComponents) {
  TKavoRHIVertexLayout l;
  l.Stride = Stride;
  // Locations 0, 1 and 2 must match the inputs of the vertex shader; only the offsets and the
  // texture coordinate's width vary between batches.
  l.Attributes = {
      KavoRHIVertexAttribute(0, rvfFloat2, PositionOffset, "aPosition"),
      KavoRHIVertexAttribute(1, TexCoordComponents >= 3 ? rvfFloat3 : rvfFloat2, TexCoordOffset, "aTexCoord"),
      KavoRHIVertexAttribute(2, rvfFloat4, ColorOffset, "aColor"),
  };
  return l;
}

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
  auto module = [](TKavoRHIShaderStage stage, const uint32_t* words, int32_t size) {
    TKavoRHIShaderSource s;
    s.Language = rslSPIRV;
    s.Stage = stage;
    s.Bytecode = words;
    s.BytecodeSize = size;
    s.EntryPoint = "main";
    return s;
  };
  // The GLSL text for back-ends that compile it themselves, the SPIR-V built from it for Vulkan.
  d.Shaders = {source(rssVertex, BatchVertexShaderGLSL),
               source(rssFragment, ArrayTexture ? BatchArrayFragmentShaderGLSL : BatchPlainFragmentShaderGLSL),
               module(rssVertex, BatchVertexShaderSPIRV, BatchVertexShaderSPIRVSize),
               ArrayTexture ? module(rssFragment, BatchArrayFragmentShaderSPIRV, BatchArrayFragmentShaderSPIRVSize)
                            : module(rssFragment, BatchPlainFragmentShaderSPIRV, BatchPlainFragmentShaderSPIRVSize)};
  d.VertexLayout = Layout;
  // Slot 0 is the one the batch flush binds its texture and sampler to.
  d.TextureBindings = {KavoRHITextureBinding(0, "uTexture")};
  d.Blend = Blend ? rblAlpha : rblNone;
  d.ColorFormat = rfRGBA8;
  // No depth format, so what is drawn later covers what came before.
  d.DepthFormat = rfUndefined;
  // Two 4 x 4 float matrices of 64 bytes each.
  d.PushConstantSize = 128;
  return KavoRHI::RHI->CreatePipeline(d);
}
