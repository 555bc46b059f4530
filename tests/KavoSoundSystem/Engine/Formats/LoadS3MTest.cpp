// kavo-test-link: libopenmpt
// S3M reader: order padding, panning table, channel bytes, old-version defaults, note bytes,
// and every S3M of the corpus against libopenmpt's view of its patterns.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AdplayRender.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "QXTFileBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadS3MTestUnit {

using namespace kavotest;

namespace {

bool LoadS3MBytes(TEngineTrack& track, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return track.LadeS3M(stream);
}

void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}

// An S3M in memory: one pattern whose first row holds one cell in channel 0, orders, optional
// panning table, channel bytes.
struct TS3MBuilder {
  std::vector<uint8_t> Orders = {0, 0, 0};
  bool PadOrders = true;
  uint16_t Version = 0x1320;
  uint8_t GlobalVolume = 64;
  std::vector<uint8_t> ChannelBytes = std::vector<uint8_t>(32, 0x80);
  std::vector<uint8_t> PanTable;  // empty: none
  uint8_t NoteByte = 0x40;
  uint8_t Effect = 0, Parameter = 0;

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> f(96, 0);
    std::memcpy(f.data(), "s3m test", 8);
    f[28] = 0x1A;
    f[29] = 16;
    Put16(f, 32, uint16_t(Orders.size()));
    Put16(f, 34, 0);
    Put16(f, 36, 1);
    Put16(f, 40, Version);
    Put16(f, 42, 2);
    std::memcpy(&f[44], "SCRM", 4);
    f[48] = GlobalVolume;
    f[49] = 6;
    f[50] = 125;
    f[51] = 0xB0;
    f[53] = PanTable.empty() ? 0 : 252;
    for (size_t c = 0; c < 32; ++c) f[64 + c] = ChannelBytes[c];
    f.insert(f.end(), Orders.begin(), Orders.end());
    if (PadOrders && (Orders.size() & 1)) f.push_back(255);
    const size_t pointerAt = f.size();
    f.resize(f.size() + 2, 0);
    f.insert(f.end(), PanTable.begin(), PanTable.end());
    while (f.size() % 16) f.push_back(0);
    Put16(f, pointerAt, uint16_t(f.size() / 16));
    std::vector<uint8_t> packed = {0xA0, NoteByte, 1, Effect, Parameter, 0};
    packed[0] = uint8_t(0x20 | (Effect ? 0x80 : 0));
    if (!Effect) packed = {0x20, NoteByte, 1, 0};
    packed.insert(packed.end(), 63, 0);
    f.push_back(uint8_t(packed.size()));
    f.push_back(uint8_t(packed.size() >> 8));
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
  }
};

TEST(LoadS3MTest, HeaderEdgeCases) {
  {
    SCOPED_TRACE("odd order count with a 255 pad byte");
    TS3MBuilder b;
    b.ChannelBytes[0] = 0;
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, b.Build()));
    EXPECT_EQ(track.Patterns[0]->HoleNote(0, 0).Note, 61);
    EXPECT_EQ(track.TrackLength, 3);
  }
  {
    SCOPED_TRACE("version 0x1300, global volume 0");
    TS3MBuilder b;
    b.ChannelBytes[0] = 0;
    b.Version = 0x1300;
    b.GlobalVolume = 0;
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, b.Build()));
    EXPECT_EQ(track.InitialGlobalVolume, 256);
    EXPECT_TRUE(track.FastVolumeSlides);
  }
  {
    SCOPED_TRACE("disabled channel bytes");
    TS3MBuilder b;
    b.ChannelBytes[0] = 0;
    b.ChannelBytes[1] = 0x85;
    b.ChannelBytes[2] = 8;
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, b.Build()));
    EXPECT_EQ(track.TrackChannelsCount, 3);
    EXPECT_TRUE(track.ChannelSettings[1].Mute);
    EXPECT_TRUE(track.ChannelSettings[1].Disable);
    EXPECT_FALSE(track.ChannelSettings[2].Disable);
    EXPECT_EQ(track.ChannelSettings[0].Panning, 64u);
    EXPECT_EQ(track.ChannelSettings[2].Panning, 192u);
  }
  {
    SCOPED_TRACE("panning table");
    TS3MBuilder b;
    for (int c = 0; c < 3; ++c) b.ChannelBytes[size_t(c)] = 0;
    b.PanTable = std::vector<uint8_t>(32, 0);
    b.PanTable[0] = 0x2F;
    b.PanTable[1] = 0x20;
    b.PanTable[2] = 0x0F;
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, b.Build()));
    EXPECT_EQ(track.ChannelSettings[0].Panning, 256u);
    EXPECT_EQ(track.ChannelSettings[1].Panning, 0u);
    EXPECT_EQ(track.ChannelSettings[2].Panning, 64u);
  }
  {
    SCOPED_TRACE("refusals");
    TS3MBuilder b;
    std::vector<uint8_t> bytes = b.Build();
    bytes[29] = 17;
    TEngineTrack track;
    EXPECT_FALSE(LoadS3MBytes(track, bytes));
    EXPECT_FALSE(LoadS3MBytes(track, std::vector<uint8_t>(95, 0)));
    bytes = b.Build();
    bytes.resize(99);  // the order list is cut short
    EXPECT_FALSE(LoadS3MBytes(track, bytes));
  }
}

// One 4-bit ADPCM sample (pack 4) in a file whose sample-format word is 1 (signed PCM) or 2
// (unsigned PCM): a delta table of 0, +1, -1, then the nibbles 1 1 1 1 2 2.
// An S3M of one instrument and one pattern, two orders long, on the first channel (its byte
// given, the others off), up to and with the instrument's 80-byte header, zero: the header's
// place, the pattern's parapointer's and the file's alignment to 16 bytes as its parts need.
struct TOneInstrumentS3M {
  std::vector<uint8_t> File;
  size_t Header = 0, PatternPointer = 0;

  TOneInstrumentS3M(uint16_t sampleFormat, uint8_t masterVolume, uint8_t firstChannel) : File(96, 0) {
    std::vector<uint8_t>& f = File;
    std::memcpy(f.data(), "one instrument", 14);
    f[28] = 0x1A;
    f[29] = 16;
    Put16(f, 32, 2);  // orders
    Put16(f, 34, 1);  // instruments
    Put16(f, 36, 1);  // patterns
    Put16(f, 40, 0x1320);
    Put16(f, 42, sampleFormat);
    std::memcpy(&f[44], "SCRM", 4);
    f[48] = 64;
    f[49] = 6;
    f[50] = 125;
    f[51] = masterVolume;
    for (size_t c = 0; c < 32; ++c) f[64 + c] = c == 0 ? firstChannel : 255;
    f.insert(f.end(), {0, 255});
    const size_t pointers = f.size();
    PatternPointer = pointers + 2;
    f.resize(f.size() + 4, 0);
    Align();
    Put16(f, pointers, uint16_t(f.size() / 16));
    Header = f.size();
    f.resize(f.size() + 80, 0);
  }
  void Align() { File.resize((File.size() + 15) / 16 * 16, 0); }
  // The pattern from here: its packed rows, of which the bytes given begin the first.
  void PutPattern(const std::vector<uint8_t>& firstRow) {
    Align();
    Put16(File, PatternPointer, uint16_t(File.size() / 16));
    File.resize(File.size() + 2);
    Put16(File, File.size() - 2, uint16_t(firstRow.size() + 64));
    File.insert(File.end(), firstRow.begin(), firstRow.end());
    File.insert(File.end(), 64, 0);
  }
};

std::vector<uint8_t> S3MWithADPCMSample(uint16_t sampleFormat) {
  TOneInstrumentS3M s3m(sampleFormat, 0xB0, 0);
  std::vector<uint8_t>& f = s3m.File;
  const size_t header = s3m.Header;
  f[header] = 1;
  f[header + 16] = 6;   // length
  f[header + 28] = 64;  // volume
  f[header + 30] = 4;   // pack: ADPCM
  Put16(f, header + 32, 8363);
  std::memcpy(&f[header + 76], "SCRS", 4);
  s3m.PutPattern({});
  s3m.Align();
  Put16(f, header + 14, uint16_t(f.size() / 16));
  std::vector<uint8_t> table(16, 0);
  table[1] = 1;
  table[2] = 0xFF;
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), {0x11, 0x11, 0x22});
  return f;
}

TEST(LoadS3MTest, ADPCMSamplesAreSignedInEveryFile) {
  for (uint16_t format : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(format);
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, S3MWithADPCMSample(format)));
    ASSERT_TRUE(track.Samples[1]);
    const TEngineSample& sample = *track.Samples[1];
    ASSERT_EQ(sample.Length, 6u);
    const std::vector<int8_t> expected = {1, 2, 3, 4, 3, 2};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(int8_t(sample.Data()[i]), expected[i]) << i;
  }
}

// An S3M of one AdLib instrument (named Name, or without a name) on the first AdLib channel, whose
// first row strikes C-5 with it; MasterVolume is header byte 51.
std::vector<uint8_t> S3MWithAdlibNote(const std::string& name, uint8_t masterVolume) {
  TOneInstrumentS3M s3m(2, masterVolume, 16);  // AdLib channel A1
  std::vector<uint8_t>& f = s3m.File;
  const size_t header = s3m.Header;
  f[header] = 2;  // AdLib melody
  // Two sine operators, the carrier at full level, held at their attack's peak.
  const uint8_t registers[12] = {0x21, 0x21, 0x10, 0x00, 0xF0, 0xF0, 0x07, 0x07, 0, 0, 0, 0};
  std::memcpy(&f[header + 16], registers, sizeof registers);
  f[header + 28] = 64;
  Put16(f, header + 32, 8363);
  std::memcpy(&f[header + 48], name.data(), std::min<size_t>(name.size(), 27));
  std::memcpy(&f[header + 76], "SCRI", 4);
  s3m.PutPattern({0x20, 0x40, 1});  // C-5, instrument 1
  return f;
}

// An AdLib instrument sounds whatever its name: one without a name (as most are) lost the sample
// slot that a note's loudness is read from, so its notes fell silent after their first tick. The
// chip plays at one level whatever the song's master volume and Sound Blaster mix.
TEST(LoadS3MTest, AdlibInstrumentsSoundWithoutANameAtEveryMasterVolume) {
  constexpr int32_t Rate = 22050, Frames = Rate / 2;
  const auto level = [&](const std::string& name, uint8_t masterVolume) {
    TKavoStream stream;
    LoadBytes(stream, S3MWithAdlibNote(name, masterVolume));
    TEngineTrack song;
    EXPECT_TRUE(song.Load(stream));
    EXPECT_EQ(song.TrackType, ettS3M);
    const std::vector<float> mono = adplayrender::RenderSong(song, Rate, Frames);
    EXPECT_EQ(mono.size(), size_t(Frames));
    double sum = 0;
    for (float v : mono) sum += double(v) * v;
    return 10 * std::log10(sum / double(std::max<size_t>(mono.size(), 1)) + 1e-20);
  };
  const double named = level("an organ", 0xB0);
  ASSERT_GT(named, -30.0);
  const struct {
    const char* Name;
    uint8_t MasterVolume;
  } cases[] = {{"", 0xB0}, {"", 0x20}, {"an organ", 0x20}, {"", 0x80 | 127}};
  for (const auto& [name, masterVolume] : cases) {
    SCOPED_TRACE(std::string("\"") + name + "\", master volume " + std::to_string(masterVolume));
    EXPECT_NEAR(level(name, masterVolume), named, 0.05);
  }
}

TEST(LoadS3MTest, NoteBytes) {
  struct TRow {
    uint8_t Byte, Note;
  };
  constexpr TRow rows[] = {{0x40, 61}, {0x00, 13}, {0x7B, 13 + 7 * 12 + 11}, {254, 254}, {255, 0}};
  for (const TRow& row : rows) {
    TS3MBuilder b;
    b.ChannelBytes[0] = 0;
    b.NoteByte = row.Byte;
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, b.Build()));
    EXPECT_EQ(track.Patterns[0]->HoleNote(0, 0).Note, row.Note) << int(row.Byte);
  }
}

// libopenmpt numbers notes as we do (C-5 = 61, 254 cut); its "volume" column value is read
// through the volume-effect command.
TEST(LoadS3MTest, CorpusAgreesWithLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<std::filesystem::path> files = CorpusFilesOfType({"tracker", "tracker-songs"}, {".s3m"});
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    TEngineTrack track;
    ASSERT_TRUE(LoadS3MBytes(track, bytes));
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    const int32_t channels = std::min(openmpt_module_get_num_channels(mod), track.TrackChannelsCount);
    const int32_t patterns = std::min(openmpt_module_get_num_patterns(mod), track.PatternCount);
    int32_t mismatches = 0;
    for (int32_t p = 0; p < patterns; ++p) {
      const int32_t rows = std::min(openmpt_module_get_pattern_num_rows(mod, p), track.Patterns[size_t(p)]->Rows);
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < channels; ++c) {
          const TEnginePatternNote cell = track.Patterns[size_t(p)]->HoleNote(r, c);
          const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
          const int ins =
              openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
          if ((note != cell.Note || ins != cell.Instrument) && mismatches++ < 5)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": note " << int(cell.Note)
                          << " vs " << note << ", instrument " << int(cell.Instrument) << " vs " << ins;
        }
    }
    EXPECT_EQ(mismatches, 0);
    openmpt_module_destroy(mod);
  }
}

}  // namespace

namespace {

// Broken files and every MOD/S3M of the corpus cut short at many lengths: the MOD and S3M
// readers answer without reading outside their buffers (the sanitizers watch) or hanging.
TEST(LoadS3MTest, BrokenAndTruncatedFilesAreSafe) {
  KAVO_REQUIRE_CORPUS();
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& path : CorpusFiles("broken")) inputs.push_back(ReadFileBytes(path));
  for (const auto& path : CorpusFilesOfType({"tracker", "tracker-songs"}, {".s3m", ".mod"})) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    for (size_t cut : {size_t(97), size_t(600), size_t(1084), bytes.size() / 2, bytes.size() - 1})
      if (cut < bytes.size()) inputs.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
  }
  ASSERT_FALSE(inputs.empty());
  for (const auto& bytes : inputs) {
    TEngineTrack track;
    TKavoStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
    if (track.LadeS3M(stream)) EXPECT_EQ(track.TrackType, ettS3M);
    if (track.LadeMOD(stream)) EXPECT_EQ(track.TrackType, ettMOD);
  }
}

}  // namespace

}  // namespace loadS3MTestUnit
