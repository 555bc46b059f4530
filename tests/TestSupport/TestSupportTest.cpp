// The test helpers themselves: temp folders are fresh and removed, file bytes round-trip.
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace testSupportTestUnit {

TEST(TestSupport, TempDirIsFreshAndRemoved) {
  std::filesystem::path kept;
  {
    kavotest::TempDir dir;
    kept = dir.Path();
    ASSERT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_TRUE(std::filesystem::is_empty(kept));
    const std::vector<uint8_t> bytes{0, 1, 2, 255, 0};
    kavotest::WriteFileBytes(dir / "a.bin", bytes);
    EXPECT_EQ(kavotest::ReadFileBytes(dir / "a.bin"), bytes);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TestSupport, CorpusHasItsFolders) {
  KAVO_REQUIRE_CORPUS();
  for (const char* sub : {"tracker", "tracker-songs", "adlib", "broken"})
    EXPECT_FALSE(kavotest::CorpusFiles(sub).empty()) << sub;
}

}  // namespace testSupportTestUnit
