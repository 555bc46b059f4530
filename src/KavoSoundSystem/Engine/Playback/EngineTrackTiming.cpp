// Tick timing (the length of a tick in 32.32 samples, tempo clamping, played time, the global
// volume ramp across a tick) and the plug-in parameter change queue, which holds parameter changes
// for plug-ins behind a delay-compensated path until the mixer reaches their sample.

#include <algorithm>
#include <limits>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

using Int128 = __int128;

constexpr int64_t OneSample = int64_t{1} << 32;

// The rows-per-beat divisor: rows per beat × tempo (16.16) × ticks per row, or with a whole tempo
// rows per beat × tempo × ticks per row. The ticks-per-row factor Speed of the reckoning cancels.
// Zero when the reckoning does not apply.
Int128 RowsPerBeatDivisor(const TEngineTrack& song, bool withFraction) {
  if (!song.PlayBehaviour.GetTempoFromRowsPerBeat() || song.TempoRowsPerBeat <= 0 || song.Speed <= 0 ||
      song.TempoTicks <= 0)
    return 0;
  const Int128 tempo = withFraction ? Int128{song.BPM} * 65536 + song.BPMFraction : Int128{song.BPM};
  const Int128 divisor = Int128{song.TempoRowsPerBeat} * tempo * song.TempoTicks;
  return divisor > 0 ? divisor : 0;
}

int64_t SaturateToInt64(Int128 value) {
  return value > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                     : static_cast<int64_t>(value);
}

// The classic divisor BPM × 24. A tempo below 1 (a song whose stored lowest tempo is 0) counts as
// 1 instead of dividing by zero.
int64_t ClassicDivisor(const TEngineTrack& song) { return int64_t{std::max(song.BPM, 1)} * 24; }

// The classic divisor with the tempo's fraction, (BPM × 65536 + fraction) × 24, for songs whose
// ticks keep Scream Tracker 2's lengths (its tempos lie between whole numbers: 125.07 for 477
// samples of its 23863 Hz mixer). Zero when the fraction does not count.
Int128 ClassicDivisorWithFraction(const TEngineTrack& song) {
  if (!song.PlayBehaviour.GetST2Tempo()) return 0;
  const Int128 tempo = Int128{song.BPM} * 65536 + song.BPMFraction;
  return tempo > 0 ? tempo * 24 : 0;
}

}  // namespace

void TEngineTrack::UpdateWaitSamples() {
  const int64_t a = int64_t{MixFrequency} * 60;
  const bool withFraction = BPMFraction != 0;
  const Int128 divisor = Playing ? RowsPerBeatDivisor(*this, withFraction) : 0;
  if (divisor > 0) {
    // Q = floor(A × 2^48 / D) with the fraction, (A × 2^32) div D without: both are A / D samples
    // in 32.32, the first with D counted in 1/65536 of a beat.
    const Int128 numerator = Int128{a} << (withFraction ? 48 : 32);
    int64_t q = SaturateToInt64(numerator / divisor);
    q = std::max(q, OneSample);
    WaitSamples = q >> 32;
    WaitSamplesFraction = q & (OneSample - 1);
    return;
  }
  // A chip song's tick is a period of its timer: its length keeps its fraction of a sample, which
  // the mixer carries from tick to tick (whole samples run 0.3 % fast at 11025 Hz).
  if (PlayBehaviour.GetChipTimerTicks()) {
    const Int128 tempo = Int128{std::max(BPM, 1)} * 65536 + (BPM >= 1 ? BPMFraction : 0);
    const int64_t q = std::max(SaturateToInt64((Int128{a} << 48) / (tempo * 24)), OneSample);
    WaitSamples = q >> 32;
    WaitSamplesFraction = q & (OneSample - 1);
    return;
  }
  // Whole samples, as the classic reckoning cuts every tick.
  const Int128 fine = ClassicDivisorWithFraction(*this);
  WaitSamples = std::max<int64_t>(fine > 0 ? SaturateToInt64((Int128{a} << 16) / fine) : a / ClassicDivisor(*this), 1);
  WaitSamplesFraction = 0;
}

int64_t TEngineTrack::TickDuration() const {
  const Int128 divisor = RowsPerBeatDivisor(*this, true);
  if (divisor > 0) return SaturateToInt64((Int128{60} << 48) / divisor);
  if (const Int128 fine = ClassicDivisorWithFraction(*this); fine > 0)
    return SaturateToInt64((Int128{60} << 48) / fine);
  if (PlayBehaviour.GetChipTimerTicks())
    return SaturateToInt64((Int128{60} << 48) / ((Int128{std::max(BPM, 1)} * 65536 + (BPM >= 1 ? BPMFraction : 0)) * 24));
  return (int64_t{60} << 32) / ClassicDivisor(*this);
}

void TEngineTrack::ClampBPM(int32_t& tempo, int32_t& fraction) const {
  auto pack = [](int32_t whole, int32_t part) {
    return (static_cast<uint32_t>(whole) & 0xFFFFu) << 16 | (static_cast<uint32_t>(part) & 0xFFFFu);
  };
  uint32_t value = pack(tempo, fraction);
  const uint32_t low = pack(MinimalBPM, MinimalBPMFraction);
  const uint32_t high = pack(MaximalBPM, MaximalBPMFraction);
  if (value <= low)
    value = low;
  else if (value >= high)
    value = high;
  tempo = static_cast<int32_t>(value >> 16);
  fraction = static_cast<int32_t>(value & 0xFFFFu);
}

int32_t TEngineTrack::CountOfTicksOnCurrentRow() const {
  return std::max(1, PatternDelay) * (Speed + FinePatternDelay);
}

void TEngineTrack::UpdateGlobalVolumeRamp() {
  GlobalVolumeRampTarget = static_cast<float>(GlobalVolume) * 0.00390625f;
  if (GlobalVolumeRampJump) {
    GlobalVolumeRampCurrent = GlobalVolumeRampTarget;
    GlobalVolumeRampJump = false;
  }
  if (static_cast<double>(GlobalVolumeRampCurrent) != static_cast<double>(GlobalVolumeRampTarget) &&
      WaitSamples != 0) {
    const double samples = static_cast<double>(WaitSamples) + static_cast<double>(WaitSamplesFraction) / 4294967296.0;
    GlobalVolumeRampStep = static_cast<float>(
        (static_cast<double>(GlobalVolumeRampTarget) - static_cast<double>(GlobalVolumeRampCurrent)) / samples);
  } else {
    GlobalVolumeRampStep = 0.0f;
  }
}

// --- Plug-in parameter change queue -------------------------------------------------------------------

void TEngineTrack::QueuePluginParameterChangeEvent(TEngineModularPluginOperator* op, int32_t parameterIndex,
                                                   float value) {
  if (op == nullptr) return;
  if (op->DelayCompensation == 0) {
    if (op->Plugin) op->Plugin->SetParameter(parameterIndex, value);
    return;
  }
  PEngineTrackPluginParameterChangeEvent node = PluginParameterChangeEventFreeList;
  if (node != nullptr)
    PluginParameterChangeEventFreeList = node->Next;
  else
    node = new TEngineTrackPluginParameterChangeEvent();
  node->Offset = static_cast<int32_t>(static_cast<uint32_t>(op->DelayCompensation));
  node->Operator = op;
  node->ParameterIndex = parameterIndex;
  node->Value = value;

  // Behind every node with an offset not above the new one: equal offsets stay first in, first out.
  PEngineTrackPluginParameterChangeEvent* link = &PluginParameterChangeEventQueue;
  while (*link != nullptr && node->Offset >= (*link)->Offset) link = &(*link)->Next;
  node->Next = *link;
  *link = node;
}

int64_t TEngineTrack::DeltaToNextPluginParameterChangeEvent() const {
  if (PluginParameterChangeEventQueue == nullptr) return std::numeric_limits<int64_t>::max();
  return PluginParameterChangeEventQueue->Offset;
}

bool TEngineTrack::PopPluginParameterChangeEvent(TEngineModularPluginOperator*& op, int32_t& parameterIndex,
                                                 float& value) {
  PEngineTrackPluginParameterChangeEvent node = PluginParameterChangeEventQueue;
  if (node == nullptr) return false;
  op = node->Operator;
  parameterIndex = node->ParameterIndex;
  value = node->Value;
  PluginParameterChangeEventQueue = node->Next;
  node->Next = PluginParameterChangeEventFreeList;
  PluginParameterChangeEventFreeList = node;
  return true;
}

void TEngineTrack::SeekPluginParameterChangeEventQueue(int32_t samples) {
  for (PEngineTrackPluginParameterChangeEvent node = PluginParameterChangeEventQueue; node != nullptr;
       node = node->Next)
    node->Offset = static_cast<int32_t>(static_cast<uint32_t>(node->Offset) - static_cast<uint32_t>(samples));
}

void TEngineTrack::ResetPluginParameterChangeEventQueue() {
  PEngineTrackPluginParameterChangeEvent first = PluginParameterChangeEventQueue;
  if (first == nullptr) return;
  PEngineTrackPluginParameterChangeEvent last = first;
  while (last->Next != nullptr) last = last->Next;
  last->Next = PluginParameterChangeEventFreeList;
  PluginParameterChangeEventFreeList = first;
  PluginParameterChangeEventQueue = nullptr;
}

void TEngineTrack::FreePluginParameterChangeEvents(PEngineTrackPluginParameterChangeEvent first) {
  while (first != nullptr) {
    PEngineTrackPluginParameterChangeEvent next = first->Next;
    delete first;
    first = next;
  }
}
