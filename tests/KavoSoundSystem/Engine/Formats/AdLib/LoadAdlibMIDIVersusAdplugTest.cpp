// kavo-test-link: adplug
// The AdLib MIDI player's register streams of the corpus LucasArts and Sierra songs beside
// libadplug's MIDI player of the same files (the Sierra song with its bank beside it).

#include <gtest/gtest.h>

#include <adplug/mid.h>

#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibMIDIVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

TEST(LoadAdlibMIDIVersusAdplug, TheRecordedStreamIsThePeersWriteLog) {
  KAVO_REQUIRE_CORPUS();
  for (const char* name : {"mi2.laa", "ice_thnk.sci"}) {
    SCOPED_TRACE(name);
    const auto path = CorpusDir() / "adlib" / name;
    const auto bank = ReadFileBytes(CorpusDir() / "adlib" / "icepatch.003");
    TEngineOPL3Stream stream;
    ASSERT_TRUE(ReadAdlibMIDIStream(ReadFileBytes(path), bank, stream));
    std::vector<TTimedWrite> ours = StreamWrites(stream);
    // The chip reset that opens the stream (registers 1..255 cleared, then 1 and 0xBD) is what
    // the peer does when it rewinds, which its log leaves out.
    ASSERT_GT(ours.size(), 257u);
    EXPECT_EQ(ours[255].Register, 1);
    EXPECT_EQ(ours[256].Register, 0xBD);
    ours.erase(ours.begin(), ours.begin() + 257);
    const double seconds = ours.back().Seconds + 1;
    ExpectSameWrites(ours, AdplugWrites<CmidPlayer>(path.string(), std::min(seconds, 1200.0)), 1.0 / stream.Rate);
  }
}

}  // namespace

}  // namespace loadAdlibMIDIVersusAdplugTestUnit
