// kavo-test-link: adplug
// The corpus songs of the directly translated AdLib trackers (BMF in and out of the XAD
// container, Reality AdLib Tracker) played by our FM driver beside libadplug's players of the
// same files: nearly every onset of either player must find one of the other on the same voice,
// block and F-number within 5 ms (the players tick at different rates, so the same instant falls
// on different grids; the onsets come out within a fraction of a millisecond).

#include <gtest/gtest.h>

#include <adplug/bmf.h>
#include <adplug/rad2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "AdlibTestFile.h"
#include "AdlibTrackerFixtures.h"
#include "OPL3OnsetsVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibTrackersVersusAdplugTestUnit {

using namespace adlibfile;
using namespace adplugonsets;
using namespace kavotest;

namespace {

struct TCase {
  const char* File;
  std::function<std::vector<TOnset>(const std::string&, double, double&)> Peer;
  double Window;  // seconds
  // The peer's RAD player puts the nine channels of a version 1 song on the second voices of the
  // OPL3 voice pairs; we play channel c on voice c. The same sound: only the voice differs.
  bool SecondVoices = false;
};

constexpr std::array<int32_t, 9> RADSecondVoices{3, 4, 5, 12, 13, 14, 15, 16, 17};

// The onsets of a module built here, of the peer's RAD player (for at most the given seconds; the
// time it played goes to played) and of ours.
struct TBuiltOnsets {
  std::vector<TOnset> Peer, Ours;
  double Played = 0;
};
TBuiltOnsets RADOnsets(const TBytes& module, double seconds) {
  TempDir dir;
  WriteFileBytes(dir / "built.rad", module);
  const std::string path = (dir / "built.rad").string();
  TBuiltOnsets onsets;
  onsets.Peer = PeerOnsets<Crad2Player>(path, seconds, onsets.Played);
  onsets.Ours = OurOnsets(path, onsets.Played + 1);
  return onsets;
}

TEST(LoadAdlibTranslatedTrackersVersusAdplug, OnsetsMatchThePeerPlayers) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"bmf1_2.xad", PeerOnsets<CxadbmfPlayer>, 0.005},
      {"bmf1_1.bmf", PeerOnsets<CxadbmfPlayer>, 0.005},
      {"ALLOYRUN.RAD", PeerOnsets<Crad2Player>, 0.005, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = (CorpusDir() / "adlib" / c.File).string();
    double played = 0;
    std::vector<TOnset> peer = c.Peer(path, 60.0, played);
    if (c.SecondVoices)
      for (TOnset& o : peer)
        o.Voice = int32_t(std::find(RADSecondVoices.begin(), RADSecondVoices.end(), o.Voice) - RADSecondVoices.begin());
    const std::vector<TOnset> ours = OurOnsets(path, played + 1);
    ASSERT_GT(peer.size(), 20u);
    const double until = played - 1;
    const double peerPaired = PairedShare(peer, ours, c.Window, until);
    const double oursPaired = PairedShare(ours, peer, c.Window, until);
    // Measured: 0.998 (bmf1_2.xad) and 1.000 (bmf1_1.bmf, ALLOYRUN.RAD) both ways over 60 s.
    EXPECT_GE(peerPaired, 0.95) << peer.size() << " peer onsets, " << ours.size() << " ours";
    EXPECT_GE(oursPaired, 0.95) << peer.size() << " peer onsets, " << ours.size() << " ours";
  }
}

// No corpus file is a version 2 module: one built here, with a four-operator instrument (two
// voices of a pair, the second detuned) on channel 0 and a two-operator one on channel 2, rising
// a semitone every four lines.
TEST(LoadAdlibTranslatedTrackersVersusAdplug, AVersionTwoRADModuleMatchesThePeer) {
  TBytes b;
  Text(b, "RAD by REALiTY!!");
  Append(b, {0x21, 0x26});
  Word(b, 125);
  Append(b, {'h', 'i', 0});
  Append(b, {1, 2, 'a', 'b', 0x02, 0x53, 0x32, 0x30});  // algorithm 2, detune 3
  for (uint8_t op : {0x21, 0x01, 0x31, 0x11}) Append(b, {op, 0x10, 0xF2, 0x53, 0});
  Append(b, {2, 0, 0x00, 0x01, 0x00, 64});  // algorithm 0
  for (uint8_t op : {0x21, 0x01, 0x31, 0x11}) Append(b, {op, 0x10, 0xF2, 0x53, 0});
  Append(b, {0, 2, 0, 0});  // end of instruments; orders 0, 0
  TBytes pattern;
  for (int line = 0; line < 64; line += 4) {
    const uint8_t key = uint8_t((line / 4) % 12 + 1);
    Append(pattern, {uint8_t(line | (line == 60 ? 0x80 : 0)), 0x60, uint8_t(0x20 + key), 1, 0xE2, uint8_t(0x30 + key), 2});
  }
  Append(b, {0});
  Word(b, pattern.size());
  Append(b, pattern);
  Append(b, {0xFF, 0xFF});  // no riffs (the peer wants the end byte)
  const auto [peer, ours, played] = RADOnsets(b, 10.0);
  ASSERT_GT(peer.size(), 50u);
  // Both voices of the four-operator pair key on, the second (voice 3) detuned by 3.
  EXPECT_EQ(peer[0].Voice, 0);
  EXPECT_EQ(peer[1].Voice, 3);
  EXPECT_EQ(peer[1].FNumber - peer[0].FNumber, 3);
  EXPECT_EQ(PairedShare(peer, ours, 0.005, played - 1), 1.0);
  EXPECT_EQ(PairedShare(ours, peer, 0.005, played - 1), 1.0);
}

// A version 2 module whose pattern riff (pattern 0, channel 1: a rising run from C#-4) is started
// on channel 0 by "T" (transposed by the row's note) and by "R" (as written), each from rows with
// notes in several octaves. A riff's first note and its row's are one: with "T" only the riff's
// transposed note sounds, with "R" only the row's (the riff's first note waited a tick and then
// sounded after the row's, in another register).
TEST(LoadAdlibTranslatedTrackersVersusAdplug, ARADRiffStartsOnItsRow) {
  for (const uint8_t command : {29, 27}) {
    SCOPED_TRACE(command == 29 ? "T" : "R");
    TBytes b;
    Text(b, "RAD by REALiTY!!");
    Append(b, {0x21, 0x02});  // version 2.1, speed 2
    Text(b, "riffs started by T and R");
    Append(b, {0});
    Append(b, {1, 0, 0x00, 0x00, 0x06, 64});  // instrument 1, algorithm 0
    for (uint8_t op : {0x01, 0x01, 0x00, 0x00}) Append(b, {op, 0x10, 0xF2, 0x44, 0});
    Append(b, {0, 4, 0, 1, 2, 3});  // end of instruments; orders 0..3
    const uint8_t starts[4] = {0x31, 0x25, 0x5C, 0x68};  // C#-3, F-2, C-5, G#-6 (octave, key)
    for (uint8_t p = 0; p < 4; ++p) {
      TBytes pattern;
      Append(pattern, {0x00, 0xF0, starts[p], 1, command, 0x01});
      Append(pattern, {0x80 | 63, 0xC0, 0x0F});  // key off
      Append(b, {p});
      Word(b, pattern.size());
      Append(b, pattern);
    }
    Append(b, {0xFF});
    TBytes riff;
    for (uint8_t line = 0; line < 6; ++line)
      Append(riff, {uint8_t(line * 2 | (line == 5 ? 0x80 : 0)), 0xE0, uint8_t(0x40 + 2 * line + 1), 1});
    Append(b, {0x01});
    Word(b, riff.size());
    Append(b, riff);
    Append(b, {0xFF});
    const auto [peer, ours, played] = RADOnsets(b, 20.0);
    ASSERT_EQ(peer.size(), 24u);
    EXPECT_EQ(PairedShare(peer, ours, 0.005, played), 1.0);
    EXPECT_EQ(PairedShare(ours, peer, 0.005, played), 1.0) << ours.size() << " onsets of ours";
  }
}

// Riffs that riff lines start: a "T" (transposed by its note) or an "R" (as written) on a line of
// a channel riff or of an instrument riff replaces the channel's riff; one that replaces the riff
// playing the line reads on through the rest of that riff's lines until its loop takes it to its
// own. An instrument on a riff line strikes anew and puts its own riff in place of the channel's
// instrument riff (one without a riff stops it). Every note here names its instrument, so that
// each is an onset in both players; the riffs loop for ever (their last line jumps back to their
// start), past the pattern's note-off. Compared over the pattern's first time through, whose
// note-off (line 33) falls between riff lines (the tracker's player strikes a riff line beside a
// pattern note or note-off of the same tick for no time at all, which is no note).
TEST(LoadAdlibTranslatedTrackersVersusAdplug, ARiffStartedInsideARiffPlaysThePeersNotes) {
  using adlibfixture::TRADInstrument;
  // A line of a riff or pattern: one event of channel 0.
  const auto line = [](uint8_t number, uint8_t note, uint8_t instrument, uint8_t effect = 0, uint8_t parameter = 0) {
    TBytes b{number, uint8_t(0x80 | 0x40 | (instrument != 0 ? 0x20 : 0) | (effect != 0 ? 0x10 : 0)), note};
    if (instrument != 0) b.push_back(instrument);
    if (effect != 0) Append(b, {effect, parameter});
    return b;
  };
  const auto lines = [](std::initializer_list<TBytes> parts) {
    TBytes b;
    for (const TBytes& part : parts) Append(b, part);
    return b;
  };
  const TBytes loop{0x88, 0x90, 13, 0};  // line 8, the last: jump to the riff's line 0
  constexpr uint8_t R = 27, T = 29;
  // Riff B (pattern 1, channel 1): a rising run on instrument 1.
  const TBytes riffB = lines({line(0, 0x31, 1), line(2, 0x33, 1), line(4, 0x35, 1), line(6, 0x36, 1), loop});
  struct Case {
    const char* Name;
    TBytes RiffA;            // pattern 0, channel 1
    TBytes InstrumentRiff;   // instrument 2's
    TBytes Pattern;
  };
  const Case cases[] = {
      {"T on a line of a channel riff", lines({line(0, 0x31, 1), line(4, 0x45, 1, T, 11), loop}), {},
       lines({line(0, 0x41, 1, R, 1), line(0xA1, 0x0F, 0)})},
      {"R on a line of a channel riff", lines({line(0, 0x31, 1), line(4, 0x45, 1, R, 11), loop}), {},
       lines({line(0, 0x41, 1, T, 1), line(0xA1, 0x0F, 0)})},
      // Its lines name no instrument (one without a riff would stop it): the "T" line's note
      // moves the pitch only, and riff B's notes strike.
      {"T on a line of an instrument riff", {}, lines({line(0, 0x31, 0), line(4, 0x48, 0, T, 11), loop}),
       lines({line(0, 0x41, 2), line(0xA1, 0x0F, 0)})},
      {"an instrument of its own riff on a riff line",
       lines({line(0, 0x31, 1), line(4, 0x43, 2), line(6, 0x35, 1), loop}),
       lines({line(0, 0x3C, 1), line(1, 0x3A, 1), line(2, 0x38, 1), line(0x83, 0x36, 1)}),
       lines({line(0, 0x41, 1, R, 1), line(0xA1, 0x0F, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRADInstrument plain, riffing;
    plain.Operators = riffing.Operators = adlibfixture::RADHeldOperators();
    riffing.Number = 2;
    riffing.RiffSpeed = 3;
    riffing.Riff = c.InstrumentRiff;
    std::vector<std::pair<uint8_t, TBytes>> riffs{{0x11, riffB}};
    if (!c.RiffA.empty()) riffs.insert(riffs.begin(), {0x01, c.RiffA});
    const TBytes module = adlibfixture::RADModule(6, {plain, riffing}, {0, 0}, {{0, c.Pattern}}, riffs);
    const auto [peer, ours, played] = RADOnsets(module, 7.6);
    // The riffs' notes are many.
    ASSERT_GT(peer.size(), 10u);
    EXPECT_EQ(PairedShare(peer, ours, 0.005, played - 1), 1.0) << peer.size() << " peer onsets";
    EXPECT_EQ(PairedShare(ours, peer, 0.005, played - 1), 1.0) << ours.size() << " onsets of ours";
  }
}

}  // namespace

}  // namespace loadAdlibTrackersVersusAdplugTestUnit
