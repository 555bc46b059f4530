// The envelope tool dialogs: the range "Resize Envelope" offers and what OK hands over, and
// "Build Envelope" starting from the remembered values, keeping the confirmed ones and not the
// cancelled ones; both screens drawn into PNGs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogEnvelopeTools.h"
#include "Dialogs/DialogTools.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogEnvelopeToolsTestUnit {

using namespace DialogEnvelopeTools;
using DialogTools::ToolDialogRowShift;

namespace {

// Drives the resize and build dialogs for envelopes without the real envelope page. The fixture
// replaces the page's callbacks: the dialogs get its own Envelope, or null once Shown is false,
// and whatever they hand over lands in Resized or Built. Tests open a dialog, set slider values
// directly, then press a button by caption or send a key, and check the recorded calls and the
// remembered ADSR values. Those values are globals, so SetUp gives them a known start and TearDown
// puts the old ones back.
class DialogEnvelopeToolsTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogEnvelopeTools();
    // The order attack, decay, sustain, release must match the indices TearDown restores from.
    Saved = {ADSRAttack, ADSRDecay, ADSRSustain, ADSRRelease};
    ADSRAttack = 16, ADSRDecay = 32, ADSRSustain = 48, ADSRRelease = 32;
    Globals::FlashText.clear();
    EnvelopeToolsPage.CurrentEnvelope = [this] { return Shown ? &Envelope : nullptr; };
    EnvelopeToolsPage.Resize = [this](int32_t Ticks) { Resized.push_back(Ticks); };
    EnvelopeToolsPage.ADSR = [this](int32_t A, int32_t D, int32_t S, int32_t R) { Built.push_back({A, D, S, R}); };
  }
  // A failed assertion can leave a dialog open, so any that remain are destroyed before the dialog
  // units are shut down.
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogEnvelopeTools();
    Dialog::DoneDialog();
    ADSRAttack = Saved[0], ADSRDecay = Saved[1], ADSRSustain = Saved[2], ADSRRelease = Saved[3];
    ToolkitScreen::TearDown();
  }
  // Changes only the point count and the positions in use; positions past the new count keep
  // earlier values.
  void SetTicks(const std::vector<uint16_t>& Ticks) {
    Envelope.PointCount = uint16_t(Ticks.size());
    for (size_t i = 0; i < Ticks.size(); ++i) Envelope.Positions[i] = Ticks[i];
  }
  static void Click(const std::string& Caption) {
    const TCustomControlList& list = *Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList;
    // Returns straight after the handler, because OK and Cancel close the dialog and its control
    // list must not be walked any further.
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TCustomControl* c = list.GetItem(i); c->Caption == Caption) return c->OnChange(c);
    ADD_FAILURE() << "no " << Caption;
  }
  // Goes through the dialog's key handling, unlike Click, which calls a control's handler
  // directly.
  static void Escape() {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = CPAL::ksEscape;
    Dialog::DialogHandleKeyPress(&k);
  }
  void SavePNG(const std::string& Name) {
    Frame([] { Dialog::DrawDialog(); });
    EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath(Name), Picture));
  }
  TEngineEnvelope Envelope{eetVol};
  bool Shown = true;
  std::vector<int32_t> Resized;
  std::vector<std::vector<int32_t>> Built;
  std::vector<int32_t> Saved;
};

TEST_F(DialogEnvelopeToolsTest, BuildStartsFromTheDefaultsAndHandsThemOver) {
  ShowDialogEnvelopeADSR();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].Width, 52);
  EXPECT_EQ(Dialog::Dialogs[0].Height, 18 + ToolDialogRowShift);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl, ValueThumbbar);
  // Sustain is a level from 0 to 64; the three others are lengths of at least 1. The start values
  // are those set in SetUp.
  const struct {
    TCustomThumbbar* Bar;
    int32_t Min, Max, Value;
  } bars[] = {{ValueThumbbar, 1, 512, 16}, {SecondThumbbar, 1, 512, 32}, {ThirdThumbbar, 0, 64, 48},
              {FourthThumbbar, 1, 512, 32}};
  for (const auto& b : bars) {
    EXPECT_EQ(b.Bar->Min, b.Min);
    EXPECT_EQ(b.Bar->Max, b.Max);
    EXPECT_EQ(b.Bar->Value, b.Value);
  }
  SavePNG("DialogEnvelopeBuild.png");
  // y already includes the row shift for the dialog's contents. The title is checked against the
  // unshifted Y, and its 14 characters centred in 52 columns start at (52 - 14) / 2 = 19.
  const int32_t x = Dialog::Dialogs[0].X, y = Dialog::Dialogs[0].Y + ToolDialogRowShift;
  EXPECT_EQ(Text(x + 19, Dialog::Dialogs[0].Y + 2, 14), "Build Envelope") << "the title stays above the first box";
  EXPECT_EQ(Text(x + 3, y + 3, 6), "Attack");
  EXPECT_EQ(Text(x + 3, y + 12, 7), "Release");
  EXPECT_EQ(ValueThumbbar->X, x + 13);
  EXPECT_EQ(FourthThumbbar->Y, y + 12);
  Click("OK");
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Built, (std::vector<std::vector<int32_t>>{{16, 32, 48, 32}}));
}

TEST_F(DialogEnvelopeToolsTest, BuildRemembersConfirmedValuesOnly) {
  ShowDialogEnvelopeADSR();
  ValueThumbbar->Value = 5, SecondThumbbar->Value = 6, ThirdThumbbar->Value = 64, FourthThumbbar->Value = 7;
  Click("OK");
  ShowDialogEnvelopeADSR();
  EXPECT_EQ(ValueThumbbar->Value, 5);
  EXPECT_EQ(ThirdThumbbar->Value, 64);
  ValueThumbbar->Value = 100;
  Click("Cancel");
  ShowDialogEnvelopeADSR();
  EXPECT_EQ(ValueThumbbar->Value, 5) << "a cancelled dialog keeps the previous values";
  ValueThumbbar->Value = 200;
  Escape();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(ControlList, nullptr);
  EXPECT_EQ(ADSRAttack, 5);
  // Still a single entry: neither Cancel nor Escape called the ADSR callback.
  EXPECT_EQ(Built, (std::vector<std::vector<int32_t>>{{5, 6, 64, 7}}));
  // Return on a slider does not confirm.
  ShowDialogEnvelopeADSR();
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = CPAL::ksReturn;
  Dialog::DialogHandleKeyPress(&k);
  EXPECT_EQ(Dialog::DialogCount, 1);
  // Without an envelope nothing opens.
  Dialog::DialogDestroy();
  Shown = false;
  ShowDialogEnvelopeADSR();
  EXPECT_EQ(Dialog::DialogCount, 0);
}

TEST_F(DialogEnvelopeToolsTest, ResizeOffersALengthByTheLastPoint) {
  // The longest length is four times the last point's tick, held between 256 and 65535. Tick 40
  // would give 160 and is raised to 256, 100 gives 400, 16383 gives 65532, and 20000 would give
  // 80000 and is cut to 65535.
  const struct {
    uint16_t Last;
    int32_t Longest;
  } cases[] = {{40, 256}, {63, 256}, {64, 256}, {100, 400}, {16383, 65532}, {20000, 65535}};
  for (const auto& c : cases) {
    SetTicks({0, 5, c.Last});
    ShowDialogEnvelopeResize();
    ASSERT_EQ(Dialog::DialogCount, 1) << c.Last;
    EXPECT_EQ(ValueThumbbar->Min, 1);
    EXPECT_EQ(ValueThumbbar->Max, c.Longest) << c.Last;
    EXPECT_EQ(ValueThumbbar->Value, c.Last);
    Click("Cancel");
  }
  EXPECT_TRUE(Resized.empty());
  SetTicks({0, 100});
  ShowDialogEnvelopeResize();
  EXPECT_EQ(Dialog::Dialogs[0].Width, 52);
  EXPECT_EQ(Dialog::Dialogs[0].Height, 11 + ToolDialogRowShift);
  SavePNG("DialogEnvelopeResize.png");
  EXPECT_EQ(Text(Dialog::Dialogs[0].X + 3, Dialog::Dialogs[0].Y + ToolDialogRowShift + 3, 5), "Ticks");
  ValueThumbbar->Value = 333;
  Click("OK");
  EXPECT_EQ(Resized, (std::vector<int32_t>{333}));
}

TEST_F(DialogEnvelopeToolsTest, ResizeRefusesEnvelopesWithoutLength) {
  // A single point at tick 0 is an envelope without length, which is the one case that shows a
  // message.
  SetTicks({0});
  ShowDialogEnvelopeResize();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "This envelope has no length to go by");
  // Cleared so that the last check proves the two following attempts wrote no message of their
  // own.
  Globals::FlashText.clear();
  SetTicks({});
  ShowDialogEnvelopeResize();
  Shown = false;
  SetTicks({0, 50});
  ShowDialogEnvelopeResize();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "") << "no points or no envelope: silently nothing";
}

}  // namespace

}  // namespace DialogEnvelopeToolsTestUnit
