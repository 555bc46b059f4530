// kavo-test-link: adplug
// The corpus songs of the AdLib trackers whose cells the importers lay out (HSC, MAD, MKJ, XSM)
// beside libadplug's players of the same files: the names and counts the players report, and the
// notes heard. Each key-on of the peer's register log must come back from our FM driver on the
// same voice, within the tolerance of the two players' tick grids and within a tenth of a
// semitone. The players keep their own chip state (levels, vibrato), so only the key-ons and
// their pitches are compared, not every write; a key-on at F-number 0 is silence, not a note.
// The installed libadplug reads neither the corpus D00 (an old-style module behind the new
// header) nor PLX; the unit tests work those out by hand.

#include <gtest/gtest.h>

#include <adplug/hsc.h>
#include <adplug/mad.h>
#include <adplug/mkj.h>
#include <adplug/xsm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CrestOPL3.h"
#include "EngineTrack.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

using namespace adplugstream;
using namespace kavotest;

namespace {

struct TKeyOn {
  double Seconds;
  int Voice;
  double Semitones;
};

double Semitones(int low, int high) {
  const int fNumber = low | ((high & 3) << 8);
  return 12 * std::log2(std::max(1.0, double(fNumber) * (1 << ((high >> 2) & 7))));
}

// Key-ons of voices 0..8 in a timed write log, each with the pitch its voice has at the end of
// the instant that keyed it.
std::vector<TKeyOn> KeyOns(const std::vector<TTimedWrite>& writes) {
  std::array<int, 256> image{};
  std::vector<TKeyOn> keys;
  std::vector<int> rising;
  const auto flush = [&](double seconds) {
    for (int v : rising)
      if ((image[size_t(0xB0 + v)] & 0x20) && (image[size_t(0xA0 + v)] | (image[size_t(0xB0 + v)] & 3)) != 0)
        keys.push_back({seconds, v, Semitones(image[size_t(0xA0 + v)], image[size_t(0xB0 + v)])});
    rising.clear();
  };
  double now = writes.empty() ? 0 : writes[0].Seconds;
  for (const TTimedWrite& w : writes) {
    if (w.Seconds != now) flush(now), now = w.Seconds;
    if (w.Register >= 0xB0 && w.Register <= 0xB8 && (w.Value & 0x20) && !(image[size_t(w.Register)] & 0x20))
      rising.push_back(w.Register - 0xB0);
    image[size_t(w.Register)] = w.Value;
  }
  flush(now);
  return keys;
}

// Our song played from its start for the given time, its first-bank writes with their times.
std::vector<TTimedWrite> PlayedWrites(TEngineTrack& song, double seconds) {
  std::vector<TTimedWrite> writes;
  double now = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg < 0x100) writes.push_back({now, reg, value});
  });
  song.PlayInit();
  while (now < seconds) {
    song.VerarbeiteTick();
    now += double(song.TickDuration()) / 4294967296.0;
  }
  song.OPL3->SetWriteHook(nullptr);
  return writes;
}

struct TCase {
  const char* File;
  std::function<std::vector<TTimedWrite>(const std::string&, double)> Peer;
  double Tolerance;  // seconds: a tick of the coarser player, and a half
  // Our row against the peer's, where the two tick at rates that do not divide evenly.
  double TimeScale = 1;
};

TEST(LoadAdlibTrackersVersusAdplug, TheSongsPlayThePeersNotes) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"CHILD1.XSM", AdplugWrites<CxsmPlayer>, 1.5 / 5},
      {"TOCCATA.MAD", AdplugWrites<CmadLoader>, 1.5 / 8},
      // The HSC player steps a row every second tick of 18.2 Hz at the song's speed; ours plays
      // it at 6 ticks of 50 Hz: 0.12 s against 2 / 18.2 s.
      {"SMKEREM.HSC", AdplugWrites<ChscPlayer>, 1.5 / 18.2, 0.12 * 18.2 / 2},
      {"2001.MKJ", AdplugWrites<CmkjPlayer>, 1.5 / 100},
  };
  constexpr double Seconds = 60;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = (CorpusDir() / "adlib" / c.File).string();
    const std::vector<TKeyOn> peer = KeyOns(c.Peer(path, Seconds));
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile(path));
    ASSERT_FALSE(peer.empty());
    const double until = peer.back().Seconds * c.TimeScale;
    std::vector<TKeyOn> ours = KeyOns(PlayedWrites(*song, until + 1));
    for (TKeyOn& k : ours) k.Seconds /= c.TimeScale;
    ASSERT_FALSE(ours.empty());
    // Both players start on their first key-on.
    const double shift = ours[0].Seconds - peer[0].Seconds;
    std::vector<bool> used(ours.size(), false);
    size_t found = 0;
    std::ostringstream missed;
    for (const TKeyOn& k : peer) {
      bool hit = false;
      for (size_t i = 0; i < ours.size() && !hit; ++i)
        if (!used[i] && ours[i].Voice == k.Voice && std::abs(ours[i].Seconds - shift - k.Seconds) <= c.Tolerance &&
            std::abs(ours[i].Semitones - k.Semitones) <= 0.1)
          used[i] = hit = true;
      found += hit ? 1 : 0;
      if (!hit && missed.tellp() < 400)
        missed << " voice " << k.Voice << " at " << k.Seconds << " s (" << k.Semitones << ");";
    }
    EXPECT_EQ(found, peer.size()) << "missed:" << missed.str();
    // And until the peer's last note ours strikes none the peer does not.
    const auto inSpan = std::count_if(ours.begin(), ours.end(),
                                      [&](const TKeyOn& k) { return k.Seconds - shift <= peer.back().Seconds + 1e-3; });
    EXPECT_EQ(size_t(inSpan), found);
  }
}

}  // namespace

// The names and counts the peer's players report of the same files.
TEST(LoadAdlibTrackersVersusAdplug, NamesAndCountsAreThePeers) {
  KAVO_REQUIRE_CORPUS();
  TRecordingOpl opl;
  const auto load = [](const char* file) {
    auto song = std::make_unique<TEngineTrack>();
    EXPECT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / file).string())) << file;
    return song;
  };
  {
    const std::string path = (CorpusDir() / "adlib" / "TOCCATA.MAD").string();
    std::unique_ptr<CPlayer> peer(CmadLoader::factory(&opl));
    ASSERT_TRUE(peer->load(path, CProvider_Filesystem()));
    const auto song = load("TOCCATA.MAD");
    EXPECT_EQ(song->TrackLength, int32_t(peer->getorders()));
    EXPECT_EQ(song->PatternCount, int32_t(peer->getpatterns()));
    ASSERT_EQ(song->InstrumentCount, int32_t(peer->getinstruments()));
    // The peer hands the names out padded; ours are trimmed at the end.
    for (int32_t i = 0; i < song->InstrumentCount; ++i) {
      std::string name = peer->getinstrument(unsigned(i));
      name.erase(name.find_last_not_of(' ') + 1);
      EXPECT_EQ(song->Instruments[size_t(i + 1)]->Name, name) << i;
    }
  }
  {
    const std::string path = (CorpusDir() / "adlib" / "SMKEREM.HSC").string();
    std::unique_ptr<CPlayer> peer(ChscPlayer::factory(&opl));
    ASSERT_TRUE(peer->load(path, CProvider_Filesystem()));
    const auto song = load("SMKEREM.HSC");
    EXPECT_EQ(song->TrackLength, int32_t(peer->getorders()));
    EXPECT_EQ(song->PatternCount, int32_t(peer->getpatterns()));
    int32_t instruments = 0;
    for (int32_t i = 1; i <= song->InstrumentCount; ++i) instruments += song->Instruments[size_t(i)] && song->Instruments[size_t(i)]->OPL3Instrument ? 1 : 0;
    EXPECT_EQ(instruments, int32_t(peer->getinstruments()));
  }
}
