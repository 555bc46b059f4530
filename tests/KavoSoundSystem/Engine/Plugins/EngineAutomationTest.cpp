/*
 * Checks how automation envelopes keep their nodes and turn them into values. An envelope is a set
 * of parallel arrays for position, value and kind with a count; adding keeps the nodes sorted by
 * position, and the lookups rely on that order. The results double as error codes: an index or
 * value on success, -1 for a null envelope, a missing node or no room.
 */
#include "Engine/Plugins/EngineAutomation.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace engineAutomationTestUnit {

namespace {

// Each node is {row, value, kind}. Kind 0 holds a value until the next node, 1 runs in a straight
// line to it, and 128 takes the envelope's DefaultKind.
TEngineAutomationEnvelope Envelope(std::initializer_list<std::array<uint8_t, 3>> nodes) {
  TEngineAutomationEnvelope e{};
  for (const auto& n : nodes) AddAutomationEnvelopeNode(&e, n[0], n[1], n[2]);
  return e;
}

TEST(EngineAutomation, ValueAtRowAndTick) {
  const TEngineAutomationEnvelope linear = Envelope({{0, 0, 1}, {4, 64, 1}});
  const TEngineAutomationEnvelope step = Envelope({{0, 0, 0}, {4, 64, 0}});
  const TEngineAutomationEnvelope single = Envelope({{8, 100, 1}});
  TEngineAutomationEnvelope byDefault = Envelope({{0, 0, 128}, {4, 64, 128}});
  byDefault.DefaultKind = 0;
  struct Row {
    const TEngineAutomationEnvelope* envelope;
    int row, tick, ticksPerRow;
    bool strict;
    float want;
  };
  // Ticks count as parts of a row: row 1, tick 3 of 6 is row 1.5, and 1.5 / 4 × 64 = 24. Before
  // the first node the value rises from 0 at row 0, so a single node of 100 at row 8 gives 50 at
  // row 4; in strict mode that stretch gives -1.
  const Row rows[] = {
      {&linear, 2, 0, 6, false, 32.0f},  {&linear, 4, 0, 6, false, 64.0f},   {&linear, 10, 0, 6, false, 64.0f},
      {&linear, 1, 3, 6, false, 24.0f},  {&step, 2, 0, 6, false, 0.0f},      {&step, 4, 0, 6, false, 64.0f},
      {&single, 0, 0, 1, false, 0.0f},   {&single, 4, 0, 1, false, 50.0f},   {&single, 8, 0, 1, false, 100.0f},
      {&single, 20, 0, 1, false, 100.0f}, {&single, 4, 0, 1, true, -1.0f},   {&single, 8, 0, 1, true, 100.0f},
      {&byDefault, 2, 0, 1, false, 0.0f}, {nullptr, 0, 0, 1, false, -1.0f},
  };
  for (const Row& row : rows)
    EXPECT_EQ(GetAutomationEnvelopeValue(row.envelope, row.row, row.tick, row.ticksPerRow, row.strict), row.want)
        << row.row << "/" << row.tick;
  const TEngineAutomationEnvelope empty{};
  EXPECT_EQ(GetAutomationEnvelopeValue(&empty, 0, 0, 6, false), -1.0f);
}

TEST(EngineAutomation, AddAndDeleteNodes) {
  TEngineAutomationEnvelope e{};
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 5, 1, 1), 0);
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 2, 2, 1), 0);
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 9, 3, 1), 2);
  EXPECT_EQ(e.Count, 3);
  EXPECT_EQ(e.Positions[0], 2);
  EXPECT_EQ(e.Positions[1], 5);
  EXPECT_EQ(e.Positions[2], 9);
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 5, 99, 3), 1);  // replaces value and kind
  EXPECT_EQ(e.Count, 3);
  EXPECT_EQ(e.Values[1], 99);
  EXPECT_EQ(e.Kinds[1], 3);
  EXPECT_EQ(DeleteAutomationEnvelopeNode(&e, 4), -1);
  EXPECT_EQ(DeleteAutomationEnvelopeNode(&e, 5), 1);
  EXPECT_EQ(e.Count, 2);
  EXPECT_EQ(e.Positions[1], 9);
  EXPECT_EQ(AddAutomationEnvelopeNode(nullptr, 1, 1, 1), -1);
  EXPECT_EQ(DeleteAutomationEnvelopeNode(nullptr, 1), -1);
}

TEST(EngineAutomation, FullEnvelopeOnlyReplaces) {
  TEngineAutomationEnvelope e{};
  // Fills the arrays directly, with a node on each of the 256 rows a byte can name.
  for (int i = 0; i < 256; ++i) e.Positions[i] = static_cast<uint8_t>(i);
  e.Count = 256;
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 17, 5, 1), 17);
  e.Positions[255] = 254;  // free row 255 but keep the envelope full
  EXPECT_EQ(AddAutomationEnvelopeNode(&e, 255, 5, 1), -1);
  EXPECT_EQ(e.Count, 256);
  // A damaged count past 256 reads as 256 nodes.
  e.Count = 1000;
  EXPECT_EQ(DeleteAutomationEnvelopeNode(&e, 3), 3);
  EXPECT_EQ(e.Count, 255);
}

TEST(EngineAutomation, NodeValueLookups) {
  const TEngineAutomationEnvelope e = Envelope({{2, 10, 1}, {6, 50, 1}, {10, 30, 1}});
  EXPECT_EQ(GetAutomationEnvelopeNodeValueFixed(&e, 6), 50);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueFixed(&e, 5), -1);
  // Between nodes the raw lookup gives the value of the next node, here the one at row 6; outside
  // the first and last node it gives -1.
  EXPECT_EQ(GetAutomationEnvelopeNodeValueRaw(&e, 5), 50);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueRaw(&e, 1), -1);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueRaw(&e, 11), -1);
  TEngineAutomationEnvelope linear = e;
  linear.DefaultKind = 1;
  EXPECT_EQ(GetAutomationEnvelopeNodeValue(&linear, 4), 30);
  EXPECT_EQ(GetAutomationEnvelopeNodeValue(&linear, 2), 10);
  TEngineAutomationEnvelope step = e;
  step.DefaultKind = 0;
  EXPECT_EQ(GetAutomationEnvelopeNodeValue(&step, 9), 50);
  // Row 4 lies halfway between 10 and 50, where the cosine weight is one half, so the curve meets
  // the straight line at 30.
  EXPECT_EQ(GetAutomationEnvelopeNodeValueCosine(&e, 4, 0, 0), 30);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueCosine(&e, 6, 0, 0), 50);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueCubic(&e, 2, 0, 0), 10);
  EXPECT_EQ(GetAutomationEnvelopeNodeValueHermite(&e, 10, 0, 0), 30);
}

}  // namespace

}  // namespace engineAutomationTestUnit
