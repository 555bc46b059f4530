#include "Dialogs/PatternRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Playback/EngineInstrumentFiles.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/GlobalsState.h"

namespace PatternRender {

namespace {

constexpr int32_t RenderSampleSlots = 256;   // slots 1..255
constexpr int32_t RenderPatternSlots = 240;  // patterns 0..239; 240 and up are markers

// Takes the song away from the device for an offline run and gives it back on every path: the
// device mixer plays silence meanwhile, and the song restarts at row 0 of wherever the run left it.
class TPatternRenderBorrow {
public:
  explicit TPatternRenderBorrow(TEngineTrack& Song) : Song(Song) {
    Globals::TAudioLockGuard lock;
    MixRate = Song.MixFrequency;
    PatternOnly = Song.PatternPlayMode;
    Playing = Song.Playing;
    Offline = Song.OfflineRendering;
    Song.Playing = false;
    Song.ForceReset();
    if (Globals::TrackMixer) Globals::TrackMixer->Suspended = true;
  }
  ~TPatternRenderBorrow() {
    Globals::TAudioLockGuard lock;
    Song.Playing = false;
    Song.OfflineRendering = Offline;
    Song.PatternPlayMode = PatternOnly;
    Song.SetMixFrequenz(MixRate);
    Song.ForceReset();
    Song.PlayInit();
    Song.Playing = Playing;
    if (Globals::TrackMixer) Globals::TrackMixer->Suspended = false;
  }
  TPatternRenderBorrow(const TPatternRenderBorrow&) = delete;
  TPatternRenderBorrow& operator=(const TPatternRenderBorrow&) = delete;

private:
  TEngineTrack& Song;
  int32_t MixRate = 0;
  bool PatternOnly = false, Playing = false, Offline = false;
};

// Stores one value in [-1, 1] scaled to a signed integer of Bytes bytes, least significant first.
void PatternRenderStoreInteger(uint8_t* Out, float Value, int32_t Bytes, double Scale) {
  const double v = std::clamp(static_cast<double>(Value), -1.0, 1.0);
  const int64_t n = std::llround(v * Scale);
  for (int32_t b = 0; b < Bytes; ++b) Out[b] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * b));
}

void PatternRenderWriteSample(TEngineSample& S, const std::vector<float>& Values, int32_t Frames,
                              const TPatternRenderSettings& Settings) {
  S.Clear();
  const bool isFloat = Settings.FloatingPoint;
  const int32_t bits = isFloat ? 32 : Settings.Bits;
  S.Bits = static_cast<uint8_t>(bits);
  S.FloatingPoint = isFloat;
  S.Channels = static_cast<uint8_t>(Settings.Channels);
  S.BaseFrequency = static_cast<uint32_t>(Settings.Frequency);
  S.Length = static_cast<uint32_t>(Frames);
  const int32_t bytes = bits / 8;
  const size_t count = static_cast<size_t>(Frames) * static_cast<size_t>(Settings.Channels);
  S.Vergroessern(static_cast<uint32_t>(count * static_cast<size_t>(bytes)));
  uint8_t* out = S.Data();
  for (size_t i = 0; i < count; ++i, out += bytes) {
    const float v = Values[i];
    if (isFloat) {
      std::memcpy(out, &v, 4);
      continue;
    }
    switch (bits) {
      case 8: PatternRenderStoreInteger(out, v, 1, 127.0); break;
      case 16: PatternRenderStoreInteger(out, v, 2, 32767.0); break;
      case 24: PatternRenderStoreInteger(out, v, 3, 8388607.0); break;
      default: PatternRenderStoreInteger(out, v, 4, 2147483647.0); break;
    }
  }
  S.Berichtigen(true);
}

}  // namespace

void InitPatternRenderSettings() { PatternRenderSettings = TPatternRenderSettings{}; }

float BlockPeak(const float* Data, int32_t Count) {
  float peak = 0.0f;
  for (int32_t i = 0; i < Count; ++i) peak = std::max(peak, std::fabs(Data[i]));
  return peak;
}

int32_t FindFreeSample() {
  if (!Globals::Track) return -1;
  // A slot that holds no sample at all is free as well: a loaded song has sample objects only in
  // the slots it uses.
  const int32_t slot = EngineInstrumentFiles::FindFreeSampleSlot(*Globals::Track, 1, RenderSampleSlots - 1);
  return slot > 0 ? slot : -1;
}

int32_t FindEmptyPattern() {
  if (!Globals::Track) return -1;
  for (int32_t i = 0; i < RenderPatternSlots; ++i) {
    const auto& p = Globals::Track->Patterns[static_cast<size_t>(i)];
    if (p && p->IstLeer()) return i;
  }
  return -1;
}

bool RenderPatternToSample(int32_t Order, int32_t Pattern, int32_t Channel, int32_t Sample,
                           const TPatternRenderSettings& Settings) {
  if (!Globals::Track) return false;
  TEngineTrack& song = *Globals::Track;
  if (Sample <= 0 || Sample >= RenderSampleSlots) return false;
  if (Pattern < 0 || Pattern >= RenderPatternSlots) return false;
  if (!song.Patterns[static_cast<size_t>(Pattern)]) return false;
  const int32_t channels = Settings.Channels == 1 ? 1 : 2;
  const int32_t rate = std::max(Settings.Frequency, 1);

  TPatternRenderBorrow borrow(song);

  TEngineTrackMixer mixer(&song);
  mixer.MaxChannelsToMix = 256;
  mixer.SoloChannel = Channel;
  mixer.SoloInstrument = -1;
  mixer.SoloSample = -1;
  mixer.FloatingPoint = true;
  mixer.Bits = 32;
  mixer.Channels = static_cast<uint8_t>(channels);
  mixer.SampleRate = rate;
  mixer.SetBufferSize(RenderBlockFrames);

  song.SetMixFrequenz(rate);
  song.OfflineRendering = true;
  song.PlayInit();
  song.CurrentPattern = Pattern;
  song.CurrentOrder = -1;
  song.NextRow = 0;
  song.NextOrder = Order;
  song.PatternPlayMode = true;
  song.Playing = true;

  const int64_t limit = static_cast<int64_t>(rate) * RenderLimitSeconds;
  std::vector<float> block(static_cast<size_t>(RenderBlockFrames) * static_cast<size_t>(channels));
  std::vector<float> values;
  int64_t frames = 0;
  const auto append = [&](int32_t n) {
    values.insert(values.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n) * channels);
    frames += n;
  };
  const auto read = [&](int32_t want) {
    int32_t n = want;
    mixer.ReadSamples(block.data(), n, nullptr);
    return n;
  };

  // The pattern pass reads tick by tick, so the end is found at the frame where it happens: a tick
  // is started by a one-frame read, and when that tick begins a row at or above the previous row
  // start (the pattern wrapped, or a break or loop went back) or at another order position (a
  // jump), that frame already belongs to the next run and is left out.
  int32_t previousRow = -1;
  while (frames < limit) {
    const bool tickStarts = mixer.TickSamplesLeft <= 0;
    const int32_t n = read(tickStarts ? 1 : static_cast<int32_t>(std::min<int64_t>(RenderBlockFrames,
                                                                                   mixer.TickSamplesLeft)));
    if (n < 1) break;
    if (tickStarts && song.FirstTick) {
      if (song.CurrentRow <= previousRow || song.CurrentOrder != Order) break;
      previousRow = song.CurrentRow;
    }
    append(n);
  }
  const int64_t bodyFrames = frames;

  if (Settings.EndMode != 0 && bodyFrames > 0) {
    const int32_t empty = FindEmptyPattern();
    if (empty >= 0) {
      song.CurrentPattern = empty;
      song.NextRow = 0;
      while (frames < limit) {
        const int32_t n = read(RenderBlockFrames);
        if (n < 1) break;
        append(n);
        if (BlockPeak(block.data(), n * channels) < RenderSilence) break;
      }
    }
  }

  if (frames == 0) return false;

  if (Settings.EndMode == 2 && bodyFrames > 0 && frames > bodyFrames) {
    const size_t body = static_cast<size_t>(bodyFrames) * static_cast<size_t>(channels);
    const size_t tail = std::min(values.size() - body, body);
    for (size_t i = 0; i < tail; ++i) values[i] += values[body + i];
    frames = bodyFrames;
  }

  Globals::ChangeSong([&](TEngineTrack& Song) {
    PatternRenderWriteSample(EngineInstrumentFiles::TakeSampleSlot(Song, Sample), values, static_cast<int32_t>(frames),
                             Settings);
  });
  return true;
}

}  // namespace PatternRender
