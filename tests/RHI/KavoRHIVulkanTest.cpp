// The Vulkan device's tables and the failures it meets before it needs a window.

#include <gtest/gtest.h>

#include "RHI/KavoRHIVulkan.h"

// Own scope: the test executables compile their files in batches.
namespace kavoRHIVulkanTestUnit {

namespace {

TEST(KavoRHIVulkanTest, ResultTextsNameKnownCodesAndNumberTheRest) {
  const struct {
    VkResult Result;
    const char* Text;
  } cases[] = {{VK_SUCCESS, "success"},
               {VK_ERROR_OUT_OF_DATE_KHR, "out of date"},
               {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "the window is already in use by something else"},
               {VK_ERROR_MEMORY_MAP_FAILED, "result -5"},
               {VK_SUBOPTIMAL_KHR, "result 1000001003"}};
  for (const auto& c : cases) EXPECT_EQ(ResultToString(c.Result), c.Text);
}

TEST(KavoRHIVulkanTest, FormatsAndVertexFormatsTranslate) {
  EXPECT_EQ(FormatToVulkan(rfRGBA8), VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(FormatToVulkan(rfBGRA8), VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(FormatToVulkan(rfRGB10A2), VK_FORMAT_A2B10G10R10_UNORM_PACK32);
  EXPECT_EQ(FormatToVulkan(rfDepth24Stencil8), VK_FORMAT_D24_UNORM_S8_UINT);
  // Three-byte pixels are not sampleable on most cards: RGB8 is held in four bytes, as uploads
  // to every device deliver it.
  EXPECT_EQ(FormatToVulkan(rfRGB8), VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(KavoRHIUploadBytesPerPixel(rfRGB8), 4);
  EXPECT_EQ(VertexFormatToVulkan(rvfUByte4Normalized), VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(VertexFormatToVulkan(rvfFloat3), VK_FORMAT_R32G32B32_SFLOAT);
  EXPECT_EQ(KindToViewType(rtkCube), VK_IMAGE_VIEW_TYPE_CUBE);
  EXPECT_EQ(KindToImageType(rtkCube), VK_IMAGE_TYPE_2D);
  EXPECT_EQ(WrapToVulkan(rwMirroredRepeat), VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
}

TEST(KavoRHIVulkanTest, ANewDeviceTouchesNothingAndAWindowSystemWithoutSurfaceFails) {
  TKavoRHIDeviceVulkan device;
  EXPECT_EQ(device.Capabilities.BackendName, "Vulkan");
  EXPECT_EQ(device.Capabilities.FramesInFlight, 2);
  EXPECT_TRUE(device.RenderTargetsFlipped);
  // Y flipped, depth -1..1 onto 0..1.
  const TBatchMatrix p = KavoRHIMatrixMultiply(device.ClipSpaceCorrection, KavoRHIMatrixIdentity);
  EXPECT_EQ(p[5], -1.0f);
  EXPECT_EQ(p[10], 0.5f);
  EXPECT_EQ(p[14], 0.5f);
  EXPECT_FALSE(device.IsFormatSupported(rfUndefined, false));
  EXPECT_FALSE(device.IsFormatSupported(rfRGBA8, false));  // no instance yet
  EXPECT_EQ(device.BeginFrame(), nullptr);
  device.Resize(800, 600);
  EXPECT_FALSE(device.NeedsRebuild);

  EXPECT_FALSE(device.Initialize({rwsNone, nullptr, nullptr}));
  // Without the loader the start fails earlier, and says so.
  EXPECT_TRUE(device.LastError == "this window system has no Vulkan surface" ||
              device.LastError == "there is no Vulkan library on this machine")
      << device.LastError;
  EXPECT_FALSE(KavoRHIVulkanAvailable(TKavoRHIWindowSystem(3), nullptr, 0));
  EXPECT_FALSE(KavoRHIVulkanAvailable(rwsNone, nullptr, 0));
}

}  // namespace

}  // namespace kavoRHIVulkanTestUnit
