/*
 * Checks a growable grid of pattern notes, 120 columns wide, and a track that holds a set of
 * voices. The pattern test runs one object through growing, writing, shrinking, copying and
 * emptying, so each step relies on the cells the earlier ones left. The track test dirties voice
 * fields before each reset to show that the reset rewrites them.
 */
#include "Engine/Playback/EnginePolyphonic.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace enginePolyphonicTestUnit {

namespace {

// Stores the position in the cell itself, so a note that lands in the wrong place after a resize
// compares unequal: row 3, column 7 gives Note 4 and EffectParameter 7.
TEnginePatternNote MarkedPolyphonic(int row, int column) {
  TEnginePatternNote c = EmptyPatternNote;
  c.Note = static_cast<uint8_t>(1 + row);
  c.EffectParameter = static_cast<uint16_t>(column);
  return c;
}

TEST(EnginePolyphonicPattern, CellsAndResize) {
  TEnginePolyphonicPattern p;
  EXPECT_EQ(p.Cells(), nullptr);
  EXPECT_TRUE(p.IstLeer());
  p.Vergroessern(4);
  EXPECT_TRUE(p.IstLeer());
  EXPECT_EQ(p.HoleNote(0, 120), EmptyPatternNote);
  p.SetzeNote(0, 119, MarkedPolyphonic(0, 119));
  EXPECT_EQ(p.Cells()[119], MarkedPolyphonic(0, 119));
  p.SetzeNote(4, 0, MarkedPolyphonic(4, 0));  // past the rows: dropped
  for (int r = 0; r < 4; ++r) p.SetzeNote(static_cast<uint16_t>(r), 7, MarkedPolyphonic(r, 7));
  p.Vergroessern(8);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 120; ++c) {
      // Row 4 exists by now, so the write dropped earlier at (4, 0) must still read as empty.
      const bool marked = r < 4 && (c == 7 || (r == 0 && c == 119));
      ASSERT_EQ(p.HoleNote(static_cast<uint16_t>(r), static_cast<uint16_t>(c)), marked ? MarkedPolyphonic(r, c) : EmptyPatternNote);
    }
  EXPECT_FALSE(p.IstLeer());
  p.Vergroessern(2);
  EXPECT_EQ(p.HoleNote(1, 7), MarkedPolyphonic(1, 7));
  TEnginePolyphonicPattern copy;
  copy.Assign(&p);
  EXPECT_EQ(copy.Rows, 2);
  EXPECT_EQ(copy.HoleNote(0, 119), MarkedPolyphonic(0, 119));
  p.Leeren();
  EXPECT_TRUE(p.IstLeer());
  p.Vergroessern(0);
  EXPECT_EQ(p.Cells(), nullptr);
}

TEST(EnginePolyphonicTrack, VoicesAndResets) {
  TEnginePolyphonicTrackList list;
  // With ClearType false the list leaves its tracks to the caller, hence the delete at the end.
  EXPECT_FALSE(list.ClearType);
  TEnginePolyphonicTrack* track = list.NewClass();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(list.GetItem(0), track);
  for (const auto& voice : track->Voices) {
    EXPECT_EQ(voice->ChannelIndex, -1);
    EXPECT_EQ(voice->ChannelKind, 3);
    EXPECT_FALSE(voice->IsBackgroundVoice);
  }
  for (auto& voice : track->Voices) voice->FadeOutVolume = 65536;
  track->Reset();
  for (const auto& voice : track->Voices) {
    EXPECT_TRUE(voice->FadeOutActive);
    EXPECT_EQ(voice->FadeOutVolume, 0);
  }
  track->Voices[5]->SampleLength = 10;
  track->ForceReset();
  EXPECT_EQ(track->Voices[5]->SampleLength, 0);
  EXPECT_EQ(track->Voices[5]->FilterEnvelopeFactor, 256.0f);
  list.Clear();  // does not free the track
  EXPECT_EQ(list.Count(), 0);
  delete track;
}

}  // namespace

}  // namespace enginePolyphonicTestUnit
