// kavo-test-link: libopenmpt
// S3M writer: every corpus S3M saved and read back by us and by libopenmpt with the same header,
// cells (volume column included) and sample data; note bytes and the 16-byte alignment of the
// blocks.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveS3MTestUnit {

using namespace kavotest;

namespace {

std::vector<uint8_t> Bytes(TKavoStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return bytes;
}

// An S3M song of four channels whose first cell Set fills, as the writer writes it; At receives where
// the first pattern's packed data starts (after its length word).
std::vector<uint8_t> OneCellS3M(const std::function<void(TEnginePatternNote&)>& Set, TKavoStream& Out, size_t& At) {
  TEngineTrack track;
  track.New(ettS3M);
  track.SetTrackChannels(4);
  track.Patterns[0]->Vergroessern(64, 4);
  TEnginePatternNote cell = track.Patterns[0]->HoleNote(0, 0);
  Set(cell);
  track.Patterns[0]->SetzeNote(0, 0, cell);
  EXPECT_TRUE(track.SpeichereS3M(Out));
  const std::vector<uint8_t> bytes = Bytes(Out);
  At = 0;
  if (bytes.size() < 100) return bytes;
  const size_t orders = bytes[32] | (bytes[33] << 8), samples = bytes[34] | (bytes[35] << 8);
  const size_t pointer = 96 + orders + 2 * samples;
  At = size_t(bytes[pointer] | (bytes[pointer + 1] << 8)) * 16 + 2;
  return bytes;
}

TEST(SaveS3MTest, NoteBytesAndAlignment) {
  struct TRow {
    uint8_t Note, Byte, Reloaded;
  };
  constexpr TRow rows[] = {{61, 0x40, 61}, {5, 0x00, 13}, {254, 254, 254}, {120, 0x8B, 120}};
  for (const TRow& row : rows) {
    TKavoStream out;
    size_t at = 0;
    const std::vector<uint8_t> bytes = OneCellS3M([&](TEnginePatternNote& Cell) { Cell.Note = row.Note; }, out, at);
    ASSERT_LT(at + 2, bytes.size());
    EXPECT_EQ((at - 2) % 16, 0u);
    EXPECT_EQ(bytes[at], 0x20);  // channel 0 with note and instrument
    EXPECT_EQ(bytes[at + 1], row.Byte) << int(row.Note);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeS3M(out));
    EXPECT_EQ(back.Patterns[0]->HoleNote(0, 0).Note, row.Reloaded);
  }
}

// The volume byte holds a volume of 0..64 or a panning of 0..64 (as 128..192); what the editor
// allows beyond (volume 0xA0 or 0xF0) is written as 64, so that it reads back as the same command
// at its largest value and not as another command.
// S3M's one special note is the cut: a fade and an off become cuts, the format's limit.
TEST(SaveS3MTest, SpecialNotesBecomeCuts) {
  EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereS3M, ettIT),
            (std::vector<std::string>{"fade: 254 0/0", "cut: 254 0/0", "off: 254 0/0", "fade 200: 254 0/0",
                                      "cut beside a vibrato: 254 8/68"}));
}

TEST(SaveS3MTest, VolumesAndPanningsAbove64AreWrittenAs64) {
  struct TRow {
    uint16_t Command;
    uint8_t Value, Byte, Reloaded;
  };
  constexpr TRow rows[] = {
      {evcVolume, 0, 0, 0},         {evcVolume, 64, 64, 64},       {evcVolume, 65, 64, 64},
      {evcVolume, 0xA0, 64, 64},    {evcVolume, 0xF0, 64, 64},     {evcVolume, 0xFF, 64, 64},
      {evcPanning, 0, 128, 0},      {evcPanning, 64, 192, 64},     {evcPanning, 65, 192, 64},
      {evcPanning, 0xF0, 192, 64},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.Command) + " " + std::to_string(row.Value));
    TKavoStream out;
    size_t at = 0;
    const std::vector<uint8_t> bytes = OneCellS3M(
        [&](TEnginePatternNote& Cell) {
          Cell.VolumeCommand = row.Command;
          Cell.Volume = row.Value;
        },
        out, at);
    ASSERT_LT(at + 2, bytes.size());
    EXPECT_EQ(bytes[at], 0x40);  // channel 0 with a volume byte
    EXPECT_EQ(bytes[at + 1], row.Byte);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeS3M(out));
    const TEnginePatternNote reloaded = back.Patterns[0]->HoleNote(0, 0);
    EXPECT_EQ(reloaded.VolumeCommand, row.Command);
    EXPECT_EQ(reloaded.Volume, row.Reloaded);
  }
}

// A channel at its side's own panning (what an S3M without a panning table plays at) keeps it: the
// table's 16 steps put 64 at 68 and 192 at 188, so such a channel gets no entry, which every
// player reads as the side it played the song's channel at before. Other pannings take an entry.
TEST(SaveS3MTest, ChannelsAtTheirSidesKeepTheirPanning) {
  constexpr uint32_t pannings[] = {64, 192, 100, 0, 256, 192, 64};
  TEngineTrack track;
  track.New(ettS3M);
  track.SetTrackChannels(int32_t(std::size(pannings)));
  for (size_t c = 0; c < std::size(pannings); ++c) track.ChannelSettings[c].Panning = pannings[c];
  track.Patterns[0]->Vergroessern(64, int32_t(std::size(pannings)));
  TKavoStream out;
  ASSERT_TRUE(track.SpeichereS3M(out));
  TEngineTrack back;
  ASSERT_TRUE(back.LadeS3M(out));
  for (size_t c = 0; c < std::size(pannings); ++c)
    EXPECT_EQ(back.ChannelSettings[c].Panning, c == 2 ? 102u : pannings[c]) << "channel " << c;
}

// A MOD's channels, hard left and right at a stereo separation of 64, play at 64 and 192: saved as
// S3M they take the table's steps (68 and 188) and keep their entries, as a table-less side would
// put them where libopenmpt plays an S3M's sides (51 and 204), apart from the MOD it heard.
TEST(SaveS3MTest, AMODsChannelsTakeTheTablesSteps) {
  TEngineTrack track;
  track.New(ettMOD);
  track.SetTrackChannels(4);
  track.StereoSeparation = 64;
  constexpr uint32_t pannings[] = {0, 256, 256, 0};
  for (size_t c = 0; c < 4; ++c) track.ChannelSettings[c].Panning = pannings[c];
  track.Patterns[0]->Vergroessern(64, 4);
  TKavoStream out;
  ASSERT_TRUE(track.SpeichereS3M(out));
  TEngineTrack back;
  ASSERT_TRUE(back.LadeS3M(out));
  constexpr uint32_t held[] = {68, 188, 188, 68};
  for (size_t c = 0; c < 4; ++c) EXPECT_EQ(back.ChannelSettings[c].Panning, held[c]) << "channel " << c;
}

TEST(SaveS3MTest, CorpusRoundTrip) {
  KAVO_REQUIRE_CORPUS();
  int32_t tried = 0;
  for (const auto& path : CorpusFilesOfType({"tracker", "tracker-songs"}, {".s3m"})) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> original = ReadFileBytes(path);
    TEngineTrack track;
    TKavoStream in;
    in.Write(original.data(), int32_t(original.size()));
    ASSERT_TRUE(track.LadeS3M(in));
    ++tried;
    TKavoStream out;
    ASSERT_TRUE(track.SpeichereS3M(out));
    const std::vector<uint8_t> saved = Bytes(out);
    TEngineTrack back;
    ASSERT_TRUE(back.LadeS3M(out));
    openmpt_module* mod = openmpt_module_create_from_memory2(saved.data(), saved.size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    // The header: what the song starts with, how loud, its flags and each channel's setting
    // (openmpt-test.s3m's global volume of 32 shows a value written twice as large).
    EXPECT_EQ(back.GlobalVolume, track.GlobalVolume);
    EXPECT_EQ(back.InitialSpeed, track.InitialSpeed);
    EXPECT_EQ(back.InitialBPM, track.InitialBPM);
    EXPECT_EQ(back.MixingVolume, track.MixingVolume);
    EXPECT_EQ(back.Stereo, track.Stereo);
    EXPECT_EQ(back.NullVolumeOptimization, track.NullVolumeOptimization);
    EXPECT_EQ(back.AmigaLimits, track.AmigaLimits);
    EXPECT_EQ(back.FastVolumeSlides, track.FastVolumeSlides);
    EXPECT_EQ(back.TrackLength, track.TrackLength);
    const int32_t channels = std::min(track.TrackChannelsCount, 32);
    for (int32_t c = 0; c < channels; ++c) {
      const TEngineChannelSettings &a = track.ChannelSettings[size_t(c)], &b = back.ChannelSettings[size_t(c)];
      EXPECT_EQ(a.Panning, b.Panning) << "channel " << c;
      EXPECT_EQ(a.Mute || a.Disable, b.Mute || b.Disable) << "channel " << c;
    }
    EXPECT_EQ(openmpt_module_get_num_orders(mod), track.TrackLength);
    int32_t mismatches = 0;
    for (int32_t p = 0; p < std::min(track.PatternCount, TrackSongPatterns); ++p)
      for (int32_t r = 0; r < std::min(track.Patterns[size_t(p)]->Rows, 64); ++r)
        for (int32_t c = 0; c < channels; ++c) {
          const TEnginePatternNote a = track.Patterns[size_t(p)]->HoleNote(r, c);
          const TEnginePatternNote b = back.Patterns[size_t(p)]->HoleNote(r, c);
          const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
          const int ins =
              openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
          // The volume column: S3M's holds a volume or a panning, numbered alike in libopenmpt.
          const int volumeCommand =
              openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
          const int volume = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_VOLUME);
          const bool sameVolume = a.VolumeCommand == b.VolumeCommand && a.Volume == b.Volume &&
                                  volumeCommand == b.VolumeCommand && (volumeCommand == 0 || volume == b.Volume);
          const bool same = a.Note == b.Note && a.Instrument == b.Instrument && a.Effect == b.Effect &&
                            a.EffectParameter == b.EffectParameter && note == b.Note && ins == b.Instrument && sameVolume;
          if (!same && mismatches++ < 5)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": " << int(a.Note) << "/"
                          << int(b.Note) << "/" << note << " " << int(a.Instrument) << "/" << int(b.Instrument)
                          << "/" << ins << " volume " << int(a.VolumeCommand) << ":" << int(a.Volume) << "/"
                          << int(b.VolumeCommand) << ":" << int(b.Volume) << "/" << volumeCommand << ":" << volume;
        }
    EXPECT_EQ(mismatches, 0);
    for (int32_t s = 1; s <= 255; ++s) {
      const TEngineSample* a = track.Samples[size_t(s)].get();
      const TEngineSample* b = back.Samples[size_t(s)].get();
      if (!a || !a->Data()) continue;
      ASSERT_TRUE(b) << s;
      ASSERT_EQ(a->Length, b->Length) << s;
      ASSERT_EQ(a->DataSize, b->DataSize) << s;
      EXPECT_EQ(0, std::memcmp(a->Data(), b->Data(), a->DataSize)) << s;
    }
    openmpt_module_destroy(mod);
  }
  EXPECT_GT(tried, 0);
}

}  // namespace

}  // namespace saveS3MTestUnit
