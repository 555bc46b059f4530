// Filling a song's play-behaviour set from its module type, and moving it to another type.

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

void TEngineTrack::SetPlayBehaviourFromFormat() {
  PlayBehaviour = GetPlayBehaviourDefault(TrackType);
  PlayBehaviour.SetST3TonePortaWithAdlibNote(S3MAfterVersion301);
  if (ITMadeByImpulseTracker) PlayBehaviour.SetMPTVibratoQuarterOffset(false);
  if (ITPlayedAtScreamTrackerPeriods) PlayBehaviour.SetITNoteFrequencies(false);
  ApplyPingPongTurn();
}

void TEngineTrack::SetPlayBehaviourKindsFromFormat() {
  const TEnginePlayBehaviourSet defaults = GetPlayBehaviourDefault(TrackType);
  for (int32_t field = 0; field < PlayBehaviourFieldCount; ++field)
    SetPlayBehaviourFieldValue(PlayBehaviour, field, GetPlayBehaviourFieldValue(defaults, field));
}

void TEngineTrack::ChangePlayBehaviourType(TEngineTrackType oldType, TEngineTrackType newType) {
  if (oldType == newType) return;
  PlayBehaviour = PlayBehaviourAfterTypeChange(oldType, newType);
  ApplyPingPongTurn();
}

TEnginePlayBehaviourSet TEngineTrack::PlayBehaviourAfterTypeChange(TEngineTrackType oldType,
                                                                   TEngineTrackType newType) const {
  if (oldType == newType) return PlayBehaviour;
  // The native type holds every rule the other types play by, and the player reads the set as it
  // stands: a song of a module type moved to it keeps its whole set, flags, kinds and fields, and
  // so plays as it did (an XM took on Impulse Tracker's rules, which the native default holds; a
  // MOD lost its Amiga clock, whose period table, rounded octave by octave, tunes notes up to 6
  // cents off an even scale and so sets how notes sounding together beat).
  if (newType == ettQXT && oldType != ettNone && oldType != ettWAV) return PlayBehaviour;
  // The flags whose own value may be carried: kept on type change and supported by both types.
  TEnginePlayBehaviourSet carried = GetPlayBehaviourKeptOnTypeChange();
  carried.Intersect(GetPlayBehaviourSupported(oldType));
  carried.Intersect(GetPlayBehaviourSupported(newType));

  TEnginePlayBehaviourSet kept = PlayBehaviour;
  kept.Intersect(carried);
  TEnginePlayBehaviourSet after = GetPlayBehaviourDefault(newType);
  after.Remove(carried);
  after.Combine(kept);
  return after;
}

void TEngineTrack::ApplyPingPongTurn() {
  const bool holdsEnd = PlayBehaviour.GetFT2PingPongTurn();
  for (const std::unique_ptr<TEngineSample>& sample : Samples) {
    if (!sample || sample->PingPongHoldsEnd == holdsEnd) continue;
    sample->PingPongHoldsEnd = holdsEnd;
    if (sample->PingPongLoop || sample->PingPongSustainLoop) sample->Berichtigen(true);
  }
}
