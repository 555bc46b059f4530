#pragma once
// A frame's draw list as the batches flush it: every draw with its state (pipeline, buffers,
// texture and the texture's content serial, sampler, matrices) and a copy of its vertices. Two
// records of the same target are compared primitive by primitive (a quad, a line): where they
// agree the picture agrees, so a frame equal to the last needs no drawing at all, and one that
// differs needs drawing only inside the rectangles its differing primitives cover. Replaying a
// record issues the same commands the batches would have issued, once per rectangle with the
// scissor on it after clearing it, so that the picture there equals a full redraw. A block of
// rows that scrolled (its primitives those of the old picture moved by whole pixel rows) is moved
// on the target instead of drawn again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Internal/Render/KavoBatchMatrix.h"
#include "RHI/KavoRHI.h"

// A block of rows the new picture shows where the old picture had it DY rows lower (higher when
// negative): the target moves its pixels instead of drawing them again.
struct TKavoFrameMove {
  TKavoRHIRect Rect;  // in the new picture
  int32_t DY = 0;
};

// Pixels of a target a primitive may touch (rows from the top).
struct TKavoFrameBox {
  int64_t X0, Y0, X1, Y1;  // X1, Y1 exclusive
  int64_t Area() const { return (X1 - X0) * (Y1 - Y0); }
  bool Touches(const TKavoFrameBox& B) const { return X0 <= B.X1 && B.X0 <= X1 && Y0 <= B.Y1 && B.Y0 <= Y1; }
  bool Overlaps(const TKavoFrameBox& B) const { return X0 < B.X1 && B.X0 < X1 && Y0 < B.Y1 && B.Y0 < Y1; }
  TKavoFrameBox Union(const TKavoFrameBox& B) const {
    return {std::min(X0, B.X0), std::min(Y0, B.Y0), std::max(X1, B.X1), std::max(Y1, B.Y1)};
  }
};

// Places (ascending) chained by a 64-bit key: the first place of each key through an
// open-addressed table, and for each place the next one with the same key. Made in one pass (no
// sort): the frames are compared 25 times a second, and an index of thousands of primitives is
// made whenever a look ahead finds no pair.
class TKavoFramePlaceChains {
public:
  static constexpr uint32_t None = UINT32_MAX;
  // Count places, each with Key(place).
  template <typename TKey>
  void Build(size_t Count, const TKey& Key) {
    size_t capacity = 16;
    while (capacity < Count * 2) capacity *= 2;
    Slots.assign(capacity, {0, None});
    Next.assign(Count, None);
    // From the last place to the first, so that every chain runs in ascending order.
    for (size_t k = Count; k-- > 0;) {
      TSlot& slot = Find(Key(k));
      Next[k] = slot.First;
      slot.First = uint32_t(k);
    }
  }
  // The first place of the key, None when no place has it.
  uint32_t First(uint64_t Key) const;
  // The next place with the key of Place, None after the last.
  uint32_t After(uint32_t Place) const { return Next[Place]; }
  bool Built() const { return !Slots.empty(); }
  void Clear() {
    Slots.clear();
    Next.clear();
  }

private:
  struct TSlot {
    uint64_t Key;
    uint32_t First;
  };
  // The slot of the key, or the empty slot where it goes (then holding the key).
  TSlot& Find(uint64_t Key);
  std::vector<TSlot> Slots;
  std::vector<uint32_t> Next;
};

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
  TKavoFrameRecord() = default;
  // A copy makes its own list of primitives (the list points into a record's own draws and
  // bytes); a move keeps it, with the storage it points into.
  TKavoFrameRecord(const TKavoFrameRecord& Other) { *this = Other; }
  TKavoFrameRecord& operator=(const TKavoFrameRecord& Other);
  TKavoFrameRecord(TKavoFrameRecord&&) = default;
  TKavoFrameRecord& operator=(TKavoFrameRecord&&) = default;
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
  // Of Rects (as ChangedRects gives them), the bands whose new picture is the old picture of the
  // same rectangle moved by one distance of whole pixel rows: every primitive reaching into such a
  // band equals, in order, one of Old reaching into the band's source, shifted by the distance.
  // The bands leave Rects, which keeps what is still to be drawn; the moves come in the order
  // they are to be made (each reads pixels no earlier move has written).
  std::vector<TKavoFrameMove> MovedRects(const TKavoFrameRecord& Old, std::vector<TKavoRHIRect>& Rects, int32_t Width,
                                         int32_t Height) const;
  // Makes the moves on Target, outside a render pass.
  static void Move(TKavoRHICommandBuffer& Command, TKavoRHIRenderTarget& Target,
                   const std::vector<TKavoFrameMove>& Moves);
  // Issues every draw into the render pass open on Command (the target the rectangles measure):
  // with no rectangles, once as recorded; else per rectangle, cleared to Clear under the
  // scissor first, of each draw only the primitives that reach into the rectangle of the Width
  // x Height target (all of them when the size is not given). The vertices go to each draw's
  // stream buffer once.
  void Replay(TKavoRHICommandBuffer& Command, const std::vector<TKavoRHIRect>& Rects, const TKavoRHIColor& Clear,
              int32_t Width = 0, int32_t Height = 0) const;

  static constexpr size_t MaxRects = 8;
  std::vector<TKavoFrameDraw> Draws;
  std::vector<uint8_t> Bytes;
  uint64_t Epoch = 0;
  int64_t Primitives = 0;
  // Each primitive in draw order: its draw, its vertices and a hash of both, made by the first
  // comparison that needs it (the record shown last was listed when it was the new one).
  struct TPrimitive {
    const TKavoFrameDraw* Draw;
    const uint8_t* Vertices;
    uint64_t Hash;
  };
  mutable std::vector<TPrimitive> PrimitiveList;
  const std::vector<TPrimitive>& PrimitivesInOrder() const;
  // The pixel box of each primitive in a target of BoxesWidth x BoxesHeight, made when needed.
  mutable std::vector<TKavoFrameBox> PrimitiveBoxes;
  mutable int32_t BoxesWidth = 0, BoxesHeight = 0;
  const std::vector<TKavoFrameBox>& Boxes(int32_t Width, int32_t Height) const;
  // The primitives' places chained by hash, made by the first comparison whose look ahead finds
  // no pair, and kept with the record: a record compared as the new picture and then as the old
  // one is indexed once.
  mutable TKavoFramePlaceChains HashChains;
  const TKavoFramePlaceChains& PlacesByHash() const;
};

// Where the batches' flushes go instead of the command buffer while a frame is composed; null
// when they draw directly.
inline TKavoFrameRecord* KavoFrameRecorder = nullptr;
// Moves on whenever the batches' device resources (pipelines, buffers) are made anew, so that a
// record of older resources never counts as equal to a new one.
inline uint64_t KavoFrameRecordEpoch = 1;
