#include "KavoUtils/KavoZIP.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "KavoUtils/KavoZLIB.h"
#include "TestSupport.h"
#include "ZIPMemberKinds.h"
#include "ZIPTestEncoders.h"

// Own scope: the test executables compile their files in batches.
namespace kavoZIPTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

std::string RandomText(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() % uint32_t(alphabet));
  return s;
}

std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "row " + std::to_string(i) + " note C-4 instrument 01\n";
  return s;
}

void LoadFile(TKavoStream& s, const fs::path& p) {
  const Bytes b = kavotest::ReadFileBytes(p);
  s.Clear();
  if (!b.empty()) s.Write(b.data(), int32_t(b.size()));
}

std::string Contents(TKavoStream& s) { return s.GetString(); }

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The files the Info-ZIP archives are made of.
struct Sources {
  kavotest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"random.bin", RandomText(70000, 1)},
      {"lines.txt", Lines(4000)},
      {"empty.dat", ""},
      {"small.txt", "hi\n"},
      {"sub/deep.txt", Lines(50)},
  };
  Sources() {
    fs::create_directories(dir / "sub");
    for (const auto& [name, data] : files)
      kavotest::WriteFileBytes(dir / name, Bytes(data.begin(), data.end()));
  }
};

TEST(KavoZIPTest, InfoZipArchivesListAndExtractLikeUnzip) {
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  Sources src;
  const std::string names = "random.bin lines.txt empty.dat small.txt sub sub/deep.txt";
  const std::vector<std::pair<std::string, std::string>> makers = {
      {"stored", "zip -q -0 a.zip " + names},
      {"level 1", "zip -q -1 a.zip " + names},
      {"level 9", "zip -q -9 a.zip " + names},
      // Written to a pipe: deflated members carry their sizes and CRC in data descriptors.
      {"streamed", "zip -q - " + names + " | cat > a.zip"},
      {"streamed stored", "zip -q -0 - " + names + " | cat > a.zip"},
  };
  for (const auto& [label, command] : makers) {
    SCOPED_TRACE(label);
    fs::remove(src.dir / "a.zip");
    ASSERT_EQ(kavotest::RunCommand("cd " + Quote(src.dir.Path()) + " && " + command), 0);
    const fs::path archive = src.dir / "a.zip";
    std::string listing;
    ASSERT_EQ(kavotest::RunCommand("unzip -Z1 " + Quote(archive), &listing), 0);

    TKavoStream stream;
    LoadFile(stream, archive);
    TKavoZIP zip;
    ASSERT_TRUE(zip.ReadArchive(stream, "", true, true));
    std::vector<std::string> expected;
    for (size_t at = 0; at < listing.size();) {
      const size_t nl = listing.find('\n', at);
      const std::string name = listing.substr(at, nl - at);
      at = nl + 1;
      if (!name.empty() && name.back() != '/') expected.push_back(name);
    }
    ASSERT_EQ(zip.Files.Count(), int32_t(expected.size()));
    for (int32_t i = 0; i < zip.Files.Count(); ++i) {
      const std::string& name = zip.Files.GetItem(i)->FileName;
      EXPECT_EQ(name, expected[size_t(i)]);
      std::string reference;
      ASSERT_EQ(kavotest::RunCommand("unzip -p " + Quote(archive) + " '" + name + "'", &reference), 0);
      TKavoStream data;
      ASSERT_TRUE(zip.GetFile(name, data)) << name;
      EXPECT_TRUE(Contents(data) == reference) << name;
    }
  }
}

// Archives of Debian's zip that the walk from the first byte does not reach: ZIP64 ("zip -fz":
// sizes in the members' ZIP64 extra fields, the directory stated by the ZIP64 end records) and
// archives with bytes before them (a self-extracting program), whose stated offsets leave those
// bytes out, or count them ("zip -A"). Every member reads as the file it was made of; the archive
// is not read whole for writing back, which would lose the ZIP64 records or the bytes before it.
// Cut short or damaged anywhere, no member reads as what it is not.
TEST(KavoZIPTest, ZIP64AndPrefixedArchivesReadTheirMembers) {
  KAVO_REQUIRE_PROGRAM("zip");
  Sources src;
  const std::string names = "random.bin lines.txt empty.dat small.txt sub sub/deep.txt";
  const std::string prefix = "head -c 5000 /dev/zero | tr '\\0' x > b.zip && cat a.zip >> b.zip && mv b.zip a.zip";
  struct TCase {
    const char* Name;
    std::string Make;
    int64_t Start;      // where the members begin
    const char* Whole;  // why ReadArchiveWhole refuses it
  };
  const std::string beforeMembers =
      "it holds 5000 bytes before its members (a self-extracting program), which a save would not keep";
  const TCase cases[] = {
      {"ZIP64", "zip -q -fz a.zip " + names, 0, "it has the end records of ZIP64, which a save does not write"},
      {"prefixed", "zip -q a.zip " + names + " && " + prefix, 5000, beforeMembers.c_str()},
      {"prefixed, offsets adjusted", "zip -q a.zip " + names + " && " + prefix + " && zip -q -A a.zip", 5000,
       beforeMembers.c_str()},
      {"ZIP64, prefixed", "zip -q -fz a.zip " + names + " && " + prefix, 5000, beforeMembers.c_str()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(src.dir / "a.zip");
    ASSERT_EQ(kavotest::RunCommand("cd " + Quote(src.dir.Path()) + " && " + c.Make), 0);
    TKavoStream stream;
    LoadFile(stream, src.dir / "a.zip");
    EXPECT_EQ(KavoZIPArchiveStart(stream), c.Start);
    TKavoZIP zip;
    ASSERT_TRUE(zip.ReadArchive(stream, "", true, true));
    ASSERT_EQ(zip.Files.Count(), int32_t(src.files.size()));
    for (const auto& [name, data] : src.files) {
      TKavoStream member;
      ASSERT_TRUE(zip.GetFile(name, member)) << name;
      EXPECT_TRUE(Contents(member) == data) << name;
    }
    std::string why;
    TKavoZIP whole;
    EXPECT_FALSE(whole.ReadArchiveWhole(stream, 1 << 30, &why));
    EXPECT_EQ(why, c.Whole);

    const std::string good = Contents(stream);
    const auto check = [&](const std::string& Raw) {
      TKavoStream damaged;
      damaged.SetString(Raw);
      KavoZIPArchiveStart(damaged);
      TKavoZIP read;
      read.ReadArchive(damaged, "", true, true);
      for (const auto& [name, data] : src.files) {
        TKavoStream member;
        if (read.GetFile(name, member)) EXPECT_TRUE(Contents(member) == data) << name;
      }
    };
    // Cut within the directory and the end records, where the offsets come from.
    for (size_t cut = good.size() - std::min<size_t>(good.size(), 1500); cut < good.size(); cut += 13)
      check(good.substr(0, cut));
    std::mt19937 rng(23);
    for (int round = 0; round < 100; ++round) {
      std::string raw = good;
      // Most rounds strike the end records and the directory, where the offsets come from.
      for (int i = 0; i < 3; ++i) {
        const size_t tail = std::min<size_t>(raw.size(), 600);
        const size_t at = round % 4 == 0 ? rng() % raw.size() : raw.size() - 1 - rng() % tail;
        raw[at] = char(raw[at] ^ char(1 + rng() % 255));
      }
      check(raw);
    }
  }
}

// An archive read whole for writing back keeps every member through a write: folders, members
// behind data descriptors and empty ones, as unzip lists and extracts them. One where a member would
// be lost is refused with the reason, and the archive object is left empty: two members whose
// names differ only in case (read as one), a member packed with a method the reader does not
// unpack, members that unpack to more than the limit.
TEST(KavoZIPTest, AnArchiveReadWholeKeepsEveryMemberOrSaysWhyNot) {
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  Sources src;
  kavotest::WriteFileText(src.dir / "Small.txt", "HI\n");
  struct TCase {
    const char* Label;
    const char* Make;
    int64_t Limit;
    const char* Why;  // empty: read whole
  };
  const TCase cases[] = {
      {"folders, descriptors, empty members",
       "zip -q - random.bin lines.txt empty.dat small.txt sub sub/deep.txt | cat > a.zip", 1 << 20, ""},
      {"names differing in case", "zip -q a.zip small.txt Small.txt", 1 << 20,
       "member \"small.txt\" is there twice (names that differ only in case count as one) or not where the directory "
       "says"},
      {"a bzip2 member", "zip -q a.zip small.txt && zip -q -Z bzip2 a.zip lines.txt", 1 << 20,
       "member \"lines.txt\" cannot be unpacked (its method, encryption or data)"},
      {"over the limit", "zip -q a.zip random.bin", 69999, "its members unpack to more than 69999 bytes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(src.dir / "a.zip");
    ASSERT_EQ(kavotest::RunCommand("cd " + Quote(src.dir.Path()) + " && " + c.Make), 0);
    const fs::path archive = src.dir / "a.zip";
    TKavoStream stream;
    LoadFile(stream, archive);
    TKavoZIP zip;
    std::string why;
    const bool whole = zip.ReadArchiveWhole(stream, c.Limit, &why);
    if (*c.Why != '\0') {
      EXPECT_FALSE(whole);
      EXPECT_EQ(why, c.Why);
      EXPECT_EQ(zip.Files.Count(), 0);
      continue;
    }
    ASSERT_TRUE(whole) << why;
    TKavoStream out;
    ASSERT_TRUE(zip.WriteArchive(out));
    const fs::path again = src.dir / "again.zip";
    const std::string bytes = out.GetString();
    kavotest::WriteFileBytes(again, Bytes(bytes.begin(), bytes.end()));
    std::string listing, listingAgain;
    ASSERT_EQ(kavotest::RunCommand("unzip -Z1 " + Quote(archive), &listing), 0);
    ASSERT_EQ(kavotest::RunCommand("unzip -Z1 " + Quote(again), &listingAgain), 0);
    EXPECT_EQ(listingAgain, listing);
    for (const auto& [name, data] : src.files) {
      std::string extracted;
      ASSERT_EQ(kavotest::RunCommand("unzip -p " + Quote(again) + " '" + name + "'", &extracted), 0) << name;
      EXPECT_TRUE(extracted == data) << name;
    }
  }
}

// An archive read whole and written again with one member's data replaced says of every other
// member what it said before (name, UTF-8 flag, Unix mode, symbolic link, folder entry, date, extra
// field, member comment: zipinfo's lines and zipfile's fields the same) and keeps its own comment;
// the replaced member, itself named in UTF-8, keeps its name, flags (that one too), attributes,
// date, extra field and comment and holds the new data. A member not replaced goes out byte for
// byte.
TEST(KavoZIPTest, AnArchiveWrittenAgainKeepsWhatItSaysOfEveryMember) {
  KAVO_REQUIRE_PROGRAM("python3");
  KAVO_REQUIRE_PROGRAM("zipinfo");
  KAVO_REQUIRE_PROGRAM("unzip");
  kavotest::TempDir dir;
  kavotest::WriteFileText(dir / "song.bin", Lines(200));
  const fs::path archive = dir / "kinds.zip";
  const std::string songName = "St\u00fcck.bin";
  ASSERT_TRUE(kavotest::MakeArchiveOfEveryKind(archive, songName, dir / "song.bin"));
  const std::map<std::string, std::string> before = kavotest::ArchiveMemberRecords(archive);
  ASSERT_EQ(before.size(), 7u);
  ASSERT_EQ(before.count(songName), 1u);
  ASSERT_EQ(before.at(songName).rfind("zipfile: 0x800 ", 0), 0u) << before.at(songName);

  TKavoStream stream;
  LoadFile(stream, archive);
  TKavoZIP zip;
  std::string why;
  ASSERT_TRUE(zip.ReadArchiveWhole(stream, 1 << 20, &why)) << why;
  TKavoStream song;
  song.WriteString("a new song");
  ASSERT_TRUE(zip.SetFile(songName, song, 10));
  TKavoStream out;
  ASSERT_TRUE(zip.WriteArchive(out));
  const fs::path again = dir / "again.zip";
  const std::string bytes = out.GetString();
  kavotest::WriteFileBytes(again, Bytes(bytes.begin(), bytes.end()));

  kavotest::ExpectRecordsKept(before, kavotest::ArchiveMemberRecords(again), songName);
  std::string member;
  // unzip shows a UTF-8 name in the locale's characters or escaped: the pattern takes either.
  ASSERT_EQ(kavotest::RunCommand("unzip -p " + Quote(again) + " 'St*ck.bin'", &member), 0);
  EXPECT_EQ(member, "a new song");
  ASSERT_EQ(kavotest::RunCommand("unzip -tq " + Quote(again)), 0);
  // The members not replaced, byte for byte: the records before the song's (the link holds its
  // name first) and those after it.
  const Bytes oldBytes = kavotest::ReadFileBytes(archive);
  const std::string old(oldBytes.begin(), oldBytes.end());
  const size_t songAt = old.find(songName, old.find(songName) + 1) - 30;
  const size_t folderAt = old.find("sub/") - 30, directoryAt = old.find("PK\x01\x02");
  ASSERT_LT(songAt, folderAt);
  ASSERT_LT(folderAt, directoryAt);
  EXPECT_EQ(bytes.substr(0, songAt), old.substr(0, songAt));
  EXPECT_NE(bytes.find(old.substr(folderAt, directoryAt - folderAt)), std::string::npos);
}

TEST(KavoZIPTest, ArchivesWeWritePassUnzipAndExtractIdentically) {
  KAVO_REQUIRE_PROGRAM("unzip");
  kavotest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> data = {
      {"random.bin", RandomText(200000, 2)},
      {"lines.txt", Lines(3000)},
      {"small.txt", "abc"},
      {"empty.txt", ""},
  };
  for (int level : {0, 1, 2, 6, 10, 11}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TKavoZIP zip;
    for (const auto& [name, content] : data) {
      TKavoStream s;
      s.SetString(content);
      zip.SetFile("dir\\" + name, s, level);
    }
    TKavoStream out;
    ASSERT_TRUE(zip.WriteArchive(out));
    const fs::path archive = dir / ("w" + std::to_string(level) + ".zip");
    std::string bytes = out.GetString();
    kavotest::WriteFileBytes(archive, Bytes(bytes.begin(), bytes.end()));
    std::string report;
    EXPECT_EQ(kavotest::RunCommand("unzip -t " + Quote(archive) + " 2>&1", &report), 0) << report;
    for (const auto& [name, content] : data) {
      std::string extracted;
      ASSERT_EQ(kavotest::RunCommand("unzip -p " + Quote(archive) + " 'dir/" + name + "'", &extracted), 0);
      EXPECT_TRUE(extracted == content) << name;
    }
    // And back through our own reader.
    TKavoZIP again;
    ASSERT_TRUE(again.ReadArchive(out, "", true, true));
    for (const auto& [name, content] : data) {
      TKavoStream s;
      ASSERT_TRUE(again.GetFile("DIR/" + name, s));
      EXPECT_TRUE(Contents(s) == content) << name;
    }
  }
}

TEST(KavoZIPTest, CompressionLevelChoosesTheMethod) {
  struct Case {
    int level;
    uint16_t method;
    uint16_t flags;
  };
  const std::vector<Case> cases = {{0, 0, 0}, {1, 1, 0}, {2, 8, 2}, {6, 8, 2}, {10, 8, 2}, {11, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    TKavoZIP zip;
    TKavoStream s;
    s.SetString(Lines(20));
    zip.SetFile("x", s, c.level);
    TKavoStream out;
    ASSERT_TRUE(zip.WriteArchive(out));
    TKavoZIPLocalFileHeader h;
    ReadLocalFileHeader(out.Data(), h);
    EXPECT_EQ(h.Method, c.method);
    EXPECT_EQ(h.Flags, c.flags);
    EXPECT_EQ(h.VersionNeeded, 10);
  }
}

TEST(KavoZIPTest, WriteEdgeCases) {
  {
    TKavoZIP zip;
    TKavoStream empty;
    zip.SetFile("x", empty, 10);
    TKavoStream out;
    ASSERT_TRUE(zip.WriteArchive(out));
    EXPECT_EQ(out.Size(), 100);  // 30 + 1 + 46 + 1 + 22
  }
  {
    TKavoZIP zip;
    TKavoStream out;
    out.SetString("keep");
    EXPECT_FALSE(zip.WriteArchive(out));
    EXPECT_EQ(out.GetString(), "keep");
  }
  {
    // A name longer than the 16-bit length field.
    TKavoZIP zip;
    TKavoStream s;
    s.SetString("data");
    zip.SetFile(std::string(70000, 'n'), s, 10);
    TKavoStream out;
    out.SetString("keep");
    EXPECT_FALSE(zip.WriteArchive(out));
  }
  {
    // SetFile on an existing name keeps the entry's level and name.
    TKavoZIP zip;
    TKavoStream a, b;
    a.SetString("first");
    b.SetString("second");
    zip.SetFile("Name.TXT", a, 0);
    zip.SetFile("name.txt", b, 10);
    ASSERT_EQ(zip.Files.Count(), 1);
    EXPECT_EQ(zip.Files.GetItem(0)->CompressionLevel, 0);
    EXPECT_EQ(zip.Files.GetItem(0)->FileName, "Name.TXT");
    TKavoStream got;
    ASSERT_TRUE(zip.GetFile("NAME.txt", got));
    EXPECT_EQ(got.GetString(), "second");
  }
}

// An archive written by us with the given members (name, data, level).
std::string MakeArchive(const std::vector<std::tuple<std::string, std::string, int>>& members) {
  TKavoZIP zip;
  for (const auto& [name, content, level] : members) {
    TKavoStream s;
    s.SetString(content);
    zip.SetFile(name, s, level);
  }
  TKavoStream out;
  EXPECT_TRUE(zip.WriteArchive(out));
  return out.GetString();
}

TEST(KavoZIPTest, NamesAreMatchedByTheirNormalisedKey) {
  // Members "a/" (a directory), "a/b.txt", two names differing in case, one with a trailing blank.
  std::string raw = MakeArchive({{"a/", "", 0},
                                 {"a/b.txt", "bee", 0},
                                 {"Song.QXT", "early", 0},
                                 {"song.qxt", "later", 0},
                                 {"blank.txt ", "blank", 0}});
  TKavoStream stream;
  stream.SetString(raw);
  TKavoZIP zip;
  ASSERT_TRUE(zip.ReadArchive(stream, "", true, true));
  ASSERT_EQ(zip.Files.Count(), 3);
  TKavoStream s;
  ASSERT_TRUE(zip.GetFile("A\\B.TXT", s));
  EXPECT_EQ(s.GetString(), "bee");
  ASSERT_TRUE(zip.GetFile("SONG.qxt", s));
  EXPECT_EQ(s.GetString(), "later");
  EXPECT_EQ(zip.FindFile("song.qxt")->FileName, "Song.QXT");
  ASSERT_TRUE(zip.GetFile("blank.txt", s));
  EXPECT_EQ(s.GetString(), "blank");

  TKavoZIP one;
  ASSERT_TRUE(one.ReadArchive(stream, "blank.txt", true, true));
  EXPECT_EQ(one.Files.Count(), 1);
  EXPECT_FALSE(one.ReadArchive(stream, "missing", true, true));

  // Without decompression: entries without data, and GetFile gives an empty stream.
  TKavoZIP list;
  ASSERT_TRUE(list.ReadArchive(stream, "", false, true));
  EXPECT_EQ(list.Files.Count(), 3);
  s.SetString("x");
  ASSERT_TRUE(list.GetFile("a/b.txt", s));
  EXPECT_EQ(s.Size(), 0);
  // A second reading into the same archive replaces the data, one entry per member.
  ASSERT_TRUE(list.ReadArchive(stream, "", true, false));
  EXPECT_EQ(list.Files.Count(), 3);
  ASSERT_TRUE(list.GetFile("a/b.txt", s));
  EXPECT_EQ(s.GetString(), "bee");
}

// Byte offsets inside a one-member archive written by us.
constexpr int kMethod = 8, kCRC = 14, kUncompressed = 22;

TEST(KavoZIPTest, UndecodableMembersAreListedButReportFailure) {
  const std::string good = MakeArchive({{"m.bin", Lines(500), 10}});
  struct Case {
    const char* name;
    int offset;
    uint8_t value;
  };
  const std::vector<Case> cases = {
      {"method 9", kMethod, 9},
      {"method 12", kMethod, 12},
      {"encrypted", 6, 3},
      {"CRC differs by one bit", kCRC, uint8_t(good[kCRC] ^ 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = good;
    raw[size_t(c.offset)] = char(c.value);
    TKavoStream stream;
    stream.SetString(raw);
    TKavoZIP zip;
    ASSERT_TRUE(zip.ReadArchive(stream, "", true, true));
    ASSERT_EQ(zip.Files.Count(), 1);
    EXPECT_EQ(zip.Files.GetItem(0)->Stream->Size(), 0);
    TKavoStream s;
    s.SetString("untouched");
    EXPECT_FALSE(zip.GetFile("m.bin", s));
    EXPECT_EQ(s.GetString(), "untouched");
    TKavoStream target;
    EXPECT_FALSE(zip.Decompress(stream, target, 0));
    EXPECT_EQ(target.Size(), 0);
  }
}

TEST(KavoZIPTest, DecompressRefusesBadHeaderPositions) {
  const std::string good = MakeArchive({{"m", "content", 0}});
  TKavoStream stream;
  stream.SetString(good);
  TKavoZIP zip;
  TKavoStream target;
  EXPECT_TRUE(zip.Decompress(stream, target, 0));
  EXPECT_EQ(target.GetString(), "content");
  EXPECT_FALSE(zip.Decompress(stream, target, 1));
  EXPECT_FALSE(zip.Decompress(stream, target, 1000000));
  EXPECT_EQ(stream.Size(), int32_t(good.size())) << "a probe past the end must not grow the source";
  TKavoStream empty;
  EXPECT_FALSE(zip.Decompress(empty, target, 0));
}

TEST(KavoZIPTest, BombStopsAtTheDeclaredSize) {
  // 16 MiB of zeros deflate to about 16 KiB; the header then claims 10 KiB.
  TKavoZIP writer;
  TKavoStream zeros;
  zeros.Seek(16 << 20);
  writer.SetFile("bomb", zeros, 10);
  TKavoStream out;
  ASSERT_TRUE(writer.WriteArchive(out));
  ASSERT_LT(out.Size(), 40000);
  uint8_t* p = out.Data();
  p[kUncompressed] = 0x00, p[kUncompressed + 1] = 0x28, p[kUncompressed + 2] = 0, p[kUncompressed + 3] = 0;
  TKavoZIP zip;
  ASSERT_TRUE(zip.ReadArchive(out, "", true, true));
  TKavoStream s;
  EXPECT_FALSE(zip.GetFile("bomb", s));
  TKavoStream target;
  EXPECT_FALSE(zip.Decompress(out, target, 0));
  EXPECT_EQ(target.Size(), 0);
}

TEST(KavoZIPTest, StreamedArchiveKeepsEveryMemberAndCatchesDamage) {
  KAVO_REQUIRE_PROGRAM("zip");
  Sources src;
  ASSERT_EQ(kavotest::RunCommand("cd " + Quote(src.dir.Path()) +
                                 " && zip -q - random.bin lines.txt small.txt | cat > s.zip"
                                 " && zip -q -0 - random.bin lines.txt small.txt | cat > s0.zip"),
            0);
  for (const char* archive : {"s.zip", "s0.zip"}) {
    SCOPED_TRACE(archive);
    const Bytes raw = kavotest::ReadFileBytes(src.dir / archive);
    auto read = [](const Bytes& bytes, TKavoZIP& zip) {
      TKavoStream s;
      if (!bytes.empty()) s.Write(bytes.data(), int32_t(bytes.size()));
      return zip.ReadArchive(s, "", true, true);
    };
    {
      TKavoZIP zip;
      ASSERT_TRUE(read(raw, zip));
      ASSERT_EQ(zip.Files.Count(), 3);
      for (const char* name : {"random.bin", "lines.txt", "small.txt"}) {
        TKavoStream s;
        ASSERT_TRUE(zip.GetFile(name, s)) << name;
        const Bytes expected = kavotest::ReadFileBytes(src.dir / name);
        EXPECT_TRUE(s.GetString() == std::string(expected.begin(), expected.end())) << name;
      }
    }
    // Without the central directory: deflated members are decoded to find their descriptors,
    // stored ones carry their sizes in the local header.
    {
      size_t central = 0;
      for (size_t i = 0; i + 4 <= raw.size(); ++i)
        if (raw[i] == 'P' && raw[i + 1] == 'K' && raw[i + 2] == 1 && raw[i + 3] == 2) {
          central = i;
          break;
        }
      ASSERT_GT(central, 0u);
      TKavoZIP zip;
      ASSERT_TRUE(read(Bytes(raw.begin(), raw.begin() + long(central)), zip));
      ASSERT_EQ(zip.Files.Count(), 3);
      TKavoStream s;
      EXPECT_TRUE(zip.GetFile("small.txt", s));
      EXPECT_EQ(s.GetString(), "hi\n");
    }
    // A flipped byte in the second member's data: that member fails, the others stay readable.
    {
      TKavoZIP probe;
      ASSERT_TRUE(read(raw, probe));
      Bytes damaged = raw;
      damaged[size_t(probe.FindFile("lines.txt")->HeaderPosition) + 100] ^= 0x55;
      TKavoZIP zip;
      ASSERT_TRUE(read(damaged, zip));
      TKavoStream s;
      EXPECT_FALSE(zip.GetFile("lines.txt", s));
      EXPECT_TRUE(zip.GetFile("random.bin", s));
      EXPECT_TRUE(zip.GetFile("small.txt", s));
    }
  }
}

// Decoding the members of a listed archive one by one (as the load dispatcher does) gives the same
// members, the same data and the same failures as reading the archive with decompression: for
// streamed archives (sizes behind the data), ours, and the broken ones of the corpus.
TEST(KavoZIPTest, MembersDecodedFromTheListingMatchTheDecompressedArchive) {
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_CORPUS();
  Sources src;
  ASSERT_EQ(kavotest::RunCommand("cd " + Quote(src.dir.Path()) +
                                 " && zip -q - random.bin lines.txt small.txt | cat > s.zip"
                                 " && zip -q -0 - random.bin lines.txt small.txt | cat > s0.zip"
                                 " && zip -q n.zip random.bin lines.txt small.txt"),
            0);
  std::vector<fs::path> archives = {src.dir / "s.zip", src.dir / "s0.zip", src.dir / "n.zip"};
  for (const fs::path& p : kavotest::CorpusFiles("broken"))
    if (p.extension() == ".zip") archives.push_back(p);
  for (const fs::path& archive : archives) {
    SCOPED_TRACE(archive.string());
    TKavoStream s;
    LoadFile(s, archive);
    TKavoZIP listing, decoded;
    s.Seek(0);
    const bool listed = listing.ReadArchive(s, "", false, true);
    s.Seek(0);
    EXPECT_EQ(decoded.ReadArchive(s, "", true, true), listed);
    ASSERT_EQ(listing.Files.Count(), decoded.Files.Count());
    for (int32_t i = 0; i < listing.Files.Count(); ++i) {
      const TKavoZIPFile& entry = *listing.Files.GetItem(i);
      TKavoStream one, whole;
      const bool ok = listing.DecompressFile(s, entry, one);
      EXPECT_EQ(ok, decoded.GetFile(entry.FileName, whole)) << entry.FileName;
      EXPECT_TRUE(one.GetString() == whole.GetString()) << entry.FileName;
    }
  }
}

TEST(KavoZIPTest, BrokenArchivesFailCleanly) {
  KAVO_REQUIRE_CORPUS();
  int seen = 0;
  for (const auto& path : kavotest::CorpusFiles("broken")) {
    if (path.extension() != ".zip") continue;
    ++seen;
    SCOPED_TRACE(path.string());
    TKavoStream stream;
    LoadFile(stream, path);
    TKavoZIP zip;
    zip.ReadArchive(stream, "", true, true);
    for (int32_t i = 0; i < zip.Files.Count(); ++i) {
      TKavoStream s;
      if (!zip.GetFile(zip.Files.GetItem(i)->FileName, s)) EXPECT_EQ(zip.Files.GetItem(i)->Stream->Size(), 0);
    }
  }
  EXPECT_GE(seen, 3);
}

TEST(KavoZIPTest, TruncatedAndCorruptedArchivesNeverReportDamageAsSuccess) {
  const std::vector<std::tuple<std::string, std::string, int>> members = {
      {"a.txt", Lines(300), 10}, {"b.bin", RandomText(3000, 5), 1}, {"c.txt", Lines(100), 0}};
  const std::string good = MakeArchive(members);
  auto check = [&](const std::string& raw) {
    TKavoStream stream;
    stream.SetString(raw);
    TKavoZIP zip;
    zip.ReadArchive(stream, "", true, true);
    for (const auto& [name, content, level] : members) {
      TKavoStream s;
      if (zip.GetFile(name, s)) EXPECT_TRUE(s.GetString() == content) << name;
    }
  };
  for (size_t cut = 0; cut < good.size(); cut += 37) check(good.substr(0, cut));
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    std::string raw = good;
    for (int i = 0; i < 3; ++i) raw[rng() % raw.size()] ^= char(1 + rng() % 255);
    check(raw);
  }
}

// A local header and member data, laid out by hand.
std::string Member(const std::string& name, uint16_t method, uint16_t flags, const std::string& plain,
                   const Bytes& data) {
  TKavoZIPLocalFileHeader h;
  h.Signature = KavoZIPLocalSignature;
  h.VersionNeeded = 10;
  h.Flags = flags;
  h.Method = method;
  InitCRC32(h.CRC32);
  UpdateCRC32(h.CRC32, plain.data(), int64_t(plain.size()));
  DoneCRC32(h.CRC32);
  h.CompressedSize = uint32_t(data.size());
  h.UncompressedSize = uint32_t(plain.size());
  h.FileNameLength = uint16_t(name.size());
  uint8_t raw[KavoZIPLocalHeaderSize];
  StoreLocalFileHeader(h, raw);
  return std::string(raw, raw + KavoZIPLocalHeaderSize) + name + std::string(data.begin(), data.end());
}

TEST(KavoZIPTest, ImplodedAndShrunkMembersDecode) {
  const std::string plain = Lines(400) + RandomText(500, 9, 7) + Lines(40);
  const Bytes bytes(plain.begin(), plain.end());
  Bytes shrunk;
  KavoZIPCodec::Shrink(bytes, shrunk);
  std::string raw;
  for (int flags : {0, 2, 4, 6})
    raw += Member("imploded" + std::to_string(flags), 6, uint16_t(flags), plain,
                  zipfixture::Implode(bytes, flags & 4, flags & 2));
  raw += Member("shrunk", 1, 0, plain, shrunk);
  // The same imploded data announced with the wrong variant fails its member only.
  raw += Member("wrong variant", 6, 0, plain, zipfixture::Implode(bytes, true, true));
  raw += Member("tail", 0, 0, "end", Bytes{'e', 'n', 'd'});
  TKavoStream stream;
  stream.SetString(raw);
  TKavoZIP zip;
  ASSERT_TRUE(zip.ReadArchive(stream, "", true, true));
  ASSERT_EQ(zip.Files.Count(), 7);
  for (const char* name : {"imploded0", "imploded2", "imploded4", "imploded6", "shrunk"}) {
    TKavoStream s;
    ASSERT_TRUE(zip.GetFile(name, s)) << name;
    EXPECT_TRUE(s.GetString() == plain) << name;
  }
  TKavoStream s;
  EXPECT_FALSE(zip.GetFile("wrong variant", s));
  ASSERT_TRUE(zip.GetFile("tail", s));
  EXPECT_EQ(s.GetString(), "end");
}

TEST(KavoZIPTest, FileListGrowsAndMovesSlots) {
  TKavoZIP zip;
  TKavoZIPFileList& list = zip.Files;
  // Capacity steps: 4 while at most 8, 16 while at most 64, then a quarter.
  const std::vector<int32_t> capacities = {4, 8, 12, 28, 44, 60, 76, 95};
  std::vector<int32_t> seen;
  for (int i = 0; i < 90; ++i) {
    list.Add(nullptr);
    if (seen.empty() || seen.back() != list.Capacity()) seen.push_back(list.Capacity());
  }
  EXPECT_EQ(seen, capacities);
  list.SetCount(2);
  TKavoStream empty;
  TKavoZIPFile* x = list.NewClass("x", empty);
  list.Delete(2);
  list.Insert(5, x);
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetItem(5), x);
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(list.GetItem(6), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  list.Insert(0, x);
  EXPECT_EQ(list.IndexOf(x), 0);
  EXPECT_EQ(list.Remove(x), 0);
  EXPECT_EQ(list.Find(x), 5);  // the second slot that held it
  list.Exchange(5, 0);
  EXPECT_EQ(list.Find(x), 0);
  EXPECT_EQ(list.RemoveClass(x), 0);  // freed, and its name left the index
  EXPECT_EQ(zip.FindFile("x"), nullptr);
  EXPECT_EQ(list.RemoveClass(x), -1);
}

TEST(KavoZIPTest, ZCompressStreamLevels) {
  TKavoStream source;
  source.SetString(Lines(100));
  TKavoStream target;
  target.SetString("AB");
  EXPECT_FALSE(KavoZLIB::ZCompressStream(source, target, 10));
  EXPECT_EQ(target.Size(), 2);
  ASSERT_TRUE(KavoZLIB::ZCompressStream(source, target, 0));
  const std::string z = target.GetString().substr(2);
  ASSERT_GE(z.size(), 6u);
  EXPECT_EQ(uint8_t(z[0]), 0x78);      // zlib header
  EXPECT_EQ(uint8_t(z[2]) & 0x06, 0);  // first block stored
}

}  // namespace

}  // namespace kavoZIPTestUnit
