#pragma once
// Global state of the program's screen: the render device and its samplers, the size of the
// character screen, the off-screen screen target, the three batches and the gate that keeps one
// of them open at a time, the splash picture, the per-frame transforms, the glyph atlas and the
// screen font. Later parts of the program (main loop, settings) add their globals here.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FontFile.h"
#include "QXTF.h"
#include "KavoLineBatch.h"
#include "KavoSpriteBatch.h"
#include "RHI/KavoRHI.h"

struct TScreen {
  int32_t Width = 0, Height = 0;
  int32_t Value = 0;  // carried along with every screen record, not interpreted here
  bool operator==(const TScreen&) const = default;
};

struct TScreenRatio {
  int32_t RatioWidth = 0, RatioHeight = 0;
  int32_t Columns = 0, Rows = 0;
  TScreen Screen;
};
using TScreenRatios = std::vector<TScreenRatio>;

namespace GlobalData {
inline int32_t FontWidth = 8;
inline int32_t FontHeight = 8;
inline int32_t FontHalfWidth = 4;
}  // namespace GlobalData

namespace Globals {

// ---- screen size
extern TScreenRatios ScreenRatios;
extern int32_t CurrentScreenRatio;
inline TScreen MasterScreen{640, 400, 8};
inline TScreen MainScreen{640, 400, 8};
inline int32_t MasterColumns = 80;
inline int32_t MasterRows = 50;
inline TScreen Screen{640, 400, 8};
inline TScreen OldScreen{640, 400, 8};
inline TScreen WorkScreen{640, 400, 8};
inline float ScreenScale = 1.0f;
inline bool DoReinitFramebuffers = false;
inline bool DoRedraw = false;

// ---- device and samplers
inline std::unique_ptr<TKavoRHISampler> SamplerSmooth, SamplerHard, SamplerSmoothMip, SamplerHardMip;

// ---- screen target
inline std::unique_ptr<TKavoRHIRenderTarget> ScreenRenderTarget;
inline int32_t FBOScale = 1;
inline int32_t FBOMaximumTextureSize = 0;
inline TKavoSpriteBatchTexture SpriteAtlasBatchScreenFrameTexture;
inline bool DoFBOTextureInterpolation = false;

// ---- batches and their textures
inline std::unique_ptr<TKavoSpriteBatch> SpriteAtlasBatch;
inline std::unique_ptr<TKavoLineBatch> LineBatch;
inline std::unique_ptr<TKavoPointBatch> PointBatch;
inline bool SpriteAtlasBatchInUse = false, LineBatchInUse = false, PointBatchInUse = false;
inline TKavoSpriteBatchTexture SpriteAtlasBatchTexture;
inline std::vector<uint32_t> LineBatchTexture, PointBatchTexture, PointBatch1PxTexture;
inline std::unique_ptr<TKavoRHITexture> LineBatchRHITexture, PointBatchRHITexture, PointBatch1PxRHITexture;

// ---- splash and the 3D presentation
inline std::unique_ptr<TKavoRHITexture> SplashRHITexture;
inline TKavoSpriteBatchTexture SplashBatchTexture;
inline int32_t FallInTime = 0, FallOutTime = 0;
inline float RotationGradX = 0, RotationGradY = 0, ZoomFactor = 0, ZoomX = 0, ZoomY = 0;
inline bool UseFX = false;

// The largest window edge the program asks of a device, and the smallest (a window shell
// reports no side below 16 pixels).
inline constexpr int32_t MinWindowSize = 16;
inline constexpr int32_t MaxWindowSize = 16384;

void InitRHI(const TKavoRHINativeWindow& Window = {});
void DoneRHI();
void ResizeWindow(int32_t Width, int32_t Height);
std::unique_ptr<TKavoRHITexture> MakeTexture(int32_t Width, int32_t Height, int32_t MipLevels,
                                             const void* Data);

void CalculateScreenRatios();
void SelectScreenRatio(int32_t RatioWidth, int32_t RatioHeight);
void InitScreen();
void SetScreenScale(float Scale);

int32_t FBOSuperSamplingFactor();
void InitFramebuffers();
void DoneFramebuffers();
void ReinitFramebuffers();
void ApplyScreenFrameFiltering();

void AddSpriteToBatch(float R, float G, float B, float A, float SourceX, float SourceY,
                      float SourceWidth, float SourceHeight, float DestX, float DestY, float DestWidth,
                      float DestHeight, float Layer);
void BeginBatchLines();
void BeginBatchPoints();
void EndBatchLines();
void EndBatchPoints();
void FlushBatchSprites();
void InitLines();
void DoneLines();
void InitPoints();
void DonePoints();
// The 256 x 256 soft spots of the line and point textures (one byte per pixel, rows top first).
std::vector<uint8_t> LineTextureValues();
std::vector<uint8_t> PointTextureValues();

void InitSplash();
void GLStart();

// ---- glyph atlas
inline constexpr int32_t SpriteAtlasTexturePadding = 4;
inline int32_t SpriteAtlasTextureWidth = 0, SpriteAtlasTextureHeight = 0;
inline int32_t SpriteAtlasTextureWidthPow2 = 0, SpriteAtlasTextureHeightPow2 = 0;
inline double SpriteAtlasTextureXFactor = 0, SpriteAtlasTextureYFactor = 0;
inline double SpriteAtlasTextureCharXOffset = 2, SpriteAtlasTextureCharYOffset = 2;
inline double SpriteAtlasTextureCharWidth = 0, SpriteAtlasTextureCharHeight = 0;
inline double SpriteAtlasTextureSolidX = 0, SpriteAtlasTextureSolidY = 0;
inline double SpriteAtlasTextureSolidW = 0, SpriteAtlasTextureSolidH = 0;
inline int32_t SpriteAtlasTextureSize = 0;
inline std::vector<uint32_t> SpriteAtlasTextureData;
inline double AtlasTextureXFactor = 0, AtlasTextureYFactor = 0, AtlasTextureCharXOffset = 0,
              AtlasTextureCharYOffset = 0, AtlasTextureCharWidth = 0, AtlasTextureCharHeight = 0,
              AtlasTextureSolidX = 0, AtlasTextureSolidY = 0, AtlasTextureSolidW = 0, AtlasTextureSolidH = 0;
inline int32_t AtlasTextureWidthPow2Saved = 0, AtlasTextureHeightPow2Saved = 0;
inline std::unique_ptr<TKavoRHITexture> SpriteAtlasRHITexture, SpriteAtlasArrayRHITexture;
inline int32_t SpriteAtlasArrayCellWidth = 0, SpriteAtlasArrayCellHeight = 0;
inline int32_t SpriteAtlasArraySolidLayer = 256;
inline bool SpriteAtlasArrayAvailable = false;
inline bool SpriteAtlasIsArray = false;
inline bool UseHighResolutionFont = true;
inline bool DoTextureInterpolation = false;

void InitSpriteAtlasTexture();
bool InitSpriteAtlasTextureArrayEx(const uint8_t* Data, int32_t CellWidth, int32_t CellHeight);
void SelectFontMode(bool HighResolution);
void SetHighResolutionFont(bool Enable);
void ApplyTextureFiltering();
// The sampler the software mouse cursor's texture gets under the current filtering setting.
TKavoRHISampler* CursorSampler(bool HasMipmaps);
void DoneSpriteAtlasTexture();

// ---- screen font
inline FontFile::TFont Font;
inline bool IsQXTF = false;
// The QXTF screen font with its unpacked glyphs; null unless IsQXTF.
inline std::unique_ptr<QXTF::TQXTFFont> QXTFFont;

// Chooses the screen font: "font.cfg" in ApplicationPath when it is a QXTF font or a usable raw
// font (2048, 2050 or 4096 bytes), else the built-in font; fixes the cell size. False when not even the
// built-in font is usable (the program then ends).
bool InitFont(const std::string& ApplicationPath);
// Hooks of the GUI data start-up: the splash picture (the palette and the mouse cursor join when
// they exist).
void InitGUIData();
void InitGUIEngine(bool Unused);
void InitGlobalData();

}  // namespace Globals
