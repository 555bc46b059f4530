/*
 * Keeps the projection and model-view matrices that batch flushes read, each with its own save
 * stack. A mode flag picks which of the two a load, push, pop or multiplication acts on, so
 * callers set the mode first. The builders fill a local matrix and multiply it onto the current
 * one from the right, so the matrix multiplied last acts on a vertex first.
 */
#include "Internal/Render/KavoBatchMatrix.h"

#include <cmath>

PBatchMatrix Current() { return ModeIsProjection ? &BatchProjectionMatrix : &BatchModelViewMatrix; }

void BatchMatrixModeProjection() { ModeIsProjection = true; }
void BatchMatrixModeModelView() { ModeIsProjection = false; }
void BatchMatrixLoadIdentity() { *Current() = BatchMatrixIdentity; }
void BatchMatrixLoad(const TBatchMatrix& M) { *Current() = M; }

// Leaves the current matrix as it was, so a caller wanting a fresh one loads identity next. On a
// full stack nothing is saved.
void BatchMatrixPush() {
  auto& stack = ModeIsProjection ? ProjectionStack : ModelViewStack;
  int32_t& used = ModeIsProjection ? ProjectionStackUsed : ModelViewStackUsed;
  if (used >= BatchMatrixStackSize) return;
  stack[size_t(used++)] = *Current();
}

void BatchMatrixPop() {
  auto& stack = ModeIsProjection ? ProjectionStack : ModelViewStack;
  int32_t& used = ModeIsProjection ? ProjectionStackUsed : ModelViewStackUsed;
  if (used <= 0) return;
  *Current() = stack[size_t(--used)];
}

void BatchMatrixMultiply(const TBatchMatrix& M) {
  *Current() = KavoRHIMatrixMultiply(*Current(), M);
}

void BatchMatrixOrtho(float Left, float Right, float Bottom, float Top, float Near, float Far) {
  // An empty range would divide by zero; the current matrix stays unchanged instead.
  if (Right == Left || Top == Bottom || Far == Near) return;
  TBatchMatrix m = BatchMatrixIdentity;
  m[0] = 2 / (Right - Left);
  m[5] = 2 / (Top - Bottom);
  m[10] = -2 / (Far - Near);
  m[12] = -(Right + Left) / (Right - Left);
  // With Top 0 and Bottom 600, m[5] is -2/600 and m[13] is 1, so y 0 lands at 1 and y 600 at -1.
  m[13] = -(Top + Bottom) / (Top - Bottom);
  m[14] = -(Far + Near) / (Far - Near);
  BatchMatrixMultiply(m);
}

void BatchMatrixFrustum(float Left, float Right, float Bottom, float Top, float Near, float Far) {
  if (Right == Left || Top == Bottom || Far == Near || Near <= 0 || Far <= 0) return;
  // Starts from zeros because m[15] must be 0: with m[11] at -1, w becomes -z, which the
  // perspective divide needs.
  TBatchMatrix m{};
  m[0] = 2 * Near / (Right - Left);
  m[5] = 2 * Near / (Top - Bottom);
  m[8] = (Right + Left) / (Right - Left);
  m[9] = (Top + Bottom) / (Top - Bottom);
  m[10] = -(Far + Near) / (Far - Near);
  m[11] = -1;
  m[14] = -2 * Far * Near / (Far - Near);
  BatchMatrixMultiply(m);
}

void BatchMatrixPerspective(float FovY, float Aspect, float Near, float Far) {
  // Half the full vertical angle, in radians. FovY 90, Near 1 and Aspect 2 give yMax 1 and xMax 2.
  const float a = float(FovY * 0.5 * 0.017453292519943295);
  const float yMax = Near * std::sin(a) / std::cos(a);
  const float xMax = yMax * Aspect;
  BatchMatrixFrustum(-xMax, xMax, -yMax, yMax, Near, Far);
}

void BatchMatrixTranslate(float X, float Y, float Z) {
  TBatchMatrix m = BatchMatrixIdentity;
  m[12] = X;
  m[13] = Y;
  m[14] = Z;
  BatchMatrixMultiply(m);
}

void BatchMatrixRotate(float Angle, float X, float Y, float Z) {
  const float l = std::sqrt(X * X + Y * Y + Z * Z);
  // A zero axis cannot be normalised, so no rotation is applied.
  if (l == 0) return;
  X /= l;
  Y /= l;
  Z /= l;
  const float r = float(Angle * 0.017453292519943295);
  const float c = std::cos(r), s = std::sin(r), t = 1 - c;
  TBatchMatrix m = BatchMatrixIdentity;
  m[0] = X * X * t + c;
  m[1] = Y * X * t + Z * s;
  m[2] = X * Z * t - Y * s;
  m[4] = Y * X * t - Z * s;
  m[5] = Y * Y * t + c;
  m[6] = Y * Z * t + X * s;
  m[8] = X * Z * t + Y * s;
  m[9] = Y * Z * t - X * s;
  m[10] = Z * Z * t + c;
  BatchMatrixMultiply(m);
}

void BatchMatrixScale(float X, float Y, float Z) {
  TBatchMatrix m = BatchMatrixIdentity;
  m[0] = X;
  m[5] = Y;
  m[10] = Z;
  BatchMatrixMultiply(m);
}

// Zeroing the counters is enough to empty the stacks; old entries are overwritten by later pushes.
void BatchMatrixReset() {
  BatchProjectionMatrix = BatchMatrixIdentity;
  BatchModelViewMatrix = BatchMatrixIdentity;
  ProjectionStackUsed = 0;
  ModelViewStackUsed = 0;
  ModeIsProjection = false;
}
