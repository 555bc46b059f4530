// OPL3 instrument macros: the register writes of macros with a loop, a key-off position and a
// step of duration 0 (read back from the register log), the arpeggio and vibrato tables tick by
// tick, the sub-tick schedule, and where the sub-ticks' writes fall in the chip's sample stream
// when the mixer renders a song with a macro speed-up. Damaged macro and table settings must not
// read outside their arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "OPL3LoggedSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3MacroTestUnit {

using namespace opl3fixture;

namespace {

// A macro step that only changes the modulator's waveform (column 4) to the given value.
TEngineInstrumentOPL3MacroStep WaveStep(uint8_t wave, uint8_t duration) {
  TEngineInstrumentOPL3MacroStep step;
  step.Data.Registers = TwoOpBytes;
  step.Data.Registers[8] = wave;
  step.Duration = duration;
  return step;
}

// Every column off except the modulator's waveform.
constexpr uint32_t OnlyModulatorWave = ~(uint32_t{1} << 4);

// The values written to register 0xE0 (voice 0's modulator waveform), row by row.
std::vector<std::vector<int>> WaveWritesPerRow(const std::vector<TWrite>& writes, int32_t rows) {
  std::vector<std::vector<int>> perRow(static_cast<size_t>(rows));
  for (const TWrite& w : writes)
    if (w.Register == 0xE0 && w.Row >= 0 && w.Row < rows) perRow[static_cast<size_t>(w.Row)].push_back(w.Value);
  return perRow;
}

TEST(EngineTrackOPL3Macro, StepsLoopHoldForTheKeyAndSkipEmptyDurations) {
  struct Case {
    const char* Name;
    std::vector<TEngineInstrumentOPL3MacroStep> Steps;
    int32_t Length, LoopBegin, LoopLength, KeyOff;
    bool ReleaseLoop;
    std::vector<std::pair<int32_t, uint8_t>> Cells;  // row, note
    std::vector<std::vector<int>> Expected;           // 0xE0 values per row
  };
  // The instrument lays out waveform 7 with the note; the macro then writes its steps.
  const std::vector<TEngineInstrumentOPL3MacroStep> four{WaveStep(1, 1), WaveStep(2, 1), WaveStep(3, 1),
                                                         WaveStep(4, 1)};
  const Case cases[] = {
      {"loop begin 1, length 2 plays 0 1 2 1 2", four, 4, 1, 2, 0, false, {{0, 49}},
       {{7, 1}, {2}, {3}, {2}, {3}, {2}, {3}, {2}}},
      {"without a loop the macro runs out and stays", four, 4, 0, 0, 0, false, {{0, 49}},
       {{7, 1}, {2}, {3}, {4}, {}, {}, {}, {}}},
      {"key-off position 3 holds after step 1 and plays step 2 when the key goes off", four, 4, 0, 0, 3, false,
       {{0, 49}, {4, 255}},
       {{7, 1}, {2}, {}, {}, {3}, {4}, {}, {}}},
      {"a key going off early jumps to the release part", four, 4, 0, 0, 3, false, {{0, 49}, {1, 255}},
       {{7, 1}, {3}, {4}, {}, {}, {}, {}, {}}},
      {"with the release loop a macro that ran out plays its release part again", four, 4, 0, 0, 3, true,
       {{0, 49}, {5, 255}},
       {{7, 1}, {2}, {}, {}, {}, {3}, {4}, {3}}},
      {"a step of duration 0 takes a tick but is not applied",
       {WaveStep(1, 1), WaveStep(2, 0), WaveStep(3, 1)}, 3, 0, 0, 0, false, {{0, 49}},
       {{7, 1}, {}, {3}, {}, {}, {}, {}, {}}},
      {"a length beyond the steps is cut to them", four, 1000, 0, 0, 0, false, {{0, 49}},
       {{7, 1}, {2}, {3}, {4}, {}, {}, {}, {}}},
      {"a loop outside the steps is no loop", four, 4, 9, 3, 0, false, {{0, 49}},
       {{7, 1}, {2}, {3}, {4}, {}, {}, {}, {}}},
      {"a key-off position beyond the steps ends the macro when the key goes off", four, 4, 0, 0, 9, false,
       {{0, 49}, {2, 255}},
       {{7, 1}, {2}, {}, {}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    TLoggedSong logged(1);
    TEngineTrack& song = *logged.Song;
    std::array<uint8_t, 12> bytes = TwoOpBytes;
    bytes[8] = 7;
    TEngineInstrument& in = AddInstrument(song, 1, bytes);
    in.OPL3MacroSteps = c.Steps;
    in.OPL3MacroLength = c.Length;
    in.OPL3MacroLoopBegin = c.LoopBegin;
    in.OPL3MacroLoopLength = c.LoopLength;
    in.OPL3MacroKeyOffStep = c.KeyOff;
    in.OPL3MacroColumns = OnlyModulatorWave;
    for (const auto& [row, note] : c.Cells) song.Patterns[0]->SetzeNote(row, 0, Note(note, row == 0 ? 1 : 0));
    if (c.ReleaseLoop) song.Patterns[0]->SetzeNote(0, 0, [] {
      TEnginePatternNote cell = Note(49, 1);
      cell.Effect = eeOPL3MacroReleaseLoop;  // the release loop on
      cell.EffectParameter = 1;
      return cell;
    }());
    const std::vector<TWrite> writes = logged.Play(8);
    EXPECT_EQ(WaveWritesPerRow(writes, 8), c.Expected) << c.Name;
  }
}

TEST(EngineTrackOPL3Macro, StepPanningLevelsAndConnection) {
  TLoggedSong logged(1);
  TEngineTrack& song = *logged.Song;
  TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
  TEngineInstrumentOPL3MacroStep step = WaveStep(0, 1);
  step.Data.Registers[2] = 0x80 | 20;  // modulator: key-scale 2, level 20
  step.Data.Registers[3] = 10;         // carrier level 10
  step.Data.Registers[10] = 0x0A;      // feedback 5, FM connection
  step.Panning = 1;
  in.OPL3MacroSteps = {step};
  in.OPL3MacroLength = 1;
  in.OPL3MacroColumns = ~((uint32_t{1} << 5) | (uint32_t{1} << 6) | (uint32_t{1} << 17) | (uint32_t{1} << 24) |
                          (uint32_t{1} << 25) | (uint32_t{1} << 27));
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
  const std::vector<TWrite> writes = logged.Play(1);
  // After the layout and the key-on: the step's slot registers, 0xC0 with the left output and the
  // step's feedback, the carrier level and the modulator level.
  TPairs tail;
  bool keyed = false;
  for (const TWrite& w : writes) {
    if (keyed) tail.emplace_back(w.Register, w.Value);
    if (w.Register == 0xB0 && (w.Value & 0x20) != 0) keyed = true;
  }
  ASSERT_GE(tail.size(), 8u) << Show(tail);
  const TPairs slots = {{0x20, 0x21}, {0x23, 0x31}, {0x60, 0xF2}, {0x63, 0xF3},
                        {0x80, 0x44}, {0x83, 0x45}, {0xE0, 0x01}, {0xE3, 0x02}};
  bool found = false;
  for (size_t i = 0; i + slots.size() + 1 < tail.size() && !found; ++i)
    if (TPairs(tail.begin() + static_cast<std::ptrdiff_t>(i),
               tail.begin() + static_cast<std::ptrdiff_t>(i + slots.size())) == slots) {
      found = true;
      EXPECT_EQ(tail[i + slots.size()], std::make_pair(uint16_t{0xC0}, uint8_t{0x1A})) << Show(tail);
    }
  EXPECT_TRUE(found) << Show(tail);
  EXPECT_NE(std::find(tail.begin(), tail.end(), std::make_pair(uint16_t{0x40}, uint8_t{0x80 | 20})), tail.end())
      << Show(tail);
  EXPECT_EQ(song.TrackChannels[0]->Volume, (63 - 10) * 4);
  EXPECT_EQ(song.OPL3ChannelInfos[0].OutputBits, 0x10);
}

// Fills a macro table: its entries from the first on, speed, loop begin and loop length.
template <typename TTable, typename TEntry>
void FillTable(TTable& table, const std::vector<TEntry>& entries, uint8_t speed, uint8_t loopBegin,
               uint8_t loopLength) {
  table.Length() = static_cast<uint8_t>(entries.size());
  table.Speed() = speed;
  table.LoopBegin() = loopBegin;
  table.LoopLength() = loopLength;
  std::copy(entries.begin(), entries.end(), table.Steps.begin());
}

// A song with an AdLib-tuned instrument on voice 0 whose macro has no steps but names tables.
struct TTableSong {
  TLoggedSong Logged{1};
  TEngineTrack& Song = *Logged.Song;
  TEngineInstrument& Instrument = AddInstrument(Song, 1, TwoOpBytes);
  TTableSong() { Song.Patterns[0]->SetzeNote(0, 0, Note(49, 1)); }
  template <typename Read>
  std::vector<int32_t> Run(int32_t ticks, Read read) {
    std::vector<int32_t> values;
    Song.AktualisiereTrackLaenge();
    Song.PlayInit();
    Song.CurrentOrder = Song.NextOrder = 0;
    for (int32_t i = 0; i < ticks; ++i) {
      Song.VerarbeiteTick();
      values.push_back(read(*Song.TrackChannels[0]));
    }
    return values;
  }
};

TEST(EngineTrackOPL3Macro, ArpeggioTableNotes) {
  struct Case {
    const char* Name;
    bool Adlib;
    std::vector<uint8_t> Entries;
    uint8_t Speed, LoopBegin, LoopLength;
    int32_t Table;
    std::vector<int32_t> Notes;  // AdLib: the note whose word plays; else semitones, or 1000 + fixed note
  };
  const Case cases[] = {
      {"AdLib: 0 is the row's note, 0x83 is note 15 whatever the row", true, {0, 0x83, 2}, 1, 0, 0, 1,
       {49, 15, 51, 51, 51}},
      {"AdLib: speed 2 moves every second tick", true, {0, 5}, 2, 0, 0, 1, {49, 49, 49, 54, 54}},
      {"AdLib: loop from entry 2 over two entries", true, {0, 3, 7}, 1, 1, 2, 1, {49, 52, 56, 52, 56}},
      {"semitones and fixed notes for other instruments", false, {0, 4, 0x90, 97}, 1, 0, 0, 1,
       {0, 4, 1016, 1016, 1016}},
      {"a table number beyond the list clears the offsets", false, {4}, 1, 0, 0, 300, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TTableSong t;
    t.Instrument.OPL3AdlibTuning = c.Adlib;
    t.Instrument.OPL3ArpeggioTable = c.Table;
    FillTable(t.Song.OPL3ArpeggioTables[0], c.Entries, c.Speed, c.LoopBegin, c.LoopLength);
    const std::vector<int32_t> got = t.Run(5, [&](TEngineChannel& channel) {
      if (!c.Adlib)
        return channel.FM.ArpeggioFixedNote != 0 ? 1000 + channel.FM.ArpeggioFixedNote : channel.FM.ArpeggioSemitones;
      for (int32_t note = 1; note <= 120; ++note)
        if (t.Song.OPL3AdlibNoteWord(&channel, note) == channel.FM.Word) return note;
      return -1;
    });
    EXPECT_EQ(got, c.Notes) << c.Name;
  }
}

TEST(EngineTrackOPL3Macro, VibratoTableOffsets) {
  struct Case {
    const char* Name;
    std::vector<int8_t> Entries;
    uint8_t Speed, Delay, LoopBegin, LoopLength;
    std::vector<int32_t> Offsets;
  };
  const Case cases[] = {
      {"delay 2, speed 1: two extra steps, then the loop", {5, -3}, 1, 2, 0, 2, {0, 0, 5, -3, 5, -3, 5}},
      {"speed 2 without delay or loop runs out and keeps its last offset", {5, -3}, 2, 0, 0, 0,
       {0, 5, 5, -3, -3, -3, -3}},
      {"speed 0 switches the table off", {5, -3}, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
      {"a loop beginning past the length is no loop", {1, 2}, 1, 0, 7, 3, {1, 2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    TTableSong t;
    t.Instrument.OPL3VibratoTable = 255;
    FillTable(t.Song.OPL3VibratoTables[254], c.Entries, c.Speed, c.LoopBegin, c.LoopLength);
    t.Song.OPL3VibratoTables[254].Delay() = c.Delay;
    EXPECT_EQ(t.Run(7, [](TEngineChannel& channel) { return channel.FM.VibratoTableOffset; }), c.Offsets) << c.Name;
  }
  // On an AdLib-tuned instrument the table swings the word around the note's word instead.
  TTableSong t;
  t.Instrument.OPL3AdlibTuning = true;
  t.Instrument.OPL3VibratoTable = 1;
  FillTable(t.Song.OPL3VibratoTables[0], std::vector<int8_t>{5, 2}, 1, 0, 2);
  const int32_t base = OPL3AdlibFrequencyWord(49, 0);  // block 3, F-number 343: both stay in the block
  EXPECT_EQ(t.Run(3, [](TEngineChannel& channel) { return channel.FM.Word; }),
            (std::vector<int32_t>{base + 5, base + 2, base + 5}));
}

TEST(EngineTrackOPL3Macro, TablesReachTheChip) {
  const int32_t c4 = OPL3AdlibFrequencyWord(49, 0);  // block 3, F-number 343
  struct Case {
    const char* Name;
    bool Adlib;
    int32_t Arpeggio, Vibrato, Ticks;
    std::vector<std::pair<int32_t, int32_t>> Words;  // tick, keyed word written
  };
  const Case cases[] = {
      {"AdLib arpeggio: the note, note 15, the note", true, 1, 0, 4,
       {{0, c4}, {1, OPL3AdlibFrequencyWord(15, 0)}, {2, c4}, {3, OPL3AdlibFrequencyWord(15, 0)}}},
      // The strike writes the note's word; the table's first entry follows in the same tick.
      {"AdLib vibrato table: the word swings around the note", true, 0, 1, 3,
       {{0, c4}, {0, c4 + 5}, {1, c4 + 2}, {2, c4 + 5}}},
  };
  for (const Case& c : cases) {
    TLoggedSong logged(1);
    TEngineTrack& song = *logged.Song;
    TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
    in.OPL3AdlibTuning = c.Adlib;
    in.OPL3ArpeggioTable = c.Arpeggio;
    in.OPL3VibratoTable = c.Vibrato;
    FillTable(song.OPL3ArpeggioTables[0], std::vector<uint8_t>{0, 0x83}, 1, 0, 2);
    FillTable(song.OPL3VibratoTables[0], std::vector<int8_t>{5, 2}, 1, 0, 2);
    song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
    EXPECT_EQ(KeyedWords(logged.Play(c.Ticks), 1), c.Words) << c.Name;
  }
}

TEST(EngineTrackOPL3Macro, SubTickScheduleOfTheSpeedUp) {
  struct Case {
    const char* Name;
    int32_t Speedup;
    bool Chip;
    int64_t Tick;
    std::vector<int64_t> Deltas;  // the deltas the renderer sees from the tick's start
  };
  const Case cases[] = {
      {"speed-up 1 has no sub-ticks", 1, true, 882, {}},
      {"speed-up 3 of a tick of 882 samples", 3, true, 882, {294, 294}},
      {"uneven division carries the remainder", 3, true, 100, {33, 33}},
      {"speed-up 4 of a tick of 1000 samples", 4, true, 1000, {250, 250, 250}},
      {"a song that does not play the chip has none", 3, false, 882, {}},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    song.PlayBehaviour.SetValue(pbfChipIsPlayed, c.Chip);
    song.MacroSpeedup = c.Speedup;
    song.StartOPL3MacroSubTicks(c.Tick);
    std::vector<int64_t> deltas;
    int64_t rendered = 0;
    for (int32_t guard = 0; guard < 16 && song.DeltaToNextOPL3MacroSubTick() != std::numeric_limits<int64_t>::max();
         ++guard) {
      const int64_t delta = song.DeltaToNextOPL3MacroSubTick();
      deltas.push_back(delta);
      song.SeekOPL3MacroSubTick(delta);
      rendered += delta;
      song.ProcessOPL3MacroSubTick();
    }
    EXPECT_EQ(deltas, c.Deltas) << c.Name;
    EXPECT_LE(rendered, c.Tick) << c.Name;
  }
}

// Passes the mixer's calls on to the song's own clock and counts the samples rendered since the
// tick started, so that a chip write can be placed within its tick.
class TCountingClock final : public TEngineOPL3SubTickClock {
public:
  explicit TCountingClock(TEngineOPL3SubTickClock* inner) : Inner(inner) {}
  void Start(int64_t frames) override {
    TickFrames = frames;
    Position = 0;
    Inner->Start(frames);
  }
  int64_t Delta() override { return Inner->Delta(); }
  void ProcessSubTick() override { Inner->ProcessSubTick(); }
  void Seek(int64_t frames) override {
    Position += frames;
    Inner->Seek(frames);
  }
  TEngineOPL3SubTickClock* Inner;
  int64_t TickFrames = 0;
  int64_t Position = 0;
};

// Renders a song with a macro speed-up of 3 through the mixer and records, for every write to the
// modulator's 0x20 register (which every applied macro step writes), the sample within its tick
// it happened at and the sub-tick it came from.
TEST(EngineTrackOPL3Macro, SubTickWritesFallAtTheirSampleOffsetsWhenRendered) {
  auto song = std::make_unique<TEngineTrack>();
  song->TrackType = ettQXT;  // macros and the speed-up are the native format's
  song->SetTrackChannels(1);
  song->ChannelSettings[0].OPL3Voice = 1;
  song->Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
  song->Patterns[0]->Vergroessern(64, 1);
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  song->InstrumentMode = true;
  song->InitialSpeed = 6;
  song->InitialMacroSpeedup = 3;
  song->PlayBehaviour.SetValue(pbfChipIsPlayed, true);
  TEngineInstrument& in = AddInstrument(*song, 1, TwoOpBytes);
  TEngineInstrumentOPL3MacroStep a = WaveStep(1, 1), b = WaveStep(2, 1);
  a.Data.Registers[0] = 0x01;
  b.Data.Registers[0] = 0x02;
  in.OPL3MacroSteps = {a, b};
  in.OPL3MacroLength = 2;
  in.OPL3MacroLoopLength = 2;
  song->Patterns[0]->SetzeNote(0, 0, Note(49, 1));
  song->AktualisiereDaten();
  TEngineTrackMixer mixer(song.get());
  mixer.SampleRate = 44100;
  mixer.SetBufferSize(1000);
  TCountingClock clock(mixer.SubTickClock);
  mixer.SubTickClock = &clock;
  song->AktualisiereTrackLaenge();
  song->PlayInit();
  song->CurrentOrder = song->NextOrder = 0;
  song->Playing = true;
  struct TMark {
    int64_t Position, TickFrames;
    int32_t Sub;
  };
  std::vector<TMark> marks;
  TEngineTrack& s = *song;
  song->OPL3->SetWriteHook([&](uint16_t reg, uint8_t) {
    if (reg == 0x20) marks.push_back({clock.Position, clock.TickFrames, s.MacroSubTickIndex - 1});
  });
  for (int32_t block = 0; block < 6; ++block) mixer.ReadBuffer(1000, nullptr);
  song->OPL3->SetWriteHook(nullptr);
  // A tick of 882 samples at 125 BPM. The tick's own writes come before the mixer starts the
  // tick's clock, when the previous tick has been rendered whole; the sub-ticks' writes come at
  // samples 294 and 588 of the tick.
  ASSERT_GE(marks.size(), 13u);
  EXPECT_EQ(marks[0].Position, 0);  // the layout, at the first tick
  for (size_t i = 1; i < marks.size(); ++i) {
    const int32_t sub = static_cast<int32_t>((i - 1) % 3);
    EXPECT_EQ(marks[i].Sub, sub) << i;
    if (i == 1) continue;
    EXPECT_EQ(marks[i].TickFrames, 882) << i;
    EXPECT_EQ(marks[i].Position, sub == 0 ? 882 : sub * 294) << i;
  }
}

}  // namespace

}  // namespace engineTrackOPL3MacroTestUnit
