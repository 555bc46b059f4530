#pragma once
// The CPU render device: keeps the render interface's contract (two frames in flight, stream
// buffers of two halves with 4-byte alignment that report an overflow once, pipelines whose
// state is made per target format pair, a clip space of depth 0..1 through the correction
// matrix, y up in normalised coordinates and row 0 at the top of every target, render targets
// flagged as flipped) and rasterises the batches' indexed triangles into RGBA8 targets that can be
// read back. It stands in where no GPU can present, and draws every screen in the tests.
//
// The batch pipelines' shader stages are carried out here in C++: position = projection x
// model-view x (x, y, 0, 1); colour = vertex colour x the bound texture sampled at the texture
// coordinate (a 2D array texture in the layer of the third component, rounded).

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

#include "KavoUtils/KavoZeroedArray.h"
#include "RHI/KavoRHI.h"

class TKavoRHIDeviceSoft;

class TKavoRHIBufferSoft final : public TKavoRHIBuffer {
public:
  TKavoRHIBufferSoft(TKavoRHIDevice* Device, const TKavoRHIBufferDesc& Desc);
  void Update(int32_t Offset, int32_t Size, const void* Data) override;
  // Zeroed pages, mapped as the draws reach them: a stream buffer is sized for the largest frame.
  TKavoZeroedArray<uint8_t> Data;
};

class TKavoRHIStreamBufferSoft final : public TKavoRHIStreamBuffer {
public:
  TKavoRHIStreamBufferSoft(TKavoRHIDeviceSoft* Device, TKavoRHIBufferKind Kind, int32_t Capacity);
  ~TKavoRHIStreamBufferSoft() override;
  void* Allocate(int32_t Size, int32_t& Offset) override;
  void Flush() override {}
  void Reset() override;
  TKavoRHIBuffer* GetBuffer() override { return Buffers[CurrentBuffer].get(); }

  std::array<std::unique_ptr<TKavoRHIBufferSoft>, 2> Buffers;
  int32_t Capacity;
  int32_t Head = 0;
  int32_t CurrentBuffer = 0;
  bool OverflowReported = false;
};

// Every colour format is held as 32-bit words with the bytes red, green, blue, alpha in memory
// order (RGB8 too is held in four bytes); depth formats hold nothing.
class TKavoRHITextureSoft final : public TKavoRHITexture {
public:
  TKavoRHITextureSoft(TKavoRHIDevice* Device, const TKavoRHITextureDesc& Desc);
  void Upload(int32_t MipLevel, int32_t Layer, int32_t X, int32_t Y, int32_t Width, int32_t Height,
              int32_t RowPitch, const void* Data) override;
  void GenerateMipmaps(int32_t BaseLevel, int32_t LevelCount, int32_t BaseLayer,
                       int32_t LayerCount) override;

  struct TLevel {
    int32_t Width = 0, Height = 0;
    TKavoZeroedArray<uint32_t> Texels;  // zeroed, in pages mapped where the texture is written
  };
  TLevel& Level(int32_t Layer, int32_t Mip) { return Levels[size_t(Layer) * MipLevels + Mip]; }
  const TLevel& Level(int32_t Layer, int32_t Mip) const {
    return Levels[size_t(Layer) * MipLevels + Mip];
  }
  std::vector<TLevel> Levels;  // layer after layer, mip levels of each layer in order
};

class TKavoRHIPipelineSoft final : public TKavoRHIPipeline {
public:
  using TKavoRHIPipeline::TKavoRHIPipeline;
  // Target formats this pipeline has been made ready for (a variant per pair, as the Vulkan device makes them).
  std::vector<std::pair<TKavoRHIFormat, TKavoRHIFormat>> Variants;
};

class TKavoRHIRenderTargetSoft final : public TKavoRHIRenderTarget {
public:
  using TKavoRHIRenderTarget::TKavoRHIRenderTarget;
  TKavoRHIFormat ColorFormat = rfRGBA8, DepthFormat = rfUndefined;
};

class TKavoRHICommandBufferSoft final : public TKavoRHICommandBuffer {
public:
  explicit TKavoRHICommandBufferSoft(TKavoRHIDeviceSoft* Owner);
  void BeginRenderPass(const TKavoRHIRenderPassDesc& Desc) override;
  void EndRenderPass() override;
  void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void SetScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void SetScissorOff() override;
  void SetPipeline(TKavoRHIPipeline* Pipeline) override;
  void SetVertexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset) override;
  void SetIndexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset, TKavoRHIIndexKind Kind) override;
  void SetTexture(int32_t Slot, TKavoRHITexture* Texture, TKavoRHISampler* Sampler) override;
  void SetPushConstants(const void* Data, int32_t Size) override;
  void DrawIndexed(int32_t IndexCount, int32_t FirstIndex) override;
  void ClearRect(const TKavoRHIRect& Rect, const TKavoRHIColor& Color) override;
  void MoveRect(TKavoRHIRenderTarget* Target, const TKavoRHIRect& Rect, int32_t DY) override;
  bool CopyRect(TKavoRHIRenderTarget* Source, TKavoRHIRenderTarget* Destination, const TKavoRHIRect& Rect) override;

  bool InFrame = false;  // between BeginFrame and EndFrame
  TKavoRHIRenderTarget* CurrentTarget = nullptr;
  TKavoRHIPipelineSoft* CurrentPipeline = nullptr;
  TKavoRHIRect Viewport{0, 0, 0, 0};
  TKavoRHIRect Scissor{0, 0, 0, 0};
  TKavoRHIBufferSoft* VertexBuffer = nullptr;
  int32_t VertexOffset = 0;
  TKavoRHIBufferSoft* IndexBuffer = nullptr;
  int32_t IndexOffset = 0;
  TKavoRHIIndexKind IndexKind = rikUInt16;
  TKavoRHITextureSoft* Texture = nullptr;
  TKavoRHISampler* Sampler = nullptr;
  std::array<float, 32> PushConstants{};
  uint64_t DrawCalls = 0;  // indexed draws that reached the rasteriser
  // What the frame wrote of the back buffer: all of it, or these rectangles.
  bool BackBufferAllWritten = false;
  std::vector<TKavoRHIRect> BackBufferWritten;

private:
  void BackBufferWrites(const TKavoRHIRect& Rect);
};

class TKavoRHIDeviceSoft final : public TKavoRHIDevice {
public:
  TKavoRHIDeviceSoft();
  ~TKavoRHIDeviceSoft() override;

  bool Initialize(const TKavoRHINativeWindow& NativeWindow) override;
  void Shutdown() override;
  bool IsFormatSupported(TKavoRHIFormat Format, bool RenderTarget) override;
  std::unique_ptr<TKavoRHIBuffer> CreateBuffer(const TKavoRHIBufferDesc& Desc) override;
  std::unique_ptr<TKavoRHIStreamBuffer> CreateStreamBuffer(TKavoRHIBufferKind Kind,
                                                           int32_t Capacity) override;
  std::unique_ptr<TKavoRHITexture> CreateTexture(const TKavoRHITextureDesc& Desc) override;
  std::unique_ptr<TKavoRHISampler> CreateSampler(const TKavoRHISamplerDesc& Desc) override;
  std::unique_ptr<TKavoRHIPipeline> CreatePipeline(const TKavoRHIPipelineDesc& Desc) override;
  std::unique_ptr<TKavoRHIRenderTarget> CreateRenderTarget(
      const TKavoRHIRenderTargetDesc& Desc) override;
  TKavoRHIRenderTarget* AcquireBackBuffer() override { return BackBuffer.get(); }
  TKavoRHICommandBuffer* BeginFrame() override;
  void EndFrame() override;
  void Resize(int32_t Width, int32_t Height) override;
  void WaitIdle() override;
  bool ReadPixels(TKavoRHIRenderTarget* Target, std::vector<uint32_t>& Pixels, int32_t& Width,
                  int32_t& Height) override;

  void AddStreamBuffer(TKavoRHIStreamBufferSoft* Buffer);
  void RemoveStreamBuffer(TKavoRHIStreamBufferSoft* Buffer);

  // The largest drawable and texture edge this device makes.
  static constexpr int32_t MaxSize = 16384;

  TKavoRHINativeWindow NativeWindow;
  std::unique_ptr<TKavoRHIRenderTargetSoft> BackBuffer;
  std::unique_ptr<TKavoRHICommandBufferSoft> CommandBuffer;
  std::array<uint64_t, 2> InFlight{};  // the frame number submitted in each slot, 0 when free
  int32_t FrameIndex = 0;
  int32_t BackBufferAge() const override { return BackBufferKept ? 1 : 0; }
  bool BackBufferKept = false;  // this frame's drawable holds the last frame's picture
  uint64_t FramesEnded = 0;
  uint64_t FrameWaits = 0;  // BeginFrame calls that had to wait for the slot's earlier frame
  std::vector<TKavoRHIStreamBufferSoft*> StreamBuffers;
  int32_t DrawableWidth = 640, DrawableHeight = 400;
  bool Initialized = false;
  std::vector<uint32_t> Presented;  // the picture of the frame presented last
  int32_t PresentedWidth = 0, PresentedHeight = 0;
  // Shows each finished frame (the window shell's picture put); nothing when empty. Changed
  // names the rectangles outside which the picture is the one shown last, null when all of it
  // may differ.
  std::function<void(const uint32_t* Pixels, int32_t Width, int32_t Height, const std::vector<TKavoRHIRect>* Changed)>
      PresentHook;
};
