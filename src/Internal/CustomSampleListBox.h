#pragma once
// The sample list: 255 rows of sample slots, each with its number in hexadecimal, its name (edited
// in place, with a character mark and the system clipboard), a play marker and a Play column that
// previews the sample with the typed key. The control knows nothing of samples: every access to
// the song goes through the callbacks the owning page installs; an unset callback is skipped.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "CustomControls.h"

using TCustomControlOnGetSampleInstrumentNameProc = std::function<std::string(TCustomControl* Sender, int32_t Nr)>;
using TCustomControlOnSetSampleInstrumentNameProc =
    std::function<void(TCustomControl* Sender, int32_t Nr, const std::string& Name)>;
using TCustomControlOnSampleInstrumentTestProc = std::function<bool(TCustomControl* Sender, int32_t Nr)>;
using TCustomControlOnHasSampleInstrumentDataProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnIsSampleInstrumentEmptyProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnCreateSampleInstrumentProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnDestroySampleInstrumentProc = TCustomControlOnSampleInstrumentTestProc;
using TCustomControlOnPlaySampleInstrumentProc = std::function<bool(TCustomControl* Sender, int32_t Nr, int32_t Key)>;

class TCustomSampleListBox : public TCustomControl {
public:
  static constexpr int32_t Entries = 255;

  explicit TCustomSampleListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;

  // The cursor column that stands for the Play column.
  int32_t PlayColumn() const { return Width - 11; }

  // 0 never marked, 1 played before, 2 playing, 3 playing with a note or cell instrument set;
  // written by the page once a frame, entries 1..255 drawn.
  std::array<uint8_t, 513> PlayState{};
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

  // Name editing on the selected row (true when the name was written back).
  bool DoInsert(int32_t Ch, bool Expanded, bool Repeat);
  void DoDelete();
  void DoBackspace();
  void DoCopy();
  void DoCut();
  void DoPaste();

private:
  bool InNameColumn() const { return CursorPos < PlayColumn(); }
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
  // -1 (not placed yet) and anything past the Play column mean the Play column.
  void ClampCursor() {
    if (CursorPos == -1 || CursorPos > PlayColumn()) CursorPos = PlayColumn();
    CursorPos = std::max(CursorPos, 0);
  }
  std::string Name() const;
  void SetName(const std::string& Name);
  void Changed();
};

namespace CustomSampleListBox {

// The control on which the last clear or delete question was opened; the answers act on it.
inline TCustomSampleListBox* CurrentSampleListBox = nullptr;

void PopupSampleListBoxCreate(TCustomSampleListBox* Box);
void PopupSampleListBoxDestroy(TCustomSampleListBox* Box);
void PopupSampleListCreateProc(int32_t Value);
void PopupSampleListDestroyProc(int32_t Value);
void PopupSampleListDestroyReallyProc(int32_t Value);

}  // namespace CustomSampleListBox
