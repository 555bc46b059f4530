// Reads a song of the oldest native generation: "QXTM", the declared total size, then tagged
// chunks up to "DONE". Every chunk is read from a private copy of its payload, so a short or long
// payload never shifts the next chunk; unknown tags are skipped. Numbers and sizes from the file
// are checked before they size or index anything: a song gets no more channels, drum channels,
// pattern rows or sample data than the file's bytes can carry.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineQXT;

namespace {

// The fewest bytes a drum channel's settings take in "DRCI" (an empty name, panning, volume, flags).
constexpr uint64_t MinDrumChannelSettingsBytes = 6;

class TOldOldQXTReader : public TSongChunkReader {
public:
  explicit TOldOldQXTReader(TEngineTrack& song) : TSongChunkReader(song, EngineQXTM::ReadAutomation) {}

  // Runs the reader of the tag on the payload; false for a tag that no reader knows.
  bool Dispatch(const TTag& tag, std::span<const uint8_t> payload);

private:
  static const std::array<TChunkHandler<TOldOldQXTReader>, 31> Readers;

  void ReadInfo(TChunkReader& in);
  void ReadPatternEditorInfos(TChunkReader& in);
  void ReadChannels(TChunkReader& in);
  void ReadPatternOrder(TChunkReader& in);
  void ReadSample(TChunkReader& in);
  void ReadInstrument(TChunkReader& in);
  void ReadPattern(TChunkReader& in);
  void ReadPatternAutomation(TChunkReader& in);
  void ReadDrumInstruments(TChunkReader& in);
  void ReadDrumPatternChannelInfo(TChunkReader& in);
  void ReadDrumPatternOrder(TChunkReader& in);

  // The cells hold S3M/IT effect letters until "INFO" says they hold internal effect numbers.
  bool LetterEffects = true;
};

const std::array<TChunkHandler<TOldOldQXTReader>, 31> TOldOldQXTReader::Readers{{
    {Tag("NAME"), &TOldOldQXTReader::ReadName},
    {Tag("AUTH"), &TOldOldQXTReader::ReadAuthor},
    {Tag("COPY"), &TOldOldQXTReader::ReadCopyright},
    {Tag("CORI"), &TOldOldQXTReader::ReadCopyright},
    {Tag("MESS"), &TOldOldQXTReader::ReadMessage},
    {Tag("INFO"), &TOldOldQXTReader::ReadInfo},
    {Tag("PAED"), &TOldOldQXTReader::ReadPatternEditorInfos},
    {Tag("MIDI"), &TOldOldQXTReader::ReadMIDIConfig},
    {Tag("CHNS"), &TOldOldQXTReader::ReadChannels},
    {Tag("PORD"), &TOldOldQXTReader::ReadPatternOrder},
    {Tag("SMPL"), &TOldOldQXTReader::ReadSample},
    {Tag("INST"), &TOldOldQXTReader::ReadInstrument},
    {Tag("PATT"), &TOldOldQXTReader::ReadPattern},
    {Tag("PAAU"), &TOldOldQXTReader::ReadPatternAutomation},
    {Tag("MODU"), &TOldOldQXTReader::ReadModularData},
    {Tag("MPDC"), &TOldOldQXTReader::ReadModularDataMPDC},
    {Tag("MPID"), &TOldOldQXTReader::ReadModularDataMPID},
    {Tag("EMPI"), &TOldOldQXTReader::ReadModularDataEMPI},
    {Tag("PLAU"), &TOldOldQXTReader::ReadPluginAutomations},
    {Tag("PLEF"), &TOldOldQXTReader::ReadPluginEffects},
    {Tag("ITHI"), &TOldOldQXTReader::ReadITHistory},
    {Tag("MPEQ"), &TOldOldQXTReader::ReadModPlugEQFX},
    {Tag("MPFX"), &TOldOldQXTReader::ReadModPlugFX},
    {Tag("MPCF"), &TOldOldQXTReader::ReadModPlugFXChannels},
    {Tag("DRIN"), &TOldOldQXTReader::ReadDrumInstruments},
    {Tag("DRCI"), &TOldOldQXTReader::ReadDrumPatternChannelInfo},
    {Tag("DPNA"), &TOldOldQXTReader::ReadDrumPatternName},
    {Tag("DPCH"), &TOldOldQXTReader::ReadDrumPatternChannel},
    {Tag("DPAU"), &TOldOldQXTReader::ReadDrumPatternAutomations},
    {Tag("DPOR"), &TOldOldQXTReader::ReadDrumPatternOrder},
    {Tag("MCAU"), &TOldOldQXTReader::ReadMIDIControllerAutomations},
}};

bool TOldOldQXTReader::Dispatch(const TTag& tag, std::span<const uint8_t> payload) {
  return DispatchChunk(*this, Readers, tag, payload);
}

// --- Song-level chunks ---

void TOldOldQXTReader::ReadInfo(TChunkReader& in) {
  LetterEffects = !((ReadInfoSettings(in, Song) >> 15) & 1);
  const int32_t patterns = in.Word();
  const int32_t samples = in.Word();
  const int32_t instruments = in.Word();
  const uint64_t channels = in.Word();
  Song.LegacyInfoValue = in.Word();
  const uint64_t drums = in.Word();
  const uint8_t compression = in.Byte();
  Song.EffectLetterSet = TEngineEffectLetterSet(in.Byte());
  // A level the song does not know is read as the one the reader keeps at most.
  Song.PatternCompressionLevel = compression > epclBest ? epclGood : TEnginePatternCompressionLevel(compression);
  Song.PatternCount = std::min(patterns, TrackSongPatterns);
  Song.SampleCount = std::min(samples, 256);
  Song.InstrumentCount = std::min(instruments, 256);
  SetInfoChannels(Song, channels, drums, DrumChannelsDescribed);
}

void TOldOldQXTReader::ReadPatternEditorInfos(TChunkReader& in) {
  Song.HighlightBeat = in.Byte();
  Song.HighlightMeasure = in.Byte();
}

void TOldOldQXTReader::ReadChannels(TChunkReader& in) {
  for (int32_t c = 0; c < SongChannels(Song); ++c)
    EngineQXTM::ReadChannelSettings(in, Song.ChannelSettings[size_t(c)]);
}

void TOldOldQXTReader::ReadPatternOrder(TChunkReader& in) {
  const int32_t length = in.Byte();
  for (int32_t i = 0; i <= length; ++i) Song.PatternOrder.SetzePatternOrderWert(uint16_t(i), in.Byte());
  Song.TrackLength = length;
  Song.TrackEndPosition = length;
}

// --- Patterns ---

void TOldOldQXTReader::ReadPattern(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number >= TrackSongPatterns) return;
  TEnginePattern& pattern = *Song.Patterns[size_t(number)];
  pattern.Clear();
  pattern.Name = in.String();
  // The stream codes at most 256 rows; rows that its bytes could not describe are not believed,
  // and the pattern then stays without rows.
  const int32_t rows = std::min<int32_t>(in.Word(), EngineQXTM::MaxPatternRows);
  const int32_t channels = SongChannels(Song);
  if (rows == 0 || uint64_t(rows) * uint64_t(channels) > uint64_t(in.Left()) * EngineQXTM::MaxRowsPerStreamByte)
    return;
  pattern.Vergroessern(rows, channels);
  pattern.Leeren();
  if (!pattern.Cells()) return;
  for (int32_t c = 0; c < channels; ++c)
    EngineQXTM::UnpackChannelCells(in, std::span(pattern.Cells() + size_t(c) * size_t(rows), size_t(rows)),
                                   LetterEffects ? &Song : nullptr);
}

void TOldOldQXTReader::ReadPatternAutomation(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number >= TrackSongPatterns) return;
  TEnginePattern& pattern = *Song.Patterns[size_t(number)];
  EngineQXTM::ReadAutomation(in, pattern.MasterVolumeAutomation);
  pattern.ChannelAutomations.resize(size_t(SongChannels(Song)));
  for (size_t c = 0; c < pattern.ChannelAutomations.size(); ++c) {
    TEngineAutomation automation;
    for (TEngineAutomationEnvelope& envelope : automation.Envelopes) EngineQXTM::ReadAutomation(in, envelope);
    pattern.ChannelAutomations.Set(c, automation);
  }
}

// --- Samples and instruments ---

void TOldOldQXTReader::ReadSample(TChunkReader& in) {
  const int32_t number = Song.SampleCount >= 256 ? in.Word() : in.Byte();
  if (number < 1 || number > HighestNumber) return;
  TEngineSample& sample = ClearedSample(Song, number);
  sample.Name = in.String();
  sample.FileName = in.String();
  SetSampleFlags(sample, in.Byte());
  const uint64_t stored = in.LongWord();
  ReadSampleShape(in, sample);
  // A layout the sample cannot hold leaves it without data; float data are 32-bit only.
  const bool layout = (sample.Channels == 1 || sample.Channels == 2) &&
                      (sample.Bits == 8 || sample.Bits == 16 || sample.Bits == 24 || sample.Bits == 32);
  if (sample.Bits != 32) sample.FloatingPoint = false;
  const uint64_t frameBytes = layout ? uint64_t(sample.Channels) * (sample.Bits / 8) : 0;
  const uint64_t size = uint64_t(sample.Length) * frameBytes;
  if (size > stored) {
    Failed = true;
    return;
  }
  if (size == 0) {
    if (sample.Length > 0) {
      sample.Length = 0;
      sample.Berichtigen(false);
    }
    return;
  }
  // Only whole frames that the payload really holds become data; the length follows them.
  const auto data = in.Bytes(std::min<uint64_t>(size, in.Left() / frameBytes * frameBytes));
  sample.Length = uint32_t(data.size() / frameBytes);
  sample.Vergroessern(uint32_t(data.size()));
  if (!data.empty()) std::memcpy(sample.Data(), data.data(), data.size());
  sample.ResamplingMethod = in.Byte();
  if (sample.ResamplingMethod != InterpolationSongDefault && !InterpolationOfSampleMethod(sample.ResamplingMethod))
    sample.ResamplingMethod = InterpolationSongDefault;
  sample.FrequenzZuTranspose();
  sample.Berichtigen(true);
}

void TOldOldQXTReader::ReadInstrument(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number < 1 || number > HighestNumber) return;
  TEngineInstrument& ins = ClearedInstrument(Song, number);
  ReadInstrumentHead(in, ins);
  const uint8_t flags = in.Byte();
  ins.PitchEnvelopeAsFilter = flags & 1;
  ins.FilterType = (flags & 2) ? in.Byte() : 128;
  ins.Plugin = (flags & 4) ? in.LongInt() : -1;
  for (int kind = 0; kind < AutomationEnvelopesPerChannel; ++kind) EngineQXTM::ReadEnvelope(in, ins.Envelope(kind));
  ins.PitchRangeSemitones = in.Byte();
  ins.PitchRangeCents = in.Byte();
}

// --- Drum channels ---

void TOldOldQXTReader::ReadDrumInstruments(TChunkReader& in) {
  for (int32_t c = 0; c < SongDrumChannels(Song) && size_t(c) < Song.DrumInstruments.size(); ++c)
    Song.DrumInstruments[size_t(c)] = in.Byte();
}

void TOldOldQXTReader::ReadDrumPatternChannelInfo(TChunkReader& in) {
  for (int32_t c = 0; c < SongDrumChannels(Song); ++c)
    EngineQXTM::ReadChannelSettings(in, Song.DrumChannelSettings[size_t(c)]);
}

void TOldOldQXTReader::ReadDrumPatternOrder(TChunkReader& in) {
  const int32_t length = in.Byte();
  for (int32_t i = 0; i <= length; ++i) Song.SecondPatternOrder.SetzePatternOrderWert(uint16_t(i), in.Byte());
}

}  // namespace

bool TEngineTrack::LadeOldOldQXT(TKavoStream& stream) {
  Clear();
  EffectLetterSet = eelsS3MIT;
  ModularManager->ClearPendingPluginIdentities();
  TOldOldQXTReader reader(*this);
  // Each drum channel has its instrument byte in "DRIN" and its settings in "DRCI".
  reader.DrumChannelsDescribed =
      std::min(TallyChunks(stream, EngineQXTM::SongSignature, Tag("DRIN")).Bytes,
               TallyChunks(stream, EngineQXTM::SongSignature, Tag("DRCI")).Bytes / MinDrumChannelSettingsBytes);
  bool done = false;
  const TChunkWalk walk = WalkChunks(
      stream, EngineQXTM::SongSignature, [&](const TTag& tag, std::span<const uint8_t> payload, uint64_t) {
        if (tag == Tag("DONE")) {
          MinimalPeriod = 8;
          MaximalPeriod = 61440;
          TrackType = ettQXT;
          done = true;
          return false;
        }
        reader.Dispatch(tag, payload);
        if (!reader.Failed) return true;
        Clear();
        return false;
      });
  // The reader keeps "Good Compression" at most; a file whose chunk header ended early keeps the
  // level it read.
  if (walk == TChunkWalk::Stopped || walk == TChunkWalk::Ended)
    if (PatternCompressionLevel > epclGood) PatternCompressionLevel = epclGood;
  return done;
}
