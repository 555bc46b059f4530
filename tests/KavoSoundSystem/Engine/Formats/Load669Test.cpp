// kavo-test-link: libopenmpt
// 669 reader: the corpus file against libopenmpt's notes and instruments; the pattern-count
// limit of the speed and break tables.

#include "CorpusNotesVersusOpenMPT.h"

// Own scope: the test executables compile their files in batches.
namespace load669TestUnit {

namespace {

TEST(Load669Test, CorpusAndPatternLimit) {
  KAVO_REQUIRE_CORPUS();
  kavotest::CheckCorpusNotesVersusOpenMPT(".669", &TEngineTrack::Lade669, 8, [](std::vector<uint8_t>& bytes) {
    bytes[111] = 129;  // beyond the 128 entries of the speed and break tables
  });
}

}  // namespace

}  // namespace load669TestUnit
