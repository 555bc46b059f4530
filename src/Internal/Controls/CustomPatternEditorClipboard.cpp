// The editor's block clipboard: copy, cut, and the pastes with their template modes.

#include <algorithm>
#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// A channel counts as muted if either its saved setting or its playback channel says so. Numbers
// beyond either list are simply not muted there.
bool ChannelMuted(const TEngineTrack& song, int32_t channel) {
  if (channel < 0) return false;
  const size_t c = static_cast<size_t>(channel);
  if (c < song.ChannelSettings.size() && song.ChannelSettings[c].Mute) return true;
  return c < song.TrackChannels.size() && song.TrackChannels[c] && song.TrackChannels[c]->Muted;
}

bool IsEmptyForMix(const TEnginePatternNote& cell) {
  // The volume value alone does not make a cell used.
  return cell.Note == 0 && cell.Instrument == 0 && cell.VolumeCommand == evcNone && cell.Panning == NoCellPanning &&
         cell.Filter == NoCellFilter && cell.Effect == 0 && cell.EffectParameter == 0;
}

bool Masked(TCustomPatternEditorMaskFlags mask, TCustomPatternEditorMaskFlag flag) { return (mask & MaskFlag(flag)) != 0; }

}  // namespace

// Stores the block row by row, the cell of row i and column j at i * w + j; the pastes use the
// same formula. The pattern is just read, so there is no undo snapshot.
void TCustomPatternEditor::ClipboardCopy(bool SkipMuted) {
  if (!Selection.Active) return;
  CheckSelection();
  if (CurrentPattern() == nullptr) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t w = s.Channel2 - s.Channel1 + 1;
  const int32_t h = s.Row2 - s.Row1 + 1;
  if (w < 1 || h < 1) return;
  Clipboard.Width = w;
  Clipboard.Height = h;
  // The whole block starts out empty, so a skipped muted channel remains as an empty column and
  // the channels to its right keep their distance.
  Clipboard.Notes.assign(static_cast<size_t>(w) * h, EmptyPatternNote);
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j) {
      if (SkipMuted && ChannelMuted(*Track, s.Channel1 + j)) continue;
      GetNote(s.Row1 + i, s.Channel1 + j, Clipboard.Notes[static_cast<size_t>(i) * w + j]);
    }
}

void TCustomPatternEditor::ClipboardCut() {
  if (!Selection.Active) return;
  CheckSelection();
  if (CurrentPattern() == nullptr) return;
  // Must come before the shift below, which overwrites the block. Muted channels are copied too,
  // since their cells are removed as well.
  ClipboardCopy(false);
  const TCustomPatternEditorSelection s = Selection;
  const int32_t h = s.Row2 - s.Row1 + 1;
  // The cut closes the gap by moving the rows beneath up by h, so the snapshot has to reach the
  // last row that shifts, not just the end of the block.
  const int32_t last = ShiftLastRow();
  NewUndoEntryForRows(s.Row1, last);
  {
    Globals::TAudioLockGuard lock;
    for (int32_t c = s.Channel1; c <= s.Channel2; ++c) ShiftChannelRows(c, s.Row1, last, -h);
    FinishCellChange();
  }
  Row = s.Row1;
  Channel = s.Channel1;
}

// Puts the cursor on the row below the pasted block, so repeated pastes follow each other. If the
// continuous view does not take the row, it stops at the pattern's end: row 60 plus 8 in a 64-row
// pattern gives 63.
void TCustomPatternEditor::MoveCursorAfterPaste() {
  const int32_t target = Row + Clipboard.Height;
  if (!SetContinuonsPatternView(target)) Row = std::min(target, std::max(CurrentRows() - 1, 0));
}

// Modes 0 and 1 replace whole cells, 2 fills empty fields, 3 lets filled clipboard fields win, 4
// takes just the note, and 5 and 6 take the masked fields. Modes 0 and 5 first push the existing
// rows down.
void TCustomPatternEditor::Paste(int32_t Shift, bool Templated) {
  if (!Clipboard.Usable() || CurrentPattern() == nullptr) return;
  const int32_t mode = std::clamp(TemplateMode, 0, 6);
  const bool pushDown = mode == 0 || mode == 5;
  const int32_t last = ShiftLastRow();
  // At row 10 with 4 clipboard rows, an overwriting mode saves rows 10 to 13. A pushing mode saves
  // down to the last shifted row, because those rows change too.
  NewUndoEntryForRows(Row, std::max(pushDown ? last : Row, Row + Clipboard.Height - 1));
  // Runs the check on an otherwise empty cell, so a note merged into an existing cell is checked
  // without changing that cell's other fields.
  const auto checked = [this](uint8_t note) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = note;
    CheckNote(cell);
    return cell.Note;
  };
  {
    Globals::TAudioLockGuard lock;
    // The rows move down before the first cell is written; afterwards the shift would carry the
    // pasted cells along.
    if (pushDown)
      for (int32_t j = 0; j < Clipboard.Width; ++j) ShiftChannelRows(Channel + j, Row, last, Clipboard.Height);
    for (int32_t i = 0; i < Clipboard.Height; ++i)
      for (int32_t j = 0; j < Clipboard.Width; ++j) {
        TEnginePatternNote c = Clipboard.Notes[static_cast<size_t>(i) * Clipboard.Width + j];
        // Works on a copy, so the clipboard stays unchanged for further pastes. Converting
        // precedes the transposition, so Shift applies to the converted note.
        Track->ConvertNote(c);
        if (Templated && c.Note >= 1 && c.Note <= 120) {
          const int32_t moved = c.Note + Shift;
          // A note moved out of range is removed, not clamped as in SelectionTranspose: 100 with
          // Shift 24 gives 124 and becomes 0.
          c.Note = (moved < 0 || moved > 120) ? 0 : static_cast<uint8_t>(moved);
        }
        TEnginePatternNote p;
        GetNote(Row + i, Channel + j, p);
        switch (mode) {
          case 0:
          case 1:
            p = c;
            break;
          case 2:
            if (p.Note == 0) p.Note = checked(c.Note);
            if (p.Instrument == 0) p.Instrument = c.Instrument;
            // The command and its value count as one field and move together, so a value never
            // ends up under a foreign command. Effect and parameter are treated alike.
            if (p.VolumeCommand == evcNone) {
              p.VolumeCommand = c.VolumeCommand;
              p.Volume = c.Volume;
            }
            if (p.Panning == NoCellPanning) p.Panning = c.Panning;
            if (p.Filter == NoCellFilter) p.Filter = c.Filter;
            if (p.Effect == 0) {
              p.Effect = c.Effect;
              p.EffectParameter = c.EffectParameter;
            }
            break;
          case 3:
            if (c.Note != 0) p.Note = checked(c.Note);
            if (c.Instrument != 0) p.Instrument = c.Instrument;
            if (c.VolumeCommand != evcNone) {
              p.VolumeCommand = c.VolumeCommand;
              p.Volume = c.Volume;
            }
            if (c.Panning != NoCellPanning) p.Panning = c.Panning;
            if (c.Filter != NoCellFilter) p.Filter = c.Filter;
            if (c.Effect != 0) {
              p.Effect = c.Effect;
              p.EffectParameter = c.EffectParameter;
            }
            break;
          case 4:
            // An empty clipboard note clears the target's note as well; the other fields stay.
            p.Note = checked(c.Note);
            break;
          default:  // 5 and 6: the field groups that the paste mask selects
            // In mode 5 the old cell has been pushed down, so the unselected fields start empty.
            // In mode 6 they keep what the cell had.
            if (mode == 5) p = EmptyPatternNote;
            if (Masked(PasteMask, cpemfNote)) p.Note = checked(c.Note);
            if (Masked(PasteMask, cpemfInstrument)) p.Instrument = c.Instrument;
            if (Masked(PasteMask, cpemfVolume)) {
              p.VolumeCommand = c.VolumeCommand;
              p.Volume = c.Volume;
            }
            if (Masked(PasteMask, cpemfPanning)) p.Panning = c.Panning;
            if (Masked(PasteMask, cpemfFilter)) p.Filter = c.Filter;
            if (Masked(PasteMask, cpemfEffect)) {
              p.Effect = c.Effect;
              p.EffectParameter = c.EffectParameter;
            }
            break;
        }
        SetNote(Row + i, Channel + j, p);
      }
    FinishCellChange();
  }
  MoveCursorAfterPaste();
}

void TCustomPatternEditor::ClipboardPaste() { Paste(0, false); }

void TCustomPatternEditor::ClipboardTemplatePaste(int32_t ANote) {
  // Checked here as well as in Paste, because the next line reads the first cell.
  if (!Clipboard.Usable()) return;
  const uint8_t first = Clipboard.Notes[0].Note;
  // The block's top left note is the reference and lands on ANote. With 48 there and ANote 60 the
  // shift is 12, so a 55 becomes 67. Without a note in that cell nothing is transposed.
  Paste((first >= 1 && first <= 120) ? ANote - first : 0, true);
}

// Writes whole cells, empty ones included, and ignores the template mode. Grow may lengthen the
// pattern to fit the block.
void TCustomPatternEditor::ClipboardOverwrite(bool Grow) {
  TEnginePattern* pattern = CurrentPattern();
  if (!Clipboard.Usable() || pattern == nullptr) return;
  NewUndoEntryForRows(Row, Row + Clipboard.Height - 1);
  int32_t grownTo = 0;
  {
    Globals::TAudioLockGuard lock;
    const bool continuous = Globals::ContinuonsPatternView && Globals::CentraliseCursor;
    if (Grow && !continuous) {
      // Row 60 with 8 clipboard rows needs 68, while row 250 with 16 stops at 256 and not at 266.
      // A pattern that is long enough is never shortened.
      const int32_t target = std::min(Row + Clipboard.Height, 256);
      if (pattern->Rows < target) {
        // Done under the lock and before the cells are written, so that the added rows exist when
        // SetNote reaches them.
        pattern->Vergroessern(target, pattern->Channels);
        grownTo = target;
      }
    }
    for (int32_t i = 0; i < Clipboard.Height; ++i)
      for (int32_t j = 0; j < Clipboard.Width; ++j) {
        TEnginePatternNote c = Clipboard.Notes[static_cast<size_t>(i) * Clipboard.Width + j];
        Track->ConvertNote(c);
        CheckNote(c);
        SetNote(Row + i, Channel + j, c);
      }
    FinishCellChange();
  }
  if (grownTo > 0) Globals::ShowFlash("Pattern grown to " + std::to_string(grownTo) + " rows", 1000);
  // Follows the growing, so the cursor limit uses the new number of rows.
  MoveCursorAfterPaste();
}

void TCustomPatternEditor::ClipboardMixRows() {
  if (!Clipboard.Usable() || CurrentPattern() == nullptr) return;
  NewUndoEntryForRows(Row, Row + Clipboard.Height - 1);
  Globals::TAudioLockGuard lock;
  for (int32_t i = 0; i < Clipboard.Height; ++i)
    for (int32_t j = 0; j < Clipboard.Width; ++j) {
      TEnginePatternNote p;
      // Cells are taken whole or not at all: one used field in the target, even a lone effect
      // parameter, keeps the clipboard cell out. The cursor does not move after either mix.
      if (!GetNote(Row + i, Channel + j, p) || !IsEmptyForMix(p)) continue;
      TEnginePatternNote c = Clipboard.Notes[static_cast<size_t>(i) * Clipboard.Width + j];
      Track->ConvertNote(c);
      CheckNote(c);
      SetNote(Row + i, Channel + j, c);
    }
  FinishCellChange();
}

// Merges field by field, with the existing fields winning, so a note already there can receive a
// volume or an effect from the clipboard.
void TCustomPatternEditor::ClipboardMixFields() {
  if (!Clipboard.Usable() || CurrentPattern() == nullptr) return;
  NewUndoEntryForRows(Row, Row + Clipboard.Height - 1);
  Globals::TAudioLockGuard lock;
  for (int32_t i = 0; i < Clipboard.Height; ++i)
    for (int32_t j = 0; j < Clipboard.Width; ++j) {
      TEnginePatternNote p;
      if (!GetNote(Row + i, Channel + j, p)) continue;
      TEnginePatternNote c = Clipboard.Notes[static_cast<size_t>(i) * Clipboard.Width + j];
      Track->ConvertNote(c);
      CheckNote(c);
      if (p.Note == 0) p.Note = c.Note;
      if (p.Instrument == 0) p.Instrument = c.Instrument;
      if (p.VolumeCommand == evcNone) {
        p.VolumeCommand = c.VolumeCommand;
        p.Volume = c.Volume;
      }
      if (p.Panning == NoCellPanning) p.Panning = c.Panning;
      if (p.Filter == NoCellFilter) p.Filter = c.Filter;
      if (p.Effect == 0) p.Effect = c.Effect;
      // Effect and parameter are tested separately, unlike in paste mode 2. A cell with effect 4
      // and parameter 0 keeps its effect but takes a clipboard parameter of 32.
      if (p.EffectParameter == 0) p.EffectParameter = c.EffectParameter;
      SetNote(Row + i, Channel + j, p);
    }
  FinishCellChange();
}
