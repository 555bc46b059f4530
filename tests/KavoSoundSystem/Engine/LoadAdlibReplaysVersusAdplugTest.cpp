// kavo-test-link: adplug
// The register streams the replay importers record for the corpus HERAD (plain, HSQ- and
// SQX-packed), JBM and U6M songs beside libadplug's players of the same files: the same writes in
// the same order, each within one tick of the peer's time.

#include <gtest/gtest.h>

#include <adplug/herad.h>
#include <adplug/jbm.h>
#include <adplug/u6m.h>

#include <algorithm>
#include <functional>

#include "EngineTrack.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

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

}  // namespace
