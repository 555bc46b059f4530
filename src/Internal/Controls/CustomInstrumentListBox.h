#pragma once
// The instrument list: the twin of the sample list (CustomSampleListBox.h) for the song's 255
// instrument slots. It has no Play column: a typed key previews the selected instrument, and a
// name is edited only in an edit mode that Space (or a right click) enters and Return, Escape (or
// another right click) leaves. Insert and Delete outside the edit mode ask to clear or delete
// the slot.

#include "Internal/Controls/CustomSampleListBox.h"

class TCustomInstrumentListBox : public TCustomSlotListBox {
public:
  explicit TCustomInstrumentListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;

  // The selected row's name is being edited.
  bool EditMode = false;

protected:
  bool NameEditable() const override { return EditMode && CursorPos < Width - 6; }
  bool ClipboardEditable() const override { return EditMode; }
  // The last column takes a typed character in place, so a full name does not grow.
  bool OverwritesAtCursor() const override { return CursorPos == Width - 7; }
  int32_t LastCursorColumn() const override { return Width - 7; }
  void ClampCursor() override { CursorPos = std::clamp(CursorPos, 0, LastCursorColumn()); }
  void PressAt(int32_t MX, int32_t Button, int32_t OldRow) override;
  bool DoubleClickEnters() const override { return !EditMode; }

private:
  void LeaveEditMode();
};

namespace CustomInstrumentListBox {

// The control on which the last clear or delete question was opened; the answers act on it.
inline TCustomSlotListBox* CurrentInstrumentListBox = nullptr;

void PopupInstrumentListBoxCreate(TCustomInstrumentListBox* Box);
void PopupInstrumentListBoxDestroy(TCustomInstrumentListBox* Box);
void PopupInstrumentListCreateProc(int32_t Value);
void PopupInstrumentListDestroyProc(int32_t Value);
void PopupInstrumentListDestroyReallyProc(int32_t Value);

}  // namespace CustomInstrumentListBox
