#pragma once
// The waveform control of the sample editor: one sample of the song drawn as a waveform, one lane
// per channel (at most two), with a zoomable and scrollable view, a cursor, a selection, the loop,
// sustain-loop and jump-point markers (which the mouse drags), the positions at which voices play
// the sample right now, and a scroll bar while zoomed in. The page runs the editing operations;
// this control holds the view model they read and reset.
//
// Zoomed out, a column of pixels stands for many frames: the minimum and maximum of each column
// are kept in a cache that is built only when the sample, the view, the width, the channel count
// or the frame count changed, or after InvalidatePeaks (which the page calls after every change of
// the data), so redrawing an unchanged view reads no sample data.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"

class TEngineSample;
class TEngineTrack;

struct TCustomSampleWaveEditorPeak {
  float Minimum = 0.0f;
  float Maximum = 0.0f;
};
using TCustomSampleWaveEditorPeaks = std::vector<TCustomSampleWaveEditorPeak>;

// One value of a sample as a float in -1..1: 0 without a sample or data, for a frame outside the
// sample or a value the data does not hold. Integers are scaled by 2^(bits-1); 24-bit values are
// three bytes, low byte first.
float GetSampleValue(const TEngineSample* Sample, int64_t Frame, int32_t Channel);

class TCustomSampleWaveEditor : public TCustomControl {
public:
  // Marker numbers: loop start and end, sustain loop start and end, then jump point k at 4 + k.
  enum : int32_t { mkLoopStart = 0, mkLoopEnd = 1, mkSustainStart = 2, mkSustainEnd = 3, mkFirstJumpPoint = 4 };

  explicit TCustomSampleWaveEditor(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;

  // The control's cell rectangle in pixels.
  int32_t PixelLeft() const;
  int32_t PixelTop() const;
  int32_t PixelWidth() const;
  int32_t PixelHeight() const;

  // The song's sample SampleNumber (1..255), else null.
  TEngineSample* CurrentSample() const;
  int64_t SampleLength() const;

  void InvalidatePeaks() { PeaksValid = false; }
  void ClampView();
  int32_t FrameToX(int64_t Frame) const;
  int64_t XToFrame(int32_t X) const;

  int64_t SelectionFirst() const { return std::min(SelectionAnchor, SelectionEnd); }
  int64_t SelectionLast() const { return std::max(SelectionAnchor, SelectionEnd); }
  bool HasSelection() const { return Selecting && SelectionFirst() < SelectionLast(); }
  void SelectAll();
  void ClearSelection();
  void SetCursor(int64_t Frame, bool Extend);

  void ZoomIn();
  void ZoomOut();
  void ZoomAll();
  void ZoomSelection();
  void ScrollFrames(int64_t N);
  void ShowCursor();
  bool HasScrollBar() const;
  int32_t ScrollBarHeight() const;
  void ScrollBarTo(int32_t X);

  // The frame of marker I, negative for a marker that is off or does not exist.
  int64_t MarkerFrame(int32_t I) const;
  static std::string MarkerName(int32_t I);
  int32_t MarkerAtX(int32_t X) const;
  void MoveMarker(int32_t I, int64_t Frame);
  void EndMarkerDrag();

  void BuildPeaks(const TEngineSample* Sample);
  // How often the cache has been built: drawing an unchanged view leaves it alone.
  uint64_t PeakBuilds() const { return PeakBuildCount; }

  std::array<TCustomSampleWaveEditorPeaks, 2> Peaks;
  int64_t PeakSampleNumber = -1;
  int64_t PeakViewStart = -1;
  int64_t PeakViewLength = -1;
  int32_t PeakWidth = -1;
  int32_t PeakChannels = -1;
  int64_t PeakSampleLength = -1;
  bool PeaksValid = false;
  TEngineTrack* Track = nullptr;
  int32_t SampleNumber = 0;
  int64_t ViewStart = 0;
  int64_t ViewLength = 0;
  int64_t CursorFrame = 0;
  bool Selecting = false;
  int64_t SelectionAnchor = 0;
  int64_t SelectionEnd = 0;
  int32_t DragMarker = -1;
  bool ScrollDragging = false;

private:
  // The channels shown: the sample's, 0 counting as 1 and at most 2.
  static int32_t ShownChannels(const TEngineSample& Sample);
  bool PeaksMatch(int32_t Channels) const;
  void DrawWave(const TEngineSample& Sample, int32_t WaveHeight);
  void DrawPlayPositions(const TEngineSample& Sample, int32_t WaveHeight);
  void DrawScrollBar(int32_t WaveHeight);
  // A one-pixel column over the wave height at X (relative), when it lies inside the control.
  void DrawColumn(int32_t X, int32_t WaveHeight, uint32_t Colour) const;

  uint64_t PeakBuildCount = 0;
  // The left button has been held since a press inside the control.
  bool Held = false;
};
