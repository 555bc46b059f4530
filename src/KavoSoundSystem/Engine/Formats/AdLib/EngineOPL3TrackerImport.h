// What the AdLib tracker importers that lay out cells themselves share (HSC, MTK, MAD, MKJ, PLX,
// XSM, D00, AdLib Tracker 1.0): the song set-up before and after the cells, fixed-size patterns,
// the row length of songs recorded tick by tick, names read from files, and the HSC command byte.

#pragma once

#include <cstdint>
#include <string>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"

// BeginAdlibSong at speed 6 and 125 BPM in classic tempo, with tempo fractions kept at whole BPM
// and the given number of tracks on the chip voices of their numbers.
void BeginAdlibTrackerSong(TEngineTrack& song, int32_t tracks);
// Speed, tempo (16.16 BPM) and rows per beat (0: classic tempo), both the stored and playing copies.
// A tempo outside 1..65535 BPM is kept at the nearer limit.
void SetAdlibTiming(TEngineTrack& song, int32_t speed, int64_t tempo16, int32_t rowsPerBeat);
// Orders 0..count-1 name the patterns given; the song's length is count, restart 0.
void SetAdlibOrders(TEngineTrack& song, const uint8_t* patterns, int32_t count);

// The most rows a song recorded tick by tick may need, two of them spare.
inline constexpr int32_t AdlibTickGridRows = 61440;
// Ticks per row of a song recorded tick by tick: the smallest power of two that fits the ticks up
// to lastTick, and two rows more, into AdlibTickGridRows.
int32_t AdlibTicksPerRow(int64_t lastTick);
// Patterns of AdlibPatternRows rows for rows rows, within 1..240.
int32_t AdlibPatternsForRows(int64_t rows);
// Runs change on the cell of a track at a tick, on the grid of step ticks per row of patterns
// laid out by LayOutAdlibPatterns; ticks beyond the song's patterns are dropped.
template <class Change>
void ChangeAdlibTickCell(TEngineTrack& song, int64_t tick, int32_t step, int32_t track, Change change) {
  const int64_t row = tick / step;
  if (row < 0 || row / AdlibPatternRows >= song.PatternCount) return;
  TEnginePattern& pattern = *song.Patterns[size_t(row / AdlibPatternRows)];
  const int32_t at = int32_t(row % AdlibPatternRows);
  TEnginePatternNote cell = pattern.HoleNote(at, track);
  change(cell);
  pattern.SetzeNote(at, track, cell);
}

// A name of count bytes at position: characters below 32 are skipped and trailing blanks trimmed.
std::string AdlibPrintableText(const TAdlibReader& file, size_t position, size_t count);
// A name behind a length byte at position, the length capped at maxLength, the first skip
// characters left out.
std::string AdlibLengthText(const TAdlibReader& file, size_t position, size_t maxLength, size_t skip = 0);

// The command byte of an HSC cell (also used by MTK) put into cell: pattern break, fade-in, six
// voice mode, channel fine tune, operator, carrier and modulator level, volume and speed; bytes
// without a meaning leave the cell as it is.
void PutHSCCommand(TEnginePatternNote& cell, uint8_t command);
