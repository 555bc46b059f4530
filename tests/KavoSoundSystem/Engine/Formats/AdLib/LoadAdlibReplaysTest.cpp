// The HERAD, JBM and U6M players on small built songs: the writes and times worked out by hand
// from the formats' rules, the refusals of the header tests, and the damaged songs that would
// otherwise keep a player inside one tick for ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibReplaysTestUnit {

namespace {

using TBytes = std::vector<uint8_t>;

void PutWord(TBytes& bytes, size_t at, uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = uint8_t(value & 0xFF);
  bytes[at + 1] = uint8_t(value >> 8);
}

// The time (delay units from the start) of the first write of register = value, -1 when none.
int64_t TimeOf(const TEngineOPL3Stream& stream, uint8_t reg, uint8_t value) {
  int64_t time = 0;
  for (const TEngineOPL3StreamEvent& e : stream.Events) {
    if (e.Register == reg && e.Value == value) return time;
    time += e.Delay;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// HERAD

// Version 0x32, one track at 52, speed 256 (one sequencer step per timer tick), one instrument.
TBytes HERADSong(const TBytes& track, uint16_t version = 0x32, uint16_t speed = 0x100) {
  TBytes song(52, 0);
  PutWord(song, 2, version);
  PutWord(song, 50, speed);
  song.insert(song.end(), track.begin(), track.end());
  PutWord(song, 0, uint16_t(song.size()));
  song.resize(song.size() + 40, 0);
  return song;
}

TEST(LoadAdlibReplays, HERADPlaysItsTrackStepByStep) {
  // Wait 0, program 0, zero wait, note 60 on; wait 2, note 60 off; end.
  const TBytes song = HERADSong({0x00, 0xC0, 0x00, 0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF});
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadHERADStream(song, stream));
  EXPECT_EQ(stream.Rate, 200);
  EXPECT_EQ(stream.RateNumerator, 200299);
  EXPECT_EQ(stream.RateDenominator, 1000);
  EXPECT_EQ(stream.MaxInstruments, 500);
  // Note 60 is octave 3, key 0 after the driver's 24-note shift: F-number 343 = 0x157.
  EXPECT_EQ(TimeOf(stream, 0xA0, 0x57), 0);
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x2D), 0);
  // The wait of 2 steps counts from the step that read it: the key-off lands on tick 2.
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x0D), 2);
}

TEST(LoadAdlibReplays, HERADConnectionAndSides) {
  // Instrument byte 14 at 0 makes both operators sound (0xC0 bit 0); an extended song's byte 17
  // chooses the sides (none chosen: both), and its stream says that 0xC0 carries them (the driver
  // runs the chip in its OPL3 mode), so that the song keeps its sides.
  struct TCase {
    uint16_t Version;
    uint8_t Connection, Panning, C0;
    bool OPL3Mode;
  };
  const TCase cases[] = {
      {0x32, 0, 0, 0x01, false}, {0x32, 1, 1, 0x00, false}, {0x32, 0, 2, 0x01, false},
      {0x52, 0, 1, 0x11, true},  {0x52, 1, 2, 0x20, true},  {0x52, 0, 0, 0x31, true},
  };
  for (const TCase& c : cases) {
    TBytes song = HERADSong({0x00, 0xC0, 0x00, 0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF}, c.Version);
    if (c.Version == 0x52) {  // an extended song's first track starts at 84
      song.insert(song.begin() + 52, 32, 0);
      PutWord(song, 0, uint16_t(song.size() - 40));
    }
    song[song.size() - 40 + 14] = c.Connection;
    song[song.size() - 40 + 17] = c.Panning;
    TEngineOPL3Stream stream;
    ASSERT_TRUE(ReadHERADStream(song, stream)) << c.Version;
    EXPECT_EQ(TimeOf(stream, 0xC0, c.C0), 0) << int(c.Connection) << " " << int(c.Panning);
    EXPECT_EQ(stream.OPL3Mode, c.OPL3Mode);
  }
}

TEST(LoadAdlibReplays, HERADRefusesWhatIsNotASong) {
  const TBytes good = HERADSong({0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF});
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadHERADStream(good, stream));
  const TBytes cases[] = {
      TBytes(good.begin(), good.begin() + 5),
      [&] { TBytes b = good; b.resize(75776, 0); return b; }(),
      HERADSong({0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF}, 0x32, 0),
      HERADSong({0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF}, 0x40),
      HERADSong({}),  // an empty track: three start writes and no time
  };
  for (const TBytes& bytes : cases) EXPECT_FALSE(ReadHERADStream(bytes, stream)) << bytes.size();
}

TEST(LoadAdlibReplays, HERADNoteOffForAnotherNoteChangesNothing) {
  const TBytes song = HERADSong({0x00, 0x90, 60, 64, 0x01, 0x80, 62, 0x00, 0x01, 0x80, 60, 0x00, 0xFF});
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadHERADStream(song, stream));
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x0D), 2);
  EXPECT_EQ(std::count_if(stream.Events.begin(), stream.Events.end(),
                          [](const TEngineOPL3StreamEvent& e) { return e.Register == 0xB0; }),
            2);
}

// ---------------------------------------------------------------------------------------------
// JBM

// Sequence table at 32 (one sequence), voice 0's track at 34, the sequence at 36, no instrument.
TBytes JBMSong(const TBytes& sequence, uint16_t divisor) {
  TBytes song(32, 0);
  PutWord(song, 0, 2);
  PutWord(song, 2, divisor);
  PutWord(song, 4, 32);
  PutWord(song, 10, 34);
  PutWord(song, 32, 36);
  song.push_back(0x00);  // track: sequence 0, end
  song.push_back(0xFF);
  song.insert(song.end(), sequence.begin(), sequence.end());
  PutWord(song, 6, uint16_t(song.size()));
  return song;
}

TEST(LoadAdlibReplays, JBMPlaysTheTrackOnce) {
  // Note 48 at volume 0x3F for 2 + 1 ticks; divisor 0 stands for 0xFFFF.
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadJBMStream(JBMSong({48, 0x3F, 0x02, 0x00, 0xFF}, 0), stream));
  EXPECT_EQ(stream.Rate, 18);
  EXPECT_EQ(stream.RateNumerator, 1193810);
  EXPECT_EQ(stream.RateDenominator, 0xFFFF);
  // Octave 4, F-number 344 = 0x158: the frequency word (4 shl 10) + 344 = 0x1158.
  EXPECT_EQ(TimeOf(stream, 0xA0, 0x58), 0);
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x31), 0);
  EXPECT_EQ(TimeOf(stream, 0x43, 0x00), 0);  // volume 0x3F written as level 0
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x11), 3);  // key off when the three ticks are over
  // The track then wraps: the voice has finished its pass and the song ends on that tick.
  EXPECT_EQ(stream.TotalDelay, 3);
}

TEST(LoadAdlibReplays, JBMEndsSongsThatCannotGoOn) {
  TEngineOPL3Stream stream;
  // A sequence without notes: the track would wrap for ever inside one tick.
  EXPECT_FALSE(ReadJBMStream(JBMSong({0xFF}, 0x1000), stream));
  // A note byte of 96 or more breaks the song at once.
  EXPECT_FALSE(ReadJBMStream(JBMSong({96, 0x3F, 0x02, 0x00, 0xFF}, 0x1000), stream));
  // Not signature 2.
  TBytes wrong = JBMSong({48, 0x3F, 0x02, 0x00, 0xFF}, 0x1000);
  wrong[0] = 3;
  EXPECT_FALSE(ReadJBMStream(wrong, stream));
}

// ---------------------------------------------------------------------------------------------
// U6M

// Packs a program as a clear code and one 9-bit literal per byte, then the end code; the stated
// size leaves room beyond the program, which unpacks as zeros, so the header's size test holds.
TBytes U6MFile(const TBytes& program) {
  std::vector<uint32_t> codes{256};
  codes.insert(codes.end(), program.begin(), program.end());
  codes.push_back(257);
  TBytes packed((codes.size() * 9 + 7) / 8 + 2, 0);
  size_t bit = 0;
  for (uint32_t code : codes) {
    for (int32_t i = 0; i < 9; ++i, ++bit)
      if (code & (1u << i)) packed[bit / 8] |= uint8_t(1u << (bit % 8));
  }
  TBytes file(4, 0);
  PutWord(file, 0, uint16_t(packed.size() + program.size() + 16));
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

TEST(LoadAdlibReplays, U6MRunsItsProgramAtSixtyHertz) {
  const TBytes program{0x83, 0x00, 0x21, 0x3F, 0xF0, 0xF0, 0x00, 0x21, 0x00, 0xF0, 0xF0, 0x00, 0x01,  // instrument 0
                       0x70, 0x00,  // voice 0 takes it
                       0x10, 0x61,  // strike: block 3, frequency 344
                       0x82, 0x05,  // wait
                       0x00, 0x61,  // note off
                       0x82, 0x01, 0xF0};
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadU6MStream(U6MFile(program), stream));
  EXPECT_EQ(stream.Rate, 60);
  EXPECT_EQ(TimeOf(stream, 0x20, 0x21), 0);
  EXPECT_EQ(TimeOf(stream, 0xC0, 0x01), 0);
  EXPECT_EQ(TimeOf(stream, 0xA0, 0x58), 0);
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x2D), 0);
  EXPECT_EQ(TimeOf(stream, 0xB0, 0x0D), 0);  // the strike clears the key first
  // The wait of 5 runs out on the fifth tick after; the end comes one tick later.
  int64_t lastKeyOff = -1, time = 0;
  for (const TEngineOPL3StreamEvent& e : stream.Events) {
    if (e.Register == 0xB0 && e.Value == 0x0D) lastKeyOff = time;
    time += e.Delay;
  }
  EXPECT_EQ(lastKeyOff, 5);
  EXPECT_EQ(stream.TotalDelay, 6);
}

TEST(LoadAdlibReplays, U6MRefusesBadHeadersAndEndsEndlessSubsongs) {
  TEngineOPL3Stream stream;
  const TBytes good = U6MFile({0x10, 0x61, 0x82, 0x02, 0xF0});
  ASSERT_TRUE(ReadU6MStream(good, stream));
  TBytes nonZero = good;
  nonZero[3] = 1;
  TBytes small = good;
  PutWord(small, 0, uint16_t(good.size() - 4));
  TBytes noEnd = good;
  noEnd.resize(noEnd.size() - 4);  // the code stream stops before its end code
  for (const TBytes& bytes : {TBytes(good.begin(), good.begin() + 5), nonZero, small, noEnd})
    EXPECT_FALSE(ReadU6MStream(bytes, stream));
  // A subsong called with a count of 0 whose body is a bare return: without a wait it would
  // repeat inside the first tick for ever.
  EXPECT_FALSE(ReadU6MStream(U6MFile({0x81, 0x00, 0x04, 0x00, 0xF0}), stream));
}

}  // namespace

}  // namespace loadAdlibReplaysTestUnit
