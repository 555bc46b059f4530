/*
 * Evaluates and edits breakpoint curves whose node rows, values and kinds lie in three parallel
 * arrays of one envelope record. The tick-based read scales rows to ticks, follows the kind stored
 * on each node and returns a float; the node-value lookups work in rows, take the curve from the
 * function called or from DefaultKind, and use -1 for no value. Adding and deleting shift the
 * three arrays together and keep the rows ascending, which the searches rely on. No state is held
 * outside the record the caller passes in.
 */
#include "Engine/Plugins/EngineAutomation.h"

#include <algorithm>
#include <cstring>

#include "Engine/EngineFunctions.h"

using EngineFunctions::CosineInterpolate;
using EngineFunctions::CubicInterpolate;
using EngineFunctions::HermiteInterpolate;

// Zero bytes are a complete reset: Count 0 means no nodes, and DefaultKind 0 is
// AutomationKindStep.
void ClearAutomationEnvelope(TEngineAutomationEnvelope& envelope) { std::memset(&envelope, 0, sizeof envelope); }

void ClearAutomation(TEngineAutomation& automation) { std::memset(&automation, 0, sizeof automation); }

int AutomationEnvelopeNodeCount(const TEngineAutomationEnvelope& envelope) {
  return std::min<int>(envelope.Count, AutomationEnvelopeMaxNodes);
}

float GetAutomationEnvelopeValue(const TEngineAutomationEnvelope* envelope, int32_t row, int32_t tick,
                                 int32_t ticksPerRow, bool strictStart) {
  if (envelope == nullptr) return -1.0f;
  const int count = AutomationEnvelopeNodeCount(*envelope);
  if (count == 0) return -1.0f;
  // 64-bit from here on, so that a large row times ticksPerRow does not overflow.
  const int64_t tpr = ticksPerRow;
  int64_t p = static_cast<int64_t>(tick) + tpr * row;
  auto scaled = [&](int i) { return static_cast<int64_t>(envelope->Positions[i]) * tpr; };
  if (strictStart && p < scaled(0)) return -1.0f;

  // Finds the first node at or after p. The last node needs no test: r starts there, so positions
  // beyond the end land on it as well.
  int r = count - 1;
  for (int i = 0; i <= count - 2; ++i) {
    if (scaled(i) >= p) {
      r = i;
      break;
    }
  }
  const int64_t x1 = scaled(r);
  const float y1 = envelope->Values[r];
  int l;
  int64_t x0;
  float y0;
  // Three cases: between two nodes; before the first node, where an implied point of value 0 at
  // row 0 forms the left end; and on a node or past the last one, where both ends coincide.
  if (p < x1 && r >= 1) {
    l = r - 1;
    x0 = scaled(l);
    y0 = envelope->Values[l];
  } else if (p < x1) {
    l = 0;
    x0 = 0;
    y0 = 0.0f;
  } else {
    l = r;
    x0 = x1;
    y0 = y1;
  }
  if (p > x1) p = x1;
  const float yBefore = l >= 1 ? envelope->Values[l - 1] : y0;
  const float yAfter = r < count - 1 ? envelope->Values[r + 1] : y1;

  // The left node's kind governs the whole segment. Before the first node l is 0, so that node's
  // kind also shapes the lead-in from the implied point.
  uint8_t kind = envelope->Kinds[l];
  if (kind == AutomationKindDefault) kind = envelope->DefaultKind;
  switch (kind) {
    case AutomationKindStep:
      return p < x1 ? y0 : y1;
    case AutomationKindLinear:
    case AutomationKindCosine:
    case AutomationKindCubic:
    case AutomationKindHermite: {
      // Leaves when there is nothing to interpolate, such as p exactly on a node; it also keeps x1
      // - x0 from being a zero divisor below.
      if (!(x0 < x1 && x0 < p)) return y0;
      if (kind == AutomationKindLinear) {
        // With 6 ticks per row, value 10 at row 4 and 20 at row 8, row 5 tick 3 gives p = 33, x0 =
        // 24 and x1 = 48, so 10 + 10 * 9 / 24 = 13.75.
        const int64_t product = static_cast<int64_t>(y1 - y0) * (p - x0);
        return static_cast<float>(y0 + static_cast<double>(product) / static_cast<double>(x1 - x0));
      }
      const float t = static_cast<float>(static_cast<double>(p - x0) / static_cast<double>(x1 - x0));
      if (kind == AutomationKindCosine) return CosineInterpolate(t, y0, y1);
      if (kind == AutomationKindCubic) return CubicInterpolate(t, yBefore, y0, y1, yAfter);
      return HermiteInterpolate(t, yBefore, y0, y1, yAfter, 0.0f, 0.0f);
    }
    // Reached by an unknown kind, or when DefaultKind is itself AutomationKindDefault: the left
    // value is held.
    default:
      return y0;
  }
}

int32_t AddAutomationEnvelopeNode(TEngineAutomationEnvelope* envelope, uint8_t row, uint8_t value, uint8_t kind) {
  if (envelope == nullptr) return -1;
  const int count = AutomationEnvelopeNodeCount(*envelope);
  // Replacement comes before the capacity check, so a full envelope still accepts a change at an
  // occupied row. Scanning from the end means that the last of several nodes at one row is the one
  // changed.
  for (int i = count - 1; i >= 0; --i) {
    if (envelope->Positions[i] == row) {
      envelope->Values[i] = value;
      envelope->Kinds[i] = kind;
      return i;
    }
  }
  // The new node goes right after the last one with a smaller row: with rows 0, 8 and 16, a node
  // for row 12 gets index 2.
  int index = 0;
  for (int i = 0; i < count; ++i)
    if (envelope->Positions[i] < row) index = i + 1;
  if (count >= AutomationEnvelopeMaxNodes) return -1;
  // Runs from the end downwards so that each entry is moved before its slot is overwritten.
  for (int i = count; i > index; --i) {
    envelope->Positions[i] = envelope->Positions[i - 1];
    envelope->Values[i] = envelope->Values[i - 1];
    envelope->Kinds[i] = envelope->Kinds[i - 1];
  }
  envelope->Positions[index] = row;
  envelope->Values[index] = value;
  envelope->Kinds[index] = kind;
  envelope->Count = static_cast<uint16_t>(count + 1);
  return index;
}

int32_t DeleteAutomationEnvelopeNode(TEngineAutomationEnvelope* envelope, uint8_t row) {
  if (envelope == nullptr) return -1;
  const int count = AutomationEnvelopeNodeCount(*envelope);
  for (int i = 0; i < count; ++i) {
    if (envelope->Positions[i] != row) continue;
    for (int j = i; j < count - 1; ++j) {
      envelope->Positions[j] = envelope->Positions[j + 1];
      envelope->Values[j] = envelope->Values[j + 1];
      envelope->Kinds[j] = envelope->Kinds[j + 1];
    }
    // Written from the limited count, so a Count above 256 is brought back into range here. The
    // vacated last slot keeps its old bytes.
    envelope->Count = static_cast<uint16_t>(count - 1);
    return i;
  }
  return -1;
}

namespace {

// Shared guard of the node-value lookups: the node count, or 0 when the row lies outside the nodes.
int LookupCount(const TEngineAutomationEnvelope* envelope, int32_t row) {
  if (envelope == nullptr) return 0;
  const int count = AutomationEnvelopeNodeCount(*envelope);
  if (count == 0 || row < envelope->Positions[0] || row > envelope->Positions[count - 1]) return 0;
  return count;
}

// The fallback to the last node is not reached after LookupCount has accepted the row, since the
// last node is then at or after it.
int FirstNodeAtOrAfter(const TEngineAutomationEnvelope& envelope, int count, int32_t row) {
  for (int i = 0; i < count; ++i)
    if (envelope.Positions[i] >= row) return i;
  return count - 1;
}

enum class CurveKind { Cosine, Cubic, Hermite };

int32_t CurveNodeValue(const TEngineAutomationEnvelope* envelope, int32_t row, int32_t subPosition,
                       int32_t subSteps, CurveKind curve) {
  const int count = LookupCount(envelope, row);
  if (count == 0) return -1;
  const int i = FirstNodeAtOrAfter(*envelope, count, row);
  const int left = i > 0 ? i - 1 : i;
  // Fraction of the way from left to i. With nodes at rows 4 and 8, row 6 and sub-position 1 of 2
  // give (2 + 0.5) / 4 = 0.625. On the first node left equals i, the distance is 0 and the
  // division is skipped.
  float f = static_cast<float>(row - envelope->Positions[left]);
  if (subSteps != 0) f += static_cast<float>(subPosition) / static_cast<float>(subSteps);
  const int distance = envelope->Positions[i] - envelope->Positions[left];
  if (distance != 0) f /= static_cast<float>(distance);
  f = std::clamp(f, 0.0f, 1.0f);
  const float y1 = envelope->Values[left];
  const float y2 = envelope->Values[i];
  // The outer control points repeat the end nodes where the curve has no further neighbour, which
  // keeps the indexes in range.
  const float y0 = envelope->Values[std::max(i - 2, 0)];
  const float y3 = envelope->Values[std::min(i + 1, count - 1)];
  float v;
  switch (curve) {
    case CurveKind::Cosine: v = CosineInterpolate(f, y1, y2); break;
    case CurveKind::Cubic: v = CubicInterpolate(f, y0, y1, y2, y3); break;
    default: v = HermiteInterpolate(f, y0, y1, y2, y3, 0.0f, 0.0f); break;
  }
  return EngineFunctions::RoundSingle(v);
}

}  // namespace

int32_t GetAutomationEnvelopeNodeValueFixed(const TEngineAutomationEnvelope* envelope, int32_t row) {
  const int count = LookupCount(envelope, row);
  for (int i = 0; i < count; ++i)
    if (envelope->Positions[i] == row) return envelope->Values[i];
  return -1;
}

// No interpolation: between nodes the following node's value is returned, so with nodes at rows 4
// and 8, row 5 gives the value at row 8.
int32_t GetAutomationEnvelopeNodeValueRaw(const TEngineAutomationEnvelope* envelope, int32_t row) {
  const int count = LookupCount(envelope, row);
  if (count == 0) return -1;
  return envelope->Values[FirstNodeAtOrAfter(*envelope, count, row)];
}

int32_t GetAutomationEnvelopeNodeValueCosine(const TEngineAutomationEnvelope* envelope, int32_t row,
                                             int32_t subPosition, int32_t subSteps) {
  return CurveNodeValue(envelope, row, subPosition, subSteps, CurveKind::Cosine);
}

int32_t GetAutomationEnvelopeNodeValueCubic(const TEngineAutomationEnvelope* envelope, int32_t row,
                                            int32_t subPosition, int32_t subSteps) {
  return CurveNodeValue(envelope, row, subPosition, subSteps, CurveKind::Cubic);
}

int32_t GetAutomationEnvelopeNodeValueHermite(const TEngineAutomationEnvelope* envelope, int32_t row,
                                              int32_t subPosition, int32_t subSteps) {
  return CurveNodeValue(envelope, row, subPosition, subSteps, CurveKind::Hermite);
}

// Only DefaultKind selects the method here; the kinds stored on the nodes are not read, unlike in
// GetAutomationEnvelopeValue.
int32_t GetAutomationEnvelopeNodeValue(const TEngineAutomationEnvelope* envelope, int32_t row) {
  const int count = LookupCount(envelope, row);
  if (count == 0) return -1;
  if (envelope->DefaultKind == AutomationKindStep) {
    // A step lookup: the value of the last node at or before the row.
    int32_t value = -1;
    for (int i = 0; i < count && envelope->Positions[i] <= row; ++i) value = envelope->Values[i];
    return value;
  }
  if (envelope->DefaultKind != AutomationKindLinear) return -1;
  // The linear case uses integer arithmetic, and the division truncates: 10 at row 4 and 20 at row
  // 7 give 10 + 10 * 1 / 3 = 13 at row 5.
  const int right = FirstNodeAtOrAfter(*envelope, count, row);
  const int32_t rightRow = envelope->Positions[right];
  const int32_t rightValue = envelope->Values[right];
  const int32_t leftRow = right > 0 ? envelope->Positions[right - 1] : 0;
  const int32_t leftValue = right > 0 ? envelope->Values[right - 1] : 128;
  if (leftRow < rightRow && leftRow < row)
    return leftValue + (rightValue - leftValue) * (row - leftRow) / (rightRow - leftRow);
  return leftValue;
}
