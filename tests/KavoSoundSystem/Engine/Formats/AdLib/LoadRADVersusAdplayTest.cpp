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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AdlibTrackerFixtures.h"
#include "AdplayRender.h"
#include "ListeningWindows.h"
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

// What a listener hears, window by window, of two renderings of a module: the share of the
// sounding windows (either rendering's louder side above the pitch floor) in which ours is within
// 3 dB of adplay's on each side and, where both have a pitch, its strongest frequency within 3 %.
double AgreeingWindows(const adplayrender::TSides& ours, const adplayrender::TSides& peer, int32_t rate,
                       const std::string& name) {
  constexpr double LevelDB = 3.0, FrequencyShare = 0.03;
  const auto stereo = [](const adplayrender::TSides& sides) {
    std::vector<float> both;
    for (size_t i = 0; i < std::min(sides.Left.size(), sides.Right.size()); ++i)
      both.insert(both.end(), {sides.Left[i], sides.Right[i]});
    return both;
  };
  const size_t frames = size_t(rate) * 60 / 1000;
  const std::vector<TWindowHearing> a = HearWindows(stereo(ours), rate, frames), b = HearWindows(stereo(peer), rate, frames);
  int32_t sounding = 0, agreeing = 0;
  for (size_t w = 0; w < std::min(a.size(), b.size()); ++w) {
    if (std::max({a[w].LeftDecibels, a[w].RightDecibels, b[w].LeftDecibels, b[w].RightDecibels}) <= PitchDecibels)
      continue;
    ++sounding;
    const bool level = std::abs(a[w].LeftDecibels - b[w].LeftDecibels) <= LevelDB &&
                       std::abs(a[w].RightDecibels - b[w].RightDecibels) <= LevelDB;
    const bool pitch = a[w].Frequency <= 0 || b[w].Frequency <= 0 ||
                       std::abs(a[w].Frequency / b[w].Frequency - 1) <= FrequencyShare;
    if (level && pitch) {
      ++agreeing;
    } else {
      std::printf("  %s, %.2f s: ours %.0f Hz %.1f / %.1f dB, adplay's %.0f Hz %.1f / %.1f dB\n", name.c_str(),
                  double(w * frames) / rate, a[w].Frequency, a[w].LeftDecibels, a[w].RightDecibels, b[w].Frequency,
                  b[w].LeftDecibels, b[w].RightDecibels);
    }
  }
  return sounding > 0 ? double(agreeing) / sounding : 0;
}

// Small modules, each of one construct, heard window by window beside adplay (60 ms windows at
// 44.1 kHz, at least 90 % agreeing). The first were plainly wrong:
// - a dual-voice instrument (algorithm 6: two voices of two operators) keyed its two voices a few
//   writes apart, out of phase, so that its high notes cancelled (octave 6 from -13.6 dBFS down
//   to -51.9 where adplay holds -9.2..-9.5);
// - the same instrument slid upward wrote its two voices' words in their tracks' turns, the other
//   track's writes between them, so that the voices drifted apart in phase on every tick and the
//   note faded as it rose (at 3.87 kHz -46 dB where adplay holds -11, and 15.7 dB low while held
//   at the top);
// - a riff stop ("T00") on a line of a riff started inside a riff did not stop it: the outer
//   riff's next line played on;
// - a four-operator instrument's riff moved the pitch of the pair's second voice only, which the
//   chip ignores in four-operator mode: no arpeggio;
// - an instrument riff's operator commands "M" and "V" changed nothing (no timbre sweep, no
//   fade-in);
// - a "T" in an instrument riff's operator column started no channel riff: the riff's own
//   instrument on its first line started the riff anew, line within line, until the nesting
//   limit, and the line's other columns were never played;
// - a volume ("C") on a riff line naming an instrument was undone by the loudness the
//   instrument's strike brings, which the tracker's player sets before the line's command;
// - a tone slide continued with a volume slide ("5xx") glided at the last tone slide's speed,
//   where the tracker's player takes the command's parameter as the glide's speed too (after
//   "310", "503" glides at 3 a tick, "553" at 53: 233 Hz climbing where adplay holds 260 Hz);
// The last ones agreed already and must go on agreeing.
TEST(LoadRADVersusAdplay, CraftedConstructsSoundAsAdplaysWindowByWindow) {
  KAVO_REQUIRE_PROGRAM("adplay");
  constexpr int32_t Rate = 44100;
  using Line = std::pair<uint8_t, std::vector<TRADEvent>>;
  const auto n = [](const char* name) { return RADNoteByte(name); };
  const auto fx = [](char letter) { return uint8_t(letter <= '9' ? letter - '0' : letter - 55); };
  const auto ops = [](std::array<uint8_t, 4> levels) {
    std::array<std::array<uint8_t, 5>, 4> o{};
    for (size_t k = 0; k < 4; ++k) o[k] = {0x21, levels[k], 0xF0, 0x05, 0};
    return o;
  };
  const auto instrument = [](uint8_t number, uint8_t algorithm, std::array<std::array<uint8_t, 5>, 4> operators,
                             uint8_t riffSpeed = 0, TBytes riff = {}) {
    TRADInstrument in;
    in.Number = number, in.Algorithm = algorithm, in.Operators = operators, in.RiffSpeed = riffSpeed;
    in.Riff = std::move(riff);
    return in;
  };
  // A sine of each voice: carriers loud, modulators silent; held while keyed.
  const auto sine = ops({0, 63, 0, 63});
  const TBytes noteAndOff = RADLines({{0, {{0, n("C-4"), 1}}}, {32, {{0, n("off")}}}});
  // An arpeggio C-3 G-3 C-4 G-4, then a jump back to the start.
  const TBytes arpeggio = RADLines({{0, {{0, n("C-3")}}},
                                    {4, {{0, n("G-3")}}},
                                    {8, {{0, n("C-4")}}},
                                    {12, {{0, n("G-4")}}},
                                    {16, {{0, 0, 0, fx('D'), 0}}}});
  // An operator column of an instrument riff: one command a line.
  const auto operatorRiff = [&](char command, uint8_t column, std::array<uint8_t, 4> values) {
    std::vector<Line> lines;
    for (uint8_t k = 0; k < 4; ++k) {
      std::vector<TRADEvent> events;
      if (k == 0) events.push_back({0, n("C-3")});
      events.push_back({column, 0, 0, fx(command), values[k]});
      lines.push_back({uint8_t(4 * k), events});
    }
    return RADLines(lines);
  };
  // Octave 6 from C# up, then leaps within it, a note with its instrument every 3 lines.
  std::vector<Line> sweep;
  for (const char* note : {"C#6", "D-6", "D#6", "E-6", "F-6", "F#6", "G-6", "G#6", "A-6", "A#6", "B-6", "C-6", "C-6",
                           "G-6", "C-6", "E-6", "C-6"})
    sweep.push_back({uint8_t(3 * sweep.size()), {{0, n(note), 1}}});
  sweep.push_back({uint8_t(3 * sweep.size()), {{0, n("off")}}});
  // C-5 slid up by 6 a tick for 24 lines (to 3.87 kHz), then a tone portamento back to C-5.
  std::vector<Line> slide{{0, {{0, n("C-5"), 1}}}};
  for (uint8_t line = 1; line <= 24; ++line) slide.push_back({line, {{0, 0, 0, fx('1'), 6}}});
  slide.push_back({26, {{0, n("C-5"), 0, fx('3'), 10}}});
  for (uint8_t line = 27; line <= 39; ++line) slide.push_back({line, {{0, 0, 0, fx('3'), 10}}});
  slide.push_back({44, {{0, n("off")}}});
  // Riffs that start riffs: riff 0.1 (pattern 0, channel 1) and 0.2.
  const TBytes nestedInner = RADLines({{0, {{0, n("G-4")}}}, {8, {{0, n("G-4*")}}}, {16, {{0, n("off")}}}});
  const auto nestedOuter = [&](char command) {
    return RADLines({{0, {{0, n("C-3"), 1, fx(command), 2}}}, {8, {{0, n("C-3*")}}}, {16, {{0, n("off")}}}});
  };
  // A tone slide continued with a volume slide ("5xx"): C-3, then G-3 slid to by 310 and held on
  // its way by 503 lines; C-3 by 305, then 553 lines. The pattern plays the lines, then a channel
  // riff plays them again.
  std::vector<Line> toneVolume{{0, {{0, n("C-3"), 1}}}, {1, {{0, n("G-3"), 0, fx('3'), 10}}}};
  for (uint8_t line = 2; line <= 10; ++line) toneVolume.push_back({line, {{0, 0, 0, fx('5'), 3}}});
  toneVolume.push_back({12, {{0, n("C-3"), 0, fx('3'), 5}}});
  for (uint8_t line = 13; line <= 20; ++line) toneVolume.push_back({line, {{0, 0, 0, fx('5'), 53}}});
  std::vector<Line> toneVolumePattern = toneVolume;
  toneVolumePattern.push_back({24, {{0, n("off")}}});
  toneVolumePattern.push_back({28, {{0, n("C-3"), 1, fx('T'), 1}}});
  toneVolumePattern.push_back({60, {{0, n("off")}}});
  // The same lines in a version 1 module, without the riff.
  std::vector<std::pair<uint8_t, std::vector<TRAD1Event>>> toneVolume1;
  for (const auto& [line, events] : toneVolume) toneVolume1.push_back({line, {{0, events[0].Note, events[0].Instrument, events[0].Effect, events[0].Parameter}}});
  toneVolume1.push_back({24, {{0, n("off")}}});
  // The sine an octave up: its carrier's multiplier 2.
  std::array<std::array<uint8_t, 5>, 4> octaveUp = sine;
  octaveUp[0][0] = 0x22;
  const std::array<uint8_t, 11> sine1{0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x05, 0x05, 0, 0, 0};
  struct TCase {
    const char* Name;
    TBytes Module;
    int32_t Lines = 64;
    double Share = 0.9;  // the share of the sounding windows that must agree
  };
  const TCase cases[] = {
      {"v2tonevol: 5xx after a tone slide, in the pattern and in a channel riff",
       RADModule(6, {instrument(1, 0, sine)}, {0}, {{0, RADLines(toneVolumePattern)}}, {{0x01, RADLines(toneVolume)}}),
       62},
      {"v2tonevol's riff: 5xx after a tone slide in a channel riff alone",
       RADModule(6, {instrument(1, 0, sine)}, {0}, {{0, RADLines({{0, {{0, n("C-3"), 1, fx('T'), 1}}}, {32, {{0, n("off")}}}})}},
                 {{0x01, RADLines(toneVolume)}}),
       34},
      {"v1tonevol: 5xx after a tone slide in a version 1 module", RAD1Module(6, {{1, sine1}}, {0}, toneVolume1), 26},
      {"instSwap: an instrument riff's line naming another instrument",
       RADModule(6,
                 {instrument(1, 0, sine),
                  instrument(2, 0, sine, 3,
                             RADLines({{0, {{0, n("C-3"), 3}}}, {4, {{0, n("E-3")}}}, {8, {{0, n("G-3")}}}})),
                  instrument(3, 0, octaveUp)},
                 {0}, {{0, RADLines({{0, {{0, n("C-4"), 2}}}, {32, {{0, n("off")}}}})}}),
       34},
      {"sweep6o6: algorithm 6 through octave 6", RADModule(6, {instrument(1, 6, ops({0, 0, 0, 0}))}, {0}, {{0, RADLines(sweep)}})},
      {"dual6port: algorithm 6 slid up and back", RADModule(6, {instrument(1, 6, ops({0, 0, 0, 0}))}, {0}, {{0, RADLines(slide)}})},
      {"chainT00: a riff stop inside a nested riff",
       RADModule(6, {instrument(1, 0, sine)}, {0},
                 {{0, RADLines({{0, {{0, n("C-3"), 1, fx('T'), 1}}}, {32, {{0, n("off")}}}})}},
                 {{0x01, RADLines({{0, {{0, n("C-2"), 1, fx('T'), 2}}}, {4, {{0, n("C-2*")}}}, {8, {{0, n("off")}}}})},
                  {0x02, RADLines({{0, {{0, n("G-3"), 1, fx('T'), 0}}}, {4, {{0, n("G-3*")}}}, {8, {{0, n("off")}}}})}})},
      {"a2riff: algorithm 2 with a riff", RADModule(6, {instrument(1, 2, ops({0, 63, 63, 63}), 3, arpeggio)}, {0}, {{0, noteAndOff}})},
      {"a3riff: algorithm 3 with a riff", RADModule(6, {instrument(1, 3, ops({0, 63, 63, 63}), 3, arpeggio)}, {0}, {{0, noteAndOff}})},
      {"riffM: multipliers 1, 2, 4, 8 on operator column 1",
       RADModule(6, {instrument(1, 0, sine, 3, operatorRiff('M', 1, {1, 2, 4, 8}))}, {0}, {{0, noteAndOff}})},
      {"riffV: volumes 0, 20, 40, 63 on operator column 1",
       RADModule(6, {instrument(1, 0, sine, 3, operatorRiff('V', 1, {0, 20, 40, 63}))}, {0}, {{0, noteAndOff}})},
      {"riffV3: volumes 0, 20, 40, 63 on operator column 3, a dual voice's second carrier",
       RADModule(6, {instrument(1, 4, ops({63, 63, 0, 63}), 3, operatorRiff('V', 3, {0, 20, 40, 63}))}, {0},
                 {{0, noteAndOff}})},
      {"instT: T61 in operator column 1 of an instrument riff",
       RADModule(6,
                 {instrument(1, 0, sine),
                  instrument(2, 0, sine, 6, RADLines({{0, {{0, n("C-3"), 2}, {1, 0, 0, fx('T'), 61}}}}))},
                 {0}, {{0, RADLines({{0, {{0, n("C-3"), 2}}}, {32, {{0, n("off")}}}})}},
                 {{0x61, RADLines({{0, {{0, n("G-4")}}}, {4, {{0, n("E-4")}}}, {8, {{0, n("C-4")}}}, {12, {{0, n("off")}}}})}})},
      {"riffDinst: the riff's own instrument and a volume on its lines, looping past the note-off",
       RADModule(6,
                 {instrument(1, 0, ops({0, 63, 0, 63}), 4,
                             RADLines({{0, {{0, n("C-3"), 1, fx('C'), 40}}},
                                       {2, {{0, n("G-3"), 0, fx('C'), 60}}},
                                       {4, {{0, 0, 0, fx('D'), 0}}}}))},
                 {0}, {{0, RADLines({{0, {{0, n("C-4"), 1}}}, {16, {{0, n("off")}}}})}})},
      {"a0riff: algorithm 0 with a riff", RADModule(6, {instrument(1, 0, ops({0, 63, 63, 63}), 3, arpeggio)}, {0}, {{0, noteAndOff}})},
      {"a2: algorithm 2", RADModule(6, {instrument(1, 2, ops({0, 0, 0, 0}))}, {0}, {{0, noteAndOff}})},
      {"nestT: T inside a riff", RADModule(6, {instrument(1, 0, RADHeldOperators())}, {0},
                                           {{0, RADLines({{0, {{0, n("C-3"), 1, fx('T'), 1}}}})}},
                                           {{0x01, nestedOuter('T')}, {0x02, nestedInner}})},
      {"nestR: R inside a riff", RADModule(6, {instrument(1, 0, RADHeldOperators())}, {0},
                                           {{0, RADLines({{0, {{0, 0, 1, fx('R'), 1}}}})}},
                                           {{0x01, nestedOuter('R')}, {0x02, nestedInner}})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::filesystem::path file = dir / "built.rad";
    WriteFileBytes(file, c.Module);
    const int32_t frames = int32_t(c.Lines * LineSeconds * Rate);
    const adplayrender::TSides ours = adplayrender::RenderOursSides(file, Rate, frames);
    const adplayrender::TSides peer = adplayrender::RenderAdplaySides(file, dir, Rate, frames);
    ASSERT_FALSE(peer.Left.empty()) << "adplay rendered nothing";
    ASSERT_FALSE(ours.Left.empty()) << "ours rendered nothing";
    const double share = AgreeingWindows(ours, peer, Rate, c.Name);
    std::printf("%s: %.1f %% of the sounding windows agree\n", c.Name, 100 * share);
    EXPECT_GE(share, c.Share);
  }
}

}  // namespace

}  // namespace loadRADVersusAdplayTestUnit
