// The sample list page: the list control's name editing and confirmations, the page's tool keys
// on small samples (reverse, centre, signed/unsigned, loop cut, slot moves) typed as keys, the
// property controls' changes reaching the sample, and the page drawn by the CPU device into a PNG
// with its landmarks checked.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Internal/Controls/CustomSampleListBox.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageLoadSampleCanvas.h"
#include "Pages/PageSampleList.h"
#include "TestSupport.h"
#include "OpenGL/Textures.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageSampleListTestUnit {

namespace {

using namespace PageSampleList;

std::unique_ptr<TEngineSample> Sample16(int32_t Index, const std::vector<int16_t>& Values, int32_t Channels,
                                        const std::string& Name) {
  return kavotest::MakeSample16(Index, Values, Channels, Name);
}

std::vector<int16_t> Values16(const TEngineSample& S) { return kavotest::SampleValues16(S); }

bool Key(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  k.Unicode = Unicode;
  return PageSampleListHandleKeyPress(&k);
}
bool AltKey(uint32_t Sym) { return Key(Sym, CPAL::kmLeftAlt); }
void Type(const std::string& Text) {
  for (char c : Text) Key(static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(c))), 0, static_cast<uint8_t>(c));
}

class PageSampleListTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
    TEngineTrack& song = *Globals::Track;
    song.Samples[1] = Sample16(1, {100, 200, 300, 400, 500}, 1, "Ramp");
    song.Samples[2] = Sample16(2, {10, -10, 20, -20}, 2, "Stereo");
    song.InstrumentMode = false;
    PageSampleListPageNr = 0;
    SavedInsertMode = CustomControls::EditInsertMode;
    CustomControls::EditInsertMode = true;
    InitPageSampleList();
    Watch(&song);
  }
  void TearDown() override {
    CustomControls::EditInsertMode = SavedInsertMode;
    Watch(nullptr);
    DonePageSampleList();
    Globals::Track = std::move(SavedTrack);
    EditorHarness::TearDown();
  }
  TCustomSampleListBox& List() { return *PageSampleListSampleListBox; }
  TEngineSample& S(int32_t N) { return *Globals::Track->Samples[static_cast<size_t>(N)]; }
  std::unique_ptr<TEngineTrack> SavedTrack;
  bool SavedInsertMode = true;
};

TEST_F(PageSampleListTest, AltKeysRunTheToolsOnTheSelectedSample) {
  EXPECT_EQ(PageSampleListCurrentSampleNr(), 1);
  EXPECT_TRUE(AltKey('g'));
  EXPECT_EQ(Values16(S(1)), (std::vector<int16_t>{500, 400, 300, 200, 100}));
  EXPECT_EQ(Globals::FlashText, "Sample reversed");
  EXPECT_TRUE(Globals::Track->Modified);

  EXPECT_TRUE(AltKey('h'));  // mean 300
  EXPECT_EQ(Values16(S(1)), (std::vector<int16_t>{200, 100, 0, -100, -200}));
  EXPECT_EQ(Globals::FlashText, "Sample centralised");

  EXPECT_TRUE(Key(CPAL::ksDown));
  EXPECT_EQ(PageSampleListCurrentSampleNr(), 2);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 2) << "the pattern editor follows the list";
  EXPECT_TRUE(AltKey('a'));
  EXPECT_EQ(Values16(S(2)), (std::vector<int16_t>{10 - 32768, -10 + 32768, 20 - 32768, -20 + 32768}));
  EXPECT_EQ(Globals::FlashText, "Sample data read the other way round");
  EXPECT_TRUE(AltKey('q'));
  EXPECT_EQ(S(2).Bits, 8);
  EXPECT_EQ(Globals::FlashText, "Sample is 8 bit now");
}

TEST_F(PageSampleListTest, AltKeysOpenTheToolDialogs) {
  std::vector<std::string> opened;
  ShowDialogSampleListAmplify = [&opened] { opened.push_back("amplify"); };
  ShowDialogSampleListSampleNumber = [&opened](int32_t Mode) { opened.push_back("number " + std::to_string(Mode)); };
  ShowDialogSampleListResize = [&opened](bool Keep, int32_t Quality) {
    opened.push_back(std::string(Keep ? "resize keep " : "resize follow ") + std::to_string(Quality));
  };
  {
    Globals::TAudioLockGuard lock;
    S(1).ResamplingMethod = 5;
  }
  for (uint32_t k : {'m', 'r', 's', 'x', 'e', 'f'}) EXPECT_TRUE(AltKey(k)) << char(k);
  EXPECT_TRUE(Key('e', CPAL::kmLeftAlt | CPAL::kmLeftShift));
  EXPECT_FALSE(Key('m', CPAL::kmLeftAlt | CPAL::kmLeftCtrl));
  EXPECT_EQ(opened, (std::vector<std::string>{"amplify", "number 0", "number 1", "number 2", "resize follow 5",
                                              "resize follow 1", "resize keep 5"}));
  ShowDialogSampleListAmplify = nullptr;
  ShowDialogSampleListSampleNumber = nullptr;
  ShowDialogSampleListResize = nullptr;
}

TEST_F(PageSampleListTest, AltBCutsInFrontOfTheLoop) {
  std::vector<int16_t> ramp(1000);
  for (int16_t i = 0; i < 1000; ++i) ramp[static_cast<size_t>(i)] = i;
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[1] = Sample16(1, ramp, 1, "Loop");
    S(1).Loop = true;
    S(1).LoopStart = 100;
    S(1).LoopEnd = 300;
    S(1).JumpPoints = {50, -1};
    S(1).Berichtigen(true);
  }
  EXPECT_TRUE(AltKey('b'));
  EXPECT_EQ(S(1).Length, 900u);
  EXPECT_EQ(S(1).LoopStart, 0u);
  EXPECT_EQ(S(1).LoopEnd, 200u);
  EXPECT_EQ(S(1).JumpPoints, (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(Values16(S(1)).front(), 100);
  EXPECT_TRUE(AltKey('l'));
  EXPECT_EQ(S(1).Length, 200u);
  EXPECT_EQ(Values16(S(1)).back(), 299);
  EXPECT_TRUE(AltKey('l'));
  EXPECT_EQ(S(1).Length, 200u);
  EXPECT_EQ(Globals::FlashText, "There is nothing behind the loop");
}

TEST_F(PageSampleListTest, AltUpDownAndInsertDeleteMoveSlots) {
  TEngineSample* ramp = &S(1);
  EXPECT_TRUE(AltKey(CPAL::ksDown));
  EXPECT_EQ(Globals::Track->Samples[2].get(), ramp);
  EXPECT_EQ(PageSampleListCurrentSampleNr(), 2) << "the selection follows the sample";
  EXPECT_TRUE(AltKey(CPAL::ksInsert));
  EXPECT_EQ(Globals::Track->Samples[3].get(), ramp);
  EXPECT_EQ(Globals::Track->Samples[2], nullptr);
  EXPECT_TRUE(AltKey(CPAL::ksDelete));
  EXPECT_EQ(Globals::Track->Samples[2].get(), ramp);
  EXPECT_TRUE(AltKey(CPAL::ksDelete)) << "taken, though slot 2 holds data";
  EXPECT_EQ(Globals::Track->Samples[2].get(), ramp);
}

TEST_F(PageSampleListTest, NamesAreTypedMarkedCutAndPastedInPlace) {
  TCustomSampleListBox& list = List();
  Key(CPAL::ksHome);
  EXPECT_EQ(list.CursorPos, list.PlayColumn()) << "Home on the Play column selects the first row";
  Key(CPAL::ksLeft);  // into the name column
  Key(CPAL::ksHome);
  EXPECT_EQ(list.CursorPos, 0);
  Type("My");
  EXPECT_EQ(S(1).Name, "MyRamp");
  // The mark holds both ends: two Shift+Right from column 2 mark columns 2..4.
  Key(CPAL::ksRight, CPAL::kmLeftShift);
  Key(CPAL::ksRight, CPAL::kmLeftShift);
  Key('c', CPAL::kmLeftCtrl);
  EXPECT_EQ(Globals::ProgramShell->ProgramGetClipboardText(), "Ram");
  EXPECT_EQ(S(1).Name, "MyRamp") << "copying keeps the name and the mark";
  Key(CPAL::ksDelete, CPAL::kmLeftShift);  // cut
  EXPECT_EQ(S(1).Name, "Myp");
  EXPECT_EQ(list.CursorPos, 2);
  Key(CPAL::ksEnd);
  Key(CPAL::ksInsert, CPAL::kmLeftShift);  // paste at column 24, the name padded
  EXPECT_EQ(S(1).Name, "Myp" + std::string(21, ' ') + "Ram");
  list.CursorPos = 3;
  Key(CPAL::ksBackspace);
  EXPECT_EQ(S(1).Name, "My" + std::string(21, ' ') + "Ram");
  EXPECT_EQ(list.CursorPos, 2);

  // The pattern editor's instrument selects the slot; typing into an empty slot creates its sample.
  Globals::EditorPosition.Instrument = 10;
  list.CursorPos = 0;
  Type("x");
  ASSERT_NE(Globals::Track->Samples[10], nullptr);
  EXPECT_EQ(S(10).Name.back(), 'x');
}

TEST_F(PageSampleListTest, ClearAndDeleteAskFirstUnlessTheSlotIsEmpty) {
  Key(CPAL::ksInsert);  // on the Play column: clear
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Are you sure to clear this sample?");
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(S(1).Length, 0u);
  EXPECT_EQ(S(1).Name, "");

  Key(CPAL::ksDelete);  // now empty: nothing to ask
  EXPECT_EQ(Dialogs.Requests.size(), 1u);
  Globals::EditorPosition.Instrument = 2;
  Key(CPAL::ksDelete);
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(Dialogs.Requests[1].Text, "Are you sure to delete this sample?");
  Dialogs.Requests[1].Proc(1);
  ASSERT_EQ(Dialogs.Requests.size(), 3u);
  EXPECT_EQ(Dialogs.Requests[2].Text, "Do you REALLY want to delete this sample?");
  EXPECT_NE(Globals::Track->Samples[2], nullptr);
  Dialogs.Requests[2].Proc(1);
  EXPECT_EQ(Globals::Track->Samples[2], nullptr);
}

// ---- the page on the screen

class PageSampleListScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::EditorPosition = {};
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    PageSampleListPageNr = 0;
    InitPageSampleList();
  }
  void TearDown() override {
    DonePageSampleList();
    Globals::Track = std::move(SavedTrack);
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    ToolkitScreen::TearDown();
  }
  void Draw() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      DrawPageSampleList();
    });
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageSampleListScreenTest, ThePageShowsTheSlotsAndTheCurrentSample) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 0, ettXM);
  std::vector<int16_t> wave(2000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>((i % 200) * 300 - 30000);
  Globals::Track->Samples[1] = Sample16(1, wave, 2, "Saw lead");
  Globals::Track->Samples[1]->Loop = true;
  Globals::Track->Samples[1]->PingPongLoop = true;
  Globals::Track->Samples[1]->LoopEnd = 1000;
  Globals::Track->Samples[1]->VibratoWaveform = 3;
  Globals::Track->Samples[3] = Sample16(3, {}, 1, "Name only");
  Globals::SubTrackInfo.TrackChannels[0].Flags = esticfACTIVE;
  Globals::SubTrackInfo.TrackChannels[0].SampleNumber = 1;
  Draw();
  const std::string path = kavotest::TestOutputPath("PageSampleList.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Sample List (F3)");
  EXPECT_EQ(Text(2, 13, 2), "01");
  EXPECT_EQ(Text(5, 13, 8), "Saw lead");
  EXPECT_EQ(Text(5, 15, 9), "Name only");
  EXPECT_EQ(Text(2, 16, 2), "04");
  EXPECT_EQ(Text(31, 13, 4), "Play");
  ExpectCell(31, 13, {'P', 0, 3}, "the cursor on the Play column of a slot with data");
  ExpectCell(31, 15, {'P', 7, 0}, "a slot without data dims its Play");
  ExpectCell(1, 13, {193, 3, 2}, "the first sample is playing");
  EXPECT_EQ(Text(64, 22, 13), "16 Bit Stereo");
  EXPECT_EQ(Text(64, 23, 4), "1000");
  EXPECT_EQ(Text(64, 15, 12), "On Ping Pong");
  EXPECT_EQ(Text(59, 44, 13), "Vibrato Sweep");
  EXPECT_NE(Text(38, 21, 13), "Global Volume") << "an XM sample has no global volume";
  EXPECT_EQ(Text(38, 37, 13), "Vibrato Speed");

  // An empty slot shows the defaults.
  PageSampleListSampleListBox->ItemIndex = 4;
  Draw();
  EXPECT_EQ(Text(64, 14, 4), "8363");
  EXPECT_EQ(Text(64, 22, 9), "No sample");
  EXPECT_EQ(Text(64, 23, 1), "0");
}

// The waveform canvas (cells 55..76 by 26..29) shows the current sample's picture as the load
// sample page draws it, without loop markers, pixel for pixel; a voice playing the sample draws its
// position line over it; the picture follows the selection and a refill after the song changed.
TEST_F(PageSampleListScreenTest, TheCanvasShowsTheCurrentSampleAndItsPlayPositions) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 0, ettIT);
  std::vector<int16_t> square(1000), ramp(1000);
  for (size_t i = 0; i < square.size(); ++i) {
    square[i] = i < 500 ? 30000 : -30000;
    ramp[i] = static_cast<int16_t>(int32_t(i) * 60 - 30000);
  }
  Globals::Track->Samples[1] = Sample16(1, square, 1, "Square");
  Globals::Track->Samples[1]->Loop = true;  // no loop marker in this picture
  Globals::Track->Samples[1]->LoopStart = 100;
  Globals::Track->Samples[1]->LoopEnd = 900;
  Globals::Track->Samples[2] = Sample16(2, ramp, 1, "Ramp");
  constexpr int32_t Left = 55 * 8, Top = 26 * 8, W = 22 * 8, H = 4 * 8;
  const auto colour = [](int32_t Index) { return Globals::PaletteLookUp[size_t(Index)] & 0xFFFFFFu; };
  // The screen colour of a canvas pixel, reduced to wave (true) or background (false). The
  // picture reaches the screen smoothed: a wave pixel bleeds about a quarter of its colour into
  // its neighbours, so a pixel counts as wave when it is more than half as far from the
  // background (the screen's colour where the reference has none) as the brightest pixel.
  const auto brightness = [&](uint32_t C) { return int32_t(C & 255) + int32_t((C >> 8) & 255) + int32_t((C >> 16) & 255); };
  // Skip: the column of a position line (and its neighbours) is left out.
  const auto wave = [&](int32_t X, int32_t Y, uint32_t Background, int32_t Skip = -9) {
    int32_t brightest = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (std::abs(x - Skip) > 1) brightest = std::max(brightest, brightness(Picture.At(Left + x, Top + y)));
    const int32_t back = brightness(Background);
    return 2 * (brightness(Picture.At(Left + X, Top + Y)) - back) > brightest - back;
  };
  // Pixels of the canvas whose wave-or-background differs from the picture RenderSampleWaveform
  // makes of Sample; column Skip (a position line) and its neighbours are left out.
  const auto differing = [&](int32_t Sample, int32_t Skip) {
    TTexture reference(W, H, 32);
    PageLoadSample::RenderSampleWaveform(reference, Globals::Track->Samples[size_t(Sample)].get(), false);
    const auto at = [&](int32_t X, int32_t Y) {
      uint32_t v;
      std::memcpy(&v, &reference.Pixels[(size_t(Y) * W + X) * 4], 4);
      return v;
    };
    uint32_t background = 0;
    bool found = false;
    for (int32_t y = 0; y < H && !found; ++y)
      for (int32_t x = 0; x < W && !found; ++x)
        if (std::abs(x - Skip) > 1 && at(x, y) == Globals::PaletteLookUp[0]) {
          background = Picture.At(Left + x, Top + y) & 0xFFFFFFu;
          found = true;
        }
    int32_t count = found ? 0 : W * H;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (std::abs(x - Skip) > 1) count += wave(x, y, background, Skip) != (at(x, y) != Globals::PaletteLookUp[0]);
    return count;
  };
  Draw();
  EXPECT_EQ(differing(1, -9), 0);
  const uint32_t background = Picture.At(Left + 10, Top + H - 2) & 0xFFFFFFu;
  EXPECT_TRUE(wave(10, 2, background)) << "the first half is high";
  EXPECT_TRUE(wave(150, H - 2, background)) << "the second half is low";
  EXPECT_FALSE(wave(150, 2, background));
  EXPECT_FALSE(wave(100 * W / 999, 8, background)) << "no loop marker";

  // A voice at frame 250 of sample 1: a line in colour 6 at x0 + W * 250 / 1000, one pixel left of
  // the canvas's cell edge at frame 0; a voice of another sample draws nothing here.
  Globals::SubTrackInfo.TrackChannels[0].Flags = esticfACTIVE;
  Globals::SubTrackInfo.TrackChannels[0].SampleNumber = 1;
  Globals::SubTrackInfo.TrackChannels[0].Position = 250;
  Globals::SubTrackInfo.TrackChannels[1].Flags = esticfACTIVE;
  Globals::SubTrackInfo.TrackChannels[1].SampleNumber = 2;
  Globals::SubTrackInfo.TrackChannels[1].Position = 750;
  Draw();
  const int32_t line = Left - 1 + W * 250 / 1000;
  for (const int32_t y : {Top - 1, Top + 8, Top + 20, Top + H - 1})
    EXPECT_EQ(Picture.At(line, y) & 0xFFFFFFu, colour(6)) << "y " << y;
  EXPECT_EQ(differing(1, line - Left), 0) << "the other voice draws no line";

  // The next slot shows its own picture.
  PageSampleListSampleListBox->ItemIndex = 1;
  Draw();
  EXPECT_EQ(differing(2, Left - 1 + W * 750 / 1000 - Left), 0);
  EXPECT_EQ(Text(57, 23, 6), "Length");

  // Another song in the same slot: a refill (as after a load) shows it at once.
  Globals::SubTrackInfo = TEngineSubTrackInfo{};
  std::unique_ptr<TEngineTrack> old = std::move(Globals::Track);
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 0, ettIT);
  Globals::Track->Samples[2] = Sample16(2, std::vector<int16_t>(3000, 20000), 1, "Flat");
  RefillPageSampleList(true);
  Draw();
  EXPECT_EQ(differing(2, -9), 0);
  EXPECT_EQ(Text(64, 23, 4), "3000");
}

TEST_F(PageSampleListScreenTest, AModSongHidesWhatItCannotStore) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 0, ettMOD);
  Draw();
  EXPECT_EQ(Text(38, 14, 14), "Default Volume");
  EXPECT_EQ(Text(58, 14, 5), "Speed");
  EXPECT_NE(Text(38, 21, 13), "Global Volume");
  EXPECT_NE(Text(55, 13, 8), "Filename");
  EXPECT_NE(Text(38, 37, 13), "Vibrato Speed");
  EXPECT_NE(Text(56, 18, 7), "SusLoop");
}

}  // namespace

}  // namespace PageSampleListTestUnit
