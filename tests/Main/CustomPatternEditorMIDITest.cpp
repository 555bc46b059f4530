// MIDI-in recording in the pattern editor: bytes injected into the in-memory MIDI transport, parsed
// by the engine's MIDI input, turned into key records by the main loop's routine and handed to
// the editor's key handler.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "PatternEditorHarness.h"
#include "Engine/Devices/EngineMIDIInput.h"
#include "Main/MainCore.h"
#include "Platform/MidiTransportMemory.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorMIDITestUnit {

using namespace kavotest;

namespace {

// Feeds raw MIDI bytes through the real input parser into the editor, all on the test's own
// thread. SetUp runs before each test and sets the recording options again, so a test may change
// them freely.
class PatternEditorMIDI : public PatternEditorHarness {
protected:
  void SetUp() override {
    PatternEditorHarness::SetUp();
    Make(ettQXT);
    Globals::MIDIInRecord = true;
    Globals::MIDIInRecordStart = 0;
    Globals::MIDIInRecordNoteOff = true;
    Globals::MIDIInRecordVelocity = false;
    Globals::MIDIInRecordDelay = true;
    Globals::MIDIInRecordPitchBend = true;
    Globals::MIDIInPitchBendDepth = 12;
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    // Input takes ownership of the transport below; this raw pointer is kept for injecting bytes
    // and is valid only as long as Input lives.
    Memory = transport.get();
    Memory->SetSources({{77, "Keys"}});
    Input = std::make_unique<TEngineMIDIInput>(std::move(transport));
    ASSERT_TRUE(Input->Open(77));
  }
  void TearDown() override {
    Input.reset();
    PatternEditorHarness::TearDown();
    Globals::MIDIInRecord = false;
    Globals::MIDIInRecordStart = 0;
    Globals::MIDIInRecordVelocity = false;
  }
  // Builds a song of the given type with one pattern of 16 rows and 4 channels, then empties every
  // cell, so a cell that nothing was recorded into reads as note 0. It can be called again within
  // a test for a fresh song.
  void Make(TEngineTrackType type) {
    MakeEditor(4, {{0, 16}}, {0}, type);
    Song->Speed = 6;
    Editor->ResetMultiChannel();
    {
      // The cells are rewritten under the audio lock, as pattern data is shared with playback.
      Globals::TAudioLockGuard lock;
      for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 4; ++c) Song->Patterns[0]->SetzeNote(r, c, EmptyPatternNote);
    }
  }
  // Delivers the bytes and handles all resulting events before it returns, so a test can check
  // cells right after the call. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void Send(std::vector<uint8_t> bytes) {
    ASSERT_TRUE(Memory->Inject(bytes));
    while (std::unique_ptr<TEngineMIDIEvent> event = Input->Dequeue())
      if (std::optional<CPAL::TKeySym> key = MainCore::MIDIKeySym(*event)) EXPECT_TRUE(Editor->HandleKey(&*key, true));
  }
  void NoteOn(uint8_t note, uint8_t velocity = 100) { Send({0x90, note, velocity}); }
  void NoteOff(uint8_t note) { Send({0x80, note, 0}); }
  // A bend is a 14-bit value sent low 7 bits first, with 8192 as the centre: 1000 goes out as
  // 0x68, 0x07.
  void Bend(int32_t value) { Send({0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)}); }

  Platform::TMidiTransportMemory* Memory = nullptr;
  std::unique_ptr<TEngineMIDIInput> Input;
};

}  // namespace

TEST_F(PatternEditorMIDI, VelocityScalesToTheVolumeColumn) {
  Globals::MIDIInRecordVelocity = true;
  Globals::EditorPosition.Instrument = 3;
  const struct {
    // Velocity 0 to 127 maps onto volume 0 to 64: 100 * 64 / 127 is about 50.4 and gives 50, while
    // velocity 1, about 0.5, still gives 1 and not silence.
    uint8_t Velocity, Volume;
  } cases[] = {{127, 64}, {1, 1}, {100, 50}, {64, 32}};
  for (const auto& c : cases) {
    NoteOn(60, c.Velocity);
    const TEnginePatternNote cell = Cell(0, 0);
    // Cells store the MIDI key plus one, since 0 means no note. Every case writes the same cell,
    // as recording does not move the row here.
    EXPECT_EQ(cell.Note, 61);
    EXPECT_EQ(cell.Instrument, 3);
    EXPECT_EQ(int(cell.VolumeCommand), 1);
    EXPECT_EQ(cell.Volume, c.Volume) << int(c.Velocity);
  }
  EXPECT_TRUE(Song->TrackChannels[0]->LiveCellPending);
  EXPECT_EQ(Song->TrackChannels[0]->LiveCell.Note, 61);
}

TEST_F(PatternEditorMIDI, SingleChannelNoteOffOnlyOnALaterRow) {
  Editor->Row = 2;
  NoteOn(48);
  EXPECT_EQ(Cell(2, 0).Note, 49);
  // A note off written here would replace the note it belongs to.
  NoteOff(48);  // same row: nothing written
  EXPECT_EQ(Cell(2, 0).Note, 49);
  NoteOn(50);
  Editor->Row = 5;
  NoteOff(50);
  // 255 is the note-off value of a cell.
  EXPECT_EQ(Cell(5, 0).Note, 255);
  // A note on with velocity 0 is a note off.
  NoteOn(52);
  Editor->Row = 7;
  NoteOn(52, 0);
  EXPECT_EQ(Cell(7, 0).Note, 255);
}

TEST_F(PatternEditorMIDI, AChordSpreadsOverTheMultichannelChannels) {
  // With all four channels active, each held key takes the next free one; the fourth stays empty
  // because only three keys are played.
  for (int32_t c = 0; c < 4; ++c) Editor->MultiChannels[static_cast<size_t>(c)].Active = true;
  Editor->Row = 4;
  NoteOn(60);
  NoteOn(64);
  NoteOn(67);
  EXPECT_EQ(Cell(4, 0).Note, 61);
  EXPECT_EQ(Cell(4, 1).Note, 65);
  EXPECT_EQ(Cell(4, 2).Note, 68);
  EXPECT_EQ(Cell(4, 3).Note, 0);
  Editor->Row = 6;
  // The keys are released in another order than they were pressed; each of the three channels
  // still gets its note off and the idle channel gets none.
  NoteOff(64);
  NoteOff(60);
  NoteOff(67);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Cell(6, c).Note, 255) << c;
  EXPECT_EQ(Cell(6, 3).Note, 0);
  // Released keys free their channels: the next chord starts in channel 0 again.
  Editor->Row = 8;
  NoteOn(70);
  EXPECT_EQ(Cell(8, 0).Note, 71);
}

TEST_F(PatternEditorMIDI, WithoutNoteOffRecordingAChannelIsFreeOnTheNextRow) {
  Globals::MIDIInRecordNoteOff = false;
  for (int32_t c = 0; c < 2; ++c) Editor->MultiChannels[static_cast<size_t>(c)].Active = true;
  Editor->Row = 1;
  NoteOn(60);
  NoteOn(62);
  NoteOn(64);  // no free channel left on this row: written nowhere
  EXPECT_EQ(Cell(1, 0).Note, 61);
  EXPECT_EQ(Cell(1, 1).Note, 63);
  EXPECT_EQ(Cell(1, 2).Note, 0);
  // No key was released in between, so it is the change of row alone that frees channel 0.
  Editor->Row = 2;
  NoteOn(65);
  EXPECT_EQ(Cell(2, 0).Note, 66);
}

TEST_F(PatternEditorMIDI, NoteDelayOnTheTickTheEventArrives) {
  const struct {
    TEngineTrackType Type;
    uint8_t Tick;
    int32_t Effect, Parameter;
  } cases[] = {{ettS3M, 3, 19, 0xD3}, {ettXM, 5, 34, 0xD5}, {ettIT, 15, 19, 0xDF}, {ettS3M, 0, 0, 0}};
  for (const auto& c : cases) {
    // A new song for each case keeps the effect of the previous one from being read as this one's.
    Make(c.Type);
    Globals::SubTrackInfo.Tick = c.Tick;
    NoteOn(60);
    EXPECT_EQ(int(Cell(0, 0).Effect), c.Effect) << int(c.Tick);
    EXPECT_EQ(int(Cell(0, 0).EffectParameter), c.Parameter) << int(c.Tick);
  }
  // The tick is global; left at another value, it would add delays to notes recorded by later
  // tests.
  Globals::SubTrackInfo.Tick = 0;
}

TEST_F(PatternEditorMIDI, PitchBendsBecomePortamentoCommands) {
  Editor->Row = 3;
  NoteOn(60);
  // Puts the starting point at the centre, so the bend measures 16383 - 8192 = 8191 steps upwards,
  // which is effect 6.
  Editor->BendValues[0] = 8192;
  Bend(16383);
  EXPECT_EQ(int(Cell(3, 0).Effect), 6);
  EXPECT_EQ(int(Cell(3, 0).EffectParameter), 35);
  EXPECT_EQ(Editor->BendValues[0], 16383);
  Bend(8192);  // measured from the row's first bend, replacing its command
  EXPECT_EQ(int(Cell(3, 0).Effect), 5);
  EXPECT_EQ(int(Cell(3, 0).EffectParameter), 35);
  Editor->Row = 4;
  Editor->BendValues[0] = 8192;
  // The full 8192 steps down give 36 where 8191 gave 35, because the fraction is cut off and not
  // rounded.
  Bend(0);
  EXPECT_EQ(int(Cell(4, 0).Effect), 5);
  EXPECT_EQ(int(Cell(4, 0).EffectParameter), 36);
}

TEST_F(PatternEditorMIDI, WithoutRecordingNotesOnlySoundAndBendsOnlyStore) {
  Globals::MIDIInRecord = false;
  Editor->Channel = 2;
  // Taken before the note and compared after it, so the fingerprint covers the stored song but not
  // the live cell that the note sets.
  const uint64_t before = SongFingerprint(*Song);
  NoteOn(60);
  EXPECT_TRUE(Song->TrackChannels[2]->LiveCellPending);
  EXPECT_EQ(Song->TrackChannels[2]->LiveCell.Note, 61);
  Bend(1000);
  EXPECT_EQ(Editor->BendValues[2], 1000);
  EXPECT_EQ(SongFingerprint(*Song), before);
  EXPECT_TRUE(Editor->UndoList.empty());
}

TEST_F(PatternEditorMIDI, MIDIEventsDoNotBreakAKeyRepeat) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = 'd';
  key.Modifiers = CPAL::kmLeftAlt;
  key.Unicode = 'd';
  Editor->HandleKey(&key, true);
  NoteOn(60);
  // MIDI notes pass through the same HandleKey as typed keys, but must not replace the remembered
  // key, or a held key would no longer count as repeating.
  EXPECT_EQ(Editor->LastKey.Sym, static_cast<uint32_t>('d'));
}

TEST_F(PatternEditorMIDI, WithoutACurrentPatternNothingIsReadOrWritten) {
  // The song has only pattern 0, so 255 stands for no current pattern. Send still expects
  // HandleKey to accept each event.
  Editor->Pattern = 255;
  const uint64_t before = SongFingerprint(*Song);
  NoteOn(60);  // still answered True
  Bend(100);
  EXPECT_EQ(SongFingerprint(*Song), before);
  EXPECT_TRUE(Editor->UndoList.empty());
}

}  // namespace customPatternEditorMIDITestUnit
