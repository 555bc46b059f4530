// The FM voice driver: the level formula of each volume model against an independent computation,
// the block/F-number words and their window slides, the register sequences that songs built here
// write (read back from the register log text that "--opl3log=" saves), the parameter memory of
// the OPL3 commands, and the S3M reader's AdLib instruments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "OPL3LoggedSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3TestUnit {

using namespace kavotest;
using namespace opl3fixture;

namespace {

// ---------------------------------------------------------------------------------------------
// Levels

// What the level of an operator should be, worked out in floating point from the description of
// each model: loudness v over the operator's own level t (0 loudest).
int32_t ExpectedLevel(int32_t t, int32_t v, int32_t model, bool scaling, bool cutsDown, bool shifts, bool peak,
                      int32_t global) {
  auto applyGlobal = [&](int32_t level) {
    if (global >= 63) return level;
    return 63 - static_cast<int32_t>(std::lround(global * (63.0 - level) / 63.0));
  };
  auto clamp63 = [](double x) { return std::min(63, std::max(0, static_cast<int32_t>(x))); };
  v = model == 0 || model == 4 || model == 1 ? std::max(v, 0) : v;
  switch (model) {
    case 1:
      if (scaling) {
        const int32_t vv = std::min(std::max(v, 0), shifts ? 64 : 63);
        const double loudness = vv * (63.0 - t);
        double level;
        if (shifts)
          level = 63 - std::floor(loudness / 64.0);
        else if (cutsDown)
          level = 63 - std::ceil(loudness / 63.0);
        else
          level = 63 - std::floor(loudness / 63.0 + 0.5);
        return applyGlobal(clamp63(level));
      }
      return applyGlobal(clamp63(63 - std::min(std::max(v, 0), 63)));
    case 2:
      return clamp63(63 - std::floor(std::min(std::max(v, 0), 64) * (63.0 - t) / 64.0));
    case 3: {
      const int32_t vv = std::min(std::max(v, 0), 64);
      if (vv == 64) return t;
      return clamp63((peak ? 64 : 62) - std::floor(vv * (64.0 - t) / 64.0));
    }
    case 4:
      return applyGlobal(clamp63(std::floor((t + 63 - std::min(std::max(v, 0), 63)) / 2.0)));
    default:
      if (v >= 63) return t;
      return clamp63(63 - std::floor((v + 1) * (63.0 - t) / 64.0));
  }
}

TEST(EngineTrackOPL3, LevelRegisterOfEveryVolumeModelAgainstTheFormula) {
  struct Model {
    const char* Name;
    int32_t Model;
    bool Scaling, CutsDown, Shifts, Peak;
    int32_t Global;
  };
  const Model models[] = {
      {"0 full at 63", 0, false, false, false, false, 63},
      {"1 volume is the level", 1, false, false, false, false, 63},
      {"1 at global 40", 1, false, false, false, false, 40},
      {"1 scaled, nearest", 1, true, false, false, false, 63},
      {"1 scaled, cut down", 1, true, true, false, false, 63},
      {"1 scaled, shifted", 1, true, false, true, false, 63},
      {"1 scaled at global 20", 1, true, false, false, false, 20},
      {"2 full at 64", 2, false, false, false, false, 63},
      {"3 dims from 62", 3, false, false, false, false, 63},
      {"3 dims from 64 at a peak", 3, false, false, false, true, 63},
      {"4 halfway", 4, false, false, false, false, 63},
      {"4 halfway at global 0", 4, false, false, false, false, 0},
  };
  for (const Model& m : models) {
    for (int32_t t : {0, 1, 17, 40, 62, 63}) {
      for (int32_t v : {-3, 0, 1, 31, 32, 62, 63, 64, 70}) {
        const int32_t levelByte = 0x80 | t;  // the key-scale bits ride along untouched
        const uint8_t got = OPL3LevelRegister(levelByte, v, m.Model, m.Scaling, -1, m.Global, m.CutsDown, m.Peak,
                                              m.Shifts);
        EXPECT_EQ(got & 0xC0, 0x80) << m.Name;
        EXPECT_EQ(got & 63, ExpectedLevel(t, v, m.Model, m.Scaling, m.CutsDown, m.Shifts, m.Peak, m.Global))
            << m.Name << ", t " << t << ", v " << v;
      }
    }
  }
  // A base apart from the operator's own level scales against the base.
  EXPECT_EQ(OPL3LevelRegister(0x3F, 63, 1, true, 0, 63, false, false, false) & 63, 0);
  EXPECT_EQ(OPL3GlobalLevel(0, 0), 63);
  EXPECT_EQ(OPL3GlobalLevel(17, 63), 17);
}

// ---------------------------------------------------------------------------------------------
// Frequency words

TEST(EngineTrackOPL3, NoteWordsOfTheTables) {
  struct Case {
    int32_t Note, Table, Word;
  };
  const Case cases[] = {
      {1, 0, 343},                  // notes below C-1 play as C-1: block 0
      {13, 0, 343},                 // C-1
      {49, 0, 0x0D57},              // C-4: block 3, F-number 343
      {58, 0, (3 << 10) | 577},
      {60, 2, (3 << 10) | 686},     // B-4 of the table a semitone up
      {49, 1, (3 << 10) | 340},     // the classic AdLib C
      {49, 9, 0x0D57},              // a table outside 0..5 reads as 0
      {108, 0, (7 << 10) | 647},    // B-8, the last note of block 7
      {109, 0, 0x1EAE},             // above block 7: block 7, F-number 686
      {120, 3, 0x1EAE},
  };
  for (const Case& c : cases) EXPECT_EQ(OPL3AdlibFrequencyWord(c.Note, c.Table), c.Word) << c.Note;
  EXPECT_EQ(TEngineTrack::OPL3SixteenthWord(0), 0x1C00 | 343);
  EXPECT_EQ(TEngineTrack::OPL3SixteenthWord(191) & 0x3FF, 683);
  EXPECT_EQ(TEngineTrack::OPL3SixteenthWord(-5), TEngineTrack::OPL3SixteenthWord(192));
}

TEST(EngineTrackOPL3, WindowSlidesCarryBetweenBlockAndFNumber) {
  struct Case {
    const char* Name;
    int32_t Word, Delta, Model;
    bool Down;
    int32_t Expected;
  };
  const Case cases[] = {
      {"down out of the window", (3 << 10) | 342, -1, 0, false, (2 << 10) | 685},
      {"up to the window's top edge", (3 << 10) | 685, 1, 0, false, (4 << 10) | 342},
      {"up by the octave", (3 << 10) | 685, 1, 1, false, (4 << 10) | 343},
      {"down by the octave", (3 << 10) | 343, -1, 1, false, (2 << 10) | 684},
      {"model 2 keeps 686 inside", (3 << 10) | 685, 1, 2, false, (3 << 10) | 686},
      {"model 2 leaves above 686", (3 << 10) | 686, 1, 2, false, (4 << 10) | 343},
      {"block 7 stops at 686", (7 << 10) | 680, 10, 0, false, (7 << 10) | 686},
      {"block 0 stops at 342", 350, -20, 0, false, 342},
      {"a down slide with a zero step", (3 << 10) | 342, 0, 0, true, (2 << 10) | 686},
      {"ten bits carry at 1024", (2 << 10) | 1020, 10, 3, false, (3 << 10) | 515},
      {"ten bits fall below 512", (2 << 10) | 515, -10, 3, false, (1 << 10) | 1010},
      {"never carries", (2 << 10) | 1020, 10, 4, false, (3 << 10) | 6},
  };
  for (const Case& c : cases) {
    int32_t word = c.Word;
    OPL3AdlibShift(word, c.Delta, c.Model, c.Down);
    EXPECT_EQ(word, c.Expected) << c.Name;
  }
}

TEST(EngineTrackOPL3, PeriodsInMillihertz) {
  TEngineTrack song;
  struct Case {
    bool Linear;
    int32_t Period, C5Speed, Fraction;
  };
  const Case cases[] = {
      {false, 428, 0, 0}, {false, 1, 0, 255}, {true, 1712, 8363, 0}, {true, 1712, 0, 0},
      {true, 3, 2000000000, 0},  // the product with a large C-5 speed needs more than 64 bits
      {true, 0, 8363, 0},        {false, -5, 0, 0},
  };
  for (const Case& c : cases) {
    song.LinearSlides = c.Linear;
    const long double d = static_cast<long double>(c.Period) * 256 + c.Fraction;
    long double expected = 0;
    if (d > 0)
      expected = c.Linear ? (c.C5Speed == 0 ? 8363.0L : c.C5Speed) * 114662912000.0L / (d * 8363.0L)
                          : 114662912000.0L / d;
    EXPECT_EQ(song.PeriodToOPL3MilliHertz(c.Period, c.C5Speed, c.Fraction), static_cast<int64_t>(std::llroundl(expected)))
        << c.Period << " " << c.C5Speed;
  }
}

// ---------------------------------------------------------------------------------------------
// Register output of songs built here, seen through the register log text.

// The logged-song fixture lives in OPL3LoggedSong.h.

TEST(EngineTrackOPL3, ResetWritesTheStartRegisters) {
  TLoggedSong logged(1);
  logged.Song->FourOpMask = 0x05;
  logged.Song->InitialNoteSelect = 1;
  logged.Song->InitialDeepVibrato = true;
  const std::vector<TWrite> writes = logged.Play(0);
  TPairs expected;
  for (uint16_t r = 0x80; r <= 0x8D; ++r) expected.emplace_back(r, 0xFF);
  for (uint16_t r = 0x90; r <= 0x95; ++r) expected.emplace_back(r, 0xFF);
  expected.insert(expected.end(), {{0x01, 0x20}, {0x105, 0x01}, {0x104, 0x05}, {0x08, 0x40}, {0xBD, 0x40}});
  TPairs got;
  for (const TWrite& w : writes) got.emplace_back(w.Register, w.Value);
  EXPECT_EQ(got, expected) << Show(got);
}

TEST(EngineTrackOPL3, TwoOperatorNotesLayTheInstrumentOutOnce) {
  TLoggedSong logged(1);  // chip voice 0
  TEngineTrack& song = *logged.Song;
  AddInstrument(song, 1, TwoOpBytes);
  AddInstrument(song, 2, SecondPairBytes);
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));  // C-4, instrument 1
  song.Patterns[0]->SetzeNote(1, 0, Note(61, 0));  // C-5, same instrument
  song.Patterns[0]->SetzeNote(2, 0, Note(49, 2));  // another instrument
  song.Patterns[0]->SetzeNote(3, 0, Note(255, 0));  // note off
  const std::vector<TWrite> writes = logged.Play(4);
  // Key off, the operator pair, feedback/connection with both outputs, the modulator level and
  // then the levels of the note's loudness (carrier, and for an additive pair the modulator again),
  // word and key on: the note starts at its own loudness. The tick's own pitch and loudness follow:
  // the instrument plays at exact pitch, C-4 as block 2, F-number 690.
  const TPairs layout = {{0xB0, 0x00}, {0x20, 0x21}, {0x23, 0x31}, {0x60, 0xF2}, {0x63, 0xF3}, {0x80, 0x44},
                         {0x83, 0x45}, {0xE0, 0x01}, {0xE3, 0x02}, {0xC0, 0x3B}, {0x40, 0x10}, {0x43, 0x05},
                         {0x40, 0x10}, {0xA0, 0x57}, {0xB0, 0x2D}, {0xA0, 0xB2}, {0xB0, 0x2A}, {0x43, 0x05},
                         {0x40, 0x10}};
  EXPECT_EQ(WritesOfRow(writes, 0), layout) << Show(WritesOfRow(writes, 0));
  const TPairs sameInstrument = {{0xB0, 0x00}, {0xA0, 0x57}, {0xB0, 0x31}, {0xA0, 0xB2},
                                 {0xB0, 0x2E}, {0x43, 0x05}, {0x40, 0x10}};
  EXPECT_EQ(WritesOfRow(writes, 1), sameInstrument) << Show(WritesOfRow(writes, 1));
  const TPairs other = {{0xB0, 0x00}, {0x20, 0x22}, {0x23, 0x32}, {0x60, 0xE2}, {0x63, 0xE3}, {0x80, 0x54},
                        {0x83, 0x55}, {0xE0, 0x03}, {0xE3, 0x04}, {0xC0, 0x3C}, {0x40, 0x11}, {0x43, 0x06},
                        {0xA0, 0x57}, {0xB0, 0x2D}, {0xA0, 0xB2}, {0xB0, 0x2A}, {0x43, 0x06}};
  EXPECT_EQ(WritesOfRow(writes, 2), other) << Show(WritesOfRow(writes, 2));
  // A note off keys off and puts the voice's word back without the key.
  const TPairs off = {{0xB0, 0x00}, {0xA0, 0xB2}, {0xB0, 0x0A}, {0x43, 0x06}};
  EXPECT_EQ(WritesOfRow(writes, 3), off) << Show(WritesOfRow(writes, 3));
  EXPECT_TRUE(song.OPL3ChipPlayed);
}

TEST(EngineTrackOPL3, FourOperatorInstrumentPairsVoicesOneAndFour) {
  TLoggedSong logged(5);  // chip voice 4
  TEngineTrack& song = *logged.Song;
  TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
  in.OPL3VoiceMode = 1;
  in.OPL3Data2.Registers = SecondPairBytes;
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
  const std::vector<TWrite> writes = logged.Play(1);
  const TPairs row = WritesOfRow(writes, 0);
  const TPairs expected = {{0xB4, 0x00},                                            // key off on the track's voice
                           {0x104, 0x02},                                           // pair 1/4 on
                           {0x21, 0x21}, {0x24, 0x31}, {0x61, 0xF2}, {0x64, 0xF3},  // voice 1: first pair
                           {0x81, 0x44}, {0x84, 0x45}, {0xE1, 0x01}, {0xE4, 0x02},
                           {0xC1, 0x3B}, {0x41, 0x10}, {0x44, 0x05},
                           {0x29, 0x22}, {0x2C, 0x32}, {0x69, 0xE2}, {0x6C, 0xE3},  // voice 4: second pair
                           {0x89, 0x54}, {0x8C, 0x55}, {0xE9, 0x03}, {0xEC, 0x04},
                           {0xC4, 0x3C}, {0x49, 0x11}, {0x4C, 0x06},
                           {0xA1, 0x57}, {0xB1, 0x2D}};                             // word and key on voice 1
  ASSERT_GE(row.size(), expected.size()) << Show(row);
  EXPECT_EQ(TPairs(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected) << Show(row);
  EXPECT_EQ(song.OPL3FourOpMask, 0x02);
}

TEST(EngineTrackOPL3, SnareKeyedThroughTheRhythmRegister) {
  TLoggedSong logged(1);
  TEngineTrack& song = *logged.Song;
  song.InitialRhythmMode = true;
  song.RhythmKeysThroughRegister = true;
  TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
  in.OPL3VoiceMode = 2;
  in.OPL3RhythmDrum = 1;  // snare drum: voice 7, carrier slot
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
  const std::vector<TWrite> writes = logged.Play(1);
  const TPairs row = WritesOfRow(writes, 0);
  // The modulator bytes go to the snare's single operator (voice 7's slot + 3 = offset 0x14).
  const TPairs expected = {{0xB7, 0x00}, {0x34, 0x21}, {0x54, 0x10}, {0x74, 0xF2}, {0x94, 0x44}, {0xF4, 0x01},
                           {0xC7, 0x3B}, {0xA7, 0x57}, {0xB7, 0x2D}, {0xA7, 0x57}, {0xB7, 0x0D}, {0xBD, 0x20},
                           {0xBD, 0x28}};
  ASSERT_GE(row.size(), expected.size()) << Show(row);
  EXPECT_EQ(TPairs(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected) << Show(row);
  // Then the snare's level, from the strike and again from the tick's loudness.
  ASSERT_EQ(row.size(), expected.size() + 2) << Show(row);
  EXPECT_EQ(row[expected.size()].first, 0x54);
  EXPECT_EQ(row.back().first, 0x54);
}

TEST(EngineTrackOPL3, NoKeyOnInstrumentSetsTheWordWithoutKeying) {
  TLoggedSong logged(1);
  TEngineTrack& song = *logged.Song;
  TEngineInstrument& in = AddInstrument(song, 1, TwoOpBytes);
  in.OPL3Flag4 = true;  // no key-on
  song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
  song.Patterns[0]->SetzeNote(1, 0, Note(50, 1));
  const std::vector<TWrite> writes = logged.Play(2);
  // Nothing is laid out: only the instrument's modulator level is taken over, then the carrier
  // level of its loudness, from the strike (before the word) and from the tick; the tick also sets
  // both outputs.
  const TPairs first = {{0xB0, 0x00}, {0x40, 0x10}, {0x43, 0x05}, {0xA0, 0x57},
                        {0xB0, 0x0D}, {0x43, 0x05}, {0xC0, 0x30}};
  EXPECT_EQ(WritesOfRow(writes, 0), first) << Show(WritesOfRow(writes, 0));
  for (const TWrite& w : writes) EXPECT_FALSE(w.Register == 0xB0 && (w.Value & 0x20) != 0);
}

TEST(EngineTrackOPL3, VoiceOfATrack) {
  TEngineTrack song;
  song.SetTrackChannels(20);
  TEngineInstrument& melodic = AddInstrument(song, 1, TwoOpBytes);
  melodic.OPL3VoiceNumber = 5;
  TEngineInstrument& drum = AddInstrument(song, 2, TwoOpBytes);
  drum.OPL3VoiceMode = 2;
  TEngineChannel& track = *song.TrackChannels[0];
  struct Case {
    const char* Name;
    int32_t Instrument, FMVoice, InstrumentVoice, Drum, Expected;
  };
  const Case cases[] = {
      {"the instrument's own voice", 1, 0, 5, 0, 5},
      {"the track's voice wins", 1, 3, 5, 0, 2},
      {"a track voice of 19 and an instrument voice of 18: none", 1, 19, 18, 0, -1},
      {"tom tom on voice 8", 2, 0, 0, 2, 8},
      {"hi-hat on voice 7", 2, 0, 0, 4, 7},
      {"a drum above 4: none", 2, 0, 0, 5, -1},
      {"no instrument", 0, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    track.Instrument = c.Instrument == 0 ? nullptr : song.Instruments[c.Instrument].get();
    track.OPL3Voice = static_cast<uint8_t>(c.FMVoice);
    melodic.OPL3VoiceNumber = static_cast<uint8_t>(c.InstrumentVoice);
    drum.OPL3RhythmDrum = static_cast<uint8_t>(c.Drum);
    EXPECT_EQ(song.OPL3VoiceOfChannel(&track), c.Expected) << c.Name;
  }
  // Song tracks 15..19 are the drums while rhythm mode plays.
  song.RhythmMode = true;
  EXPECT_EQ(song.OPL3VoiceOfChannel(song.TrackChannels[16].get()), 7);
  EXPECT_EQ(song.OPL3DrumOfTrack(song.TrackChannels[19].get()), 4);
  EXPECT_EQ(song.OPL3DrumOfTrack(song.TrackChannels[14].get()), -1);
  for (int32_t v : {6, 7, 8, 15, 16, 17}) EXPECT_EQ(OPL3FourOpFirstChannel(v), -1) << v;
  EXPECT_EQ(OPL3FourOpFirstChannel(13), 10);
  EXPECT_EQ(OPL3FourOpOtherTrack(10, 0x08), 9);
  EXPECT_EQ(OPL3FourOpOtherTrack(10, 0x10), -1);
}

// ---------------------------------------------------------------------------------------------
// Parameter memory of the OPL3 commands: rows given one after another to the row start and the
// row-tick memory of one channel; the effect and value the last row works with.

struct TRow {
  uint8_t Note;
  uint16_t Effect, Parameter;
};

TEST(EngineTrackOPL3, ParameterMemoryOfTheCommands) {
  struct Case {
    const char* Name;
    std::vector<TRow> Rows;
    int32_t Effect, Value;
  };
  const Case cases[] = {
      {"254 continues a volume slide", {{0, eeOPL3VolumeSlide, 0x12}, {0, eeOPL3KeepRunning, 0}},
       eeOPL3VolumeSlide, 0x12},
      {"254 after a command that does not stay plays nothing",
       {{0, eeOPL3ModulatorLevel, 5}, {0, eeOPL3KeepRunning, 0}},
       0, 0},
      {"vibrato 0 takes speed and depth from a vibrato", {{0, eeOPL3Vibrato, 0x35}, {0, eeOPL3Vibrato, 0}},
       eeOPL3Vibrato, 0x35},
      {"vibrato 0 after a volume slide stays 0", {{0, eeOPL3VolumeSlide, 0x35}, {0, eeOPL3Vibrato, 0}},
       eeOPL3Vibrato, 0},
      {"tone slide without a note or a memory is dropped", {{0, eeOPL3TonePortamento, 4}}, 0, 0},
      {"tone slide with a note starts", {{49, eeOPL3TonePortamento, 4}}, eeOPL3TonePortamento, 4},
      {"tone slide without a note after a tone slide", {{49, eeOPL3TonePortamento, 4}, {0, eeOPL3TonePortamento, 0}},
       eeOPL3TonePortamento, 4},
      {"the second slot remembers only its own",
       {{0, eeOPL3Vibrato, 0x35}, {0, OPL3SecondSlotEffect(eeOPL3Vibrato), 0}},
       eeOPL3Vibrato, 0},
      {"the second slot's memory",
       {{0, OPL3SecondSlotEffect(eeOPL3Vibrato), 0x35}, {0, OPL3SecondSlotEffect(eeOPL3Vibrato), 0}},
       eeOPL3Vibrato, 0x35},
      {"an empty row between keeps the memory", {{0, eeOPL3Vibrato, 0x35}, {0, 0, 0}, {0, eeOPL3Vibrato, 0}},
       eeOPL3Vibrato, 0x35},
      {"extra-fine vibrato is vibrato", {{0, eeOPL3ExtraFineVibrato, 0x24}, {0, eeOPL3Vibrato, 0}},
       eeOPL3Vibrato, 0x24},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    song.SetTrackChannels(1);
    song.EffectTiming = 1;
    song.FirstTick = true;
    TEngineChannel& channel = *song.TrackChannels[0];
    int32_t effect = 0, value = 0;
    for (const TRow& row : c.Rows) {
      channel.CurrentNoteCell = row.Note;
      channel.CurrentEffectCell = row.Effect;
      channel.CurrentParameterCell = row.Parameter;
      channel.CurrentVolumeCommand = evcNone;
      song.OPL3SplitRowCommands(channel);
      effect = channel.CurrentEffectCell;
      value = channel.CurrentParameterCell & 0xFF;
      song.OPL3TakeEffectValue(channel, effect, value);
    }
    EXPECT_EQ(effect, c.Effect) << c.Name;
    EXPECT_EQ(value, c.Value) << c.Name;
  }
}

TEST(EngineTrackOPL3, RowCommandsOnTheRowTick) {
  TEngineTrack song;
  song.SetTrackChannels(1);
  TEngineChannel& channel = *song.TrackChannels[0];
  song.FirstTick = true;
  song.MacroSpeedup = 5;
  EXPECT_TRUE(song.OPL3EffectCommand(channel, eeOPL3MacroSpeedup, 0, 0));
  EXPECT_EQ(song.MacroSpeedup, 1);  // 0 speeds the macros up by 1
  EXPECT_TRUE(song.OPL3EffectCommand(channel, eeOPL3VolumeLock, 1, 1));
  EXPECT_TRUE(channel.OPL3VolumeLock);
  EXPECT_TRUE(song.OPL3EffectCommand(channel, eeOPL3VolumeSlideOperators, 7, 7));
  EXPECT_EQ(channel.OPL3VolumeSlideOperators, 3u);
  // The volume column's small command 20 (peak lock) only runs through the row-order step.
  EXPECT_TRUE(song.OPL3VolumeCommand(channel, evcOPL3SmallCommand, 20));
  EXPECT_FALSE(channel.OPL3PeakLock);
  EXPECT_TRUE(song.OPL3VolumeCommand(channel, evcOPL3SmallCommand, 18));
  EXPECT_TRUE(channel.OPL3VolumeLock);
  channel.CurrentVolumeCommand = evcOPL3SmallCommand;
  channel.CurrentVolumeCell = 20;
  song.OPL3RowOrders(channel);
  EXPECT_TRUE(channel.OPL3PeakLock);
  // Not on the row tick: nothing.
  song.FirstTick = false;
  song.OPL3EffectCommand(channel, eeOPL3PeakLock, 0, 0);
  EXPECT_TRUE(channel.OPL3PeakLock);
  EXPECT_FALSE(song.OPL3EffectCommand(channel, 12, 0, 0));
  int32_t parameter = 0;
  EXPECT_EQ(OPL3OperatorSelector(0x7B, parameter), 17);
  EXPECT_EQ(parameter, 11);
  EXPECT_EQ(OPL3OperatorSelector(0xE1, parameter), -1);
}

TEST(EngineTrackOPL3, RowOrderStepRunsTheVolumeColumnSmallCommands) {
  for (const bool effectTiming : {false, true}) {
    TLoggedSong logged(1);
    TEngineTrack& song = *logged.Song;
    song.EffectTiming = effectTiming ? 1 : 0;
    AddInstrument(song, 1, TwoOpBytes);
    song.Patterns[0]->SetzeNote(0, 0, Note(49, 1));
    TEnginePatternNote ordered = Note(50, 0);
    ordered.Effect = eeOPL3ReleaseSound;        // let the sounding voice go: an order of the row
    ordered.VolumeCommand = evcOPL3SmallCommand;  // small command 20: peak lock on
    ordered.Volume = 20;
    song.Patterns[0]->SetzeNote(1, 0, ordered);
    const std::vector<TWrite> writes = logged.Play(2);
    EXPECT_EQ(song.TrackChannels[0]->OPL3PeakLock, effectTiming) << effectTiming;
    // With the order the voice is let go before the note strikes, so the row ends keyed; without
    // it the let-go command comes after the strike and the row ends with the key off.
    const TPairs row = WritesOfRow(writes, 1);
    int32_t lastKey = -1;
    for (const auto& [reg, value] : row)
      if (reg == 0xB0) lastKey = value & 0x20;
    EXPECT_EQ(lastKey, effectTiming ? 0x20 : 0) << Show(row);
  }
}

// ---------------------------------------------------------------------------------------------
// Pitch commands that walk the word of an AdLib-tuned track.

struct TWordTrack {
  TEngineTrack Song;
  TEngineChannel* Channel = nullptr;
  TWordTrack() {
    Song.SetTrackChannels(1);
    Channel = Song.TrackChannels[0].get();
    TEngineInstrument& in = AddInstrument(Song, 1, TwoOpBytes);
    in.OPL3AdlibTuning = true;
    Channel->Instrument = &in;
    Channel->Note = 49;
    Channel->OPL3Note = 49;
    Channel->FM.Word = OPL3AdlibFrequencyWord(49, 0);
  }
};

TEST(EngineTrackOPL3, ArpeggioCyclesThroughItsThreeNotes) {
  TWordTrack t;
  std::vector<int32_t> words;
  for (int32_t tick = 0; tick < 4; ++tick) {
    t.Song.FirstTick = tick == 0;
    t.Song.OPL3EffectCommand(*t.Channel, eeOPL3Arpeggio, 0x37, 0x37);
    words.push_back(t.Channel->FM.Word);
  }
  const std::vector<int32_t> expected = {OPL3AdlibFrequencyWord(49, 0), OPL3AdlibFrequencyWord(52, 0),
                                         OPL3AdlibFrequencyWord(56, 0), OPL3AdlibFrequencyWord(49, 0)};
  EXPECT_EQ(words, expected);
}

TEST(EngineTrackOPL3, TonePortamentoReachesItsTargetExactly) {
  for (const bool atOnce : {false, true}) {
    TWordTrack t;
    t.Song.ToneSlideArrivesAtOnce = atOnce;
    t.Channel->FM.TonePortamentoTarget = 73;  // two octaves up
    const int32_t target = OPL3AdlibFrequencyWord(73, 0);
    t.Song.FirstTick = false;
    int32_t ticks = 0;
    while (t.Channel->FM.Word != target && ticks < 1000) {
      t.Song.OPL3EffectCommand(*t.Channel, eeOPL3TonePortamento, 8, 8);
      ++ticks;
    }
    EXPECT_EQ(t.Channel->FM.Word, target);
    EXPECT_EQ(ticks == 1, atOnce) << ticks;
    t.Song.OPL3EffectCommand(*t.Channel, eeOPL3TonePortamento, 8, 8);
    EXPECT_EQ(t.Channel->FM.Word, target);  // and stays there
  }
}

TEST(EngineTrackOPL3, FrequencySlidesStopAtTheFloorUnlessTheyNeverCarry) {
  struct Case {
    const char* Name;
    int32_t Model, Word, Parameter, Expected;
  };
  const Case cases[] = {
      {"model 0 stops at 343 of block 0", 0, 350, 0x100 | 20, 343},
      {"model 1 stops at 342", 1, 350, 0x100 | 20, 342},
      {"model 4 moves freely in 16 bits", 4, 350, 0x100 | 200, (350 - 200) & 0xFFFF},
      {"model 4 below zero", 4, 100, 0x100 | 200, (100 - 200) & 0xFFFF},
      {"up stops at block 7, F-number 686", 0, (7 << 10) | 680, 40, 7854},
  };
  for (const Case& c : cases) {
    TWordTrack t;
    t.Song.PitchSlideModel = c.Model;
    t.Song.FirstTick = false;
    t.Channel->FM.Word = c.Word;
    t.Song.OPL3EffectCommand(*t.Channel, eeOPL3FrequencySlide, c.Parameter & 0xFF, c.Parameter);
    EXPECT_EQ(t.Channel->FM.Word, c.Expected) << c.Name;
  }
}

// ---------------------------------------------------------------------------------------------
// The S3M reader's AdLib instruments.

TEST(EngineTrackOPL3, S3MAdlibInstrumentsAndChannels) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / "adlib" / "adlibsp.s3m");
  ASSERT_FALSE(bytes.empty());
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.Seek(0);
  TEngineTrack song;
  ASSERT_TRUE(song.LadeS3M(stream));
  EXPECT_TRUE(song.InstrumentMode);
  for (int32_t c = 0; c < 9; ++c) EXPECT_EQ(song.ChannelSettings[c].OPL3Voice, c + 1) << c;
  ASSERT_TRUE(song.Instruments[1]);
  const TEngineInstrument& first = *song.Instruments[1];
  EXPECT_TRUE(first.OPL3Instrument);
  EXPECT_EQ(first.OPL3VoiceMode, 0);
  const std::array<uint8_t, 12> registers{0, 0, 192, 0, 248, 210, 240, 31, 0, 0, 10, 0};
  EXPECT_EQ(first.OPL3Data.Registers, registers);
  EXPECT_EQ(first.OPL3Volume, 64);
  EXPECT_EQ(first.Name, "By Purple Motion/FC - 1992");
  EXPECT_FALSE(song.Instruments[4]);  // an empty record
}

}  // namespace

}  // namespace engineTrackOPL3TestUnit
