// The sample editor page and its operations on small samples: cut, paste, delete and undo over
// several steps, the refusals (no selection, nothing left over, an empty clipboard, selections
// beyond the end), format conversion on paste, trim with loops, reverse, amplify, preview, an
// internal effect run in blocks of 1024 frames, the page's keys and popup, and the page drawn by
// the CPU renderer into a PNG with its layout checked.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "../TestSupport/FakeQXPUnit.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/Toolkit/MenuState.h"
#include "Pages/PagePluginEditor.h"
#include "Pages/PageSampleEditor.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageSampleEditorTestUnit {

namespace {

using namespace PageSampleEditor;
using kavotest::MakeSample16;
using kavotest::SampleValues16;

// Each value encodes its frame number, so an expected list shows which frames moved: Ramp(10) is
// 0, 100, up to 900, and a cut of frames 2 to 4 must take exactly 200, 300 and 400. The product is
// narrowed to 16 bits, so Count and Step must keep (Count - 1) * Step within 32767.
std::vector<int16_t> Ramp(int16_t Count, int16_t Step = 100) {
  std::vector<int16_t> v(static_cast<size_t>(Count));
  for (int16_t i = 0; i < Count; ++i) v[size_t(i)] = int16_t(i * Step);
  return v;
}

// One byte is one frame here, because the sample is 8-bit mono, so Values.size() serves both as
// the length in frames and as the number of bytes to reserve. The storage has to be grown before
// memcpy writes to Data(), and Berichtigen runs last, when format, length and data agree.
std::unique_ptr<TEngineSample> Sample8(int32_t Index, const std::vector<int8_t>& Values) {
  auto s = std::make_unique<TEngineSample>(Index);
  s->Bits = 8;
  s->Channels = 1;
  s->Length = uint32_t(Values.size());
  s->Vergroessern(uint32_t(Values.size()));
  std::memcpy(s->Data(), Values.data(), Values.size());
  s->Berichtigen(true);
  return s;
}

// Copies Length bytes, which equals the whole sample only for 8-bit mono; with more channels or
// bits it would return just the first part of the data.
std::vector<int8_t> Values8(const TEngineSample& S) {
  std::vector<int8_t> v(S.Length);
  std::memcpy(v.data(), S.Data(), v.size());
  return v;
}

// Hands the event straight to the page's key handler. The result tells whether the page took the
// key, which many tests check along with the effect. Typed characters such as '=' or '/' also need
// their Unicode value.
bool Key(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  k.Unicode = Unicode;
  return PageSampleEditorHandleKeyPress(&k);
}
bool AltKey(uint32_t Sym) { return Key(Sym, CPAL::kmLeftAlt); }

// Each test starts on sample 1, a mono ramp of ten frames, with a two-frame stereo sample in slot
// 2 and a song of two channels. The small sizes let the tests spell out complete sample contents.
class PageSampleEditorTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    // The global song is moved aside before the test song takes its place, so TearDown can put it
    // back. The page is set up and entered only after the samples exist, since entering shows
    // sample 1.
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
    Globals::Track->Samples[1] = MakeSample16(1, Ramp(10), 1, "Ramp");
    Globals::Track->Samples[2] = MakeSample16(2, {10, -10, 20, -20}, 2, "Stereo");
    // The page the editor is entered from; the key test expects to be back on it after Escape.
    Globals::CurrentPage = pnSampleList;
    InitPageSampleEditor();
    EnterPageSampleEditor(1);
    Watch(Globals::Track.get());
  }
  void TearDown() override {
    // The harness holds a raw pointer to the test song, so it is taken back first. The page is
    // shut down next, while the song still exists: the assignment to Globals::Track destroys it.
    Watch(nullptr);
    DonePageSampleEditor();
    Globals::Track = std::move(SavedTrack);
    EditorHarness::TearDown();
  }
  TCustomSampleWaveEditor& Wave() { return *PageSampleEditorWaveEditor; }
  // The reference lasts only as long as the object in the slot. Tests that put a new sample there
  // call S() again instead of keeping an old reference.
  TEngineSample& S(int32_t N) { return *Globals::Track->Samples[size_t(N)]; }
  // The first call places the cursor and drops an earlier selection, the second extends from
  // there. Last is exclusive: Select(2, 5) covers frames 2, 3 and 4, and the cursor ends at 5.
  void Select(int64_t First, int64_t Last) {
    Wave().SetCursor(First, false);
    Wave().SetCursor(Last, true);
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

// Cut, two pastes and a delete make four steps, exactly as many as the history holds, so undo can
// walk back to the untouched ramp. A fifth undo must leave the sample alone and only say so.
TEST_F(PageSampleEditorTest, CutPasteDeleteAndUndoStepBySteps) {
  EXPECT_EQ(Globals::CurrentPage, pnSampleEditor);
  EXPECT_EQ(Wave().SampleNumber, 1);
  const std::vector<int16_t> original = Ramp(10);

  Select(2, 5);
  EXPECT_TRUE(AltKey('z'));  // cut
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{0, 100, 500, 600, 700, 800, 900}));
  EXPECT_EQ(Globals::FlashText, "Copied 3 frames");
  // The cursor lands where the removed frames began, so a paste right after the cut would put them
  // back in place.
  EXPECT_EQ(Wave().CursorFrame, 2);
  EXPECT_FALSE(Wave().HasSelection());
  EXPECT_EQ(Wave().ViewLength, 7) << "the whole sample is shown again";
  ASSERT_NE(PageSampleEditorClipboard(), nullptr);
  EXPECT_EQ(SampleValues16(*PageSampleEditorClipboard()), (std::vector<int16_t>{200, 300, 400}));
  EXPECT_FALSE(PageSampleEditorClipboard()->FloatData.Exists()) << "a copy that never plays";
  EXPECT_TRUE(Globals::Track->Modified);

  // Paste with the cursor at the end appends; the pasted frames stay selected.
  EXPECT_TRUE(Key(CPAL::ksEnd));
  EXPECT_TRUE(AltKey('p'));
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{0, 100, 500, 600, 700, 800, 900, 200, 300, 400}));
  EXPECT_EQ(Globals::FlashText, "Pasted 3 frames");
  EXPECT_EQ(Wave().SelectionFirst(), 7);
  EXPECT_EQ(Wave().SelectionLast(), 10);
  EXPECT_EQ(Wave().CursorFrame, 10);

  // Paste in the middle pushes the rest behind it.
  Wave().SetCursor(1, false);
  PageSampleEditorPaste();
  EXPECT_EQ(SampleValues16(S(1)),
            (std::vector<int16_t>{0, 200, 300, 400, 100, 500, 600, 700, 800, 900, 200, 300, 400}));

  // Covers 0, 200, 300 and 400, so the cut across the seam of the last paste leaves nine of the
  // thirteen frames.
  Select(0, 4);
  EXPECT_TRUE(Key(CPAL::ksDelete));
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{100, 500, 600, 700, 800, 900, 200, 300, 400}));
  EXPECT_EQ(PageSampleEditorUndoCount(), 4);

  EXPECT_TRUE(AltKey(CPAL::ksBackspace));
  EXPECT_EQ(Globals::FlashText, "Undo");
  EXPECT_EQ(SampleValues16(S(1)),
            (std::vector<int16_t>{0, 200, 300, 400, 100, 500, 600, 700, 800, 900, 200, 300, 400}));
  // From here undo is called directly instead of by key. Each call must reproduce the contents
  // checked after the matching step above, in reverse order.
  PageSampleEditorUndo();
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{0, 100, 500, 600, 700, 800, 900, 200, 300, 400}));
  PageSampleEditorUndo();
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{0, 100, 500, 600, 700, 800, 900}));
  PageSampleEditorUndo();
  EXPECT_EQ(SampleValues16(S(1)), original);
  EXPECT_EQ(S(1).Length, 10u);
  PageSampleEditorUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");
  EXPECT_EQ(SampleValues16(S(1)), original);
}

TEST_F(PageSampleEditorTest, AFifthStepDropsTheOldestAndUndoFindsItsOwnSample) {
  Select(0, 2);
  // The first value alternates between 0 and 100. The states saved before the five reverses begin
  // with 0, 100, 0, 100 and 0; dropping the oldest leaves the second one at the bottom, so four
  // undos end at 100. Had the original been kept, the value would be 0.
  for (int i = 0; i < 5; ++i) PageSampleEditorReverse();  // the first two frames swap each time
  EXPECT_EQ(PageSampleEditorUndoCount(), PageSampleEditorUndoSteps);
  for (int i = 0; i < 4; ++i) PageSampleEditorUndo();
  EXPECT_EQ(SampleValues16(S(1))[0], 100) << "the state after the first reverse: its own step was dropped";
  PageSampleEditorUndo();
  EXPECT_EQ(Globals::FlashText, "Nothing to undo");

  // A step of sample 2, then sample 1 shown: undo restores sample 2 and shows it.
  EnterPageSampleEditor(2);
  PageSampleEditorReverse();
  // Whole frames change places, not single values: the pairs (10, -10) and (20, -20) swap, while
  // left and right stay in order within each pair.
  EXPECT_EQ(SampleValues16(S(2)), (std::vector<int16_t>{20, -20, 10, -10}));
  EnterPageSampleEditor(1);
  PageSampleEditorUndo();
  EXPECT_EQ(SampleValues16(S(2)), (std::vector<int16_t>{10, -10, 20, -20}));
  EXPECT_EQ(Wave().SampleNumber, 2);

  // Another song: the copies name samples of the old one and are dropped.
  PageSampleEditorReverse();
  RefillPageSampleEditor(true);
  EXPECT_EQ(PageSampleEditorUndoCount(), 0);
}

TEST_F(PageSampleEditorTest, RefusedOperationsSayWhyAndKeepTheHistory) {
  for (const int32_t operation : {pseCut, pseCopy, pseDelete, pseTrim}) {
    // Cleared in each round, otherwise the message of the previous operation would satisfy the
    // check.
    Globals::FlashText.clear();
    PageSampleEditorDoOperation(operation);
    EXPECT_EQ(Globals::FlashText, "No selection") << operation;
  }
  PageSampleEditorPaste();
  EXPECT_EQ(Globals::FlashText, "Nothing in the clipboard");
  PageSampleEditorCrossfade(100, false);
  EXPECT_EQ(Globals::FlashText, "The sample has no loop to fade");
  Wave().SelectAll();
  // Both forms of removal are tried on the full selection. The argument true also copies to the
  // clipboard, so the clipboard check below shows that the refusal comes before the copying.
  PageSampleEditorDeleteSelection(false);
  EXPECT_EQ(Globals::FlashText, "Nothing would be left over");
  PageSampleEditorDeleteSelection(true);
  EXPECT_EQ(Globals::FlashText, "Nothing would be left over");
  EXPECT_EQ(SampleValues16(S(1)), Ramp(10));
  EXPECT_EQ(PageSampleEditorUndoCount(), 0);
  EXPECT_EQ(PageSampleEditorClipboard(), nullptr) << "a refused cut copies nothing";

  // A selection that reaches past the end acts on the frames that exist.
  Wave().Selecting = true;
  Wave().SelectionAnchor = 8;
  Wave().SelectionEnd = 5000;
  PageSampleEditorCopySelection();
  EXPECT_EQ(SampleValues16(*PageSampleEditorClipboard()), (std::vector<int16_t>{800, 900}));
  // Removes frames 7, 8 and 9. This is the one operation in the test that changes the sample, and
  // it accounts for the single undo step counted at the end.
  Wave().SelectionAnchor = 7;
  PageSampleEditorDeleteSelection(false);
  EXPECT_EQ(SampleValues16(S(1)), Ramp(7));

  // An empty sample: nothing happens and nothing is said.
  {
    // The song's samples are changed from outside the page under the audio lock. The braces end
    // the lock before the page's own operations are called.
    Globals::TAudioLockGuard lock;
    S(1).Clear();
  }
  // With the text emptied first, finding it still empty proves that none of the operations below
  // reported anything. The count of 1 likewise shows that none of them saved a step.
  Globals::FlashText.clear();
  for (const int32_t operation : {psePaste, pseReverse, pseNormalize, pseLoops, psePlay}) PageSampleEditorDoOperation(operation);
  PageSampleEditorAmplify(150);
  PageSampleEditorConvertFormat(8, 1, false);
  EXPECT_EQ(Globals::FlashText, "");
  EXPECT_EQ(PageSampleEditorUndoCount(), 1);
}

TEST_F(PageSampleEditorTest, PasteConvertsTheClipboardToTheSamplesFormat) {
  {
    Globals::TAudioLockGuard lock;
    // Full-scale-related values make the conversion easy to follow: 64 x 256 = 16384 in 16 bits,
    // and the single channel is written to both left and right. The third value, 127, lies outside
    // the selection and must not appear.
    Globals::Track->Samples[3] = Sample8(3, {64, -64, 127});
  }
  EnterPageSampleEditor(3);
  Select(0, 2);
  PageSampleEditorCopySelection();
  EnterPageSampleEditor(2);  // 16-bit stereo, 2 frames
  // Between the two stereo frames, so the result shows the old frames on both sides of the pasted
  // ones: 1 + 2 + 1 = 4 frames.
  Wave().SetCursor(1, false);
  PageSampleEditorPaste();
  EXPECT_EQ(S(2).Length, 4u);
  EXPECT_EQ(SampleValues16(S(2)), (std::vector<int16_t>{10, -10, 16384, 16384, -16384, -16384, 20, -20}));
  EXPECT_EQ(Globals::FlashText, "Pasted 2 frames");
  EXPECT_EQ(PageSampleEditorClipboard()->Bits, 8) << "the clipboard keeps its own format";
}

TEST_F(PageSampleEditorTest, TrimKeepsTheLoopOverTheSameFrames) {
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[1] = MakeSample16(1, std::vector<int16_t>(4000, 1000), 1, "Flat");
    S(1).Loop = true;
    S(1).LoopStart = 500;
    // Loop and jump points are chosen around the later selection 1000 to 2000: the loop reaches
    // beyond it on both sides, one jump point lies inside and one in front. Berichtigen runs after
    // all of them are set.
    S(1).LoopEnd = 3000;
    S(1).JumpPoints = {1500, 200};
    S(1).Berichtigen(true);
  }
  EnterPageSampleEditor(1);
  Select(1000, 2000);
  EXPECT_TRUE(AltKey('t'));
  EXPECT_EQ(S(1).Length, 1000u);
  // The loop began before the kept frames and ended behind them: it now spans all of them.
  EXPECT_TRUE(S(1).Loop);
  EXPECT_EQ(S(1).LoopStart, 0u);
  EXPECT_EQ(S(1).LoopEnd, 1000u);
  // Jump points move with the data: 1500 - 1000 = 500. The one at 200 pointed into the removed
  // part and becomes -1.
  EXPECT_EQ(S(1).JumpPoints, (std::vector<int32_t>{500, -1}));
  EXPECT_EQ(Globals::FlashText, "Cropped to 1000 frames");
  EXPECT_EQ(Wave().CursorFrame, 0);
  EXPECT_EQ(Wave().ViewLength, 1000);
}

TEST_F(PageSampleEditorTest, ReverseAndAmplify) {
  Select(3, 4);
  PageSampleEditorReverse();
  EXPECT_EQ(PageSampleEditorUndoCount(), 0) << "a single frame is not reversed";
  // Without a selection the operation works on the whole sample, so the same call that was refused
  // for one frame now turns all ten around.
  Wave().ClearSelection();
  EXPECT_TRUE(AltKey('g'));
  EXPECT_EQ(SampleValues16(S(1)), (std::vector<int16_t>{900, 800, 700, 600, 500, 400, 300, 200, 100, 0}));
  EXPECT_EQ(Globals::FlashText, "Reversed");

  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[3] = Sample8(3, {-128, 127, 64, -64, 10});
  }
  EnterPageSampleEditor(3);
  PageSampleEditorAmplify(100);
  EXPECT_EQ(Values8(S(3)), (std::vector<int8_t>{-128, 127, 64, -64, 10})) << "100 % leaves every value as it was";
  // Only the last three values are doubled: 64 becomes 128 and is clipped to 127, -64 reaches -128
  // exactly and 10 becomes 20. The first two stay as they were.
  Select(2, 5);
  PageSampleEditorAmplify(200);
  EXPECT_EQ(Values8(S(3)), (std::vector<int8_t>{-128, 127, 127, -128, 20})) << "clipped at full scale";
  EXPECT_EQ(Globals::FlashText, "Amplified by 200%");
  Wave().ClearSelection();
  PageSampleEditorAmplify(0);
  EXPECT_EQ(Values8(S(3)), (std::vector<int8_t>{0, 0, 0, 0, 0}));
  // Halving rounds to the nearest value, ties to even: 10 x 0.25 = 2.5 gives 2, 30 x 0.25 = 7.5 gives 8.
  {
    Globals::TAudioLockGuard lock;
    Globals::Track->Samples[3] = Sample8(3, {10, 30});
  }
  PageSampleEditorAmplify(25);
  EXPECT_EQ(Values8(S(3)), (std::vector<int8_t>{2, 8}));
}

TEST_F(PageSampleEditorTest, ConvertAndNormalizeWorkOnTheWholeSample) {
  EnterPageSampleEditor(2);
  PageSampleEditorConvertFormat(8, 1, false);
  EXPECT_EQ(S(2).Bits, 8);
  EXPECT_EQ(S(2).Channels, 1);
  EXPECT_EQ(S(2).Length, 2u);
  EXPECT_EQ(Globals::FlashText, "Converted");
  // Asking for the format the sample already has is refused and saves no step, so the count stays
  // at the one from the real conversion.
  PageSampleEditorConvertFormat(8, 1, false);
  EXPECT_EQ(Globals::FlashText, "The sample is not converted");
  EXPECT_EQ(PageSampleEditorUndoCount(), 1);
  PageSampleEditorUndo();
  // Undo brings back format and values together. The small 16-bit values could not be recovered
  // from the 8-bit mono data, so they must come from the saved copy.
  EXPECT_EQ(SampleValues16(S(2)), (std::vector<int16_t>{10, -10, 20, -20}));

  EnterPageSampleEditor(1);
  // The ramp runs from 0 to 900 and has no negative part. It must be shifted to lie evenly around
  // zero before scaling, or the lowest value could not reach -32768.
  EXPECT_TRUE(AltKey('n'));
  EXPECT_EQ(Globals::FlashText, "Normalized");
  const std::vector<int16_t> v = SampleValues16(S(1));
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 32767);
  EXPECT_EQ(v.front(), -32768) << "centred, then at full scale";
}

TEST_F(PageSampleEditorTest, PlayStartsAtTheSelectionRoundedDownTo256Frames) {
  {
    Globals::TAudioLockGuard lock;
    // Longer than 65536 frames, so that a start position exists whose offset, counted in units of
    // 256 frames, no longer fits into one byte.
    Globals::Track->Samples[1] = MakeSample16(1, std::vector<int16_t>(80000), 1, "Long");
  }
  EnterPageSampleEditor(1);
  Globals::Track->Playing = false;
  // An unusual value that is looked for again in TickCounter below, after playing has been started
  // with the song stopped.
  Globals::Track->Speed = 5;
  Globals::PlayChannel = 1;
  Select(1000, 2000);
  EXPECT_TRUE(Key(CPAL::ksSpace));
  const TEngineChannel& voice = *Globals::Track->TrackChannels[1];
  // The cell is a packed record: its fields are read through a copy.
  const auto cell = [&voice] { return TEnginePlayNote(voice.LiveCell); };
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_TRUE(voice.NoInstrumentMode);
  EXPECT_EQ(cell().Note, 61);
  EXPECT_EQ(uint16_t(cell().Instrument), 1);
  EXPECT_EQ(uint16_t(cell().Effect), eeSampleOffset);
  EXPECT_EQ(uint16_t(cell().EffectParameter), 3) << "3 x 256 = 768";
  EXPECT_EQ(voice.SampleOffsetHigh, 0);
  EXPECT_EQ(cell().Panning, 255);
  EXPECT_EQ(Globals::Track->TickCounter, 5);

  Wave().SetCursor(70000, false);
  PageSampleEditorPlay();
  // 70000 / 256 = 273 rounded down, split into 273 % 256 = 17 for the parameter and 273 / 256 = 1
  // for SampleOffsetHigh. Playback therefore starts at frame 273 x 256 = 69888.
  EXPECT_EQ(uint16_t(cell().EffectParameter), (70000 / 256) % 256);
  EXPECT_EQ(voice.SampleOffsetHigh, 1);
  Wave().SetCursor(200, false);
  PageSampleEditorPlay();
  EXPECT_EQ(uint16_t(cell().Effect), 0) << "below 256 frames the sample plays from its start";

  Globals::PlayChannel = 7;  // the song has two channels
  // The flag is still set from the plays above. Clearing it makes the check meaningful: if it
  // stays false, a channel number beyond the song put no note into channel 1.
  Globals::Track->TrackChannels[1]->LiveCellPending = false;
  PageSampleEditorPlay();
  EXPECT_FALSE(voice.LiveCellPending);
  // The play channel is a global that outlives the test, so it is put back for the tests that
  // follow.
  Globals::PlayChannel = 0;
}

TEST_F(PageSampleEditorTest, AnEffectRunsOverTheSelectionInBlocksOf1024Frames) {
  {
    Globals::TAudioLockGuard lock;
    std::vector<int8_t> values(3000, 20);
    // One value at negative full scale inside the selection. Tripled by the fake effect it is far
    // beyond -1.0, and it shows how the limit is written back to 8 bits.
    values[1000] = -128;
    Globals::Track->Samples[3] = Sample8(3, values);
  }
  EnterPageSampleEditor(3);
  // 2500 frames, which make two full blocks of 1024 and a rest of 452. The frames at 99 and 2600
  // are the neighbours just outside and must keep their value.
  Select(100, 2600);
  // The probe is shared by all instances of the fake unit, so records of earlier runs are wiped
  // before the blocks are counted.
  FakeQXPUnit::Probe = {};
  TEnginePlugin plugin;
  ASSERT_TRUE(plugin.InitInternal(FakeQXPUnit::Create));
  PageSampleEditorRunEffect(&plugin, "Fake");
  EXPECT_EQ(FakeQXPUnit::Probe.BlockSizes, (std::vector<int32_t>{1024, 1024, 452}));
  EXPECT_EQ(Globals::FlashText, "Fake applied");
  const std::vector<int8_t> v = Values8(S(3));
  EXPECT_EQ(v[99], 20) << "before the selection";
  // 20 / 128 x 3 = 0.46875, written as round(0.46875 x 127) = 60.
  EXPECT_EQ(v[100], 60);
  EXPECT_EQ(v[1000], -127) << "-1.0 becomes -127, not -128";
  EXPECT_EQ(v[2599], 60);
  EXPECT_EQ(v[2600], 20) << "behind the selection";
  EXPECT_EQ(PageSampleEditorUndoCount(), 1);
  EXPECT_EQ(FakeQXPUnit::Probe.SampleRates.back(), 8363);

  // A sample without a rate runs at the rate of C-5, never at 0.
  {
    Globals::TAudioLockGuard lock;
    S(3).BaseFrequency = 0;
  }
  TEnginePlugin fresh;
  ASSERT_TRUE(fresh.InitInternal(FakeQXPUnit::Create));
  // Cleared after the plug-in is set up, so that the rate checked below must have been passed on
  // by this run and cannot be left from the first one.
  FakeQXPUnit::Probe.SampleRates.clear();
  PageSampleEditorRunEffect(&fresh, "Fake");
  ASSERT_FALSE(FakeQXPUnit::Probe.SampleRates.empty());
  EXPECT_EQ(FakeQXPUnit::Probe.SampleRates.back(), 8363);
}

TEST_F(PageSampleEditorTest, TheEffectWaitsOnThePluginEditorUntilAccepted) {
  InitQXP();
  RegisterQXP(FakeQXPUnit::Create);
  // The fake was registered last and so has the highest index; index + 1 is the first number past
  // the end and must open nothing.
  const int32_t index = InternalQXPList->Count() - 1;
  FakeQXPUnit::Probe = {};
  PageSampleEditorApplyEffect(index + 1);
  EXPECT_EQ(PageSampleEditorEffectPlugin(), nullptr) << "an index outside the registry";
  EXPECT_EQ(Globals::CurrentPage, pnSampleEditor);

  PageSampleEditorApplyEffect(index);
  ASSERT_NE(PageSampleEditorEffectPlugin(), nullptr);
  EXPECT_EQ(Globals::CurrentPage, pnPluginEditor);
  EXPECT_EQ(PagePluginEditor::PagePluginEditorPlugin, PageSampleEditorEffectPlugin());
  PagePluginEditor::PagePluginEditorLeave(false);  // Escape
  EXPECT_EQ(Globals::CurrentPage, pnSampleEditor);
  EXPECT_EQ(PageSampleEditorEffectPlugin(), nullptr);
  EXPECT_EQ(FakeQXPUnit::Probe.Processes, 0) << "Escape drops the effect";

  PageSampleEditorApplyEffect(index);
  // The probe has not been reset since the cancelled attempt. One single block of 10 frames
  // therefore shows both that the cancelled effect never ran and that, without a selection, the
  // whole sample is processed.
  PagePluginEditor::PagePluginEditorLeave(true);  // Enter
  EXPECT_EQ(Globals::CurrentPage, pnSampleEditor);
  EXPECT_EQ(FakeQXPUnit::Probe.BlockSizes, (std::vector<int32_t>{10}));
  // Frame 1 held 100, and the fake multiplies by 3.
  EXPECT_EQ(SampleValues16(S(1))[1], 300);
  EXPECT_EQ(Globals::FlashText, "Fake applied");
  EXPECT_EQ(PageSampleEditorEffectPlugin(), nullptr);

  // A second effect chosen while one waits replaces it; the page shows the new one, and shutting
  // the page down leaves the plug-in editor nothing to show.
  PageSampleEditorApplyEffect(index);
  // Returns to the page without accepting or cancelling, so the first effect is still waiting when
  // the second is chosen. The comparison below makes sure the plug-in editor does not keep the
  // pointer to the replaced one.
  Globals::CurrentPage = pnSampleEditor;
  PageSampleEditorApplyEffect(index);
  EXPECT_NE(PageSampleEditorEffectPlugin(), nullptr);
  EXPECT_EQ(PagePluginEditor::PagePluginEditorPlugin, PageSampleEditorEffectPlugin());
  PageSampleEditorFreeAll();
  EXPECT_EQ(PagePluginEditor::PagePluginEditorPlugin, nullptr);
  // The accept callback is a global that would otherwise stay set after the test.
  PagePluginEditor::PagePluginEditorAcceptProc = nullptr;

  // The pointer is fetched before the entry is removed, because afterwards the list can no longer
  // supply it. Removing the fake keeps the registry as other tests expect it.
  TKavoClass* item = InternalQXPList->GetItem(index);
  InternalQXPList->Delete(index);
  delete item;
}

TEST_F(PageSampleEditorTest, PageKeysZoomLeaveAndReachTheWaveform) {
  {
    Globals::TAudioLockGuard lock;
    // A power of two, so each zoom step halves or doubles the view without rounding: 4096, 2048,
    // 1024 and back.
    Globals::Track->Samples[1] = MakeSample16(1, std::vector<int16_t>(4096), 1, "Zoom");
  }
  EnterPageSampleEditor(1);
  Wave().ZoomAll();  // the same number: the page keeps the view it had
  EXPECT_EQ(Wave().ViewLength, 4096);
  EXPECT_TRUE(Key('=', 0, '='));
  EXPECT_EQ(Wave().ViewLength, 2048);
  EXPECT_TRUE(Key('=', CPAL::kmLeftShift, '+')) << "'+' typed with Shift";
  EXPECT_EQ(Wave().ViewLength, 1024);
  EXPECT_TRUE(Key(CPAL::ksKeypadMinus));
  EXPECT_EQ(Wave().ViewLength, 2048);
  EXPECT_TRUE(Key(CPAL::ksKeypadMultiply));
  EXPECT_EQ(Wave().ViewLength, 4096);
  EXPECT_TRUE(AltKey('a'));
  EXPECT_EQ(Wave().SelectionLast(), 4096);
  Select(100, 300);
  EXPECT_TRUE(Key('/', 0, '/'));
  EXPECT_EQ(Wave().ViewStart, 100);
  EXPECT_EQ(Wave().ViewLength, 200);
  // Shift with the cursor keys reaches the waveform through the control list.
  EXPECT_TRUE(Key(CPAL::ksRight, CPAL::kmLeftShift));
  EXPECT_EQ(Wave().SelectionLast(), 301);
  EXPECT_TRUE(Key(CPAL::ksEscape));
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);

  // Entering again for the same sample keeps cursor, selection and zoom; another sample resets them.
  EnterPageSampleEditor(1);
  EXPECT_EQ(Wave().ViewLength, 200);
  EXPECT_TRUE(Wave().HasSelection());
  EnterPageSampleEditor(2);
  EXPECT_FALSE(Wave().HasSelection());
  EXPECT_EQ(Wave().CursorFrame, 0);
  EXPECT_EQ(Wave().ViewLength, 2);
}

TEST_F(PageSampleEditorTest, ButtonsAndAltKeysOpenTheParameterDialogs) {
  // Static, so that the lambdas can reach it without capturing anything. It keeps its contents
  // between runs of the test and is therefore emptied first.
  static std::vector<std::string> opened;
  opened.clear();
  PageSampleEditorDialogs = {[] { opened.push_back("amplify"); }, [] { opened.push_back("crossfade"); },
                             [] { opened.push_back("convert"); }, [] { opened.push_back("effect"); }};
  // Four keys and then four buttons in the same order, so the expected list is the same sequence
  // twice, once for each way of opening a dialog.
  for (const uint32_t key : {'m', 'x', 'v', 'e'}) EXPECT_TRUE(AltKey(key));
  for (const int32_t button : {pseAmplify, pseCrossfade, pseConvert, pseEffect})
    PageSampleEditorButtonProc(PageSampleEditorButton(button));
  EXPECT_EQ(opened, (std::vector<std::string>{"amplify", "crossfade", "convert", "effect", "amplify", "crossfade",
                                              "convert", "effect"}));
  PageSampleEditorDialogs = {};
  EXPECT_TRUE(AltKey('m')) << "without its dialog the key is still the page's";

  // The other Alt keys: copy and correct loops.
  Select(0, 3);
  EXPECT_TRUE(AltKey('c'));
  EXPECT_EQ(Globals::FlashText, "Copied 3 frames");
  EXPECT_TRUE(AltKey('k'));
  EXPECT_EQ(Globals::FlashText, "Loops corrected");
  // Copying leaves the sample as it was and saves no step; the single one comes from correcting
  // the loops.
  EXPECT_EQ(PageSampleEditorUndoCount(), 1);
  // Buttons without a caption are hidden.
  for (int32_t i = 0; i < PageSampleEditorButtonCount; ++i)
    EXPECT_EQ(PageSampleEditorButton(i)->Visible, i <= pseEffect) << i;
}

TEST_F(PageSampleEditorTest, TheRightButtonOpensTheMenuWhoseItemsRunTheOperations) {
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  CustomPopupMenu::PopupMenuCount = 0;
  // The handler takes pixels, so the cell position is multiplied by the font size. Column 10 and
  // row 20 lie inside the waveform, where button 3 opens the menu.
  PageSampleEditorHandleMouse(10 * fw, 20 * fh, 3);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 1);
  // Choosing a separator closes the menu but must run nothing, hence the empty history.
  PageSampleEditorPopupProc(5);  // a separator
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
  EXPECT_EQ(PageSampleEditorUndoCount(), 0);
  PageSampleEditorHandleMouse(10 * fw, 20 * fh, 3);
  PageSampleEditorPopupProc(6);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
  EXPECT_EQ(Globals::FlashText, "Reversed");
  PageSampleEditorPopupProc(15);
  EXPECT_EQ(Globals::FlashText, "Undo");
  EXPECT_EQ(SampleValues16(S(1)), Ramp(10));

  // Outside the waveform the right button reaches the buttons, not the menu.
  const TCustomButton* reverse = PageSampleEditorButton(pseReverse);
  ASSERT_NE(reverse, nullptr);
  PageSampleEditorHandleMouse(reverse->X * fw + 2, reverse->Y * fh + 2, 3);
  EXPECT_EQ(CustomPopupMenu::PopupMenuCount, 0);
  // A left click on a button runs its operation on release.
  PageSampleEditorHandleMouse(reverse->X * fw + 2, reverse->Y * fh + 2, 1);
  PageSampleEditorHandleMouse(reverse->X * fw + 2, reverse->Y * fh + 2, -1);
  EXPECT_EQ(SampleValues16(S(1))[0], 900);
  CustomPopupMenu::PopupMenuCount = 0;
}

TEST_F(PageSampleEditorTest, ARandomRunOfOperationsKeepsSampleAndViewWhole) {
  // Every format, random selections (some past the end), every operation and undo in a fixed
  // pseudo-random order: the data always holds the frames, the view stays inside the sample.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t Range) {
    // A linear congruential step that relies on unsigned 32-bit wrap-around. The lowest 8 bits are
    // discarded because they repeat after short periods in such a generator. Range must not be 0.
    seed = seed * 1664525u + 1013904223u;
    return int64_t((seed >> 8) % Range);
  };
  struct TFormat {
    int32_t Bits, Channels;
    bool Float;
  };
  const std::array<TFormat, 6> formats{{{8, 1, false}, {16, 2, false}, {24, 1, false}, {24, 2, false},
                                        {32, 1, false}, {32, 2, true}}};
  for (const TFormat& f : formats) {
    {
      Globals::TAudioLockGuard lock;
      auto s = std::make_unique<TEngineSample>(4);
      s->Bits = uint8_t(f.Bits);
      s->Channels = uint8_t(f.Channels);
      s->FloatingPoint = f.Float;
      s->Length = 300;
      // Bytes for 300 frames in the format at hand, for example 300 x 2 x 24 / 8 = 1800 for 24-bit
      // stereo.
      s->Vergroessern(uint32_t(300 * f.Channels * f.Bits / 8));
      for (uint32_t i = 0; i < s->DataSize; ++i) s->Data()[i] = uint8_t(next(256));
      // Random bytes read as floats could be huge or not a number at all, so they are overwritten
      // with values between about -1.43 and 1.43.
      if (f.Float)
        for (uint32_t i = 0; i < 300u * uint32_t(f.Channels); ++i) {
          const float v = float(next(2001) - 1000) / 700.0f;  // some beyond full scale
          std::memcpy(s->Data() + 4 * i, &v, 4);
        }
      s->Loop = true;
      s->LoopStart = 20;
      s->LoopEnd = 250;
      s->JumpPoints = {10, 280, -1};
      s->Berichtigen(true);
      Globals::Track->Samples[4] = std::move(s);
    }
    EnterPageSampleEditor(4);
    // All formats use sample number 4, and entering the same number keeps the old view, so the
    // view is reset for the new data.
    Wave().ZoomAll();
    std::set<uint32_t> lengths;
    for (int step = 0; step < 150; ++step) {
      // Positions run to 399 while the sample starts with 300 frames, and a may be larger than b,
      // so selections past the end and backward ones both occur.
      const int64_t a = next(400), b = next(400);
      if (next(3) == 0) {
        Wave().ClearSelection();
        Wave().CursorFrame = a;
        // In this branch the cursor is brought back into the sample at once; with a selection it
        // is left where it is, so the operation itself has to cope with it.
        Wave().ClampView();
      } else {
        Wave().Selecting = true;
        Wave().SelectionAnchor = a;  // may lie past the end, as a stale selection does
        Wave().SelectionEnd = b;
        Wave().CursorFrame = a;
      }
      const int64_t op = next(15);
      // Numbers 12 to 14 stand for the operations that take a parameter. The four page operations
      // that would merely ask for a dialog are used for undo instead, so the run also goes back to
      // earlier lengths and formats.
      if (op == 14) PageSampleEditorAmplify(int32_t(next(400)));
      else if (op == 13) PageSampleEditorConvertFormat(8 << next(3), 1 + int32_t(next(2)), next(4) == 0);
      else if (op == 12) PageSampleEditorCrossfade(int32_t(next(100)), next(2) == 0);
      else if (op == pseAmplify || op == pseCrossfade || op == pseConvert || op == pseEffect) PageSampleEditorUndo();
      else PageSampleEditorDoOperation(int32_t(op));
      // Fetched anew in every step, so the checks look at whatever object is in the slot after the
      // operation. The product below is computed in 64 bits so that it cannot overflow.
      const TEngineSample& s = S(4);
      ASSERT_LE(uint64_t(s.Length) * uint64_t(BytesPerFrame(s)), s.DataSize) << "step " << step;
      ASSERT_GE(s.Length, 1u) << "nothing removes the last frame";
      // A refused operation may leave the stale cursor and selection in place. The view is clamped
      // first, as the checks are about what clamping guarantees.
      Wave().ClampView();
      ASSERT_LE(Wave().ViewStart + Wave().ViewLength, int64_t(s.Length));
      ASSERT_LE(Wave().CursorFrame, int64_t(s.Length));
      if (s.Loop) ASSERT_LT(s.LoopStart, s.LoopEnd);
      ASSERT_LE(s.LoopEnd, s.Length);
      for (int64_t frame = 0; frame < int64_t(s.Length); frame += 37)
        ASSERT_LE(std::fabs(GetSampleValue(&s, frame, 0)), 1.0f);
      // Collects the distinct lengths. More than ten of them prove that the run really changed the
      // sample and was not a series of refusals.
      lengths.insert(s.Length);
    }
    EXPECT_GT(lengths.size(), 10u) << "the run cuts, pastes and trims: " << f.Bits << " bits";
  }
}

// ---- the page on the screen

class PageSampleEditorScreenTest : public kavotest::ToolkitScreen {
protected:
  // No song is created here; each test builds its own before the first drawing. The editor
  // position is reset because the page picks its sample from it.
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::EditorPosition = {};
    Globals::MainScreen = {640, 400, 8};
    InitPageSampleEditor();
  }
  void TearDown() override {
    DonePageSampleEditor();
    Globals::Track = std::move(SavedTrack);
    ToolkitScreen::TearDown();
  }
  // Fills all 80 by 50 cells before the page draws, so cells the page leaves alone have a known
  // background.
  void Draw() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      DrawPageSampleEditor();
    });
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageSampleEditorScreenTest, ThePageShowsTheWaveButtonsAndTheSample) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
  // One second of interleaved stereo. The left channel at 110 Hz fades out linearly and the right
  // at 220 Hz keeps its level, so the two can be told apart in the picture.
  std::vector<int16_t> wave(2 * 44100);
  for (size_t i = 0; i < wave.size() / 2; ++i) {
    const double t = double(i) / 44100.0;
    wave[2 * i] = int16_t(20000 * std::sin(2 * 3.14159265 * 110 * t) * (1 - t));
    wave[2 * i + 1] = int16_t(12000 * std::sin(2 * 3.14159265 * 220 * t));
  }
  Globals::Track->Samples[2] = MakeSample16(2, wave, 2, "  Bass drone ");
  TEngineSample& s = *Globals::Track->Samples[2];
  s.BaseFrequency = 44100;
  s.Loop = true;
  // The loop runs from one quarter to three quarters of the second.
  s.LoopStart = 11025;
  s.LoopEnd = 33075;
  s.Berichtigen(true);
  Globals::EditorPosition.Instrument = 2;
  Draw();  // the shown sample follows the editor's current one
  PageSampleEditorWaveEditor->SetCursor(22050, false);
  // The numbers give round values in the information line: 30870 / 44100 is 700 ms, and 30870 -
  // 22050 = 8820 frames.
  PageSampleEditorWaveEditor->SetCursor(30870, true);
  Draw();
  const std::string path = kavotest::TestOutputPath("PageSampleEditor.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Sample Editor (Shift-F3)");
  // Box rows 12..32, buttons on rows 33, 36, 39 and 42, information on rows 46..48.
  for (const auto& [column, row] : {std::pair{1, 12}, std::pair{78, 12}, std::pair{1, 32}, std::pair{78, 32}})
    EXPECT_NE(Cell(column, row).Glyph, 0) << "a corner of the box at " << column << "," << row;
  EXPECT_EQ(Cell(1, 33).Glyph, Cell(1, 36).Glyph) << "the first and the second row of buttons alike";
  // 78 columns: buttons of 19 and 19 cells from columns 1 and 21, of 18 from 41 and 60, each
  // caption centred.
  EXPECT_EQ(Text(9, 34, 3), "Cut");
  EXPECT_EQ(Text(28, 34, 4), "Copy");
  EXPECT_EQ(Text(47, 34, 5), "Paste");
  EXPECT_EQ(Text(66, 34, 6), "Delete");
  EXPECT_EQ(Text(8, 37, 4), "Trim");
  EXPECT_EQ(Text(6, 40, 9), "Crossfade");
  EXPECT_EQ(Text(7, 43, 6), "Effect");
  // The name was stored with spaces around it; the line shows it without them, after the sample
  // number in two digits.
  EXPECT_EQ(Text(2, 46, 14), "02. Bass drone");
  EXPECT_EQ(Text(2, 47, 38), "44100 frames, 16 bit, stereo, 44100 Hz");
  const std::string cursor = "Cursor 30870 (700 ms)   Selection 22050 to 30870 (8820 frames)";
  EXPECT_EQ(Text(2, 48, int(cursor.size())), cursor);
  ExpectCell(2, 46, {'0', 3, 2});
  ExpectCell(2, 47, {'4', 1, 2});
}

TEST_F(PageSampleEditorScreenTest, TheSampleMenuOpensAtThePointer) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
  Globals::Track->Samples[1] = MakeSample16(1, Ramp(100, 300), 1, "Ramp");
  EnterPageSampleEditor(1);
  CustomPopupMenu::PopupMenuCount = 0;
  // Pixels of column 20, row 16, which is inside the waveform box. The same numbers are expected
  // as the menu's position below.
  PageSampleEditorHandleMouse(20 * 8, 16 * 8, 3);
  ASSERT_EQ(CustomPopupMenu::PopupMenuCount, 1);
  // The menu is drawn after the page, so it lies on top in the saved picture.
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageSampleEditor();
    CustomPopupMenu::DrawPopupMenu();
  });
  const std::string path = kavotest::TestOutputPath("PageSampleEditorMenu.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  // The menu is drawn in pixels, off the cell grid: its record says what it shows and where.
  const CustomPopupMenu::TPopupMenu* menu = CustomPopupMenu::PopupMenus[0];
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Title, " Sample Menu");
  EXPECT_EQ(menu->Count, 16);
  EXPECT_EQ(menu->Items[0], "Cut            (Alt-Z)");
  // The separator is as wide as the item texts, 22 characters. Its index 5 is the one the mouse
  // test chooses to check that nothing runs.
  EXPECT_EQ(menu->Items[5], std::string(22, char(154)));
  EXPECT_EQ(menu->Items[15], "Undo   (Alt-Backspace)");
  EXPECT_EQ(menu->X, 20 * 8);
  EXPECT_EQ(menu->Y, 16 * 8);
  CustomPopupMenu::PopupMenuCount = 0;
}

TEST_F(PageSampleEditorScreenTest, WithoutASampleThePageSaysSo) {
  Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
  Globals::EditorPosition.Instrument = 5;
  Draw();
  EXPECT_EQ(Text(2, 46, 9), "No sample");
  // Centred in the inside of the box, columns 2 to 77 and rows 13 to 31: column 2 + (76 - 14) / 2
  // = 33 and row 13 + 19 / 2 = 22.
  EXPECT_EQ(Text(2 + (76 - 14) / 2, 13 + 19 / 2, 14), "No sample data");
}

}  // namespace

}  // namespace PageSampleEditorTestUnit
