// Track views (channels pinned into an extra strip, each in a size scheme) and the table of
// channels among which MIDI-recorded notes are spread.

#include <algorithm>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// Only the first channel-count slots count; the rest are kept as they are.
int32_t UsedSlotLimit(int32_t channels) { return std::clamp(channels, 0, TrackViewSlots); }

}  // namespace

// Works on the slots in use by the song's channel count. Used slots behind a free one move down
// one place and keep their order. With slots A, free, B, free and CurrentTrackView 2, the result
// is A, B, free, free and CurrentTrackView 1.
void TCustomPatternEditor::OptimizeTrackViews() {
  const int32_t c = UsedSlotLimit(SongChannels());
  for (int32_t i = 0; i < c; ++i) {
    if (TrackViews[static_cast<size_t>(i)].Scheme != 0) continue;
    // The index has to follow its entry when that moves down, and it stops at 0.
    if (CurrentTrackView >= i && CurrentTrackView > 0) --CurrentTrackView;
    // A free slot that moves into place i is left for the next call.
    for (int32_t k = i; k < c - 1; ++k) TrackViews[static_cast<size_t>(k)] = TrackViews[static_cast<size_t>(k) + 1];
    // After the shift the last slot still holds a copy of its neighbour, so it is emptied.
    TrackViews[static_cast<size_t>(c) - 1] = {};
  }
}

// The slot already pinned to Channel wins over a free one, so a channel is not pinned twice. With
// no match and no free slot the result is 0, and the callers then overwrite slot 0.
int32_t TCustomPatternEditor::FindFreeCurrentTrackView() {
  OptimizeTrackViews();
  const int32_t c = UsedSlotLimit(SongChannels());
  for (int32_t i = 0; i < c; ++i)
    if (TrackViews[static_cast<size_t>(i)].Scheme != 0 && TrackViews[static_cast<size_t>(i)].Channel == Channel) return i;
  for (int32_t i = 0; i < c; ++i)
    if (TrackViews[static_cast<size_t>(i)].Scheme == 0) return i;
  return 0;
}

// Steps from the slot pinned to Channel to the next used one, wrapping at the ends, and moves
// Channel there. If Channel is not pinned, nothing moves.
void TCustomPatternEditor::FindNextTrackView(bool Forward) {
  OptimizeTrackViews();
  const int32_t c = UsedSlotLimit(SongChannels());
  const auto used = [this](int32_t i) { return TrackViews[static_cast<size_t>(i)].Scheme != 0; };
  int32_t s = -1;
  for (int32_t i = 0; i < c; ++i)
    if (used(i) && TrackViews[static_cast<size_t>(i)].Channel == Channel) s = i;
  if (s < 0) return;
  int32_t found = -1;
  if (Forward) {
    for (int32_t i = s + 1; i < c && found < 0; ++i)
      if (used(i)) found = i;
    for (int32_t i = 0; i < s && found < 0; ++i)
      if (used(i)) found = i;
  } else {
    // The wrap below may come back to s itself when it is the only used slot, which leaves Channel
    // as it is.
    for (int32_t i = s - 1; i >= 0 && found < 0; --i)
      if (used(i)) found = i;
    for (int32_t i = c - 1; i >= 0 && found < 0; --i)
      if (used(i)) found = i;
  }
  if (found < 0) {
    CurrentTrackView = static_cast<uint8_t>(s);
    return;
  }
  CurrentTrackView = static_cast<uint8_t>(found);
  Channel = TrackViews[static_cast<size_t>(found)].Channel;
}

// Shifts the pinned channels by one common distance until one of them is Channel, so their spacing
// stays. Pinned 2, 3, 5 with Channel 7 become 4, 5, 7; with Channel 0 they become 0, 1, 3.
void TCustomPatternEditor::ProcessTrackViewTracking() {
  if (!TrackViewTracking) return;
  OptimizeTrackViews();
  const int32_t c = UsedSlotLimit(SongChannels());
  int32_t smallest = -1, largest = -1;
  bool pinned = false;
  for (int32_t i = 0; i < c; ++i) {
    const TCustomPatternEditorTrackView& v = TrackViews[static_cast<size_t>(i)];
    if (v.Scheme == 0) continue;
    if (smallest < 0 || v.Channel < TrackViews[static_cast<size_t>(smallest)].Channel) smallest = i;
    if (largest < 0 || v.Channel > TrackViews[static_cast<size_t>(largest)].Channel) largest = i;
    if (v.Channel == Channel) pinned = true;
  }
  if (smallest < 0 || pinned) return;
  const int32_t reference = Channel > TrackViews[static_cast<size_t>(largest)].Channel ? largest : smallest;
  const int32_t shift = Channel - TrackViews[static_cast<size_t>(reference)].Channel;
  for (int32_t i = 0; i < c; ++i)
    if (TrackViews[static_cast<size_t>(i)].Scheme != 0) TrackViews[static_cast<size_t>(i)].Channel += shift;
}

// Scheme 5 wraps to 0, which frees the slot, so the second OptimizeTrackViews closes the gap this
// may leave.
void TCustomPatternEditor::CycleTrackView() {
  OptimizeTrackViews();
  TCustomPatternEditorTrackView& v = TrackViews[static_cast<size_t>(FindFreeCurrentTrackView())];
  v.Scheme = (v.Scheme + 1) % 6;
  v.Channel = Channel;
  OptimizeTrackViews();
}

void TCustomPatternEditor::ClearTrackViews() { TrackViews.fill({}); }

// Scheme 0 unpins the channel; values outside 0 to 5 are clamped.
void TCustomPatternEditor::SetTrackViewScheme(int32_t Scheme) {
  OptimizeTrackViews();
  TCustomPatternEditorTrackView& v = TrackViews[static_cast<size_t>(FindFreeCurrentTrackView())];
  v.Scheme = std::clamp(Scheme, 0, 5);
  v.Channel = Channel;
  OptimizeTrackViews();
}

// Active is left alone, so the choice of channels survives the reset.
void TCustomPatternEditor::ResetMultiChannel() {
  const int32_t c = UsedSlotLimit(SongChannels());
  for (int32_t i = 0; i < c; ++i) {
    TCustomPatternEditorMultiChannel& m = MultiChannels[static_cast<size_t>(i)];
    m.Row = -1;
    m.Pattern = -1;
    m.Note = -1;
  }
}

bool TCustomPatternEditor::IsMultiChannel() const {
  const int32_t c = UsedSlotLimit(SongChannels());
  for (int32_t i = 0; i < c; ++i)
    if (MultiChannels[static_cast<size_t>(i)].Active) return true;
  return false;
}
