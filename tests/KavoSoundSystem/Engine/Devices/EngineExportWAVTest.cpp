// WAV export driven by a deterministic source: file layout, the format sox reads back,
// normalisation peaks, float output, 24-bit packing and a cancelled export.

#include "Engine/Devices/EngineExportWAV.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "FakeSoundMixer.h"
#include "KernelWidths.h"
#include "KavoUtils/KavoSaveFile.h"
#include "ChildProcess.h"
#include "SineSong.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace engineExportWAVTestUnit {

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Exports the fake's song into a file; returns the file's bytes.
std::vector<uint8_t> Export(TFakeSoundMixer& mixer, const std::filesystem::path& file, bool normalize,
                            TEngineExportProgressCallback callback = nullptr, void* data = nullptr) {
  TKavoStream temp;
  {
    TKavoFileStream output(file.string(), TKavoFileStream::TMode::CreateNew);
    TEngineExportWAV exporter(&mixer, normalize, false, true, callback, data);
    exporter.ExportTrack(output, temp);
  }
  return kavotest::ReadFileBytes(file);
}

float Sine(int64_t i) { return 0.5f * std::sin(static_cast<float>(i) * 0.01f) + 0.1f; }

}  // namespace

TEST(EngineExportWAV, HeaderAndSizesOfAStereo16BitExport) {
  kavotest::TempDir dir;
  TFakeSoundMixer mixer;
  mixer.BufferSamples = 4096;
  mixer.SongFrames = 10000;
  mixer.Signal = Sine;
  const std::vector<uint8_t> wav = Export(mixer, dir / "a.wav", false);
  ASSERT_EQ(wav.size(), 44u + 4u * 10000u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(wav, 4), 36u + 40000u);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U16(wav, 20), 1);
  EXPECT_EQ(U16(wav, 22), 2);
  EXPECT_EQ(U32(wav, 24), 44100u);
  EXPECT_EQ(U32(wav, 28), 176400u);
  EXPECT_EQ(U16(wav, 32), 4);
  EXPECT_EQ(U16(wav, 34), 16);
  EXPECT_EQ(U32(wav, 40), 40000u);
  // The mixer's settings are back as they were, and the song loops again.
  EXPECT_EQ(mixer.Bits_, 16);
  EXPECT_FALSE(mixer.Float_);
  EXPECT_FALSE(mixer.Offline);
  EXPECT_EQ(mixer.LoopCount, -1);
}

TEST(EngineExportWAV, SoxReadsTheChosenFormat) {
  KAVO_REQUIRE_PROGRAM("soxi");
  struct Row {
    int32_t rate, channels, bits;
    bool isFloat;
    const char* encoding;
  };
  const Row rows[] = {
      {44100, 2, 16, false, "Signed Integer PCM"}, {22050, 1, 8, false, "Unsigned Integer PCM"},
      {48000, 2, 24, false, "Signed Integer PCM"}, {96000, 1, 32, false, "Signed Integer PCM"},
      {44100, 2, 32, true, "Floating Point PCM"},
  };
  for (const Row& row : rows) {
    kavotest::TempDir dir;
    TFakeSoundMixer mixer;
    mixer.Rate_ = row.rate;
    mixer.Channels_ = row.channels;
    mixer.Bits_ = row.bits;
    mixer.Float_ = row.isFloat;
    mixer.BufferSamples = 1000;
    mixer.SongFrames = 2500;
    mixer.Signal = Sine;
    Export(mixer, dir / "f.wav", true);
    const std::string path = (dir / "f.wav").string();
    std::string rate, channels, bits, encoding;
    ASSERT_EQ(kavotest::RunCommand("soxi -r '" + path + "'", &rate), 0);
    kavotest::RunCommand("soxi -c '" + path + "'", &channels);
    kavotest::RunCommand("soxi -b '" + path + "'", &bits);
    kavotest::RunCommand("soxi -e '" + path + "'", &encoding);
    EXPECT_EQ(std::stoi(rate), row.rate) << row.bits;
    EXPECT_EQ(std::stoi(channels), row.channels) << row.bits;
    EXPECT_EQ(std::stoi(bits), row.bits) << row.bits;
    EXPECT_EQ(encoding.substr(0, encoding.find('\n')), row.encoding) << row.bits;
  }
}

TEST(EngineExportWAV, Normalised16BitExportPeaksAtTheIntegerLimit) {
  kavotest::TempDir dir;
  TFakeSoundMixer mixer;
  mixer.BufferSamples = 4096;
  mixer.SongFrames = 20000;
  mixer.Signal = Sine;  // peaks at 0.5 around a DC offset of 0.1
  const std::vector<uint8_t> wav = Export(mixer, dir / "n.wav", true);
  ASSERT_EQ(wav.size(), 44u + 80000u);
  int32_t peak = 0;
  int64_t sum = 0;
  for (size_t at = 44; at < wav.size(); at += 2) {
    const int16_t v = static_cast<int16_t>(U16(wav, at));
    peak = std::max(peak, std::abs(int32_t{v}));
    sum += v;
  }
  EXPECT_NEAR(peak, 0.966051 * 32767, 2.0);
  EXPECT_NEAR(static_cast<double>(sum) / 40000.0, 0.0, 40.0);  // the offset is gone
}

TEST(EngineExportWAV, FloatExportHasFormatTag3AndPeaksAtOne) {
  kavotest::TempDir dir;
  TFakeSoundMixer mixer;
  mixer.Bits_ = 32;
  mixer.Float_ = true;
  mixer.BufferSamples = 4096;
  mixer.SongFrames = 20000;
  mixer.Signal = Sine;
  const std::vector<uint8_t> wav = Export(mixer, dir / "f.wav", true);
  ASSERT_EQ(wav.size(), 44u + 8u * 20000u);
  EXPECT_EQ(U16(wav, 20), 3);
  EXPECT_EQ(U16(wav, 34), 32);
  EXPECT_EQ(U32(wav, 28), 44100u * 8u);
  float peak = 0.0f;
  for (size_t at = 44; at < wav.size(); at += 4) {
    float v;
    std::memcpy(&v, wav.data() + at, 4);
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_NEAR(peak, 1.0f, 1e-6f);
}

TEST(EngineExportWAV, NormalisationRemovesTheOffsetAndScalesThePeak) {
  struct Row {
    int32_t bits;
    bool isFloat;
    float wantGain;
  };
  // Samples 0.6 and -0.4: average 0.1, peak 0.5 after removing it.
  const Row rows[] = {{16, false, 0.966051f / 0.5f}, {24, false, 0.966051f / 0.5f},
                      {8, false, 0.966051f / 0.5f},  {32, false, 0.966051f / 0.5f},
                      {32, true, 1.0f / 0.5f},       {12, false, 1.0f / 0.5f}};
  for (const Row& row : rows) {
    TEngineExportWAV exporter(nullptr, true, false, false, nullptr, nullptr);
    const float samples[] = {0.6f, -0.4f};
    float minimum = 0, maximum = 0;
    double sum = 0;
    int64_t counted = 0;
    TEngineExportWAV::ScanMinMaxPeaks(samples, 2, minimum, maximum, sum, counted);
    exporter.InitNormalization(minimum, maximum, sum, counted, row.bits, row.isFloat);
    EXPECT_FLOAT_EQ(exporter.NormalizeOffset, -0.1f) << row.bits;
    EXPECT_NEAR(exporter.NormalizeGain, row.wantGain, 1e-5f) << row.bits;
  }
  TEngineExportWAV silent(nullptr, true, false, false, nullptr, nullptr);
  silent.InitNormalization(0, 0, 0, 0, 16, false);
  EXPECT_EQ(silent.NormalizeGain, 0.0f);
}

TEST(EngineExportWAV, TwentyFourBitSamplesAreThreeBytesLowFirst) {
  TEngineExportWAV exporter(nullptr, false, false, false, nullptr, nullptr);
  exporter.Dither = EngineFunctions::DitherInit(24, 0.5f, false);
  const float x = static_cast<float>(0x123456) / exporter.Dither.Scale;
  uint8_t out[3] = {};
  exporter.ConvertBufferTo24Bit(&x, out, 1);
  EXPECT_EQ(out[0], 0x56);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(out[2], 0x12);
}

TEST(EngineExportWAV, ACancelledExportIsAWellFormedShorterFile) {
  // Normalised: cancelled in the middle of the conversion pass. Without normalisation each buffer
  // is converted as it is rendered: cancelled after the fourth buffer.
  for (const bool normalize : {true, false}) {
    kavotest::TempDir dir;
    TFakeSoundMixer mixer;
    mixer.BufferSamples = 1000;
    mixer.SongFrames = 10000;
    mixer.Signal = Sine;
    int calls = 0;
    auto inConversion = [](void* data, int32_t percent) {
      int& n = *static_cast<int*>(data);
      if (percent >= 75 && percent < 100) ++n;
      return n < 4;
    };
    auto inRendering = [](void* data, int32_t percent) {
      int& n = *static_cast<int*>(data);
      if (percent < 100) ++n;
      return n <= 4;
    };
    const std::vector<uint8_t> wav =
        Export(mixer, dir / "c.wav", normalize, normalize ? +inConversion : +inRendering, &calls);
    ASSERT_GT(wav.size(), 44u) << normalize;
    EXPECT_LT(wav.size(), 44u + 40000u) << normalize;
    if (!normalize) EXPECT_EQ(wav.size(), 44u + 4u * 4000u);
    EXPECT_EQ(U32(wav, 40), wav.size() - 44) << normalize;
    EXPECT_EQ(U32(wav, 4), wav.size() - 8) << normalize;
    EXPECT_EQ(mixer.LoopCount, -1) << normalize;
  }
}

// Without normalisation every sample is the mixer's float rounded at 16-bit scale, halves to
// even, across buffer boundaries and whatever the buffer size: checked against the C library's
// rounding. A signal that crosses many halves is used. The rounding loop is built for AVX2 too:
// both forms, where the processor has AVX2.
TEST(EngineExportWAV, UnnormalisedSamplesAreTheRoundedMixerOutput) {
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth) {
  for (const int32_t buffer : {1, 333, 4096}) {
    kavotest::TempDir dir;
    TFakeSoundMixer mixer;
    mixer.BufferSamples = buffer;
    mixer.SongFrames = 5000;
    mixer.Signal = [](int64_t i) { return static_cast<float>(i % 2001 - 1000) * (0.5f / 32767.0f) * 1.5f; };
    const std::vector<uint8_t> wav = Export(mixer, dir / "u.wav", false);
    ASSERT_EQ(wav.size(), 44u + 4u * 5000u) << buffer;
    for (int64_t i = 0; i < 10000; ++i) {
      const float scaled = mixer.Signal(i) * 32767.0f;
      const auto expected = static_cast<int16_t>(std::nearbyint(static_cast<double>(scaled)));
      ASSERT_EQ(static_cast<int16_t>(U16(wav, 44 + 2 * static_cast<size_t>(i))), expected)
          << "buffer " << buffer << " sample " << i << " of " << scaled;
    }
  }
  });
}

// A normalised export into a file keeps the song's float samples in a scratch file that has no
// name: afterwards the folder holds the new file only, and the export peaks where it should.
TEST(EngineExportWAV, NormalisedExportIntoAFileLeavesOnlyTheFile) {
  kavotest::TempDir dir;
  const auto file = dir / "n.wav";
  TFakeSoundMixer mixer;
  mixer.BufferSamples = 4096;
  mixer.SongFrames = 20000;
  mixer.Signal = Sine;
  TEngineExportWAV exporter(&mixer, true, false, true, nullptr, nullptr);
  std::string why;
  ASSERT_TRUE(exporter.ExportTrackToFile(file.string(), &why)) << why;
  const std::vector<uint8_t> wav = kavotest::ReadFileBytes(file);
  ASSERT_EQ(wav.size(), 44u + 80000u);
  int32_t peak = 0;
  for (size_t at = 44; at < wav.size(); at += 2) peak = std::max(peak, std::abs(int32_t{static_cast<int16_t>(U16(wav, at))}));
  EXPECT_NEAR(peak, 0.966051 * 32767, 2.0);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u);
}

namespace {

// A song of a second through the fake mixer.
void SecondOfSine(TFakeSoundMixer& mixer) {
  mixer.BufferSamples = 4096;
  mixer.SongFrames = 44100;
  mixer.Signal = Sine;
}

const std::vector<uint8_t> OldTake = {'o', 'l', 'd', ' ', 't', 'a', 'k', 'e'};


}  // namespace

// On a full disk the export into a file fails, says so, and the old file stays as it was.
TEST(EngineExportWAV, FullDiskLeavesTheOldFileWhole) {
  kavotest::FullFileSystem disk;
  KAVO_REQUIRE(disk.Mounted(), disk.Why());
  const auto file = disk / "take.wav";
  kavotest::WriteFileBytes(file, OldTake);
  ASSERT_TRUE(disk.Fill());
  TFakeSoundMixer mixer;
  SecondOfSine(mixer);
  TEngineExportWAV exporter(&mixer, false, false, true, nullptr, nullptr);
  std::string why;
  EXPECT_FALSE(exporter.ExportTrackToFile(file.string(), &why));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_EQ(kavotest::ReadFileBytes(file), OldTake);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 2u);  // the old file and the filler
}

// With room, the export replaces the old file whole; a render ended by its caller (a time limit,
// KeepRenderedOnCancel) writes what was rendered over it and counts as written, while /dev/full
// fails it.
TEST(EngineExportWAV, ExportIntoAFileReplacesTheOldOne) {
  kavotest::TempDir dir;
  const auto file = dir / "take.wav";
  kavotest::WriteFileBytes(file, OldTake);
  TFakeSoundMixer mixer;
  SecondOfSine(mixer);
  // Cancels the rendering pass once a quarter of the song is there.
  auto quarter = [](void* data, int32_t percent) {
    return percent >= 75 || static_cast<TFakeSoundMixer*>(data)->SongDone < 11025;
  };
  TEngineExportWAV exporter(&mixer, false, false, true, quarter, &mixer);
  exporter.KeepRenderedOnCancel = true;
  ASSERT_TRUE(exporter.ExportTrackToFile(file.string()));
  EXPECT_TRUE(exporter.Cancelled);
  const std::vector<uint8_t> wav = kavotest::ReadFileBytes(file);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(wav, 40), wav.size() - 44);
  EXPECT_LT(wav.size(), 44u + 4u * 44100u);

  std::string why;
  EXPECT_FALSE(exporter.ExportTrackToFile("/dev/full", &why));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
}

// A user's cancel over a file that is there leaves that file byte for byte as it was, in whichever
// pass it comes (rendering, normalising, converting), and nothing beside it; into a new name the
// export writes what was rendered until then, a well-formed shorter file, unless no sound was
// written yet (a normalised export cancelled before its conversion pass): then no file
// is made.
TEST(EngineExportWAV, ACancelledExportKeepsTheOldFile) {
  // The callback answers false once the song has rendered Frames, or from Percent on (the passes
  // after the rendering count by percent).
  struct TCase {
    bool Normalise;
    int64_t Frames;
    int32_t Percent;
    bool NewFileMade;  // into a new name: false where the cancel comes before any sound is written
    TFakeSoundMixer* Mixer = nullptr;
  };
  for (TCase c : {TCase{false, 11025, 101, true}, TCase{true, 11025, 101, false}, TCase{true, 44100, 60, false},
                  TCase{true, 44100, 85, false}}) {
    SCOPED_TRACE(testing::Message() << (c.Normalise ? "normalised" : "direct") << ", cancelled at " << c.Frames
                                    << " frames or " << c.Percent << " %");
    kavotest::TempDir dir;
    const auto old = dir / "take.wav";
    kavotest::WriteFileBytes(old, OldTake);
    auto until = [](void* data, int32_t percent) {
      const TCase& at = *static_cast<const TCase*>(data);
      return percent < at.Percent && at.Mixer->SongDone < at.Frames;
    };
    TFakeSoundMixer mixer;
    SecondOfSine(mixer);
    c.Mixer = &mixer;
    TEngineExportWAV exporter(&mixer, c.Normalise, false, true, until, &c);
    std::string why;
    EXPECT_FALSE(exporter.ExportTrackToFile(old.string(), &why));
    EXPECT_TRUE(exporter.Cancelled);
    EXPECT_EQ(why, "cancelled: the old file was kept");
    EXPECT_EQ(kavotest::ReadFileBytes(old), OldTake);
    EXPECT_EQ(kavotest::ReadFileBytes(dir / "take.wav"), OldTake);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"take.wav"});

    TFakeSoundMixer again;
    SecondOfSine(again);
    c.Mixer = &again;
    TEngineExportWAV fresh(&again, c.Normalise, false, true, until, &c);
    if (!c.NewFileMade) {
      EXPECT_FALSE(fresh.ExportTrackToFile((dir / "new.wav").string(), &why));
      EXPECT_TRUE(fresh.Cancelled);
      EXPECT_EQ(why, "cancelled before anything was written");
      names.clear();
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"take.wav"});
      continue;
    }
    ASSERT_TRUE(fresh.ExportTrackToFile((dir / "new.wav").string(), &why)) << why;
    const std::vector<uint8_t> wav = kavotest::ReadFileBytes(dir / "new.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(U32(wav, 40), wav.size() - 44);
    EXPECT_LT(wav.size(), 44u + 4u * 44100u);
  }
}

// kavo-render with a time limit on a full disk and into /dev/full: exit status 1, the reason on
// standard error, the old file as it was.
TEST(EngineExportWAV, RenderToolReportsAFailedWrite) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::filesystem::path tool = kavotest::ToolPath("kavo-render");
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker" / "storlek_06.it";
  kavotest::FullFileSystem disk;
  KAVO_REQUIRE(disk.Mounted(), disk.Why());
  const auto file = disk / "take.wav";
  kavotest::WriteFileBytes(file, OldTake);
  ASSERT_TRUE(disk.Fill());
  for (const std::string& target : {file.string(), std::string("/dev/full")}) {
    std::string output;
    const int status = kavotest::RunCommand(
        tool.string() + " '" + song.string() + "' '" + target + "' --seconds 2 2>&1", &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("No space left on device"), std::string::npos) << output;
  }
  EXPECT_EQ(kavotest::ReadFileBytes(file), OldTake);

  // With room the same run writes the file and succeeds.
  kavotest::TempDir dir;
  const auto good = dir / "take.wav";
  kavotest::WriteFileBytes(good, OldTake);
  std::string output;
  EXPECT_EQ(kavotest::RunCommand(tool.string() + " '" + song.string() + "' '" + good.string() + "' --seconds 2 2>&1",
                                 &output),
            0)
      << output;
  const std::vector<uint8_t> wav = kavotest::ReadFileBytes(good);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(U32(wav, 40), wav.size() - 44);

  // Standard output as a pipe, and redirected into a file (/dev/stdout then links to that file,
  // which is replaced while the link stays): the same bytes each time.
  // Into a pipe the WAV streams: its sizes are written as unknown, the rest is the same.
  const auto piped = dir / "piped.wav";
  kavotest::RunCommand(tool.string() + " '" + song.string() + "' /dev/stdout --seconds 2 2>/dev/null | cat > '" +
                       piped.string() + "'");
  std::vector<uint8_t> streamed = wav;
  for (size_t at : {size_t(4), size_t(40)}) std::fill_n(streamed.begin() + std::ptrdiff_t(at), 4, uint8_t(0xFF));
  EXPECT_EQ(kavotest::ReadFileBytes(piped), streamed);
  const auto redirected = dir / "redirected.wav";
  EXPECT_EQ(kavotest::RunCommand(tool.string() + " '" + song.string() + "' /dev/stdout --seconds 2 2>/dev/null > '" +
                                 redirected.string() + "'"),
            0);
  EXPECT_EQ(kavotest::ReadFileBytes(redirected), wav);
  struct stat link {};
  ASSERT_EQ(::lstat("/dev/stdout", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

namespace {

// What an export into a FIFO sends through it.
std::vector<uint8_t> ExportIntoPipe(TEngineExportWAV& exporter, bool& exported) {
  kavotest::TempDir dir;
  const auto fifo = dir / "pipe";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // A writer of the test's own keeps the pipe open until the export has opened it too.
  const int holder = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ::fcntl(reader, F_SETFL, 0);
  std::vector<uint8_t> bytes;
  std::thread drain([&] {
    uint8_t buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  });
  std::string why;
  exported = exporter.ExportTrackToFile(fifo.string(), &why);
  ::close(holder);
  drain.join();
  ::close(reader);
  return bytes;
}

}  // namespace

// Into a pipe the export streams. Rendered straight through, the header goes first with its sizes
// unknown (0xFFFFFFFF); normalised, the first pass knows the length, so the header says it. The
// samples are those of an export into a file.
TEST(EngineExportWAV, IntoAPipeTheHeaderSaysWhatIsKnownFirst) {
  kavotest::TempDir dir;
  for (const bool normalise : {false, true}) {
    SCOPED_TRACE(normalise);
    TFakeSoundMixer fileMixer, pipeMixer;
    SecondOfSine(fileMixer);
    SecondOfSine(pipeMixer);
    TEngineExportWAV toFile(&fileMixer, normalise, false, true, nullptr, nullptr);
    ASSERT_TRUE(toFile.ExportTrackToFile((dir / "take.wav").string()));
    const std::vector<uint8_t> wav = kavotest::ReadFileBytes(dir / "take.wav");
    TEngineExportWAV toPipe(&pipeMixer, normalise, false, true, nullptr, nullptr);
    bool exported = false;
    const std::vector<uint8_t> piped = ExportIntoPipe(toPipe, exported);
    EXPECT_TRUE(exported);
    ASSERT_EQ(piped.size(), wav.size());
    ASSERT_EQ(wav.size(), 44u + 4u * 44100u);
    EXPECT_EQ(U32(piped, 4), normalise ? 36u + 4u * 44100u : 0xFFFFFFFFu);
    EXPECT_EQ(U32(piped, 40), normalise ? 4u * 44100u : 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(piped.begin() + 44, piped.end(), wav.begin() + 44));
  }
}

// The export ends at the WAV format's limit (its 32-bit sizes: 4 GiB less the header): the file
// replaces the old one, cut with whole frames and a header that counts them, the export counts as
// done, and the text for the user names the limit. The limit is lowered here so that the file
// stays small; the format's own is checked as a number.
TEST(EngineExportWAV, AnExportEndsAtTheFormatsLimitAndSaysSo) {
  EXPECT_EQ(TEngineExportWAV::FormatDataLimit, 4294967295ll - 36);
  kavotest::TempDir dir;
  for (const bool normalise : {false, true}) {
    SCOPED_TRACE(normalise);
    TFakeSoundMixer mixer;
    SecondOfSine(mixer);
    // The fake song stands on its first order and row throughout, as a song of hours-long rows
    // does: the progress follows the file's room the take fills.
    std::vector<int32_t> shown;
    auto progress = [](void* data, int32_t percent) {
      static_cast<std::vector<int32_t>*>(data)->push_back(percent);
      return true;
    };
    TEngineExportWAV exporter(&mixer, normalise, false, true, progress, &shown);
    exporter.MaxDataBytes = 40002;
    const auto file = dir / "long.wav";
    kavotest::WriteFileBytes(file, OldTake);
    std::string why;
    EXPECT_TRUE(exporter.ExportTrackToFile(file.string(), &why)) << why;
    EXPECT_TRUE(exporter.LimitReached);
    EXPECT_EQ(exporter.LimitText(), "stopped at the 4 GiB limit of the WAV format: the file holds the first 0 s of the song");
    const std::vector<uint8_t> wav = kavotest::ReadFileBytes(file);
    ASSERT_EQ(wav.size(), 44u + 40000u);
    EXPECT_EQ(U32(wav, 4), 36u + 40000u);
    EXPECT_EQ(U32(wav, 40), 40000u);
    // One buffer of 32,768 bytes of the 40,002 the take holds, before the second fills it.
    EXPECT_NE(std::find(shown.begin(), shown.end(), normalise ? 40 : 81), shown.end()) << ::testing::PrintToString(shown);
  }
  // How long the format's own limit lasts, as the message says it.
  TFakeSoundMixer mixer;
  SecondOfSine(mixer);
  TEngineExportWAV exporter(&mixer, false, false, true, nullptr, nullptr);
  exporter.MaxDataBytes = 8;
  std::string why;
  exporter.ExportTrackToFile((dir / "short.wav").string(), &why);
  exporter.MaxDataBytes = TEngineExportWAV::FormatDataLimit;
  EXPECT_NE(exporter.LimitText().find("the first 6 h 45 min 47 s of the song"), std::string::npos) << exporter.LimitText();
}

// The export never writes over the song it renders: an output that is the song's file is refused
// before anything is rendered.
TEST(EngineExportWAV, TheSongsOwnFileIsNoOutput) {
  kavotest::TempDir dir;
  const auto song = dir / "song.xm";
  kavotest::WriteFileBytes(song, OldTake);
  std::filesystem::create_symlink("song.xm", dir / "take.wav");
  TFakeSoundMixer mixer;
  SecondOfSine(mixer);
  TEngineExportWAV exporter(&mixer, false, false, true, nullptr, nullptr);
  for (const char* name : {"song.xm", "take.wav"}) {
    std::string why;
    EXPECT_FALSE(exporter.ExportTrackToFile((dir / name).string(), &why, song.string()));
    EXPECT_NE(why.find("input file"), std::string::npos) << why;
  }
  EXPECT_EQ(mixer.SongDone, 0);
  EXPECT_EQ(kavotest::ReadFileBytes(song), OldTake);
}

// kavo-render refuses arguments it cannot use with the reason and status 2, before it loads
// anything, and answers --help with its usage.
TEST(EngineExportWAV, RenderToolChecksItsArguments) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::string tool = kavotest::ToolPath("kavo-render").string();
  kavotest::TempDir dir;
  const std::string out = (dir / "take.wav").string();
  struct TCase {
    const char* Arguments;
    const char* Says;
  };
  const TCase cases[] = {
      {"--seconds 1e30", "--seconds: not a number of seconds"}, {"--seconds inf", "--seconds: not"},
      {"--seconds nan", "--seconds: not"},   {"--seconds -1", "--seconds: not"},
      {"--seconds 2s", "--seconds: not"},    {"--seconds", "--seconds: not"},
      {"--rate 44.1k", "--rate: not a rate"}, {"--rate 4000000000", "--rate: not"},
      {"--rate 100", "--rate: not"},         {"--bits 12", "--bits: not 8, 16, 24 or 32"},
      {"--bits 1e1", "--bits: not"},         {"--interpolation best", "--interpolation: not"},
      {"--loud", "unknown argument: --loud"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    std::string output;
    EXPECT_EQ(kavotest::RunCommand(tool + " /no/such/song.xm '" + out + "' " + c.Arguments + " 2>&1", &output), 2);
    EXPECT_NE(output.find(std::string("kavo-render: ") + c.Says), std::string::npos) << output;
    EXPECT_NE(output.find("usage: kavo-render"), std::string::npos) << output;
  }
  std::string usage;
  EXPECT_EQ(kavotest::RunCommand(tool + " --help", &usage), 0);
  EXPECT_EQ(usage.rfind("usage: kavo-render SONG OUT.wav", 0), 0u) << usage;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A MIDI file rendered with nothing but the system's General MIDI bank (Debian's
// default-GM.sf2): its instruments come from the bank, so the take is music at a plain level, and
// no notice of a missing bank is given.
TEST(EngineExportWAV, RenderToolPlaysAMIDIFileWithTheSystemBank) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::filesystem::path tool = kavotest::ToolPath("kavo-render");
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_FILE(std::string(EngineUtils::SystemGMBank));
  for (const char* beside : {"GM.DLS", "GM.SF2"})
    ASSERT_FALSE(std::filesystem::exists(tool.parent_path() / beside)) << "only the system's bank is to be found";
  const std::filesystem::path song = kavotest::CorpusDir() / "adlib" / "GRABBAG.MID";
  kavotest::TempDir dir;
  const auto take = dir / "grabbag.wav";
  std::string output;
  ASSERT_EQ(kavotest::RunCommand(tool.string() + " '" + song.string() + "' '" + take.string() + "' --seconds 10 2>&1",
                                 &output),
            0)
      << output;
  EXPECT_EQ(output.find("No General MIDI sound bank"), std::string::npos) << output;
  const std::vector<uint8_t> wav = kavotest::ReadFileBytes(take);
  ASSERT_GT(wav.size(), 44u + 44100u * 4u * 9u);
  double sum = 0;
  int32_t peak = 0;
  int64_t loudSeconds = 0;
  const size_t frames = (wav.size() - 44) / 4, second = 44100;
  for (size_t start = 0; start + second <= frames; start += second) {
    double secondSum = 0;
    for (size_t f = start; f < start + second; ++f)
      for (size_t c = 0; c < 2; ++c) {
        const int32_t v = int16_t(U16(wav, 44 + f * 4 + c * 2));
        secondSum += double(v) * v;
        peak = std::max(peak, std::abs(v));
      }
    sum += secondSum;
    // A second whose level is above -40 dBFS counts as heard.
    if (10 * std::log10(secondSum / (2.0 * second) / (32768.0 * 32768.0) + 1e-20) > -40) ++loudSeconds;
  }
  const double rmsDB = 10 * std::log10(sum / (2.0 * double(frames)) / (32768.0 * 32768.0) + 1e-20);
  EXPECT_GT(rmsDB, -30.0) << "level of the take";
  EXPECT_LT(rmsDB, -6.0) << "level of the take";
  EXPECT_LT(peak, 32767) << "the take clips";
  EXPECT_GE(loudSeconds, 8) << "seconds heard of 10";
}

using kavotest::TakeValues;
using kavotest::WriteSineSong;

// A song whose output goes through a Debian effect renders through kavo-render with the effect
// heard: the take differs plainly from the same song without it. The run has a fresh home and data
// folder, so there is no scan cache: the plug-in is found by the file name the song stores, under
// the default plug-in folders. ZamVerb processes only blocks of exactly the size it was set up for
// and passed every other block through untouched, so a song with it rendered as the dry one.
TEST(EngineExportWAV, RenderToolPlaysASongsEffect) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::filesystem::path tool = kavotest::ToolPath("kavo-render");
  // The dry take is the sine at a plain level (measured -23.6 dBFS). ZamAutoSat lifts it (measured
  // +5.0 dB) and bends and delays its shape (the difference of the takes +3.0 dB against the dry
  // take's energy). ZamVerb (a room at half wet) lowers it (measured -4.6 dB in all three forms)
  // and delays and smears it (difference -4.4 dB). The limits leave about 2 dB of room and 5 dB for
  // the difference; an effect that is not heard leaves the takes equal (no difference at all).
  // The last case is a copy of ZamAutoSat's VST 2 form under a name of its own in a folder only
  // the user's settings name: the tool walks the configured folders too.
  struct TCase {
    const char* Plugin;
    double LevelAtLeast, LevelAtMost;  // dB of the wet take over the dry one
    bool InUserFolder;
  };
  const TCase cases[] = {{"/usr/lib/vst3/ZamAutoSat.vst3", 3.0, 8.0, false},
                         {"/usr/lib/vst/ZamVerb-vst.so", -7.0, -2.5, false},
                         {"/usr/lib/vst3/ZamVerb.vst3", -7.0, -2.5, false},
                         {"/usr/lib/clap/ZamVerb.clap", -7.0, -2.5, false},
                         {"/usr/lib/vst/ZamAutoSat-vst.so", 3.0, 8.0, true}};
  kavotest::TempDir dir;
  std::filesystem::create_directories(dir / "home" / "KavoTracker");
  const std::filesystem::path userFolder = dir / "my plugins";
  std::filesystem::create_directories(userFolder);
  std::ofstream(dir / "home" / "KavoTracker" / "config.ini") << "[directories]\nvst2=/nowhere;" << userFolder.string()
                                                              << "\n";
  RegisterVST2PluginHost();
  RegisterVST3PluginHost();
  RegisterCLAPPluginHost();
  ASSERT_NO_FATAL_FAILURE(WriteSineSong(dir / "dry.qxt", {}));
  const auto render = [&](const std::filesystem::path& Song, const std::filesystem::path& Take) {
    std::string output;
    EXPECT_EQ(kavotest::RunCommand("HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" + (dir / "home").string() +
                                       "' ASAN_OPTIONS=detect_leaks=0 '" + tool.string() + "' '" + Song.string() +
                                       "' '" + Take.string() + "' --seconds 2 2>&1",
                                   &output),
              0)
        << output;
    EXPECT_EQ(output.find("\" not loaded: "), std::string::npos) << output;
    return TakeValues(kavotest::ReadFileBytes(Take));
  };
  const std::vector<int16_t> dryTake = render(dir / "dry.qxt", dir / "dry.wav");
  ASSERT_GE(dryTake.size(), 2u * 44100u);
  double dry = 0;
  for (int16_t v : dryTake) dry += double(v) * v;
  const double dryDB = 10 * std::log10(dry / double(dryTake.size()) / (32768.0 * 32768.0) + 1e-20);
  EXPECT_GT(dryDB, -30.0);
  EXPECT_LT(dryDB, -15.0);
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Plugin);
    KAVO_REQUIRE_FILE(test.Plugin);
    std::filesystem::path plugin = test.Plugin;
    if (test.InUserFolder) {
      plugin = userFolder / "KavoRenderSaturatorCopy.so";
      std::filesystem::copy_file(test.Plugin, plugin, std::filesystem::copy_options::overwrite_existing);
    }
    const auto song = dir / "wet.qxt";
    ASSERT_NO_FATAL_FAILURE(WriteSineSong(song, {plugin.string()}));
    const std::vector<int16_t> wetTake = render(song, dir / "wet.wav");
    ASSERT_EQ(wetTake.size(), dryTake.size());
    double wet = 0, difference = 0;
    for (size_t i = 0; i < wetTake.size(); ++i) {
      wet += double(wetTake[i]) * wetTake[i];
      difference += (double(wetTake[i]) - dryTake[i]) * (double(wetTake[i]) - dryTake[i]);
    }
    const double wetDB = 10 * std::log10(wet / double(wetTake.size()) / (32768.0 * 32768.0) + 1e-20);
    const double differenceDB = 10 * std::log10(difference / (dry + 1e-20) + 1e-20);
    EXPECT_GT(wetDB - dryDB, test.LevelAtLeast) << "dry " << dryDB << " dB, wet " << wetDB << " dB";
    EXPECT_LT(wetDB - dryDB, test.LevelAtMost) << "dry " << dryDB << " dB, wet " << wetDB << " dB";
    EXPECT_GT(differenceDB, -10.0) << "dry " << dryDB << " dB, wet " << wetDB << " dB, difference " << differenceDB;
  }
  for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
    RegisterExternalPluginHost(format, nullptr);
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporaryFile(const std::filesystem::path& Folder) {
  for (const std::string& name : NamesIn(Folder))
    if (name.find(".saving-") != std::string::npos) return true;
  return false;
}

// No core files from the runs that end by a signal whose default action dumps one.
class TNoCoreFiles {
public:
  TNoCoreFiles() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    struct rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
  }
  ~TNoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved_); }
  TNoCoreFiles(const TNoCoreFiles&) = delete;
  TNoCoreFiles& operator=(const TNoCoreFiles&) = delete;

private:
  struct rlimit saved_ {};
};

}  // namespace

// kavo-render ended by a signal while it writes its take (held up by a plug-in that hangs in its
// processing once its input sounds, which happens only once the take is being written: the
// temporary file is seen first, and the signal comes well within the 2 s after which a hung
// plug-in is bypassed) leaves the old output byte for byte and no temporary file, and ends by that
// signal. So does a plug-in that crashes while processing (a write to an unmapped address: the
// crash goes on to the default action, or to the sanitizer's report), and a take that outgrows the
// file-size limit (ulimit -f: SIGXFSZ at the write).
TEST(EngineExportWAV, RenderToolLeavesNoTemporaryFileWhateverEndsIt) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::string tool = kavotest::ToolPath("kavo-render").string();
  KAVO_REQUIRE_CORPUS();
  const TNoCoreFiles noCores;
  kavotest::TempDir dir;
  // A data folder of its own, whose settings name the test plug-ins' folder.
  const auto home = dir / "home";
  std::filesystem::create_directories(home / "KavoTracker");
  kavotest::WriteFileText(home / "KavoTracker" / "config.ini",
                          "[directories]\nvst2=" + kavotest::TestVST2PluginFolder() + "\n");
  const auto songs = dir / "songs";
  std::filesystem::create_directories(songs);
  RegisterVST2PluginHost();
  ASSERT_NO_FATAL_FAILURE(WriteSineSong(songs / "stall.qxt", {kavotest::TestVST2Plugin("HangInProcess")}));
  ASSERT_NO_FATAL_FAILURE(WriteSineSong(songs / "fault.qxt", {kavotest::TestVST2Plugin("CrashInProcess")}));
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  const auto take = out / "take.wav";
  const std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_DATA_HOME=" + home.string(),
                                                "ASAN_OPTIONS=detect_leaks=0"};

  // Each case starts with the old take alone.
  const auto oldTakeAlone = [&] {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    kavotest::WriteFileBytes(take, OldTake);
  };
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal));
    oldTakeAlone();
    kavotest::TChild render({tool, (songs / "stall.qxt").string(), take.string(), "--seconds", "2"}, environment);
    ASSERT_GT(render.Pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!HasTemporaryFile(out) && !ended && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = ::waitpid(render.Pid, &status, WNOHANG) == render.Pid;
    }
    if (ended) render.Pid = -1;
    ASSERT_TRUE(HasTemporaryFile(out)) << "the take is never written; " << (ended ? "the tool ended" : "a hang");
    ::kill(render.Pid, signal);
    ASSERT_EQ(::waitpid(render.Pid, &status, 0), render.Pid);
    render.Pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(kavotest::ReadFileBytes(take), OldTake);
  }

  {
    SCOPED_TRACE("a plug-in crashes");
    oldTakeAlone();
    kavotest::TChild render({tool, (songs / "fault.qxt").string(), take.string(), "--seconds", "2"}, environment);
    ASSERT_GT(render.Pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(render.Pid, &status, 0), render.Pid);
    render.Pid = -1;
    // The tool's own handler names the plug-in and ends by the signal, in every build (it takes the
    // place of a sanitizer's handler).
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(kavotest::ReadFileBytes(take), OldTake);
  }

  {
    SCOPED_TRACE("ulimit -f");
    oldTakeAlone();
    const std::filesystem::path song = kavotest::CorpusDir() / "tracker" / "storlek_06.it";
    std::string output;
    kavotest::RunCommand("ulimit -f 64; '" + tool + "' '" + song.string() + "' '" + take.string() +
                             "' --seconds 2 2>/dev/null; echo status $?",
                         &output);
    EXPECT_EQ(output, "status " + std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(kavotest::ReadFileBytes(take), OldTake);
  }
}

// A take that reaches the WAV format's 4 GiB is kept, cut and valid, with a warning that says how
// much it holds, and status 0: the tool's limit is lowered through its environment so that the
// take stays small.
TEST(EngineExportWAV, RenderToolKeepsATakeCutAtTheFormatsLimitAndWarns) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::string tool = kavotest::ToolPath("kavo-render").string();
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker" / "storlek_06.it";
  kavotest::TempDir dir;
  const auto take = dir / "take.wav";
  kavotest::WriteFileBytes(take, OldTake);
  std::string output;
  EXPECT_EQ(kavotest::RunCommand("KAVO_RENDER_DATA_LIMIT=40002 '" + tool + "' '" + song.string() + "' '" +
                                     take.string() + "' --seconds 2 2>&1",
                                 &output),
            0)
      << output;
  EXPECT_NE(output.find("kavo-render: " + take.string() +
                        ": warning: stopped at the 4 GiB limit of the WAV format: the file holds the first 0 s of "
                        "the song\n"),
            std::string::npos)
      << output;
  const std::vector<uint8_t> wav = kavotest::ReadFileBytes(take);
  ASSERT_EQ(wav.size(), 44u + 40000u);
  EXPECT_EQ(U32(wav, 4), 36u + 40000u);
  EXPECT_EQ(U32(wav, 40), 40000u);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"take.wav"});
}

// kavo-render with the test plug-ins' folders in the user's settings, and the plug-in hosts
// registered for the songs the tests write.
class RenderToolWithPlugins : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_TOOL("kavo-render");
    std::filesystem::create_directories(dir / "home" / "KavoTracker");
    std::ofstream(dir / "home" / "KavoTracker" / "config.ini")
        << "[directories]\nvst2=" << kavotest::TestVST2PluginFolder() << "\nvst3=" << KAVO_TEST_VST3_DIR
        << "\nclap=" << KAVO_TEST_CLAP_DIR << "\n";
    RegisterVST2PluginHost();
    RegisterVST3PluginHost();
    RegisterCLAPPluginHost();
  }
  void TearDown() override {
    for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
      RegisterExternalPluginHost(format, nullptr);
  }
  // The song written and rendered with the tool's Arguments; the take's 16-bit values.
  std::vector<int16_t> Render(const kavotest::TSineSong& Song, const std::string& Arguments) {
    const std::filesystem::path song = dir / "song.qxt", take = dir / "take.wav";
    EXPECT_NO_FATAL_FAILURE(WriteSineSong(song, Song));
    std::string output;
    EXPECT_EQ(kavotest::RunCommand("HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" + (dir / "home").string() +
                                       "' '" + kavotest::ToolPath("kavo-render").string() + "' '" + song.string() +
                                       "' '" + take.string() + "' " + Arguments + " 2>&1",
                                   &output),
              0)
        << output;
    EXPECT_EQ(output.find("\" not loaded: "), std::string::npos) << output;
    return TakeValues(kavotest::ReadFileBytes(take));
  }
  kavotest::TempDir dir;
};

// A song whose master output goes both straight to the final output and through a plug-in that
// passes sound unchanged renders in kavo-render, with default settings, as twice the dry song: the
// block delay the host puts in front of the plug-in, and the latency the plug-in reports (the delay
// one's 480 frames), are made up on the dry path, as a bounce does, and taken out of the start of
// the render, so the note starts at the dry take's frame. Each standard's own pass-through test
// plug-in (the VST 3 and CLAP ones at their default gain), found by file name under the folders the
// user's settings name. The program's "-pdc" is taken and changes nothing.
TEST_F(RenderToolWithPlugins, APluginPathStaysInTimeWithTheDryPath) {
  const std::vector<int16_t> dryTake = Render({{}, false, kavotest::LateNoteRow}, "--seconds 2");
  const int64_t dryOnset = kavotest::ExpectLateOnset(dryTake);
  for (const std::string& plugin : kavotest::PassThroughTestPlugins()) {
    SCOPED_TRACE(plugin);
    const std::vector<int16_t> take = Render({plugin, true, kavotest::LateNoteRow}, "--seconds 2");
    EXPECT_EQ(take.size(), dryTake.size());
    const double residual = kavotest::ExpectTwiceTheDry(take, dryTake, dryOnset);
    std::printf("%s: the two paths against twice the dry take: %.1f dB\n", plugin.c_str(), residual);
    EXPECT_EQ(Render({plugin, true, kavotest::LateNoteRow}, "--seconds 2 -pdc"), take);
  }
}

// The delay taken out of the start of a render is rendered past the song's end: a song whose last
// row sounds a note renders through a pass-through plug-in, alone or beside the dry path, into a
// take as long as the dry one that holds the note to its last frame. So does the render of the
// song's last half second (--tail), whose end is the whole render's end.
TEST_F(RenderToolWithPlugins, APluginPathsTakeHoldsTheSongsLastFrames) {
  const std::vector<int16_t> dryTake = Render({{}, false, kavotest::LastNoteRow}, "");
  ASSERT_EQ(dryTake.size(), 2 * kavotest::SineSongFrames);
  const std::vector<int16_t> dryTail = Render({{}, false, kavotest::LastNoteRow}, "--tail 0.5");
  ASSERT_GE(dryTail.size(), 2u * 22050u);
  ASSERT_LT(dryTail.size(), 2u * (22050u + 882u));
  kavotest::ExpectTheDryEnd(std::vector<int16_t>(dryTake.end() - std::ssize(dryTail), dryTake.end()), dryTail, 1.0);
  for (const std::string& plugin : kavotest::PassThroughTestPlugins()) {
    for (const bool keepDry : {false, true}) {
      SCOPED_TRACE(plugin + (keepDry ? " beside the dry path" : " alone"));
      const double gain = keepDry ? 2.0 : 1.0;
      const double end = kavotest::ExpectTheDryEnd(Render({plugin, keepDry, kavotest::LastNoteRow}, ""), dryTake, gain);
      const double tailEnd =
          kavotest::ExpectTheDryEnd(Render({plugin, keepDry, kavotest::LastNoteRow}, "--tail 0.5"), dryTail, gain);
      std::printf("%s%s: the end against the dry take's: %.1f dB, with --tail %.1f dB\n", plugin.c_str(),
                  keepDry ? " and the dry path" : "", end, tailEnd);
    }
  }
}

}  // namespace engineExportWAVTestUnit
