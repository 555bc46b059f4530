// Track views and the multichannel entry table of the pattern editor.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorTrackViewsTestUnit {

using namespace kavotest;

namespace {

// Drives the pinning, cycling, jumping and tracking calls of a real editor on a 12-channel song
// and reads the outcome from its public slots. Those calls act on the cursor channel, so the tests
// place Channel before each step.
class PatternEditorTrackViews : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(12, {{0, 16}}, {0});
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  // Leaves the cursor on the given channel, so a test that needs it elsewhere sets Channel again
  // afterwards. Scheme 0 takes the pin away.
  void Pin(int32_t channel, int32_t scheme) {
    Editor->Channel = channel;
    Editor->SetTrackViewScheme(scheme);
  }
  // The used slots, in slot order, as (channel, scheme).
  std::vector<std::pair<int32_t, int32_t>> Pins() const {
    std::vector<std::pair<int32_t, int32_t>> pins;
    for (const TCustomPatternEditorTrackView& v : Editor->TrackViews)
      if (v.Scheme != 0) pins.emplace_back(v.Channel, v.Scheme);
    return pins;
  }
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // Declared before Editor, so it is destroyed after the editor that was given its raw pointer.
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

TEST_F(PatternEditorTrackViews, DeselectingAPinCompactsTheSlots) {
  Pin(3, 1);
  Pin(5, 2);
  EXPECT_EQ(Pins(), (Pairs{{3, 1}, {5, 2}}));
  Pin(3, 0);
  EXPECT_EQ(Pins(), (Pairs{{5, 2}}));
  // Pins() skips free slots and would hide a gap, so slot 0 is read directly: channel 5 has moved
  // there from slot 1.
  EXPECT_EQ(Editor->TrackViews[0].Channel, 5);
  Editor->ClearTrackViews();
  EXPECT_TRUE(Pins().empty());
}

TEST_F(PatternEditorTrackViews, CyclingWalksTheSchemesAndTheSixthStepUnpins) {
  Editor->Channel = 7;
  for (int32_t scheme = 1; scheme <= 5; ++scheme) {
    Editor->CycleTrackView();
    // A single pair each time shows that cycling changes the scheme in place and takes no second
    // slot.
    EXPECT_EQ(Pins(), (Pairs{{7, scheme}}));
  }
  Editor->CycleTrackView();
  EXPECT_TRUE(Pins().empty());
}

TEST_F(PatternEditorTrackViews, TheCursorJumpsBetweenPinnedChannels) {
  Pin(2, 1);
  Pin(6, 1);
  Editor->Channel = 6;
  Editor->FindNextTrackView(true);
  EXPECT_EQ(Editor->Channel, 2);
  // CurrentTrackView is the slot index, not the channel: channel 2 sits in slot 0.
  EXPECT_EQ(Editor->CurrentTrackView, 0);
  Editor->FindNextTrackView(false);
  EXPECT_EQ(Editor->Channel, 6);
  Editor->Channel = 4;
  Editor->FindNextTrackView(true);
  EXPECT_EQ(Editor->Channel, 4) << "an unpinned channel does not jump";
}

TEST_F(PatternEditorTrackViews, TrackingMovesThePinsWithTheCursorKeepingTheirSpacing) {
  Pin(2, 1);
  Pin(4, 3);
  Editor->TrackViewTracking = true;
  Editor->Channel = 9;
  Editor->ProcessTrackViewTracking();
  // Cursor 9 lies past both pins, so the largest lands on it: 4 moves by 5 to 9, and 2 moves by 5
  // to 7.
  EXPECT_EQ(Pins(), (Pairs{{7, 1}, {9, 3}}));
  Editor->Channel = 8;  // between the pins: they follow from the smallest
  Editor->ProcessTrackViewTracking();
  EXPECT_EQ(Pins(), (Pairs{{8, 1}, {10, 3}}));
  Editor->Channel = 10;  // pinned already: nothing moves
  Editor->ProcessTrackViewTracking();
  EXPECT_EQ(Pins(), (Pairs{{8, 1}, {10, 3}}));
  Editor->TrackViewTracking = false;
  Editor->Channel = 0;
  Editor->ProcessTrackViewTracking();
  EXPECT_EQ(Pins(), (Pairs{{8, 1}, {10, 3}}));
}

TEST_F(PatternEditorTrackViews, MultichannelEntryIsOnOnceAChannelTakesPart) {
  EXPECT_FALSE(Editor->IsMultiChannel());
  Editor->MultiChannels[0].Active = true;
  EXPECT_TRUE(Editor->IsMultiChannel());
  Editor->MultiChannels[3].Note = 61;
  Editor->ResetMultiChannel();
  // The reset sets note, row and pattern to -1 but keeps Active, so channel 0 still takes part.
  EXPECT_TRUE(Editor->IsMultiChannel());
  EXPECT_EQ(int(Editor->MultiChannels[3].Note), -1);
  EXPECT_EQ(Editor->MultiChannels[3].Row, -1);
  EXPECT_EQ(Editor->MultiChannels[3].Pattern, -1);
  EXPECT_EQ(int(Editor->MultiChannels[12].Note), 0) << "entries beyond the channels are left";
  Editor->MultiChannels[0].Active = false;
  // The song has channels 0 to 11, so entry 20 does not count although it is active.
  Editor->MultiChannels[20].Active = true;
  EXPECT_FALSE(Editor->IsMultiChannel()) << "only the song's channels count";
}

}  // namespace customPatternEditorTrackViewsTestUnit
