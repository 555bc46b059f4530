// kavo-test-link: adplug
// The register streams of the corpus dumps (SNG, RAW, DRO, WLF) beside libadplug's players of the
// same files: the same writes in the same order, each within one tick of the peer's time.

#include <gtest/gtest.h>

#include <adplug/dro.h>
#include <adplug/imf.h>
#include <adplug/raw.h>
#include <adplug/sng.h>

#include <algorithm>
#include <functional>

#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibDumpsVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

struct TCase {
  const char* File;
  std::function<bool(const std::vector<uint8_t>&, TEngineOPL3Stream&)> Read;
  std::function<std::vector<TTimedWrite>(const std::string&, double)> Peer;
};

TEST(LoadAdlibDumpsVersusAdplug, TheRecordedStreamIsThePeersWriteLog) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"PLAYMUS1.SNG", [](auto& f, auto& s) { return ReadSNGStream(f, s); }, AdplugWrites<CsngPlayer>},
      {"crusader.raw", [](auto& f, auto& s) { return ReadRAWStream(f, s); }, AdplugWrites<CrawPlayer>},
      {"doofus.dro", [](auto& f, auto& s) { return ReadDROStream(f, s); }, AdplugWrites<CdroPlayer>},
      {"WONDERIN.WLF",
       [](auto& f, auto& s) { return ReadAdlibIMFStream(f, int64_t(f.size()), ".wlf", s); },
       AdplugWrites<CimfPlayer>},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = CorpusDir() / "adlib" / c.File;
    TEngineOPL3Stream stream;
    ASSERT_TRUE(c.Read(ReadFileBytes(path), stream));
    std::vector<TTimedWrite> ours = StreamWrites(stream);
    // An SNG song ends with the first instant after its loop point, which the peer, looping,
    // plays only after the initial wait again: that instant is left out of the comparison.
    if (c.File == std::string("PLAYMUS1.SNG")) {
      const double last = ours.back().Seconds;
      std::erase_if(ours, [last](const TTimedWrite& w) { return w.Seconds == last; });
    }
    const double seconds = ours.empty() ? 0 : ours.back().Seconds + 1;
    const double tick = 1.0 / std::max(stream.Rate, 1);
    ExpectSameWrites(ours, c.Peer(path.string(), std::min(seconds, 1200.0)), tick);
  }
}

}  // namespace

}  // namespace loadAdlibDumpsVersusAdplugTestUnit
