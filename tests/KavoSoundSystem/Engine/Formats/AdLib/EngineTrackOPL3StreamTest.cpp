// The register stream's conversion into a song: the worked timing examples, slides, collisions in
// a cell, rhythm drums, the instrument limit and tempo changes, and notes that sound as the
// stream's own registers sound on the chip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AdplayRender.h"
#include "Engine/FM/CrestOPL3.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3StreamTestUnit {

namespace {

// A two-operator sound on voice 0 (modulator operator 0, carrier operator 3).
void Sound(TEngineOPL3Stream& s, int32_t voice, uint8_t carrierLevel = 0x00, uint8_t attack = 0xF0) {
  constexpr int32_t ops[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  const int32_t op = ops[voice];
  s.WriteOPL(0x20 + op, 0x01);
  s.WriteOPL(0x23 + op, 0x01);
  s.WriteOPL(0x40 + op, 0x10);
  s.WriteOPL(0x43 + op, carrierLevel);
  s.WriteOPL(0x60 + op, attack);
  s.WriteOPL(0x63 + op, 0xF4);
  s.WriteOPL(0x80 + op, 0x77);
  s.WriteOPL(0x83 + op, 0x77);
}

void KeyOn(TEngineOPL3Stream& s, int32_t voice, int32_t fNumber, int32_t block) {
  s.WriteOPL(0xA0 + voice, fNumber & 0xFF);
  s.WriteOPL(0xB0 + voice, 0x20 | (block << 2) | (fNumber >> 8));
}

void KeyOff(TEngineOPL3Stream& s, int32_t voice, int32_t fNumber, int32_t block) {
  s.WriteOPL(0xB0 + voice, (block << 2) | (fNumber >> 8));
}

// A cell's fields, unpacked (the cell record is packed).
struct TStreamCell {
  int Note, Instrument, VolumeCommand, Volume, Effect, EffectParameter;
};

struct TConverted {
  std::unique_ptr<TEngineTrack> Song = std::make_unique<TEngineTrack>();
  bool Loaded = false;
  TStreamCell Cell(int32_t row, int32_t track) const {
    const TEnginePatternNote c = Song->Patterns[size_t(row / 256)]->HoleNote(row % 256, track);
    return {c.Note, c.Instrument, c.VolumeCommand, c.Volume, c.Effect, c.EffectParameter};
  }
};

TConverted Convert(const TEngineOPL3Stream& s) {
  TConverted c;
  c.Loaded = c.Song->LadeOPL3RegisterStrom(s);
  return c;
}

TEST(EngineTrackOPL3Stream, TimingExamples) {
  struct TCase {
    int32_t Rate, Numerator, Denominator, RowStep;
    int64_t Total;
    int32_t Speed, RowsPerBeat, BPM, Fraction;
  };
  const TCase cases[] = {
      {70, 0, 0, 0, 1000, 1, 60, 70, 0},
      {560, 0, 0, 4, 1000, 4, 16, 525, 0},
      {1000, 0, 0, 4, 1000, 4, 15, 1000, 0},
      {1000, 0, 0, 4, 300000, 8, 6, 1250, 0},
      {146, 1193180, 8192, 0, 10000, 1, 60, 145, 42720},
  };
  for (const TCase& t : cases) {
    TEngineOPL3Stream s;
    Sound(s, 0);
    KeyOn(s, 0, 343, 4);
    s.AddDelay(t.Total);
    s.Rate = t.Rate;
    s.RateNumerator = t.Numerator;
    s.RateDenominator = t.Denominator;
    s.RowStep = t.RowStep;
    const TConverted c = Convert(s);
    SCOPED_TRACE(testing::Message() << "rate " << t.Rate << " total " << t.Total);
    ASSERT_TRUE(c.Loaded);
    EXPECT_EQ(c.Song->InitialSpeed, t.Speed);
    EXPECT_EQ(c.Song->InitialTempoRowsPerBeat, t.RowsPerBeat);
    EXPECT_EQ(c.Song->InitialBPM, t.BPM);
    EXPECT_EQ(c.Song->InitialBPMFraction, t.Fraction);
    EXPECT_EQ(c.Song->TrackType, ettQXT);
    EXPECT_EQ(c.Song->EffectLetterSet, eelsQXT);
    EXPECT_EQ(c.Song->MinimalPeriod, 112);
    EXPECT_EQ(c.Song->MaximalPeriod, 13696);
    // Enough 256-row patterns for every row of the stream.
    EXPECT_EQ(c.Song->TrackLength, int32_t((t.Total / t.Speed + 1 + 255) / 256));
  }
}

TEST(EngineTrackOPL3Stream, SidesFromTheConnectionRegisterInOPL3Mode) {
  // Bits 4 and 5 of 0xC0 choose the sides only where the stream says the chip honours them; two
  // strikes of one sound on different sides are two instruments.
  struct TCase {
    bool OPL3Mode;
    uint8_t C0First, C0Second;
    bool Left1, Right1, Left2, Right2;
    int32_t Instruments;
  };
  const TCase cases[] = {
      {false, 0x11, 0x21, true, true, true, true, 1},
      {true, 0x11, 0x21, true, false, false, true, 2},
      {true, 0x31, 0x31, true, true, true, true, 1},
  };
  for (const TCase& t : cases) {
    TEngineOPL3Stream s;
    s.OPL3Mode = t.OPL3Mode;
    Sound(s, 0);
    s.WriteOPL(0xC0, t.C0First);
    KeyOn(s, 0, 343, 4);
    s.AddDelay(10);
    KeyOff(s, 0, 343, 4);
    s.WriteOPL(0xC0, t.C0Second);
    KeyOn(s, 0, 343, 4);
    s.AddDelay(10);
    s.Rate = 70;
    const TConverted c = Convert(s);
    SCOPED_TRACE(testing::Message() << "OPL3 mode " << t.OPL3Mode << " " << int(t.C0First) << " " << int(t.C0Second));
    ASSERT_TRUE(c.Loaded);
    EXPECT_EQ(c.Song->InstrumentCount, t.Instruments);
    const TEngineInstrument& first = *c.Song->Instruments[1];
    const TEngineInstrument& second = *c.Song->Instruments[size_t(t.Instruments)];
    EXPECT_EQ(first.OPL3LeftOutput, t.Left1);
    EXPECT_EQ(first.OPL3RightOutput, t.Right1);
    EXPECT_EQ(second.OPL3LeftOutput, t.Left2);
    EXPECT_EQ(second.OPL3RightOutput, t.Right2);
    EXPECT_EQ(first.OPL3Data.Registers[10], 0x01);  // the connection keeps its low bits only
  }
}

// One held note of each sound, converted and played through the song, beside the stream's own
// writes played straight on a chip in the mode the stream's chip runs in: the levels of the first
// harmonics, and the loudness against the plain FM sound's, agree. A note's volume is its
// carrier's level; the modulator of an additive voice, which sounds beside it, keeps its own
// level (the volume reaching it played an additive sound 3.5 dB loud and dull). In OPL3 mode the
// waveform keeps its third bit (waveform 5 read as 1 gave another sound).
TEST(EngineTrackOPL3Stream, NotesSoundAsTheStreamsRegistersSound) {
  struct TCase {
    const char* Name;
    bool OPL3Mode;
    uint8_t Connection;  // 0xC0: feedback and connection
    uint8_t ModulatorLevel, CarrierLevel, CarrierMultiplier, ModulatorWave, CarrierWave;
  };
  const TCase cases[] = {
      {"FM, feedback 7", false, 0x0E, 0x10, 0x00, 0x01, 0, 0},
      {"additive, feedback 4", false, 0x09, 0x1B, 0x08, 0x02, 0, 0},
      {"additive, feedback 4, OPL3 waveform 5", true, 0x09, 0x1B, 0x08, 0x02, 5, 0},
      {"FM, OPL3 waveform 5", true, 0x00, 0x3F, 0x04, 0x01, 0, 5},
  };
  constexpr int32_t Rate = int32_t(CrestOPL3::ChipRate), Skip = Rate / 5, Length = 16384;
  constexpr double F0 = 343.0 * Rate / (1 << 16);  // F-number 343 in block 4
  // The levels of harmonics 1..6 in dB (Hann window) and the RMS level in dB.
  const auto measure = [&](const std::vector<float>& x) {
    std::vector<double> levels;
    double power = 0;
    for (int32_t i = 0; i < Length; ++i) power += double(x[size_t(Skip + i)]) * x[size_t(Skip + i)];
    for (int32_t h = 1; h <= 6; ++h) {
      double re = 0, im = 0;
      for (int32_t i = 0; i < Length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / Length), phase = 2 * M_PI * h * F0 * i / Rate;
        re += x[size_t(Skip + i)] * w * std::cos(phase), im -= x[size_t(Skip + i)] * w * std::sin(phase);
      }
      levels.push_back(10 * std::log10(re * re + im * im + 1e-30));
    }
    levels.push_back(10 * std::log10(power / Length + 1e-30));
    return levels;
  };
  std::vector<std::vector<double>> ours, chip;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TEngineOPL3Stream s;
    s.OPL3Mode = t.OPL3Mode;
    const std::pair<int32_t, uint8_t> writes[] = {
        {0x20, 0x21}, {0x23, uint8_t(0x20 | t.CarrierMultiplier)}, {0x40, t.ModulatorLevel}, {0x43, t.CarrierLevel},
        {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x05}, {0x83, 0x05}, {0xE0, t.ModulatorWave}, {0xE3, t.CarrierWave},
        {0xC0, uint8_t(0x30 | t.Connection)}, {0xA0, 343 & 0xFF}, {0xB0, 0x20 | 4 << 2 | 343 >> 8}};
    for (const auto& [r, v] : writes) s.WriteOPL(r, v);
    s.AddDelay(100);
    KeyOff(s, 0, 343, 4);
    s.AddDelay(10);
    s.Rate = 100;
    const TConverted c = Convert(s);
    ASSERT_TRUE(c.Loaded);
    const std::vector<float> song = adplayrender::RenderSong(*c.Song, Rate, Skip + Length);
    ASSERT_EQ(song.size(), size_t(Skip + Length));
    // The stream's writes straight on the chip.
    TCrestOPL3 direct;
    direct.DoReset(uint32_t(Rate));
    direct.WriteRegisterDirect(0x01, 0x20);
    direct.WriteRegisterDirect(0x105, t.OPL3Mode ? 1 : 0);
    for (const auto& [r, v] : writes) direct.WriteRegisterDirect(uint16_t(r), v);
    std::vector<int16_t> stereo(size_t(Skip + Length) * 2);
    direct.GenerateStream(stereo.data(), uint32_t(Skip + Length), 0);
    std::vector<float> own(size_t(Skip + Length));
    for (size_t i = 0; i < own.size(); ++i) own[i] = float(stereo[i * 2] + stereo[i * 2 + 1]) / 65536.0f;
    ours.push_back(measure(song));
    chip.push_back(measure(own));
    const std::vector<double>& a = ours.back();
    const std::vector<double>& b = chip.back();
    const double topA = *std::max_element(a.begin(), a.begin() + 6), topB = *std::max_element(b.begin(), b.begin() + 6);
    for (size_t h = 0; h < 6; ++h)
      if (b[h] - topB > -40) EXPECT_NEAR(a[h] - topA, b[h] - topB, 1.0) << "harmonic " << h + 1;
    // The loudness against the first sound's: the mixer's own gain drops out.
    EXPECT_NEAR(a[6] - ours[0][6], b[6] - chip[0][6], 0.5);
  }
}

// A quiet note of another register set than the note before on its voice: its instrument is laid
// out with the carrier at full level (a recorded instrument keeps only the key-scale bits, the
// level is the note's), and the key must not reach the chip before the note's own level. Keyed
// first, the carrier sounded at full level for the writes between, a click 30 dB above the note:
// replayed songs that scale their notes by velocity clicked on every quiet note (a HERAD song whose
// last minutes are velocity-silenced notes sounded to its end where adplay falls silent).
TEST(EngineTrackOPL3Stream, AQuietNoteStartsQuiet) {
  TEngineOPL3Stream s;
  const auto note = [&](uint8_t modulatorLevel, uint8_t carrierLevel, int64_t on, int64_t off) {
    const std::pair<int32_t, uint8_t> writes[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, modulatorLevel},
                                                  {0x43, carrierLevel}, {0x60, 0xF2}, {0x63, 0xF2},
                                                  {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x30}};
    for (const auto& [r, v] : writes) s.WriteOPL(r, v);
    KeyOn(s, 0, 343, 4);
    s.AddDelay(on);
    KeyOff(s, 0, 343, 4);
    s.AddDelay(off);
  };
  note(0x10, 0x00, 20, 30);  // loud, then 0.3 s for its release to die away
  note(0x11, 0x3C, 50, 1);   // quiet: 45 dB under it
  s.Rate = 100;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  constexpr int32_t Rate = 44100;
  const std::vector<float> song = adplayrender::RenderSong(*c.Song, Rate, Rate);
  ASSERT_GE(song.size(), size_t(Rate * 9 / 10));
  const auto peak = [&](double from, double to) {
    float p = 0;
    for (size_t i = size_t(from * Rate); i < size_t(to * Rate) && i < song.size(); ++i) p = std::max(p, std::abs(song[i]));
    return p;
  };
  const float loud = peak(0.05, 0.15), start = peak(0.49, 0.52), held = peak(0.6, 0.7);
  ASSERT_GT(held, 0.0f);
  EXPECT_GT(loud / held, 100.0f);
  EXPECT_LT(start, 2 * held) << "the quiet note starts " << 20 * std::log10(start / held) << " dB above its level";
}

TEST(EngineTrackOPL3Stream, TheSongEndsWhereTheStreamEnds) {
  // A note left keyed at the stream's end would sound on to the end of the last pattern: the last
  // row the stream's time reaches jumps back to the start instead, and no other row does.
  struct TCase {
    int64_t Total;
    int32_t RowStep, LastRow;
  };
  const TCase cases[] = {{10, 0, 9}, {1000, 4, 249}, {1001, 4, 250}, {300, 0, 299}};
  for (const TCase& t : cases) {
    TEngineOPL3Stream s;
    Sound(s, 0);
    KeyOn(s, 0, 343, 4);
    s.AddDelay(t.Total);
    s.Rate = 70;
    s.RowStep = t.RowStep;
    const TConverted c = Convert(s);
    SCOPED_TRACE(testing::Message() << "total " << t.Total << " row step " << t.RowStep);
    ASSERT_TRUE(c.Loaded);
    std::vector<int32_t> jumps;
    for (int32_t row = 0; row < c.Song->TrackLength * 256; ++row)
      for (int32_t track = 0; track < c.Song->TrackChannelsCount; ++track)
        if (c.Cell(row, track).Effect == eePatternJump) jumps.push_back(row);
    EXPECT_EQ(jumps, std::vector<int32_t>{t.LastRow});
  }
}

TEST(EngineTrackOPL3Stream, NoteInstrumentAndVolumeFromTheRegisters) {
  TEngineOPL3Stream s;
  Sound(s, 2, 0x4A);  // key-scale bits 01, level 10
  KeyOn(s, 2, 343, 4);
  s.AddDelay(10);
  s.Rate = 70;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  const TStreamCell cell = c.Cell(0, 2);
  EXPECT_EQ(cell.Note, 12 * 5 + 1);  // 343 at block 4: C of octave 4 in the song's numbering
  EXPECT_EQ(cell.Instrument, 1);
  EXPECT_EQ(cell.VolumeCommand, evcVolume);
  EXPECT_EQ(cell.Volume, 63 - 10);
  const TEngineInstrument& instrument = *c.Song->Instruments[1];
  EXPECT_TRUE(instrument.OPL3Instrument);
  EXPECT_EQ(instrument.OPL3Data.Registers[3], 0x40);  // the carrier keeps its key-scale bits only
  EXPECT_EQ(instrument.OPL3Data.Registers[2], 0x10);  // the modulator level stays whole
  EXPECT_EQ(instrument.OPL3Volume, 63);
  EXPECT_EQ(c.Song->ChannelSettings[2].OPL3Voice, 3);
  EXPECT_FALSE(c.Song->RhythmMode);
  EXPECT_EQ(c.Song->TrackChannelsCount, 9);
}

TEST(EngineTrackOPL3Stream, PitchChangesOfASoundingNoteBecomeSlidePieces) {
  struct TCase {
    int32_t From, Rise;
    std::vector<uint16_t> Parameters;  // effect 222 on rows 1, 2, ...
  };
  const TCase cases[] = {{343, 40, {0x228}}, {343, 300, {0x2FF, 0x22D}}, {600, -40, {0x328}}};
  for (const TCase& t : cases) {
    TEngineOPL3Stream s;
    Sound(s, 0);
    KeyOn(s, 0, t.From, 4);
    s.AddDelay(1);
    s.WriteOPL(0xA0, (t.From + t.Rise) & 0xFF);
    s.WriteOPL(0xB0, 0x20 | (4 << 2) | ((t.From + t.Rise) >> 8));
    s.AddDelay(20);
    s.Rate = 70;
    const TConverted c = Convert(s);
    ASSERT_TRUE(c.Loaded);
    SCOPED_TRACE(t.Rise);
    for (size_t k = 0; k < t.Parameters.size(); ++k) {
      EXPECT_EQ(c.Cell(int32_t(1 + k), 0).Effect, eeOPL3FrequencySlide);
      EXPECT_EQ(c.Cell(int32_t(1 + k), 0).EffectParameter, t.Parameters[k]);
    }
    EXPECT_EQ(c.Cell(int32_t(1 + t.Parameters.size()), 0).Effect, 0);
  }
}

TEST(EngineTrackOPL3Stream, TheLastKeyOnOfAnInstantWins) {
  TEngineOPL3Stream s;
  Sound(s, 0);
  KeyOn(s, 0, 343, 4);
  KeyOff(s, 0, 343, 4);
  KeyOn(s, 0, 385, 4);  // D, the same instant
  s.AddDelay(4);
  KeyOff(s, 0, 385, 4);
  s.AddDelay(4);
  s.Rate = 70;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  EXPECT_EQ(c.Cell(0, 0).Note, 12 * 5 + 3);
  EXPECT_EQ(c.Cell(1, 0).Note, 0);  // nothing pushed down
  EXPECT_EQ(c.Cell(4, 0).Note, 255);
}

TEST(EngineTrackOPL3Stream, NotesBetweenRowsGetANoteDelayThatStaysWithinTheRow) {
  TEngineOPL3Stream s;
  Sound(s, 0);
  s.AddDelay(6);
  KeyOn(s, 0, 343, 4);
  s.AddDelay(4);
  s.Rate = 1000;
  s.RowStep = 4;
  TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  EXPECT_EQ(c.Cell(1, 0).Note, 61);
  EXPECT_EQ(c.Cell(1, 0).Effect, eeOPL3Extended);
  EXPECT_EQ(c.Cell(1, 0).EffectParameter, 0xD2);

  // Tick 20 of a 32-tick row: the delay stops at the row's last nameable tick, not at tick 4.
  s.RowStep = 32;
  s.Events.clear();
  s.TotalDelay = 0;
  Sound(s, 0);
  s.AddDelay(52);
  KeyOn(s, 0, 343, 4);
  s.AddDelay(4);
  c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  EXPECT_EQ(c.Cell(1, 0).EffectParameter, 0xDF);
}

TEST(EngineTrackOPL3Stream, RhythmDrumsGoToTracks15To19) {
  TEngineOPL3Stream s;
  s.WriteOPL(0xA6, 0x57);
  s.WriteOPL(0xB6, 0x09);
  s.WriteOPL(0x30, 0x01);  // bass drum modulator (voice 6)
  s.WriteOPL(0x50, 0x45);
  s.WriteOPL(0x33, 0x02);  // bass drum carrier
  s.WriteOPL(0x53, 0x8C);
  s.WriteOPL(0x51, 0x07);  // hi-hat: voice 7's modulator
  s.WriteOPL(0xBD, 0x20);
  s.AddDelay(1);
  s.WriteOPL(0xBD, 0x20 | 0x10 | 0x01);  // bass drum and hi-hat
  s.AddDelay(10);
  s.Rate = 70;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  EXPECT_TRUE(c.Song->RhythmMode);
  EXPECT_TRUE(c.Song->RhythmKeysThroughRegister);
  EXPECT_EQ(c.Song->TrackChannelsCount, 20);
  for (int32_t t = 0; t < 15; ++t) EXPECT_EQ(c.Cell(1, t).Note, 0) << t;
  const TStreamCell bass = c.Cell(1, 15);
  const TStreamCell hihat = c.Cell(1, 19);
  ASSERT_NE(bass.Note, 0);
  ASSERT_NE(hihat.Note, 0);
  // The bass drum sounds through its carrier, which gives its loudness; its modulator level
  // shapes the sound and stays whole, as in a melodic voice.
  EXPECT_EQ(bass.Volume, 63 - 12);
  EXPECT_EQ(hihat.Volume, 63 - 7);
  const TEngineInstrument& drum = *c.Song->Instruments[size_t(bass.Instrument)];
  EXPECT_EQ(drum.OPL3VoiceMode, 2);
  EXPECT_EQ(drum.OPL3RhythmDrum, 0);
  EXPECT_EQ(drum.OPL3Data.Registers[2], 0x45);
  EXPECT_EQ(drum.OPL3Data.Registers[3], 0x80);
  EXPECT_EQ(drum.OPL3Volume, 63);
  EXPECT_EQ(c.Song->Instruments[size_t(hihat.Instrument)]->OPL3RhythmDrum, 4);
}

// Players often key a note and then write its velocity, or strike a drum and clear its bit again
// while striking the next: the chip sounds what the instant leaves.
TEST(EngineTrackOPL3Stream, NotesTakeTheRegistersTheirInstantLeaves) {
  TEngineOPL3Stream s;
  Sound(s, 0, 0x04);
  s.WriteOPL(0xA6, 0x57);
  s.WriteOPL(0xB6, 0x09);
  s.WriteOPL(0x50, 0x45);
  s.WriteOPL(0x51, 0x07);
  s.WriteOPL(0xBD, 0x20);
  KeyOn(s, 0, 343, 4);
  s.WriteOPL(0x43, 0x1A);  // the velocity, after the key
  s.WriteOPL(0x40, 0x12);
  s.WriteOPL(0xBD, 0x20 | 0x10);  // bass drum
  s.WriteOPL(0x50, 0x48);         // its level, after the key
  s.WriteOPL(0xBD, 0x20 | 0x01);  // hi-hat, written from the base value: the bass drum is let go
  s.AddDelay(1);
  // A key-off ends the note: what follows it in the instant belongs to the next.
  KeyOff(s, 0, 343, 4);
  s.AddDelay(1);
  KeyOn(s, 0, 343, 4);
  KeyOff(s, 0, 343, 4);
  s.WriteOPL(0x43, 0x30);
  s.AddDelay(10);
  s.Rate = 70;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  const TStreamCell note = c.Cell(0, 0);
  EXPECT_EQ(note.Note, 12 * 5 + 1);
  EXPECT_EQ(note.Volume, 63 - 0x1A);
  EXPECT_EQ(c.Song->Instruments[size_t(note.Instrument)]->OPL3Data.Registers[2], 0x12);
  EXPECT_EQ(c.Cell(0, 15).Note, 0);  // the bass drum never sounded
  const TStreamCell hihat = c.Cell(0, 19);
  ASSERT_NE(hihat.Note, 0);
  EXPECT_EQ(hihat.Volume, 63 - 7);
  const TStreamCell again = c.Cell(2, 0);
  ASSERT_EQ(again.Note, 12 * 5 + 1);
  EXPECT_EQ(again.Volume, 63 - 0x1A);
}

// Once the instrument table is full, a new register set takes the nearest instrument: the fewest
// other bytes changed, then the nearest modulator level, fine tune and byte values.
TEST(EngineTrackOPL3Stream, AFullInstrumentTableGivesTheNearestInstrument) {
  TEngineOPL3Stream s;
  for (int32_t i = 0; i < 251; ++i) {
    Sound(s, 0, 0, uint8_t(i));  // 251 attack/decay bytes
    KeyOn(s, 0, 343, 4);
    s.AddDelay(1);
    KeyOff(s, 0, 343, 4);
    s.AddDelay(1);
  }
  s.Rate = 70;
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  EXPECT_EQ(c.Song->InstrumentCount, 250);
  EXPECT_EQ(c.Cell(2 * 249, 0).Instrument, 250);
  EXPECT_EQ(c.Cell(2 * 250, 0).Instrument, 250);  // attack byte 0xFA: 0xF9 is nearest

  // A song that scales its modulators by velocity (HERAD, which allows 500 instruments): a cell
  // names 255 at most, and the notes beyond keep their timbre and pitch as near as the table
  // allows. Sets i = 0..254: multiplier 1 + i / 64, modulator level i % 64.
  TEngineOPL3Stream v;
  v.MaxInstruments = 500;
  const auto note = [&](int32_t multiplier, int32_t level, int32_t fNumber) {
    v.WriteOPL(0x20, multiplier);
    v.WriteOPL(0x23, 0x01);
    v.WriteOPL(0x40, level);
    v.WriteOPL(0x43, 0);
    v.WriteOPL(0x60, 0xF0);
    v.WriteOPL(0x63, 0xF4);
    KeyOn(v, 0, fNumber, 4);
    v.AddDelay(1);
    KeyOff(v, 0, fNumber, 4);
    v.AddDelay(1);
  };
  for (int32_t i = 0; i < 255; ++i) note(1 + i / 64, i % 64, 343);
  note(4, 63, 343);  // row 510: level 62 of multiplier 4 is nearest (instrument 255)
  note(2, 10, 345);  // row 512: bent two F-number steps; multiplier 2, level 10 (instrument 75)
  note(1, 63, 343);  // row 514: in the table (instrument 64)
  v.Rate = 70;
  const TConverted h = Convert(v);
  ASSERT_TRUE(h.Loaded);
  EXPECT_EQ(h.Song->InstrumentCount, 255);
  EXPECT_EQ(h.Cell(510, 0).Instrument, 255);
  EXPECT_EQ(h.Cell(512, 0).Instrument, 75);
  EXPECT_EQ(h.Cell(514, 0).Instrument, 64);
  EXPECT_EQ(h.Song->Instruments[75]->OPL3Data.Registers[2], 10);
  EXPECT_EQ(h.Song->Instruments[255]->OPL3Data.Registers[2], 62);
}

TEST(EngineTrackOPL3Stream, AStreamWithoutKeyOnLeavesTheSongAlone) {
  TEngineOPL3Stream s;
  Sound(s, 0);
  s.AddDelay(100);
  s.Rate = 70;
  TEngineTrack song;
  song.Name = "kept";
  EXPECT_FALSE(song.LadeOPL3RegisterStrom(s));
  EXPECT_EQ(song.Name, "kept");
}

TEST(EngineTrackOPL3Stream, RateChangesBecomeTempoEffects) {
  TEngineOPL3Stream s;
  Sound(s, 0);
  KeyOn(s, 0, 343, 4);
  s.AddDelay(100);
  s.Rate = 70;
  s.Rates.push_back({0, 1193180, 8192});
  s.Rates.push_back({40, 140, 1});
  const TConverted c = Convert(s);
  ASSERT_TRUE(c.Loaded);
  // Row 0: the note's track 0 holds no effect, so it takes the BPM, track 1 the fraction.
  EXPECT_EQ(c.Cell(0, 0).Effect, eeBPM);
  EXPECT_EQ(c.Cell(0, 0).EffectParameter, 145);
  EXPECT_EQ(c.Cell(0, 1).Effect, eeFractionalBPM);
  EXPECT_EQ(c.Cell(0, 1).EffectParameter, 42720);
  EXPECT_EQ(c.Cell(40, 0).Effect, eeBPM);
  EXPECT_EQ(c.Cell(40, 0).EffectParameter, 140);
  EXPECT_EQ(c.Cell(40, 1).Effect, eeFractionalBPM);
  EXPECT_EQ(c.Cell(40, 1).EffectParameter, 0);
}

TEST(EngineOPL3StreamRecording, AFullStreamTakesNoMoreWrites) {
  TEngineOPL3Stream s;
  s.Events.resize(TEngineOPL3Stream::MaxEvents - 1);
  EXPECT_FALSE(s.Full());
  s.WriteOPL(0x20, 1);
  EXPECT_TRUE(s.Full());
  s.WriteOPL(0x20, 2);
  ASSERT_EQ(s.Events.size(), TEngineOPL3Stream::MaxEvents);
  EXPECT_EQ(s.Events.back().Value, 1);
  s.AddDelay(3);  // time still passes after the last write
  EXPECT_EQ(s.Events.back().Delay, 3);
}

TEST(EngineOPL3StreamRecording, LongWaitsAreCarriedByFillerWrites) {
  TEngineOPL3Stream s;
  s.AddDelay(3);  // before the first write: a filler opens the stream
  s.WriteOPL(0x20, 1);
  s.WriteOPL(0x100, 1);  // not a first-bank register
  s.AddDelay(0x10000 + 5);
  ASSERT_EQ(s.Events.size(), 3u);
  EXPECT_EQ(s.Events[0], (TEngineOPL3StreamEvent{0, 0, 3}));
  EXPECT_EQ(s.Events[1], (TEngineOPL3StreamEvent{0x20, 1, 0xFFFF}));
  EXPECT_EQ(s.Events[2], (TEngineOPL3StreamEvent{0, 0, 6}));
  EXPECT_EQ(s.TotalDelay, 3 + 0x10000 + 5);
}

}  // namespace

}  // namespace engineTrackOPL3StreamTestUnit
