#include "Engine/Mixer/EngineClickRemoval.h"

#include <cmath>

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

// From this size on a step is the Single product v x factor: the product of two Singles is exact
// in double, and the added 1e-24 lies below half a unit in the last place of a product of 2^-25
// or more (a factor of at least 1/2), so the sum rounds back to the product itself.
constexpr float ProductOnly = 0x1p-24f;

// Below this size a tail is over (about -265 dB): it is dropped instead of decaying on towards the
// value the added constant holds it at (1.25e-22 at 44,100 Hz), so a finished tail costs nothing.
// What it would still have added lies far below the last place of any mixed value that rounds to
// an audible output step.
constexpr float TailEnd = 0x1p-44f;

// One side's next value: the step, or 0 once the tail is over; 0 stays 0.
inline float DecaySide(float Value, double Factor) {
  if (Value == 0.0f) return 0.0f;
  const float next = Decay(Value, Factor);
  return std::fabs(next) < TailEnd ? 0.0f : next;
}

inline void AddInto(float* Data, int32_t I, float V) {
  if (Data != nullptr && V != 0.0f) Data[I] = static_cast<float>(static_cast<double>(Data[I]) + static_cast<double>(V));
}

// Decays l and r over Count frames, adding each step into the frames; l and r end as the values
// reached, 0 for a side whose tail is over. The steps are the same as one multiply-add in double
// per side and frame gives; while both sides are large (or over) they are Single products, whose
// chain from frame to frame is a third as long, and once both are over the rest of the frames is
// left alone.
void DecayInto(float& L, float& R, float Factor, float* Left, float* Right, int32_t Count) {
  float l = std::fabs(L) < TailEnd ? 0.0f : L;
  float r = std::fabs(R) < TailEnd ? 0.0f : R;
  const double factor = Factor;
  const bool products = Factor >= 0.5f && Factor < 1.0f;
  const auto large = [](float v) { return v == 0.0f || std::fabs(v) >= ProductOnly; };
  int32_t i = 0;
  while (i < Count && (l != 0.0f || r != 0.0f)) {
    if (products && large(l) && large(r)) {
      l *= Factor;
      r *= Factor;
    } else {
      l = DecaySide(l, factor);
      r = DecaySide(r, factor);
    }
    AddInto(Left, i, l);
    AddInto(Right, i, r);
    ++i;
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
