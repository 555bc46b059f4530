#pragma once
// The sample list page's tools on the current sample's data and on the song's sample slots:
// reverse, remove the DC offset, amplify, signed/unsigned flip, cut before or after the loop,
// renumbering (replace, swap, exchange, insert and remove a slot), and resizing or resampling to
// a new length with a chosen interpolation (nearest, linear, cubic, Blackman-windowed sinc).
//
// The routines that take a sample or a song expect the caller to hold the audio lock; those that
// take a sample number take the lock themselves, mark the song modified and report through the
// status-line flash. The page passes its current sample number.

#include <array>
#include <cstdint>
#include <vector>

class TEngineSample;
class TEngineTrack;

namespace PageSampleList {

// Old sample number to new sample number (only the low 16 or 8 bits are stored in the song).
using TSampleListSampleMap = std::array<int32_t, 256>;

// Operations of PageSampleListFloatTool.
enum TSampleListFloatOp : int32_t { sloReverse = 0, sloCentralise = 1, sloAmplify = 2 };

// Caller locks. Works on 32-bit float data converted once and converts back afterwards.
void PageSampleListFloatTool(TEngineSample& Sample, int32_t Operation, float Factor);
void PageSampleListSignedUnsigned(TEngineSample& Sample);
void PageSampleListLoopCut(TEngineSample& Sample, bool Pre);
void PageSampleListPlainMap(TSampleListSampleMap& Map);
void PageSampleListRemapSamples(TEngineTrack& Song, const TSampleListSampleMap& Map);

// Take the lock themselves and act on sample number Current of Globals::Track.
void PageSampleListAmplify(int32_t Current, int32_t Percent);
void PageSampleListReplaceSample(int32_t Current, int32_t Other);
void PageSampleListSwapSamples(int32_t Current, int32_t Other, bool Swap);
// Alt+Delete / Alt+Insert: remove or insert slot N with renumbering of every reference; true when
// the slots moved (removing needs an empty slot N, inserting an empty slot 255).
bool PageSampleListRemoveSlot(int32_t N);
bool PageSampleListInsertSlot(int32_t N);

// ---- resizing and resampling
inline constexpr int32_t SampleListPhases = 512;
// Tap count of a quality number: 4 gives 32, 5..12 give 8..1024, others below 5 give 0.
int32_t PageSampleListTaps(int32_t Quality);
double PageSampleListWindow(double X);
double PageSampleListSinc(double X);
// 512 phases x N taps, phase-major; each phase sums to 1.
std::vector<float> PageSampleListBuildSincTable(int32_t N, double Cutoff);
// The value of channel Channel at position P of interleaved float frames; reads beyond either end
// repeat the first or the last frame. Table may be null (then only qualities 0..3 interpolate).
float PageSampleListFetch(const float* Data, int32_t Frames, int32_t Channels, int32_t Channel, int32_t Quality,
                          int32_t N, const float* Table, double P);

enum class TSampleListResizeResult { Done, NoSample, SameLength, CannotWork };
// Caller locks. Gives Sample NewLength frames (below 1 becomes 1); KeepPitch scales the playback
// frequency with the length; Quality 0 takes the sample's own resampling setting.
TSampleListResizeResult PageSampleListResizeSampleData(TEngineSample& Sample, int32_t NewLength, bool KeepPitch,
                                                        int32_t Quality);
// Locks, resizes sample number Current of Globals::Track, marks the song modified and flashes.
void PageSampleListResizeSample(int32_t Current, int32_t NewLength, bool KeepPitch, int32_t Quality);

}  // namespace PageSampleList
