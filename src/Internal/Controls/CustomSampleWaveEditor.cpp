/*
 * Draws one sample's waveform and lets keys and mouse move the cursor, select, zoom, scroll and
 * drag loop and jump markers. The visible part is ViewStart and ViewLength in frames, which
 * FrameToX and XToFrame convert to and from pixels inside the control. Methods that change the
 * view finish with ClampView, which keeps it inside the sample, and then drop the cached peaks.
 * Draw clamps again, rebuilds the peaks only when PeaksMatch fails, and paints from back to front.
 * Markers and voice positions are shared with playback, so they are written or read under the
 * audio lock.
 */
#include "Internal/Controls/CustomSampleWaveEditor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace {

constexpr uint32_t WaveColour = 13, MiddleColour = 1, SelectionColour = 8, LoopColour = 2, SustainColour = 4,
                   JumpPointColour = 6, CursorFocusedColour = 3, CursorColour = 7, ScrollBarColour = 1,
                   ScrollThumbColour = 3;
// Markers and the pointer count as one when they lie closer than this many pixels.
constexpr int64_t WaveMarkerReach = 4;
// Button numbers of the wheel as HandleMouse receives them: 5 zooms in, 4 zooms out.
constexpr int32_t WaveWheelUp = 5, WaveWheelDown = 4;

int32_t WaveFW() { return GlobalData::FontWidth; }
int32_t WaveFH() { return GlobalData::FontHeight; }

// Saturates instead of wrapping. At deep zoom a far marker lies billions of pixels away, for
// example frame 4000000000 with 16 frames across 1000 pixels, and a wrapped value could land
// inside the view.
int32_t WaveToInt32(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The sprite colour of a voice's play position.
constexpr float PlayR = 0.25f, PlayG = 0.95f, PlayB = 0.25f, PlayA = 1.0f;

// Fills a pixel rectangle through the sprite batch from the atlas's solid spot. It takes the
// colour as four floats, where DrawFillRect takes a colour number.
void WaveSolid(float X, float Y, float W, float H, float R, float G, float B, float A) {
  Globals::AddSpriteToBatch(R, G, B, A, Globals::SpriteAtlasSolidX(), Globals::SpriteAtlasSolidY(), 0, 0, X, Y, W, H,
                            Globals::SpriteAtlasSolidLayer());
}

}  // namespace

namespace {

// The stored formats as the waveform reads them.
enum class TWaveFormat { None, Int8, Int16, Int24, Int32, Float };

// A depth other than 8, 16, 24 or 32 gives None, which WaveRead turns into silence, so such a
// sample draws as a flat line.
TWaveFormat WaveFormatOf(const TEngineSample& Sample) {
  if (Sample.FloatingPoint && Sample.Bits == 32) return TWaveFormat::Float;
  switch (Sample.Bits) {
    case 8: return TWaveFormat::Int8;
    case 16: return TWaveFormat::Int16;
    case 24: return TWaveFormat::Int24;
    case 32: return TWaveFormat::Int32;
    default: return TWaveFormat::None;
  }
}

// Raw value Element as -1..1: integers scaled by 2^(bits-1), 24-bit values three bytes low byte
// first, floats limited and a float that is not a number read as silence.
template <TWaveFormat Format>
float WaveRead(const uint8_t* Raw, uint64_t Element) {
  if constexpr (Format == TWaveFormat::Int8) {
    return float(int8_t(Raw[Element])) / 128.0f;
  } else if constexpr (Format == TWaveFormat::Int16) {
    const uint8_t* p = Raw + Element * 2;
    return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
  } else if constexpr (Format == TWaveFormat::Int24) {
    const uint8_t* p = Raw + Element * 3;
    // The three bytes go to the top of the 32-bit word so that the cast supplies the sign, hence
    // the divisor 2^31. Bytes 00 00 80 become 0x80000000 and read as -1.0; 00 00 40 read as 0.5.
    return float(double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) / 2147483648.0);
  } else if constexpr (Format == TWaveFormat::Int32) {
    const uint8_t* p = Raw + Element * 4;
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return float(double(int32_t(u)) / 2147483648.0);
  } else if constexpr (Format == TWaveFormat::Float) {
    uint32_t bits = 0;
    // Copied bytewise because the raw data need not be aligned for a float.
    std::memcpy(&bits, Raw + Element * 4, 4);
    const float v = std::bit_cast<float>(bits);
    return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
  } else {
    return 0.0f;
  }
}

// Calls Do with the reader of the sample's format (a lambda's template parameter), once, so that
// loops over many values decide the format outside the loop.
template <class TDo>
void WaveWithReader(TWaveFormat Format, TDo&& Do) {
  switch (Format) {
    case TWaveFormat::Int8: Do(WaveRead<TWaveFormat::Int8>); break;
    case TWaveFormat::Int16: Do(WaveRead<TWaveFormat::Int16>); break;
    case TWaveFormat::Int24: Do(WaveRead<TWaveFormat::Int24>); break;
    case TWaveFormat::Int32: Do(WaveRead<TWaveFormat::Int32>); break;
    case TWaveFormat::Float: Do(WaveRead<TWaveFormat::Float>); break;
    case TWaveFormat::None: Do(WaveRead<TWaveFormat::None>); break;
  }
}

// The element of a frame and channel, as GetSampleValue finds it; false when the sample has no
// such value (a frame outside it, a channel it lacks, a value the data does not hold).
bool WaveElement(const TEngineSample& Sample, int64_t Frame, int32_t Channel, uint64_t& Element) {
  if (Sample.Data() == nullptr || Frame < 0 || Frame >= int64_t(Sample.Length)) return false;
  const int32_t channels = Sample.Channels;
  // With one channel the Channel argument is ignored, so any number reads the single channel; a
  // count of 0 is handled the same way.
  if (channels > 1 && (Channel < 0 || Channel >= channels)) return false;
  // Channels are interleaved: in stereo, frame 3 of channel 1 is element 3 * 2 + 1 = 7.
  Element = channels > 1 ? uint64_t(Frame) * uint64_t(channels) + uint64_t(Channel) : uint64_t(Frame);
  // A length that claims more than the data holds reads nothing beyond it.
  return Element < Sample.RawValueCount();
}

}  // namespace

// Reads one value and decides the format on each call, which suits the few frames of a close view;
// WavePeak decides it once for a whole range. A null sample or a value WaveElement refuses reads
// as 0.
float GetSampleValue(const TEngineSample* Sample, int64_t Frame, int32_t Channel) {
  uint64_t element = 0;
  if (Sample == nullptr || !WaveElement(*Sample, Frame, Channel, element)) return 0.0f;
  float v = 0.0f;
  WaveWithReader(WaveFormatOf(*Sample), [&](auto Read) { v = Read(Sample->Data(), element); });
  return v;
}

TCustomSampleWaveEditor::TCustomSampleWaveEditor(TCustomControlList* List) : TCustomControl(List) {
  // These flags cover the keys that HandleKey turns into cursor movements.
  KeepLeftRight = KeepUpDown = KeepHomeEnd = KeepPageKeys = true;
}

// X, Y, Width and Height count character cells, so the four Pixel functions multiply by the font
// size: with a font 8 pixels wide, X = 2 starts at pixel 16.
int32_t TCustomSampleWaveEditor::PixelLeft() const { return X * WaveFW(); }
int32_t TCustomSampleWaveEditor::PixelTop() const { return Y * WaveFH(); }
int32_t TCustomSampleWaveEditor::PixelWidth() const { return Width * WaveFW(); }
int32_t TCustomSampleWaveEditor::PixelHeight() const { return Height * WaveFH(); }

// Looks the sample up anew on each call, so a replaced or removed sample is noticed. The result is
// null without a track, for a number outside 1..255 and for an empty slot, and callers must check
// it.
TEngineSample* TCustomSampleWaveEditor::CurrentSample() const {
  if (Track == nullptr || SampleNumber <= 0 || SampleNumber >= 256) return nullptr;
  return Track->Samples[size_t(SampleNumber)].get();
}

int64_t TCustomSampleWaveEditor::SampleLength() const {
  const TEngineSample* s = CurrentSample();
  return s ? int64_t(s->Length) : 0;
}

void TCustomSampleWaveEditor::ClampView() {
  const int64_t length = SampleLength();
  if (length <= 0) {
    ViewStart = ViewLength = CursorFrame = 0;
    Selecting = false;
    return;
  }
  // The length is settled before ViewStart, whose upper limit depends on it. A length of 0, as
  // after an empty sample, becomes the whole sample.
  if (ViewLength <= 0 || ViewLength > length) ViewLength = length;
  ViewStart = std::max<int64_t>(std::min(ViewStart, length - ViewLength), 0);
  CursorFrame = std::clamp<int64_t>(CursorFrame, 0, length);
  SelectionAnchor = std::clamp<int64_t>(SelectionAnchor, 0, length);
  SelectionEnd = std::clamp<int64_t>(SelectionEnd, 0, length);
}

// Gives the pixel column relative to the control's left edge. With ViewStart 200, ViewLength 1000
// and 300 pixels, frame 700 gives 500 * 300 / 1000 = 150. Frames outside the view can give
// negative columns or columns past the width, which callers must clip.
int32_t TCustomSampleWaveEditor::FrameToX(int64_t Frame) const {
  if (ViewLength < 1) return 0;
  return WaveToInt32((Frame - ViewStart) * PixelWidth() / ViewLength);
}

// The reverse of FrameToX, rounded to whole frames: in that same view pixel 150 gives 700, and
// pixel 1 gives 203. While several frames share a column, converting back need not return the same
// pixel. A pointer outside the control gives frames outside the view, which SetCursor and
// MoveMarker limit.
int64_t TCustomSampleWaveEditor::XToFrame(int32_t PixelX) const {
  const int32_t width = PixelWidth();
  if (width < 1) return ViewStart;
  return int64_t(PixelX) * ViewLength / width + ViewStart;
}

// Leaves the cursor where it is. A following extension keeps anchor 0, because Selecting is
// already set, and moves only the end.
void TCustomSampleWaveEditor::SelectAll() {
  const int64_t length = SampleLength();
  Selecting = length > 0;
  SelectionAnchor = 0;
  SelectionEnd = length;
}

void TCustomSampleWaveEditor::ClearSelection() {
  Selecting = false;
  SelectionAnchor = SelectionEnd = CursorFrame;
}

// Accepts any frame, since ClampView limits it before ShowCursor scrolls to it. Without Extend the
// selection is dropped and its anchor follows the cursor.
void TCustomSampleWaveEditor::SetCursor(int64_t Frame, bool Extend) {
  if (Extend) {
    if (!Selecting) {
      Selecting = true;
      // The anchor must be taken before the cursor moves: from cursor 100, extending to 150 gives
      // anchor 100 and end 150.
      SelectionAnchor = CursorFrame;
    }
  } else {
    Selecting = false;
    SelectionAnchor = Frame;
  }
  CursorFrame = SelectionEnd = Frame;
  ClampView();
  ShowCursor();
}

void TCustomSampleWaveEditor::ZoomIn() {
  if (SampleLength() <= 0) return;
  // Halving stops at 16 frames: a view of 20 becomes 16, and the next call returns at the test
  // below. That test also keeps a view already shorter than 16 from growing here.
  const int64_t length = std::max<int64_t>(ViewLength / 2, 16);
  if (length >= ViewLength) return;
  // Centres the new view on the cursor; near either end of the sample ClampView shifts it back
  // inside.
  ViewStart = CursorFrame - length / 2;
  ViewLength = length;
  ClampView();
  InvalidatePeaks();
}

void TCustomSampleWaveEditor::ZoomOut() {
  const int64_t frames = SampleLength();
  if (frames <= 0) return;
  const int64_t length = std::min(ViewLength * 2, frames);
  ViewStart = CursorFrame - length / 2;
  ViewLength = length;
  ClampView();
  InvalidatePeaks();
}

void TCustomSampleWaveEditor::ZoomAll() {
  ViewStart = 0;
  ViewLength = SampleLength();
  ClampView();
  InvalidatePeaks();
}

// Has no 16-frame floor, so a selection of 5 frames gives a view of 5, which ZoomIn then leaves
// alone and ZoomOut doubles to 10.
void TCustomSampleWaveEditor::ZoomSelection() {
  if (!HasSelection()) return;
  ViewStart = SelectionFirst();
  ViewLength = SelectionLast() - SelectionFirst();
  ClampView();
  InvalidatePeaks();
}

void TCustomSampleWaveEditor::ScrollFrames(int64_t N) {
  ViewStart += N;
  ClampView();
  InvalidatePeaks();
}

// Scrolls no further than needed: a cursor left of the view becomes its first frame, one to the
// right its last. With 100 frames shown from 0 and the cursor at 150, ViewStart becomes 51. A
// cursor at the sample's length is one frame too far, and ClampView pulls the view back.
void TCustomSampleWaveEditor::ShowCursor() {
  if (ViewLength <= 0) return;
  if (CursorFrame >= ViewStart && CursorFrame < ViewStart + ViewLength) return;
  if (CursorFrame < ViewStart) ViewStart = CursorFrame;
  else ViewStart = CursorFrame + 1 - ViewLength;
  ClampView();
  InvalidatePeaks();
}

bool TCustomSampleWaveEditor::HasScrollBar() const {
  const int64_t length = SampleLength();
  return length > 0 && ViewLength > 0 && ViewLength < length;
}

// The bar takes one text row from the wave only while part of the sample is out of view, so the
// wave's height changes with zooming.
int32_t TCustomSampleWaveEditor::ScrollBarHeight() const { return HasScrollBar() ? WaveFH() : 0; }

void TCustomSampleWaveEditor::ScrollBarTo(int32_t PixelX) {
  const int32_t width = PixelWidth();
  const int64_t length = SampleLength();
  if (width <= 0 || length <= 0) return;
  const int64_t x = std::clamp(PixelX, 0, width - 1);
  // Centres the view on the pointed position: at pixel 150 of 300, with 3000 frames and 1000
  // shown, the start is 1500 - 500 = 1000.
  ViewStart = x * length / width - ViewLength / 2;
  ClampView();
  InvalidatePeaks();
}

// Numbers the loop and sustain ends first and the jump points from mkFirstJumpPoint on. The result
// -1 means that there is no such marker now, either because its loop is off or because the jump
// point does not exist; the drawing and MarkerAtX skip it.
int64_t TCustomSampleWaveEditor::MarkerFrame(int32_t I) const {
  const TEngineSample* s = CurrentSample();
  if (s == nullptr || I < 0) return -1;
  switch (I) {
    case mkLoopStart: return s->Loop ? int64_t(s->LoopStart) : -1;
    case mkLoopEnd: return s->Loop ? int64_t(s->LoopEnd) : -1;
    case mkSustainStart: return s->SustainLoop ? int64_t(s->SustainLoopStart) : -1;
    case mkSustainEnd: return s->SustainLoop ? int64_t(s->SustainLoopEnd) : -1;
    default: {
      const size_t k = size_t(I - mkFirstJumpPoint);
      return k < s->JumpPoints.size() ? int64_t(s->JumpPoints[k]) : -1;
    }
  }
}

std::string TCustomSampleWaveEditor::MarkerName(int32_t I) {
  switch (I) {
    case mkLoopStart: return "Loop start";
    case mkLoopEnd: return "Loop end";
    case mkSustainStart: return "Sustain loop start";
    case mkSustainEnd: return "Sustain loop end";
    default: return "Jump point " + EngineFunctions::Hex2C(uint8_t(I - mkFirstJumpPoint));
  }
}

int32_t TCustomSampleWaveEditor::MarkerAtX(int32_t PixelX) const {
  const TEngineSample* s = CurrentSample();
  if (s == nullptr) return -1;
  const int32_t count = mkFirstJumpPoint + int32_t(s->JumpPoints.size());
  int32_t best = -1;
  int64_t bestDistance = WaveMarkerReach;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t frame = MarkerFrame(i);
    if (frame < 0) continue;
    const int64_t distance = std::abs(int64_t(FrameToX(frame)) - PixelX);
    // The strict comparison means a distance of 3 pixels hits and 4 does not, and that of equally
    // near markers the lowest number wins, so a loop end is picked before a jump point on the same
    // column.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Called for each pointer movement of a drag. A loop's start and end cannot cross: the dragged one
// stops one frame short of its partner, which stays put.
void TCustomSampleWaveEditor::MoveMarker(int32_t I, int64_t Frame) {
  TEngineSample* s = CurrentSample();
  if (s == nullptr || I < 0) return;
  const int64_t length = s->Length;
  const int64_t frame = std::clamp<int64_t>(Frame, 0, length);
  // Playback uses the sample too, so the fields change only under the audio lock.
  Globals::TAudioLockGuard lock;
  switch (I) {
    case mkLoopStart:
      // With LoopEnd 100, dragging the start to 120 stores 99. With LoopEnd 0 the result would be
      // -1, which the outer maximum raises to 0 before the unsigned cast.
      s->LoopStart = uint32_t(std::max<int64_t>(frame >= s->LoopEnd ? int64_t(s->LoopEnd) - 1 : frame, 0));
      break;
    case mkLoopEnd:
      s->LoopEnd = uint32_t(std::min<int64_t>(frame <= s->LoopStart ? int64_t(s->LoopStart) + 1 : frame, length));
      break;
    case mkSustainStart:
      s->SustainLoopStart =
          uint32_t(std::max<int64_t>(frame >= s->SustainLoopEnd ? int64_t(s->SustainLoopEnd) - 1 : frame, 0));
      break;
    case mkSustainEnd:
      s->SustainLoopEnd = uint32_t(
          std::min<int64_t>(frame <= s->SustainLoopStart ? int64_t(s->SustainLoopStart) + 1 : frame, length));
      break;
    default: {
      const size_t k = size_t(I - mkFirstJumpPoint);
      if (k >= s->JumpPoints.size()) return;
      // Jump points are stored signed, hence the limit, and they are not kept in order among
      // themselves.
      s->JumpPoints[k] = int32_t(std::min<int64_t>(frame, std::numeric_limits<int32_t>::max()));
      break;
    }
  }
  if (Track != nullptr) Track->Modified = true;
}

// Runs at each button release, so it does nothing when no marker was dragged. DragMarker is
// cleared first, which ends the drag even if the sample has gone.
void TCustomSampleWaveEditor::EndMarkerDrag() {
  const int32_t marker = DragMarker;
  DragMarker = -1;
  TEngineSample* s = CurrentSample();
  if (marker < 0 || s == nullptr) return;
  {
    Globals::TAudioLockGuard lock;
    s->Berichtigen(true);
  }
  InvalidatePeaks();
  // The frame is read again after Berichtigen, so the message shows what the sample holds now
  // rather than where the pointer was.
  Globals::ShowFlash(MarkerName(marker) + " at " + std::to_string(std::max<int64_t>(MarkerFrame(marker), 0)), 1000);
}

int32_t TCustomSampleWaveEditor::ShownChannels(const TEngineSample& Sample) {
  // At most two lanes are drawn, matching the two entries of Peaks; a channel count of 0 is
  // treated as one.
  return std::clamp<int32_t>(Sample.Channels, 1, 2);
}

namespace {

// The minimum and maximum of GetSampleValue over frames [First, Last) of one channel (First <
// Last within the sample), with the format decided once.
TCustomSampleWaveEditorPeak WavePeak(const TEngineSample& Sample, int64_t First, int64_t Last, int32_t Channel) {
  // Starts with the limits reversed, so that the first value read, which lies in -1..1, replaces
  // both.
  float minimum = 1.0f, maximum = -1.0f;
  uint64_t first = 0, last = 0;
  // Frames whose values the data does not hold read as 0, as GetSampleValue reads them.
  const bool firstHeld = WaveElement(Sample, First, Channel, first);
  const bool lastHeld = WaveElement(Sample, Last - 1, Channel, last);
  if (!firstHeld || !lastHeld) {
    minimum = maximum = 0.0f;
    // Elements rise with the frame, so if the first is not held, none after it is.
    if (!firstHeld) return {minimum, maximum};
    const uint64_t stride = Sample.Channels > 1 ? Sample.Channels : 1;
    // Steps to the last held element of this channel: in stereo, from element 4 with 9 values
    // held, 4 + (8 - 4) / 2 * 2 = 8. The limits begin at 0 here to account for the missing frames.
    last = first + (Sample.RawValueCount() - 1 - first) / stride * stride;
  }
  const uint64_t stride = Sample.Channels > 1 ? Sample.Channels : 1;
  const uint8_t* raw = Sample.Data();
  WaveWithReader(WaveFormatOf(Sample), [&](auto Read) {
    for (uint64_t e = first; e <= last; e += stride) {
      const float v = Read(raw, e);
      minimum = std::min(minimum, v);
      maximum = std::max(maximum, v);
    }
  });
  return {minimum, maximum};
}

}  // namespace

// Fills one minimum and maximum per pixel column and shown channel, then records the state they
// were made from for PeaksMatch. With no sample the length is 0, so each column is skipped before
// the pointer is read.
void TCustomSampleWaveEditor::BuildPeaks(const TEngineSample* Sample) {
  const int32_t width = PixelWidth();
  if (width <= 0) return;
  const int32_t channels = Sample ? ShownChannels(*Sample) : 1;
  const int64_t length = Sample ? int64_t(Sample->Length) : 0;
  // The second channel's list is emptied for a mono sample, so no peaks of an earlier stereo
  // sample remain.
  for (int32_t c = 0; c < 2; ++c) Peaks[size_t(c)].assign(c < channels ? size_t(width) : 0, {});
  for (int32_t c = 0; c < channels; ++c) {
    TCustomSampleWaveEditorPeaks& peaks = Peaks[size_t(c)];
    for (int32_t j = 0; j < width; ++j) {
      // Both borders use the same rounding, so neighbouring columns neither overlap nor leave gaps
      // when zoomed out: with 1000 frames on 300 pixels, column 1 covers frames 3 to 5 and column
      // 2 starts at 6.
      const int64_t first = ViewStart + int64_t(j) * ViewLength / width;
      int64_t last = ViewStart + int64_t(j + 1) * ViewLength / width;
      // When there are fewer frames than pixels a column's range can be empty; it then takes the
      // one frame it lies on.
      if (first >= last) last = first + 1;
      last = std::min(last, length);
      if (first >= last) continue;
      peaks[size_t(j)] = WavePeak(*Sample, first, last, c);
    }
  }
  PeakSampleNumber = SampleNumber;
  PeakViewStart = ViewStart;
  PeakViewLength = ViewLength;
  PeakWidth = width;
  PeakChannels = channels;
  PeakSampleLength = length;
  PeaksValid = true;
  ++PeakBuildCount;
}

// Compares only the view, size, number, length and channels. A change to the sample values alone
// is not noticed here, so whoever makes one must invalidate the peaks.
bool TCustomSampleWaveEditor::PeaksMatch(int32_t Channels) const {
  return PeaksValid && PeakSampleNumber == SampleNumber && PeakViewStart == ViewStart &&
         PeakViewLength == ViewLength && PeakWidth == PixelWidth() && PeakChannels == Channels &&
         PeakSampleLength == SampleLength();
}

// Drops columns outside the control, which lets callers pass FrameToX results unchecked.
void TCustomSampleWaveEditor::DrawColumn(int32_t PixelX, int32_t WaveHeight, uint32_t Colour) const {
  if (PixelX < 0 || PixelX >= PixelWidth()) return;
  Globals::DrawFillRect(PixelLeft() + PixelX, PixelTop(), PixelLeft() + PixelX, PixelTop() + WaveHeight - 1, Colour);
}

void TCustomSampleWaveEditor::Draw() {
  if (!Visible) return;
  Globals::DrawFillChars(X, Y, X + Width - 1, Y + Height - 1, 0);
  const TEngineSample* s = CurrentSample();
  if (s == nullptr || s->Length == 0 || s->Data() == nullptr) {
    Globals::DrawText("No sample data", X + (Width - 14) / 2, Y + Height / 2, 1, 0);
    return;
  }
  // The sample may have been changed or replaced since the last drawing. The clamping must precede
  // the wave height and the peaks, since both depend on the view.
  ClampView();
  const int32_t waveHeight = std::max(PixelHeight() - ScrollBarHeight(), 2);
  if (!PeaksMatch(ShownChannels(*s))) BuildPeaks(s);
  if (HasSelection()) {
    const int32_t x1 = std::max(FrameToX(SelectionFirst()), 0);
    // The selection's end is exclusive, hence the column before it; both sides are cut to the
    // control because the selection may reach beyond the view.
    const int32_t x2 = std::min(FrameToX(SelectionLast()) - 1, PixelWidth() - 1);
    if (x1 <= x2)
      Globals::DrawFillRect(PixelLeft() + x1, PixelTop(), PixelLeft() + x2, PixelTop() + waveHeight - 1,
                            SelectionColour);
  }
  DrawWave(*s, waveHeight);
  for (int32_t i = 0; i < mkFirstJumpPoint + int32_t(s->JumpPoints.size()); ++i) {
    const int64_t frame = MarkerFrame(i);
    if (frame < 0) continue;
    const uint32_t colour = i <= mkLoopEnd ? LoopColour : i <= mkSustainEnd ? SustainColour : JumpPointColour;
    DrawColumn(FrameToX(frame), waveHeight, colour);
  }
  DrawPlayPositions(*s, waveHeight);
  DrawColumn(FrameToX(CursorFrame), waveHeight, Focused() ? CursorFocusedColour : CursorColour);
  if (HasScrollBar()) DrawScrollBar(waveHeight);
}

void TCustomSampleWaveEditor::DrawWave(const TEngineSample& Sample, int32_t WaveHeight) {
  const int32_t channels = ShownChannels(Sample);
  const int32_t lane = WaveHeight / channels, half = lane / 2;
  const int32_t left = PixelLeft(), width = PixelWidth();
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t laneTop = PixelTop() + c * lane, laneBottom = laneTop + lane - 1, middle = laneTop + half;
    const auto y = [&](float Value) {
      // Value 1 is the lane's top. In a lane of 100 pixels half is 50, so -1 would fall on pixel
      // 100, and the clamp keeps it on 99, out of the next lane.
      return std::clamp(middle - int32_t(std::trunc(Value * float(half))), laneTop, laneBottom);
    };
    Globals::DrawFillRect(left, middle, left + width - 1, middle, MiddleColour);
    // With more frames than pixels each column shows a bar from its minimum to its maximum;
    // otherwise single frames are joined by lines.
    if (ViewLength > width) {
      const TCustomSampleWaveEditorPeaks& peaks = Peaks[size_t(c)];
      int32_t previousTop = 0, previousBottom = 0;
      for (int32_t j = 0; j < width && size_t(j) < peaks.size(); ++j) {
        int32_t top = y(peaks[size_t(j)].Maximum), bottom = y(peaks[size_t(j)].Minimum);
        // Reaching the previous column's bar keeps steep edges from breaking into dots.
        if (j > 0) {
          // For example, after a bar from 40 to 50, one from 70 to 80 is drawn from 50 to 80.
          top = std::min(top, previousBottom);
          bottom = std::max(bottom, previousTop);
        }
        Globals::DrawFillRect(left + j, top, left + j, bottom, WaveColour);
        previousTop = top;
        previousBottom = bottom;
      }
    } else {
      // Each line runs from f to f + 1, so the last frame of the sample starts none. If the sample
      // continues past the view, the final line leads to the first frame beyond it.
      const int64_t last = std::min(ViewStart + ViewLength, int64_t(Sample.Length) - 1);
      Globals::FlushBatchSprites();
      Globals::BeginBatchLines();
      for (int64_t f = ViewStart; f < last; ++f)
        Globals::DrawLine(float(left + FrameToX(f)), float(y(GetSampleValue(&Sample, f, c))),
                          float(left + FrameToX(f + 1)), float(y(GetSampleValue(&Sample, f + 1, c))), WaveColour, 1);
      Globals::EndBatchLines();
    }
  }
}

void TCustomSampleWaveEditor::DrawPlayPositions(const TEngineSample& Sample, int32_t WaveHeight) {
  if (Track == nullptr) return;
  const int64_t length = Sample.Length;
  // The voices are the device feeder's, which moves them under the audio lock.
  std::vector<int64_t> frames;
  {
    // The lock covers only the collecting of positions; drawing happens after it is released, so
    // playback is not held up by it.
    Globals::TAudioLockGuard lock;
    for (const TEngineChannelArray* voices :
         {&Track->TrackChannels, &Track->NNAChannels, &Track->DrumChannels, &Track->UserChannels})
      for (const auto& voice : *voices)
        if (voice && voice->MixSample == &Sample && !voice->SampleFinished && !voice->Disabled)
          frames.push_back(voice->SamplePosition / EngineConstants::PositionFactor);
  }
  // Converted positions may lie outside the view or the sample, and both are skipped. Several
  // voices playing this sample each get their own line.
  for (const int64_t frame : frames) {
    if (frame < 0 || frame > length) continue;
    const int32_t x = FrameToX(frame);
    if (x < 0 || x >= PixelWidth()) continue;
    WaveSolid(float(PixelLeft() + x), float(PixelTop()), 1.0f, float(WaveHeight), PlayR, PlayG, PlayB, PlayA);
  }
}

// Needs a length above 0 because it divides by it; Draw calls it only when HasScrollBar holds.
void TCustomSampleWaveEditor::DrawScrollBar(int32_t WaveHeight) {
  const int32_t width = PixelWidth(), top = PixelTop() + WaveHeight, height = WaveFH();
  const int64_t length = SampleLength();
  Globals::DrawFillRect(PixelLeft(), top, PixelLeft() + width - 1, top + height - 1, ScrollBarColour);
  int64_t x1 = int64_t(width) * ViewStart / length, x2 = int64_t(width) * (ViewStart + ViewLength) / length;
  // Keeps the thumb at least one pixel wide in a very long sample. Normally it shows the
  // proportion: 1000 frames from 1000 on, out of 3000, cover pixels 100 to 199 of 300.
  x2 = std::max(x2, x1 + 1);
  x1 = std::max<int64_t>(x1, 0);
  x2 = std::min<int64_t>(x2, width);
  if (height > 2)
    Globals::DrawFillRect(PixelLeft() + int32_t(x1), top + 1, PixelLeft() + int32_t(x2) - 1, top + height - 2,
                          ScrollThumbColour);
}

bool TCustomSampleWaveEditor::HandleKey(CPAL::PKeySym Key, bool Forced) {
  if (!Live() || Key == nullptr || Key->IsMIDI) return false;
  // The base class sees the key first, and its answer is returned for keys not used here,
  // including those with Ctrl or Alt.
  const bool inherited = TCustomControl::HandleKey(Key, Forced);
  if (!(Focused() || Forced) || (Key->Modifiers & (CPAL::ModCtrl | CPAL::ModAltMetaMode))) return inherited;
  const bool extend = Key->Modifiers & CPAL::ModShift;
  const int32_t width = PixelWidth();
  // One arrow press moves by about one pixel: 1000 frames on 300 pixels give a step of 3, and a
  // close view gives at least 1.
  const int64_t step = std::max<int64_t>(width > 0 ? ViewLength / width : 1, 1);
  int64_t frame = CursorFrame;
  switch (Key->Sym) {
    case CPAL::ksRight: frame += step; break;
    case CPAL::ksLeft: frame -= step; break;
    case CPAL::ksHome: frame = 0; break;
    case CPAL::ksEnd: frame = SampleLength(); break;
    case CPAL::ksPageUp: frame -= ViewLength; break;
    case CPAL::ksPageDown: frame += ViewLength; break;
    default: return inherited;
  }
  // The frame may be negative or past the end at this point; SetCursor limits it and scrolls the
  // view along.
  SetCursor(frame, extend);
  Globals::DoRedraw = true;
  return true;
}

// The first event of button 1 decides what a drag does: scroll, move a marker, or place the cursor
// and then extend a selection. Held, ScrollDragging and DragMarker keep that choice until the
// release.
bool TCustomSampleWaveEditor::HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) {
  if (!Live()) return false;
  TCustomControl::HandleMouse(MouseX, MouseY, Button);
  // Held lets a drag and its release through even when the pointer has left the control.
  const bool inside = MouseX >= PixelLeft() && MouseX < PixelLeft() + PixelWidth() && MouseY >= PixelTop() &&
                      MouseY < PixelTop() + PixelHeight();
  // A pointer moving with no button held over the control is not an event for it (it would take
  // the focus from the buttons on its way).
  if ((!inside && !Held) || Button == 0) return false;
  TakeFocus();
  switch (Button) {
    case -1:
      EndMarkerDrag();
      ScrollDragging = false;
      Held = false;
      Globals::DoRedraw = true;
      return true;
    case WaveWheelUp:
    case WaveWheelDown:
      if (Button == WaveWheelUp) ZoomIn();
      else ZoomOut();
      Globals::DoRedraw = true;
      return true;
    case 1: break;
    default: return false;
  }
  if (SampleLength() <= 0) return false;
  const int32_t x = MouseX - PixelLeft();
  const int64_t frame = XToFrame(x);
  // The bar is tested only on the first press, so a marker or selection drag that wanders over it
  // carries on, and a scroll drag continues above it.
  if (ScrollDragging || (!Held && HasScrollBar() && MouseY >= PixelTop() + PixelHeight() - ScrollBarHeight())) {
    Held = ScrollDragging = true;
    ScrollBarTo(x);
  } else if (!Held) {
    Held = true;
    DragMarker = MarkerAtX(x);
    // Pressing a marker leaves the cursor and the selection as they are.
    if (DragMarker < 0) SetCursor(frame, false);
  } else if (DragMarker < 0) {
    SetCursor(frame, true);
  } else {
    MoveMarker(DragMarker, frame);
  }
  Globals::DoRedraw = true;
  return true;
}
