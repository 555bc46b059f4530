#include "Engine/Plugins/EnginePluginList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/DirectorySearch.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EnginePluginListTestUnit {

// A cache written by hand from the file layout: "QXPC", 1, the count, then the items.
struct TCacheBytes {
  TKavoStream Stream;
  TCacheBytes(const uint8_t (&Signature)[8], int32_t Count) {
    Stream.Write(Signature, 8);
    Stream.WriteLongInt(Count);
  }
  void Text(const std::string& Value) {
    Stream.WriteLongInt(static_cast<int32_t>(Value.size()));
    Stream.Write(Value.data(), static_cast<int32_t>(Value.size()));
  }
  void Item(const std::string& FileName, uint8_t Flags, const std::string& Name) {
    Text(FileName);
    Stream.WriteLongInt(1000);
    Stream.WriteLongInt(2000);
    Stream.WriteByte(Flags);
    Stream.WriteLongInt(0x41424344);
    Text(Name);
    Text("Vendor");
  }
  TKavoStream& Ready() {
    Stream.Seek(0);
    return Stream;
  }
};

constexpr uint8_t Signature[8] = {'Q', 'X', 'P', 'C', 1, 0, 0, 0};

TEST(EnginePluginList, LoadsCachesAndReportsShortOnes) {
  TEnginePluginList list;
  TCacheBytes whole(Signature, 2);
  whole.Item("/p/a.so", 16, "A");
  whole.Item("/p/b.so", 17, "B");
  EXPECT_TRUE(list.LoadCache(&whole.Ready()));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(1)->FileName, "/p/b.so");
  EXPECT_EQ(list.GetItem(1)->Flags, 17);
  EXPECT_EQ(list.GetItem(1)->Code, 0x41424344);
  EXPECT_EQ(list.GetItem(1)->Vendor, "Vendor");
  EXPECT_EQ(list.GetItem(0)->Size, 1000);

  // Two announced, one present: the one is kept, the answer is false; loads append.
  const uint8_t odd[8] = {'Q', 'X', 'P', 'C', 1, 0, 7, 9};  // the bytes after the first zero do not count
  TCacheBytes shortCache(odd, 2);
  shortCache.Item("/p/c.so", 16, "C");
  EXPECT_FALSE(list.LoadCache(&shortCache.Ready()));
  EXPECT_EQ(list.Count(), 3);

  // A string length beyond the file and a wrong signature.
  TCacheBytes damaged(Signature, 1);
  damaged.Stream.WriteLongInt(0x7FFFFFFF);
  EXPECT_FALSE(list.LoadCache(&damaged.Ready()));
  const uint8_t other[8] = {'Q', 'X', 'P', 'D', 1, 0, 0, 0};
  TCacheBytes foreign(other, 0);
  EXPECT_FALSE(list.LoadCache(&foreign.Ready()));
  TKavoStream empty;
  EXPECT_FALSE(list.LoadCache(&empty));
}

TEST(EnginePluginList, FolderPassProbesAndCachesFiles) {
  RegisterVST2PluginHost();
  kavotest::TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::copy_file(kavotest::TestVST2Plugin("Gain"), dir / "sub" / "gain.so");
  kavotest::WriteFileBytes(dir / "plain.so", {1, 2, 3});
  TEnginePluginList list;
  list.AddRecursiveDirectory(dir.Path().string(), "*.so");
  ASSERT_EQ(list.Count(), 2);
  // The external plug-in opened (no internal code); the plain file did not and goes at Cleanup.
  TKavoStream cache;
  ASSERT_TRUE(list.SaveCache(&cache));
  ASSERT_EQ(list.Count(), 1);
  const std::string gain = (dir / "sub" / "gain.so").string();
  EXPECT_EQ(list.GetItem(0)->FileName, gain);
  EXPECT_EQ(list.GetItem(0)->Flags, 0);
  std::string upper = gain;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(list.GetItem(0)->Name, upper);

  TEnginePluginList again;
  cache.Seek(0);
  ASSERT_TRUE(again.LoadCache(&cache));
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.GetItem(0)->Size, list.GetItem(0)->Size);
  // An unchanged file is taken from the cache without being opened.
  Platform::TDirectorySearch search;
  ASSERT_EQ(search.Open((dir / "sub").string() + "/"), 0);
  Platform::TDirectoryEntry entry;
  while (search.Next(entry) && entry.Name != "gain.so") {
  }
  ASSERT_EQ(entry.Name, "gain.so");
  again.GetItem(0)->Name = "kept";
  again.AddFile(gain, entry);
  EXPECT_TRUE(again.GetItem(0)->Found);
  EXPECT_EQ(again.GetItem(0)->Name, "kept");
}

}  // namespace EnginePluginListTestUnit
