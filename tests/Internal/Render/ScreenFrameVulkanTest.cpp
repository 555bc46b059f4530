// The text screen through the Vulkan device in a real X11 window (Xvfb and Mesa's lavapipe in
// CI): the same picture as the CPU renderer's, frames free of validation messages, a resize that
// rebuilds the swapchain once, and the failures that send the program to the CPU renderer.
// kavo-test-link: x11

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Internal/Render/FontFile.h"
#include "Internal/State/Globals.h"
#include "Internal/Render/KavoBatchPipeline.h"
#include "RHI/KavoRHIChoice.h"
#include "RHI/KavoRHISoft.h"
#include "RHI/KavoRHIVulkan.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestPage.h"
#include "TestSupport.h"

// After the program's headers: Xlib defines macros (Status, Bool) that clash with their names.
#include <X11/Xlib.h>

// Own scope: the test executables compile their files in batches.
namespace screenFrameVulkanTestUnit {

// Mesa's llvmpipe and the validation layer keep allocations for the life of the process that no
// Vulkan call frees, and the loader unloads them before the leak check runs, so they cannot be
// suppressed by name. Leaks of our own Vulkan objects are caught instead by the validation layer,
// which reports every object still alive when the device is destroyed.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

using namespace TestPage;

// The one connection to the X server, kept for the whole run (drivers keep state on it).
::Display* TestDisplay() {
  static ::Display* const display = XOpenDisplay(nullptr);
  return display;
}

// A plain Xlib window of the screen's size, mapped and ready for a Vulkan surface.
class TTestWindow {
public:
  TTestWindow(int Width, int Height) {
    Display = TestDisplay();
    if (!Display) return;
    Window = XCreateSimpleWindow(Display, DefaultRootWindow(Display), 0, 0, unsigned(Width), unsigned(Height), 0, 0, 0);
    XMapWindow(Display, Window);
    XSync(Display, False);
  }
  ~TTestWindow() {
    if (!Display) return;
    XDestroyWindow(Display, Window);
    XSync(Display, False);
  }
  TKavoRHINativeWindow Native() const {
    return {rwsX11, Display, reinterpret_cast<void*>(uintptr_t(Window))};
  }
  ::Display* Display = nullptr;
  ::Window Window = 0;
};

class ScreenFrameVulkanTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::UseHighResolutionFont = false;
    Globals::DoTextureInterpolation = false;
    Globals::DoFBOTextureInterpolation = false;
    ASSERT_TRUE(Globals::InitFont("/nonexistent/"));
    const char* display = std::getenv("DISPLAY");
    KAVO_REQUIRE(display && Window.Display,
                 "these tests need an X server (DISPLAY=" << (display ? display : "") << "); scripts/test starts Xvfb");
    KavoRHIVulkanValidation = true;
    KavoRHIVulkanValidationMessages = 0;
    // The back-end itself is under test, also on Mesa's lavapipe.
    KavoRHIAcceptProcessorDevices = true;
  }
  void TearDown() override {
    ScreenCapture::Close();
    // The layer names every Vulkan object still alive when the device goes.
    EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
    KavoRHIVulkanValidation = false;
    KavoRHIAcceptProcessorDevices = false;
  }
  TKavoRHIDeviceVulkan* OpenVulkan() {
    ScreenCapture::Open(Window.Native());
    auto* vulkan = dynamic_cast<TKavoRHIDeviceVulkan*>(KavoRHI::RHI.get());
    if (!vulkan) ADD_FAILURE() << "the screen set-up did not choose Vulkan for an X11 window";
    return vulkan;
  }
  TTestWindow Window{640, 400};
};

// Pixels whose 3 x 3 neighbourhood in Picture is not of one colour: where a glyph's edge may fall
// on either side by a rounding of the rasteriser.
bool AtEdge(const ScreenCapture::TPicture& Picture, int X, int Y) {
  const uint32_t c = Picture.At(X, Y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = X + dx, y = Y + dy;
      if (x >= 0 && y >= 0 && x < Picture.Width && y < Picture.Height && Picture.At(x, y) != c) return true;
    }
  return false;
}

int ChannelDistance(uint32_t A, uint32_t B) {
  int d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((A >> s) & 255) - int((B >> s) & 255)));
  return d;
}

std::string OutputPath(const std::string& Name) {
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  return std::string(out ? out : ".") + "/" + Name;
}

TEST_F(ScreenFrameVulkanTest, TheFrameMatchesTheCpuRenderersOutsideGlyphEdges) {
  ScreenCapture::TPicture cpu, gpu;
  ScreenCapture::Open();
  ASSERT_NE(dynamic_cast<TKavoRHIDeviceSoft*>(KavoRHI::RHI.get()), nullptr);
  ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, cpu));
  ScreenCapture::Close();

  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, gpu)) << vulkan->LastError;
  EXPECT_TRUE(ScreenCapture::SavePNG(OutputPath("ScreenFrameCpu.png"), cpu));
  EXPECT_TRUE(ScreenCapture::SavePNG(OutputPath("ScreenFrameVulkan.png"), gpu));
  ASSERT_EQ(gpu.Width, cpu.Width);
  ASSERT_EQ(gpu.Height, cpu.Height);

  int wrong = 0, edges = 0;
  for (int y = 0; y < cpu.Height; ++y)
    for (int x = 0; x < cpu.Width; ++x) {
      if (AtEdge(cpu, x, y)) {
        ++edges;
        continue;
      }
      // Alpha of the window is whatever the swapchain keeps; the colour channels must agree.
      const uint32_t a = cpu.At(x, y) | 0xFF000000u, b = gpu.At(x, y) | 0xFF000000u;
      if (ChannelDistance(a, b) > 2 && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " CPU " << a << " Vulkan " << b;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(edges, cpu.Width * cpu.Height);  // the comparison looked at something
  // The page's colours are where the page puts them: cell 0,0 is background colour 2.
  EXPECT_EQ(gpu.At(3, 3) | 0xFF000000u, Pixel(2));
  EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
}

TEST_F(ScreenFrameVulkanTest, HundredTwentyFramesWithTheValidationLayerGiveNoMessage) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  // The check means something only when the layer is really there.
  ASSERT_TRUE(KavoRHIVulkanValidation) << "VK_LAYER_KHRONOS_validation is not installed (vulkan-validationlayers)";
  ASSERT_NE(vulkan->Messenger, VK_NULL_HANDLE);
  ScreenCapture::TPicture picture;
  // The first frame builds the chain for the size the screen set-up asked for after the start.
  ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture)) << vulkan->LastError;
  const uint64_t rebuilds = vulkan->SwapchainRebuilds;
  for (int frame = 1; frame < 120; ++frame)
    ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture)) << frame << ": " << vulkan->LastError;
  EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
  EXPECT_EQ(vulkan->SwapchainRebuilds, rebuilds);
}

TEST_F(ScreenFrameVulkanTest, AResizeRebuildsTheSwapchainOnce) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture));
  EXPECT_EQ(picture.Width, 640);
  const uint64_t rebuilds = vulkan->SwapchainRebuilds;

  XResizeWindow(Window.Display, Window.Window, 800, 500);
  XSync(Window.Display, False);
  Globals::ResizeWindow(800, 500);
  Globals::ResizeWindow(800, 500);  // the same size again asks for nothing more
  for (int frame = 0; frame < 5; ++frame) {
    // A frame skipped while the surface catches up is allowed; a picture must be whole.
    if (ScreenCapture::Frame([] { DrawPage(); }, picture)) {
      EXPECT_EQ(picture.Width, vulkan->ExtentWidth);
    }
  }
  EXPECT_EQ(vulkan->SwapchainRebuilds, rebuilds + 1);
  EXPECT_EQ(vulkan->AcquireBackBuffer()->Width, 800);
  EXPECT_EQ(vulkan->AcquireBackBuffer()->Height, 500);
  EXPECT_EQ(picture.Width, 800);
  EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
}

TEST_F(ScreenFrameVulkanTest, AFailedStartReleasesWhatItMadeAndTheScreenFallsBackToTheCpu) {
  const struct {
    TKavoRHINativeWindow Window;
    const char* Error;
  } cases[] = {
      {{rwsNone, Window.Display, nullptr}, "this window system has no Vulkan surface"},
      {{TKavoRHIWindowSystem(3), nullptr, nullptr}, "this window system has no Vulkan surface"},
      {{rwsX11, nullptr, nullptr}, "no Vulkan surface on this X11 window"},
  };
  for (const auto& c : cases) {
    TKavoRHIDeviceVulkan device;
    EXPECT_FALSE(device.Initialize(c.Window));
    EXPECT_EQ(device.LastError, c.Error);
    // Nothing half made is kept: no instance, no surface, the library closed again.
    EXPECT_EQ(device.Instance, VK_NULL_HANDLE);
    EXPECT_EQ(device.Library, nullptr);
    EXPECT_EQ(device.BeginFrame(), nullptr);
  }
  // The probe that decides without a window: this display's default visual can be presented to.
  EXPECT_TRUE(KavoRHIVulkanAvailable(rwsX11, Window.Display,
                                     XVisualIDFromVisual(DefaultVisual(Window.Display, DefaultScreen(Window.Display)))));
  ScreenCapture::Open({rwsX11, nullptr, nullptr});
  ASSERT_NE(dynamic_cast<TKavoRHIDeviceSoft*>(KavoRHI::RHI.get()), nullptr);
  ScreenCapture::TPicture picture;
  EXPECT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture));
}

TEST_F(ScreenFrameVulkanTest, StreamBuffersAlignTo16AndGrowABlockWhenOneIsFull) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  auto stream = vulkan->CreateStreamBuffer(rbkVertex, 1000);
  auto* s = static_cast<TKavoRHIStreamBufferVulkan*>(stream.get());
  int32_t offset = -1;
  EXPECT_EQ(s->Allocate(0, offset), nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(s->Allocate(1001, offset), nullptr);
  // Each frame clears the window, so that every presented picture was drawn.
  auto clearWindow = [&](TKavoRHICommandBuffer* cb) {
    ASSERT_NE(cb, nullptr);
    cb->BeginRenderPass(KavoRHIClearPass(vulkan->AcquireBackBuffer(), {0, 0, 0, 1}));
    cb->EndRenderPass();
  };
  clearWindow(vulkan->BeginFrame());
  TKavoRHIBuffer* first = s->GetBuffer();
  // 62 allocations of 10 bytes fill offsets 0, 16, ... 976; the 63rd starts a second block.
  for (int i = 0; i < 62; ++i) {
    ASSERT_NE(s->Allocate(10, offset), nullptr);
    EXPECT_EQ(offset, 16 * i);
  }
  ASSERT_NE(s->Allocate(10, offset), nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_NE(s->GetBuffer(), first);
  EXPECT_EQ(s->Blocks[size_t(s->Slot)].size(), 2u);
  EXPECT_TRUE(s->Warned);
  vulkan->EndFrame();
  // The other slot's frame starts at its own first block; the grown slot keeps its blocks.
  clearWindow(vulkan->BeginFrame());
  ASSERT_NE(s->Allocate(1000, offset), nullptr);
  EXPECT_EQ(offset, 0);
  vulkan->EndFrame();
  EXPECT_EQ(s->Blocks[0].size() + s->Blocks[1].size(), 3u);
  vulkan->WaitIdle();
}

}  // namespace

namespace {

TEST_F(ScreenFrameVulkanTest, AFrameTheQueueRefusesIsGivenUpAndTheNextFrameDoesNotWaitForIt) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  ScreenCapture::TPicture picture;
  ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture));
  const PFN_vkQueueSubmit submit = vulkan->vkd.vkQueueSubmit;
  vulkan->vkd.vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) -> VkResult {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  };
  const int32_t slot = vulkan->FrameIndex;
  EXPECT_FALSE(ScreenCapture::Frame([] { DrawPage(); }, picture));
  EXPECT_EQ(vulkan->LastError, "the card would not take the picture");
  EXPECT_EQ(vulkan->FrameIndex, slot);
  vulkan->vkd.vkQueueSubmit = submit;
  // The slot's fence was reset for the refused frame; waiting for it would never end.
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(ScreenCapture::Frame([] { DrawPage(); }, picture)) << frame;
  EXPECT_EQ(picture.At(3, 3) | 0xFF000000u, Pixel(2));
}

}  // namespace

namespace {

// A 6 x 4 target filled by one quad of a 3 x 2 RGB8 texture (uploaded with padded rows, held in
// four bytes per pixel), index and vertex data in device-local buffers written by staged copies.
// Nearest sampling gives each texel a 2 x 2 block of pixels on every device.
constexpr uint32_t SceneTexels[2][4] = {{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x12345678u},
                                        {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0x12345678u}};

bool DrawScene(std::vector<uint32_t>& Pixels) {
  TKavoRHIDevice& device = *KavoRHI::RHI;
  TKavoRHITextureDesc td;
  td.Format = rfRGB8;
  td.Width = 3;
  td.Height = 2;
  auto texture = device.CreateTexture(td);
  texture->Upload(0, 0, 0, 0, 3, 2, 16, SceneTexels);
  TKavoRHIRenderTargetDesc rd;
  rd.Width = 6;
  rd.Height = 4;
  auto target = device.CreateRenderTarget(rd);
  auto pipeline = BuildBatchPipeline(false, false, BatchVertexLayout(36, 0, 8, 20, 3));
  if (!pipeline) return false;
  // x, y, u, v, layer, r, g, b, a
  const float vertices[4][9] = {{0, 0, 0, 0, 0, 1, 1, 1, 1}, {6, 0, 1, 0, 0, 1, 1, 1, 1},
                                {6, 4, 1, 1, 0, 1, 1, 1, 1}, {0, 4, 0, 1, 0, 1, 1, 1, 1}};
  TKavoRHIBufferDesc vd;
  vd.Size = sizeof vertices + 64;
  auto vertexBuffer = device.CreateBuffer(vd);
  vertexBuffer->Update(64, sizeof vertices, vertices);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  TKavoRHIBufferDesc id;
  id.Kind = rbkIndex;
  id.Size = sizeof indices;
  id.InitialData = indices;
  auto indexBuffer = device.CreateBuffer(id);
  // Pixel coordinates onto clip space with y = 0 at the top of the target.
  TBatchMatrix projection = KavoRHIMatrixIdentity;
  projection[0] = 2.0f / 6;
  projection[12] = -1;
  projection[5] = -2.0f / 4;
  projection[13] = 1;

  TKavoRHICommandBuffer* cb = device.BeginFrame();
  if (!cb) return false;
  cb->BeginRenderPass(KavoRHIClearPass(target.get(), {0, 0, 0, 1}));
  cb->SetPipeline(pipeline.get());
  cb->SetTransform(projection, KavoRHIMatrixIdentity);
  cb->SetTexture(0, texture.get(), Globals::SamplerHard.get());
  cb->SetVertexBuffer(vertexBuffer.get(), 64);
  cb->SetIndexBuffer(indexBuffer.get(), 0, rikUInt16);
  cb->DrawIndexed(6, 0);
  cb->EndRenderPass();
  cb->BeginRenderPass(KavoRHIClearPass(device.AcquireBackBuffer(), {0, 0, 0, 1}));
  cb->EndRenderPass();
  device.EndFrame();
  int32_t w = 0, h = 0;
  const bool read = device.ReadPixels(target.get(), Pixels, w, h) && w == 6 && h == 4;
  device.WaitIdle();
  return read;
}

TEST_F(ScreenFrameVulkanTest, AnOffScreenTargetShowsAnUploadedTextureAsTheCpuRendererDoes) {
  for (const bool vulkan : {false, true}) {
    SCOPED_TRACE(vulkan ? "Vulkan" : "CPU renderer");
    if (vulkan) ASSERT_NE(OpenVulkan(), nullptr);
    else ScreenCapture::Open();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawScene(pixels)) << KavoRHI::RHI->LastError;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(pixels[size_t(y * 6 + x)], SceneTexels[y / 2][x / 2]) << x << "," << y;
    ScreenCapture::Close();
  }
}

TEST_F(ScreenFrameVulkanTest, RenderPassesFramebuffersAndPipelineVariantsAreMadeOnceAndKept) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  TKavoRHIRenderTargetDesc rd;
  rd.Width = 8;
  rd.Height = 8;
  rd.DepthFormat = vulkan->IsFormatSupported(rfDepth32F, true) ? rfDepth32F : rfDepth24Stencil8;
  auto target = vulkan->CreateRenderTarget(rd);
  auto* t = static_cast<TKavoRHIRenderTargetVulkan*>(target.get());
  auto pipeline = BuildBatchPipeline(false, true, BatchVertexLayout(36, 0, 8, 20, 3));
  ASSERT_NE(pipeline, nullptr);
  TKavoRHIPipelineDesc bare;  // GLSL only: nothing a Vulkan device can build
  bare.VertexLayout = BatchVertexLayout(36, 0, 8, 20, 3);
  auto noSpirv = vulkan->CreatePipeline(bare);
  ASSERT_NE(noSpirv, nullptr);

  auto* cb = static_cast<TKavoRHICommandBufferVulkan*>(vulkan->BeginFrame());
  ASSERT_NE(cb, nullptr);
  cb->BeginRenderPass(KavoRHIClearPass(target.get(), {0, 0, 0, 1}));
  ASSERT_TRUE(cb->InRenderPass);
  cb->SetPipeline(pipeline.get());
  vulkan->LastError.clear();
  cb->SetPipeline(noSpirv.get());
  EXPECT_EQ(vulkan->LastError, "this pipeline carries no SPIR-V for the Vulkan backend");
  cb->BeginRenderPass(KavoRHILoadPass(target.get()));
  vulkan->LastError.clear();
  cb->SetPipeline(noSpirv.get());
  EXPECT_EQ(vulkan->LastError, "");  // not tried again for the same render pass
  cb->SetPipeline(pipeline.get());
  cb->BeginRenderPass(KavoRHIClearPass(target.get(), {0, 0, 0, 1}));
  cb->EndRenderPass();
  cb->BeginRenderPass(KavoRHIClearPass(vulkan->AcquireBackBuffer(), {0, 0, 0, 1}));
  cb->EndRenderPass();
  vulkan->EndFrame();

  EXPECT_NE(t->RenderPasses[0], VK_NULL_HANDLE);
  EXPECT_NE(t->RenderPasses[1], VK_NULL_HANDLE);
  EXPECT_NE(t->Framebuffers[0][0], VK_NULL_HANDLE);
  EXPECT_NE(t->Framebuffers[1][0], VK_NULL_HANDLE);
  // Clear and load passes share one pipeline: a variant per load pass, never per clear pass.
  auto* p = static_cast<TKavoRHIPipelineVulkan*>(pipeline.get());
  ASSERT_EQ(p->Variants.size(), 1u);
  EXPECT_EQ(p->Variants[0].RenderPass, t->RenderPasses[0]);
  EXPECT_NE(p->Variants[0].Pipeline, VK_NULL_HANDLE);
  EXPECT_EQ(static_cast<TKavoRHIPipelineVulkan*>(noSpirv.get())->Variants.size(), 1u);
  vulkan->WaitIdle();
}

TEST_F(ScreenFrameVulkanTest, AFreedTextureIsDestroyedAtTheThirdFrameAfter) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  TKavoRHITextureDesc td;
  td.Kind = rtkCube;
  td.Width = td.Height = 4;
  auto texture = vulkan->CreateTexture(td);
  EXPECT_EQ(texture->Layers, 6);
  ScreenCapture::TPicture picture;
  for (int frame = 1; frame <= 3; ++frame) ASSERT_TRUE(ScreenCapture::Frame(nullptr, picture));
  ASSERT_TRUE(vulkan->Doomed.empty());
  texture.reset();
  ASSERT_EQ(vulkan->Doomed.size(), 1u);
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(ScreenCapture::Frame(nullptr, picture));
    EXPECT_EQ(vulkan->Doomed.size(), frame < 3 ? 1u : 0u) << frame;
  }
  // Asking for the size the chain already has marks nothing.
  vulkan->Resize(vulkan->BuiltWidth, vulkan->BuiltHeight);
  vulkan->Resize(0, 600);
  EXPECT_FALSE(vulkan->NeedsRebuild);
}

}  // namespace

namespace {

TEST_F(ScreenFrameVulkanTest, ALoadPassOnAWindowPictureNeverDrawnStartsFromTheClearColour) {
  auto* vulkan = OpenVulkan();
  ASSERT_NE(vulkan, nullptr);
  // More frames than the chain has pictures: each picture's first pass loads, the later ones too.
  for (int frame = 0; frame < 8; ++frame) {
    TKavoRHICommandBuffer* cb = vulkan->BeginFrame();
    ASSERT_NE(cb, nullptr) << frame << ": " << vulkan->LastError;
    cb->BeginRenderPass(KavoRHILoadPass(vulkan->AcquireBackBuffer()));
    cb->EndRenderPass();
    vulkan->EndFrame();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(vulkan->ReadPixels(vulkan->AcquireBackBuffer(), pixels, w, h)) << frame;
    EXPECT_EQ(pixels[size_t(w) * 10 + 10] & 0xFFFFFFu, 0u) << frame;
  }
  EXPECT_EQ(KavoRHIVulkanValidationMessages, 0u);
}

}  // namespace

}  // namespace screenFrameVulkanTestUnit
