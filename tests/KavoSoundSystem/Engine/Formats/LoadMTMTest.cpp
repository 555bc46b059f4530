// kavo-test-link: libopenmpt
// MTM reader: the corpus files against libopenmpt's notes and instruments; the channel-count
// limit.

#include "CorpusNotesVersusOpenMPT.h"

// Own scope: the test executables compile their files in batches.
namespace loadMTMTestUnit {

namespace {

TEST(LoadMTMTest, CorpusAndChannelLimit) {
  KAVO_REQUIRE_CORPUS();
  kavotest::CheckCorpusNotesVersusOpenMPT(".mtm", &TEngineTrack::LadeMTM, 0, [](std::vector<uint8_t>& bytes) {
    bytes[33] = 33;  // more than 32 channels
  });
}

}  // namespace

}  // namespace loadMTMTestUnit
