// The MIDI output configuration page and the MIDI screen on a song of their own: macros typed into
// their edits land in the song's macro block as zero-padded 32-byte slots under the audio lock, the
// Zxx window pages and wraps as the page keys say, and the embed switch marks the song modified.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageMIDIOutputConfiguration.h"
#include "Pages/PageMIDIScreen.h"
#include "PageSongHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageMIDIOutputConfigurationTestUnit {

namespace {

using namespace PageMIDIOutputConfiguration;

TMIDIString Slot(const std::string& Text) {
  TMIDIString s{};
  std::memcpy(s.data(), Text.data(), std::min<size_t>(Text.size(), s.size()));
  return s;
}

class PageMIDIOutputConfigurationTest : public kavotest::PageSongHarness {
protected:
  void SetUp() override {
    PageSongHarness::SetUp();
    Globals::CurrentPage = pnMIDIOutputConfiguration;
    InitPageMIDIOutputConfiguration();
    PageMIDIScreen::InitPageMIDIScreen();
    Watch(Globals::Track.get());
  }
  void TearDown() override {
    PageMIDIScreen::DonePageMIDIScreen();
    DonePageMIDIOutputConfiguration();
    PageSongHarness::TearDown();
  }
  static bool Key(uint32_t Sym, uint32_t Modifiers = 0, uint32_t Unicode = 0) {
    CPAL::TKeySym k = kavotest::KeyPress(Sym, Modifiers, Unicode);
    return PageMIDIOutputConfigurationHandleKeyPress(&k);
  }
  static void Type(const std::string& Text) {
    for (char c : Text) Key(uint32_t(uint8_t(c)), 0, uint32_t(uint8_t(c)));
  }
  static void Focus(TCustomControl* Control) { PageMIDIOutputConfigurationControlList->FocusedControl = Control; }
  static TCustomControl* Focused() { return PageMIDIOutputConfigurationControlList->FocusedControl; }
  TMIDIConfig& Config() { return Globals::Track->MIDIConfig; }
};

TEST_F(PageMIDIOutputConfigurationTest, TypedMacrosAreStoredAsZeroPaddedSlots) {
  // The labels end at column 15 in the order of the slots.
  EXPECT_EQ(SFxLabel(0), "Macro   SF0");
  EXPECT_EQ(SFxLabel(1), "Setup   SF1");
  EXPECT_EQ(SFxLabel(10), "SFA");
  EXPECT_EQ(ZxxLabel(0), "Z80");
  EXPECT_EQ(ZxxLabel(127), "ZFF");
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationTopEdit[0]) << "the MIDI Start edit has the focus at first";

  Focus(PageMIDIOutputConfigurationTopEdit[3]);
  PageMIDIOutputConfigurationTopEdit[3]->Text.clear();
  PageMIDIOutputConfigurationTopEdit[3]->CursorPos = 0;
  Globals::Track->Modified = false;
  const int32_t holdsBefore = Sound->Holds;
  Type("9c n v");
  EXPECT_EQ(Config().Global[3], Slot("9c n v")) << "six bytes and 26 zero bytes";
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Sound->Holds - holdsBefore, 6) << "one locked write per keystroke";

  // Clearing the edit (Shift+Backspace) stores 32 zero bytes.
  Key(CPAL::ksBackspace, CPAL::kmLeftShift);
  EXPECT_EQ(Config().Global[3], TMIDIString{});

  // A full edit: the 32nd character is not stored, and the edit is cut back to the same 31.
  Focus(PageMIDIOutputConfigurationSFxEdit[15]);
  TCustomEdit& sff = *PageMIDIOutputConfigurationSFxEdit[15];
  sff.Text = std::string(31, 'a');
  sff.CursorPos = 31;
  Type("b");
  EXPECT_EQ(Config().SFx[15], Slot(std::string(31, 'a')));
  EXPECT_EQ(sff.Text, std::string(31, 'a'));
}

TEST_F(PageMIDIOutputConfigurationTest, AFullSlotIsShownAndRewrittenWithATerminator) {
  {
    Globals::TAudioLockGuard audio;
    Config().Zxx[0].fill('x');  // 32 characters and no zero byte, as a loaded song may hold
  }
  ReinitPageMIDIOutputConfiguration();
  EXPECT_EQ(PageMIDIOutputConfigurationZxxEdit[0]->Text, std::string(32, 'x'));
  Focus(PageMIDIOutputConfigurationZxxEdit[0]);
  PageMIDIOutputConfigurationZxxEdit[0]->CursorPos = 0;
  Type("y");
  EXPECT_EQ(Config().Zxx[0], Slot("y" + std::string(30, 'x')));
  EXPECT_EQ(PageMIDIOutputConfigurationZxxEdit[0]->Text, "y" + std::string(30, 'x'));
}

TEST_F(PageMIDIOutputConfigurationTest, TheZxxWindowPagesScrollsAndWraps) {
  int32_t& offset = PageMIDIOutputConfigurationZxxOffset;
  {
    Globals::TAudioLockGuard audio;
    Config().Zxx[127] = Slot("F0F000FF");
  }
  // Up from MIDI Start shows ZF9..ZFF with the focus on the ZFF row.
  EXPECT_TRUE(Key(CPAL::ksUp));
  EXPECT_EQ(offset, 121);
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationZxxEdit[6]);
  EXPECT_EQ(PageMIDIOutputConfigurationZxxText[0]->Caption, "ZF9");
  EXPECT_EQ(PageMIDIOutputConfigurationZxxText[6]->Caption, "ZFF");
  EXPECT_EQ(PageMIDIOutputConfigurationZxxEdit[6]->Text, "F0F000FF");
  // Down in the ZFF row wraps to MIDI Start and leaves the window where it is.
  EXPECT_TRUE(Key(CPAL::ksDown));
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationTopEdit[0]);
  EXPECT_EQ(offset, 121);
  // Shift+Tab does the same as Up.
  EXPECT_TRUE(Key(CPAL::ksTab, CPAL::kmLeftShift));
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationZxxEdit[6]);

  // Page Up and Page Down move the window by seven, kept within 0..121.
  struct TPaging {
    int32_t From;
    uint32_t Key;
    int32_t To;
  };
  for (const TPaging& p : {TPaging{0, CPAL::ksPageUp, 0}, TPaging{3, CPAL::ksPageUp, 0},
                           TPaging{115, CPAL::ksPageDown, 121}, TPaging{114, CPAL::ksPageDown, 121},
                           TPaging{50, CPAL::ksPageDown, 57}, TPaging{50, CPAL::ksPageUp, 43}}) {
    offset = p.From;
    Focus(PageMIDIOutputConfigurationZxxEdit[2]);
    EXPECT_TRUE(Key(p.Key));
    EXPECT_EQ(offset, p.To) << "from " << p.From;
    EXPECT_EQ(PageMIDIOutputConfigurationZxxText[0]->Caption, ZxxLabel(p.To));
    EXPECT_EQ(Focused(), PageMIDIOutputConfigurationZxxEdit[2]) << "the focus stays in its row";
  }

  // The last row scrolls one down; the first row one up, and at 0 hands Up to the focus navigation.
  offset = 10;
  Focus(PageMIDIOutputConfigurationZxxEdit[6]);
  EXPECT_TRUE(Key(CPAL::ksDown));
  EXPECT_EQ(offset, 11);
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationZxxEdit[6]);
  Focus(PageMIDIOutputConfigurationZxxEdit[0]);
  EXPECT_TRUE(Key(CPAL::ksUp));
  EXPECT_EQ(offset, 10);
  offset = 0;
  ReinitPageMIDIOutputConfiguration();
  EXPECT_TRUE(Key(CPAL::ksUp));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationSFxEdit[15]) << "at offset 0 Up reaches the SFF edit";
  // Down from SFF starts the window at Z80.
  offset = 40;
  EXPECT_TRUE(Key(CPAL::ksDown));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(Focused(), PageMIDIOutputConfigurationZxxEdit[0]);

  // A macro typed in a scrolled row lands in the slot the row shows.
  offset = 100;
  ReinitPageMIDIOutputConfiguration();
  Focus(PageMIDIOutputConfigurationZxxEdit[3]);
  Type("F0");
  EXPECT_EQ(Config().Zxx[103], Slot("F0"));
  EXPECT_EQ(PageMIDIOutputConfigurationZxxText[3]->Caption, "ZE7");
}

TEST_F(PageMIDIOutputConfigurationTest, EscapeLeavesOnlyWithoutModifiers) {
  Key(CPAL::ksEscape, CPAL::kmLeftShift);
  EXPECT_EQ(Globals::CurrentPage, pnMIDIOutputConfiguration) << "Shift+Escape stays";
  EXPECT_TRUE(Key(CPAL::ksEscape));
  EXPECT_EQ(Globals::CurrentPage, pnMIDIScreen);
}

TEST_F(PageMIDIOutputConfigurationTest, TheEmbedSwitchFollowsAndMarksTheSong) {
  using namespace PageMIDIScreen;
  {
    Globals::TAudioLockGuard audio;
    Globals::Track->EmbeddedMIDIConfiguration = false;
  }
  ReinitPageMIDIScreen();
  EXPECT_FALSE(PageMIDIScreenEmbedMIDIDataToggle->Checked);
  {
    Globals::TAudioLockGuard audio;
    Globals::Track->EmbeddedMIDIConfiguration = true;
    Globals::Track->Modified = false;
  }
  EXPECT_FALSE(PageMIDIScreenEmbedMIDIDataToggle->Checked) << "the switch is read only at a refill";
  ReinitPageMIDIScreen();
  EXPECT_TRUE(PageMIDIScreenEmbedMIDIDataToggle->Checked);
  EXPECT_EQ(PageMIDIScreenControlList->FocusedControl, PageMIDIScreenEmbedMIDIDataToggle);
  CPAL::TKeySym space = kavotest::KeyPress(CPAL::ksSpace);
  EXPECT_TRUE(PageMIDIScreenHandleKeyPress(&space));
  EXPECT_FALSE(Globals::Track->EmbeddedMIDIConfiguration);
  EXPECT_TRUE(Globals::Track->Modified);
  {
    Globals::TAudioLockGuard audio;
    Globals::Track->Modified = false;
  }
  EXPECT_TRUE(PageMIDIScreenHandleKeyPress(&space));
  EXPECT_TRUE(Globals::Track->EmbeddedMIDIConfiguration);
  EXPECT_TRUE(Globals::Track->Modified);

  // The output configuration button shows the page as its edits left it.
  PageMIDIScreenProc(PageMIDIScreenMIDIOutputConfiguration);
  EXPECT_EQ(Globals::CurrentPage, pnMIDIOutputConfiguration);
  EXPECT_FALSE(PageMIDIScreenMIDIOutputConfiguration->Pressed);
}

// The page drawn by the CPU device: labels ending at column 15, the edits beside them.
class PageMIDIOutputConfigurationScreenTest : public kavotest::ToolkitScreen {};

TEST_F(PageMIDIOutputConfigurationScreenTest, LabelsEditsAndAFullSlot) {
  std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
  Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
  Globals::Track->MIDIConfig.Zxx[0].fill('x');
  SetMIDIString(Globals::Track->MIDIConfig.Global[8], "Cc p");
  InitPageMIDIOutputConfiguration();
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageMIDIOutputConfiguration();
  });
  const std::string path = kavotest::TestOutputPath("PageMIDIOutputConfiguration.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "MIDI Output Configuration");
  EXPECT_EQ(Text(6, 13, 10), "MIDI Start");
  EXPECT_EQ(Text(2, 21, 14), "Program Change");
  EXPECT_EQ(Text(17, 21, 4), "Cc p");
  EXPECT_EQ(Text(5, 24, 11), "Macro   SF0");
  EXPECT_EQ(Text(13, 39, 3), "SFF");
  EXPECT_EQ(Text(13, 42, 3), "Z80");
  EXPECT_EQ(Text(17, 42, 32), std::string(32, 'x')) << "a slot without a zero byte shows all 32 characters";
  EXPECT_EQ(Text(13, 48, 3), "Z86");
  DonePageMIDIOutputConfiguration();
  Globals::Track = std::move(saved);
}

}  // namespace

}  // namespace PageMIDIOutputConfigurationTestUnit
