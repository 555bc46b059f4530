// The info page: its window layout and the keys that change it, the channel keys (mute, solo,
// order jumps), its settings in "config.ini" as Python's configparser reads them back and clamped
// when damaged, the default page drawn into a PNG with its landmarks checked, and an empty played
// row that keeps its empty-cell marks on the highlight.

#include <gtest/gtest.h>


#include "ConfigParserPeer.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Internal/State/Globals.h"
#include "Pages/PageInfo.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pageInfoTestUnit {

namespace {

using namespace PageInfo;

bool InfoKey(uint32_t Sym, uint32_t Mods = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  return PageInfoHandleKeyPress(&k);
}

struct TLayout {
  std::vector<int32_t> Heights;
  int32_t Selected;
  bool operator==(const TLayout&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const TLayout& L) {
  Out << "heights";
  for (int32_t h : L.Heights) Out << ' ' << h;
  return Out << ", window " << L.Selected << " selected";
}
TLayout CurrentLayout() {
  TLayout l{{}, CurrentInfoPage};
  for (int32_t i = 0; i < InfoPages; ++i) l.Heights.push_back(PageInfoWindows[size_t(i)].Height);
  return l;
}
void SetLayout(const TLayout& L) {
  InfoPages = int32_t(L.Heights.size());
  for (size_t i = 0; i < L.Heights.size(); ++i) PageInfoWindows[i].Height = L.Heights[i];
  CurrentInfoPage = L.Selected;
}

class PageInfoTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::ResetParameter();
    InitPageInfo();
  }
  void TearDown() override {
    EditorHarness::TearDown();
    Globals::Track = std::move(SavedTrack);
    Globals::ResetParameter();
  }
  TEngineTrack& Song(int32_t Channels, const std::vector<uint16_t>& Orders = {0}) {
    Globals::Track = kavotest::MakeSong(Channels, {{0, 16}, {1, 16}, {2, 16}}, Orders);
    Watch(Globals::Track.get());
    return *Globals::Track;
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageInfoTest, DefaultLayoutAndTheKeysThatChangeIt) {
  EXPECT_EQ(CurrentLayout(), (TLayout{{19, 3, 16}, 0}));
  EXPECT_EQ(PageInfoWindows[0].Mode, pimSamples);
  EXPECT_EQ(PageInfoWindows[1].Mode, pimStatistics);
  EXPECT_EQ(InfoPatternViewChannelCount(PageInfoWindows[2].Mode), 18);

  struct TCase {
    const char* What;
    TLayout Start;
    uint32_t Sym, Mods;
    TLayout Want;
  };
  const std::vector<TCase> cases{
      {"split 19 among three", {{19, 3, 16}, 0}, CPAL::ksInsert, 0, {{9, 10, 3, 16}, 0}},
      {"split the only window of 37", {{37}, 0}, CPAL::ksInsert, 0, {{18, 18}, 0}},
      {"no split with five windows", {{8, 8, 8, 8, 6}, 0}, CPAL::ksInsert, 0, {{8, 8, 8, 8, 6}, 0}},
      {"no split below 6 rows", {{5, 33}, 0}, CPAL::ksInsert, 0, {{5, 33}, 0}},
      {"remove the last of three", {{19, 3, 16}, 2}, CPAL::ksDelete, 0, {{19, 19}, 1}},
      {"remove the first of three", {{19, 3, 16}, 0}, CPAL::ksDelete, 0, {{22, 16}, 0}},
      {"never remove the only window", {{38}, 0}, CPAL::ksDelete, 0, {{38}, 0}},
      {"border up from 4 rows", {{4, 34}, 0}, CPAL::ksUp, CPAL::kmLeftAlt, {{3, 35}, 0}},
      {"border up stops at 3 rows", {{3, 35}, 0}, CPAL::ksUp, CPAL::kmLeftAlt, {{3, 35}, 0}},
      {"border down", {{19, 19}, 0}, CPAL::ksDown, CPAL::kmLeftAlt, {{20, 18}, 0}},
      {"no border below the last window", {{19, 19}, 1}, CPAL::ksDown, CPAL::kmLeftAlt, {{19, 19}, 1}},
      {"tab wraps to the first", {{19, 3, 16}, 2}, CPAL::ksTab, 0, {{19, 3, 16}, 0}},
      {"shift-tab wraps to the last", {{19, 3, 16}, 0}, CPAL::ksTab, CPAL::kmLeftShift, {{19, 3, 16}, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    SetLayout(c.Start);
    EXPECT_TRUE(InfoKey(c.Sym, c.Mods));
    EXPECT_EQ(CurrentLayout(), c.Want);
  }

  // The new window of a split copies the kind and the first channel of the split one.
  SetLayout({{19, 3, 16}, 2});
  PageInfoWindows[2].FirstChannel = 7;
  InfoKey(CPAL::ksInsert);
  EXPECT_EQ(PageInfoWindows[3].Mode, PageInfoWindows[2].Mode);
  EXPECT_EQ(PageInfoWindows[3].FirstChannel, 7);

  // Window kinds wrap both ways; Ctrl never acts.
  SetLayout({{19, 3, 16}, 0});
  PageInfoWindows[0].Mode = pimSamples;
  InfoKey(CPAL::ksPageUp);
  EXPECT_EQ(PageInfoWindows[0].Mode, pimTechnical);
  InfoKey(CPAL::ksPageDown);
  EXPECT_EQ(PageInfoWindows[0].Mode, pimSamples);
  InfoKey(CPAL::ksDown, CPAL::kmLeftShift);
  EXPECT_EQ(PageInfoWindows[0].Mode, pimPattern4);
  EXPECT_FALSE(InfoKey(CPAL::ksPageUp, CPAL::kmLeftCtrl));
}

TEST_F(PageInfoTest, MuteSoloAndChannelCursor) {
  TEngineTrack& t = Song(4);
  SelectedChannel = 1;
  EXPECT_TRUE(InfoKey(CPAL::ksSpace));
  EXPECT_TRUE(t.ChannelSettings[1].Mute);
  EXPECT_TRUE(t.TrackChannels[1]->Muted);
  EXPECT_EQ(SelectedChannel, 2);
  EXPECT_TRUE(t.Modified);
  // S on an unmuted channel mutes every other one.
  EXPECT_TRUE(InfoKey('s'));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.ChannelSettings[size_t(c)].Mute, c != 2) << c;
  // Again: nothing changes; on a muted channel every channel is unmuted.
  InfoKey('s');
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.ChannelSettings[size_t(c)].Mute, c != 2) << c;
  SelectedChannel = 0;
  InfoKey('s');
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(t.ChannelSettings[size_t(c)].Mute) << c;
  // The cursor keeps to the song's channels.
  InfoKey(CPAL::ksEnd);
  EXPECT_EQ(SelectedChannel, 3);
  InfoKey(CPAL::ksDown);
  EXPECT_EQ(SelectedChannel, 3);
  InfoKey(CPAL::ksHome);
  InfoKey(CPAL::ksUp);
  EXPECT_EQ(SelectedChannel, 0);
  SelectedChannel = 9;
  EXPECT_FALSE(InfoKey('s')) << "no channel there";
}

TEST_F(PageInfoTest, GreyPlusAndMinusWrapAroundTheOrders) {
  TEngineTrack& t = Song(2, {0, 1, 2});
  {
    Globals::TAudioLockGuard lock;
    t.Playing = false;
  }
  EXPECT_TRUE(InfoKey(CPAL::ksKeypadPlus)) << "taken while stopped";
  EXPECT_FALSE(Globals::DoRedraw);
  {
    Globals::TAudioLockGuard lock;
    t.Playing = true;
    t.PatternPlayMode = false;
    t.CurrentOrder = 2;
  }
  InfoKey(CPAL::ksKeypadPlus);
  EXPECT_EQ(t.NextOrder, 0);
  EXPECT_EQ(t.NextRow, 0);
  {
    Globals::TAudioLockGuard lock;
    t.CurrentOrder = 0;
  }
  InfoKey(CPAL::ksKeypadMinus);
  EXPECT_EQ(t.NextOrder, 2);
  {
    Globals::TAudioLockGuard lock;
    t.Playing = false;
  }
}

TEST_F(PageInfoTest, GoToThePlayedPattern) {
  Song(2);
  Globals::SubTrackInfo.Order = 2;
  Globals::SubTrackInfo.Pattern = 1;
  Globals::SubTrackInfo.Row = 5;
  Globals::CurrentPage = pnInfo;
  EXPECT_TRUE(InfoKey('g'));
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  EXPECT_EQ(Globals::EditorPosition.Order, 2);
  EXPECT_EQ(Globals::EditorPosition.Pattern, 1);
  EXPECT_EQ(Globals::EditorPosition.Row, 5);
  Globals::CurrentPage = pnLoadModule;
}

TEST_F(PageInfoTest, MouseSelectsWindowsAndTheWheelActsAsUpAndDown) {
  Song(8);
  // Window pixel rows as the last drawing left them: 12..30, 31..33, 34..49 in 8-pixel cells.
  const int32_t tops[] = {12, 31, 34, 50};
  for (int i = 0; i < 3; ++i) {
    PageInfoWindows[size_t(i)].PixelTop = tops[i] * 8;
    PageInfoWindows[size_t(i)].PixelBottom = tops[i + 1] * 8;
  }
  PageInfoHandleMouse(100, 32 * 8 + 3, 1);
  EXPECT_EQ(CurrentInfoPage, 1);
  PageInfoHandleMouse(100, 45 * 8, 3);
  EXPECT_EQ(CurrentInfoPage, 1) << "only the left button selects";
  PageInfoHandleMouse(100, 45 * 8, 1);
  EXPECT_EQ(CurrentInfoPage, 2);
  // The wheel moves the highlighted channel, with Shift it changes the selected window's kind.
  PageInfoHandleMouse(100, 45 * 8, 4);
  PageInfoHandleMouse(100, 45 * 8, 4);
  EXPECT_EQ(SelectedChannel, 2);
  PageInfoHandleMouse(100, 45 * 8, 5);
  EXPECT_EQ(SelectedChannel, 1);
  CPAL::ModState = CPAL::kmLeftShift;
  PageInfoHandleMouse(100, 45 * 8, 4);
  CPAL::ModState = 0;
  EXPECT_EQ(PageInfoWindows[2].Mode, 6);
  EXPECT_EQ(SelectedChannel, 1);
}

TEST_F(PageInfoTest, PatternViewGeometryFollowsTheNotation) {
  TEngineTrack& t = Song(2);
  t.EffectLetterSet = eelsQXT;
  EXPECT_EQ(InfoPatternViewWidth(4), 21);
  EXPECT_EQ(InfoPatternViewChannels(4), 3) << "three channels of 21 in the native full notation";
  EXPECT_EQ(InfoPatternViewChannels(5), 4);
  t.EffectLetterSet = eelsS3MIT;
  EXPECT_EQ(InfoPatternViewChannels(4), 4);
  EXPECT_EQ(InfoPatternViewChannels(36), 36);
  EXPECT_EQ(InfoPatternViewWidth(7), 1) << "no view of 7 channels";
}

class PageInfoSettingsTest : public ::testing::Test {
protected:
  void SetUp() override { Globals::ApplicationDataPath = dir.Path().string() + "/"; }
  void TearDown() override { Globals::ResetParameter(); }
  kavotest::TempDir dir;
};

TEST_F(PageInfoSettingsTest, WrittenToConfigIniAndReadBackByConfigparser) {
  KAVO_REQUIRE_PROGRAM("python3");
  Globals::ResetParameter();
  InfoPages = 4;
  ShowInstrumentName = true;
  PageInfoWindows[3] = {7, 6, 12};
  PageInfoWindows[4] = {2, 9, 3};  // not in use, still kept
  ASSERT_TRUE(Globals::SaveGlobalData());
  const auto read = kavotest::ReadWithConfigParser(Globals::ConfigFileName());
  const auto value = [&](const char* Section, const char* Key) { return kavotest::ConfigValue(read, Section, Key); };
  EXPECT_EQ(value("pageinfo", "pages"), "4");
  EXPECT_EQ(value("pageinfo", "showinstrumentname"), "1");
  EXPECT_EQ(value("pageinfo", "velocitymode"), "0");
  EXPECT_EQ(value("pageinfopage0", "mode"), "0");
  EXPECT_EQ(value("pageinfopage0", "height"), "19");
  EXPECT_EQ(value("pageinfopage2", "mode"), "5");
  EXPECT_EQ(value("pageinfopage3", "mode"), "7");
  EXPECT_EQ(value("pageinfopage3", "height"), "6");
  EXPECT_EQ(value("pageinfopage3", "firstchannel"), "12");
  EXPECT_EQ(value("pageinfopage4", "firstchannel"), "3");

  Globals::ResetParameter();
  EXPECT_EQ(InfoPages, 3);
  Globals::LoadPreGlobalData();
  EXPECT_EQ(InfoPages, 4);
  EXPECT_TRUE(ShowInstrumentName);
  EXPECT_EQ(PageInfoWindows[3].Mode, 7);
  EXPECT_EQ(PageInfoWindows[3].FirstChannel, 12);
  EXPECT_EQ(PageInfoWindows[4].Height, 9);
}

TEST_F(PageInfoSettingsTest, OutOfRangeValuesAreClamped) {
  const std::string text =
      "[pageinfo]\npages=9\n[pageinfopage0]\nmode=40\nheight=-5\nfirstchannel=-3\n"
      "[pageinfopage1]\nmode=-1\nheight=1000000\nfirstchannel=999\n";
  kavotest::WriteFileBytes(Globals::ConfigFileName(), std::vector<uint8_t>(text.begin(), text.end()));
  Globals::ResetParameter();
  Globals::LoadPreGlobalData();
  InitPageInfo();
  EXPECT_EQ(InfoPages, 5);
  EXPECT_EQ(PageInfoWindows[0].Mode, 10);
  EXPECT_EQ(PageInfoWindows[0].Height, 3);
  EXPECT_EQ(PageInfoWindows[0].FirstChannel, 0);
  EXPECT_EQ(PageInfoWindows[1].Mode, 0);
  EXPECT_EQ(PageInfoWindows[1].Height, Globals::MaxWindowSize / 8);
  EXPECT_EQ(PageInfoWindows[1].FirstChannel, 255);
  // The page works with what it read: every window is drawn, nothing outside them.
  InfoKey(CPAL::ksInsert);
  EXPECT_EQ(InfoPages, 5);
}

// The page drawn by the CPU device while a song plays.
class PageInfoScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::ResetParameter();
    InitPageInfo();
  }
  void TearDown() override {
    Globals::Track = std::move(SavedTrack);
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::ResetParameter();
    ToolkitScreen::TearDown();
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageInfoScreenTest, DefaultPageShowsTheThreeWindows) {
  Globals::Track = kavotest::MakeSong(6, {{0, 32}}, {0});
  TEngineTrack& t = *Globals::Track;
  t.TrackChannels[3]->Muted = true;
  TEngineSubTrackInfo& s = Globals::SubTrackInfo;
  s.Pattern = 0;
  s.Row = 4;
  s.ActiveChannels = 3;
  s.PeakChannels = 5;
  s.GlobalVolume = 256;
  for (int c = 0; c < 3; ++c) {
    TEngineSubTrackInfoChannel& v = s.TrackChannels[size_t(c)];
    v.Flags = esticfACTIVE;
    v.VUMeterMono = uint8_t(40 * (c + 1));
    v.SampleNumber = uint16_t(c + 1);
    v.Volume = 32;
  }
  SelectedChannel = 1;
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageInfo();
  });
  const std::string path = kavotest::TestOutputPath("PageInfo.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Info Page (F5)");
  // Channel list on rows 12..30: frames of style 17 (light 1, dark 3) from column 4 and 30.
  ExpectCell(4, 12, {153, 1, 2});
  ExpectCell(29, 30, {150, 3, 2});
  ExpectCell(30, 12, {153, 1, 2});
  EXPECT_EQ(PageInfoWindows[0].PixelTop, 12 * 8);
  EXPECT_EQ(PageInfoWindows[0].PixelBottom, 31 * 8);
  // Channel numbers: the highlighted one in 3, the others in 1 (selected window); a muted
  // channel that is not highlighted shows no number.
  ExpectCell(2, 13, {'0', 1, 2});
  ExpectCell(3, 14, {'1', 3, 2});
  EXPECT_EQ(Text(2, 16, 2), std::string(2, '\0'));
  // Sample number and its colon; sample 2 on channel 1.
  EXPECT_EQ(Text(31, 14, 3), "02:");
  ExpectCell(31, 14, {'0', 6, 0});
  ExpectCell(33, 14, {':', 6, 0});
  // Statistics on rows 31..33, not the selected window: 0 on 2.
  EXPECT_EQ(Text(2, 31, 22), "Active Channels: 3 (5)");
  ExpectCell(2, 31, {'A', 0, 2});
  EXPECT_EQ(Text(4, 32, 18), "Global Volume: 128");
  // The 18-channel pattern view on rows 34..49: headers at column 4 x channel + 6 on colour 1,
  // the played row 4 on row 34 + 16 div 2 = 42, its cells on 14.
  EXPECT_EQ(PageInfoWindows[2].PixelTop, 34 * 8);
  ExpectCell(6, 34, {'0', 0, 1});
  ExpectCell(10, 34, {'0', 3, 1});
  ExpectCell(18, 34, {'0', 1, 1}, "muted channel 3");
  EXPECT_EQ(Text(2, 42, 2), "04");
  ExpectCell(2, 42, {'0', 1, 2});
  EXPECT_EQ(Text(5, 42, 3), EngineFunctions::Note3C(kavotest::TagCell(0, 4, 0).Note));
  ExpectCell(5, 42, {int(Text(5, 42, 1)[0]), 6, 14});
  EXPECT_EQ(Text(5, 41, 3), EngineFunctions::Note3C(kavotest::TagCell(0, 3, 0).Note));
  ExpectCell(5, 41, {int(Text(5, 41, 1)[0]), 6, 0});
  ExpectCell(4, 49, {151, 1, 2}, "the last window ends on row 49");
}

// An empty played row keeps its empty-cell marks on the highlight, as every other empty row shows
// them: "..." per channel of the 18-channel view, colour 6 on 14, and the marks' pixels in the
// picture over the bar.
TEST_F(PageInfoScreenTest, AnEmptyPlayedRowShowsItsMarksOnTheHighlight) {
  constexpr int32_t channels = 6, played = 4, barRow = 42;
  Globals::Track = kavotest::MakeSong(channels, {{0, 32}}, {0});
  for (int32_t c = 0; c < channels; ++c) {
    Globals::Track->Patterns[0]->SetzeNote(played, c, EmptyPatternNote);
    Globals::Track->Patterns[0]->SetzeNote(played + 1, c, EmptyPatternNote);
  }
  Globals::SubTrackInfo.Pattern = 0;
  Globals::SubTrackInfo.Row = played;
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageInfo();
  });
  const std::string path = kavotest::TestOutputPath("PageInfoEmptyPlayedRow.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  const uint32_t bar = Globals::PaletteLookUp[14] & 0xFFFFFFu, mark = Globals::PaletteLookUp[6] & 0xFFFFFFu;
  for (int32_t c = 0; c < channels; ++c) {
    SCOPED_TRACE(c);
    const int32_t x = 5 + 4 * c;
    EXPECT_EQ(Text(x, barRow + 1, 3), "...") << "the empty row below";
    EXPECT_EQ(Text(x, barRow, 3), "...");
    for (int32_t k = 0; k < 3; ++k) {
      ExpectCell(x + k, barRow, {'.', 6, 14});
      int32_t markPixels = 0, barPixels = 0;
      for (int32_t py = barRow * 8; py < barRow * 8 + 8; ++py)
        for (int32_t px = (x + k) * 8; px < (x + k) * 8 + 8; ++px) {
          const uint32_t colour = Picture.At(px, py) & 0xFFFFFFu;
          markPixels += colour == mark;
          barPixels += colour == bar;
        }
      EXPECT_GT(markPixels, 0) << "the mark's pixels in cell " << x + k;
      EXPECT_EQ(markPixels + barPixels, 64) << "cell " << x + k << " holds the mark over the bar";
    }
  }
}

}  // namespace

}  // namespace pageInfoTestUnit
