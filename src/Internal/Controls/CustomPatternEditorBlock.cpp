// Marking a block and the block transforms. A transform checks first (pattern, marked block, its
// own conditions) and only then takes the undo snapshot, so a refused transform leaves the undo
// and redo history as it was.

#include <algorithm>
#include <chrono>
#include <random>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// One generator serves all calls, so each draw continues the same sequence. It is seeded while the
// flag is unset; clearing the flag makes the next call seed it again.
std::mt19937& VaryRandom() {
  static std::mt19937 generator;
  if (!PatternEditorVarySeeded) {
    generator.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    PatternEditorVarySeeded = true;
  }
  return generator;
}

// Volume commands 1 and 2 have a range of 0 to 64, the others use the full byte. The wide argument
// lets callers pass a product before it is cut down.
int32_t ClampVolume(int64_t value, uint16_t volumeCommand) {
  const int64_t top = (volumeCommand == 1 || volumeCommand == 2) ? 64 : 255;
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, top));
}

// first + (last − first) × j / (h − 1), truncated towards zero: the interior rows of a slide over
// h rows, so that the values run evenly from the first row's to the last row's.
int32_t SlideValue(int32_t first, int32_t last, int32_t j, int32_t h) {
  // Needs h of at least 2, or the division is by zero; the callers return below 3. From 10 to 20
  // over 5 rows, the rows between get 12, 15 and 17.
  return static_cast<int32_t>(first + (static_cast<int64_t>(last) - first) * j / (h - 1));
}

}  // namespace

// Records the anchor but marks nothing yet; the block appears with the next SelectionUpdate.
void TCustomPatternEditor::SelectionBegin() { ShiftSelection = {true, Channel, Row}; }

// Drops the anchor and leaves the marked block as it is.
void TCustomPatternEditor::SelectionEnd() { ShiftSelection.Active = false; }

void TCustomPatternEditor::SelectionUpdate() {
  // A Shift-marked block runs from the anchor of its first Shift key to the cursor.
  if (ShiftSelection.Active) {
    Selection.Channel1 = ShiftSelection.Channel;
    Selection.Row1 = ShiftSelection.Row;
  }
  // Without an active anchor the first corner stays where it was, and only the second one follows
  // the cursor.
  Selection.Active = true;
  Selection.Channel2 = Channel;
  Selection.Row2 = Row;
}

// The corners keep their values, so code must test Active before using them.
void TCustomPatternEditor::SelectionClear() { Selection.Active = false; }

// Brings the marked block into the song and orders its corners. The transforms loop from the first
// corner to the second, so they need this to have run.
void TCustomPatternEditor::CheckSelection() {
  if (!Selection.Active) return;
  const int32_t rows = CurrentRows();
  // At least 0, even for a song with no channels, because std::clamp needs an upper bound that is
  // not below the lower one.
  const int32_t lastChannel = std::max(SongChannels() - 1, 0);
  // A corner beyond the channels (the song may have lost channels since marking) is pulled back.
  Selection.Channel1 = std::clamp(Selection.Channel1, 0, lastChannel);
  Selection.Channel2 = std::clamp(Selection.Channel2, 0, lastChannel);
  // In this case a row is not limited to the current pattern's length, so the view's own row check
  // is used in place of the plain clamp.
  if (AnchorOrder() >= 0) {
    Selection.Row1 = CheckContinuonsPatternViewRow(Selection.Row1);
    Selection.Row2 = CheckContinuonsPatternViewRow(Selection.Row2);
  } else {
    Selection.Row1 = std::clamp(Selection.Row1, 0, std::max(rows - 1, 0));
    Selection.Row2 = std::clamp(Selection.Row2, 0, std::max(rows - 1, 0));
  }
  // Sorting comes after the clamping. A block marked upwards from row 12 to row 4 is stored as 4
  // to 12 from here on.
  if (Selection.Channel1 > Selection.Channel2) std::swap(Selection.Channel1, Selection.Channel2);
  if (Selection.Row1 > Selection.Row2) std::swap(Selection.Row1, Selection.Row2);
}

bool TCustomPatternEditor::IsInSelection(int32_t AChannel, int32_t ARow) const {
  // The corners may still be in the order of marking, so the test takes the smaller and larger of
  // each pair and does not change the selection.
  const TCustomPatternEditorSelection& s = Selection;
  return s.Active && AChannel >= std::min(s.Channel1, s.Channel2) && AChannel <= std::max(s.Channel1, s.Channel2) &&
         ARow >= std::min(s.Row1, s.Row2) && ARow <= std::max(s.Row1, s.Row2);
}

bool TCustomPatternEditor::IsInMoveSelection(int32_t AChannel, int32_t ARow) const {
  const TCustomPatternEditorSelection& s = MoveSelection;
  return s.Active && AChannel >= std::min(s.Channel1, s.Channel2) && AChannel <= std::max(s.Channel1, s.Channel2) &&
         ARow >= std::min(s.Row1, s.Row2) && ARow <= std::max(s.Row1, s.Row2);
}

// The common gate of the transforms. When it returns true, the corners are ordered and in range,
// and the caller can take its undo snapshot. A missing pattern is refused silently; the dialog is
// just for a missing block.
bool TCustomPatternEditor::BlockReady(bool WithDialog) {
  if (CurrentPattern() == nullptr) return false;
  if (!Selection.Active) {
    if (WithDialog) DialogRequests::CreateOKDialog("No block is marked");
    return false;
  }
  CheckSelection();
  return SongChannels() > 0;
}

// The last step of a cell edit. Callers run it while they still hold the audio lock, and after
// their pattern check, since Track is used here without a null test.
void TCustomPatternEditor::FinishCellChange() {
  Track->CheckPatterns();
  Track->Modified = true;
}

namespace {

// Runs Change on every readable cell of the block, channel by channel, under the lock.
template <typename TChange>
void ForEachBlockCell(TCustomPatternEditor& editor, TChange Change) {
  // Works on a copy of the corners, which must already be ordered, or the loops do not run. The
  // lock is taken here, so callers take their undo snapshot first and do not lock themselves.
  const TCustomPatternEditorSelection s = editor.Selection;
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c)
    for (int32_t r = s.Row1; r <= s.Row2; ++r) {
      TEnginePatternNote cell;
      // A cell that cannot be read is skipped, so Change never sees a made-up cell and nothing is
      // written there.
      if (!editor.GetNote(r, c, cell)) continue;
      Change(cell);
      editor.SetNote(r, c, cell);
    }
  editor.Track->CheckPatterns();
  editor.Track->Modified = true;
}

}  // namespace

// Exchanges the marked block with the equally large block whose top left cell is at the cursor.
void TCustomPatternEditor::SelectionSwap() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t w = s.Channel2 - s.Channel1 + 1;
  const int32_t h = s.Row2 - s.Row1 + 1;
  // Two spans of width w that do not touch the same channel cover at least 2 * w together.
  // Channels 0-1 and 2-3 cover 4, so they are apart; 0-1 and 1-2 cover 3, which is less than 4, so
  // they overlap.
  const bool channelsOverlap = std::max(s.Channel2, Channel + w - 1) - std::min(s.Channel1, Channel) + 1 < 2 * w;
  const bool rowsOverlap = std::max(s.Row2, Row + h - 1) - std::min(s.Row1, Row) + 1 < 2 * h;
  // Sharing channels or rows alone is harmless. Cells are shared only if both overlap, and those
  // would be swapped twice.
  if (channelsOverlap && rowsOverlap) {
    DialogRequests::CreateOKDialog("Swap blocks overlap");
    return;
  }
  // One snapshot spans both blocks and the rows between them, whichever block is higher.
  NewUndoEntryForRows(std::min(s.Row1, Row), std::max(s.Row2, Row + h - 1));
  Globals::TAudioLockGuard lock;
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j) {
      TEnginePatternNote a, b;
      // Both cells are read before either is written. If one cannot be read, the pair stays as it
      // was, so no note is lost at the pattern's edge.
      if (!GetNote(s.Row1 + i, s.Channel1 + j, a) || !GetNote(Row + i, Channel + j, b)) continue;
      SetNote(s.Row1 + i, s.Channel1 + j, b);
      SetNote(Row + i, Channel + j, a);
    }
  FinishCellChange();
}

// Replaces the instrument in the marked block, or in the cursor's cell when no block is marked,
// which is why BlockReady and its dialog are not used.
void TCustomPatternEditor::SelectionSetInstrument() {
  if (CurrentPattern() == nullptr) return;
  const int32_t instrument = Globals::EditorPosition.Instrument;
  if (instrument < 1 || instrument > 255) return;
  const auto setInstrument = [instrument](TEnginePatternNote& cell) {
    // Cells without an instrument stay without one. The range check above keeps the new number
    // from being 0, which would mean none.
    if (cell.Instrument != 0) cell.Instrument = static_cast<uint8_t>(instrument);
  };
  if (Selection.Active) {
    CheckSelection();
    NewUndoEntryForRows(Selection.Row1, Selection.Row2);
    ForEachBlockCell(*this, setInstrument);
    return;
  }
  TEnginePatternNote cell;
  // Read before the snapshot, so an unreadable cursor cell leaves the undo history alone.
  if (!GetNote(Row, Channel, cell)) return;
  NewUndoEntryForRows(Row, Row);
  Globals::TAudioLockGuard lock;
  setInstrument(cell);
  SetNote(Row, Channel, cell);
  FinishCellChange();
}

void TCustomPatternEditor::SelectionSetColumn(int32_t ValueColumn) {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  // Copied once, so the whole block gets the same values even if LastNote changes during the
  // writes.
  const TEnginePatternNote source = LastNote;
  ForEachBlockCell(*this, [&](TEnginePatternNote& cell) {
    switch (ValueColumn) {
      case 1:
        cell.Panning = source.Panning;
        break;
      case 2:
        cell.Filter = source.Filter;
        break;
      case 3:
        cell.Effect = source.Effect;
        cell.EffectParameter = source.EffectParameter;
        break;
      // Any number other than 1, 2 or 3 means the volume column. The other column methods here use
      // the same numbering.
      default:
        cell.VolumeCommand = source.VolumeCommand;
        cell.Volume = source.Volume;
        break;
    }
  });
}

// Fills the rows between the block's first and last row with an even slide, separately for each
// channel. The two end rows are read but not changed.
void TCustomPatternEditor::SelectionSlideColumn(int32_t ValueColumn) {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t h = s.Row2 - s.Row1 + 1;
  // Below three rows there is nothing in between, and SlideValue could divide by zero. Returning
  // here also avoids an empty undo step.
  if (h < 3) return;
  NewUndoEntryForRows(s.Row1, s.Row2);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c) {
    TEnginePatternNote first, last;
    if (!GetNote(s.Row1, c, first) || !GetNote(s.Row2, c, last)) continue;
    // A slide needs a value at both ends. A channel without one is passed over, while the others
    // still slide.
    if (!HasColumnValue(first, ValueColumn) || !HasColumnValue(last, ValueColumn)) continue;
    for (int32_t j = 1; j <= h - 2; ++j) {
      TEnginePatternNote cell;
      if (!GetNote(s.Row1 + j, c, cell)) continue;
      switch (ValueColumn) {
        case 1:
          cell.Panning = static_cast<uint8_t>(SlideValue(first.Panning, last.Panning, j, h));
          break;
        case 2:
          cell.Filter = static_cast<uint8_t>(SlideValue(first.Filter, last.Filter, j, h));
          break;
        case 3:
          // The effect is taken from the first row, also if the last row has a different one; just
          // the parameter slides.
          cell.Effect = first.Effect;
          cell.EffectParameter = static_cast<uint16_t>(SlideValue(first.EffectParameter, last.EffectParameter, j, h));
          break;
        default:
          cell.VolumeCommand = first.VolumeCommand;
          cell.Volume = static_cast<uint8_t>(SlideValue(first.Volume, last.Volume, j, h));
          break;
      }
      SetNote(s.Row1 + j, c, cell);
    }
  }
  FinishCellChange();
}

namespace {

// Each field gets the value that the rest of the editor tests for as empty. For panning and filter
// that is a constant of its own, so writing 0 would leave a value in the cell.
void WipeColumn(TEnginePatternNote& cell, int32_t valueColumn) {
  switch (valueColumn) {
    case 1:
      cell.Panning = NoCellPanning;
      break;
    case 2:
      cell.Filter = NoCellFilter;
      break;
    case 3:
      cell.Effect = 0;
      cell.EffectParameter = 0;
      break;
    default:
      cell.VolumeCommand = evcNone;
      cell.Volume = 0;
      break;
  }
}

}  // namespace

void TCustomPatternEditor::SelectionWipeColumn(int32_t ValueColumn) {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [ValueColumn](TEnginePatternNote& cell) { WipeColumn(cell, ValueColumn); });
}

void TCustomPatternEditor::SelectionWipeLooseColumn(int32_t ValueColumn) {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [ValueColumn](TEnginePatternNote& cell) {
    // Values beside a note or an instrument are kept; those standing alone in a cell are wiped.
    if (cell.Note == 0 && cell.Instrument == 0) WipeColumn(cell, ValueColumn);
  });
}

void TCustomPatternEditor::SelectionAmplifyVolume(int32_t Percent) {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [Percent](TEnginePatternNote& cell) {
    if (cell.VolumeCommand == evcNone) return;
    // Multiplied before dividing, so that small percentages do not vanish early. A volume of 50 at
    // 150 percent gives 75, which becomes 64 for commands 1 and 2.
    cell.Volume = static_cast<uint8_t>(ClampVolume(static_cast<int64_t>(cell.Volume) * Percent / 100, cell.VolumeCommand));
  });
}

// Unlike SelectionSlideColumn with column 3, this does not ask for an effect at both ends. An
// empty last row counts as parameter 0, so 128 over 5 rows gives 96, 64 and 32 in between.
void TCustomPatternEditor::SelectionSlideEffect() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t h = s.Row2 - s.Row1 + 1;
  if (h < 3) return;
  NewUndoEntryForRows(s.Row1, s.Row2);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c) {
    TEnginePatternNote first, last;
    if (!GetNote(s.Row1, c, first) || !GetNote(s.Row2, c, last)) continue;
    for (int32_t j = 1; j <= h - 2; ++j) {
      TEnginePatternNote cell;
      if (!GetNote(s.Row1 + j, c, cell)) continue;
      cell.Effect = first.Effect;
      cell.EffectParameter = static_cast<uint16_t>(SlideValue(first.EffectParameter, last.EffectParameter, j, h));
      SetNote(s.Row1 + j, c, cell);
    }
  }
  FinishCellChange();
}

void TCustomPatternEditor::SelectionWipeEffect() {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [](TEnginePatternNote& cell) { WipeColumn(cell, 3); });
}

void TCustomPatternEditor::SelectionTranspose(int32_t Semitones) {
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [Semitones](TEnginePatternNote& cell) {
    // Note values outside 1 to 120 are not pitches here and stay unchanged. Clamping is not
    // reversible: 118 up by 5 stops at 120, and down by 5 again gives 115.
    if (cell.Note >= 1 && cell.Note <= 120) cell.Note = static_cast<uint8_t>(std::clamp(cell.Note + Semitones, 1, 120));
  });
}

// Rotates each channel of the block by one row, upwards for a Direction below 1 and downwards
// otherwise. Rows A B C become B C A or C A B.
void TCustomPatternEditor::SelectionRoll(int32_t Direction) {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  if (s.Row1 >= s.Row2) return;
  NewUndoEntryForRows(s.Row1, s.Row2);
  Globals::TAudioLockGuard lock;
  const auto read = [this](int32_t r, int32_t c) {
    TEnginePatternNote cell;
    GetNote(r, c, cell);  // an unreadable cell is taken as the empty cell
    return cell;
  };
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c) {
    if (Direction < 1) {
      const TEnginePatternNote saved = read(s.Row1, c);
      // Runs from the top down, so each row is read before it is overwritten. The downward roll
      // runs from the bottom for the same reason; the opposite order would copy one cell through
      // the whole block.
      for (int32_t r = s.Row1; r < s.Row2; ++r) SetNote(r, c, read(r + 1, c));
      SetNote(s.Row2, c, saved);
    } else {
      const TEnginePatternNote saved = read(s.Row2, c);
      for (int32_t r = s.Row2; r > s.Row1; --r) SetNote(r, c, read(r - 1, c));
      SetNote(s.Row1, c, saved);
    }
  }
  FinishCellChange();
}

void TCustomPatternEditor::SelectionMove(int32_t DeltaRows, int32_t DeltaChannels) {
  // A move by nothing returns before the snapshot and adds no undo step.
  if (!Selection.Active || (DeltaRows == 0 && DeltaChannels == 0)) return;
  if (!BlockReady(false)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t w = s.Channel2 - s.Channel1 + 1;
  const int32_t h = s.Row2 - s.Row1 + 1;
  if (w <= 0 || h <= 0) return;
  const int32_t rows = CurrentRows();
  const int32_t channels = SongChannels();
  NewUndoEntryForRows(s.Row1, s.Row2);
  {
    Globals::TAudioLockGuard lock;
    // The target may overlap the block, so the cells are read into a buffer first, then the source
    // is cleared, then the buffer is written. Any other order would lose or duplicate cells in the
    // overlap.
    std::vector<TEnginePatternNote> buffer(static_cast<size_t>(w) * h);
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; j < w; ++j) GetNote(s.Row1 + i, s.Channel1 + j, buffer[static_cast<size_t>(i) * w + j]);
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; j < w; ++j) SetNote(s.Row1 + i, s.Channel1 + j, EmptyPatternNote);
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; j < w; ++j) {
        const int32_t r = s.Row1 + i + DeltaRows;
        const int32_t c = s.Channel1 + j + DeltaChannels;
        // Cells that land outside the pattern are dropped, and their old places are already
        // cleared.
        if (r >= 0 && r < rows && c >= 0 && c < channels) SetNote(r, c, buffer[static_cast<size_t>(i) * w + j]);
      }
    FinishCellChange();
  }
  // The marked block follows its cells and is then pulled back into range. Without the continuous
  // view, rows 2 to 5 moved by -4 become -2 to 1 and end as 0 to 1.
  Selection.Row1 += DeltaRows;
  Selection.Row2 += DeltaRows;
  Selection.Channel1 += DeltaChannels;
  Selection.Channel2 += DeltaChannels;
  CheckSelection();
}

// Empties the cells in place. The rows below stay where they are, unlike with ClipboardCut.
void TCustomPatternEditor::SelectionErase() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  NewUndoEntryForRows(s.Row1, s.Row2);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c)
    for (int32_t r = s.Row1; r <= s.Row2; ++r) SetNote(r, c, EmptyPatternNote);
  FinishCellChange();
}

void TCustomPatternEditor::SelectionVary(int32_t AColumn, int32_t Percent) {
  // Columns 5 to 8 are volume, 9 and 10 panning, 11 and 12 filter, 13 to 18 the effect. Other
  // columns are refused before the block check, so they give a brief message and no dialog.
  if (AColumn < 5 || AColumn > 18) {
    Globals::ShowFlash("Nothing to vary in this column", 1000);
    return;
  }
  if (!BlockReady(true)) return;
  NewUndoEntryForRows(Selection.Row1, Selection.Row2);
  ForEachBlockCell(*this, [AColumn, Percent](TEnginePatternNote& cell) {
    if (AColumn <= 8) {
      if (cell.VolumeCommand != evcNone)
        cell.Volume = static_cast<uint8_t>(
            PatternEditorVaryValue(cell.Volume, (cell.VolumeCommand == evcVolume || cell.VolumeCommand == evcPanning) ? 64 : 255, Percent));
    } else if (AColumn <= 10) {
      if (cell.Panning != NoCellPanning) cell.Panning = static_cast<uint8_t>(PatternEditorVaryValue(cell.Panning, 254, Percent));
    } else if (AColumn <= 12) {
      if (cell.Filter != NoCellFilter) cell.Filter = static_cast<uint8_t>(PatternEditorVaryValue(cell.Filter, 254, Percent));
    } else if (cell.Effect != 0) {
      // A parameter up to 255 stays within one byte; a larger one may vary over the full 16 bits.
      cell.EffectParameter = static_cast<uint16_t>(
          PatternEditorVaryValue(cell.EffectParameter, cell.EffectParameter <= 255 ? 255 : 65535, Percent));
    }
  });
}

// Percent refers to Max, not to Value. With Max 64 and 10 percent the range is 6, so 30 becomes
// something from 24 to 36.
int32_t PatternEditorVaryValue(int32_t Value, int32_t Max, int32_t Percent) {
  const int64_t range = static_cast<int64_t>(Max) * Percent / 100;
  // A small percentage can round down to no range, such as 1 percent of 64, and the value then
  // stays the same.
  if (range <= 0) return Value;
  std::uniform_int_distribution<int64_t> spread(0, 2 * range);
  // The draw is from 0 to 2 * range, and subtracting range centres it on Value. Clamping makes
  // results at the edges more frequent.
  return static_cast<int32_t>(std::clamp<int64_t>(Value + spread(VaryRandom()) - range, 0, Max));
}
