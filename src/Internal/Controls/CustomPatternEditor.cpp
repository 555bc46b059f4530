/*
 * Maps editor rows onto the song's patterns and reaches cells through that mapping. Rows count
 * from row 0 of Pattern, so negative rows and rows past its end belong to neighbouring order
 * entries. AnchorOrder decides whether neighbours are reachable, NeighbourEntries walks them,
 * LocateRow resolves one row, and GetNote, SetNote and the row-setting methods build on that. When
 * the cursor crosses into another pattern, Pattern, Row, Selection and
 * Globals::EditorPosition.Order have to move together. The remaining code fits columns and notes
 * to the song's format and hands cells to engine channels under the audio lock.
 */
#include "Internal/Controls/CustomPatternEditor.h"

#include <algorithm>

#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// Channel widths by effect notation (rows 0/1, 2, 3) and style Full..SuperTiny.
constexpr int32_t ChannelWidths[3][5] = {
    {15, 11, 5, 3, 2},
    {16, 12, 5, 3, 2},
    {19, 15, 5, 3, 2},
};

// Caps the rows that following entries add to the view, which bounds the downward scan in
// JumpToEntry and keeps the sum within 32 bits.
constexpr int32_t MaxViewRows = 65536;

}  // namespace

TCustomPatternEditor::TCustomPatternEditor(TCustomControlList* List, TEngineTrack* Song)
    : TCustomControl(List),
      Track(Song),
      ColumnXData(ColumnPatternEditorXDataCount),
      EmptyPattern(std::make_unique<TEnginePattern>(-1, nullptr)) {
  EmptyPattern->Vergroessern(0, 1);
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = KeepTab = true;
  CurrentCustomPatternEditor = this;
  ShowPatternEditorMenu = OpenPatternEditorMenu;
}

TCustomPatternEditor::~TCustomPatternEditor() {
  // The globals are cleared only while they still point here, so destroying an older editor leaves
  // a newer one registered.
  if (CurrentCustomPatternEditor == this) CurrentCustomPatternEditor = nullptr;
  if (PatternOperationEditor == this) PatternOperationEditor = nullptr;
}

TEnginePattern* TCustomPatternEditor::CurrentPattern() const {
  if (Track == nullptr || Pattern < 0 || Pattern >= TrackSongPatterns) return nullptr;
  TEnginePattern* p = Track->Patterns[static_cast<size_t>(Pattern)].get();
  return (p != nullptr && p->Rows > 0) ? p : nullptr;
}

int32_t TCustomPatternEditor::CurrentRows() const {
  const TEnginePattern* p = CurrentPattern();
  return p ? p->Rows : 0;
}

int32_t TCustomPatternEditor::SongChannels() const {
  return Track ? std::clamp(Track->TrackChannelsCount, 0, MaxTrackChannels) : 0;
}

int32_t TCustomPatternEditor::AnchorOrder() const {
  if (Track == nullptr || !Globals::ContinuonsPatternView || !Globals::CentraliseCursor) return -1;
  if (Pattern < 0 || Pattern >= TrackSongPatterns) return -1;
  const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
  // While playback is traced, the engine's order is the anchor if its entry is a pattern number.
  // Otherwise the cursor's order counts, and only while its entry holds Pattern.
  if (Track->Playing && info.Playing && (PlaybackTracing || RecordTracing)) {
    return Track->PatternOrder.HolePatternOrderWert(info.Order) < TrackSongPatterns ? info.Order : -1;
  }
  const int32_t order = Globals::EditorPosition.Order;
  if (order < 0 || order >= PatternOrderEntries) return -1;
  return Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order)) == Pattern ? order : -1;
}

std::vector<TCustomPatternEditor::TViewEntry> TCustomPatternEditor::NeighbourEntries(int32_t Direction) const {
  std::vector<TViewEntry> entries;
  const int32_t anchor = AnchorOrder();
  if (anchor < 0) return entries;
  const int32_t step = Direction > 0 ? 1 : -1;
  for (int32_t order = anchor + step; order >= 0 && order < PatternOrderEntries; order += step) {
    const uint16_t entry = Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(order));
    if (entry == PatternOrderEnd) break;
    if (entry >= TrackSongPatterns) continue;  // the skip marker and numbers without a pattern slot
    TEnginePattern* p = Track->Patterns[entry].get();
    if (p == nullptr || p->Rows <= 0) continue;
    entries.push_back({order, p});
  }
  return entries;
}

// Resolves a row by using up the lengths of the neighbours in turn. With 64 rows here and 32 in
// the next entry, row 70 leaves 6 and lands on its row 6. A row of the current pattern reports
// Order -1, and needs no anchor.
bool TCustomPatternEditor::LocateRow(int32_t ARow, TViewCell& Cell) const {
  TEnginePattern* current = CurrentPattern();
  if (current == nullptr) return false;
  if (ARow >= 0 && ARow < current->Rows) {
    Cell = {current, -1, ARow};
    return true;
  }
  if (ARow >= current->Rows) {
    int64_t left = static_cast<int64_t>(ARow) - current->Rows;
    for (const TViewEntry& e : NeighbourEntries(1)) {
      if (left < e.Pattern->Rows) {
        Cell = {e.Pattern, e.Order, static_cast<int32_t>(left)};
        return true;
      }
      left -= e.Pattern->Rows;
    }
    return false;
  }
  int64_t back = -static_cast<int64_t>(ARow);
  for (const TViewEntry& e : NeighbourEntries(-1)) {
    // Counting back starts at 1, not 0, hence <= here against < above. With 32 rows in the
    // previous entry, row -1 gives 32 - 1 = 31 and row -32 gives 0, while -33 goes on to the entry
    // before with 1 left.
    if (back <= e.Pattern->Rows) {
      Cell = {e.Pattern, e.Order, static_cast<int32_t>(e.Pattern->Rows - back)};
      return true;
    }
    back -= e.Pattern->Rows;
  }
  return false;
}

bool TCustomPatternEditor::GetNote(int32_t ARow, int32_t AChannel, TEnginePatternNote& Note) const {
  Note = EmptyPatternNote;
  TViewCell cell;
  if (!LocateRow(ARow, cell)) return false;
  Note = cell.Pattern->HoleNote(cell.Row, AChannel);
  return true;
}

// Takes neither the audio lock nor an undo snapshot itself; both are left to the caller.
bool TCustomPatternEditor::SetNote(int32_t ARow, int32_t AChannel, const TEnginePatternNote& Note) {
  TViewCell cell;
  if (!LocateRow(ARow, cell)) return false;
  cell.Pattern->SetzeNote(cell.Row, AChannel, Note);
  return true;
}

int32_t TCustomPatternEditor::CheckContinuonsPatternViewRow(int32_t ARow) const {
  const int32_t rows = CurrentRows();
  const int32_t last = std::max(rows - 1, 0);
  if (AnchorOrder() < 0) return std::clamp(ARow, 0, last);
  if (ARow >= 0 && ARow < rows) return ARow;
  TViewCell cell;
  if (LocateRow(ARow, cell)) return ARow;
  // An unreachable row falls back to the edge of the current pattern, not to the farthest row of
  // the view: with 64 rows here and 32 following, 96 becomes 63, not 95.
  return ARow >= rows ? last : 0;
}

int32_t TCustomPatternEditor::CountContinuonsPatternViewRows(int32_t Direction) const {
  if (Direction < 0) return 0;
  const int32_t rows = CurrentRows();
  if (Direction == 0 || rows == 0) return rows;
  int64_t more = 0;
  for (const TViewEntry& e : NeighbourEntries(1)) more += e.Pattern->Rows;
  return rows + static_cast<int32_t>(std::min<int64_t>(more, MaxViewRows));
}

// Places the cursor on a view row and returns true only when that switched to another order entry.
// False therefore covers both a plain move inside the pattern and a row that could not be reached.
bool TCustomPatternEditor::SetContinuonsPatternView(int32_t ARow) {
  if (Pattern < 0 || Pattern >= TrackSongPatterns) {
    Row = ARow;
    return false;
  }
  const int32_t rows = CurrentRows();
  if (ARow >= 0 && ARow < rows) {
    Row = ARow;
    return false;
  }
  if (AnchorOrder() < 0) return false;
  TViewCell cell;
  if (!LocateRow(ARow, cell)) return false;
  // The found row is view row ARow; its pattern's row 0 lies ARow - cell.Row rows from ours.
  const int32_t shift = -(ARow - cell.Row);
  if (Selection.Active) {
    Selection.Row1 += shift;
    Selection.Row2 += shift;
  }
  // Order is a real entry here, never -1, because rows of the current pattern have returned above.
  Globals::EditorPosition.Order = cell.Order;
  Pattern = Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(cell.Order));
  Row = cell.Row;
  return true;
}

int32_t TCustomPatternEditor::CountContinuonsPatternViewTargetRows(int32_t Order, int32_t ARow) const {
  const int32_t anchor = AnchorOrder();
  if (anchor < 0 || Order == anchor) return ARow - Row;
  // The distance in view rows from the cursor to row ARow of entry Order.
  if (Order > anchor) {
    // From row 60 of 64 to row 5 of the next entry: 64 - 60 = 4, plus 5, is 9. An entry that the
    // walk skips or does not reach gets the plain row difference instead.
    int64_t distance = CurrentRows() - Row;
    for (const TViewEntry& e : NeighbourEntries(1)) {
      if (e.Order == Order) return static_cast<int32_t>(distance + ARow);
      distance += e.Pattern->Rows;
    }
    return ARow - Row;
  }
  int64_t distance = -Row;
  for (const TViewEntry& e : NeighbourEntries(-1)) {
    // The length is subtracted before the comparison, since the target row counts from that
    // entry's row 0. From row 2 to row 30 of a 32-row previous entry: -2 - 32 + 30 = -4.
    distance -= e.Pattern->Rows;
    if (e.Order == Order) return static_cast<int32_t>(distance + ARow);
  }
  return ARow - Row;
}

void TCustomPatternEditor::SetContinuonsPatternViewTargetRow(int32_t Order, int32_t ARow) {
  if (Track == nullptr || Order < 0 || Order >= PatternOrderEntries) return;
  // The block keeps marking its cells: shift it by the view distance to the target's row 0.
  if (Selection.Active) {
    // Measured before Order, Pattern and Row change, because the distance starts from the old
    // cursor and anchor. With a distance of 9 from row 60 to row 5, the target's row 0 lies at 9 +
    // 60 - 5 = 64.
    const int32_t toTarget = CountContinuonsPatternViewTargetRows(Order, ARow);
    const int32_t toTargetStart = toTarget + Row - ARow;
    Selection.Row1 -= toTargetStart;
    Selection.Row2 -= toTargetStart;
  }
  Globals::EditorPosition.Order = Order;
  Pattern = Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(Order));
  Row = ARow;
}

int32_t TCustomPatternEditor::ChannelWidth(TCustomPatternEditorStyle AStyle) const {
  const TEngineEffectLetterSet notation = Track ? Track->EffectLetterSet : eelsMODXM;
  if (AStyle < cpesFull || AStyle > cpesSuperTiny || notation > eelsQXT) return 1;
  // One row for both letter notations, then one for each native notation.
  const int32_t table = notation <= eelsS3MIT ? 0 : notation - eelsS3MIT;
  return ChannelWidths[table][AStyle - cpesFull];
}

// Moves the cursor off columns that the notation or style does not offer. Notation gaps move it
// right, style gaps move it left to the last column before the gap: in style Small without
// eelsQXT, column 15 becomes 17 and then 4.
void TCustomPatternEditor::CheckColumn() {
  const TEngineEffectLetterSet notation = Track ? Track->EffectLetterSet : eelsMODXM;
  if (notation != eelsQXT && Column == 6) Column = 7;
  if (notation != eelsQXTCompact && notation != eelsQXT && Column == 13) Column = 14;
  if (notation != eelsQXT && (Column == 15 || Column == 16)) Column = 17;
  if (Style == cpesMedium && Column >= 9 && Column <= 12) Column = 8;
  if (Style == cpesSmall && Column >= 5 && Column <= 18) Column = 4;
  if ((Style == cpesTiny || Style == cpesSuperTiny) && Column >= 3 && Column <= 18) Column = 2;
}

// Yields the numbering that ValueColumnName and HasColumnValue take. The note and instrument
// columns also give 0, volume.
int32_t TCustomPatternEditor::CurrentValueColumn() const {
  if (Column >= 9 && Column <= 10) return 1;
  if (Column >= 11 && Column <= 12) return 2;
  if (Column >= 13 && Column <= 18) return 3;
  return 0;
}

// Reduces the special notes above enLastNote to what the track type uses; ordinary notes pass
// unchanged. For IT and QXT, the fade values collapse into enNoteFade and the rest stay as they
// are. Without a song the default case applies.
void TCustomPatternEditor::CheckNote(TEnginePatternNote& Note) const {
  if (Note.Note <= enLastNote) return;
  const TEngineTrackType type = Track ? Track->TrackType : ettNone;
  const uint8_t n = Note.Note;
  switch (type) {
    case ettMOD:
      Note.Note = enNoNote;
      break;
    case ettS3M:
      Note.Note = enNoteCut;
      break;
    case ettIT:
    case ettQXT:
      if (IsNoteFade(n)) Note.Note = enNoteFade;
      break;
    default:
      Note.Note = enNoteOff;
      break;
  }
}

void TCustomPatternEditor::JumpToEntry(int32_t Direction) {
  if (Pattern < 0 || Pattern >= TrackSongPatterns) return;
  const int32_t step = Direction < 0 ? -1 : 1;
  const int32_t limit = CountContinuonsPatternViewRows(1);
  // Upwards the search ends at row 0 of the current pattern, while downwards it runs on into the
  // following entries.
  for (int32_t r = Row + step; r >= 0 && r < limit; r += step) {
    TEnginePatternNote cell;
    if (GetNote(r, Channel, cell) && PatternEditorColumnHasEntry(Column, cell)) {
      Row = r;
      // Row may now lie past the end of the pattern; this call turns it into the pattern, order
      // and row it stands for.
      SetContinuonsPatternView(Row);
      return;
    }
  }
  Globals::ShowFlash(step < 0 ? "Nothing above in this column" : "Nothing below in this column", 1000);
}

namespace {

// The caller holds the audio lock, so that the engine sees the cell and its pending flag together.
void QueueLiveCell(TEngineTrack& song, int32_t channel, const TEnginePatternNote& cell) {
  if (channel < 0 || static_cast<size_t>(channel) >= song.TrackChannels.size()) return;
  TEngineChannel* voice = song.TrackChannels[static_cast<size_t>(channel)].get();
  if (voice == nullptr) return;
  voice->LiveCell = TEnginePlayNote{cell.Note,  cell.Instrument, cell.VolumeCommand, cell.Volume,
                                    cell.Panning, cell.Filter,   cell.Effect,        cell.EffectParameter};
  voice->LiveCellPending = true;
  voice->NoInstrumentMode = false;
}

}  // namespace

void TCustomPatternEditor::PlayCursorNote() {
  if (Track == nullptr || Channel < 0 || Channel >= SongChannels()) return;
  TEnginePatternNote cell;
  if (!GetNote(Row, Channel, cell) || cell.Note == 0) return;
  Globals::TAudioLockGuard lock;
  // The tick counter is set only while the song is stopped, so previewing a note leaves the timing
  // of a running song alone.
  if (!Track->Playing) Track->TickCounter = Track->Speed;
  QueueLiveCell(*Track, Channel, cell);
}

void TCustomPatternEditor::PlayCursorRow() {
  if (Track == nullptr) return;
  Globals::TAudioLockGuard lock;
  bool any = false;
  for (int32_t c = 0; c < SongChannels(); ++c) {
    TEnginePatternNote cell;
    if (!GetNote(Row, c, cell) || cell.Note == 0) continue;
    // Set once, at the first cell with a note, so a row without notes leaves the counter
    // untouched. The lock spans the whole loop, which queues the row's notes as one unit.
    if (!any && !Track->Playing) Track->TickCounter = Track->Speed;
    any = true;
    QueueLiveCell(*Track, c, cell);
  }
}

void TCustomPatternEditor::PlayCell(int32_t AChannel, const TEnginePatternNote& Cell) {
  if (Track == nullptr || AChannel < 0 || AChannel >= SongChannels()) return;
  Globals::TAudioLockGuard lock;
  if (!Track->Playing) Track->TickCounter = Track->Speed;
  QueueLiveCell(*Track, AChannel, Cell);
}

TCustomPatternEditorStyle ConvertModeToStyle(uint8_t Mode) {
  return (Mode >= 1 && Mode <= 5) ? static_cast<TCustomPatternEditorStyle>(Mode) : cpesNone;
}

std::string TrimRightSpaces(const std::string& Text) {
  // Only spaces are cut, not tabs. In "ab" followed by two spaces the last other character is at
  // 1, so two characters are kept; text of spaces alone gives an empty string.
  const size_t end = Text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : Text.substr(0, end + 1);
}

void PatternEditorClearNote(TEnginePatternNote& Note) { Note = EmptyPatternNote; }

// Panning and filter have their own empty markers, so a stored 0 need not mean empty there. Column
// numbers outside 0..12 are tested as the effect, where a parameter without an effect number also
// counts.
bool PatternEditorColumnHasEntry(int32_t AColumn, const TEnginePatternNote& Note) {
  if (AColumn >= 0 && AColumn <= 2) return Note.Note != 0;
  if (AColumn >= 3 && AColumn <= 4) return Note.Instrument != 0;
  if (AColumn >= 5 && AColumn <= 8) return Note.VolumeCommand != evcNone;
  if (AColumn >= 9 && AColumn <= 10) return Note.Panning != NoCellPanning;
  if (AColumn >= 11 && AColumn <= 12) return Note.Filter != NoCellFilter;
  return Note.Effect != 0 || Note.EffectParameter != 0;
}

std::string ValueColumnName(int32_t ValueColumn) {
  switch (ValueColumn) {
    case 1:
      return "panning";
    case 2:
      return "filter";
    case 3:
      return "effect";
    default:
      return "volume";
  }
}

// Stricter than PatternEditorColumnHasEntry for effects: a parameter alone is no value here. An
// unknown column number gives false, although ValueColumnName calls it volume.
bool HasColumnValue(const TEnginePatternNote& Note, int32_t ValueColumn) {
  switch (ValueColumn) {
    case 0:
      return Note.VolumeCommand != evcNone;
    case 1:
      return Note.Panning != NoCellPanning;
    case 2:
      return Note.Filter != NoCellFilter;
    case 3:
      return Note.Effect != 0;
    default:
      return false;
  }
}
