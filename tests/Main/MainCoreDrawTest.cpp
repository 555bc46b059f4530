// Frame composition: the text screen laid out in the window by the three layout modes, the
// fall-out run that ends the program, the load-instrument page that only songs with instruments
// keep.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Pages/PageLoadSaveModule.h"
#include "RHI/KavoRHISoft.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreDrawTestUnit {

// The layout globals a case sets, put back afterwards.
struct TLayoutState {
  bool Adaptive = Globals::AdaptiveMode, Resize = Globals::ResizeMode;
  float Scale = Globals::ScreenScale;
  TScreen Master = Globals::MasterScreen, Main = Globals::MainScreen, Work = Globals::WorkScreen,
          Screen = Globals::Screen;
  int32_t RealWidth = CPAL::RealScreenWidth, RealHeight = CPAL::RealScreenHeight;
  ~TLayoutState() {
    Globals::AdaptiveMode = Adaptive;
    Globals::ResizeMode = Resize;
    Globals::ScreenScale = Scale;
    Globals::MasterScreen = Master;
    Globals::MainScreen = Main;
    Globals::WorkScreen = Work;
    Globals::Screen = Screen;
    CPAL::RealScreenWidth = RealWidth;
    CPAL::RealScreenHeight = RealHeight;
  }
};

TEST(MainCoreLayoutTest, TheTextScreenFitsTheWindowByTheLayoutMode) {
  enum TMode { Adaptive, Resize, Rescale };
  struct TCase {
    const char* Name;
    TMode Mode;
    float Scale;
    int32_t WindowWidth, WindowHeight;
    int32_t MainWidth, MainHeight, WorkWidth, WorkHeight, OffsetX, OffsetY;
  } cases[] = {
      // Never fewer than 80 x 50 cells: in a small window the work screen overhangs it on all sides.
      {"adaptive small window", Adaptive, 1.0f, 400, 300, 640, 400, 640, 400, -120, -50},
      // Cells of 32 do not fit; 16-pixel cells give 87 x 56 of them.
      {"adaptive 4 halved to 2", Adaptive, 4.0f, 1400, 900, 87 * 8, 56 * 8, 87 * 16, 56 * 16, 4, 2},
      // 32 and 16 do not fit 80 x 50 cells; 8 gives 125 x 87 of them.
      {"adaptive 4 halved to 1", Adaptive, 4.0f, 1000, 700, 1000, 87 * 8, 1000, 87 * 8, 0, 2},
      // Cells of 12 pixels: 83 x 50 of them.
      {"adaptive 1.5", Adaptive, 1.5f, 1000, 600, 83 * 8, 400, 83 * 12, 600, 2, 0},
      {"resize", Resize, 1.0f, 1003, 605, 1000, 600, 1000, 600, 1, 2},
      // factor min(600 / 400, 1000 / 640) = 1.5
      {"rescale 1000 x 600", Rescale, 1.0f, 1000, 600, 640, 400, 960, 600, 20, 0},
      {"rescale 1:1", Rescale, 1.0f, 640, 400, 640, 400, 640, 400, 0, 0},
      // factor min(1, 700 / 640) = 1
      {"rescale wide", Rescale, 1.0f, 700, 400, 640, 400, 640, 400, 30, 0},
      // factor min(300 / 400, 320 / 640) = 0.5
      {"rescale half", Rescale, 1.0f, 320, 300, 640, 400, 320, 200, 0, 50},
  };
  TLayoutState saved;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Globals::AdaptiveMode = c.Mode == Adaptive;
    Globals::ResizeMode = c.Mode == Resize;
    Globals::ScreenScale = c.Scale;
    Globals::MasterScreen = {640, 400, 8};
    Globals::Screen = {c.WindowWidth, c.WindowHeight, 8};
    CPAL::RealScreenWidth = c.WindowWidth;
    CPAL::RealScreenHeight = c.WindowHeight;
    MainCore::LayoutScreen();
    EXPECT_EQ(Globals::MainScreen.Width, c.MainWidth);
    EXPECT_EQ(Globals::MainScreen.Height, c.MainHeight);
    EXPECT_EQ(Globals::WorkScreen.Width, c.WorkWidth);
    EXPECT_EQ(Globals::WorkScreen.Height, c.WorkHeight);
    EXPECT_EQ(Globals::ScreenOffsetX, c.OffsetX);
    EXPECT_EQ(Globals::ScreenOffsetY, c.OffsetY);
    EXPECT_EQ(Globals::ScreenScale, c.Scale);  // the stored scale is never changed by the layout
  }
}

TEST(MainCoreLayoutTest, TheMouseIsFoundOnTheTextScreenThroughTheLayout) {
  TLayoutState saved;
  const bool mouse = Globals::MouseActive;
  Globals::MouseActive = false;
  Globals::AdaptiveMode = Globals::ResizeMode = false;
  Globals::MasterScreen = {640, 400, 8};
  CPAL::RealScreenWidth = 1000;
  CPAL::RealScreenHeight = 600;
  MainCore::LayoutScreen();  // 960 x 600 at x offset 20
  Globals::Mouse = {};
  MainCore::MainCoreSetMousePosition(20 + 480, 300);
  EXPECT_EQ(Globals::Mouse.X, 320);
  EXPECT_EQ(Globals::Mouse.Y, 200);
  MainCore::MainCoreSetMousePosition(20 + 959, 599);
  EXPECT_EQ(Globals::Mouse.X, 959 * 640 / 960);
  EXPECT_EQ(Globals::Mouse.Y, 599 * 400 / 600);
  Globals::MouseActive = mouse;
}

TEST(MainCoreEffectsTest, ZoomAndRotationResetEaseOverOneSecond) {
  const float zoom = Globals::ZoomFactor;
  Globals::FrameTime = 0;  // no automatic rotation step between the frames
  Globals::ZoomFactor = 0;
  Globals::DestZoomFactor = 1;
  Globals::ZoomTimeActive = false;
  MainCore::AdvanceEffects(5000);  // the run starts: t = 1, nothing moved yet
  EXPECT_TRUE(Globals::ZoomTimeActive);
  EXPECT_FLOAT_EQ(Globals::ZoomFactor, 0.0f);
  MainCore::AdvanceEffects(5500);  // t = 0.5: 1 - t^2 of the way
  EXPECT_FLOAT_EQ(Globals::ZoomFactor, 0.75f);
  Globals::DestZoomFactor = 0.5f;  // a new target restarts the run from where it is
  MainCore::AdvanceEffects(5500);
  EXPECT_FLOAT_EQ(Globals::ZoomFactorEx, 0.75f);
  EXPECT_EQ(Globals::ZoomTime, 6500);
  MainCore::AdvanceEffects(6500);
  EXPECT_FLOAT_EQ(Globals::ZoomFactor, 0.5f);
  EXPECT_FALSE(Globals::ZoomTimeActive);

  Globals::RotationGradX = 100;
  Globals::RotationGradY = -40;
  Globals::DoReset3DRotation = Globals::DoAutomatic3DRotation = true;
  MainCore::AdvanceEffects(10000);
  EXPECT_FALSE(Globals::DoAutomatic3DRotation);
  MainCore::AdvanceEffects(10500);  // angle x t^2 with t = 0.5
  EXPECT_FLOAT_EQ(Globals::RotationGradX, 25.0f);
  EXPECT_FLOAT_EQ(Globals::RotationGradY, -10.0f);
  MainCore::AdvanceEffects(11000);
  EXPECT_EQ(Globals::RotationGradX, 0.0f);
  EXPECT_FALSE(Globals::DoReset3DRotation);
  EXPECT_FALSE(Globals::RotationTimeActive);
  Globals::ZoomFactor = Globals::DestZoomFactor = zoom;
}

TEST(MainCoreDrawTest, TheFallOutDrawsEveryFrameAndEndsTheProgramOnceItsTimeExceedsOneSecond) {
  kavotest::TWindowlessProgram program;
  ASSERT_TRUE(program.Start({"kavotracker"}));
  Globals::DoTerminateTracker = true;
  Globals::FallOutTime = 0;
  const uint32_t frames = Globals::Frames;
  Globals::FrameTime = 100;
  for (int pass = 1; pass <= 10; ++pass) {
    MainCore::Draw();
    EXPECT_FALSE(Globals::TerminateTracker) << pass;
  }
  EXPECT_EQ(Globals::FallOutTime, 1000);  // exactly one second is not yet over
  MainCore::Draw();
  EXPECT_TRUE(Globals::TerminateTracker);
  EXPECT_EQ(Globals::Frames - frames, 11u);
  Globals::FallOutTime = 0;
}

TEST(MainCoreDrawTest, TheLoadInstrumentPageIsOnlyForSongsWithInstruments) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* Song;
    int32_t Shown;
  } cases[] = {{"inside_out.s3m", pnLoadSample}, {"Fight2.it", pnLoadInstrument}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Song);
    kavotest::TWindowlessProgram program;
    ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / c.Song).string()));
    Globals::CurrentPage = pnLoadInstrument;
    Globals::DoRedraw = true;
    MainCore::Draw();
    EXPECT_EQ(Globals::CurrentPage, c.Shown);
  }
}

// Frame pacing on the fake clock: each pass of the main loop moves the program's time by the
// loop's 10 ms slot. With the song stopped and nothing touched no page draws; a key draws one
// frame in its own pass; a playing song draws one frame per 40 ms of its time, not one per pass.
TEST(MainCoreFramePacingTest, FramesFollowChangesAndThePlayingSongNotThePasses) {
  KAVO_REQUIRE_CORPUS();
  Platform::TClockFake clock(10000);
  clock.Release();  // sleeps return at once; each pass moves the clock itself
  {
    kavotest::TWindowlessProgram program(clock);
    ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
    const auto framesOver = [&clock](int32_t Passes) {
      const uint32_t before = Globals::Frames;
      for (int32_t i = 0; i < Passes; ++i) {
        clock.Advance(10);
        MainCore::MainLoopPoll();
      }
      return Globals::Frames - before;
    };
    framesOver(50);  // past the redraws of the start-up and the load (250 ms)
    // Past the background check of the song's folder, whose answers ask for frames of their own.
    ASSERT_TRUE(program.PollUntil([] { return !PageLoadSaveModule::Browser()->Active; }));
    framesOver(1);
    for (const int32_t page : {pnInfo, pnPatternEditor, pnInstrumentList,
                               pnSampleList}) {
      SCOPED_TRACE(page);
      MainCore::ShowPage(page);
      EXPECT_GE(framesOver(1), 1u) << "the new page is drawn";
      EXPECT_EQ(framesOver(100), 0u) << "an idle second draws nothing";
      // Composed (Frames) and shown (FramesShown): a frame asked for that looks as the last one
      // is composed and compared, not drawn; a key that moves the cursor is drawn.
      struct TStep {
        const char* Name;
        std::function<void()> Do;
        uint32_t Composed, Shown;
      } steps[] = {
          {"nothing", [&] { framesOver(1); }, 0, 0},
          {"a redraw of the same picture", [&] { Globals::DoRedraw = true; framesOver(1); }, 1, 0},
          {"a key", [&] { program.Key(CPAL::ksDown); }, 1, 1},
          {"an uncovered window", [&] { program.Shell.PushExposed(); framesOver(1); }, 1, 1},
      };
      // The picture shown is the page's as it stands (a background answer may have changed it).
      Globals::DoRedraw = true;
      framesOver(1);
      for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        const uint32_t composed = Globals::Frames, shown = MainCore::FramesShown;
        step.Do();
        EXPECT_EQ(Globals::Frames - composed, step.Composed);
        EXPECT_EQ(MainCore::FramesShown - shown, step.Shown);
      }
    }
    Globals::DoPlaySong();
    ASSERT_TRUE(Globals::Track->Playing);
    framesOver(10);
    // 100 passes, one second: 25 frames for the moving screen, and some for the rows and orders
    // the song moves to (changes of their own), far fewer than the passes.
    const uint32_t shown = MainCore::FramesShown;
    const uint32_t playing = framesOver(100);
    EXPECT_GE(playing, 25u);
    EXPECT_LE(playing, 60u);
    EXPECT_LE(MainCore::FramesShown - shown, playing) << "only frames that differ are drawn";
    Globals::DoStopPlayback();
  }
}

// Passes of the playing program until each page has drawn frames in part (see below), each compared
// with a whole redraw of the same frame.
void RunFramesDrawnInPart(kavotest::TWindowlessProgram& program, TKavoRHIDevice& device) {
  int32_t partial = 0, moved = 0;  // frames drawn in part; of them, frames that moved scrolled rows
  const auto compareWithWholeRedraw = [&] {
    std::vector<uint32_t> kept, whole;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(device.ReadPixels(Globals::ScreenRenderTarget.get(), kept, w, h));
    const std::vector<uint32_t> keptWindow = program.Shell.Presented;
    MainCore::FrameComposed = MainCore::FrameShown;
    MainCore::FrameShownValid = false;
    MainCore::ShowComposedFrame(*device.AcquireBackBuffer(), *Globals::ScreenRenderTarget, true);
    ASSERT_TRUE(MainCore::FrameShownRects.empty());
    ASSERT_TRUE(device.ReadPixels(Globals::ScreenRenderTarget.get(), whole, w, h));
    EXPECT_TRUE(kept == whole) << "screen target after " << partial << " partial frames";
    EXPECT_TRUE(keptWindow == program.Shell.Presented) << "window after " << partial << " partial frames";
    // A window the screen target fills shows its pixels unchanged, upright.
    if (w == program.Shell.PresentedWidth && h == program.Shell.PresentedHeight) {
      EXPECT_TRUE(whole == program.Shell.Presented) << "the window shows the screen target pixel for pixel";
    }
  };
  for (const int32_t page : {pnInfo, pnPatternEditor, pnSampleList,
                             pnInstrumentList, pnOrderEditor}) {
    SCOPED_TRACE(page);
    MainCore::ShowPage(page);
    // Four frames drawn in part on each page, and on the Info page, whose pattern view scrolls
    // with the song, two that moved rows (which frames catch a row step depends on how fast the
    // machine runs); a minute is the bound on a page that stops drawing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t movedOnPage = 0;
    const auto wanted = [&](int32_t onPage) {
      return onPage < 4 || (page == pnInfo && movedOnPage < 2);
    };
    for (int pass = 0, onPage = 0; wanted(onPage) && std::chrono::steady_clock::now() < until; ++pass) {
      if (pass % 20 == 7) program.Key(pass % 40 == 7 ? CPAL::ksDown : CPAL::ksRight);
      const uint32_t shown = MainCore::FramesShown;
      MainCore::MainLoopPoll();
      if (MainCore::FramesShown == shown || MainCore::FrameShownRects.empty()) continue;
      ++partial;
      ++onPage;
      const bool movedRows = !MainCore::FrameShownMoves.empty();
      if (movedRows) {
        ++moved;
        ++movedOnPage;
      }
      // Every frame that moved rows is compared, and the first of each page and every second of
      // the others: the song plays on while a comparison runs, and comparing every frame on a
      // loaded machine would leave only frames many rows apart, which are drawn whole.
      if (!movedRows && onPage % 2 == 0) continue;
      compareWithWholeRedraw();
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GE(partial, 10) << "frames drawn in part";
  EXPECT_GE(moved, 2) << "frames that moved scrolled rows";
}

// While a song plays, frames are drawn again only inside the rectangles where they differ from
// the picture shown last, and rows that scrolled are moved. After every such frame the screen
// target and the window must hold what a whole redraw of the same frame gives, pixel for pixel,
// on pages with moving meters, rows and cursors: in a window the screen target is drawn onto
// scaled down (640 x 400), and in one it fills pixel for pixel (1280 x 800), where the rectangles
// are copied.
TEST(MainCoreFramePacingTest, FramesDrawnWhereTheyDifferLeaveThePictureOfAWholeRedraw) {
  KAVO_REQUIRE_CORPUS();
  const TLayoutState layout;
  kavotest::TWindowlessProgram program;
  ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
  ASSERT_TRUE(KavoRHI::RHI && Globals::ScreenRenderTarget);
  TKavoRHIDevice& device = *KavoRHI::RHI;
  Globals::DoPlaySong();
  ASSERT_TRUE(Globals::Track->Playing);
  for (const auto& window : {std::pair{640, 400}, std::pair{1280, 800}}) {
    SCOPED_TRACE(std::to_string(window.first) + " x " + std::to_string(window.second));
    program.Shell.ProgramSetWindowGeometry(0, 0, window.first, window.second);
    ASSERT_TRUE(program.PollUntil([&] {
      return Globals::WorkScreen.Width == window.first && Globals::WorkScreen.Height == window.second &&
             !Globals::DoReinitFramebuffers;
    }));
    RunFramesDrawnInPart(program, device);
    if (HasFailure()) return;
  }
  // The window the screen target fills (1280 x 800 now) gets its pixels by a copy, not a drawing.
  auto* soft = dynamic_cast<TKavoRHIDeviceSoft*>(&device);
  ASSERT_NE(soft, nullptr);
  KavoRHI::RHICommandBuffer = device.BeginFrame();
  ASSERT_NE(KavoRHI::RHICommandBuffer, nullptr);
  const uint64_t draws = soft->CommandBuffer->DrawCalls;
  Globals::DrawScreenTargetOnto(*device.AcquireBackBuffer(), 0, 0, 1280, 800, nullptr);
  EXPECT_EQ(soft->CommandBuffer->DrawCalls, draws);
  device.EndFrame();
  KavoRHI::RHICommandBuffer = nullptr;
  Globals::DoStopPlayback();
}

}  // namespace MainCoreDrawTestUnit
