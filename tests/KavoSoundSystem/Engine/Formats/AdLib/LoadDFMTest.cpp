// The DFM importer: the effect bytes, the packed patterns and the first-instrument pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdlibModuleTesting.h"

// Own scope: the test executables compile their files in batches.
namespace loadDFMTestUnit {

using namespace adlibmodules;

namespace {

TBytes DFMFile(const TBytes& data) {
  TBytes b(905, 0);
  PutText(b, 0, "DFM\x1A");
  b[6] = 40;  // a title longer than its 32 characters
  for (size_t k = 0; k < 40; ++k) b[7 + k] = uint8_t('a' + k % 26);
  b[39] = 5;
  b[40] = 20;  // a name length beyond 11
  PutText(b, 41, "Instrument1 and more");
  b[776] = 0, b[777] = 1, b[778] = 0x80;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(LoadDFM, EffectsTranslate) {
  struct TCase {
    uint8_t Byte;
    TCellWant Want;
  };
  const TCase cases[] = {
      {0x00, {}},
      {0x25, {0, 6}},
      {0x5F, {0, 0, 0, 0, evcVolume, 1}},
      {0x40, {0, 0, 0, 0, evcVolume, 63}},
      {0x63, {0, 0, eeSpeed, 3}},
      {0x60, {0, 0, eeSpeed, 1}},  // speed 0 plays as 1
      {0x9F, {0, 0, Slide, 0x21F}},
      {0xA1, {0, 0, Slide, 0x301}},
      {0xC7, {}},
      {0xE0, {0, 0, eePatternBreak, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect byte " << int(c.Byte));
    TEnginePatternNote cell = AdlibEmptyCell();
    DFMEffect(cell, c.Byte);
    ExpectCell(cell, c.Want);
  }
}

TEST(LoadDFM, UnpacksPatternsAndCarriesFirstInstruments) {
  EXPECT_FALSE(Import(&TEngineTrack::LadeDFM, DFMFile({0x80, 0})));
  const auto row = [](TBytes& data, std::initializer_list<uint8_t> first) {
    data.insert(data.end(), first);
    data.insert(data.end(), 8, 0);  // eight empty cells, one byte each
  };
  // Pattern 0 (played first), channel 0: instrument 3 without a note, then two notes without one.
  TBytes data{0};
  row(data, {0x80, 0x22});
  row(data, {0x25});
  row(data, {0x31});
  for (int32_t r = 3; r < 64; ++r) row(data, {0});
  // Pattern 1: a key off with instrument 6, then the data ends inside row 1 (a flagged note byte
  // without its effect byte).
  data.push_back(1);
  row(data, {0x8F, 0x25});
  data.insert(data.end(), {0x31, 0x80});
  const auto song = Import(&TEngineTrack::LadeDFM, DFMFile(data));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->Name, "abcdefghijklmnopqrstuvwxyzabcdef");
  EXPECT_EQ(song->Instruments[1]->Name, "Instrument1");
  EXPECT_EQ(song->InitialSpeed, 5);
  EXPECT_EQ(song->InitialBPM, 312);
  EXPECT_EQ(song->InitialBPMFraction, 32768);
  EXPECT_EQ(song->PatternCount, 2);
  EXPECT_EQ(song->TrackLength, 2);
  const TEnginePattern& zero = *song->Patterns[0];
  const TEnginePattern& one = *song->Patterns[1];
  ExpectCell(zero.HoleNote(0, 0), {0, 3});
  ExpectCell(zero.HoleNote(1, 0), {41, 3});  // the channel's one carried instrument
  ExpectCell(zero.HoleNote(2, 0), {49});
  ExpectCell(one.HoleNote(0, 0), {255, 6});
  ExpectCell(one.HoleNote(1, 0), {49});
  ExpectCell(one.HoleNote(1, 1), {});
}

// The key-on times of track 0, in seconds, over the song's first Seconds, loaded as the program
// loads it.
std::vector<double> KeyOnTimes(const TBytes& bytes, double seconds) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  TEngineTrack song;
  song.LoadFileName = "song.dfm";
  if (!song.Load(stream) || !song.OPL3) return {};
  std::vector<double> times;
  double now = 0;
  bool keyed = false;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg != 0xB0) return;
    if ((value & 0x20) != 0 && !keyed) times.push_back(now);
    keyed = (value & 0x20) != 0;
  });
  song.PlayInit();
  while (now < seconds) {
    song.VerarbeiteTick();
    now += 2.5 / (song.BPM + song.BPMFraction / 65536.0);
  }
  song.OPL3->SetWriteHook(nullptr);
  return times;
}

// A row lasts as many ticks as the speed byte says (0 counts as 1) at 125 ticks a second, the
// header's speed and the speed commands alike. The song: header speed byte 3, a note on every
// even row of track 0 with a key off between, speed commands 0, 7 and 2 on rows 10, 20 and 30.
// The times are adplay's (its key-ons fall on these ticks of its 125 Hz timer, at every output
// rate); they were 1 / 134.8 s ticks, one more a row, before.
TEST(LoadDFM, RowsLastTheSpeedBytesTicksAt125Hz) {
  TBytes data{0};
  for (int32_t r = 0; r < 64; ++r) {
    if (r == 0) data.insert(data.end(), {0xC1, 0x20});  // note and instrument 1
    else data.push_back(r % 2 == 0 ? 0x41 : 0x4F);
    const uint8_t speed = r == 10 ? 0x60 : r == 20 ? 0x67 : r == 30 ? 0x62 : 0;
    if (speed != 0) data.insert(data.end(), {0x80, speed});
    else data.push_back(0);
    data.insert(data.end(), 7, 0);
  }
  data.push_back(0x80);
  TBytes file = DFMFile(data);
  file[39] = 3;
  const TBytes tone{0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0};
  std::copy(tone.begin(), tone.end(), file.begin() + 424);
  const std::vector<int32_t> peerTicks = {0,   6,   12,  18,  24,  30,  32,  34,  36,  38,  40,
                                          54,  68,  82,  96,  110, 114, 118, 122, 126, 130, 134,
                                          138, 142, 146, 150, 154, 158, 162, 166, 170, 174};
  const std::vector<double> ours = KeyOnTimes(file, 1.41);
  ASSERT_EQ(ours.size(), peerTicks.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], peerTicks[i] / 125.0, 1e-6) << "key-on " << i;

  // A header speed byte 0 (adplay never ends such a song) plays rows of one tick.
  file[39] = 0;
  const auto song = Import(&TEngineTrack::LadeDFM, file);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->InitialSpeed, 1);
}

}  // namespace

}  // namespace loadDFMTestUnit
