/*
 * Sets up the renderer, draws single frames and returns their pixels. Open has to run before
 * Frame, and Close after the last one. Frame works in two passes: the page goes into
 * ScreenRenderTarget, then that target is drawn as one quad onto the back buffer, which is read
 * back. DrawCell only queues quads in the shared sprite batch, so it belongs inside the DrawPage
 * callback.
 */
#include "ScreenCapture.h"

#include "Globals.h"
#include "KavoPNG.h"

using namespace KavoRHI;

namespace ScreenCapture {

void Open() {
  Globals::InitScreen();
  Globals::InitRHI();
  // Without a device the rest of the set-up is skipped, and Frame then returns false because RHI
  // is null.
  if (!RHI) return;
  RHI->Resize(Globals::MainScreen.Width, Globals::MainScreen.Height);
  Globals::InitGUIData();
  Globals::InitSpriteAtlasTexture();
  Globals::InitLines();
  Globals::InitPoints();
  Globals::InitFramebuffers();
}

void Close() {
  // The device must be idle before the resources it may still be using are freed; the device
  // itself goes last.
  if (RHI) RHI->WaitIdle();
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
  // Queued sprites, lines and points are flushed while the screen target is still bound; after
  // EndRenderPass they would miss it.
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
  // One unit equals one back buffer pixel here, so the quad from 0, 0 to w, h covers the whole
  // window.
  BatchMatrixOrtho(0, w, 0, h, -1, 1);
  BatchMatrixModeModelView();
  BatchMatrixLoadIdentity();
  auto& batch = *Globals::SpriteAtlasBatch;
  // With blending off the screen's pixels replace the back buffer's, whatever their alpha. It is
  // switched on again after Stop because the batch is shared with the page drawing.
  batch.SetBlending(false);
  batch.Start(false);
  const auto& t = Globals::SpriteAtlasBatchScreenFrameTexture;
  TKavoSpriteBatchRect source{0, 0, float(t.Width), float(t.Height)};
  // Where render targets are stored upside down, swapping the source edges cancels the flip.
  if (RHI->RenderTargetsFlipped) std::swap(source.Top, source.Bottom);
  batch.Draw(t, {0, 0, w, h}, source, {1, 1, 1, 1});
  batch.Stop();
  batch.SetBlending(true);
  RHICommandBuffer->EndRenderPass();
  RHI->EndFrame();
  RHICommandBuffer = nullptr;
  return RHI->ReadPixels(back, Picture.Pixels, Picture.Width, Picture.Height);
}

void DrawCell(uint8_t Glyph, int32_t Column, int32_t Row, const TKavoSpriteBatchColor* Fg,
              const TKavoSpriteBatchColor* Bg) {
  using namespace Globals;
  const float fw = float(GlobalData::FontWidth), fh = float(GlobalData::FontHeight);
  const float x = Column * fw, y = Row * fh;
  // The background is queued before the glyph so that the glyph lies on top.
  if (Bg) {
    AddSpriteToBatch(Bg->R, Bg->G, Bg->B, Bg->A, float(SpriteAtlasTextureSolidX), float(SpriteAtlasTextureSolidY),
                     float(SpriteAtlasTextureSolidW), float(SpriteAtlasTextureSolidH), x, y, fw, fh,
                     SpriteAtlasIsArray ? float(SpriteAtlasArraySolidLayer) : 0.0f);
  }
  if (Fg) {
    float sx = 0, sy = 0, layer = float(Glyph);
    if (!SpriteAtlasIsArray) {
      // A flat atlas is a grid 16 glyphs wide: glyph 65 sits in column 65 & 15 = 1 and row 65 / 16
      // = 4. An array atlas uses the glyph number as the layer, with sx and sy left at 0.
      sx = float((Glyph & 15) * SpriteAtlasTextureXFactor + SpriteAtlasTextureCharXOffset);
      sy = float((Glyph / 16) * SpriteAtlasTextureYFactor + SpriteAtlasTextureCharYOffset);
      layer = 0;
    }
    AddSpriteToBatch(Fg->R, Fg->G, Fg->B, Fg->A, sx, sy, float(SpriteAtlasTextureCharWidth),
                     float(SpriteAtlasTextureCharHeight), x, y, fw, fh, layer);
  }
}

bool SavePNG(const std::string& FileName, const TPicture& Picture) {
  return KavoPNG::SavePNGImageAsFile(Picture.Pixels.data(), uint32_t(Picture.Width), uint32_t(Picture.Height),
                                     FileName, TvxPNGPixelFormat::R8G8B8A8, false);
}

}  // namespace ScreenCapture
