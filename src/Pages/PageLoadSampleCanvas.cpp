/*
 * Renders sample data into a texture column by column and draws lines over it where voices are
 * playing. RenderSampleWaveform is the shared core: CanvasWaveform picks a reader for the sample
 * format and a matching TCanvasLane scaling, and CanvasPass walks each channel once. The page side
 * wraps this around one owned texture. DoPageLoadSampleCanvas has to run before the controls are
 * drawn, since it builds the texture, serves the two request flags and lends the texture to the
 * control.
 */
#include "Pages/PageLoadSampleCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Internal/Toolkit/CustomControls.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "OpenGL/Textures.h"

namespace PageLoadSample {

namespace {

// Owned here; the canvas control only borrows the raw pointer. Null until the first
// DoPageLoadSampleCanvas and again after DonePageLoadSampleCanvas.
std::unique_ptr<TTexture> CanvasTexture;

// One lane of the picture: how a stored value becomes a y. The y falls as the value rises, so the
// top of a column comes from its largest value and the bottom from its smallest.
struct TCanvasLane {
  int32_t Kind;  // 0 mono, 1 upper (left), 2 lower (right)
  int32_t H;

  // Adding 128 makes the byte unsigned before scaling. With H = 64, 127 gives y = 64 - 63 = 1, 0
  // gives 32, and -128 gives 64, one row below the texture, which CanvasPass clamps to 63.
  int32_t Int8(int32_t v) const {  // v: the signed byte
    const int32_t u = (v + 128) & 255, y = H - (u * H) / 256;
    return Kind == 0 ? y : Kind == 1 ? y / 2 : y / 2 + H / 2;
  }
  int32_t Int16(int32_t v) const {
    const int32_t h2 = H / 2, y = h2 - (h2 * v) / 32768;
    return Kind == 0 ? y : Kind == 1 ? y / 2 : y / 2 + h2;
  }
  int32_t Scaled(int32_t s) const {  // 24- and 32-bit values reduced to 16 bits
    const int32_t h2 = H / 2, h4 = H / 4;
    if (Kind == 0) return h2 - (h2 * s) / 32768;
    return h4 - (h4 * s) / 32768 + (Kind == 2 ? h2 : 0);
  }
  int32_t Float(float v) const {
    // The clamp keeps the later conversion to int32_t in range for extreme floats: at H = 64 a
    // mono value of 1e6 still gives only about -3.2e7.
    double x = std::isnan(v) ? 0.0 : std::clamp(double(v), -1e6, 1e6);
    const double h = double(H);
    x = Kind == 0 ? 0.5 * h - x * 0.5 * h : Kind == 1 ? 0.25 * h - x * 0.25 * h : 0.75 * h - x * 0.25 * h;
    return int32_t(std::nearbyint(x));  // ties to even in the default rounding mode
  }
};

// The smallest and largest value over frames [First, Last).
template <class Value, class Read>
void CanvasMinMax(uint32_t First, uint32_t Last, Read ReadValue, Value& Low, Value& High) {
  // The two tests are independent, so the first value can set both ends. The caller has to start
  // Low at the type's maximum and High at its lowest.
  for (uint32_t i = First; i < Last; ++i) {
    const Value v = ReadValue(i);
    if (v < Low) Low = v;
    if (v > High) High = v;
  }
}

// The 64-bit product keeps long samples from overflowing. Dividing by Length - 1 puts the last
// frame at column W, one past the picture, so callers clamp before drawing. Lengths 0 and 1 give
// column 0 instead of a division by zero.
int64_t CanvasColumnOf(uint64_t I, uint32_t Length, int32_t W) {
  return Length <= 1 ? 0 : int64_t(I * uint64_t(W) / uint64_t(Length - 1));
}

// One pass over a lane. Frames are grouped by their column; a group is closed, and drawn, when
// the next frame lies in another column: a line from the previous column's bottom to this one's
// top, then the column's span. The group still open when the frames run out is not drawn.
template <class Value, class Read, class ToY>
void CanvasPass(TTexture& T, uint32_t Length, Read ReadValue, ToY YOf, int32_t Centre, uint32_t Colour) {
  const int32_t W = T.Width, H = T.Height;
  int32_t prevX = 0, prevY = Centre;
  int64_t column = 0;
  int32_t yMin = std::numeric_limits<int32_t>::max(), yMax = -std::numeric_limits<int32_t>::max();
  uint64_t i = 0;
  while (i < Length) {
    // The first frame of a later column: the smallest j with j * W >= (column + 1) * (Length - 1).
    uint64_t end = Length;
    // Rounded-up division finds the end of the group without testing frames one by one. With W = 4
    // and Length = 9, column 0 gives (1 * 8 + 3) / 4 = 2, so it holds frames 0 and 1, and frame 2
    // opens column 1.
    if (Length > 1 && W > 0) end = std::min<uint64_t>(Length, (uint64_t(column + 1) * (Length - 1) + uint64_t(W) - 1) / uint64_t(W));
    end = std::max(end, i + 1);
    Value low = std::numeric_limits<Value>::max(), high = std::numeric_limits<Value>::lowest();
    CanvasMinMax(uint32_t(i), uint32_t(end), ReadValue, low, high);
    yMin = std::min(yMin, YOf(high));
    yMax = std::max(yMax, YOf(low));
    i = end;
    // A sample shorter than the picture skips columns. With Length = 3 and W = 8 the frames fall
    // in columns 0, 4 and 8; the last is drawn at x = 7, and the connecting lines bridge the gaps.
    const int64_t next = CanvasColumnOf(i, Length, W);
    if (next != column) {
      const int32_t x = int32_t(std::clamp<int64_t>(column, 0, W - 1));
      yMin = std::clamp(yMin, 0, H - 1);
      yMax = std::clamp(yMax, 0, H - 1);
      T.Line(prevX, prevY, x, yMin, Colour);
      T.Line(x, yMin, x, yMax, Colour);
      prevX = x;
      prevY = yMax;
      yMin = std::numeric_limits<int32_t>::max();
      yMax = -std::numeric_limits<int32_t>::max();
      column = next;
    }
  }
}

// A loop end equal to Length falls past the last column: with Length = 1000 and a width of 248,
// point 1000 gives column 248, which the clamp moves to 247.
void CanvasMarker(TTexture& T, uint32_t Point, uint32_t Length, uint32_t Colour) {
  const int32_t x = int32_t(std::clamp<int64_t>(CanvasColumnOf(Point, Length, T.Width), 0, T.Width - 1));
  T.Line(x, 0, x, T.Height - 1, Colour);
}

void CanvasWaveform(TTexture& T, const TEngineSample& S, uint32_t Colour) {
  const uint32_t bytes = S.BytesPerValue(), channels = S.Channels;
  // Formats that no reader below handles leave just the background: a zero value size, channel
  // counts other than 1 and 2, or floats that are not 32 bits wide.
  if (bytes == 0 || (channels != 1 && channels != 2) || (S.FloatingPoint && S.Bits != 32)) return;
  // Only the frames the data holds are read.
  const uint64_t frames = std::min<uint64_t>(S.Length, uint64_t(S.DataSize) / (uint64_t(bytes) * channels));
  const uint8_t* data = S.Data();
  if (data == nullptr || frames == 0) return;
  const uint32_t length = uint32_t(frames);
  const int32_t H = T.Height;
  for (uint32_t lane = 0; lane < channels; ++lane) {
    const TCanvasLane l{channels == 1 ? 0 : int32_t(lane + 1), H};
    const int32_t centre = channels == 1 ? H / 2 : lane == 0 ? H / 4 : H / 2 + H / 4;
    // Channels are interleaved, so a lane starts offset bytes in and steps over whole frames:
    // 16-bit stereo has stride 4 and offsets 0 and 2.
    const size_t stride = size_t(bytes) * channels, offset = size_t(bytes) * lane;
    const uint8_t* base = data + offset;
    switch (S.Bits) {
      case 8:
        CanvasPass<int32_t>(T, length, [&](uint32_t i) { return int32_t(int8_t(base[i * stride])); },
                            [&](int32_t v) { return l.Int8(v); }, centre, Colour);
        break;
      case 16:
        CanvasPass<int32_t>(
            T, length,
            [&](uint32_t i) {
              int16_t v;
              std::memcpy(&v, base + i * stride, 2);
              return int32_t(v);
            },
            [&](int32_t v) { return l.Int16(v); }, centre, Colour);
        break;
      case 24:
        CanvasPass<int32_t>(
            T, length,
            [&](uint32_t i) {
              const uint8_t* p = base + i * stride;
              // The three little-endian bytes go to the top of a 32-bit word so that the sign bit
              // lands in place: bytes 00 00 80 become -2147483648 and, after the division, -32768.
              return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) / 65536;
            },
            [&](int32_t s) { return l.Scaled(s); }, centre, Colour);
        break;
      case 32:
        if (S.FloatingPoint) {
          CanvasPass<float>(
              T, length,
              [&](uint32_t i) {
                float v;
                std::memcpy(&v, base + i * stride, 4);
                // A NaN fails both comparisons in CanvasMinMax, so a group made up of NaNs would
                // keep the starting extremes as its range; zero prevents that.
                return std::isnan(v) ? 0.0f : v;
              },
              [&](float v) { return l.Float(v); }, centre, Colour);
        } else {
          CanvasPass<int32_t>(
              T, length,
              [&](uint32_t i) {
                int32_t v;
                std::memcpy(&v, base + i * stride, 4);
                return v / 65536;
              },
              [&](int32_t s) { return l.Scaled(s); }, centre, Colour);
        }
        break;
      default: return;
    }
  }
}

}  // namespace

// The background is filled even for a null or empty sample, which clears the previous picture.
// Markers follow the waveform so that they lie on top of it.
void RenderSampleWaveform(TTexture& Texture, const TEngineSample* Sample, bool Markers) {
  const auto colour = [](uint32_t n) { return Globals::PaletteLookUp[n & 15]; };
  Texture.FillRect({0, 0, Texture.Width, Texture.Height}, colour(CanvasBackColour));
  if (Sample != nullptr && Sample->Length > 0 && Sample->Data() != nullptr && Texture.Width > 0 && Texture.Height > 0) {
    CanvasWaveform(Texture, *Sample, colour(CanvasWaveColour));
    if (Markers && Sample->Loop) {
      CanvasMarker(Texture, Sample->LoopStart, Sample->Length, colour(CanvasLoopColour));
      CanvasMarker(Texture, Sample->LoopEnd, Sample->Length, colour(CanvasLoopColour));
    }
    if (Markers && Sample->SustainLoop) {
      CanvasMarker(Texture, Sample->SustainLoopStart, Sample->Length, colour(CanvasSustainColour));
      CanvasMarker(Texture, Sample->SustainLoopEnd, Sample->Length, colour(CanvasSustainColour));
    }
  }
  Texture.Invalidate();
}

TTexture* PageLoadSampleCanvasTexture() { return CanvasTexture.get(); }

void DoPageLoadSampleCanvas() {
  if (!CanvasTexture) PageLoadSampleCanvasNeedToRealloc = true;
  if (PageLoadSampleCanvasNeedToRealloc) {
    // A new texture holds no picture yet, so every reallocation also asks for a redraw.
    CanvasTexture = std::make_unique<TTexture>(CanvasWidth * GlobalData::FontWidth, CanvasHeight * GlobalData::FontHeight, 32);
    PageLoadSampleCanvasNeedToRedraw = true;
    PageLoadSampleCanvasNeedToRealloc = false;
  }
  if (PageLoadSampleCanvasNeedToRedraw) {
    PageLoadSampleCanvasNeedToRedraw = false;
    if (Globals::Track) {
      auto& slot = Globals::Track->Samples[PreviewSample];
      if (!slot) {
        // The lock covers putting the new sample into the song's table and is released before the
        // drawing starts.
        Globals::TAudioLockGuard lock;
        slot = std::make_unique<TEngineSample>(PreviewSample);
      }
      PageLoadSampleCanvasRedraw(slot.get());
    }
  }
  if (PageLoadSampleCanvas != nullptr) {
    // Handed over on each call, because a reallocation above frees the texture the control pointed
    // to. Through the flag addresses the control can raise requests that the next call serves.
    PageLoadSampleCanvas->Texture = CanvasTexture.get();
    PageLoadSampleCanvas->SourceRect = {0, 0, CanvasTexture->Width, CanvasTexture->Height};
    PageLoadSampleCanvas->NeedToReallocFlag = &PageLoadSampleCanvasNeedToRealloc;
    PageLoadSampleCanvas->NeedToRedrawFlag = &PageLoadSampleCanvasNeedToRedraw;
  }
}

void PageLoadSampleCanvasRedraw(const TEngineSample* Sample) {
  if (CanvasTexture) RenderSampleWaveform(*CanvasTexture, Sample);
}

void DrawSampleCanvasPositionLines(int32_t Column, int32_t Row, int32_t Width, int32_t Height, int32_t SampleNumber,
                                   uint32_t Length) {
  if (!Globals::Track || Length == 0) return;
  const TEngineTrack& song = *Globals::Track;
  // Sprites still waiting in the batch go out first, so that the lines land over the picture.
  Globals::FlushBatchSprites();
  const int32_t fw = GlobalData::FontWidth, fh = GlobalData::FontHeight;
  const int32_t left = Column * fw - 1, top = Row * fh - 1, width = Width * fw, bottom = top + Height * fh;
  Globals::BeginBatchLines();
  const auto lines = [&](const auto& Table, int32_t Count) {
    for (int32_t i = 0; i < std::clamp(Count, 0, int32_t(Table.size())); ++i) {
      const TEngineSubTrackInfoChannel& e = Table[size_t(i)];
      if ((e.Flags & esticfACTIVE) == 0 || e.SampleNumber != SampleNumber) continue;
      // Widened to 64 bits so that position times width cannot overflow. With cells 8 pixels wide
      // the page's canvas has left = 367 and width = 248, so position 500 of 1000 gives x = 367 +
      // 124 = 491.
      const int64_t x = left + int64_t(e.Position) * width / int64_t(Length);
      Globals::DrawLine(float(x), float(top), float(x), float(bottom), CanvasPositionColour, 1.0f);
    }
  };
  const TEngineSubTrackInfo& info = Globals::SubTrackInfo;
  lines(info.TrackChannels, song.TrackChannelsCount);
  lines(info.NNAChannels, song.NNAChannelsCount);
  lines(info.DrumChannels, song.DrumChannelsCount);
  Globals::EndBatchLines();
}

void PageLoadSampleCanvasDrawPositionLines() {
  if (!Globals::Track) return;
  const TEngineSample* preview = Globals::Track->Samples[PreviewSample].get();
  if (preview == nullptr) return;
  DrawSampleCanvasPositionLines(CanvasColumn, CanvasRow, CanvasWidth, CanvasHeight, PreviewSample, preview->Length);
}

void DonePageLoadSampleCanvas() {
  // The control loses its pointer before the texture is freed. Clearing both flags loses nothing,
  // since the next DoPageLoadSampleCanvas finds no texture and raises them itself.
  if (PageLoadSampleCanvas != nullptr) PageLoadSampleCanvas->Texture = nullptr;
  CanvasTexture.reset();
  PageLoadSampleCanvasNeedToRealloc = PageLoadSampleCanvasNeedToRedraw = false;
}

}  // namespace PageLoadSample
