// The waveform control of the sample editor: values read in every stored format, the view model
// (zoom limits, cursor steps, clamping of views, cursors and selections beyond the end, the empty
// sample), marker drags by mouse, the scroll bar, and the peak cache of a ten-million-frame sample
// built once however often an unchanged view is drawn.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace CustomSampleWaveEditorTestUnit {

namespace {

// A sample of raw bytes in the given format; Length = bytes / frame size.
std::unique_ptr<TEngineSample> RawSample(int32_t Bits, int32_t Channels, bool Float, const std::vector<uint8_t>& Bytes) {
  auto s = std::make_unique<TEngineSample>(1);
  s->Bits = uint8_t(Bits);
  s->Channels = uint8_t(Channels);
  s->FloatingPoint = Float;
  s->Vergroessern(uint32_t(Bytes.size()));
  if (!Bytes.empty()) std::memcpy(s->Data(), Bytes.data(), Bytes.size());
  s->Length = uint32_t(Bytes.size() / size_t(std::max(Channels, 1) * Bits / 8));
  return s;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& Values) {
  std::vector<uint8_t> b(Values.size() * 2);
  std::memcpy(b.data(), Values.data(), b.size());
  return b;
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& Values) {
  std::vector<uint8_t> b(Values.size() * 4);
  std::memcpy(b.data(), Values.data(), b.size());
  return b;
}

TEST(CustomSampleWaveEditorValueTest, EveryFormatReadsToMinusOneToOne) {
  struct TCase {
    const char* Name;
    int32_t Bits, Channels;
    bool Float;
    std::vector<uint8_t> Bytes;
    int64_t Frame;
    int32_t Channel;
    float Want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<TCase> cases{
      {"8-bit lowest", 8, 1, false, {0x80, 0x7F}, 0, 0, -1.0f},
      {"8-bit highest", 8, 1, false, {0x80, 0x7F}, 1, 0, 127.0f / 128.0f},
      {"16-bit", 16, 1, false, Bytes16({-16384, 32767}), 0, 0, -0.5f},
      {"16-bit stereo right", 16, 2, false, Bytes16({100, -32768, 5, 6}), 0, 1, -1.0f},
      {"16-bit stereo second frame", 16, 2, false, Bytes16({100, -32768, 16384, 6}), 1, 0, 0.5f},
      {"24-bit low byte first", 24, 1, false, {0x00, 0x00, 0x40}, 0, 0, 0.5f},
      {"24-bit lowest", 24, 1, false, {0x00, 0x00, 0x80}, 0, 0, -1.0f},
      {"32-bit integer", 32, 1, false, {0x00, 0x00, 0x00, 0xC0}, 0, 0, -0.5f},
      {"float as stored", 32, 1, true, FloatBytes({0.25f}), 0, 0, 0.25f},
      {"float beyond full scale is limited", 32, 1, true, FloatBytes({-3.0f}), 0, 0, -1.0f},
      {"float that is not a number reads as silence", 32, 1, true, FloatBytes({nan}), 0, 0, 0.0f},
      {"frame behind the end", 16, 1, false, Bytes16({1000}), 1, 0, 0.0f},
      {"negative frame", 16, 1, false, Bytes16({1000}), -1, 0, 0.0f},
      {"channel the sample lacks", 16, 2, false, Bytes16({1000, 2000}), 0, 2, 0.0f},
      {"unknown bit depth", 12, 1, false, {1, 2, 3, 4}, 0, 0, 0.0f},
  };
  for (const TCase& c : cases) {
    const auto s = RawSample(c.Bits, c.Channels, c.Float, c.Bytes);
    if (c.Bits == 12) s->Length = 2;
    EXPECT_FLOAT_EQ(GetSampleValue(s.get(), c.Frame, c.Channel), c.Want) << c.Name;
  }
  EXPECT_EQ(GetSampleValue(nullptr, 0, 0), 0.0f);
  // A length that claims more frames than the data holds reads nothing past the data.
  const auto damaged = RawSample(16, 1, false, Bytes16({16384, 16384}));
  damaged->Length = 1000;
  EXPECT_EQ(GetSampleValue(damaged.get(), 1, 0), 0.5f);
  EXPECT_EQ(GetSampleValue(damaged.get(), 2, 0), 0.0f);
}

// ---- the view model, on a song with one sample

class CustomSampleWaveEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Song = kavotest::MakeSong(2, {{0, 4}}, {0});
    Wave = new TCustomSampleWaveEditor(&List);
    Wave->X = 0;
    Wave->Y = 0;
    Wave->Width = 125;  // 1000 pixels of 8-pixel cells
    Wave->Height = 20;
    Wave->Track = Song.get();
    Wave->SampleNumber = 1;
    List.FocusedControl = Wave;
    Globals::FlashText.clear();
  }
  TEngineSample& Put(int64_t Frames, int32_t Channels = 1) {
    Song->Samples[1] = RawSample(16, Channels, false, std::vector<uint8_t>(size_t(Frames) * 2 * size_t(Channels)));
    Song->Samples[1]->Berichtigen(true);
    Wave->ZoomAll();
    return *Song->Samples[1];
  }
  bool Key(uint32_t Sym, uint32_t Modifiers = 0) {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = Sym;
    k.Modifiers = Modifiers;
    return List.HandleKey(&k);
  }
  bool Mouse(int32_t X, int32_t Y, int32_t Button) { return Wave->HandleMouse(X, Y, Button); }

  std::unique_ptr<TEngineTrack> Song;
  TCustomControlList List;
  TCustomSampleWaveEditor* Wave = nullptr;  // owned by List
};

TEST_F(CustomSampleWaveEditorTest, ZoomStopsAtSixteenFramesAndAtTheWholeSample) {
  Put(1000);
  EXPECT_EQ(Wave->ViewLength, 1000);
  Wave->CursorFrame = 500;
  for (int i = 0; i < 10; ++i) Wave->ZoomIn();
  EXPECT_EQ(Wave->ViewLength, 16);
  EXPECT_EQ(Wave->ViewStart, 492) << "centred on the cursor";
  EXPECT_TRUE(Wave->HasScrollBar());
  for (int i = 0; i < 10; ++i) Wave->ZoomOut();
  EXPECT_EQ(Wave->ViewLength, 1000);
  EXPECT_EQ(Wave->ViewStart, 0);
  EXPECT_FALSE(Wave->HasScrollBar());
}

TEST_F(CustomSampleWaveEditorTest, CursorKeysStepAboutOnePixel) {
  struct TCase {
    int64_t Frames, View;
    int32_t WidthCells;
    int64_t Step;
  };
  // 100 frames on 1000 pixels: 1 frame; 102400 frames on 512 pixels: 200 frames.
  for (const TCase& c : {TCase{1000, 100, 125, 1}, TCase{204800, 102400, 64, 200}}) {
    Wave->Width = c.WidthCells;
    Put(c.Frames);
    Wave->ViewStart = 0;
    Wave->ViewLength = c.View;
    Wave->SetCursor(10, false);
    EXPECT_TRUE(Key(CPAL::ksRight));
    EXPECT_EQ(Wave->CursorFrame, 10 + c.Step);
    EXPECT_TRUE(Key(CPAL::ksLeft));
    EXPECT_EQ(Wave->CursorFrame, 10);
  }
  // Shift marks from the old cursor; a plain key drops the selection.
  EXPECT_TRUE(Key(CPAL::ksPageDown, CPAL::kmLeftShift));
  EXPECT_TRUE(Wave->HasSelection());
  EXPECT_EQ(Wave->SelectionFirst(), 10);
  EXPECT_EQ(Wave->SelectionLast(), 10 + 102400);
  EXPECT_TRUE(Key(CPAL::ksEnd));
  EXPECT_FALSE(Wave->HasSelection());
  EXPECT_EQ(Wave->CursorFrame, 204800) << "the cursor may stand behind the last frame";
  EXPECT_EQ(Wave->ViewStart + Wave->ViewLength, 204800) << "the view follows the cursor";
  EXPECT_TRUE(Key(CPAL::ksHome));
  EXPECT_EQ(Wave->CursorFrame, 0);
  EXPECT_EQ(Wave->ViewStart, 0);
  EXPECT_FALSE(Key(CPAL::ksRight, CPAL::kmLeftCtrl)) << "Ctrl keys are not the control's";
}

TEST_F(CustomSampleWaveEditorTest, ViewsCursorsAndSelectionsBeyondTheEndAreClamped) {
  Put(1000);
  Wave->ViewStart = 900;
  Wave->ViewLength = 5000;
  Wave->CursorFrame = 1200;
  Wave->Selecting = true;
  Wave->SelectionAnchor = -40;
  Wave->SelectionEnd = 7000;
  Wave->ClampView();
  EXPECT_EQ(Wave->ViewStart, 0);
  EXPECT_EQ(Wave->ViewLength, 1000);
  EXPECT_EQ(Wave->CursorFrame, 1000);
  EXPECT_EQ(Wave->SelectionFirst(), 0);
  EXPECT_EQ(Wave->SelectionLast(), 1000);

  // The sample shrinks under the view: the view follows it; an empty sample collapses it.
  Put(300);
  Wave->ViewStart = 250;
  Wave->ViewLength = 100;
  Wave->ClampView();
  EXPECT_EQ(Wave->ViewStart, 200);
  Song->Samples[1]->Clear();
  Wave->ClampView();
  EXPECT_EQ(Wave->ViewLength, 0);
  EXPECT_EQ(Wave->CursorFrame, 0);
  EXPECT_FALSE(Wave->Selecting);
  // Nothing that needs frames acts on it.
  Wave->ZoomIn();
  Wave->ZoomOut();
  Wave->ScrollBarTo(40);
  Wave->SelectAll();
  EXPECT_FALSE(Wave->HasSelection());
  EXPECT_FALSE(Mouse(100, 40, 1));
  EXPECT_EQ(Wave->FrameToX(10), 0);
  Wave->SampleNumber = 300;
  EXPECT_EQ(Wave->CurrentSample(), nullptr);
  EXPECT_EQ(Wave->SampleLength(), 0);
}

TEST_F(CustomSampleWaveEditorTest, DraggedMarkersStayInsideTheSampleAndNeverCross) {
  TEngineSample& s = Put(20000);
  s.Loop = true;
  s.LoopStart = 4000;
  s.LoopEnd = 8000;
  s.JumpPoints = {1000};
  s.Berichtigen(true);
  Wave->ZoomAll();  // 20 frames a pixel
  // Press on the loop end (x 400), drag to x 600, release.
  EXPECT_TRUE(Mouse(401, 50, 1));
  EXPECT_EQ(Wave->DragMarker, TCustomSampleWaveEditor::mkLoopEnd);
  EXPECT_TRUE(Mouse(600, 50, 1));
  EXPECT_EQ(s.LoopEnd, 12000u);
  EXPECT_TRUE(Song->Modified);
  EXPECT_TRUE(Mouse(600, 50, -1));
  EXPECT_EQ(Wave->DragMarker, -1);
  EXPECT_EQ(Globals::FlashText, "Loop end at 12000");

  // The loop start dragged onto (and past) the loop end stops one frame before it.
  Wave->MoveMarker(TCustomSampleWaveEditor::mkLoopStart, 15000);
  EXPECT_EQ(s.LoopStart, 11999u);
  Wave->MoveMarker(TCustomSampleWaveEditor::mkLoopEnd, 0);
  EXPECT_EQ(s.LoopEnd, 12000u);
  // A jump point dragged beyond the end stops at the frame count.
  EXPECT_TRUE(Mouse(51, 50, 1));
  EXPECT_EQ(Wave->DragMarker, TCustomSampleWaveEditor::mkFirstJumpPoint);
  EXPECT_TRUE(Mouse(5000, 50, 1)) << "held: the drag continues outside the control";
  EXPECT_EQ(s.JumpPoints[0], 20000);
  EXPECT_TRUE(Mouse(5000, 50, -1));
  EXPECT_EQ(Globals::FlashText, "Jump point 00 at 20000");

  // A move without a button neither moves anything nor takes the focus.
  TCustomControl other(&List);
  List.FocusedControl = &other;
  EXPECT_FALSE(Mouse(100, 50, 0));
  EXPECT_EQ(List.FocusedControl, &other);
  List.Remove(&other);
  // Far from a marker a press sets the cursor and a drag marks from there.
  EXPECT_TRUE(Mouse(100, 50, 1));
  EXPECT_TRUE(Mouse(150, 50, 1));
  EXPECT_TRUE(Mouse(150, 50, -1));
  EXPECT_EQ(Wave->SelectionFirst(), 2000);
  EXPECT_EQ(Wave->SelectionLast(), 3000);
  EXPECT_EQ(TCustomSampleWaveEditor::MarkerName(4 + 0x1A), "Jump point 1A");
}

TEST_F(CustomSampleWaveEditorTest, APressOnTheScrollBarCentresTheViewThere) {
  Put(100000);
  Wave->ViewLength = 10000;
  Wave->ClampView();
  ASSERT_TRUE(Wave->HasScrollBar());
  const int32_t barY = Wave->PixelHeight() - 2;
  EXPECT_TRUE(Mouse(500, barY, 1));
  EXPECT_TRUE(Wave->ScrollDragging);
  EXPECT_EQ(Wave->ViewStart, 50000 - 5000);
  EXPECT_TRUE(Mouse(999, 5, 1)) << "dragging the bar keeps scrolling above it";
  EXPECT_EQ(Wave->ViewStart, 90000);
  EXPECT_TRUE(Mouse(999, 5, -1));
  EXPECT_FALSE(Wave->ScrollDragging);
  EXPECT_EQ(Wave->CursorFrame, 0) << "the scroll bar does not move the cursor";
}

// ---- drawing

class CustomSampleWaveEditorDrawTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Song = kavotest::MakeSong(2, {{0, 4}}, {0});
    Wave = new TCustomSampleWaveEditor(&List);
    Wave->X = 1;
    Wave->Y = 2;
    Wave->Width = 78;
    Wave->Height = 20;
    Wave->Track = Song.get();
    Wave->SampleNumber = 1;
  }
  void Draw() {
    Frame([&] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      Wave->Draw();
    });
  }
  std::unique_ptr<TEngineTrack> Song;
  TCustomControlList List;
  TCustomSampleWaveEditor* Wave = nullptr;
};

TEST_F(CustomSampleWaveEditorDrawTest, TheCacheOfATenMillionFrameSampleIsBuiltOnce) {
  // +0.5 up to frame 5008000, -0.5 from there: 624 columns of 16025.6 frames, so column 312
  // (frames 5000000..5016025) holds the change and every other column one value.
  constexpr int64_t frames = 10'000'000, change = 5'008'000;
  std::vector<int16_t> values(static_cast<size_t>(frames));
  std::fill(values.begin(), values.begin() + change, int16_t(16384));
  std::fill(values.begin() + change, values.end(), int16_t(-16384));
  Song->Samples[1] = RawSample(16, 1, false, Bytes16(values));
  Song->Samples[1]->Berichtigen(true);
  Wave->ZoomAll();
  for (int i = 0; i < 5; ++i) Draw();
  EXPECT_EQ(Wave->PeakBuilds(), 1u);
  ASSERT_EQ(Wave->Peaks[0].size(), size_t(Wave->PixelWidth()));
  EXPECT_TRUE(Wave->Peaks[1].empty()) << "a mono sample has one lane";
  EXPECT_EQ(Wave->Peaks[0][0].Minimum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][0].Maximum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][311].Minimum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][312].Minimum, -0.5f);
  EXPECT_EQ(Wave->Peaks[0][312].Maximum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][313].Maximum, -0.5f);
  EXPECT_EQ(Wave->Peaks[0][623].Maximum, -0.5f);

  // Moving the cursor leaves the view alone; a zoom, a width change or a data change rebuild once.
  Wave->SetCursor(1000, false);
  Draw();
  EXPECT_EQ(Wave->PeakBuilds(), 1u);
  Wave->ZoomIn();
  Draw();
  Draw();
  EXPECT_EQ(Wave->PeakBuilds(), 2u);
  Wave->Width = 70;
  Draw();
  EXPECT_EQ(Wave->PeakBuilds(), 3u);
  Wave->InvalidatePeaks();
  Draw();
  Draw();
  EXPECT_EQ(Wave->PeakBuilds(), 4u);
}

TEST_F(CustomSampleWaveEditorDrawTest, LanesFollowTheChannelCountAndAnEmptySampleSaysSo) {
  Draw();
  EXPECT_EQ(Text(1 + (78 - 14) / 2, 2 + 10, 14), "No sample data");
  EXPECT_EQ(Wave->PeakBuilds(), 0u);

  for (const auto& [channels, lanes] : {std::pair{2, 2}, std::pair{4, 2}}) {
    Song->Samples[1] = RawSample(8, channels, false, std::vector<uint8_t>(size_t(4000 * channels), 0x40));
    Song->Samples[1]->Berichtigen(true);
    Wave->ZoomAll();
    Draw();
    EXPECT_EQ(Wave->PeakChannels, lanes) << channels << " channels";
    EXPECT_EQ(Wave->Peaks[1].size(), size_t(Wave->PixelWidth()));
    EXPECT_EQ(Wave->Peaks[1][10].Maximum, 0.5f);
  }
}

TEST_F(CustomSampleWaveEditorDrawTest, ALengthBeyondTheDataDrawsSilenceThere) {
  // 101 frames of data, 1000 claimed (not repaired): 624 columns, column 63 holds frames 100 and
  // 101, of which only 100 exists.
  Song->Samples[1] = RawSample(16, 1, false, Bytes16(std::vector<int16_t>(101, 16384)));
  Song->Samples[1]->Length = 1000;
  Wave->ZoomAll();
  Draw();
  ASSERT_EQ(Wave->Peaks[0].size(), 624u);
  EXPECT_EQ(Wave->Peaks[0][62].Minimum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][63].Minimum, 0.0f);
  EXPECT_EQ(Wave->Peaks[0][63].Maximum, 0.5f);
  EXPECT_EQ(Wave->Peaks[0][64].Maximum, 0.0f);
  EXPECT_EQ(Wave->Peaks[0][623].Minimum, 0.0f);
}

}  // namespace

}  // namespace CustomSampleWaveEditorTestUnit
