// Reality AdLib Tracker 2.1 modules built here, heard through our mixer and through adplay (its
// Nuked OPL3 emulator plays them with the tracker's own player): the level of each side over
// stretches of the song must agree within 3 dB, and where adplay falls silent ours must too.
//
// A four-operator instrument keyed before its second voice's operators reached the chip lost
// them: algorithm 2 was silent on its first note, algorithm 3 a voice short. A note without an
// instrument, in a pattern or in a riff, keyed the voice anew, where the tracker's player only moves
// the pitch of whatever the voice is doing: a riff looping after the note-off droned on, and a bare
// note struck a voice the pattern had let go.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AdlibTrackerFixtures.h"
#include "AdplayRender.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadRADVersusAdplayTestUnit {

using namespace adlibfixture;
using namespace kavotest;

namespace {

constexpr int32_t Rate = 11025;
constexpr double LineSeconds = 6 / 50.0;  // speed 6 at 50 ticks a second
constexpr double ToleranceDB = 3.0;
constexpr double AudibleDB = -60.0;  // a side above this sounds
constexpr double SilentDB = -80.0;   // a side below this is silent

// A stretch of a song, from one line to another, with what a listener should hear in it.
struct TStretch {
  const char* Name;
  int32_t FromLine, ToLine;
};

struct TRendered {
  adplayrender::TSides Ours, Peer;
};

TRendered Render(const TBytes& module, int32_t lines) {
  TempDir dir;
  const std::filesystem::path file = dir / "built.rad";
  WriteFileBytes(file, module);
  const int32_t frames = int32_t(lines * LineSeconds * Rate);
  return {adplayrender::RenderOursSides(file, Rate, frames), adplayrender::RenderAdplaySides(file, dir, Rate, frames)};
}

// Each side of each stretch: ours within the tolerance of adplay's where adplay's sounds, silent
// where adplay's is. Answers how many side-stretches sounded in adplay's rendering.
int32_t ExpectLevelsAsAdplays(const TRendered& r, const std::vector<TStretch>& stretches, const std::string& name) {
  int32_t sounding = 0;
  for (const TStretch& s : stretches) {
    const size_t from = size_t(s.FromLine * LineSeconds * Rate), to = size_t(s.ToLine * LineSeconds * Rate);
    for (const bool left : {true, false}) {
      const double peer = adplayrender::LevelDB(left ? r.Peer.Left : r.Peer.Right, from, to);
      const double ours = adplayrender::LevelDB(left ? r.Ours.Left : r.Ours.Right, from, to);
      const std::string where = name + ", " + s.Name + (left ? ", left" : ", right");
      if (peer > AudibleDB) {
        ++sounding;
        EXPECT_NEAR(ours, peer, ToleranceDB) << where;
      } else if (peer < SilentDB) {
        EXPECT_LT(ours, SilentDB) << where << " (adplay's " << peer << " dB)";
      }
    }
  }
  return sounding;
}

// Pattern events of channel 0, each on a line of its own: a note (octave, key; 15 a note-off),
// an instrument (0 none) and an effect with its parameter (0 none).
struct TEvent {
  uint8_t Line, Note, Instrument, Effect, Parameter;
};

TBytes Lines(const std::vector<TEvent>& events) {
  TBytes b;
  for (size_t i = 0; i < events.size(); ++i) {
    const TEvent& e = events[i];
    b.push_back(uint8_t(e.Line | (i + 1 == events.size() ? 0x80 : 0)));
    b.push_back(uint8_t(0x80 | (e.Note != 0 ? 0x40 : 0) | (e.Instrument != 0 ? 0x20 : 0) | (e.Effect != 0 ? 0x10 : 0)));
    if (e.Note != 0) b.push_back(e.Note);
    if (e.Instrument != 0) b.push_back(e.Instrument);
    if (e.Effect != 0) b.insert(b.end(), {e.Effect, e.Parameter});
  }
  return b;
}

constexpr uint8_t KeyOff = 0x0F;
constexpr uint8_t C4 = 0x41, E4 = 0x45, G4 = 0x48, C3 = 0x31, E3 = 0x35, G3 = 0x38;

TEST(LoadRADVersusAdplay, FourOperatorInstrumentsSoundAsAdplays) {
  struct Case {
    const char* Name;
    uint8_t Algorithm, Panning;
  };
  const Case cases[] = {
      {"algorithm 2, both sides", 2, 0},
      {"algorithm 2, left only", 2, 2},
      {"algorithm 3, both sides", 3, 0},
      {"algorithm 3, right only", 3, 1},
  };
  for (const Case& c : cases) {
    TRADInstrument in;
    in.Algorithm = c.Algorithm;
    in.FirstPanning = in.SecondPanning = c.Panning;
    // Every operator sounds and decays, so that each of the four is heard.
    for (auto& op : in.Operators) op = {0x01, 0x10, 0xF2, 0x53, 0};
    const TBytes module = RADModule(6, {in}, {0},
                                    {{0, Lines({{0, C4, 1, 0, 0}, {16, E4, 1, 0, 0}, {32, KeyOff, 0, 0, 0},
                                                {48, 0, 0, 13, 0}})}});
    const TRendered r = Render(module, 40);
    ASSERT_FALSE(r.Peer.Left.empty()) << "adplay rendered nothing";
    ASSERT_FALSE(r.Ours.Left.empty()) << "ours rendered nothing";
    const int32_t sounding = ExpectLevelsAsAdplays(
        r, {{"first note's attack", 0, 4}, {"first note", 4, 16}, {"second note's attack", 16, 20}, {"second note", 20, 32}},
        c.Name);
    EXPECT_EQ(sounding, c.Panning == 0 ? 8 : 4) << c.Name;
  }
}

TEST(LoadRADVersusAdplay, ARiffKeysOnlyWithAnInstrument) {
  // The riff of pattern 0, channel 1: three notes, then a jump back to its start ("D00" in the
  // tracker), for ever. Started on line 0 beside a note, it plays on past the note-off on line 16.
  struct Case {
    const char* Name;
    uint8_t Instrument;  // of the riff's notes
  };
  const Case cases[] = {
      {"riff notes without an instrument: silent after the note-off", 0},
      {"riff notes with an instrument: each strikes anew, on past the note-off", 1},
  };
  for (const Case& c : cases) {
    TRADInstrument in;
    in.Operators = RADHeldOperators();
    TBytes riff;
    for (const auto& [line, note] : {std::pair<uint8_t, uint8_t>{0, C3}, {2, E3}, {4, G3}}) {
      riff.insert(riff.end(), {line, uint8_t(0xC0 | (c.Instrument != 0 ? 0x20 : 0)), note});
      if (c.Instrument != 0) riff.push_back(c.Instrument);
    }
    riff.insert(riff.end(), {0x86, 0x90, 13, 0});
    const TBytes module = RADModule(6, {in}, {0}, {{0, Lines({{0, C4, 1, 27, 1}, {16, KeyOff, 0, 0, 0}})}},
                                    {{0x01, riff}});
    const TRendered r = Render(module, 40);
    ASSERT_FALSE(r.Peer.Left.empty()) << "adplay rendered nothing";
    ASSERT_FALSE(r.Ours.Left.empty()) << "ours rendered nothing";
    const int32_t sounding = ExpectLevelsAsAdplays(r, {{"before the note-off", 0, 16}, {"after it", 18, 40}}, c.Name);
    EXPECT_EQ(sounding, c.Instrument != 0 ? 4 : 2) << c.Name;
  }
}

TEST(LoadRADVersusAdplay, APatternNoteWithoutInstrumentMovesThePitchOnly) {
  struct Case {
    const char* Name;
    std::vector<TEvent> Events;
    std::vector<TStretch> Stretches;
    int32_t Sounding;
  };
  // A voice that decays over seconds: a note struck anew would start it loud again.
  TRADInstrument decaying;
  decaying.Operators = {{{0x01, 0x00, 0xF2, 0xFF, 0}, {0x21, 0x3F, 0xF0, 0x0F, 0}, {0x01, 0x00, 0xF2, 0xFF, 0},
                         {0x21, 0x3F, 0xF0, 0x0F, 0}}};
  const Case cases[] = {
      {"after a note-off it stays silent",
       {{0, C4, 1, 0, 0}, {8, KeyOff, 0, 0, 0}, {16, E4, 0, 0, 0}, {32, KeyOff, 0, 0, 0}},
       {{"the first note", 0, 8}, {"the bare note", 17, 32}},
       2},
      {"while the voice sounds it glides on without a new attack",
       {{0, C4, 1, 0, 0}, {16, G4, 0, 0, 0}, {32, C4, 1, 0, 0}, {48, KeyOff, 0, 0, 0}},
       {{"the first note", 0, 16}, {"the bare note", 16, 20}, {"its decay", 20, 32}, {"a struck note", 32, 36}},
       8},
  };
  for (const Case& c : cases) {
    const TBytes module = RADModule(6, {decaying}, {0}, {{0, Lines(c.Events)}});
    const TRendered r = Render(module, 50);
    ASSERT_FALSE(r.Peer.Left.empty()) << "adplay rendered nothing";
    ASSERT_FALSE(r.Ours.Left.empty()) << "ours rendered nothing";
    EXPECT_EQ(ExpectLevelsAsAdplays(r, c.Stretches, c.Name), c.Sounding) << c.Name;
  }
}

}  // namespace

}  // namespace loadRADVersusAdplayTestUnit
