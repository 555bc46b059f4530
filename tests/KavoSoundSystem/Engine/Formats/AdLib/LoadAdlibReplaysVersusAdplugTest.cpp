// kavo-test-link: adplug
// The register streams the replay importers record for the corpus HERAD (plain, HSQ- and
// SQX-packed), JBM and U6M songs, and for built Mac's Opera songs, beside libadplug's players of
// the same files: the same writes in the same order, each within one tick of the peer's time.

#include <gtest/gtest.h>

#include <adplug/cmfmcsop.h>
#include <adplug/herad.h>
#include <adplug/jbm.h>
#include <adplug/u6m.h>

#include <algorithm>
#include <functional>

#include "Engine/Playback/EngineTrack.h"
#include "MacsOperaSong.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibReplaysVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

struct TCase {
  const char* File;
  std::function<bool(const std::vector<uint8_t>&, TEngineOPL3Stream&)> Read;
  std::function<std::vector<TTimedWrite>(const std::string&, double)> Peer;
  size_t StartWrites;  // the chip set-up that opens our stream, which the peer does on rewind
  // The song ends inside its last tick, whose voice effects still run; the peer, looping, goes
  // on with the commands after the loop point instead: that instant is left out.
  bool DropLastInstant = false;
};

bool HERAD(const std::vector<uint8_t>& f, TEngineOPL3Stream& s) { return ReadHERADStream(f, s); }

TEST(LoadAdlibReplaysVersusAdplug, TheRecordedStreamIsThePeersWriteLog) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"MORNING.HSQ", HERAD, AdplugWrites<CheradPlayer>, 3},
      {"GORBI2.SQX", HERAD, AdplugWrites<CheradPlayer>, 3},
      {"ARRAKIS.SDB", HERAD, AdplugWrites<CheradPlayer>, 3},
      {"NEWPAGA.HA2", HERAD, AdplugWrites<CheradPlayer>, 3},
      // An extended song: its channels 9..17 play on the second register bank in the peer and
      // on the first bank's registers in the stream.
      {"WORMINTR.AGD", HERAD, AdplugWritesFolded<CheradPlayer>, 3},
      {"DEMO4.JBM", [](auto& f, auto& s) { return ReadJBMStream(f, s); }, AdplugWrites<CjbmPlayer>, 2},
      {"BOOTUP.M", [](auto& f, auto& s) { return ReadU6MStream(f, s); }, AdplugWrites<Cu6mPlayer>, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = CorpusDir() / "adlib" / c.File;
    TEngineOPL3Stream stream;
    ASSERT_TRUE(c.Read(ReadFileBytes(path), stream));
    std::vector<TTimedWrite> ours = StreamWrites(stream);
    ASSERT_GT(ours.size(), c.StartWrites);
    ours.erase(ours.begin(), ours.begin() + std::ptrdiff_t(c.StartWrites));
    if (c.DropLastInstant) {
      const double last = ours.back().Seconds;
      std::erase_if(ours, [last](const TTimedWrite& w) { return w.Seconds == last; });
    }
    const double seconds = ours.back().Seconds + 1;
    ExpectSameWrites(ours, c.Peer(path.string(), std::min(seconds, 1200.0)), 1.0 / stream.Rate);
    // The whole load claims the file with this format's importer, not an earlier one.
    TEngineTrack direct, loaded;
    ASSERT_TRUE(direct.LadeOPL3RegisterStrom(stream));
    ASSERT_TRUE(loaded.LoadFromFile(path.string()));
    EXPECT_EQ(loaded.InstrumentCount, direct.InstrumentCount);
    EXPECT_EQ(loaded.TrackLength, direct.TrackLength);
  }
}

// No Mac's Opera song is in the corpus: built songs, in melodic and rhythm mode, with both kinds
// of instrument, skipped order entries, a pattern break, key-offs, kept and unknown instruments,
// invalid voices and notes outside the table. Where the format's rules and the peer part, these
// songs stay clear: the peer never writes the frequency of voice 8 (a melodic note there keys the
// voice at whatever pitch it had; the tom-tom and cymbal, which take their pitch from voice 8, keep
// theirs), and an event cannot select the default instrument behind the file's; we do both.
TEST(LoadAdlibReplaysVersusAdplug, TheRecordedMacsOperaStreamIsThePeersWriteLog) {
  using namespace macsopera;
  for (const uint16_t rhythm : {0, 1}) {
    SCOPED_TRACE(rhythm);
    TSong song;
    song.Speed = uint16_t(1 + rhythm);
    song.Rhythm = rhythm;
    song.Orders = {0, 1, 9, 2, 0};
    song.Instruments = {Additive(), Modulated()};
    song.Patterns = {
        {{0, 0, 60, 1, 100}, {0, 6, 48, 2, 90}, {0, 10, 72, 1, 127}, {2, 9, 55, 2, 60}, {2, 1, 23, 2, 127},
         {4, 0, 4, 0, 0}, {4, 5, 67, 1, 30}, {6, 9, 70, 0, 127}, {6, 2, 120, 1, 127}, {8, 12, 60, 1, 127},
         {9, 3, 64, 1, 127}, {11, 0, 61, 1, 127}},
        {{0, 4, 50, 2, 127}, {3, 4, 1, 2, 127}, {3, 5, 52, 1, 127}, {5, 4, 1, 0, 0}, {5, 5, 53, 1, 64}},
        {{1, 5, 59, 2, 20}, {1, 6, 4, 0, 0}, {20, 0, 66, 1, 127}, {40, 3, 71, 2, 127}}};
    TempDir dir;
    const auto path = dir / "song.cmf";
    WriteFileBytes(path, Bytes(song));
    TEngineOPL3Stream stream;
    ASSERT_TRUE(ReadCMFMacsOperaStream(ReadFileBytes(path), stream));
    // The chip set-up and the default instrument on every voice (nine writes for two operators,
    // four for a drum's one), which the peer writes on rewind.
    const size_t start = rhythm ? 2 + 7 * 9 + 4 * 4 : 2 + 9 * 9;
    std::vector<TTimedWrite> ours = StreamWrites(stream);
    ASSERT_GT(ours.size(), start);
    ours.erase(ours.begin(), ours.begin() + std::ptrdiff_t(start));
    const std::vector<TTimedWrite> peer = AdplugWrites<CcmfmacsoperaPlayer>(path.string(), 60.0);
    ExpectSameWrites(ours, peer, 1.0 / stream.Rate);
    EXPECT_EQ(ours.size(), peer.size());
    TEngineTrack loaded;
    EXPECT_TRUE(loaded.LoadFromFile(path.string()));
    EXPECT_GT(loaded.InstrumentCount, 0);
  }
}

}  // namespace

}  // namespace loadAdlibReplaysVersusAdplugTestUnit
