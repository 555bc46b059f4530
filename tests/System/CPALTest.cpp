/*
 * Feeds hand-made key records to ProcessKeySym and checks both what reaches the key handler and
 * what stays in the global ModState. The recorder fixture copies each delivered record into
 * Delivered and clears the shared state around every test. Within a test the state runs on from
 * call to call, so the order of the keys matters. Note-off keys, the replaceable clock, colour
 * packing and the tangent are checked by direct calls.
 */
#include "System/CPAL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "KeyRecorder.h"

// Own scope: the test executables compile their files in batches.
namespace cPALTestUnit {

namespace {

using namespace CPAL;

class CPALTest : public TKeyRecorder {
protected:
  // A release is marked twice, by KeyUpFlag in the symbol and by Pressed, so callers pass the
  // plain symbol for both directions.
  static TKeySym Key(uint32_t Sym, bool Pressed) {
    TKeySym key;
    key.Sym = Pressed ? Sym : Sym | KeyUpFlag;
    key.Pressed = Pressed;
    return key;
  }
};

// The rows are one running sequence. Left and right keys hold separate bits: at 0x0083 both Shifts
// and the right Ctrl are down, and releasing the left Shift clears only 0x0001, leaving 0x0082.
TEST_F(CPALTest, ModifierKeysAreTrackedAcrossPressAndRelease) {
  struct Step {
    uint32_t Sym;
    bool Pressed;
    uint32_t Modifiers;  // delivered
    uint32_t State;      // afterwards
  };
  // A modifier's press carries the state from before it, its release the state after it.
  const Step steps[] = {
      {ksLeftShift, true, 0x0000, 0x0001},
      {ksA, true, 0x0001, 0x0001},
      {ksRightCtrl, true, 0x0001, 0x0081},
      {ksRightShift, true, 0x0081, 0x0083},
      {ksLeftShift, false, 0x0082, 0x0082},
      {ksLeftAlt, true, 0x0082, 0x0182},
      {ksRightAlt, true, 0x0182, 0x0382},
      {ksLeftMeta, true, 0x0382, 0x0782},
      {ksRightMeta, true, 0x0782, 0x0F82},
      {ksMode, true, 0x0F82, 0x4F82},
      {ksA, false, 0x4F82, 0x4F82},
      {ksMode, false, 0x0F82, 0x0F82},
      {ksRightMeta, false, 0x0782, 0x0782},
      {ksLeftMeta, false, 0x0382, 0x0382},
      {ksRightAlt, false, 0x0182, 0x0182},
      {ksLeftAlt, false, 0x0082, 0x0082},
      {ksRightCtrl, false, 0x0002, 0x0002},
      {ksRightShift, false, 0x0000, 0x0000},
      {ksLeftCtrl, true, 0x0000, 0x0040},
      {ksLeftCtrl, false, 0x0000, 0x0000},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(ProcessKeySym(Key(step.Sym, step.Pressed)));
    ASSERT_FALSE(Delivered.empty());
    EXPECT_EQ(Delivered.back().Modifiers, step.Modifiers) << step.Sym << (step.Pressed ? " down" : " up");
    EXPECT_EQ(ModState, step.State) << step.Sym << (step.Pressed ? " down" : " up");
    EXPECT_EQ(GetModState(), ModState);
  }
  EXPECT_EQ(Delivered.size(), std::size(steps));
}

TEST_F(CPALTest, LockKeysToggleAndTheirReleasesAreDropped) {
  // Caps Lock twice: one press, then one release of symbol 301; the key releases deliver nothing.
  EXPECT_TRUE(ProcessKeySym(Key(ksCapsLock, true)));
  EXPECT_FALSE(ProcessKeySym(Key(ksCapsLock, false)));
  EXPECT_EQ(ModState, uint32_t(kmCaps));
  EXPECT_TRUE(ProcessKeySym(Key(ksCapsLock, true)));
  EXPECT_FALSE(ProcessKeySym(Key(ksCapsLock, false)));
  EXPECT_EQ(ModState, 0u);
  ASSERT_EQ(Delivered.size(), 2u);
  EXPECT_TRUE(Delivered[0].Pressed);
  EXPECT_EQ(Delivered[0].Sym, uint32_t(ksCapsLock));
  // Unlike a held modifier, a lock key's press carries the state after the toggle: kmCaps the
  // first time, 0 the second.
  EXPECT_EQ(Delivered[0].Modifiers, uint32_t(kmCaps));
  EXPECT_FALSE(Delivered[1].Pressed);
  EXPECT_EQ(Delivered[1].Sym, ksCapsLock | KeyUpFlag);
  EXPECT_EQ(Delivered[1].Modifiers, 0u);

  EXPECT_TRUE(ProcessKeySym(Key(ksNumLock, true)));
  EXPECT_EQ(ModState, uint32_t(kmNum));
  EXPECT_TRUE(ProcessKeySym(Key(ksLeftShift, true)));
  // Switching Num Lock off clears its own bit only; the Shift held meanwhile stays.
  EXPECT_TRUE(ProcessKeySym(Key(ksNumLock, true)));
  EXPECT_EQ(Delivered.back().Modifiers, uint32_t(kmLeftShift));
  EXPECT_EQ(ModState, uint32_t(kmLeftShift));
}

TEST_F(CPALTest, RecordsWithoutAHandlerAreDropped) {
  SetKeyHandler(nullptr);
  // The result is true even though nobody receives the record, and the modifier is still tracked.
  EXPECT_TRUE(ProcessKeySym(Key(ksLeftShift, true)));
  EXPECT_EQ(ModState, uint32_t(kmLeftShift));
  EXPECT_TRUE(Delivered.empty());
}

TEST_F(CPALTest, NoteOffKeys) {
  struct Row {
    uint32_t ScanCode;
    bool Pressed;
    bool IsMIDI;
    int32_t Offset;
    bool NoteOff;
  };
  const Row rows[] = {
      {13, true, false, 0, true},   // right of "-"
      {41, true, false, 0, true},   // left of "1"
      {43, true, false, 0, true},   // backslash
      {12, true, false, 0, false},
      {13, false, false, 0, false},  // a release
      {41, true, true, 0, false},    // a MIDI record
      {21, true, false, 8, true},
      {13, true, false, 8, false},
  };
  for (const Row& row : rows) {
    // The offset is taken off the scan code before the comparison: 21 - 8 = 13 matches, while 13 -
    // 8 = 5 does not.
    KeyScanCodeOffset = row.Offset;
    TKeySym key;
    key.ScanCode = row.ScanCode;
    key.Pressed = row.Pressed;
    key.IsMIDI = row.IsMIDI;
    EXPECT_EQ(IsNoteOffKey(&key), row.NoteOff) << row.ScanCode;
  }
  TKeySym repeatRelease;
  repeatRelease.ScanCode = 41;
  repeatRelease.IsRepeat = true;
  EXPECT_FALSE(IsNoteOffKey(&repeatRelease));
  EXPECT_FALSE(IsNoteOffKey(nullptr));
}

TEST_F(CPALTest, TicksAndDelayComeFromTheClock) {
  Platform::TClockFake clock(0x100000005);
  SetClock(&clock);
  EXPECT_EQ(GetTicks(), 5u);  // cut to 32 bits
  EXPECT_EQ(GetSuperTicks(), 0x100000005);
  EXPECT_EQ(GetSuperTickFrequency(), 1000);
  EXPECT_EQ(ConvertSuperTicksToMs(2500), 2500);
  // Multiplying by 1000 before dividing by the frequency would overflow at this value.
  EXPECT_EQ(ConvertSuperTicksToMs(INT64_MAX), INT64_MAX);

  std::thread sleeper([] { Delay(40); });
  // The delay must have begun before the clock moves. Otherwise it would count its 40 ms from the
  // later time, and with nothing left to advance the clock, join would never return.
  clock.WaitForSleeps(1);
  clock.Advance(40);
  sleeper.join();
  EXPECT_EQ(GetTicks(), 45u);

  // The fake clock is a local, so it has to be detached before it goes out of scope; null brings
  // the system clock back.
  SetClock(nullptr);
  const uint64_t before = Platform::SystemClock().Milliseconds();
  EXPECT_GE(uint64_t(GetSuperTicks()), before);
}

TEST_F(CPALTest, ColourPackingAndTan) {
  // Red is the lowest byte and blue the third; without an alpha argument the top byte is 0.
  EXPECT_EQ(MapRGB(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(MapRGBA(0x12, 0x34, 0x56, 0x78), 0x78563412u);
  EXPECT_EQ(MapRGBA(255, 255, 255, 255), 0xFFFFFFFFu);
  EXPECT_EQ(Tan(0.0f), 0.0f);
  EXPECT_NEAR(Tan(float(M_PI / 4)), 1.0f, 1e-6f);
  EXPECT_NEAR(Tan(-1.0f), -1.5574077f, 1e-6f);
}

}  // namespace

}  // namespace cPALTestUnit
