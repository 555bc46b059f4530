#pragma once
// The Vulkan render device, for X11 (Xlib) and Wayland windows. The loader "libvulkan.so.1" is
// opened at run time, so a machine without Vulkan simply fails Initialize (with LastError) and
// the caller draws through the CPU renderer instead.
//
// Two frames are in flight: each frame slot has its command buffer, descriptor pool, fence and
// image-acquired semaphore, and stream buffers keep growable blocks per slot. Render passes,
// framebuffers and pipeline variants are made on first use. Clip space: the batches' matrices
// go through a correction that flips Y and maps depth -1..1 onto 0..1.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "RHI/KavoRHI.h"

class TKavoRHIDeviceVulkan;

// Set by the command-line switch that asks for the validation layer; cleared when the layer is
// not to be had.
inline bool KavoRHIVulkanValidation = false;
// Validation messages seen since the start (the debug callback counts every one it writes).
inline uint64_t KavoRHIVulkanValidationMessages = 0;

inline constexpr TBatchMatrix KavoRHIVulkanClipSpaceCorrection = {1, 0, 0, 0, 0, -1, 0, 0,
                                                                  0, 0, 0.5f, 0, 0, 0, 0.5f, 1};

// Not in every header set: the present mode of VK_KHR_present_mode_fifo_latest_ready.
inline constexpr VkPresentModeKHR KavoVkPresentModeFifoLatestReady = VkPresentModeKHR(1000361000);

bool KavoRHIVulkanAvailable(TKavoRHIWindowSystem WindowSystem, void* Display, uint64_t VisualID);
std::string ResultToString(VkResult Result);
VkFormat FormatToVulkan(TKavoRHIFormat Format);
VkFormat VertexFormatToVulkan(TKavoRHIVertexFormat Format);
VkFilter FilterToVulkan(TKavoRHIFilter Filter);
VkSamplerAddressMode WrapToVulkan(TKavoRHIWrap Wrap);
VkImageType KindToImageType(TKavoRHITextureKind Kind);
VkImageViewType KindToViewType(TKavoRHITextureKind Kind);

// The entry points this device uses, resolved from the loader at run time.
#define KAVO_VK_GLOBAL(X) \
  X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateInstanceLayerProperties)
#define KAVO_VK_INSTANCE(X)                                                                          \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceQueueFamilyProperties)   \
  X(vkGetPhysicalDeviceMemoryProperties) X(vkGetPhysicalDeviceProperties)                          \
  X(vkGetPhysicalDeviceFormatProperties) X(vkEnumerateDeviceExtensionProperties) X(vkCreateDevice) \
  X(vkGetDeviceProcAddr) X(vkDestroySurfaceKHR) X(vkGetPhysicalDeviceSurfaceSupportKHR)            \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)             \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)
#define KAVO_VK_DEVICE(X)                                                                             \
  X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkQueueSubmit)      \
  X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR)                         \
  X(vkAcquireNextImageKHR) X(vkQueuePresentKHR) X(vkCreateImageView) X(vkDestroyImageView)            \
  X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences)    \
  X(vkResetFences) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers)         \
  X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkResetCommandBuffer)       \
  X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)           \
  X(vkDestroyDescriptorPool) X(vkResetDescriptorPool) X(vkAllocateDescriptorSets)                    \
  X(vkUpdateDescriptorSets) X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements)     \
  X(vkAllocateMemory) X(vkFreeMemory) X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory)           \
  X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory)             \
  X(vkCreateSampler) X(vkDestroySampler) X(vkCreateRenderPass) X(vkDestroyRenderPass)                 \
  X(vkCreateFramebuffer) X(vkDestroyFramebuffer) X(vkCreateShaderModule) X(vkDestroyShaderModule)     \
  X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines)                   \
  X(vkDestroyPipeline) X(vkCmdCopyBuffer) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer)         \
  X(vkCmdCopyImage) X(vkCmdPipelineBarrier) X(vkCmdBlitImage) X(vkCmdBeginRenderPass)                 \
  X(vkCmdEndRenderPass)                                                                               \
  X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdBindPipeline) X(vkCmdBindVertexBuffers)               \
  X(vkCmdBindIndexBuffer) X(vkCmdBindDescriptorSets) X(vkCmdPushConstants) X(vkCmdDrawIndexed)        \
  X(vkCmdClearAttachments)

#define KAVO_VK_DECLARE(name) PFN_##name name = nullptr;
struct TKavoVulkanGlobal { KAVO_VK_GLOBAL(KAVO_VK_DECLARE) };
struct TKavoVulkanInstance {
  KAVO_VK_INSTANCE(KAVO_VK_DECLARE)
  // Window-system and debug entry points; optional, so each is checked where it is used.
  PFN_vkVoidFunction vkCreateXlibSurfaceKHR = nullptr;
  PFN_vkVoidFunction vkCreateWaylandSurfaceKHR = nullptr;
  PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = nullptr;
  PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = nullptr;
};
struct TKavoVulkanDevice { KAVO_VK_DEVICE(KAVO_VK_DECLARE) };
#undef KAVO_VK_DECLARE

class TKavoRHIBufferVulkan final : public TKavoRHIBuffer {
public:
  TKavoRHIBufferVulkan(TKavoRHIDeviceVulkan* Device, TKavoRHIBufferKind Kind, TKavoRHIBufferUsage Usage,
                       int32_t Size, bool HostVisible, const void* Data);
  TKavoRHIBufferVulkan(TKavoRHIDeviceVulkan* Device, const TKavoRHIBufferDesc& Desc)
      : TKavoRHIBufferVulkan(Device, Desc.Kind, Desc.Usage, Desc.Size, false, Desc.InitialData) {}
  ~TKavoRHIBufferVulkan() override;
  void Update(int32_t Offset, int32_t Size, const void* Data) override;
  TKavoRHIDeviceVulkan* Owner() const;

  VkBuffer Buffer = VK_NULL_HANDLE;
  VkDeviceMemory Memory = VK_NULL_HANDLE;
  void* Mapped = nullptr;

private:
  // Copies Count bytes into the device-local buffer at Offset through a host-visible staging buffer.
  void CopyStaged(int32_t Offset, int32_t Count, const void* Data);
};

class TKavoRHIStreamBufferVulkan final : public TKavoRHIStreamBuffer {
public:
  TKavoRHIStreamBufferVulkan(TKavoRHIDeviceVulkan* Device, TKavoRHIBufferKind Kind, int32_t BlockSize);
  ~TKavoRHIStreamBufferVulkan() override;
  void* Allocate(int32_t Size, int32_t& Offset) override;
  void Flush() override {}
  void Reset() override;
  TKavoRHIBuffer* GetBuffer() override;

  TKavoRHIBufferKind Kind;
  int32_t BlockSize;
  int32_t Used = 0;
  int32_t Slot = 0;
  int32_t Block = 0;
  bool Warned = false;
  std::array<std::vector<std::unique_ptr<TKavoRHIBufferVulkan>>, 2> Blocks;
};

class TKavoRHITextureVulkan final : public TKavoRHITexture {
public:
  TKavoRHITextureVulkan(TKavoRHIDeviceVulkan* Device, const TKavoRHITextureDesc& Desc);
  ~TKavoRHITextureVulkan() override;
  void Upload(int32_t MipLevel, int32_t Layer, int32_t X, int32_t Y, int32_t Width, int32_t Height,
              int32_t RowPitch, const void* Data) override;
  void GenerateMipmaps(int32_t BaseLevel, int32_t LevelCount, int32_t BaseLayer,
                       int32_t LayerCount) override;
  void TransitionTo(VkCommandBuffer CommandBuffer, VkImageLayout NewLayout, int32_t BaseLevel,
                    int32_t LevelCount);
  TKavoRHIDeviceVulkan* Owner() const;

  VkImage Image = VK_NULL_HANDLE;
  VkDeviceMemory Memory = VK_NULL_HANDLE;
  VkImageView View = VK_NULL_HANDLE;
  VkFormat VulkanFormat = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags Aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageLayout CurrentLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  bool OwnsImage = true;
};

class TKavoRHISamplerVulkan final : public TKavoRHISampler {
public:
  TKavoRHISamplerVulkan(TKavoRHIDeviceVulkan* Device, const TKavoRHISamplerDesc& Desc);
  ~TKavoRHISamplerVulkan() override;
  VkSampler Sampler = VK_NULL_HANDLE;
};

struct TKavoRHIVulkanPipelineVariant {
  VkRenderPass RenderPass = VK_NULL_HANDLE;
  VkPipeline Pipeline = VK_NULL_HANDLE;
};

class TKavoRHIPipelineVulkan final : public TKavoRHIPipeline {
public:
  TKavoRHIPipelineVulkan(TKavoRHIDeviceVulkan* Device, const TKavoRHIPipelineDesc& Desc);
  ~TKavoRHIPipelineVulkan() override;
  VkPipeline HandleFor(VkRenderPass RenderPass);
  VkPipeline BuildFor(VkRenderPass RenderPass);

  TKavoRHIPipelineDesc Desc;
  VkPipelineLayout Layout = VK_NULL_HANDLE;
  std::vector<TKavoRHIVulkanPipelineVariant> Variants;
};

class TKavoRHIRenderTargetVulkan final : public TKavoRHIRenderTarget {
public:
  // The window's back buffer: no textures until BuildFromSwapchain.
  explicit TKavoRHIRenderTargetVulkan(TKavoRHIDeviceVulkan* Device);
  TKavoRHIRenderTargetVulkan(TKavoRHIDeviceVulkan* Device, const TKavoRHIRenderTargetDesc& Desc);
  ~TKavoRHIRenderTargetVulkan() override;
  void BuildFromSwapchain();
  VkRenderPass RenderPassFor(bool Clear);
  VkFramebuffer FramebufferFor(bool Clear, int32_t Index);
  void ReleaseSurfaces();
  TKavoRHIDeviceVulkan* Owner() const;

  bool OwnsColorTexture = false;
  std::unique_ptr<TKavoRHITextureVulkan> DepthTexture;
  VkFormat ColorFormat = VK_FORMAT_UNDEFINED, DepthFormat = VK_FORMAT_UNDEFINED;
  std::array<VkRenderPass, 2> RenderPasses{};
  std::array<std::vector<VkFramebuffer>, 2> Framebuffers;
};

class TKavoRHICommandBufferVulkan final : public TKavoRHICommandBuffer {
public:
  explicit TKavoRHICommandBufferVulkan(TKavoRHIDeviceVulkan* Owner);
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
  TKavoRHIDeviceVulkan* Owner() const;

  VkCommandBuffer CommandBuffer = VK_NULL_HANDLE;  // of the frame being recorded
  bool InRenderPass = false;
  TKavoRHIRenderTargetVulkan* CurrentTarget = nullptr;
  TKavoRHIPipelineVulkan* CurrentPipeline = nullptr;
  // What a draw needs bound; a draw without it would be invalid, so it is left out.
  bool PipelineBound = false, VertexBound = false, IndexBound = false, TextureBound = false;
  uint64_t DrawCalls = 0;  // indexed draws recorded
};

struct TKavoRHIVulkanDoomedImage {
  VkImage Image = VK_NULL_HANDLE;
  VkDeviceMemory Memory = VK_NULL_HANDLE;
  VkImageView View = VK_NULL_HANDLE;
  int32_t Countdown = 0;
};

class TKavoRHIDeviceVulkan final : public TKavoRHIDevice {
public:
  TKavoRHIDeviceVulkan();
  ~TKavoRHIDeviceVulkan() override;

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

  uint32_t FindMemoryType(uint32_t TypeBits, VkMemoryPropertyFlags Properties);
  VkCommandBuffer BeginTransfer();
  void EndTransfer(VkCommandBuffer CommandBuffer);
  void DoomImage(VkImage Image, VkDeviceMemory Memory, VkImageView View);
  void CollectDoomed(bool All);
  void AddStreamBuffer(TKavoRHIStreamBufferVulkan* StreamBuffer);
  void RemoveStreamBuffer(TKavoRHIStreamBufferVulkan* StreamBuffer);
  VkDescriptorPool CurrentDescriptorPool() const { return DescriptorPools[size_t(FrameIndex)]; }
  int32_t SwapchainImageCount() const { return int32_t(SwapchainImages.size()); }
  VkImageView SwapchainImageView(int32_t Index) const;
  bool CreateSwapchain();
  void DestroySwapchain();
  bool RebuildSwapchain();

  TKavoVulkanGlobal vkg;
  TKavoVulkanInstance vki;
  TKavoVulkanDevice vkd;

  TKavoRHIWindowSystem WindowSystem = rwsNone;
  void* Display = nullptr;
  void* Window = nullptr;
  void* Library = nullptr;  // the loader (opened once per process), null when not in use

  VkInstance Instance = VK_NULL_HANDLE;
  VkSurfaceKHR Surface = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT Messenger = VK_NULL_HANDLE;
  VkPhysicalDevice PhysicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties MemoryProperties{};
  uint32_t QueueFamily = 0;
  VkDevice LogicalDevice = VK_NULL_HANDLE;
  VkQueue Queue = VK_NULL_HANDLE;
  bool HasFifoLatestReady = false;

  VkSwapchainKHR Swapchain = VK_NULL_HANDLE;
  VkFormat SwapchainFormat = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR SwapchainColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  std::vector<VkImage> SwapchainImages;
  std::vector<VkImageView> SwapchainImageViews;
  std::vector<VkSemaphore> RenderFinished;  // one per swapchain image
  // Per swapchain image: a pass has drawn into it, so it holds a picture in the present layout.
  std::vector<bool> SwapchainImageDrawn;
  std::vector<uint64_t> SwapchainImageFrame;  // FrameCounter of the frame that last drew each image
  int32_t BackBufferAge() const override;
  VkPresentModeKHR PresentMode = VK_PRESENT_MODE_FIFO_KHR;
  int32_t ExtentWidth = 0, ExtentHeight = 0;
  int32_t RequestedWidth = 0, RequestedHeight = 0;
  int32_t BuiltWidth = 0, BuiltHeight = 0;
  uint32_t ImageIndex = 0;
  bool NeedsRebuild = false;
  bool PresentModeReported = false;
  uint64_t SwapchainRebuilds = 0;  // successful rebuilds since Initialize

  std::array<VkCommandBuffer, 2> FrameCommandBuffers{};
  std::array<VkDescriptorPool, 2> DescriptorPools{};
  std::array<VkFence, 2> Fences{};
  std::array<VkSemaphore, 2> ImageAcquired{};
  VkCommandPool FramePool = VK_NULL_HANDLE, TransferPool = VK_NULL_HANDLE;
  VkDescriptorSetLayout TextureSetLayout = VK_NULL_HANDLE;
  int32_t FrameIndex = 0;

  std::unique_ptr<TKavoRHICommandBufferVulkan> CommandBuffer;
  std::unique_ptr<TKavoRHIRenderTargetVulkan> BackBuffer;
  std::vector<TKavoRHIStreamBufferVulkan*> StreamBuffers;
  std::vector<TKavoRHIVulkanDoomedImage> Doomed;
  bool Initialized = false;

  // When set, every frame copies its back-buffer image into host memory before presenting, so
  // that ReadPixels can give the frame presented last (a swapchain image cannot be read once it
  // has gone to the screen).
  bool KeepPresentedPicture = false;

private:
  bool Fail(const std::string& Text);
  void ReleaseAll();
  bool CreateFrameObjects();
  bool RecreateFrameSlot(int32_t Slot);
  bool ReadImage(VkImage Image, VkImageLayout Layout, VkFormat Format, int32_t Width, int32_t Height,
                 std::vector<uint32_t>& Pixels);
  void RecordPresentedCopy();

  std::unique_ptr<TKavoRHIBufferVulkan> PresentedCopy;
  int32_t PresentedWidth = 0, PresentedHeight = 0;
  VkFormat PresentedFormat = VK_FORMAT_UNDEFINED;
  bool PresentedValid = false;
};
