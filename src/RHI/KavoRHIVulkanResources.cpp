// Vulkan buffers, stream buffers, textures and samplers; render targets, render passes, pipelines
// and command recording.

#include <algorithm>
#include <cstring>

#include "Platform/KavoConsole.h"
#include "RHI/KavoRHIVulkan.h"

namespace {

// Creates the Vulkan objects behind buffers, textures, samplers, render targets and pipelines, and
// records the frame's draw commands against them. Pixels and device-local buffer contents travel
// through a mapped staging buffer and a one-off transfer command buffer from the device. A
// recorded pass picks a framebuffer and render pass from its target, a pipeline then finds or
// builds its variant for that pass, and a draw is let through once pipeline, vertices, indices and
// texture are bound. Colour textures rest in the shader-read layout between uses, which sampling
// and the load passes rely on. Failures leave null handles and a text in LastError.
constexpr VkAccessFlags FullAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// Fills in a barrier that moves a block of mip levels and array layers from one layout to another.
// With From and To equal it is a pure memory barrier, as MoveRect uses it between bands. From may
// be VK_IMAGE_LAYOUT_UNDEFINED, but then Vulkan is free to discard the old contents.
VkImageMemoryBarrier LevelBarrier(VkImage Image, VkImageAspectFlags Aspect, VkImageLayout From, VkImageLayout To,
                                  uint32_t BaseLevel, uint32_t Levels, uint32_t BaseLayer, uint32_t Layers) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = b.dstAccessMask = FullAccess;
  b.oldLayout = From;
  b.newLayout = To;
  // No queue family takes over the image, so both indices are marked as ignored; a zeroed field
  // would name family 0 instead.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = Image;
  b.subresourceRange = {Aspect, BaseLevel, Levels, BaseLayer, Layers};
  return b;
}

// Waits on all earlier commands and holds back all later ones, so callers need not say which stage
// wrote or reads the image. That costs some overlap on the card but stays right for copies, blits
// and sampling alike.
void Barrier(const TKavoVulkanDevice& vk, VkCommandBuffer Cb, const VkImageMemoryBarrier& B) {
  vk.vkCmdPipelineBarrier(Cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                          0, nullptr, 1, &B);
}

}  // namespace

// Device turns null when the device is torn down before its resources, so the destructors test the
// result before they use it.
TKavoRHIDeviceVulkan* TKavoRHIBufferVulkan::Owner() const { return static_cast<TKavoRHIDeviceVulkan*>(Device); }
TKavoRHIDeviceVulkan* TKavoRHITextureVulkan::Owner() const { return static_cast<TKavoRHIDeviceVulkan*>(Device); }
TKavoRHIDeviceVulkan* TKavoRHIRenderTargetVulkan::Owner() const {
  return static_cast<TKavoRHIDeviceVulkan*>(Device);
}
TKavoRHIDeviceVulkan* TKavoRHICommandBufferVulkan::Owner() const {
  return static_cast<TKavoRHIDeviceVulkan*>(Device);
}

// ---------------------------------------------------------------- buffers

TKavoRHIBufferVulkan::TKavoRHIBufferVulkan(TKavoRHIDeviceVulkan* Dev, TKavoRHIBufferKind Kind,
                                           TKavoRHIBufferUsage Usage, int32_t Size, bool HostVisible,
                                           const void* Data)
    : TKavoRHIBuffer(Dev, TKavoRHIBufferDesc{Kind, Usage, Size, nullptr}) {
  // Without a logical device the object stays an empty shell with null handles; the later methods
  // test those handles before they use them.
  if (!Dev->LogicalDevice) return;
  const auto& vk = Dev->vkd;
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bi.size = VkDeviceSize(this->Size);
  // Both transfer bits are set whatever the kind, which is why CopyStaged can use a buffer of
  // vertex kind as a copy source and a device-local one as its destination.
  bi.usage = (Kind == rbkIndex     ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT
              : Kind == rbkUniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                   : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) |
             VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vk.vkCreateBuffer(Dev->LogicalDevice, &bi, nullptr, &Buffer) != VK_SUCCESS) {
    Buffer = VK_NULL_HANDLE;
    Dev->LastError = "the card would not make a buffer";
    return;
  }
  VkMemoryRequirements req;
  vk.vkGetBufferMemoryRequirements(Dev->LogicalDevice, Buffer, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  // Host-visible memory is also asked to be coherent, so what the CPU writes through Mapped needs
  // no explicit flush; the stream buffer's empty Flush depends on this.
  ai.memoryTypeIndex = Dev->FindMemoryType(
      req.memoryTypeBits, HostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                      : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // On this failure the buffer handle exists without memory behind it, and the destructor still
  // frees that handle.
  if (vk.vkAllocateMemory(Dev->LogicalDevice, &ai, nullptr, &Memory) != VK_SUCCESS) {
    Memory = VK_NULL_HANDLE;
    Dev->LastError = "the card has no memory of the kind this buffer wants";
    return;
  }
  vk.vkBindBufferMemory(Dev->LogicalDevice, Buffer, Memory, 0);
  // The mapping is kept for the life of the buffer, and a non-null Mapped is what later tells
  // Update and Allocate that they can write directly.
  if (HostVisible && vk.vkMapMemory(Dev->LogicalDevice, Memory, 0, VK_WHOLE_SIZE, 0, &Mapped) != VK_SUCCESS)
    Mapped = nullptr;
  // Mapped memory takes the first contents by a plain copy; device-local memory cannot be written
  // by the CPU and goes through a staging buffer.
  if (Data && Size > 0) {
    if (Mapped) std::memcpy(Mapped, Data, size_t(Size));
    else CopyStaged(0, Size, Data);
  }
}

// The handles are destroyed at once, not handed to a delayed list as texture images are, so no
// frame still in flight may be using the buffer.
TKavoRHIBufferVulkan::~TKavoRHIBufferVulkan() {
  TKavoRHIDeviceVulkan* dev = Owner();
  if (!dev || !dev->LogicalDevice) return;
  if (Mapped) dev->vkd.vkUnmapMemory(dev->LogicalDevice, Memory);
  if (Buffer) dev->vkd.vkDestroyBuffer(dev->LogicalDevice, Buffer, nullptr);
  if (Memory) dev->vkd.vkFreeMemory(dev->LogicalDevice, Memory, nullptr);
}

// The staging buffer is filled by its own constructor and dies when this method returns, so
// EndTransfer has to have finished the copy by then. The caller checks the range; nothing here
// compares Offset and Count with Size.
void TKavoRHIBufferVulkan::CopyStaged(int32_t Offset, int32_t Count, const void* Data) {
  TKavoRHIDeviceVulkan* dev = Owner();
  TKavoRHIBufferVulkan staging(dev, rbkVertex, rbuStatic, Count, true, Data);
  // A staging buffer without a mapping holds none of the data, so copying from it would put
  // rubbish into the target.
  if (!staging.Mapped || !Buffer) return;
  VkCommandBuffer cb = dev->BeginTransfer();
  if (!cb) return;
  VkBufferCopy c{0, VkDeviceSize(Offset), VkDeviceSize(Count)};
  dev->vkd.vkCmdCopyBuffer(cb, staging.Buffer, Buffer, 1, &c);
  dev->EndTransfer(cb);
}

// Writes Count bytes at Offset, straight into mapped memory or through CopyStaged. A request that
// leaves the buffer is dropped whole rather than cut: with Size 100, Offset 90 and Count 20
// nothing is written.
void TKavoRHIBufferVulkan::Update(int32_t Offset, int32_t Count, const void* Data) {
  // The sum is made in 64 bits, because two large int32_t values would overflow and could slip
  // past the comparison with Size.
  if (Count <= 0 || !Data || Offset < 0 || int64_t(Offset) + Count > Size || !Buffer || !Owner()) return;
  if (Mapped) std::memcpy(static_cast<uint8_t*>(Mapped) + Offset, Data, size_t(Count));
  else CopyStaged(Offset, Count, Data);
}

// ---------------------------------------------------------------- stream buffers

TKavoRHIStreamBufferVulkan::TKavoRHIStreamBufferVulkan(TKavoRHIDeviceVulkan* Dev, TKavoRHIBufferKind Kind,
                                                       int32_t BlockSize)
    : TKavoRHIStreamBuffer(Dev), Kind(Kind), BlockSize(std::max(BlockSize, 1)) {
  // Both frame slots get their first block up front, so Slot and Block of 0 name an existing
  // buffer before the first Reset, and GetBuffer has something to return.
  for (auto& slot : Blocks)
    slot.push_back(std::make_unique<TKavoRHIBufferVulkan>(Dev, Kind, rbuStream, this->BlockSize, true, nullptr));
  // The device keeps a plain pointer to this object, so the destructor has to take it off that
  // list again.
  Dev->AddStreamBuffer(this);
}

TKavoRHIStreamBufferVulkan::~TKavoRHIStreamBufferVulkan() {
  if (Device) {
    static_cast<TKavoRHIDeviceVulkan*>(Device)->RemoveStreamBuffer(this);
  } else {
    // The device went first: its Vulkan objects are gone, so are the blocks' handles.
    for (auto& slot : Blocks)
      for (auto& b : slot) b->Device = nullptr;
  }
}

// Hands out Size bytes of mapped memory in the current slot and sets Offset to their place within
// the current block. Space is taken by moving Used forward and is given back by Reset alone. Null
// comes back for a size below 1 or above BlockSize, since a request is not split over blocks.
void* TKavoRHIStreamBufferVulkan::Allocate(int32_t Size, int32_t& Offset) {
  Offset = 0;
  if (Size < 1 || Size > BlockSize || !Device) return nullptr;
  auto& slot = Blocks[size_t(Slot)];
  // Rounds the start up to a multiple of 16: Used 20 gives 32, and Used 32 stays 32. The 64-bit
  // sum keeps the rounding from overflowing near the top of int32_t.
  int64_t start = (int64_t(Used) + 15) & ~int64_t(15);
  // The rest of a block that is too short is left unused. With BlockSize 160, Used 100 and Size
  // 60, start is 112 and 172 passes the end, so the request goes to offset 0 of the next block.
  if (start + Size > BlockSize) {
    ++Block;
    if (size_t(Block) >= slot.size()) {
      // Blocks are added here and kept after Reset, so a later frame in this slot that needs as
      // much room finds them ready.
      slot.push_back(std::make_unique<TKavoRHIBufferVulkan>(static_cast<TKavoRHIDeviceVulkan*>(Device), Kind,
                                                            rbuStream, BlockSize, true, nullptr));
      // The message comes once per stream buffer, however many more blocks are added later.
      if (!Warned) {
        Warned = true;
        KavoConsoleWriteln("Vulkan: one picture wants more corner room than a block holds, " +
                           std::to_string(slot.size()) + " blocks of " + std::to_string(BlockSize) + " bytes now");
      }
    }
    start = 0;
  }
  auto* block = slot[size_t(Block)].get();
  if (!block->Mapped) return nullptr;
  Offset = int32_t(start);
  Used = int32_t(start + Size);
  return static_cast<uint8_t*>(block->Mapped) + start;
}

// Moves to the block list of the device's current frame slot and starts it from the beginning.
// Earlier contents get overwritten from here on, so the card must have finished the last frame
// that used this slot.
void TKavoRHIStreamBufferVulkan::Reset() {
  if (Device) Slot = static_cast<TKavoRHIDeviceVulkan*>(Device)->FrameIndex;
  Block = 0;
  Used = 0;
}

// Gives the block that took the latest allocation. An Allocate may move on to another block, so
// callers have to ask again after it and pair the returned Offset with this buffer and not an
// earlier one.
TKavoRHIBuffer* TKavoRHIStreamBufferVulkan::GetBuffer() { return Blocks[size_t(Slot)][size_t(Block)].get(); }

// ---------------------------------------------------------------- textures

TKavoRHITextureVulkan::TKavoRHITextureVulkan(TKavoRHIDeviceVulkan* Dev, const TKavoRHITextureDesc& Desc)
    : TKavoRHITexture(Dev, Desc) {
  // A cube has six faces whatever layer count the description gave, and this must come before
  // Layers goes into the image, the view and the size check.
  if (Kind == rtkCube) Layers = 6;
  VulkanFormat = FormatToVulkan(Format);
  // Vulkan wants barriers on a combined depth and stencil image to name both aspects, so the
  // format decides this once for the view and the later transitions.
  Aspect = Format == rfDepth24Stencil8 ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
           : KavoRHIFormatIsDepth(Format) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                          : VK_IMAGE_ASPECT_COLOR_BIT;
  if (!Dev->LogicalDevice) return;
  const auto& vk = Dev->vkd;
  VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ii.flags = Kind == rtkCube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  ii.imageType = KindToImageType(Kind);
  ii.format = VulkanFormat;
  ii.extent = {uint32_t(std::max(Width, 0)), uint32_t(std::max(Height, 0)), 1};
  ii.mipLevels = uint32_t(MipLevels);
  ii.arrayLayers = uint32_t(Layers);
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  ii.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer in both directions is needed because Upload copies into the image, while
  // GenerateMipmaps and MoveRect also read from it.
  ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (Desc.RenderTarget)
    ii.usage |= KavoRHIFormatIsDepth(Format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                             : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // A shape the card cannot hold is refused here rather than handed to the driver.
  const bool fits = Width >= 1 && Height >= 1 && Width <= Dev->Capabilities.MaxTextureSize &&
                    Height <= Dev->Capabilities.MaxTextureSize && Layers <= Dev->Capabilities.MaxTextureArrayLayers &&
                    VulkanFormat != VK_FORMAT_UNDEFINED;
  if (!fits || vk.vkCreateImage(Dev->LogicalDevice, &ii, nullptr, &Image) != VK_SUCCESS) {
    Image = VK_NULL_HANDLE;
    Dev->LastError = "the card would not make a picture of this shape";
    return;
  }
  VkMemoryRequirements req;
  vk.vkGetImageMemoryRequirements(Dev->LogicalDevice, Image, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = Dev->FindMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (vk.vkAllocateMemory(Dev->LogicalDevice, &ai, nullptr, &Memory) != VK_SUCCESS) {
    Memory = VK_NULL_HANDLE;
    Dev->LastError = "the card has no memory left for this picture";
    return;
  }
  vk.vkBindImageMemory(Dev->LogicalDevice, Image, Memory, 0);
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = Image;
  vi.viewType = KindToViewType(Kind);
  vi.format = VulkanFormat;
  vi.subresourceRange = {Aspect, 0, uint32_t(MipLevels), 0, uint32_t(Layers)};
  if (vk.vkCreateImageView(Dev->LogicalDevice, &vi, nullptr, &View) != VK_SUCCESS) {
    View = VK_NULL_HANDLE;
    Dev->LastError = "the card would not make a view over this picture";
    return;
  }
  // Colour images leave the undefined layout now, so that sampling and a load pass find the layout
  // they expect even before the first upload. Depth images stay undefined, which suits a render
  // pass that clears them and starts from that layout.
  if (Aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
    if (VkCommandBuffer cb = Dev->BeginTransfer()) {
      TransitionTo(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, MipLevels);
      Dev->EndTransfer(cb);
    }
  }
}

// An owned image goes to the device's doomed list instead of being destroyed here, because a frame
// in flight may still read it. For an image that belongs to someone else, just the view is
// removed.
TKavoRHITextureVulkan::~TKavoRHITextureVulkan() {
  TKavoRHIDeviceVulkan* dev = Owner();
  if (!dev || !dev->LogicalDevice) return;
  if (OwnsImage) dev->DoomImage(Image, Memory, View);
  else if (View) dev->vkd.vkDestroyImageView(dev->LogicalDevice, View, nullptr);
}

// Records a layout change and notes the new layout. CurrentLayout is one value for the whole
// image, so the range passed has to cover all levels, as the callers here do with 0 and MipLevels.
// The note is made while recording, so command buffers must reach the queue in the order they were
// recorded.
void TKavoRHITextureVulkan::TransitionTo(VkCommandBuffer Cb, VkImageLayout NewLayout, int32_t BaseLevel,
                                         int32_t LevelCount) {
  if (CurrentLayout == NewLayout || !Image) return;
  Barrier(Owner()->vkd, Cb, LevelBarrier(Image, Aspect, CurrentLayout, NewLayout, uint32_t(BaseLevel),
                                         uint32_t(LevelCount), 0, uint32_t(Layers)));
  CurrentLayout = NewLayout;
}

// Cuts the rectangle to the mip level, packs the remaining rows tightly into a staging buffer and
// copies them into one layer. Rectangles wholly outside, bad levels or layers and formats without
// an upload size are ignored.
void TKavoRHITextureVulkan::Upload(int32_t MipLevel, int32_t Layer, int32_t X, int32_t Y, int32_t W, int32_t H,
                                   int32_t RowPitch, const void* Data) {
  ContentChanged();
  const int32_t bpp = KavoRHIUploadBytesPerPixel(Format);
  if (W < 1 || H < 1 || !Data || bpp < 1 || !Image || !View) return;
  if (MipLevel < 0 || MipLevel >= MipLevels || Layer < 0 || Layer >= Layers) return;
  // Only the part of the rectangle inside the level is written; the driver must never be asked
  // to copy outside the image.
  const int32_t lw = std::max(Width >> MipLevel, 1), lh = std::max(Height >> MipLevel, 1);
  // With X -3 and W 10 on a level 5 wide, x0 is 0 and x1 is 5, so five columns are written. The
  // right and lower edges are summed in 64 bits, as X + W could overflow.
  const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(X) + W, lw));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(Y) + H, lh));
  if (x0 >= x1 || y0 >= y1) return;
  // A RowPitch of 0 or less means the source rows lie directly behind one another. The pitch
  // follows the full width W, not the cut width, because it describes the caller's memory.
  const int64_t pitch = RowPitch > 0 ? RowPitch : int64_t(W) * bpp;
  const int32_t cw = x1 - x0, ch = y1 - y0;
  const int64_t rowBytes = int64_t(cw) * bpp;
  // The staging buffer's size is an int32_t, so a larger upload is dropped before the cast could
  // wrap.
  if (rowBytes * ch > INT32_MAX) return;
  TKavoRHIDeviceVulkan* dev = Owner();
  TKavoRHIBufferVulkan staging(dev, rbkVertex, rbuStatic, int32_t(rowBytes * ch), true, nullptr);
  if (!staging.Mapped) return;
  // Skips the source rows and pixels that were cut off at the top and left. For X -3 the copy
  // starts three pixels into each source row.
  const auto* src = static_cast<const uint8_t*>(Data) + int64_t(y0 - Y) * pitch + int64_t(x0 - X) * bpp;
  auto* dst = static_cast<uint8_t*>(staging.Mapped);
  // When source rows are exactly as long as the packed ones, a single copy does; otherwise the
  // gaps between rows must be left out.
  if (pitch == rowBytes) std::memcpy(dst, src, size_t(rowBytes * ch));
  else
    for (int32_t r = 0; r < ch; ++r) std::memcpy(dst + r * rowBytes, src + r * pitch, size_t(rowBytes));
  VkCommandBuffer cb = dev->BeginTransfer();
  if (!cb) return;
  // The whole image changes layout although one level is written, because CurrentLayout can
  // describe just one state for it.
  TransitionTo(cb, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, MipLevels);
  VkBufferImageCopy c{};
  // The row length is given in texels, not bytes, and matches the packed staging rows.
  c.bufferRowLength = uint32_t(cw);
  c.bufferImageHeight = uint32_t(ch);
  c.imageSubresource = {Aspect, uint32_t(MipLevel), uint32_t(Layer), 1};
  c.imageOffset = {x0, y0, 0};
  c.imageExtent = {uint32_t(cw), uint32_t(ch), 1};
  dev->vkd.vkCmdCopyBufferToImage(cb, staging.Buffer, Image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
  TransitionTo(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, MipLevels);
  dev->EndTransfer(cb);
}

// Fills each level of the range after the first by scaling down the one before it, for the chosen
// layers. The first level of the range must already hold its picture. In the loop a level is first
// a blit destination and then the source for the next, so layouts are changed level by level and
// brought back together at the end.
void TKavoRHITextureVulkan::GenerateMipmaps(int32_t BaseLevel, int32_t LevelCount, int32_t BaseLayer,
                                            int32_t LayerCount) {
  ContentChanged();
  if (!Image || LevelCount <= 1) return;
  // The range is kept inside the image's levels and layers.
  BaseLevel = std::clamp(BaseLevel, 0, MipLevels - 1);
  // Asking for 10 levels from level 2 of a 5-level image leaves 3, and if one level is left there
  // is nothing to make.
  LevelCount = std::min(LevelCount, MipLevels - BaseLevel);
  BaseLayer = std::clamp(BaseLayer, 0, Layers - 1);
  LayerCount = std::clamp(LayerCount, 1, Layers - BaseLayer);
  if (LevelCount <= 1) return;
  TKavoRHIDeviceVulkan* dev = Owner();
  const auto& vk = dev->vkd;
  VkCommandBuffer cb = dev->BeginTransfer();
  if (!cb) return;
  // Starts with the whole image as a transfer destination, so the barriers below can name a known
  // old layout for every level.
  TransitionTo(cb, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, MipLevels);
  int32_t w = std::max(Width >> BaseLevel, 1), h = std::max(Height >> BaseLevel, 1);
  for (int32_t level = BaseLevel + 1; level < BaseLevel + LevelCount; ++level) {
    // Sizes halve, round down and stop at 1: a 5 by 3 level gives 2 by 1, then 1 by 1.
    const int32_t w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
    // The level just written becomes readable, and the barrier also makes this blit wait for the
    // one that filled it.
    Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 uint32_t(level - 1), 1, uint32_t(BaseLayer), uint32_t(LayerCount)));
    VkImageBlit blit{};
    blit.srcSubresource = {Aspect, uint32_t(level - 1), uint32_t(BaseLayer), uint32_t(LayerCount)};
    blit.srcOffsets[1] = {w, h, 1};
    blit.dstSubresource = {Aspect, uint32_t(level), uint32_t(BaseLayer), uint32_t(LayerCount)};
    blit.dstOffsets[1] = {w2, h2, 1};
    vk.vkCmdBlitImage(cb, Image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, Image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                      &blit, VK_FILTER_LINEAR);
    w = w2;
    h = h2;
  }
  // Levels that served as a source and the last one, which was just written to, end in different
  // layouts, so they need separate barriers. With BaseLevel 1 and LevelCount 3, levels 1 and 2
  // return from source and level 3 from destination.
  Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               uint32_t(BaseLevel), uint32_t(LevelCount - 1), uint32_t(BaseLayer), uint32_t(LayerCount)));
  Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               uint32_t(BaseLevel + LevelCount - 1), 1, uint32_t(BaseLayer), uint32_t(LayerCount)));
  // Levels and layers outside the range went to TRANSFER_DST above; they return as well, so that
  // the single tracked layout holds for the whole image.
  for (int32_t level = 0; level < MipLevels; ++level) {
    const bool inLevels = level >= BaseLevel && level < BaseLevel + LevelCount;
    if (!inLevels)
      Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, uint32_t(level), 1, 0, uint32_t(Layers)));
    else if (LayerCount < Layers) {
      // Inside the level range the untouched layers lie before or after the chosen ones. With 6
      // layers, BaseLayer 2 and LayerCount 3, layers 0 and 1 are returned here and layer 5 by the
      // next barrier.
      if (BaseLayer > 0)
        Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, uint32_t(level), 1, 0, uint32_t(BaseLayer)));
      if (BaseLayer + LayerCount < Layers)
        Barrier(vk, cb, LevelBarrier(Image, Aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, uint32_t(level), 1,
                                     uint32_t(BaseLayer + LayerCount), uint32_t(Layers - BaseLayer - LayerCount)));
    }
  }
  // The barriers above were recorded directly, without TransitionTo, so the tracked layout has to
  // be set by hand.
  CurrentLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  dev->EndTransfer(cb);
}

// ---------------------------------------------------------------- samplers

TKavoRHISamplerVulkan::TKavoRHISamplerVulkan(TKavoRHIDeviceVulkan* Dev, const TKavoRHISamplerDesc& Desc)
    : TKavoRHISampler(Dev, Desc) {
  if (!Dev->LogicalDevice) return;
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  si.magFilter = FilterToVulkan(Desc.MagFilter);
  si.minFilter = FilterToVulkan(Desc.MinFilter);
  // Vulkan has no mipmap mode for none; that case takes nearest here and is held to the first
  // level by maxLod below.
  si.mipmapMode = Desc.MipFilter == rmfLinear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  si.addressModeU = WrapToVulkan(Desc.WrapU);
  si.addressModeV = WrapToVulkan(Desc.WrapV);
  si.addressModeW = WrapToVulkan(Desc.WrapW);
  si.maxAnisotropy = 1.0f;
  si.compareOp = VK_COMPARE_OP_ALWAYS;
  si.minLod = 0;
  // With mipmaps off the level of detail is capped at 0.25, which nearest rounding turns into
  // level 0. A cap of 0 would make the card treat every sample as magnified and so ignore
  // MinFilter. Otherwise the limit lies far beyond a real mip chain.
  si.maxLod = Desc.MipFilter == rmfNone ? 0.25f : 1000.0f;
  si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (Dev->vkd.vkCreateSampler(Dev->LogicalDevice, &si, nullptr, &Sampler) != VK_SUCCESS) {
    Sampler = VK_NULL_HANDLE;
    Dev->LastError = "the card would not make a sampler";
  }
}

TKavoRHISamplerVulkan::~TKavoRHISamplerVulkan() {
  auto* dev = static_cast<TKavoRHIDeviceVulkan*>(Device);
  if (dev && dev->LogicalDevice && Sampler) dev->vkd.vkDestroySampler(dev->LogicalDevice, Sampler, nullptr);
}

// ---------------------------------------------------------------- render targets

TKavoRHIRenderTargetVulkan::TKavoRHIRenderTargetVulkan(TKavoRHIDeviceVulkan* Dev) : TKavoRHIRenderTarget(Dev) {
  IsBackBuffer = true;
}

// Makes an offscreen target with its own colour texture and, if a depth format is given, a depth
// texture. A texture that fails keeps a null View, which FramebufferFor notices later.
TKavoRHIRenderTargetVulkan::TKavoRHIRenderTargetVulkan(TKavoRHIDeviceVulkan* Dev,
                                                       const TKavoRHIRenderTargetDesc& Desc)
    : TKavoRHIRenderTarget(Dev) {
  Width = Desc.Width;
  Height = Desc.Height;
  OwnsColorTexture = true;
  ColorFormat = FormatToVulkan(Desc.ColorFormat);
  DepthFormat = FormatToVulkan(Desc.DepthFormat);
  TKavoRHITextureDesc t;
  t.Kind = Desc.Kind;
  t.Format = Desc.ColorFormat;
  t.Width = Width;
  t.Height = Height;
  t.Layers = Desc.Kind == rtkCube ? 6 : 1;
  t.MipLevels = Desc.MipLevels;
  t.RenderTarget = true;
  ColorTexture = std::make_unique<TKavoRHITextureVulkan>(Dev, t);
  if (Desc.DepthFormat != rfUndefined) {
    TKavoRHITextureDesc d;
    d.Format = Desc.DepthFormat;
    d.Width = Width;
    d.Height = Height;
    d.RenderTarget = true;
    DepthTexture = std::make_unique<TKavoRHITextureVulkan>(Dev, d);
  }
  // An offscreen target has one picture, so one framebuffer slot for the load pass and one for the
  // clear pass.
  for (auto& f : Framebuffers) f.assign(1, VK_NULL_HANDLE);
}

// Framebuffers refer to the texture views, so they go first. A colour texture that is not owned is
// let go from the unique_ptr before reset, which would otherwise delete it.
TKavoRHIRenderTargetVulkan::~TKavoRHIRenderTargetVulkan() {
  ReleaseSurfaces();
  DepthTexture.reset();
  if (!OwnsColorTexture) (void)ColorTexture.release();
  ColorTexture.reset();
}

// Takes over the swapchain's format and size, and has to be called again when the swapchain is
// rebuilt, since the old framebuffers point at the old image views. They are filled in again on
// first use.
void TKavoRHIRenderTargetVulkan::BuildFromSwapchain() {
  ReleaseSurfaces();
  TKavoRHIDeviceVulkan* dev = Owner();
  ColorFormat = dev->SwapchainFormat;
  DepthFormat = VK_FORMAT_UNDEFINED;
  Width = dev->ExtentWidth;
  Height = dev->ExtentHeight;
  for (auto& f : Framebuffers) f.assign(size_t(dev->SwapchainImageCount()), VK_NULL_HANDLE);
}

// Destroys the framebuffers and render passes and clears their handles, so that RenderPassFor and
// FramebufferFor make new ones on demand.
void TKavoRHIRenderTargetVulkan::ReleaseSurfaces() {
  TKavoRHIDeviceVulkan* dev = Owner();
  if (!dev || !dev->LogicalDevice) return;
  bool any = RenderPasses[0] || RenderPasses[1];
  for (auto& list : Framebuffers)
    for (VkFramebuffer f : list) any |= f != VK_NULL_HANDLE;
  // A target that was not drawn to returns here and is spared the wait for the whole device.
  if (!any) return;
  // Frames already submitted may still use these objects, so the card must be idle before they are
  // destroyed.
  dev->WaitIdle();
  for (auto& list : Framebuffers)
    for (VkFramebuffer& f : list) {
      if (f) dev->vkd.vkDestroyFramebuffer(dev->LogicalDevice, f, nullptr);
      f = VK_NULL_HANDLE;
    }
  for (VkRenderPass& p : RenderPasses) {
    if (p) dev->vkd.vkDestroyRenderPass(dev->LogicalDevice, p, nullptr);
    p = VK_NULL_HANDLE;
  }
}

namespace {

// Builds a single-subpass render pass with one colour attachment and an optional depth attachment.
// Clear and load versions differ in load operation and first layout alone, which Vulkan leaves out
// of render pass compatibility, so a pipeline made for one works in the other.
VkRenderPass CreateRenderPassFor(TKavoRHIDeviceVulkan* Dev, VkFormat ColorFormat, VkFormat DepthFormat, bool Clear,
                                 bool ForPresent) {
  const VkImageLayout finalColor =
      ForPresent ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  VkAttachmentDescription a[2]{};
  a[0].format = ColorFormat;
  a[0].samples = VK_SAMPLE_COUNT_1_BIT;
  a[0].loadOp = Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  a[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  a[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  a[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // A clear pass accepts an image in whatever layout, because the old picture is not wanted. A
  // load pass must name the real layout, and that is the one the previous pass or upload left
  // behind.
  a[0].initialLayout = Clear ? VK_IMAGE_LAYOUT_UNDEFINED : finalColor;
  a[0].finalLayout = finalColor;
  const bool depth = DepthFormat != VK_FORMAT_UNDEFINED;
  a[1].format = DepthFormat;
  a[1].samples = VK_SAMPLE_COUNT_1_BIT;
  // Depth is cleared in the load version too and is not stored, so depth values do not carry over
  // from one pass to the next.
  a[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  a[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  a[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  a[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  a[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  a[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depthRef{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &color;
  sub.pDepthStencilAttachment = depth ? &depthRef : nullptr;
  VkSubpassDependency deps[2]{};
  // Orders the pass after earlier work on the image; the second dependency orders what follows
  // after the pass, with a different target for an image going to the screen than for one that
  // will be read again.
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  deps[0].srcStageMask = 0x1780;
  deps[0].dstStageMask = 0x700;
  deps[0].srcAccessMask = 0x1D20;
  deps[0].dstAccessMask = 0x780;
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = 0x600;
  deps[1].dstStageMask = ForPresent ? 0x2000 : 0x1080;
  deps[1].srcAccessMask = 0x500;
  deps[1].dstAccessMask = ForPresent ? 0 : 0x820;
  VkRenderPassCreateInfo ci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  ci.attachmentCount = depth ? 2 : 1;
  ci.pAttachments = a;
  ci.subpassCount = 1;
  ci.pSubpasses = &sub;
  ci.dependencyCount = 2;
  ci.pDependencies = deps;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (Dev->vkd.vkCreateRenderPass(Dev->LogicalDevice, &ci, nullptr, &pass) != VK_SUCCESS) {
    Dev->LastError = "the card would not make a render pass";
    return VK_NULL_HANDLE;
  }
  return pass;
}

}  // namespace

// Index 1 holds the clearing pass and index 0 the loading one. A failed creation leaves null
// behind, so the next call tries again.
VkRenderPass TKavoRHIRenderTargetVulkan::RenderPassFor(bool Clear) {
  VkRenderPass& p = RenderPasses[Clear ? 1 : 0];
  if (!p && Owner()->LogicalDevice) p = CreateRenderPassFor(Owner(), ColorFormat, DepthFormat, Clear, IsBackBuffer);
  return p;
}

// Returns the cached framebuffer for this pass kind and image, or makes it. Index is the swapchain
// image for the back buffer and 0 for other targets.
VkFramebuffer TKavoRHIRenderTargetVulkan::FramebufferFor(bool Clear, int32_t Index) {
  auto& list = Framebuffers[Clear ? 1 : 0];
  if (Index < 0 || size_t(Index) >= list.size()) return VK_NULL_HANDLE;
  VkFramebuffer& f = list[size_t(Index)];
  if (f) return f;
  TKavoRHIDeviceVulkan* dev = Owner();
  VkImageView views[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  uint32_t count = 1;
  if (IsBackBuffer) views[0] = dev->SwapchainImageView(Index);
  else if (ColorTexture) views[0] = static_cast<TKavoRHITextureVulkan*>(ColorTexture.get())->View;
  // The colour view is at 0 and depth at 1, matching the attachment numbers in
  // CreateRenderPassFor.
  if (DepthTexture) views[count++] = DepthTexture->View;
  const VkRenderPass pass = RenderPassFor(Clear);
  // A target whose pictures could not be made has nothing to draw into.
  if (!pass || !views[0] || (DepthTexture && !views[1]) || Width < 1 || Height < 1) {
    dev->LastError = "the card would not make a frame buffer";
    return VK_NULL_HANDLE;
  }
  VkFramebufferCreateInfo ci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  ci.renderPass = pass;
  ci.attachmentCount = count;
  ci.pAttachments = views;
  ci.width = uint32_t(Width);
  ci.height = uint32_t(Height);
  ci.layers = 1;
  if (dev->vkd.vkCreateFramebuffer(dev->LogicalDevice, &ci, nullptr, &f) != VK_SUCCESS) {
    f = VK_NULL_HANDLE;
    dev->LastError = "the card would not make a frame buffer";
  }
  return f;
}

// ---------------------------------------------------------------- pipelines

TKavoRHIPipelineVulkan::TKavoRHIPipelineVulkan(TKavoRHIDeviceVulkan* Dev, const TKavoRHIPipelineDesc& Desc)
    : TKavoRHIPipeline(Dev, Desc), Desc(Desc) {
  if (!Dev->LogicalDevice) return;
  // The same set layout and push constant range go into each pipeline, so the layouts are
  // compatible and a texture set bound under one pipeline stays valid after a switch to another.
  VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, 128};
  VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  li.setLayoutCount = 1;
  li.pSetLayouts = &Dev->TextureSetLayout;
  li.pushConstantRangeCount = 1;
  li.pPushConstantRanges = &range;
  if (Dev->vkd.vkCreatePipelineLayout(Dev->LogicalDevice, &li, nullptr, &Layout) != VK_SUCCESS) {
    Layout = VK_NULL_HANDLE;
    Dev->LastError = "the card would not make a pipeline layout";
  }
}

TKavoRHIPipelineVulkan::~TKavoRHIPipelineVulkan() {
  auto* dev = static_cast<TKavoRHIDeviceVulkan*>(Device);
  if (!dev || !dev->LogicalDevice) return;
  for (const auto& v : Variants)
    if (v.Pipeline) dev->vkd.vkDestroyPipeline(dev->LogicalDevice, v.Pipeline, nullptr);
  if (Layout) dev->vkd.vkDestroyPipelineLayout(dev->LogicalDevice, Layout, nullptr);
}

// Looks for a pipeline built for this render pass and builds it if there is none. A failed build
// is stored as null as well, so a broken pipeline is not compiled again on each use.
VkPipeline TKavoRHIPipelineVulkan::HandleFor(VkRenderPass RenderPass) {
  for (const auto& v : Variants)
    if (v.RenderPass == RenderPass) return v.Pipeline;
  const VkPipeline p = BuildFor(RenderPass);
  Variants.push_back({RenderPass, p});
  return p;
}

VkPipeline TKavoRHIPipelineVulkan::BuildFor(VkRenderPass RenderPass) {
  auto* dev = static_cast<TKavoRHIDeviceVulkan*>(Device);
  const auto& vk = dev->vkd;
  const TKavoRHIShaderSource *vertex = nullptr, *fragment = nullptr;
  // Takes the SPIR-V entries and skips those whose size is not a multiple of 4, as SPIR-V is made
  // of 32-bit words. Stages other than fragment count as vertex, and the last match of a kind
  // wins.
  for (const auto& s : Desc.Shaders)
    if (s.Language == rslSPIRV && s.Bytecode && s.BytecodeSize > 0 && s.BytecodeSize % 4 == 0)
      (s.Stage == rssFragment ? fragment : vertex) = &s;
  if (!vertex || !fragment || !Layout) {
    dev->LastError = "this pipeline carries no SPIR-V for the Vulkan backend";
    return VK_NULL_HANDLE;
  }
  auto module = [&](const TKavoRHIShaderSource* s, VkShaderModule& m) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = size_t(s->BytecodeSize);
    ci.pCode = static_cast<const uint32_t*>(s->Bytecode);
    return vk.vkCreateShaderModule(dev->LogicalDevice, &ci, nullptr, &m) == VK_SUCCESS;
  };
  VkShaderModule vm = VK_NULL_HANDLE, fm = VK_NULL_HANDLE;
  if (!module(vertex, vm)) {
    dev->LastError = "the vertex shader will not go onto the card";
    return VK_NULL_HANDLE;
  }
  if (!module(fragment, fm)) {
    // The vertex module already exists at this point and has no other owner, so this early return
    // must free it.
    vk.vkDestroyShaderModule(dev->LogicalDevice, vm, nullptr);
    dev->LastError = "the fragment shader will not go onto the card";
    return VK_NULL_HANDLE;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vm, "main"};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fm, "main"};
  VkVertexInputBindingDescription binding{0, uint32_t(std::max(Desc.VertexLayout.Stride, 0)),
                                          VK_VERTEX_INPUT_RATE_VERTEX};
  std::vector<VkVertexInputAttributeDescription> attributes;
  for (const auto& a : Desc.VertexLayout.Attributes)
    attributes.push_back({uint32_t(a.Location), 0, VertexFormatToVulkan(a.Format), uint32_t(a.Offset)});
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = uint32_t(attributes.size());
  input.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are fixed here while the rectangles are dynamic state, so a resize needs no new
  // pipeline; BeginRenderPass sets both at the start of a pass.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // No face is culled, so the flipped Y of the clip-space correction, which reverses the winding,
  // does not make triangles vanish.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = Desc.DepthTest;
  depth.depthWriteEnable = Desc.DepthWrite;
  // Equal depth passes, so something drawn later at the same depth lands on top.
  depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  VkPipelineColorBlendAttachmentState blend{};
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
  if (Desc.Blend == rblAlpha) {
    blend.blendEnable = VK_TRUE;
    // The shader's colour is multiplied by its alpha here, so it must not be premultiplied. A
    // source of 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
    blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  colorBlend.attachmentCount = 1;
  colorBlend.pAttachments = &blend;
  const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamics;
  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &input;
  ci.pInputAssemblyState = &assembly;
  ci.pViewportState = &viewport;
  ci.pRasterizationState = &raster;
  ci.pMultisampleState = &multisample;
  ci.pDepthStencilState = &depth;
  ci.pColorBlendState = &colorBlend;
  ci.pDynamicState = &dynamic;
  ci.layout = Layout;
  ci.renderPass = RenderPass;
  ci.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vk.vkCreateGraphicsPipelines(dev->LogicalDevice, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline) != VK_SUCCESS) {
    pipeline = VK_NULL_HANDLE;
    dev->LastError = "the card would not make a pipeline";
  }
  // The modules are needed during creation alone; the finished pipeline does not refer to them, so
  // they go whether or not it was made.
  vk.vkDestroyShaderModule(dev->LogicalDevice, vm, nullptr);
  vk.vkDestroyShaderModule(dev->LogicalDevice, fm, nullptr);
  return pipeline;
}

// ---------------------------------------------------------------- command recording

TKavoRHICommandBufferVulkan::TKavoRHICommandBufferVulkan(TKavoRHIDeviceVulkan* Owner)
    : TKavoRHICommandBuffer(Owner) {}

// Opens a pass on the target, ending one still open because Vulkan does not nest them. If no
// framebuffer can be had, no pass is opened and the draws that follow are dropped by their
// InRenderPass test.
void TKavoRHICommandBufferVulkan::BeginRenderPass(const TKavoRHIRenderPassDesc& Desc) {
  if (InRenderPass) EndRenderPass();
  // Recording needs a frame's command buffer; outside a frame every call does nothing.
  if (!Desc.Target || !CommandBuffer) return;
  auto* target = static_cast<TKavoRHIRenderTargetVulkan*>(Desc.Target);
  TKavoRHIDeviceVulkan* dev = Owner();
  const int32_t index = target->IsBackBuffer ? int32_t(dev->ImageIndex) : 0;
  // A swapchain image no pass has drawn into yet holds nothing to load and is not in the layout
  // the load pass expects: it is cleared instead.
  const bool fresh = target->IsBackBuffer && size_t(index) < dev->SwapchainImageDrawn.size() &&
                     !dev->SwapchainImageDrawn[size_t(index)];
  const bool clear = Desc.ColorLoad == rloClear || fresh;
  const VkFramebuffer framebuffer = target->FramebufferFor(clear, index);
  if (!framebuffer) return;
  CurrentTarget = target;
  VkClearValue values[2];
  values[0].color = {{Desc.ClearColor.R, Desc.ClearColor.G, Desc.ClearColor.B, Desc.ClearColor.A}};
  values[1].depthStencil = {Desc.ClearDepth, uint32_t(Desc.ClearStencil)};
  VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  bi.renderPass = target->RenderPassFor(clear);
  bi.framebuffer = framebuffer;
  bi.renderArea = {{0, 0}, {uint32_t(target->Width), uint32_t(target->Height)}};
  // The depth value counts in a load pass as well, since depth is cleared there too; the colour
  // value is then ignored.
  bi.clearValueCount = target->DepthTexture ? 2 : 1;
  bi.pClearValues = values;
  dev->vkd.vkCmdBeginRenderPass(CommandBuffer, &bi, VK_SUBPASS_CONTENTS_INLINE);
  InRenderPass = true;
  // From now on the image counts as drawn, so a second pass on it may load the picture instead of
  // clearing it.
  if (target->IsBackBuffer && size_t(index) < dev->SwapchainImageDrawn.size())
    dev->SwapchainImageDrawn[size_t(index)] = true;
  // A pipeline belongs to a kind of render pass, so the new pass has to be given one by
  // SetPipeline before a draw is let through.
  PipelineBound = false;
  // CurrentTarget must be set before these two calls, because the scissor is cut to its size.
  // Viewport and scissor are dynamic and have no value until recorded.
  SetViewport(0, 0, target->Width, target->Height);
  SetScissorOff();
}

void TKavoRHICommandBufferVulkan::EndRenderPass() {
  if (!InRenderPass) return;
  Owner()->vkd.vkCmdEndRenderPass(CommandBuffer);
  InRenderPass = false;
  // The render pass itself moved the image to its final layout without a barrier, so the tracked
  // layout is brought into line. The back buffer ends in the present layout and is not tracked
  // this way.
  if (CurrentTarget && CurrentTarget->ColorTexture && !CurrentTarget->IsBackBuffer)
    static_cast<TKavoRHITextureVulkan*>(CurrentTarget->ColorTexture.get())->CurrentLayout =
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  CurrentTarget = nullptr;
  CurrentPipeline = nullptr;
}

void TKavoRHICommandBufferVulkan::SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (!CommandBuffer) return;
  // A viewport of no size is not valid Vulkan; it draws nothing anyway.
  VkViewport v{float(X), float(Y), float(std::max(Width, 1)), float(std::max(Height, 1)), 0.0f, 1.0f};
  Owner()->vkd.vkCmdSetViewport(CommandBuffer, 0, 1, &v);
}

// The rectangle goes through KavoRHIClipScissor with the target's size, as Vulkan accepts no
// negative scissor offset. Outside a pass there is no target to cut to, and the call does nothing.
void TKavoRHICommandBufferVulkan::SetScissor(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  if (!CommandBuffer || !CurrentTarget) return;
  const TKavoRHIRect r = KavoRHIClipScissor(X, Y, Width, Height, CurrentTarget->Width, CurrentTarget->Height);
  VkRect2D rect{{r.X, r.Y}, {uint32_t(r.Width), uint32_t(r.Height)}};
  Owner()->vkd.vkCmdSetScissor(CommandBuffer, 0, 1, &rect);
}

// The scissor test cannot be switched off in Vulkan, so a rectangle over the whole target stands
// in for it.
void TKavoRHICommandBufferVulkan::SetScissorOff() {
  if (CurrentTarget) SetScissor(0, 0, CurrentTarget->Width, CurrentTarget->Height);
}

// Fills Rect with the rows that lie DY below it, or above it for a negative DY, as a scroll does.
// It must be called between passes, because image copies are not allowed inside one.
void TKavoRHICommandBufferVulkan::MoveRect(TKavoRHIRenderTarget* Target, const TKavoRHIRect& Rect, int32_t DY) {
  if (!CommandBuffer || InRenderPass || !Target || Target->IsBackBuffer || !Target->ColorTexture || DY == 0) return;
  auto* color = static_cast<TKavoRHITextureVulkan*>(Target->ColorTexture.get());
  if (!color->Image || !KavoRHIMoveFits(Rect, DY, color->Width, color->Height)) return;
  const auto& vk = Owner()->vkd;
  // One image is source and destination: the general layout serves both, and the regions of one
  // copy may not overlap. Bands of at most DY rows, taken in the order that reads each row before
  // it is written, each finished before the next begins.
  const VkImageLayout before = color->CurrentLayout;
  color->TransitionTo(CommandBuffer, VK_IMAGE_LAYOUT_GENERAL, 0, color->MipLevels);
  const int32_t step = std::abs(DY);
  for (int32_t done = 0; done < Rect.Height; done += step) {
    const int32_t rows = std::min(step, Rect.Height - done);
    // For Y 10, Height 5 and DY 2, rows 10-11 come from 12-13, then 12-13 from 14-15, then 14 from
    // 16. For DY -2 the work starts at the bottom: 13-14 from 11-12, then 11-12 from 9-10, then 10
    // from 8.
    const int32_t y = DY > 0 ? Rect.Y + done : Rect.Y + Rect.Height - done - rows;
    // The next band writes over rows the last one read, so without this barrier the card could
    // overlap the two copies. The layout stays the same.
    if (done > 0)
      Barrier(vk, CommandBuffer, LevelBarrier(color->Image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                                              VK_IMAGE_LAYOUT_GENERAL, 0, 1, 0, 1));
    VkImageCopy c{};
    c.srcSubresource = c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.srcOffset = {Rect.X, y + DY, 0};
    c.dstOffset = {Rect.X, y, 0};
    c.extent = {uint32_t(Rect.Width), uint32_t(rows), 1};
    vk.vkCmdCopyImage(CommandBuffer, color->Image, VK_IMAGE_LAYOUT_GENERAL, color->Image, VK_IMAGE_LAYOUT_GENERAL, 1,
                      &c);
  }
  // Restores the earlier layout for whoever uses the image next. Vulkan does not allow a
  // transition to the undefined layout, so that case becomes shader-read.
  color->TransitionTo(CommandBuffer,
                      before == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : before, 0,
                      color->MipLevels);
}

// Clears part of the target in the middle of a pass. This needs no pipeline and ignores the
// scissor that is set, which is why the rectangle is cut to the target here.
void TKavoRHICommandBufferVulkan::ClearRect(const TKavoRHIRect& Rect, const TKavoRHIColor& Color) {
  if (!CommandBuffer || !InRenderPass || !CurrentTarget || Rect.Width < 1 || Rect.Height < 1) return;
  const TKavoRHIRect r =
      KavoRHIClipScissor(Rect.X, Rect.Y, Rect.Width, Rect.Height, CurrentTarget->Width, CurrentTarget->Height);
  VkClearAttachment a{};
  a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  a.colorAttachment = 0;
  a.clearValue.color = {{Color.R, Color.G, Color.B, Color.A}};
  VkClearRect c{};
  c.rect = {{r.X, r.Y}, {uint32_t(r.Width), uint32_t(r.Height)}};
  c.baseArrayLayer = 0;
  c.layerCount = 1;
  Owner()->vkd.vkCmdClearAttachments(CommandBuffer, 1, &a, 1, &c);
}

// Has to come inside a pass and before SetTexture and SetPushConstants, which both take their
// layout from CurrentPipeline.
void TKavoRHICommandBufferVulkan::SetPipeline(TKavoRHIPipeline* Pipeline) {
  if (!Pipeline || !InRenderPass || !CurrentTarget) return;
  CurrentPipeline = static_cast<TKavoRHIPipelineVulkan*>(Pipeline);
  // The load pass is the key for every pass on a target: the clear pass differs only in load
  // operation and initial layout, which keeps the two compatible.
  const VkPipeline p = CurrentPipeline->HandleFor(CurrentTarget->RenderPassFor(false));
  if (!p) return;
  Owner()->vkd.vkCmdBindPipeline(CommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
  PipelineBound = true;
}

// Offset is where the vertices start in the buffer, such as the one Allocate returned. Draws add
// no vertex offset of their own, so index 0 means the vertex at this place.
void TKavoRHICommandBufferVulkan::SetVertexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset) {
  auto* b = static_cast<TKavoRHIBufferVulkan*>(Buffer);
  if (!b || !b->Buffer || !CommandBuffer || Offset < 0) return;
  const VkDeviceSize offset = VkDeviceSize(Offset);
  Owner()->vkd.vkCmdBindVertexBuffers(CommandBuffer, 0, 1, &b->Buffer, &offset);
  VertexBound = true;
}

void TKavoRHICommandBufferVulkan::SetIndexBuffer(TKavoRHIBuffer* Buffer, int32_t Offset, TKavoRHIIndexKind Kind) {
  auto* b = static_cast<TKavoRHIBufferVulkan*>(Buffer);
  if (!b || !b->Buffer || !CommandBuffer || Offset < 0) return;
  Owner()->vkd.vkCmdBindIndexBuffer(CommandBuffer, b->Buffer, VkDeviceSize(Offset),
                                    Kind == rikUInt32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
  IndexBound = true;
}

// Takes a new descriptor set for each call, because a set already bound in a recorded command
// buffer may not be rewritten. The sets come from the current frame slot's pool and are not freed
// one by one.
void TKavoRHICommandBufferVulkan::SetTexture(int32_t Slot, TKavoRHITexture* Texture, TKavoRHISampler* Sampler) {
  auto* t = static_cast<TKavoRHITextureVulkan*>(Texture);
  auto* s = static_cast<TKavoRHISamplerVulkan*>(Sampler);
  if (!t || !s || !CurrentPipeline || !CommandBuffer || !t->View || !s->Sampler) return;
  TKavoRHIDeviceVulkan* dev = Owner();
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = dev->CurrentDescriptorPool();
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &dev->TextureSetLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (dev->vkd.vkAllocateDescriptorSets(dev->LogicalDevice, &ai, &set) != VK_SUCCESS) {
    dev->LastError = "the pool of this picture has run out of descriptor sets";
    return;
  }
  // Promises the card that the image will be in the shader-read layout when the draw runs, so it
  // must not be the target of the open pass.
  VkDescriptorImageInfo image{s->Sampler, t->View, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.dstBinding = 0;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &image;
  dev->vkd.vkUpdateDescriptorSets(dev->LogicalDevice, 1, &w, 0, nullptr);
  dev->vkd.vkCmdBindDescriptorSets(CommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, CurrentPipeline->Layout, 0, 1,
                                   &set, 0, nullptr);
  TextureBound = true;
}

// Sends up to 128 bytes to the vertex shader, the size of the range in the pipeline layout, and
// drops what lies beyond. Vulkan wants the size to be a multiple of 4.
void TKavoRHICommandBufferVulkan::SetPushConstants(const void* Data, int32_t Size) {
  if (!Data || Size < 1 || !CurrentPipeline || !CommandBuffer) return;
  Owner()->vkd.vkCmdPushConstants(CommandBuffer, CurrentPipeline->Layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                                  uint32_t(std::min(Size, 128)), Data);
}

// Records one instance of a triangle list. FirstIndex counts indices, not bytes, from the offset
// given to SetIndexBuffer. Skipped draws do not raise DrawCalls.
void TKavoRHICommandBufferVulkan::DrawIndexed(int32_t IndexCount, int32_t FirstIndex) {
  if (IndexCount < 1 || FirstIndex < 0 || !InRenderPass || !CommandBuffer || !PipelineBound || !VertexBound ||
      !IndexBound || !TextureBound)
    return;
  Owner()->vkd.vkCmdDrawIndexed(CommandBuffer, uint32_t(IndexCount), 1, uint32_t(FirstIndex), 0, 0);
  ++DrawCalls;
}
