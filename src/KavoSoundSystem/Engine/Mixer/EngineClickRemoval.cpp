#include "Engine/Mixer/EngineClickRemoval.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

inline bool SameBits(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

// Data[k] + Values[k] in double, stored as a Single, where the value is not 0.
void AddRun(float* Data, const float* Values, int32_t Count) {
  if (Data == nullptr) return;
  for (int32_t k = 0; k < Count; ++k) {
    const float sum = static_cast<float>(static_cast<double>(Data[k]) + static_cast<double>(Values[k]));
    Data[k] = Values[k] != 0.0f ? sum : Data[k];
  }
}

// Decays l and r over Count frames, adding each step (DecaySide) into the frames; l and r end as
// the values reached, 0 for a side whose tail is over; once both are over the rest of the frames is
// left alone.
// DecaySide's chain from frame to frame (to double, multiply, add, back to a Single) is long, and a
// tail runs for thousands of frames. So the steps are guessed a run of frames at a time as Single
// products, a chain of one multiplication per frame (for a Factor from 1/2 to 1 and a value of
// 2^-24 or more the product is the step itself: exact in double, with 1e-24 below half its last
// place), and then every guess is checked against DecaySide of the guess before it, all at once.
// The run is kept up to the first guess that is not the step, which is put right; the values are
// thus the steps, bit for bit, wherever the guesses fail (the end of a tail, small values, any
// other factor).
void DecayInto(float& L, float& R, float Factor, float* Left, float* Right, int32_t Count) {
  constexpr int32_t Run = 64;
  float l = std::fabs(L) < TailEnd ? 0.0f : L;
  float r = std::fabs(R) < TailEnd ? 0.0f : R;
  const double factor = Factor;
  // Other factors are not expected to give the steps: one frame at a time, as DecaySide.
  const int32_t run = Factor >= 0.5f && Factor < 1.0f ? Run : 1;
  float lefts[Run], rights[Run], stepsLeft[Run], stepsRight[Run];
  int32_t i = 0;
  while (i < Count && (l != 0.0f || r != 0.0f)) {
    const int32_t n = std::min(run, Count - i);
    float gl = l, gr = r;
    for (int32_t k = 0; k < n; ++k) {
      gl *= Factor;
      gr *= Factor;
      lefts[k] = gl;
      rights[k] = gr;
    }
    stepsLeft[0] = DecaySide(l, factor);
    stepsRight[0] = DecaySide(r, factor);
    uint32_t differ = 0;
    for (int32_t k = 1; k < n; ++k) {
      stepsLeft[k] = DecaySide(lefts[k - 1], factor);
      stepsRight[k] = DecaySide(rights[k - 1], factor);
    }
    for (int32_t k = 0; k < n; ++k)
      differ |= (std::bit_cast<uint32_t>(lefts[k]) ^ std::bit_cast<uint32_t>(stepsLeft[k])) |
                (std::bit_cast<uint32_t>(rights[k]) ^ std::bit_cast<uint32_t>(stepsRight[k]));
    int32_t kept = n;
    if (differ != 0) {
      int32_t k = 0;
      while (SameBits(lefts[k], stepsLeft[k]) && SameBits(rights[k], stepsRight[k])) ++k;
      lefts[k] = stepsLeft[k];
      rights[k] = stepsRight[k];
      kept = k + 1;
    }
    AddRun(Left != nullptr ? Left + i : nullptr, lefts, kept);
    AddRun(Right != nullptr ? Right + i : nullptr, rights, kept);
    l = lefts[kept - 1];
    r = rights[kept - 1];
    i += kept;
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
