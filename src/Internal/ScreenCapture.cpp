#include "ScreenCapture.h"

#include "Globals.h"
#include "KavoPNG.h"
#include "RHI/KavoRHIVulkan.h"

using namespace KavoRHI;

namespace ScreenCapture {

void Open(const TKavoRHINativeWindow& Window, TKavoRHIPresent Present) {
  Globals::InitScreen();
  Globals::InitRHI(Window, std::move(Present));
  if (!RHI) return;
  if (auto* vulkan = dynamic_cast<TKavoRHIDeviceVulkan*>(RHI.get())) vulkan->KeepPresentedPicture = true;
  RHI->Resize(Globals::MainScreen.Width, Globals::MainScreen.Height);
  Globals::InitGUIData();
  Globals::InitSpriteAtlasTexture();
  Globals::InitLines();
  Globals::InitPoints();
  Globals::InitFramebuffers();
}

void Close() {
  if (RHI) RHI->WaitIdle();
  Globals::DoneMouseCursor();
  Globals::DoneSpriteAtlasTexture();
  Globals::DoneLines();
  Globals::DonePoints();
  Globals::DoneFramebuffers();
  Globals::DoneRHI();
}

bool Frame(const std::function<void()>& DrawPage, TPicture& Picture) {
  if (!RHI || !Globals::ScreenRenderTarget) return false;
  RHICommandBuffer = RHI->BeginFrame();
  if (!RHICommandBuffer) return false;
  TKavoRHIRenderTarget* back = RHI->AcquireBackBuffer();
  RHICommandBuffer->BeginRenderPass(KavoRHIClearPass(Globals::ScreenRenderTarget.get(), {0, 0, 0, 1}));
  Globals::GLStart();
  if (DrawPage) DrawPage();
  Globals::FlushBatchSprites();
  Globals::EndBatchLines();
  Globals::EndBatchPoints();
  RHICommandBuffer->EndRenderPass();

  // The screen target onto the window, upright on every back-end.
  const float w = float(back->Width), h = float(back->Height);
  RHICommandBuffer->BeginRenderPass(KavoRHIClearPass(back, {0, 0, 0, 1}));
  RHICommandBuffer->SetViewport(0, 0, back->Width, back->Height);
  BatchMatrixModeProjection();
  BatchMatrixLoadIdentity();
  BatchMatrixOrtho(0, w, 0, h, -1, 1);
  BatchMatrixModeModelView();
  BatchMatrixLoadIdentity();
  auto& batch = *Globals::SpriteAtlasBatch;
  batch.SetBlending(false);
  batch.Start(false);
  const auto& t = Globals::SpriteAtlasBatchScreenFrameTexture;
  TKavoSpriteBatchRect source{0, 0, float(t.Width), float(t.Height)};
  if (RHI->RenderTargetsFlipped) std::swap(source.Top, source.Bottom);
  batch.Draw(t, {0, 0, w, h}, source, {1, 1, 1, 1});
  batch.Stop();
  batch.SetBlending(true);
  RHICommandBuffer->EndRenderPass();
  RHI->EndFrame();
  RHICommandBuffer = nullptr;
  return RHI->ReadPixels(back, Picture.Pixels, Picture.Width, Picture.Height);
}

bool SavePNG(const std::string& FileName, const TPicture& Picture) {
  return KavoPNG::SavePNGImageAsFile(Picture.Pixels.data(), uint32_t(Picture.Width), uint32_t(Picture.Height),
                                     FileName, TvxPNGPixelFormat::R8G8B8A8, false);
}

}  // namespace ScreenCapture
