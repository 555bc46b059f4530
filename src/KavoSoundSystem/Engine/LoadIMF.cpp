// Imago Orpheus modules ("IM10"): 32 channels, packed patterns, instruments with volume, panning
// and filter envelopes, each followed by its samples. Loaded as a native song with native effect
// letters; effects go through the IMF converter.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EngineFunctions.h"
#include "EngineInstrument.h"
#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// The channel table starts at 64 with 32 entries of 16 bytes, and the 256 order bytes run from 576
// to 832.
constexpr int32_t IMFHeaderSize = 832;
constexpr int32_t IMFInstrumentSize = 384;
constexpr int32_t IMFSampleHeaderSize = 64;
constexpr int32_t IMFChannels = 32;
constexpr int32_t IMFEnvelopePoints = 16;
// Sample slots 1..256 take file samples; 257 is the load page's preview slot.
constexpr int32_t IMFMaxSamples = 256;

// Stops at the first zero or at the end of the field, so a name that fills its field needs no
// terminator.
std::string IMFText(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return EngineFunctions::TrimRight(std::string(reinterpret_cast<const char*>(field), n));
}

// Points at `points` (16 × tick, value), settings at `settings` (count, sustain, loop start, loop
// end, flags); values divided by `divisor`.
void ReadIMFEnvelope(TEngineEnvelope& envelope, const uint8_t* points, const uint8_t* settings, int divisor) {
  // Capped at the 16 points that are filled below. The file has a single sustain point, so sustain
  // start and end are the same.
  envelope.PointCount = std::min<uint16_t>(settings[0], IMFEnvelopePoints);
  envelope.SustainStart = envelope.SustainEnd = settings[1];
  envelope.LoopStart = settings[2];
  envelope.LoopEnd = settings[3];
  envelope.Active = (settings[4] & 1) != 0;
  envelope.SustainLoop = (settings[4] & 2) != 0;
  envelope.Loop = (settings[4] & 4) != 0;
  for (int i = 0; i < IMFEnvelopePoints; ++i) {
    envelope.Positions[size_t(i)] = Get16(points + 4 * i);
    // The divisor brings the file's values to the envelope's scale: 128 becomes 32 with the
    // panning divisor 4 and 64 with the filter divisor 2.
    envelope.Values[size_t(i)] = uint8_t(Get16(points + 4 * i + 2) / divisor);
  }
}

}  // namespace

bool TEngineTrack::LadeIMF(TKavoStream& stream) {
  Clear();
  if (stream.Size() < 256) return false;
  std::array<uint8_t, IMFHeaderSize> h{};
  stream.Seek(0);
  if (stream.Read(h.data(), IMFHeaderSize) != IMFHeaderSize) return false;
  const int32_t orders = Get16(&h[32]), patterns = Get16(&h[34]), instruments = Get16(&h[36]);
  if (std::memcmp(&h[60], "IM10", 4) != 0 || instruments > 256 || patterns > 240) return false;
  // Used for failures after this point, so that a damaged file leaves an empty track and not a
  // partial one.
  auto refuse = [&]() {
    Clear();
    return false;
  };
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  Name = IMFText(&h[0], 32);
  // A zero speed or tempo keeps the value the track has after Clear.
  if (h[48] != 0) InitialSpeed = h[48];
  if (h[49] != 0) InitialBPM = h[49];
  InitialBPMFraction = 0;
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  RestartPosition = 0;
  SampleCount = 0;
  InstrumentCount = instruments;
  PatternCount = patterns;
  Stereo = InstrumentMode = CompatibleMode = LinearSlides = true;

  SetTrackChannels(IMFChannels);
  for (int32_t c = 0; c < IMFChannels; ++c) {
    const uint8_t* b = &h[size_t(64 + 16 * c)];
    TEngineChannelSettings& settings = ChannelSettings[size_t(c)];
    settings.Name = IMFText(b, 12);
    settings.Setting1 = b[12];  // chorus
    settings.Setting2 = b[13];  // reverb
    settings.Panning = b[14];
    settings.Surround = false;
    settings.Mute = b[15] == 1;
    settings.Disable = b[15] == 2;
  }

  // The header has room for 256 orders, so a larger count must not read past it.
  const int32_t orderCount = std::min<int32_t>(orders, 256);
  TrackLength = LastOrderIndex = orderCount;
  PatternOrder.Clear();
  // 255 in the file is stored as 254; other entries are taken over unchanged.
  for (int32_t i = 0; i < orderCount; ++i)
    PatternOrder.SetzePatternOrderWert(uint16_t(i), h[size_t(576 + i)] == 255 ? 254 : h[size_t(576 + i)]);

  for (int32_t p = 0; p < patterns; ++p) {
    uint8_t ph[4];
    if (stream.Read(ph, 4) != 4) return refuse();
    const int32_t total = Get16(ph), rows = Get16(ph + 2);
    // The total length counts the 4-byte header; less cannot be a pattern.
    if (total < 4) return refuse();
    // The packed data is read as one block before anything is decoded, so the stream stands at the
    // next pattern however decoding ends. A total of 100 leaves 96 bytes.
    std::vector<uint8_t> packed(size_t(total - 4));
    if (!packed.empty() && stream.Read(packed.data(), int32_t(packed.size())) != int32_t(packed.size()))
      return refuse();
    // Its bytes are already consumed, so a pattern without a slot can simply be passed over.
    if (p >= TrackSongPatterns) continue;
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    if (rows > 0) pattern.Vergroessern(rows, IMFChannels);
    else if (EditorSong) pattern.Vergroessern(64, IMFChannels);
    size_t at = 0;
    // Yields 0 past the end, so a packet cut short is completed with zeros instead of reading
    // outside the block.
    auto next = [&]() { return at < packed.size() ? packed[at++] : uint8_t(0); };
    for (int32_t row = 0; row < rows && at < packed.size();) {
      // A zero byte ends the row. Otherwise the low 5 bits are the channel, 0x20 announces note
      // and instrument, and 0x40 and 0x80 one effect pair each, stored in that order.
      const uint8_t flags = next();
      if (flags == 0) {
        ++row;
        continue;
      }
      TEnginePatternNote cell = EmptyPatternNote;
      if (flags & 0x20) {
        // 160..254 is a key-off; 255 is no note at all (an instrument alone, as Imago Orpheus
        // writes it to change the sample's settings without a new note).
        const uint8_t note = next();
        // The high nibble is the octave and the low one the semitone: 0x47 gives 4 * 12 + 7 + 13 =
        // 68.
        if (note < 160) cell.Note = uint8_t((note >> 4) * 12 + (note & 15) + 13);
        else if (note < 255) cell.Note = 255;
        cell.Instrument = next();
      }
      // Both effects are converted into the same cell, so the second conversion meets what the
      // first one left there.
      for (const uint8_t bit : {uint8_t(0x40), uint8_t(0x80)})
        if (flags & bit) {
          const uint8_t effect = next();
          const uint8_t parameter = next();
          KonvertiereIMFEffekt(cell, effect, parameter);
        }
      pattern.SetzeNote(row, flags & 31, cell);
    }
  }

  for (int32_t i = 1; i <= instruments; ++i) {
    std::array<uint8_t, IMFInstrumentSize> b{};
    if (stream.Read(b.data(), IMFInstrumentSize) != IMFInstrumentSize) return refuse();
    // There are no offsets to find the next block by, so a wrong signature means the position is
    // lost and the load is given up.
    if (std::memcmp(&b[380], "II10", 4) != 0) return refuse();
    auto& slot = Instruments[size_t(i)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(i);
    TEngineInstrument& instrument = *slot;
    instrument.Clear();
    instrument.FileName.clear();
    instrument.Name = IMFText(&b[0], 32);
    instrument.Panning = 255;
    instrument.FadeOut = Get16(&b[376]);
    // Each envelope has 64 bytes of points (16 of 4 bytes) and 8 bytes of settings, kept in two
    // separate areas of the header.
    ReadIMFEnvelope(instrument.VolumeEnvelope, &b[160], &b[352], 1);
    ReadIMFEnvelope(instrument.PanningEnvelope, &b[224], &b[360], 4);
    ReadIMFEnvelope(instrument.FilterCutoffEnvelope, &b[288], &b[368], 2);
    // Taken before this instrument's samples are counted. The note map numbers samples from 0
    // within the instrument, while the song numbers them from 1 throughout: with 10 samples
    // loaded, entry 2 becomes 13.
    const int32_t firstSample = SampleCount;
    for (int32_t k = 0; k < 120; ++k) instrument.NoteMapper.Samples[size_t(k)] = uint16_t(firstSample + b[size_t(32 + k)] + 1);

    const int32_t samples = Get16(&b[378]);
    for (int32_t s = 0; s < samples; ++s) {
      std::array<uint8_t, IMFSampleHeaderSize> sh{};
      if (stream.Read(sh.data(), IMFSampleHeaderSize) != IMFSampleHeaderSize) return refuse();
      if (std::memcmp(&sh[60], "IS10", 4) != 0) return refuse();
      const uint32_t length = Get32(&sh[16]);
      // With the slots used up, the data still has to be skipped to reach the next header. The sum
      // is formed in 64 bits and held to the file's end, so a huge length can neither wrap nor
      // leave the stream.
      if (SampleCount >= IMFMaxSamples) {
        stream.Seek(std::min<int64_t>(int64_t(stream.Position()) + length, stream.Size()));
        continue;
      }
      const int32_t number = ++SampleCount;
      auto& sampleSlot = Samples[size_t(number)];
      if (!sampleSlot) sampleSlot = std::make_unique<TEngineSample>(number);
      TEngineSample& sample = *sampleSlot;
      sample.Clear();
      sample.FileName = IMFText(&sh[0], 13);
      sample.Length = length;
      sample.LoopStart = Get32(&sh[20]);
      sample.LoopEnd = Get32(&sh[24]);
      sample.BaseFrequency = Get32(&sh[28]);
      sample.Volume = uint16_t(std::min(sh[32] * 4, 256));  // the file's 0..64 on the 0..256 scale of every reader
      sample.Panning = sh[33];
      sample.Channels = 1;
      sample.Loop = (sh[48] & 1) != 0;
      sample.PingPongLoop = (sh[48] & 2) != 0;
      sample.PanningActive = (sh[48] & 8) != 0;
      // The file gives length and loop points in bytes. The reader takes the byte count, and
      // afterwards the fields are halved to frames: 1000 bytes become 500.
      if (sh[48] & 4) {
        sample.LesePCMSample16Bit(stream, length, true, false);
        sample.Length = length / 2;
        sample.LoopStart /= 2;
        sample.LoopEnd /= 2;
      } else {
        sample.LesePCMSample8Bit(stream, length, true, false);
      }
      sample.FrequenzZuTranspose();
    }
  }

  // Runs after the last instrument, because the note maps and sample numbers above rely on
  // consecutive slots.
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettQXT;
  SetLoadFileNameToQXT();
  EffectLetterSet = 2;
  AktualisiereDaten();
  return true;
}
