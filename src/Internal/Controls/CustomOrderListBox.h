#pragma once
// The order list control: 256 entries, each a pattern number or a marker, with a short name
// beside it. The control owns no data: it reads and writes entries and names only through its
// callbacks, so its host decides which list it edits (the song's order list or its drum order
// list).

#include <cstdint>
#include <functional>
#include <string>

#include "Internal/Toolkit/CustomControls.h"

class TCustomOrderListBox;

using TCustomControlOnGetOrderPatternProc = std::function<int32_t(TCustomControl* Sender, int32_t Row)>;
using TCustomControlOnSetOrderPatternProc = std::function<void(TCustomControl* Sender, int32_t Row, int32_t Value)>;
using TCustomControlOnGetOrderPatternNameProc = std::function<std::string(TCustomControl* Sender, int32_t Row)>;
using TCustomControlOnSetOrderPatternNameProc =
    std::function<void(TCustomControl* Sender, int32_t Row, const std::string& Name)>;
using TCustomControlOnActionOrderPatternProc =
    std::function<void(TCustomControl* Sender, int32_t Row, bool DoInsert, bool DoDelete, bool DoSetRestart)>;

namespace OrderList {
inline constexpr int32_t LastEntry = 255;
// Columns of the cursor: the two hex digits, then the name characters.
inline constexpr int32_t NameColumn = 2;
inline constexpr int32_t NameLength = 13;
inline constexpr int32_t LastNameColumn = NameColumn + NameLength - 1;
// Control width in cells: index, frame, pattern digits, separator, name, frame.
inline constexpr int32_t Width = 20;
}  // namespace OrderList

class TCustomOrderListBox : public TCustomControl {
public:
  explicit TCustomOrderListBox(TCustomControlList* List);

  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MX, int32_t MY, int32_t Button) override;

  int32_t CursorColumn = 0;   // 0, 1: pattern digits; 2..14: name characters 0..12
  int32_t PlayingIndex = -1;  // entry whose index is highlighted; -1 none
  int32_t RestartIndex = 0;   // entry drawn in the restart colour

  TCustomControlOnGetOrderPatternProc OnGetOrderPattern;
  TCustomControlOnSetOrderPatternProc OnSetOrderPattern;
  TCustomControlOnGetOrderPatternNameProc OnGetOrderPatternName;
  TCustomControlOnSetOrderPatternNameProc OnSetOrderPatternName;
  TCustomControlOnActionOrderPatternProc OnActionOrderPattern;

  // The last cursor column: the end of the name when the cursor entry's name can be edited.
  int32_t LastCursorPosition() const;
  std::string CurrentName() const;

private:
  bool DoInsert(char Ch);
  bool DoInsertIntoName(char Ch);
  bool DoDeleteInName();
  void SetCurrentName(const std::string& Name);
  int32_t Entry(int32_t Row) const;
  void Changed();
  void Enter();
  void Action(bool DoInsert, bool DoDelete, bool DoSetRestart);
  void Move(int32_t Delta);

  // The high digit typed into an entry whose host refused the half-typed value (F0..FD name no
  // pattern), so that the second digit can still complete FE or FF.
  int32_t PendingHighDigit = -1, PendingRow = -1;
};
