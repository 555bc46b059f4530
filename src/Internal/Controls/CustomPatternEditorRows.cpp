// Row shifts (whole rows, one channel, the marked block), stretching and compressing the block,
// and doubling, halving and clearing the whole pattern.

#include <algorithm>
#include <set>
#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// The envelope with every node's row multiplied (Factor 2) or divided (Factor −2) by two. Nodes
// that land on one row keep the later node's value; rows beyond 255 are held at 255.
void ScaleEnvelopeRows(TEngineAutomationEnvelope& envelope, int32_t Factor) {
  const int count = AutomationEnvelopeNodeCount(envelope);
  if (count == 0) return;
  TEngineAutomationEnvelope scaled{};
  scaled.DefaultKind = envelope.DefaultKind;
  for (int i = 0; i < count; ++i) {
    // Halving rounds down, so nodes on rows 6 and 7 both land on row 3.
    const int32_t row = Factor > 0 ? envelope.Positions[i] * Factor : envelope.Positions[i] / -Factor;
    // The limit must come before the cast: row 200 doubled is 400, which would wrap to 144 in
    // eight bits.
    AddAutomationEnvelopeNode(&scaled, static_cast<uint8_t>(std::min(row, 255)), envelope.Values[i], envelope.Kinds[i]);
  }
  envelope = scaled;
}

// The pattern's own envelopes (master volume and the channels'), saved across Leeren and scaled.
struct TPatternEnvelopes {
  TEngineAutomationEnvelope Master{};
  TEngineChannelAutomations Channels;

  // Has to be built before Leeren runs, while the pattern still holds its envelopes.
  explicit TPatternEnvelopes(const TEnginePattern& pattern)
      : Master(pattern.MasterVolumeAutomation), Channels(pattern.ChannelAutomations) {}

  // Call it once, after Leeren. It scales the saved envelopes themselves, so a second call would
  // scale them again.
  void RestoreScaled(TEnginePattern& pattern, int32_t Factor) {
    ScaleEnvelopeRows(Master, Factor);
    pattern.MasterVolumeAutomation = Master;
    // The shorter list sets the limit, in case the pattern's channel list no longer has the saved
    // size.
    const size_t n = std::min(Channels.size(), pattern.ChannelAutomations.size());
    for (size_t c = 0; c < n; ++c) {
      if (!Channels.Kept(c)) continue;
      TEngineAutomation& automation = Channels.Edit(c);
      for (TEngineAutomationEnvelope& e : automation.Envelopes) ScaleEnvelopeRows(e, Factor);
      pattern.ChannelAutomations.Set(c, automation);
    }
  }
};

}  // namespace

// Returns the last row a shift may reach, counted from row 0 of the current pattern, or -1 without
// a pattern. With an order position, neighbouring patterns are added: 64, 32 and 64 rows give 159.
// If the third is the first pattern again, counting stops before it, at 95.
int32_t TCustomPatternEditor::ShiftLastRow() const {
  const TEnginePattern* current = CurrentPattern();
  if (current == nullptr) return -1;
  int64_t total = current->Rows;
  if (AnchorOrder() >= 0) {
    // Cells are shifted through distinct patterns only: a pattern met a second time would be read
    // and written twice over.
    std::set<const TEnginePattern*> seen{current};
    for (const TViewEntry& e : NeighbourEntries(1)) {
      if (!seen.insert(e.Pattern).second) break;
      total += e.Pattern->Rows;
      // Tested after adding, so the total can pass the bound by part of one pattern.
      if (total >= current->Rows + 65536) break;
    }
  }
  return static_cast<int32_t>(total - 1);
}

// Moves the cells of one channel within From to To, both included: down for a positive Delta, up
// for a negative one. Cells pushed out of the range are lost and the vacated rows are emptied.
void TCustomPatternEditor::ShiftChannelRows(int32_t AChannel, int32_t From, int32_t To, int32_t Delta) {
  if (From > To || Delta == 0) return;
  const auto read = [this, AChannel](int32_t r) {
    TEnginePatternNote cell;
    GetNote(r, AChannel, cell);
    return cell;
  };
  if (Delta > 0) {
    // Runs from the bottom up so that a cell is read before it is overwritten. For rows 4 to 7 and
    // Delta 1, row 7 takes 6, 6 takes 5, 5 takes 4, and then 4 is emptied.
    for (int32_t r = To; r >= From + Delta; --r) SetNote(r, AChannel, read(r - Delta));
    // The minimum keeps a Delta larger than the range from emptying rows beyond To.
    for (int32_t r = From; r <= std::min(To, From + Delta - 1); ++r) SetNote(r, AChannel, EmptyPatternNote);
  } else {
    const int32_t d = -Delta;
    // Upward shifts run from the top for the same reason. For rows 4 to 9 and Delta -2, rows 4 to
    // 7 take 6 to 9, then 8 and 9 are emptied.
    for (int32_t r = From; r <= To - d; ++r) SetNote(r, AChannel, read(r + d));
    for (int32_t r = std::max(From, To - d + 1); r <= To; ++r) SetNote(r, AChannel, EmptyPatternNote);
  }
}

void TCustomPatternEditor::PatternInsertRow() {
  if (CurrentPattern() == nullptr) return;
  const int32_t last = ShiftLastRow();
  // On the last row there is nothing below to push down, so no undo entry is made either.
  if (Row >= last) return;
  // The undo entry must come before the shift, and it spans the rows up to the last one, since the
  // shift may run on into neighbouring patterns.
  NewUndoEntryForRows(Row, last);
  Globals::TAudioLockGuard lock;
  for (int32_t c = 0; c < SongChannels(); ++c) ShiftChannelRows(c, Row, last, 1);
  FinishCellChange();
}

void TCustomPatternEditor::PatternDeleteRow() {
  if (CurrentPattern() == nullptr) return;
  const int32_t last = ShiftLastRow();
  // Unlike inserting, deleting is allowed on the last row itself, where it just empties the cells.
  if (Row > last) return;
  NewUndoEntryForRows(Row, last);
  Globals::TAudioLockGuard lock;
  for (int32_t c = 0; c < SongChannels(); ++c) ShiftChannelRows(c, Row, last, -1);
  FinishCellChange();
}

void TCustomPatternEditor::ChannelInsertRow() {
  if (CurrentPattern() == nullptr) return;
  const int32_t last = ShiftLastRow();
  NewUndoEntryForRows(Row, last);
  Globals::TAudioLockGuard lock;
  // On the last row the range is a single cell, which is emptied.
  ShiftChannelRows(Channel, Row, last, 1);
  FinishCellChange();
}

void TCustomPatternEditor::ChannelDeleteRow() {
  if (CurrentPattern() == nullptr) return;
  const int32_t last = ShiftLastRow();
  NewUndoEntryForRows(Row, last);
  Globals::TAudioLockGuard lock;
  ShiftChannelRows(Channel, Row, last, -1);
  FinishCellChange();
}

void TCustomPatternEditor::SelectionDeleteRows() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  // Both ends belong to the block: rows 4 to 7 make h = 4, so row 8 moves up to row 4 and the last
  // four rows of the range are emptied.
  const int32_t h = s.Row2 - s.Row1 + 1;
  const int32_t last = ShiftLastRow();
  if (h < 1 || last < s.Row1) return;
  NewUndoEntryForRows(s.Row1, last);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c) ShiftChannelRows(c, s.Row1, last, -h);
  FinishCellChange();
}

// Spreads the block over twice its height, with an empty row after each cell. Rows below are
// overwritten, not pushed down, and whatever would land past the end of the pattern is dropped.
void TCustomPatternEditor::SelectionLengthDouble() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t h = s.Row2 - s.Row1 + 1;
  const int32_t rows = CurrentRows();
  if (h < 1 || s.Row1 + 1 >= rows) return;
  NewUndoEntryForRows(s.Row1, rows - 1);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c)
    for (int32_t k = h - 1; k >= 0; --k) {
      // Going from the last row up keeps unread cells intact. For a block on rows 8 to 11, row 11
      // goes to 14, 10 to 12, 9 to 10, and 8 stays.
      TEnginePatternNote cell;
      GetNote(s.Row1 + k, c, cell);
      if (s.Row1 + 2 * k < rows) SetNote(s.Row1 + 2 * k, c, cell);
      if (s.Row1 + 2 * k + 1 < rows) SetNote(s.Row1 + 2 * k + 1, c, EmptyPatternNote);
    }
  FinishCellChange();
}

void TCustomPatternEditor::SelectionLengthHalve() {
  if (!BlockReady(true)) return;
  const TCustomPatternEditorSelection s = Selection;
  const int32_t h = s.Row2 - s.Row1 + 1;
  // Reads twice the block's height, so the rows below it are drawn in as well. A block on rows 8
  // to 11 takes rows 8, 10, 12 and 14; near the end of the pattern the range is cut short.
  const int32_t end = std::min(s.Row1 + 2 * h, CurrentRows());
  const int32_t n = end - s.Row1;
  if (n < 2) return;
  NewUndoEntryForRows(s.Row1, end - 1);
  Globals::TAudioLockGuard lock;
  for (int32_t c = s.Channel1; c <= s.Channel2; ++c)
    for (int32_t j = 0; j < n / 2; ++j) {
      // The source row is never above its target, so going downwards reads cells before they are
      // overwritten. Rows past the first half of the range keep their contents.
      TEnginePatternNote cell;
      GetNote(s.Row1 + 2 * j, c, cell);
      SetNote(s.Row1 + j, c, cell);
    }
  FinishCellChange();
}

void TCustomPatternEditor::DoublePatternLength() {
  TEnginePattern* pattern = CurrentPattern();
  if (pattern == nullptr) return;
  const int32_t rows = pattern->Rows;
  const int32_t channels = pattern->Channels;
  // 128 rows is the longest pattern accepted, which gives 256.
  if (rows < 1 || channels < 1 || rows > 128) {
    Globals::ShowFlash("Pattern cannot get any longer", 1000);
    return;
  }
  NewUndoEntry();
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    // The cells are copied out first, channel after channel, because the pattern is resized and
    // emptied before they are written back. Row 3 returns as row 6, and row 7 stays empty.
    std::vector<TEnginePatternNote> buffer(static_cast<size_t>(rows) * channels);
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t r = 0; r < rows; ++r) buffer[static_cast<size_t>(c) * rows + r] = pattern->HoleNote(r, c);
    TPatternEnvelopes envelopes(*pattern);
    pattern->Vergroessern(2 * rows, channels);
    pattern->Leeren();
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t r = 0; r < rows; ++r) pattern->SetzeNote(2 * r, c, buffer[static_cast<size_t>(c) * rows + r]);
    // The envelopes stretch with the rows, so the automation keeps its place in the music.
    envelopes.RestoreScaled(*pattern, 2);
  });
  Globals::ShowFlash("Pattern doubled to " + std::to_string(2 * rows) + " rows", 1000);
  Globals::DoRedraw = true;
}

void TCustomPatternEditor::HalvePatternLength() {
  TEnginePattern* pattern = CurrentPattern();
  if (pattern == nullptr) return;
  const int32_t rows = pattern->Rows;
  const int32_t channels = pattern->Channels;
  const int32_t half = rows / 2;
  // Four rows is the shortest pattern accepted; three would leave only one.
  if (rows < 1 || channels < 1 || half < 2) {
    Globals::ShowFlash("Pattern cannot get any shorter", 1000);
    return;
  }
  NewUndoEntry();
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    // Only even rows are kept, and notes on odd rows are dropped. With an odd length the last row
    // goes too: 65 rows become 32, the last one taken from row 62.
    std::vector<TEnginePatternNote> buffer(static_cast<size_t>(half) * channels);
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < half; ++i) buffer[static_cast<size_t>(c) * half + i] = pattern->HoleNote(2 * i, c);
    TPatternEnvelopes envelopes(*pattern);
    pattern->Vergroessern(half, channels);
    pattern->Leeren();
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < half; ++i) pattern->SetzeNote(i, c, buffer[static_cast<size_t>(c) * half + i]);
    envelopes.RestoreScaled(*pattern, -2);
    // Both the cursor and the shared editor position must stay inside the shorter pattern: after
    // halving 64 rows, row 40 becomes 31.
    if (Row >= half) Row = half - 1;
    if (Globals::EditorPosition.Row >= half) Globals::EditorPosition.Row = half - 1;
  });
  Globals::ShowFlash("Pattern halved to " + std::to_string(half) + " rows", 1000);
  Globals::DoRedraw = true;
}

void TCustomPatternEditor::ClearPattern() {
  TEnginePattern* pattern = CurrentPattern();
  if (pattern == nullptr) return;
  NewUndoEntry();
  Globals::ChangeSong(*Track, [&](TEngineTrack&) {
    // The envelopes are not saved and put back here, unlike when doubling or halving.
    pattern->Leeren();
  });
  Globals::ShowFlash("Pattern cleared", 1000);
  Globals::DoRedraw = true;
}

// Takes an answer value, as do the two functions below: only 1 carries out the operation, and
// nothing happens when no editor is set.
void DoublePatternLengthProc(int32_t Value) {
  if (Value == 1 && PatternOperationEditor != nullptr) PatternOperationEditor->DoublePatternLength();
}

void HalvePatternLengthProc(int32_t Value) {
  if (Value == 1 && PatternOperationEditor != nullptr) PatternOperationEditor->HalvePatternLength();
}

void ClearPatternProc(int32_t Value) {
  if (Value == 1 && PatternOperationEditor != nullptr) PatternOperationEditor->ClearPattern();
}
