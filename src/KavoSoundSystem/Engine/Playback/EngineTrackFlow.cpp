// Speed, tempo and their slides, the pattern loop and the pattern delay, and the test whether a
// backward jump lets the song go on or would repeat one stretch for ever.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineST2Tempo.h"
#include "Engine/Playback/EngineTrack.h"

// Yields the new speed, or the old one when the value falls outside 1 to the largest allowed, so a
// zero or oversized command changes nothing. With the high bit ignored, 130 becomes 2, while 128
// itself is not reduced.
int32_t TEngineTrack::SpeedOfCommand(int32_t speed, int32_t value) const {
  const int32_t largest = PlayBehaviour.GetITGlobalVolumeRange() ? 256 : 128;
  if (PlayBehaviour.GetST3SpeedHighBitIgnored() && value > 128) value -= 128;
  return value >= 1 && value <= largest ? value : speed;
}

void TEngineTrack::SetzeSpeed(int32_t value) {
  if (FirstTick) Speed = SpeedOfCommand(Speed, value);
}

// A negative result from TempoOfParameter means the parameter is to be taken as a plain speed, so
// it goes through SetzeSpeed and its range test.
void TEngineTrack::SetzeST2Tempo(int32_t parameter) {
  if (!FirstTick) return;
  const int32_t tempo = EngineST2Tempo::TempoOfParameter(parameter);
  if (tempo < 0) {
    SetzeSpeed(parameter & 0xFF);
    return;
  }
  if (tempo == 0) return;  // A00 leaves speed and tempo alone
  const EngineST2Tempo::TTiming timing = EngineST2Tempo::Timing(uint8_t(tempo));
  Speed = timing.Speed;
  BPM = timing.BPM;
  BPMFraction = timing.BPMFraction;
  ClampBPM(BPM, BPMFraction);
}

// With slides allowed, values below 32 act on every tick but the first: 0x10 to 0x1F add their low
// digit, 0 to 0x0F subtract it. At 125, 0x13 gives 128 after one such tick and 131 after two.
// Other values set the tempo outright on the first tick, and zero is ignored.
int32_t TEngineTrack::BPMOfCommand(int32_t bpm, int32_t value, bool slideAllowed, bool firstTick) const {
  if (slideAllowed && value < 32) {
    if (firstTick) return bpm;
    const bool clamp = PlayBehaviour.GetTempoClamp();
    if (value >= 0x10) return std::min(bpm + (value & 15), clamp ? 255 : 65535);
    if (value >= 0) return std::max(bpm - (value & 15), clamp ? 32 : 1);
    return bpm;
  }
  return firstTick && value != 0 ? value : bpm;
}

void TEngineTrack::SetzeBPM(int32_t value, bool slideAllowed) {
  BPM = BPMOfCommand(BPM, value, slideAllowed, FirstTick);
  ClampBPM(BPM, BPMFraction);
}

void TEngineTrack::EfxPatternLoop(TEngineChannel& channel, int32_t parameter) {
  if (!FirstTick) return;
  if (PlayBehaviour.GetST3NoMutedChannels() && channel.Muted) return;
  const int32_t row = PatternSchleife(channel, parameter & 15);
  if (row >= 0) {
    // A break already pending on this row would carry its own target row, so it is redirected to
    // the start of the loop.
    if (PlayBehaviour.GetFT2PatternLoopWithJumps() && BreakRow >= 0) BreakRow = row;
    LoopRow = row;
  }
  // The start row and counter are copied even when no jump follows, so that the other channels
  // also see a newly set start or a finished loop.
  if (PlayBehaviour.GetST3PatternLoopIsGlobal()) {
    for (auto& other : TrackChannels) {
      if (!other || other.get() == &channel) continue;
      other->PatternLoopRow = channel.PatternLoopRow;
      other->PatternLoopCount = channel.PatternLoopCount;
    }
  }
}

// Returns the row to jump to, or -1 for no jump. Count 0 only marks the start. With count 2 the
// first arrival stores 2 and jumps, the second lowers it to 1 and jumps, the third lowers it to 0
// and goes on, so the stretch plays three times.
int32_t TEngineTrack::PatternSchleife(TEngineChannel& channel, int32_t count) {
  if (count == 0) {
    channel.PatternLoopRow = CurrentRow;
    return -1;
  }
  if (channel.PatternLoopCount != 0) {
    const int32_t before = channel.PatternLoopCount--;
    if (before == 1) {
      // Moving the start past the finished loop keeps a later loop end without its own start from
      // jumping back over this one.
      if (PlayBehaviour.GetITPatternLoopTargetReset()) channel.PatternLoopRow = CurrentRow + 1;
      return -1;
    }
  } else {
    // A loop still counting in another channel keeps this one from starting; its counter stays 0.
    if (PlayBehaviour.GetPatternLoopWaitsForOtherChannels()) {
      for (auto& other : TrackChannels)
        if (other && other.get() != &channel && other->PatternLoopCount != 0) return -1;
    }
    channel.PatternLoopCount = count;
  }
  LoopRowCarry = channel.PatternLoopRow;
  return channel.PatternLoopRow;
}

void TEngineTrack::EfxPatternDelay(TEngineChannel& channel, int32_t parameter) {
  (void)channel;
  if (!FirstTick) return;
  if (PlayBehaviour.GetITPatternDelayOncePerRow() && PatternDelay != 0) return;
  if (PlayBehaviour.GetST3PatternDelayIgnoresZero() && (parameter & 15) == 0) return;
  // One is added so that even a parameter of 0 leaves PatternDelay nonzero, which the once-per-row
  // test above relies on; 3 is stored as 4.
  PatternDelay = PatternDelayCounter = (parameter & 15) + 1;
}

// Where the rows from a backward jump's target lead: on past the pattern or to a later order
// (the jump is finite), to an earlier order (the song repeats from there), or round to a row the
// walk met before without leaving the order (an endless loop within it).
TEngineTrack::TJumpBackOutcome TEngineTrack::FollowJumpBack(int32_t order, int32_t row, int32_t targetOrder,
                                                           int32_t targetRow) const {
  // Skip entries are passed over first, so a target before or at the current order can still
  // resolve to a later one and count as finite.
  int32_t t = targetOrder;
  while (t >= 0 && t < 240 && PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(t)) == PatternOrderSkip) ++t;
  if (order > 239 || order < 0 || t >= 240 || t < 0) return TJumpBackOutcome::Repeats;
  if (t > order) return TJumpBackOutcome::Finite;
  if (t < order) return TJumpBackOutcome::Repeats;

  const int32_t patternNumber = PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order));
  // From here the target lies in the current order. A pattern that cannot be walked is reported as
  // repeating, never as finite.
  if (patternNumber >= TrackSongPatterns) return TJumpBackOutcome::Repeats;
  const TEnginePattern* pattern = Patterns[patternNumber].get();
  if (pattern == nullptr || pattern->Cells() == nullptr) return TJumpBackOutcome::Repeats;
  if (targetRow < 0 || targetRow >= pattern->Rows || row < 0 || row >= 256 || targetRow >= 256)
    return TJumpBackOutcome::Repeats;

  std::array<bool, 256> visited{};
  // The jump's own row counts as met: a jump from row 32 to row 16 with nothing in between walks
  // 16 to 31, reaches 32 and is a loop. As each pass marks a new row, the walk ends within 256
  // steps.
  visited[row] = true;
  const int32_t rows = std::min(pattern->Rows, 256);
  int32_t j = targetRow;
  for (;;) {
    if (j >= 256) return TJumpBackOutcome::Repeats;
    if (visited[j]) return TJumpBackOutcome::Loops;
    if (j >= rows) return TJumpBackOutcome::Finite;
    visited[j] = true;
    int32_t next = j + 1;
    bool jumpHere = false;
    bool breakSeen = false;
    int32_t breakRow = 0;
    for (int32_t c = 0; c < TrackChannelCount; ++c) {
      const TEnginePatternNote cell = pattern->HoleNote(j, c);
      // A jump or break may stand in the effect column or in the volume column (75, 76).
      const struct {
        bool Jump, Break;
        int32_t Parameter;
      } commands[] = {{cell.Effect == eePatternJump, cell.Effect == eePatternBreak, cell.EffectParameter & 0xFF},
                      {cell.VolumeCommand == evcPatternJump, cell.VolumeCommand == evcPatternBreak, cell.Volume}};
      for (const auto& command : commands) {
        if (command.Jump) {
          // The first jump to another order settles the outcome at once, before later channels are
          // read.
          if (command.Parameter < order) return TJumpBackOutcome::Repeats;
          if (command.Parameter > order) return TJumpBackOutcome::Finite;
          jumpHere = true;
        } else if (command.Break) {
          breakSeen = true;
          breakRow = command.Parameter;
        }
      }
    }
    if (breakSeen) {
      // A break alone leads to another order. Together with a jump to this same order it only
      // picks the row where the walk continues, the last break read winning.
      if (!jumpHere) return TJumpBackOutcome::Finite;
      next = breakRow;
    }
    j = next;
  }
}

bool TEngineTrack::IstEinGueltigerRueckwartsSprung(int32_t order, int32_t row, int32_t targetOrder,
                                                   int32_t targetRow) const {
  return FollowJumpBack(order, row, targetOrder, targetRow) == TJumpBackOutcome::Finite;
}
