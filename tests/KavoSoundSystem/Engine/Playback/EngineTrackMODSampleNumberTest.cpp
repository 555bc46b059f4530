// A sample number without a note in a MOD or S3M: ProTracker and Scream Tracker 3 set the
// sounding note's volume to that sample's volume at once and play the new sample only from the
// next note on. An empty MOD slot has volume 0; Scream Tracker passes over a number naming no
// sample.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMODSampleNumberTestUnit {

namespace {

// A 4-channel "M.K." module of one pattern: samples 1 (volume 64) and 2 (the given volume), both
// 256 bytes of a looped square wave, slot 3 empty; row 0 of channel 0 plays C-5 of sample 1 at
// volume 32 (C20), row 4 names the given sample alone.
std::vector<uint8_t> LoneSampleNumberSong(uint8_t secondVolume, uint8_t loneSample) {
  std::vector<uint8_t> f(1084, 0);
  std::memcpy(f.data(), "lone sample", 11);
  const uint8_t volumes[2] = {64, secondVolume};
  for (size_t s = 0; s < 2; ++s) {
    uint8_t* h = &f[20 + s * 30];
    h[23] = 128;  // 256 bytes
    h[25] = volumes[s];
    h[29] = 128;  // looped over all of it
  }
  f[950] = 1;
  std::memcpy(&f[1080], "M.K.", 4);
  std::vector<uint8_t> pattern(1024, 0);
  pattern[0] = 0x01, pattern[1] = 0xAC, pattern[2] = 0x1C, pattern[3] = 0x20;  // C-5 (period 428), sample 1, C20
  const size_t row4 = 4 * 4 * 4;
  pattern[row4] = uint8_t(loneSample & 0xF0), pattern[row4 + 2] = uint8_t(loneSample << 4);
  f.insert(f.end(), pattern.begin(), pattern.end());
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t i = 0; i < 256; ++i) f.push_back(i % 32 < 16 ? 0x40 : 0xC0);
  return f;
}

struct TRowState {
  int32_t Volume;
  const TEngineSample* Sample;
};

// The volume and sample of channel 0 on the last tick of rows 3 and 4.
std::pair<TRowState, TRowState> PlayToRowFour(TEngineTrack& song) {
  song.SetMixFrequenz(44100);
  song.RepeatCount = 0;
  song.OfflineRendering = true;
  song.Playing = true;
  song.PlayInit();
  TRowState before{}, after{};
  for (int32_t tick = 0; tick < 64 * 32; ++tick) {
    song.VerarbeiteTick();
    const TEngineChannel& channel = *song.TrackChannels[0];
    if (song.CurrentRow == 3) before = {channel.Volume, channel.Sample};
    if (song.CurrentRow == 4) after = {channel.Volume, channel.Sample};
    if (song.CurrentRow == 5) break;
  }
  return {before, after};
}

TEST(EngineTrackMODSampleNumber, SetsTheVolumeOfTheSoundingNote) {
  struct TRow {
    const char* What;
    TEngineTrackType Type;
    uint8_t SecondVolume, LoneSample;
    int32_t Volume;  // 0..256
  } rows[] = {
      {"MOD: sample 2 at volume 16", ettMOD, 16, 2, 64},
      {"MOD: sample 2 at volume 0", ettMOD, 0, 2, 0},
      {"MOD: sample 1 again", ettMOD, 16, 1, 256},
      {"MOD: the empty slot 3", ettMOD, 16, 3, 0},
      {"S3M: sample 2 at volume 16", ettS3M, 16, 2, 64},
      {"S3M: sample 1 again", ettS3M, 16, 1, 256},
      {"S3M: the empty slot 3", ettS3M, 16, 3, 128},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    const std::vector<uint8_t> bytes = LoneSampleNumberSong(row.SecondVolume, row.LoneSample);
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.Seek(0);
    TEngineTrack song;
    ASSERT_TRUE(song.Load(stream));
    ASSERT_EQ(song.TrackType, ettMOD);
    if (row.Type != ettMOD) {
      // The same song played by the rules of the other format.
      song.TrackType = row.Type;
      song.SetPlayBehaviourFromFormat();
    }
    const auto [before, after] = PlayToRowFour(song);
    EXPECT_EQ(before.Volume, 128);
    EXPECT_EQ(after.Volume, row.Volume);
    EXPECT_EQ(after.Sample, song.Samples[1].get()) << "the new sample waits for the next note";
    EXPECT_NE(after.Sample, nullptr);
  }
}

}  // namespace

}  // namespace engineTrackMODSampleNumberTestUnit
