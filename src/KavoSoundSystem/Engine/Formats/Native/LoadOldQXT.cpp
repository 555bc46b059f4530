// Reads a song of the chunked native format: "QXTF", the declared total size, then tagged chunks
// up to "DONE". Every chunk is read from a private copy of its payload, so a short or long payload
// never shifts the next chunk; unknown tags are skipped. Counts, numbers and sizes from the file
// are checked before they size or index anything: a song gets no more drum channels than the
// file's drum channel chunks describe, and no more pattern cells, sample data or list items than
// the file's bytes can carry.

#include <algorithm>
#include <cstring>
#include <memory>

#include "Engine/Samples/EngineCompression.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineQXT;

namespace {

// Fills a song by looking each tag up in a table of member functions and running the match on its
// payload. LadeOldQXT drives it: it walks the stream, passes each chunk to Dispatch, stops when
// Failed is set, and calls CutSamplesToTheirData and then Finish at "DONE". State passes between
// chunks through Song, so their order matters. "INFO" sets the channel counts and the compression
// switch that the channel, pattern and drum chunks rely on, "SAIN" creates the sample that "SADA"
// and "SAJP" fill, and "PATT" builds the cells that "PAEX" and "PAVX" extend.
class TOldQXTReader : public TSongChunkReader {
public:
  // The base class gets the same ReadAutomation that ReadPatternAutomation calls here, so
  // inherited chunk readers decode envelopes in this format too.
  explicit TOldQXTReader(TEngineTrack& song) : TSongChunkReader(song, ReadAutomation) {}

  // Runs the reader of the tag on the payload; false for a tag that no reader knows.
  bool Dispatch(const TTag& tag, std::span<const uint8_t> payload);
  void Finish();

  // Samples whose "SADA" is missing or short keep no length beyond their data.
  void CutSamplesToTheirData();

private:
  static const std::array<TChunkHandler<TOldQXTReader>, 39> Readers;

  void ReadInfo(TChunkReader& in);
  void ReadBPMInfo(TChunkReader& in) { Song.InitialTempoRowsPerBeat = in.Byte(); }
  void ReadBPMData(TChunkReader& in);
  void ReadPatternEditorInfos(TChunkReader& in);
  void ReadChannel(TChunkReader& in);
  void ReadPlayBehaviour(TChunkReader& in);
  void ReadPlayBehaviourKinds(TChunkReader& in);
  void ReadPanningLaw(TChunkReader& in);
  void ReadPatternOrder(TChunkReader& in);
  void ReadSample(TChunkReader& in);
  void ReadSampleData(TChunkReader& in);
  void ReadSampleJumpPoints(TChunkReader& in);
  void ReadInstrument(TChunkReader& in);
  void ReadPattern(TChunkReader& in);
  void ReadPatternExtended(TChunkReader& in) { ReadHighBytes(in, THighByteField::EffectParameter); }
  void ReadPatternVolCmdExtended(TChunkReader& in) { ReadHighBytes(in, THighByteField::VolumeCommand); }
  void ReadHighBytes(TChunkReader& in, THighByteField field);
  void ReadPatternAutomation(TChunkReader& in);
  void ReadDrumPatternChannelInfo(TChunkReader& in);
  void ReadDrumPatternOrder(TChunkReader& in);

  // The packed data of a pattern chunk as the packers made it (decompressed when the song's
  // pattern data are compressed), never more than cells of the pattern can take.
  std::vector<uint8_t> PackedData(TChunkReader& in, uint64_t cells) const;
  bool Compressed() const { return Song.ActivePatternCompression != epclFast; }
  int32_t Channels() const { return SongChannels(Song); }
  int32_t DrumChannels() const { return SongDrumChannels(Song); }
};

constexpr TTag OldQXTTag(const char* text) { return {text[0], text[1], text[2], text[3]}; }

// Name, flags (surround, mute, disable), panning and volume: a channel of "CHAN" or "DRCI".
void ReadChannelSettings(TChunkReader& in, TEngineChannelSettings& settings) {
  settings.Name = in.String();
  const uint8_t flags = in.Byte();
  settings.Surround = flags & 1;
  settings.Mute = flags & 2;
  settings.Disable = flags & 4;
  settings.Panning = in.Word();
  settings.Volume = in.Word();
}

// The handlers mix private readers of this class with inherited ones. The size 39 is also in the
// declaration, so a new chunk needs its row here and both numbers raised. "COPY" and "CORI" share
// one reader, and "DONE" has no row because LadeOldQXT handles it before dispatching.
const std::array<TChunkHandler<TOldQXTReader>, 39> TOldQXTReader::Readers{{
    {OldQXTTag("NAME"), &TOldQXTReader::ReadName},
    {OldQXTTag("AUTH"), &TOldQXTReader::ReadAuthor},
    {OldQXTTag("COPY"), &TOldQXTReader::ReadCopyright},
    {OldQXTTag("CORI"), &TOldQXTReader::ReadCopyright},
    {OldQXTTag("MESS"), &TOldQXTReader::ReadMessage},
    {OldQXTTag("INFO"), &TOldQXTReader::ReadInfo},
    {OldQXTTag("BPMI"), &TOldQXTReader::ReadBPMInfo},
    {OldQXTTag("BPMD"), &TOldQXTReader::ReadBPMData},
    {OldQXTTag("PAIN"), &TOldQXTReader::ReadPatternEditorInfos},
    {OldQXTTag("MIDI"), &TOldQXTReader::ReadMIDIConfig},
    {OldQXTTag("CHAN"), &TOldQXTReader::ReadChannel},
    {OldQXTTag("PLAY"), &TOldQXTReader::ReadPlayBehaviour},
    {OldQXTTag("PLKI"), &TOldQXTReader::ReadPlayBehaviourKinds},
    {OldQXTTag("PANL"), &TOldQXTReader::ReadPanningLaw},
    {OldQXTTag("PORD"), &TOldQXTReader::ReadPatternOrder},
    {OldQXTTag("SAIN"), &TOldQXTReader::ReadSample},
    {OldQXTTag("SADA"), &TOldQXTReader::ReadSampleData},
    {OldQXTTag("SAJP"), &TOldQXTReader::ReadSampleJumpPoints},
    {OldQXTTag("INST"), &TOldQXTReader::ReadInstrument},
    {OldQXTTag("PATT"), &TOldQXTReader::ReadPattern},
    {OldQXTTag("PAEX"), &TOldQXTReader::ReadPatternExtended},
    {OldQXTTag("PAVX"), &TOldQXTReader::ReadPatternVolCmdExtended},
    {OldQXTTag("PAAU"), &TOldQXTReader::ReadPatternAutomation},
    {OldQXTTag("MODU"), &TOldQXTReader::ReadModularData},
    {OldQXTTag("MPDC"), &TOldQXTReader::ReadModularDataMPDC},
    {OldQXTTag("MPID"), &TOldQXTReader::ReadModularDataMPID},
    {OldQXTTag("EMPI"), &TOldQXTReader::ReadModularDataEMPI},
    {OldQXTTag("PLAU"), &TOldQXTReader::ReadPluginAutomations},
    {OldQXTTag("PLEF"), &TOldQXTReader::ReadPluginEffects},
    {OldQXTTag("ITHI"), &TOldQXTReader::ReadITHistory},
    {OldQXTTag("MPEQ"), &TOldQXTReader::ReadModPlugEQFX},
    {OldQXTTag("MPFX"), &TOldQXTReader::ReadModPlugFX},
    {OldQXTTag("MPCF"), &TOldQXTReader::ReadModPlugFXChannels},
    {OldQXTTag("DRCI"), &TOldQXTReader::ReadDrumPatternChannelInfo},
    {OldQXTTag("DPNA"), &TOldQXTReader::ReadDrumPatternName},
    {OldQXTTag("DPCH"), &TOldQXTReader::ReadDrumPatternChannel},
    {OldQXTTag("DPAU"), &TOldQXTReader::ReadDrumPatternAutomations},
    {OldQXTTag("DPOR"), &TOldQXTReader::ReadDrumPatternOrder},
    {OldQXTTag("MCAU"), &TOldQXTReader::ReadMIDIControllerAutomations},
}};

// ReadOPL3Chunk is asked first, and the table is searched only when it returns false. A tag it
// claims therefore never reaches a row of Readers.
bool TOldQXTReader::Dispatch(const TTag& tag, std::span<const uint8_t> payload) {
  return ReadOPL3Chunk(Song, tag, payload) || DispatchChunk(*this, Readers, tag, payload);
}

void TOldQXTReader::Finish() {
  // These are fixed values set after the last chunk, so nothing read from the file can change
  // them.
  Song.MinimalPeriod = 8;
  Song.MaximalPeriod = 61440;
  Song.TrackType = ettQXT;
  Song.SampleCount = 0;
  Song.InstrumentCount = 0;
  // The counts are the highest occupied number, not how many slots are filled: samples in slots 1
  // and 5 give a SampleCount of 5. Loops up to the count must therefore expect null slots in
  // between.
  for (int32_t i = 1; i <= HighestNumber; ++i) {
    if (Song.Samples[size_t(i)]) Song.SampleCount = i;
    if (Song.Instruments[size_t(i)]) Song.InstrumentCount = i;
  }
  RepairMissingOPL3ChannelAssignment(Song);
}

void TOldQXTReader::CutSamplesToTheirData() {
  for (int32_t i = 1; i <= HighestNumber; ++i) {
    TEngineSample* sample = Song.Samples[size_t(i)].get();
    // The claimed size is computed in 64 bits because Length comes from the file. For example,
    // 1000 stereo frames of 16 bits claim 4000 bytes, so a sample holding only 2000 is corrected,
    // while one holding 4000 is left alone. A "SAIN" without any "SADA" is caught here as well.
    if (sample && uint64_t(sample->Length) * sample->Channels * (sample->Bits / 8) > sample->DataSize)
      sample->Berichtigen(false);
  }
}

// --- Song-level chunks ---

void TOldQXTReader::ReadInfo(TChunkReader& in) {
  Song.FormatVersion = in.Word();  // always written as 1; kept, never acted on
  // The settings shared with other writers of "INFO" are consumed first, which leaves the stream
  // at the two channel counts read below. The returned flag word supplies the two bits that belong
  // to this format.
  const uint16_t flags = ReadInfoSettings(in, Song);
  Song.NullFilterOptimization = (flags >> InfoNullFilterBit) & 1;
  const bool compressed = (flags >> InfoCompressionBit) & 1;
  // One bit can only tell compressed from uncompressed, so the exact level is not restored: any
  // level other than epclFast loads back as epclGood.
  Song.ActivePatternCompression = compressed ? epclGood : epclFast;
  Song.PatternCompressionLevel = compressed ? epclGood : epclFast;
  const uint64_t channels = in.Word();
  const uint64_t drums = in.Word();
  // This relies on DrumChannelsDescribed having been tallied before the walk began. Later chunks
  // compare their channel numbers with the counts set here.
  SetInfoChannels(Song, channels, drums, DrumChannelsDescribed);
}

void TOldQXTReader::ReadBPMData(TChunkReader& in) {
  Song.InitialBPM = in.Word();
  Song.InitialBPMFraction = in.Word();
  Song.MinimalBPM = in.Word();
  Song.MinimalBPMFraction = in.Word();
  Song.MaximalBPM = in.Word();
  Song.MaximalBPMFraction = in.Word();
}

void TOldQXTReader::ReadPatternEditorInfos(TChunkReader& in) {
  Song.EffectLetterSet = TEngineEffectLetterSet(in.Byte());
  Song.HighlightBeat = in.Byte();
  Song.HighlightMeasure = in.Byte();
}

void TOldQXTReader::ReadChannel(TChunkReader& in) {
  const int32_t channel = in.Byte();
  // A number at or beyond the count from "INFO" drops the whole chunk, which keeps the index below
  // within the song's channels.
  if (channel >= Channels()) return;
  ReadChannelSettings(in, Song.ChannelSettings[size_t(channel)]);
}

void TOldQXTReader::ReadPlayBehaviour(TChunkReader& in) {
  for (uint32_t& word : Song.PlayBehaviour.Flags) word = in.LongWord();
  Song.PlayBehaviourLoaded = true;
}

void TOldQXTReader::ReadPlayBehaviourKinds(TChunkReader& in) {
  TEnginePlayBehaviourSet& set = Song.PlayBehaviour;
  // The bytes carry no labels, so the order of this list is the file layout. It has to match the
  // list that the writer uses for "PLKI"; moving an entry on one side would silently swap
  // settings.
  for (uint8_t* kind : {&set.PitchScale, &set.RoundOfThree, &set.IxxCounting, &set.TickCounting, &set.QxxCounting,
                        &set.SC0NoteCut, &set.SD0NoteDelay})
    *kind = in.Byte();
  Song.PlayBehaviourKindsLoaded = true;
}

void TOldQXTReader::ReadPanningLaw(TChunkReader& in) {
  const uint8_t law = in.Byte();
  // An unknown law falls back to 0, so a byte of 7 loads as 0. The writer omits the chunk for law
  // 0.
  Song.PanningLaw = law <= 2 ? law : 0;
}

// --- Order list and patterns ---

void TOldQXTReader::ReadPatternOrder(TChunkReader& in) {
  // The list has entries 0..256, so a song is at most 256 orders long.
  const int32_t length = std::min<int32_t>(in.Word(), PatternOrderEntries - 1);
  Song.TrackLength = length;
  // The list holds one entry more than the song length, hence the inclusive bound: a length of 4
  // reads five bytes, for indexes 0 to 4.
  for (int32_t i = 0; i <= length; ++i) Song.PatternOrder.SetzePatternOrderWert(uint16_t(i), in.Byte());
  Song.LastOrderIndex = length;
}

std::vector<uint8_t> TOldQXTReader::PackedData(TChunkReader& in, uint64_t cells) const {
  // A 32-bit length precedes the data, so this consumes both and leaves the stream behind them.
  const auto data = in.Bytes(in.LongWord());
  if (!Compressed() || data.empty()) return std::vector<uint8_t>(data.begin(), data.end());
  std::vector<uint8_t> unpacked;
  // The limit follows from the pattern's cell count rather than from the chunk, so a few
  // compressed bytes cannot expand into an arbitrarily large buffer.
  const uint64_t limit = std::min<uint64_t>(MaxPackedBytes(cells), EngineCompression::MaxDecompressedSize);
  EngineCompression::ProcessDecompression(data, unpacked, nullptr, uint32_t(limit));
  return unpacked;
}

void TOldQXTReader::ReadPattern(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number >= TrackSongPatterns) return;
  TEnginePattern& pattern = *Song.Patterns[size_t(number)];
  // Clearing comes before anything is stored, so a second "PATT" with the same number replaces the
  // first. A chunk rejected further down leaves an empty pattern that still has its name.
  pattern.Clear();
  pattern.Name = in.String();
  const int32_t rows = in.Word();
  const int32_t channels = Channels();
  // Rows can reach 65535, so the product is formed in 64 bits. With 64 rows and 16 channels it is
  // 1024 cells, which sets the unpacking limit and is then checked against the data really
  // present.
  const uint64_t cells = uint64_t(rows) * uint64_t(channels);
  const auto data = PackedData(in, cells);
  // Rows that the packed data could not fill are not believed: the pattern stays empty.
  if (rows == 0 || cells > MaxCellsOfPackedBytes(data.size())) return;
  // The grid is sized and emptied before unpacking, so the packed cells are written onto a blank
  // pattern of the song's channel count.
  pattern.Vergroessern(rows, channels);
  pattern.Leeren();
  // The span is bounded by the CellCount of the pattern itself, not by the row count from the
  // file.
  if (pattern.Cells()) UnpackPatternCells(data, std::span(pattern.Cells(), size_t(pattern.CellCount)));
}

void TOldQXTReader::ReadHighBytes(TChunkReader& in, THighByteField field) {
  const int32_t number = in.Byte();
  if (number >= TrackSongPatterns) return;
  TEnginePattern& pattern = *Song.Patterns[size_t(number)];
  // A negative CellCount would turn into a huge unsigned number and lift the unpacking limit, so
  // it is raised to 0 first.
  const auto data = PackedData(in, uint64_t(std::max(pattern.CellCount, 0)));
  // Without an earlier "PATT" that built cells there is nothing to extend, and the chunk has no
  // effect.
  if (!data.empty() && pattern.Cells())
    UnpackHighBytes(data, std::span(pattern.Cells(), size_t(pattern.CellCount)), field);
}

void TOldQXTReader::ReadPatternAutomation(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number >= TrackSongPatterns) return;
  TEnginePattern& pattern = *Song.Patterns[size_t(number)];
  ReadAutomation(in, pattern.MasterVolumeAutomation);
  // The channel parts have no numbers and are matched by position, so the list takes the song's
  // channel count before reading.
  pattern.ChannelAutomations.resize(size_t(Channels()));
  for (size_t c = 0; c < pattern.ChannelAutomations.size(); ++c) {
    // A new object for each channel keeps the envelopes of one channel from carrying over into the
    // next.
    TEngineAutomation automation;
    for (TEngineAutomationEnvelope& envelope : automation.Envelopes) ReadAutomation(in, envelope);
    pattern.ChannelAutomations.Set(c, automation);
  }
}

// --- Samples and instruments ---

void TOldQXTReader::ReadSample(TChunkReader& in) {
  const int32_t number = in.Word();
  // Slot 0 is not a sample, so numbers start at 1.
  if (number < 1 || number > HighestNumber) return;
  TEngineSample& sample = ClearedSample(Song, number);
  sample.Name = in.String();
  sample.FileName = in.String();
  sample.JumpPoints.clear();
  SetSampleFlags(sample, in.Byte());
  ReadSampleShape(in, sample);
  sample.ResamplingMethod = in.Byte();
  // A layout the sample cannot hold leaves it without data; float data are 32-bit only.
  const bool layout = (sample.Channels == 1 || sample.Channels == 2) &&
                      (sample.Bits == 8 || sample.Bits == 16 || sample.Bits == 24 || sample.Bits == 32);
  // With a length of 0, ReadSampleData computes a size of 0 and returns, so an unsupported layout
  // such as three channels or 12 bits never receives data.
  if (!layout) sample.Length = 0;
  if (sample.Bits != 32) sample.FloatingPoint = false;
  // The song default is tested separately and is always accepted. Any other value must be one that
  // InterpolationOfSampleMethod recognises.
  if (sample.ResamplingMethod != InterpolationSongDefault && !InterpolationOfSampleMethod(sample.ResamplingMethod))
    sample.ResamplingMethod = InterpolationSongDefault;
}

void TOldQXTReader::ReadSampleData(TChunkReader& in) {
  const int32_t number = in.Word();
  // The data chunk carries no layout of its own, so a sample without an earlier "SAIN" is skipped.
  if (number < 1 || number > HighestNumber || !Song.Samples[size_t(number)]) return;
  TEngineSample& sample = *Song.Samples[size_t(number)];
  const uint64_t frameBytes = uint64_t(sample.Channels) * (sample.Bits / 8);
  const uint64_t size = uint64_t(sample.Length) * frameBytes;
  // This also guards the division below: zero channels or fewer than 8 bits make frameBytes 0, and
  // then size is 0 too.
  if (size == 0) return;
  // Only whole frames that the payload really holds become data; the length follows them.
  const auto data = in.Bytes(std::min<uint64_t>(size, in.Left() / frameBytes * frameBytes));
  // Suppose a stereo 16-bit sample claims 1000 frames but 2003 payload bytes are left. The frame
  // size is 4, so 2000 bytes are taken and the length becomes 500.
  sample.Length = uint32_t(data.size() / frameBytes);
  sample.Vergroessern(uint32_t(data.size()));
  if (!data.empty()) std::memcpy(sample.Data(), data.data(), data.size());
  // Both corrections run last, once length and data agree.
  sample.FrequenzZuTranspose();
  sample.Berichtigen(true);
}

void TOldQXTReader::ReadSampleJumpPoints(TChunkReader& in) {
  const int32_t number = in.Word();
  if (number < 1 || number > HighestNumber || !Song.Samples[size_t(number)]) return;
  TEngineSample& sample = *Song.Samples[size_t(number)];
  const uint32_t announced = in.LongWord();
  // Each point takes 4 bytes, so an announced million with 40 bytes left yields 10 points. The
  // list is never sized from the announced number alone.
  const size_t count = std::min<uint64_t>(announced, in.Left() / 4);
  sample.JumpPoints.resize(count);
  for (int32_t& point : sample.JumpPoints) point = in.LongInt();
}

void TOldQXTReader::ReadInstrument(TChunkReader& in) {
  const int32_t number = in.Byte();
  if (number < 1 || number > HighestNumber) return;
  TEngineInstrument& ins = ClearedInstrument(Song, number);
  ReadInstrumentHead(in, ins);
  ins.PitchEnvelopeAsFilter = in.Byte() & 1;
  ins.FilterType = in.Byte();
  // The value is signed because a negative number means that no plugin is assigned.
  ins.Plugin = in.LongInt();
  // The five envelopes are stored in the order of their kind numbers, without labels, and the
  // single bytes below follow directly after them.
  for (int kind = 0; kind < 5; ++kind) ReadEnvelope(in, ins.Envelope(kind));
  ins.PitchRangeSemitones = in.Byte();
  ins.PitchRangeCents = in.Byte();
  ins.CutoffGlide = in.Byte();
  ins.ResonanceGlide = in.Byte();
  ins.FilterGain = in.Byte();
}

// --- Drum channels and drum patterns ---

void TOldQXTReader::ReadDrumPatternChannelInfo(TChunkReader& in) {
  const int32_t channel = in.Byte();
  if (channel >= DrumChannels()) return;
  ReadChannelSettings(in, Song.DrumChannelSettings[size_t(channel)]);
  const uint8_t instrument = in.Byte();
  // The instrument list can be shorter than the channel settings, so its size is checked
  // separately.
  if (size_t(channel) < Song.DrumInstruments.size()) Song.DrumInstruments[size_t(channel)] = instrument;
}

void TOldQXTReader::ReadDrumPatternOrder(TChunkReader& in) {
  // The count byte holds the song length's low 8 bits, so a 256-order song writes 0 before its
  // 257 entries: every entry the payload carries is taken, at least count + 1.
  const size_t counted = size_t(in.Byte()) + 1;
  // Left is taken after the count byte has been consumed. A song of 256 orders stores 0, so
  // counted is 1, but 257 bytes remain and all 257 entries are read. The upper bound keeps surplus
  // bytes from writing past the list.
  const size_t count = std::min<size_t>(std::max<size_t>(counted, in.Left()), PatternOrderEntries);
  for (size_t i = 0; i < count; ++i) Song.SecondPatternOrder.SetzePatternOrderWert(uint16_t(i), in.Byte());
}

}  // namespace

bool TEngineTrack::LadeOldQXT(TKavoStream& stream) {
  Clear();
  // This value stands until a "PAIN" chunk replaces it.
  EffectLetterSet = eelsS3MIT;
  ModularManager->ClearPendingPluginIdentities();
  TOldQXTReader reader(*this);
  // Each drum channel has its "DRCI".
  reader.DrumChannelsDescribed = TallyChunks(stream, SongSignature, OldQXTTag("DRCI")).Count;
  bool done = false;
  // The callback returns true to go on to the next chunk and false to end the walk.
  WalkChunks(stream, SongSignature, [&](const TTag& tag, std::span<const uint8_t> payload, uint64_t) {
    if (tag == OldQXTTag("DONE")) {
      // Cutting comes before Finish, so the closing steps see samples whose lengths have already
      // been checked against their data.
      reader.CutSamplesToTheirData();
      reader.Finish();
      done = true;
      return false;
    }
    reader.Dispatch(tag, payload);
    // The result of Dispatch is ignored because an unknown tag is no error. Only Failed ends the
    // load, and the song is then emptied rather than left half filled.
    if (!reader.Failed) return true;
    Clear();
    return false;
  });
  // A stream that ends without "DONE" keeps the chunks read so far, so its samples still need
  // cutting. Finish has not run in that case, and the caller gets false. After a failed reader the
  // slots are already cleared.
  if (!done) reader.CutSamplesToTheirData();
  return done;
}
