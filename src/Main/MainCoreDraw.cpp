// One frame of the text screen: the layout of the screen in the window by the layout mode, the
// screen target kept in step with it, the time-based effects (fall-in, fall-out, rotation, zoom)
// and, when anything needs showing, the back-to-front drawing of the frame into the screen target,
// which is then drawn onto the window in one quad. Frames are paced by change (FrameDue).

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"

namespace MainCore {

namespace {

// Round to nearest, ties to even (the rounding mode the program keeps).
int32_t DrawRound(double Value) { return int32_t(std::nearbyint(Value)); }

int64_t DrawNow() {
  return Globals::ProgramShell != nullptr ? Globals::ProgramShell->ProgramGetTicks() : int64_t(CPAL::GetTicks());
}

// Songs of these types have instruments; the load-instrument page is only for them.
bool DrawSongHasInstruments() {
  if (!Globals::Track) return false;
  const TEngineTrackType type = Globals::Track->TrackType;
  return type >= ettXM && type <= ettQXT;
}

void DrawFlushDenormal(float& Angle) {
  if (std::fpclassify(Angle) == FP_SUBNORMAL) Angle = 0;
}

}  // namespace

void LayoutScreen() {
  using namespace Globals;
  const int32_t windowWidth = CPAL::RealScreenWidth, windowHeight = CPAL::RealScreenHeight;
  const int32_t fontWidth = std::max(GlobalData::FontWidth, 1), fontHeight = std::max(GlobalData::FontHeight, 1);
  if (AdaptiveMode) {
    float scale = ScreenScale;
    int32_t workWidth = 0, workHeight = 0;
    for (;;) {
      const int32_t cellWidth = std::max(1, DrawRound(double(fontWidth) * scale));
      const int32_t cellHeight = std::max(1, DrawRound(double(fontHeight) * scale));
      const int32_t columns = std::max(80, windowWidth / cellWidth);
      const int32_t rows = std::max(50, windowHeight / cellHeight);
      MainScreen.Width = columns * fontWidth;
      MainScreen.Height = rows * fontHeight;
      workWidth = cellWidth * columns;
      workHeight = cellHeight * rows;
      if ((workWidth <= windowWidth && workHeight <= windowHeight) || scale <= 1.0f) break;
      scale = std::max(1.0f, scale * 0.5f);
    }
    WorkScreen.Width = workWidth;
    WorkScreen.Height = workHeight;
  } else if (ResizeMode) {
    MainScreen = {windowWidth / fontWidth * fontWidth, windowHeight / fontHeight * fontHeight, WorkScreen.Value};
    WorkScreen.Width = MainScreen.Width;
    WorkScreen.Height = MainScreen.Height;
  } else {
    if (windowWidth == MasterScreen.Width && windowHeight == MasterScreen.Height) {
      WorkScreen = Screen;
    } else {
      const float factor = float(std::min(double(windowHeight) / std::max(MasterScreen.Height, 1),
                                          double(windowWidth) / std::max(MasterScreen.Width, 1)));
      WorkScreen.Width = DrawRound(double(MasterScreen.Width) * factor);
      WorkScreen.Height = DrawRound(double(MasterScreen.Height) * factor);
    }
    MainScreen = MasterScreen;
  }
  if (WorkScreen.Width == windowWidth && WorkScreen.Height == windowHeight) {
    ScreenOffsetX = ScreenOffsetY = 0;
  } else {
    ScreenOffsetX = (windowWidth - WorkScreen.Width) / 2;
    ScreenOffsetY = (windowHeight - WorkScreen.Height) / 2;
  }
}

void AdvanceEffects(int64_t Now) {
  using namespace Globals;
  if (FallInTime >= 1) {
    FallInTime = std::max<int64_t>(0, int64_t(FallInTime) - FrameTime);
    DoRedraw = true;
  } else {
    FallInTime = 0;
  }
  if (DoTerminateTracker) {
    FallOutTime += int32_t(FrameTime);
    if (FallOutTime > 1000) TerminateTracker = true;
    DoRedraw = true;
  }
  if (DoAutomatic3DRotation) {
    DrawFlushDenormal(RotationGradX);
    DrawFlushDenormal(RotationGradY);
    RotationGradX += float(FrameTime) / 12.5f;
    RotationGradY += float(FrameTime) / 50.0f;
    TrimAngle(RotationGradX);
    TrimAngle(RotationGradY);
    DoRedraw = true;
  }
  if (DoReset3DRotation) {
    DoAutomatic3DRotation = false;
    if (!RotationTimeActive) {
      RotationTimeActive = true;
      RotationTime = Now + 1000;
      RotationGradXX = RotationGradX;
      RotationGradYY = RotationGradY;
    }
    if (Now < RotationTime) {
      const float t = float(RotationTime - Now) * 0.001f;
      RotationGradX = RotationGradXX * t * t;
      RotationGradY = RotationGradYY * t * t;
      TrimAngle(RotationGradX);
      TrimAngle(RotationGradY);
    } else {
      RotationGradX = RotationGradY = 0;
      RotationTimeActive = DoReset3DRotation = false;
    }
    DoRedraw = true;
  }
  constexpr float ZoomEpsilon = 1e-6f;
  if ((!ZoomTimeActive && std::fabs(DestZoomFactor - ZoomFactor) >= ZoomEpsilon) ||
      (ZoomTimeActive && std::fabs(DestZoomFactor - DestZoomFactorEx) >= ZoomEpsilon)) {
    ZoomTimeActive = true;
    ZoomFactorEx = ZoomFactor;
    DestZoomFactorEx = DestZoomFactor;
    ZoomTime = Now + 1000;
  }
  if (ZoomTimeActive && Now < ZoomTime) {
    const float t = float(ZoomTime - Now) * 0.001f;
    ZoomFactor = std::clamp(ZoomFactorEx + (DestZoomFactor - ZoomFactorEx) * (1 - t * t), 0.0f, 1.0f);
    DoRedraw = true;
  } else {
    if (ZoomFactor != DestZoomFactor) {
      ZoomFactor = DestZoomFactor;
      DoRedraw = true;
    }
    ZoomTimeActive = false;
  }
}

void DrawScreenFramebuffer(TKavoRHIRenderTarget& Target, const std::vector<TKavoRHIRect>* Rects) {
  Globals::DrawScreenTargetOnto(Target, Globals::ScreenOffsetX, Globals::ScreenOffsetY, Globals::WorkScreen.Width,
                                Globals::WorkScreen.Height, Rects);
}

namespace {

// The window rectangle that shows a rectangle of the screen target, two pixels wider on every
// side for the filtering of a scaled picture (a picture shown pixel for pixel needs none: every
// window pixel samples the middle of its own target pixel).
TKavoRHIRect DrawWindowRectOf(const TKavoRHIRect& R, const TKavoRHIRenderTarget& ScreenTarget) {
  using namespace Globals;
  const double sx = double(WorkScreen.Width) / std::max(ScreenTarget.Width, 1);
  const double sy = double(WorkScreen.Height) / std::max(ScreenTarget.Height, 1);
  const int32_t margin = sx == 1 && sy == 1 ? 0 : 2;
  const int32_t x0 = ScreenOffsetX + int32_t(std::floor(R.X * sx)) - margin;
  const int32_t y0 = ScreenOffsetY + int32_t(std::floor(R.Y * sy)) - margin;
  const int32_t x1 = ScreenOffsetX + int32_t(std::ceil((R.X + R.Width) * sx)) + margin;
  const int32_t y1 = ScreenOffsetY + int32_t(std::ceil((R.Y + R.Height) * sy)) + margin;
  return {x0, y0, x1 - x0, y1 - y0};
}

// What each frame shown changed on the window, by the device's frame number, for a back buffer
// that still holds an older picture: it needs the changes of every frame since.
struct TDrawWindowDamage {
  uint64_t Frame;
  bool Whole;
  std::vector<TKavoRHIRect> Rects;
};
constexpr size_t DrawWindowDamageFrames = 8;
std::vector<TDrawWindowDamage> DrawWindowDamageLog;
uint64_t DrawWindowDamageKnownFrom = UINT64_MAX;  // every frame from this one on is in the log
std::array<int32_t, 6> DrawWindowLayout{};        // window size and the work screen's place

}  // namespace

bool FrameDue(uint32_t Now) {
  if (Globals::DoRedraw || Globals::ShowFPSCounter) return true;
  // Unsigned difference: a clock that went backwards or wrapped gives a frame at once.
  // Repeats of the last picture are spaced as moving frames are, giving the device time to show it.
  return (Globals::ScreenMoves() || TrailingFrames > 0) && Now - LastFrameTicks >= MovingFrameInterval;
}

void Draw() {
  using namespace Globals;
  using KavoRHI::RHI;
  using KavoRHI::RHICommandBuffer;
  if (DoReinitFramebuffers) {
    DoReinitFramebuffers = false;
    ReinitFramebuffers();
  }
  LayoutScreen();
  UseFBO = true;
  if (RHI && (!ScreenRenderTarget || ScreenRenderTarget->Width != MainScreen.Width * FBOScale ||
              ScreenRenderTarget->Height != MainScreen.Height * FBOScale || FBOScale != FBOSuperSamplingFactor()))
    ReinitFramebuffers();
  CheckFlash();
  if (Track && Track->MaxMixerChannels != AlteAnzahlDerKaenaleZumMixen) {
    AlteAnzahlDerKaenaleZumMixen = Track->MaxMixerChannels;
    if (CurrentPage == pnSampleList || CurrentPage == pnLoadSample || CurrentPage == pnSaveSample) DoRedraw = true;
  }
  AdvanceEffects(DrawNow());

  const uint32_t now = CPAL::GetTicks();
  if (!RHI || !FrameDue(now)) return;
  // What a worker thread finishes from here on is drawn by the next frame.
  RedrawFromThread.store(false, std::memory_order_relaxed);
  TKavoRHIRenderTarget* back = RHI->AcquireBackBuffer();
  if (back->Width != Screen.Width || back->Height != Screen.Height) ResizeWindow(Screen.Width, Screen.Height);
  const bool toScreenTarget = UseFBO && ScreenRenderTarget;
  TKavoRHIRenderTarget* target = toScreenTarget ? ScreenRenderTarget.get() : back;

  // The frame is composed into its draw list first; what reaches the device depends on how it
  // differs from the picture shown last.
  TKavoFrameRecord& record = FrameComposed;
  record.Clear();
  KavoFrameRecorder = &record;
  GLStart();
  DrawBackground();
  const TPageEntry* modular = PageEntry(pnModularEditor);
  if (CurrentPage == pnModularEditor && modular->DrawPage != nullptr) {
    modular->DrawPage();
    // The graph may draw anywhere; the header rows are painted again over it.
    DrawFillChars(0, 0, MainScreen.Width / GlobalData::FontWidth - 1, 11, 2);
  }
  DrawInfoConst();
  DrawFPS();
  if (Track && Track->Playing && SubTrackInfo.Playing) {
    DrawTime();
    DrawPlayingStatus();
  }
  if (CurrentPage == pnLoadInstrument && !DrawSongHasInstruments()) CurrentPage = pnLoadSample;
  if (const TPageEntry* page = PageEntry(CurrentPage)) {
    // The page's own draw routine may name itself otherwise.
    ActivePage = page->Title;
    if (CurrentPage != pnModularEditor) DrawPageOrStandIn(*page);
  } else {
    ActivePage.clear();
  }
  DrawPageTitle();
  DrawFlash();
  if (CustomMenu::MenuCount > 0) CustomMenu::DrawMenu();
  CustomTopMenu::DrawTopMenu();
  CustomPopupMenu::DrawPopupMenu();
  if (Dialog::DialogCount > 0) Dialog::DrawDialog();
  DrawBorder();
  DrawMouse();
  FlushBatchSprites();
  EndBatchLines();
  EndBatchPoints();
  KavoFrameRecorder = nullptr;
  DoRedraw = false;
  LastFrameTicks = now;
  ++Frames;
  ShowComposedFrame(*back, *target, toScreenTarget);
}

void ShowComposedFrame(TKavoRHIRenderTarget& Back, TKavoRHIRenderTarget& Target, bool ToScreenTarget) {
  using namespace Globals;
  using KavoRHI::RHI;
  using KavoRHI::RHICommandBuffer;
  TKavoFrameRecord& record = FrameComposed;
  // The screen target keeps its picture between frames: only what differs from the picture shown
  // last is drawn again. Straight onto the window, whose pictures rotate, every frame is whole.
  bool whole = !ToScreenTarget || !FrameShownValid || FrameShownTarget != &Target ||
               FrameShownWidth != Target.Width || FrameShownHeight != Target.Height;
  std::vector<TKavoRHIRect> rects;
  std::vector<TKavoFrameMove> moves;
  if (!whole) {
    rects = record.ChangedRects(FrameShown, Target.Width, Target.Height);
    // Blocks of rows that scrolled are moved on the target rather than drawn again.
    moves = record.MovedRects(FrameShown, rects, Target.Width, Target.Height);
    // Most of the target to be drawn: one clearing pass draws it at less cost than the pieces.
    int64_t area = 0;
    for (const TKavoRHIRect& r : rects) area += int64_t(r.Width) * r.Height;
    if (area * 10 > int64_t(Target.Width) * Target.Height * 6) {
      whole = true;
      rects.clear();
      moves.clear();
    }
  }
  const bool changed = whole || !rects.empty() || !moves.empty();
  // The same picture again: nothing to draw, unless the device still owes a repeat of it and the
  // picture has stood still long enough for one (unsigned: a clock that went backwards repeats).
  if (!changed && (TrailingFrames <= 0 || LastFrameTicks - LastChangeTicks < RepeatAfterStill)) return;
  if (changed) LastChangeTicks = LastFrameTicks;
  RHICommandBuffer = RHI->BeginFrame();
  if (!RHICommandBuffer) {
    FrameShownValid = false;
    return;
  }
  constexpr TKavoRHIColor black{0, 0, 0, 1};
  if (whole) {
    RHICommandBuffer->BeginRenderPass(KavoRHIClearPass(&Target, black));
    if (!ToScreenTarget) RHICommandBuffer->SetViewport(ScreenOffsetX, ScreenOffsetY, WorkScreen.Width, WorkScreen.Height);
    record.Replay(*RHICommandBuffer, {}, black);
    RHICommandBuffer->EndRenderPass();
  } else {
    TKavoFrameRecord::Move(*RHICommandBuffer, Target, moves);
    if (!rects.empty()) {
      RHICommandBuffer->BeginRenderPass(KavoRHILoadPass(&Target));
      record.Replay(*RHICommandBuffer, rects, black, Target.Width, Target.Height);
      RHICommandBuffer->EndRenderPass();
    }
  }
  if (ToScreenTarget) {
    // The window's picture: where this back buffer still holds a recent frame, only what changed
    // since is drawn onto it again.
    const uint64_t frame = RHI->FrameCounter;
    const std::array<int32_t, 6> layout{Back.Width, Back.Height, ScreenOffsetX, ScreenOffsetY, WorkScreen.Width,
                                        WorkScreen.Height};
    if (layout != DrawWindowLayout) {
      DrawWindowLayout = layout;
      DrawWindowDamageLog.clear();
      DrawWindowDamageKnownFrom = UINT64_MAX;
    }
    TDrawWindowDamage damage{frame, whole, {}};
    for (const TKavoRHIRect& r : rects) damage.Rects.push_back(DrawWindowRectOf(r, Target));
    for (const TKavoFrameMove& m : moves) damage.Rects.push_back(DrawWindowRectOf(m.Rect, Target));
    const int32_t age = RHI->BackBufferAge();
    bool wholeWindow = whole || age < 1 || frame - uint64_t(age) + 1 < DrawWindowDamageKnownFrom;
    std::vector<TKavoRHIRect> windowRects = damage.Rects;
    for (const TDrawWindowDamage& d : DrawWindowDamageLog) {
      if (d.Frame + uint64_t(age) <= frame) continue;  // already in the back buffer's picture
      wholeWindow |= d.Whole;
      windowRects.insert(windowRects.end(), d.Rects.begin(), d.Rects.end());
    }
    DrawScreenFramebuffer(Back, wholeWindow ? nullptr : &windowRects);
    if (DrawWindowDamageKnownFrom == UINT64_MAX) DrawWindowDamageKnownFrom = frame;
    DrawWindowDamageLog.push_back(std::move(damage));
    if (DrawWindowDamageLog.size() > DrawWindowDamageFrames) {
      DrawWindowDamageKnownFrom = DrawWindowDamageLog.front().Frame + 1;
      DrawWindowDamageLog.erase(DrawWindowDamageLog.begin());
    }
    LastBackBufferAge = age;
  }
  RHI->EndFrame();
  RHICommandBuffer = nullptr;
  std::swap(FrameShown, record);
  FrameShownValid = ToScreenTarget;
  FrameShownTarget = &Target;
  FrameShownWidth = Target.Width;
  FrameShownHeight = Target.Height;
  FrameShownRects = rects;
  for (const TKavoFrameMove& m : moves) FrameShownRects.push_back(m.Rect);
  FrameShownMoves = moves;
  TrailingFrames = changed ? RHI->PicturesBehind : TrailingFrames - 1;
  ++FramesShown;
}

}  // namespace MainCore
