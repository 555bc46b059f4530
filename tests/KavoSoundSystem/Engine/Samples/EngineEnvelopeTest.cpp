/*
 * Checks how an envelope turns a playback position into a level and how a note mapper turns a key
 * into a note and a sample. The Points helper builds envelopes from position and value pairs, and
 * GetValue reads them back with a starting level and the kind of song, which decides whether point
 * kinds and interpolation count. Expected levels are compared exactly, except for the cosine
 * curve. The Assign tests show what a copy takes over and what the target keeps.
 */
#include "Engine/Samples/EngineEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>

// Own scope: the test executables compile their files in batches.
namespace engineEnvelopeTestUnit {

namespace {

TEngineEnvelope Points(std::initializer_list<std::pair<uint16_t, uint8_t>> points) {
  TEngineEnvelope e(eetVol);
  // A new envelope already holds two points, so the count is reset before the given ones are
  // appended. They are stored in the order given, without sorting.
  e.PointCount = 0;
  for (const auto& [position, value] : points) {
    e.Positions[e.PointCount] = position;
    e.Values[e.PointCount] = value;
    ++e.PointCount;
  }
  return e;
}

TEST(EngineEnvelope, ClearedLevels) {
  struct Row {
    TEngineEnvelopeTyp kind;
    float level;
  };
  const Row rows[] = {{eetNONE, 64}, {eetVol, 64}, {eetPan, 32}, {eetPitch, 32}, {eetCutOff, 64}, {eetResonance, 0}};
  for (const Row& row : rows) {
    TEngineEnvelope e(row.kind);
    EXPECT_EQ(e.PointCount, 2);
    EXPECT_EQ(e.Positions[1], 100);
    for (int position : {0, 50, 100, 1000}) EXPECT_EQ(e.GetValue(position, 0, ettXM), row.level) << row.kind;
  }
}

TEST(EngineEnvelope, LinearValues) {
  const TEngineEnvelope rising = Points({{0, 0}, {10, 64}});
  const TEngineEnvelope late = Points({{10, 20}, {20, 40}});
  const TEngineEnvelope single = Points({{5, 50}});
  struct Row {
    const TEngineEnvelope* envelope;
    int position, before;
    float want;
  };
  // The second number is the level assumed at position 0 when the first point comes later: at
  // position 5, 32 runs halfway to 20 and gives 26. Past the last point its value holds.
  const Row rows[] = {
      {&rising, 5, 0, 32.0f}, {&rising, 10, 0, 64.0f}, {&rising, 500, 0, 64.0f},
      {&late, 0, 32, 32.0f},  {&late, 5, 32, 26.0f},   {&late, 10, 32, 20.0f},  {&late, 15, 32, 30.0f},
      {&late, 25, 32, 40.0f}, {&single, 0, 0, 0.0f},   {&single, 2, 0, 20.0f},  {&single, 5, 0, 50.0f},
      {&single, 9, 0, 50.0f},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.envelope->GetValue(row.position, row.before, ettIT), row.want) << row.position;
  TEngineEnvelope none = Points({});
  EXPECT_EQ(none.GetValue(5, 17, ettQXT), 0.0f);
}

// Point kinds count only in native songs.
TEST(EngineEnvelope, PointKindsInNativeSongs) {
  TEngineEnvelope e = Points({{0, 0}, {10, 64}});
  // Despite its name, this kind holds the left point's value up to the next point: position 9
  // still gives 0.
  e.PointKinds[0] = EnvelopeKindNearest;
  EXPECT_EQ(e.GetValue(9, 0, ettQXT), 0.0f);
  EXPECT_EQ(e.GetValue(10, 0, ettQXT), 64.0f);
  EXPECT_EQ(e.GetValue(5, 0, ettXM), 32.0f);
  e.PointKinds[0] = EnvelopeKindDefault;
  e.Interpolation = EnvelopeKindCosine;
  // The cosine gives about 13.2 here, where a straight line would give 19.2.
  const float cosine = e.GetValue(3, 0, ettQXT);
  EXPECT_NEAR(cosine, 64.0f * (1.0f - std::cos(0.3f * 3.14159265f)) / 2.0f, 1e-4f);
  EXPECT_NE(cosine, e.GetValue(3, 0, ettMOD));
}

TEST(EngineEnvelope, AssignCopiesEverything) {
  TEngineEnvelope source = Points({{0, 3}, {7, 9}, {30, 1}});
  source.LoopStart = 1;
  source.Carry = true;
  source.LFOMiddle = -5;
  TEngineEnvelope target(eetPan);
  target.Assign(source);
  EXPECT_EQ(target.EnvelopeType, eetVol);
  EXPECT_EQ(target.PointCount, 3);
  EXPECT_EQ(target.Values[1], 9);
  EXPECT_EQ(target.LoopStart, 1);
  EXPECT_TRUE(target.Carry);
  EXPECT_EQ(target.LFOMiddle, -5);
}

TEST(EngineNoteMapper, Lookups) {
  TEngineNoteMapper m(7);
  EXPECT_EQ(m.HoleNote(0), 0);
  EXPECT_EQ(m.HoleNote(129), 0);
  for (int n = 1; n <= 128; ++n) {
    ASSERT_EQ(m.HoleNote(static_cast<uint8_t>(n)), n);
    ASSERT_EQ(m.HoleSample(static_cast<uint8_t>(n)), 0);
  }
  m.SampleClear();
  for (int n = 1; n <= 128; ++n) ASSERT_EQ(m.HoleSample(static_cast<uint8_t>(n)), 7);
  // Samples is indexed from 0 while notes count from 1, so entry 9 belongs to note 10. Sample 512
  // is accepted and 600 reads as 0.
  m.Samples[9] = 600;
  m.Samples[10] = 512;
  EXPECT_EQ(m.HoleSample(10), 0);
  EXPECT_EQ(m.HoleSample(11), 512);
  TEngineNoteMapper other(3);
  other.Assign(m);
  // Unlike the envelope's type, the mapper's default sample is not copied.
  EXPECT_EQ(other.DefaultSample, 3);
  EXPECT_EQ(other.HoleSample(11), 512);
}

}  // namespace

}  // namespace engineEnvelopeTestUnit
