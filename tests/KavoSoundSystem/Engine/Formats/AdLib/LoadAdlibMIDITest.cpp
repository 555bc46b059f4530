// The AdLib MIDI player on LucasArts songs built here: only the first track chunk plays, tempo
// changes become rate changes, velocity 0 releases, and a tenth note steals the oldest voice.

#include <gtest/gtest.h>

#include <cstring>

#include "EngineOPL3Import.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibMIDITestUnit {

using kavotest::Bytes;

namespace {

// "ADL", 480 ticks per quarter, then one "MTrk" chunk per track.
Bytes BuildADL(const std::vector<Bytes>& tracks) {
  Bytes file(38, 0);
  std::memcpy(file.data(), "ADL", 3);
  file[36] = 480 >> 8;
  file[37] = 480 & 0xFF;
  for (const Bytes& t : tracks) {
    const Bytes head{'M', 'T', 'r', 'k', 0, 0, uint8_t(t.size() >> 8), uint8_t(t.size())};
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), t.begin(), t.end());
  }
  return file;
}

struct TKey {
  int64_t Time;
  int Voice;
  bool On;
};

std::vector<TKey> Keys(const TEngineOPL3Stream& s) {
  std::vector<TKey> keys;
  std::array<int, 9> state{};
  int64_t time = 0;
  for (const auto& e : s.Events) {
    if (e.Register >= 0xB0 && e.Register <= 0xB8) {
      const int v = e.Register - 0xB0;
      const int on = (e.Value >> 5) & 1;
      if (on != state[size_t(v)]) keys.push_back({time, v, on != 0});
      state[size_t(v)] = on;
    }
    time += e.Delay;
  }
  return keys;
}

TEST(LoadAdlibMIDI, OnlyTheFirstTrackPlaysAndTempoChangesBecomeRates) {
  // Note 60 on, 480 ticks, tempo 250000 us per quarter, 480 ticks, note off (velocity 0).
  const Bytes first{0x00, 0x90, 60, 100, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,
                    0x83, 0x60, 0x90, 60,  0,    0x00, 0xFF, 0x2F, 0x00};
  const Bytes second{0x00, 0x91, 64, 100, 0x10, 0x81, 64, 0, 0x00, 0xFF, 0x2F, 0x00};
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadAdlibMIDIStream(BuildADL({first, second}), {}, s));
  const std::vector<TKey> keys = Keys(s);
  ASSERT_EQ(keys.size(), 2u);  // the second chunk's note never sounds
  EXPECT_TRUE(keys[0].On);
  EXPECT_EQ(keys[1].Time, 960);
  EXPECT_FALSE(keys[1].On);
  // 480 ticks per quarter at 500000 us: 960 ticks per second; then 1920 from tick 480.
  const TEngineOPL3StreamRates rates{{0, 960, 1}, {480, 1920, 1}};
  EXPECT_EQ(s.Rates, rates);
  EXPECT_EQ(s.Rate, 960);
  EXPECT_EQ(s.RateNumerator, 960);
  EXPECT_EQ(s.RateDenominator, 1);
}

TEST(LoadAdlibMIDI, TheTenthNoteTakesTheVoiceThatSoundedLongest) {
  Bytes track;
  for (int n = 0; n < 10; ++n) {
    const Bytes note{0x10, 0x90, uint8_t(50 + n), 100};
    track.insert(track.end(), note.begin(), note.end());
  }
  const Bytes end{0x10, 0xFF, 0x2F, 0x00};
  track.insert(track.end(), end.begin(), end.end());
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadAdlibMIDIStream(BuildADL({track}), {}, s));
  const std::vector<TKey> keys = Keys(s);
  ASSERT_EQ(keys.size(), 11u);  // nine key-ons, the oldest keyed off, the tenth on
  const int oldest = keys[0].Voice;
  EXPECT_FALSE(keys[9].On);
  EXPECT_EQ(keys[9].Voice, oldest);
  EXPECT_TRUE(keys[10].On);
  EXPECT_EQ(keys[10].Voice, oldest);
  EXPECT_EQ(keys[10].Time, 160);
}

TEST(LoadAdlibMIDI, ASierraSongWantsItsBank) {
  Bytes song(40, 0);
  song[0] = 0x84;
  const Bytes track{0x00, 0x90, 60, 100, 0x20, 0x80, 60, 0, 0x00, 0xFC};
  song.insert(song.end(), track.begin(), track.end());
  TEngineOPL3Stream s;
  EXPECT_FALSE(ReadAdlibMIDIStream(song, {}, s));
  EXPECT_TRUE(ReadAdlibMIDIStream(song, Bytes(2692, 0), s));
}

}  // namespace

}  // namespace loadAdlibMIDITestUnit
