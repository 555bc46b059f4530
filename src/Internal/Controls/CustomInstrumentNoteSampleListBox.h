#pragma once
// The note-to-sample table of an instrument: for each of the 120 notes the note that it really
// plays and the sample that plays it, edited like a small text grid (note name, octave digit, two
// hexadecimal sample digits). Writes go straight into the instrument's note mapper under the
// audio lock; the row-wide tools belong to the page.

#include <cstdint>

#include "Internal/Toolkit/CustomControls.h"

class TEngineInstrument;

class TCustomInstrumentNoteSampleListBox : public TCustomControl {
public:
  static constexpr int32_t Rows = 120;

  explicit TCustomInstrumentNoteSampleListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;

  // Enters a character at the cursor (column 0 note, 2 octave, 4 and 5 the sample's hexadecimal
  // digits); true when it was accepted.
  bool EnterChar(uint8_t Ch);

  // The row ItemIndex, the first row shown TopIndex and the column CursorPos (0, 2, 4 or 5).
  TEngineInstrument* Instrument = nullptr;

private:
  // The six characters of a row's cell: mapped note, a blank, the sample's low byte or "..".
  std::string CellText(int32_t Row) const;
  void ClampRow() { ItemIndex = std::clamp(ItemIndex, 0, Rows - 1); }
};
