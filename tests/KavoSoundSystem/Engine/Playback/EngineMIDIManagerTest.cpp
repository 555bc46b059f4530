#include "Engine/Plugins/EngineMIDIManager.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineMIDIManagerTest, CreatedCleared) {
  TEngineMIDIManager manager;
  EXPECT_EQ(manager.FilterChannel, -1);
  EXPECT_EQ(manager.FilterInstrument, -1);
  EXPECT_EQ(manager.MuteAll, -1);
  EXPECT_EQ(manager.EventTime, 0);
  for (const TEngineMIDIManagerKanal& channel : manager.Channels) {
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
  EXPECT_TRUE(manager.Channels[3].NoteOn[40]);
  EXPECT_EQ(manager.Events.Count(), 0);
}

TEST(EngineMIDIManagerTest, ResetEndsEverySoundingNote) {
  TEngineMIDIManager manager;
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
  manager.Channels[4].Program = 5;
  manager.Reset();
  const struct {
    uint8_t Status;
    uint8_t Note;
  } expected[] = {{0x80, 60}, {0x80, 127}, {0x89, 36}, {0x8F, 0}};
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
  EXPECT_EQ(manager.Events.Count(), 4);
}

}  // namespace

// --- Song channels into MIDI events ----------------------------------------------------------------

#include <memory>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Playback/EngineTrack.h"
#include "Platform/MidiTransportMemory.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A song channel playing an instrument through MIDI channel 3 (0-based).
struct TManagerFixture {
  TEngineTrack Song;
  TEngineChannel Channel{0, 0, false};
  TEngineInstrument Instrument{1};
  TEngineMIDIManager Manager;
  static constexpr int32_t MC = 3;

  TManagerFixture() {
    Song.TrackType = ettIT;
    Song.MIDIConfig = TMIDIConfig{};  // plain messages unless a case sets macros
    Channel.RequestedInstrument = &Instrument;
    Instrument.MIDIProgram = 5;
  }
  // One tick of a row: the cell's note, volume column and effect.
  void Tick(int32_t tick, bool trigger, int32_t note, int32_t effect = 0, int32_t parameter = 0,
            int32_t volumeCommand = 0, int32_t volume = 0) {
    Channel.CurrentNoteCell = static_cast<uint8_t>(note);
    Channel.LastInstrumentNumber = note != 0 ? 1 : 0;
    if (note >= 1 && note <= 120) Channel.LastPlayedNote = static_cast<uint8_t>(note);
    Channel.CurrentEffectCell = static_cast<uint16_t>(effect);
    Channel.CurrentParameterCell = static_cast<uint16_t>(parameter);
    Channel.CurrentVolumeCommand = static_cast<uint16_t>(volumeCommand);
    Channel.CurrentVolumeCell = static_cast<uint8_t>(volume);
    Manager.ProcessChannel(&Channel, trigger, tick, 6, MC, Song.MIDIConfig, Song);
  }
  // The events so far as bytes (a system-exclusive event as its data), then forgotten.
  std::vector<TBytes> Take() {
    std::vector<TBytes> out;
    for (int32_t i = 0; i < Manager.Events.Count(); ++i) {
      const TEngineMIDIEvent* e = Manager.Events.GetItem(i);
      out.push_back(e->Status == 0xF0 ? e->SysExData : TBytes{e->Status, e->Data1, e->Data2});
    }
    Manager.Events.Clear();
    return out;
  }
};

}  // namespace

// The plain messages and the default macros ("9c n v", "9c n 0", "Cc p") give the same events.
TEST(EngineMIDIManagerChannel, NoteStartPlainAndThroughTheDefaultMacros) {
  for (bool macros : {false, true}) {
    TManagerFixture f;
    if (macros) f.Song.ResetMIDIConfig();
    f.Tick(0, true, 61);
    // First note on this number: the centre pitch bend, then the program, then the note-on.
    EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xC3, 5, 0}, {0xE3, 0, 64}, {0x93, 60, 127}})) << macros;
    // A second note with the action "cut": the first is ended before the new note's centre bend;
    // the program is not sent again.
    f.Tick(0, true, 65, eeVolume, 32);
    const TBytes off = macros ? TBytes{0x93, 60, 0} : TBytes{0x83, 60, 0};
    EXPECT_EQ(f.Take(), (std::vector<TBytes>{off, {0xE3, 0, 64}, {0x93, 64, 64}})) << macros;
    // A note-off ends what the channel started.
    f.Tick(0, true, 255);
    const TBytes off2 = macros ? TBytes{0x93, 64, 0} : TBytes{0x83, 64, 0};
    EXPECT_EQ(f.Take(), (std::vector<TBytes>{off2})) << macros;
  }
}

TEST(EngineMIDIManagerChannel, ContinuedNotesKeepSounding) {
  TManagerFixture f;
  f.Instrument.NewNoteAction = 1;  // continue
  f.Tick(0, true, 61);
  f.Tick(0, true, 63);
  f.Take();
  EXPECT_TRUE(f.Manager.Channels[3].NoteOn[60]);
  EXPECT_TRUE(f.Manager.Channels[3].NoteOn[62]);
  // A note-off still ends both.
  f.Tick(0, true, 255);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0x83, 60, 0}, {0x83, 62, 0}}));
}

TEST(EngineMIDIManagerChannel, BankAndPitchRangeOnlyOnChange) {
  TManagerFixture f;
  f.Instrument.MIDIProgram = 255;                    // no program
  f.Instrument.MIDIBank = (1 << 7) | 2;              // MSB 1, LSB 2
  f.Instrument.PitchRangeSemitones = 12;
  f.Instrument.PitchRangeCents = 255;                // not sent
  f.Tick(0, true, 61);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xB3, 0, 1}, {0xB3, 32, 2}, {0xB3, 100, 0}, {0xB3, 101, 0},
                                           {0xB3, 6, 12}, {0xB3, 38, 0}, {0xE3, 0, 64}, {0x93, 60, 127}}));
  f.Tick(0, true, 255);
  f.Take();
  f.Instrument.MIDIBank = 0x8000 | 3;                // the MSB may not be sent, the LSB changes
  f.Tick(0, true, 61);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xB3, 32, 3}, {0xE3, 0, 64}, {0x93, 60, 127}}));
}

TEST(EngineMIDIManagerChannel, ControllersPitchAndAftertouch) {
  TManagerFixture f;
  f.Instrument.MIDIProgram = 255;
  f.Tick(0, true, 61);
  f.Take();
  // Portamento up by $20 moves the bend from the centre; a parameter of 0 repeats the memory.
  f.Tick(1, false, 0, eePortamentoUp, 0x20);
  f.Tick(2, false, 0, eePortamentoUp, 0);
  f.Tick(3, false, 0, eePortamentoDown, 0x08);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xE3, (8192 + 32) & 127, (8192 + 32) / 128},
                                           {0xE3, (8192 + 64) & 127, (8192 + 64) / 128},
                                           {0xE3, (8192 + 56) & 127, (8192 + 56) / 128}}));
  // A volume without a note is aftertouch; "Send MIDI CC" and the row's controller pair are sent.
  f.Tick(0, true, 0, eeVolume, 32);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xA3, 60, 63}}));
  f.Tick(0, true, 0, 56, (7 << 8) | 100);
  f.Channel.MIDIControllerNumber = 10;
  f.Channel.MIDIControllerValue = 20;
  f.Tick(0, true, 0);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xB3, 7, 100}, {0xB3, 10, 20}}));
}

TEST(EngineMIDIManagerChannel, MacrosIntoEvents) {
  struct Row {
    const char* Text;
    bool WithInstrument;
    std::vector<TBytes> Events;
  };
  const Row rows[] = {
      {"F0F000z", true, {{0xF0, 0xF0, 0x00, 0x40, 0xF7}}},          // closing F7 added
      {"Bc 07 z", true, {{0xB3, 0x07, 0x40}}},
      {"Bc 07 z", false, {}},                                         // uses "c" without instrument
      {"F0 11 F7 Bc 07 z", false, {{0xF0, 0x11, 0xF7}}},              // ... only the sysex goes
      {"F0 11 F7 C2 05", true, {{0xF0, 0x11, 0xF7}, {0xC2, 0x05, 0}}},
      {"90 3C 40 80 3C 00", true, {{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}}},
      {"9", true, {{0x09, 0, 0}}},                                    // a lone nibble is a byte
      {"90 01 02 03 04", true, {}},                                   // too long for one message
  };
  for (const Row& row : rows) {
    TManagerFixture f;
    if (!row.WithInstrument) f.Channel.RequestedInstrument = nullptr;
    SetMIDIString(f.Song.MIDIConfig.SFx[2], row.Text);
    f.Channel.ActiveMIDIMacro = 2;
    f.Tick(0, false, 0, eeMIDIMacro, 0x40);
    EXPECT_EQ(f.Take(), row.Events) << row.Text;
    // The plain form acts on tick 0 only.
    f.Tick(1, false, 0, eeMIDIMacro, 0x40);
    EXPECT_TRUE(f.Take().empty()) << row.Text;
  }
  // Parameters from $80 run the fixed macros.
  TManagerFixture f;
  f.Song.ResetMIDIConfig();
  f.Tick(0, false, 0, eeMIDIMacro, 0x81);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0xF0, 0xF0, 0x01, 0x08, 0xF7}}));
}

TEST(EngineMIDIManagerChannel, RetriggerChangesTheVelocity) {
  struct Row {
    int32_t Parameter;
    std::vector<std::pair<int32_t, int32_t>> NoteOns;  // tick, velocity
  };
  // The counter starts at 0 on the note's tick 0, so it reads 3, 6, 9, 12, 15 on ticks 4, 7, ...
  const Row rows[] = {
      {0x73, {{4, 64}, {7, 32}, {10, 16}, {13, 8}, {16, 4}}},  // halved each time (64 -> 32 -> ...)
      {0x83, {{4, 127}, {7, 127}, {10, 127}, {13, 127}, {16, 127}}},  // unchanged
      {0x15, {{6, 126}, {11, 124}, {16, 122}}},  // minus 1 every fifth counter step
  };
  for (const Row& row : rows) {
    TManagerFixture f;
    f.Instrument.MIDIProgram = 255;
    f.Tick(0, true, 61);
    f.Take();
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int32_t tick = 1; tick <= 16; ++tick) {
      f.Tick(tick, false, 0, eeRetrig, row.Parameter);
      for (const TBytes& e : f.Take())
        if (e[0] == 0x93 && e[2] != 0) seen.emplace_back(tick, e[2]);
    }
    EXPECT_EQ(seen, row.NoteOns) << row.Parameter;
  }
}

TEST(EngineMIDIManagerChannel, SilencedChannelsOnlyEndNotes) {
  TManagerFixture f;
  f.Instrument.MIDIProgram = 255;
  f.Tick(0, true, 61);
  f.Take();
  f.Manager.FilterChannel = 5;  // another channel is soloed
  f.Tick(0, true, 63);
  EXPECT_EQ(f.Take(), (std::vector<TBytes>{{0x83, 60, 0}}));
  f.Manager.FilterChannel = -1;
  f.Manager.MuteAll = 1;
  f.Tick(0, true, 63);
  EXPECT_TRUE(f.Take().empty());
}

// The events reach a MIDI device: through the memory transport as the bytes it would send.
TEST(EngineMIDIManagerChannel, EventsThroughTheMemoryTransport) {
  TManagerFixture f;
  f.Song.ResetMIDIConfig();
  f.Tick(0, true, 61);
  f.Tick(0, false, 0, eeMIDIMacro, 0x40);
  auto transport = std::make_unique<Platform::TMidiTransportMemory>();
  Platform::TMidiTransportMemory* memory = transport.get();
  memory->SetDestinations({{1, "Synth"}});
  RefreshMIDIOutputDeviceList(*memory);
  TEngineMIDIOutput output(std::move(transport));
  ASSERT_TRUE(output.Open());
  for (int32_t i = 0; i < f.Manager.Events.Count(); ++i) output.PutMIDIEvent(*f.Manager.Events.GetItem(i));
  EXPECT_EQ(memory->Sent(), (std::vector<TBytes>{{0xC3, 5}, {0xE3, 0, 64}, {0x93, 60, 127}, {0xF0, 0xF0, 0x00, 0x40, 0xF7}}));
}
