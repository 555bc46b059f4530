#pragma once
// Global state of the program's screen: the render device and its samplers, the size of the
// character screen, the off-screen screen target, the three batches and the gate that keeps one
// of them open at a time, the splash picture, the per-frame transforms, the glyph atlas and the
// screen font. Later parts of the program (main loop, settings) add their globals here.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Internal/State/BoxStyle.h"
#include "Internal/Render/FontFile.h"
#include "Internal/Render/PaletteTypes.h"
#include "Internal/Render/QXTF.h"
#include "Internal/Render/KavoLineBatch.h"
#include "Internal/Render/KavoSpriteBatch.h"
#include "RHI/KavoRHI.h"
#include "System/CPAL.h"
#include "RHI/KavoRHIChoice.h"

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

namespace Platform {
class TShell;
}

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
// The full-screen size.
inline TScreen FullScreen{640, 400, 8};
inline float ScreenScale = 1.0f;
inline bool DoReinitFramebuffers = false;
inline bool DoRedraw = false;
// Set by a worker thread whose results show on the screen (the file browsers' checks); the main
// thread draws them with the next frame of moving content (DoRedraw belongs to the main thread).
inline std::atomic<bool> RedrawFromThread{false};
// From any thread: the main loop's wait for events ends now (new MIDI input, a worker's result).
void WakeMainLoop();
// A worker thread's result shows on the screen: RedrawFromThread, and the main loop wakes for it.
void RedrawFromWorker();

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
// The zoom factor the view eases towards (0..1).
inline float DestZoomFactor = 0;
inline bool UseFX = false;
// Zoom and rotation-reset runs: one-second eases from the values at their start (ticks in ms).
inline float ZoomFactorEx = 0, DestZoomFactorEx = 0;
inline bool ZoomTimeActive = false, RotationTimeActive = false;
inline int64_t ZoomTime = 0, RotationTime = 0;
inline float RotationGradXX = 0, RotationGradYY = 0;
// Where the work screen sits in the window (negative when it is larger than the window).
inline int32_t ScreenOffsetX = 0, ScreenOffsetY = 0;

// The largest window edge the program asks of a device, and the smallest (a window shell
// reports no side below 16 pixels).
inline constexpr int32_t MinWindowSize = 16;
inline constexpr int32_t MaxWindowSize = 16384;

void InitRHI(const TKavoRHINativeWindow& Window = {}, TKavoRHIPresent Present = {});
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
// One frame: DrawPage runs after the per-frame transform with the screen target bound, then the
// screen target is drawn onto the window's back buffer and the frame presented. The back buffer
// (for reading the picture back), or null when no frame could be drawn.
TKavoRHIRenderTarget* DrawScreenFrame(const std::function<void()>& DrawPage);
// The screen target drawn once onto Target, scaled to the rectangle (X, Y, Width, Height) of it,
// upright on every back-end; Target's picture is cleared to black first. With Rects (pixels of
// Target, rows from the top) Target keeps its picture and gets the screen target again only
// inside them (none: nothing is drawn).
void DrawScreenTargetOnto(TKavoRHIRenderTarget& Target, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          const std::vector<TKavoRHIRect>* Rects = nullptr);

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
// The GUI data start-up: the palette's derived colours, the splash picture and the mouse cursor.
void InitGUIData();
void InitGUIEngine(bool Unused);
void InitGlobalData();

// ---- the window shell: clipboard and the rest of its routines (null before start-up)
inline Platform::TShell* ProgramShell = nullptr;

// ---- palette and the character-cell drawing primitives (GlobalsDraw.cpp)
// Colour 16 leaves a layer out: a glyph with foreground 16, a cell background with background 16.
inline constexpr uint32_t ColourNone = 16;

constexpr TPaletteRGBAs PaletteToRGBAs(const TPalette& P) {
  TPaletteRGBAs r{};
  for (size_t i = 0; i < 16; ++i) r[i] = {P[i].R / 255.0f, P[i].G / 255.0f, P[i].B / 255.0f, 1.0f};
  return r;
}
constexpr TPaletteLookUp PaletteToLookUp(const TPalette& P) {
  TPaletteLookUp r{};
  for (size_t i = 0; i < 16; ++i) r[i] = P[i].R + P[i].G * 256u + P[i].B * 65536u + 255u * 16777216u;
  return r;
}
inline TPalette Palette = PredefinedPalettes[DefaultPredefinedPalette].Palette;
inline TPaletteLookUp PaletteLookUp = PaletteToLookUp(PredefinedPalettes[DefaultPredefinedPalette].Palette);
inline TPaletteRGBAs PaletteRGBAs = PaletteToRGBAs(PredefinedPalettes[DefaultPredefinedPalette].Palette);
inline bool ClassicMode = false;
// Set when the palette changes, so that cached pictures drawn in the old colours are rendered again.
inline bool PaletteChanged = false;

// Frame glyphs: top-left, top-right, bottom-left, bottom-right, top, bottom, left, right.
using TBoxGlyphs = std::array<uint8_t, 8>;
inline constexpr std::array<TBoxGlyphs, 3> Boxes{{{139, 138, 137, 136, 134, 129, 132, 131},
                                                  {128, 130, 133, 135, 129, 134, 131, 132},
                                                  {142, 144, 147, 149, 143, 148, 145, 146}}};
inline constexpr TBoxGlyphs ThickInnerBox{153, 152, 151, 150, 148, 143, 146, 145};
inline constexpr TBoxGlyphs ThinOuterCorneredBox{128, 141, 140, 135, 129, 134, 131, 132};
inline constexpr uint8_t TitleRuleGlyph = 154;
// Slider thumb glyphs by eighth-of-a-cell position: first cell and the cell after it.
inline constexpr std::array<uint8_t, 8> ThumbFirstGlyphs{155, 156, 157, 158, 159, 160, 161, 162};
inline constexpr std::array<uint8_t, 8> ThumbSecondGlyphs{0, 0, 0, 163, 164, 165, 166, 167};
// Level-meter tip of three cells by eighth, and a full segment.
inline constexpr std::array<std::array<uint8_t, 3>, 8> VUTipGlyphs{{{174, 0, 0}, {175, 0, 0}, {176, 0, 0},
    {176, 177, 0}, {176, 178, 0}, {176, 179, 180}, {176, 179, 181}, {176, 179, 182}}};
inline constexpr std::array<uint8_t, 3> VUFullGlyphs{176, 179, 182};
// Colour pairs (top/left, bottom/right) of the box styles (TBoxStyle), by Style and 3.
inline constexpr std::array<std::array<uint32_t, 2>, 4> BoxColourPairs{{{3, 1}, {1, 3}, {3, 3}, {1, 1}}};

void InitPalette(int32_t Index);
void SpriteAtlasSourceOfChar(uint8_t Ch, float& SrcX, float& SrcY, float& SrcW, float& SrcH, float& Layer);
float SpriteAtlasSolidLayer();
// The texture place every corner of a one-colour quad takes: the middle of the solid block.
float SpriteAtlasSolidX();
float SpriteAtlasSolidY();

void DrawFillRect(const CPAL::TCPALRect& Rect, uint32_t Colour);
void DrawFillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour);
void DrawRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Colour);
void DrawFillChars(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour);

void DrawCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg);
void DrawChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawByte(uint8_t B, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawFlipCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg);
void DrawFlipChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawHalfCharEx(uint8_t Ch, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg);
void DrawHalfChar(uint8_t Ch, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawFillCharEx(uint8_t Ch, uint32_t Fg, uint32_t Bg);

int32_t DrawTextEx(std::string_view S, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg);
int32_t DrawText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawHalfText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawTextLen(std::string_view S, int32_t Len, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawTextMiddle(std::string_view S, int32_t Row, uint32_t Fg, uint32_t Bg);
int32_t DrawFlipTextEx(std::string_view S, int32_t X, int32_t Y, uint32_t Fg, uint32_t Bg);
int32_t DrawFlipText(std::string_view S, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawFlipTextLen(std::string_view S, int32_t Len, int32_t Col, int32_t Row, uint32_t Fg, uint32_t Bg);
void DrawFlipTextMiddle(std::string_view S, int32_t Row, uint32_t Fg, uint32_t Bg);

void DrawBoxInternal(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, int32_t Set,
                     uint32_t Bg);
void DrawBoxInternalEx(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, int32_t Set,
                       uint32_t Bg);
void DrawThinInnerBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, uint32_t Bg);
void DrawThinOuterBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour, uint32_t Bg);
void DrawThickOuterBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Colour, uint32_t Bg);
void DrawThickInnerBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Light, uint32_t Dark, uint32_t Bg);
void DrawThinOuterCorneredBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Shade, uint32_t Bg);
void DrawBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TBoxStyle Style, uint32_t Bg);

void DrawThumbBar(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Value, bool Focused,
                  int32_t ThumbColour, uint32_t Bg, int32_t Limit);
void DrawThumbBarInternal(int32_t Width, int32_t X, int32_t Y, int32_t Pos, uint32_t Fg, uint32_t Bg, int32_t Limit);
// A level bar; Bg ColourNone draws only its glyphs, over a field already filled.
void DrawVUMeter(int32_t X, int32_t Y, int32_t Width, int32_t Value, uint32_t Colour, uint32_t PeakColour,
                 uint32_t Bg = 0);

float Dummy(float Value);
void DrawLine(float X1, float Y1, float X2, float Y2, uint32_t Colour, float Width);
void DrawLineClip(float X1, float Y1, float X2, float Y2, float XMin, float XMax, float YMin, float YMax,
                  uint32_t Colour);
void DrawPoint(float X, float Y, uint32_t Colour, float Size);
void DrawLineDotted(int32_t X, int32_t Y1, int32_t Y2, uint32_t Colour, float Size);
void DrawLineDottedEx(int32_t X1, int32_t X2, int32_t Y, uint32_t Colour, float Size);

// ---- flash messages in the status line and the software mouse cursor (GlobalsFlash.cpp)
inline bool FlashActive = false, FlashToStart = false;
inline uint32_t FlashStartTime = 0, FlashDuration = 0;
inline std::string FlashText;

void InitFlash();
void DoneFlash();
void ShowFlash(const std::string& Text, uint32_t Duration);
void CheckFlash();
void DrawFlash();

struct TMouse {
  int32_t X = 0, Y = 0, Button = 0;
};
// 32 rows of 32 picture pixels: "X" outline, "." inside, anything else transparent.
using TMouseCursor = std::array<std::array<char, 32>, 32>;
struct TMouseCursorPoint {
  float X, Y;
};
inline constexpr std::array<TMouseCursorPoint, 7> MouseCursorOutline{
    {{0, 0}, {0, 15}, {3, 11}, {6.5f, 18.5f}, {10.5f, 18.5f}, {7, 11}, {11, 11}}};
extern const TMouseCursor NormalCursor;

inline TMouse Mouse;
inline bool MouseActive = false;
inline bool UseHardwareCursor = false;
extern TMouseCursor MouseCursor;
inline std::unique_ptr<TKavoRHITexture> MouseCursorTexture;
inline bool MouseCursorHighRes = false;
inline int32_t MouseCursorScale = 4;
inline uint32_t MouseOffColor = 0, MouseOnColor = 0, MouseTransparentColor = 0;

float MouseCursorDistance(float X, float Y);
uint32_t MixMouseColor(uint32_t A, uint32_t B, float T);
// The cursor picture at the current scale and colours: (32 x Scale) squared packed pixels, the
// transparent ones 0.
std::vector<uint32_t> RenderMouseCursor();
void InitMouseCursor();
void DoRedrawMouseCursor();
void DoneMouseCursor();
void DrawMouse();

// ---- the header, the status line and the other displays around every page (GlobalsHeader.cpp)
inline constexpr const char* ProgramTitle = "KavoTracker v1.00.2026.09.16";
// The frame is drawn through the screen target (always, on this system).
inline bool UseFBO = true;
// The title of the page on screen; each page's draw routine sets it.
inline std::string ActivePage;
// Smoothed peak levels (0..1) of the left and right output and the waveform's automatic gain.
inline std::array<float, 2> HeaderMeterLevel{0.0f, 0.0f};
inline float HeaderScopeGain = 1.0f;

void DrawBackground();
// Refreshes the song's counters, then draws the header of rows 1 to 8, "Time" and the corner.
void DrawInfoConst();
void DrawTime();
void DrawPlayingStatus();
void DrawPageTitle();
void DrawFPS();
void DrawBorder();
// Whether the screen shows time moving: a song plays or a voice sounds (the play position, the
// meters, the scopes and the play markers move with it).
bool ScreenMoves();
// Whether there is anything to draw: a change asked for a frame (DoRedraw) or the screen moves.
bool DoNeedRedraw();
// The header corner (cells 58..78 by 5..8) that a left click toggles.
bool HeaderMeterHit(int32_t Col, int32_t Row);
void ToggleHeaderMeter();
// Copies the mixer's two scope rings and its write counter; false without a sound device.
bool GetHeaderMeterSamples(std::array<std::array<float, 2048>, 2>& Buffers, uint32_t& Position);
void DrawHeaderMeterBox();
void DrawHeaderVUMeter();
void DrawHeaderScope();
void DrawHeaderMeter();

}  // namespace Globals

// The shared state of the user interface and the settings.
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
