// The DFM importer: the effect bytes, the packed patterns and the first-instrument pass.

#include <gtest/gtest.h>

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
      {0x63, {0, 0, eeSpeed, 4}},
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
  EXPECT_EQ(song->InitialSpeed, 6);
  EXPECT_EQ(song->InitialBPM, 337);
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

}  // namespace

}  // namespace loadDFMTestUnit
