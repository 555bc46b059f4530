// The pattern editor's mouse: placing the cursor, marking by dragging, dragging a marked block to
// a new place, marking whole channels from the header row, scrolling at the edges while a button
// is held, the wheel, double clicks and the right-button menus. Screen columns are mapped to
// channels and cursor columns through ColumnXData, which every frame rebuilds.

#include <algorithm>

#include "System/CPAL.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// Stands for "no row". A plain -1 would not do, because negative rows are real positions in the
// continuous view.
constexpr int32_t NoMouseRow = -131072;
constexpr uint32_t EdgeScrollIntervalMs = 50;
constexpr int32_t DoubleClickDistance = 4;

bool PatternMouseContinuous() { return Globals::ContinuonsPatternView && Globals::CentraliseCursor; }

// A row of the view limited to the pattern, or passed through the continuous view.
int32_t PatternMouseLimitRow(const TCustomPatternEditor& E, int32_t ARow, int32_t Rows) {
  if (PatternMouseContinuous()) return E.CheckContinuonsPatternViewRow(ARow);
  // Outside the continuous view the row is held inside the pattern: with 64 rows, 70 becomes 63.
  // An empty pattern has no row to offer.
  return Rows > 0 ? std::clamp(ARow, 0, Rows - 1) : NoMouseRow;
}

void PatternMouseMoveCursorRow(TCustomPatternEditor& E, int32_t ARow) {
  if (PatternMouseContinuous()) E.SetContinuonsPatternView(ARow);
  else E.Row = ARow;
}

// Puts the remembered cell back to "none", which is how LeftButton recognises the first event of
// the next press. Marking, MovingBlock and HeaderDragChannel are not touched, so callers must end
// those themselves.
void PatternMouseClearGesture(TCustomPatternEditor& E) {
  E.MouseChannel = -1;
  E.MouseColumn = -1;
  E.MouseRow = NoMouseRow;
  E.MouseDragKind = -1;
}

void PatternMouseChanged(TCustomPatternEditor& E) {
  if (E.OnChange) E.OnChange(&E);
}

// While this holds, LeftButton starts neither a block move nor a marking.
bool PatternMouseTracing(const TCustomPatternEditor& E) {
  return E.Track->Playing && Globals::SubTrackInfo.Playing && (E.PlaybackTracing || E.RecordTracing);
}

// Scrolls the view while a drag holds the pointer at or past an edge; the hit channel and row of
// the event become the ones at that edge.
void PatternMouseScrollAtEdges(TCustomPatternEditor& E, int32_t PX, int32_t PY, int32_t Rows, int32_t& HitChannel,
                               int32_t& HitRow) {
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  const int32_t n = std::max(E.VisibleChannels, 1);
  const int32_t channels = E.SongChannels();
  const int32_t lastChannel = std::max(channels - 1, 0);
  const uint32_t now = CPAL::GetTicks();
  // The unsigned subtraction keeps the interval right when the tick counter wraps round. Only
  // sideways scrolling waits for it; the vertical part below moves one row per call.
  const bool due = now - static_cast<uint32_t>(E.EdgeScrollTime) >= EdgeScrollIntervalMs;
  if (PX < (E.X + 2) * fw) {
    if (due) {
      E.EdgeScrollTime = static_cast<int32_t>(now);
      E.LeftChannel = std::max(E.LeftChannel - 1, 0);
      while (E.Channel > E.LeftChannel + n - 1) --E.Channel;
      while (E.LeftChannel > 0 && E.LeftChannel + n - 1 >= channels) --E.LeftChannel;
      E.LeftChannel = std::clamp(E.LeftChannel, 0, lastChannel);
      E.Channel = std::clamp(E.Channel, 0, lastChannel);
    }
    // Set even when no step is due, so the drag reaches the edge channel between two scroll steps
    // as well.
    HitChannel = std::clamp(E.LeftChannel, 0, lastChannel);
  } else if (PX >= (E.X + E.Width) * fw) {
    if (due) {
      E.EdgeScrollTime = static_cast<int32_t>(now);
      // Stops when the last channel is at the right edge: with 8 channels and 4 visible,
      // LeftChannel ends at 4. With fewer channels than fit, the difference is negative and 0 is
      // used.
      E.LeftChannel = std::max(std::min(E.LeftChannel + 1, channels - n), 0);
      if (E.Channel < E.LeftChannel) E.Channel = E.LeftChannel;
      E.Channel = std::clamp(E.Channel, 0, lastChannel);
    }
    HitChannel = std::clamp(E.LeftChannel + n - 1, 0, lastChannel);
  }
  // TopRow + h is the last visible row. At a Height of 20 the grid shows 17 rows, TopRow to TopRow
  // + 16.
  const int32_t h = E.Height - 4;
  const int32_t lastRow = std::max(Rows - 1, 0);
  // With a centred cursor the row follows the view: TopRow 10 and Height 20 give row 10 + 17 / 2 =
  // 18. HitRow then stays as it was passed in.
  const auto centre = [&] { E.Row = std::clamp(E.TopRow + (E.Height - 3) / 2, 0, lastRow); };
  if (PY < (E.Y + 1) * fh) {
    E.TopRow = std::max(E.TopRow - 1, 0);
    if (!Globals::CentraliseCursor) {
      while (E.Row > E.TopRow + h) --E.Row;
      while (E.TopRow > 0 && E.TopRow + h >= Rows) --E.TopRow;
      E.TopRow = std::max(E.TopRow, 0);
      HitRow = PatternMouseLimitRow(E, E.TopRow, Rows);
    } else {
      centre();
    }
  } else if (PY >= (E.Y + E.Height - 2) * fh) {
    E.TopRow = std::max(std::min(E.TopRow + 1, Rows - 1 - h), 0);
    if (!Globals::CentraliseCursor) {
      if (E.Row < E.TopRow) E.Row = E.TopRow;
      HitRow = PatternMouseLimitRow(E, E.TopRow + h, Rows);
    } else {
      centre();
    }
  }
}

void PatternMouseDownLine(TCustomPatternEditor& E, int32_t Rows) {
  // While Pattern is 255 the row is pinned to 0 instead of moving.
  E.Row = E.Pattern == 255 ? 0 : E.Row + Rows;
  // When the continuous view accepts the row, the limit to the current pattern below must not be
  // applied.
  if (E.SetContinuonsPatternView(E.Row)) return;
  if (const TEnginePattern* p = E.CurrentPattern()) E.Row = std::min(E.Row, p->Rows - 1);
}

void PatternMouseUpLine(TCustomPatternEditor& E, int32_t Rows) {
  E.Row = E.Pattern == 255 ? 0 : E.Row - Rows;
  if (E.SetContinuonsPatternView(E.Row)) return;
  E.Row = std::max(E.Row, 0);
}

// With a centred cursor the wheel moves the cursor itself. Otherwise it moves the view and pulls
// the cursor along only when it would fall outside.
void PatternMouseScrollView(TCustomPatternEditor& E, int32_t Rows, int32_t PatternRows) {
  if (Globals::CentraliseCursor) {
    if (Rows < 0) PatternMouseUpLine(E, -Rows);
    else PatternMouseDownLine(E, Rows);
    return;
  }
  const int32_t h = E.Height - 4;
  // With 64 rows and h = 16 the view stops at TopRow 47, so three rows down from 46 gives 47, and
  // a cursor on row 46 is then moved to 47.
  E.TopRow = std::max(std::min(E.TopRow + Rows, PatternRows - 1 - h), 0);
  E.Row = std::clamp(E.Row, E.TopRow, E.TopRow + std::max(h, 0));
  E.Row = std::clamp(E.Row, 0, std::max(PatternRows - 1, 0));
}

}  // namespace

// Turns a pointer position into channel, column and row, passes it to the handler for the button,
// and returns whether the event was used. The wheel is handled separately at the end.
bool TCustomPatternEditor::HandleMouse(int32_t PX, int32_t PY, int32_t Button) {
  if (!Visible || !Enabled || Track == nullptr) return false;
  if (TrackViewTracking) ProcessTrackViewTracking();
  int32_t rows = 0;
  if (Pattern >= 0 && Pattern < TrackSongPatterns) {
    if (TEnginePattern* p = Track->Patterns[static_cast<size_t>(Pattern)].get()) {
      // A pattern without rows gets 64 under the audio lock. The local count stays 0 for this
      // event, so the new rows count from the next one.
      if (p->Rows <= 0) {
        Globals::TAudioLockGuard lock;
        p->Vergroessern(64, std::max(p->Channels, SongChannels()));
      } else {
        rows = p->Rows;
      }
    }
  }
  // Child controls come first; an event one of them takes goes no further.
  if (TCustomControl::HandleMouse(PX, PY, Button)) return true;

  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  bool result = false;
  const bool inside = PX >= X * fw && PX < (X + Width) * fw && PY >= Y * fh && PY < (Y + Height - 1) * fh;
  // A running drag keeps receiving events outside the control. Without that, neither edge
  // scrolling nor the release out there would arrive.
  if (inside || MouseDragKind >= 0) {
    Globals::DoRedraw = true;
    result = true;
    int32_t ch = -1, col = -1, row = NoMouseRow;
    const int32_t c = PX / fw;
    // PX is tested itself because division rounds towards zero: -3 / 8 is 0 and would hit the
    // first column. The upper bound protects the array index.
    if (PX >= 0 && c < ColumnPatternEditorXDataCount) {
      const TColumnPatternEditorXData& hit = ColumnXData[static_cast<size_t>(c)];
      if (hit.Channel >= 0) ch = hit.Channel;
      if (hit.Column >= 0) col = hit.Column;
    }
    // Line Y is the header and the lowest lines are no grid, so there the row stays "none" while a
    // channel may still be hit. With Y = 2, a font height of 16 and TopRow 10, PY = 100 gives (100
    // - 48) / 16 + 10 = row 13.
    if (PY >= (Y + 1) * fh && PY < (Y + Height - 2) * fh)
      row = PatternMouseLimitRow(*this, (PY - (Y + 1) * fh) / fh + TopRow, rows);

    switch (Button) {
      case -2:
        Selection.Active = false;
        break;
      case -1:
        LeftRelease(PX, PY);
        break;
      case 1:
        LeftButton(PX, PY, ch, col, row, rows);
        break;
      case 2:
        TakeFocus();
        ClickCount = 0;
        break;
      case 3:
        RightButton(PX, PY, ch, col, row);
        return true;
      default:
        break;
    }
  }
  if (Owner == nullptr) {
    // Without an owner the count falls back after the release, so two clicks never add up to a
    // double click.
    ClickCount = 0;
  } else if (Focused() && (Button == 4 || Button == 5)) {
    // The wheel goes by focus, not by pointer position. Resetting the count keeps clicks before
    // and after a wheel turn from pairing up.
    ClickCount = 0;
    if (CPAL::GetModState() & CPAL::ModShift) {
      // With Shift the wheel moves the cursor by the edit step, where 0 counts as 1.
      const int32_t step = EditStep == 0 ? 1 : EditStep;
      if (Button == 4) PatternMouseDownLine(*this, step);
      else PatternMouseUpLine(*this, step);
    } else {
      PatternMouseScrollView(*this, Button == 4 ? 3 : -3, rows);
    }
    PatternMouseChanged(*this);
    result = true;
  }
  return result;
}

// Runs repeatedly while the button is held. A block move is tried first, then a header drag, then
// cursor and marking; the first two return early, so the cell remembered at the end belongs to the
// last one only.
void TCustomPatternEditor::LeftButton(int32_t PX, int32_t PY, int32_t ch, int32_t col, int32_t row, int32_t Rows) {
  const bool continuous = PatternMouseContinuous();
  const bool hasRow = row != NoMouseRow;
  const bool firstEvent = MouseChannel < 0 && MouseRow == NoMouseRow;
  // A press inside the marked block grabs it. This must be tested before the first-event code
  // below, which would drop the selection.
  if (!MovingBlock && firstEvent && Selection.Active && ch >= 0 && hasRow && IsInSelection(ch, row) &&
      !PatternMouseTracing(*this)) {
    MovingBlock = true;
    MoveStartRow = MoveRow = row;
    MoveStartChannel = MoveChannel = ch;
    MoveStartColumn = col;
    MoveSelection = Selection;
    MouseDragKind = 1;
    return;
  }
  if (MovingBlock) {
    MouseScrolled = true;
    PatternMouseScrollAtEdges(*this, PX, PY, Rows, ch, row);
    // Where the pointer hits no channel or row, the last target stays.
    if (ch >= 0) MoveChannel = ch;
    if (row != NoMouseRow) MoveRow = row;
    const int32_t dr = MoveRow - MoveStartRow, dc = MoveChannel - MoveStartChannel;
    // The preview is worked out afresh from the unmoved Selection, so offsets do not add up from
    // event to event. A block on rows 4 to 7 grabbed at row 5 and held at row 9 shows on rows 8 to
    // 11.
    MoveSelection = Selection;
    MoveSelection.Row1 += dr;
    MoveSelection.Row2 += dr;
    MoveSelection.Channel1 += dc;
    MoveSelection.Channel2 += dc;
    return;
  }
  if (HeaderDragChannel >= 0 || (!hasRow && ch >= 0)) {
    if (HeaderDragChannel < 0) {
      HeaderDragChannel = ch;
      MouseDragKind = 1;
    }
    MouseScrolled = true;
    PatternMouseScrollAtEdges(*this, PX, PY, Rows, ch, row);
    if (ch >= 0) {
      // The channel where the drag began stays the fixed end, so a drag from 5 to 3 hands 5 and 3
      // to CheckSelection.
      Selection.Channel1 = HeaderDragChannel;
      Selection.Channel2 = ch;
    }
    Selection.Row1 = 0;
    Selection.Row2 = Rows - 1;
    Selection.Active = true;
    CheckSelection();
    return;
  }
  if (MouseChannel < 0) MouseChannel = ch;
  if (MouseColumn < 0) MouseColumn = col;
  if (continuous ? MouseRow == NoMouseRow : MouseRow < 0) MouseRow = row;
  if (continuous && MouseRow != NoMouseRow) MouseRow = CheckContinuonsPatternViewRow(MouseRow);
  // A new press sets the cursor and drops the old selection; values that missed the grid leave
  // their part of the cursor alone.
  if (firstEvent) {
    if (Marking) {
      ShiftSelection.Active = false;
      Marking = false;
    }
    MouseDragKind = -1;
    if (ch >= 0) Channel = ch;
    if (col >= 0) Column = col;
    if (hasRow) PatternMouseMoveCursorRow(*this, row);
    Selection.Active = false;
    PatternMouseChanged(*this);
  }
  // Compares with the cell of the previous event. The column is left out, so moving between
  // columns of one cell starts no marking.
  const bool elsewhere = ch != MouseChannel || row != MouseRow || ch < 0 || !hasRow;
  if (elsewhere && MouseChannel >= 0 && MouseRow != NoMouseRow && !Marking && !PatternMouseTracing(*this)) {
    // The anchor is the cell the pointer has just left: pressed at channel 2, row 8 and moved to
    // row 9, the marking starts at row 8.
    ShiftSelection = {true, MouseChannel, MouseRow};
    Marking = true;
    MouseDragKind = 0;
  }
  if (MouseDragKind == 0 || MouseDragKind == 1) {
    MouseScrolled = true;
    PatternMouseScrollAtEdges(*this, PX, PY, Rows, ch, row);
    if (MouseDragKind == 0 && ShiftSelection.Active) {
      Selection.Active = true;
      Selection.Channel1 = ShiftSelection.Channel;
      Selection.Row1 = ShiftSelection.Row;
      if (ch >= 0) Selection.Channel2 = ch;
      if (continuous ? row != NoMouseRow : row >= 0) Selection.Row2 = row;
    }
  }
  // Stored only after the comparison above, which needs the previous cell.
  MouseChannel = ch;
  MouseColumn = col;
  MouseRow = row;
  TakeFocus();
  PatternMouseChanged(*this);
}

// Finishes whichever gesture was running. Header drags and block moves return with a click count
// of 0, so they never form half of a double click.
void TCustomPatternEditor::LeftRelease(int32_t PX, int32_t PY) {
  if (Marking) {
    ShiftSelection.Active = false;
    Marking = false;
  }
  if (HeaderDragChannel >= 0) {
    HeaderDragChannel = -1;
    PatternMouseClearGesture(*this);
    ClickCount = 0;
    PatternMouseChanged(*this);
    return;
  }
  if (MovingBlock) {
    MovingBlock = false;
    MoveSelection.Active = false;
    // The block was let go where it was grabbed, so this counts as a plain click: the cursor goes
    // to that cell and the selection ends.
    if (MoveRow == MoveStartRow && MoveChannel == MoveStartChannel) {
      Channel = MoveStartChannel;
      if (MoveStartColumn >= 0) Column = MoveStartColumn;
      PatternMouseMoveCursorRow(*this, MoveStartRow);
      Selection.Active = false;
    }
    SelectionMove(MoveRow - MoveStartRow, MoveChannel - MoveStartChannel);
    PatternMouseClearGesture(*this);
    ClickCount = 0;
    PatternMouseChanged(*this);
    return;
  }
  // During marking the ends are stored as anchor and pointer, in whichever order the drag
  // produced; they are checked once it is over.
  if (MouseDragKind == 0) CheckSelection();
  MouseScrolled = false;
  PatternMouseClearGesture(*this);
  ++ClickCount;
  PatternMouseChanged(*this);
  if (ClickCount == 1) {
    ClickX = PX;
    ClickY = PY;
  } else {
    // The second release closes the pair, so a third click starts a new one. Releases at (100, 50)
    // and (103, 47) are close enough, while 105 across would be too far.
    ClickCount = 0;
    if (std::abs(PX - ClickX) <= DoubleClickDistance && std::abs(PY - ClickY) <= DoubleClickDistance && OnDoubleClick)
      OnDoubleClick(this);
  }
}

// Drops a running left-button gesture without carrying it out: a grabbed block is not moved. The
// menu's channel, position and editor are set before the menu is shown.
void TCustomPatternEditor::RightButton(int32_t PX, int32_t PY, int32_t ch, int32_t col, int32_t row) {
  TakeFocus();
  ClickCount = 0;
  if (Marking) {
    ShiftSelection.Active = false;
    Marking = false;
  }
  MovingBlock = false;
  MoveSelection.Active = false;
  HeaderDragChannel = -1;
  PatternMouseClearGesture(*this);
  PatternEditorMenuChannel = ch >= 0 ? ch : Channel;
  CurrentCustomPatternEditor = this;
  PatternEditorMenuX = PX;
  PatternEditorMenuY = PY;
  const bool hasRow = row != NoMouseRow;
  TCustomPatternEditorMenu menu;
  // The block is tested first so that a click inside it keeps cursor and selection. Only the cell
  // case at the end moves the cursor, so that it stands on the clicked cell when the menu opens.
  if (Selection.Active && ch >= 0 && hasRow && IsInSelection(ch, row)) {
    menu = cpemBlock;
  } else if (!hasRow && ch >= 0) {
    menu = cpemChannel;
  } else if (ch < 0) {
    menu = cpemPattern;
  } else {
    Channel = ch;
    if (col >= 0) Column = col;
    PatternMouseMoveCursorRow(*this, row);
    PatternMouseChanged(*this);
    menu = cpemCell;
  }
  if (ShowPatternEditorMenu) ShowPatternEditorMenu(*this, menu);
  CustomPopupMenu::PopupMenuSwallowNextRightRelease();
}
