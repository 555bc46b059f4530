// Screen set-up: the render device and samplers, the screen-ratio table, the off-screen screen
// target, the batches and their gate, the splash picture and the per-frame transforms.

#include <algorithm>
#include <cmath>
#include <functional>

#include "Internal/State/Globals.h"
#include "Internal/Render/KavoBatchMatrix.h"
#include "Platform/KavoConsole.h"
#include "RHI/KavoRHIChoice.h"
#include "RHI/KavoRHIVulkan.h"

using namespace KavoRHI;

namespace Globals {

TScreenRatios ScreenRatios;
int32_t CurrentScreenRatio = 0;
// The table is built once when the program starts, before the configuration is read.
static const bool ScreenRatiosBuilt = (CalculateScreenRatios(), true);

// Vulkan is the GPU back-end of this program: tried first for a window (its loader is opened at
// run time, so a machine without it falls back to the CPU renderer).
static std::unique_ptr<TKavoRHIDevice> MakeVulkanDevice() { return std::make_unique<TKavoRHIDeviceVulkan>(); }
static const bool VulkanRegistered = (KavoRHIRegisterGPUDevice("Vulkan", MakeVulkanDevice), true);

void InitRHI(const TKavoRHINativeWindow& Window, TKavoRHIPresent Present) {
  if (RHI) return;
  TKavoRHIChoice choice = KavoRHIChooseDevice(Window, std::move(Present));
  KavoConsoleWriteln(choice.Device ? choice.Reason : "Error: " + choice.Reason);
  RHI = std::move(choice.Device);
  if (!RHI) return;
  RHI->Resize(Screen.Width, Screen.Height);
  auto make = [](bool smooth, TKavoRHIMipFilter mip) {
    TKavoRHISamplerDesc d;
    d.MagFilter = d.MinFilter = smooth ? rfiLinear : rfiNearest;
    d.MipFilter = mip;
    d.WrapU = d.WrapV = d.WrapW = rwClampToEdge;
    return RHI->CreateSampler(d);
  };
  SamplerSmooth = make(true, rmfNone);
  SamplerHard = make(false, rmfNone);
  SamplerSmoothMip = make(true, rmfLinear);
  SamplerHardMip = make(false, rmfNearest);
}

void DoneRHI() {
  RHICommandBuffer = nullptr;
  SamplerSmooth.reset();
  SamplerHard.reset();
  SamplerSmoothMip.reset();
  SamplerHardMip.reset();
  RHI.reset();
}

void ResizeWindow(int32_t Width, int32_t Height) {
  if (!RHI) return;
  // A window shell never reports a side below 16 pixels; nothing asks a device for more than
  // the largest window it can be given.
  RHI->Resize(std::clamp(Width, MinWindowSize, MaxWindowSize), std::clamp(Height, MinWindowSize, MaxWindowSize));
}

std::unique_ptr<TKavoRHITexture> MakeTexture(int32_t Width, int32_t Height, int32_t MipLevels,
                                             const void* Data) {
  if (!RHI) return nullptr;
  TKavoRHITextureDesc d;
  d.Kind = rtk2D;
  d.Format = rfRGBA8;
  d.Width = Width;
  d.Height = Height;
  d.Layers = 1;
  d.MipLevels = std::max(MipLevels, 1);
  auto t = RHI->CreateTexture(d);
  if (t && Data) {
    t->Upload(0, 0, 0, 0, Width, Height, 0, Data);
    if (MipLevels > 1) t->GenerateMipmaps(0, MipLevels, 0, 1);
  }
  return t;
}

// ---------------------------------------------------------------- screen size

void CalculateScreenRatios() {
  static constexpr int32_t ratios[19][2] = {{1, 1},  {1, 2},   {3, 2},  {4, 3},   {5, 3},   {5, 4},   {7, 5},
                                            {8, 5},  {9, 5},   {13, 11}, {14, 9}, {16, 5},  {16, 9},  {16, 10},
                                            {17, 19}, {21, 19}, {25, 11}, {25, 12}, {25, 16}};
  ScreenRatios.clear();
  auto add = [](int32_t w, int32_t h) {
    for (int32_t m = 1; m <= 1024; ++m) {
      if (m * w >= 80 && m * h >= 50) {
        const bool known = std::any_of(ScreenRatios.begin(), ScreenRatios.end(), [&](const TScreenRatio& r) {
          return r.RatioWidth == w && r.RatioHeight == h;
        });
        if (!known) ScreenRatios.push_back({w, h, m * w, m * h, {m * w * 8, m * h * 8, 0}});
        return;
      }
    }
  };
  for (const auto& r : ratios) {
    add(r[0], r[1]);
    add(r[1], r[0]);
  }
  // Gnome sort by ratio width, then ratio height.
  size_t p = 0;
  while (p + 1 < ScreenRatios.size()) {
    const TScreenRatio &a = ScreenRatios[p], &b = ScreenRatios[p + 1];
    if (b.RatioWidth < a.RatioWidth || (b.RatioWidth == a.RatioWidth && b.RatioHeight < a.RatioHeight)) {
      std::swap(ScreenRatios[p], ScreenRatios[p + 1]);
      p = p < 1 ? p + 1 : p - 1;
    } else {
      ++p;
    }
  }
  for (size_t i = 0; i < ScreenRatios.size(); ++i)
    if (ScreenRatios[i].RatioWidth == 16 && ScreenRatios[i].RatioHeight == 10) CurrentScreenRatio = int32_t(i);
}

void SelectScreenRatio(int32_t RatioWidth, int32_t RatioHeight) {
  if (ScreenRatios.empty()) return;
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < ScreenRatios.size(); ++i) {
    const int64_t dw = int64_t(RatioWidth) - ScreenRatios[i].RatioWidth;
    const int64_t dh = int64_t(RatioHeight) - ScreenRatios[i].RatioHeight;
    const int64_t d = dw * dw + dh * dh;
    if (d == 0) {
      best = int32_t(i);
      break;
    }
    if (best < 0 || d < bestDistance) {
      best = int32_t(i);
      bestDistance = d;
    }
  }
  CurrentScreenRatio = best;
  const TScreenRatio& r = ScreenRatios[size_t(best)];
  MasterScreen = r.Screen;
  MasterColumns = r.Columns;
  MasterRows = r.Rows;
  DoReinitFramebuffers = true;
}

void InitScreen() {
  for (auto& r : ScreenRatios) {
    r.Screen.Width = r.Columns * GlobalData::FontWidth;
    r.Screen.Height = r.Rows * GlobalData::FontHeight;
  }
  if (CurrentScreenRatio >= 0 && size_t(CurrentScreenRatio) < ScreenRatios.size())
    MasterScreen = ScreenRatios[size_t(CurrentScreenRatio)].Screen;
  MainScreen = MasterScreen;
  Screen = OldScreen = WorkScreen = MainScreen;
}

void SetScreenScale(float Scale) {
  ScreenScale = std::clamp(Scale, 0.5f, 8.0f);
  DoRedraw = true;
}

// ---------------------------------------------------------------- screen target

int32_t FBOSuperSamplingFactor() {
  if (FBOMaximumTextureSize == 0) {
    const int32_t device = RHI ? RHI->Capabilities.MaxTextureSize : 0;
    FBOMaximumTextureSize = device > 0 ? device : 2048;
  }
  const int64_t limit = std::min(FBOMaximumTextureSize, 2048);
  int32_t factor = 4;
  while (factor > 1 && (int64_t(MainScreen.Width) * factor > limit || int64_t(MainScreen.Height) * factor > limit))
    factor /= 2;
  return factor;
}

void InitFramebuffers() {
  if (!RHI) return;
  FBOScale = FBOSuperSamplingFactor();
  TKavoRHIRenderTargetDesc d;
  d.Width = MainScreen.Width * FBOScale;
  d.Height = MainScreen.Height * FBOScale;
  d.ColorFormat = rfRGBA8;
  // No pipeline tests or writes depth, and a depth format the device cannot attach would leave
  // the target without a picture: the screen target has colour only.
  d.DepthFormat = rfUndefined;
  d.MipLevels = 1;
  d.Kind = rtk2D;
  ScreenRenderTarget = RHI->CreateRenderTarget(d);
  if (!ScreenRenderTarget) {
    KavoConsoleWriteln("Error: " + RHI->LastError);
    return;
  }
  SpriteAtlasBatchScreenFrameTexture = {ScreenRenderTarget->ColorTexture.get(), nullptr,
                                        ScreenRenderTarget->Width, ScreenRenderTarget->Height};
  ApplyScreenFrameFiltering();
}

void DoneFramebuffers() {
  SpriteAtlasBatchScreenFrameTexture.Texture = nullptr;
  SpriteAtlasBatchScreenFrameTexture.Sampler = nullptr;
  ScreenRenderTarget.reset();
}

void ReinitFramebuffers() {
  // A new screen target holds no picture that an earlier frame's draw list describes.
  ++KavoFrameRecordEpoch;
  DoneFramebuffers();
  InitFramebuffers();
}

void ApplyScreenFrameFiltering() {
  if (!ScreenRenderTarget) return;
  // The window shows the screen target otherwise now: the next frame is drawn whole.
  ++KavoFrameRecordEpoch;
  SpriteAtlasBatchScreenFrameTexture.Sampler = DoFBOTextureInterpolation ? SamplerSmooth.get() : SamplerHard.get();
}

// ---------------------------------------------------------------- batches

void AddSpriteToBatch(float R, float G, float B, float A, float SourceX, float SourceY,
                      float SourceWidth, float SourceHeight, float DestX, float DestY, float DestWidth,
                      float DestHeight, float Layer) {
  if (!SpriteAtlasBatch) return;
  if (!SpriteAtlasBatchInUse) {
    EndBatchLines();
    EndBatchPoints();
    SpriteAtlasBatchInUse = true;
    SpriteAtlasBatch->Start(false);
  }
  SpriteAtlasBatch->Layer = Layer;
  SpriteAtlasBatch->Draw(SpriteAtlasBatchTexture, {DestX, DestY, DestX + DestWidth, DestY + DestHeight},
                         {SourceX, SourceY, SourceX + SourceWidth, SourceY + SourceHeight}, {R, G, B, A});
}

void BeginBatchLines() {
  if (LineBatchInUse || !LineBatch) return;
  FlushBatchSprites();
  EndBatchPoints();
  LineBatchInUse = true;
  LineBatch->Start(false);
}

void BeginBatchPoints() {
  if (PointBatchInUse || !PointBatch) return;
  FlushBatchSprites();
  EndBatchLines();
  PointBatchInUse = true;
  PointBatch->Start(false);
}

void EndBatchLines() {
  if (!LineBatchInUse) return;
  LineBatchInUse = false;
  if (LineBatch) LineBatch->Stop();
}

void EndBatchPoints() {
  if (!PointBatchInUse) return;
  PointBatchInUse = false;
  if (PointBatch) PointBatch->Stop();
}

void FlushBatchSprites() {
  if (!SpriteAtlasBatchInUse) return;
  SpriteAtlasBatchInUse = false;
  if (SpriteAtlasBatch) SpriteAtlasBatch->Stop();
}

namespace {

// A soft spot: 255 x (1 - d^(2^Squarings)) over the distance d from the centre, in single
// precision.
std::vector<uint8_t> Spot(float RadiusX, float RadiusY, int Squarings) {
  std::vector<uint8_t> v(256 * 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const float a = (float(x) - 127.5f) / RadiusX, b = (float(y) - 127.5f) / RadiusY;
      float d = std::sqrt(a * a + b * b);
      for (int k = 0; k < Squarings; ++k) d *= d;
      const float value = std::round((1.0f - d) * 255.0f);
      v[size_t(y) * 256 + x] = uint8_t(std::clamp(value, 0.0f, 255.0f));
    }
  }
  return v;
}

std::vector<uint32_t> GreyPixels(const std::vector<uint8_t>& Values) {
  std::vector<uint32_t> p(Values.size());
  for (size_t i = 0; i < p.size(); ++i) p[i] = Values[i] * 0x01010101u;
  return p;
}

}  // namespace

std::vector<uint8_t> LineTextureValues() { return Spot(129.0f, 135.0f, 5); }
std::vector<uint8_t> PointTextureValues() { return Spot(192.0f, 192.0f, 6); }

void InitLines() {
  LineBatch = std::make_unique<TKavoLineBatch>();
  LineBatch->Setup();
  LineBatch->SetBlending(true);
  LineBatchTexture = GreyPixels(LineTextureValues());
  LineBatchRHITexture = MakeTexture(256, 256, 1, LineBatchTexture.data());
  LineBatch->Sampler = SamplerSmooth.get();
}

void DoneLines() {
  LineBatchInUse = false;
  LineBatchTexture.clear();
  LineBatch.reset();
  LineBatchRHITexture.reset();
}

void InitPoints() {
  PointBatch = std::make_unique<TKavoPointBatch>();
  PointBatch->Setup();
  PointBatch->SetBlending(true);
  PointBatchTexture = GreyPixels(PointTextureValues());
  PointBatchRHITexture = MakeTexture(256, 256, 1, PointBatchTexture.data());
  PointBatch1PxTexture.assign(16 * 16, 0xFFFFFFFFu);
  PointBatch1PxRHITexture = MakeTexture(16, 16, 1, PointBatch1PxTexture.data());
  PointBatch->Sampler = SamplerSmooth.get();
}

void DonePoints() {
  PointBatchInUse = false;
  PointBatchTexture.clear();
  PointBatch1PxTexture.clear();
  PointBatch.reset();
  PointBatchRHITexture.reset();
  PointBatch1PxRHITexture.reset();
}

// ---------------------------------------------------------------- splash and transforms

TKavoRHIRenderTarget* DrawScreenFrame(const std::function<void()>& DrawPage) {
  if (!RHI || !ScreenRenderTarget) return nullptr;
  RHICommandBuffer = RHI->BeginFrame();
  if (!RHICommandBuffer) return nullptr;
  TKavoRHIRenderTarget* back = RHI->AcquireBackBuffer();
  // The screen target's picture is no longer the one the main frames' draw list describes.
  ++KavoFrameRecordEpoch;
  RHICommandBuffer->BeginRenderPass(KavoRHIClearPass(ScreenRenderTarget.get(), {0, 0, 0, 1}));
  GLStart();
  if (DrawPage) DrawPage();
  FlushBatchSprites();
  EndBatchLines();
  EndBatchPoints();
  RHICommandBuffer->EndRenderPass();

  DrawScreenTargetOnto(*back, 0, 0, back->Width, back->Height);
  RHI->EndFrame();
  RHICommandBuffer = nullptr;
  return back;
}

namespace {

// The screen target copied onto a window it fills pixel for pixel, where the device copies: the
// same pixels a drawing of it gives (every window pixel samples the middle of its own target
// pixel), for far less. A device's render targets all keep their rows in one order, so a copy
// from one to another keeps the picture upright whether or not the device samples them flipped.
// False, with nothing changed, where it does not fill it so or the device cannot copy.
bool CopyScreenTargetOnto(TKavoRHIRenderTarget& Target, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          const std::vector<TKavoRHIRect>* Rects) {
  TKavoRHIRenderTarget* source = ScreenRenderTarget.get();
  if (source == nullptr || X != 0 || Y != 0 || Width != source->Width || Height != source->Height ||
      Width != Target.Width || Height != Target.Height)
    return false;
  const std::vector<TKavoRHIRect> whole{{0, 0, Width, Height}};
  for (const TKavoRHIRect& r : Rects ? *Rects : whole) {
    const TKavoRHIRect clipped = KavoRHIClipScissor(r.X, r.Y, r.Width, r.Height, Width, Height);
    if (clipped.Width > 0 && clipped.Height > 0 && !RHICommandBuffer->CopyRect(source, &Target, clipped))
      return false;  // the device copies every rectangle or none
  }
  return true;
}

}  // namespace

void DrawScreenTargetOnto(TKavoRHIRenderTarget& Target, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          const std::vector<TKavoRHIRect>* Rects) {
  if (!RHICommandBuffer || !SpriteAtlasBatch || (Rects && Rects->empty())) return;
  if (CopyScreenTargetOnto(Target, X, Y, Width, Height, Rects)) return;
  const float w = float(Width), h = float(Height);
  RHICommandBuffer->BeginRenderPass(Rects ? KavoRHILoadPass(&Target) : KavoRHIClearPass(&Target, {0, 0, 0, 1}));
  RHICommandBuffer->SetViewport(X, Y, Width, Height);
  BatchMatrixModeProjection();
  BatchMatrixLoadIdentity();
  BatchMatrixOrtho(0, w, 0, h, -1, 1);
  BatchMatrixModeModelView();
  BatchMatrixLoadIdentity();
  FlushBatchSprites();
  EndBatchLines();
  EndBatchPoints();
  auto& batch = *SpriteAtlasBatch;
  batch.SetBlending(false);
  batch.Start(false);
  const auto& t = SpriteAtlasBatchScreenFrameTexture;
  TKavoSpriteBatchRect source{0, 0, float(t.Width), float(t.Height)};
  if (RHI->RenderTargetsFlipped) std::swap(source.Top, source.Bottom);
  const size_t passes = Rects ? Rects->size() : 1;
  for (size_t i = 0; i < passes; ++i) {
    if (Rects) RHICommandBuffer->SetScissor((*Rects)[i].X, (*Rects)[i].Y, (*Rects)[i].Width, (*Rects)[i].Height);
    batch.Draw(t, {0, 0, w, h}, source, {1, 1, 1, 1});
    batch.Flush();
  }
  batch.Stop();
  batch.SetBlending(true);
  RHICommandBuffer->EndRenderPass();
}

void InitSplash() {
  // The program's own splash: drawn here, not read from a file. A dark blue field with a soft
  // glow in the middle and a faint grid of text-cell lines, 256 x 256.
  constexpr int32_t size = 256;
  std::vector<uint32_t> pixels(size_t(size) * size);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const float dx = (x - 127.5f) / 128.0f, dy = (y - 127.5f) / 128.0f;
      const float glow = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      const bool grid = x % 16 == 0 || y % 16 == 0;
      const uint32_t r = uint32_t(16 + 60 * glow), g = uint32_t(24 + 90 * glow) + (grid ? 12 : 0);
      const uint32_t b = uint32_t(48 + 160 * glow) + (grid ? 20 : 0);
      pixels[size_t(y) * size + x] = r | (g << 8) | (std::min<uint32_t>(b, 255) << 16) | 0xFF000000u;
    }
  }
  SplashRHITexture = MakeTexture(size, size, 1, pixels.data());
  SplashBatchTexture = {SplashRHITexture.get(), SamplerSmooth.get(), size, size};
}

void GLStart() {
  const float w = float(MainScreen.Width), h = float(MainScreen.Height);
  BatchMatrixModeModelView();
  BatchMatrixLoadIdentity();
  BatchMatrixModeProjection();
  BatchMatrixLoadIdentity();
  BatchMatrixOrtho(0, w, h, 0, -100, 100);
  BatchMatrixModeModelView();
  BatchMatrixLoadIdentity();
  if (FallInTime == 0 && FallOutTime == 0 && std::fabs(RotationGradX) < 1e-10f &&
      std::fabs(RotationGradY) < 1e-10f && std::fabs(ZoomFactor) < 1e-10f) {
    UseFX = false;
  } else {
    FlushBatchSprites();
    EndBatchLines();
    EndBatchPoints();
    if (SpriteAtlasBatch) {
      SpriteAtlasBatch->SetBlending(false);
      SpriteAtlasBatch->Start(false);
      SpriteAtlasBatch->Draw(SplashBatchTexture, {0, 0, w, h},
                             {0, 0, float(SplashBatchTexture.Width), float(SplashBatchTexture.Height)}, 1.0f);
      SpriteAtlasBatch->Stop();
      SpriteAtlasBatch->SetBlending(true);
    }
    const float g = FallInTime / 1000.0f, hh = (FallOutTime / 1000.0f) * (FallOutTime / 1000.0f);
    const float z = ZoomFactor * 5;
    BatchMatrixModeProjection();
    BatchMatrixLoadIdentity();
    BatchMatrixPerspective(53.1f, w / h, 0.0001f, 4096);
    BatchMatrixModeModelView();
    BatchMatrixLoadIdentity();
    BatchMatrixTranslate(0, 0, -(1 + 5 * g));
    BatchMatrixRotate(RotationGradX * (1 - hh) * (1 - g), 0, 1, 0);
    BatchMatrixRotate(RotationGradY * (1 - hh) * (1 - g), 1, 0, 0);
    BatchMatrixScale(1 - hh, 1 - hh, 1 - hh);
    BatchMatrixTranslate(2 * hh, -1.25f * hh, 0);
    BatchMatrixRotate(180 * hh, 1, 0, 1);
    BatchMatrixTranslate(-0.5f * w / h, 0.5f, 0);
    BatchMatrixScale(1 + z, 1 + z, 1 + z);
    BatchMatrixScale(1 - g, 1 - g, 1 - g);
    BatchMatrixScale((1 / w) * (w / h), -1 / h, 1);
    BatchMatrixRotate(g, 1, 0, 1);
    if (z > 0) {
      const float wz = ZoomFactor >= 0.1f ? 1.0f : ZoomFactor / 0.1f;
      BatchMatrixTranslate(-(ZoomX - w / (1 + z) * 0.5f) * wz, -(ZoomY - h / (1 + z) * 0.5f) * wz, 0);
    }
    UseFX = true;
  }
  if (SpriteAtlasBatch) SpriteAtlasBatch->SetBlending(true);
}

}  // namespace Globals
