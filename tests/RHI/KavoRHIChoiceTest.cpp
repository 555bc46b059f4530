// The render device choice: a registered GPU back-end draws when it starts on a real window;
// otherwise the CPU renderer draws, hands its frames to the window, and the log says why.

#include <gtest/gtest.h>

#include "RHI/KavoRHIChoice.h"
#include "RHI/KavoRHISoft.h"

// Own scope: the test executables compile their files in batches.
namespace kavoRHIChoiceTestUnit {

namespace {

int FactoryCalls = 0;
// Stands in for a GPU back-end that starts (the CPU device keeps the same contract).
std::unique_ptr<TKavoRHIDevice> StartingGPU() {
  ++FactoryCalls;
  auto d = std::make_unique<TKavoRHIDeviceSoft>();
  return d;
}
// A back-end that starts on a driver drawing on the processor (lavapipe's kind).
std::unique_ptr<TKavoRHIDevice> ProcessorGPU() {
  ++FactoryCalls;
  auto d = std::make_unique<TKavoRHIDeviceSoft>();
  d->Capabilities.DrawsOnProcessor = true;
  return d;
}
// A back-end whose library or driver is missing.
std::unique_ptr<TKavoRHIDevice> MissingGPU() {
  ++FactoryCalls;
  return nullptr;
}

TKavoRHINativeWindow SomeWindow() {
  static int window;
  static int display;
  return {rwsX11, &display, &window};
}

struct KavoRHIChoiceTest : ::testing::Test {
  void SetUp() override { FactoryCalls = 0; }
  void TearDown() override { KavoRHIRegisterGPUDevice("", nullptr); }
};

TEST_F(KavoRHIChoiceTest, WithoutAGPUBackEndTheCPURendererDrawsAndPresents) {
  std::vector<uint32_t> shown;
  int32_t w = 0, h = 0;
  TKavoRHIChoice c = KavoRHIChooseDevice(SomeWindow(), [&](const uint32_t* p, int32_t pw, int32_t ph,
                                                            const std::vector<TKavoRHIRect>*) {
    shown.assign(p, p + size_t(pw) * size_t(ph));
    w = pw;
    h = ph;
  });
  ASSERT_TRUE(c.Device);
  EXPECT_EQ(c.Reason, "Drawing through the CPU renderer, because no GPU back-end is built in");
  c.Device->Resize(4, 3);
  TKavoRHICommandBuffer* cb = c.Device->BeginFrame();
  ASSERT_TRUE(cb);
  cb->BeginRenderPass(KavoRHIClearPass(c.Device->AcquireBackBuffer(), {1, 0, 0, 1}));
  c.Device->EndFrame();
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 3);
  ASSERT_EQ(shown.size(), 12u);
  // Opaque red, bytes R G B A in memory order.
  for (uint32_t p : shown) EXPECT_EQ(p, 0xFF0000FFu);
}

TEST_F(KavoRHIChoiceTest, AGPUBackEndIsTakenOnlyWhenItCanPresent) {
  KavoRHIRegisterGPUDevice("Vulkan", StartingGPU);
  TKavoRHIChoice gpu = KavoRHIChooseDevice(SomeWindow(), {});
  ASSERT_TRUE(gpu.Device);
  EXPECT_EQ(FactoryCalls, 1);
  EXPECT_EQ(gpu.Reason, "Drawing through Vulkan on this machine's processor");

  // No window to present into: the GPU back-end is not even made.
  TKavoRHIChoice windowless = KavoRHIChooseDevice({}, {});
  ASSERT_TRUE(windowless.Device);
  EXPECT_EQ(FactoryCalls, 1);
  EXPECT_EQ(windowless.Reason, "Drawing through the CPU renderer, because there is no window for Vulkan to present into");

  KavoRHIRegisterGPUDevice("Vulkan", MissingGPU);
  TKavoRHIChoice fallback = KavoRHIChooseDevice(SomeWindow(), {});
  ASSERT_TRUE(fallback.Device);
  EXPECT_EQ(FactoryCalls, 2);
  EXPECT_EQ(fallback.Reason, "Drawing through the CPU renderer, because Vulkan cannot present");
  EXPECT_EQ(fallback.Device->Capabilities.BackendName, "the CPU renderer");

  // A driver that draws on the processor is no better than the CPU renderer, and costs more.
  KavoRHIRegisterGPUDevice("Vulkan", ProcessorGPU);
  TKavoRHIChoice processor = KavoRHIChooseDevice(SomeWindow(), {});
  ASSERT_TRUE(processor.Device);
  EXPECT_EQ(FactoryCalls, 3);
  EXPECT_EQ(processor.Reason,
            "Drawing through the CPU renderer, because Vulkan's device this machine's processor draws on the processor "
            "too, for more time");
  EXPECT_EQ(processor.Device->Capabilities.BackendName, "the CPU renderer");
  EXPECT_FALSE(processor.Device->Capabilities.DrawsOnProcessor);
}

}  // namespace

}  // namespace kavoRHIChoiceTestUnit
