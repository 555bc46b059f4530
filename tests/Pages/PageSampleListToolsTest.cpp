// The sample list page's tools: reverse, centre, amplify with clipping, signed/unsigned flip and
// the loop cuts on small hand-made samples; the renumbering of slots and of every reference in the
// song; the resizer's sinc table, its edge reads and point scaling, and a 1 kHz sine resampled
// from 44100 to 48000 frames checked with numpy's FFT.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageSampleListTools.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PageSampleListToolsTestUnit {

namespace {

using namespace PageSampleList;

// A sample holding the given raw values (interleaved frames) in Bits-bit integers or 32-bit floats.
template <typename T>
std::unique_ptr<TEngineSample> MakeSample(const std::vector<T>& values, int32_t channels, bool isFloat = false,
                                          int32_t index = 1) {
  // Length counts frames, not values: ten int16 values in two channels become 5 frames and 20
  // bytes. The caller must therefore pass a whole number of frames. Berichtigen runs last, when
  // format, length and data are all in place.
  auto s = std::make_unique<TEngineSample>(index);
  s->Bits = static_cast<uint8_t>(sizeof(T) * 8);
  s->FloatingPoint = isFloat;
  s->Channels = static_cast<uint8_t>(channels);
  s->Length = static_cast<uint32_t>(values.size() / channels);
  s->Vergroessern(static_cast<uint32_t>(values.size() * sizeof(T)));
  if (!values.empty()) std::memcpy(s->Data(), values.data(), values.size() * sizeof(T));
  s->Berichtigen(true);
  return s;
}

// Reads back the raw interleaved values. T must have the width of the sample's Bits, because the
// number of values comes from Length and Channels while the bytes are copied unconverted.
template <typename T>
std::vector<T> Values(const TEngineSample& s) {
  std::vector<T> v(static_cast<size_t>(s.Length) * s.Channels);
  EXPECT_LE(v.size() * sizeof(T), s.DataSize);
  if (!v.empty()) std::memcpy(v.data(), s.Data(), v.size() * sizeof(T));
  return v;
}

// Moves the global song aside for each test, so Globals::Track is empty until a test installs its
// own, and puts it back afterwards.
class PageSampleListToolsTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
  }
  void TearDown() override {
    // Watch was handed a raw pointer to the test's song in some tests, so it is reset before the
    // next line destroys that song.
    Watch(nullptr);
    Globals::Track = std::move(SavedTrack);
    EditorHarness::TearDown();
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

// ---- data tools

TEST_F(PageSampleListToolsTest, ReverseExchangesWholeFramesAroundTheMiddle) {
  // In each frame the right value is minus the left minus one, so a reversal that also exchanged
  // the channels would give a different result. With five frames the middle one, 200 and -201,
  // stays where it is.
  auto s = MakeSample<int16_t>({0, -1, 100, -101, 200, -201, 300, -301, 400, -401}, 2);
  PageSampleListFloatTool(*s, sloReverse, 1.0f);
  // The tool must hand the sample back in the format it came in, here 16-bit integers.
  EXPECT_EQ(s->Bits, 16);
  EXPECT_FALSE(s->FloatingPoint);
  EXPECT_EQ(Values<int16_t>(*s), (std::vector<int16_t>{400, -401, 300, -301, 200, -201, 100, -101, 0, -1}));
}

TEST_F(PageSampleListToolsTest, CentraliseRemovesTheMeanAndAmplifyClipsAtFullScale) {
  // The mean of a constant sample is the constant itself, so 50 - 50 leaves zeros.
  auto constant = MakeSample<int8_t>({50, 50, 50, 50, 50, 50}, 1);
  PageSampleListFloatTool(*constant, sloCentralise, 1.0f);
  EXPECT_EQ(Values<int8_t>(*constant), std::vector<int8_t>(6, 0));

  // Mean of {-100, 300} is 100: the values become -200 and 200.
  auto offset = MakeSample<int16_t>({-100, 300, -100, 300}, 1);
  PageSampleListFloatTool(*offset, sloCentralise, 1.0f);
  EXPECT_EQ(Values<int16_t>(*offset), (std::vector<int16_t>{-200, 200, -200, 200}));

  // At a factor of 4 the value 1000 fits as 4000, but 10000 would become 40000 and is held at
  // 32767, and -40000 at -32768. Without clipping the values would wrap round and change sign.
  auto loud = MakeSample<int16_t>({1000, -1000, 10000, -10000, 0}, 1);
  PageSampleListFloatTool(*loud, sloAmplify, 4.0f);
  EXPECT_EQ(Values<int16_t>(*loud), (std::vector<int16_t>{4000, -4000, 32767, -32768, 0}));
}

TEST_F(PageSampleListToolsTest, AmplifyOfTheCurrentSampleLocksMarksModifiedAndFlashes) {
  Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
  Globals::Track->Samples[4] = MakeSample<int16_t>({100, -200}, 1, false, 4);
  Watch(Globals::Track.get());
  // The amount is a percentage here, while PageSampleListFloatTool above takes a factor: 250 means
  // times 2.5, so 100 becomes 250 and -200 becomes -500.
  PageSampleListAmplify(4, 250);
  EXPECT_EQ(Values<int16_t>(*Globals::Track->Samples[4]), (std::vector<int16_t>{250, -500}));
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::FlashText, "Amplified by 250%");
}

TEST_F(PageSampleListToolsTest, SignedUnsignedFlipsOnlyTheTopByteOfEveryValue) {
  // The values lie in memory low byte first, so 0x0102 is stored as 02 01 and the top byte of each
  // value has an odd index. Only that byte changes, 01 to 81; the low byte must survive.
  auto s = MakeSample<int16_t>({0x0102, 0x7F03, -2, 0}, 2);
  const std::vector<uint8_t> before(s->Data(), s->Data() + 8);
  PageSampleListSignedUnsigned(*s);
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(s->Data()[i], i % 2 == 1 ? before[i] ^ 0x80 : before[i]) << "byte " << i;

  // Float data is refused with a message and must keep its values, since flipping a bit of the top
  // byte would change a float's sign.
  auto f = MakeSample<float>({0.5f, -0.5f}, 1, true);
  PageSampleListSignedUnsigned(*f);
  EXPECT_EQ(Values<float>(*f), (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(Globals::FlashText, "A floating point sample has no unsigned form");
}

// Each frame's value is its own index, so the first and last values after a cut tell exactly which
// frames survived. The loop fields are set after MakeSample has called Berichtigen, so even an
// empty loop reaches the tool as given.
std::unique_ptr<TEngineSample> RampWithLoop(uint32_t frames, uint32_t loopStart, uint32_t loopEnd) {
  std::vector<int16_t> ramp(frames);
  for (uint32_t i = 0; i < frames; ++i) ramp[i] = static_cast<int16_t>(i);
  auto s = MakeSample<int16_t>(ramp, 1);
  s->Loop = true;
  s->LoopStart = loopStart;
  s->LoopEnd = loopEnd;
  return s;
}

TEST_F(PageSampleListToolsTest, PreLoopCutMovesTheLoopToTheFront) {
  // The cut removes the 100 frames before LoopStart, and every position moves down by 100: the
  // loop 100..300 becomes 0..200 and the jump point 500 becomes 400. Positions inside the removed
  // part, such as 50, stop at 0 instead of going negative. The jump point -1 is no position and
  // stays as it is.
  auto s = RampWithLoop(1000, 100, 300);
  s->SustainLoop = true;
  s->SustainLoopStart = 50;
  s->SustainLoopEnd = 400;
  s->JumpPoints = {50, -1, 500};
  PageSampleListLoopCut(*s, true);
  EXPECT_EQ(s->Length, 900u);
  EXPECT_EQ(s->LoopStart, 0u);
  EXPECT_EQ(s->LoopEnd, 200u);
  EXPECT_EQ(s->SustainLoopStart, 0u);
  EXPECT_EQ(s->SustainLoopEnd, 300u);
  EXPECT_EQ(s->JumpPoints, (std::vector<int32_t>{0, -1, 400}));
  const std::vector<int16_t> v = Values<int16_t>(*s);
  EXPECT_EQ(v.front(), 100);
  EXPECT_EQ(v.back(), 999);
}

TEST_F(PageSampleListToolsTest, PostLoopCutEndsTheSampleAtTheLoopEnd) {
  // LoopEnd is exclusive: with an end of 300 the last frame kept is 299. The jump point 700 now
  // lies behind the data and is pulled back to the new length of 300, while 20 is untouched.
  auto s = RampWithLoop(1000, 100, 300);
  s->JumpPoints = {700, 20};
  PageSampleListLoopCut(*s, false);
  EXPECT_EQ(s->Length, 300u);
  EXPECT_EQ(s->LoopEnd, 300u);
  EXPECT_EQ(s->JumpPoints, (std::vector<int32_t>{300, 20}));
  EXPECT_EQ(Values<int16_t>(*s).back(), 299);
}

TEST_F(PageSampleListToolsTest, LoopCutsThatHaveNothingToCutOnlyFlash) {
  struct TCase {
    bool Loop;
    uint32_t Start, End;
    bool Pre;
    const char* Flash;
  };
  // In order: a loop that ends exactly at the sample's length, a loop that starts at frame 0, a
  // loop that is switched off, and a loop of no frames (300 to 300), which counts as no loop.
  const TCase cases[] = {
      {true, 100, 1000, false, "There is nothing behind the loop"},
      {true, 0, 300, true, "There is nothing in front of the loop"},
      {false, 100, 300, true, "This sample has no loop to cut against"},
      {true, 300, 300, false, "This sample has no loop to cut against"},
  };
  for (const TCase& c : cases) {
    auto s = RampWithLoop(1000, c.Start, c.End);
    s->Loop = c.Loop;
    // Cleared so that the message of the case before cannot satisfy this one; two cases expect the
    // same text.
    Globals::FlashText.clear();
    PageSampleListLoopCut(*s, c.Pre);
    EXPECT_EQ(s->Length, 1000u) << c.Flash;
    EXPECT_EQ(Globals::FlashText, c.Flash);
  }
  // A loop end beyond the data is refused as well (no read past the data).
  auto s = RampWithLoop(100, 10, 50);
  s->LoopEnd = 5000;
  PageSampleListLoopCut(*s, true);
  EXPECT_EQ(s->Length, 100u);
}

TEST_F(PageSampleListToolsTest, EmptySamplesAreLeftAlone) {
  // A new sample with no frames. The tools must return without touching data, and the resizer
  // reports NoSample although the wanted length of 100 is valid.
  TEngineSample empty(1);
  PageSampleListFloatTool(empty, sloReverse, 1.0f);
  PageSampleListSignedUnsigned(empty);
  PageSampleListLoopCut(empty, true);
  EXPECT_EQ(PageSampleListResizeSampleData(empty, 100, false, 2), TSampleListResizeResult::NoSample);
  EXPECT_EQ(empty.Length, 0u);
}

// ---- renumbering

class PageSampleListSlotsTest : public PageSampleListToolsTest {
protected:
  void SetUp() override {
    PageSampleListToolsTest::SetUp();
    Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
    TEngineTrack& song = *Globals::Track;
    // Slot 4 stays empty, and the samples differ only in slot and Index, so the tests follow them
    // by pointer.
    for (int32_t n : {3, 5, 6, 7}) song.Samples[static_cast<size_t>(n)] = MakeSample<int8_t>({1, 2}, 1, false, n);
    const uint8_t bytes[4] = {3, 5, 6, 7};
    // Rows 0 to 3 of the first channel name slots 3, 5, 6 and 7. With InstrumentMode off these
    // instrument bytes are sample numbers, which the tools have to rewrite.
    for (int32_t r = 0; r < 4; ++r) song.Patterns[0]->SetzeNote(r, 0, kavotest::NoteCell(49, bytes[r]));
    song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    // Every note maps to slot 3 except the two set below, so entry 0 stands for the common case
    // and entry 60 for a second slot.
    song.Instruments[1]->NoteMapper.Samples.fill(3);
    song.Instruments[1]->NoteMapper.Samples[60] = 7;
    song.Instruments[1]->NoteMapper.Samples[61] = 300;  // a slot above the page's range
    song.InstrumentMode = false;
    // Cleared so that a later Modified can only come from the tool under test.
    song.Modified = false;
    Watch(&song);
  }
  // The sample numbers of the four cells in row order, to be compared as one list with the
  // starting 3, 5, 6, 7.
  std::vector<int32_t> CellBytes() const {
    std::vector<int32_t> v;
    for (int32_t r = 0; r < 4; ++r) v.push_back(Globals::Track->Patterns[0]->HoleNote(r, 0).Instrument);
    return v;
  }
  const TEngineNoteMapper& Map() const { return Globals::Track->Instruments[1]->NoteMapper; }
};

TEST_F(PageSampleListSlotsTest, ReplaceRewritesReferencesAndLeavesTheSampleInItsSlot) {
  TEngineSample* three = Globals::Track->Samples[3].get();
  // Only the references change: the cell and the note map entries naming 3 now name 7, but sample
  // 3 itself is neither moved nor deleted.
  PageSampleListReplaceSample(3, 7);
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{7, 5, 6, 7}));
  EXPECT_EQ(Map().Samples[0], 7);
  EXPECT_EQ(Globals::Track->Samples[3].get(), three);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::FlashText, "Sample 3 replaced with sample 7");

  PageSampleListReplaceSample(5, 5);
  EXPECT_EQ(Globals::FlashText, "A sample cannot be replaced with itself");
}

TEST_F(PageSampleListSlotsTest, SwapExchangesSlotsAndReferencesExchangeOnlySlots) {
  TEngineSample* three = Globals::Track->Samples[3].get();
  TEngineSample* seven = Globals::Track->Samples[7].get();
  // With true, the cells and note maps are renumbered along with the slots, so each note still
  // plays the sample it played before: the cell with 3 now says 7, where that sample went.
  PageSampleListSwapSamples(3, 7, true);
  EXPECT_EQ(Globals::Track->Samples[7].get(), three);
  EXPECT_EQ(three->Index, 7);
  EXPECT_EQ(seven->Index, 3);
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{7, 5, 6, 3}));
  EXPECT_EQ(Map().Samples[0], 7);
  EXPECT_EQ(Map().Samples[60], 3);
  EXPECT_EQ(Globals::FlashText, "Sample 3 swapped with sample 7");

  // With false, only the slots change places. The samples are back home, but the cells keep the
  // swapped numbers 7, 5, 6, 3 and so now play the other sample.
  PageSampleListSwapSamples(3, 7, false);
  EXPECT_EQ(Globals::Track->Samples[3].get(), three);
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{7, 5, 6, 3}));
  EXPECT_EQ(Globals::FlashText, "Sample 3 exchanged with sample 7");
}

TEST_F(PageSampleListSlotsTest, RemovingASlotNeedsItEmptyAndRenumbersFromThere) {
  // Slot 5 still holds data, so the call is refused and no reference may have been rewritten on
  // the way.
  EXPECT_FALSE(PageSampleListRemoveSlot(5));
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{3, 5, 6, 7}));

  {
    // The braces end the lock before the tool below is called.
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[5]->Clear();
  }
  TEngineSample* six = Globals::Track->Samples[6].get();
  // Slots above 5 move down by one and their references follow: 6 becomes 5 and 7 becomes 6.
  // Numbers below the removed slot, such as 3, stay.
  EXPECT_TRUE(PageSampleListRemoveSlot(5));
  EXPECT_EQ(Globals::Track->Samples[5].get(), six);
  EXPECT_EQ(six->Index, 5);
  // A cell that named the removed (empty) slot 5 names nothing now, not sample 4.
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{3, 0, 5, 6}));
  EXPECT_EQ(Map().Samples[60], 6);
  EXPECT_EQ(Map().Samples[0], 3);
  EXPECT_EQ(Map().Samples[61], 300);
}

TEST_F(PageSampleListSlotsTest, InsertingMovesSlotsUpUnlessSlot255HoldsData) {
  TEngineSample* three = Globals::Track->Samples[3].get();
  // Slots from 3 upwards move up by one and leave slot 3 empty. The references follow, so 3, 5, 6,
  // 7 become 4, 6, 7, 8.
  EXPECT_TRUE(PageSampleListInsertSlot(3));
  EXPECT_EQ(Globals::Track->Samples[3], nullptr);
  EXPECT_EQ(Globals::Track->Samples[4].get(), three);
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{4, 6, 7, 8}));

  {
    Globals::TAudioLockGuard lock;
    // A sample in the last slot has nowhere to move, so the insertion is refused as a whole
    // instead of dropping it.
    Globals::Track->Samples[255] = MakeSample<int8_t>({1}, 1, false, 255);
  }
  EXPECT_FALSE(PageSampleListInsertSlot(1));
  EXPECT_EQ(CellBytes(), (std::vector<int32_t>{4, 6, 7, 8}));
}

// ---- resizing

TEST(PageSampleListResizeTable, TapsFollowTheQualityNumbers) {
  // Pairs of quality and taps. Zero means the method uses no sinc table. Quality 4 stands apart
  // with 32; the listed qualities from 5 to 12 follow 2 to the power of quality - 2, so 9 gives
  // 128, and 13 and 32 stay at 1024. The listed numbers above 32 fall back to 8.
  const int32_t expected[][2] = {{0, 0},  {1, 0},   {3, 0},   {4, 32},    {5, 8},      {6, 16},     {9, 128},
                                 {12, 1024}, {13, 1024}, {-1, 0}, {32, 1024}, {33, 8}, {37, 8}};
  for (const auto& e : expected) EXPECT_EQ(PageSampleListTaps(e[0]), e[1]) << "quality " << e[0];
}

TEST(PageSampleListResizeTable, EveryPhaseSumsToOne) {
  // Weights that sum to one keep a constant signal at its level; a phase that summed to less would
  // make the output pulse in volume as the position moves through the phases. The table lies phase
  // by phase, n weights each.
  for (int32_t n : {8, 32, 128}) {
    for (double c : {1.0, 0.5, 0.3}) {
      const std::vector<float> t = PageSampleListBuildSincTable(n, c);
      ASSERT_EQ(t.size(), static_cast<size_t>(SampleListPhases) * n);
      for (int32_t p = 0; p < SampleListPhases; ++p) {
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j) sum += t[static_cast<size_t>(p) * n + j];
        ASSERT_NEAR(sum, 1.0, 1e-5) << n << " taps, cut-off " << c << ", phase " << p;
      }
    }
  }
  // Phase 0 of an 8-tap table peaks at tap 3 (distance 0), where it is the only non-zero tap.
  const std::vector<float> t8 = PageSampleListBuildSincTable(8, 1.0);
  EXPECT_NEAR(t8[3], 1.0f, 1e-6f);
  // At whole-frame distances a sinc with cut-off 1.0 is zero, so a position exactly on a frame
  // returns that frame unchanged.
  for (int32_t j : {0, 1, 2, 4, 5, 6, 7}) EXPECT_NEAR(t8[j], 0.0f, 1e-6f) << j;
}

TEST(PageSampleListResizeTable, ReadsBeyondEitherEndRepeatTheEdgeFrame) {
  const std::vector<float> data = {0.25f, -0.5f, 0.75f, 0.1f};  // two stereo frames
  const std::vector<float> table = PageSampleListBuildSincTable(8, 1.0);
  for (int32_t q : {1, 2, 3, 5}) {
    // Position -10 lies before the data and gives the first frame's left value; position 50 lies
    // behind it and gives the last frame's right value. For quality 5 all eight taps read the same
    // edge value, and their weights sum to one.
    EXPECT_FLOAT_EQ(PageSampleListFetch(data.data(), 2, 2, 0, q, 8, table.data(), -10.0), 0.25f) << q;
    EXPECT_FLOAT_EQ(PageSampleListFetch(data.data(), 2, 2, 1, q, 8, table.data(), 50.0), 0.1f) << q;
  }
  // Linear halfway between the left values 0.25 and 0.75 is 0.5. The nearest method at 0.5 takes
  // the later frame, so the right value is 0.1 and not -0.5. Neither needs a table, hence the null
  // pointer with 0 taps.
  EXPECT_FLOAT_EQ(PageSampleListFetch(data.data(), 2, 2, 0, 2, 0, nullptr, 0.5), 0.5f);
  EXPECT_FLOAT_EQ(PageSampleListFetch(data.data(), 2, 2, 1, 1, 0, nullptr, 0.5), 0.1f);
}

TEST_F(PageSampleListToolsTest, DoublingScalesPointsAndKeepPitchScalesTheFrequency) {
  std::vector<uint8_t> bytes(1000, 0x80);
  auto s = MakeSample<uint8_t>(bytes, 1);
  s->Loop = true;
  s->LoopStart = 100;
  s->LoopEnd = 200;
  // The positions scale by 2000 / 1000, so 999 becomes 1998, while -1 is no position and must not
  // turn into -2.
  s->JumpPoints = {999, -1};
  EXPECT_EQ(PageSampleListResizeSampleData(*s, 2000, true, 9), TSampleListResizeResult::Done);
  EXPECT_EQ(s->Length, 2000u);
  EXPECT_EQ(s->Bits, 8);
  EXPECT_FALSE(s->FloatingPoint);
  EXPECT_EQ(s->LoopStart, 200u);
  EXPECT_EQ(s->LoopEnd, 400u);
  EXPECT_EQ(s->JumpPoints, (std::vector<int32_t>{1998, -1}));
  // Twice the frames need twice the rate to sound at the same pitch: 8363 becomes 16726, one
  // octave or 12 semitones up.
  EXPECT_EQ(s->BaseFrequency, 16726u);
  EXPECT_EQ(s->Transpose, 12);

  EXPECT_EQ(PageSampleListResizeSampleData(*s, 2000, false, 1), TSampleListResizeResult::SameLength);
  // A length below one is raised to one frame, and the loop must then fit into that single frame.
  EXPECT_EQ(PageSampleListResizeSampleData(*s, -5, false, 1), TSampleListResizeResult::Done);
  EXPECT_EQ(s->Length, 1u);
  EXPECT_LE(s->LoopEnd, 1u);
  // A length too large to work with is reported, and the sample keeps the one frame it had.
  EXPECT_EQ(PageSampleListResizeSampleData(*s, std::numeric_limits<int32_t>::max(), false, 1),
            TSampleListResizeResult::CannotWork);
  EXPECT_EQ(s->Length, 1u);
}

TEST_F(PageSampleListToolsTest, ResizingTheCurrentSampleFlashesTheOutcome) {
  Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
  // MakeSample has no 24-bit type, so the 30 bytes go in as 8-bit data and are then declared
  // 24-bit: 30 / 3 gives 10 frames. Berichtigen is called again because the format has changed.
  std::vector<uint8_t> raw(30);  // 24-bit mono, ten frames
  Globals::Track->Samples[2] = MakeSample<uint8_t>(raw, 1, false, 2);
  TEngineSample& s = *Globals::Track->Samples[2];
  s.Bits = 24;
  s.Length = 10;
  s.Berichtigen(true);
  Watch(Globals::Track.get());
  PageSampleListResizeSample(2, 10, false, 0);
  EXPECT_EQ(Globals::FlashText, "The sample already has this length");
  PageSampleListResizeSample(2, 25, false, 0);
  EXPECT_EQ(Globals::FlashText, "Sample resized to 25 frames");
  EXPECT_EQ(s.Bits, 24);
  EXPECT_EQ(s.Length, 25u);
  EXPECT_TRUE(Globals::Track->Modified);
}

// A 1 kHz sine of one second at 44100 frames resampled to 48000 frames: numpy's FFT of the result
// (Hann window, 1 Hz bins) must peak at 1000 Hz, and the error against the exact sine sets the
// signal-to-noise ratio each interpolation must reach.
TEST_F(PageSampleListToolsTest, ResampledSineKeepsItsFrequencyWithNumpy) {
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir dir;
  std::vector<float> sine(44100);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
  // The input is one second long, so each FFT bin is 1 Hz wide and the peak's index is its
  // frequency. The error leaves out 200 frames at both ends, where the interpolation reads
  // repeated edge frames instead of the sine. The floor of 1e-30 avoids a division by zero for a
  // perfect match, and exit code 3 reports that numpy is missing.
  const std::string script = R"(import sys
try:
    import numpy as np
except ImportError:
    sys.exit(3)
x = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)
n = len(x)
peak = int(np.argmax(np.abs(np.fft.rfft(x * np.hanning(n)))))
t = np.arange(n)
ref = 0.5 * np.sin(2 * np.pi * 1000.0 * t / 48000.0)
inner = slice(200, n - 200)
err = x[inner] - ref[inner]
snr = 10 * np.log10(np.sum(ref[inner] ** 2) / max(np.sum(err ** 2), 1e-30))
print(peak, snr)
)";
  // numpy comes from the system package (python3-numpy), which serves the system interpreter.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  kavotest::WriteFileBytes(dir / "fft.py", std::vector<uint8_t>(script.begin(), script.end()));
  // Lower bounds with room below what each method reaches on a 1 kHz tone at 44.1 kHz (w = 0.142
  // radians a frame): nearest is off by up to half a frame (error about w/4, some 25 dB); linear
  // by the chord error (about w^2/8, some 50 dB); the engine's four-point cubic takes y2 - y0 as
  // the slope at each frame, twice the true slope, so its error is of order w/10 (some 40 dB);
  // the Blackman-windowed sincs of 32 and 64 taps pass 1 kHz nearly untouched (above 70 dB).
  const struct {
    // 1 is nearest, 2 linear, 3 the cubic, and 4 and 8 are the sincs with 32 and 64 taps.
    int32_t Quality;
    double MinSnr;
  } cases[] = {{1, 20.0}, {2, 48.0}, {3, 35.0}, {4, 70.0}, {8, 70.0}};
  for (const auto& c : cases) {
    // The resizer works in place, so each quality starts from a fresh copy of the sine.
    auto s = MakeSample<float>(sine, 1, true);
    ASSERT_EQ(PageSampleListResizeSampleData(*s, 48000, false, c.Quality), TSampleListResizeResult::Done);
    const std::vector<float> out = Values<float>(*s);
    ASSERT_EQ(out.size(), 48000u);
    // The floats are written as they lie in memory, which matches the little-endian type the
    // script reads.
    const std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(out.data()),
                                   reinterpret_cast<const uint8_t*>(out.data() + out.size()));
    kavotest::WriteFileBytes(dir / "out.f32", raw);
    std::string result;
    const int rc = kavotest::RunCommand(python + " '" + (dir / "fft.py").string() + "' '" + (dir / "out.f32").string() + "'",
                                        &result);
    KAVO_REQUIRE(rc == 0, "numpy is missing (python3-numpy, scripts/setup)");
    std::istringstream in(result);
    // If the output cannot be parsed, the peak stays 0 and the check against 1000 fails.
    int32_t peak = 0;
    double snr = 0.0;
    in >> peak >> snr;
    EXPECT_NEAR(peak, 1000, 1) << "quality " << c.Quality;
    EXPECT_GE(snr, c.MinSnr) << "quality " << c.Quality;
    RecordProperty("snr_q" + std::to_string(c.Quality), std::to_string(snr));
    std::printf("quality %d: peak %d Hz, SNR %.1f dB\n", c.Quality, peak, snr);
  }
}

}  // namespace

}  // namespace PageSampleListToolsTestUnit
