// The S3M image that the DMO importer builds from the corpus song, read by openmpt123's S3M
// reader: an S3M module of nine AdLib channels with the song's title.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/LoadDMO.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadDMOVersusOpenMPTTestUnit {

using namespace kavotest;

namespace {

TEST(LoadDMOVersusOpenMPT, CorpusImageIsANineChannelAdlibS3M) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("openmpt123");
  std::vector<uint8_t> file = ReadFileBytes(CorpusDir() / "adlib" / "fdance03.dmo");
  ASSERT_TRUE(EngineTrack::UnscrambleDMO(file));
  TKavoStream stream;
  ASSERT_TRUE(EngineTrack::BuildDMOImage(EngineTrack::UnpackDMO(file), stream));
  std::vector<uint8_t> image(size_t(stream.Size()));
  stream.Seek(0);
  ASSERT_EQ(stream.Read(image.data(), int32_t(image.size())), int32_t(image.size()));
  TempDir dir;
  WriteFileBytes(dir / "fdance03.s3m", image);
  std::string info;
  ASSERT_EQ(RunCommand("openmpt123 --info '" + (dir / "fdance03.s3m").string() + "' 2>&1", &info), 0) << info;
  EXPECT_NE(info.find("Type.......: s3m"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels...: 9\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title......: La boite speciale daubes"), std::string::npos) << info;
}

}  // namespace

}  // namespace loadDMOVersusOpenMPTTestUnit
