#pragma once
// The load sample page's waveform picture: the preview sample (slot 257 of the song) drawn into a
// texture of 31 x 4 cells with its loop and sustain-loop markers, and the play-position lines of
// the voices that play it, drawn over the picture on every frame from the playing snapshot.

#include <cstdint>
#include <memory>

class TCustomCanvas;
class TEngineSample;
class TTexture;

namespace PageLoadSample {

// The canvas control's cells.
inline constexpr int32_t CanvasColumn = 46, CanvasRow = 25, CanvasWidth = 31, CanvasHeight = 4;
// The preview slot of the song.
inline constexpr int32_t PreviewSample = 257;
// Palette colours of the picture.
inline constexpr uint32_t CanvasBackColour = 0, CanvasWaveColour = 13, CanvasLoopColour = 3, CanvasSustainColour = 5,
                          CanvasPositionColour = 6;

// Draws Sample (null allowed) over the whole texture: background, waveform from the minimum and
// maximum of each column's frames, then (with Markers) the loop and sustain-loop markers. The walk
// over the frames only compares values; the drawing is a fixed number of lines per column, so a
// huge sample costs one pass over its data and nothing more. The sample list's picture shares it.
void RenderSampleWaveform(TTexture& Texture, const TEngineSample* Sample, bool Markers = true);

// One vertical line in the position colour per voice of the playing snapshot that plays sample
// SampleNumber (of Length frames), over a canvas of Width x Height cells at (Column, Row): from
// one pixel above the canvas's top to its height below, at the canvas's left edge minus one pixel
// plus the canvas's pixel width times the voice's frame position divided by Length.
void DrawSampleCanvasPositionLines(int32_t Column, int32_t Row, int32_t Width, int32_t Height, int32_t SampleNumber,
                                   uint32_t Length);

// The page's canvas state: the control, its texture (created by the first draw) and the flags the
// control and the page set.
inline TCustomCanvas* PageLoadSampleCanvas = nullptr;
inline bool PageLoadSampleCanvasNeedToRealloc = false;
inline bool PageLoadSampleCanvasNeedToRedraw = false;
TTexture* PageLoadSampleCanvasTexture();

// Called at the start of each frame of the page: (re)creates the texture when needed, renders the
// preview sample when asked to, and hands the texture to the control.
void DoPageLoadSampleCanvas();
// Renders Sample into the texture (nothing without one); the page calls it after changing the
// preview sample, inside the audio lock.
void PageLoadSampleCanvasRedraw(const TEngineSample* Sample);
// One line per voice that plays the preview sample, after the controls are drawn.
void PageLoadSampleCanvasDrawPositionLines();
// Frees the texture (page shut-down).
void DonePageLoadSampleCanvas();

}  // namespace PageLoadSample
