// kavo-test-link: libopenmpt
// A MOD saved as MOD opens in libopenmpt and plays there as the file it was read from: the same
// length (within 1 %), the same loudness over time (envelopes correlating at 0.99 or better) and
// the same level. A small 4-channel song with finetunes is written in the tagged form, which the
// players read, never in the Soundtrackers' tagless form, which cannot hold a finetune; every MOD of
// the corpus saved as MOD plays alike, but for the files listed with the reason.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "RenderVersusOpenMPT.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveMODVersusOpenMPTTestUnit {

namespace {

constexpr int32_t RenderRate = 22050;
// The stretch of each song whose loudness is compared: long enough for every pattern of the
// behaviour modules and the start of each song.
constexpr int32_t RenderSeconds = 30;

// The song's bytes read and saved as MOD; empty when the reader refuses them.
std::vector<uint8_t> SavedAsMOD(const std::vector<uint8_t>& Bytes) {
  TKavoStream in;
  in.Write(Bytes.data(), int32_t(Bytes.size()));
  TEngineTrack song;
  if (!song.Load(in) || song.TrackType != ettMOD) return {};
  TKavoStream out;
  if (!song.SpeichereMOD(out)) return {};
  return kavotest::StreamBytes(out);
}

// How libopenmpt plays a saved file against the original.
struct TPlayedAlike {
  bool Opened = false;  // libopenmpt reads the saved file
  double Duration = 0.0, SavedDuration = 0.0;
  // The loudness envelopes: their correlation, and their distance window by window (dB), which
  // speaks for envelopes too flat for a correlation (a held note, silence).
  double Correlation = 0.0, MeanDecibels = 0.0;
  double LevelDifference = 0.0;  // the saved file's level minus the original's, dB
};

// Corpus MODs whose saved file libopenmpt plays apart from the original, and why; each must still
// part from it, so a change on either side shows.
struct TDocumentedDifference {
  const char* File;
  const char* Reason;
};

constexpr TDocumentedDifference DocumentedDifferences[] = {
    {"openmpt-test.mod",
     "sample 1 loops over its first 128 of 1244 bytes: the reader cuts a looped sample at its loop end, as this "
     "engine plays it, so the file saved holds 128 bytes; libopenmpt plays the whole sample once before the loop"},
    {"TDZ3.MOD",
     "the original has 36 bytes behind its last sample, and libopenmpt mixes it 1.6 dB quieter for them; the file "
     "saved has none"},
};

TPlayedAlike PlayBoth(const std::vector<uint8_t>& Original, const std::vector<uint8_t>& Saved) {
  TPlayedAlike played;
  const kavotest::TOpenMPTModule a = kavotest::OpenWithOpenMPT(Original), b = kavotest::OpenWithOpenMPT(Saved);
  played.Opened = b != nullptr;
  if (!a || !b) return played;
  played.Duration = openmpt_module_get_duration_seconds(a.get());
  played.SavedDuration = openmpt_module_get_duration_seconds(b.get());
  const std::vector<float> ours = kavotest::RenderWithOpenMPT(Original, RenderRate, RenderSeconds),
                           theirs = kavotest::RenderWithOpenMPT(Saved, RenderRate, RenderSeconds);
  const size_t frames = std::min(ours.size(), theirs.size()) / 2;
  const kavotest::TEnvelopeComparison envelopes = kavotest::CompareEnvelopes(
      kavotest::LoudnessEnvelope(ours, frames, RenderRate), kavotest::LoudnessEnvelope(theirs, frames, RenderRate));
  played.Correlation = envelopes.Correlation;
  played.MeanDecibels = envelopes.MeanDecibels;
  played.LevelDifference = kavotest::LevelDecibels(theirs, frames * 2) - kavotest::LevelDecibels(ours, frames * 2);
  return played;
}

bool Alike(const TPlayedAlike& Played) {
  return Played.Opened && std::fabs(Played.SavedDuration - Played.Duration) <= Played.Duration * 0.01 &&
         (Played.Correlation >= 0.99 || Played.MeanDecibels < 0.1) && std::fabs(Played.LevelDifference) <= 0.5;
}

void ExpectPlayedAlike(const TPlayedAlike& Played) {
  ASSERT_TRUE(Played.Opened) << "libopenmpt refuses the saved file";
  EXPECT_NEAR(Played.SavedDuration, Played.Duration, Played.Duration * 0.01);
  EXPECT_TRUE(Played.Correlation >= 0.99 || Played.MeanDecibels < 0.1)
      << "envelopes correlate at " << Played.Correlation << ", " << Played.MeanDecibels << " dB apart";
  EXPECT_NEAR(Played.LevelDifference, 0.0, 0.5);
}

// A 4-channel MOD in the tagged form ("M.K.") that uses 15 samples, each with a finetune (-8..7,
// none 0): a short looped ramp each, played in turn over two patterns across the four channels
// at changing volumes.
std::vector<uint8_t> FinetunedFifteenSampleMOD() {
  constexpr size_t Header = 1084, PatternBytes = 1024, SampleWords = 32;
  constexpr int32_t Samples = 15, Patterns = 2;
  std::vector<uint8_t> file(Header + Patterns * PatternBytes + Samples * SampleWords * 2, 0);
  const auto put16 = [&](size_t at, size_t value) {
    file[at] = uint8_t(value >> 8);
    file[at + 1] = uint8_t(value);
  };
  const std::string title = "fifteen finetunes";
  std::copy(title.begin(), title.end(), file.begin());
  for (int32_t s = 0; s < Samples; ++s) {
    const size_t at = 20 + size_t(s) * 30;
    file[at] = uint8_t('a' + s);
    put16(at + 22, SampleWords);
    file[at + 24] = uint8_t(s + 1);  // 1..7 up, 8..15 down: never 0
    file[at + 25] = 64;
    put16(at + 28, SampleWords);  // looped whole
  }
  file[950] = Patterns;
  file[951] = 127;
  file[952] = 0;
  file[953] = 1;
  std::copy_n("M.K.", 4, file.begin() + 1080);
  constexpr uint16_t Periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
  for (int32_t p = 0; p < Patterns; ++p)
    for (int32_t row = 0; row < 64; row += 4) {
      const int32_t channel = (row / 4) % 4, sample = (p * 16 + row / 4) % Samples + 1;
      const uint16_t period = Periods[size_t(row / 4) % 8];
      uint8_t* cell = &file[Header + size_t(p) * PatternBytes + size_t(row * 4 + channel) * 4];
      cell[0] = uint8_t((sample & 0x10) | (period >> 8));
      cell[1] = uint8_t(period);
      cell[2] = uint8_t(((sample & 15) << 4) | 0xC);  // Cxx: the note's volume
      cell[3] = uint8_t(16 + (row * 3) % 48);
    }
  for (int32_t s = 0; s < Samples; ++s)
    for (size_t i = 0; i < SampleWords * 2; ++i)
      file[Header + Patterns * PatternBytes + size_t(s) * SampleWords * 2 + i] = uint8_t(i * (8 + s) - 128);
  return file;
}

TEST(SaveMODVersusOpenMPT, AFourChannelSongOfFifteenFinetunedSamplesPlaysAlike) {
  const std::vector<uint8_t> original = FinetunedFifteenSampleMOD();
  ASSERT_TRUE(kavotest::OpenWithOpenMPT(original)) << "the original is a MOD libopenmpt reads";
  const std::vector<uint8_t> saved = SavedAsMOD(original);
  ASSERT_GT(saved.size(), 1084u);
  EXPECT_EQ(std::string(saved.begin() + 1080, saved.begin() + 1084), "M.K.");
  const TPlayedAlike played = PlayBoth(original, saved);
  ExpectPlayedAlike(played);
}

TEST(SaveMODVersusOpenMPT, EveryCorpusMODSavedAsMODPlaysAlike) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0;
  for (const auto& path : kavotest::CorpusFilesOfType({"tracker", "tracker-songs"}, {".mod"})) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> original = kavotest::ReadFileBytes(path);
    const std::vector<uint8_t> saved = SavedAsMOD(original);
    if (saved.empty() || !kavotest::OpenWithOpenMPT(original)) continue;
    const TPlayedAlike played = PlayBoth(original, saved);
    std::printf("%s: %.2f s / %.2f s, envelope r %.4f (%.2f dB apart), level %+.2f dB\n", path.filename().c_str(),
                played.Duration, played.SavedDuration, played.Correlation, played.MeanDecibels,
                played.LevelDifference);
    ++compared;
    const auto documented = std::find_if(std::begin(DocumentedDifferences), std::end(DocumentedDifferences),
                                         [&](const TDocumentedDifference& d) { return path.filename() == d.File; });
    if (documented != std::end(DocumentedDifferences)) {
      EXPECT_TRUE(played.Opened) << "libopenmpt refuses the saved file";
      EXPECT_FALSE(Alike(played)) << "listed as parting, but plays alike: " << documented->Reason;
      continue;
    }
    ExpectPlayedAlike(played);
  }
  EXPECT_GE(compared, 15);
}

}  // namespace

}  // namespace saveMODVersusOpenMPTTestUnit
