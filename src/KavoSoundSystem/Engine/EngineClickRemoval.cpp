/*
 * Lets a voice's last output values die away instead of dropping to zero at once. ProcessChannel
 * adds the decaying tail to the buffers it is given and banks what is left of it in the pending
 * pair; ProcessBuffer carries that pair on through a further buffer. Both go through DecayInto, so
 * the tail shrinks by the same factor per frame in either. The pending pair is the state the
 * voices share, and the lock guards it.
 */
#include "EngineClickRemoval.h"

#include "EngineChannel.h"
#include "EngineConstants.h"
#include "EngineFunctions.h"
#include "EngineTrack.h"
#include "EngineTrackMixerRoutineBase.h"

namespace {

// One decay step: v x factor + AddKillDenormal, product and sum in double, stored as a Single.
inline float Decay(float Value, double Factor) {
  return static_cast<float>(static_cast<double>(Value) * Factor + static_cast<double>(EngineConstants::AddKillDenormal));
}

// Decays l and r over Count frames, adding each step into the frames; l and r end as the values
// reached.
void DecayInto(float& L, float& R, double Factor, float* Left, float* Right, int32_t Count) {
  float l = L;
  float r = R;
  for (int32_t i = 0; i < Count; ++i) {
    l = Decay(l, Factor);
    r = Decay(r, Factor);
    if (Left != nullptr) Left[i] = static_cast<float>(static_cast<double>(Left[i]) + static_cast<double>(l));
    if (Right != nullptr) Right[i] = static_cast<float>(static_cast<double>(Right[i]) + static_cast<double>(r));
  }
  L = l;
  R = r;
}

}  // namespace

TEngineClickRemoval::TEngineClickRemoval(TEngineTrack* Track) : Track(Track) {
  // CPUCORES is read just once, here: with fewer than 2 cores Lock stays null and the scopes below
  // are given a null pointer.
  if (EngineConstants::CPUCORES >= 2) Lock = std::make_unique<TEngineCriticalSection>();
  Clear();
}

float TEngineClickRemoval::Factor() const { return Track != nullptr ? Track->ClickRemovalFactor : 0.992f; }

void TEngineClickRemoval::Clear() {
  TEngineCriticalSectionScope scope(Lock.get());
  PendingLeft = 0.0f;
  PendingRight = 0.0f;
}

void TEngineClickRemoval::ProcessChannel(TEngineChannel& Voice, float* Left, float* Right, int32_t Count) {
  if (Count <= 0) return;
  EngineFunctions::KillDenormal(Voice.LastOutputLeft);
  EngineFunctions::KillDenormal(Voice.LastOutputRight);
  if (Voice.LastOutputLeft == 0.0f && Voice.LastOutputRight == 0.0f) return;
  float l = Voice.LastOutputLeft;
  float r = Voice.LastOutputRight;
  DecayInto(l, r, Factor(), Left, Right, Count);
  // The tail now belongs to the pending pair; without this reset the next call would start it
  // again from the full value. One running sum serves many voices, since they all decay by the
  // same factor.
  Voice.LastOutputLeft = 0.0f;
  Voice.LastOutputRight = 0.0f;
  TEngineCriticalSectionScope scope(Lock.get());
  PendingLeft = static_cast<float>(static_cast<double>(PendingLeft) + static_cast<double>(l));
  PendingRight = static_cast<float>(static_cast<double>(PendingRight) + static_cast<double>(r));
}

void TEngineClickRemoval::ProcessBuffer(float* Left, float* Right, int32_t Count) {
  if (Count <= 0) return;
  TEngineCriticalSectionScope scope(Lock.get());
  EngineFunctions::KillDenormal(PendingLeft);
  EngineFunctions::KillDenormal(PendingRight);
  if (PendingLeft == 0.0f && PendingRight == 0.0f) return;
  // The pending values go in by reference, so they come back as the level reached and the next
  // buffer goes on from there.
  DecayInto(PendingLeft, PendingRight, Factor(), Left, Right, Count);
}
