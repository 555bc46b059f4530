// Matrix stacks: the worked examples of the orthographic, rotation, perspective and stack rules.

#include <gtest/gtest.h>

#include <cmath>

#include "Internal/Render/KavoBatchMatrix.h"
#include "Internal/Render/KavoLineBatch.h"

// Own scope: the test executables compile their files in batches.
namespace kavoBatchMatrixTestUnit {

namespace {

// The array is read column by column, with the translation in elements 12 and 13. The point is
// taken at z = 0, w = 1 and there is no divide by w, so this suits affine matrices such as the
// orthographic one.
std::array<float, 2> Apply(const TBatchMatrix& m, float x, float y) {
  return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
}

// With left 0, right 640, bottom 400 and top 0, x becomes 2x/640 - 1 and y becomes 1 - 2y/400. So
// (0,0) lands on (-1,1) and (640,400) on (1,-1), which turns the downward screen axis upward.
TEST(KavoBatchMatrixTest, OrthoMapsTheScreenCornersToClipCorners) {
  BatchMatrixReset();
  BatchMatrixOrtho(0, 640, 400, 0, -1, 1);
  EXPECT_EQ(Apply(BatchModelViewMatrix, 0, 0), (std::array<float, 2>{-1, 1}));
  EXPECT_EQ(Apply(BatchModelViewMatrix, 640, 400), (std::array<float, 2>{1, -1}));
  const TBatchMatrix before = BatchModelViewMatrix;
  // Left equals right here, so the scale would divide by zero.
  BatchMatrixOrtho(5, 5, 0, 1, 0, 1);  // degenerate: unchanged
  EXPECT_EQ(BatchModelViewMatrix, before);
}

TEST(KavoBatchMatrixTest, ThirtyThreePushesLoseTheLast) {
  BatchMatrixReset();
  for (int i = 0; i < 33; ++i) {
    // Without this the translations would add up, and element 12 would no longer name the push
    // that saved it.
    BatchMatrixLoadIdentity();
    BatchMatrixTranslate(float(i), 0, 0);
    BatchMatrixPush();
  }
  EXPECT_EQ(ModelViewStackUsed, 32);
  // Pushes 0 to 31 are saved and number 32 is dropped. The first pop therefore restores 31, the
  // 32nd restores 0, and the 33rd already finds the stack empty.
  for (int i = 0; i < 33; ++i) BatchMatrixPop();
  EXPECT_EQ(BatchModelViewMatrix[12], 0.0f);  // saved by the first push
  BatchMatrixPop();  // empty: nothing
  EXPECT_EQ(BatchModelViewMatrix[12], 0.0f);
}

TEST(KavoBatchMatrixTest, RotationAxisIsNormalisedAndPerspectiveUsesTheHalfAngle) {
  BatchMatrixReset();
  BatchMatrixRotate(90, 0, 0, 2);
  const TBatchMatrix a = BatchModelViewMatrix;
  BatchMatrixLoadIdentity();
  BatchMatrixRotate(90, 0, 0, 1);
  EXPECT_EQ(a, BatchModelViewMatrix);
  BatchMatrixLoadIdentity();
  BatchMatrixPerspective(53.1f, 1.6f, 0.0001f, 4096);
  const float a2 = float(53.1 * 0.5 * 0.017453292519943295);
  const float yMax = 0.0001f * std::sin(a2) / std::cos(a2);
  // The near distance cancels out, leaving the cotangent of half the field of view, about 2.0 for
  // 53.1 degrees.
  EXPECT_FLOAT_EQ(BatchModelViewMatrix[5], 0.0001f * 2 / (2 * yMax));
  EXPECT_EQ(BatchModelViewMatrix[11], -1.0f);
  BatchMatrixReset();
}

TEST(KavoBatchMatrixTest, ZeroLengthLineQueuesEightVerticesAtOnePoint) {
  TKavoLineBatch batch;
  // Both ends coincide, so the line has no direction to normalise. A division by its zero length
  // would give NaN, which the comparisons with 11 would catch.
  batch.Draw(nullptr, 10, 10, 2, 10, 10, 2, {1, 1, 1, 1});
  ASSERT_EQ(batch.VertexCount, 8);
  EXPECT_EQ(batch.IndexCount, 18);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(batch.Vertices[size_t(i)].Position.X, 11.0f);
    EXPECT_EQ(batch.Vertices[size_t(i)].Position.Y, 11.0f);
  }
  TKavoSpriteBatch sprites;
  sprites.DrawText({}, "", 0, 0, {1, 1, 1, 1});
  EXPECT_EQ(sprites.VertexCount, 0);
}

}  // namespace

}  // namespace kavoBatchMatrixTestUnit
