/*
 * Keeps notes in a grid of rows by 120 columns, held in one flat heap block, and voices in a pool
 * of 121 per track. Vergroessern is the one place that allocates a grid, and Assign goes through
 * it before copying. A track builds its voices once; the resets reuse them.
 */
#include "Engine/Playback/EnginePolyphonic.h"

#include <algorithm>
#include <cstring>

void TEnginePolyphonicPattern::Clear() {
  Block.reset();
  Rows = 0;
}

void TEnginePolyphonicPattern::Vergroessern(uint16_t rows) {
  const uint16_t oldRows = Rows;
  Rows = rows;
  if (rows == 0) {
    Block.reset();
    return;
  }
  // One row more than asked for: 64 rows take 65 × 120 = 7800 cells.
  const size_t cells = (static_cast<size_t>(rows) + 1) * PolyphonicColumns;
  // The spare row holds empty cells as well, so copies are deterministic.
  auto fresh = std::make_unique<TEnginePatternNote[]>(cells);
  std::fill_n(fresh.get(), cells, EmptyPatternNote);
  if (Block) {
    const size_t keep = (static_cast<size_t>(std::min(oldRows, rows)) + 1) * PolyphonicColumns;
    std::memcpy(fresh.get(), Block.get(), keep * sizeof(TEnginePatternNote));
    // The copy above includes the old spare row, which becomes a real row when the grid grows.
    // From 4 to 8 rows it copies 600 cells, then rows 4 to 7 are emptied, so cells left in the
    // spare row by an earlier shrink do not come back as notes.
    for (size_t r = oldRows; r < rows; ++r)
      std::fill_n(fresh.get() + r * PolyphonicColumns, PolyphonicColumns, EmptyPatternNote);
  }
  Block = std::move(fresh);
}

TEnginePatternNote TEnginePolyphonicPattern::HoleNote(uint16_t row, uint16_t column) const {
  // The spare row counts as outside: row 64 of a 64-row pattern reads as empty.
  if (!Block || row >= Rows || column >= PolyphonicColumns) return EmptyPatternNote;
  return Block[static_cast<size_t>(row) * PolyphonicColumns + column];
}

void TEnginePolyphonicPattern::SetzeNote(uint16_t row, uint16_t column, const TEnginePatternNote& cell) {
  if (!Block || row >= Rows || column >= PolyphonicColumns) return;
  Block[static_cast<size_t>(row) * PolyphonicColumns + column] = cell;
}

void TEnginePolyphonicPattern::Leeren() {
  if (Block) std::fill_n(Block.get(), static_cast<size_t>(Rows) * PolyphonicColumns, EmptyPatternNote);
}

bool TEnginePolyphonicPattern::IstLeer() const {
  if (!Block) return true;
  for (size_t i = 0; i < static_cast<size_t>(Rows) * PolyphonicColumns; ++i)
    if (!IsEmptyPatternNote(Block[i])) return false;
  return true;
}

// A null source or the pattern itself changes nothing; a source without rows frees the block.
void TEnginePolyphonicPattern::Assign(const TEnginePolyphonicPattern* source) {
  if (source == nullptr || source == this) return;
  Vergroessern(source->Rows);
  if (Block && source->Block)
    std::memcpy(Block.get(), source->Block.get(),
                (static_cast<size_t>(Rows) + 1) * PolyphonicColumns * sizeof(TEnginePatternNote));
}

TEnginePolyphonicTrack::TEnginePolyphonicTrack() {
  for (auto& voice : Voices) voice = std::make_unique<TEngineChannel>(-1, 3, false);
  ForceReset();
}

void TEnginePolyphonicTrack::Reset() {
  for (auto& voice : Voices) voice->DoNoteCut(true);
}

void TEnginePolyphonicTrack::ForceReset() {
  // Reset gives exactly the silent state: lengths and loop points 0, no instrument or sample,
  // filter type 0, the row cell and the note memory at their reset values, working values 0, and
  // the cut-off envelope factor (the voice's linear gain) 256.
  for (auto& voice : Voices) voice->Reset();
}

TEnginePolyphonicTrack* TEnginePolyphonicTrackList::NewClass() {
  auto* track = new TEnginePolyphonicTrack();
  // A negative index means the list did not take the track, so it is freed here.
  if (Add(track) < 0) {
    delete track;
    return nullptr;
  }
  return track;
}
