#pragma once
// A frame's draw list as the batches flush it: every draw with its state (pipeline, buffers,
// texture and the texture's content serial, sampler, matrices) and a copy of its vertices. Two
// records of the same target are compared primitive by primitive (a quad, a line): where they
// agree the picture agrees, so a frame equal to the last needs no drawing at all, and one that
// differs needs drawing only inside the rectangles its differing primitives cover. Replaying a
// record issues the same commands the batches would have issued, once per rectangle with the
// scissor on it after clearing it, so that the picture there equals a full redraw.

#include <cstdint>
#include <vector>

#include "KavoBatchMatrix.h"
#include "RHI/KavoRHI.h"

struct TKavoFrameDraw {
  TKavoRHIPipeline* Pipeline = nullptr;
  TKavoRHIStreamBuffer* Stream = nullptr;
  TKavoRHIBuffer* Indices = nullptr;
  TKavoRHITexture* Texture = nullptr;
  uint64_t TextureSerial = 0;  // the texture's content when the draw was recorded
  TKavoRHISampler* Sampler = nullptr;
  TBatchMatrix Projection{}, ModelView{};
  int32_t VertexStride = 0, GroupVertices = 0, GroupIndices = 0;
  int32_t Groups = 0;      // primitives of the draw
  size_t FirstByte = 0;    // of its vertices in the record's bytes
  bool SameState(const TKavoFrameDraw& Other) const;
};

class TKavoFrameRecord {
public:
  void Clear();
  // One batch flush: Groups primitives of GroupVertices vertices (VertexStride bytes each, the
  // position's two floats first) drawn with GroupIndices indices each.
  void Add(const TKavoFrameDraw& State, const void* Vertices, int32_t Groups);
  // The same draws, states and vertices, and the same epoch of the batches' resources.
  bool SameAs(const TKavoFrameRecord& Other) const;
  // The rectangles of a Width x Height target (rows from the top, as the scissor takes them)
  // outside which the pictures of Old and of this record are equal; at most MaxRects, merged
  // where they touch. Empty when the records draw the same picture.
  std::vector<TKavoRHIRect> ChangedRects(const TKavoFrameRecord& Old, int32_t Width, int32_t Height) const;
  // Issues every draw into the render pass open on Command (the target the rectangles measure):
  // with no rectangles, once as recorded; else per rectangle, cleared to Clear under the
  // scissor first. The vertices go to each draw's stream buffer once.
  void Replay(TKavoRHICommandBuffer& Command, const std::vector<TKavoRHIRect>& Rects,
              const TKavoRHIColor& Clear) const;

  static constexpr size_t MaxRects = 8;
  std::vector<TKavoFrameDraw> Draws;
  std::vector<uint8_t> Bytes;
  uint64_t Epoch = 0;
  int64_t Primitives = 0;
};

// Where the batches' flushes go instead of the command buffer while a frame is composed; null
// when they draw directly.
inline TKavoFrameRecord* KavoFrameRecorder = nullptr;
// Moves on whenever the batches' device resources (pipelines, buffers) are made anew, so that a
// record of older resources never counts as equal to a new one.
inline uint64_t KavoFrameRecordEpoch = 1;
