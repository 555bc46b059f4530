// The CMF player on small files built here: the header's instrument count, the built-in patches,
// the General MIDI drum detection, the pitch of a bent note, repeated keys and the track's end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AdlibTestFile.h"
#include "AdplayRender.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace loadCMFTestUnit {

using kavotest::Bytes;
using adlibfile::Append;

namespace {

// A CMF file of the version with `instruments` 16-byte records (each filled with its number) and
// the track `music`.
Bytes BuildCMF(uint16_t version, uint16_t instruments, const Bytes& music) {
  const size_t header = version == 0x0100 ? 37 : 38;
  Bytes file(header, 0);
  std::memcpy(file.data(), "CTMF", 4);
  kavotest::Put16(file, 4, version);
  kavotest::Put16(file, 6, uint16_t(header));
  kavotest::Put16(file, 8, uint16_t(header + instruments * 16u));
  kavotest::Put16(file, 12, 96);
  if (version == 0x0100) file[36] = uint8_t(instruments);
  else kavotest::Put16(file, 36, instruments);
  for (uint16_t i = 0; i < instruments; ++i) file.insert(file.end(), 16, uint8_t(i + 1));
  file.insert(file.end(), music.begin(), music.end());
  return file;
}

// The value of the last write to a register, -1 when none.
int LastWrite(const TEngineOPL3Stream& s, int reg) {
  int value = -1;
  for (const auto& e : s.Events)
    if (e.Register == reg) value = e.Value;
  return value;
}

TEST(LoadCMF, ProgramsComeFromTheFileOrTheBuiltInPatches) {
  // Program 1 on channel 0, a note, a tick, its release.
  const Bytes music{0x00, 0xC0, 0x01, 0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  struct TCase {
    uint16_t Version, Instruments;
    int ModulatorMultiplier;  // register 0x20 of voice 0 after the program change
  };
  // Two instruments: program 1 is the file's second record (bytes 2). None: the second built-in
  // patch (34). The count is one byte in version 0x0100, so 0x0102 there reads as 2.
  const TCase cases[] = {{0x0101, 2, 2}, {0x0100, 2, 2}, {0x0101, 0, 34}};
  for (const TCase& t : cases) {
    TEngineOPL3Stream s;
    ASSERT_TRUE(ReadCMFStream(BuildCMF(t.Version, t.Instruments, music), s));
    EXPECT_EQ(LastWrite(s, 0x20), t.ModulatorMultiplier) << t.Version << " " << t.Instruments;
    EXPECT_EQ(s.Rate, 96);
  }
  Bytes file = BuildCMF(0x0102, 0, music);
  TEngineOPL3Stream s;
  EXPECT_FALSE(ReadCMFStream(file, s));  // an unknown version
}

TEST(LoadCMF, ANoteSoundsAtItsPatchLevelWhateverItsVelocity) {
  // Program 1's carrier level byte is 2 (every byte of the second record): the reference player
  // strikes soft and hard notes alike.
  for (const uint8_t velocity : {uint8_t(1), uint8_t(64), uint8_t(100), uint8_t(127)}) {
    const Bytes music{0x00, 0xC0, 0x01, 0x00, 0x90, 60, velocity, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    TEngineOPL3Stream s;
    ASSERT_TRUE(ReadCMFStream(BuildCMF(0x0101, 2, music), s));
    EXPECT_EQ(LastWrite(s, 0x43), 2) << int(velocity);
  }
}

TEST(LoadCMF, ABentKeyFallsIntoTheOctaveBelow) {
  // Pitch bend 0 (a full semitone down) on channel 0, then key 60: block 3, entry 704.
  const Bytes music{0x00, 0xE0, 0x00, 0x00, 0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadCMFStream(BuildCMF(0x0101, 1, music), s));
  int high = -1, low = -1;
  for (size_t i = 0; i < s.Events.size(); ++i)
    if (s.Events[i].Register == 0xB0 && (s.Events[i].Value & 0x20)) {
      high = s.Events[i].Value;
      low = s.Events[i - 1].Value;
      break;
    }
  ASSERT_GE(high, 0);
  EXPECT_EQ((high >> 2) & 7, 3);
  const int fNumber = low | ((high & 3) << 8);
  // 343 x 2^(704 / 768), held within one unit.
  EXPECT_NEAR(fNumber, 343 * std::pow(2.0, 704.0 / 768), 1.0);
}

TEST(LoadCMF, GeneralMIDIDrumsOnChannel9TurnOnRhythmMode) {
  const Bytes drums{0x00, 0x99, 36, 100, 0x10, 0x89, 36, 0, 0x00, 0xFF, 0x2F, 0x00};
  TEngineOPL3Stream s;
  ASSERT_TRUE(ReadCMFStream(BuildCMF(0x0101, 1, drums), s));
  bool rhythmBassDrum = false;
  for (const auto& e : s.Events) rhythmBassDrum |= e.Register == 0xBD && (e.Value & 0x30) == 0x30;
  EXPECT_TRUE(rhythmBassDrum);

  // A program change on channel 9 keeps it melodic.
  const Bytes melodic{0x00, 0xC9, 0x00, 0x00, 0x99, 36, 100, 0x10, 0x89, 36, 0, 0x00, 0xFF, 0x2F, 0x00};
  ASSERT_TRUE(ReadCMFStream(BuildCMF(0x0101, 1, melodic), s));
  for (const auto& e : s.Events) EXPECT_FALSE(e.Register == 0xBD && (e.Value & 0x20)) << int(e.Value);
}

TEST(LoadCMF, RepeatedKeys) {
  struct TCase {
    const char* Name;
    Bytes Music;
    std::vector<bool> Keys;  // the key bit of every write to voice 0's 0xB0
  };
  const TCase cases[] = {
      // A note-off ends the note: the key struck again starts one, and a velocity-0 note-on lets
      // it go (the toggle counted the 0x80 as nothing and took the new note for a repeat).
      {"struck again after a 0x80 note-off",
       {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x10, 0x90, 60, 100, 0x10, 0x90, 60, 0, 0x10, 0xFF, 0x2F, 0x00},
       {true, false, true, false}},
      // Struck twice with no release between: the repeat turns into a release, with no sounding
      // voice left to key off, and the velocity-0 note-on after it strikes the key again.
      {"struck twice without a release",
       {0x00, 0x90, 60, 100, 0x10, 0x90, 60, 100, 0x10, 0x90, 60, 0, 0x10, 0xFF, 0x2F, 0x00},
       {true, false, true}},
      // A note-off of another key leaves the repeat rule as it was.
      {"a note-off of another key between",
       {0x00, 0x90, 60, 100, 0x10, 0x80, 61, 0, 0x10, 0x90, 60, 100, 0x10, 0xFF, 0x2F, 0x00},
       {true, false}},
  };
  for (const TCase& c : cases) {
    TEngineOPL3Stream s;
    ASSERT_TRUE(ReadCMFStream(BuildCMF(0x0101, 1, c.Music), s)) << c.Name;
    std::vector<bool> keys;
    for (const auto& e : s.Events)
      if (e.Register == 0xB0) keys.push_back((e.Value & 0x20) != 0);
    EXPECT_EQ(keys, c.Keys) << c.Name;
  }
}

// Four strikes of one key, each ended by an 0x80 note-off, and the end of the track a second
// after the last: every note sounds, and the last one's release sounds through that second.
TEST(LoadCMF, ARepeatedKeySoundsEveryNoteAndTheLastReleaseIsHeard) {
  constexpr int32_t Rate = 11025;  // the file ticks 96 times a second
  // One patch: a sine (the modulator silent) that holds while keyed and dies away in about a
  // second once let go.
  const Bytes patch{0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x05, 0x05, 0, 0, 0x01};
  Bytes music{0x00, 0xC0, 0x00};
  for (int note = 0; note < 4; ++note) {
    // Half a second on, a quarter off (48 and 24 ticks); the first delta comes with the program.
    Append(music, {uint8_t(note == 0 ? 0x00 : 24), 0x90, 60, 100, 48, 0x80, 60, 0});
  }
  Append(music, {0x60, 0xFF, 0x2F, 0x00});  // 96 ticks later: the end
  Bytes file = BuildCMF(0x0101, 1, music);
  std::copy(patch.begin(), patch.end(), file.begin() + 38);
  TEngineTrack song;
  TKavoStream stream;
  stream.Write(file.data(), int32_t(file.size()));
  ASSERT_TRUE(song.Load(stream)) << song.LoadFailure;
  const std::vector<float> sound = adplayrender::RenderSong(song, Rate, 10 * Rate);
  const auto at = [&](double seconds) { return size_t(seconds * Rate); };
  // The notes start every 0.75 s; the last is let go at 2.75 s and the track ends at 3.75 s.
  for (int note = 0; note < 4; ++note) {
    const double start = 0.75 * note;
    EXPECT_GT(adplayrender::LevelDB(sound, at(start + 0.05), at(start + 0.45)), -30.0) << "note " << note + 1;
  }
  EXPECT_GT(adplayrender::LevelDB(sound, at(2.80), at(3.00)), -45.0) << "the last release";
  EXPECT_GE(sound.size(), at(3.70)) << "the song ends with its track, after the release";
}

}  // namespace

}  // namespace loadCMFTestUnit
