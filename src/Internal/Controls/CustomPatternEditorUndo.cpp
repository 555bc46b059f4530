// Undo and redo of the pattern editor: whole-pattern snapshots, newest last; undo and redo take
// the newest snapshot of the pattern shown.

#include <algorithm>
#include <set>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

// Without a track or with Pattern out of range, the item still gets a pattern object, but nothing
// is copied into it.
TCustomPatternEditorUndoItem TCustomPatternEditor::MakeUndoItem() const {
  TCustomPatternEditorUndoItem item;
  item.PatternCopy = std::make_unique<TEnginePattern>(-1, nullptr);
  if (Track != nullptr && Pattern >= 0 && Pattern < TrackSongPatterns)
    item.PatternCopy->Assign(Track->Patterns[static_cast<size_t>(Pattern)].get());
  item.Pattern = Pattern;
  item.Row = Row;
  item.Channel = Channel;
  item.TopRow = TopRow;
  item.LeftChannel = LeftChannel;
  item.Selection = Selection;
  return item;
}

// Makes room by dropping the oldest items at the front, so indexes into List held from before the
// call may no longer fit.
void TCustomPatternEditor::AddUndoItem(TCustomPatternEditorUndoList& List, TCustomPatternEditorUndoItem Item) {
  while (!List.empty() && static_cast<int32_t>(List.size()) >= MaxUndo) List.erase(List.begin());
  List.push_back(std::move(Item));
}

void TCustomPatternEditor::ClearRedoList() { RedoList.clear(); }

void TCustomPatternEditor::ClearUndoHistory() {
  UndoList.clear();
  RedoList.clear();
}

// Has to be called before the edit, because the snapshot is the state that undo brings back. A new
// edit also makes the redo states obsolete.
void TCustomPatternEditor::NewUndoEntry() {
  if (Track == nullptr || Pattern < 0 || Pattern >= TrackSongPatterns) return;
  AddUndoItem(UndoList, MakeUndoItem());
  ClearRedoList();
}

// First and Last are rows of the view, counted from the top of the shown pattern: negative ones
// lie in the patterns before it, those from CurrentRows() on in the patterns after it.
void TCustomPatternEditor::NewUndoEntryForRows(int32_t First, int32_t Last) {
  if (Track == nullptr || Pattern < 0 || Pattern >= TrackSongPatterns) return;
  // The other patterns that the view rows reach, each once.
  std::set<int32_t> others;
  const int32_t rows = CurrentRows();
  if (AnchorOrder() >= 0) {
    // start is the view row at which each following pattern begins. With 64 rows and Last 70, the
    // first neighbour starts at 64 and is taken; if it has 64 rows too, the next starts at 128 and
    // ends the walk.
    if (Last >= rows) {
      int64_t start = rows;
      for (const TViewEntry& e : NeighbourEntries(1)) {
        if (start > Last) break;
        others.insert(Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(e.Order)));
        start += e.Pattern->Rows;
      }
    }
    // end is the view row just behind each earlier pattern. With First -3 the nearest one ends at
    // 0 and is taken; at 64 rows it moves end to -64, and the walk stops.
    if (First < 0) {
      int64_t end = 0;
      for (const TViewEntry& e : NeighbourEntries(-1)) {
        if (end <= First) break;
        others.insert(Track->PatternOrder.HolePatternOrderWert(static_cast<uint16_t>(e.Order)));
        end -= e.Pattern->Rows;
      }
    }
  }
  // The order list may repeat the shown pattern next to itself, and that one gets its own item
  // below.
  others.erase(Pattern);
  if (others.empty()) {
    NewUndoEntry();
    return;
  }
  // The shared number lets UndoFrom restore the patterns of one edit together.
  const int64_t group = NextUndoGroup++;
  TCustomPatternEditorUndoItem mine = MakeUndoItem();
  mine.Group = group;
  AddUndoItem(UndoList, std::move(mine));
  for (int32_t p : others) {
    // MakeUndoItem copies the shown pattern first; the copy is then replaced by pattern p, while
    // the cursor and scroll fields stay those of the present view.
    TCustomPatternEditorUndoItem item = MakeUndoItem();
    item.PatternCopy->Assign(Track->Patterns[static_cast<size_t>(p)].get());
    item.Pattern = p;
    item.Group = group;
    AddUndoItem(UndoList, std::move(item));
  }
  ClearRedoList();
}

// The caller must have checked Track and the item's pattern number. Cursor, scroll position and
// selection come back only if the item's pattern is the one shown, so restoring a neighbour does
// not move the view.
void TCustomPatternEditor::RestoreItem(TCustomPatternEditorUndoItem& Item) {
  Track->Patterns[static_cast<size_t>(Item.Pattern)]->Assign(Item.PatternCopy.get());
  if (Item.Pattern == Pattern) {
    Row = Item.Row;
    Channel = Item.Channel;
    TopRow = Item.TopRow;
    LeftChannel = Item.LeftChannel;
    Selection = Item.Selection;
  }
  Track->Modified = true;
}

// Restores item Index of From (and the other items of its group), after putting the present state
// of each pattern restored into To.
void TCustomPatternEditor::UndoFrom(TCustomPatternEditorUndoList& From, TCustomPatternEditorUndoList& To,
                                    int32_t Index) {
  if (Track == nullptr || Index < 0 || Index >= static_cast<int32_t>(From.size())) return;
  // The items restored together, newest first: the item and, of its group, the newest of each
  // other pattern.
  std::vector<int32_t> picked{Index};
  // Group 0 marks an item that stands alone.
  const int64_t group = From[static_cast<size_t>(Index)].Group;
  if (group != 0) {
    // Seeding the set with the chosen item's pattern keeps that item from being picked twice.
    // Going from the newest down, insert succeeds only for the first item of each pattern.
    std::set<int32_t> patterns{From[static_cast<size_t>(Index)].Pattern};
    for (int32_t i = static_cast<int32_t>(From.size()) - 1; i >= 0; --i)
      if (From[static_cast<size_t>(i)].Group == group && patterns.insert(From[static_cast<size_t>(i)].Pattern).second)
        picked.push_back(i);
  }
  // The opposite list gets a fresh group number, so the step can be reversed as a whole too.
  const int64_t redoGroup = picked.size() > 1 ? NextUndoGroup++ : 0;
  // Snapshots of the present state are made outside the lock.
  std::vector<TCustomPatternEditorUndoItem> present;
  // present runs parallel to picked. An item with a pattern number out of range leaves an entry
  // without a PatternCopy, which the loop below skips.
  for (int32_t i : picked) {
    const TCustomPatternEditorUndoItem& item = From[static_cast<size_t>(i)];
    TCustomPatternEditorUndoItem now;
    if (item.Pattern >= 0 && item.Pattern < TrackSongPatterns) {
      now = MakeUndoItem();
      now.PatternCopy->Assign(Track->Patterns[static_cast<size_t>(item.Pattern)].get());
      now.Pattern = item.Pattern;
      now.Group = redoGroup;
    }
    present.push_back(std::move(now));
  }
  {
    Globals::TAudioLockGuard lock;
    for (size_t k = 0; k < picked.size(); ++k) {
      TCustomPatternEditorUndoItem& item = From[static_cast<size_t>(picked[k])];
      if (item.Pattern >= 0 && item.Pattern < TrackSongPatterns && present[k].PatternCopy) {
        // To is the other list, so trimming it does not disturb the indexes into From.
        AddUndoItem(To, std::move(present[k]));
        RestoreItem(item);
      }
    }
    // Deleted from the highest index down, so the indexes picked stay valid.
    std::sort(picked.begin(), picked.end(), std::greater<>());
    for (int32_t i : picked) From.erase(From.begin() + i);
  }
}

void TCustomPatternEditor::DoUndo(int32_t Index) { UndoFrom(UndoList, RedoList, Index); }

// Passes over items of other patterns, so an undo does not change a pattern out of sight unless it
// belongs to the same group.
void TCustomPatternEditor::DoLastUndo() {
  for (int32_t i = static_cast<int32_t>(UndoList.size()) - 1; i >= 0; --i)
    if (UndoList[static_cast<size_t>(i)].Pattern == Pattern) {
      DoUndo(i);
      return;
    }
  Globals::ShowFlash("Nothing to undo", 1000);
}

// Same search with the lists swapped: the state replaced by a redo goes back to the undo list.
void TCustomPatternEditor::DoLastRedo() {
  for (int32_t i = static_cast<int32_t>(RedoList.size()) - 1; i >= 0; --i)
    if (RedoList[static_cast<size_t>(i)].Pattern == Pattern) {
      UndoFrom(RedoList, UndoList, i);
      return;
    }
  Globals::ShowFlash("Nothing to redo", 1000);
}
