// The register-stream readers (the SNG, RAW, DRO and IMF/WLF dumps, the CMF, AdLib MIDI and ROL
// replays): the corpus files load as FM songs through the load order; companion banks; the
// layouts' edge cases; damaged, truncated and mutated files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <span>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibStreamsTestUnit {

using kavotest::Bytes;

namespace {

// The corpus files of the register-stream readers (the dumps and the CMF replay).
const char* const DumpFiles[] = {"PLAYMUS1.SNG", "crusader.raw", "doofus.dro", "WONDERIN.WLF", "2.CMF", "mi2.laa", "ice_thnk.sci", "HIP_D.ROL"};

int32_t NoteCount(const TEngineTrack& song) {
  int32_t notes = 0;
  for (int32_t p = 0; p < song.TrackLength; ++p) {
    const TEnginePattern* pattern = song.Patterns[size_t(p)].get();
    for (int32_t r = 0; pattern && r < pattern->Rows; ++r)
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        const uint8_t note = pattern->HoleNote(r, c).Note;
        if (note >= 1 && note <= 120) ++notes;
      }
  }
  return notes;
}

bool LoadStreamSong(TEngineTrack& song, const Bytes& bytes, const std::string& name) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  song.Clear();
  song.LoadFileName = name;
  return song.Load(stream);
}

// A stream not held in memory (as a file stream) that counts the bytes read from it.
class TCountingStream : public TKavoStream {
public:
  explicit TCountingStream(const Bytes& bytes) { Inner.Write(bytes.data(), int32_t(bytes.size())); }
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t got = Inner.Read(Buffer, Count);
    BytesRead += got;
    return got;
  }
  int32_t SeekEx(int64_t NewPosition) override { return Inner.SeekEx(NewPosition); }
  int32_t Position() override { return Inner.Position(); }
  int32_t Size() override { return Inner.Size(); }
  int64_t BytesRead = 0;

private:
  TKavoStream Inner;
};

}  // namespace

// The whole-file read tests the reader's signature on the file's start before it copies the file:
// a file that fails it costs one look at its start, from a file stream or from memory alike; a
// file that passes comes whole, the same bytes either way.
TEST(LoadAdlibStreams, SignatureIsTestedOnTheStartBeforeTheFileIsCopied) {
  Bytes noise(1 << 20);
  uint32_t state = 12345;
  for (uint8_t& b : noise) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
  Bytes song = noise;
  std::memcpy(song.data(), "RAWADATA", 8);
  const auto test = AdlibStartsWith<"RAWADATA">;
  struct TCase {
    const Bytes* File;
    bool Taken;
  };
  for (const TCase& c : {TCase{&noise, false}, TCase{&song, true}}) {
    TCountingStream file(*c.File);
    const auto fromFile = ReadAdlibFile(file, 10, test);
    TKavoStream memory;
    memory.Write(c.File->data(), int32_t(c.File->size()));
    const auto fromMemory = ReadAdlibFile(memory, 10, test);
    EXPECT_EQ(fromFile.has_value(), c.Taken);
    EXPECT_EQ(fromMemory.has_value(), c.Taken);
    if (c.Taken) {
      EXPECT_TRUE(fromFile && *fromFile == *c.File);
      EXPECT_TRUE(fromMemory && *fromMemory == *c.File);
      EXPECT_EQ(memory.Position(), memory.Size());
    } else {
      EXPECT_EQ(file.BytesRead, int64_t(AdlibSignatureBytes));
    }
  }
  // Without a test, and for a file shorter than the look, the whole file comes as before.
  const Bytes shortSong(song.begin(), song.begin() + 100);
  TCountingStream shortFile(shortSong);
  EXPECT_TRUE(ReadAdlibFile(shortFile, 10, test) == shortSong);
  TCountingStream noiseFile(noise);
  EXPECT_TRUE(ReadAdlibFile(noiseFile, 10) == noise);
  EXPECT_FALSE(ReadAdlibFile(noiseFile, int64_t(noise.size())));
}

namespace {

TEST(LoadAdlibStreams, CorpusFilesLoadAsFMSongs) {
  KAVO_REQUIRE_CORPUS();
  for (const char* name : DumpFiles) {
    SCOPED_TRACE(name);
    auto song = std::make_unique<TEngineTrack>();
    const auto path = kavotest::CorpusDir() / "adlib" / name;
    ASSERT_TRUE(song->LoadFromFile(path.string()));
    EXPECT_EQ(song->TrackType, ettQXT);
    EXPECT_EQ(song->EffectLetterSet, eelsQXT);
    EXPECT_EQ(std::filesystem::path(song->LoadFileName).extension(), ".qxt");
    EXPECT_GT(song->InstrumentCount, 0);
    EXPECT_GT(NoteCount(*song), 20);
  }
}

TEST(LoadAdlibStreams, TheSierraBankIsFoundUnderEitherNameOrTheSongIsNotClaimed) {
  KAVO_REQUIRE_CORPUS();
  const Bytes song = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "ice_thnk.sci");
  const Bytes bank = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "icepatch.003");
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "ice_thnk.sci", song);
  auto track = std::make_unique<TEngineTrack>();
  EXPECT_FALSE(track->LoadFromFile((dir / "ice_thnk.sci").string()));
  kavotest::WriteFileBytes(dir / "icePATCH.003", bank);
  EXPECT_TRUE(track->LoadFromFile((dir / "ice_thnk.sci").string()));
  EXPECT_EQ(track->TrackType, ettQXT);
}

TEST(LoadAdlibStreams, ROLNeedsItsBankUnderEitherName) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "hip_d.rol", kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "HIP_D.ROL"));
  auto track = std::make_unique<TEngineTrack>();
  EXPECT_FALSE(track->LoadFromFile((dir / "hip_d.rol").string()));
  kavotest::WriteFileBytes(dir / "STANDARD.BNK",
                           kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "standard.bnk"));
  EXPECT_TRUE(track->LoadFromFile((dir / "hip_d.rol").string()));
  EXPECT_EQ(track->TrackType, ettQXT);
}

TEST(LoadAdlibStreams, IMFIsClaimedOnlyUnderItsExtensions) {
  KAVO_REQUIRE_CORPUS();
  const Bytes file = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / "WONDERIN.WLF");
  auto song = std::make_unique<TEngineTrack>();
  EXPECT_TRUE(LoadStreamSong(*song, file, "/x/song.IMF"));
  EXPECT_EQ(song->InitialBPM * song->InitialSpeed * song->InitialTempoRowsPerBeat, 560 * 60);
  EXPECT_TRUE(LoadStreamSong(*song, file, "/x/song.wlf"));
  EXPECT_EQ(song->InitialBPM * song->InitialSpeed * song->InitialTempoRowsPerBeat, 700 * 60);
  EXPECT_FALSE(LoadStreamSong(*song, file, "/x/song.dat"));
  EXPECT_EQ(song->TrackType, ettNone);
}

TEST(LoadAdlibStreams, IMFWithAZeroFirstWordAndHalfALastRecord) {
  // 1022 bytes: 255 whole records and half of a 256th, whose delay reads as 0.
  Bytes file(1022, 0);
  for (size_t r = 0; r < 256; ++r) {
    const size_t at = r * 4;
    if (r == 0) continue;  // the zero first word
    file[at] = uint8_t(r % 2 ? 0x20 : 0x23);
    file[at + 1] = uint8_t(r);
    if (at + 3 < file.size()) kavotest::Put16(file, at + 2, 1);
  }
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadAdlibIMFStream(file, int64_t(file.size()), ".imf", stream));
  EXPECT_EQ(stream.TotalDelay, 254);
  EXPECT_EQ(stream.Events.size(), 256u);
  EXPECT_EQ(stream.Events.back().Delay, 0);
  EXPECT_FALSE(ReadAdlibIMFStream(file, int64_t(file.size()), ".mid", stream));
}

Bytes DROHeader(uint32_t version, uint32_t length, const Bytes& data, size_t start = 24) {
  Bytes file(start, 0);
  std::memcpy(file.data(), "DBRAWOPL", 8);
  kavotest::Put32(file, 8, version);
  kavotest::Put32(file, 16, length);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

TEST(LoadAdlibStreams, DROKeepsTheFirstBankAndRefusesOtherLayouts) {
  // A wait, a write, bank 1 (dropped), bank 0, a write, an escaped write of register 4, a wait.
  const Bytes data{0x00, 0x09, 0x20, 0x01, 0x03, 0x20, 0x02, 0x02, 0xB0, 0x31, 0x04, 0x04, 0x60, 0x01, 0x01, 0x00};
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadDROStream(DROHeader(0x10000, uint32_t(data.size()), data), stream));
  const TEngineOPL3StreamEvents expected{{0, 0, 10}, {0x20, 0x01, 0}, {0xB0, 0x31, 0}, {0x04, 0x60, 2}};
  EXPECT_EQ(stream.Events, expected);
  EXPECT_EQ(stream.TotalDelay, 12);
  // Version 2 has another command layout; a length that fits no header layout is not a DRO.
  EXPECT_FALSE(ReadDROStream(DROHeader(2, uint32_t(data.size()), data), stream));
  EXPECT_FALSE(ReadDROStream(DROHeader(0x10000, 2000, data), stream));
}

// What DOSBox writes today (version 2.0) is refused by name, not as a file of no known format;
// version 1 and files of other kinds carry no such reason.
TEST(LoadAdlibStreams, DROVersion2IsRefusedByName) {
  const Bytes data{0x00, 0x09, 0x20, 0x01, 0x00, 0x09, 0xB0, 0x31, 0x00, 0x09};
  const Bytes version2 = DROHeader(2, uint32_t(data.size()), data);
  EXPECT_EQ(DROVersionRefusal(version2), "DOSBox raw OPL (DRO) version 2: this version is not read (only version 1)");
  EXPECT_EQ(DROVersionRefusal(DROHeader(0x10000, uint32_t(data.size()), data)), "");
  EXPECT_EQ(DROVersionRefusal(Bytes(40, 0)), "");
  TEngineTrack song;
  EXPECT_FALSE(LoadStreamSong(song, version2, "take.dro"));
  EXPECT_EQ(song.LoadFailure, DROVersionRefusal(version2));
  ASSERT_TRUE(LoadStreamSong(song, DROHeader(0x10000, uint32_t(data.size()), data), "take.dro"));
  EXPECT_EQ(song.LoadFailure, "");
}

TEST(LoadAdlibStreams, RAWDropsSecondBankWritesAndFollowsClockChanges) {
  Bytes file{'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', 0, 0};
  const Bytes pairs{0x00, 0x02, 0x34, 0x12,  // clock change at the start to 0x1234
                    0x01, 0x20, 0x02, 0x02,  // register 0x20, then bank 1
                    0x07, 0x20, 0x01, 0x02,  // dropped, then bank 0
                    0x31, 0xB0, 0x00, 0x00,  // key-on, wait 256
                    0xFF, 0xFF, 0x22, 0x20};  // end: the last write is never read
  file.insert(file.end(), pairs.begin(), pairs.end());
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadRAWStream(file, stream));
  const TEngineOPL3StreamEvents expected{{0x20, 0x01, 0}, {0xB0, 0x31, 256}};
  EXPECT_EQ(stream.Events, expected);
  EXPECT_EQ(stream.Rate, 18);  // a divisor of 0 stands for 65535
  EXPECT_EQ(stream.RateDenominator, 65535);
  ASSERT_EQ(stream.Rates.size(), 1u);
  EXPECT_EQ(stream.Rates[0], (TEngineOPL3StreamRate{0, 1193180, 0x1234}));
}

TEST(LoadAdlibStreams, SNGEndsAfterTheInstantBeyondItsLoopPoint) {
  Bytes file{'O', 'b', 's', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes pairs{0x01, 0x20, 0x00, 0x00, 0x31, 0xB0, 0x05, 0x40};  // loop at pair 0
  file.insert(file.end(), pairs.begin(), pairs.end());
  kavotest::Put16(file, 4, 100);  // longer than the file: cut to its 4 pairs
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadSNGStream(file, stream));
  // The second tick runs past the end, so the loop point's writes up to its wait still count.
  const TEngineOPL3StreamEvents expected{{0x20, 0x01, 0}, {0, 0, 1}, {0xB0, 0x31, 0},
                                         {0x40, 0x05, 0}, {0x20, 0x01, 0}, {0, 0, 1}};
  EXPECT_EQ(stream.Events, expected);

  // Pairs without any wait never end a tick: the song ends after one pass.
  Bytes noWait{'O', 'b', 's', 'M', 4, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x20, 0x31, 0xB0};
  EXPECT_FALSE(ReadSNGStream(noWait, stream));
}

// Damaged files never crash, and every answer is whole: a refused file leaves the song empty, an
// accepted one is an FM song. A file cut inside its fixed header (9 bytes hold none of these
// formats' headers: "ObsM" and 8 bytes, "RAWADATA" and the clock, "DBRAWOPL" and the version,
// "CTMF" and 36 bytes, the ROL version, signature and tempo fields) is refused; so is every
// replay whose companion bank is not beside the bytes (the Sierra and ROL songs; a LucasArts song
// carries its instruments).
TEST(LoadAdlibStreams, DamagedFilesNeverCrash) {
  KAVO_REQUIRE_CORPUS();
  auto song = std::make_unique<TEngineTrack>();
  auto expectWhole = [&](bool loaded) {
    if (loaded) {
      EXPECT_EQ(song->TrackType, ettQXT);
    } else {
      EXPECT_EQ(song->TrackType, ettNone);
    }
  };
  int32_t brokenFiles = 0;
  for (const auto& path : kavotest::CorpusFiles("broken")) {
    if (path.filename().string().rfind("adlib-", 0) != 0) continue;
    SCOPED_TRACE(path.string());
    expectWhole(song->LoadFromFile(path.string()));
    ++brokenFiles;
  }
  EXPECT_GT(brokenFiles, 0);
  const struct {
    const char* Name;
    bool HeaderAt9;  // the format has a fixed header longer than 9 bytes
    bool NeedsBank;  // a replay whose bank is not given with the bytes
  } files[] = {{"PLAYMUS1.SNG", true, false}, {"crusader.raw", true, false}, {"doofus.dro", true, false},
               {"WONDERIN.WLF", false, false}, {"2.CMF", true, false},      {"mi2.laa", false, false},
               {"ice_thnk.sci", false, true},  {"HIP_D.ROL", true, true},     {"Flying.mdi", true, false}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const Bytes file = kavotest::ReadFileBytes(kavotest::CorpusDir() / "adlib" / f.Name);
    ASSERT_GT(file.size(), 100u);
    for (size_t cut : {size_t(9), size_t(13), size_t(25), file.size() / 3, file.size() - 1}) {
      const Bytes part(file.begin(), file.begin() + std::ptrdiff_t(std::min(cut, file.size())));
      const bool loaded = LoadStreamSong(*song, part, f.Name);
      expectWhole(loaded);
      if ((cut == 9 && f.HeaderAt9) || f.NeedsBank) EXPECT_FALSE(loaded) << "cut at " << cut;
    }
    Bytes mutated = file;
    uint32_t seed = 12345;
    for (int round = 0; round < 4; ++round) {
      for (int k = 0; k < 64; ++k) {
        seed = seed * 1103515245u + 12345u;
        mutated[8 + (seed >> 8) % (mutated.size() - 8)] = uint8_t(seed >> 24);
      }
      expectWhole(LoadStreamSong(*song, mutated, f.Name));
    }
  }
}

// The replays with a companion bank, read directly so that the bank is present: truncated and
// mutated songs, and mutated banks, never crash. A song cut to 3 bytes (inside every header) is
// refused, and so is a bank cut to 2 bytes (not even its version word) where the song needs it
// (the LucasArts song carries its own instruments); the whole song with its whole bank is read.
TEST(LoadAdlibStreams, DamagedSongsAndBanksOfTheReplaysNeverCrash) {
  KAVO_REQUIRE_CORPUS();
  const auto dir = kavotest::CorpusDir() / "adlib";
  struct TCase {
    const char* Song;
    const char* Bank;
    bool (*Read)(std::span<const uint8_t>, std::span<const uint8_t>, TEngineOPL3Stream&);
    bool NeedsBank;
  };
  const TCase cases[] = {{"HIP_D.ROL", "standard.bnk", ReadROLStream, true},
                         {"ice_thnk.sci", "icepatch.003", ReadAdlibMIDIStream, true},
                         {"mi2.laa", "icepatch.003", ReadAdlibMIDIStream, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Song);
    const Bytes song = kavotest::ReadFileBytes(dir / c.Song);
    const Bytes bank = kavotest::ReadFileBytes(dir / c.Bank);
    TEngineOPL3Stream stream;
    EXPECT_TRUE(c.Read(song, bank, stream));
    for (size_t cut : {size_t(3), size_t(40), size_t(201), song.size() / 2, song.size() - 1}) {
      const bool read = c.Read(std::span(song).first(std::min(cut, song.size())), bank, stream);
      if (cut == 3) EXPECT_FALSE(read);
    }
    for (size_t cut : {size_t(2), size_t(20), bank.size() / 2}) {
      const bool read = c.Read(song, std::span(bank).first(cut), stream);
      if (cut == 2 && c.NeedsBank) EXPECT_FALSE(read);
    }
    uint32_t seed = 777;
    Bytes mutatedSong = song, mutatedBank = bank;
    for (int round = 0; round < 6; ++round) {
      for (int k = 0; k < 32; ++k) {
        seed = seed * 1103515245u + 12345u;
        mutatedSong[(seed >> 8) % mutatedSong.size()] = uint8_t(seed >> 24);
        seed = seed * 1103515245u + 12345u;
        mutatedBank[(seed >> 8) % mutatedBank.size()] = uint8_t(seed >> 24);
      }
      c.Read(mutatedSong, bank, stream);
      c.Read(song, mutatedBank, stream);
    }
  }
}

}  // namespace

}  // namespace loadAdlibStreamsTestUnit
