// The player's MIDI output: which MIDI manager of the routing graph receives a voice's notes, on
// which MIDI channel, and the MIDI reset of play start.

#include <gtest/gtest.h>

#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePlayBehaviour.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMIDIOutTestUnit {

namespace {

// Fixture with one voice, one instrument and two effect operators, ready for a single
// VerarbeiteMIDIOut call. The tests build a new one for each case, so events queued by one case
// can't be counted in the next.
struct TMIDIOutSong {
  TEngineTrack Song;
  TEngineChannel* Voice;
  TEngineInstrument* Instrument;
  TEngineModularEffectOperator* Effect0;
  TEngineModularEffectOperator* Effect1;

  TMIDIOutSong() {
    Song.SetTrackChannels(8);
    Song.PlayBehaviour.Clear();
    Song.InstrumentMode = true;
    Song.MIDIConfig = TMIDIConfig{};
    Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    Instrument = Song.Instruments[1].get();
    Instrument->MIDIProgram = 255;
    // The voice sits at index 6, so a note-on sent on its own channel (0x96) differs from one sent
    // on the instrument's channel 5 (0x94).
    Voice = Song.TrackChannels[6].get();
    Voice->LastInstrumentNumber = 1;
    Voice->CurrentNoteCell = 61;
    // Two plug-in operators, numbered 0 and 1, neither with an open plug-in.
    Effect0 = new TEngineModularEffectOperator(nullptr);
    Effect1 = new TEngineModularEffectOperator(nullptr);
    Song.ModularManager->Add(Effect0);
    Song.ModularManager->Add(Effect1);
    // Set after Add, so these numbers hold whatever Add stored there; instruments refer to the
    // operators by them.
    Effect0->PluginNumber = 0;
    Effect1->PluginNumber = 1;
  }
  // The note-on status byte the manager received, 0 when it received no note-on.
  static int32_t NoteOn(const TEngineMIDIManager& manager) {
    // Masks off the channel nibble to find the first note-on, but returns the full status so that
    // callers can check the channel too. 0 can't be mistaken for a hit, since a match is at least
    // 0x90.
    for (int32_t i = 0; i < manager.Events.Count(); ++i)
      if ((manager.Events.GetItem(i)->Status & 0xF0) == 0x90) return manager.Events.GetItem(i)->Status;
    return 0;
  }
};

}  // namespace

TEST(EngineTrackMIDIOut, RoutesTheVoiceToItsManager) {
  enum TTarget { None, Master, Plugin1 };
  // Target and Status say which manager gets the note-on and with which status byte; Matched is
  // how far the counters for an instrument paired with its plug-in rise.
  struct Row {
    const char* Name;
    bool InstrumentMode;
    int32_t MIDIChannel, Plugin;
    bool PlaysPlugin;
    TTarget Target;
    int32_t Status;
    int64_t Matched;
  };
  // MIDI channel 5 gives 0x90 + (5 - 1) = 0x94 at the master. With 130 the note goes to plug-in
  // number 1 instead, and the low nibble of 0x96 is the voice's index 6. The plug-in flag wins
  // over the MIDI channel: with it on, the master gets nothing even for channel 5.
  const Row rows[] = {
      {"instrument mode off", false, 5, -1, false, None, 0, 0},
      {"MIDI channel 0", true, 0, -1, false, None, 0, 0},
      {"MIDI channel 0, plug-in playing on", true, 0, 0, true, None, 0, 1},
      {"MIDI channel 5 to the master", true, 5, -1, false, Master, 0x94, 0},
      {"MIDI channel 5, plug-in exists, flag off", true, 5, 0, false, Master, 0x94, 0},
      {"MIDI channel 5, plug-in exists, flag on", true, 5, 0, true, None, 0, 1},
      {"MIDI channel 130 into plug-in 1", true, 130, -1, false, Plugin1, 0x96, 0},
  };
  for (const Row& row : rows) {
    TMIDIOutSong s;
    s.Song.InstrumentMode = row.InstrumentMode;
    s.Instrument->MIDIChannel = static_cast<uint8_t>(row.MIDIChannel);
    s.Instrument->Plugin = row.Plugin;
    s.Song.PlayBehaviour.SetInstrumentPlaysPlugin(row.PlaysPlugin);
    // The counters are static and keep rising across songs and tests, so only their differences
    // are checked. The pair [1][0] is instrument 1 with plug-in 0.
    const int64_t calls = TEngineTrack::MIDIOutCalls, found = TEngineTrack::MIDIOutWithInstrument;
    const int64_t matched = TEngineTrack::MIDIOutMatched, pairs = TEngineTrack::MIDIOutPairs[1][0];
    s.Song.VerarbeiteMIDIOut(*s.Voice, true);
    EXPECT_EQ(TEngineTrack::MIDIOutCalls - calls, 1) << row.Name;
    EXPECT_EQ(TEngineTrack::MIDIOutWithInstrument - found, row.InstrumentMode ? 1 : 0) << row.Name;
    EXPECT_EQ(TEngineTrack::MIDIOutMatched - matched, row.Matched) << row.Name;
    EXPECT_EQ(TEngineTrack::MIDIOutPairs[1][0] - pairs, row.Matched) << row.Name;
    EXPECT_EQ(TMIDIOutSong::NoteOn(s.Song.ModularManager->Master->MIDIManager), row.Target == Master ? row.Status : 0)
        << row.Name;
    EXPECT_EQ(TMIDIOutSong::NoteOn(s.Effect1->Plugin->MIDIManager), row.Target == Plugin1 ? row.Status : 0) << row.Name;
    // Holds for the matched rows as well: the pair is counted, yet no note-on is queued at plug-in
    // 0.
    EXPECT_EQ(TMIDIOutSong::NoteOn(s.Effect0->Plugin->MIDIManager), 0) << row.Name;
  }
}

TEST(EngineTrackMIDIOut, EmptySlotFallsBackToThePlayingInstrument) {
  TMIDIOutSong s;
  s.Instrument->MIDIChannel = 2;
  // The lookup by number yields null, but the note still goes out through Voice->Instrument:
  // channel 2 gives 0x91.
  s.Voice->LastInstrumentNumber = 3;  // an empty slot
  s.Voice->Instrument = s.Instrument;
  s.Song.VerarbeiteMIDIOut(*s.Voice, true);
  EXPECT_EQ(s.Voice->RequestedInstrument, nullptr);
  EXPECT_EQ(TMIDIOutSong::NoteOn(s.Song.ModularManager->Master->MIDIManager), 0x91);
}

TEST(EngineTrackMIDIOut, SoloSettingsReachTheManager) {
  TMIDIOutSong s;
  s.Instrument->MIDIChannel = 1;
  s.Song.SoloChannel = 2;  // another channel plays alone: this voice is silenced
  s.Song.VerarbeiteMIDIOut(*s.Voice, true);
  const TEngineMIDIManager& manager = s.Song.ModularManager->Master->MIDIManager;
  // Shows that the call reached this manager, so the missing note-on below comes from the solo
  // setting and not from routing.
  EXPECT_EQ(manager.FilterChannel, 2);
  EXPECT_EQ(TMIDIOutSong::NoteOn(manager), 0);
}

TEST(EngineTrackMIDIOut, ResetEndsNotesAndResendsControllers) {
  TMIDIOutSong s;
  TEngineMIDIManager& final = s.Song.ModularManager->FinalOut->MIDIManager;
  final.Channels[2].NoteOn[40] = true;
  s.Song.MIDIControllerAutomations->Add(new TEngineMIDIControllerAutomation());
  s.Song.MIDIControllerAutomations->GetItem(0)->LastValue = 99;
  s.Song.SoloSample = 4;
  s.Song.VerarbeiteMIDIReset();
  // MIDI controller values run from 0 to 127, so no later value can equal -1 and pass as
  // unchanged.
  EXPECT_EQ(s.Song.MIDIControllerAutomations->GetItem(0)->LastValue, -1);
  EXPECT_EQ(final.MuteAll, 4);
  // Exactly one event: the note-off for the single held note, 0x80 plus channel index 2. Resetting
  // the automation queues nothing here by itself.
  ASSERT_EQ(final.Events.Count(), 1);
  EXPECT_EQ(final.Events.GetItem(0)->Status, 0x82);
  EXPECT_FALSE(final.Channels[2].NoteOn[40]);
}

}  // namespace engineTrackMIDIOutTestUnit
