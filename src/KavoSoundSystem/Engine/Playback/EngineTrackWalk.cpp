// The silent song walk shared by the duration walker and the MIDI export: position, row repeats,
// speed and tempo effects, pattern loops, jumps and breaks, and the loop detection that ends it.

#include "Engine/Playback/EngineTrackWalk.h"

#include <algorithm>
#include <limits>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EngineST2Tempo.h"

namespace {

using Int128 = __int128;

int64_t Saturate(Int128 value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < 0) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

TEngineSongWalk::TEngineSongWalk(const TEngineTrack& song, int32_t channels)
    : Song(song), Channels(size_t(std::max(channels, 0))) {
  Speed = song.InitialSpeed;
  TicksPerRowForTempo = song.InitialSpeed;
  BPM = song.InitialBPM;
  BPMFraction = song.InitialBPMFraction;
  song.ClampBPM(BPM, BPMFraction);
  RowsPerBeat = song.InitialTempoRowsPerBeat;
  // TickCounter starts at a full row, so the first NaechsterTick counts past its end (7 of 6 ticks
  // at speed 6) and takes the new-row branch, which loads row 0 of order 0.
  TickCounter = Speed;
  TicksOfRow = Speed;
  TickWithinRepetition = Speed;
  // The start order counts as entered, so a song that jumps back to its start has come round.
  OrderVisits[0] = 1;
  BDInitCheckRow();
}

bool TEngineSongWalk::IsType(std::initializer_list<TEngineTrackType> types) const {
  return std::find(types.begin(), types.end(), Song.TrackType) != types.end();
}

// Any order outside 0 to 255 reads as the end marker, which stops the skip loop in NaechsterTick
// even when the song stores no end marker.
uint16_t TEngineSongWalk::OrderEntry(int32_t order) const {
  if (order < 0 || order > 255) return PatternOrderEnd;
  return Song.PatternOrder.HolePatternOrderWert(uint16_t(order));
}

bool TEngineSongWalk::HasData(int32_t pattern) const {
  return pattern >= 0 && pattern < TrackSongPatterns && Song.Patterns[size_t(pattern)] &&
         Song.Patterns[size_t(pattern)]->Cells() != nullptr && Song.Patterns[size_t(pattern)]->Rows > 0;
}

int32_t TEngineSongWalk::PatternRows(int32_t pattern) const {
  return HasData(pattern) ? Song.Patterns[size_t(pattern)]->Rows : 64;
}

void TEngineSongWalk::BDInitCheckRow() {
  RowVisitOrder = Order;
  RowVisits.fill(0);
}

// Ends a walk that circles inside one order: visits are counted per row, cleared when the order
// changes, and may not exceed the pattern's number of rows. In a 64-row pattern the 65th visit to
// the same row sets Ended.
void TEngineSongWalk::BDCheckRow() {
  if (RowVisitOrder != Order) BDInitCheckRow();
  if (Row < 0 || Row > 256) return;
  if (++RowVisits[size_t(Row)] > PatternRows(Pattern)) Ended = true;
}

bool TEngineSongWalk::NaechsterTick() {
  if (++WalkedTicks > TickBudget) {
    Ended = Cut = true;
    return true;
  }
  // Recomputed on each tick because the row's cells may have changed all three values. Speed 6
  // with 2 extra ticks and 3 repeats makes 3 * 8 = 24 ticks; 0 and 1 repeats both mean a single
  // pass.
  TicksOfRow = std::max(1, RowRepeats) * (ExtraTicks + Speed);
  ++TickCounter;
  if (TickCounter >= TicksOfRow) {
    if (EndsAfterRow) {
      Ended = true;
      return true;
    }
    TickCounter = 0;
    RowRepeats = 0;
    RowRepeatsCounter = 0;
    ExtraTicks = 0;
    Row = NextRow;
    // Only a change of order is counted here, and entering an order for the second time ends the
    // walk. A jump within the same order does not pass this test and is counted in FinishRow
    // instead.
    if (NextOrder != Order) {
      Order = NextOrder;
      PendingJumpOrder = -1;
      if (Order >= 0 && Order < 256) {
        if (OrderVisits[size_t(Order)] != 0) Ended = true;
        ++OrderVisits[size_t(Order)];
      }
    }
    auto entry = [&](int32_t order) -> int32_t {
      const int32_t value = OrderEntry(order);
      return value < TrackSongPatterns && !HasData(value) ? PatternOrderSkip : value;
    };
    Pattern = entry(Order);
    while (Pattern >= TrackSongPatterns) {
      if (Pattern == PatternOrderEnd || Order > 255) {
        Ended = true;
        return true;
      }
      ++Order;
      Pattern = entry(Order);
    }
    // The skip loop may have moved Order; leaving NextOrder behind would make the next row change
    // look like a jump back to the skipped entry.
    NextOrder = Order;
    if (!HasData(Pattern)) return false;
    const int32_t rows = PatternRows(Pattern);
    if (Row < 0 || Row >= rows) Row = 0;
    NextRow = Row + 1;
    if (NextRow >= rows) {
      NextOrder = Order + 1;
      NextRow = 0;
      if (Song.TrackType == ettXM) {
        // In XM a pattern loop leaves its start row behind for the following pattern: after a loop
        // from row 16 the next order starts at row 16, unless a jump or break has cleared the
        // value. It is used once.
        NextRow = NextPatternStartRow;
        NextPatternStartRow = 0;
      }
    }
    BDCheckRow();
  }
  if (Speed <= 0) Speed = 1;
  SetTickPhase();
  return true;
}

// For XM the phase runs through the whole row, while other types start it afresh with each
// repetition. At speed 6 with 2 repeats, tick 6 has phase 6 in XM but phase 0, and a first tick of
// repetition, elsewhere.
void TEngineSongWalk::SetTickPhase() {
  FirstTickOfRow = TickCounter == 0;
  if (Song.TrackType == ettXM) {
    TickWithinRepetition = TickCounter;
    FirstTickOfRepetition = TickCounter == 0;
  } else {
    TickWithinRepetition = TickCounter % std::max(1, ExtraTicks + Speed);
    FirstTickOfRepetition = TickWithinRepetition == 0 && TickCounter < TicksOfRow;
  }
}

// Has to agree with the tempo cases of ProcessCell: those slides act on later ticks, and missing
// one would let SkipQuietTicks pass over tempo changes. The memory is only read here; ProcessCell
// updates it.
bool TEngineSongWalk::ActsAfterFirstTick(int32_t channel, const TEnginePatternNote& cell) const {
  if (cell.VolumeCommand == evcTempo && cell.Volume < 32) return true;
  if (cell.Effect != eeTempo) return false;
  int32_t p = cell.EffectParameter;
  if (p == 0 && IsType({ettS3M, ettIT, ettQXT}) && channel >= 0 && size_t(channel) < Channels.size())
    p = Channels[size_t(channel)].TempoMemory;
  if (!IsType({ettMT2, ettQXT})) p &= 0xFF;
  return p < 0x20;
}

int64_t TEngineSongWalk::QuietTicksLeft() const {
  // The row's ticks as the next tick counts them: this tick's cells may have changed the speed,
  // the repeats or the extra ticks.
  const int64_t ticks = int64_t(std::max(1, RowRepeats)) * (ExtraTicks + Speed);
  if (Ended || EndsAfterRow || Speed <= 0 || ticks <= TickCounter + 1) return 0;
  if (Pattern < TrackSongPatterns && HasData(Pattern)) {
    const TEnginePattern& pattern = *Song.Patterns[size_t(Pattern)];
    const int32_t channels = std::min<int32_t>(Song.TrackChannelsCount, int32_t(Channels.size()));
    for (int32_t c = 0; c < channels; ++c)
      if (ActsAfterFirstTick(c, pattern.HoleNote(Row, c))) return 0;
  }
  // Leaves the row's last tick as the place to skip to: at tick 0 of a 6-tick row this gives 5,
  // and the NaechsterTick after the skip starts a new row.
  return ticks - 1 - TickCounter;
}

// Clamps the count again, so the end of a row cannot be jumped over. No time is added up here; the
// caller has to count the passed ticks at TickLength, whose inputs do not change across them.
void TEngineSongWalk::SkipQuietTicks(int64_t count) {
  count = std::min(count, QuietTicksLeft());
  if (count <= 0) return;
  TickCounter += int32_t(count);
  TicksOfRow = std::max(1, RowRepeats) * (ExtraTicks + Speed);
  SetTickPhase();
}

std::string TEngineSongWalk::CutText() const {
  return "the song's walk stopped at order " + std::to_string(Order) + ", row " + std::to_string(Row) + " after " +
         TEngineTrack::GroupedCount(TickBudget) + " ticks";
}

void TEngineSongWalk::SetBPMFromEffect(int32_t value) {
  BPM = value;
  Song.ClampBPM(BPM, BPMFraction);
}

// Returns the row to go back to, or -1 to carry on. Parameter 0 marks the current row as the
// start. With parameter 2 the count goes 0 to 2 (back), 2 to 1 (back), 1 to 0 (on), so the section
// is walked three times in all.
int32_t TEngineSongWalk::DoPatternSchleife(int32_t channel, int32_t parameter) {
  TChannelMemory& memory = Channels[size_t(channel)];
  if (parameter == 0) {
    memory.LoopStart = uint8_t(Row);
    return -1;
  }
  if (memory.LoopCount == 0) {
    if (!IsType({ettMOD, ettS3M, ettXM, ettIT, ettQXT, ettZMM})) {
      for (size_t c = 0; c < Channels.size(); ++c)
        if (int32_t(c) != channel && Channels[c].LoopCount != 0) return -1;
    }
    memory.LoopCount = uint8_t(parameter);
  } else if (--memory.LoopCount == 0) {
    // Moving the start past the finished loop keeps a later loop command without its own start
    // mark from repeating this section; in other types the old start stays.
    if (IsType({ettMOD, ettS3M, ettIT, ettQXT, ettZMM})) memory.LoopStart = uint8_t(Row + 1);
    return -1;
  }
  NextPatternStartRow = memory.LoopStart;
  return memory.LoopStart;
}

void TEngineSongWalk::BeginRow() {
  JumpOrder = -1;
  BreakRow = -1;
  LoopRow = -1;
}

void TEngineSongWalk::ProcessCell(int32_t channel, const TEnginePatternNote& cell, uint8_t groups) {
  if (channel < 0 || size_t(channel) >= Channels.size()) return;
  TChannelMemory& memory = Channels[size_t(channel)];
  const bool timing = (groups & egTiming) != 0;
  const bool tempoAndLoop = (groups & egTempoAndLoop) != 0;
  const bool nativeTempo = IsType({ettMT2, ettQXT});
  const int32_t e = cell.Effect;
  int32_t p = cell.EffectParameter;
  const int32_t p8 = p & 0xFF;

  switch (e) {
    case eeSpeed:
      if (timing && FirstTickOfRow && Song.PlayBehaviour.GetST2Tempo() && EngineST2Tempo::TempoOfParameter(p) > 0) {
        const EngineST2Tempo::TTiming st2 = EngineST2Tempo::Timing(uint8_t(EngineST2Tempo::TempoOfParameter(p)));
        Speed = st2.Speed;
        BPM = st2.BPM;
        BPMFraction = st2.BPMFraction;
        Song.ClampBPM(BPM, BPMFraction);
      } else if (timing && FirstTickOfRow && p8 != 0) {
        int32_t value = p8;
        // S3M values above 0x80 lose that bit, so 0x86 sets speed 6. A value over the limit is
        // ignored, not clamped.
        if (Song.TrackType == ettS3M && value > 0x80) value -= 0x80;
        int32_t limit = IsType({ettIT, ettQXT}) ? 256 : 128;
        if (SpeedLimitOverride > 0) limit = SpeedLimitOverride;
        if (value <= limit) Speed = value;
      }
      break;
    case eePatternJump:
      if (!timing) break;
      if (Song.PlayBehaviour.GetST2PositionJumpAtPatternEnd()) {
        PendingJumpOrder = p8;
        break;
      }
      JumpOrder = p8;
      NextPatternStartRow = 0;
      if (Song.TrackType == ettXM && BreakRow >= 0) BreakRow = 0;
      break;
    case eePatternBreak:
      if (!timing || (Song.TrackType == ettS3M && p8 >= 0x40)) break;
      BreakRow = p8;
      NextPatternStartRow = 0;
      break;
    case eeTempo: {
      if (!tempoAndLoop) break;
      if (IsType({ettS3M, ettIT, ettQXT})) {
        if (p == 0)
          p = memory.TempoMemory;
        else
          memory.TempoMemory = uint16_t(p);
      }
      if (!nativeTempo) p &= 0xFF;
      // Below 0x20 the value is a slide: 0x1y raises and 0x0y lowers the BPM by y on each tick
      // whose phase is not 0. 0x12 at speed 6 acts on five ticks and adds 10 BPM.
      if (p < 0x20) {
        if (TickWithinRepetition != 0) {
          if (p >= 0x10)
            BPM = std::min(BPM + (p & 15), nativeTempo ? 65535 : 255);
          else
            BPM = std::max(BPM - (p & 15), nativeTempo ? 1 : 32);
        }
      } else if (FirstTickOfRow) {
        BPM = p;
      }
      Song.ClampBPM(BPM, BPMFraction);
      break;
    }
    case eeFinePortamento:
      if (timing && FirstTickOfRow && (p8 & 0xF0) == 0x60) ExtraTicks += p8 & 15;
      break;
    case eeSpeedTempo:
      if (!timing || !FirstTickOfRow) break;
      if (!nativeTempo) p &= 0xFF;
      // Where speed and tempo part, as the player reads the command (a song keeps its split when it
      // changes type).
      if (p <= (Song.PlayBehaviour.GetTempoSplitAtThirtyTwo() ? 0x20 : 0x1F))
        Speed = p;
      else
        SetBPMFromEffect(p);
      break;
    case eeSetBPMRowsTicks:
      if (!timing || !FirstTickOfRow) break;
      // Three fields in one parameter, each left alone when 0: 0x7D46 gives 125 BPM, 4 rows per
      // beat and 6 ticks per row.
      if (((p >> 4) & 15) != 0) RowsPerBeat = (p >> 4) & 15;
      if ((p & 15) != 0) TicksPerRowForTempo = Speed = p & 15;
      if ((p >> 8) != 0) SetBPMFromEffect(p >> 8);
      break;
    case eeSetRowsPerBeat:
      if (timing && FirstTickOfRow) RowsPerBeat = p8;
      break;
    case eeSetTicksPerRow:
      if (timing && FirstTickOfRow && p8 != 0) TicksPerRowForTempo = Speed = p8;
      break;
    case eeBPM:
      if (!tempoAndLoop || !FirstTickOfRow) break;
      if (p == 0)
        p = memory.BPMMemory;
      else
        memory.BPMMemory = uint16_t(p);
      if (p != 0) {
        BPMFraction = 0;  // a BPM given whole is whole, as the playback engine plays it
        SetBPMFromEffect(p);
      }
      break;
    case eeFractionalBPM:
      if (!tempoAndLoop || !FirstTickOfRow) break;
      if (p == 0)
        p = memory.FractionMemory;
      else
        memory.FractionMemory = uint16_t(p);
      if (p != 0) BPMFraction = p;
      break;
    default:
      break;
  }

  // The song commands of the volume column, as the playback engine plays them.
  const int32_t v = cell.Volume;
  // Runs after the effect column, so within one cell a volume command overrides the speed, jump or
  // break set above.
  switch (cell.VolumeCommand) {
    case evcSpeed:
      if (timing && FirstTickOfRow) Speed = Song.SpeedOfCommand(Speed, v);
      break;
    case evcTempo:
      if (!tempoAndLoop) break;
      BPM = Song.BPMOfCommand(BPM, v, true, FirstTickOfRow);
      Song.ClampBPM(BPM, BPMFraction);
      break;
    case evcPatternBreak:
      if (timing && FirstTickOfRow) BreakRow = v;
      break;
    case evcPatternJump:
      if (timing && FirstTickOfRow) JumpOrder = v;
      break;
    default:
      break;
  }

  if (e != eeExtendedMOD && e != eeExtendedS3M) return;
  int32_t x = p8;
  if (e == eeExtendedS3M) {
    if (x == 0 && IsType({ettS3M, ettIT, ettQXT}))
      x = memory.ExtendedMemory;
    else
      memory.ExtendedMemory = uint8_t(x);
  }
  if (!FirstTickOfRow) return;
  const int32_t y = x & 15;
  if (e == eeExtendedS3M && (x & 0xF0) == 0x60) {
    if (timing) ExtraTicks += y;
  } else if ((e == eeExtendedMOD && (x & 0xF0) == 0x60) || (e == eeExtendedS3M && (x & 0xF0) == 0xB0)) {
    if (!tempoAndLoop) return;
    const int32_t r = DoPatternSchleife(channel, y);
    if (r >= 0) {
      LoopRow = r;
      if (Song.TrackType == ettXM && BreakRow >= 0) BreakRow = r;
    }
    // S3M has one loop for the whole song, so the state is copied to all channels and any of them
    // can continue it.
    if (Song.TrackType == ettS3M)
      for (TChannelMemory& other : Channels) {
        other.LoopCount = memory.LoopCount;
        other.LoopStart = memory.LoopStart;
      }
  } else if ((x & 0xF0) == 0xE0) {
    if (!timing) return;
    // In these types the first repeat command of a row holds; in others a later channel replaces
    // it. The S3M test below lets a value of 0 pass without claiming the row.
    if (IsType({ettS3M, ettIT, ettQXT, ettZMM}) && RowRepeats != 0) return;
    if (Song.TrackType == ettS3M && y == 0) return;
    // The row plays y more times, as the playback engine counts it.
    RowRepeats = RowRepeatsCounter = y + 1;
  }
}

void TEngineSongWalk::FinishRow() {
  if (FirstTickOfRow) {
    // The parked jump is used when the row leaves its order, by a break or as the pattern's last
    // row; a jump requested on the same tick goes first.
    if (PendingJumpOrder >= 0 && JumpOrder < 0 && (BreakRow >= 0 || NextOrder != Order)) {
      JumpOrder = PendingJumpOrder;
      PendingJumpOrder = -1;
    }
    // A loop outranks jumps and breaks. On a row with a repeat command it returns one row later:
    // start 8 leads to row 9.
    if (LoopRow >= 0) {
      NextOrder = Order;
      NextRow = LoopRow + (RowRepeats != 0 ? 1 : 0);
    } else if (JumpOrder >= 0 || BreakRow >= 0) {
      if (JumpOrder < 0) JumpOrder = Order + 1;
      if (BreakRow < 0) BreakRow = 0;
      if (!Song.NavigationLock && JumpOrder < 256 && !(JumpOrder == Order && BreakRow == Row)) {
        NextOrder = JumpOrder;
        NextRow = BreakRow;
        if (JumpOrder == Order && Order >= 0 && Order < 256) {
          // NaechsterTick counts only changes of order, so jumps within one order are counted here
          // and end the walk once the count has reached the pattern's rows.
          if (OrderVisits[size_t(Order)] >= PatternRows(Pattern)) EndsAfterRow = true;
          ++OrderVisits[size_t(Order)];
        }
        auto beyond = [&](int32_t order) { return OrderEntry(order) == PatternOrderEnd || order >= Song.TrackLength; };
        // A target past the song goes to the restart position, or to order 0 when that is past it
        // too. The song has come round then, so the walk ends, but only after this row has had its
        // full ticks.
        if (beyond(NextOrder)) {
          NextOrder = beyond(Song.RestartPosition) ? 0 : Song.RestartPosition;
          EndsAfterRow = true;
        }
      }
    }
  }
  if (BPM == 0 && BPMFraction == 0) BPM = 1;
}

void TEngineSongWalk::PatternZeileVerarbeiten() {
  if (Pattern < TrackSongPatterns && HasData(Pattern)) {
    BeginRow();
    const TEnginePattern& pattern = *Song.Patterns[size_t(Pattern)];
    const int32_t channels = std::min<int32_t>(Song.TrackChannelsCount, int32_t(Channels.size()));
    for (int32_t c = 0; c < channels; ++c) {
      if (size_t(c) < Song.ChannelSettings.size() && Song.ChannelSettings[size_t(c)].Disable) continue;
      const TEnginePatternNote cell = pattern.HoleNote(Row, c);
      if (Song.SkipIt(cell.Note, cell.Instrument, false)) continue;
      ProcessCell(c, cell, egAll);
    }
    FinishRow();
    return;
  }
  if (BPM == 0 && BPMFraction == 0) BPM = 1;
}

bool TEngineSongWalk::RowsPerBeatTempo() const {
  return IsType({ettMT2, ettQXT}) && RowsPerBeat > 0 && Speed > 0 && TicksPerRowForTempo > 0;
}

int64_t TEngineSongWalk::TickLength(int64_t rate) const {
  // Speed cancels out, leaving 60 / (RowsPerBeat * BPM * TicksPerRowForTempo) seconds: 4 rows, 125
  // BPM and 6 ticks give 0.02 s. Shifting by 48 over a 16.16 BPM yields 32.32 fixed point.
  if (RowsPerBeatTempo()) {
    const Int128 bpm16 = Int128{BPM} * 65536 + BPMFraction;
    const Int128 divisor = (Int128{Speed} * RowsPerBeat * bpm16 * TicksPerRowForTempo) / Speed;
    if (divisor > 0) return Saturate(Int128{rate} * ((Int128{60} << 48) / divisor));
  }
  // A classic tick lasts exactly 2.5 / BPM seconds, not the whole number of samples the mixer
  // rounds it to: the length of a song must not depend on the mix rate it happens to be set to.
  // Scream Tracker 2's ticks, and a chip song's timer periods, last a tempo with its fraction, as
  // the mixer plays them.
  if ((Song.PlayBehaviour.GetST2Tempo() && (BPM > 0 || BPMFraction > 0)) ||
      (Song.PlayBehaviour.GetChipTimerTicks() && BPM > 0))
    return Saturate((Int128{rate} * 60 << 48) / ((Int128{BPM} * 65536 + BPMFraction) * 24));
  // At rate 1000 and 125 BPM this is 60000 / 3000 = 20, stored as 20 << 32.
  const Int128 divisor = Int128{std::max(BPM, 1)} * 24;
  return Saturate((Int128{rate} * 60 << 32) / divisor);
}
