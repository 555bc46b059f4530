/*
 * Holds the parts of the render interface that do not depend on a graphics API: descriptor
 * helpers, format sizes, matrix and rectangle arithmetic, and the constructors of the shared base
 * classes. Back-ends derive from those classes and supply the virtual calls, which SetTransform
 * relies on to deliver its matrices. The rectangle rules are computed in 64 bits and touch no
 * device state.
 */
#include "RHI/KavoRHI.h"

#include <algorithm>
#include <atomic>
#include <cstring>

TKavoRHIColor KavoRHIColor(float R, float G, float B, float A) { return {R, G, B, A}; }

TBatchMatrix KavoRHIMatrixMultiply(const TBatchMatrix& A, const TBatchMatrix& B) {
  TBatchMatrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Matrices are stored column by column, and the product applies B first, then A. With A
      // moving x by 2 and B by 3, element 12 is 1*3 + 0 + 0 + 2*1 = 5. Sums are taken in double
      // and rounded once on storing.
      const double s = double(A[j]) * B[i * 4] + double(A[j + 4]) * B[i * 4 + 1] +
                       double(A[j + 8]) * B[i * 4 + 2] + double(A[j + 12]) * B[i * 4 + 3];
      r[i * 4 + j] = static_cast<float>(s);
    }
  }
  return r;
}

TKavoRHIVertexAttribute KavoRHIVertexAttribute(int32_t Location, TKavoRHIVertexFormat Format,
                                               int32_t Offset, const std::string& Name) {
  return {Location, Format, Offset, Name};
}

TKavoRHITextureBinding KavoRHITextureBinding(int32_t Binding, const std::string& Name) {
  return {Binding, Name};
}

int32_t KavoRHIVertexFormatSize(TKavoRHIVertexFormat Format) {
  switch (Format) {
    case rvfFloat1: return 4;
    case rvfFloat2: return 8;
    case rvfFloat3: return 12;
    case rvfFloat4: return 16;
    case rvfUByte4Normalized: return 4;
  }
  return 0;
}

int32_t KavoRHIVertexFormatComponents(TKavoRHIVertexFormat Format) {
  switch (Format) {
    case rvfFloat1: return 1;
    case rvfFloat2: return 2;
    case rvfFloat3: return 3;
    case rvfFloat4: return 4;
    case rvfUByte4Normalized: return 4;
  }
  return 0;
}

int32_t KavoRHIFormatSize(TKavoRHIFormat Format) {
  switch (Format) {
    case rfUndefined: return 0;
    case rfR8: return 1;
    case rfRGB8: return 3;
    case rfRGBA16F: return 8;
    case rfRGBA32F: return 16;
    default: return 4;
  }
}

// Differs from KavoRHIFormatSize for rfRGB8, which takes 4 bytes here and 3 there: a row of 100
// pixels is 400 bytes against 300.
int32_t KavoRHIUploadBytesPerPixel(TKavoRHIFormat Format) {
  switch (Format) {
    case rfR8: return 1;
    case rfRGBA16F: return 8;
    case rfRGBA32F: return 16;
    case rfUndefined: return 0;
    default: return 4;
  }
}

bool KavoRHIFormatIsDepth(TKavoRHIFormat Format) {
  return Format == rfDepth24Stencil8 || Format == rfDepth32F;
}

bool IsArrayTexture(const TKavoRHITexture* Texture) {
  return Texture != nullptr && Texture->Kind == rtk2DArray;
}

TKavoRHIRenderPassDesc KavoRHIClearPass(TKavoRHIRenderTarget* Target, const TKavoRHIColor& Color) {
  TKavoRHIRenderPassDesc d;
  d.Target = Target;
  d.ColorLoad = rloClear;
  d.ColorStore = rsoStore;
  d.DepthLoad = rloClear;
  d.DepthStore = rsoDontCare;
  d.ClearColor = Color;
  return d;
}

TKavoRHIRenderPassDesc KavoRHILoadPass(TKavoRHIRenderTarget* Target) {
  TKavoRHIRenderPassDesc d;
  d.Target = Target;
  d.ColorLoad = rloLoad;
  d.ColorStore = rsoStore;
  d.DepthLoad = rloLoad;
  d.DepthStore = rsoDontCare;
  d.ClearColor = {0, 0, 0, 1};
  return d;
}

bool KavoRHIMoveFits(const TKavoRHIRect& Rect, int32_t DY, int32_t Width, int32_t Height) {
  // The span covers the rows written and the rows read, which lie DY away. Y 10, Height 20 and DY
  // -5 give rows 5 to 30; DY 5 gives 10 to 35, which a target 32 high refuses.
  const int64_t top = std::min<int64_t>(Rect.Y, int64_t(Rect.Y) + DY);
  const int64_t bottom = std::max<int64_t>(int64_t(Rect.Y) + Rect.Height, int64_t(Rect.Y) + Rect.Height + DY);
  return Rect.Width > 0 && Rect.Height > 0 && Rect.X >= 0 && int64_t(Rect.X) + Rect.Width <= Width && top >= 0 &&
         bottom <= Height;
}

TKavoRHIRect KavoRHIClipScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                int32_t TargetWidth, int32_t TargetHeight) {
  // 64-bit so that far-away rectangles cannot overflow while they are cut.
  int64_t x = X, y = Y, w = Width, h = Height;
  // Cutting at the left edge shortens the width by the part cut off: X -10 with Width 30 becomes x
  // 0, w 20.
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  x = std::min<int64_t>(x, std::max(TargetWidth - 1, 0));
  y = std::min<int64_t>(y, std::max(TargetHeight - 1, 0));
  // The result is never smaller than one pixel, even for a rectangle wholly outside: X 150, Width
  // 30 in a target 100 wide gives x 99, w 1.
  w = std::max<int64_t>(std::min<int64_t>(w, TargetWidth - x), 1);
  h = std::max<int64_t>(std::min<int64_t>(h, TargetHeight - y), 1);
  return {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
}

TKavoRHIBuffer::TKavoRHIBuffer(TKavoRHIDevice* Device, const TKavoRHIBufferDesc& Desc)
    : TKavoRHIResource(Device), Kind(Desc.Kind), Usage(Desc.Usage), Size(std::max(Desc.Size, 1)) {}

// Layers and mip levels are raised to at least 1, while width and height are taken as given. The
// serial is drawn here so that a new texture already differs from earlier ones.
TKavoRHITexture::TKavoRHITexture(TKavoRHIDevice* Device, const TKavoRHITextureDesc& Desc)
    : TKavoRHIResource(Device), Kind(Desc.Kind), Format(Desc.Format), Width(Desc.Width),
      Height(Desc.Height), Layers(std::max(Desc.Layers, 1)), MipLevels(std::max(Desc.MipLevels, 1)) {
  ContentChanged();
}

void TKavoRHITexture::ContentChanged() {
  static std::atomic<uint64_t> serials{0};
  // One counter serves all textures and hands out numbers from 1, leaving 0 unused. Relaxed order
  // is enough, since only uniqueness matters and no other data is published through it.
  ContentSerial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TKavoRHICommandBuffer::SetTransform(const TBatchMatrix& Projection,
                                         const TBatchMatrix& ModelView) {
  float block[32];
  // The correction is the left factor, so it acts after the projection. ModelView is passed on
  // separately, as the second 64 bytes.
  const TBatchMatrix p = KavoRHIMatrixMultiply(Device->ClipSpaceCorrection, Projection);
  std::memcpy(block, p.data(), 64);
  std::memcpy(block + 16, ModelView.data(), 64);
  SetPushConstants(block, 128);
}

TKavoRHIDevice::TKavoRHIDevice() : ClipSpaceCorrection(KavoRHIMatrixIdentity) {
  // Exactly the two matrices of 64 bytes that SetTransform pushes.
  Capabilities.MaxPushConstantSize = 128;
  Capabilities.FramesInFlight = 1;
}
