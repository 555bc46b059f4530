// TEngineTrack::BerechneDauer: how long the song plays until it ends or starts to repeat, or (with
// a target time) where playback stands after that time, written into the song as its position.

#include <algorithm>
#include <limits>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Playback/EngineTrackWalk.h"

int32_t TEngineTrack::BerechneDauer(int64_t target, int64_t rate) {
  TEngineSongWalk walk(*this, MaxTrackChannels + 1);
  FourTickPhase = (((InitialSpeed + 3) % 4) + 4) % 4;
  EveryFourthTick = false;
  RoundOfThreeCounter = 0;

  const bool seeking = target >= 0;
  const __int128 goal = __int128{target} << 32;
  int64_t time = 0;
  bool reached = false;
  while (walk.NaechsterTick() && !walk.Ended) {
    walk.PatternZeileVerarbeiten();
    // The rest of the row's ticks, where nothing acts on them, last as long as this one: they are
    // taken at once, so that a row of thousands of ticks costs one step.
    const int64_t length = walk.TickLength(rate);
    int64_t ticks = 1 + walk.QuietTicksLeft();
    if (seeking && length > 0 && __int128{time} + __int128{length} * ticks >= goal) {
      ticks = std::max<int64_t>(1, int64_t((goal - time + length - 1) / length));
      reached = true;
    }
    time = int64_t(std::min<__int128>(__int128{time} + __int128{length} * ticks, std::numeric_limits<int64_t>::max()));
    walk.SkipQuietTicks(ticks - 1);
    if (reached || (seeking && time >= goal)) {
      reached = true;
      break;
    }
  }
  WalkCut = walk.Cut ? walk.CutText() : std::string();

  if (reached) {
    PatternDelay = walk.RowRepeats;
    PatternDelayCounter = walk.RowRepeatsCounter;
    FinePatternDelay = walk.ExtraTicks;
    TickCounter = walk.TickCounter;
    RowTick = walk.TickWithinRepetition;
    Speed = walk.Speed;
    BPM = walk.BPM;
    BPMFraction = walk.BPMFraction;
    TempoTicks = walk.TicksPerRowForTempo;
    TempoRowsPerBeat = walk.RowsPerBeat;
    CurrentPattern = walk.Pattern;
    CurrentRow = walk.Row;
    NextRow = walk.NextRow;
    CurrentOrder = walk.Order;
    NextOrder = walk.NextOrder;
    PlayTime = rate != 0 ? time / rate : time;
  }
  return int32_t(std::min<int64_t>(time >> 32, std::numeric_limits<int32_t>::max()));
}

int32_t TEngineTrack::SetPosition(int64_t target, int64_t rate) { return BerechneDauer(target, rate); }
