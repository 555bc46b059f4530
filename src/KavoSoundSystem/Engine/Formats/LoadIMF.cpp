// Imago Orpheus modules ("IM10"): 32 channels, packed patterns, instruments with volume, panning
// and filter envelopes, each followed by its samples. Loaded as a native song with native effect
// letters; effects go through the IMF converter.

#include <algorithm>
#include <array>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/IMFRecords.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineSampleFile;
using namespace IMFRecords;

namespace {

// Sample slots 1..256 take file samples; 257 is the load page's preview slot.
constexpr int32_t IMFMaxSamples = 256;
// How far the song's notes lie above the notes as the file stores them: an octave.
constexpr size_t IMFMapOctave = 12;

// Values divided by `divisor`.
void ReadIMFEnvelope(TEngineEnvelope& envelope, const TIMFEnvelope& stored, int divisor) {
  envelope.PointCount = std::min<uint16_t>(stored.PointCount, TIMFEnvelope::Points);
  envelope.SustainStart = envelope.SustainEnd = stored.Sustain;
  envelope.LoopStart = stored.LoopStart;
  envelope.LoopEnd = stored.LoopEnd;
  envelope.Active = (stored.Flags & 1) != 0;
  envelope.SustainLoop = (stored.Flags & 2) != 0;
  envelope.Loop = (stored.Flags & 4) != 0;
  for (size_t i = 0; i < TIMFEnvelope::Points; ++i) {
    envelope.Positions[i] = stored.Ticks[i];
    envelope.Values[i] = uint8_t(stored.Values[i] / divisor);
  }
}

}  // namespace

bool TEngineTrack::LadeIMF(TKavoStream& stream) {
  Clear();
  if (stream.Size() < 256) return false;
  std::array<uint8_t, TIMFFileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !TIMFFileHeader::Test(headerBytes)) return false;
  const TIMFFileHeader h = TIMFFileHeader::Decode(headerBytes);
  const int32_t orders = h.Orders, patterns = h.Patterns, instruments = h.Instruments;
  if (instruments > 256 || patterns > 240) return false;
  auto refuse = [&]() {
    Clear();
    return false;
  };
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  Name = HeaderText(h.Title);
  if (h.Speed != 0) InitialSpeed = h.Speed;
  if (h.Tempo != 0) InitialBPM = h.Tempo;
  // The header's amplification scales the whole mix as an S3M's master volume does.
  MixingVolume = std::clamp<int32_t>(h.Amplify, 4, 127);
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

  constexpr int32_t channels = int32_t(TIMFFileHeader::Channels);
  SetTrackChannels(channels);
  for (size_t c = 0; c < TIMFFileHeader::Channels; ++c) {
    const TIMFChannel& stored = h.ChannelRecords[c];
    TEngineChannelSettings& settings = ChannelSettings[c];
    settings.Name = HeaderText(stored.Name);
    settings.Setting1 = stored.Chorus;
    settings.Setting2 = stored.Reverb;
    settings.Panning = stored.Panning;
    settings.Surround = false;
    settings.Mute = stored.Status == 1;
    settings.Disable = stored.Status == 2;
  }

  const int32_t orderCount = std::min<int32_t>(orders, int32_t(TIMFFileHeader::OrderCount));
  TrackLength = LastOrderIndex = orderCount;
  PatternOrder.Clear();
  for (int32_t i = 0; i < orderCount; ++i)
    PatternOrder.SetzePatternOrderWert(uint16_t(i), h.OrderList[size_t(i)] == 255 ? PatternOrderSkip : h.OrderList[size_t(i)]);

  for (int32_t p = 0; p < patterns; ++p) {
    std::array<uint8_t, TIMFPatternHeader::Size> patternBytes{};
    if (!ReadKavoRecord(stream, patternBytes)) return refuse();
    const TIMFPatternHeader ph = TIMFPatternHeader::Decode(patternBytes);
    const int32_t total = ph.Length, rows = ph.Rows;
    // The total length counts the 4-byte header; less cannot be a pattern.
    if (total < int32_t(TIMFPatternHeader::Size)) return refuse();
    std::vector<uint8_t> packed(size_t(total) - TIMFPatternHeader::Size);
    if (!packed.empty() && stream.Read(packed.data(), int32_t(packed.size())) != int32_t(packed.size()))
      return refuse();
    if (p >= TrackSongPatterns) continue;
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    if (rows > 0) pattern.Vergroessern(rows, channels);
    else if (EditorSong) pattern.Vergroessern(64, channels);
    TKavoRecordReader in(packed);
    for (int32_t row = 0; row < rows && !in.AtEnd();) {
      const uint8_t flags = in.U8();
      if (flags == 0) {
        ++row;
        continue;
      }
      TEnginePatternNote cell = EmptyPatternNote;
      if (flags & 0x20) {
        // 160 up to the last byte value is a key-off; the last value is no note at all (an
        // instrument alone, as Imago Orpheus writes it to change the sample's settings without a
        // new note).
        const uint8_t note = in.U8();
        if (note < 160) cell.Note = uint8_t((note >> 4) * 12 + (note & 15) + 13);
        else if (note < UINT8_MAX) cell.Note = enNoteOff;
        cell.Instrument = in.U8();
      }
      for (const uint8_t bit : {uint8_t(0x40), uint8_t(0x80)})
        if (flags & bit) {
          const uint8_t effect = in.U8();
          const uint8_t parameter = in.U8();
          KonvertiereIMFEffekt(cell, effect, parameter);
        }
      pattern.SetzeNote(row, flags & 31, cell);
    }
  }

  for (int32_t i = 1; i <= instruments; ++i) {
    std::array<uint8_t, TIMFInstrument::Size> instrumentBytes{};
    if (!ReadKavoRecord(stream, instrumentBytes) || !TIMFInstrument::Test(instrumentBytes)) return refuse();
    const TIMFInstrument stored = TIMFInstrument::Decode(instrumentBytes);
    auto& slot = Instruments[size_t(i)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(i);
    TEngineInstrument& instrument = *slot;
    instrument.Clear();
    instrument.FileName.clear();
    instrument.Name = HeaderText(stored.Name);
    instrument.Panning = 255;
    instrument.FadeOut = stored.FadeOut;
    ReadIMFEnvelope(instrument.VolumeEnvelope, stored.Envelopes[0], 1);
    ReadIMFEnvelope(instrument.PanningEnvelope, stored.Envelopes[1], 4);
    ReadIMFEnvelope(instrument.FilterCutoffEnvelope, stored.Envelopes[2], 2);
    // The map is keyed by the note as the patterns store it (octave x 12 + semitone), which this
    // reader places an octave higher (note 13 is octave 0's C): note k takes the map's entry
    // k - 13, as both peers read it; the notes below any the patterns can hold take the first.
    const int32_t firstSample = SampleCount;
    for (size_t k = 0; k < TIMFInstrument::MapSize; ++k)
      instrument.NoteMapper.Samples[k] =
          uint16_t(firstSample + stored.SampleMap[k < IMFMapOctave ? 0 : k - IMFMapOctave] + 1);

    const int32_t samples = stored.Samples;
    for (int32_t s = 0; s < samples; ++s) {
      std::array<uint8_t, TIMFSampleHeader::Size> sampleBytes{};
      if (!ReadKavoRecord(stream, sampleBytes) || !TIMFSampleHeader::Test(sampleBytes)) return refuse();
      const TIMFSampleHeader sh = TIMFSampleHeader::Decode(sampleBytes);
      const uint32_t length = sh.Length;
      if (SampleCount >= IMFMaxSamples) {
        stream.Seek(std::min<int64_t>(int64_t(stream.Position()) + length, stream.Size()));
        continue;
      }
      const int32_t number = ++SampleCount;
      auto& sampleSlot = Samples[size_t(number)];
      if (!sampleSlot) sampleSlot = std::make_unique<TEngineSample>(number);
      TEngineSample& sample = *sampleSlot;
      sample.Clear();
      sample.FileName = HeaderText(sh.FileName);
      sample.Length = length;
      sample.LoopStart = sh.LoopStart;
      sample.LoopEnd = sh.LoopEnd;
      sample.BaseFrequency = sh.C5Speed;
      sample.Volume = uint16_t(std::min(sh.Volume * 4, 256));  // the file's 0..64 on the 0..256 scale of every reader
      sample.Panning = sh.Panning;
      sample.Channels = 1;
      sample.Loop = (sh.Flags & TIMFSampleHeader::FlagLoop) != 0;
      sample.PingPongLoop = (sh.Flags & TIMFSampleHeader::FlagPingPong) != 0;
      sample.PanningActive = (sh.Flags & TIMFSampleHeader::FlagPanning) != 0;
      if (sh.Flags & TIMFSampleHeader::Flag16Bit) {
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

  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettQXT;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsQXTCompact;
  // Imago Orpheus holds a note that slides below the lowest pitch at that pitch, where the native
  // song (as Impulse Tracker) stops it; the set counts as the file's, so that the load keeps it.
  PlayBehaviour = GetPlayBehaviourDefault(TrackType);
  PlayBehaviour.SetITLowPeriodStopsNote(false);
  // Its note-off silences an instrument that has neither a volume envelope nor a fade-out.
  PlayBehaviour.SetKeyOffCutsWithoutFadeOut(true);
  // A sample's own panning sounds for its note only; the track keeps the panning its commands set.
  PlayBehaviour.SetSamplePanningForTheNoteOnly(true);
  // Its notes sound at Impulse Tracker's frequencies, not at Scream Tracker's periods.
  PlayBehaviour.SetITNoteFrequencies(true);
  PlayBehaviourLoaded = true;
  AktualisiereDaten();
  return true;
}
