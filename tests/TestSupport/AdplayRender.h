#pragma once
// A song file rendered two ways for comparing by ear: through our mixer as the render tool does,
// and through adplay's disk writer; both as mono floats at a given rate.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/KavoRenderSupport.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

namespace adplayrender {

// The two sides of a rendering.
struct TSides {
  std::vector<float> Left, Right;
  std::vector<float> Mono() const {
    std::vector<float> mono(std::min(Left.size(), Right.size()));
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (Left[i] + Right[i]);
    return mono;
  }
};

// A song rendered through the mixer as the render tool does, both sides as floats, Frames long
// (or up to the song's end).
inline TSides RenderSongSides(TEngineTrack& song, int32_t Rate, int32_t Frames) {
  auto mixer = kavorender::MakeOfflineMixer(song, Rate, kavorender::FindInterpolation("cubic")->Kind, 4096);
  mixer->InitBuffer();
  std::vector<float> stereo(static_cast<size_t>(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  TSides sides;
  sides.Left.reserve(Frames);
  sides.Right.reserve(Frames);
  while (static_cast<int32_t>(sides.Left.size()) < Frames) {
    int32_t count = std::min<int32_t>(4096, Frames - static_cast<int32_t>(sides.Left.size()));
    mixer->ReadSamples(stereo.data(), count, nullptr);
    if (mixer->SongEndReached) count = std::min(count, mixer->SongEndSample);
    for (int32_t i = 0; i < count; ++i) {
      sides.Left.push_back(stereo[static_cast<size_t>(i) * 2]);
      sides.Right.push_back(stereo[static_cast<size_t>(i) * 2 + 1]);
    }
    if (mixer->SongEndReached || count == 0) break;
  }
  return sides;
}

// The same as mono floats.
inline std::vector<float> RenderSong(TEngineTrack& song, int32_t Rate, int32_t Frames) {
  return RenderSongSides(song, Rate, Frames).Mono();
}

// The song file rendered as RenderSong renders a song; nothing when it does not load.
inline TSides RenderOursSides(const std::filesystem::path& file, int32_t Rate, int32_t Frames) {
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile(file.string())) return {};
  return RenderSongSides(*song, Rate, Frames);
}

inline std::vector<float> RenderOurs(const std::filesystem::path& file, int32_t Rate, int32_t Frames) {
  return RenderOursSides(file, Rate, Frames).Mono();
}

// adplay's rendering of the file (played once, at Rate, through its Nuked OPL3 emulator, which
// writes 16-bit stereo only), read back as floats, Frames long (or up to the song's end). adplay
// renders the whole song; its output is cut after the frames compared, which spares the rest of
// the song's rendering (most of these tests' time), and it is rendered once for all the builds
// scripts/test runs (RunReferenceCommand). Written to a pipe, its WAV header holds no sizes, so
// they are set from what arrived.
inline TSides RenderAdplaySides(const std::filesystem::path& file, const kavotest::TempDir& dir, int32_t Rate,
                                int32_t Frames) {
  constexpr size_t HeaderSize = 44;  // RIFF, WAVE, a 16-byte "fmt " chunk and the "data" chunk's head
  const std::filesystem::path wav = dir / "adplay.wav";
  const std::string command = "adplay --quiet --once --emulator=nuked --stereo --16bit --freq=" + std::to_string(Rate) +
                              " --output=disk --device=- '" + file.string() + "' 2>/dev/null | head -c " +
                              std::to_string(HeaderSize + size_t(Frames) * 4) + " > '" + wav.string() + "'";
  if (kavotest::RunReferenceCommand(command, file, wav) != 0) return {};
  std::vector<uint8_t> bytes = kavotest::ReadFileBytes(wav);
  if (bytes.size() < HeaderSize || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 36, "data", 4) != 0)
    return {};
  const auto put32 = [&](size_t at, size_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  };
  put32(4, bytes.size() - 8);
  put32(40, bytes.size() - HeaderSize);
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.Seek(0);
  TEngineSample sample(1);
  if (!sample.LeseWAVSample(stream) || sample.Channels != 2) return {};
  const std::vector<float> stereo = sample.GetEffectMemory();
  TSides sides;
  const size_t frames = std::min<size_t>(stereo.size() / 2, Frames);
  sides.Left.resize(frames);
  sides.Right.resize(frames);
  for (size_t i = 0; i < frames; ++i) sides.Left[i] = stereo[i * 2], sides.Right[i] = stereo[i * 2 + 1];
  return sides;
}

inline std::vector<float> RenderAdplay(const std::filesystem::path& file, const kavotest::TempDir& dir, int32_t Rate,
                                       int32_t Frames) {
  return RenderAdplaySides(file, dir, Rate, Frames).Mono();
}

// The level of a stretch of a signal (RMS in dB of full scale, -200 for silence), from frame First
// up to frame Last (or the signal's end).
inline double LevelDB(const std::vector<float>& signal, size_t first, size_t last) {
  last = std::min(last, signal.size());
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += double(signal[i]) * signal[i];
  return first < last && sum > 0 ? 10 * std::log10(sum / double(last - first)) : -200.0;
}

// The correlation of two envelopes with b shifted by Shift entries against a, over the entries
// both hold; 0 when fewer than 20 overlap or either is flat there.
inline double ShiftedCorrelation(const std::vector<double>& a, const std::vector<double>& b, int32_t shift) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int64_t j = int64_t(i) + shift;
    if (j < 0 || j >= int64_t(b.size())) continue;
    const double x = a[i], y = b[size_t(j)];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    ++n;
  }
  if (n < 20) return 0;
  const double cov = sab - sa * sb / double(n);
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

}  // namespace adplayrender
