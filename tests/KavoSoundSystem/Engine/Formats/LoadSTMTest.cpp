// kavo-test-link: libopenmpt
// STM reader: the corpus files against libopenmpt's notes and instruments; the tracker-name
// check.

#include "CorpusNotesVersusOpenMPT.h"

// Own scope: the test executables compile their files in batches.
namespace loadSTMTestUnit {

namespace {

TEST(LoadSTMTest, CorpusAndTrackerName) {
  KAVO_REQUIRE_CORPUS();
  kavotest::CheckCorpusNotesVersusOpenMPT(".stm", &TEngineTrack::LadeSTM, 0, [](std::vector<uint8_t>& bytes) {
    bytes[20] = uint8_t('?');  // no longer a known tracker name
  });
}

}  // namespace

}  // namespace loadSTMTestUnit
