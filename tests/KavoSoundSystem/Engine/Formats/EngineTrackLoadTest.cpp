// kavo-test-link: libopenmpt
// The load dispatcher: the broken XM and IT files of the corpus and archives of them each end with
// the answer their damage gives, and archives are unpacked to their first loadable member within a
// depth limit.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackLoadTestUnit {

using namespace kavotest;

namespace {

using M = std::pair<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> ZipOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  TKavoZIP zip;
  for (const auto& [name, data] : members) {
    TKavoStream s;
    if (!data.empty()) s.Write(data.data(), int32_t(data.size()));
    zip.SetFile(name, s, 6);
  }
  TKavoStream out;
  zip.WriteArchive(out);
  out.Seek(0);
  std::vector<uint8_t> bytes(size_t(out.Size()));
  out.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// The broken XM and IT files of the corpus and archives of them, through the load dispatcher:
// each answer as the readers' rules give it for the damage the file carries. A loaded file has
// its format's type and, where libopenmpt (the reference) loads it too, libopenmpt's format and
// order list; a refused one leaves no song.
TEST(EngineTrackLoad, BrokenXMITAndArchiveFilesOfTheCorpusEnd) {
  KAVO_REQUIRE_CORPUS();
  const std::map<std::string, bool> loads = {
      // Archives cut inside their member: nothing whole to load.
      {"depack_zip_truncated2.zip", false},
      {"depack_zip_truncated3.zip", false},
      {"depack_zip_truncated4.zip", false},
      // Instrument offsets that point at bytes without the "IMPI" tag.
      {"load_it_dca_3.it", false},
      // Damage inside compressed sample data, which is read as far as it decodes.
      {"load_it_invalid_compressed.it", true},
      {"load_it_invalid_compressed2.it", true},
      {"load_it_invalid_compressed3.it", true},
      {"load_it_invalid_compressed4.it", true},
      // 86 bytes, shorter than the 256 an IT file has at least.
      {"load_it_truncated_header.it", false},
      // An order count of 64512, above 257.
      {"load_it_truncated_pattern.it", false},
      // Lengths past the end that the reader passes over: a comment's, a pattern's (pattern
      // reading never fails).
      {"load_xm_invalid_comment_length.xm", true},
      {"load_xm_invalid_pattern_length.xm", true},
      // An instrument header size that takes the sample headers beyond the end of the file.
      {"load_xm_invalid_instsize.xm", false},
      // 187 bytes, shorter than the 336-byte header.
      {"load_xm_orders_mismatch.xm", false},
      // The bare 336-byte header of a song without channels, patterns or instruments: the
      // acceptance asks only for the ID and counts of at most 256 (libopenmpt refuses it).
      {"load_xm_zero_samples.xm", true},
  };
  int32_t files = 0;
  for (const auto& path : CorpusFiles("broken")) {
    const std::string e = LowerExtension(path);
    if (e != ".xm" && e != ".it" && e != ".zip") continue;
    SCOPED_TRACE(path.string());
    const auto expected = loads.find(path.filename().string());
    ASSERT_NE(expected, loads.end()) << "a broken file this test does not know";
    ++files;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    auto track = std::make_unique<TEngineTrack>();
    const bool loaded = ReadWith(*track, &TEngineTrack::Load, bytes);
    EXPECT_EQ(loaded, expected->second);
    if (!loaded) {
      EXPECT_EQ(track->TrackType, ettNone);
      continue;
    }
    EXPECT_EQ(track->TrackType, e == ".it" ? ettIT : ettXM);
    std::unique_ptr<openmpt_module, void (*)(openmpt_module*)> reference(
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr),
        openmpt_module_destroy);
    if (!reference) continue;
    const char* type = openmpt_module_get_metadata(reference.get(), "type");
    EXPECT_STREQ(type, track->TrackType == ettIT ? "it" : "xm");
    openmpt_free_string(type);
    EXPECT_EQ(openmpt_module_get_num_orders(reference.get()), track->TrackLength);
  }
  EXPECT_EQ(files, int32_t(loads.size()));
}

TEST(EngineTrackLoad, ArchivesUnpackToTheFirstLoadableMember) {
  KAVO_REQUIRE_CORPUS();
  const auto xm = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  const std::vector<uint8_t> qxt = {'a', 'u', 'd', 'i', 'o', '/', 'q', 'x', 't'};
  // The song names the archive's member it came from, which a save writes back; one from an archive
  // inside the archive names none, and a quick save asks for a name (OwnFile off).
  struct Row {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    int depth;  // extra wrapping in archives
    bool loads;
    const char* member;
  };
  const Row rows[] = {
      {std::vector<M>{M{"song.xm", xm}}, 0, true, "song.xm"},
      {std::vector<M>{M{"readme.txt", text}, M{"Dir/Song.XM", xm}}, 0, true, "Dir/Song.XM"},
      {std::vector<M>{M{"mimetype", qxt}, M{"song.xm", xm}}, 0, false, ""},
      {std::vector<M>{M{"readme.txt", text}}, 0, false, ""},
      {std::vector<M>{M{"song.xm", xm}}, 2, true, ""},
      {std::vector<M>{M{"song.xm", xm}}, 6, false, ""},  // nesting deeper than the unpacking limit
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.members.size()) + " members, depth " + std::to_string(row.depth));
    auto bytes = ZipOf(row.members);
    for (int d = 0; d < row.depth; ++d) bytes = ZipOf(std::vector<M>{M{"inner.zip", bytes}});
    auto track = std::make_unique<TEngineTrack>();
    EXPECT_EQ(ReadWith(*track, &TEngineTrack::Load, bytes), row.loads);
    EXPECT_EQ(track->TrackType, row.loads ? ettXM : ettNone);
    EXPECT_EQ(track->ZIPMember, row.member);
    if (row.loads) EXPECT_EQ(track->OwnFile, row.depth == 0);
  }
}

// Archives made by Debian's zip that do not begin with the song's member as a plain archive does:
// ZIP64 ("zip -fz": the sizes in ZIP64 extra fields, the directory stated by the ZIP64 end
// records) and archives behind a self-extracting program's bytes (their offsets leaving those
// bytes out, or counting them: "zip -A"). Each loads its song, named by its member, beside a text
// and a folder that are no song. (ZIP64 was "a ZIP archive of 1 member, none a song"; a prefixed
// one "no reader knows its format".)
TEST(EngineTrackLoad, ZIP64AndSelfExtractingArchivesLoadTheirSong) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  TempDir folder;
  std::filesystem::copy_file(CorpusDir() / "tracker" / "test.xm", folder / "song.xm");
  std::filesystem::create_directory(folder / "docs");
  WriteFileText(folder / "docs" / "readme.txt", "A song and this text.\n");
  const std::string members = "docs docs/readme.txt song.xm";
  const std::string prefix = "head -c 4096 /dev/zero | tr '\\0' x > b.zip && cat a.zip >> b.zip && mv b.zip a.zip";
  const std::pair<const char*, std::string> archives[] = {
      {"ZIP64", "zip -q -fz a.zip " + members},
      {"self-extracting", "zip -q a.zip " + members + " && " + prefix},
      {"self-extracting, offsets adjusted", "zip -q a.zip " + members + " && " + prefix + " && zip -q -A a.zip"},
      {"ZIP64, self-extracting", "zip -q -fz a.zip " + members + " && " + prefix},
  };
  for (const auto& [name, make] : archives) {
    SCOPED_TRACE(name);
    std::filesystem::remove(folder / "a.zip");
    ASSERT_EQ(RunCommand("cd '" + folder.Path().string() + "' && " + make), 0);
    TEngineTrack song;
    EXPECT_TRUE(song.LoadFromFile((folder / "a.zip").string())) << song.LoadFailure;
    EXPECT_EQ(song.TrackType, ettXM);
    EXPECT_EQ(song.ZIPMember, "song.xm");
  }
}

// An archive of several songs is the song of its member named after it (case aside), where it holds
// one: a save puts the song there. Where none is, the first song, and the load names the member;
// an archive of one song among other files says nothing. Two archives joined end to end are the
// second, whose directory ends the file (unzip lists its members only): the first is no part of
// it. The file browser's detector names the same song. (The member named after the archive was
// passed over, the first archive's song loaded.)
TEST(EngineTrackLoad, AnArchiveIsTheSongNamedAfterItAndAJoinedArchiveTheLast) {
  KAVO_REQUIRE_CORPUS();
  const auto xm = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  const auto s3m = ReadFileBytes(CorpusDir() / "tracker" / "format_s3m_schism.s3m");
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* member;
    TEngineTrackType type;
    bool notice;
  };
  const Row rows[] = {
      {"docs.zip", ZipOf({M{"readme.txt", text}, M{"other.xm", xm}, M{"docs.s3m", s3m}}), "docs.s3m", ettS3M, false},
      {"docs.zip", ZipOf({M{"other.xm", xm}, M{"DOCS.S3M", s3m}}), "DOCS.S3M", ettS3M, false},
      {"tune.mod.zip", ZipOf({M{"other.xm", xm}, M{"tune.mod", s3m}}), "tune.mod", ettS3M, false},
      {"docs.zip", ZipOf({M{"songs/docs.s3m", s3m}, M{"other.xm", xm}}), "songs/docs.s3m", ettS3M, true},
      {"docs.zip", ZipOf({M{"docs.txt", text}, M{"other.xm", xm}, M{"b.s3m", s3m}}), "other.xm", ettXM, true},
      {"docs.zip", ZipOf({M{"readme.txt", text}, M{"other.xm", xm}}), "other.xm", ettXM, false},
  };
  TempDir folder;
  const auto check = [&](const Row& row) {
    const std::filesystem::path file = folder / row.name;
    WriteFileBytes(file, row.bytes);
    TEngineTrack song;
    ASSERT_TRUE(song.LoadFromFile(file.string())) << song.LoadFailure;
    EXPECT_EQ(song.TrackType, row.type);
    EXPECT_EQ(song.ZIPMember, row.member);
    EXPECT_EQ(song.LoadNotice, row.notice ? std::string(TEngineTrack::SeveralSongsNotice) +
                                                ": the song is its member \"" + row.member + "\""
                                          : std::string());
    // The file browser's detector names the song the load makes.
    TKavoFileStream stream(file.string());
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    FormatChecker::CheckModule(stream, type, tracker, title, file.string());
    EXPECT_EQ(type, row.type);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.member);
    check(row);
  }
  // Joined: the first archive's song is prefix, in either order.
  const auto first = ZipOf({M{"a.xm", xm}}), second = ZipOf({M{"readme.txt", text}, M{"b.s3m", s3m}});
  std::vector<uint8_t> joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  TKavoStream stream;
  stream.Write(joined.data(), int32_t(joined.size()));
  EXPECT_EQ(KavoZIPArchiveStart(stream), int64_t(first.size()));
  check({"joined.zip", joined, "b.s3m", ettS3M, false});
  joined = second;
  joined.insert(joined.end(), first.begin(), first.end());
  check({"joined.zip", joined, "a.xm", ettXM, false});
}

// Archives that no member of loads say why: a member whose stated size is beyond what is unpacked
// of a member (4 GiB or more, or above 64 MB), one whose header states other sizes than the
// directory, a song in archives nested deeper than they are opened. (Each was "a ZIP archive of N
// members, none a song this program reads".)
TEST(EngineTrackLoad, ArchiveRefusalsNameTheirCause) {
  KAVO_REQUIRE_CORPUS();
  const auto xm = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  const auto plain = ZipOf({M{"readme.txt", text}, M{"big.xm", xm}});
  // The song's member: its local header, and its record of the directory.
  const auto at = [&plain](uint32_t Signature, size_t Skip) {
    size_t found = 0;
    for (size_t i = 0; i + 4 <= plain.size(); ++i)
      if ((plain[i] | plain[i + 1] << 8 | plain[i + 2] << 16 | uint32_t(plain[i + 3]) << 24) == Signature &&
          found++ == Skip)
        return i;
    return size_t(0);
  };
  const size_t local = at(KavoZIPLocalSignature, 1), central = at(KavoZIPCentralSignature, 1);
  ASSERT_GT(local, 0u);
  ASSERT_GT(central, 0u);
  const auto stated = [&](uint32_t Local, uint32_t Central) {
    std::vector<uint8_t> bytes = plain;
    for (int i = 0; i < 4; ++i) {
      bytes[local + 22 + size_t(i)] = uint8_t(Local >> (8 * i));
      bytes[central + 24 + size_t(i)] = uint8_t(Central >> (8 * i));
    }
    return bytes;
  };
  std::vector<uint8_t> deep = ZipOf({M{"song.xm", xm}});
  for (int d = 0; d < 4; ++d) deep = ZipOf({M{"inner.zip", deep}});
  const std::string beyond = " as the archive states it, more than the 64 MB this program unpacks of a member";
  const std::tuple<const char*, std::vector<uint8_t>, TEngineLoadFailureKind, std::string> rows[] = {
      {"4 GiB", stated(0xFFFFFFFF, 0xFFFFFFFF), TEngineLoadFailureKind::TooLarge,
       "a ZIP archive whose member \"big.xm\" unpacks to 4 GiB or more" + beyond},
      {"100 MB", stated(100 << 20, 100 << 20), TEngineLoadFailureKind::TooLarge,
       "a ZIP archive whose member \"big.xm\" unpacks to 104,857,600 bytes" + beyond},
      {"header and directory disagree", stated(0x7FFFFFFF, uint32_t(xm.size())), TEngineLoadFailureKind::BrokenHeader,
       "damaged ZIP file: member \"big.xm\" has other sizes in its header than in the archive's directory of members"},
      {"five deep", deep, TEngineLoadFailureKind::TooLarge,
       "a ZIP archive with archives inside archives more than 4 deep, deeper than this program opens them"},
  };
  for (const auto& [name, bytes, kind, why] : rows) {
    SCOPED_TRACE(name);
    TEngineTrack song;
    EXPECT_FALSE(ReadWith(song, &TEngineTrack::Load, bytes));
    EXPECT_EQ(song.LoadFailureKind, kind);
    EXPECT_EQ(song.LoadFailure, why);
  }
}

}  // namespace

}  // namespace engineTrackLoadTestUnit
