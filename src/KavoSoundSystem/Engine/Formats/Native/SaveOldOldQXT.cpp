// Writes the song in the oldest native generation: "QXTM", the total size, then one tagged chunk
// per part of the song in the generation's fixed order, ending with "DONE". The song is first made
// a native song: unused empty patterns are dropped, its type becomes the native one and its counts
// are redone. The format holds samples and instruments 1..255, at most 255 orders in use and
// patterns of at most 256 rows; a song with a longer pattern is not written.

#include <algorithm>
#include <cstring>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

using namespace EngineQXT;

namespace {

// Bit 15 of the "INFO" flags: the cells hold internal effect numbers, not S3M/IT letters.
constexpr uint16_t InternalEffects = 0x8000;
constexpr int32_t MaxOrdersInUse = 255;  // the song length is a Byte

class TOldOldQXTWriter : public TSongChunkWriter {
public:
  using TSongChunkWriter::TSongChunkWriter;

  bool Write();

private:

  void WriteInfo();
  void WriteChannels();
  void WriteOrders(const TEnginePatternOrder& orders, const char* tag);
  void WritePatterns();
  void WriteSamples();
  void WriteInstruments();
  void WriteDrums();

  int32_t Patterns() const { return std::clamp(Song.PatternCount, 0, TrackSongPatterns); }
  int32_t Samples() const { return std::clamp(Song.SampleCount, 0, HighestNumber); }
  int32_t Instruments() const { return std::clamp(Song.InstrumentCount, 0, HighestNumber); }
};

bool TOldOldQXTWriter::Write() {
  static constexpr char Placeholder[4] = {0, 0, 0, 0};
  Output.Clear();
  for (int32_t p = 0; p < Patterns(); ++p)
    if (Song.Patterns[size_t(p)]->Rows > EngineQXTM::MaxPatternRows) return false;
  Ok = Output.Write(EngineQXTM::SongSignature.data(), 4) == 4 && Output.Write(Placeholder, 4) == 4;
  WriteSongTexts(Song, Block, Flusher());
  WriteInfo();
  Block.Byte(Song.HighlightBeat);
  Block.Byte(Song.HighlightMeasure);
  Flush("PAED");
  if (Song.EmbeddedMIDIConfiguration) {
    WriteMIDIConfig(Song, Block);
    Flush("MIDI");
  }
  WriteChannels();
  WriteOrders(Song.PatternOrder, "PORD");
  WritePatterns();
  WriteSamples();
  WriteGraphChunks(Song, Block, Flusher());
  WriteInstruments();
  WritePluginAutomations(Song, Block, Flusher(), EngineQXTM::WriteAutomation);
  WritePluginEffects(Song, Block, Flusher());
  if (Song.ITHistory.Size() > 0) {
    WriteStreamBytes(Block, Song.ITHistory);
    Flush("ITHI");
  }
  if (Song.EQFXData.Size() > 0) {
    WriteStreamBytes(Block, Song.EQFXData);
    Flush("MPEQ");
  }
  WriteModPlugFX(Song, Block, Flusher());
  WriteDrums();
  WriteMIDIControllerAutomations(Song, Block, Flusher(), EngineQXTM::WriteAutomation);
  Flush("DONE");
  const uint32_t size = uint32_t(Output.Size());
  Output.Seek(4);
  Ok = Output.WriteDWord(size) == 4 && Ok;
  Output.Seek(Output.Size());
  if (!Ok) Output.Clear();
  return Ok;
}

void TOldOldQXTWriter::WriteInfo() {
  WriteInfoSettings(Block, Song, InternalEffects);
  Block.Word(uint16_t(Patterns()));
  Block.Word(uint16_t(Samples()));
  Block.Word(uint16_t(Instruments()));
  Block.Word(uint16_t(SongChannels(Song)));
  Block.Word(uint16_t(Song.LegacyInfoValue));
  Block.Word(uint16_t(SongDrumChannels(Song)));
  Block.Byte(Song.PatternCompressionLevel);
  Block.Byte(Song.EffectLetterSet);
  Flush("INFO");
}

void TOldOldQXTWriter::WriteChannels() {
  for (int32_t c = 0; c < SongChannels(Song); ++c)
    EngineQXTM::WriteChannelSettings(Block, Song.ChannelSettings[size_t(c)]);
  Flush("CHNS");
}

void TOldOldQXTWriter::WriteOrders(const TEnginePatternOrder& orders, const char* tag) {
  const int32_t length = std::clamp(Song.TrackLength, 0, MaxOrdersInUse);
  Block.Byte(uint8_t(length));
  for (int32_t i = 0; i <= length; ++i) Block.Byte(uint8_t(orders.HolePatternOrderWert(uint16_t(i))));
  Flush(tag);
}

void TOldOldQXTWriter::WritePatterns() {
  const int32_t channels = SongChannels(Song);
  std::vector<TEnginePatternNote> column;
  for (int32_t p = 0; p < Patterns(); ++p) {
    const TEnginePattern& pattern = *Song.Patterns[size_t(p)];
    if (pattern.Rows <= 0) continue;
    Block.Byte(uint8_t(p));
    Block.String(pattern.Name);
    Block.Word(uint16_t(pattern.Rows));
    column.resize(size_t(pattern.Rows));
    for (int32_t c = 0; c < channels; ++c) {
      // The cells as this generation stores them (volume command and effect parameter in 8 bits),
      // so that runs and copies are found among cells that read back alike and a saved song saves
      // again to the same bytes.
      for (int32_t r = 0; r < pattern.Rows; ++r) {
        TEnginePatternNote note = pattern.HoleNote(r, c);
        note.VolumeCommand = uint8_t(note.VolumeCommand);
        note.EffectParameter = uint8_t(note.EffectParameter);
        column[size_t(r)] = note;
      }
      EngineQXTM::PackChannelCells(column, Song.PatternCompressionLevel, Block);
    }
    Flush("PATT");
  }
  for (int32_t p = 0; p < Patterns(); ++p) {
    TEnginePattern& pattern = *Song.Patterns[size_t(p)];
    if (!pattern.WirdAutomationVerwendet()) continue;
    Block.Byte(uint8_t(p));
    EngineQXTM::WriteAutomation(Block, pattern.MasterVolumeAutomation);
    for (int32_t c = 0; c < channels && size_t(c) < pattern.ChannelAutomations.size(); ++c) {
      TEngineAutomation none{};
      TEngineAutomation& automation =
          pattern.ChannelAutomations.Kept(size_t(c)) ? pattern.ChannelAutomations.Edit(size_t(c)) : none;
      for (TEngineAutomationEnvelope& envelope : automation.Envelopes) EngineQXTM::WriteAutomation(Block, envelope);
    }
    Flush("PAAU");
  }
}

void TOldOldQXTWriter::WriteSamples() {
  for (int32_t s = 1; s <= Samples(); ++s) {
    const TEngineSample* smp = Song.Samples[size_t(s)].get();
    if (!smp) continue;
    // The reader takes exactly length × channels × bytes per value, then the resampling method:
    // the data written are that many bytes, the song's data padded with zeros if they are short.
    const uint64_t size = uint64_t(smp->Length) * smp->Channels * (smp->Bits / 8);
    if (size > uint64_t(TKavoStream::MaxSize)) {
      Ok = false;
      continue;
    }
    const size_t held = smp->Data() ? std::min<size_t>(size_t(size), smp->DataSize) : 0;
    Block.Byte(uint8_t(s));
    Block.String(smp->Name);
    Block.String(smp->FileName);
    Block.Byte(SampleFlags(*smp));
    Block.LongWord(uint32_t(size));
    WriteSampleShape(Block, *smp);
    if (size > 0) {
      Block.Bytes(std::span(smp->Data(), held));
      Block.Data.resize(Block.Data.size() + size_t(size) - held, 0);
      Block.Byte(smp->ResamplingMethod);
    }
    Flush("SMPL");
  }
}

void TOldOldQXTWriter::WriteInstruments() {
  for (int32_t i = 1; i <= Instruments(); ++i) {
    const TEngineInstrument* ins = Song.Instruments[size_t(i)].get();
    if (!ins) continue;
    Block.Byte(uint8_t(i));
    WriteInstrumentHead(Block, *ins);
    const bool filter = ins->FilterType < 128;
    const bool plugin = ins->Plugin >= 0;
    Block.Byte(uint8_t((ins->PitchEnvelopeAsFilter ? 1 : 0) | (filter ? 2 : 0) | (plugin ? 4 : 0)));
    if (filter) Block.Byte(ins->FilterType);
    if (plugin) Block.LongInt(ins->Plugin);
    for (int kind = 0; kind < AutomationEnvelopesPerChannel; ++kind)
      EngineQXTM::WriteEnvelope(Block, ins->Envelope(kind));
    Block.Byte(ins->PitchRangeSemitones);
    Block.Byte(ins->PitchRangeCents);
    Flush("INST");
  }
}

void TOldOldQXTWriter::WriteDrums() {
  const int32_t drums = SongDrumChannels(Song);
  if (drums == 0) return;
  for (int32_t c = 0; c < drums; ++c)
    Block.Byte(size_t(c) < Song.DrumInstruments.size() ? uint8_t(Song.DrumInstruments[size_t(c)]) : 0);
  Flush("DRIN");
  for (int32_t c = 0; c < drums; ++c) EngineQXTM::WriteChannelSettings(Block, Song.DrumChannelSettings[size_t(c)]);
  Flush("DRCI");
  WriteDrumPatternNames(Song, Block, Flusher());
  WriteDrumPatternChannels(Song, Block, Flusher());
  WriteDrumPatternAutomations(Song, Block, Flusher(), EngineQXTM::WriteAutomation);
  WriteOrders(Song.SecondPatternOrder, "DPOR");
}

}  // namespace

bool TEngineTrack::SpeichereOldOldQXT(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettQXT);
  AktualisiereAnzahlVariablen();
  return TOldOldQXTWriter(*this, stream).Write();
}
