// The OPL3 tab of the instrument list page, driven the way the page drives it: its controls in a
// control list whose change callback hands them to the tab under the audio lock and refreshes.
// The hexadecimal register text both ways, the operator table writing its bits, the pair choice,
// rhythm mode, the S3M limits, a register edit reaching the chip on the next note, and the tab
// drawn by the CPU device into a PNG.

#include <gtest/gtest.h>

#include <map>

#include "../TestSupport/OPL3LoggedSong.h"
#include "Internal/Toolkit/CustomControls.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "FMInstrumentSong.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageInstrumentListOPL3.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageInstrumentListOPL3TestUnit {

namespace {

using namespace PageInstrumentListOPL3;
using PageInstrumentList::PageInstrumentListOPL3Pair;

// These twelve bytes are the starting registers that the expected texts and bit patterns below are
// worked out from: 21 31 90 05 F2 F3 44 45 01 02 04 00.
constexpr const std::array<uint8_t, 12>& Voice = kavotest::FMTestVoice;

// The controls are one global set, filled when a TOPL3TabHost is built and given up when it goes,
// so use this only while a host is alive, and keep one host at a time.
TPageInstrumentListOPL3Controls& Tab() { return PageInstrumentListOPL3Controls; }

// The tab inside a control list of its own, changed and refreshed as the instrument list page
// does it: the change under the lock, then the player told to reload the instrument.
struct TOPL3TabHost {
  TCustomControlList List;
  int32_t Number = 1;
  // Looks the instrument up anew on each call, because tests change Number and swap Globals::Track
  // under a living host. It returns null without a track or for an empty slot.
  TEngineInstrument* Instrument() const {
    return Globals::Track ? Globals::Track->Instruments[size_t(Number)].get() : nullptr;
  }
  TOPL3TabHost() {
    PageInstrumentListOPL3Pair = 0;
    // The callback captures this, so a host must stay at the address where it was built. An empty
    // slot skips the change but still refreshes, which puts the controls back to what the song
    // holds.
    CreatePageInstrumentListOPL3Controls(&List, [this](TCustomControl* Sender) {
      if (Instrument() != nullptr) {
        // The lock covers both the register change and ForgetOPL3Instrument, so the player cannot
        // run between them and keep the old registers. It is released before Refresh.
        Globals::TAudioLockGuard lock;
        PageInstrumentListOPL3Change(Sender, *Instrument());
        // Only controls that IsOPL3Control accepts make the player reload. The pair choice and the
        // More button change nothing in the instrument.
        if (IsOPL3Control(Sender)) Globals::Track->ForgetOPL3Instrument(Number);
      }
      Refresh();
    });
    Refresh();
  }
  ~TOPL3TabHost() { DonePageInstrumentListOPL3(); }
  void Refresh() { RefreshPageInstrumentListOPL3(true, Instrument(), true); }
  // Sends the key through the control list, so the change callback above runs just as it would for
  // a user's key.
  bool Press(TCustomControl* Control, uint32_t Sym) {
    Control->TakeFocus();
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = Sym;
    return List.HandleKey(&k);
  }
  // Reaches a value by keys alone: Home goes to Min, then one ksRight for each unit. With Min 0, a
  // value of 40 takes 40 presses, and each step that changes the bar runs the callback. A value
  // below Min ends at Min, one above the maximum at the maximum.
  void Set(TCustomThumbbar* Bar, int32_t Value) {
    Press(Bar, CPAL::ksHome);
    for (int32_t i = Bar->Min; i < Value; ++i) Press(Bar, CPAL::ksRight);
  }
  // Assigning Text changes only the edit field; the Return key is what hands the line to the tab
  // for parsing.
  void Enter(const std::string& Text) {
    Tab().OPL3RegistersEdit->Text = Text;
    Press(Tab().OPL3RegistersEdit, CPAL::ksReturn);
  }
};

class PageInstrumentListOPL3Test : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = std::make_unique<kavotest::TFMInstrumentSong>(std::initializer_list<int32_t>{1, 2});
    Watch(Globals::Track.get());
  }
  // The watch on the song ends before Song is released, and the harness is taken down last.
  void TearDown() override {
    Watch(nullptr);
    Song.reset();
    EditorHarness::TearDown();
  }
  static TEngineInstrument& Instrument(int32_t N = 1) { return kavotest::TFMInstrumentSong::Instrument(N); }
  std::unique_ptr<kavotest::TFMInstrumentSong> Song;
};

// Pins the reading rules. Hexadecimal digits gather into a token, any other character ends it, and
// each token fills the next register. Of a longer token the low eight bits stay, tokens past the
// twelfth are dropped, and registers without a token are left alone.
TEST(PageInstrumentListOPL3Text, RegistersReadBackFromHexadecimalText) {
  TEngineInstrumentOPL3Data data;
  data.Registers = {0x20, 0x21, 0x3F, 0x00, 0xF0, 0x0F, 0x11, 0x22, 0x01, 0x03, 0x0E, 0x00};
  EXPECT_EQ(OPL3DataToText(data), "20 21 3F 00 F0 0F 11 22 01 03 0E 00");
  // Twelve bytes of two digits and eleven spaces between them: 24 + 11 = 35.
  EXPECT_EQ(OPL3DataToText(data).size(), 35u);

  struct Case {
    const char* Text;
    std::array<uint8_t, 12> Expected;
  };
  const std::array<uint8_t, 12> start = Voice;
  // "1FF" is 0x1FF cut to 0xFF, and "123" is cut to 0x23. In "ab G c" the G forms no token of its
  // own, so 0x0C lands in the second register and not the third. In "1x2" the x separates just as
  // a space does.
  const Case cases[] = {
      {"01 02 03 04 05 06 07 08 09 0A 0B 0C", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"1 2", {1, 2, 0x90, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x04, 0x00}},
      {"1FF", {0xFF, 0x31, 0x90, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x04, 0x00}},
      {"123", {0x23, 0x31, 0x90, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x04, 0x00}},
      {"ab G c", {0xAB, 0x0C, 0x90, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x04, 0x00}},
      {"1x2", {1, 2, 0x90, 0x05, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x04, 0x00}},
      {"", start},
      {"1 2 3 4 5 6 7 8 9 A B C D E", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    TEngineInstrumentOPL3Data d;
    // Each case starts again from the full voice, so registers kept from the start can be told
    // from ones the text wrote.
    d.Registers = start;
    SetOPL3DataFromText(d, c.Text);
    EXPECT_EQ(d.Registers, c.Expected) << '"' << c.Text << '"';
  }
}

TEST_F(PageInstrumentListOPL3Test, OperatorTableWritesItsBitsAndTheRegistersLine) {
  TOPL3TabHost host;
  TPageInstrumentListOPL3Controls& c = Tab();
  EXPECT_EQ(c.OPL3RegistersEdit->Text, "21 31 90 05 F2 F3 44 45 01 02 04 00");
  // Register 2 packs two rows of the table: 0x90 is binary 10 010000, so the top two bits give 2
  // and the low six give 0x10.
  EXPECT_EQ(c.OPL3ValueThumbbar[0][1]->Value, 2) << "modulator key scale level from 0x90";
  EXPECT_EQ(c.OPL3ValueThumbbar[0][2]->Value, 0x10);

  // Each edit must change its own bits and keep its neighbours'. Level 40 turns 0x05 into 0x28,
  // tremolo adds 0x80 to 0x21 for 0xA1, and release 9 replaces the low half of 0x45 for 0x49.
  // Feedback 5 sits one bit up as 0x0A, and the connection bit makes it 0x0B.
  host.Set(c.OPL3ValueThumbbar[1][2], 40);  // carrier level
  host.Press(c.OPL3FlagToggle[0][0], CPAL::ksReturn);  // modulator tremolo on
  host.Set(c.OPL3ValueThumbbar[1][6], 9);  // carrier release
  host.Set(c.OPL3FeedbackThumbbar, 5);
  host.Press(c.OPL3ConnectionMultiToggle, CPAL::ksRight);
  // A reference, so the checks further down read the registers as they stand after each later
  // edit.
  const auto& r = Instrument().OPL3Data.Registers;
  EXPECT_EQ(r[3], 0x28);
  EXPECT_EQ(r[0], 0xA1);
  EXPECT_EQ(r[7], 0x49);
  EXPECT_EQ(r[10], 0x0B);
  EXPECT_EQ(c.OPL3RegistersEdit->Text, "A1 31 90 28 F2 F3 44 49 01 02 0B 00");
  EXPECT_TRUE(Globals::Track->Modified);

  // The keyboard stops at each row's maximum.
  host.Press(c.OPL3ValueThumbbar[0][1], CPAL::ksEnd);
  // End has already put the row at its top value 3, so this key must change nothing. 3 shifted up
  // by six is 0xC0, and with the kept level 0x10 that gives 0xD0.
  host.Press(c.OPL3ValueThumbbar[0][1], CPAL::ksRight);
  EXPECT_EQ(r[2], 0xD0);

  host.Enter("7 8");
  EXPECT_EQ(r[0], 7);
  EXPECT_EQ(r[1], 8);
  EXPECT_EQ(r[2], 0xD0) << "bytes without a token keep their values";
  // The typed 7 replaced 0xA1 and so cleared the tremolo bit 0x80; the refresh after the change
  // carries that back to the toggle.
  EXPECT_EQ(c.OPL3FlagToggle[0][0]->Checked, false);

  host.Set(c.OPL3VolumeThumbbar, 30);
  // 17 is the highest channel outside an S3M song, which the ksRight after it confirms by leaving
  // the value at 17.
  host.Set(c.OPL3ChannelThumbbar, 17);
  host.Press(c.OPL3ChannelThumbbar, CPAL::ksRight);
  host.Press(c.OPL3LeftToggle, CPAL::ksReturn);
  host.Press(c.OPL3ActiveToggle, CPAL::ksReturn);
  EXPECT_EQ(Instrument().OPL3Volume, 30);
  EXPECT_EQ(Instrument().OPL3VoiceNumber, 17);
  EXPECT_FALSE(Instrument().OPL3LeftOutput);
  EXPECT_TRUE(Instrument().OPL3RightOutput);
  EXPECT_FALSE(Instrument().OPL3Instrument);
}

TEST_F(PageInstrumentListOPL3Test, ThePairChoiceStaysWithThePageAndDoesNotModifyTheSong) {
  TOPL3TabHost host;
  TPageInstrumentListOPL3Controls& c = Tab();
  host.Press(c.OPL3ModeMultiToggle, CPAL::ksRight);
  EXPECT_EQ(Instrument().OPL3VoiceMode, 1);
  EXPECT_TRUE(c.OPL3PairMultiToggle->Visible);
  // The mode change just before has marked the song as modified, so the flag is cleared to let the
  // next key alone decide it.
  Globals::Track->Modified = false;
  host.Press(c.OPL3PairMultiToggle, CPAL::ksRight);
  EXPECT_EQ(PageInstrumentListOPL3Pair, 1);
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(c.OPL3ColumnText[0]->Caption, "Modulator 2");
  EXPECT_EQ(c.OPL3ColumnText[1]->Caption, "Carrier 2");

  // Another instrument, in two-operator mode: the table still shows and edits the second pair.
  host.Number = 2;
  // Changing Number runs no callback, so the controls show the new instrument only after this
  // call.
  host.Refresh();
  EXPECT_EQ(c.OPL3PairMultiToggle->Value, 1);
  EXPECT_EQ(c.OPL3ColumnText[0]->Caption, "Modulator 2");
  EXPECT_FALSE(c.OPL3PairMultiToggle->Visible);
  // With the second pair chosen the edit goes to OPL3Data2. Value 3 fills the high half of
  // register 4, giving 0x30, while the same register of the first pair stays at 0xF2.
  host.Set(c.OPL3ValueThumbbar[0][3], 3);
  EXPECT_EQ(Instrument(2).OPL3Data2.Registers[4], 0x30);
  EXPECT_EQ(Instrument(2).OPL3Data.Registers[4], 0xF2);

  // Rhythm mode shows the drum choice and names the columns after it.
  host.Press(c.OPL3ModeMultiToggle, CPAL::ksLeft);
  // ksLeft from mode 0 wraps round to the last mode, 2.
  EXPECT_EQ(Instrument(2).OPL3VoiceMode, 2);
  EXPECT_TRUE(c.OPL3VoiceMultiToggle->Visible);
  EXPECT_EQ(c.OPL3ColumnText[0]->Caption, "Voice");
  EXPECT_EQ(c.OPL3ColumnText[1]->Caption, "Bass drum");
  host.Press(c.OPL3VoiceMultiToggle, CPAL::ksRight);
  EXPECT_EQ(Instrument(2).OPL3RhythmDrum, 1);
}

// TrackType is set before the host is built, because the host's first refresh is what applies the
// limits. Channels then run from 0 to 8 and waveforms from 0 to 3.
TEST_F(PageInstrumentListOPL3Test, S3MSongsShowOnlyTheOPL2Settings) {
  Globals::Track->TrackType = ettS3M;
  PageInstrumentListOPL3Pair = 1;
  TOPL3TabHost host;
  TPageInstrumentListOPL3Controls& c = Tab();
  EXPECT_EQ(PageInstrumentListOPL3Pair, 0);
  EXPECT_EQ(c.OPL3ChannelThumbbar->Max, 8);
  EXPECT_EQ(c.OPL3ValueThumbbar[0][7]->Max, 3);
  EXPECT_EQ(c.OPL3ValueThumbbar[1][7]->Max, 3);
  EXPECT_FALSE(c.OPL3OutputText->Visible);
  EXPECT_FALSE(c.OPL3LeftToggle->Visible);
  EXPECT_FALSE(c.OPL3PairMultiToggle->Visible);
  // The toggle would step from 0 to 1, a mode S3M does not offer, so the tab carries on in the
  // direction of the key: 0 to 2 going right, and 2 to 0 going left.
  host.Press(c.OPL3ModeMultiToggle, CPAL::ksRight);
  EXPECT_EQ(Instrument().OPL3VoiceMode, 2) << "forward from two operators skips four";
  EXPECT_EQ(c.OPL3ModeMultiToggle->Value, 2);
  host.Press(c.OPL3ModeMultiToggle, CPAL::ksLeft);
  EXPECT_EQ(Instrument().OPL3VoiceMode, 0) << "back from rhythm skips four";
  host.Press(c.OPL3ChannelThumbbar, CPAL::ksEnd);
  EXPECT_EQ(Instrument().OPL3VoiceNumber, 8);

  // The tab's controls hide with the tab.
  RefreshPageInstrumentListOPL3(false, &Instrument(), false);
  for (TCustomControl* control : PageInstrumentListOPL3AllControls()) EXPECT_FALSE(control->Visible);
}

TEST_F(PageInstrumentListOPL3Test, TheMoreButtonOpensTheExtendedPage) {
  TOPL3TabHost host;
  // A known starting page and a cleared flag make sure that the two checks after the key see its
  // effect and nothing older.
  Globals::CurrentPage = pnInstrumentList;
  Globals::Track->Modified = false;
  host.Press(Tab().OPL3MoreButton, CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnInstrumentExtendedOPL3);
  EXPECT_FALSE(Globals::Track->Modified);
  // IsOPL3Control must separate controls that edit the instrument from those that only steer the
  // page, since the host's callback asks it before making the player reload.
  EXPECT_FALSE(IsOPL3Control(Tab().OPL3MoreButton));
  EXPECT_FALSE(IsOPL3Control(Tab().OPL3PairMultiToggle));
  EXPECT_TRUE(IsOPL3Control(Tab().OPL3ValueThumbbar[1][7]));
}

// ---- the edit reaches the chip: a note after the change loads the new registers

TEST(PageInstrumentListOPL3Sound, ANoteAfterARegisterEditPlaysTheNewRegisters) {
  opl3fixture::TLoggedSong t(0);
  opl3fixture::AddInstrument(*t.Song, 1, opl3fixture::TwoOpBytes);
  t.Song->Patterns[0]->SetzeNote(0, 0, opl3fixture::Note(49, 1));
  t.Song->Patterns[0]->SetzeNote(4, 0, opl3fixture::Note(49, 1));
  // The reference stays valid while t.Song is moved to Globals::Track and back, since moving a
  // unique_ptr does not move the track it owns.
  TEngineTrack& song = *t.Song;
  song.AktualisiereTrackLaenge();
  // Logging starts before PlayInit so that the log covers playback from its beginning.
  song.OPL3LogStart();
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  // These ticks play the note in row 0 and stop short of row 4, so the edit falls between the two
  // notes.
  for (int32_t i = 0; i < 4; ++i) song.VerarbeiteTick();
  {
    // The tab works on Globals::Track, so the playing song is lent to it for the edit and taken
    // back without restarting playback.
    std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
    Globals::Track = std::move(t.Song);
    TOPL3TabHost host;
    // Set goes through Home and then one key for each step up to 6, so the registers change
    // several times here; the next note must pick up the last state.
    host.Set(Tab().OPL3ValueThumbbar[0][7], 6);  // the modulator's waveform
    t.Song = std::move(Globals::Track);
    Globals::Track = std::move(saved);
  }
  for (int32_t i = 0; i < 4; ++i) song.VerarbeiteTick();
  kavotest::TempDir dir;
  const std::string file = (dir / "opl3.log").string();
  ASSERT_TRUE(song.OPL3LogSaveToFile(file));
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(file);
  // Collects, for each row, the values written to register 0xE0 in the order of the log. The last
  // entry of a row is therefore what the chip was left with.
  std::map<int32_t, std::vector<int>> waves;
  for (const opl3fixture::TWrite& w : opl3fixture::ReadLog(std::string(bytes.begin(), bytes.end())))
    if (w.Register == 0xE0) waves[w.Row].push_back(w.Value);
  // Stops the test when a row wrote no waveform, since back() on an empty vector is undefined.
  ASSERT_FALSE(waves[0].empty());
  ASSERT_FALSE(waves[4].empty());
  EXPECT_EQ(waves[0].back(), 1) << "the first note plays the stored waveform";
  EXPECT_EQ(waves[4].back(), 6) << "the note after the edit loads the edited one";
}

// ---- the tab on the screen

class PageInstrumentListOPL3ScreenTest : public kavotest::ToolkitScreen {
protected:
  // Song is a member and exists before SetUp, so the instrument can be changed here. Mode 1 is
  // needed for the pair choice to be visible, and the test reads its caption.
  void SetUp() override {
    ToolkitScreen::SetUp();
    kavotest::TFMInstrumentSong::Instrument(1).OPL3VoiceMode = 1;
  }
  kavotest::TFMInstrumentSong Song{1};
};

TEST_F(PageInstrumentListOPL3ScreenTest, TheTabShowsItsRowsAligned) {
  TOPL3TabHost host;
  Frame([&] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    // Draws only the host's own list, so the picture holds the tab without the rest of the
    // instrument list page.
    host.List.Draw();
  });
  const std::string path = kavotest::TestOutputPath("PageInstrumentListOPL3.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Text(36, 20, 8), "FM Voice");
  EXPECT_EQ(Text(45, 22, 14), "Four operators");
  EXPECT_EQ(Text(45, 25, 17), "Operators 1 and 2");
  EXPECT_EQ(Text(37, 29, 7), "Tremolo");
  // Labels are right-aligned, so a shorter one starts further right: KSR at 41 plus 3 cells, and
  // Tremolo at 37 plus 7, both end in column 43.
  EXPECT_EQ(Text(41, 32, 3), "KSR") << "the labels end in column 43";
  EXPECT_EQ(Text(36, 40, 8), "Waveform");
  EXPECT_EQ(Text(43, 47, 35), "21 31 90 05 F2 F3 44 45 01 02 04 00");
  EXPECT_EQ(Text(32, 47, 9), "Registers");
  EXPECT_EQ(Text(71, 24, 4), "More");
}

}  // namespace

}  // namespace PageInstrumentListOPL3TestUnit
