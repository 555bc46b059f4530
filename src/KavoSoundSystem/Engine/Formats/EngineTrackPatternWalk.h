#pragma once
// The order a conversion walks a song's patterns in: those of the order list first, in its order,
// each once (jumps are not followed), then, where asked, the others. A walk that carries each
// channel's state (an effect memory, the instrument playing) from one listed pattern to the next
// starts each of the others afresh.

#include <array>
#include <cstdint>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"

// visit(number, pattern, listed): listed false for a pattern outside the order list.
template <typename Visit>
void ForEachPatternListedFirst(const TEngineTrack& song, bool others, Visit visit) {
  std::array<bool, TrackSongPatterns> seen{};
  for (int32_t i = 0; i < 256; ++i) {
    const uint16_t entry = song.PatternOrder.Entries[i];
    if (entry == PatternOrderEnd) break;
    if (entry >= TrackSongPatterns || seen[entry] || !song.Patterns[entry]) continue;
    seen[entry] = true;
    visit(int32_t(entry), *song.Patterns[entry], true);
  }
  for (int32_t p = 0; others && p < TrackSongPatterns; ++p)
    if (!seen[size_t(p)] && song.Patterns[size_t(p)]) visit(p, *song.Patterns[size_t(p)], false);
}
