// The value views of the pattern editor: one field of every cell shown as a slider with its value
// written over it, or the current automation envelope drawn as a curve through the row.

#include <algorithm>
#include <cmath>
#include <string>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

constexpr uint32_t ValueViewLabelColour = 11;

// Fills up with zeros on the left: "A" at width 2 gives "0A". Longer strings are not cut, and
// width 0 leaves the digits as they are.
std::string ValueViewPadded(const std::string& Digits, size_t Width) {
  return Digits.size() >= Width ? Digits : std::string(Width - Digits.size(), '0') + Digits;
}

// The count is capped at the node limit, so the loop stays within that many positions.
bool ValueViewNodeOnRow(const TEngineAutomationEnvelope& Envelope, int32_t ARow) {
  const int32_t count = std::min<int32_t>(Envelope.Count, AutomationEnvelopeMaxNodes);
  for (int32_t i = 0; i < count; ++i)
    if (Envelope.Positions[i] == ARow) return true;
  return false;
}

}  // namespace

// Gives the envelope value at a pixel line within a row, unrounded so that curves stay smooth, or
// -1 when there is nothing to draw. Node is set only for SubPosition 0, the start of the row.
float TCustomPatternEditor::GetGraphAX(int32_t APattern, int32_t ARow, int32_t AChannel, int32_t SubPosition,
                                       int32_t& Maximum, bool& Node) const {
  Maximum = 255;
  Node = false;
  if (ViewMode != cpevmAutomation || Track == nullptr || APattern < 0 || APattern >= TrackSongPatterns) return -1.0f;
  const TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(APattern, AChannel);
  if (envelope == nullptr || envelope->Count == 0) return -1.0f;
  const float value =
      GetAutomationEnvelopeValue(envelope, ARow, SubPosition, std::max<int32_t>(GlobalData::FontHeight, 1), true);
  if (SubPosition == 0) Node = ValueViewNodeOnRow(*envelope, ARow);
  return value < 0.0f ? -1.0f : value;
}

// Returns the value of the field that ViewMode selects, or -1 for an empty cell, and sets Maximum
// to the end of its scale. Callers must test for -1, since 0 can be a real value.
int32_t TCustomPatternEditor::GetGraphX(int32_t APattern, int32_t ARow, int32_t AChannel, int32_t SubPosition,
                                        int32_t& Maximum, bool& Node) const {
  Maximum = 255;
  Node = false;
  if (Track == nullptr || APattern < 0 || APattern >= TrackSongPatterns) return -1;
  if (ViewMode == cpevmAutomation) {
    const float value = GetGraphAX(APattern, ARow, AChannel, SubPosition, Maximum, Node);
    return value < 0.0f ? -1 : static_cast<int32_t>(std::lround(value));
  }
  const TEnginePattern* pattern = Track->Patterns[static_cast<size_t>(APattern)].get();
  if (pattern == nullptr) return -1;
  const TEnginePatternNote cell = pattern->HoleNote(ARow, AChannel);
  switch (ViewMode) {
    case cpevmNote:
      Maximum = 127;
      // Only 1 to 120 count as notes to show; 0 and anything from 121 up give an empty cell.
      return (cell.Note == 0 || cell.Note >= 121) ? -1 : cell.Note;
    case cpevmInstrument:
      return cell.Instrument == 0 ? -1 : cell.Instrument;
    case cpevmVolume:
      if (cell.VolumeCommand == evcNone) return -1;
      // Volume and panning commands use a scale up to 64, the other commands the full byte.
      Maximum = (cell.VolumeCommand == evcVolume || cell.VolumeCommand == evcPanning) ? 64 : 255;
      return cell.Volume;
    case cpevmPanning:
      Maximum = 127;
      // Panning 0 is a valid position, so an empty cell is told by its own marker value, and
      // likewise for the filter below.
      return cell.Panning == NoCellPanning ? -1 : cell.Panning;
    case cpevmFilter:
      Maximum = 127;
      return cell.Filter == NoCellFilter ? -1 : cell.Filter;
    case cpevmEffect:
      if (cell.Effect == 0) return -1;
      // The scale depends on the effect, and DrawGraph chooses the number of digits by it.
      Maximum = Track->EffektMax(cell.Effect);
      return cell.EffectParameter;
    default:
      return -1;
  }
}

// Draws one cell of one row: the background first, then either label and slider or this row's
// piece of the envelope curve.
void TCustomPatternEditor::DrawGraph(int32_t AX, int32_t AY, int32_t AWidth, int32_t APattern, int32_t ARow,
                                     int32_t AChannel, bool Cursor, uint32_t Background) {
  if (ViewMode == cpevmNormal) return;
  const int32_t lastColumn = X + Width - 1;
  const int32_t right = std::min(AX + AWidth - 1, lastColumn);
  const int32_t sliderColour = Cursor ? 3 : 2;
  if (right >= AX) Globals::DrawFillChars(AX, AY, right, AY, Cursor ? 7 : Background);

  int32_t maximum = 0;
  bool node = false;
  if (ViewMode != cpevmAutomation) {
    const int32_t value = GetGraphX(APattern, ARow, AChannel, 0, maximum, node);
    // The background is already filled, so an empty cell shows blank. A scale of 0 has no room for
    // a slider.
    if (value < 0 || maximum == 0) return;
    std::string label;
    if (ViewMode == cpevmNote) {
      label = EngineFunctions::Note3C(static_cast<uint8_t>(value));
    } else if (ViewMode == cpevmEffect) {
      // The digits follow the scale: with maximum 4095, value 10 is padded to three digits. Other
      // maxima give 0, meaning no padding.
      const size_t digits = maximum == 15 ? 1 : maximum == 255 ? 2 : maximum == 4095 ? 3 : maximum == 65535 ? 4 : 0;
      label = ValueViewPadded(EngineFunctions::HexToStr(value), digits);
    } else {
      label = ValueViewPadded(EngineFunctions::HexToStr(value), 2);
    }
    // Centres the label: a width of 10 and 3 characters give s = 3. A label wider than the cell
    // starts at its left edge and is cut by the loop.
    const int32_t s = std::max((AWidth - static_cast<int32_t>(label.size())) / 2, 0);
    for (int32_t i = 0; i < AWidth - s && i < static_cast<int32_t>(label.size()); ++i)
      if (AX + s + i <= lastColumn)
        Globals::DrawChar(static_cast<uint8_t>(label[static_cast<size_t>(i)]), AX + s + i, AY, ValueViewLabelColour,
                          Globals::ColourNone);
    Globals::DrawThumbBar(AX, AY, AWidth, 0, maximum, value, false, sliderColour, Globals::ColourNone, 0);
    return;
  }

  const TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(APattern, AChannel);
  // Above the first node there is no curve.
  if (envelope == nullptr || envelope->Count == 0 || ARow < envelope->Positions[0]) return;
  const int32_t value = GetGraphX(APattern, ARow, AChannel, 0, maximum, node);
  int32_t interpolation = envelope->DefaultKind;
  const int32_t count = std::min<int32_t>(envelope->Count, AutomationEnvelopeMaxNodes);
  // The last node at or before the row decides the kind. The loop stops at the first later node,
  // so it relies on ascending positions: with nodes on rows 0, 16 and 32, row 20 takes the kind of
  // the node on 16.
  for (int32_t i = 0; i < count && envelope->Positions[i] <= ARow; ++i) interpolation = envelope->Kinds[i];
  // A node of kind 128 has no kind of its own and follows the envelope's default.
  if (interpolation == 128) interpolation = envelope->DefaultKind;

  const float fw = static_cast<float>(GlobalData::FontWidth), fh = static_cast<float>(GlobalData::FontHeight);
  const float py = fh * static_cast<float>(AY);
  const float px0 = fw * static_cast<float>(AX);
  // The curve ends at the cell's right edge or the control's, whichever comes first.
  const float px1 = std::min(px0 + fw * static_cast<float>(AWidth), fw * static_cast<float>(X + Width));
  // Maps 0 to 255 onto the cell's width in pixels. With FontWidth 8, AX 10 and AWidth 16, value 0
  // lands on 80 and 255 on 208.
  const auto column = [&](float A) {
    return std::round(fw * static_cast<float>(AX) + A * (fw * static_cast<float>(AWidth)) / 255.0f);
  };
  // The local m and n keep these calls from overwriting maximum and node, which still describe the
  // row itself.
  const auto at = [&](int32_t R, int32_t Sub) {
    int32_t m = 0;
    bool n = false;
    return column(GetGraphAX(APattern, R, AChannel, Sub, m, n));
  };
  const auto line = [&](float X1, float Y1, float X2, float Y2) {
    Globals::DrawLineClip(X1, Y1, X2, Y2, px0, px1, py, py + fh, ValueViewLabelColour);
  };
  // Kind 0 holds its value through the row as a vertical line. Kind 1 runs straight to the value
  // of the next row, so neighbouring rows join. Other kinds are traced pixel line by pixel line.
  if (interpolation == 0) {
    const float c = at(ARow, 0);
    line(c, py, c, py + fh);
  } else if (interpolation == 1) {
    line(at(ARow, 0), py, at(ARow + 1, 0), py + fh);
  } else {
    // The last segment begins at the cell's lower edge, and the clipping in line keeps it from
    // reaching into the next row.
    for (int32_t j = 0; j <= GlobalData::FontHeight; ++j)
      line(at(ARow, j), py + static_cast<float>(j), at(ARow, j + 1), py + static_cast<float>(j + 1));
  }
  // The slider appears only on rows that hold a node, which sets nodes apart from interpolated
  // values.
  if (node && value >= 0)
    Globals::DrawThumbBar(AX, AY, AWidth, 0, 255, value, false, sliderColour, Globals::ColourNone, lastColumn);
}
