// The modular graph editor control on a song's graph: box sizes from their texts, which of two
// stacked operators a click takes, double clicks by the clock, the key table's plain keys and the
// main menu's enabled items, the active modes and selecting a wire by its arrowhead.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "EditorSongs.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace CustomModularEditorTestUnit {

namespace {

// Puts the editor on a real song's graph and drives it through the toolkit's screen, mouse and
// clock. Place adds operators in graph units, DrawList gives them their box sizes, and ScreenX and
// ScreenY turn graph positions into pixels for clicks. Drawing has to come before hit tests and
// clicks, since an operator's width and height are set while the frame is drawn. Dialogs are
// replaced by hooks that record the call. The hooks, the popup count and CurrentModularEditor are
// globals, so TearDown resets them.
class CustomModularEditorTest : public kavotest::ToolkitInput {
protected:
  void SetUp() override {
    ToolkitInput::SetUp();
    Song = kavotest::MakeSong(4, {{0, 4}}, {0}, 2);
    Editor = new TCustomModularEditor(&List, Song.get());
    Editor->X = 0;
    Editor->Y = 12;
    Editor->Width = 80;
    Editor->Height = 38;
    List.FocusedControl = Editor;
    // Both hooks capture this fixture, so they must not outlive it; TearDown clears them.
    ModularEditorHooks::ShowChannelDialog = [this](TCustomModularEditor*, int32_t Kind) { ChannelDialogs.push_back(Kind); };
    ModularEditorHooks::ShowAmpiferGainDialog = [this](TCustomModularEditor*, TEngineModularAmpiferOperator* Op) {
      GainDialogs.push_back(Op);
    };
  }
  void TearDown() override {
    ModularEditorHooks::ShowChannelDialog = nullptr;
    ModularEditorHooks::ShowAmpiferGainDialog = nullptr;
    CustomPopupMenu::PopupMenuCount = 0;
    CurrentModularEditor = nullptr;
    // Song is a member of this class and is destroyed before the members of the base. Clearing the
    // list here lets the editor go while the song it points to still exists.
    List.Clear();
    ToolkitInput::TearDown();
  }
  TEngineModularManager& Graph() { return *Song->ModularManager; }
  // Adds an operator at a graph position. Its box has no measured size until the next DrawList.
  template <class TOp>
  TOp* Place(float X, float Y) {
    auto* op = new TOp(Song.get());
    op->X = X;
    op->Y = Y;
    Graph().Add(op);
    return op;
  }
  // TransXTo gives a position relative to the view, so the view's left edge is added to reach
  // screen pixels.
  int32_t ScreenX(float X) { return Editor->ViewLeft() + Editor->TransXTo(X); }
  int32_t ScreenY(float Y) { return Editor->ViewTop() + Editor->TransYTo(Y); }

  std::unique_ptr<TEngineTrack> Song;
  TCustomModularEditor* Editor = nullptr;
  std::vector<int32_t> ChannelDialogs;
  std::vector<TEngineModularAmpiferOperator*> GainDialogs;
};

TEST_F(CustomModularEditorTest, BoxesTakeTheSizeOfTheirTexts) {
  auto* amp = Place<TEngineModularAmpiferOperator>(0, 100);
  amp->Gain = 0.5f;
  auto* effect = Place<TEngineModularInternalEffectOperator>(200, 100);
  effect->Plugin->InitInternal(QXPReverb::QXPCreateInstance);
  effect->Plugin->Name = "A plug-in with a rather long name";
  effect->ShowNumber = true;
  effect->PluginNumber = 12;
  DrawList();
  // 20 * log10(0.5) is -6.02, shown with one decimal.
  EXPECT_EQ(Editor->OperatorSubtitle(*amp), "-6.0 dB");
  EXPECT_FLOAT_EQ(amp->Width, 96) << "short texts keep the least width";
  EXPECT_FLOAT_EQ(amp->Height, 32 + 8 + 8) << "a subtitle adds a text row and 8 units";
  EXPECT_EQ(Editor->OperatorSubtitle(*effect), "(12) A plug-in with a rather long name");
  // The subtitle has 38 characters, 5 for the number in brackets and 33 for the name, at 8 units
  // each plus 32: 336, well above the minimum of 96.
  EXPECT_FLOAT_EQ(effect->Width, 8 * 38 + 32);
  EXPECT_FLOAT_EQ(Graph().Master->Height, 32) << "no subtitle";
  EXPECT_FLOAT_EQ(amp->BoxRight, amp->X + amp->Width);
  EXPECT_EQ(TCustomModularEditor::OperatorTitle(*amp), "Ampifer");

  auto* channel = Place<TEngineModularChannelOperator>(0, 200);
  channel->ChannelType = 0;
  EXPECT_EQ(Editor->OperatorSubtitle(*channel), "none");
  channel->ChannelType = 2;
  channel->ChannelNumber = 17;
  // The number is shown in hexadecimal: 17 is 11.
  EXPECT_EQ(Editor->OperatorSubtitle(*channel), "11 (FM Voice)");
  EXPECT_EQ(TCustomModularEditor::OperatorTitle(*channel), "FM Voice");
  // ChannelNumber is still 17, yet the subtitle becomes 01: once a channel object is set, the
  // number comes from it.
  channel->ChannelType = 0;
  channel->Channel = Song->GetChannel(1, 0);
  ASSERT_NE(channel->Channel, nullptr);
  EXPECT_EQ(Editor->OperatorSubtitle(*channel), "01");
  Song->ChannelSettings[1].Name = "Bass";
  EXPECT_EQ(Editor->OperatorSubtitle(*channel), "01. Bass");
  channel->ChannelType = 1;
  channel->Channel = Song->GetChannel(0, 1);
  ASSERT_NE(channel->Channel, nullptr);
  Song->DrumChannelSettings[0].Name = "Kick";
  // Drum channels take their names from a list of their own and get a suffix, so drum 0 and
  // channel 0 can be told apart.
  EXPECT_EQ(Editor->OperatorSubtitle(*channel), "00. Kick (Drum Channel)");
  EXPECT_EQ(TCustomModularEditor::OperatorTitle(*channel), "Channel");
}

TEST_F(CustomModularEditorTest, TheLaterOfTwoStackedOperatorsIsTheOneAClickTakes) {
  auto* lower = Place<TEngineModularAmpiferOperator>(0, 100);
  auto* upper = Place<TEngineModularAmpiferOperator>(0, 100);
  DrawList();
  EXPECT_EQ(Editor->FindOperatorAtPos(0, 10, 110), upper);
  // With a subtitle the box covers 0 to 96 across and 100 to 148 down, and this point is its last
  // corner.
  EXPECT_EQ(Editor->FindOperatorAtPos(0, 96, 148), upper) << "borders count";
  EXPECT_EQ(Editor->FindOperatorAtPos(0, 97, 110), nullptr);
  // The first argument is a margin in graph units: 97 is outside the box but inside 96 + 2.
  EXPECT_EQ(Editor->FindOperatorAtPos(2, 97, 110), upper) << "the margin widens the box";
  Click(ScreenX(10), ScreenY(110));
  EXPECT_EQ(Editor->SelectedOperator, upper);
  EXPECT_NE(Editor->SelectedOperator, lower);
}

TEST_F(CustomModularEditorTest, ADoubleClickWithinHalfASecondOpensTheOperator) {
  auto* amp = Place<TEngineModularAmpiferOperator>(0, 100);
  DrawList();
  Click(ScreenX(10), ScreenY(110));
  // Exactly 500 ms still counts as a double click.
  Clock.Advance(500);
  Click(ScreenX(10), ScreenY(110));
  ASSERT_EQ(GainDialogs.size(), 1u);
  EXPECT_EQ(GainDialogs[0], amp);
  // This click follows the double click at once and opens nothing, so a double click uses up both
  // of its clicks and the next one starts a new pair.
  Click(ScreenX(10), ScreenY(110));
  Clock.Advance(501);
  Click(ScreenX(10), ScreenY(110));
  EXPECT_EQ(GainDialogs.size(), 1u) << "at 501 ms the second click only selects";
  EXPECT_EQ(Editor->SelectedOperator, amp);
}

TEST_F(CustomModularEditorTest, APressAfterTheMenuTookTheReleaseStartsAGesture) {
  auto* amp = Place<TEngineModularAmpiferOperator>(0, 100);
  DrawList();
  // A right press on empty space opens the menu, which takes the release (the main loop gives the
  // open menu every mouse event).
  EXPECT_TRUE(Editor->HandleMouse(ScreenX(200), ScreenY(-100), 3));
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 1);
  // Closes the menu by hand without sending the right button's release, which leaves the editor as
  // it would be when the menu has swallowed it.
  CustomPopupMenu::PopupMenuCount = 0;
  Editor->HandleMouse(ScreenX(10), ScreenY(110), 1);
  EXPECT_EQ(Editor->SelectedOperator, amp) << "a left press after a right one is a press of its own";
  Editor->HandleMouse(ScreenX(10), ScreenY(110), -1);
  EXPECT_FALSE(Editor->ButtonHeld);

  // A double click that opens a dialog: the dialog takes the release, the editor sees the pointer
  // move without a button next.
  Editor->HandleMouse(ScreenX(10), ScreenY(110), 1);
  EXPECT_TRUE(Editor->ButtonHeld);
  // Button 0 means a move with nothing pressed. It tells the editor that a release went elsewhere,
  // so the held state and the gesture end here; otherwise the next press would not count as one.
  Editor->HandleMouse(ScreenX(40), ScreenY(120), 0);
  EXPECT_FALSE(Editor->ButtonHeld);
  EXPECT_EQ(Editor->MouseMode, cmemNone);
  Editor->HandleMouse(ScreenX(200), ScreenY(-100), 1);
  EXPECT_EQ(Editor->MouseMode, cmemPan) << "the next press starts a gesture";
  Editor->HandleMouse(ScreenX(200), ScreenY(-100), -1);
}

TEST_F(CustomModularEditorTest, PlainKeysActAndModifiedOnesFallThrough) {
  Key('c', 'C', CPAL::ModShift);
  EXPECT_TRUE(ChannelDialogs.empty()) << "Shift-C is not the channel key";
  Key('c', 'c');
  Key('d', 'd');
  Key('v', 'v');
  // The keys c, d and v ask for channel kinds 0, 1 and 2. The list also shows that each press
  // opened one dialog.
  EXPECT_EQ(ChannelDialogs, (std::vector<int32_t>{0, 1, 2}));

  CPAL::TKeySym escape;
  escape.Pressed = true;
  escape.Sym = CPAL::ksEscape;
  // HandleKey is called directly because its result matters: false passes the key on.
  EXPECT_FALSE(Editor->HandleKey(&escape, false)) << "Escape is left to the page";

  Key(CPAL::ksBackspace);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 1);
  // The menu procedure gets only an item number, so opening the menu has to record which editor it
  // belongs to.
  EXPECT_EQ(CurrentModularEditor, Editor);
  EXPECT_EQ(Editor->MainMenu.Count, ModularMenuItems);
  for (int32_t item : {0, 6}) EXPECT_TRUE(Editor->MainMenu.Enabled[size_t(item)]);
  for (int32_t item : {7, 8, 9, 10, 11, 12, 13})
    EXPECT_FALSE(Editor->MainMenu.Enabled[size_t(item)]) << "without a selection, item " << item;
  EXPECT_EQ(Editor->MainMenu.Items[0], std::string("Channel         (C)") + char(26) + " ");
  // 19 characters up to the closing bracket, then the marker and a blank.
  EXPECT_EQ(Editor->MainMenu.Items[0].size(), 21u);

  // The menu's item 6 makes an amplifier at the view centre and selects it.
  Editor->PanX = 30;
  Editor->PanY = -40;
  ModularPopupMenuMainProc(6);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
  ASSERT_NE(Editor->SelectedOperator, nullptr);
  EXPECT_EQ(Editor->SelectedOperator->Kind(), emkAmplifier);
  // The centre of the view is the negated pan, so a pan of 30, -40 puts the new operator at -30,
  // 40.
  EXPECT_FLOAT_EQ(Editor->SelectedOperator->X, -30);
  EXPECT_FLOAT_EQ(Editor->SelectedOperator->Y, 40);
  EXPECT_TRUE(Song->Modified);
  // The enabled flags are worked out on request, so they are refreshed after the new operator
  // became the selection.
  Editor->UpdatePopupMenuEnabled();
  for (int32_t item : {8, 10, 11, 12, 13}) EXPECT_TRUE(Editor->MainMenu.Enabled[size_t(item)]);
}

TEST_F(CustomModularEditorTest, AMiddleDragZoomsByTheDistanceFromTheViewsCorner) {
  const int32_t left = Editor->ViewLeft(), top = Editor->ViewTop();
  Shell.PushMouse(left + 100, top + 100, {2});
  Shell.PushMouseMove(left + 130, top + 140);
  Shell.ProgramHandleEvents();
  // From 100, 100 (141.42 pixels from the corner) to 130, 140 (191.05): 64 x 49.63 = 3176 steps.
  EXPECT_EQ(Editor->MouseMode, cmemZoomDrag);
  // ZoomLevel 10000 is the unscaled view, and the drag adds its steps to that.
  EXPECT_EQ(Editor->ZoomLevel, 10000 + 3176);
  // This point is about 2121 pixels from the corner. At 64 steps a pixel that is far beyond the
  // limit of 100000, so the level is capped.
  Shell.PushMouseMove(left + 3000 / 2, top + 3000 / 2);
  Shell.ProgramHandleEvents();
  EXPECT_EQ(Editor->ZoomLevel, 100000) << "the zoom stops at ten times";
  // Only 14 pixels from the corner, at least 127 nearer than before, which takes off more than
  // 8000 steps and would fall below the floor of 5000.
  Shell.PushMouseMove(left + 10, top + 10);
  Shell.PushMouse(left + 10, top + 10, {-2});
  Shell.ProgramHandleEvents();
  EXPECT_EQ(Editor->ZoomLevel, 5000) << "and at half";
  // Zoom is the level divided by 10000.
  EXPECT_FLOAT_EQ(Editor->Zoom, 0.5f);
  EXPECT_EQ(Editor->MouseMode, cmemNone);
}

TEST_F(CustomModularEditorTest, TheRubberBandTellsWhetherTheWireWouldBeTaken) {
  auto* a = Place<TEngineModularAmpiferOperator>(-300, 0);
  auto* b = Place<TEngineModularAmpiferOperator>(100, 0);
  a->ActiveMode = 0;  // its square shows colour 4, b's colour 6: the references of this frame
  ASSERT_TRUE(a->AddConnection(b));
  DrawList();
  // The lambdas read Width and Height when called, so they give true centres only after a frame
  // was drawn.
  const auto centreX = [&](TEngineModularOperator* Op) { return ScreenX(Op->X + Op->Width / 2); };
  const auto centreY = [&](TEngineModularOperator* Op) { return ScreenY(Op->Y + Op->Height / 2); };
  // Right press on b, dragged onto a: a wire from b to a would close a cycle.
  const auto dragFromBTo = [&](TEngineModularOperator* Target) {
    Shell.PushMouse(centreX(b), centreY(b), {3});
    // 40 pixels to the left is still inside b, whose box is 96 wide; the drag then goes on to the
    // target in a second move.
    Shell.PushMouseMove(centreX(b) - 40, centreY(b));
    Shell.PushMouseMove(centreX(Target), centreY(Target));
    Shell.ProgramHandleEvents();
    ASSERT_EQ(Editor->MouseMode, cmemConnect);
    // The band exists only while the button is held, so the frame is drawn before the release.
    DrawList();
  };
  // Whether the band, a few pixels thick around the line between the centres, shows Colour.
  const auto bandShows = [&](uint32_t Colour) {
    // Looks at one pixel column 30 to the right of a's box, in the gap between the boxes, and a
    // few rows around the centre line.
    for (int32_t y = centreY(b) - 3; y <= centreY(b) + 4; ++y)
      if (Picture.At(ScreenX(a->X + a->Width) + 30, y) == Colour) return true;
    return false;
  };
  dragFromBTo(a);
  // Both reference colours are read from the same frame as the band, out of the small mode squares
  // near each box's corner.
  const uint32_t refused = Picture.At(ScreenX(a->X + 4), ScreenY(a->Y + 4));
  const uint32_t possible = Picture.At(ScreenX(b->X + 4), ScreenY(b->Y + 4));
  ASSERT_NE(refused, possible);
  EXPECT_TRUE(bandShows(refused)) << "colour 4 over a target that would close a cycle";
  EXPECT_FALSE(bandShows(possible));
  Shell.PushMouse(centreX(a), centreY(a), {-3});
  Shell.ProgramHandleEvents();
  // Releasing over the refused target adds no wire.
  EXPECT_EQ(b->Outputs.Count(), 0);

  // The same place with an operator b may feed: colour 6.
  a->Y = 200;
  auto* c = Place<TEngineModularAmpiferOperator>(-300, 0);
  DrawList();
  dragFromBTo(c);
  EXPECT_TRUE(bandShows(possible)) << "colour 6 over a target the wire may reach";
  EXPECT_FALSE(bandShows(refused));
  Shell.PushMouse(centreX(c), centreY(c), {-3});
  Shell.ProgramHandleEvents();
  // The release over c makes the wire, entered on both ends.
  EXPECT_EQ(b->Outputs.Count(), 1);
  EXPECT_EQ(c->Inputs.Count(), 1);
}

TEST_F(CustomModularEditorTest, ActiveModesAreSetAndTold) {
  Editor->SetSelectedOperatorActiveMode(0);
  EXPECT_EQ(Globals::FlashText, "No operator chosen");
  Editor->SelectedOperator = Graph().Master;
  const std::pair<int32_t, const char*> modes[] = {
      {0, "Operator is off"}, {2, "Operator is muted"}, {1, "Operator is on"}, {7, "Operator is on"}};
  for (const auto& [mode, text] : modes) {
    // Reset each time, so that every change of mode has to mark the song itself.
    Song->Modified = false;
    Editor->SetSelectedOperatorActiveMode(mode);
    EXPECT_EQ(Graph().Master->ActiveMode, mode);
    EXPECT_EQ(Globals::FlashText, text);
    EXPECT_TRUE(Song->Modified);
  }
  Editor->EditSelectedOperator();
  // The master has no dialog, so the editor answers with a message.
  EXPECT_EQ(Globals::FlashText, "Nothing to edit here");
}

TEST_F(CustomModularEditorTest, AWireIsSelectedByItsArrowhead) {
  // Wires are placed before the boxes take their sizes: the second frame has both.
  DrawList();
  DrawList();
  TEngineModularOperator* wire = nullptr;
  // A new song's graph already has a wire between the master and the final output, which is found
  // here by its node type.
  for (int32_t i = 0; i < Graph().Count(); ++i)
    if (Graph().GetItem(i)->IsWireNode()) wire = Graph().GetItem(i);
  ASSERT_NE(wire, nullptr);
  // The arrowhead is the wire's own box, 16 units wide, so its middle is the point to click.
  const float mx = (wire->BoxLeft + wire->BoxRight) / 2, my = (wire->BoxTop + wire->BoxBottom) / 2;
  EXPECT_FLOAT_EQ(wire->BoxRight - wire->BoxLeft, 16);
  const TEngineModularOperator& master = *Graph().Master;
  const TEngineModularOperator& out = *Graph().FinalOut;
  // Centres are compared, not corners, since the two boxes may differ in width.
  EXPECT_FLOAT_EQ(mx, (master.X + master.Width / 2 + out.X + out.Width / 2) / 2) << "between the box centres";
  Click(ScreenX(mx), ScreenY(my));
  EXPECT_EQ(Editor->SelectedOperator, wire);
}

}  // namespace

}  // namespace CustomModularEditorTestUnit
