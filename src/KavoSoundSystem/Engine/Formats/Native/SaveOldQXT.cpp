// Writes the song in the chunked native format: "QXTF", the total size, then one tagged chunk per
// part of the song in a fixed order, ending with "DONE". The song is first made a native song:
// unused empty patterns are dropped, its type becomes the native one and its counts are redone.
// Samples and instruments are written under their numbers 1..255, which is all the format holds.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Engine/Samples/EngineCompression.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineQXT;

namespace {

// Serialises a song by filling the shared Block with one chunk's payload and calling Flush with
// its tag, again and again until "DONE". Write fixes the order of the parts, reserves the size
// field at the start and patches it at the end, while Ok gathers failures along the way.
// WriteSongSettings must run before the patterns, because it sets the compression switch that
// Compressed consults and emits the channel counts a reader needs first. Field order within each
// chunk has to mirror the loader, since the values carry no labels.
class TOldQXTWriter : public TSongChunkWriter {
public:
  using TSongChunkWriter::TSongChunkWriter;

  bool Write();

private:

  void WriteTexts();
  void WriteSongSettings();
  void WriteChannels();
  void WriteOrdersAndPatterns();
  void WriteSamples();
  void WriteGraph();
  void WriteInstruments();
  void WritePluginData();
  void WriteDrums();
  void WriteImportedData();

  std::vector<TEnginePatternNote> SongGrid(const TEnginePattern& pattern) const;
  std::vector<uint8_t> Compressed(std::vector<uint8_t> data) const;
  bool Compression() const { return Song.ActivePatternCompression != epclFast; }
  int32_t Channels() const { return SongChannels(Song); }
  int32_t DrumChannels() const { return SongDrumChannels(Song); }
};

// Channel number, name, flags (surround, mute, disable), panning and volume: "CHAN" and "DRCI".
void WriteChannelSettings(TChunkWriter& block, int32_t channel, const TEngineChannelSettings& settings) {
  // The number comes first and on its own because the loader checks it before it reads the
  // remaining settings.
  block.Byte(uint8_t(channel));
  block.String(settings.Name);
  block.Byte(uint8_t((settings.Surround ? 1 : 0) | (settings.Mute ? 2 : 0) | (settings.Disable ? 4 : 0)));
  block.Word(uint16_t(settings.Panning));
  block.Word(uint16_t(settings.Volume));
}

bool TOldQXTWriter::Write() {
  static constexpr char Placeholder[4] = {0, 0, 0, 0};
  Output.Clear();
  // Four zero bytes hold the place of the total size, which is unknown until the last chunk is
  // out.
  Ok = Output.Write(SongSignature.data(), 4) == 4 && Output.Write(Placeholder, 4) == 4;
  WriteTexts();
  WriteSongSettings();
  WriteChannels();
  WriteOPL3SongChunks(Song, Block, Flusher());
  WriteOrdersAndPatterns();
  WriteSamples();
  WriteGraph();
  WriteInstruments();
  WriteOPL3Tables(Song, Block, Flusher());
  WritePluginData();
  WriteDrums();
  WriteImportedData();
  Flush("DONE");
  // The size covers the whole stream, including the signature, the size field itself and the
  // "DONE" chunk.
  const uint32_t size = uint32_t(Output.Size());
  Output.Seek(4);
  // The write stands before the test of Ok, so the size is patched even after an earlier failure,
  // and that failure is still reported.
  Ok = Output.WriteDWord(size) == 4 && Ok;
  // The position goes back to the end, so that it does not stay in the middle of the header.
  Output.Seek(Output.Size());
  return Ok;
}

void TOldQXTWriter::WriteTexts() { WriteSongTexts(Song, Block, Flusher()); }

void TOldQXTWriter::WriteSongSettings() {
  // The pattern packers compress when the chosen level is not the fastest.
  Song.ActivePatternCompression = Song.PatternCompressionLevel;
  Block.Word(InfoVersion);
  // Compression reads the level assigned above, so that assignment has to stay ahead of this call.
  // The chosen level itself is not stored, only whether it differs from epclFast.
  WriteInfoSettings(Block, Song,
                    uint16_t((Compression() ? 1u << InfoCompressionBit : 0u) |
                             (Song.NullFilterOptimization ? 1u << InfoNullFilterBit : 0u)));
  Block.Word(uint16_t(Channels()));
  Block.Word(uint16_t(DrumChannels()));
  Flush("INFO");

  for (uint32_t word : Song.PlayBehaviour.Flags) Block.LongWord(word);
  Flush("PLAY");
  const TEnginePlayBehaviourSet& kinds = Song.PlayBehaviour;
  for (uint8_t kind : {kinds.PitchScale, kinds.RoundOfThree, kinds.IxxCounting, kinds.TickCounting,
                       kinds.QxxCounting, kinds.SC0NoteCut, kinds.SD0NoteDelay})
    Block.Byte(kind);
  Flush("PLKI");
  if (Song.PanningLaw != 0) {
    Block.Byte(Song.PanningLaw);
    Flush("PANL");
  }
  Block.Byte(uint8_t(Song.InitialTempoRowsPerBeat));
  Flush("BPMI");
  // Each whole value is followed by its fraction, in the sequence initial, minimal, maximal that
  // ReadBPMData expects.
  for (int32_t value : {Song.InitialBPM, Song.InitialBPMFraction, Song.MinimalBPM, Song.MinimalBPMFraction,
                        Song.MaximalBPM, Song.MaximalBPMFraction})
    Block.Word(uint16_t(value));
  Flush("BPMD");
  Block.Byte(Song.EffectLetterSet);
  Block.Byte(Song.HighlightBeat);
  Block.Byte(Song.HighlightMeasure);
  Flush("PAIN");
  if (Song.ITHistory.Size() > 0) {
    WriteStreamBytes(Block, Song.ITHistory);
    Flush("ITHI");
  }
  if (Song.EmbeddedMIDIConfiguration) {
    WriteMIDIConfig(Song, Block);
    Flush("MIDI");
  }
}

void TOldQXTWriter::WriteChannels() {
  // Each channel gets a chunk of its own with its number inside, so a loader can drop one channel
  // without losing the others.
  for (int32_t c = 0; c < Channels(); ++c) {
    WriteChannelSettings(Block, c, Song.ChannelSettings[size_t(c)]);
    Flush("CHAN");
  }
}

// The pattern's cells laid out for the song's channel count, which is the grid the reader builds.
std::vector<TEnginePatternNote> TOldQXTWriter::SongGrid(const TEnginePattern& pattern) const {
  const int32_t channels = Channels();
  // Every cell starts empty, so channels the pattern does not have are written as blanks. Rows
  // must not be negative here, because the conversion to size_t would ask for an enormous grid;
  // the callers skip patterns without rows.
  std::vector<TEnginePatternNote> cells(size_t(pattern.Rows) * size_t(channels), EmptyPatternNote);
  // Cells lie channel by channel: with 64 rows, row 3 of channel 2 goes to index 2 × 64 + 3 = 131.
  // Channels beyond the song's count are left out.
  for (int32_t c = 0; c < channels && c < pattern.Channels; ++c)
    for (int32_t r = 0; r < pattern.Rows; ++r) cells[size_t(c) * size_t(pattern.Rows) + size_t(r)] = pattern.HoleNote(r, c);
  return cells;
}

std::vector<uint8_t> TOldQXTWriter::Compressed(std::vector<uint8_t> data) const {
  // Empty data pass through uncompressed, and PackedData makes the same exception when loading.
  if (!Compression() || data.empty()) return data;
  std::vector<uint8_t> packed;
  EngineCompression::ProcessCompression(data.data(), packed, data.size());
  return packed;
}

void TOldQXTWriter::WriteOrdersAndPatterns() {
  // A length of 256 is possible here because "PORD" stores it as a 16-bit word.
  const int32_t length = std::clamp(Song.TrackLength, 0, PatternOrderEntries - 1);
  Block.Word(uint16_t(length));
  for (int32_t i = 0; i <= length; ++i) Block.Byte(uint8_t(Song.PatternOrder.HolePatternOrderWert(uint16_t(i))));
  Flush("PORD");

  const int32_t patterns = std::clamp(Song.PatternCount, 0, TrackSongPatterns);
  const auto pattern = [this](int32_t p) -> TEnginePattern& { return *Song.Patterns[size_t(p)]; };
  for (int32_t p = 0; p < patterns; ++p) {
    // Skipped patterns leave no gap to close, since each chunk names its pattern number.
    if (pattern(p).Rows <= 0) continue;
    // Cells are packed first and compressed second; the loader undoes the two steps in reverse.
    const auto data = Compressed(PackPatternCells(SongGrid(pattern(p))));
    Block.Byte(uint8_t(p));
    Block.String(pattern(p).Name);
    Block.Word(uint16_t(pattern(p).Rows));
    Block.LongWord(uint32_t(data.size()));
    Block.Bytes(data);
    Flush("PATT");
  }
  // These chunks come after all "PATT" chunks because the loader can only extend cells that
  // already exist.
  for (const THighByteField field : {THighByteField::EffectParameter, THighByteField::VolumeCommand}) {
    for (int32_t p = 0; p < patterns; ++p) {
      if (pattern(p).Rows <= 0 || pattern(p).IstLeer()) continue;
      const auto cells = SongGrid(pattern(p));
      // Volume commands up to 255 need no extension, so a pattern whose largest is 200 gets no
      // "PAVX", while a single 300 is enough to write one. Effect parameters have no such test:
      // "PAEX" is written for every pattern that is not empty.
      if (field == THighByteField::VolumeCommand &&
          std::none_of(cells.begin(), cells.end(),
                       [](const TEnginePatternNote& c) { return c.VolumeCommand > UINT8_MAX; }))
        continue;
      const auto data = Compressed(PackHighBytes(cells, field));
      Block.Byte(uint8_t(p));
      Block.LongWord(uint32_t(data.size()));
      Block.Bytes(data);
      Flush(field == THighByteField::EffectParameter ? "PAEX" : "PAVX");
    }
  }
  for (int32_t p = 0; p < patterns; ++p) {
    TEnginePattern& current = pattern(p);
    if (!current.WirdAutomationVerwendet()) continue;
    Block.Byte(uint8_t(p));
    WriteAutomation(Block, current.MasterVolumeAutomation);
    for (int32_t c = 0; c < Channels() && size_t(c) < current.ChannelAutomations.size(); ++c) {
      // The loader assigns envelopes to channels by position, so a channel without stored
      // automation still writes a blank set. Testing Kept first means Edit is called only on
      // entries that exist.
      TEngineAutomation none{};
      TEngineAutomation& automation =
          current.ChannelAutomations.Kept(size_t(c)) ? current.ChannelAutomations.Edit(size_t(c)) : none;
      for (TEngineAutomationEnvelope& envelope : automation.Envelopes) WriteAutomation(Block, envelope);
    }
    Flush("PAAU");
  }
}

void TOldQXTWriter::WriteSamples() {
  const int32_t last = std::clamp(Song.SampleCount, 0, HighestNumber);
  const auto sample = [this](int32_t s) { return Song.Samples[size_t(s)].get(); };
  // Descriptions, data and jump points go out in three passes. "SADA" and "SAJP" are ignored for a
  // sample the loader has not yet met, so every "SAIN" must come first.
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    if (!smp) continue;
    Block.Word(uint16_t(s));
    Block.String(smp->Name);
    Block.String(smp->FileName);
    Block.Byte(SampleFlags(*smp));
    WriteSampleShape(Block, *smp);
    Block.Byte(smp->ResamplingMethod);
    Flush("SAIN");
  }
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    if (!smp) continue;
    Block.Word(uint16_t(s));
    // The data have no length field; the loader derives the size from "SAIN" and the payload. A
    // sample without data still gets a chunk holding only its number.
    if (smp->Data() && smp->DataSize > 0) Block.Bytes(std::span(smp->Data(), smp->DataSize));
    Flush("SADA");
  }
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    // Samples without jump points write nothing, as the loader has already emptied the list at
    // "SAIN".
    if (!smp || smp->JumpPoints.empty()) continue;
    Block.Word(uint16_t(s));
    Block.LongWord(uint32_t(smp->JumpPoints.size()));
    for (int32_t point : smp->JumpPoints) Block.LongInt(point);
    Flush("SAJP");
  }
}

void TOldQXTWriter::WriteGraph() { WriteGraphChunks(Song, Block, Flusher()); }

void TOldQXTWriter::WriteInstruments() {
  const int32_t last = std::clamp(Song.InstrumentCount, 0, HighestNumber);
  for (int32_t i = 1; i <= last; ++i) {
    const TEngineInstrument* ins = Song.Instruments[size_t(i)].get();
    if (!ins) continue;
    Block.Byte(uint8_t(i));
    WriteInstrumentHead(Block, *ins);
    Block.Byte(ins->PitchEnvelopeAsFilter ? 1 : 0);
    Block.Byte(ins->FilterType);
    Block.LongInt(ins->Plugin);
    // The count of five and the bytes after the envelopes must stay in step with ReadInstrument.
    for (int kind = 0; kind < 5; ++kind) WriteEnvelope(Block, ins->Envelope(kind));
    for (uint8_t value : {ins->PitchRangeSemitones, ins->PitchRangeCents, ins->CutoffGlide, ins->ResonanceGlide,
                          ins->FilterGain})
      Block.Byte(value);
    Flush("INST");
    // Loading "INST" starts from a cleared instrument, so chunks that add to an instrument have to
    // follow it.
    WriteInstrumentOPL3Chunks(i, *ins, Block, Flusher());
  }
}

void TOldQXTWriter::WritePluginData() {
  WritePluginAutomations(Song, Block, Flusher(), WriteAutomation);
  WritePluginEffects(Song, Block, Flusher());
}

void TOldQXTWriter::WriteDrums() {
  const int32_t drums = DrumChannels();
  // Without drum channels the whole section is omitted, the second order list included.
  if (drums == 0) return;
  for (int32_t c = 0; c < drums; ++c) {
    WriteChannelSettings(Block, c, Song.DrumChannelSettings[size_t(c)]);
    // A channel beyond the end of the instrument list writes 0, so the chunk keeps its layout.
    Block.Byte(size_t(c) < Song.DrumInstruments.size() ? uint8_t(Song.DrumInstruments[size_t(c)]) : 0);
    Flush("DRCI");
  }
  for (int32_t c = 0; c < drums; ++c) {
    const uint8_t voice = Song.DrumChannelSettings[size_t(c)].OPL3Voice;
    // Voice 0 is expressed by the absence of the chunk.
    if (voice == 0) continue;
    Block.Byte(uint8_t(c));
    Block.Byte(voice);
    Flush("DRFM");
  }
  WriteDrumPatternNames(Song, Block, Flusher());
  WriteDrumPatternChannels(Song, Block, Flusher());
  WriteDrumPatternAutomations(Song, Block, Flusher(), WriteAutomation);
  const int32_t length = std::clamp(Song.TrackLength, 0, PatternOrderEntries - 1);
  // A length of 256 wraps to 0 in this byte, yet all 257 entries follow. The loader therefore has
  // to go by the payload size as well.
  Block.Byte(uint8_t(length));
  for (int32_t i = 0; i <= length; ++i)
    Block.Byte(uint8_t(Song.SecondPatternOrder.HolePatternOrderWert(uint16_t(i))));
  Flush("DPOR");
}

void TOldQXTWriter::WriteImportedData() {
  WriteMIDIControllerAutomations(Song, Block, Flusher(), WriteAutomation);
  if (Song.EQFXData.Size() > 0) {
    WriteStreamBytes(Block, Song.EQFXData);
    Flush("MPEQ");
  }
  WriteModPlugFX(Song, Block, Flusher());
}

}  // namespace

bool TEngineTrack::SpeichereOldQXT(TKavoStream& stream) {
  // Saving changes the song in memory, not a copy, and the changes remain even if writing fails.
  // The counts are redone last because the writer's loops end at them and the deletion before can
  // alter them.
  DeleteUnusedEmptyPatterns();
  ChangeType(ettQXT);
  AktualisiereAnzahlVariablen();
  return TOldQXTWriter(*this, stream).Write();
}
