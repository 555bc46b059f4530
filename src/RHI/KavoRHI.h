#pragma once
// The render hardware interface: abstract device, resources and command recording through which
// the whole program draws. A back-end derives one class from each; nothing above this layer
// talks to a graphics API. A call on a missing object, or outside an open render pass, does
// nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RHI/KavoRHITypes.h"

class TKavoRHIDevice;
class TKavoRHIRenderTarget;

struct TKavoRHIRect {
  int32_t X, Y, Width, Height;
};

struct TKavoRHIRenderPassDesc {
  TKavoRHIRenderTarget* Target = nullptr;
  TKavoRHILoadOp ColorLoad = rloClear;
  TKavoRHIStoreOp ColorStore = rsoStore;
  TKavoRHILoadOp DepthLoad = rloClear;
  TKavoRHIStoreOp DepthStore = rsoDontCare;
  TKavoRHIColor ClearColor;
  float ClearDepth = 1.0f;
  int32_t ClearStencil = 0;
};

class TKavoRHIResource {
public:
  explicit TKavoRHIResource(TKavoRHIDevice* Device) : Device(Device) {}
  virtual ~TKavoRHIResource() = default;
  TKavoRHIResource(const TKavoRHIResource&) = delete;
  TKavoRHIResource& operator=(const TKavoRHIResource&) = delete;
  TKavoRHIDevice* Device;  // not owned
};

class TKavoRHIBuffer : public TKavoRHIResource {
public:
  TKavoRHIBuffer(TKavoRHIDevice* Device, const TKavoRHIBufferDesc& Desc);
  // Copies Size bytes at Offset; nothing when Data is null or the range leaves the buffer.
  virtual void Update(int32_t Offset, int32_t Size, const void* Data) = 0;
  TKavoRHIBufferKind Kind;
  TKavoRHIBufferUsage Usage;
  int32_t Size;  // at least 1
};

class TKavoRHIStreamBuffer : public TKavoRHIResource {
public:
  using TKavoRHIResource::TKavoRHIResource;
  // Room for Size bytes of the current frame at an aligned Offset inside GetBuffer; null (Offset
  // 0) for Size 0 or when the back-end has no room left.
  virtual void* Allocate(int32_t Size, int32_t& Offset) = 0;
  virtual void Flush() = 0;
  // Moves to the space of the next frame in flight and empties it.
  virtual void Reset() = 0;
  virtual TKavoRHIBuffer* GetBuffer() = 0;
};

class TKavoRHITexture : public TKavoRHIResource {
public:
  TKavoRHITexture(TKavoRHIDevice* Device, const TKavoRHITextureDesc& Desc);
  // RowPitch 0 means Width times the bytes per pixel as the device stores the format.
  virtual void Upload(int32_t MipLevel, int32_t Layer, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height, int32_t RowPitch, const void* Data) = 0;
  virtual void GenerateMipmaps(int32_t BaseLevel, int32_t LevelCount, int32_t BaseLayer,
                               int32_t LayerCount) = 0;
  // A number no other texture's content had: new with every texture and every change of its
  // texels (Upload, GenerateMipmaps), so that equal numbers mean equal texels even where a new
  // texture took the place of a freed one.
  uint64_t ContentSerial = 0;
  void ContentChanged();
  TKavoRHITextureKind Kind;
  TKavoRHIFormat Format;
  int32_t Width, Height, Layers, MipLevels;
};

class TKavoRHISampler : public TKavoRHIResource {
public:
  TKavoRHISampler(TKavoRHIDevice* Device, const TKavoRHISamplerDesc& Desc)
      : TKavoRHIResource(Device), Desc(Desc) {}
  TKavoRHISamplerDesc Desc;
};

class TKavoRHIPipeline : public TKavoRHIResource {
public:
  TKavoRHIPipeline(TKavoRHIDevice* Device, const TKavoRHIPipelineDesc& Desc)
      : TKavoRHIResource(Device), VertexLayout(Desc.VertexLayout),
        PushConstantSize(Desc.PushConstantSize), Blend(Desc.Blend) {}
  TKavoRHIVertexLayout VertexLayout;
  int32_t PushConstantSize;
  TKavoRHIBlend Blend;
};

class TKavoRHIRenderTarget : public TKavoRHIResource {
public:
  using TKavoRHIResource::TKavoRHIResource;
  int32_t Width = 0, Height = 0;
  std::unique_ptr<TKavoRHITexture> ColorTexture;  // for the back buffer: the current drawable's
  bool IsBackBuffer = false;
};

class TKavoRHICommandBuffer {
public:
  explicit TKavoRHICommandBuffer(TKavoRHIDevice* Device) : Device(Device) {}
  virtual ~TKavoRHICommandBuffer() = default;
  virtual void BeginRenderPass(const TKavoRHIRenderPassDesc& Desc) = 0;
  virtual void EndRenderPass() = 0;
  virtual void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  virtual void SetScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
  virtual void SetScissorOff() = 0;
  virtual void SetPipeline(TKavoRHIPipeline* Pipeline) = 0;
  virtual void SetVertexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset) = 0;
  virtual void SetIndexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset, TKavoRHIIndexKind Kind) = 0;
  virtual void SetTexture(int32_t Slot, TKavoRHITexture* Texture, TKavoRHISampler* Sampler) = 0;
  virtual void SetPushConstants(const void* Data, int32_t Size) = 0;
  // Pushes the device's clip-space correction times Projection, then ModelView (128 bytes).
  void SetTransform(const TBatchMatrix& Projection, const TBatchMatrix& ModelView);
  virtual void DrawIndexed(int32_t IndexCount, int32_t FirstIndex) = 0;
  // Sets the pixels of the rectangle (clipped to the target of the open pass) to Color, as a
  // clearing pass would, leaving the rest.
  virtual void ClearRect(const TKavoRHIRect& Rect, const TKavoRHIColor& Color) = 0;
  // Outside a render pass: the pixels of Rect of Target's colour become those DY rows below them
  // (above when DY is negative) as they were before the call. Nothing happens unless Rect and the
  // rows it takes from lie wholly inside the target.
  virtual void MoveRect(TKavoRHIRenderTarget* Target, const TKavoRHIRect& Rect, int32_t DY) = 0;
  // Outside a render pass: the pixels of Rect of Destination's colour become those of the same
  // rectangle of Source's, unchanged (a picture shown pixel for pixel needs no drawing). False,
  // with nothing done, where the device cannot copy between the two (another format, a device
  // without copies) or Rect does not lie wholly inside both.
  virtual bool CopyRect(TKavoRHIRenderTarget* Source, TKavoRHIRenderTarget* Destination, const TKavoRHIRect& Rect) {
    return false;
  }
  TKavoRHIDevice* Device;
};

class TKavoRHIDevice {
public:
  TKavoRHIDevice();
  virtual ~TKavoRHIDevice() = default;
  TKavoRHIDevice(const TKavoRHIDevice&) = delete;
  TKavoRHIDevice& operator=(const TKavoRHIDevice&) = delete;

  virtual bool Initialize(const TKavoRHINativeWindow& NativeWindow) = 0;
  virtual void Shutdown() = 0;
  virtual bool IsFormatSupported(TKavoRHIFormat Format, bool RenderTarget) = 0;
  virtual std::unique_ptr<TKavoRHIBuffer> CreateBuffer(const TKavoRHIBufferDesc& Desc) = 0;
  virtual std::unique_ptr<TKavoRHIStreamBuffer> CreateStreamBuffer(TKavoRHIBufferKind Kind,
                                                                   int32_t Capacity) = 0;
  virtual std::unique_ptr<TKavoRHITexture> CreateTexture(const TKavoRHITextureDesc& Desc) = 0;
  virtual std::unique_ptr<TKavoRHISampler> CreateSampler(const TKavoRHISamplerDesc& Desc) = 0;
  // Null when the pipeline cannot be built; the reason is in LastError.
  virtual std::unique_ptr<TKavoRHIPipeline> CreatePipeline(const TKavoRHIPipelineDesc& Desc) = 0;
  virtual std::unique_ptr<TKavoRHIRenderTarget> CreateRenderTarget(
      const TKavoRHIRenderTargetDesc& Desc) = 0;
  virtual TKavoRHIRenderTarget* AcquireBackBuffer() = 0;
  // The command buffer ready for recording, or null when no frame can be drawn now.
  virtual TKavoRHICommandBuffer* BeginFrame() = 0;
  virtual void EndFrame() = 0;
  // After BeginFrame: how many frames ago the back buffer handed out now was drawn, so that it
  // still holds that frame's picture (1: the last frame's); 0 when its content is not known.
  virtual int32_t BackBufferAge() const { return 0; }
  // Lets go of what the device holds of the screen for Milliseconds, for a plug-in editor that
  // draws beside it; the CPU and Vulkan devices hold nothing such an editor needs.
  virtual void ReleaseWindow(int32_t Milliseconds) {}
  // Non-positive sizes keep the previous size.
  virtual void Resize(int32_t Width, int32_t Height) = 0;
  virtual void WaitIdle() = 0;
  // Reads the colour pixels of a target (RGBA bytes in memory order, rows top to bottom) once
  // its frame has finished; the back buffer gives the frame presented last. False when the
  // back-end cannot read back or the target holds no picture.
  virtual bool ReadPixels(TKavoRHIRenderTarget* Target, std::vector<uint32_t>& Pixels,
                          int32_t& Width, int32_t& Height) {
    return false;
  }

  TKavoRHICapabilities Capabilities;
  TBatchMatrix ClipSpaceCorrection;
  uint64_t FrameCounter = 0;
  // Frames the device may still show an older picture after a frame was drawn: a program that
  // draws only on change draws its last picture that many times again before it stops.
  int32_t PicturesBehind = 0;
  std::string LastError;
  bool RenderTargetsFlipped = false;
};

bool IsArrayTexture(const TKavoRHITexture* Texture);
TKavoRHIRenderPassDesc KavoRHIClearPass(TKavoRHIRenderTarget* Target, const TKavoRHIColor& Color);
TKavoRHIRenderPassDesc KavoRHILoadPass(TKavoRHIRenderTarget* Target);

// Whether a move of Rect by DY rows (MoveRect) reads and writes only pixels of a Width x Height
// target.
bool KavoRHIMoveFits(const TKavoRHIRect& Rect, int32_t DY, int32_t Width, int32_t Height);
// Scissor rule every back-end shares: the rectangle clipped into a Width x Height target.
TKavoRHIRect KavoRHIClipScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                int32_t TargetWidth, int32_t TargetHeight);

namespace KavoRHI {
// The one render device (null until the screen set-up made one) and the command buffer of the
// frame being recorded (null outside a frame). Every drawing routine reads these two.
inline std::unique_ptr<TKavoRHIDevice> RHI;
inline TKavoRHICommandBuffer* RHICommandBuffer = nullptr;
}  // namespace KavoRHI
