// The instrument list page: key scripts on small songs for the slot operations (replace, swap,
// exchange, copy, delete with samples, moving slots, laying the note table over the song), the
// envelope tools (scale, resize, cut at the loop, ADSR) and the note table keys, the preview
// and MIDI notes written into the play channel, the controls' changes reaching the instrument,
// and every tab drawn by the CPU device into a PNG with its landmarks checked.

#include <gtest/gtest.h>

#include <bitset>
#include <functional>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"
#include "Internal/Controls/CustomInstrumentListBox.h"
#include "Internal/Controls/CustomInstrumentNoteSampleListBox.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageSampleList.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageInstrumentListTestUnit {

namespace {

using namespace PageInstrumentList;

// Hands one pressed key straight to the page. Sym is what key commands go by, while Unicode
// carries the typed character, so text entry needs both. The result tells whether the page took
// the key.
bool Key(uint32_t Sym, uint32_t Mods = 0, uint32_t Unicode = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  k.Unicode = Unicode;
  return PageInstrumentListHandleKeyPress(&k);
}
// Passes no Unicode character, so the key can act only as a command and not as typed text.
bool AltKey(uint32_t Sym) { return Key(Sym, CPAL::kmLeftAlt); }
// A left click in the middle of a text cell: press and release.
void Click(int32_t Column, int32_t Row) {
  // A cell is 8 by 8 pixels, so column 45 becomes x = 364, the middle of the cell. Both halves of
  // the click use the same point, and the clicked control takes the focus for the keys that
  // follow.
  PageInstrumentListHandleMouse(Column * 8 + 4, Row * 8 + 4, 1);
  PageInstrumentListHandleMouse(Column * 8 + 4, Row * 8 + 4, -1);
}

// The number given here has to be the slot the caller stores the instrument in, since the tests
// expect InstrumentNumber to match the slot.
std::unique_ptr<TEngineInstrument> Instrument(int32_t Nr, const std::string& Name) {
  auto i = std::make_unique<TEngineInstrument>(Nr);
  i->Name = Name;
  return i;
}

// Gives each test a small song of its own in Globals::Track. Slots 2 and 7 hold named instruments
// and are listed as drum instruments, so renumbering can be followed in the slots, the cells and
// the drum list alike.
class PageInstrumentListTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    // The harness's own track is put aside and comes back in TearDown. The play channel and
    // multichannel flag are globals as well, so they are saved and set to known values.
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}, {1, 2}}, {0, 1}, 2);
    TEngineTrack& song = *Globals::Track;
    song.InstrumentMode = true;
    song.Instruments[2] = Instrument(2, "Two");
    song.Instruments[7] = Instrument(7, "Seven");
    song.DrumInstruments = {2, 7};
    SavedPlayChannel = Globals::PlayChannel;
    SavedMultiChannel = Globals::MultiChannelPlayback;
    Globals::PlayChannel = 0;
    Globals::MultiChannelPlayback = false;
    Globals::EditorPosition.Octave = 4;
    InitPageInstrumentList();
    // The sample list page is needed too, because a note table command reads the sample selected
    // there.
    PageSampleList::InitPageSampleList();
    Watch(&song);
  }
  // Both pages are taken down while the test's song is still in Globals::Track, and only then does
  // the former track return.
  void TearDown() override {
    Watch(nullptr);
    PageSampleList::DonePageSampleList();
    DonePageInstrumentList();
    Globals::PlayChannel = SavedPlayChannel;
    Globals::MultiChannelPlayback = SavedMultiChannel;
    Globals::Track = std::move(SavedTrack);
    EditorHarness::TearDown();
  }
  TEngineTrack& Song() { return *Globals::Track; }
  // Returns a raw pointer, null for an empty slot. The song keeps ownership, so the pointer is
  // good for comparing identities after slots have moved.
  TEngineInstrument* Slot(int32_t N) { return Song().Instruments[static_cast<size_t>(N)].get(); }
  // Returns a copy of the cell, so a test has to call it again to see a later change.
  TEnginePatternNote Cell(int32_t P, int32_t R, int32_t C) { return Song().Patterns[size_t(P)]->HoleNote(R, C); }
  void SetCell(int32_t P, int32_t R, int32_t C, uint8_t Note, uint8_t Instrument) {
    Globals::TAudioLockGuard lock;
    Song().Patterns[size_t(P)]->SetzeNote(R, C, kavotest::NoteCell(Note, Instrument));
  }
  // The list counts from 0 and instruments from 1, so N becomes row N - 1. The reinit is what
  // makes the page follow, and it also puts a fresh instrument into an empty slot.
  void Select(int32_t N) {
    PageInstrumentListInstrumentListBox->ItemIndex = N - 1;
    ReinitPageInstrumentList(true, false);
  }
  // The tests use 0 General, 1 Volume, 2 Panning, 3 Pitch, 4 CutOff, 5 Resonance, 6 MIDI and 7 the
  // OPL tab.
  void ShowTab(int32_t Tab) {
    PageInstrumentListVisibleTabPage = Tab;
    ReinitPageInstrumentList(true, false);
  }
  // The focus decides what some Alt keys mean: Alt+N copies a row while the note table has the
  // focus, and otherwise switches multichannel playback.
  void Focus(TCustomControl* Control) { PageInstrumentListControls()->FocusedControl = Control; }
  // Needs a tab that shows an envelope. On the General and MIDI tabs the current envelope is null
  // and must not be dereferenced.
  TEngineEnvelope& Envelope() { return *PageInstrumentListCurrentEnvelope(); }
  // Node i gets the value 10 + i, so after a cut the value tells which old node it was. Loop and
  // sustain settings stay as they are.
  void SetNodes(TEngineEnvelope& E, const std::vector<uint16_t>& Ticks) {
    Globals::TAudioLockGuard lock;
    E.PointCount = static_cast<uint16_t>(Ticks.size());
    for (size_t i = 0; i < Ticks.size(); ++i) {
      E.Positions[i] = Ticks[i];
      E.Values[i] = static_cast<uint8_t>(10 + i);
    }
  }
  // Only the first PointCount entries belong to the envelope; the arrays themselves are longer.
  std::vector<uint16_t> Ticks(const TEngineEnvelope& E) {
    return std::vector<uint16_t>(E.Positions.begin(), E.Positions.begin() + E.PointCount);
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
  int32_t SavedPlayChannel = 0;
  bool SavedMultiChannel = false;
};

// ---- slot operations

TEST_F(PageInstrumentListTest, SwappingRewritesCellsAndDrumsButExchangingOnlyTheSlots) {
  // The cells name both instruments and lie in both patterns, so a rewrite that covers one
  // direction or one pattern only would show.
  SetCell(0, 0, 0, 10, 2);
  SetCell(0, 1, 1, 11, 7);
  SetCell(1, 1, 3, 12, 2);
  // The pointers show that a swap moves the instrument objects between the slots, after which each
  // object must take the number of its new slot.
  TEngineInstrument* two = Slot(2);
  TEngineInstrument* seven = Slot(7);
  Select(2);
  PageInstrumentListSwapInstruments(7, true);
  EXPECT_EQ(Slot(2), seven);
  EXPECT_EQ(Slot(7), two);
  EXPECT_EQ(Slot(2)->InstrumentNumber, 2);
  EXPECT_EQ(Slot(7)->InstrumentNumber, 7);
  EXPECT_EQ(Slot(7)->NoteMapper.DefaultSample, 7);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 7);
  EXPECT_EQ(Cell(0, 1, 1).Instrument, 2);
  EXPECT_EQ(Cell(1, 1, 3).Instrument, 7);
  EXPECT_EQ(Cell(0, 1, 1).Note, 11) << "only the instrument byte changes";
  EXPECT_EQ(Song().DrumInstruments, (std::vector<uint16_t>{7, 2}));
  EXPECT_EQ(Globals::FlashText, "Instrument 2 swapped with instrument 7");
  EXPECT_EQ(PageInstrumentListCurrentInstrumentNr(), 2) << "the selection stays on the number";

  // With false only the slots change places. The cell keeps the 7 it got from the swap, and so now
  // plays the other instrument.
  PageInstrumentListSwapInstruments(7, false);
  EXPECT_EQ(Slot(2), two);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 7) << "exchanging leaves the cells";
  EXPECT_EQ(Song().DrumInstruments, (std::vector<uint16_t>{7, 2}));
  EXPECT_EQ(Globals::FlashText, "Instrument 2 exchanged with instrument 7");

  PageInstrumentListSwapInstruments(2, true);
  EXPECT_EQ(Globals::FlashText, "An instrument cannot be swapped with itself");
}

TEST_F(PageInstrumentListTest, ReplaceAndCopyRefuseWhatTheyCannotDo) {
  SetCell(0, 2, 2, 30, 2);
  Select(2);
  // Replacing changes only the numbers in the cells, so slot 9 may be empty.
  PageInstrumentListReplaceInstrument(9);
  EXPECT_EQ(Cell(0, 2, 2).Instrument, 9);
  EXPECT_EQ(Slot(2)->Name, "Two") << "the slots do not change";
  EXPECT_EQ(Globals::FlashText, "Instrument 2 replaced with instrument 9");

  // Without instrument mode the number in a cell names a sample, so rewriting it as an instrument
  // would change the wrong thing. The cell is set back to 2 to show that nothing was written.
  Song().InstrumentMode = false;
  SetCell(0, 2, 2, 30, 2);
  PageInstrumentListReplaceInstrument(9);
  EXPECT_EQ(Globals::FlashText, "This song names samples in its cells, not instruments");
  EXPECT_EQ(Cell(0, 2, 2).Instrument, 2);

  // The source slot 12 is null; the copy has to stop before touching the target.
  PageInstrumentListCopyInstrument(12);
  EXPECT_EQ(Globals::FlashText, "Instrument 12 is empty");
  EXPECT_EQ(Slot(2)->Name, "Two");
  {
    Globals::TAudioLockGuard lock;
    Slot(7)->FadeOut = 1234;
    Slot(7)->NoteMapper.Samples[60] = 5;
    Slot(7)->Plugin = 3;
  }
  // Distinct values in the source show what a copy takes over: name, fade-out and note table do
  // come along, while the slot number and plug-in remain the target's own.
  PageInstrumentListCopyInstrument(7);
  EXPECT_EQ(Slot(2)->Name, "Seven");
  EXPECT_EQ(Slot(2)->FadeOut, 1234);
  EXPECT_EQ(Slot(2)->NoteMapper.Samples[60], 5) << "the copy names the same samples";
  EXPECT_EQ(Slot(2)->InstrumentNumber, 2);
  EXPECT_EQ(Slot(2)->Plugin, -1) << "the plug-in is not copied";
  EXPECT_EQ(Globals::FlashText, "Instrument 7 copied into instrument 2");
  PageInstrumentListCopyInstrument(2);
  EXPECT_EQ(Globals::FlashText, "An instrument cannot be copied onto itself");
}

TEST_F(PageInstrumentListTest, AltDeleteAndInsertMoveTheSlotsAndTheirReferences) {
  // Slot 3 is empty; cells name 2, 3 (the empty slot) and 7.
  SetCell(0, 0, 0, 1, 2);
  SetCell(0, 1, 0, 1, 3);
  SetCell(0, 2, 0, 1, 7);
  TEngineInstrument* seven = Slot(7);
  Select(3);
  // Deleting slot 3 moves the slots above it down by one, so 7 becomes 6 and slot 255 is left
  // empty. Cells and drum entries follow in the same way: 7 turns into 6, 3 into 0, and 2, lying
  // below, stays.
  EXPECT_TRUE(AltKey(CPAL::ksDelete));
  EXPECT_EQ(Slot(6), seven);
  EXPECT_EQ(Slot(6)->InstrumentNumber, 6);
  EXPECT_EQ(Slot(255), nullptr);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 2);
  EXPECT_EQ(Cell(0, 1, 0).Instrument, 0) << "a cell naming the deleted slot names no instrument";
  EXPECT_EQ(Cell(0, 2, 0).Instrument, 6);
  EXPECT_EQ(Song().DrumInstruments, (std::vector<uint16_t>{2, 6}));

  Select(2);
  // Alt+Delete removes a slot only if its instrument is empty, so a filled one is refused and not
  // lost.
  EXPECT_TRUE(AltKey(CPAL::ksDelete));
  EXPECT_EQ(Globals::FlashText, "This instrument is not empty, wipe it first");
  EXPECT_EQ(Slot(2)->Name, "Two");

  TEngineInstrument* two = Slot(2);
  // Inserting at slot 2 is the opposite shift: 2 moves to 3 and 6 back to 7, with the cells
  // following. The page then fills the gap at the selected slot.
  EXPECT_TRUE(AltKey(CPAL::ksInsert));
  EXPECT_EQ(Slot(3), two);
  EXPECT_NE(Slot(2), two);
  EXPECT_TRUE(Slot(2)->IstLeer(Song())) << "the selected slot holds a fresh instrument again";
  EXPECT_EQ(Slot(7), seven);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 3);
  EXPECT_EQ(Cell(0, 2, 0).Instrument, 7);

  {
    Globals::TAudioLockGuard lock;
    // An insert would push slot 255 off the end, so a filled last slot has to block it before
    // anything moves.
    Song().Instruments[255] = Instrument(255, "Last");
  }
  EXPECT_TRUE(AltKey(CPAL::ksInsert));
  EXPECT_EQ(Globals::FlashText, "The last instrument slot is not empty");
  EXPECT_EQ(Slot(3)->Name, "Two");
}

TEST_F(PageInstrumentListTest, DeletingWithSamplesClearsTheSamplesItMaps) {
  {
    Globals::TAudioLockGuard lock;
    // Two samples exist but the instrument maps only number 4, so sample 5 shows that unmapped
    // samples survive.
    for (int32_t s : {4, 5}) {
      Song().Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
      Song().Samples[size_t(s)]->Name = "S" + std::to_string(s);
    }
    Slot(2)->NoteMapper.Samples[10] = 4;
    Slot(2)->NoteMapper.Samples[11] = 300;  // beyond the sample table's 1..255
  }
  Select(2);
  EXPECT_TRUE(AltKey('d'));
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Delete this instrument and all its samples?");
  // The harness only records the question, so the test gives the answer itself. 0 declines and
  // must leave everything alone; 1 goes ahead.
  Dialogs.Requests[0].Proc(0);
  EXPECT_EQ(Slot(2)->Name, "Two");
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Slot(2)->Name, "");
  // The sample slot still holds an object afterwards, but a cleared one.
  EXPECT_EQ(Song().Samples[4]->Name, "");
  EXPECT_EQ(Song().Samples[5]->Name, "S5");
  EXPECT_EQ(Globals::FlashText, "Instrument 2 and its samples are gone");
}

TEST_F(PageInstrumentListTest, TheNoteTableIsLaidOverSampleCells) {
  Song().InstrumentMode = false;
  {
    Globals::TAudioLockGuard lock;
    // Rows 0 to 119 play sample 4 at their own pitch. A cell's note is one more than its row, so
    // row 29 stands for note 30.
    for (size_t r = 0; r < 120; ++r) {
      Slot(7)->NoteMapper.Samples[r] = 4;
      Slot(7)->NoteMapper.Notes[r] = static_cast<uint8_t>(r + 1);
    }
    // Two rows play sample 5 at C-5: the lower row wins.
    Slot(7)->NoteMapper.Samples[70] = 5;
    Slot(7)->NoteMapper.Notes[70] = 61;
    Slot(7)->NoteMapper.Samples[80] = 5;
    Slot(7)->NoteMapper.Notes[80] = 61;
  }
  // The four cells cover the possible outcomes. Note 30 with sample 4 is found in row 29 and stays
  // 30. Note 61 with sample 5 is found in row 70 and becomes 71, where row 80 would have given 81.
  // The other two have no match or no note.
  SetCell(0, 0, 0, 30, 4);
  SetCell(0, 1, 0, 61, 5);
  SetCell(0, 2, 0, 61, 6);
  SetCell(0, 3, 0, 0, 4);
  Select(7);
  EXPECT_TRUE(AltKey('u'));
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Lay this note table over the whole song?");
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Cell(0, 0, 0).Note, 30);
  EXPECT_EQ(Cell(0, 0, 0).Instrument, 7);
  EXPECT_EQ(Cell(0, 1, 0).Note, 71);
  EXPECT_EQ(Cell(0, 1, 0).Instrument, 7);
  EXPECT_EQ(Cell(0, 2, 0).Instrument, 6) << "sample 6 is in no row";
  EXPECT_EQ(Cell(0, 3, 0).Instrument, 4) << "a cell without a note stays";
  EXPECT_EQ(Globals::FlashText, "2 cells now play instrument 7");
  // The cells already converted now carry 7, which no row of the table names as a sample, so a
  // second run finds nothing to change.
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Globals::FlashText, "No cell of the song matches this note table");
}

TEST_F(PageInstrumentListTest, AltKeysOpenTheQuestionsAndTheNumberDialog) {
  std::vector<int32_t> modes;
  // Replaces the global dialog hook with a recorder. The lambda refers to the local vector, so the
  // hook has to be cleared before the test ends.
  ShowDialogInstrumentListInstrumentNumber = [&modes](int32_t Mode) { modes.push_back(Mode); };
  Select(2);
  for (uint32_t k : {'p', 'r', 's', 'x'}) EXPECT_TRUE(AltKey(k));
  // The number dialog serves four commands and tells them apart by mode: p, r, s and x ask for 3,
  // 0, 1 and 2.
  EXPECT_EQ(modes, (std::vector<int32_t>{3, 0, 1, 2}));
  ShowDialogInstrumentListInstrumentNumber = nullptr;
  // Alt+W only asks, and the wipe waits for the answer. Alt+C further down clears the name and
  // file name at once.
  EXPECT_TRUE(AltKey('w'));
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "Are you sure to wipe this instrument?");
  {
    Globals::TAudioLockGuard lock;
    Slot(2)->FadeOut = 99;
  }
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Slot(2)->FadeOut, 0);
  EXPECT_EQ(Slot(2)->Name, "");
  {
    Globals::TAudioLockGuard lock;
    Slot(2)->Name = "Again";
    Slot(2)->FileName = "again.xi";
  }
  EXPECT_TRUE(AltKey('c'));
  EXPECT_EQ(Slot(2)->Name, "");
  EXPECT_EQ(Slot(2)->FileName, "");
  EXPECT_TRUE(Song().Modified);
}

// ---- envelope tools

TEST_F(PageInstrumentListTest, ScalingRoundsHalvesToEvenAndRepairsTheOrder) {
  // The envelope keys act on the current tab's envelope, so the test selects an instrument, opens
  // an envelope tab and focuses the editor first.
  Select(2);
  ShowTab(1);
  Focus(PageInstrumentListInstrumentEnvelopeEditor);
  // Doubling gives 80000 and 100000, which do not fit into 16 bits. Both stop at 65535 instead of
  // wrapping round to small ticks.
  SetNodes(Envelope(), {0, 40000, 50000});
  EXPECT_TRUE(AltKey('f'));
  EXPECT_EQ(Ticks(Envelope()), (std::vector<uint16_t>{0, 65535, 65535}));
  EXPECT_EQ(Globals::FlashText, "Envelope stretched to twice its length");
  // Half of 1 is 0.5 and goes to 0, half of 3 is 1.5 and goes to 2. That leaves two nodes on tick
  // 0, so the repair lifts each following node past the one before it.
  SetNodes(Envelope(), {0, 1, 2, 3});
  EXPECT_TRUE(AltKey('g'));
  EXPECT_EQ(Ticks(Envelope()), (std::vector<uint16_t>{0, 1, 2, 3})) << "0 0 1 2 after rounding, then repaired";
  EXPECT_EQ(Globals::FlashText, "Envelope pulled together to half its length");
  SetNodes(Envelope(), {0, 10, 30});
  EXPECT_TRUE(AltKey('g'));
  EXPECT_EQ(Ticks(Envelope()), (std::vector<uint16_t>{0, 5, 15}));
}

TEST_F(PageInstrumentListTest, ResizingGoesByTheLastNode) {
  Select(2);
  ShowTab(2);
  // The last node at 100 is the present length, so resizing to 50 halves each tick.
  SetNodes(Envelope(), {0, 25, 100});
  PageInstrumentListEnvelopeResize(50);
  EXPECT_EQ(Ticks(Envelope()), (std::vector<uint16_t>{0, 12, 50})) << "12.5 rounds to even";
  EXPECT_EQ(Globals::FlashText, "Envelope resized to 50 ticks");
  // With the length taken as 1, the nodes 0, 12 and 50 are divided by 50 and round to 0, 0 and 1.
  // The repair then spreads them to 0, 1 and 2.
  PageInstrumentListEnvelopeResize(0);
  EXPECT_EQ(Ticks(Envelope()), (std::vector<uint16_t>{0, 1, 2})) << "0 ticks count as 1, and the order is repaired";
  EXPECT_EQ(Globals::FlashText, "Envelope resized to 1 ticks");
  // A single node at tick 0 gives a length of 0, from which no scale can be formed, so the command
  // must refuse.
  SetNodes(Envelope(), {0});
  PageInstrumentListEnvelopeResize(80);
  EXPECT_EQ(Globals::FlashText, "This envelope has no length to go by");
}

TEST_F(PageInstrumentListTest, CuttingAtTheLoopMovesTheLoopAndSustainIndexes) {
  Select(2);
  ShowTab(1);
  Focus(PageInstrumentListInstrumentEnvelopeEditor);
  TEngineEnvelope& e = Envelope();
  SetNodes(e, {0, 10, 20, 30, 40, 50});
  {
    Globals::TAudioLockGuard lock;
    e.Loop = false;
  }
  EXPECT_TRUE(AltKey('b'));
  EXPECT_EQ(Globals::FlashText, "This envelope has no loop to cut against");
  {
    Globals::TAudioLockGuard lock;
    // A loop that starts at node 4 and ends at node 2 encloses nothing, so the command has to
    // refuse before it removes nodes.
    e.Loop = true;
    e.LoopStart = 4;
    e.LoopEnd = 2;
  }
  EXPECT_TRUE(AltKey('b'));
  EXPECT_EQ(Globals::FlashText, "The loop of this envelope stands wrong");
  {
    Globals::TAudioLockGuard lock;
    // Nodes 0 and 1 go, and the remaining ticks are lowered by 20 so that the envelope starts at 0
    // again. The indexes drop by two: the loop 2 to 4 becomes 0 to 2, the sustain end 3 becomes 1,
    // and the sustain start 1 stops at 0.
    e.LoopStart = 2;
    e.LoopEnd = 4;
    e.SustainStart = 1;
    e.SustainEnd = 3;
  }
  EXPECT_TRUE(AltKey('b'));
  EXPECT_EQ(Ticks(e), (std::vector<uint16_t>{0, 10, 20, 30}));
  EXPECT_EQ(e.Values[0], 12) << "the old node 2 is node 0";
  EXPECT_EQ(e.LoopStart, 0);
  EXPECT_EQ(e.LoopEnd, 2);
  EXPECT_EQ(e.SustainStart, 0) << "a sustain start in front of the loop collapses";
  EXPECT_EQ(e.SustainEnd, 1);
  EXPECT_EQ(Globals::FlashText, "Everything in front of the loop cut away");
  EXPECT_TRUE(AltKey('b'));
  EXPECT_EQ(Globals::FlashText, "There is nothing in front of the loop");
  // Cutting behind the loop keeps the nodes up to LoopEnd, which is 2 by now, so three remain.
  // Indexes and ticks need no shift, as nothing in front of them goes.
  EXPECT_TRUE(AltKey('l'));
  EXPECT_EQ(Ticks(e), (std::vector<uint16_t>{0, 10, 20}));
  EXPECT_EQ(e.SustainEnd, 1);
  EXPECT_EQ(Globals::FlashText, "Everything behind the loop cut away");
  EXPECT_TRUE(AltKey('l'));
  EXPECT_EQ(Globals::FlashText, "There is nothing behind the loop");
}

TEST_F(PageInstrumentListTest, ADSRBuildsFiveNodes) {
  Select(2);
  EXPECT_FALSE(PageInstrumentListEnvelopeADSR(1, 1, 1, 1)) << "the General tab shows no envelope";
  ShowTab(1);
  // A, D, S and R are the attack, decay and release lengths in ticks and the sustain level. Nodes
  // 2 and 3 lie 16 ticks apart. Lengths of 0 count as 1, giving 0, 1, 2, 18, 19, and level 100 is
  // held to 64. The second case adds up as 10, 10 + 20, + 16, + 40.
  const struct {
    int32_t A, D, S, R;
    std::vector<uint16_t> Ticks;
    std::vector<uint8_t> Values;
  } cases[] = {
      {0, 0, 100, 0, {0, 1, 2, 18, 19}, {0, 64, 64, 64, 0}},
      {10, 20, 32, 40, {0, 10, 30, 46, 86}, {0, 64, 32, 32, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(PageInstrumentListEnvelopeADSR(c.A, c.D, c.S, c.R));
    const TEngineEnvelope& e = Envelope();
    EXPECT_EQ(Ticks(e), c.Ticks);
    EXPECT_EQ(std::vector<uint8_t>(e.Values.begin(), e.Values.begin() + 5), c.Values);
    EXPECT_EQ(std::vector<uint8_t>(e.PointKinds.begin(), e.PointKinds.begin() + 5),
              (std::vector<uint8_t>{2, 1, 1, 2, 128}));
    // Only the sustain loop is switched on, across the two nodes at the sustain level. An ordinary
    // loop must be off.
    EXPECT_TRUE(e.SustainLoop && e.Active && !e.Loop);
    EXPECT_EQ(e.SustainStart, 2);
    EXPECT_EQ(e.SustainEnd, 3);
  }
  EXPECT_EQ(Globals::FlashText, "Envelope built out of the four values");
}

// ---- note table keys

TEST_F(PageInstrumentListTest, AltKeysOnTheNoteTableEditItsRows) {
  Select(7);
  TCustomInstrumentNoteSampleListBox& table = *PageInstrumentListInstrumentNoteSampleListBox;
  Focus(&table);
  TEngineNoteMapper& m = Slot(7)->NoteMapper;
  // Row r plays its own note r + 1, so a shift by one row or one semitone shows in the numbers.
  // The mixed samples give Alt+A something to overwrite.
  for (size_t r = 0; r < 120; ++r) {
    Globals::TAudioLockGuard lock;
    m.Notes[r] = static_cast<uint8_t>(r + 1);
    m.Samples[r] = static_cast<uint16_t>(r % 3);
  }
  // Alt+A takes the sample selected on the sample list page: row 8, counted from 0, is sample 9.
  PageSampleList::PageSampleListSampleListBox->ItemIndex = 8;
  EXPECT_TRUE(AltKey('a'));
  EXPECT_EQ(m.Samples[0], 9);
  EXPECT_EQ(m.Samples[119], 9);
  EXPECT_EQ(Globals::FlashText, "Every note now plays sample 9");

  EXPECT_TRUE(AltKey(CPAL::ksUp));
  EXPECT_EQ(m.Notes[0], 2);
  EXPECT_EQ(m.Notes[119], 120) << "clamped at B-9";
  EXPECT_EQ(Globals::FlashText, "Every note of the table a half tone up");
  // Going up and down again does not restore the table. Row 119 was held at 120 on the way up, so
  // it comes down to 119 like row 118, and the checks below build on that.
  EXPECT_TRUE(AltKey(CPAL::ksDown));
  EXPECT_EQ(m.Notes[0], 1);
  EXPECT_EQ(m.Notes[119], 119);

  table.ItemIndex = 0;
  EXPECT_TRUE(AltKey('n')) << "no source row above row 0, still taken";
  EXPECT_EQ(m.Notes[0], 1);
  EXPECT_EQ(table.ItemIndex, 0);
  table.ItemIndex = 5;
  {
    Globals::TAudioLockGuard lock;
    m.Samples[4] = 33;
  }
  // Row 5 takes the row above it, one semitone higher: row 4 holds note 5, which becomes 6, and
  // sample 33 comes along. The selection then moves on, so repeated keys continue the run down the
  // table.
  EXPECT_TRUE(AltKey('n'));
  EXPECT_EQ(m.Notes[5], 6);
  EXPECT_EQ(m.Samples[5], 33);
  EXPECT_EQ(table.ItemIndex, 6);
  EXPECT_TRUE(AltKey('p'));  // row 6 from row 7
  // Alt+P works the other way: row 7 holds note 8, so row 6 gets 7, and the selection steps back
  // to 5.
  EXPECT_EQ(m.Notes[6], 7);
  EXPECT_EQ(table.ItemIndex, 5);

  table.ItemIndex = 0;
  EXPECT_TRUE(AltKey(CPAL::ksInsert));
  EXPECT_EQ(m.Notes[0], 1) << "inserting at row 0 starts at C-0";
  EXPECT_EQ(m.Notes[1], 1);
  EXPECT_EQ(m.Notes[119], 119);
  // The rows move up again: old row 119 with note 119 arrives in row 118, and the freed last row
  // gets 120.
  EXPECT_TRUE(AltKey(CPAL::ksDelete));
  EXPECT_EQ(m.Notes[0], 1);
  EXPECT_EQ(m.Notes[118], 119);
  EXPECT_EQ(m.Notes[119], 120);
  EXPECT_TRUE(Song().Modified);
}

// ---- preview and MIDI

TEST_F(PageInstrumentListTest, TypedKeysAndMIDINotesPlayTheInstrumentOnThePlayChannel) {
  Select(2);
  const TEngineChannel& ch0 = *Song().TrackChannels[0];
  const TEngineChannel& ch1 = *Song().TrackChannels[1];
  // Speed gives the check on TickCounter its number. Playing a key moves the counter up to Speed,
  // so the row is due at once.
  Song().Speed = 6;
  EXPECT_TRUE(Key('z', 0, 'z'));  // z is C of the current octave
  EXPECT_TRUE(ch0.LiveCellPending);
  // Octave 4 times twelve, plus one because cell notes count from 1, gives 49.
  EXPECT_EQ(int(ch0.LiveCell.Note), 4 * 12 + 1);
  EXPECT_EQ(int(ch0.LiveCell.Instrument), 2);
  EXPECT_EQ(int(ch0.LiveCell.Panning), 255);
  EXPECT_EQ(int(ch0.LiveCell.Filter), 255);
  EXPECT_FALSE(ch0.NoInstrumentMode);
  EXPECT_EQ(Song().TickCounter, 6) << "a stopped song takes the cell on its next tick";
  EXPECT_FALSE(PageInstrumentListPlayInstrumentProc(nullptr, -1, 0x7F)) << "not a note key";
  // Special key code 233 plays note 61 and 234 writes 255, the same note value a MIDI note-off
  // writes further down.
  EXPECT_TRUE(PageInstrumentListPlayInstrumentProc(nullptr, -1, 233));
  EXPECT_EQ(int(ch0.LiveCell.Note), 61);
  EXPECT_TRUE(PageInstrumentListPlayInstrumentProc(nullptr, -1, 234));
  EXPECT_EQ(int(ch0.LiveCell.Note), 255);

  Globals::MIDIInRecordVelocity = true;
  CPAL::TKeySym midi;
  midi.IsMIDI = midi.Pressed = true;
  midi.MIDIStatus = 0x90;
  midi.MIDINote = 59;
  midi.MIDIVelocity = 127;
  EXPECT_TRUE(PageInstrumentListHandleKeyPress(&midi));
  // A cell note is one above the MIDI note, so 59 becomes 60. While velocities are recorded, 0 to
  // 127 is brought down to the volume range up to 64.
  EXPECT_EQ(int(ch0.LiveCell.Note), 60);
  EXPECT_EQ(int(ch0.LiveCell.VolumeCommand), 1);
  EXPECT_EQ(int(ch0.LiveCell.Volume), 64);
  midi.MIDIVelocity = 1;
  EXPECT_TRUE(PageInstrumentListHandleKeyPress(&midi));
  // Scaling 1 down by 64 / 127 gives about 0.5; the result must be 1, so that a struck note does
  // not become silent.
  EXPECT_EQ(int(ch0.LiveCell.Volume), 1);
  Globals::MIDIInRecordVelocity = false;

  // Multichannel: each note goes to the next channel, wrapping at the song's four.
  EXPECT_TRUE(AltKey('n'));
  // Alt+N means multichannel playback here because the note table does not have the focus.
  EXPECT_EQ(Globals::FlashText, "Multichannel playback enabled");
  EXPECT_TRUE(Key('x', 0, 'x'));
  EXPECT_EQ(Globals::PlayChannel, 1);
  EXPECT_EQ(int(ch1.LiveCell.Instrument), 2);
  EXPECT_EQ(Globals::FlashText, "Using channel 01 for playback");
  // Starting from the last of the four channels, the next note has to wrap round to channel 0.
  Globals::PlayChannel = 3;
  EXPECT_TRUE(PageInstrumentListHandleKeyPress(&midi));
  EXPECT_EQ(Globals::PlayChannel, 0);

  // The matching note-off silences exactly the channels that play that note of this instrument.
  for (int32_t c : {1, 2, 3}) {
    // Channel 1 matches in both note 60 and instrument 2. Channel 2 differs only in its note and
    // channel 3 only in its instrument. Clearing LiveCellPending makes sure that a pending cell
    // found later was written by the note-off.
    TEngineChannel& ch = *Song().TrackChannels[size_t(c)];
    ch.LiveCellPending = false;
    ch.SampleLength = 100;
    ch.SampleFinished = false;
    ch.Instrument = c == 3 ? Slot(7) : Slot(2);
    ch.CurrentNoteCell = c == 2 ? 61 : 60;
  }
  midi.Pressed = false;
  midi.MIDIStatus = 0x80;
  EXPECT_TRUE(PageInstrumentListHandleKeyPress(&midi));
  EXPECT_TRUE(ch1.LiveCellPending);
  EXPECT_EQ(int(ch1.LiveCell.Note), 255);
  EXPECT_EQ(int(ch1.LiveCell.Instrument), 0);
  EXPECT_FALSE(Song().TrackChannels[2]->LiveCellPending) << "another note";
  EXPECT_FALSE(Song().TrackChannels[3]->LiveCellPending) << "another instrument";

  // The < and > keys step the play channel by hand and wrap as well, 0 back to 3 and 3 on to 0.
  EXPECT_TRUE(Key('<', CPAL::kmLeftShift, '<'));
  EXPECT_EQ(Globals::PlayChannel, 3);
  EXPECT_EQ(Globals::FlashText, "Using channel 03 for playback");
  EXPECT_TRUE(Key('>', CPAL::kmLeftShift, '>'));
  EXPECT_EQ(Globals::PlayChannel, 0);

  Globals::PlayChannel = 9;  // beyond the song's channels: nothing is written
  EXPECT_FALSE(PageInstrumentListPlayInstrumentProc(nullptr, -1, 233));
}

// ---- controls reaching the instrument

TEST_F(PageInstrumentListTest, TabsAndControlsWriteTheirFields) {
  Select(2);
  // The clicks aim at text cells of the drawn layout, so moving a tab or control on the page means
  // changing these coordinates too.
  Click(45, 13);  // the Volume tab
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 1);
  ASSERT_NE(PageInstrumentListCurrentEnvelope(), nullptr);
  EXPECT_EQ(PageInstrumentListCurrentEnvelope(), &Slot(2)->VolumeEnvelope);
  Click(58, 16);  // MIDI
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 6);
  EXPECT_EQ(PageInstrumentListCurrentEnvelope(), nullptr);

  // The MIDI program: right steps up from Off, left back below 0 stores 255.
  Click(45, 22);  // the program bar
  // The click before this has focused the bar, so the keys reach it. Off lies one step below
  // program 0 and is stored as 255.
  EXPECT_TRUE(Key(CPAL::ksHome));
  EXPECT_EQ(Slot(2)->MIDIProgram, 255) << "Off";
  EXPECT_TRUE(Key(CPAL::ksRight));
  EXPECT_EQ(Slot(2)->MIDIProgram, 0);
  EXPECT_TRUE(Key(CPAL::ksLeft));
  EXPECT_EQ(Slot(2)->MIDIProgram, 255);
  {
    Globals::TAudioLockGuard lock;
    // Bits 14 and 15 mark the bank as off while the low bits keep its number, so switching it on
    // turns 0xC005 into 5 without losing the bank.
    Slot(2)->MIDIBank = 0xC000 | 5;
  }
  // The field was changed behind the page's back, so the controls have to be refilled before the
  // toggle is clicked.
  ReinitPageInstrumentList(true, false);
  Click(46, 26);  // the bank toggle
  EXPECT_EQ(Slot(2)->MIDIBank, 5) << "on: bits 14 and 15 cleared";

  Click(45, 16);  // Resonance
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 5);
  EXPECT_EQ(PageInstrumentListCurrentEnvelope(), &Slot(2)->FilterResonanceEnvelope);
  Click(33, 16);  // CutOff
  Click(51, 47);  // the dB gain bar
  EXPECT_TRUE(Key(CPAL::ksHome));
  // Only the low seven bits hold the gain, so the top bit is masked out of the comparison.
  EXPECT_EQ(Slot(2)->FilterGain & 0x7F, 0);
  EXPECT_TRUE(Key(CPAL::ksEnd));
  EXPECT_EQ(Slot(2)->FilterGain & 0x7F, 127);

  Click(33, 13);  // General
  Click(48, 25);  // Continue
  EXPECT_EQ(Slot(2)->NewNoteAction, 1);
  Click(48, 43);  // Sample
  EXPECT_EQ(Slot(2)->DuplicateCheckType, 2);
  EXPECT_TRUE(Song().Modified);
}

// The base frequency of an instrument without samples, on the MIDI tab: keys and typed values
// reach the instrument within 0 (None) .. 999999, and the field shows the selected instrument's.
TEST_F(PageInstrumentListTest, TheBaseFrequencyFieldWritesTheInstrumentWithinItsRange) {
  // The edit dialog hook is replaced with one that merely keeps the confirming callback, so the
  // test can answer with any text. It refers to this local and is therefore cleared again below.
  std::function<void(const std::string&)> confirm;
  CustomControls::CreateEditOKDialog = [&](const std::string&, const std::string&, int32_t, const std::bitset<256>&,
                                           std::function<void(const std::string&)> Proc) { confirm = Proc; };
  Select(2);
  ShowTab(6);
  Click(45, 47);  // the base frequency bar
  ASSERT_NE(PageInstrumentListControls()->FocusedControl, nullptr);
  // The test reaches the bar through the focus the click has given it, and the cast makes sure
  // that a thumb bar was hit.
  auto* bar = dynamic_cast<TCustomThumbbar*>(PageInstrumentListControls()->FocusedControl);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(Key(CPAL::ksHome));
  EXPECT_EQ(Slot(2)->SampleLessBaseFrequency, 0);
  EXPECT_EQ(bar->ValueText(), "None");
  EXPECT_TRUE(Key(CPAL::ksRight));
  EXPECT_EQ(Slot(2)->SampleLessBaseFrequency, 1);
  EXPECT_TRUE(Key(CPAL::ksEnd));
  EXPECT_EQ(Slot(2)->SampleLessBaseFrequency, 999999);
  EXPECT_TRUE(Key(CPAL::ksRight));
  EXPECT_EQ(Slot(2)->SampleLessBaseFrequency, 999999) << "the top holds";
  // The keys above have already marked the song as modified; clearing the flag lets the typed
  // values prove that they mark it too.
  Song().Modified = false;
  // 99999999 is held to 999999 and an empty text counts as 0. The last case leaves 8363 in the
  // instrument for the check at the end of the test.
  const struct {
    const char* Typed;
    int32_t Stored;
  } cases[] = {{"16726", 16726}, {"44100", 44100}, {"99999999", 999999}, {"", 0}, {"8363", 8363}};
  for (const auto& c : cases) {
    // Typing a digit on the bar opens the edit dialog; the value stored is the text handed to
    // confirm, not this digit.
    EXPECT_TRUE(Key('1', 0, '1'));
    ASSERT_TRUE(confirm) << c.Typed;
    confirm(c.Typed);
    EXPECT_EQ(Slot(2)->SampleLessBaseFrequency, c.Stored) << c.Typed;
  }
  EXPECT_TRUE(Song().Modified);
  CustomControls::CreateEditOKDialog = nullptr;

  // Another instrument shows its own value; coming back shows the stored one.
  Select(7);
  // The same bar serves each selected instrument. Refilling it must not write, so instrument 7
  // still holds 0.
  EXPECT_EQ(bar->Value, 0);
  EXPECT_EQ(Slot(7)->SampleLessBaseFrequency, 0);
  Select(2);
  EXPECT_EQ(bar->Value, 8363);
}

// Seventy operators exceed what the list takes: None and 63 operators make 64 rows. Row k + 1
// stands for the k-th operator added, and its label starts with the operator's plug-in number in
// hexadecimal.
TEST_F(PageInstrumentListTest, ThePluginListShowsNoneAndTheFirst63PluginOperators) {
  TEngineModularManager& graph = *Song().ModularManager;
  std::vector<int32_t> numbers;
  for (int32_t k = 0; k < 70; ++k) {
    auto* op = new TEngineModularPluginOperator(&Song());
    if (k == 1)
      op->Plugin.reset();
    else
      op->Plugin = std::make_unique<TEnginePlugin>(), op->Plugin->Name = "Synth " + std::to_string(k);
    ASSERT_GE(graph.Add(op), 0);
    // The plug-in number is read after Add, and the later checks use these recorded numbers
    // instead of assuming that they count up from a fixed start.
    numbers.push_back(op->PluginNumber);
  }
  {
    Globals::TAudioLockGuard lock;
    Slot(2)->Plugin = 999;  // a plug-in the graph no longer has
  }
  Select(2);
  const TCustomListBox& plugins = *PageInstrumentListMIDIPluginListBox;
  ASSERT_EQ(plugins.Items.size(), 64u);
  EXPECT_EQ(plugins.Items[0], "None");
  EXPECT_EQ(plugins.Items[1], EngineFunctions::Hex2C(uint8_t(numbers[0])) + ". Synth 0");
  EXPECT_EQ(plugins.Items[2], EngineFunctions::Hex2C(uint8_t(numbers[1])) + ".") << "an operator without a plug-in";
  EXPECT_EQ(plugins.Items[63], EngineFunctions::Hex2C(uint8_t(numbers[62])) + ". Synth 62");
  // Number 999 finds no row, so the list falls back to row 0. Showing None must not write -1 into
  // the instrument, or merely looking at it would lose the setting.
  EXPECT_EQ(plugins.ItemIndex, 0) << "an unknown plug-in shows None";
  EXPECT_EQ(Slot(2)->Plugin, 999) << "and stays until a row is picked";
  EXPECT_EQ(InstrumentPluginToIndex(numbers[5]), 6);
  // Stands for picking a row: the index is set and the change callback run by hand. Row 6 leads
  // back to numbers[5], and row 0 to -1.
  PageInstrumentListMIDIPluginListBox->ItemIndex = 6;
  PageInstrumentListProc(PageInstrumentListMIDIPluginListBox);
  EXPECT_EQ(Slot(2)->Plugin, numbers[5]);
  PageInstrumentListMIDIPluginListBox->ItemIndex = 0;
  PageInstrumentListProc(PageInstrumentListMIDIPluginListBox);
  EXPECT_EQ(Slot(2)->Plugin, -1);
}

TEST_F(PageInstrumentListTest, SelectingAnEmptySlotLeavesAFreshInstrumentThere) {
  ASSERT_EQ(Slot(9), nullptr);
  // The page always needs an instrument to show, so selecting the null slot 9 fills it with an
  // empty one that carries the slot's number.
  Select(9);
  ASSERT_NE(Slot(9), nullptr);
  EXPECT_TRUE(Slot(9)->IstLeer(Song()));
  EXPECT_EQ(Slot(9)->InstrumentNumber, 9);
  // The pattern editor follows the list in instrument mode, and the list follows it back.
  EXPECT_TRUE(Key(CPAL::ksDown));
  EXPECT_EQ(Globals::EditorPosition.Instrument, 10);
  // The list still stands on 10 here. The key must take over the pattern editor's 7 first and step
  // from there to 8, not from its own row to 11.
  Globals::EditorPosition.Instrument = 7;
  EXPECT_TRUE(Key(CPAL::ksPageDown, CPAL::kmLeftCtrl));
  EXPECT_EQ(PageInstrumentListCurrentInstrumentNr(), 8);
  EXPECT_EQ(Globals::EditorPosition.Instrument, 8);
}

TEST_F(PageInstrumentListTest, RenamingInAnS3MSongRenamesTheSample) {
  // The type is set before Select, whose reinit then moves the page to tab 7.
  Song().TrackType = ettS3M;
  Select(3);
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 7) << "an S3M song shows its OPL2 tab";
  TCustomInstrumentListBox& list = *PageInstrumentListInstrumentListBox;
  // Space starts editing the name in the list, so the letters after it are typed into the name and
  // no longer play notes.
  EXPECT_TRUE(Key(CPAL::ksSpace, 0, ' '));
  EXPECT_TRUE(list.EditMode);
  // The name takes the Unicode character 'B', not the key symbol 'b'.
  EXPECT_TRUE(Key('b', 0, 'B'));
  EXPECT_TRUE(Key('d', 0, 'D'));
  EXPECT_EQ(Slot(3)->Name, "BD");
  ASSERT_NE(Song().Samples[3], nullptr);
  EXPECT_EQ(Song().Samples[3]->Name, "BD");
  // Tab 7 is still chosen from the S3M song, so the reinit has to fall back to General once the
  // type no longer offers it.
  Song().TrackType = ettXM;
  ReinitPageInstrumentList(true, false);
  EXPECT_EQ(PageInstrumentListVisibleTabPage, 0) << "an XM song has no OPL3 tab";
}

// ---- the page on the screen

class PageInstrumentListScreenTest : public kavotest::ToolkitScreen {
protected:
  // Sets up one XM song with values that leave visible marks on each tab. It is filled before
  // InitPageInstrumentList, and Tab reinitialises the page for the later pictures.
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::EditorPosition = {};
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 0, ettXM);
    TEngineTrack& song = *Globals::Track;
    song.InstrumentMode = true;
    song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    TEngineInstrument& lead = *song.Instruments[1];
    lead.Name = "Lead synth";
    for (size_t r = 0; r < 120; ++r) {
      lead.NoteMapper.Notes[r] = static_cast<uint8_t>(r + 1);
      // Two samples split the note table at row 48, and 0x2A shows up as a hexadecimal number with
      // a letter in it.
      lead.NoteMapper.Samples[r] = r < 48 ? 1 : 0x2A;
    }
    TEngineEnvelope& v = lead.VolumeEnvelope;
    v.PointCount = 5;
    const uint16_t ticks[5] = {0, 10, 30, 60, 90};
    const uint8_t values[5] = {0, 64, 40, 40, 0};
    for (size_t i = 0; i < 5; ++i) v.Positions[i] = ticks[i], v.Values[i] = values[i], v.PointKinds[i] = 128;
    v.Active = v.SustainLoop = true;
    v.SustainStart = 2;
    v.SustainEnd = 3;
    lead.MIDIProgram = 0;
    lead.MIDIChannel = 3;
    song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
    song.Instruments[2]->Name = "Bass";
    // Channel 0 is reported as playing instrument 2, so the list should mark the second row while
    // the first one is selected.
    Globals::SubTrackInfo.TrackChannels[0].Flags = esticfACTIVE;
    Globals::SubTrackInfo.TrackChannels[0].SampleNumber = 1;
    Globals::SubTrackInfo.TrackChannels[0].InstrumentNumber = 2;
    // The visible tab is a global that an earlier test may have left elsewhere, so it is set
    // before the page is built.
    PageInstrumentListVisibleTabPage = 0;
    InitPageInstrumentList();
  }
  void TearDown() override {
    DonePageInstrumentList();
    Globals::Track = std::move(SavedTrack);
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    ToolkitScreen::TearDown();
  }
  // Draws a fresh frame and saves it. The text checks read that frame, so each change of tab needs
  // another call before its landmarks can be checked.
  void Draw(const std::string& Png) {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      DrawPageInstrumentList();
    });
    const std::string path = kavotest::TestOutputPath(Png);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  }
  void Tab(int32_t T) {
    PageInstrumentListVisibleTabPage = T;
    ReinitPageInstrumentList(true, false);
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageInstrumentListScreenTest, EachTabShowsItsControls) {
  Draw("PageInstrumentListGeneral.png");
  EXPECT_EQ(Globals::ActivePage, "Instrument List (F4)");
  // The boxes grow to the bottom of the screen: the instrument list starts in row 13 and 13 + 37 =
  // 50, the note table starts in row 19 and 19 + 31 = 50.
  EXPECT_EQ(PageInstrumentListInstrumentListBox->Height, 37) << "50 rows of screen";
  EXPECT_EQ(PageInstrumentListInstrumentNoteSampleListBox->Height, 31);
  EXPECT_EQ(Text(2, 13, 2), "01");
  EXPECT_EQ(Text(5, 13, 10), "Lead synth");
  // Instrument 1 stands in row 13 and instrument 2 in row 14, so the selection colours and the
  // playing mark are checked on different rows.
  ExpectCell(5, 13, {'L', 0, 3}, "the selected, focused row");
  ExpectCell(1, 14, {193, 3, 2}, "instrument 2 is playing");
  EXPECT_EQ(Text(33, 13, 7), "General");
  EXPECT_NE(Text(70, 16, 4), "OPL3") << "an XM song has no OPL3 tab";
  EXPECT_EQ(Text(32, 19, 3), "C-0");
  EXPECT_EQ(Text(36, 19, 6), "C-0 01");
  EXPECT_EQ(Text(45, 20, 15), "New Note Action");
  EXPECT_EQ(Text(47, 35, 29), "Duplicate Check Type & Action");
  EXPECT_EQ(Text(67, 22, 4), "Load");

  Tab(1);
  Draw("PageInstrumentListVolume.png");
  EXPECT_EQ(Text(32, 19, 15), "Volume Envelope");
  EXPECT_EQ(Text(66, 22, 7), "Node 0/");
  EXPECT_EQ(Text(39, 44, 8), "Fade Out");
  EXPECT_EQ(Text(52, 39, 12), "Sustain Loop");
  // The General tab's heading must be gone, which shows that changing tabs hides the old controls
  // as well as showing the new ones.
  EXPECT_NE(Text(45, 20, 15), "New Note Action");

  Tab(2);
  Draw("PageInstrumentListPanning.png");
  EXPECT_EQ(Text(36, 44, 11), "Default Pan");
  Tab(3);
  Draw("PageInstrumentListPitch.png");
  EXPECT_EQ(Text(31, 44, 22), "Use as filter envelope");
  Tab(4);
  Draw("PageInstrumentListCutOff.png");
  EXPECT_EQ(Text(45, 44, 4), "None");
  Tab(5);
  Draw("PageInstrumentListResonance.png");
  EXPECT_EQ(Text(32, 45, 12), "Reson. Glide");
  Tab(6);
  Draw("PageInstrumentListMIDI.png");
  // Program 0 is a real program with a name, distinct from Off, which is stored as 255.
  EXPECT_EQ(Text(45, 24, 20), "Acoustic Grand Piano");
  EXPECT_EQ(Text(45, 36, 4), "None");
  EXPECT_EQ(Text(35, 47, 9), "Base Freq");
  EXPECT_EQ(Text(68, 47, 4), "None") << "no base frequency";

  // A MOD song has no instruments: the sample list page is drawn instead.
  PageSampleList::InitPageSampleList();
  Globals::Track->TrackType = ettMOD;
  // Drawing changes CurrentPage itself for a MOD song, so it is set to the instrument list first
  // to make that change visible.
  Globals::CurrentPage = pnInstrumentList;
  Draw("PageInstrumentListMOD.png");
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
  EXPECT_EQ(Globals::ActivePage, "Sample List (F3)");
  PageSampleList::DonePageSampleList();
}

}  // namespace

}  // namespace PageInstrumentListTestUnit
