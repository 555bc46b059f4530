#pragma once
// TEngineSongWalk: a silent walk through a song, row by row and tick by tick, that follows only the
// effects which move the position or change the timing. The duration walker (BerechneDauer) and
// the MIDI export run it on their own copy of the position state, so the playing song is never
// touched. It reads the song type, and of the play-behaviour flags only Scream Tracker 2's tempo
// and position jump (which a song keeps when it becomes a native song) and, where the MIDI export
// asks for it, the speed limit of the song's behaviour.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

class TEngineSongWalk {
public:
  // Memories and loop state of one walked channel (or export track).
  struct TChannelMemory {
    uint8_t LoopStart = 0;
    uint8_t LoopCount = 0;
    uint8_t ExtendedMemory = 0;  // effect 19
    uint16_t TempoMemory = 0;    // effect 20
    uint16_t BPMMemory = 0;      // effect 60
    uint16_t FractionMemory = 0; // effect 61
  };

  // Which effects one call of ProcessCell looks at. The duration walker takes both groups in one
  // pass; the MIDI export takes the timing group on the first tick of a row and the tempo and loop
  // group on every tick.
  enum TEffectGroup : uint8_t { egTiming = 1, egTempoAndLoop = 2, egAll = 3 };

  // channels: how many channel memories to keep (the song's track channels, or the export's tracks).
  TEngineSongWalk(const TEngineTrack& song, int32_t channels);

  // The most ticks a walk steps through one by one: a speed, row repeat or tempo slide far beyond
  // what a tracker plays cannot keep a walk going for hours. Ticks passed over by SkipQuietTicks
  // do not count, so a song whose rows are merely long (a chip song's stream of thousands of ticks
  // a row) walks to its end; about 93 hours of a song at 50 ticks a second fit.
  static constexpr int64_t TickBudget = int64_t{1} << 24;

  // Advances one tick; false when no playable pattern is left. Sets Ended at the song's end, and
  // Ended and Cut once the tick budget is spent.
  bool NaechsterTick();
  // The ticks left in the current row on which walking does nothing: none where a cell of the row
  // slides the tempo, which acts on every tick after the row's first.
  int64_t QuietTicksLeft() const;
  // Passes over count of those ticks at once (at most QuietTicksLeft()).
  void SkipQuietTicks(int64_t count);
  // Where the walk stopped when Cut, for the user ("the song's walk stopped at order 3, row 12
  // after 16,777,216 ticks").
  std::string CutText() const;
  // Every effect of the current row on this tick, channel by channel, then the navigation.
  void PatternZeileVerarbeiten();

  // Per-row work, split so that the MIDI export can run its own passes between them.
  void BeginRow();  // clears the jump, break and loop requests of this tick
  void ProcessCell(int32_t channel, const TEnginePatternNote& cell, uint8_t groups);
  void FinishRow();  // the navigation asked for, then the BPM floor

  // The length of the current tick in units of 1/rate second, 32.32 fixed point.
  int64_t TickLength(int64_t rate) const;
  // True when the song type uses the rows-per-beat tempo reckoning with the walk's current values.
  bool RowsPerBeatTempo() const;

  const TEngineTrack& Song;
  int32_t SpeedLimitOverride = 0;  // effect 1's largest speed; 0: by song type

  int32_t Speed = 6;
  int32_t TicksPerRowForTempo = 6;
  int32_t BPM = 125;
  int32_t BPMFraction = 0;
  int32_t RowsPerBeat = 0;
  int32_t RowRepeats = 0;
  int32_t RowRepeatsCounter = 0;
  int32_t ExtraTicks = 0;
  int32_t TickCounter = 0;
  int32_t TicksOfRow = 0;
  int32_t TickWithinRepetition = 0;
  bool FirstTickOfRow = false;
  bool FirstTickOfRepetition = false;
  int32_t Order = 0;
  int32_t Pattern = 0;
  int32_t Row = 0;
  int32_t NextOrder = 0;
  int32_t NextRow = 0;
  int32_t NextPatternStartRow = 0;
  bool Ended = false;
  bool Cut = false;        // ended by the tick budget, not by the song
  int64_t WalkedTicks = 0; // ticks stepped one by one, against TickBudget
  // The song's end was found while a row was being played: the walk ends when that row is over.
  bool EndsAfterRow = false;

  int32_t JumpOrder = -1;
  int32_t BreakRow = -1;
  int32_t LoopRow = -1;
  int32_t PendingJumpOrder = -1;  // a Scream Tracker 2 position jump waiting for the pattern's end

  std::array<int32_t, 256> OrderVisits{};
  std::array<int32_t, 257> RowVisits{};
  int32_t RowVisitOrder = 0;
  std::vector<TChannelMemory> Channels;

private:
  uint16_t OrderEntry(int32_t order) const;
  int32_t PatternRows(int32_t pattern) const;
  bool HasData(int32_t pattern) const;
  void SetTickPhase();
  bool ActsAfterFirstTick(int32_t channel, const TEnginePatternNote& cell) const;
  void BDInitCheckRow();
  void BDCheckRow();
  int32_t DoPatternSchleife(int32_t channel, int32_t parameter);
  void SetBPMFromEffect(int32_t value);
  bool IsType(std::initializer_list<TEngineTrackType> types) const;
};
