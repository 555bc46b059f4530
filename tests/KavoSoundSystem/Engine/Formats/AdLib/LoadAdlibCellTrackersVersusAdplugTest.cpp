// kavo-test-link: adplug
// The corpus songs of the AdLib trackers whose cells the importers lay out (HSC, MAD, MKJ, XSM)
// beside libadplug's players of the same files: the names and counts the players report, and the
// notes heard. Each key-on of the peer's register log must come back from our FM driver on the
// same voice, within the tolerance of the two players' tick grids and within a tenth of a
// semitone. The players keep their own chip state (levels, vibrato), so only the key-ons and
// their pitches are compared, not every write; a key-on at F-number 0 is silence, not a note.
// The installed libadplug reads neither the corpus D00 (an old-style module behind the new
// header) nor PLX at all; built MTK, AdLib Tracker 1.0 and new-style D00 songs stand in where no
// corpus song is at hand.

#include <gtest/gtest.h>

#include <adplug/adtrack.h>
#include <adplug/d00.h>
#include <adplug/hsc.h>
#include <adplug/mad.h>
#include <adplug/mkj.h>
#include <adplug/mtk.h>
#include <adplug/xsm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AdlibTrackerFixtures.h"
#include "Engine/FM/CrestOPL3.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibCellTrackersVersusAdplugTestUnit {

using namespace adlibfixture;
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
// the instant that keyed it. With pitchChangeStrikes, a keyed voice whose pitch changes from one
// instant to the next strikes a note too: players that change notes without letting the key go.
std::vector<TKeyOn> KeyOns(const std::vector<TTimedWrite>& writes, bool pitchChangeStrikes = false) {
  std::array<int, 256> image{};
  std::vector<TKeyOn> keys;
  std::array<bool, 9> rose{};
  std::array<int, 9> keyedWord;
  keyedWord.fill(-1);
  const auto flush = [&](double seconds) {
    for (int v = 0; v < 9; ++v) {
      const int low = image[size_t(0xA0 + v)], high = image[size_t(0xB0 + v)];
      const int word = (high & 0x20) ? ((high & 0x1F) << 8) | low : -1;
      const bool strikes = rose[size_t(v)] || (pitchChangeStrikes && word >= 0 && keyedWord[size_t(v)] >= 0 &&
                                               word != keyedWord[size_t(v)]);
      if (strikes && word >= 0 && (word & 0x3FF) != 0) keys.push_back({seconds, v, Semitones(low, high)});
      keyedWord[size_t(v)] = word;
      rose[size_t(v)] = false;
    }
  };
  double now = writes.empty() ? 0 : writes[0].Seconds;
  for (const TTimedWrite& w : writes) {
    if (w.Seconds != now) flush(now), now = w.Seconds;
    if (w.Register >= 0xB0 && w.Register <= 0xB8 && (w.Value & 0x20) && !(image[size_t(w.Register)] & 0x20))
      rose[size_t(w.Register - 0xB0)] = true;
    image[size_t(w.Register)] = w.Value;
  }
  flush(now);
  return keys;
}

// The song at path, loaded by us and played, strikes the notes of the peer's writes: each of
// the peer's on the same voice within tolerance seconds and a tenth of a semitone, and until the
// peer's last note none the peer does not. timeScale: our row against the peer's.
void ExpectThePeersNotes(const std::string& path, const std::vector<TTimedWrite>& peerWrites, double tolerance,
                         double timeScale = 1, bool pitchChangeStrikes = false) {
  const std::vector<TKeyOn> peer = KeyOns(peerWrites, pitchChangeStrikes);
  auto song = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(song->LoadFromFile(path));
  ASSERT_FALSE(peer.empty());
  std::vector<TKeyOn> ours = KeyOns(PlayedWrites(*song, peer.back().Seconds * timeScale + 1), pitchChangeStrikes);
  for (TKeyOn& k : ours) k.Seconds /= timeScale;
  ASSERT_FALSE(ours.empty());
  // Both players start on their first key-on.
  const double shift = ours[0].Seconds - peer[0].Seconds;
  std::vector<bool> used(ours.size(), false);
  size_t found = 0;
  std::ostringstream missed;
  for (const TKeyOn& k : peer) {
    bool hit = false;
    for (size_t i = 0; i < ours.size() && !hit; ++i)
      if (!used[i] && ours[i].Voice == k.Voice && std::abs(ours[i].Seconds - shift - k.Seconds) <= tolerance &&
          std::abs(ours[i].Semitones - k.Semitones) <= 0.1)
        used[i] = hit = true;
    found += hit ? 1 : 0;
    if (!hit && missed.tellp() < 400)
      missed << " voice " << k.Voice << " at " << k.Seconds << " s (" << k.Semitones << ");";
  }
  EXPECT_EQ(found, peer.size()) << "missed:" << missed.str();
  const auto inSpan = std::count_if(ours.begin(), ours.end(),
                                    [&](const TKeyOn& k) { return k.Seconds - shift <= peer.back().Seconds + 1e-3; });
  EXPECT_EQ(size_t(inSpan), found);
}

constexpr double Seconds = 60;

TEST(LoadAdlibCellTrackersVersusAdplug, TheSongsPlayThePeersNotes) {
  KAVO_REQUIRE_CORPUS();
  const auto path = [](const char* file) { return (CorpusDir() / "adlib" / file).string(); };
  {
    SCOPED_TRACE("CHILD1.XSM");
    ExpectThePeersNotes(path("CHILD1.XSM"), AdplugWrites<CxsmPlayer>(path("CHILD1.XSM"), Seconds), 1.5 / 5);
  }
  {
    SCOPED_TRACE("TOCCATA.MAD");
    ExpectThePeersNotes(path("TOCCATA.MAD"), AdplugWrites<CmadLoader>(path("TOCCATA.MAD"), Seconds), 1.5 / 8);
  }
  {
    // The HSC player steps a row every second tick of 18.2 Hz at the song's speed, as ours does
    // (every fourth of 36.4 Hz).
    SCOPED_TRACE("SMKEREM.HSC");
    ExpectThePeersNotes(path("SMKEREM.HSC"), AdplugWrites<ChscPlayer>(path("SMKEREM.HSC"), Seconds), 1.5 / 18.2);
  }
  {
    SCOPED_TRACE("2001.MKJ");
    ExpectThePeersNotes(path("2001.MKJ"), AdplugWrites<CmkjPlayer>(path("2001.MKJ"), Seconds), 1.5 / 100);
  }
}

// Formats without a corpus song the peer reads, built here: an MTK module, an AdLib Tracker 1.0
// song with the corpus instrument file beside it, and a new-style D00 module.
TEST(LoadAdlibCellTrackersVersusAdplug, BuiltSongsPlayThePeersNotes) {
  KAVO_REQUIRE_CORPUS();
  TempDir dir;
  {
    SCOPED_TRACE("MTK");
    TBytes body(6085 + 2 * 1152, 0);
    PutLengthText(body, 0, "Built Tune");
    PutLengthText(body, 34, "Nobody");
    PutLengthText(body, 68, "123456789Lead");
    for (size_t k = 0; k < 12; ++k) body[4420 + 12 + k] = uint8_t(0x21 + 7 * k);
    body[5956] = 0, body[5957] = 1, body[5958] = 0, body[5959] = 0xFF;
    const auto cell = [&](int32_t pattern, int32_t row, int32_t track, uint8_t note, uint8_t command) {
      const size_t at = 6085 + 1152 * size_t(pattern) + 2 * size_t(row * 9 + track);
      body[at] = note, body[at + 1] = command;
    };
    for (int32_t r = 0; r < 64; r += 4) cell(0, r, r % 9, uint8_t(20 + r), 0);
    cell(1, 0, 0, 128, 1);  // instrument 2 on track 0
    for (int32_t r = 1; r < 64; r += 3) cell(1, r, 0, uint8_t(30 + r % 24), 0);
    cell(1, 40, 0, 127, 0);
    const std::string path = (dir / "built.mtk").string();
    WriteFileBytes(path, MTK(body, body.size()));
    TRecordingOpl opl;
    std::unique_ptr<CPlayer> peer(CmtkLoader::factory(&opl));
    ASSERT_TRUE(peer->load(path, CProvider_Filesystem()));
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile(path));
    EXPECT_EQ(song->Name, peer->gettitle());
    EXPECT_EQ(song->Author, peer->getauthor());
    EXPECT_EQ(int32_t(peer->getinstruments()), song->InstrumentCount);
    // The peer hands out the nine characters in front of each name too; ours leaves them out.
    for (unsigned i = 0; i < 128; ++i) {
      const std::string name = peer->getinstrument(i);
      EXPECT_EQ(song->Instruments[i + 1]->Name, name.size() > 9 ? name.substr(9) : "") << i;
    }
    // The MTK player rows at 2 ticks of 18.2 Hz, as ours does (4 ticks of 36.4 Hz).
    ExpectThePeersNotes(path, AdplugWrites<CmtkLoader>(path, Seconds), 1.5 / 18.2);
  }
  {
    SCOPED_TRACE("AdLib Tracker 1.0");
    TBytes songBytes(36000, 0);
    const char* letters = "CDEFGAB";
    for (int32_t r = 0; r < 1000; ++r)
      for (int32_t c = 0; c < 9; ++c) {
        if ((r + c) % 5 == 4) continue;  // an empty cell lets the note go
        const size_t at = size_t(r * 9 + c) * 4;
        songBytes[at] = uint8_t(letters[(r / 3 + c) % 7]);
        songBytes[at + 1] = (r + c) % 4 == 0 ? '#' : 0;
        songBytes[at + 2] = uint8_t(2 + (r + c) % 4);
      }
    const std::string path = (dir / "tune.sng").string();
    WriteFileBytes(path, songBytes);
    WriteFileBytes(dir / "tune.ins", ReadFileBytes(CorpusDir() / "adlib" / "SONG1.ins"));
    // Both step a row every 3 ticks of 18.2 Hz: ours 6 ticks at 91 BPM. The peer changes a
    // sounding note without letting its key go; ours strikes it anew.
    ExpectThePeersNotes(path, AdplugWrites<CadtrackLoader>(path, 30), 1.5 / 18.2, 1, true);
  }
  {
    SCOPED_TRACE("D00");
    // Voice 0 plays pattern 0 then pattern 1 transposed up 3, and starts over; voice 1 plays
    // pattern 1 with a slower speed, then ends. Note words: duration in the high byte.
    const std::vector<std::vector<uint16_t>> voices{{2, 0, 0x8003, 1, 0xFFFF, 0}, {3, 1, 0xFFFE}};
    const std::vector<std::vector<uint16_t>> patterns{
        {0xC000, 0x0030, 0x0132, 0x0000, 0x0234, 0x9010, 0x0037, 0x007E, 0x0039},
        {0xC001, 0x0129, 0x002B, 0x0080, 0x012D, 0x00B0}};
    const std::vector<TBytes> instruments{{0xF2, 0x54, 0x10, 0x01, 0, 0xF3, 0x44, 0x12, 0x01, 0, 0x06},
                                          {0xA1, 0x33, 0x08, 0x02, 0, 0xB2, 0x43, 0x20, 0x02, 0, 0x0A}};
    const std::string path = (dir / "built.d00").string();
    WriteFileBytes(path, D00Module(2, 70, voices, patterns, instruments));
    ExpectThePeersNotes(path, AdplugWrites<Cd00Player>(path, 20), 1.5 / 70);
  }
  {
    SCOPED_TRACE("D00 version 4");
    // Speed 0x40: a row every second tick. Voice 0 arms special effect 0 (instrument 1, an
    // octave up, then 60 absolute on instrument 0), then plays notes with vibrato and a slide;
    // voice 2 plays plain notes on instrument 1, its speed changed by a speed word.
    const std::vector<std::vector<uint16_t>> voices{{0x40, 0, 0xFFFF, 0}, {}, {0x40, 1, 0x9020, 1, 0xFFFF, 0}};
    const std::vector<std::vector<uint16_t>> patterns{
        {0xC000, 0xB000, 0x0230, 0x0034, 0x7203, 0x0137, 0xD005, 0x0039, 0x0000, 0x013C},
        {0xC001, 0x0124, 0x0026, 0x0028, 0x0000, 0x0129}};
    const std::vector<TBytes> instruments{{0xF2, 0x54, 0x10, 0x01, 0, 0xF3, 0x44, 0x12, 0x01, 0, 0x06},
                                          {0xA1, 0x33, 0x08, 0x02, 0, 0xB2, 0x43, 0x20, 0x02, 0, 0x0A}};
    const TBytes effects{0x01, 0x00, 12, 0x10, 1, 2, 1, 0,  // instrument 1, note + 12, then entry 1
                         0x00, 0x80, 60, 0xFF, 0xFF, 3, 0xFF, 0xFF};
    const std::string path = (dir / "built4.d00").string();
    WriteFileBytes(path, D00Module(4, 70, voices, patterns, instruments, effects));
    ExpectThePeersNotes(path, AdplugWrites<Cd00Player>(path, 20), 1.5 / 70);
  }
}

}  // namespace

// The names and counts the peer's players report of the same files.
TEST(LoadAdlibCellTrackersVersusAdplug, NamesAndCountsAreThePeers) {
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
    for (int32_t i = 1; i <= song->InstrumentCount; ++i)
      instruments += song->Instruments[size_t(i)] && song->Instruments[size_t(i)]->OPL3Instrument ? 1 : 0;
    EXPECT_EQ(instruments, int32_t(peer->getinstruments()));
  }
}

}  // namespace loadAdlibCellTrackersVersusAdplugTestUnit
