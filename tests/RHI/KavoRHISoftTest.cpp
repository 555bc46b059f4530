// The render interface's shared rules and the CPU device's keeping of the interface's contract,
// which the Vulkan device keeps too: stream-buffer halves and alignment, frames in flight,
// pipelines, clip space.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "RHI/KavoRHISoft.h"

// Own scope: the test executables compile their files in batches.
namespace kavoRHISoftTestUnit {

namespace {

TEST(KavoRHITest, FormatAndVertexSizes) {
  EXPECT_EQ(KavoRHIFormatSize(rfRGB8), 3);
  EXPECT_EQ(KavoRHIFormatSize(rfUndefined), 0);
  EXPECT_EQ(KavoRHIFormatSize(rfRGBA32F), 16);
  EXPECT_EQ(KavoRHIVertexFormatComponents(rvfUByte4Normalized), 4);
  EXPECT_EQ(KavoRHIVertexFormatSize(rvfUByte4Normalized), 4);
  EXPECT_TRUE(KavoRHIFormatIsDepth(rfDepth32F));
  EXPECT_FALSE(KavoRHIFormatIsDepth(rfRGBA8));
}

TEST(KavoRHITest, ScissorIsClippedIntoTheTarget) {
  const struct { int x, y, w, h, ex, ey, ew, eh; } cases[] = {
      {-10, -10, 20, 20, 0, 0, 10, 10}, {150, 5, 10, 10, 99, 5, 1, 10}, {10, 20, 200, 300, 10, 20, 90, 80}};
  for (const auto& c : cases) {
    const TKavoRHIRect r = KavoRHIClipScissor(c.x, c.y, c.w, c.h, 100, 100);
    EXPECT_EQ(r.X, c.ex);
    EXPECT_EQ(r.Y, c.ey);
    EXPECT_EQ(r.Width, c.ew);
    EXPECT_EQ(r.Height, c.eh);
  }
}

TEST(KavoRHISoftTest, StreamBufferAlignsToFourAndReportsAnOverflowOnce) {
  TKavoRHIDeviceSoft device;
  ASSERT_TRUE(device.Initialize({}));
  auto stream = device.CreateStreamBuffer(rbkVertex, 100);
  int32_t offset = -1;
  EXPECT_EQ(stream->Allocate(0, offset), nullptr);
  EXPECT_NE(stream->Allocate(3, offset), nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_NE(stream->Allocate(3, offset), nullptr);
  EXPECT_EQ(offset, 4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stream->Allocate(98, offset), nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(stream->Allocate(98, offset), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CPU renderer: one picture wants more corner room than there is, and is cut short\n");
  // The next frame writes the other half, from its start.
  TKavoRHIBuffer* first = stream->GetBuffer();
  ASSERT_NE(device.BeginFrame(), nullptr);
  EXPECT_NE(stream->GetBuffer(), first);
  EXPECT_NE(stream->Allocate(98, offset), nullptr);
  EXPECT_EQ(offset, 0);
  device.EndFrame();
}

TEST(KavoRHISoftTest, TwoFramesInFlightTheThirdWaitsForTheFirst) {
  TKavoRHIDeviceSoft device;
  EXPECT_EQ(device.BeginFrame(), nullptr);  // not initialised
  ASSERT_TRUE(device.Initialize({}));
  EXPECT_EQ(device.Capabilities.FramesInFlight, 2);
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_NE(device.BeginFrame(), nullptr);
    EXPECT_EQ(device.FrameWaits, frame == 3 ? 1u : 0u) << frame;
    device.EndFrame();
  }
  EXPECT_EQ(device.FrameCounter, 3u);
}

TEST(KavoRHISoftTest, PipelineNeedsBothStagesAndFormatsAreAllButUndefined) {
  TKavoRHIDeviceSoft device;
  ASSERT_TRUE(device.Initialize({}));
  TKavoRHIPipelineDesc d;
  d.VertexLayout.Stride = 8;
  d.VertexLayout.Attributes = {KavoRHIVertexAttribute(0, rvfFloat2, 0, "aPosition")};
  TKavoRHIShaderSource vs;
  vs.Stage = rssVertex;
  d.Shaders = {vs};
  EXPECT_EQ(device.CreatePipeline(d), nullptr);
  EXPECT_FALSE(device.LastError.empty());
  TKavoRHIShaderSource fs;
  fs.Stage = rssFragment;
  d.Shaders.push_back(fs);
  EXPECT_NE(device.CreatePipeline(d), nullptr);
  EXPECT_FALSE(device.IsFormatSupported(rfUndefined, false));
  EXPECT_TRUE(device.IsFormatSupported(rfDepth24Stencil8, true));
}

TEST(KavoRHISoftTest, SetTransformPushesTheCorrectedProjectionThenTheModelView) {
  TKavoRHIDeviceSoft device;
  ASSERT_TRUE(device.Initialize({}));
  auto target = device.CreateRenderTarget({4, 4, rfRGBA8, rfUndefined, 1, rtk2D});
  auto* cb = static_cast<TKavoRHICommandBufferSoft*>(device.BeginFrame());
  cb->BeginRenderPass(KavoRHIClearPass(target.get(), {0, 0, 0, 1}));
  TBatchMatrix p = KavoRHIMatrixIdentity, mv = KavoRHIMatrixIdentity;
  p[12] = 3;
  mv[13] = 5;
  cb->SetTransform(p, mv);
  // Depth -1..1 onto 0..1: row 2 of the projection halves and gains 0.5 w.
  EXPECT_EQ(cb->PushConstants[10], 0.5f);
  EXPECT_EQ(cb->PushConstants[14], 0.5f);
  EXPECT_EQ(cb->PushConstants[12], 3.0f);
  EXPECT_EQ(cb->PushConstants[16 + 13], 5.0f);
  cb->DrawIndexed(0, 0);  // nothing, and no failure
  device.EndFrame();
  EXPECT_TRUE(device.RenderTargetsFlipped);
}

// A small target on an initialised device, with what the draw tests bind.
class TSoftScene {
public:
  TSoftScene(int32_t Width, int32_t Height) {
    EXPECT_TRUE(Device.Initialize({}));
    Target = Device.CreateRenderTarget({Width, Height, rfRGBA8, rfUndefined, 1, rtk2D});
  }

  // A pipeline whose vertices hold a float2 position first and the given further attributes.
  std::unique_ptr<TKavoRHIPipeline> Pipeline(int32_t Stride, TKavoRHIVertexAttributes More, TKavoRHIBlend Blend) {
    TKavoRHIPipelineDesc d;
    d.VertexLayout.Stride = Stride;
    d.VertexLayout.Attributes = {KavoRHIVertexAttribute(0, rvfFloat2, 0, "aPosition")};
    d.VertexLayout.Attributes.insert(d.VertexLayout.Attributes.end(), More.begin(), More.end());
    TKavoRHIShaderSource vs, fs;
    vs.Stage = rssVertex;
    fs.Stage = rssFragment;
    d.Shaders = {vs, fs};
    d.Blend = Blend;
    return Device.CreatePipeline(d);
  }

  std::unique_ptr<TKavoRHIBuffer> Buffer(TKavoRHIBufferKind Kind, const void* Data, int32_t Size) {
    return Device.CreateBuffer({Kind, rbuStatic, Size, Data});
  }

  // One frame: a pass on the target (cleared to opaque black unless Load), the bindings, then
  // each of Draws (index count, first index) in turn.
  void Frame(TKavoRHIPipeline* P, TKavoRHIBuffer* Vertices, int32_t VertexOffset, TKavoRHIBuffer* Indices,
             int32_t IndexOffset, TKavoRHIIndexKind Kind, std::vector<std::pair<int32_t, int32_t>> Draws,
             TKavoRHITexture* Texture = nullptr, TKavoRHISampler* Sampler = nullptr, bool Load = false) {
    auto* cb = Device.BeginFrame();
    ASSERT_NE(cb, nullptr);
    cb->BeginRenderPass(Load ? KavoRHILoadPass(Target.get()) : KavoRHIClearPass(Target.get(), {0, 0, 0, 1}));
    cb->SetPipeline(P);
    cb->SetVertexBuffer(Vertices, VertexOffset);
    cb->SetIndexBuffer(Indices, IndexOffset, Kind);
    cb->SetTexture(0, Texture, Sampler);
    cb->SetTransform(KavoRHIMatrixIdentity, KavoRHIMatrixIdentity);
    for (const auto& [count, first] : Draws) cb->DrawIndexed(count, first);
    Device.EndFrame();
  }

  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Device.ReadPixels(Target.get(), pixels, w, h));
    return pixels;
  }

  TKavoRHIDeviceSoft Device;
  std::unique_ptr<TKavoRHIRenderTarget> Target;
};

constexpr uint16_t QuadIndices[6] = {0, 1, 2, 0, 2, 3};

// One blended triangle pair over a 4 x 4 target: row 0 is the top (normalised y up), each pixel
// is drawn once, and alpha blending mixes with the clear colour.
TEST(KavoRHISoftTest, QuadCoversTheTopHalfOnceAndBlends) {
  TSoftScene scene(4, 4);
  auto pipeline = scene.Pipeline(24, {KavoRHIVertexAttribute(2, rvfFloat4, 8, "aColor")}, rblAlpha);
  // Normalised corners of the upper half: y from 0 to 1.
  const float v[4][6] = {{-1, 1, 1, 1, 1, 0.5f}, {1, 1, 1, 1, 1, 0.5f}, {1, 0, 1, 1, 1, 0.5f}, {-1, 0, 1, 1, 1, 0.5f}};
  auto vb = scene.Buffer(rbkVertex, v, sizeof v);
  auto ib = scene.Buffer(rbkIndex, QuadIndices, sizeof QuadIndices);
  scene.Frame(pipeline.get(), vb.get(), 0, ib.get(), 0, rikUInt16, {{6, 0}});
  const auto pixels = scene.Pixels();
  ASSERT_EQ(pixels.size(), 16u);
  // White at half alpha over opaque black: 128 in colour, alpha 0.5 x 0.5 + 1 x 0.5.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixels[size_t(y) * 4 + x], y < 2 ? 0xBF808080u : 0xFF000000u) << x << "," << y;
}

// A rectangle of a target copied onto the window's picture pixel for pixel (outside a pass, both
// holding it wholly), and what the presented frame says changed: the rectangles the frame wrote
// of the back buffer, or null when it wrote all of it; the picture handed over is always whole.
TEST(KavoRHISoftTest, CopiedRectanglesAndChangedRectanglesOfThePresentedPicture) {
  TKavoRHIDeviceSoft device;
  ASSERT_TRUE(device.Initialize({}));
  device.Resize(4, 3);
  std::vector<uint32_t> shown;
  std::vector<TKavoRHIRect> changed;
  bool whole = false;
  device.PresentHook = [&](const uint32_t* Pixels, int32_t W, int32_t H, const std::vector<TKavoRHIRect>* Changed) {
    shown.assign(Pixels, Pixels + size_t(W) * size_t(H));
    whole = Changed == nullptr;
    changed = Changed != nullptr ? *Changed : std::vector<TKavoRHIRect>{};
  };
  auto source = device.CreateRenderTarget({4, 3, rfRGBA8, rfUndefined, 1, rtk2D});
  auto* cb = device.BeginFrame();
  cb->BeginRenderPass(KavoRHIClearPass(source.get(), {1, 0, 0, 1}));  // opaque red
  cb->EndRenderPass();
  cb->BeginRenderPass(KavoRHIClearPass(device.AcquireBackBuffer(), {0, 0, 1, 1}));  // opaque blue
  cb->EndRenderPass();
  device.EndFrame();
  EXPECT_TRUE(whole) << "a cleared back buffer is new all over";
  EXPECT_EQ(shown, std::vector<uint32_t>(12, 0xFFFF0000u));

  cb = device.BeginFrame();
  EXPECT_TRUE(cb->CopyRect(source.get(), device.AcquireBackBuffer(), {1, 1, 2, 2}));
  EXPECT_FALSE(cb->CopyRect(source.get(), device.AcquireBackBuffer(), {3, 0, 2, 1})) << "past the right edge";
  cb->BeginRenderPass(KavoRHILoadPass(device.AcquireBackBuffer()));
  EXPECT_FALSE(cb->CopyRect(source.get(), device.AcquireBackBuffer(), {0, 0, 1, 1})) << "inside a pass";
  cb->EndRenderPass();
  device.EndFrame();
  EXPECT_FALSE(whole);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>({changed[0].X, changed[0].Y, changed[0].Width, changed[0].Height}),
            std::vector<int32_t>({1, 1, 2, 2}));
  const uint32_t r = 0xFF0000FFu, b = 0xFFFF0000u;
  EXPECT_EQ(shown, (std::vector<uint32_t>{b, b, b, b, b, r, r, b, b, r, r, b}));
}

// A 2 x 1 texture, black then white, stretched over four pixels with the linear filter: sample
// points at texel positions -0.25, 0.25, 0.75 and 1.25 weigh the two texels by 0, 1/4, 3/4 and 1
// (clamped at the edges), in 8-bit weights.
TEST(KavoRHISoftTest, LinearFilterWeighsNeighbouringTexels) {
  TSoftScene scene(4, 1);
  auto pipeline = scene.Pipeline(16, {KavoRHIVertexAttribute(1, rvfFloat2, 8, "aTexCoord")}, rblNone);
  auto texture = scene.Device.CreateTexture({rtk2D, rfRGBA8, 2, 1, 1, 1, false});
  const uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
  texture->Upload(0, 0, 0, 0, 2, 1, 0, texels);
  TKavoRHISamplerDesc sd;
  sd.MagFilter = sd.MinFilter = rfiLinear;
  auto sampler = scene.Device.CreateSampler(sd);
  const float v[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
  auto vb = scene.Buffer(rbkVertex, v, sizeof v);
  auto ib = scene.Buffer(rbkIndex, QuadIndices, sizeof QuadIndices);
  scene.Frame(pipeline.get(), vb.get(), 0, ib.get(), 0, rikUInt16, {{6, 0}}, texture.get(), sampler.get());
  const auto pixels = scene.Pixels();
  const uint32_t grey[4] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[size_t(x)], 0xFF000000u | grey[x] * 0x010101u) << x;
}

// Indices that point past the vertices, offsets past the buffer and counts past the index
// buffer draw nothing of what is missing and never read outside the buffers.
TEST(KavoRHISoftTest, DrawsOnlyWhatTheBuffersHold) {
  TSoftScene scene(4, 4);
  auto pipeline = scene.Pipeline(8, {}, rblNone);
  const float v[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};  // covers the whole target
  const uint32_t bad[6] = {0, 1, 70000, 0xFFFFFFFFu, 1, 2};
  auto vb = scene.Buffer(rbkVertex, v, sizeof v);
  auto ib = scene.Buffer(rbkIndex, bad, sizeof bad);
  // Both triangles name a missing vertex; then more indices than the buffer holds.
  scene.Frame(pipeline.get(), vb.get(), 0, ib.get(), 0, rikUInt32, {{6, 0}, {1000000, 0}});
  scene.Frame(pipeline.get(), vb.get(), 1 << 30, ib.get(), 0, rikUInt16, {{3, 0}}, nullptr, nullptr, true);
  scene.Frame(pipeline.get(), vb.get(), 0, ib.get(), 1 << 30, rikUInt16, {{3, 0}}, nullptr, nullptr, true);
  for (uint32_t p : scene.Pixels()) EXPECT_EQ(p, 0xFF000000u);
  // A valid draw of the same triangle covers every pixel, in white (no texture bound).
  const uint16_t good[3] = {0, 1, 2};
  auto gb = scene.Buffer(rbkIndex, good, sizeof good);
  scene.Frame(pipeline.get(), vb.get(), 0, gb.get(), 0, rikUInt16, {{3, 0}}, nullptr, nullptr, true);
  for (uint32_t p : scene.Pixels()) EXPECT_EQ(p, 0xFFFFFFFFu);
}

// Vertices from everywhere: behind the eye, at infinity, not numbers, huge and tiny w. Every
// pixel ends either untouched or in the one colour all vertices carry, and nothing is written
// outside the target (the sanitizers watch).
TEST(KavoRHISoftTest, WildVerticesDrawOnlyInsideTheTarget) {
  TSoftScene scene(32, 24);
  auto pipeline = scene.Pipeline(32, {KavoRHIVertexAttribute(2, rvfFloat4, 16, "aColor")}, rblNone);
  // The position attribute is float2, but the scene's matrices are identity: vary w through a
  // model-view that copies y into w.
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 3.0f, -7.5f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  const size_t n = sizeof specials / sizeof specials[0];
  std::vector<float> v;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 600; ++i) {
    v.insert(v.end(), {specials[next() % n], specials[next() % n], 0, 0, 1, 0, 0, 1});
  }
  std::vector<uint16_t> idx;
  for (int i = 0; i < 3000; ++i) idx.push_back(uint16_t(next() % 600));
  auto vb = scene.Buffer(rbkVertex, v.data(), int32_t(v.size() * 4));
  auto ib = scene.Buffer(rbkIndex, idx.data(), int32_t(idx.size() * 2));
  auto* cb = scene.Device.BeginFrame();
  cb->BeginRenderPass(KavoRHIClearPass(scene.Target.get(), {0, 0, 0, 1}));
  cb->SetPipeline(pipeline.get());
  cb->SetVertexBuffer(vb.get(), 0);
  cb->SetIndexBuffer(ib.get(), 0, rikUInt16);
  for (const TBatchMatrix& mv : {KavoRHIMatrixIdentity, TBatchMatrix{1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}}) {
    cb->SetTransform(KavoRHIMatrixIdentity, mv);
    cb->DrawIndexed(int32_t(idx.size()), 0);
  }
  scene.Device.EndFrame();
  const auto pixels = scene.Pixels();
  ASSERT_EQ(pixels.size(), 32u * 24u);
  int red = 0;
  for (uint32_t p : pixels) {
    ASSERT_TRUE(p == 0xFF000000u || p == 0xFF0000FFu) << std::hex << p;
    red += p == 0xFF0000FFu;
  }
  EXPECT_GT(red, 0);  // some of the triangles were whole and covered pixels
}

}  // namespace

}  // namespace kavoRHISoftTestUnit
