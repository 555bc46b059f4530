// kavo-test-link: adplug
// The ROL player's register stream of the corpus song beside libadplug's ROL player of the same
// file, both with the "standard.bnk" beside the song.

#include <gtest/gtest.h>

#include <strings.h>

// The peer's header calls a DOS name for the case-blind comparison.
#define stricmp strcasecmp
#include <adplug/rol.h>
#undef stricmp

#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadROLVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

TEST(LoadROLVersusAdplug, TheRecordedStreamIsThePeersWriteLog) {
  KAVO_REQUIRE_CORPUS();
  const auto path = CorpusDir() / "adlib" / "HIP_D.ROL";
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadROLStream(ReadFileBytes(path), ReadFileBytes(CorpusDir() / "adlib" / "standard.bnk"), stream));
  std::vector<TTimedWrite> ours = StreamWrites(stream);
  // The player's start (register 1, 0xBD and, in rhythm mode, the tom tom and snare drum
  // pitches) is what the peer does when it rewinds, which its log leaves out.
  ASSERT_GT(ours.size(), 6u);
  ASSERT_EQ(ours[1].Register, 0xBD);
  ours.erase(ours.begin(), ours.begin() + ((ours[1].Value & 0x20) ? 6 : 2));
  ExpectSameWrites(ours, AdplugWrites<CrolPlayer>(path.string(), std::min(ours.back().Seconds + 1, 1200.0)),
                   1.0 / stream.Rate);
}

}  // namespace

}  // namespace loadROLVersusAdplugTestUnit
