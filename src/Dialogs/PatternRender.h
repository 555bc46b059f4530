#pragma once
// Playing one pattern of the live song offline, through a private mixer, into a sample slot: all
// channels into one sample or one pattern channel alone. The song is borrowed from the audio
// device for the duration (the device plays silence) and given back afterwards.

#include <cstdint>

namespace PatternRender {

struct TPatternRenderSettings {
  int32_t Frequency = 48000;  // output rate; also the new sample's base frequency
  int32_t Bits = 32;          // 8, 16, 24 or 32
  int32_t Channels = 2;       // 1 or 2
  bool FloatingPoint = true;  // 32-bit floats instead of integers
  int32_t EndMode = 0;        // 0 cut at the last row, 1 ring out, 2 cut with the tail folded onto the start
};

// The dialog's choices, kept until the program ends (not saved in the configuration).
inline TPatternRenderSettings PatternRenderSettings;
void InitPatternRenderSettings();

// Frames per mixer block, and the most a render collects: ten minutes of audio.
inline constexpr int32_t RenderBlockFrames = 4096;
inline constexpr int32_t RenderLimitSeconds = 600;
// A ring-out block whose largest value is below this counts as silence.
inline constexpr float RenderSilence = 1.0f / 32768.0f;

// Renders Pattern as if played at order position Order; Channel is one pattern channel or -1 for
// all. True when sample slot Sample (1..255) was written (a slot without a sample gets one).
bool RenderPatternToSample(int32_t Order, int32_t Pattern, int32_t Channel, int32_t Sample,
                           const TPatternRenderSettings& Settings);

// The lowest slot 1..255 holding no sample or an empty one, or -1.
int32_t FindFreeSample();
// The lowest pattern 0..239 that exists and is empty, or -1.
int32_t FindEmptyPattern();
// The largest absolute value among Count floats; 0 for Count below 1.
float BlockPeak(const float* Data, int32_t Count);

}  // namespace PatternRender
