#pragma once
// Automation envelopes: small breakpoint curves over the rows of a pattern. Every pattern carries
// one for its master volume and five per channel; every plug-in parameter automation carries one
// per pattern. The records are plain data, copied and cleared byte-wise (all zero = empty).

#include <cstdint>
#include <type_traits>

constexpr int AutomationEnvelopeMaxNodes = 256;
// Node kinds: interpolation from a node to the next one.
constexpr uint8_t AutomationKindStep = 0;
constexpr uint8_t AutomationKindLinear = 1;
constexpr uint8_t AutomationKindCosine = 2;
constexpr uint8_t AutomationKindCubic = 3;
constexpr uint8_t AutomationKindHermite = 4;
constexpr uint8_t AutomationKindDefault = 128;  // use the envelope's default kind

struct TEngineAutomationEnvelope {
  uint8_t Positions[AutomationEnvelopeMaxNodes];  // node rows, ascending
  uint8_t Values[AutomationEnvelopeMaxNodes];
  uint8_t Kinds[AutomationEnvelopeMaxNodes];
  uint16_t Count;  // nodes in use, 0..256
  uint8_t DefaultKind;
};
static_assert(std::is_trivially_copyable_v<TEngineAutomationEnvelope>);

// Indexes of the five envelopes of a TEngineAutomation.
enum TEngineAutomationKind : int {
  eakVolume = 0,
  eakPanning = 1,
  eakPitch = 2,
  eakCutOff = 3,
  eakResonance = 4,
};
constexpr int AutomationEnvelopesPerChannel = 5;

// Volume, panning, pitch, filter cut-off and filter resonance, in this order.
struct TEngineAutomation {
  TEngineAutomationEnvelope Envelopes[AutomationEnvelopesPerChannel];
};
static_assert(std::is_trivially_copyable_v<TEngineAutomation>);

void ClearAutomationEnvelope(TEngineAutomationEnvelope& envelope);
void ClearAutomation(TEngineAutomation& automation);
// Nodes actually usable: Count held to 256, so a damaged count never reads past the arrays.
int AutomationEnvelopeNodeCount(const TEngineAutomationEnvelope& envelope);

// The value at row × ticksPerRow + tick; −1.0 when the envelope is null or empty, or (with
// strictStart) before its first node.
float GetAutomationEnvelopeValue(const TEngineAutomationEnvelope* envelope, int32_t row, int32_t tick,
                                 int32_t ticksPerRow, bool strictStart);
// Adds a node or replaces the node at that row; the node's index, −1 when not added.
int32_t AddAutomationEnvelopeNode(TEngineAutomationEnvelope* envelope, uint8_t row, uint8_t value, uint8_t kind);
// Removes the first node at that row; its former index, −1 when there is none.
int32_t DeleteAutomationEnvelopeNode(TEngineAutomationEnvelope* envelope, uint8_t row);

// Node-value lookups by row. All give −1 for a null or empty envelope and for a row before the
// first or after the last node.
int32_t GetAutomationEnvelopeNodeValueFixed(const TEngineAutomationEnvelope* envelope, int32_t row);
int32_t GetAutomationEnvelopeNodeValueRaw(const TEngineAutomationEnvelope* envelope, int32_t row);
int32_t GetAutomationEnvelopeNodeValueCosine(const TEngineAutomationEnvelope* envelope, int32_t row,
                                             int32_t subPosition, int32_t subSteps);
int32_t GetAutomationEnvelopeNodeValueCubic(const TEngineAutomationEnvelope* envelope, int32_t row,
                                            int32_t subPosition, int32_t subSteps);
int32_t GetAutomationEnvelopeNodeValueHermite(const TEngineAutomationEnvelope* envelope, int32_t row,
                                              int32_t subPosition, int32_t subSteps);
int32_t GetAutomationEnvelopeNodeValue(const TEngineAutomationEnvelope* envelope, int32_t row);
