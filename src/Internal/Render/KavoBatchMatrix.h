#pragma once
// The two transformation matrices that every batch flush hands to the shaders (projection and
// model-view), each with a save stack of 32 entries, and the operations that multiply
// orthographic, perspective, translation, rotation and scale matrices into the current one.
// Every multiplication post-multiplies, as the fixed-function matrix stacks of OpenGL did.

#include <array>
#include <cstdint>

#include "RHI/KavoRHITypes.h"

using PBatchMatrix = TBatchMatrix*;

inline constexpr TBatchMatrix BatchMatrixIdentity = KavoRHIMatrixIdentity;
inline constexpr int32_t BatchMatrixStackSize = 32;

inline TBatchMatrix BatchProjectionMatrix = BatchMatrixIdentity;
inline TBatchMatrix BatchModelViewMatrix = BatchMatrixIdentity;
inline std::array<TBatchMatrix, BatchMatrixStackSize> ProjectionStack{};
inline std::array<TBatchMatrix, BatchMatrixStackSize> ModelViewStack{};
inline int32_t ProjectionStackUsed = 0;
inline int32_t ModelViewStackUsed = 0;
inline bool ModeIsProjection = false;

PBatchMatrix Current();
void BatchMatrixModeProjection();
void BatchMatrixModeModelView();
void BatchMatrixLoadIdentity();
void BatchMatrixLoad(const TBatchMatrix& M);
void BatchMatrixPush();
void BatchMatrixPop();
void BatchMatrixMultiply(const TBatchMatrix& M);
void BatchMatrixOrtho(float Left, float Right, float Bottom, float Top, float Near, float Far);
void BatchMatrixFrustum(float Left, float Right, float Bottom, float Top, float Near, float Far);
void BatchMatrixPerspective(float FovY, float Aspect, float Near, float Far);
void BatchMatrixTranslate(float X, float Y, float Z);
void BatchMatrixRotate(float Angle, float X, float Y, float Z);
void BatchMatrixScale(float X, float Y, float Z);
// Back to the state of program start: both identity, stacks empty, model-view current.
void BatchMatrixReset();
