// The format detector on headers built in the test (tracker names by version fields, MIDI and RIFF
// MIDI, the MOD size rules, AdLib edge cases), on archives (members, nesting, sizes) and on the
// broken files of the corpus.

#include "Engine/Formats/FormatChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "AdlibMDIBytes.h"
#include "KavoUtils/KavoZIP.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace formatCheckerTestUnit {

namespace {

using TBytes = std::vector<uint8_t>;

struct TAnswer {
  TEngineTrackType Type = ettNone;
  std::string Tracker, Title;
};

TAnswer Check(const TBytes& bytes, const std::string& fileName = "") {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.SetGrowOnSeek(false);
  TAnswer answer;
  FormatChecker::CheckModule(stream, answer.Type, answer.Tracker, answer.Title, fileName);
  return answer;
}

void Put(TBytes& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  std::memcpy(b.data() + at, text.data(), text.size());
}
void Put16(TBytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(TBytes& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}

TBytes ITHeader(uint16_t cwt, uint16_t cmwt, uint16_t special, const std::string& reserved) {
  TBytes b(192, 0);
  Put(b, 0, "IMPM");
  Put(b, 4, "Song");
  Put16(b, 40, cwt);
  Put16(b, 42, cmwt);
  Put16(b, 46, special);
  Put(b, 60, reserved);
  return b;
}

TEST(FormatChecker, ITTrackerNames) {
  const std::string none(4, '\0');
  struct TCase {
    uint16_t Cwt, Cmwt, Special;
    std::string Reserved, Name;
  } cases[] = {
      {0x0214, 0x0214, 1, none, "Impulse Tracker 2.14"},
      {0x0214, 0x0214, 0, none, "CheeseTracker"},
      {0x0214, 0x0214, 0, "CHBI", "ChibiTracker"},
      {0x0214, 0x0215, 1, none, "Impulse Tracker 2.15"},
      {0x0217, 0x0214, 1, none, "Impulse Tracker 2.14p3"},
      {0x0200, 0x0217, 0, none, "MPT 1.09 - 1.16 / OMPT compat."},
      {0x0888, 0x0214, 0, none, "OpenMPT 1.17+"},
      {0x1050, 0x0214, 0, none, "Schism Tracker 0.50 (IT)"},
      {0x1051, 0x0214, 0, none, "Schism Tracker 2009-11-01 (IT)"},
      {0x5117, 0x0214, 0, none, "OpenMPT 1.17 (compat.) (IT)"},
      {0x5117, 0x0214, 0, "OMPT", "OpenMPT 1.17 (IT)"},
      {0x6000, 0x0214, 0, none, "KavoTracker (IT)"},
      {0x7000, 0x0214, 0, none, "Unknown tracker (IT)"},
  };
  for (const TCase& c : cases) {
    const TAnswer answer = Check(ITHeader(c.Cwt, c.Cmwt, c.Special, c.Reserved));
    EXPECT_EQ(answer.Type, ettIT) << c.Name;
    EXPECT_EQ(answer.Tracker, c.Name);
    EXPECT_EQ(answer.Title, "Song");
  }
  // A packed sample among the sample headers names the file a sample packed IT.
  TBytes packed = ITHeader(0x0214, 0x0214, 1, none);
  Put16(packed, 36, 1);
  packed.resize(196 + 80, 0);
  Put16(packed, 192, 196);
  Put(packed, 196, "IMPS");
  packed[196 + 18] = 8;
  EXPECT_EQ(Check(packed).Tracker, "Sample Packed IT 2.14");
}

TEST(FormatChecker, S3MTrackerNames) {
  struct TCase {
    uint16_t Cwt;
    std::string Name;
  } cases[] = {{0x1320, "Scream Tracker 3.20"},
               {0x0000, "Scream Tracker 3.xx"},
               {0x3216, "Impulse Tracker 2.14p2 (S3M)"},
               {0x4100, "KavoTracker (S3M)"},
               {0x2103, "Imago Orpheus 1.03 (S3M)"}};
  for (const TCase& c : cases) {
    TBytes b(96, 0);
    Put(b, 0, "Tune");
    b[29] = 16;
    Put16(b, 40, c.Cwt);
    Put(b, 44, "SCRM");
    const TAnswer answer = Check(b);
    EXPECT_EQ(answer.Type, ettS3M);
    EXPECT_EQ(answer.Tracker, c.Name);
    EXPECT_EQ(answer.Title, "Tune");
  }
}

TBytes MIDIFile(uint8_t divisionHigh, uint8_t divisionLow, const std::string& trackName) {
  TBytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, divisionHigh, divisionLow};
  TBytes track = {0x00, 0x90, 60, 100, 0x10, 60, 0};  // running status
  TBytes named = {0x00, 0xFF, 0x03, uint8_t(trackName.size())};
  named.insert(named.end(), trackName.begin(), trackName.end());
  named.insert(named.end(), {0x00, 0xFF, 0x2F, 0x00});
  for (const TBytes* t : {&track, &named}) {
    Put(b, b.size(), "MTrk");
    b.insert(b.end(), {0, 0, 0, uint8_t(t->size())});
    b.insert(b.end(), t->begin(), t->end());
  }
  return b;
}

TEST(FormatChecker, MIDIAndRIFFMIDI) {
  const TAnswer smpte = Check(MIDIFile(0xE7, 0x28, "Lead"));
  EXPECT_EQ(smpte.Type, ettQXT);
  EXPECT_EQ(smpte.Tracker, "MIDI 1 - 1000 PPQN");
  EXPECT_EQ(smpte.Title, "Lead");

  const TBytes smf = MIDIFile(0, 96, "Bass");
  TBytes riff;
  Put(riff, 0, "RIFF");
  riff.resize(12);
  Put(riff, 8, "RMID");
  Put(riff, 12, "LIST");
  riff.insert(riff.end(), {4, 0, 0, 0, 'a', 'b', 'c', 'd'});
  Put(riff, riff.size(), "data");
  riff.insert(riff.end(), {uint8_t(smf.size()), 0, 0, 0});
  riff.insert(riff.end(), smf.begin(), smf.end());
  Put16(riff, 4, uint16_t(riff.size() - 8));
  const TAnswer wrapped = Check(riff);
  EXPECT_EQ(wrapped.Type, ettQXT);
  EXPECT_EQ(wrapped.Tracker, "RIFF MIDI 1 - 96 PPQN");
  EXPECT_EQ(wrapped.Title, "Bass");

  // A MIDI file with AdLib's instrument events, or one named so, is an AdLib MIDI file.
  EXPECT_EQ(Check(kavotest::CraftedMDISong()).Tracker, "AdLib MIDI (MDI)");
  EXPECT_EQ(Check(smf, "bass.mdi").Tracker, "AdLib MIDI (MDI)");

  // A chunk length that would bring the walk back to its own header ends it.
  TBytes looping = riff;
  looping[16] = 0xF8, looping[17] = looping[18] = looping[19] = 0xFF;
  EXPECT_EQ(Check(looping).Type, ettNone);
}

// A 31-sample module with one sample of 16 words and patterns 0..patterns-1 (FLT8 orders count
// 4-channel halves: 0, 2, 4, ...).
TBytes MODFile(const std::string& tag, int32_t channels, int32_t patterns, int32_t extraBytes) {
  TBytes b(1084, 0);
  Put(b, 0, "Mod title");
  b[12 + 30 * 1] = 0;
  b[13 + 30 * 1] = 16;  // sample 1: 16 words
  const int32_t step = tag == "FLT8" ? 2 : 1;
  for (int32_t i = 0; i < patterns; ++i) b[952 + size_t(i)] = uint8_t(i * step);
  Put(b, 1080, tag);
  b.resize(b.size() + size_t(patterns * channels * 256 + 32 + extraBytes), 0);
  return b;
}

TEST(FormatChecker, MODSizeRules) {
  struct TCase {
    const char* Name;
    TBytes File;
    TEngineTrackType Type;
    std::string Tracker;
  } cases[] = {
      {"M.K. four channels", MODFile("M.K.", 4, 3, 0), ettMOD, "Amiga-ProTracker"},
      {"M.K. whose size fits 8-channel patterns", MODFile("M.K.", 8, 3, 0), ettMOD, "Mod's Gave/Grave Composer"},
      {"one byte too many", MODFile("M.K.", 4, 3, 1), ettMOD, "Amiga-ProTracker"},
      {"a pattern's bytes but one too many", MODFile("M.K.", 4, 3, 1023), ettMOD, "Amiga-ProTracker"},
      {"a whole pattern too many", MODFile("M.K.", 4, 3, 1024), ettNone, ""},
      {"FLT8", MODFile("FLT8", 8, 2, 0), ettMOD, "8 Channel StarTrekker"},
      {"FLT8 with a ripper's 36 bytes", MODFile("FLT8", 8, 2, 36), ettMOD, "8 Channel StarTrekker"},
      {"12CH", MODFile("12CH", 12, 2, 0), ettMOD, "12 Channel Amiga Module"},
      {"6CHN", MODFile("6CHN", 6, 2, 0), ettMOD, "6 Channel Amiga Module"},
      {"N.T.", MODFile("N.T.", 4, 2, 0), ettMOD, "Amiga-NoiseTracker"},
      {"OKTA", MODFile("OKTA", 8, 2, 0), ettMOD, "Octalyser"},
      {"WOW!", MODFile("WOW!", 8, 2, 0), ettMOD, "Mod's Gave/Grave Composer"},
      {"TDZ3", MODFile("TDZ3", 3, 2, 0), ettMOD, "3 Channel Amiga Module"},
      {"EXO6", MODFile("EXO6", 6, 2, 0), ettMOD, "6 Channel Amiga Module"},
      {"12CN", MODFile("12CN", 12, 2, 0), ettMOD, "12 Channel TakeTracker"},
      {"EX10", MODFile("EX10", 10, 2, 0), ettMOD, "10 Channel Amiga Module"},
      // Digit places hold digits: ':' follows '9', and a tag read without that check would name 10
      // channels that the reader, which refuses the file, never sees.
      {"FLT: is no tag", MODFile("FLT:", 10, 2, 0), ettNone, ""},
      {"0CHN names no channels", MODFile("0CHN", 4, 2, 0), ettNone, ""},
  };
  for (const TCase& c : cases) {
    const TAnswer answer = Check(c.File);
    EXPECT_EQ(answer.Type, c.Type) << c.Name;
    EXPECT_EQ(answer.Tracker, c.Tracker) << c.Name;
    EXPECT_EQ(answer.Title, c.Type == ettNone ? "" : "Mod title") << c.Name;
  }
  // The 15-sample form: 600 header bytes, 1024 per pattern.
  TBytes old(600, 0);
  Put(old, 0, "Old one");
  old[472] = 1;
  old.resize(600 + 2 * 1024, 0);
  const TAnswer answer = Check(old);
  EXPECT_EQ(answer.Type, ettMOD);
  EXPECT_EQ(answer.Tracker, "15 Instrument Amiga Module");
}

TEST(FormatChecker, AdLibEdgeCases) {
  TBytes zeros(36000, 0);
  EXPECT_EQ(Check(zeros, "song.sng").Tracker, "AdLib Tracker 1.0");
  EXPECT_EQ(Check(zeros, "song.bin").Type, ettNone);

  TBytes a2m(200, 0);
  Put(a2m, 0, "_A2module_");
  a2m[14] = 8;
  const TAnswer a2 = Check(a2m);
  EXPECT_EQ(a2.Tracker, "AdLib Tracker 2");
  EXPECT_EQ(a2.Title, "");

  TBytes xad(100, 0);
  Put(xad, 0, "XAD!");
  Put16(xad, 76, 4);
  EXPECT_EQ(Check(xad).Tracker, "XAD BMF");
  TBytes bmf(100, 0);
  Put(bmf, 0, "BMF1.2");
  EXPECT_EQ(Check(bmf).Tracker, "XAD BMF");

  EXPECT_EQ(Check(TBytes(100, 0)).Type, ettNone);  // the DMO test refuses twelve zero bytes

  TBytes rad(83, 0);
  Put(rad, 0, "RAD by REALiTY!!");
  rad[16] = 0x10;
  EXPECT_EQ(Check(rad).Type, ettNone);
  rad.resize(84, 0);
  EXPECT_EQ(Check(rad).Tracker, "Reality AdLib Tracker 1.0");

  // A plain HERAD song as its reader takes it: the instrument offset, version 0x32, one track from
  // 52 on, the speed at 50, one instrument of 40 bytes. Its first bytes are no packed file's; a
  // packed file's start that does not unpack is no song.
  TBytes herad(52, 0);
  Put16(herad, 2, 0x32);
  Put16(herad, 50, 0x100);
  herad.insert(herad.end(), {0x00, 0x90, 60, 64, 0x02, 0x80, 60, 0x00, 0xFF});
  Put16(herad, 0, uint16_t(herad.size()));
  herad.resize(herad.size() + 40, 0);
  EXPECT_EQ(Check(herad, "x.sdb").Tracker, "HERAD System");
  EXPECT_EQ(Check(herad, "X.AGD").Tracker, "HERAD System");
  EXPECT_NE(Check(herad, "x.mid").Tracker, "HERAD System");
  TBytes notPacked = {0, 0, 1, 1, 1, 5};
  notPacked.resize(64, 0);
  EXPECT_NE(Check(notPacked, "x.sdb").Tracker, "HERAD System");
}

TEST(FormatChecker, ShortFilesGiveNothing) {
  TBytes tiny = ITHeader(0x0214, 0x0214, 1, "");
  tiny.resize(30);
  const TAnswer answer = Check(tiny);
  EXPECT_EQ(answer.Type, ettNone);
  EXPECT_EQ(answer.Tracker, "");
}

// Level 0 stores the members as they are (fast for large members), 6 deflates them.
TBytes Zip(const std::vector<std::pair<std::string, TBytes>>& members, int32_t level = 6) {
  TKavoZIP archive;
  for (const auto& [name, bytes] : members) {
    TKavoStream data;
    data.Write(bytes.data(), int32_t(bytes.size()));
    archive.SetFile(name, data, level);
  }
  TKavoStream out;
  EXPECT_TRUE(archive.WriteArchive(out));
  TBytes bytes(size_t(out.Size()));
  out.Seek(0);
  out.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

TEST(FormatChecker, ZIPArchives) {
  const TBytes it = ITHeader(0x0214, 0x0214, 1, std::string(4, '\0'));
  const TBytes zip = Zip({{"readme.txt", TBytes(100, 'x')}, {"song.it", it}});
  const TAnswer answer = Check(zip);
  EXPECT_EQ(answer.Type, ettIT);
  EXPECT_EQ(answer.Tracker, "Impulse Tracker 2.14");
  EXPECT_EQ(answer.Title, "Song");

  FormatChecker::DoCheckZip = false;
  EXPECT_EQ(Check(zip).Type, ettNone);
  FormatChecker::DoCheckZip = true;

  // Behind the bytes of a self-extracting program, found from the archive's end record.
  TBytes selfExtracting(3000, 'x');
  selfExtracting.insert(selfExtracting.end(), zip.begin(), zip.end());
  EXPECT_EQ(Check(selfExtracting).Type, ettIT);

  EXPECT_EQ(Check(Zip({{"mimetype", TBytes{'a', 'u', 'd', 'i', 'o', '/', 'q', 'x', 't'}}, {"song.it", it}})).Type,
            ettNone);

  // Archives inside archives are searched as deep as the loader opens them; one level more, and
  // a chain as deep as a self-containing archive unfolds, is given up.
  EXPECT_EQ(Check(Zip({{"inner.zip", zip}})).Type, ettIT);
  TBytes chain = zip;
  for (int32_t depth = 1; depth < KavoZIPMaxNesting; ++depth) chain = Zip({{"inner.zip", chain}});
  EXPECT_EQ(Check(chain).Type, ettIT);
  chain = Zip({{"inner.zip", chain}});
  EXPECT_EQ(Check(chain).Type, ettNone);
  for (int32_t depth = 0; depth < 30; ++depth) chain = Zip({{"again.zip", chain}});
  EXPECT_EQ(Check(chain).Type, ettNone);

  // A member whose stated size is beyond the detector's member limit is not unpacked: the same
  // stored member is found with its true size and passed over with a size one above the limit.
  const TBytes stored = Zip({{"song.it", it}}, 0);
  EXPECT_EQ(Check(stored).Type, ettIT);
  TBytes huge = stored;
  const uint32_t claimed = uint32_t(FormatChecker::MaxMemberBytes + 1);
  for (size_t at = 0; at + 28 <= huge.size(); ++at) {
    if (huge[at] != 'P' || huge[at + 1] != 'K') continue;
    if (huge[at + 2] == 3 && huge[at + 3] == 4) Put32(huge, at + 22, claimed);  // local header
    if (huge[at + 2] == 1 && huge[at + 3] == 2) Put32(huge, at + 24, claimed);  // central directory
  }
  EXPECT_EQ(Check(huge).Type, ettNone);
}

// Thousands of empty members before the song cost nothing; archives of archives share one trial
// budget, so a song behind hundreds of nested members is given up, while one behind forty texts
// in a plain archive is found.
TEST(FormatChecker, ZIPMemberTrialsShareOneBudget) {
  const TBytes it = ITHeader(0x0214, 0x0214, 1, std::string(4, '\0'));
  std::vector<std::pair<std::string, TBytes>> members;
  for (int i = 0; i < 5000; ++i) members.emplace_back("empty" + std::to_string(i), TBytes{});
  members.emplace_back("song.it", it);
  EXPECT_EQ(Check(Zip(members, 0)).Type, ettIT);

  const TBytes text(100, 'x');
  // The song stands in place of the last of the 256 innermost archives (the deepest the detector
  // opens), so without a budget it would be found after all the others.
  TBytes plain = Zip({{"a.txt", text}});
  TBytes withSong = it;
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<std::pair<std::string, TBytes>> level;
    for (int i = 0; i < 16; ++i) level.emplace_back(std::string(1, char('a' + i)) + ".zip", plain);
    level.back() = {depth == 0 ? "song.it" : "p.zip", withSong};
    withSong = Zip(level);
    level.back() = {"p.zip", plain};
    plain = Zip(level);
  }
  EXPECT_EQ(Check(withSong).Type, ettNone);
  // The same song in the first innermost place is found.
  std::vector<std::pair<std::string, TBytes>> early = {{"song.it", it}};
  EXPECT_EQ(Check(Zip({{"a.zip", Zip(early)}, {"b.zip", plain}})).Type, ettIT);

  std::vector<std::pair<std::string, TBytes>> texts;
  for (int i = 0; i < 40; ++i) texts.emplace_back("readme" + std::to_string(i) + ".txt", text);
  texts.emplace_back("song.it", it);
  EXPECT_EQ(Check(Zip(texts)).Type, ettIT);
}

TEST(FormatChecker, NativeChunkWalk) {
  TBytes b;
  Put(b, 0, "QXTF");
  b.resize(8);
  Put(b, 8, "INFO");
  b.insert(b.end(), {4, 0, 0, 0, 1, 2, 3, 4});
  Put(b, b.size(), "NAME");
  b.insert(b.end(), {6, 0, 0, 0, 5, 'T', 'u', 'n', 'e', 's'});
  Put16(b, 4, uint16_t(b.size()));
  const TAnswer answer = Check(b);
  EXPECT_EQ(answer.Type, ettQXT);
  EXPECT_EQ(answer.Tracker, "KavoTracker");
  EXPECT_EQ(answer.Title, "Tunes");
  // A chunk length that wraps the walk back is not followed.
  TBytes wrap = b;
  wrap[12] = 0xF8, wrap[13] = wrap[14] = wrap[15] = 0xFF;
  wrap[6] = 0xFF, wrap[7] = 0x7F;
  EXPECT_EQ(Check(wrap).Type, ettNone);
}

// The type that an ID text alone gives a file, by the detector's rules in its order: Impulse
// Tracker ("IMPM" in the first 192 bytes), FastTracker 2 ("Extended Module: " in the first 336),
// Scream Tracker 3 ("SCRM" at 44 and 16 at 29, in the first 96), Oktalyzer ("OKTASONG"); none for
// a file of 30 bytes or less, which the detector does not look at.
TEngineTrackType TypeByID(const TBytes& b) {
  auto has = [&](size_t need, size_t at, const char* id) {
    return b.size() >= need && std::memcmp(b.data() + at, id, std::strlen(id)) == 0;
  };
  if (b.size() <= 30) return ettNone;
  if (has(192, 0, "IMPM")) return ettIT;
  if (has(336, 0, "Extended Module: ")) return ettXM;
  if (has(96, 44, "SCRM") && b[29] == 16) return ettS3M;
  if (has(8, 0, "OKTASONG")) return ettOKT;
  return ettNone;
}

// The broken files of the corpus. A file that still carries an ID text that alone names a format
// is named that format (the damage lies behind the header: fuzzed AdLib files among them carry a
// whole S3M header and are S3M files by it). Any other file is named the format it breaks (by its
// extension: the corpus names each file for it; every AdLib format gives the native FM type) or
// none, never another format.
TEST(FormatChecker, BrokenFilesAreAnswered) {
  KAVO_REQUIRE_CORPUS();
  const struct {
    const char* Extension;
    TEngineTrackType Type;
  } formats[] = {{".xm", ettXM},   {".oxm", ettXM},   {".it", ettIT},    {".okt", ettOKT}, {".mod", ettMOD},
                 {".s3m", ettS3M}, {".stm", ettSTM}, {".mtm", ettMTM}, {".669", ett669}};
  int32_t files = 0, byID = 0;
  for (const auto& path : kavotest::CorpusFiles("broken")) {
    SCOPED_TRACE(path.filename().string());
    const TBytes bytes = kavotest::ReadFileBytes(path);
    const TAnswer answer = Check(bytes, path.filename().string());
    ++files;
    const TEngineTrackType named = TypeByID(bytes);
    if (named != ettNone) {
      EXPECT_EQ(int(answer.Type), int(named));
      ++byID;
      continue;
    }
    std::string extension = path.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    TEngineTrackType own = ettNone;  // packed with xz, which the detector does not unpack; cut archives
    if (path.filename().string().rfind("adlib-", 0) == 0) {
      own = ettQXT;
    } else {
      for (const auto& f : formats)
        if (extension == f.Extension) own = f.Type;
    }
    EXPECT_TRUE(answer.Type == ettNone || answer.Type == own) << int(answer.Type) << ", not " << int(own);
  }
  EXPECT_GT(files, 400);
  EXPECT_GT(byID, 10);
}

}  // namespace

}  // namespace formatCheckerTestUnit
