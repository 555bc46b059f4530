// The AdLib MIDI player on LucasArts songs built here: only the first track chunk plays, tempo
// changes become rate changes, velocity 0 releases, and a tenth note steals the oldest voice. AdLib
// MIDI files (MDI) play the way AdLib's driver plays them, and the load chain gives a MIDI file to
// the FM player only when it is one.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "AdlibMDIBytes.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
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

// The values a register takes in the stream, each with the tick it changes at (writes of the value
// it already holds left out), from all registers at 0.
std::vector<std::pair<int64_t, int>> Changes(const TEngineOPL3Stream& s, int reg) {
  std::vector<std::pair<int64_t, int>> changes;
  int value = 0;
  int64_t time = 0;
  for (const auto& e : s.Events) {
    if (e.Register == reg && e.Value != value) changes.emplace_back(time, value = e.Value);
    time += e.Delay;
  }
  return changes;
}

using TChanges = std::vector<std::pair<int64_t, int>>;

TEST(LoadAdlibMIDI, AnMDISongPlaysOnTheVoicesAndLevelsOfAdlibsDriver) {
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadAdlibMDIStream(kavotest::CraftedMDISong(), s));
  // 48 ticks per quarter: 120 ticks a second at 400000 us, 192 from tick 96 at 250000 us.
  const TEngineOPL3StreamRates rates{{0, 120, 1}, {96, 192, 1}};
  EXPECT_EQ(s.Rates, rates);
  EXPECT_EQ(s.Rate, 120);

  // Channel n keys voice n; a note-off ends the channel's note whatever its key; velocity 0 too.
  const std::vector<TKey> keys = Keys(s);
  const std::vector<std::tuple<int64_t, int, bool>> expected{{0, 0, true},   {0, 1, true},    {48, 0, false},
                                                             {48, 0, true},  {96, 1, false},  {168, 0, false},
                                                             {168, 6, true}, {192, 6, false}};
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].Time, std::get<0>(expected[i]));
    EXPECT_EQ(keys[i].Voice, std::get<1>(expected[i]));
    EXPECT_EQ(keys[i].On, std::get<2>(expected[i]));
  }

  // Pitch: key 60 is C of block 4 (F-number 343), key 67 G of block 4 (515); half a semitone up
  // (a bend of 0x2800 over a range of 2) takes key 72's C of block 5 to 353.
  EXPECT_EQ(Changes(s, 0xA0), (TChanges{{0, 0x57}, {48, 0x61}}));
  EXPECT_EQ(Changes(s, 0xB0), (TChanges{{0, 0x31}, {48, 0x11}, {48, 0x35}, {168, 0x15}}));
  EXPECT_EQ(Changes(s, 0xA1), (TChanges{{0, 0x03}}));
  // The tom-tom's key 48 is C of block 3; the snare sounds a fifth above it (G, 515).
  EXPECT_EQ(Changes(s, 0xA8), (TChanges{{96, 0x57}}));
  EXPECT_EQ(Changes(s, 0xB8), (TChanges{{96, 0x09}, {96, 0x0D}}));
  EXPECT_EQ(Changes(s, 0xA7), (TChanges{{96, 0x03}}));

  // Levels: the carrier's level 4 scaled by velocity 100 of 127 is 17 (key-scale bits 2 kept);
  // the same velocity again writes nothing; the percussive mode gives every voice the piano back
  // (level 0, at the volume it had: 13); channel pressure 40 is the voice's new volume (43).
  EXPECT_EQ(Changes(s, 0x43), (TChanges{{0, 0x84}, {0, 0x91}, {96, 0x0D}, {144, 0x2B}}));
  // An additive voice: the velocity reaches its carrier only; its modulator keeps level 20.
  EXPECT_EQ(Changes(s, 0x44), (TChanges{{0, 0x17}}));
  EXPECT_EQ(Changes(s, 0x41), (TChanges{{0, 0x4F}, {0, 0x14}, {96, 0x4F}}));

  // The percussive mode: bass drum, tom-tom, hi-hat and snare struck, then released, then off.
  EXPECT_EQ(Changes(s, 0xBD), (TChanges{{96, 0x20},
                                        {96, 0x30},
                                        {96, 0x34},
                                        {96, 0x35},
                                        {96, 0x3D},
                                        {120, 0x2D},
                                        {120, 0x29},
                                        {120, 0x28},
                                        {120, 0x20},
                                        {168, 0x00}}));
}

// The song the load chain makes of a file: loaded, and whether it plays on FM (the register
// stream's effect letters) or on General MIDI instruments.
std::pair<bool, bool> LoadedOnFM(const Bytes& bytes, const std::string& name) {
  auto song = std::make_unique<TEngineTrack>();
  song->LoadFileName = name;
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.SetGrowOnSeek(false);
  stream.Seek(0);
  const bool loaded = song->Load(stream);
  return {loaded, song->EffectLetterSet == eelsQXT};
}

TEST(LoadAdlibMIDI, OnlyAMIDIFileWithAdlibsEventsOrNamedMDIPlaysOnFM) {
  kavotest::TMIDITrackBytes plain;
  plain.Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).Event(0, {0x91, 64, 100}).Event(96, {0x81, 64, 0}).End();
  const Bytes general = kavotest::MIDIFileBytes(0, 96, {plain});
  // A sequencer-specific event of another maker does not make it an AdLib file.
  kavotest::TMIDITrackBytes other;
  other.Event(0, {0xFF, 0x7F, 0x04, 0x00, 0x00, 0x41, 0x01});
  other.Data.insert(other.Data.end(), plain.Data.begin(), plain.Data.end());
  const Bytes otherMaker = kavotest::MIDIFileBytes(0, 96, {other});
  EXPECT_EQ(LoadedOnFM(general, "song.mid"), std::make_pair(true, false));
  EXPECT_EQ(LoadedOnFM(otherMaker, "song.mid"), std::make_pair(true, false));
  EXPECT_EQ(LoadedOnFM(kavotest::CraftedMDISong(), "song.mid"), std::make_pair(true, true));
  EXPECT_EQ(LoadedOnFM(general, "SONG.MDI"), std::make_pair(true, true));
  EXPECT_FALSE(IsAdlibMDI(general));
  EXPECT_FALSE(IsAdlibMDI(otherMaker));
  EXPECT_TRUE(IsAdlibMDI(kavotest::CraftedMDISong()));
}

TEST(LoadAdlibMIDI, ADamagedMDIEndsOrIsRefusedWithoutReadingPastItsEnd) {
  const Bytes song = kavotest::CraftedMDISong();
  TEngineOPL3Stream s;
  // Cut anywhere: whatever is left plays (never longer than the whole song) or is refused.
  ASSERT_TRUE(ReadAdlibMDIStream(song, s));
  const int64_t whole = s.TotalDelay;
  for (size_t size = 0; size < song.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(song.begin(), song.begin() + std::ptrdiff_t(size));
    TEngineOPL3Stream part;
    if (ReadAdlibMDIStream(cut, part)) EXPECT_LE(part.TotalDelay, whole);
    // The first AdLib event starts the track (at 22); a cut before its maker id (26..28) is
    // whole leaves a plain MIDI file.
    EXPECT_EQ(IsAdlibMDI(cut), size >= 29);
  }
  // A track length far beyond the file, a time-code division, a bend range and a channel out of
  // range, an instrument event shorter than its record.
  Bytes hostile = song;
  hostile[18] = 0x7F;
  EXPECT_TRUE(ReadAdlibMDIStream(hostile, s));
  hostile = song;
  hostile[12] = 0xE7;
  EXPECT_FALSE(ReadAdlibMDIStream(hostile, s));
  kavotest::TMIDITrackBytes t;
  kavotest::AdlibMeta(t, 0, 3, {200});
  kavotest::AdlibMeta(t, 0, 1, {15, 1, 2, 3});
  kavotest::AdlibMeta(t, 0, 2, {});
  t.Event(0, {0x9F, 60, 100}).Event(0, {0xE0, 0x7F, 0x7F}).Event(0, {0x90, 127, 127}).Event(10, {0x80, 0, 0}).End();
  ASSERT_TRUE(ReadAdlibMDIStream(kavotest::MIDIFileBytes(0, 48, {t}), s));
  EXPECT_EQ(Keys(s).size(), 2u);  // channel 15 is no voice
}

}  // namespace

}  // namespace loadAdlibMIDITestUnit
