// The ROL player on a small song and bank built here: the ticks-per-beat limit, the tempo events
// kept and dropped, one instrument change per tick, the bank's instrument and a pitch bend.

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace loadROLTestUnit {

using kavotest::Bytes;

namespace {

void PutFloat(Bytes& b, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  kavotest::Put32(b, at, bits);
}

// A bank with one used entry, "PIANO1", whose modulator multiplier is 5 and carrier level 10.
Bytes BuildBank() {
  Bytes bank(20, 0);
  kavotest::Put16(bank, 10, 1);
  kavotest::Put32(bank, 12, 20);
  kavotest::Put32(bank, 16, 32);
  Bytes entry(12, 0);
  entry[2] = 1;
  std::memcpy(&entry[3], "PIANO1", 6);
  bank.insert(bank.end(), entry.begin(), entry.end());
  Bytes record(30, 0);
  record[2 + 1] = 5;        // modulator multiplier
  record[2 + 13 + 8] = 10;  // carrier total level
  bank.insert(bank.end(), record.begin(), record.end());
  return bank;
}

void Gap(Bytes& f) { f.insert(f.end(), 15, 0); }
void PutROLWord(Bytes& f, uint16_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); }
void Name(Bytes& f, const char* name) {
  Bytes n(9, 0);
  std::memcpy(n.data(), name, std::strlen(name));
  f.insert(f.end(), n.begin(), n.end());
}

// A melodic song, 100 ticks per beat (read as 60), 120 beats per minute; voice 0 plays note 60
// for 4 ticks with two instrument changes on tick 0 and a pitch of 0.0 (one semitone down).
Bytes BuildROL() {
  Bytes f(203, 0);
  kavotest::Put16(f, 2, 4);
  kavotest::Put16(f, 44, 100);
  f[53] = 1;
  PutFloat(f, 197, 120.0f);
  const std::pair<uint16_t, float> tempo[] = {{0, 1.0f}, {2, 0.0f}, {3, 1000.0f}, {3, 2.0f}};
  kavotest::Put16(f, 201, 4);
  for (const auto& [tick, multiplier] : tempo) {
    PutROLWord(f, tick);
    f.insert(f.end(), 4, 0);
    PutFloat(f, f.size() - 4, multiplier);
  }
  for (int v = 0; v < 9; ++v) {
    Gap(f);
    PutROLWord(f, v == 0 ? 4 : 0);
    if (v == 0) PutROLWord(f, 60), PutROLWord(f, 4);
    Gap(f);
    PutROLWord(f, v == 0 ? 2 : 0);
    if (v == 0) {
      PutROLWord(f, 0), Name(f, "piano1"), f.insert(f.end(), 3, 0);
      PutROLWord(f, 0), Name(f, "OTHER"), f.insert(f.end(), 3, 0);
    }
    Gap(f);
    PutROLWord(f, 0);
    Gap(f);
    PutROLWord(f, v == 0 ? 1 : 0);
    if (v == 0) PutROLWord(f, 0), f.insert(f.end(), 4, 0);  // pitch 0.0
  }
  return f;
}

TEST(LoadROL, TheSongsTimingInstrumentsAndBend) {
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadROLStream(BuildROL(), BuildBank(), s));
  EXPECT_EQ(s.Rate, 120);  // 60 ticks per beat x 120 / 60
  EXPECT_EQ(s.RateNumerator, 60 * 120 * 256);
  EXPECT_EQ(s.RateDenominator, 15360);
  const TEngineOPL3StreamRates rates{{0, 60 * 120 * 256, 15360}, {3, 60 * 120 * 2 * 256, 15360}};
  EXPECT_EQ(s.Rates, rates);  // multipliers 0 and 1000 are dropped

  int instrumentWrites = 0, carrierLevel = -1;
  std::vector<std::pair<int, int>> keyOns;  // (B0 value, A0 value)
  int a0 = 0;
  for (const auto& e : s.Events) {
    if (e.Register == 0x20) {
      ++instrumentWrites;
      EXPECT_EQ(e.Value, 5);
    }
    if (e.Register == 0x43) carrierLevel = e.Value;
    if (e.Register == 0xA0) a0 = e.Value;
    if (e.Register == 0xB0 && (e.Value & 0x20)) keyOns.emplace_back(e.Value, a0);
  }
  EXPECT_EQ(instrumentWrites, 1);  // the second change of tick 0 is never taken
  EXPECT_EQ(carrierLevel, 10);      // full volume keeps the bank's level
  ASSERT_GE(keyOns.size(), 2u);
  // Note 60 plays as 48: block 4, C (343); the bend then moves it to B of block 3 (650).
  EXPECT_EQ(keyOns[0], (std::pair<int, int>{0x20 | (4 << 2) | (343 >> 8), 343 & 0xFF}));
  EXPECT_EQ(keyOns[1], (std::pair<int, int>{0x20 | (3 << 2) | (650 >> 8), 650 & 0xFF}));
  EXPECT_EQ(s.TotalDelay, 5);  // ticks 0..4
}

TEST(LoadROL, RefusedWithoutAUsableBankOrWithBadHeaders) {
  TEngineOPL3Stream s;
  EXPECT_FALSE(ReadROLStream(BuildROL(), {}, s));
  Bytes bank = BuildBank();
  kavotest::Put16(bank, 10, 0);  // no names
  EXPECT_FALSE(ReadROLStream(BuildROL(), bank, s));
  Bytes song = BuildROL();
  kavotest::Put16(song, 44, 0);  // no ticks per beat
  EXPECT_FALSE(ReadROLStream(song, BuildBank(), s));
  song = BuildROL();
  PutFloat(song, 197, 0.5f);  // too slow
  EXPECT_FALSE(ReadROLStream(song, BuildBank(), s));
}

}  // namespace

}  // namespace loadROLTestUnit
