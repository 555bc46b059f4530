// kavo-test-link: libopenmpt
// MOD writer: form and tag by channel and sample count, periods of notes, and every corpus MOD
// saved and read back by us and by libopenmpt with the same cells and sample data.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/MODRecords.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveMODTestUnit {

using namespace kavotest;

namespace {

std::vector<uint8_t> MODStreamBytes(TKavoStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return bytes;
}

// A song of the given channels and samples (each `bytes` bytes of a ramp) with one note in pattern 0.
void MakeSong(TEngineTrack& track, int32_t channels, int32_t samples, uint8_t note, uint32_t bytes = 64) {
  track.New(ettMOD);
  track.SetTrackChannels(channels);
  track.Patterns[0]->Vergroessern(64, channels);
  TEnginePatternNote cell = track.Patterns[0]->HoleNote(0, 0);
  cell.Note = note;
  cell.Instrument = 1;
  track.Patterns[0]->SetzeNote(0, 0, cell);
  for (int32_t s = 1; s <= samples; ++s) {
    track.Samples[size_t(s)] = std::make_unique<TEngineSample>(s);
    TEngineSample& sample = *track.Samples[size_t(s)];
    TKavoStream data;
    for (uint32_t i = 0; i < bytes; ++i) data.WriteByte(uint8_t(i * 3));
    data.Seek(0);
    sample.LesePCMSample8Bit(data, int32_t(bytes), true, false);
    sample.Length = bytes;
  }
}

// The tagless 15-sample form only for a song read from it (a later Soundtracker's), whose samples
// it holds: a small 4-channel song of another origin, or one with a finetune, gets the tag "M.K.".
TEST(SaveMODTest, FormTagAndPeriods) {
  struct TRow {
    int32_t Channels, Samples;
    uint8_t Note;
    bool FromSoundtracker;  // read from a 15-sample file
    int32_t FineTune;       // of every sample
    size_t HeaderSize;
    const char* Tag;  // empty: no tag
    uint16_t Period;
    uint8_t Reloaded;  // periods below 54 read back as the note of 54
  };
  constexpr TRow rows[] = {
      {4, 12, 61, true, 0, 600, "", 428, 61},          {4, 12, 37, false, 0, 1084, "M.K.", 1712, 37},
      {4, 12, 37, true, 16, 1084, "M.K.", 1712, 37},   {5, 12, 61, false, 0, 1084, "5CHN", 428, 61},
      {4, 20, 120, true, 0, 1084, "M.K.", 28, 97},     {2, 1, 1, false, 0, 1084, "TDZ2", 1712, 37},
      {12, 1, 61, false, 0, 1084, "12CH", 428, 61},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.Channels << " channels, " << row.Samples << " samples"
                                      << (row.FromSoundtracker ? ", from a Soundtracker" : "") << ", finetune "
                                      << row.FineTune);
    TEngineTrack track;
    MakeSong(track, row.Channels, row.Samples, row.Note);
    if (row.FromSoundtracker) track.MODSoundtracker = uint8_t(MODRecords::TMODSoundtracker::Later);
    for (int32_t s = 1; s <= row.Samples; ++s) track.Samples[size_t(s)]->FineTune = row.FineTune;
    TKavoStream out;
    ASSERT_TRUE(track.SpeichereMOD(out));
    const std::vector<uint8_t> bytes = MODStreamBytes(out);
    ASSERT_GE(bytes.size(), row.HeaderSize + 4);
    if (row.HeaderSize == 1084) EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), row.Tag);
    const uint8_t* cell = &bytes[row.HeaderSize];
    EXPECT_EQ(((cell[0] & 15) << 8) | cell[1], row.Period);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeMOD(out));
    EXPECT_EQ(back.TrackChannelsCount, row.Channels);
    EXPECT_EQ(back.Patterns[0]->HoleNote(0, 0).Note, row.Reloaded);
  }
}

// What xmp makes of a file: the format it names, empty when it refuses the file.
std::string XMPModuleType(const std::vector<uint8_t>& bytes) {
  const TempDir dir;
  WriteFileBytes(dir / "song.mod", bytes);
  const std::string command = "xmp --load-only '" + (dir / "song.mod").string() + "' </dev/null > '" +
                              (dir / "xmp.txt").string() + "' 2>&1";
  if (RunReferenceCommand(command, dir / "song.mod", dir / "xmp.txt") != 0) return {};
  const std::vector<uint8_t> text = ReadFileBytes(dir / "xmp.txt");
  const std::string said(text.begin(), text.end());
  const size_t at = said.find("Module type");
  return at == std::string::npos ? std::string() : said.substr(at, said.find('\n', at) - at);
}

// A song read from the Soundtrackers' tagless form is written in it in the layout of that form's
// own files, which xmp and libopenmpt read: a sample without a loop has one of a word, as in every
// original, and the notes lie in the form's three octaves (C-1 to B-3). A sample longer than the
// form's 32,768 words, which libopenmpt refuses there, or a note beyond the octaves, which xmp
// refuses, takes the tagged form.
TEST(SaveMODTest, FifteenSampleFormLoadsInThePeers) {
  KAVO_REQUIRE_PROGRAM("xmp");
  struct TRow {
    uint8_t Note;
    uint32_t SampleBytes;
    size_t HeaderSize;  // 600: the tagless form
  };
  for (const TRow row : {TRow{61, 64, 600}, TRow{49, 65536, 600}, TRow{61, 80000, 1084}, TRow{37, 64, 1084}}) {
    SCOPED_TRACE(::testing::Message() << "note " << int(row.Note) << ", a sample of " << row.SampleBytes << " bytes");
    TEngineTrack track;
    MakeSong(track, 4, 12, row.Note, row.SampleBytes);
    track.MODSoundtracker = uint8_t(MODRecords::TMODSoundtracker::Later);
    TKavoStream out;
    ASSERT_TRUE(track.SpeichereMOD(out));
    const std::vector<uint8_t> bytes = MODStreamBytes(out);
    EXPECT_EQ(bytes.size(), row.HeaderSize + 1024 + 12 * size_t(row.SampleBytes));
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(mod, nullptr);
    if (mod != nullptr) openmpt_module_destroy(mod);
    EXPECT_NE(XMPModuleType(bytes), "");
  }
}

// A song of another type written as a MOD holds the channels its patterns use, in the counts the
// tags name: an S3M of 32 channels whose notes reach channel 3, 5 or 17 becomes a MOD of 4, 5 or 17.
TEST(SaveMODTest, ConvertedSongKeepsTheChannelsItUses) {
  struct TRow {
    int32_t LastUsed;
    const char* Tag;
    int32_t Channels;
  };
  for (const TRow row : {TRow{3, "M.K.", 4}, TRow{5, "5CHN", 5}, TRow{17, "17CH", 17}}) {
    SCOPED_TRACE(::testing::Message() << "notes up to channel " << row.LastUsed);
    TEngineTrack track;
    MakeSong(track, 32, 1, 61);
    track.ChangeType(ettS3M);
    TEnginePatternNote cell = track.Patterns[0]->HoleNote(0, 0);
    track.Patterns[0]->SetzeNote(8, row.LastUsed - 1, cell);
    TKavoStream out;
    ASSERT_TRUE(track.SpeichereMOD(out));
    const std::vector<uint8_t> bytes = MODStreamBytes(out);
    ASSERT_GE(bytes.size(), 1084u);
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), row.Tag);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeMOD(out));
    EXPECT_EQ(back.TrackChannelsCount, row.Channels);
    EXPECT_EQ(back.Patterns[0]->HoleNote(8, row.LastUsed - 1).Note, 61);
  }
}

// An unnamed pattern behind the named ones is not written, so the file loads again.
// MOD has no special note: the conversion puts a cut on the first tick (EC0) in a free effect
// column, else a volume of 0 (C00) in place of the effect that MOD cannot hold beside a volume, and
// the writer writes the special note itself as no note.
TEST(SaveMODTest, SpecialNotesBecomeCutsOnTheFirstTick) {
  EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereMOD, ettIT),
            (std::vector<std::string>{"fade: 0 34/192", "cut: 0 34/192", "off: 0 34/192", "fade 200: 0 34/192",
                                      "cut beside a vibrato: 0 35/0"}));
}

TEST(SaveMODTest, UnnamedPatternIsNotWritten) {
  TEngineTrack track;
  MakeSong(track, 4, 1, 61);
  track.Patterns[3]->Vergroessern(64, 4);
  TEnginePatternNote cell = track.Patterns[3]->HoleNote(0, 0);
  cell.Note = 50;
  track.Patterns[3]->SetzeNote(0, 0, cell);
  TKavoStream out;
  ASSERT_TRUE(track.SpeichereMOD(out));
  TEngineTrack back;
  EXPECT_TRUE(back.LadeMOD(out));
}

TEST(SaveMODTest, CorpusRoundTrip) {
  KAVO_REQUIRE_CORPUS();
  int32_t tried = 0;
  for (const auto& path : CorpusFilesOfType({"tracker", "tracker-songs"}, {".mod"})) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> original = ReadFileBytes(path);
    TEngineTrack track;
    TKavoStream in;
    in.Write(original.data(), int32_t(original.size()));
    if (!track.LadeMOD(in)) continue;
    ++tried;
    TKavoStream out;
    ASSERT_TRUE(track.SpeichereMOD(out));
    const std::vector<uint8_t> saved = MODStreamBytes(out);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeMOD(out));
    openmpt_module* mod = openmpt_module_create_from_memory2(saved.data(), saved.size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    // The tagged form, and the tagless one where the song came from it and it holds the song: a
    // file libopenmpt always takes.
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), back.TrackChannelsCount);
    int32_t mismatches = 0;
    for (int32_t p = 0; p < back.PatternCount; ++p)
      for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < back.TrackChannelsCount; ++c) {
          const TEnginePatternNote a = track.Patterns[size_t(p)]->HoleNote(r, c);
          const TEnginePatternNote b = back.Patterns[size_t(p)]->HoleNote(r, c);
          const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
          const int ins =
              openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
          // The cell holds sample numbers up to 31 (five bits).
          const bool same = a.Note == b.Note && (a.Instrument & 31) == b.Instrument && a.Effect == b.Effect &&
                            a.EffectParameter == b.EffectParameter && note == b.Note && ins == b.Instrument;
          if (!same && mismatches++ < 5)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": " << int(a.Note) << "/"
                          << int(b.Note) << "/" << note << " " << int(a.Instrument) << "/" << int(b.Instrument) << "/"
                          << ins << " " << int(a.Effect) << "/" << int(b.Effect) << " " << int(a.EffectParameter) << "/"
                          << int(b.EffectParameter);
        }
    EXPECT_EQ(mismatches, 0);
    for (int32_t s = 1; s <= 31; ++s) {
      const TEngineSample* a = track.Samples[size_t(s)].get();
      const TEngineSample* b = back.Samples[size_t(s)].get();
      ASSERT_EQ(a == nullptr, b == nullptr) << s;
      if (!a) continue;
      ASSERT_EQ(a->Length, b->Length) << s;
      EXPECT_EQ(0, std::memcmp(a->Data(), b->Data(), a->Length & ~1u)) << s;
    }
    openmpt_module_destroy(mod);
  }
  EXPECT_GT(tried, 0);
}

}  // namespace

}  // namespace saveMODTestUnit
