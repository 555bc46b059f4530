// The sample editor's tool dialogs: what each offers from the wave editor's sample (crossfade
// range, convert format), what OK hands to the page, the refusals on the status line, and the
// effect list built from the registry's effects; every screen drawn into a PNG.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSampleEditorTools.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoClass.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogSampleEditorToolsTestUnit {

using namespace DialogSampleEditorTools;
using DialogTools::ToolDialogRowShift;

namespace {

// Opens the sample editor's tool dialogs over a sample the fixture owns and records what their OK
// buttons pass on. SetUp points the SampleEditorToolsPage callbacks at lambdas that add short
// texts to Calls. A test opens a dialog, changes its controls through shared pointers such as
// ValueThumbbar, and clicks a button by caption; on OK the dialog calls the matching lambda. The
// effect dialog reads its entries from the global InternalQXPList, which points at the fixture's
// Registry during a test. Those pointers are looked at only while a dialog is open.
class DialogSampleEditorToolsTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogSampleEditorTools();
    Globals::FlashText.clear();
    // The loop numbers matter to the crossfade test: 1000 frames lie before the loop and the loop
    // is 300 long, so the two limits differ.
    Sample.Length = 5000;
    Sample.Bits = 16;
    Sample.Channels = 1;
    Sample.Loop = true;
    Sample.LoopStart = 1000;
    Sample.LoopEnd = 1300;
    // Shown is read at each call, so a test can take the sample away after SetUp by clearing the
    // flag.
    SampleEditorToolsPage.CurrentSample = [this] { return Shown ? &Sample : nullptr; };
    SampleEditorToolsPage.Amplify = [this](int32_t P) { Calls.push_back("amplify " + std::to_string(P)); };
    SampleEditorToolsPage.Crossfade = [this](int32_t F, bool E) {
      Calls.push_back("crossfade " + std::to_string(F) + (E ? " equal" : " linear"));
    };
    SampleEditorToolsPage.ConvertFormat = [this](int32_t B, int32_t C, bool F) {
      Calls.push_back("convert " + std::to_string(B) + " " + std::to_string(C) + (F ? " float" : ""));
    };
    SampleEditorToolsPage.ApplyEffect = [this](int32_t I) { Calls.push_back("effect " + std::to_string(I)); };
    SavedRegistry = InternalQXPList;
    // The global only borrows the list; Registry keeps owning it.
    InternalQXPList = Registry.get();
    Registry->ClearType = true;  // owns its entries, as the engine's registry does
  }
  // A test that stops at a failed ASSERT can leave a dialog open, so open ones are destroyed
  // first. InternalQXPList must go back before the fixture dies, or it would point at a deleted
  // list.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogSampleEditorTools();
    Dialog::DoneDialog();
    InternalQXPList = SavedRegistry;
    ToolkitScreen::TearDown();
  }
  // Registry entries: a plain instrument first, then Effects effects named "Effect N".
  void FillRegistry(int32_t Effects) {
    // The list owns its entries, so this also frees those of the previous fill, and a test can
    // refill it for each size.
    Registry->Clear();
    auto* instrument = new TEngineQXPListItem(nullptr);
    instrument->PluginName = "Synth";
    instrument->IsInstrument = true;
    // The instrument takes position 0, so "Effect N" sits at position N + 1. That offset lets the
    // tests tell a row in the dialog from a position in the registry.
    Registry->Add(instrument);
    for (int32_t i = 0; i < Effects; ++i) {
      auto* effect = new TEngineQXPListItem(nullptr);
      effect->PluginName = "Effect " + std::to_string(i);
      effect->IsEffect = true;
      Registry->Add(effect);
    }
  }
  // Runs the handler of the first control with this caption in the topmost dialog. The handler may
  // destroy the dialog along with its controls, so the function returns at once and does not touch
  // the list again. A caption that is not found fails the test instead of passing unnoticed.
  static void Click(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TCustomControl* c = list.GetItem(i); c->Caption == Caption) return c->OnChange(c);
    ADD_FAILURE() << "no " << Caption;
  }
  // Draws the open dialog into a frame first; the picture saved here is also what later Text calls
  // in the test read.
  void SavePNG(const std::string& Name) {
    Frame([] { Dialog::DrawDialog(); });
    EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath(Name), Picture));
  }
  // Reads the topmost dialog, so one must be open.
  std::string Title() const { return Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].DialogBox->Caption; }
  TEngineSample Sample{1};
  bool Shown = true;
  // What the page callbacks were asked to do, in order; a cancelled dialog adds nothing.
  std::vector<std::string> Calls;
  std::unique_ptr<TKavoClassList> Registry = std::make_unique<TKavoClassList>();
  TKavoClassList* SavedRegistry = nullptr;
};

TEST_F(DialogSampleEditorToolsTest, AmplifyStartsAt100EachTime) {
  Shown = false;  // the dialog does not look at the sample
  ShowDialogSampleEditorAmplify();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Title(), "Amplify");
  EXPECT_EQ(ValueThumbbar->Max, 400);
  EXPECT_EQ(ValueThumbbar->Value, 100);
  SavePNG("DialogSampleEditorAmplify.png");
  EXPECT_EQ(Text(Dialog::Dialogs[0].X + 3, Dialog::Dialogs[0].Y + 3 + ToolDialogRowShift, 7), "Percent");
  ValueThumbbar->Value = 250;
  // The confirmed 250 goes to the page but is not remembered: the next opening shows 100 again.
  // The sample list's Amplify dialog does keep its value.
  Click("OK");
  ShowDialogSampleEditorAmplify();
  EXPECT_EQ(ValueThumbbar->Value, 100);
  Click("Cancel");
  EXPECT_EQ(Calls, std::vector<std::string>{"amplify 250"});
}

TEST_F(DialogSampleEditorToolsTest, CrossfadeOffersTheShorterOfLeadAndLoop) {
  ShowDialogSampleEditorCrossfade();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Title(), "Crossfade Loop");
  EXPECT_EQ(ValueThumbbar->Min, 1);
  // The lead is 1000 frames and the loop 1300 - 1000 = 300; the shorter one is the limit, and the
  // dialog starts at half of it, 150.
  EXPECT_EQ(ValueThumbbar->Max, 300);
  EXPECT_EQ(ValueThumbbar->Value, 150);
  EXPECT_TRUE(SecondToggle->Checked);
  SavePNG("DialogSampleEditorCrossfade.png");
  // The shift is added to y once, so the rows below are counted as if the dialog had none.
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y + ToolDialogRowShift;
  EXPECT_EQ(Text(x + 3, y + 6, 11), "Equal power");
  EXPECT_EQ(Text(x + 16, y + 6, 2), "On");
  SecondToggle->Checked = false;
  ValueThumbbar->Value = 7;
  Click("OK");
  EXPECT_EQ(Calls, std::vector<std::string>{"crossfade 7 linear"});

  // A lead of 1 frame offers 1 and starts at 1.
  Sample.LoopStart = 1;
  ShowDialogSampleEditorCrossfade();
  EXPECT_EQ(ValueThumbbar->Max, 1);
  // Half of 1 is 0 in whole numbers, below the smallest value of 1, so the start is raised to 1.
  EXPECT_EQ(ValueThumbbar->Value, 1);
  Click("Cancel");
  // A loop from frame 0, or one with no length, has nothing to fade with.
  for (auto [start, end] : {std::pair{0u, 300u}, std::pair{500u, 500u}, std::pair{900u, 100u}}) {
    // The three cases are no lead, a loop of length 0, and an end before the start. In unsigned
    // numbers 100 - 900 would wrap to a huge length, so the last one needs a comparison and not
    // just a subtraction.
    Sample.LoopStart = start, Sample.LoopEnd = end;
    Globals::FlashText.clear();
    ShowDialogSampleEditorCrossfade();
    EXPECT_EQ(Dialog::DialogCount, 0) << start << ".." << end;
    EXPECT_EQ(Globals::FlashText, "There is nothing in front of the loop to fade with");
  }
  // Without a sample the dialog is refused silently; the message is kept for a sample whose loop
  // does not fit.
  Shown = false;
  Globals::FlashText.clear();
  ShowDialogSampleEditorCrossfade();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "");
}

TEST_F(DialogSampleEditorToolsTest, ConvertStartsAtTheSamplesFormatAndPassesBitsAndFloat) {
  // The index runs 0 to 4 for 8, 16, 24, 32 and 32 bit float. The last row is a sample with no
  // format set: 0 bits falls to index 3 and 0 channels is raised to 1.
  const struct {
    uint8_t Bits, Channels;
    bool Float;
    int32_t Index, StartChannels;
  } formats[] = {{8, 1, false, 0, 1}, {16, 2, false, 1, 2}, {24, 1, false, 2, 1},
                 {32, 2, false, 3, 2}, {32, 1, true, 4, 1},  {0, 0, false, 3, 1}};
  for (const auto& f : formats) {
    Sample.Bits = f.Bits, Sample.Channels = f.Channels, Sample.FloatingPoint = f.Float;
    ShowDialogSampleEditorConvert();
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(SecondMultiToggle->Value, f.Index) << int(f.Bits);
    EXPECT_EQ(SecondThumbbar->Value, f.StartChannels) << int(f.Channels);
    EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, SecondMultiToggle);
    Click("Cancel");
  }
  EXPECT_TRUE(Calls.empty());
  // The last row of the table left 0 bits and 0 channels in the sample, so a plain format is set
  // again.
  Sample.Bits = 16, Sample.Channels = 1, Sample.FloatingPoint = false;
  for (int32_t index : {4, 3, 0}) {
    ShowDialogSampleEditorConvert();
    EXPECT_EQ(Title(), "Convert Sample Format");
    if (index == 4) SavePNG("DialogSampleEditorConvert.png");
    // Index 4 and index 3 both hand over 32 bits and differ only in the float flag, so both are
    // tried.
    SecondMultiToggle->Value = index;
    SecondThumbbar->Value = 2;
    Click("OK");
  }
  EXPECT_EQ(Calls, (std::vector<std::string>{"convert 32 2 float", "convert 32 2", "convert 8 2"}));
}

TEST_F(DialogSampleEditorToolsTest, EffectListsTheRegistrysEffects) {
  // The registry is not empty here: it holds the instrument, which does not count as an effect.
  FillRegistry(0);
  ShowDialogSampleEditorEffect();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "The plugin host of the engine holds no effects");

  // The list grows with the effects up to 18 rows. Box is the list plus 2 and Height is Box plus
  // 7: 13 effects give 15 and 22, 30 effects stop at 20 and 27. Box itself is not compared; it
  // only shows the step between.
  const struct {
    int32_t Effects, Box, List, Height;
  } sizes[] = {{1, 3, 1, 10}, {13, 15, 13, 22}, {30, 20, 18, 27}};
  for (const auto& s : sizes) {
    FillRegistry(s.Effects);
    ShowDialogSampleEditorEffect();
    ASSERT_EQ(Dialog::DialogCount, 1) << s.Effects;
    EXPECT_EQ(Dialog::Dialogs[0].Width, 60);
    EXPECT_EQ(Dialog::Dialogs[0].Height, s.Height + ToolDialogRowShift);
    EXPECT_EQ(ListBox->Height, s.List);
    EXPECT_EQ(int32_t(ListBox->Items.size()), s.Effects);
    EXPECT_EQ(ListBox->Items[0], "Effect 0") << "the instrument is left out";
    EXPECT_EQ(EffectNumbers.front(), 1) << "positions in the registry";
    EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, ListBox);
    if (s.Effects == 13) SavePNG("DialogSampleEditorEffect.png");
    ListBox->ItemIndex = s.Effects - 1;
    Click("OK");
    // The page gets the registry position, not the row: with 13 effects the last row is 12 and the
    // call is "effect 13".
    EXPECT_EQ(Calls.back(), "effect " + std::to_string(s.Effects));
  }
  // Return in the list acts as OK.
  ShowDialogSampleEditorEffect();
  // The registry still holds the 30 effects of the last size. Row 2 is position 3, past the
  // instrument.
  ListBox->ItemIndex = 2;
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = CPAL::ksReturn;
  Dialog::DialogHandleKeyPress(&k);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Calls.back(), "effect 3");
  // Calls is not empty by now, so Cancel is checked by the count staying the same.
  const size_t calls = Calls.size();
  ShowDialogSampleEditorEffect();
  Click("Cancel");
  EXPECT_EQ(Calls.size(), calls);
}

}  // namespace

}  // namespace DialogSampleEditorToolsTestUnit
