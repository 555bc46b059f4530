// The Mac's Opera importer on built songs: the register writes of each row worked out by hand from
// the format's instrument words, volumes and note table, the order list with its skipped entries
// and pattern breaks, the row rates of the three speeds, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "MacsOperaSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadCMFMacsOperaTestUnit {

using namespace macsopera;

namespace {

// (row, register, value) of every write.
using TWrites = std::vector<std::tuple<int64_t, int, int>>;

TWrites Writes(const TEngineOPL3Stream& stream, size_t skip) {
  TWrites writes;
  int64_t row = 0;
  for (const TEngineOPL3StreamEvent& e : stream.Events) {
    if (e.Register != 0) writes.emplace_back(row, e.Register, e.Value);
    row += e.Delay;
  }
  writes.erase(writes.begin(), writes.begin() + std::ptrdiff_t(std::min(skip, writes.size())));
  return writes;
}

// The set-up before the first row: 0x01 and 0xBD, then the default instrument on each voice, nine
// writes for a two-operator voice, four for a drum of one operator.
constexpr size_t MelodicStart = 2 + 9 * 9;
constexpr size_t RhythmStart = 2 + 7 * 9 + 4 * 4;

TEngineOPL3Stream Read(const TSong& song) {
  TEngineOPL3Stream stream;
  EXPECT_TRUE(ReadCMFMacsOperaStream(Bytes(song), stream));
  return stream;
}

TEST(LoadCMFMacsOpera, WritesInstrumentsVolumesAndNotesAsTheFormatsPlayer) {
  TSong song;
  song.Orders = {0};
  song.Instruments = {Additive(), Modulated()};
  song.Patterns = {{{0, 0, 60, 1, 64},
                    {1, 0, 62, 1, 127},  // the instrument the voice has: no instrument writes
                    {2, 1, 48, 2, 0},
                    {3, 0, 4, 1, 127},   // key off only
                    {3, 1, 23, 0, 127},  // byte 0 selects nothing; the lowest note
                    {4, 0, 120, 2, 127}}};  // a note above the table: no key
  const TEngineOPL3Stream stream = Read(song);
  const TWrites expected{
      // Row 0: key off, the additive instrument (feedback 5, modulator then carrier), the levels
      // at volume 64: 10 + 63 * 53 / 127 = 36 and 20 + 43 * 43 / 127 = 41, then note 60
      // (F-number 343, block 3) and the key.
      {0, 0xB0, 0x00}, {0, 0xC0, 0x0B}, {0, 0x20, 0xB2}, {0, 0x60, 0xC4}, {0, 0x80, 0x36}, {0, 0xE0, 0x01},
      {0, 0x23, 0x43}, {0, 0x63, 0xB5}, {0, 0x83, 0x47}, {0, 0xE3, 0x02}, {0, 0x40, 0x64}, {0, 0x43, 0xA9},
      {0, 0xA0, 0x57}, {0, 0xB0, 0x0D}, {0, 0xB0, 0x2D},
      // Row 1: full volume keeps the levels; note 62 is F-number 385.
      {1, 0xB0, 0x0D}, {1, 0x40, 0x4A}, {1, 0x43, 0x94}, {1, 0xA0, 0x81}, {1, 0xB0, 0x0D}, {1, 0xB0, 0x2D},
      // Row 2: voice 1 gets the modulating instrument; its modulator keeps level 30, the carrier
      // at volume 0 is silent (63).
      {2, 0xB1, 0x00}, {2, 0xC1, 0x0E}, {2, 0x21, 0x41}, {2, 0x61, 0xF3}, {2, 0x81, 0x24}, {2, 0xE1, 0x03},
      {2, 0x24, 0xB4}, {2, 0x64, 0xD2}, {2, 0x84, 0x68}, {2, 0xE4, 0x00}, {2, 0x41, 0x1E}, {2, 0x44, 0xFF},
      {2, 0xA1, 0x57}, {2, 0xB1, 0x09}, {2, 0xB1, 0x29},
      // Row 3: voice 0 off; voice 1 keeps its instrument, note 23 has block -1, which lands as
      // 0xFC in the register with the key bit already set.
      {3, 0xB0, 0x0D}, {3, 0xB1, 0x09}, {3, 0x41, 0x1E}, {3, 0x44, 0xC5}, {3, 0xA1, 0x88}, {3, 0xB1, 0xFE},
      {3, 0xB1, 0xFE},
      // Row 4: the instrument and its levels, but no note.
      {4, 0xB0, 0x0D}, {4, 0xC0, 0x0E}, {4, 0x20, 0x41}, {4, 0x60, 0xF3}, {4, 0x80, 0x24}, {4, 0xE0, 0x03},
      {4, 0x23, 0xB4}, {4, 0x63, 0xD2}, {4, 0x83, 0x68}, {4, 0xE3, 0x00}, {4, 0x40, 0x1E}, {4, 0x43, 0xC5}};
  EXPECT_EQ(Writes(stream, MelodicStart), expected);
  // One pattern of 64 rows, the last of which ends the song.
  EXPECT_EQ(stream.TotalDelay, 63);
}

TEST(LoadCMFMacsOpera, PlaysDrumsInRhythmMode) {
  TSong song;
  song.Rhythm = 1;
  song.Orders = {0};
  song.Instruments = {Additive()};
  song.Patterns = {{{0, 10, 60, 1, 127}, {0, 6, 48, 1, 127}, {0, 8, 62, 1, 127}, {0, 11, 60, 1, 127}}};
  const TWrites expected{
      // The hi-hat: its one operator, its level with the carrier's key scaling, and its note on
      // voice 7, which the snare shares.
      {0, 0xBD, 0x20}, {0, 0x31, 0xB2}, {0, 0x71, 0xC4}, {0, 0x91, 0x36}, {0, 0xF1, 0x01}, {0, 0x51, 0x8A},
      {0, 0xA7, 0x57}, {0, 0xB7, 0x0D}, {0, 0xBD, 0x21},
      // The bass drum: both operators of voice 6, its note on voices 6 and 7.
      {0, 0xBD, 0x21}, {0, 0xC6, 0x0B}, {0, 0x30, 0xB2}, {0, 0x70, 0xC4}, {0, 0x90, 0x36}, {0, 0xF0, 0x01},
      {0, 0x33, 0x43}, {0, 0x73, 0xB5}, {0, 0x93, 0x47}, {0, 0xF3, 0x02}, {0, 0x50, 0x4A}, {0, 0x53, 0x94},
      {0, 0xA6, 0x57}, {0, 0xB6, 0x09}, {0, 0xA7, 0x57}, {0, 0xB7, 0x09}, {0, 0xBD, 0x31},
      // The tom-tom: its operator, and its note on voices 7 and 8. Voice 11 does not exist.
      {0, 0xBD, 0x31}, {0, 0x32, 0xB2}, {0, 0x72, 0xC4}, {0, 0x92, 0x36}, {0, 0xF2, 0x01}, {0, 0x52, 0x8A},
      {0, 0xA7, 0x81}, {0, 0xB7, 0x0D}, {0, 0xA8, 0x81}, {0, 0xB8, 0x0D}, {0, 0xBD, 0x35}};
  EXPECT_EQ(Writes(Read(song), RhythmStart), expected);
}

// Key-on and key-off writes of voices 0 and 1 as (row, register, value).
TWrites Keys(const TEngineOPL3Stream& stream) {
  TWrites keys;
  for (const auto& w : Writes(stream, MelodicStart))
    if (std::get<1>(w) == 0xB0 || std::get<1>(w) == 0xB1) keys.push_back(w);
  return keys;
}

TEST(LoadCMFMacsOpera, FollowsTheOrderListAndPatternBreaks) {
  TSong song;
  // Entry 7 names no pattern and is passed over; 99 ends the song before the last entry.
  song.Orders = {0, 7, 1, 99, 0};
  song.Instruments = {Additive()};
  // A break as the first event of row 2 moves on before that row plays: its other event is lost.
  song.Patterns = {{{0, 0, 60, 1, 127}, {2, 0, 1, 1, 127}, {2, 1, 62, 1, 127}},
                   {{0, 1, 62, 1, 127}, {5, 1, 4, 1, 127}}};
  const TEngineOPL3Stream stream = Read(song);
  const TWrites expected{{0, 0xB0, 0x00}, {0, 0xB0, 0x0D}, {0, 0xB0, 0x2D},
                         {2, 0xB1, 0x00}, {2, 0xB1, 0x0D}, {2, 0xB1, 0x2D}, {7, 0xB1, 0x0D}};
  EXPECT_EQ(Keys(stream), expected);
  EXPECT_EQ(stream.TotalDelay, 2 + 63);
}

TEST(LoadCMFMacsOpera, RowsComeAt18Point2ASecondHalvedPerSpeedStep) {
  const struct {
    uint16_t Speed;
    int32_t Rate, Denominator;
  } cases[] = {{1, 18, 5}, {2, 9, 10}, {3, 5, 20}};  // 18.2, 9.1 and 4.55 rows a second
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Speed);
    TSong song;
    song.Speed = c.Speed;
    song.Orders = {0};
    song.Instruments = {Additive()};
    song.Patterns = {{{0, 0, 60, 1, 127}}};
    const TEngineOPL3Stream stream = Read(song);
    EXPECT_EQ(stream.Rate, c.Rate);
    EXPECT_EQ(stream.RateNumerator, 91);
    EXPECT_EQ(stream.RateDenominator, c.Denominator);
  }
}

std::unique_ptr<TEngineTrack> Load(const TBytes& bytes, const std::string& name) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  auto track = std::make_unique<TEngineTrack>();
  track->LoadFileName = "/songs/" + name;
  return track->LadeCMFMacsOpera(stream) ? std::move(track) : nullptr;
}

TEST(LoadCMFMacsOpera, LoadsOnlyWhatFitsTheLayout) {
  TSong song;
  song.Orders = {0};
  song.Instruments = {Additive()};
  song.Patterns = {{{0, 0, 60, 1, 127}, {8, 0, 4, 1, 127}}};
  const TBytes good = Bytes(song);
  ASSERT_TRUE(Load(good, "song.cmf"));
  EXPECT_TRUE(Load(good, "SONG.CMF"));
  EXPECT_FALSE(Load(good, "song.mus"));
  const auto changed = [&](size_t at, uint8_t value) {
    TBytes b = good;
    b[at] = value;
    return b;
  };
  EXPECT_FALSE(Load(TBytes(good.begin(), good.begin() + 219), "song.cmf"));
  EXPECT_FALSE(Load(changed(1, '-'), "song.cmf"));   // signature
  EXPECT_FALSE(Load(changed(4, 1), "song.cmf"));     // the byte after it
  EXPECT_FALSE(Load(changed(205, 0), "song.cmf"));   // speed 0
  EXPECT_FALSE(Load(changed(205, 4), "song.cmf"));   // speed 4
  EXPECT_FALSE(Load(changed(209, 0), "song.cmf"));   // no instruments
  EXPECT_FALSE(Load(changed(203, 0), "song.cmf"));   // no patterns
  EXPECT_FALSE(Load(changed(209, 2), "song.cmf"));   // a second instrument past the end
  // Order 99 first: rows pass, but no key goes on.
  EXPECT_FALSE(Load(changed(5, 99), "song.cmf"));
  // The pattern cut short before its end mark still loads.
  EXPECT_TRUE(Load(TBytes(good.begin(), good.end() - 3), "song.cmf"));
}

}  // namespace

}  // namespace loadCMFMacsOperaTestUnit
