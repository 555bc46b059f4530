#pragma once
// The sample list: 255 rows of sample slots, each with its number in hexadecimal, its name (edited
// in place, with a character mark and the system clipboard), a play marker and a Play column that
// previews the sample with the typed key. The control knows nothing of samples: every access to
// the song goes through the callbacks the owning page installs; an unset callback is skipped.
// The instrument list (CustomInstrumentListBox.h) is its twin on the same base.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Internal/Toolkit/CustomControls.h"

using TCustomControlOnGetSampleInstrumentNameProc = std::function<std::string(TCustomControl* Sender, int32_t Nr)>;
using TCustomControlOnSetSampleInstrumentNameProc =
    std::function<void(TCustomControl* Sender, int32_t Nr, const std::string& Name)>;
using TCustomControlOnSampleInstrumentTestProc = std::function<bool(TCustomControl* Sender, int32_t Nr)>;
using TCustomControlOnHasSampleInstrumentDataProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnIsSampleInstrumentEmptyProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnCreateSampleInstrumentProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnDestroySampleInstrumentProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnPlaySampleInstrumentProc = std::function<bool(TCustomControl* Sender, int32_t Nr, int32_t Key)>;

// What the sample list and the instrument list share: 255 rows of slots, each with its number in
// hexadecimal, a name edited in place (with a character mark and the system clipboard) and a play
// marker; the song is reached only through the callbacks. The two lists differ in when a name may
// be edited, in their columns and colours, and in their keys and mouse.
class TCustomSlotListBox : public TCustomControl {
public:
  static constexpr int32_t Entries = 255;

  // The play marker of a slot: never played, played before, playing, playing with a note or an
  // instrument on the row now.
  enum TPlayState : uint8_t { psNone, psPlayed, psPlaying, psPlayingRow };
  // By slot number 1..Entries (entry 0 unused), written by the page once a frame.
  using TPlayStates = std::array<TPlayState, Entries + 1>;
  TPlayStates PlayState{};
  // The row to which the mark belongs; -1 none.
  int32_t MarkRow = -1;
  bool MarkDragging = false;

  TCustomControlOnGetSampleInstrumentNameProc OnGetName;
  TCustomControlOnSetSampleInstrumentNameProc OnSetName;
  TCustomControlOnHasSampleInstrumentDataProc OnHasData;
  TCustomControlOnIsSampleInstrumentEmptyProc OnIsEmpty;
  TCustomControlOnCreateSampleInstrumentProc OnCreate;
  TCustomControlOnDestroySampleInstrumentProc OnDestroy;
  TCustomControlOnPlaySampleInstrumentProc OnPlay;

  // Name editing on the selected row. DoInsert previews the entry (OnPlay) where no name is
  // edited, and answers whether the key was taken.
  bool DoInsert(int32_t Ch, bool Expanded, bool Repeat);
  void DoDelete();
  void DoBackspace();
  void DoCopy();
  void DoCut();
  void DoPaste();

  // Buttons 1 and 3 select the row under the pointer and place the cursor (PressAt), a release
  // counts clicks towards a double click, the wheel moves the selection.
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;

protected:
  explicit TCustomSlotListBox(TCustomControlList* List);

  // The cursor held within the columns the list allows.
  virtual void ClampCursor() = 0;
  // A press of button 1 or 3 at pixel column MX on the row just selected (OldRow before).
  virtual void PressAt(int32_t MX, int32_t Button, int32_t OldRow) = 0;
  // A double click calls OnEnter.
  virtual bool DoubleClickEnters() const { return true; }

  // Where typing, Delete and Backspace edit the name (elsewhere a typed key previews).
  virtual bool NameEditable() const = 0;
  // Where copy, cut and paste work.
  virtual bool ClipboardEditable() const = 0;
  // A typed character replaces the one under the cursor even in insert mode.
  virtual bool OverwritesAtCursor() const { return false; }
  // The last cursor column.
  virtual int32_t LastCursorColumn() const = 0;

  bool HasMark() const { return MarkStart >= 0 && MarkEnd >= 0 && MarkRow == ItemIndex; }
  // MarkFirst/MarkLast (1-based, first <= last) without reordering MarkStart and MarkEnd, so a
  // Shift movement keeps extending the end it moved last.
  void NormaliseMark() {
    MarkFirst = std::min(MarkStart, MarkEnd) + 1;
    MarkLast = std::max(MarkStart, MarkEnd) + 1;
  }
  void DropMark() { MarkStart = MarkEnd = MarkRow = -1; }
  void DropStaleMark() {
    if (MarkRow != ItemIndex) DropMark();
  }
  std::string Name() const;
  void SetName(const std::string& Name);
  void Changed();
  // Clamps the selection into the rows and scrolls it into the Height - 2 rows shown.
  void ScrollToSelection();
  // The frame, the interior and, per row, the number and the play marker.
  void DrawFrameAndRows();
  // The selected row's name drawn one character per cell from X + 4 to LastX, the mark in 3 on 8
  // while focused, and the cursor character.
  void DrawEditedName(int32_t Row, const std::string& Name, int32_t LastX, uint32_t Bg, bool Focused);
  // Moves the cursor within 0..LastCursorColumn(), extending the mark from OldCursor with Extend.
  void MoveCursor(int32_t To, bool Extend, int32_t OldCursor);
  void Select(int32_t Index);
  // Typed keys shared by both lists (backslash, keypad, umlauts, characters 1..127), given to
  // DoInsert; false with Result untouched for a key that is none of them.
  bool TypeKey(CPAL::PKeySym Key, bool& Result);
  // A release of the left button: ends a drag, counts the click and, on every second release
  // within 4 pixels of the first, calls OnEnter when Enters.
  void ReleaseClick(int32_t MX, int32_t MY, bool Enters);
  // One wheel step while focused (button 4 down a row, 5 up); false when not focused.
  bool WheelStep(int32_t Button);
  // Button 1 in the name column starts a mark on the first event (or on another row) and moves
  // its end while dragging.
  void MarkByMouse(int32_t OldRow);
  // The cursor column a click on name column Column gives: past the name's end, the column right
  // after it (the row's name is not padded by a click; a letter typed there follows the name).
  int32_t ClickedNameColumn(int32_t Column) const;
};

class TCustomSampleListBox : public TCustomSlotListBox {
public:
  explicit TCustomSampleListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;

  // The cursor column that stands for the Play column.
  int32_t PlayColumn() const { return Width - 11; }

protected:
  bool NameEditable() const override { return InNameColumn(); }
  bool ClipboardEditable() const override { return InNameColumn(); }
  int32_t LastCursorColumn() const override { return PlayColumn(); }
  // -1 (not placed yet) and anything past the Play column mean the Play column.
  void ClampCursor() override {
    if (CursorPos == -1 || CursorPos > PlayColumn()) CursorPos = PlayColumn();
    CursorPos = std::max(CursorPos, 0);
  }
  void PressAt(int32_t MX, int32_t Button, int32_t OldRow) override;

private:
  bool InNameColumn() const { return CursorPos < PlayColumn(); }
};

// The clear and delete questions of a slot list, with the list's noun in their texts; the
// answers act on the control stored in Current.
struct TSlotListQuestions {
  TCustomSlotListBox*& Current;
  const char* Noun;  // "sample", "instrument"
  void (*CreateProc)(int32_t);
  void (*DestroyProc)(int32_t);
  void (*DestroyReallyProc)(int32_t);
};
void SlotListBoxCreate(const TSlotListQuestions& Q, TCustomSlotListBox* Box);
void SlotListBoxDestroy(const TSlotListQuestions& Q, TCustomSlotListBox* Box);
void SlotListCreateAnswer(const TSlotListQuestions& Q, int32_t Value);
void SlotListDestroyAnswer(const TSlotListQuestions& Q, int32_t Value);
void SlotListDestroyReallyAnswer(const TSlotListQuestions& Q, int32_t Value);

namespace CustomSampleListBox {

// The control on which the last clear or delete question was opened; the answers act on it.
inline TCustomSlotListBox* CurrentSampleListBox = nullptr;

void PopupSampleListBoxCreate(TCustomSampleListBox* Box);
void PopupSampleListBoxDestroy(TCustomSampleListBox* Box);
void PopupSampleListCreateProc(int32_t Value);
void PopupSampleListDestroyProc(int32_t Value);
void PopupSampleListDestroyReallyProc(int32_t Value);

}  // namespace CustomSampleListBox
