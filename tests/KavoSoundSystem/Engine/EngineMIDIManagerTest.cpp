/*
 * Checks how the MIDI manager's channel state and event queue change from construction through
 * Clear and Reset. The tests write the public channel fields directly instead of playing notes, so
 * the queue holds just what Clear or Reset put there. Clear restores settings alone, while Reset
 * also turns each flagged note into a queued note-off.
 */
#include "EngineMIDIManager.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineMIDIManagerTest, CreatedCleared) {
  TEngineMIDIManager manager;
  EXPECT_EQ(manager.FilterChannel, -1);
  EXPECT_EQ(manager.FilterInstrument, -1);
  EXPECT_EQ(manager.MuteAll, -1);
  EXPECT_EQ(manager.EventTime, 0);
  for (const TEngineMIDIManagerKanal& channel : manager.Channels) {
    // All bits set lies outside MIDI's 0 to 127, so it can't be mistaken for a real program.
    EXPECT_EQ(channel.Program, 0xFFFFFFFFu);
    EXPECT_EQ(channel.Bank, 0u);
    EXPECT_EQ(channel.PitchBendRangeMSB, 2u);
    EXPECT_EQ(channel.PitchBendRangeLSB, 0u);
  }
  EXPECT_EQ(manager.Events.Count(), 0);
}

TEST(EngineMIDIManagerTest, ClearForgetsSettingsButKeepsNotesAndSendsNothing) {
  TEngineMIDIManager manager;
  manager.Channels[3].Program = 7;
  manager.Channels[3].Bank = 0x81;
  manager.Channels[3].PitchBendRangeMSB = 12;
  manager.Channels[3].NoteOn[40] = true;
  manager.Clear();
  EXPECT_EQ(manager.Channels[3].Program, 0xFFFFFFFFu);
  EXPECT_EQ(manager.Channels[3].Bank, 0u);
  EXPECT_EQ(manager.Channels[3].PitchBendRangeMSB, 2u);
  // The flag must survive, because Reset finds the notes to end by it.
  EXPECT_TRUE(manager.Channels[3].NoteOn[40]);
  EXPECT_EQ(manager.Events.Count(), 0);
}

TEST(EngineMIDIManagerTest, ResetEndsEverySoundingNote) {
  TEngineMIDIManager manager;
  // Differs from the initial 0, so the time check below proves that Reset stamps its events with
  // EventTime.
  manager.EventTime = 96;
  // Rows: MIDI channel, note; the note-offs come channel by channel, notes ascending.
  const struct {
    int Channel;
    int Note;
  } sounding[] = {{15, 0}, {0, 127}, {0, 60}, {9, 36}};
  for (const auto& s : sounding) {
    auto& channel = manager.Channels[s.Channel];
    channel.NoteOn[s.Note] = true;
    channel.NoteVelocity[s.Note] = 100;
    channel.NotePitch[s.Note] = 8192;
  }
  // Channel 4 has no sounding note: its program must be forgotten without adding a fifth event.
  manager.Channels[4].Program = 5;
  manager.Reset();
  // Status is 0x80 plus the channel: channel 9 gives 0x89, channel 15 gives 0x8F.
  const struct {
    uint8_t Status;
    uint8_t Note;
  } expected[] = {{0x80, 60}, {0x80, 127}, {0x89, 36}, {0x8F, 0}};
  // Stops the test here on a wrong count, before GetItem asks for missing events.
  ASSERT_EQ(manager.Events.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const TEngineMIDIEvent* e = manager.Events.GetItem(i);
    EXPECT_EQ(e->Time, 96);
    EXPECT_EQ(e->Status, expected[i].Status) << i;
    EXPECT_EQ(e->Data1, expected[i].Note) << i;
    EXPECT_EQ(e->Data2, 0);
  }
  for (const auto& s : sounding) {
    const auto& channel = manager.Channels[s.Channel];
    EXPECT_FALSE(channel.NoteOn[s.Note]);
    EXPECT_EQ(channel.NoteVelocity[s.Note], 0u);
    EXPECT_EQ(channel.NotePitch[s.Note], 0);
    EXPECT_EQ(channel.NoteOwner[s.Note], nullptr);
  }
  EXPECT_EQ(manager.Channels[4].Program, 0xFFFFFFFFu);
  manager.Reset();  // nothing sounds any more
  // Still the first four: Reset neither repeats note-offs nor empties the queue.
  EXPECT_EQ(manager.Events.Count(), 4);
}

}  // namespace
