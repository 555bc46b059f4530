// The program's questions over a plug-in's editor window, on the X server as a user meets them: the
// editor lies over the program's window and has the keys; Ctrl+Q's question then comes into sight
// above it and takes the keys typed and the clicks made on it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/Dialog.h"
#include "Main/MainCore.h"
#include "Platform/PcmBackendNull.h"
#include "Platform/ShellX11.h"
#include "ScreenShot.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "WindowlessProgram.h"
#include "X11Windows.h"

// Own scope: the test executables compile their files in batches.
namespace MainCorePluginEditorX11TestUnit {

class MainCorePluginEditorX11Test : public ::testing::Test {
protected:
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    if (Globals::ProgramShell != nullptr) MainCore::Finish();
    Globals::TerminateTracker = Globals::DoTerminateTracker = false;
    RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  }
  static bool PollUntil(const std::function<bool()>& Done) { return kavotest::PollMainLoopUntil(Done); }
  kavotest::TempDir data;
  Platform::TShellX11 shell;
};

// The user works in a plug-in's editor that lies over the middle of the program's window and has
// the keys. Ctrl+Q reaches the program: its question comes above the editor, in sight (the
// screen shows the program's picture where the editor lay), and the Escape the user types next
// answers it. Asked again, a click on the question's button answers it.
TEST_F(MainCorePluginEditorX11Test, CtrlQsQuestionComesOverAnEditorAndTakesItsKeysAndClicks) {
  KAVO_REQUIRE_DISPLAY();
  KAVO_REQUIRE_PROGRAM("xdotool");
  KAVO_REQUIRE_PROGRAM("python3");
  KAVO_REQUIRE_PROGRAM("import");
  MainCore::TSoundPlatform sound;
  sound.MakePcmBackend = [] { return std::make_unique<Platform::TPcmBackendNull>(); };
  sound.ConsoleWriteln = [](const std::string&) {};
  const std::vector<std::string> arguments{"kavotracker"};
  Globals::StartUpGlobals(arguments, data.Path().string());
  ASSERT_TRUE(MainCore::Start(arguments, {&shell, nullptr, sound}));
  MainCore::MainLoopInit();
  ASSERT_TRUE(PollUntil([] {
    Globals::DoRedraw = true;
    return Globals::Frames > 2;
  }));
  RegisterVST2PluginHost();

  // The gain test plug-in, whose editor is a window of 300 x 200, in the song's graph.
  auto* effect = new TEngineModularEffectOperator(Globals::Track.get());
  {
    Globals::TAudioLockGuard audio;
    Globals::Track->ModularManager->Add(effect);
    ASSERT_TRUE(effect->Plugin->Init(kavotest::TestVST2Plugin("Gain")));
  }
  ASSERT_TRUE(effect->Plugin->OpenExternalEditor());
  auto* gain = dynamic_cast<TEnginePluginVST2*>(effect->Plugin->External.get());
  ASSERT_NE(gain, nullptr);
  const uint64_t main = shell.WindowId(), editor = shell.PluginWindowNativeHandle(gain->Host().EditorWindow);
  ASSERT_NE(editor, 0u);

  // The editor over the middle of the program's window, raised and with the keys, as a click into
  // it leaves it.
  const kavotest::TWindowPlace window = kavotest::WindowPlace(main);
  ASSERT_GT(window.Width, 300);
  const int32_t editorX = window.X + window.Width / 2 - 150, editorY = window.Y + window.Height / 2 - 100;
  ASSERT_EQ(kavotest::RunCommand("xdotool windowmove --sync " + std::to_string(editor) + " " + std::to_string(editorX) +
                                 " " + std::to_string(editorY)),
            0);
  ASSERT_EQ(kavotest::RunCommand("xdotool windowraise " + std::to_string(editor) + " windowfocus --sync " +
                                 std::to_string(editor)),
            0);
  ASSERT_TRUE(kavotest::StackedAbove(editor, main));

  // A picture of the editor's place on the screen: how much of it is black (the test editor
  // draws nothing on its black window).
  const auto blackShare = [&] {
    std::vector<uint32_t> shot;
    int32_t w = 0, h = 0;
    const std::string file = (data / "shot.ppm").string();
    if (!kavotest::ImportPicture("-window root -crop 300x200+" + std::to_string(editorX) + "+" + std::to_string(editorY),
                                 file, shot, w, h) ||
        shot.empty())
      return 1.0;
    size_t black = 0;
    for (const uint32_t pixel : shot) black += (pixel & 0xFFFFFF) == 0;
    return double(black) / double(shot.size());
  };
  ASSERT_EQ(blackShare(), 1.0) << "the editor covers the middle of the program's window";

  for (const bool click : {false, true}) {
    SCOPED_TRACE(click ? "answered by a click" : "answered by a key");
    ASSERT_EQ(kavotest::RunCommand("xdotool key --window " + std::to_string(main) + " ctrl+q"), 0);
    ASSERT_TRUE(PollUntil([] { return Dialog::DialogCount == 1; }));
    const Dialog::TDialog& question = Dialog::Dialogs[0];
    ASSERT_NE(question.CancelButton, nullptr) << "Exit KavoTracker? OK or Cancel";
    // The window comes above the editor and shows its question there.
    EXPECT_TRUE(PollUntil([&] { return kavotest::StackedAbove(main, editor); }));
    const uint32_t frames = Globals::Frames;
    ASSERT_TRUE(PollUntil([frames] {
      Globals::DoRedraw = true;
      return Globals::Frames > frames + 2;
    }));
    EXPECT_LT(blackShare(), 0.5) << "the question is in sight";
    if (!click) kavotest::RunCommand("import -window root '" + kavotest::TestOutputPath("PluginEditorQuestion.png") + "'");
    if (click) {
      // The question's Cancel button, clicked where the screen shows it (8 x 8 pixels a cell).
      const int32_t x = window.X + (question.CancelButton->X + question.CancelButton->Width / 2) * window.Width / 80;
      const int32_t y = window.Y + question.CancelButton->Y * window.Height / 50 + 4;
      ASSERT_EQ(kavotest::RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                                     " click 1"),
                0);
    } else {
      ASSERT_EQ(kavotest::RunCommand("xdotool key Escape"), 0);
    }
    EXPECT_TRUE(PollUntil([] { return Dialog::DialogCount == 0; })) << "the question took no answer";
    EXPECT_FALSE(Globals::TerminateTracker) << "the program stays";
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    // The user goes back to the editor.
    ASSERT_EQ(kavotest::RunCommand("xdotool windowraise " + std::to_string(editor) + " windowfocus --sync " +
                                   std::to_string(editor)),
              0);
  }
  {
    Globals::TAudioLockGuard audio;
    effect->Plugin->CloseExternalEditor();
  }
}

}  // namespace MainCorePluginEditorX11TestUnit
