#pragma once
// What the sprite, line and point batches share: a CPU array of vertices drawn with one indexed
// draw per run of vertices that share texture, sampler, blending and pipeline; a per-frame
// stream buffer four times the array's size; a static index buffer of the batch's pattern.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Internal/Render/KavoBatchMatrix.h"
#include "Internal/Render/KavoFrameRecord.h"
#include "RHI/KavoRHI.h"

struct TKavoSpriteBatchPoint {
  float X = 0, Y = 0;
};
struct TKavoSpriteBatchRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TKavoSpriteBatchColor {
  float R = 0, G = 0, B = 0, A = 0;
};

template <class TVertex, int PipelineCount>
class TKavoBatch {
public:
  // MaxVertices vertices in groups of GroupVertices, each drawn with GroupIndices indices.
  TKavoBatch(int32_t MaxVertices, int32_t GroupVertices, int32_t GroupIndices)
      : MaxVertices(MaxVertices),
        GroupVertices(GroupVertices),
        GroupIndices(GroupIndices),
        VertexBufferSize(MaxVertices * int32_t(sizeof(TVertex)) * 4),
        MaxIndices(MaxVertices * GroupIndices / GroupVertices),
        IndexBufferSize(MaxIndices * 2),
        Vertices(size_t(MaxVertices)),
        Indices(size_t(MaxIndices)) {}
  virtual ~TKavoBatch() = default;
  TKavoBatch(const TKavoBatch&) = delete;
  TKavoBatch& operator=(const TKavoBatch&) = delete;

  bool Setup() {
    if (SetUp) {
      VertexStream.reset();
      IndexBuffer.reset();
    }
    CurrentTexture = nullptr;
    ClearSampler();
    VertexCount = IndexCount = 0;
    if (!KavoRHI::RHI) return false;
    ++KavoFrameRecordEpoch;
    VertexStream = KavoRHI::RHI->CreateStreamBuffer(rbkVertex, VertexBufferSize);
    FillIndices();
    TKavoRHIBufferDesc d;
    d.Kind = rbkIndex;
    d.Usage = rbuStatic;
    d.Size = IndexBufferSize;
    d.InitialData = Indices.data();
    IndexBuffer = KavoRHI::RHI->CreateBuffer(d);
    BuildPipelines();
    SetUp = true;
    return true;
  }

  void Start(bool Is2DMode) {
    if (InUse) Stop();
    InUse = true;
    Is2D = Is2DMode;
    CurrentTexture = nullptr;
    ClearSampler();
    OnStart();
    VertexCount = IndexCount = 0;
    if (Is2D) Enable2D();
  }

  void Stop() {
    if (!InUse) return;
    InUse = false;
    Flush();
    if (Is2D) Disable2D();
  }

  void SetBlending(bool B) {
    if (B == Blending) return;
    Flush();
    Blending = B;
  }

  void Flush() {
    if (VertexCount < 1) return;
    TKavoRHICommandBuffer* cb = KavoRHI::RHICommandBuffer;
    TKavoRHIPipeline* pipeline = CurrentPipeline();
    if (KavoFrameRecorder != nullptr && pipeline && CurrentTexture && VertexStream) {
      // Composed into the frame's record; drawn, or not, once the frame is complete.
      TKavoFrameDraw d;
      d.Pipeline = pipeline;
      d.Stream = VertexStream.get();
      d.Indices = IndexBuffer.get();
      d.Texture = CurrentTexture;
      d.TextureSerial = CurrentTexture->ContentSerial;
      d.Sampler = FlushSampler();
      d.Projection = BatchProjectionMatrix;
      d.ModelView = BatchModelViewMatrix;
      d.VertexStride = int32_t(sizeof(TVertex));
      d.GroupVertices = GroupVertices;
      d.GroupIndices = GroupIndices;
      KavoFrameRecorder->Add(d, Vertices.data(), VertexCount / GroupVertices);
    } else if (cb && pipeline && CurrentTexture && VertexStream) {
      const int32_t bytes = VertexCount * int32_t(sizeof(TVertex));
      int32_t offset = 0;
      if (void* p = VertexStream->Allocate(bytes, offset)) {
        std::memcpy(p, Vertices.data(), size_t(bytes));
        VertexStream->Flush();
        cb->SetPipeline(pipeline);
        cb->SetVertexBuffer(VertexStream->GetBuffer(), offset);
        cb->SetIndexBuffer(IndexBuffer.get(), 0, rikUInt16);
        cb->SetTexture(0, CurrentTexture, FlushSampler());
        cb->SetTransform(BatchProjectionMatrix, BatchModelViewMatrix);
        cb->DrawIndexed(IndexCount, 0);
      }
    }
    // What could not be drawn is dropped.
    VertexCount = IndexCount = 0;
  }

  bool SetUp = false, InUse = false, Is2D = false, Blending = false;
  TKavoRHITexture* CurrentTexture = nullptr;
  std::unique_ptr<TKavoRHIStreamBuffer> VertexStream;
  std::unique_ptr<TKavoRHIBuffer> IndexBuffer;
  const int32_t MaxVertices, GroupVertices, GroupIndices, VertexBufferSize, MaxIndices, IndexBufferSize;
  int32_t VertexCount = 0, IndexCount = 0;
  std::vector<TVertex> Vertices;
  std::vector<uint16_t> Indices;

protected:
  virtual TKavoRHIPipeline* CurrentPipeline() = 0;
  virtual TKavoRHISampler* FlushSampler() = 0;
  virtual void ClearSampler() {}
  virtual void OnStart() {}
  virtual void FillIndices() = 0;
  virtual void BuildPipelines() = 0;

  // Room for Count more vertices; the caller fills them, then Queued.
  TVertex* Next() { return Vertices.data() + VertexCount; }
  void Queued(int32_t VertexAdd, int32_t IndexAdd) {
    VertexCount += VertexAdd;
    IndexCount += IndexAdd;
    if (VertexCount >= MaxVertices) Flush();
  }

  // Indices of the pattern Pattern (relative to a group's first vertex) for every group.
  void FillPattern(const uint16_t* Pattern, int32_t GroupVertices, int32_t GroupIndices) {
    size_t i = 0;
    for (int32_t v = 0; v + GroupVertices <= MaxVertices; v += GroupVertices)
      for (int32_t k = 0; k < GroupIndices; ++k) Indices[i++] = uint16_t(v + Pattern[k]);
  }

  // Pixel coordinates, y downwards, over the back buffer.
  void Enable2D() {
    TKavoRHIRenderTarget* bb = KavoRHI::RHI ? KavoRHI::RHI->AcquireBackBuffer() : nullptr;
    const float w = bb ? float(bb->Width) : 0.0f, h = bb ? float(bb->Height) : 0.0f;
    BatchMatrixModeProjection();
    BatchMatrixPush();
    BatchMatrixLoadIdentity();
    BatchMatrixOrtho(0, w, h, 0, -1, 1);
    BatchMatrixModeModelView();
    BatchMatrixPush();
    BatchMatrixLoadIdentity();
    BatchMatrixTranslate(0.375f, 0.375f, 0);
  }
  void Disable2D() {
    BatchMatrixModeProjection();
    BatchMatrixPop();
    BatchMatrixModeModelView();
    BatchMatrixPop();
  }

  std::array<std::unique_ptr<TKavoRHIPipeline>, PipelineCount> Pipelines;
};
