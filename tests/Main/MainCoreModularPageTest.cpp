// The modular editor page inside the program without a window: gestures typed and dragged through
// the shell on a new song, checked against the song's routing graph, and the page's frame kept as
// a picture.

#include <gtest/gtest.h>

#include <algorithm>

#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "Pages/PageModularEditor.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreModularPageTestUnit {

namespace {

class MainCoreModularPageTest : public kavotest::TWindowlessProgramTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(program.Start({"kavotracker"}));
    program.Key(CPAL::ksF1 + 8, CPAL::kmLeftCtrl);  // Ctrl-F9
    ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnModularEditor; }));
    Frame();
  }
  TCustomModularEditor& Editor() { return *PageModularEditor::PageModularEditorModularEditor; }
  TEngineModularManager& Graph() { return *Globals::Track->ModularManager; }
  // Passes until a few more frames were drawn (hit boxes come from drawing).
  void Frame() {
    const uint32_t before = Globals::Frames;
    ASSERT_TRUE(PollUntil([before] {
      Globals::DoRedraw = true;
      return Globals::Frames > before + 1;
    }));
  }
  // The screen pixel of a graph point.
  int32_t ScreenX(float X) { return Editor().ViewLeft() + Editor().TransXTo(X); }
  int32_t ScreenY(float Y) { return Editor().ViewTop() + Editor().TransYTo(Y); }
  int32_t CentreX(const TEngineModularOperator& Op) { return ScreenX(Op.X + Op.Width / 2); }
  int32_t CentreY(const TEngineModularOperator& Op) { return ScreenY(Op.Y + Op.Height / 2); }
  // A drag with one button from one pixel to another in steps, then the release.
  void Drag(int32_t Button, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    shell.PushMouse(X1, Y1, {Button});
    for (int32_t step = 1; step <= 4; ++step)
      shell.PushMouse(X1 + (X2 - X1) * step / 4, Y1 + (Y2 - Y1) * step / 4, {});
    shell.PushMouse(X2, Y2, {-Button});
    MainCore::MainLoopPoll();
    Frame();
  }
  void Wire(const TEngineModularOperator& From, const TEngineModularOperator& To) {
    Drag(3, CentreX(From), CentreY(From), CentreX(To), CentreY(To));
  }
  // Picks the list entry that contains Text in the open pick list and confirms it.
  void Pick(const std::string& Text) {
    ASSERT_EQ(Dialog::DialogCount, 1);
    TCustomControl* list = Dialog::Dialogs[0].ControlList->FocusedControl;
    ASSERT_NE(list, nullptr);
    const auto at = std::find_if(list->Items.begin(), list->Items.end(),
                                 [&](const std::string& Item) { return Item.find(Text) != std::string::npos; });
    ASSERT_NE(at, list->Items.end()) << Text;
    for (auto i = list->Items.begin(); i != at; ++i) program.Key(CPAL::ksDown);
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(Dialog::DialogCount, 0);
    Frame();
  }
  TEngineModularPluginOperator* FindPlugin(const std::string& Name) {
    for (int32_t i = 0; i < Graph().Count(); ++i)
      if (auto* op = dynamic_cast<TEngineModularPluginOperator*>(Graph().GetItem(i)))
        if (op->Plugin && op->Plugin->Name == Name) return op;
    return nullptr;
  }
  static bool Linked(const TEngineModularOperator& From, const TEngineModularOperator& To) {
    const int32_t out = From.Outputs.IndexOfOperator(&To), in = To.Inputs.IndexOfOperator(&From);
    return out >= 0 && in >= 0 && From.Outputs.GetItem(out)->Node != nullptr &&
           From.Outputs.GetItem(out)->Node == To.Inputs.GetItem(in)->Node;
  }
  int32_t WireCount() {
    int32_t n = 0;
    for (int32_t i = 0; i < Graph().Count(); ++i) n += Graph().GetItem(i)->IsWireNode();
    return n;
  }
};

TEST_F(MainCoreModularPageTest, ReverbLandsAtTheViewCentreAndWiresThroughToTheOutput) {
  EXPECT_EQ(Globals::ActivePage, "Modular Editor (Ctrl-F9)");
  // Pan first, so that the centre is not the graph's origin.
  Drag(1, 100, 300, 140, 230);
  EXPECT_FLOAT_EQ(Editor().PanX, 40.0f);
  EXPECT_FLOAT_EQ(Editor().PanY, -70.0f);

  program.Key('e');
  Pick("Reverb");
  TEngineModularPluginOperator* reverb = FindPlugin("Reverb");
  ASSERT_NE(reverb, nullptr);
  EXPECT_EQ(reverb->Kind(), emkInternalEffect);
  EXPECT_FLOAT_EQ(reverb->X, -40.0f) << "the top-left corner at the view centre";
  EXPECT_FLOAT_EQ(reverb->Y, 70.0f);
  EXPECT_EQ(Editor().SelectedOperator, reverb);
  EXPECT_TRUE(Globals::Track->Modified);

  TEngineModularOperator& master = *Graph().Master;
  TEngineModularOperator& out = *Graph().FinalOut;
  Wire(master, *reverb);
  Wire(*reverb, out);
  EXPECT_TRUE(Linked(master, *reverb));
  EXPECT_TRUE(Linked(*reverb, out));
  EXPECT_TRUE(Linked(master, out)) << "the new song's own wire stays";
  EXPECT_EQ(WireCount(), 3);
  EXPECT_EQ(Editor().MouseMode, cmemNone);

  // Enter opens the plug-in editor page on the reverb's parameters; Escape comes back.
  Editor().SelectedOperator = reverb;
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnPluginEditor);
  Frame();
  EXPECT_EQ(Globals::ActivePage, "Plugin Editor");
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(Globals::CurrentPage, pnModularEditor);
  Frame();

  const std::string path = kavotest::TestOutputPath("PageModularEditor.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
}

TEST_F(MainCoreModularPageTest, RefusedWiresLeaveTheGraphAsItWas) {
  program.Key('e');
  Pick("Reverb");
  TEngineModularPluginOperator* reverb = FindPlugin("Reverb");
  ASSERT_NE(reverb, nullptr);
  reverb->X = -60;
  reverb->Y = 80;
  program.Key('c');
  Pick("00. ");
  TEngineModularOperator* channel = Editor().SelectedOperator;
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Kind(), emkChannel);
  channel->X = 150;
  channel->Y = 80;
  Frame();
  TEngineModularOperator& master = *Graph().Master;
  Wire(master, *reverb);
  ASSERT_TRUE(Linked(master, *reverb));
  const int32_t count = Graph().Count();

  Wire(*reverb, master);  // would close a cycle
  EXPECT_FALSE(Linked(*reverb, master));
  Wire(*reverb, *channel);  // a channel is never a target
  EXPECT_FALSE(Linked(*reverb, *channel));
  Wire(*Graph().FinalOut, *reverb);  // the final output is never a source
  EXPECT_FALSE(Linked(*Graph().FinalOut, *reverb));
  Drag(3, CentreX(*reverb), CentreY(*reverb), CentreX(*reverb) + 40, ScreenY(reverb->Y) - 60);  // into empty space
  EXPECT_EQ(Graph().Count(), count) << "no provisional wire node is left behind";
  EXPECT_EQ(reverb->Outputs.Count(), 0);
  EXPECT_EQ(channel->Inputs.Count(), 0);
  EXPECT_EQ(master.Inputs.Count(), 0);
}

TEST_F(MainCoreModularPageTest, TheOutputAndTheMasterCannotBeDeleted) {
  TEngineModularOperator* out = Graph().FinalOut;
  shell.PushClick(CentreX(*out), CentreY(*out), 1);
  MainCore::MainLoopPoll();
  ASSERT_EQ(Editor().SelectedOperator, out);
  const int32_t count = Graph().Count();
  Globals::FlashText.clear();
  program.Key(CPAL::ksDelete);
  EXPECT_EQ(Graph().Count(), count);
  EXPECT_EQ(Graph().FinalOut, out);
  EXPECT_TRUE(Globals::FlashText.empty()) << "refused without a message";
  Editor().SelectedOperator = Graph().Master;
  program.Key(CPAL::ksDelete);
  EXPECT_EQ(Graph().Count(), count);

  // An amplifier goes, and with it its wires.
  program.Key('p');
  TEngineModularOperator* amp = Editor().SelectedOperator;
  ASSERT_NE(amp, nullptr);
  ASSERT_EQ(amp->Kind(), emkAmplifier);
  amp->Y = 90;
  Frame();
  Wire(*Graph().Master, *amp);
  ASSERT_TRUE(Linked(*Graph().Master, *amp));
  Editor().SelectedOperator = amp;
  program.Key(CPAL::ksDelete);
  EXPECT_EQ(Graph().Count(), count);
  EXPECT_EQ(Graph().Master->Outputs.Count(), 1);
  EXPECT_EQ(Editor().SelectedOperator, nullptr);
}

TEST_F(MainCoreModularPageTest, TheWheelZoomStopsAtItsLimits) {
  const int32_t x = 320, y = 300;
  for (int32_t notch = 0; notch < 20; ++notch) shell.PushWheel(x, y, -1);
  MainCore::MainLoopPoll();
  EXPECT_EQ(Editor().ZoomLevel, 5000);
  EXPECT_FLOAT_EQ(Editor().Zoom, 0.5f);
  shell.PushWheel(x, y, 1);
  MainCore::MainLoopPoll();
  EXPECT_EQ(Editor().ZoomLevel, 5256);
  for (int32_t notch = 0; notch < 400; ++notch) shell.PushWheel(x, y, 1);
  MainCore::MainLoopPoll();
  EXPECT_EQ(Editor().ZoomLevel, 100000);
  EXPECT_FLOAT_EQ(Editor().Zoom, 10.0f);
}

TEST_F(MainCoreModularPageTest, ANewSongDropsTheEditorsReferences) {
  program.Key('p');
  ASSERT_NE(Editor().SelectedOperator, nullptr);
  {
    // The graph the audio thread plays and the MIDI clock thread walks.
    Globals::TAudioLockGuard lock;
    Globals::TMIDIThreadLockGuard midi;
    Globals::Track->ModularManager->Clear();
  }
  Frame();
  EXPECT_EQ(Editor().SelectedOperator, nullptr);
  Globals::FlashText.clear();
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Globals::FlashText, "No operator chosen");
}

}  // namespace

}  // namespace MainCoreModularPageTestUnit
