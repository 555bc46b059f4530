// The no-sound device: settings, lock counting, empty position queries.

#include "Engine/Devices/EngineSound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FakeSoundMixer.h"

// Own scope: the test executables compile their files in batches.
namespace engineSoundTestUnit {

TEST(EngineSound, NoSoundDeviceAnswersEmpty) {
  TEngineSound sound(nullptr);
  TEngineSubTrackInfo info;
  // Non-zero values go in first, so the zeros checked below show that a query returning false
  // still clears the caller's record.
  info.Row = 7;
  info.PlayTime = 99;
  info.TrackChannels[3].Note = 5;
  EXPECT_FALSE(sound.GetSubTrackInfo(info));
  const TEngineSubTrackInfo zero{};
  EXPECT_EQ(info.Row, 0);
  EXPECT_EQ(info.PlayTime, 0);
  EXPECT_EQ(info.TrackChannels[3].Note, zero.TrackChannels[3].Note);
  EXPECT_EQ(sound.GetPlayedMIDITime(), 0u);
  EXPECT_EQ(sound.GetTickSamples(), 0u);
  EXPECT_EQ(sound.GetCurrentBufferIndex(), -1);
  EXPECT_FALSE(sound.Start());
  EXPECT_FALSE(sound.Stop());
}

TEST(EngineSound, LockOnlyCountsAndNeverGoesBelowZero) {
  TEngineSound sound(nullptr);
  // Nothing is locked yet. Had this unlock taken the count to -1, the two locks and one unlock
  // below would end at 0 instead of 1.
  sound.Unlock();
  EXPECT_EQ(sound.LockCount.load(), 0);
  sound.Lock();
  sound.Lock();
  sound.Unlock();
  EXPECT_EQ(sound.LockCount.load(), 1);
  // ResetMIDI without a MIDI thread takes and releases the lock.
  sound.ResetMIDI();
  // One lock from above is still held, so a count back at 1 means the reset nests inside it and
  // releases only what it took.
  EXPECT_EQ(sound.LockCount.load(), 1);
}

TEST(EngineSound, ReInitWithDefaultsSizesTheMixer) {
  TFakeSoundMixer mixer;
  TEngineSound sound(&mixer);
  EXPECT_TRUE(sound.NeedReinit());  // the no-sound device is never initialised
  EXPECT_TRUE(sound.ReInit());
  EXPECT_EQ(sound.BufferSamples, 3312);
  EXPECT_EQ(mixer.BufferSamples, 3312);
  // The whole buffer is a single chunk here, while the platform device with its defaults works in
  // chunks of 826 frames.
  EXPECT_EQ(sound.ChunkSamples, 3312);
  EXPECT_EQ(mixer.Bits_, 16);
  EXPECT_EQ(mixer.Channels_, 2);
  EXPECT_EQ(mixer.Rate_, 44100);
  EXPECT_FALSE(mixer.Float_);
  EXPECT_TRUE(mixer.Signed_);
}

TEST(EngineSound, CorrectedFormatKeepsFloatAtThirtyTwoBits) {
  struct Row {
    int32_t bits;
    bool isFloat;
    int32_t wantBits;
    bool wantSigned;
  };
  // Float output ends at 32 bits whatever was asked: 16, 64 and 80 all become 32. Integer output
  // keeps 8 and 16, and 12 becomes 16. Only the 8-bit row ends unsigned.
  const Row rows[] = {
      {16, false, 16, true}, {8, false, 8, false},  {12, false, 16, true},
      {64, true, 32, true},  {80, true, 32, true},  {16, true, 32, true},
  };
  for (const Row& row : rows) {
    // The function corrects its arguments in place, so it gets copies and the row keeps the
    // request for comparison.
    int32_t bits = row.bits;
    bool isFloat = row.isFloat;
    bool isSigned = false;
    CorrectSoundFormat(bits, isFloat, isSigned);
    EXPECT_EQ(bits, row.wantBits) << row.bits;
    EXPECT_EQ(isFloat, row.isFloat) << row.bits;
    EXPECT_EQ(isSigned, row.wantSigned) << row.bits;
  }
}

}  // namespace engineSoundTestUnit
