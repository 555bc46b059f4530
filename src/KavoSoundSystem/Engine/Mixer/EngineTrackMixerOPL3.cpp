// FM output mixing: the song's OPL3 emulator is run for exactly each piece's frames, split at the
// FM driver's macro sub-ticks, and its output is offered to the routing graph as the whole chip
// output minus the voices the graph routes through their own operators, and as single voices.

#include <algorithm>
#include <limits>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"

namespace {

// Chip samples to the float mix: the Single 1.506103515625 / 32768.
constexpr float Scale = 4.5962632e-05f;

inline float AddScaled(float Buffer, int32_t ChipValue, float Factor) {
  const float scaled = static_cast<float>(ChipValue) * Factor;
  return static_cast<float>(static_cast<double>(Buffer) + static_cast<double>(scaled));
}

// The factor for the song's chip output. Every song plays the AdLib chip at one level, that of the
// mixing volume of every AdLib import (0.5 dB under the chip's own full scale, so that no loud song
// clips); an import carries that mixing volume, which the gain pass applies to the whole mix.
// Scream Tracker's master volume byte, which an S3M song keeps as its mixing volume, sets the level
// of the Sound Blaster's samples only: the gain pass applies it and the Sound Blaster's mono level
// to the whole mix, so an S3M song's FM output is scaled here by the AdLib level over them.
float ChipFactor(const TEngineTrack& Song) {
  if (Song.TrackType == ettS3M && Song.MixingVolume > 0 && Song.TrackerMixLevel > 0.0)
    return Scale * static_cast<float>(AdlibMixingVolume / (static_cast<double>(Song.MixingVolume) * Song.TrackerMixLevel));
  return Scale;
}

// The song's own sub-tick clock: the FM driver's macro sub-tick routines.
class TSongSubTickClock final : public TEngineOPL3SubTickClock {
public:
  explicit TSongSubTickClock(TEngineTrack* Song) : Song(Song) {}

  void Start(int64_t TickFrames) override { Song->StartOPL3MacroSubTicks(TickFrames); }
  int64_t Delta() override { return Song->DeltaToNextOPL3MacroSubTick(); }
  void ProcessSubTick() override { Song->ProcessOPL3MacroSubTick(); }
  void Seek(int64_t Frames) override { Song->SeekOPL3MacroSubTick(Frames); }

private:
  TEngineTrack* Song;
};

// Whether the FM driver drives the chip (its output step sets the flag, its reset clears it).
template <class S>
bool ChipDriven(const S& song) {
  if constexpr (requires { song.OPL3Active; })
    return song.OPL3Active;
  else if constexpr (requires { song.OPL3ChipPlayed; })
    return song.OPL3ChipPlayed;
  else
    return false;
}

}  // namespace

std::unique_ptr<TEngineOPL3SubTickClock> MakeSongSubTickClock(TEngineTrack* Song) {
  if (Song == nullptr) return nullptr;
  return std::make_unique<TSongSubTickClock>(Song);
}

void TEngineTrackMixer::GenerateOPL3(int32_t Frames) {
  OPL3Samples = 0;
  if (Frames <= 0 || Track == nullptr || !Track->OPL3) return;
  TEngineTrack& song = *Track;
  TCrestOPL3& chip = *song.OPL3;
  OPL3VoiceOperators = song.ModularManager && song.ModularManager->HasAnyOPL3VoiceOperator(OPL3VoiceCount);
  if (!ChipDriven(song) && !OPL3VoiceOperators) {
    if (OPL3CaptureOn) chip.SetChannelCapture(false, 0);
    OPL3CaptureOn = false;
    return;
  }
  if (OPL3CaptureOn != OPL3VoiceOperators || OPL3VoiceOperators)
    chip.SetChannelCapture(OPL3VoiceOperators, static_cast<uint32_t>(Frames));
  OPL3CaptureOn = OPL3VoiceOperators;
  if (OPL3Buffer.size() < static_cast<size_t>(Frames) * 2) OPL3Buffer.resize(static_cast<size_t>(Frames) * 2);
  if (ChipDriven(song)) {
    int32_t position = 0;
    while (position < Frames) {
      int64_t length = Frames - position;
      if (SubTickClock != nullptr) {
        // A bounded number of due sub-ticks per frame, so a clock that never advances cannot hang.
        for (int32_t guard = 0; SubTickClock->Delta() <= 0 && guard < 4096; ++guard) SubTickClock->ProcessSubTick();
        length = std::clamp<int64_t>(SubTickClock->Delta(), 1, length);
      }
      chip.GenerateStream(OPL3Buffer.data() + static_cast<size_t>(position) * 2, static_cast<uint32_t>(length),
                          static_cast<uint32_t>(position));
      if (SubTickClock != nullptr) SubTickClock->Seek(length);
      position += static_cast<int32_t>(length);
    }
  } else {
    chip.GenerateStream(OPL3Buffer.data(), static_cast<uint32_t>(Frames), 0);
  }
  OPL3Samples = Frames;
}

void TEngineTrackMixer::MixOPL3(int32_t Frames, PChannelBuffers Buffers) {
  if (Frames <= 0 || Buffers == nullptr || Track == nullptr || !Track->OPL3 || !ChipDriven(*Track)) return;
  if (OPL3Buffer.size() < static_cast<size_t>(Frames) * 2 || Frames > OPL3Samples) return;
  TEngineTrack& song = *Track;
  std::array<const int16_t*, OPL3VoiceCount> routed{};
  int32_t routedCount = 0;
  if (OPL3VoiceOperators && song.ModularManager) {
    for (int32_t v = 0; v < OPL3VoiceCount; ++v) {
      if (!song.ModularManager->HasOPL3VoiceOperator(v)) continue;
      if (const int16_t* capture = song.OPL3->GetChannelCaptureBuffer(static_cast<uint32_t>(v)))
        routed[static_cast<size_t>(routedCount++)] = capture;
    }
  }
  const float factor = ChipFactor(song);
  float* left = (*Buffers)[0];
  float* right = MixChannelCount >= 2 ? (*Buffers)[1] : nullptr;
  for (int32_t i = 0; i < Frames; ++i) {
    int32_t l = OPL3Buffer[static_cast<size_t>(i) * 2];
    int32_t r = OPL3Buffer[static_cast<size_t>(i) * 2 + 1];
    for (int32_t k = 0; k < routedCount; ++k) {
      l -= routed[static_cast<size_t>(k)][static_cast<size_t>(i) * 2];
      r -= routed[static_cast<size_t>(k)][static_cast<size_t>(i) * 2 + 1];
    }
    if (left != nullptr) left[i] = AddScaled(left[i], l, factor);
    if (right != nullptr) right[i] = AddScaled(right[i], r, factor);
  }
}

void TEngineTrackMixer::MixOPL3Voice(int32_t Voice, PChannelBuffers Buffers, int32_t Frames) {
  if (Frames <= 0 || Buffers == nullptr || Track == nullptr || !Track->OPL3) return;
  Frames = std::min(Frames, OPL3Samples);
  if (Frames < 1 || Voice < 0 || Voice >= OPL3VoiceCount) return;
  const int16_t* capture = Track->OPL3->GetChannelCaptureBuffer(static_cast<uint32_t>(Voice));
  if (capture == nullptr) return;
  const float factor = ChipFactor(*Track);
  float* left = (*Buffers)[0];
  float* right = MixChannelCount >= 2 ? (*Buffers)[1] : nullptr;
  for (int32_t i = 0; i < Frames; ++i) {
    if (left != nullptr) left[i] = AddScaled(left[i], capture[static_cast<size_t>(i) * 2], factor);
    if (right != nullptr) right[i] = AddScaled(right[i], capture[static_cast<size_t>(i) * 2 + 1], factor);
  }
}
