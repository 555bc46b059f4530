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
  // The native type holds every behaviour, so a song saved in it plays as its own type played it:
  // it keeps the seven kinds and the flags its type sets outside what the type lets a user edit (a
  // MOD's Amiga clock, whose period table, rounded octave by octave, tunes notes up to 6 cents off
  // an even scale and so sets how notes sounding together beat).
  if (newType == ettQXT && oldType != ettNone && oldType != ettWAV) {
    TEnginePlayBehaviourSet fixed = GetPlayBehaviourDefault(oldType);
    fixed.Remove(GetPlayBehaviourSupported(oldType));
    TEnginePlayBehaviourSet own = previous;
    own.Intersect(fixed);
    PlayBehaviour.Remove(fixed);
    PlayBehaviour.Combine(own);
    for (int32_t field = 0; field < PlayBehaviourFieldCount; ++field)
      SetPlayBehaviourFieldValue(PlayBehaviour, field, GetPlayBehaviourFieldValue(previous, field));
  }
  ApplyPingPongTurn();
}

void TEngineTrack::ApplyPingPongTurn() {
  const bool holdsEnd = PlayBehaviour.GetFT2PingPongTurn();
  for (const std::unique_ptr<TEngineSample>& sample : Samples) {
    if (!sample || sample->PingPongHoldsEnd == holdsEnd) continue;
    sample->PingPongHoldsEnd = holdsEnd;
    if (sample->PingPongLoop || sample->PingPongSustainLoop) sample->Berichtigen(true);
  }
}
