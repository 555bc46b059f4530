/*
 * Builds the global render state, draws single frames with it and copies them into the caller's
 * picture, which can then be stored as a PNG.
 */
#include "Internal/Toolkit/ScreenCapture.h"

#include "Internal/State/Globals.h"
#include "Internal/Render/KavoPNG.h"
#include "RHI/KavoRHIVulkan.h"

using namespace KavoRHI;

namespace ScreenCapture {

void Open(const TKavoRHINativeWindow& Window, TKavoRHIPresent Present) {
  Globals::InitScreen();
  Globals::InitRHI(Window, std::move(Present));
  // Without a device the remaining steps are skipped; Open returns nothing, so only RHI shows it.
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
  // The device may still be using these resources, so its work must finish before they are freed.
  if (RHI) RHI->WaitIdle();
  Globals::DoneMouseCursor();
  Globals::DoneSpriteAtlasTexture();
  Globals::DoneLines();
  Globals::DonePoints();
  Globals::DoneFramebuffers();
  Globals::DoneRHI();
}

bool Frame(const std::function<void()>& DrawPage, TPicture& Picture) {
  TKavoRHIRenderTarget* back = Globals::DrawScreenFrame(DrawPage);
  // The null test comes first, so RHI is not used when no frame was drawn.
  return back != nullptr && RHI->ReadPixels(back, Picture.Pixels, Picture.Width, Picture.Height);
}

bool SavePNG(const std::string& FileName, const TPicture& Picture) {
  return KavoPNG::SavePNGImageAsFile(Picture.Pixels.data(), uint32_t(Picture.Width), uint32_t(Picture.Height),
                                     FileName, TvxPNGPixelFormat::R8G8B8A8, false);
}

}  // namespace ScreenCapture
