#include "Engine/Mixer/EngineClickRemoval.h"

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixerRoutineBase.h"

namespace {

// One decay step: v x factor + AddKillDenormal, product and sum in double, stored as a Single.
inline float Decay(float Value, double Factor) {
  return static_cast<float>(static_cast<double>(Value) * Factor + static_cast<double>(EngineConstants::AddKillDenormal));
}

// Adds V into Count frames of Data (none without Data).
void AddInto(float* Data, float V, int32_t Count) {
  if (Data == nullptr) return;
  for (int32_t i = 0; i < Count; ++i) Data[i] = static_cast<float>(static_cast<double>(Data[i]) + static_cast<double>(V));
}

// Decays l and r over Count frames, adding each step into the frames; l and r end as the values
// reached. The added constant keeps a decayed value from reaching 0: it settles on a value the
// step no longer changes, and from there on the rest of the frames get that value added without
// stepping.
void DecayInto(float& L, float& R, double Factor, float* Left, float* Right, int32_t Count) {
  float l = L;
  float r = R;
  for (int32_t i = 0; i < Count; ++i) {
    const float nextL = Decay(l, Factor);
    const float nextR = Decay(r, Factor);
    const bool settled = nextL == l && nextR == r;
    l = nextL;
    r = nextR;
    if (Left != nullptr) Left[i] = static_cast<float>(static_cast<double>(Left[i]) + static_cast<double>(l));
    if (Right != nullptr) Right[i] = static_cast<float>(static_cast<double>(Right[i]) + static_cast<double>(r));
    if (settled) {
      AddInto(Left != nullptr ? Left + i + 1 : nullptr, l, Count - i - 1);
      AddInto(Right != nullptr ? Right + i + 1 : nullptr, r, Count - i - 1);
      break;
    }
  }
  L = l;
  R = r;
}

}  // namespace

TEngineClickRemoval::TEngineClickRemoval(TEngineTrack* Track) : Track(Track) {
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
  DecayInto(PendingLeft, PendingRight, Factor(), Left, Right, Count);
}
