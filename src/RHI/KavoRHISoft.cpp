/*
 * Draws on the CPU: textures, buffers and render targets are plain memory, and recorded commands
 * take effect at once. A frame runs from BeginFrame, which readies the back buffer and swaps the
 * stream buffers, through render passes whose state DrawIndexed gathers into one TSoftDraw for
 * SoftRasterise, to EndFrame, which copies the result into Presented and calls PresentHook.
 * Clears, draws and copies note which back buffer rectangles they touched, so that EndFrame can
 * copy only those. Pass commands do nothing unless BeginRenderPass has accepted a target, while
 * MoveRect and CopyRect work only between passes of an open frame.
 */
#include "RHI/KavoRHISoft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/KavoConsole.h"
#include "RHI/KavoRHISoftRaster.h"

// ---------------------------------------------------------------- resources

TKavoRHIBufferSoft::TKavoRHIBufferSoft(TKavoRHIDevice* Device, const TKavoRHIBufferDesc& Desc)
    : TKavoRHIBuffer(Device, Desc), Data(size_t(Size)) {
  // InitialData must hold at least Size bytes; without it the buffer keeps the zeroes it was
  // allocated with.
  if (Desc.InitialData) std::memcpy(Data.data(), Desc.InitialData, size_t(Size));
}

void TKavoRHIBufferSoft::Update(int32_t Offset, int32_t Count, const void* Source) {
  // A range that does not fit is refused whole rather than cut. The sum is taken in 64 bits so
  // that a large Offset plus Count cannot wrap round and pass the test.
  if (!Source || Offset < 0 || Count < 0 || int64_t(Offset) + Count > Size) return;
  std::memcpy(Data.data() + Offset, Source, size_t(Count));
}

TKavoRHIStreamBufferSoft::TKavoRHIStreamBufferSoft(TKavoRHIDeviceSoft* Device,
                                                   TKavoRHIBufferKind Kind, int32_t Capacity)
    : TKavoRHIStreamBuffer(Device), Capacity(std::max(Capacity, 1)) {
  TKavoRHIBufferDesc desc;
  desc.Kind = Kind;
  desc.Usage = rbuStream;
  // The member and not the parameter of the same name: the member has been raised to at least 1.
  desc.Size = this->Capacity;
  for (auto& b : Buffers) b = std::make_unique<TKavoRHIBufferSoft>(Device, desc);
  // The device keeps a bare pointer to this object, so that BeginFrame can reset it; the
  // destructor takes it out again.
  Device->AddStreamBuffer(this);
}

TKavoRHIStreamBufferSoft::~TKavoRHIStreamBufferSoft() {
  if (Device) static_cast<TKavoRHIDeviceSoft*>(Device)->RemoveStreamBuffer(this);
}

// Hands out room from the current half, front to back, and returns null when the size is not
// positive or the half is full. The pointer is for writing, and Offset is where the same bytes lie
// in GetBuffer().
void* TKavoRHIStreamBufferSoft::Allocate(int32_t Size, int32_t& Offset) {
  Offset = 0;
  if (Size <= 0) return nullptr;
  // Rounds the start up to a multiple of 4: with Head at 5 the block starts at 8, and after 10
  // bytes Head is 18, so the next one starts at 20.
  const int64_t start = (int64_t(Head) + 3) & ~int64_t(3);
  if (start + Size > Capacity) {
    // Kept as the fixed per-frame room of the back-end this device stands in for: the draws that
    // do not fit are dropped and the frame goes on.
    if (!OverflowReported) {
      OverflowReported = true;
      KavoConsoleWriteln("CPU renderer: one picture wants more corner room than there is, and is cut short");
    }
    return nullptr;
  }
  Offset = int32_t(start);
  // Head moves only on success, so a smaller request may still fit after a larger one was refused.
  Head = int32_t(start + Size);
  return Buffers[CurrentBuffer]->Data.data() + start;
}

// Switches to the other half and starts it from the front. What was written before the switch
// stays intact until the second reset from here, but GetBuffer no longer returns it.
void TKavoRHIStreamBufferSoft::Reset() {
  CurrentBuffer = (CurrentBuffer + 1) % 2;
  Head = 0;
}

TKavoRHITextureSoft::TKavoRHITextureSoft(TKavoRHIDevice* Device, const TKavoRHITextureDesc& Desc)
    : TKavoRHITexture(Device, Desc) {
  // The base class has taken the sizes from the description; they are brought into range before
  // any memory is sized from them.
  Width = std::clamp(Width, 0, TKavoRHIDeviceSoft::MaxSize);
  Height = std::clamp(Height, 0, TKavoRHIDeviceSoft::MaxSize);
  Layers = std::min(Layers, 2048);
  // A chain never goes below one texel.
  int32_t chain = 1;
  // Counts the levels down to 1x1, halving each edge but never below 1: 8x3 goes to 4x1, 2x1 and
  // 1x1, which makes 4 levels.
  for (int32_t w = Width, h = Height; (w > 1 || h > 1) && chain < 32; ++chain) {
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  MipLevels = std::min(MipLevels, chain);
  // Depth and undefined formats leave Levels empty. Other methods test for that before calling
  // Level(), which does not check its indices.
  if (KavoRHIFormatIsDepth(Format) || Format == rfUndefined) return;
  // One entry per layer and mip level, in the order that Level() computes its index by.
  Levels.resize(size_t(Layers) * MipLevels);
  for (int32_t layer = 0; layer < Layers; ++layer) {
    int32_t w = Width, h = Height;
    for (int32_t mip = 0; mip < MipLevels; ++mip) {
      TLevel& l = Level(layer, mip);
      l.Width = w;
      l.Height = h;
      l.Texels = TKavoZeroedArray<uint32_t>(size_t(w) * h);
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
  }
}

namespace {

uint8_t UnitToByte(float v) {
  // Written as a negated test so that NaN also ends up as 0 and never reaches the rounding.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(std::lround(v * 255.0f));
}

// Widens a 16-bit float. Exponent 0 gives the subnormals, and exponent 31 (infinity and NaN)
// becomes the largest finite half, 65504. For 0x3C00 the exponent is 15 and the mantissa 0, so
// 1024 x 2^-10 = 1.
float HalfToFloat(uint16_t h) {
  const int32_t e = (h >> 10) & 31, m = h & 1023;
  float v = e == 0 ? std::ldexp(float(m), -24) : e == 31 ? 65504.0f : std::ldexp(float(m | 1024), e - 25);
  return (h & 0x8000) ? -v : v;
}

// Turns one uploaded pixel into the packed word that textures hold. Float channels are clamped to
// 0..1, so brighter values are lost. The bytes are read through memcpy because a source row need
// not be aligned for wider types.
uint32_t DecodePixel(TKavoRHIFormat Format, const uint8_t* p) {
  switch (Format) {
    case rfR8: return SoftPack(p[0], 0, 0, 255);
    case rfBGRA8: return SoftPack(p[2], p[1], p[0], p[3]);
    case rfRGBA16F: {
      uint16_t h[4];
      std::memcpy(h, p, 8);
      return SoftPack(UnitToByte(HalfToFloat(h[0])), UnitToByte(HalfToFloat(h[1])),
                      UnitToByte(HalfToFloat(h[2])), UnitToByte(HalfToFloat(h[3])));
    }
    case rfRGBA32F: {
      float f[4];
      std::memcpy(f, p, 16);
      return SoftPack(UnitToByte(f[0]), UnitToByte(f[1]), UnitToByte(f[2]), UnitToByte(f[3]));
    }
    case rfRGB10A2: {
      uint32_t w;
      std::memcpy(&w, p, 4);
      // Ten-bit channels lose their two low bits, 1023 becoming 255; the two-bit alpha is spread
      // by 85 to 0, 85, 170 or 255.
      return SoftPack(uint8_t((w & 1023) >> 2), uint8_t(((w >> 10) & 1023) >> 2),
                      uint8_t(((w >> 20) & 1023) >> 2), uint8_t((w >> 30) * 85));
    }
    default: {
      uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    }
  }
}

}  // namespace

void TKavoRHITextureSoft::Upload(int32_t MipLevel, int32_t Layer, int32_t X, int32_t Y,
                                 int32_t W, int32_t H, int32_t RowPitch, const void* Data) {
  // Called ahead of the checks, so an upload that is then refused counts as a change as well.
  ContentChanged();
  if (!Data || W < 1 || H < 1 || Levels.empty()) return;
  if (MipLevel < 0 || MipLevel >= MipLevels || Layer < 0 || Layer >= Layers) return;
  TLevel& l = Level(Layer, MipLevel);
  const int32_t bpp = KavoRHIUploadBytesPerPixel(Format);
  // A RowPitch of 0 or less means that the rows are packed tightly.
  const int64_t pitch = RowPitch > 0 ? RowPitch : int64_t(bpp) * W;
  const auto* src = static_cast<const uint8_t*>(Data);
  // The part of the rectangle that lies inside the level; the rest is not there to write to.
  const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
  // The far edges are added in 64 bits so that a large X + W cannot overflow before it is cut to
  // the level.
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(X) + W, l.Width));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(Y) + H, l.Height));
  for (int32_t y = y0; y < y1; ++y) {
    // Source rows are counted from the unclipped Y, and pixels from the unclipped X. With Y = -2
    // the first row written, 0, therefore takes the third source row.
    const uint8_t* row = src + (y - Y) * pitch;
    uint32_t* dst = l.Texels.data() + size_t(y) * l.Width;
    // These formats arrive as four bytes a pixel in the order the texture stores, so a row is
    // copied in one go.
    if (Format == rfRGBA8 || Format == rfRGB8) {
      if (x1 > x0) std::memcpy(dst + x0, row + int64_t(x0 - X) * 4, size_t(x1 - x0) * 4);
    } else {
      for (int32_t x = x0; x < x1; ++x) dst[x] = DecodePixel(Format, row + int64_t(x - X) * bpp);
    }
  }
}

// Rebuilds the whole chain whatever range is asked for. Each level averages 2x2 texels of the
// level just above it, so the mip loop must run upwards: level 2 reads the level 1 made a step
// earlier.
void TKavoRHITextureSoft::GenerateMipmaps(int32_t, int32_t, int32_t, int32_t) {
  ContentChanged();
  // As a GPU blit does, every level below 0 of every layer is made from level 0.
  for (int32_t layer = 0; layer < Layers && !Levels.empty(); ++layer) {
    for (int32_t mip = 1; mip < MipLevels; ++mip) {
      const TLevel& s = Level(layer, mip - 1);
      TLevel& d = Level(layer, mip);
      for (int32_t y = 0; y < d.Height; ++y) {
        // The clamp matters once an edge is down to one texel: both rows are then row 0, and that
        // texel simply counts twice.
        const int32_t sy0 = std::min(2 * y, s.Height - 1), sy1 = std::min(2 * y + 1, s.Height - 1);
        for (int32_t x = 0; x < d.Width; ++x) {
          const int32_t sx0 = std::min(2 * x, s.Width - 1), sx1 = std::min(2 * x + 1, s.Width - 1);
          const uint32_t t[4] = {s.Texels[size_t(sy0) * s.Width + sx0], s.Texels[size_t(sy0) * s.Width + sx1],
                                 s.Texels[size_t(sy1) * s.Width + sx0], s.Texels[size_t(sy1) * s.Width + sx1]};
          uint32_t out = 0;
          for (int c = 0; c < 4; ++c) {
            // Starting at 2 rounds the division by 4 to nearest: 0, 0, 1, 1 gives (2 + 2) / 4 = 1.
            // Four times 255 gives 1022 / 4 = 255, so no channel spills into the next.
            uint32_t sum = 2;
            for (uint32_t v : t) sum += (v >> (8 * c)) & 255;
            out |= (sum / 4) << (8 * c);
          }
          d.Texels[size_t(y) * d.Width + x] = out;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- command buffer

TKavoRHICommandBufferSoft::TKavoRHICommandBufferSoft(TKavoRHIDeviceSoft* Owner)
    : TKavoRHICommandBuffer(Owner) {}

void TKavoRHICommandBufferSoft::BeginRenderPass(const TKavoRHIRenderPassDesc& Desc) {
  // Closes a pass left open. If the checks below refuse the new one, no target is set and the
  // commands that follow are ignored instead of landing in the old target.
  EndRenderPass();
  if (!InFrame || !Desc.Target || !Desc.Target->ColorTexture) return;
  auto* color = static_cast<TKavoRHITextureSoft*>(Desc.Target->ColorTexture.get());
  if (color->Levels.empty()) return;
  CurrentTarget = Desc.Target;
  CurrentPipeline = nullptr;
  // A pass starts with nothing bound but the index buffer, as a new render encoder does.
  VertexBuffer = nullptr;
  VertexOffset = 0;
  Texture = nullptr;
  Sampler = nullptr;
  PushConstants.fill(0);
  if (Desc.ColorLoad != rloLoad) {
    // "Don't care" leaves whatever is there; clearing it is as good as anything.
    const TKavoRHIColor& c = Desc.ClearColor;
    const uint32_t v = Desc.ColorLoad == rloClear
                           ? SoftPack(UnitToByte(c.R), UnitToByte(c.G), UnitToByte(c.B), UnitToByte(c.A))
                           : 0;
    auto& texels = color->Level(0, 0).Texels;
    std::fill(texels.begin(), texels.end(), v);
    // A full clear covers the whole picture, so no rectangles need to be noted for the rest of the
    // frame.
    if (CurrentTarget->IsBackBuffer) BackBufferAllWritten = true;
  }
  // Must come after CurrentTarget is set, since both setters return early without a target.
  SetViewport(0, 0, CurrentTarget->Width, CurrentTarget->Height);
  SetScissorOff();
}

// Notes a rectangle for EndFrame unless an earlier one contains it. After 0,0 100x100 a 10,10
// 20x20 is dropped; in the opposite order both stay, which only copies some pixels twice.
void TKavoRHICommandBufferSoft::BackBufferWrites(const TKavoRHIRect& Rect) {
  if (BackBufferAllWritten || Rect.Width < 1 || Rect.Height < 1) return;
  for (const TKavoRHIRect& r : BackBufferWritten)
    if (Rect.X >= r.X && Rect.Y >= r.Y && Rect.X + Rect.Width <= r.X + r.Width && Rect.Y + Rect.Height <= r.Y + r.Height)
      return;
  BackBufferWritten.push_back(Rect);
}

void TKavoRHICommandBufferSoft::EndRenderPass() {
  CurrentTarget = nullptr;
  CurrentPipeline = nullptr;
}

void TKavoRHICommandBufferSoft::SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (!CurrentTarget) return;
  // Kept unclipped, because the rasteriser scales positions by the full viewport; DrawIndexed does
  // the clipping to the target.
  Viewport = {X, Y, Width, Height};
}

void TKavoRHICommandBufferSoft::SetScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (!CurrentTarget) return;
  Scissor = KavoRHIClipScissor(X, Y, Width, Height, CurrentTarget->Width, CurrentTarget->Height);
}

void TKavoRHICommandBufferSoft::SetScissorOff() {
  if (!CurrentTarget) return;
  SetScissor(0, 0, CurrentTarget->Width, CurrentTarget->Height);
}

// Overwrites the pixels without blending. Only the edges of the target limit it; the viewport and
// scissor play no part.
void TKavoRHICommandBufferSoft::ClearRect(const TKavoRHIRect& Rect, const TKavoRHIColor& Color) {
  if (!CurrentTarget || Rect.Width < 1 || Rect.Height < 1) return;
  auto* color = static_cast<TKavoRHITextureSoft*>(CurrentTarget->ColorTexture.get());
  auto& level = color->Level(0, 0);
  const TKavoRHIRect r = KavoRHIClipScissor(Rect.X, Rect.Y, Rect.Width, Rect.Height, level.Width, level.Height);
  const uint32_t v = SoftPack(UnitToByte(Color.R), UnitToByte(Color.G), UnitToByte(Color.B), UnitToByte(Color.A));
  for (int32_t y = r.Y; y < r.Y + r.Height; ++y) {
    uint32_t* row = level.Texels.data() + size_t(y) * size_t(level.Width);
    std::fill(row + r.X, row + r.X + r.Width, v);
  }
  if (CurrentTarget->IsBackBuffer) BackBufferWrites(r);
}

// DY is the distance from each row to the row it is copied from: with DY = 3, row 10 receives row
// 13, so the picture moves up.
void TKavoRHICommandBufferSoft::MoveRect(TKavoRHIRenderTarget* Target, const TKavoRHIRect& Rect, int32_t DY) {
  if (!InFrame || CurrentTarget || !Target || !Target->ColorTexture || DY == 0) return;
  auto& level = static_cast<TKavoRHITextureSoft*>(Target->ColorTexture.get())->Level(0, 0);
  if (!KavoRHIMoveFits(Rect, DY, level.Width, level.Height)) return;
  // Rows taken from below are copied from the top down, rows taken from above from the bottom up,
  // so that each row is read before it is written.
  const size_t pitch = size_t(level.Width);
  for (int32_t i = 0; i < Rect.Height; ++i) {
    const int32_t y = DY > 0 ? Rect.Y + i : Rect.Y + Rect.Height - 1 - i;
    uint32_t* row = level.Texels.data() + size_t(y) * pitch + size_t(Rect.X);
    // DY is not 0 here, so the two rows differ and memcpy never sees overlapping ranges.
    std::memcpy(row, row + std::ptrdiff_t(DY) * std::ptrdiff_t(pitch), size_t(Rect.Width) * sizeof(uint32_t));
  }
}

// Copies the rectangle to the same position in another target. It returns false with nothing
// copied when the rectangle leaves either picture; an empty rectangle inside both counts as
// success.
bool TKavoRHICommandBufferSoft::CopyRect(TKavoRHIRenderTarget* Source, TKavoRHIRenderTarget* Destination,
                                         const TKavoRHIRect& Rect) {
  if (!InFrame || CurrentTarget || !Source || !Destination || Source == Destination || !Source->ColorTexture ||
      !Destination->ColorTexture)
    return false;
  // Every colour target of this device holds its pixels packed alike.
  const auto& from = static_cast<TKavoRHITextureSoft*>(Source->ColorTexture.get())->Level(0, 0);
  auto& to = static_cast<TKavoRHITextureSoft*>(Destination->ColorTexture.get())->Level(0, 0);
  const auto inside = [&](int32_t Width, int32_t Height) {
    return Rect.X >= 0 && Rect.Y >= 0 && Rect.Width >= 0 && Rect.Height >= 0 && Rect.X + Rect.Width <= Width &&
           Rect.Y + Rect.Height <= Height;
  };
  if (!inside(from.Width, from.Height) || !inside(to.Width, to.Height)) return false;
  for (int32_t y = Rect.Y; y < Rect.Y + Rect.Height; ++y)
    std::memcpy(to.Texels.data() + size_t(y) * size_t(to.Width) + size_t(Rect.X),
                from.Texels.data() + size_t(y) * size_t(from.Width) + size_t(Rect.X), size_t(Rect.Width) * sizeof(uint32_t));
  if (Destination->IsBackBuffer) BackBufferWrites(Rect);
  return true;
}

void TKavoRHICommandBufferSoft::SetPipeline(TKavoRHIPipeline* Pipeline) {
  if (!CurrentTarget || !Pipeline) return;
  auto* p = static_cast<TKavoRHIPipelineSoft*>(Pipeline);
  // The cast holds only for targets created by this device.
  const auto* target = static_cast<TKavoRHIRenderTargetSoft*>(CurrentTarget);
  const std::pair<TKavoRHIFormat, TKavoRHIFormat> formats{target->ColorFormat, target->DepthFormat};
  // Each format pair is listed once, however often the pipeline is set. Drawing does not depend on
  // the list.
  if (std::find(p->Variants.begin(), p->Variants.end(), formats) == p->Variants.end())
    p->Variants.push_back(formats);
  CurrentPipeline = p;
}

void TKavoRHICommandBufferSoft::SetVertexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset) {
  if (!CurrentTarget) return;
  VertexBuffer = static_cast<TKavoRHIBufferSoft*>(Buffer);
  VertexOffset = Offset;
}

void TKavoRHICommandBufferSoft::SetIndexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset,
                                               TKavoRHIIndexKind Kind) {
  // Works without an open pass, and BeginRenderPass leaves it alone, so the index buffer can be
  // bound once for several passes.
  IndexBuffer = static_cast<TKavoRHIBufferSoft*>(Buffer);
  IndexOffset = Offset;
  IndexKind = Kind;
}

void TKavoRHICommandBufferSoft::SetTexture(int32_t Slot, TKavoRHITexture* Tex,
                                           TKavoRHISampler* Samp) {
  if (!CurrentTarget || Slot != 0) return;
  Texture = static_cast<TKavoRHITextureSoft*>(Tex);
  // A null sampler keeps the one bound before; a null texture, by contrast, unbinds the texture.
  if (Samp) Sampler = Samp;
}

void TKavoRHICommandBufferSoft::SetPushConstants(const void* Data, int32_t Size) {
  if (!CurrentTarget || !Data || Size <= 0) return;
  // The store is 32 floats, 128 bytes, and longer data is cut. Shorter data replaces only the
  // front and leaves the rest as it was.
  std::memcpy(PushConstants.data(), Data, size_t(std::min<int32_t>(Size, 128)));
}

// Gathers the bound state into one TSoftDraw and rasterises it before returning, so the raw
// pointers in it need to live only for this call.
void TKavoRHICommandBufferSoft::DrawIndexed(int32_t IndexCount, int32_t FirstIndex) {
  if (!CurrentTarget || !CurrentPipeline || !IndexBuffer || !VertexBuffer || IndexCount < 1 ||
      FirstIndex < 0)
    return;
  auto* color = static_cast<TKavoRHITextureSoft*>(CurrentTarget->ColorTexture.get());
  TSoftDraw draw;
  draw.Target = &color->Level(0, 0);
  draw.Pipeline = CurrentPipeline;
  draw.Vertices = VertexBuffer->Data.data();
  draw.VertexBytes = int64_t(VertexBuffer->Data.size());
  draw.VertexOffset = VertexOffset;
  draw.Texture = Texture;
  // With no sampler bound in this pass, the default description applies.
  draw.Sampler = Sampler ? Sampler->Desc : TKavoRHISamplerDesc{};
  // The first 16 floats are the projection and the next 16 the model-view matrix, so callers must
  // push them in that order.
  draw.Projection = PushConstants.data();
  draw.ModelView = PushConstants.data() + 16;
  // The clip rectangle: viewport within scissor within target.
  const int32_t vx0 = std::max(Viewport.X, 0), vy0 = std::max(Viewport.Y, 0);
  const int64_t vx1 = std::min<int64_t>(int64_t(Viewport.X) + Viewport.Width, CurrentTarget->Width);
  const int64_t vy1 = std::min<int64_t>(int64_t(Viewport.Y) + Viewport.Height, CurrentTarget->Height);
  draw.ClipX0 = std::max(vx0, Scissor.X);
  draw.ClipY0 = std::max(vy0, Scissor.Y);
  // The far edges are exclusive, so a clip width is simply X1 - X0, and equal edges mean that
  // nothing can be drawn.
  draw.ClipX1 = int32_t(std::min<int64_t>(vx1, int64_t(Scissor.X) + Scissor.Width));
  draw.ClipY1 = int32_t(std::min<int64_t>(vy1, int64_t(Scissor.Y) + Scissor.Height));
  draw.Viewport = Viewport;
  if (draw.ClipX0 >= draw.ClipX1 || draw.ClipY0 >= draw.ClipY1) return;
  // Notes the whole clip rectangle, not the triangles' true extent. That may be too much but never
  // too little, and extra pixels are merely copied again.
  if (CurrentTarget->IsBackBuffer)
    BackBufferWrites({draw.ClipX0, draw.ClipY0, draw.ClipX1 - draw.ClipX0, draw.ClipY1 - draw.ClipY0});

  const int32_t indexSize = IndexKind == rikUInt32 ? 4 : 2;
  const int64_t start = int64_t(IndexOffset) + int64_t(FirstIndex) * indexSize;
  // Whole indices left in the buffer. With 100 bytes of 16-bit indices, IndexOffset 20 and
  // FirstIndex 10, start is 40 and 30 indices remain, so a request for 36 draws ten triangles.
  const int64_t available = (int64_t(IndexBuffer->Data.size()) - start) / indexSize;
  if (start < 0 || available <= 0) return;
  const int64_t count = std::min<int64_t>(IndexCount, available);
  draw.Indices = IndexBuffer->Data.data() + start;
  draw.IndexSize = indexSize;
  // Drops one or two trailing indices that do not make a full triangle.
  draw.IndexCount = count - count % 3;
  ++DrawCalls;
  SoftRasterise(draw);
}

// ---------------------------------------------------------------- device

TKavoRHIDeviceSoft::TKavoRHIDeviceSoft() {
  // The clip-space correction: depth -1..1 of the batch matrices onto 0..1; y stays up.
  ClipSpaceCorrection = KavoRHIMatrixIdentity;
  // With the translation in element 14, z becomes 0.5 z + 0.5 w: at w = 1, -1 goes to 0 and 1
  // stays 1.
  ClipSpaceCorrection[10] = 0.5f;
  ClipSpaceCorrection[14] = 0.5f;
  RenderTargetsFlipped = true;
}

TKavoRHIDeviceSoft::~TKavoRHIDeviceSoft() {
  Shutdown();
  // A stream buffer that outlives the device must not reach back into it.
  for (auto* s : StreamBuffers) s->Device = nullptr;
}

bool TKavoRHIDeviceSoft::Initialize(const TKavoRHINativeWindow& Window) {
  LastError.clear();
  // A repeated call succeeds but changes nothing more; the window from the first call stays until
  // Shutdown.
  if (Initialized) return true;
  // Any window record will do: this device draws into memory, and the picture it presents is
  // read back by whoever shows or checks it.
  NativeWindow = Window;
  Capabilities.BackendName = "the CPU renderer";
  Capabilities.DeviceName = "this machine's processor";
  Capabilities.MaxTextureSize = MaxSize;
  Capabilities.MaxTextureArrayLayers = 2048;
  Capabilities.MaxPushConstantSize = 128;
  Capabilities.FramesInFlight = 2;
  Capabilities.TextureArrays = true;
  Capabilities.MipmapGeneration = true;
  CommandBuffer = std::make_unique<TKavoRHICommandBufferSoft>(this);
  // Has no colour texture yet; BeginFrame makes it at the drawable size.
  BackBuffer = std::make_unique<TKavoRHIRenderTargetSoft>(this);
  BackBuffer->IsBackBuffer = true;
  Initialized = true;
  return true;
}

// Destroys the back buffer and command buffer, so pointers obtained from AcquireBackBuffer or
// BeginFrame end here. Initialize can then set the device up again.
void TKavoRHIDeviceSoft::Shutdown() {
  WaitIdle();
  BackBuffer.reset();
  CommandBuffer.reset();
  Initialized = false;
}

bool TKavoRHIDeviceSoft::IsFormatSupported(TKavoRHIFormat Format, bool) {
  // Colour formats are all converted to the same packed words and depth formats store nothing, so
  // only the undefined format is refused, whether or not it is for a render target.
  return Format != rfUndefined;
}

std::unique_ptr<TKavoRHIBuffer> TKavoRHIDeviceSoft::CreateBuffer(const TKavoRHIBufferDesc& Desc) {
  return std::make_unique<TKavoRHIBufferSoft>(this, Desc);
}

std::unique_ptr<TKavoRHIStreamBuffer> TKavoRHIDeviceSoft::CreateStreamBuffer(TKavoRHIBufferKind Kind,
                                                                             int32_t Capacity) {
  return std::make_unique<TKavoRHIStreamBufferSoft>(this, Kind, Capacity);
}

std::unique_ptr<TKavoRHITexture> TKavoRHIDeviceSoft::CreateTexture(const TKavoRHITextureDesc& Desc) {
  return std::make_unique<TKavoRHITextureSoft>(this, Desc);
}

std::unique_ptr<TKavoRHISampler> TKavoRHIDeviceSoft::CreateSampler(const TKavoRHISamplerDesc& Desc) {
  return std::make_unique<TKavoRHISampler>(this, Desc);
}

std::unique_ptr<TKavoRHIPipeline> TKavoRHIDeviceSoft::CreatePipeline(const TKavoRHIPipelineDesc& Desc) {
  // The stages themselves run as C++ here; the description must still name both, and give the
  // position its place in the vertex.
  bool vertex = false, fragment = false;
  for (const auto& s : Desc.Shaders) (s.Stage == rssVertex ? vertex : fragment) = true;
  if (!vertex || !fragment) {
    LastError = "this pipeline lacks a corner shader or a pixel shader";
    return nullptr;
  }
  bool position = false;
  // Location 0 is where the rasteriser looks for the position, and it draws nothing without one.
  for (const auto& a : Desc.VertexLayout.Attributes) position |= a.Location == 0;
  if (!position || Desc.VertexLayout.Stride <= 0) {
    LastError = "this pipeline's vertices carry no position";
    return nullptr;
  }
  return std::make_unique<TKavoRHIPipelineSoft>(this, Desc);
}

std::unique_ptr<TKavoRHIRenderTarget> TKavoRHIDeviceSoft::CreateRenderTarget(
    const TKavoRHIRenderTargetDesc& Desc) {
  auto target = std::make_unique<TKavoRHIRenderTargetSoft>(this);
  // The same limits as in the texture constructor, so that the target and its texture agree in
  // size.
  target->Width = std::clamp(Desc.Width, 0, MaxSize);
  target->Height = std::clamp(Desc.Height, 0, MaxSize);
  target->ColorFormat = Desc.ColorFormat;
  target->DepthFormat = Desc.DepthFormat;
  TKavoRHITextureDesc t;
  t.Kind = Desc.Kind;
  t.Format = Desc.ColorFormat;
  t.Width = target->Width;
  t.Height = target->Height;
  t.MipLevels = Desc.MipLevels;
  t.RenderTarget = true;
  target->ColorTexture = std::make_unique<TKavoRHITextureSoft>(this, t);
  return target;
}

TKavoRHICommandBuffer* TKavoRHIDeviceSoft::BeginFrame() {
  if (!Initialized) return nullptr;
  ++FrameCounter;
  // Two slots take turns, so the first frame to find its slot occupied is the third, unless
  // WaitIdle has cleared the slots.
  if (InFlight[FrameIndex] != 0) {
    // The frame that used this slot was finished when it was submitted; the wait is counted so
    // that the pacing of two frames in flight can be seen.
    ++FrameWaits;
    InFlight[FrameIndex] = 0;
  }
  // The drawable: a picture of the requested size, made again only when the size changed.
  auto* color = static_cast<TKavoRHITextureSoft*>(BackBuffer->ColorTexture.get());
  // Must be worked out before the texture may be replaced below: a new texture is zeroed and holds
  // no earlier picture.
  BackBufferKept = color && color->Width == DrawableWidth && color->Height == DrawableHeight && FramesEnded > 0;
  if (!color || color->Width != DrawableWidth || color->Height != DrawableHeight) {
    TKavoRHITextureDesc t;
    t.Format = rfRGBA8;
    t.Width = DrawableWidth;
    t.Height = DrawableHeight;
    t.RenderTarget = true;
    BackBuffer->ColorTexture = std::make_unique<TKavoRHITextureSoft>(this, t);
  }
  BackBuffer->Width = DrawableWidth;
  BackBuffer->Height = DrawableHeight;
  // Room allocated before this point lies in the half that is now put aside, so a frame's vertices
  // and indices must be allocated after BeginFrame.
  for (auto* s : StreamBuffers) s->Reset();
  CommandBuffer->InFrame = true;
  CommandBuffer->BackBufferAllWritten = false;
  CommandBuffer->BackBufferWritten.clear();
  return CommandBuffer.get();
}

void TKavoRHIDeviceSoft::EndFrame() {
  if (!Initialized || !CommandBuffer->InFrame) return;
  // A pass still open is closed here, so no target stays bound between frames.
  CommandBuffer->EndRenderPass();
  CommandBuffer->InFrame = false;
  ++FramesEnded;
  const auto* color = static_cast<TKavoRHITextureSoft*>(BackBuffer->ColorTexture.get());
  if (color && !color->Levels.empty()) {
    const auto& texels = color->Level(0, 0).Texels;
    // The picture presented last, made this frame's where the frame wrote: the rest of it is the
    // same. A picture of another size, or one the frame wrote whole, is taken whole.
    const bool whole = CommandBuffer->BackBufferAllWritten || PresentedWidth != color->Width ||
                       PresentedHeight != color->Height || Presented.size() != texels.size();
    // The choice is made before PresentedWidth and PresentedHeight are updated, since it compares
    // them with the new size.
    if (whole) {
      Presented.assign(texels.begin(), texels.end());
    } else {
      for (const TKavoRHIRect& r : CommandBuffer->BackBufferWritten)
        for (int32_t y = r.Y; y < r.Y + r.Height; ++y)
          std::copy_n(texels.begin() + std::ptrdiff_t(size_t(y) * size_t(color->Width) + size_t(r.X)), r.Width,
                      Presented.begin() + std::ptrdiff_t(size_t(y) * size_t(color->Width) + size_t(r.X)));
    }
    PresentedWidth = color->Width;
    PresentedHeight = color->Height;
    // The hook gets pointers into the device's own storage: the next EndFrame may rewrite the
    // pixels and the next BeginFrame empties the list, so it must copy what it wants to keep.
    if (PresentHook) PresentHook(Presented.data(), PresentedWidth, PresentedHeight, whole ? nullptr : &CommandBuffer->BackBufferWritten);
  }
  InFlight[FrameIndex] = FrameCounter;
  FrameIndex = (FrameIndex + 1) % 2;
}

// Only records the size; the back buffer follows at the next BeginFrame, and a size of zero or
// less is ignored.
void TKavoRHIDeviceSoft::Resize(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return;
  // Cut to the limit that textures obey: a request for 20000 becomes 16384. Otherwise the texture
  // would never match the drawable, and BeginFrame would make it anew every frame.
  DrawableWidth = std::min(Width, MaxSize);
  DrawableHeight = std::min(Height, MaxSize);
}

// Drawing is finished by the time each command returns, so there is nothing to wait for; freeing
// both slots only keeps the next frames from counting a wait.
void TKavoRHIDeviceSoft::WaitIdle() { InFlight = {0, 0}; }

// The back buffer yields the picture of the last ended frame, not one still being drawn, while
// other targets are read as they stand now. On false the outputs are left untouched.
bool TKavoRHIDeviceSoft::ReadPixels(TKavoRHIRenderTarget* Target, std::vector<uint32_t>& Pixels,
                                    int32_t& Width, int32_t& Height) {
  if (!Target) return false;
  if (Target->IsBackBuffer) {
    if (Presented.empty()) return false;
    Pixels = Presented;
    Width = PresentedWidth;
    Height = PresentedHeight;
    return true;
  }
  const auto* color = static_cast<TKavoRHITextureSoft*>(Target->ColorTexture.get());
  if (!color || color->Levels.empty()) return false;
  Pixels.assign(color->Level(0, 0).Texels.begin(), color->Level(0, 0).Texels.end());
  Width = color->Width;
  Height = color->Height;
  return true;
}

// The list does not own its entries; each stream buffer adds itself when built and removes itself
// when destroyed.
void TKavoRHIDeviceSoft::AddStreamBuffer(TKavoRHIStreamBufferSoft* Buffer) {
  StreamBuffers.push_back(Buffer);
}

void TKavoRHIDeviceSoft::RemoveStreamBuffer(TKavoRHIStreamBufferSoft* Buffer) {
  StreamBuffers.erase(std::remove(StreamBuffers.begin(), StreamBuffers.end(), Buffer),
                      StreamBuffers.end());
}
