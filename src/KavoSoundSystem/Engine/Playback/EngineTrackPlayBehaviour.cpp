// Filling a song's play-behaviour set from its module type, and moving it to another type.

#include "EngineTrack.h"

void TEngineTrack::SetPlayBehaviourFromFormat() {
  PlayBehaviour = GetPlayBehaviourDefault(TrackType);
  PlayBehaviour.SetST3TonePortaWithAdlibNote(S3MAfterVersion301);
  if (ITMadeByImpulseTracker) PlayBehaviour.SetMPTVibratoQuarterOffset(false);
}

void TEngineTrack::SetPlayBehaviourKindsFromFormat() {
  const TEnginePlayBehaviourSet defaults = GetPlayBehaviourDefault(TrackType);
  for (int32_t field = 0; field < PlayBehaviourFieldCount; ++field)
    SetPlayBehaviourFieldValue(PlayBehaviour, field, GetPlayBehaviourFieldValue(defaults, field));
}

void TEngineTrack::ChangePlayBehaviourType(TEngineTrackType oldType, TEngineTrackType newType) {
  if (oldType == newType) return;
  const TEnginePlayBehaviourSet previous = PlayBehaviour;
  // The flags whose own value may be carried: kept on type change and supported by both types.
  TEnginePlayBehaviourSet carried = GetPlayBehaviourKeptOnTypeChange();
  carried.Intersect(GetPlayBehaviourSupported(oldType));
  carried.Intersect(GetPlayBehaviourSupported(newType));

  TEnginePlayBehaviourSet kept = previous;
  kept.Intersect(carried);
  PlayBehaviour = GetPlayBehaviourDefault(newType);
  PlayBehaviour.Remove(carried);
  PlayBehaviour.Combine(kept);
}
