// The Reality AdLib Tracker importer on built modules of both versions (timing, description,
// instruments, order list, cells and effects; version 2's two tracks per channel, its riffs and
// the transposed riff), on damaged files and on the corpus module.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "KavoUtils/KavoStream.h"
#include "AdlibTestFile.h"
#include "AdlibTrackerFixtures.h"
#include "AdplayRender.h"
#include "Engine/FM/CrestOPL3.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadRADTestUnit {

using namespace kavotest;

namespace {

using namespace adlibfile;

TBytes Signature(uint8_t version, uint8_t flags) {
  const std::string text = "RAD by REALiTY!!";
  TBytes b(text.begin(), text.end());
  Append(b, {version, flags});
  return b;
}

std::unique_ptr<TEngineTrack> Load(const TBytes& bytes) { return LoadWith(bytes, &TEngineTrack::LadeRAD); }

TBytes Version1() {
  // Slow timer, a description, speed 3.
  TBytes b = Signature(0x10, 0xC3);
  Append(b, {'A', 1, 3, 'B', 0});
  Append(b, {1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x39, 0x0A, 0x0B});
  Append(b, {0});
  // Orders: 0, 1, one skipped (32 or more), then the end with restart order 1.
  Append(b, {4, 0, 1, 40, 0x81});
  const size_t table = b.size();
  b.resize(table + 64, 0);
  const TBytes pattern0{0x00, 0x00, 0x25, 0x1F, 0x06,  // line 0, channel 0: note, instrument 1, speed 6
                        0x81, 0x0F, 0x03, 0x20,        // channel 1: note off with a tone portamento
                        0x82, 0x82, 0x31, 0x0C, 0x50}; // line 2, channel 2: note, volume 0x50
  const TBytes pattern1{0x80, 0x80, 0x00, 0x0D, 70};   // line 0: a pattern break at 70
  for (const auto& [number, data] : {std::pair{0, pattern0}, std::pair{1, pattern1}}) {
    b[table + 2 * size_t(number)] = uint8_t(b.size());
    b[table + 2 * size_t(number) + 1] = uint8_t(b.size() >> 8);
    Append(b, data);
  }
  return b;
}

TEST(LoadRAD, VersionOne) {
  const auto song = Load(Version1());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackType, ettQXT);
  EXPECT_EQ(song->InitialSpeed, 3);
  EXPECT_EQ(song->InitialBPM, 45);
  EXPECT_EQ(song->InitialBPMFraction, 0x842B);
  EXPECT_EQ(song->Message, "A\r   B");
  EXPECT_EQ(song->NotePitchTable, 2);
  EXPECT_EQ(song->VolumeModel, 2);
  EXPECT_EQ(song->PitchSlideModel, 2);
  EXPECT_TRUE(song->ArpeggioRunsOn && song->VolumeSlideOnRowTick && song->ToneSlideOnlyAims);
  EXPECT_FALSE(song->FourOpOneVolume);
  EXPECT_EQ(song->TrackChannelCount, 9);
  EXPECT_EQ(song->ChannelSettings[4].OPL3Voice, 5);

  const TEngineInstrument& ins = *song->Instruments[1];
  const std::array<uint8_t, 12> data{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 3, 2, 9, 0};
  EXPECT_EQ(ins.OPL3Data.Registers, data);
  EXPECT_EQ(ins.OPL3Volume, 64);
  EXPECT_TRUE(ins.OPL3AdlibTuning);
  EXPECT_EQ(song->Instruments[2]->OPL3Volume, 0);  // not in the file: silent

  EXPECT_EQ(song->TrackLength, 2);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 1);
  EXPECT_EQ(song->RestartPosition, 1);

  const TEnginePattern& p0 = *song->Patterns[0];
  EXPECT_EQ(p0.HoleNote(0, 0).Note + 0, 5 + 24 + 12);
  EXPECT_EQ(p0.HoleNote(0, 0).Instrument + 0, 1);
  EXPECT_EQ(p0.HoleNote(0, 0).Effect + 0, eeSpeed);
  EXPECT_EQ(p0.HoleNote(0, 0).EffectParameter + 0, 6);
  // With a tone portamento the note off goes.
  EXPECT_EQ(p0.HoleNote(0, 1).Note + 0, 0);
  EXPECT_EQ(p0.HoleNote(0, 1).Effect + 0, eeOPL3TonePortamento);
  EXPECT_EQ(p0.HoleNote(0, 1).EffectParameter + 0, 0x20);
  EXPECT_EQ(p0.HoleNote(2, 2).Note + 0, 1 + 36 + 12);
  EXPECT_EQ(p0.HoleNote(2, 2).Instrument + 0, 0);
  EXPECT_EQ(p0.HoleNote(2, 2).VolumeCommand + 0, evcVolume);
  EXPECT_EQ(p0.HoleNote(2, 2).Volume + 0, 64);
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 0).Effect + 0, eePatternBreak);
  EXPECT_EQ(song->Patterns[1]->HoleNote(0, 0).EffectParameter + 0, 63);
}

TBytes Version2() {
  TBytes b = Signature(0x21, 0x26);  // a BPM word follows, speed 6
  Word(b, 0);                        // BPM 0: 125
  Append(b, {0});                    // an empty description
  // Instrument 1: algorithm 2 (four operators), first voice right only, second voice left only.
  Append(b, {1, 2, 'a', 'b', 0x4A, 0x53, 0x32, 0x30});
  for (uint8_t op : {0x10, 0x20, 0x30, 0x40}) Append(b, {op, uint8_t(op + 1), uint8_t(op + 2), uint8_t(op + 3), uint8_t(op + 4)});
  // Instrument 2: algorithm 0 with a riff of speed 4: line 3 (the last), channel 2, note 5 of
  // octave 2, effect 10 with parameter 7.
  Append(b, {2, 0, 0x80, 0x01, 0x04, 64});
  Append(b, TBytes(20, 0x11));
  Word(b, 5);
  Append(b, {0x83, 0xD2, 0x25, 0x0A, 0x07});
  Append(b, {0});
  Append(b, {2, 0, 1});  // orders
  const TBytes pattern{0x00,                                // line 0
                       0x60, 0x25, 0x01,                    // channel 0: note, instrument 1
                       0xF1, 0x21, 0x02, 0x1B, 23,          // channel 1: instrument 2, riff of pattern 2, channel 3
                       0x01, 0xC0, 0x9C,                    // line 1, channel 0: note 0x9C, last instrument
                       0x02, 0x91, 0x1D, 23,                // line 2, channel 1: the same riff, transposed
                       0x83, 0x91, 0x1B, 10};               // line 3: a riff of channel 0: none
  Append(b, {0});
  Word(b, pattern.size());
  Append(b, pattern);
  Append(b, {0xFF});  // ends the patterns
  Append(b, {0x23});  // the riff of pattern 2, channel 3: one line, one event
  Word(b, 3);
  Append(b, {0x80, 0xC1, 0x31});
  b.resize(std::max<size_t>(b.size(), 90), 0);  // a zero riff byte ends the riffs
  return b;
}

TEST(LoadRAD, VersionTwoTracksInstrumentsAndRiffs) {
  const auto song = Load(Version2());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialBPM, 125);
  EXPECT_EQ(song->InitialSpeed, 6);
  EXPECT_TRUE(song->FourOpOneVolume && song->FourOpSecondVoicePitched);
  EXPECT_EQ(song->TrackChannelCount, 18);
  // Channel 0 on tracks 0 (voice 0) and 1 (voice 3); channel 3 on voices 9 and 12.
  EXPECT_EQ(song->ChannelSettings[0].OPL3Voice, 1);
  EXPECT_EQ(song->ChannelSettings[1].OPL3Voice, 4);
  EXPECT_EQ(song->ChannelSettings[6].OPL3Voice, 10);
  EXPECT_EQ(song->ChannelSettings[7].OPL3Voice, 13);

  const TEngineInstrument& first = *song->Instruments[1];
  EXPECT_EQ(first.OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x20, 0x10, 0x21, 0x11, 0x22, 0x12, 0x23, 0x13, 4, 4, 6, 0}));
  EXPECT_EQ(first.OPL3Volume, 0x30);
  EXPECT_EQ(first.OPL3FineTune, 2);
  EXPECT_FALSE(first.OPL3LeftOutput);
  EXPECT_TRUE(first.OPL3RightOutput);
  EXPECT_TRUE(OPL3PairBit(first));
  const TEngineInstrument& second = *song->Instruments[128];
  EXPECT_EQ(second.OPL3Data.Registers,
            (std::array<uint8_t, 12>{0x40, 0x30, 0x41, 0x31, 0x42, 0x32, 0x43, 0x33, 4, 4, 10, 0}));
  EXPECT_EQ(second.OPL3FineTune, -1);
  EXPECT_TRUE(second.OPL3LeftOutput);
  EXPECT_FALSE(second.OPL3RightOutput);
  EXPECT_TRUE(OPL3PairBit(second));
  EXPECT_EQ(second.OPL3Volume, 0x30);

  // The instrument riff and the pattern riff, in the song's list in the order read.
  ASSERT_EQ(song->OPL3Riffs.size(), 2u);
  EXPECT_EQ(song->Instruments[2]->OPL3Riff, 1);
  const TEngineOPL3Riff& riff = song->OPL3Riffs[0];
  EXPECT_EQ(riff.Setting, 4);
  ASSERT_EQ(riff.Lines.size(), 1u);
  EXPECT_EQ(riff.Lines[0].Row(), 3);
  EXPECT_TRUE(riff.Lines[0].Last());
  EXPECT_EQ(riff.Lines[0].ColumnCount(), 1);
  EXPECT_EQ(riff.Lines[0].Columns[0].Values, (std::array<uint8_t, 5>{5, 2, 4, 7, 2}));
  EXPECT_EQ(song->OPL3Riffs[1].Setting, 6);  // pattern riffs play at the song's speed

  const TEnginePattern& p = *song->Patterns[0];
  // Algorithm 2 on channel 0: instrument 1 on track 1, instrument 128 on track 0.
  EXPECT_EQ(p.HoleNote(0, 1).Note + 0, 41);
  EXPECT_EQ(p.HoleNote(0, 1).Instrument + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 0).Note + 0, 41);
  EXPECT_EQ(p.HoleNote(0, 0).Instrument + 0, 128);
  // A two-operator instrument on channel 1: a note off silences the lower voice.
  EXPECT_EQ(p.HoleNote(0, 3).Note + 0, 1 + 24 + 12);
  EXPECT_EQ(p.HoleNote(0, 3).Instrument + 0, 2);
  EXPECT_EQ(p.HoleNote(0, 3).Effect + 0, eeOPL3Riff);
  EXPECT_EQ(p.HoleNote(0, 3).EffectParameter + 0, 2);  // the riff of pattern 2, channel 3
  EXPECT_EQ(p.HoleNote(0, 2).Note + 0, 255);
  EXPECT_EQ(p.HoleNote(0, 2).Instrument + 0, 0);
  // Note byte 0x9C without an instrument: note 36 with the channel's last instrument.
  EXPECT_EQ(p.HoleNote(1, 1).Note + 0, 36);
  EXPECT_EQ(p.HoleNote(1, 1).Instrument + 0, 1);
  EXPECT_EQ(p.HoleNote(1, 0).Instrument + 0, 128);
  // The transposed riff: the transpose bit beside the riff's number.
  EXPECT_EQ(p.HoleNote(2, 3).Effect + 0, eeOPL3Riff);
  EXPECT_EQ(p.HoleNote(2, 3).EffectParameter + 0, 0x102);
  EXPECT_EQ(p.HoleNote(2, 2).Note + 0, 0);
  EXPECT_EQ(p.HoleNote(3, 3).Effect + 0, eeOPL3Riff);
  EXPECT_EQ(p.HoleNote(3, 3).EffectParameter + 0, 0);
}

// A version 2 module of one two-operator instrument whose patterns are the given blocks, in order.
TBytes Version2WithPatterns(const std::vector<TBytes>& patterns) {
  TBytes b = Signature(0x21, 0x06);
  Append(b, {0});  // an empty description
  Append(b, {1, 0, 0x00, 0x00, 0x00, 64});
  Append(b, TBytes(20, 0x11));
  Append(b, {0});
  Append(b, {1, 0});  // orders
  for (size_t p = 0; p < patterns.size(); ++p) {
    Append(b, {uint8_t(p)});
    Word(b, patterns[p].size());
    Append(b, patterns[p]);
  }
  Append(b, {0xFF});
  b.resize(std::max<size_t>(b.size(), 100), 0);  // a zero riff byte ends the riffs
  return b;
}

// A version 2 event takes the bytes its first byte announces: a note-off alone is two bytes, and
// one on a pattern's last line ends its block. It sounds; an event whose announced bytes the block
// does not hold is cut off and reads nothing of the next block.
TEST(LoadRAD, VersionTwoEventsShorterThanThreeBytesEndAPattern) {
  const TBytes noteThenOff{0x00, 0xE0, 0x41, 0x01,  // line 0, channel 0: note, instrument 1
                           0xA0, 0xC0, 0x0F};       // line 32 (the last), channel 0: a note off
  const TBytes cutOff{0x00, 0xE1, 0x41, 0x01,       // line 0, channel 1: note, instrument 1
                      0xA0, 0xE1, 0x45};            // line 32: a note whose instrument byte is missing
  const TBytes next{0x80, 0xC2, 0x48};              // line 0 (the last), channel 2: a note
  const auto song = Load(Version2WithPatterns({noteThenOff, cutOff, next}));
  ASSERT_TRUE(song);
  ASSERT_TRUE(song->Patterns[0] && song->Patterns[1] && song->Patterns[2]);
  const TEnginePattern& p0 = *song->Patterns[0];
  EXPECT_EQ(p0.HoleNote(0, 1).Note + 0, 1 + 48 + 12);
  EXPECT_EQ(p0.HoleNote(32, 1).Note + 0, 255);
  const TEnginePattern& p1 = *song->Patterns[1];
  EXPECT_EQ(p1.HoleNote(0, 3).Note + 0, 1 + 48 + 12);
  EXPECT_EQ(p1.HoleNote(32, 3).Note + 0, 0);
  EXPECT_EQ(p1.HoleNote(32, 3).Instrument + 0, 0);
  EXPECT_EQ(song->Patterns[2]->HoleNote(0, 5).Note + 0, 8 + 48 + 12);
}

// Riff lines keep their instruments (a note whose bit 7 is set takes the riff's last one) and the
// riffs their "R" and "T" start, found once every riff is read (here one read after the riff that
// starts it). A pattern row with an instrument and a riff but no note keeps its instrument, which
// the riff's first note strikes with. The lower track of a channel whose instrument has two voices
// plays a copy of the riff for its voice: the instrument's second voice where the riff names one
// of two voices, a note-off where it names one of a single voice.
TEST(LoadRAD, RiffLinesKeepTheirInstrumentsAndTheRiffsTheyStart) {
  using adlibfixture::TRADInstrument;
  TRADInstrument single, dual;
  single.Operators = dual.Operators = adlibfixture::RADHeldOperators();
  dual.Number = 2;
  dual.Algorithm = 4;
  const TBytes riffA{0x00, 0xF0, 0x31, 1, 27, 11,  // line 0: C-3 with instrument 1, R of pattern 1, channel 1
                     0x01, 0xC0, 0xB5,             // line 1: E-3 with the riff's last instrument
                     0x82, 0xB0, 2, 29, 11};       // line 2 (the last): instrument 2 alone, T of the same
  const TBytes riffB{0x80, 0xC0, 0x38};
  const TBytes pattern{0x00, 0x30, 2, 27, 1,            // line 0, channel 0: instrument 2 and R of riff A
                       0xF1, 0x41, 1, 27, 1};           // channel 1: note, instrument 1, the same riff
  const auto song = Load(adlibfixture::RADModule(6, {single, dual}, {0}, {{0, pattern}}, {{0x01, riffA}, {0x11, riffB}}));
  ASSERT_TRUE(song);
  ASSERT_EQ(song->OPL3Riffs.size(), 3u);  // A, B, and A as the lower track plays it
  const auto column = [&](size_t riff, size_t line) { return song->OPL3Riffs[riff - 1].Lines[line].Columns[0]; };
  struct TColumnCase {
    size_t Riff, Line;
    uint8_t Note, Instrument, Command, Parameter;
  };
  const TColumnCase columns[] = {
      {1, 0, 1, 1, 9, 2},   {1, 1, 5, 1, 0, 0},   {1, 2, 0, 2, 10, 2},
      {3, 0, 15, 0, 9, 2},  {3, 1, 15, 0, 0, 0},  {3, 2, 0, 129, 10, 2},
  };
  for (const TColumnCase& c : columns) {
    SCOPED_TRACE("riff " + std::to_string(c.Riff) + " line " + std::to_string(c.Line));
    EXPECT_EQ(column(c.Riff, c.Line).Note(), c.Note);
    EXPECT_EQ(column(c.Riff, c.Line).Instrument, c.Instrument);
    EXPECT_EQ(column(c.Riff, c.Line).Command(), c.Command);
    EXPECT_EQ(column(c.Riff, c.Line).Parameter(), c.Parameter);
  }
  const TEnginePattern& p = *song->Patterns[0];
  EXPECT_EQ(p.HoleNote(0, 1).Note + 0, 0);
  EXPECT_EQ(p.HoleNote(0, 1).Instrument + 0, 2);
  EXPECT_EQ(p.HoleNote(0, 1).EffectParameter + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 0).Instrument + 0, 129);
  EXPECT_EQ(p.HoleNote(0, 0).Effect + 0, eeOPL3Riff);
  EXPECT_EQ(p.HoleNote(0, 0).EffectParameter + 0, 3);
  EXPECT_EQ(p.HoleNote(0, 3).EffectParameter + 0, 1);
  EXPECT_EQ(p.HoleNote(0, 2).Note + 0, 255);  // channel 1's lower voice let go, as before
  EXPECT_TRUE(song->PlayBehaviour.GetChipNoteKeysOnlyWithInstrument());
}

// The operator commands of an instrument riff ("M" multiplier, "V" volume, "U" feedback) reach
// the operators the tracker's player gives them: operator columns 1 and 2 are the carrier and the
// modulator of the instrument's first voice (the channel's upper track, voice 3 for channel 0),
// 3 and 4 those of its second voice (the lower track, voice 0); the feedback's tens name the voice.
// Those of the riff's first line act after the note it strikes has laid out the instrument.
TEST(LoadRAD, InstrumentRiffOperatorCommandsReachTheirOperators) {
  using adlibfixture::TRADEvent;
  constexpr uint8_t M = 'M' - 55, V = 'V' - 55, U = 'U' - 55;
  adlibfixture::TRADInstrument dual;
  dual.Algorithm = 6;
  dual.Operators = {{{0x21, 0x00, 0xF0, 0x05, 0}, {0x21, 0x3F, 0xF0, 0x05, 0}, {0x21, 0x00, 0xF0, 0x05, 0},
                     {0x21, 0x3F, 0xF0, 0x05, 0}}};
  dual.RiffSpeed = 1;
  dual.Riff = adlibfixture::RADLines({{0, {{0, adlibfixture::RADNoteByte("C-3")}, {1, 0, 0, U, 5}, {2, 0, 0, M, 3},
                                           {1, 0, 0, U, 13}}},
                                      {1, {{3, 0, 0, V, 20}, {4, 0, 0, M, 7}}}});
  const TBytes pattern = adlibfixture::RADLines({{0, {TRADEvent{0, adlibfixture::RADNoteByte("C-4"), 1}}}});
  auto song = Load(adlibfixture::RADModule(6, {dual}, {0}, {{0, pattern}}));
  ASSERT_TRUE(song);
  adplayrender::RenderSong(*song, 11025, 11025 / 10);  // five ticks
  const TCrestOPL3& chip = *song->OPL3;
  const TOPL3Channel &first = chip.Channel(3), &second = chip.Channel(0);
  EXPECT_EQ(first.Feedback, 5);
  EXPECT_EQ(second.Feedback, 3);
  EXPECT_EQ(first.Slots[0]->Multiplier, 3);   // column 2: the first voice's modulator
  EXPECT_EQ(first.Slots[1]->Multiplier, 1);   // its carrier as laid out
  EXPECT_EQ(second.Slots[1]->TotalLevel, 63 - 20);  // column 3: the second voice's carrier
  EXPECT_EQ(first.Slots[1]->TotalLevel, 0);
  EXPECT_EQ(second.Slots[0]->Multiplier, 7);  // column 4: the second voice's modulator
}

TEST(LoadRAD, RefusesOtherFilesAndFilesWithoutPatterns) {
  TBytes wrongVersion = Version1();
  wrongVersion[16] = 0x20;
  TBytes wrongSignature = Version1();
  wrongSignature[3] = 'x';
  TBytes shortFile = Version1();
  shortFile.resize(83);
  for (const TBytes& bytes : {wrongVersion, wrongSignature, shortFile})
    EXPECT_TRUE(RefusesUntouched(bytes, &TEngineTrack::LadeRAD));
  // Every pattern offset outside the file: no pattern.
  TBytes noPatterns = Signature(0x10, 0x03);
  Append(noPatterns, {0, 1, 0});
  for (int i = 0; i < 32; ++i) Word(noPatterns, 0xFFFF);
  noPatterns.resize(100, 0);
  EXPECT_FALSE(Load(noPatterns));
  // A version 2 module cut inside its last riff block keeps its pattern; the riff is gone.
  TBytes cut = Version2();
  cut.resize(cut.size() - 1);
  const auto song = Load(cut);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->OPL3Riffs.size(), 1u);
  EXPECT_EQ(song->Patterns[0]->HoleNote(0, 3).EffectParameter + 0, 0);
  EXPECT_EQ(song->Patterns[0]->HoleNote(2, 3).EffectParameter + 0, 0x100);
}

TEST(LoadRAD, ImportsTheCorpusModule) {
  KAVO_REQUIRE_CORPUS();
  TEngineTrack song;
  ASSERT_TRUE(song.LoadFromFile((CorpusDir() / "adlib" / "ALLOYRUN.RAD").string()));
  EXPECT_EQ(song.TrackType, ettQXT);
  EXPECT_EQ(song.TrackChannelCount, 9);
  EXPECT_GT(song.TrackLength, 10);
  EXPECT_TRUE(song.Message.starts_with("\"Alloyrun\""));
}

}  // namespace

}  // namespace loadRADTestUnit
