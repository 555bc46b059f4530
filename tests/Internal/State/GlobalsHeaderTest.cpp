// The header, the status line, the page title, the frame counter, the border and the header
// corner, drawn through the CPU renderer and read back as cells. Every expected cell is written
// from the header layout: labels 0 on 2, values 5 on 0, two-digit upper-case hexadecimal.

#include <gtest/gtest.h>

#include "EditorSongs.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Devices/EngineSound.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace globalsHeaderTestUnit {

namespace {

using kavotest::TCellWant;

class GlobalsHeaderTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Globals::InitFlash();
    Globals::MainScreen = {640, 400, 8};
    Globals::EditorPosition = {};
    Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
    Globals::HeaderMeterMode = 0;
    Globals::HeaderMeterLevel = {0, 0};
    Globals::HeaderScopeGain = 1.0f;
    Globals::ShowFPSCounter = false;
    Globals::DoDrawBorder = true;
    Globals::DoRedraw = false;
    Globals::CurrentPage = pnLoadModule;
    Globals::ActivePage.clear();
    Globals::SongFile.TrackFileName.clear();
  }
  void TearDown() override {
    Globals::Sound.reset();
    Globals::TrackMixerDevice.reset();
    Globals::TrackMixer.reset();
    Globals::Track.reset();
    Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
    Globals::HeaderMeterMode = 0;
    Globals::ShowFPSCounter = false;
    Globals::ActivePage.clear();
    Globals::SongFile.TrackFileName.clear();
    Globals::EditorPosition = {};
    ToolkitScreen::TearDown();
  }

  // Four channels; patterns 0 (64 rows), 1 (32 rows) and 3 (128 rows); orders 0 1 3 1.
  static void LoadSong() {
    Globals::Track = kavotest::MakeSong(4, {{0, 64}, {1, 32}, {3, 128}}, {0, 1, 3, 1});
    Globals::Track->Name = "Header Test Song";
    Globals::SongFile.TrackFileName = "/home/user/mods/header-test-song-long-name.it";
  }
  // A sound device whose mixer's scope rings the test fills.
  static TEngineTrackMixer& StartSound() {
    Globals::TrackMixer = std::make_unique<TEngineTrackMixer>(Globals::Track.get());
    Globals::TrackMixerDevice = std::make_unique<TEngineTrackMixerDevice>(*Globals::TrackMixer);
    Globals::Sound = std::make_unique<TEngineSound>(Globals::TrackMixerDevice.get());
    return *Globals::TrackMixer;
  }

  // A value field: Text in colour 5 on 0.
  void ExpectValue(int C, int R, const std::string& Text) {
    EXPECT_EQ(this->Text(C, R, int(Text.size())), Text) << "at " << C << "," << R;
    for (int i = 0; i < int(Text.size()); ++i) {
      EXPECT_EQ(Cell(C + i, R).Fg, 5) << C + i << "," << R;
      EXPECT_EQ(Cell(C + i, R).Bg, 0) << C + i << "," << R;
    }
  }
  void ExpectLabel(int C, int R, const std::string& Text, int Fg = 0) {
    EXPECT_EQ(this->Text(C, R, int(Text.size())), Text) << "at " << C << "," << R;
    for (int i = 0; i < int(Text.size()); ++i) {
      EXPECT_EQ(Cell(C + i, R).Fg, Fg) << C + i << "," << R;
      EXPECT_EQ(Cell(C + i, R).Bg, 2) << C + i << "," << R;
    }
  }
  // A cleared value cell with nothing written on it.
  void ExpectCleared(int C, int R) { ExpectCell(C, R, {0, -1, 0}, "cleared field"); }
};

TEST_F(GlobalsHeaderTest, HeaderOfALoadedSong) {
  LoadSong();
  Globals::Track->InstrumentMode = false;
  Globals::EditorPosition = {3, 0x1F, 2, 0, 4};  // pattern 3, row 31, order 2, no instrument, octave 4
  Globals::SubTrackInfo.Speed = 6;
  Globals::SubTrackInfo.BPM = 125;
  Frame([] {
    Globals::DrawBackground();
    Globals::DrawInfoConst();
  });
  EXPECT_EQ(Cells->Unrecognised, 0);
  // The title, centred: (80 - 28) div 2.
  ExpectLabel(26, 1, "KavoTracker v1.00.2026.09.16");
  ExpectLabel(2, 3, "Song Name");
  ExpectValue(12, 3, "Header Test Song");
  ExpectCleared(28, 3);
  ExpectCleared(36, 3);
  ExpectLabel(2, 4, "File Name");
  ExpectValue(12, 4, "header-test-song-l");  // the file-name part, 18 characters
  // Order 02 of last index 03, pattern 03 of highest 03, row 1F of last row 7F.
  ExpectLabel(6, 5, "Order");
  ExpectValue(12, 5, " 02");
  ExpectCell(15, 5, {'/', 1, 0});
  ExpectValue(16, 5, " 03");
  ExpectLabel(4, 6, "Pattern");
  ExpectValue(12, 6, " 03");
  ExpectCell(15, 6, {'/', 1, 0});
  ExpectValue(16, 6, " 03");
  ExpectLabel(8, 7, "Row");
  ExpectValue(12, 7, " 1F");
  ExpectCell(15, 7, {'/', 1, 0});
  ExpectValue(16, 7, " 7F");
  // No instrument chosen; the song uses samples.
  ExpectLabel(43, 3, "Sample");
  ExpectValue(50, 3, "..");
  ExpectCell(52, 3, {':', 7, 0});
  ExpectValue(53, 3, std::string(25, '.'));
  ExpectLabel(38, 4, "Speed/Tempo");
  ExpectValue(50, 4, "  6");
  ExpectCell(53, 4, {'/', 1, 0});
  ExpectValue(54, 4, "125");
  ExpectLabel(43, 5, "Octave");
  ExpectValue(50, 5, "4");
  ExpectLabel(21, 6, "F1...Help       F9.....Load");
  ExpectLabel(21, 7, "ESC..Main Menu  F5/F8..Play / Stop");
  ExpectLabel(63, 9, "Time");
  // The two sunken panels.
  const struct {
    int C, R;
    TCellWant Want;
  } frame[] = {
      {11, 2, {139, 1, 2}}, {49, 2, {139, 1, 2}}, {37, 2, {138, 1, 2}}, {78, 2, {138, 1, 2}}, {12, 2, {134, 1, 2}},
      {36, 2, {134, 1, 2}}, {50, 2, {134, 1, 2}}, {77, 2, {134, 1, 2}}, {11, 3, {132, 1, 2}}, {11, 7, {132, 1, 2}},
      {49, 5, {132, 1, 2}}, {37, 3, {131, 3, 2}}, {78, 3, {131, 3, 2}}, {19, 6, {131, 3, 2}}, {19, 7, {131, 3, 2}},
      {37, 4, {136, 3, 2}}, {78, 4, {136, 3, 2}}, {30, 5, {136, 3, 2}}, {57, 5, {136, 3, 2}}, {51, 6, {136, 3, 2}},
      {19, 8, {136, 3, 2}}, {30, 4, {128, 3, 2}}, {57, 4, {128, 3, 2}}, {19, 5, {128, 3, 2}}, {51, 5, {128, 3, 2}},
      {31, 4, {129, 3, 2}}, {36, 4, {129, 3, 2}}, {58, 4, {129, 3, 2}}, {77, 4, {129, 3, 2}}, {20, 5, {129, 3, 2}},
      {29, 5, {129, 3, 2}}, {52, 5, {129, 3, 2}}, {56, 5, {129, 3, 2}}, {50, 6, {129, 3, 2}}, {12, 8, {129, 3, 2}},
      {18, 8, {129, 3, 2}}, {11, 8, {137, 3, 2}}, {49, 6, {137, 3, 2}},
  };
  for (const auto& f : frame) ExpectCell(f.C, f.R, f.Want, "header frame");
  // Outside the panels the background shows.
  ExpectCell(0, 0, {0, -1, 2});
  ExpectCell(79, 49, {0, -1, 2});
  ExpectCell(79, 5, {0, -1, 2});
  ExpectCell(60, 7, {0, -1, 2});
  // The corner stays empty in mode 0.
  ExpectCell(58, 5, {0, -1, 2});
}

TEST_F(GlobalsHeaderTest, InstrumentNamesAndTheLastRowField) {
  LoadSong();
  Globals::Track->InstrumentMode = true;
  Globals::Track->Instruments[5] = std::make_unique<TEngineInstrument>(5);
  Globals::Track->Instruments[5]->Name = "A lead instrument named far too long";
  Globals::EditorPosition = {240, 0, 0, 5, 4};
  Frame([] { Globals::DrawInfoConst(); });
  ExpectLabel(39, 3, "Instrument");
  ExpectValue(50, 3, "05");
  ExpectValue(53, 3, "A lead instrument named f");
  // Pattern 240 is a marker: no last row.
  ExpectValue(12, 6, " F0");
  ExpectCleared(16, 7);
  ExpectCleared(18, 7);

  // A pattern without rows shows a placeholder; one that does not exist nothing.
  Globals::Track->Patterns[7]->Vergroessern(0, 4);
  Globals::EditorPosition.Pattern = 7;
  Frame([] { Globals::DrawInfoConst(); });
  ExpectValue(16, 7, " ??");
  std::unique_ptr<TEnginePattern> kept = std::move(Globals::Track->Patterns[8]);
  Globals::EditorPosition.Pattern = 8;
  Frame([] { Globals::DrawInfoConst(); });
  ExpectCleared(17, 7);
  Globals::Track->Patterns[8] = std::move(kept);

  // Sample mode names the sample; an item above 255 shows its low byte and no name.
  Globals::Track->InstrumentMode = false;
  Globals::Track->Samples[5] = std::make_unique<TEngineSample>(5);
  Globals::Track->Samples[5]->Name = "Kick";
  Globals::EditorPosition.Instrument = 5;
  Frame([] { Globals::DrawInfoConst(); });
  ExpectLabel(43, 3, "Sample");
  ExpectValue(53, 3, "Kick");
  Globals::EditorPosition.Instrument = 0x105;
  Frame([] { Globals::DrawInfoConst(); });
  ExpectValue(50, 3, "05");
  ExpectCleared(53, 3);
}

TEST_F(GlobalsHeaderTest, StatusLineWhilePlaying) {
  LoadSong();
  Globals::Track->AktualisiereAnzahlVariablen();
  TEngineSubTrackInfo& now = Globals::SubTrackInfo;
  now.Playing = true;
  now.Order = 1;
  now.Pattern = 1;
  now.Row = 0x0A;
  now.ActiveChannels = 4;
  now.PlayTime = int64_t(3725) << 32 | 0x80000000;  // 3725.5 s
  Frame([] {
    Globals::DrawPlayingStatus();
    Globals::DrawTime();
  });
  // Each piece right after the previous one: labels 0 on 2, values 3 on 2.
  const struct {
    int C;
    const char* Text;
    int Fg;
  } pieces[] = {{2, "Playing, Order: ", 0}, {18, "01", 3}, {20, "/", 0}, {21, "03", 3}, {23, ", Pattern: ", 0},
                {34, "01", 3},  {36, ", Row: ", 0}, {43, "0A", 3}, {45, "/", 0}, {46, "1F", 3},
                {48, ", ", 0},  {50, "4", 3},   {51, " Channels ", 0}, {69, "1:02:05", 0}};
  for (const auto& p : pieces) ExpectLabel(p.C, 9, p.Text, p.Fg);

  // One pattern alone: no order. A missing pattern's last row reads FF, as does a marker's.
  Globals::Track->PatternPlayMode = true;
  std::unique_ptr<TEnginePattern> kept = std::move(Globals::Track->Patterns[5]);
  now.Pattern = 5;
  now.PlayTime = int64_t(59) << 32;
  Frame([] {
    Globals::DrawPlayingStatus();
    Globals::DrawTime();
  });
  ExpectLabel(2, 9, "Playing, Pattern: ");
  ExpectLabel(20, 9, "05", 3);
  ExpectLabel(22, 9, ", Row: ");
  ExpectLabel(32, 9, "FF", 3);
  ExpectLabel(69, 9, "0:00:59");
  now.Pattern = 240;
  Frame([] { Globals::DrawPlayingStatus(); });
  ExpectLabel(20, 9, "F0", 3);
  ExpectLabel(32, 9, "FF", 3);
  Globals::Track->Patterns[5] = std::move(kept);
}

TEST_F(GlobalsHeaderTest, PageTitleBetweenRules) {
  Globals::ActivePage = "Help";
  Frame([] { Globals::DrawPageTitle(); });
  // C = (80 - 4 - 1) div 2 = 37.
  ExpectCell(1, 11, {154, 1, 2});
  ExpectCell(35, 11, {154, 1, 2});
  ExpectCell(36, 11, {0, 1, 2});
  ExpectLabel(37, 11, "Help");
  ExpectCell(41, 11, {0, 1, 2});
  ExpectCell(42, 11, {154, 1, 2});
  ExpectCell(78, 11, {154, 1, 2});
  EXPECT_EQ(Cell(0, 11), TCapturedCell{});
  EXPECT_EQ(Cell(79, 11), TCapturedCell{});

  Globals::ActivePage.clear();
  Frame([] { Globals::DrawPageTitle(); });
  for (int c = 1; c <= 78; ++c) ExpectCell(c, 11, {154, 1, 2});
  EXPECT_EQ(Cell(0, 11), TCapturedCell{});
  EXPECT_EQ(Cell(79, 11), TCapturedCell{});
}

TEST_F(GlobalsHeaderTest, FrameCounterCountsTheLastSecond) {
  Globals::Frames = 30;
  Globals::LastFrames = 57;
  Globals::LastFrameTime = 4500;
  Globals::ElapsedTime = 5000;
  Frame([] { Globals::DrawFPS(); });
  EXPECT_EQ(Cells->Unrecognised, 0);
  EXPECT_EQ(Cell(60, 5), TCapturedCell{}) << "not shown without the switch";
  EXPECT_EQ(Globals::Frames, 30u);
  Globals::ShowFPSCounter = true;
  Frame([] { Globals::DrawFPS(); });
  ExpectLabel(60, 5, "FPS: 57");
  EXPECT_EQ(Globals::Frames, 31u);
  EXPECT_FALSE(Globals::DoRedraw);
  // A second later the count of the last second is shown from the next frame on.
  Globals::ElapsedTime = 5500;
  Globals::DrawFPS();
  EXPECT_EQ(Globals::LastFrames, 31u);
  EXPECT_EQ(Globals::Frames, 1u);
  EXPECT_EQ(Globals::LastFrameTime, 5500u);
  EXPECT_TRUE(Globals::DoRedraw);
  // A clock that went back by a second or more also starts a new second.
  Globals::Frames = 9;
  Globals::ElapsedTime = 4000;
  Globals::DrawFPS();
  EXPECT_EQ(Globals::LastFrames, 9u);
  EXPECT_EQ(Globals::LastFrameTime, 4000u);
  Globals::ElapsedTime = 4999;
  Globals::DrawFPS();
  EXPECT_EQ(Globals::LastFrameTime, 4000u);
}

TEST_F(GlobalsHeaderTest, BorderAroundTheScreen) {
  Frame([] { Globals::DrawBorder(); });
  ExpectCell(0, 0, {128, 3, -1});
  ExpectCell(40, 0, {129, 3, -1});
  ExpectCell(79, 0, {129, 3, -1}, "the light top edge runs through the corner");
  ExpectCell(0, 25, {131, 3, -1});
  ExpectCell(0, 49, {131, 3, -1}, "the light left edge runs through the corner");
  ExpectCell(79, 25, {132, 1, -1});
  ExpectCell(40, 49, {134, 1, -1});
  ExpectCell(79, 49, {135, 1, -1});
  Globals::DoDrawBorder = false;
  Frame([] { Globals::DrawBorder(); });
  EXPECT_EQ(Cell(0, 0), TCapturedCell{});
}

TEST_F(GlobalsHeaderTest, RedrawIsNeededWhenSomethingCanChange) {
  EXPECT_FALSE(Globals::DoNeedRedraw()) << "no song, nothing asked";
  Globals::DoRedraw = true;
  EXPECT_TRUE(Globals::DoNeedRedraw());
  Globals::DoRedraw = false;
  // No page draws frames of its own while nothing moves: the info page, the lists and the load
  // sample page wait for a change as the pattern editor does.
  for (const TPageNumber page :
       {pnInfo, pnPatternEditor, pnInstrumentList, pnSampleList, pnLoadSample}) {
    Globals::CurrentPage = page;
    EXPECT_FALSE(Globals::DoNeedRedraw()) << "page " << page;
  }
  LoadSong();
  Globals::Track->SetMaxDrumChannels(2);
  EXPECT_FALSE(Globals::DoNeedRedraw());
  Globals::Track->Playing = true;
  EXPECT_TRUE(Globals::DoNeedRedraw());
  Globals::Track->Playing = false;
  // An active voice in any of the three tables, within the song's counts.
  Globals::SubTrackInfo.TrackChannels[4].Flags = esticfACTIVE;
  EXPECT_FALSE(Globals::DoNeedRedraw()) << "channel 4 of a four-channel song";
  Globals::SubTrackInfo.TrackChannels[3].Flags = esticfMUTE;
  EXPECT_FALSE(Globals::DoNeedRedraw());
  Globals::SubTrackInfo.TrackChannels[3].Flags = esticfACTIVE | esticfMUTE;
  EXPECT_TRUE(Globals::DoNeedRedraw());
  Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
  Globals::SubTrackInfo.DrumChannels[1].Flags = esticfACTIVE;
  EXPECT_TRUE(Globals::DoNeedRedraw());
  Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
  Globals::Track->SetMaxNNAChannels(2);
  Globals::SubTrackInfo.NNAChannels[2].Flags = esticfACTIVE;
  EXPECT_FALSE(Globals::DoNeedRedraw());
  Globals::SubTrackInfo.NNAChannels[1].Flags = esticfACTIVE;
  EXPECT_TRUE(Globals::DoNeedRedraw());
}

TEST_F(GlobalsHeaderTest, CornerHitAndToggle) {
  const struct {
    int C, R;
    bool Hit;
  } hits[] = {{58, 5, true}, {78, 8, true}, {68, 6, true}, {57, 5, false}, {60, 9, false}, {79, 6, false}, {60, 4, false}};
  for (const auto& h : hits) EXPECT_EQ(Globals::HeaderMeterHit(h.C, h.R), h.Hit) << h.C << "," << h.R;

  const struct {
    int From, To;
    const char* Flash;
  } toggles[] = {{0, 1, "Header shows the levels now"},
                 {1, 2, "Header shows the wave now"},
                 {2, 0, "Header corner is empty again"},
                 {7, 0, "Header corner is empty again"}};
  for (const auto& t : toggles) {
    Globals::HeaderMeterMode = t.From;
    Globals::DoRedraw = false;
    Globals::ToggleHeaderMeter();
    EXPECT_EQ(Globals::HeaderMeterMode, t.To);
    EXPECT_EQ(Globals::FlashText, t.Flash);
    EXPECT_TRUE(Globals::DoRedraw);
  }
}

TEST_F(GlobalsHeaderTest, LevelMetersFollowPeaksAndFallSlowly) {
  LoadSong();
  TEngineTrackMixer& mixer = StartSound();
  // The newest 1024 samples end at slot 99; a louder sample just before them is not counted.
  mixer.ScopePosition = 100 + 2048 * 3;
  const uint32_t newest = 99;
  mixer.ScopeLeft[(newest - 1023) & 2047] = -1.0f;
  mixer.ScopeLeft[(newest - 1024) & 2047] = 9.0f;
  mixer.ScopeRight[newest] = 0.5f;
  Globals::HeaderMeterMode = 1;
  Frame([] { Globals::DrawHeaderMeter(); });
  EXPECT_FLOAT_EQ(Globals::HeaderMeterLevel[0], 1.0f);
  EXPECT_FLOAT_EQ(Globals::HeaderMeterLevel[1], 0.5f);
  EXPECT_EQ(Globals::Sound->LockCount.load(), 0);
  // The box: thick inner set, sunken (dark top-left, light bottom-right), inside cleared.
  ExpectCell(58, 5, {153, 1, 2});
  ExpectCell(70, 5, {148, 1, 2});
  ExpectCell(78, 8, {150, 3, 2});
  ExpectCell(70, 8, {143, 3, 2});
  // Left at full scale: value 64 of 18 cells is 47 eighths: five full segments in colour 5 and
  // the sixth, the peak segment, in colour 4.
  for (int c = 59; c < 74; ++c) EXPECT_EQ(Cell(c, 6).Fg, 5) << c;
  EXPECT_EQ(Text(59, 6, 3), "\xB0\xB3\xB6");
  ExpectCell(74, 6, {176, 4, 0});
  ExpectCell(76, 6, {182, 4, 0});
  ExpectCell(77, 6, {0, -1, 0});
  // Right at half scale: value 32 is 24 eighths: three full segments and a tip at the start of the fourth.
  ExpectCell(67, 7, {182, 5, 0});
  ExpectCell(68, 7, {174, 5, 0});

  // Silence: the left level falls by a fifth per frame.
  mixer.ScopeLeft.fill(0);
  mixer.ScopeRight.fill(0);
  for (float want : {0.8f, 0.64f, 0.512f}) {
    Globals::DrawHeaderVUMeter();
    EXPECT_NEAR(Globals::HeaderMeterLevel[0], want, 1e-6f);
  }
  EXPECT_NEAR(Globals::HeaderMeterLevel[1], 0.5f * 0.512f, 1e-6f);

  // Without a sound device the box and the last levels stay.
  Globals::Sound.reset();
  Frame([] { Globals::DrawHeaderMeter(); });
  EXPECT_NEAR(Globals::HeaderMeterLevel[0], 0.512f, 1e-6f);
  ExpectCell(58, 5, {153, 1, 2});
  // 0.512 x 64 = 32.8 rounds to 33 (24 eighths): a tip at the start of the fourth segment.
  ExpectCell(68, 6, {174, 5, 0});
}

TEST_F(GlobalsHeaderTest, WaveformGainAndItsAbsenceWithoutDevice) {
  Globals::HeaderMeterMode = 2;
  Frame([] { Globals::DrawHeaderMeter(); });
  ExpectCell(58, 5, {153, 1, 2}, "the box without a device");
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 1.0f) << "no samples, no change";

  LoadSong();
  TEngineTrackMixer& mixer = StartSound();
  // A window of 19 x 8 = 152 samples; its peak of 0.5 asks for gain 2, reached by a tenth per frame.
  mixer.ScopePosition = 500;
  for (uint32_t j = 0; j < 152; ++j) mixer.ScopeRight[500 - 152 + j] = (j % 2 ? 0.5f : -0.25f);
  mixer.ScopeLeft[500 - 153] = 1.0f;  // outside the window
  Frame([] { Globals::DrawHeaderMeter(); });
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 1.1f);
  Globals::DrawHeaderScope();
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 1.1f + 0.9f * 0.1f);
  // Silence asks for gain 1; a gain above 4 is never asked for.
  mixer.ScopeRight.fill(0);
  mixer.ScopeLeft.fill(0);
  Globals::HeaderScopeGain = 3.0f;
  Globals::DrawHeaderScope();
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 2.8f);
  mixer.ScopeLeft[499] = 0.01f;
  Globals::HeaderScopeGain = 3.0f;
  Globals::DrawHeaderScope();
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 3.1f);
  // A NaN among the samples neither wins the peak nor spoils the gain or the levels.
  mixer.ScopeLeft[498] = std::nanf("");
  Globals::DrawHeaderScope();
  EXPECT_FLOAT_EQ(Globals::HeaderScopeGain, 3.1f + 0.9f * 0.1f);
  Globals::HeaderMeterLevel = {0, 0};
  Globals::DrawHeaderVUMeter();
  EXPECT_FLOAT_EQ(Globals::HeaderMeterLevel[0], 0.01f);
  mixer.ScopeLeft[498] = 0;
  EXPECT_EQ(Globals::Sound->LockCount.load(), 0);

  // A sine of full scale over the window: the trace spans the corner's two inner rows, the zero
  // line at y = 56 between them, in colour 13.
  for (uint32_t j = 0; j < 152; ++j) mixer.ScopeLeft[500 - 152 + j] = std::sin(float(j) * 6.2831853f / 38.0f);
  mixer.ScopeRight.fill(0);
  Globals::HeaderScopeGain = 1.0f;
  Frame([] {
    Globals::DrawBackground();
    Globals::DrawHeaderMeter();
  });
  const TPaletteRGBA& wave = Globals::PaletteRGBAs[13];
  const auto isWave = [&](uint32_t Pixel) {
    const auto near = [](uint32_t Byte, float Want) { return std::abs(int(Byte) - int(std::lround(Want * 255))) <= 8; };
    return near(Pixel & 0xFF, wave.R) && near((Pixel >> 8) & 0xFF, wave.G) && near((Pixel >> 16) & 0xFF, wave.B);
  };
  ASSERT_EQ(Picture.Width, 640);
  // The silent right channel draws the zero line through the window; the sine reaches row 6's top.
  EXPECT_TRUE(isWave(Picture.At(59 * 8 + 19, 56)) || isWave(Picture.At(59 * 8 + 19, 55)));
  int top = 64, bottom = 0;
  for (int y = 40; y < 72; ++y)
    for (int x = 59 * 8; x < 78 * 8; ++x)
      if (isWave(Picture.At(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_LE(top, 49);
  EXPECT_GE(bottom, 62);
  EXPECT_GE(top, 48) << "nothing above the inner rows";
  EXPECT_LE(bottom, 64) << "nothing below the inner rows";
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/HeaderWave.png", Picture));
}

// The whole header of a playing song as the frame draws it, kept as a picture in the build tree.
TEST_F(GlobalsHeaderTest, PictureOfTheHeader) {
  LoadSong();
  Globals::Track->AktualisiereAnzahlVariablen();
  Globals::EditorPosition = {1, 0x0A, 1, 0, 4};
  TEngineSubTrackInfo& now = Globals::SubTrackInfo;
  now.Playing = true;
  now.Order = 1;
  now.Pattern = 1;
  now.Row = 0x0A;
  now.Speed = 6;
  now.BPM = 125;
  now.ActiveChannels = 4;
  now.PlayTime = int64_t(75) << 32;
  Globals::HeaderMeterMode = 1;
  Globals::HeaderMeterLevel = {0.9f, 0.4f};
  Globals::ShowFPSCounter = true;
  Globals::LastFrames = 60;
  Globals::ActivePage = "Pattern Editor";
  Frame([] {
    Globals::DrawBackground();
    Globals::DrawInfoConst();
    Globals::DrawFPS();
    Globals::DrawTime();
    Globals::DrawPlayingStatus();
    Globals::DrawPageTitle();
    Globals::DrawBorder();
  });
  EXPECT_EQ(Cells->Unrecognised, 0);
  ExpectValue(12, 7, " 0A");
  ExpectValue(16, 7, " 1F");
  ExpectLabel(69, 9, "0:01:15");
  ExpectLabel(60, 5, "FPS: 60");
  // (80 - 14 - 1) div 2 = 32.
  ExpectLabel(32, 11, "Pattern Editor");
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/Header.png", Picture));
}

}  // namespace

}  // namespace globalsHeaderTestUnit
