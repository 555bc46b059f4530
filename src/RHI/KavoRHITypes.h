#pragma once
// Plain types of the render hardware interface: enumerations (one byte each; their ordinals are
// relied upon by the back-ends' translation tables), description records and the matrix type that
// the batches hand to every draw.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A 4 x 4 matrix of 32-bit floats in column-major order: row r, column c at index c * 4 + r. The
// matrix stacks of the batches work on it; the interface takes it as plain floats so that this
// layer needs nothing above it.
using TBatchMatrix = std::array<float, 16>;

inline constexpr TBatchMatrix KavoRHIMatrixIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

enum TKavoRHIFormat : uint8_t {
  rfUndefined = 0, rfR8 = 1, rfRGB8 = 2, rfRGBA8 = 3, rfBGRA8 = 4, rfRGB10A2 = 5, rfRGBA16F = 6,
  rfRGBA32F = 7, rfDepth24Stencil8 = 8, rfDepth32F = 9
};
enum TKavoRHITextureKind : uint8_t { rtk2D = 0, rtk2DArray = 1, rtkCube = 2 };
enum TKavoRHIFilter : uint8_t { rfiNearest = 0, rfiLinear = 1 };
enum TKavoRHIMipFilter : uint8_t { rmfNone = 0, rmfNearest = 1, rmfLinear = 2 };
enum TKavoRHIWrap : uint8_t { rwClampToEdge = 0, rwRepeat = 1, rwMirroredRepeat = 2 };
enum TKavoRHILoadOp : uint8_t { rloLoad = 0, rloClear = 1, rloDontCare = 2 };
enum TKavoRHIStoreOp : uint8_t { rsoStore = 0, rsoDontCare = 1 };
enum TKavoRHIBufferKind : uint8_t { rbkVertex = 0, rbkIndex = 1, rbkUniform = 2 };
enum TKavoRHIBufferUsage : uint8_t { rbuStatic = 0, rbuStream = 1 };
enum TKavoRHIIndexKind : uint8_t { rikUInt16 = 0, rikUInt32 = 1 };
enum TKavoRHIBlend : uint8_t { rblNone = 0, rblAlpha = 1 };
enum TKavoRHIVertexFormat : uint8_t {
  rvfFloat1 = 0, rvfFloat2 = 1, rvfFloat3 = 2, rvfFloat4 = 3, rvfUByte4Normalized = 4
};
enum TKavoRHIShaderLanguage : uint8_t { rslGLSL = 0, rslSPIRV = 1, rslMSL = 2 };
enum TKavoRHIShaderStage : uint8_t { rssVertex = 0, rssFragment = 1 };
enum TKavoRHIWindowSystem : uint8_t { rwsNone = 0, rwsX11 = 1, rwsWayland = 2 };

struct TKavoRHIColor {
  float R = 0, G = 0, B = 0, A = 0;
};

struct TKavoRHIVertexAttribute {
  int32_t Location = 0;
  TKavoRHIVertexFormat Format = rvfFloat1;
  int32_t Offset = 0;
  std::string Name;
};
using TKavoRHIVertexAttributes = std::vector<TKavoRHIVertexAttribute>;

struct TKavoRHIVertexLayout {
  int32_t Stride = 0;
  TKavoRHIVertexAttributes Attributes;
};

struct TKavoRHIShaderSource {
  TKavoRHIShaderLanguage Language = rslGLSL;
  TKavoRHIShaderStage Stage = rssVertex;
  std::string Code;
  const void* Bytecode = nullptr;  // not owned; read only during CreatePipeline
  int32_t BytecodeSize = 0;
  std::string EntryPoint;
};
using TKavoRHIShaderSources = std::vector<TKavoRHIShaderSource>;

struct TKavoRHITextureBinding {
  int32_t Binding = 0;
  std::string Name;
};
using TKavoRHITextureBindings = std::vector<TKavoRHITextureBinding>;

struct TKavoRHIBufferDesc {
  TKavoRHIBufferKind Kind = rbkVertex;
  TKavoRHIBufferUsage Usage = rbuStatic;
  int32_t Size = 0;
  const void* InitialData = nullptr;
};

struct TKavoRHITextureDesc {
  TKavoRHITextureKind Kind = rtk2D;
  TKavoRHIFormat Format = rfRGBA8;
  int32_t Width = 0, Height = 0, Layers = 1, MipLevels = 1;
  bool RenderTarget = false;
};

struct TKavoRHISamplerDesc {
  TKavoRHIFilter MagFilter = rfiNearest;
  TKavoRHIFilter MinFilter = rfiNearest;
  TKavoRHIMipFilter MipFilter = rmfNone;
  TKavoRHIWrap WrapU = rwClampToEdge, WrapV = rwClampToEdge, WrapW = rwClampToEdge;
};

struct TKavoRHIPipelineDesc {
  TKavoRHIShaderSources Shaders;
  TKavoRHIVertexLayout VertexLayout;
  TKavoRHITextureBindings TextureBindings;
  TKavoRHIBlend Blend = rblNone;
  bool DepthTest = false, DepthWrite = false;
  TKavoRHIFormat ColorFormat = rfRGBA8, DepthFormat = rfUndefined;
  int32_t PushConstantSize = 0;
};

struct TKavoRHIRenderTargetDesc {
  int32_t Width = 0, Height = 0;
  TKavoRHIFormat ColorFormat = rfRGBA8, DepthFormat = rfUndefined;
  int32_t MipLevels = 1;
  TKavoRHITextureKind Kind = rtk2D;
};

struct TKavoRHINativeWindow {
  TKavoRHIWindowSystem Kind = rwsNone;
  void* Display = nullptr;
  void* Window = nullptr;
};

struct TKavoRHICapabilities {
  std::string BackendName, DeviceName;
  int32_t MaxTextureSize = 0, MaxTextureArrayLayers = 0, MaxPushConstantSize = 0, FramesInFlight = 0;
  bool TextureArrays = false, MipmapGeneration = false;
  // The device draws on the processor (a graphics API's CPU driver, Mesa's lavapipe), not on a
  // graphics card.
  bool DrawsOnProcessor = false;
};

TKavoRHIColor KavoRHIColor(float R, float G, float B, float A);
TBatchMatrix KavoRHIMatrixMultiply(const TBatchMatrix& A, const TBatchMatrix& B);
TKavoRHIVertexAttribute KavoRHIVertexAttribute(int32_t Location, TKavoRHIVertexFormat Format,
                                               int32_t Offset, const std::string& Name);
TKavoRHITextureBinding KavoRHITextureBinding(int32_t Binding, const std::string& Name);
int32_t KavoRHIVertexFormatSize(TKavoRHIVertexFormat Format);
int32_t KavoRHIVertexFormatComponents(TKavoRHIVertexFormat Format);
int32_t KavoRHIFormatSize(TKavoRHIFormat Format);
// Bytes per source pixel of a texture upload: RGB8 arrives in four bytes, as every back-end holds it.
int32_t KavoRHIUploadBytesPerPixel(TKavoRHIFormat Format);
bool KavoRHIFormatIsDepth(TKavoRHIFormat Format);
