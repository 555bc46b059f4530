// Writes the song in the chunked native format: "QXTF", the total size, then one tagged chunk per
// part of the song in a fixed order, ending with "DONE". The song is first made a native song:
// unused empty patterns are dropped, its type becomes the native one and its counts are redone.
// Samples and instruments are written under their numbers 1..255, which is all the format holds.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "EngineCompression.h"
#include "EngineInstrument.h"
#include "EngineMIDIControllerAutomation.h"
#include "EngineModularManager.h"
#include "EnginePluginAutomation.h"
#include "EnginePluginEffect.h"
#include "EngineQXTChunks.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineQXT;

namespace {

// Turns one song into a sequence of tagged chunks. The Write methods fill the shared Block and
// hand it to Flush under a tag, so a method must find Block empty when it starts and leave it
// empty when it ends. Write fixes the order of the parts; WriteSongSettings has to run before the
// patterns because it sets the compression level they are packed with. Failures collect in Ok
// while writing goes on, and the result is returned at the end. Song and Output are references and
// must outlive the writer.
class TOldQXTWriter {
public:
  TOldQXTWriter(TEngineTrack& song, TKavoStream& output) : Song(song), Output(output) {}

  bool Write();

private:
  // Frames the open chunk into the output and starts a fresh one.
  void Flush(const char* tag) {
    const TTag t{tag[0], tag[1], tag[2], tag[3]};
    // WriteChunk stands left of the && so that it still runs after an earlier failure; Ok, once
    // false, stays false.
    Ok = WriteChunk(Output, t, Block.Data) && Ok;
    Block.Data.clear();
  }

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
  // Reads the level that WriteSongSettings copies into the song, so the answer holds only after
  // that method has run.
  bool Compression() const { return Song.ActivePatternCompression != epclFast; }
  // Limited to the size of ChannelSettings, so loops up to this count can index the settings
  // directly. The INFO count, the CHAN chunks and the pattern grid use this same value and
  // therefore agree.
  int32_t Channels() const { return std::clamp(Song.TrackChannelsCount, 0, int32_t(Song.ChannelSettings.size())); }
  int32_t DrumChannels() const {
    return std::clamp(Song.DrumChannelsCount, 0, int32_t(Song.DrumChannelSettings.size()));
  }

  TEngineTrack& Song;
  TKavoStream& Output;
  TChunkWriter Block;
  bool Ok = true;
};

// Channel number, name, flags (surround, mute, disable), panning and volume: "CHAN" and "DRCI".
void WriteChannelSettings(TChunkWriter& block, int32_t channel, const TEngineChannelSettings& settings) {
  block.Byte(uint8_t(channel));
  block.String(settings.Name);
  block.Byte(uint8_t((settings.Surround ? 1 : 0) | (settings.Mute ? 2 : 0) | (settings.Disable ? 4 : 0)));
  block.Word(uint16_t(settings.Panning));
  block.Word(uint16_t(settings.Volume));
}

// Writes a 32-bit length followed by the whole content of the stream. An empty stream leaves just
// a zero length, which keeps its place where several streams follow one another.
void WriteStreamBytes(TChunkWriter& block, TKavoStream& stream) {
  const int32_t size = stream.Size();
  block.LongWord(uint32_t(std::max(size, 0)));
  if (size <= 0) return;
  // The old end is kept as an offset, not a pointer, because resize may move the buffer.
  const size_t at = block.Data.size();
  block.Data.resize(at + size_t(size));
  stream.ReadAt(0, block.Data.data() + at, size);
}

// Highest pattern 0..239 whose envelope has nodes, plus one; 0 when none has.
template <typename Envelopes>
uint32_t UsedPatternEnvelopes(const Envelopes& envelopes) {
  // Searches from the top, so gaps are kept: nodes in patterns 0 and 5 give 6, and the empty
  // envelopes 1 to 4 are written too. An envelope's position thus remains its pattern number.
  for (int32_t p = PluginAutomationStoredSlots - 1; p >= 0; --p)
    if (envelopes[size_t(p)].Count > 0) return uint32_t(p + 1);
  return 0;
}

bool AutomationUsed(const TEngineAutomation& automation) {
  return std::any_of(std::begin(automation.Envelopes), std::end(automation.Envelopes),
                     [](const TEngineAutomationEnvelope& envelope) { return envelope.Count > 0; });
}

// Empty drum step: no note, no tick, no panning (128 and above) and no volume (above 64).
bool DrumStepEmpty(uint32_t cell) {
  // From the lowest byte up, a cell holds note, tick, panning and volume. 0xFF800000 is empty,
  // while 0x40800000 is not, as volume 64 is a real value. A cell of 0 is not empty either, since
  // it sets panning 0 and volume 0.
  return (cell & 0xFF) == 0 && ((cell >> 8) & 0xFF) == 0 && ((cell >> 16) & 0xFF) >= 128 && (cell >> 24) > 64;
}

bool DrumPatternNameBlank(const std::string& name) {
  // The name ends at its first NUL; if there is none, find returns npos and min picks the full
  // size.
  const std::string_view text(name.data(), std::min(name.size(), name.find('\0')));
  // Spaces and control characters count as blank, and so does an empty name. The cast keeps
  // characters above 127 from comparing as negative numbers.
  return std::all_of(text.begin(), text.end(), [](char ch) { return uint8_t(ch) < 33; });
}

// The total size is unknown until the last chunk is out, so four zero bytes hold its place after
// the signature and are overwritten at the end.
bool TOldQXTWriter::Write() {
  static constexpr char Placeholder[4] = {0, 0, 0, 0};
  Output.Clear();
  Ok = Output.Write(SongSignature.data(), 4) == 4 && Output.Write(Placeholder, 4) == 4;
  WriteTexts();
  WriteSongSettings();
  WriteChannels();
  // The OPL3 writers fill the same Block and close their chunks through the passed Flush, so their
  // failures reach Ok as well.
  WriteOPL3SongChunks(Song, Block, [this](const char* tag) { Flush(tag); });
  WriteOrdersAndPatterns();
  WriteSamples();
  WriteGraph();
  WriteInstruments();
  WriteOPL3Tables(Song, Block, [this](const char* tag) { Flush(tag); });
  WritePluginData();
  WriteDrums();
  WriteImportedData();
  Flush("DONE");
  // Output was cleared at the start, so this size covers the whole file, including the 8 bytes of
  // signature and size field.
  const uint32_t size = uint32_t(Output.Size());
  Output.Seek(4);
  Ok = Output.WriteDWord(size) == 4 && Ok;
  // Moves back to the end, so that the stream is not left standing behind the size field.
  Output.Seek(Output.Size());
  return Ok;
}

void TOldQXTWriter::WriteTexts() {
  const std::pair<const char*, const std::string*> texts[] = {
      {"NAME", &Song.Name}, {"AUTH", &Song.Author}, {"CORI", &Song.RightsNotice}};
  for (const auto& [tag, text] : texts) {
    // An empty text gets no chunk at all, so a missing chunk stands for an empty string.
    if (text->empty()) continue;
    Block.String(*text);
    Flush(tag);
  }
  if (!Song.Message.empty()) {
    Block.BigString(Song.Message);
    Flush("MESS");
  }
}

void TOldQXTWriter::WriteSongSettings() {
  // The pattern packers compress when the chosen level is not the fastest.
  Song.ActivePatternCompression = Song.PatternCompressionLevel;
  // This bit records whether pattern data goes through Compressed in packed form. It is taken from
  // the same test that Compressed uses, so the flag and the data cannot disagree.
  uint16_t flags = Compression() ? uint16_t(1u << InfoCompressionBit) : 0;
  // Field is a pointer to a member of the song; the table pairs it with a bit number, so a further
  // flag needs only a table entry.
  for (const TInfoFlag& flag : InfoFlags)
    if (Song.*flag.Field) flags |= uint16_t(1u << flag.Bit);
  Block.Word(InfoVersion);
  Block.Word(flags);
  Block.Byte(uint8_t(Song.InitialSpeed));
  Block.Byte(uint8_t(Song.InitialBPM));
  Block.Word(Song.StereoSeparation);
  Block.Word(uint16_t(Song.InitialGlobalVolume));
  Block.Word(uint16_t(Song.MixingVolume));
  Block.Word(uint16_t(Song.RestartPosition));
  Block.Word(uint16_t(Channels()));
  Block.Word(uint16_t(DrumChannels()));
  Flush("INFO");

  for (uint32_t word : Song.PlayBehaviour.Flags) Block.LongWord(word);
  Flush("PLAY");
  const TEnginePlayBehaviourSet& kinds = Song.PlayBehaviour;
  // The values carry no names or count, so their order is part of the format.
  for (uint8_t kind : {kinds.PitchScale, kinds.RoundOfThree, kinds.IxxCounting, kinds.TickCounting,
                       kinds.QxxCounting, kinds.SC0NoteCut, kinds.SD0NoteDelay})
    Block.Byte(kind);
  Flush("PLKI");
  // Written only when it differs from 0, so a file without this chunk means panning law 0.
  if (Song.PanningLaw != 0) {
    Block.Byte(Song.PanningLaw);
    Flush("PANL");
  }
  Block.Byte(uint8_t(Song.InitialTempoRowsPerBeat));
  Flush("BPMI");
  // Three pairs of whole part and fraction: initial, minimal and maximal tempo. INFO holds the
  // initial tempo as a single byte, whereas here it has 16 bits and its fraction.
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
    // Macros are stored at their full fixed array size, with no length in front, so a macro is
    // located by its position: first Global, then SFx, then Zxx.
    const auto put = [this](const TMIDIString& macro) {
      Block.Bytes(std::span(reinterpret_cast<const uint8_t*>(macro.data()), macro.size()));
    };
    for (const auto& macro : Song.MIDIConfig.Global) put(macro);
    for (const auto& macro : Song.MIDIConfig.SFx) put(macro);
    for (const auto& macro : Song.MIDIConfig.Zxx) put(macro);
    Flush("MIDI");
  }
}

void TOldQXTWriter::WriteChannels() {
  for (int32_t c = 0; c < Channels(); ++c) {
    WriteChannelSettings(Block, c, Song.ChannelSettings[size_t(c)]);
    Flush("CHAN");
  }
}

// The pattern's cells laid out for the song's channel count, which is the grid the reader builds.
std::vector<TEnginePatternNote> TOldQXTWriter::SongGrid(const TEnginePattern& pattern) const {
  // Cells are laid out channel by channel: with 64 rows, channel 2 row 3 is cell 2 * 64 + 3 = 131.
  // Pattern channels beyond the song's count are dropped and missing ones stay empty. Callers pass
  // only patterns with at least one row, as Rows is converted to an unsigned size.
  const int32_t channels = Channels();
  std::vector<TEnginePatternNote> cells(size_t(pattern.Rows) * size_t(channels), EmptyPatternNote);
  for (int32_t c = 0; c < channels && c < pattern.Channels; ++c)
    for (int32_t r = 0; r < pattern.Rows; ++r) cells[size_t(c) * size_t(pattern.Rows) + size_t(r)] = pattern.HoleNote(r, c);
  return cells;
}

std::vector<uint8_t> TOldQXTWriter::Compressed(std::vector<uint8_t> data) const {
  // Passes the data through unchanged when compression is off or there is nothing to pack. Callers
  // store the size of the returned bytes, not the unpacked size.
  if (!Compression() || data.empty()) return data;
  std::vector<uint8_t> packed;
  EngineCompression::ProcessCompression(data.data(), packed, data.size());
  return packed;
}

void TOldQXTWriter::WriteOrdersAndPatterns() {
  const int32_t length = std::clamp(Song.TrackLength, 0, PatternOrderEntries - 1);
  Block.Word(uint16_t(length));
  // The loop includes the index length itself, so a length of 10 is followed by 11 entries. The
  // clamp above keeps that last index below PatternOrderEntries.
  for (int32_t i = 0; i <= length; ++i) Block.Byte(uint8_t(Song.PatternOrder.HolePatternOrderWert(uint16_t(i))));
  Flush("PORD");

  const int32_t patterns = std::clamp(Song.PatternCount, 0, TrackSongPatterns);
  // Dereferences the slot directly, so the slots below the pattern count must hold a pattern.
  const auto pattern = [this](int32_t p) -> TEnginePattern& { return *Song.Patterns[size_t(p)]; };
  for (int32_t p = 0; p < patterns; ++p) {
    // Patterns without rows are left out. The chunk carries the pattern number, so such gaps do
    // not shift the others.
    if (pattern(p).Rows <= 0) continue;
    const auto data = Compressed(PackPatternCells(SongGrid(pattern(p))));
    Block.Byte(uint8_t(p));
    Block.String(pattern(p).Name);
    Block.Word(uint16_t(pattern(p).Rows));
    Block.LongWord(uint32_t(data.size()));
    Block.Bytes(data);
    Flush("PATT");
  }
  // High bytes go into chunks of their own, first PAEX for the patterns, then PAVX. PAEX is
  // written for every pattern that has content; PAVX only where some volume command is above 255.
  for (const THighByteField field : {THighByteField::EffectParameter, THighByteField::VolumeCommand}) {
    for (int32_t p = 0; p < patterns; ++p) {
      if (pattern(p).Rows <= 0 || pattern(p).IstLeer()) continue;
      const auto cells = SongGrid(pattern(p));
      if (field == THighByteField::VolumeCommand &&
          std::none_of(cells.begin(), cells.end(), [](const TEnginePatternNote& c) { return c.VolumeCommand > 255; }))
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
    // Master volume comes first, then the envelopes channel by channel. Neither is labelled, so
    // the order alone tells them apart.
    WriteAutomation(Block, current.MasterVolumeAutomation);
    for (int32_t c = 0; c < Channels() && size_t(c) < current.ChannelAutomations.size(); ++c)
      for (TEngineAutomationEnvelope& envelope : current.ChannelAutomations[size_t(c)].Envelopes)
        WriteAutomation(Block, envelope);
    Flush("PAAU");
  }
}

void TOldQXTWriter::WriteSamples() {
  const int32_t last = std::clamp(Song.SampleCount, 0, HighestNumber);
  const auto sample = [this](int32_t s) { return Song.Samples[size_t(s)].get(); };
  // Samples take three passes: descriptions, then data, then jump points. The sample number at the
  // start of each chunk ties them together, and empty slots are skipped without renumbering.
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    if (!smp) continue;
    Block.Word(uint16_t(s));
    Block.String(smp->Name);
    Block.String(smp->FileName);
    // One bit per property: a sample with a forward loop and a ping-pong sustain loop gives 0x01 +
    // 0x02 + 0x08 = 0x0B.
    Block.Byte(uint8_t((smp->Loop ? 0x01 : 0) | (smp->SustainLoop ? 0x02 : 0) | (smp->PingPongLoop ? 0x04 : 0) |
                       (smp->PingPongSustainLoop ? 0x08 : 0) | (smp->PanningActive ? 0x10 : 0) |
                       (smp->FloatingPoint ? 0x20 : 0) | (smp->BackwardLoop ? 0x40 : 0) |
                       (smp->BackwardSustainLoop ? 0x80 : 0)));
    for (uint32_t value : {smp->Length, smp->LoopStart, smp->LoopEnd, smp->SustainLoopStart, smp->SustainLoopEnd,
                           smp->BaseFrequency})
      Block.LongWord(value);
    Block.Word(smp->Panning);
    Block.Word(smp->Volume);
    Block.Word(smp->GlobalVolume);
    for (uint8_t value : {smp->VibratoWaveform, smp->VibratoSpeed, smp->VibratoDepth, smp->VibratoRate,
                          smp->Channels, smp->Bits, smp->ResamplingMethod})
      Block.Byte(value);
    Flush("SAIN");
  }
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    if (!smp) continue;
    Block.Word(uint16_t(s));
    // A sample without data still gets its SADA chunk, holding just the number.
    if (smp->Data() && smp->DataSize > 0) Block.Bytes(std::span(smp->Data(), smp->DataSize));
    Flush("SADA");
  }
  for (int32_t s = 1; s <= last; ++s) {
    const TEngineSample* smp = sample(s);
    if (!smp || smp->JumpPoints.empty()) continue;
    Block.Word(uint16_t(s));
    Block.LongWord(uint32_t(smp->JumpPoints.size()));
    for (int32_t point : smp->JumpPoints) Block.LongInt(point);
    Flush("SAJP");
  }
}

void TOldQXTWriter::WriteGraph() {
  TEngineModularManager& graph = *Song.ModularManager;
  TKavoStream payload;
  // Copies payload into Block and closes the chunk; an empty payload still produces an empty
  // chunk. It does not clear payload, so each Save call has to replace what the one before it left
  // there.
  const auto emit = [&](const char* tag) {
    const int32_t size = payload.Size();
    if (size > 0) {
      // Sets the size of Block outright instead of appending, which is right only because the
      // previous Flush left it empty.
      Block.Data.resize(size_t(size));
      payload.ReadAt(0, Block.Data.data(), size);
    }
    Flush(tag);
  };
  graph.SaveEMPI(payload);
  emit("EMPI");
  graph.Save(payload);
  emit("MODU");
  graph.SaveMPDC(payload);
  emit("MPDC");
  graph.SaveMPID(payload);
  emit("MPID");
}

void TOldQXTWriter::WriteInstruments() {
  const int32_t last = std::clamp(Song.InstrumentCount, 0, HighestNumber);
  for (int32_t i = 1; i <= last; ++i) {
    const TEngineInstrument* ins = Song.Instruments[size_t(i)].get();
    if (!ins) continue;
    Block.Byte(uint8_t(i));
    Block.String(ins->Name);
    Block.String(ins->FileName);
    Block.Byte(ins->NewNoteAction);
    Block.Byte(ins->DuplicateCheckType);
    Block.Byte(ins->DuplicateNoteAction);
    Block.Word(ins->GlobalVolume);
    Block.Word(uint16_t(ins->FadeOut));
    Block.Boolean(ins->PanningActive);
    Block.Word(ins->Panning);
    Block.Byte(ins->FilterCutoff);
    Block.Byte(ins->FilterResonance);
    Block.Byte(ins->MIDIChannel);
    Block.Byte(ins->MIDIProgram);
    Block.Word(ins->MIDIBank);
    Block.Byte(ins->MIDIDrumKey);
    // Writes 120 pairs of note and sample, 240 bytes in all. The sample number is cut to one byte,
    // which suits the limit of 255 samples.
    for (int key = 1; key <= 120; ++key) {
      Block.Byte(ins->NoteMapper.HoleNote(uint8_t(key)));
      Block.Byte(uint8_t(ins->NoteMapper.HoleSample(uint8_t(key))));
    }
    Block.Byte(ins->PitchEnvelopeAsFilter ? 1 : 0);
    Block.Byte(ins->FilterType);
    Block.LongInt(ins->Plugin);
    for (int kind = 0; kind < 5; ++kind) WriteEnvelope(Block, ins->Envelope(kind));
    for (uint8_t value : {ins->PitchRangeSemitones, ins->PitchRangeCents, ins->CutoffGlide, ins->ResonanceGlide,
                          ins->FilterGain})
      Block.Byte(value);
    Flush("INST");
    // The OPL3 data follows in its own chunks and needs INST to be closed first, because both use
    // Block.
    WriteInstrumentOPL3Chunks(i, *ins, Block, [this](const char* tag) { Flush(tag); });
  }
}

void TOldQXTWriter::WritePluginData() {
  TEngineModularManager& graph = *Song.ModularManager;
  TEnginePluginAutomations& automations = *Song.PluginAutomations;
  if (automations.Count() > 0) {
    Block.LongWord(uint32_t(automations.Count()));
    for (int32_t i = 0; i < automations.Count(); ++i) {
      TEnginePluginAutomation* automation = automations.GetItem(i);
      // The file holds the plugin's number in the graph instead of the reference kept in memory,
      // since a reference means nothing after loading.
      Block.LongInt(graph.FindPluginNumber(automation->Plugin));
      Block.LongWord(uint32_t(automation->Parameter));
      const uint32_t n = UsedPatternEnvelopes(automation->Envelopes);
      Block.LongWord(n);
      for (uint32_t p = 0; p < n; ++p) WriteAutomation(Block, automation->Envelopes[p]);
    }
    Flush("PLAU");
  }
  TEnginePluginEffects& effects = *Song.PluginEffects;
  uint32_t bindings = 0;
  // The total stands in front of the entries, so the bindings of all codes are counted before the
  // first one is written.
  for (int32_t code = 0; code < PluginEffectCodes; ++code) bindings += uint32_t(effects.Count(code));
  if (bindings > 0) {
    Block.LongWord(bindings);
    for (int32_t code = 0; code < PluginEffectCodes; ++code)
      for (int32_t k = 0; k < effects.Count(code); ++k) {
        const TEnginePluginEffect* effect = effects.GetItem(code, k);
        Block.LongInt(graph.FindPluginNumber(effect->Plugin));
        Block.LongWord(uint32_t(effect->ParameterIndex));
        Block.LongWord(uint32_t(code));
        Block.Boolean(effect->Slide);
      }
    Flush("PLEF");
  }
}

void TOldQXTWriter::WriteDrums() {
  const int32_t drums = DrumChannels();
  // Without drum channels none of the drum chunks are written, not even pattern names or the
  // second order list.
  if (drums == 0) return;
  for (int32_t c = 0; c < drums; ++c) {
    WriteChannelSettings(Block, c, Song.DrumChannelSettings[size_t(c)]);
    // The instrument list may be shorter than the channel list; channels past its end are stored
    // with instrument 0.
    Block.Byte(size_t(c) < Song.DrumInstruments.size() ? uint8_t(Song.DrumInstruments[size_t(c)]) : 0);
    Flush("DRCI");
  }
  for (int32_t c = 0; c < drums; ++c) {
    const uint8_t voice = Song.DrumChannelSettings[size_t(c)].OPL3Voice;
    if (voice == 0) continue;
    Block.Byte(uint8_t(c));
    Block.Byte(voice);
    Flush("DRFM");
  }
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    if (DrumPatternNameBlank(Song.DrumPatternNames[size_t(p)])) continue;
    Block.Byte(uint8_t(p));
    Block.String(Song.DrumPatternNames[size_t(p)]);
    Flush("DPNA");
  }
  for (int32_t p = 0; p < TrackSongPatterns; ++p)
    for (int32_t c = 0; c < drums && size_t(c) < Song.DrumPatterns.size(); ++c) {
      if (!Song.DrumPatterns[size_t(c)]) continue;
      const TEngineDrumPatternCells& steps = (*Song.DrumPatterns[size_t(c)])[size_t(p)];
      // The count precedes the steps, so the used ones are counted first. With 3 used steps the
      // chunk has 4 bytes of head and 3 * 5 bytes of steps, 19 in all. Patterns without a used
      // step get no chunk.
      const auto used = std::count_if(steps.begin(), steps.end(), [](uint32_t cell) { return !DrumStepEmpty(cell); });
      if (used == 0) continue;
      Block.Byte(uint8_t(p));
      Block.Byte(uint8_t(c));
      Block.Word(uint16_t(used));
      for (size_t step = 0; step < steps.size(); ++step) {
        if (DrumStepEmpty(steps[step])) continue;
        Block.Byte(uint8_t(step));
        Block.LongWord(steps[step]);  // Note, Tick, Panning, Volume
      }
      Flush("DPCH");
    }
  for (int32_t p = 0; p < TrackSongPatterns; ++p)
    for (int32_t c = 0; c < drums && size_t(c) < Song.DrumPatternAutomations.size(); ++c) {
      if (!Song.DrumPatternAutomations[size_t(c)]) continue;
      TEngineAutomation& automation = (*Song.DrumPatternAutomations[size_t(c)])[size_t(p)];
      // One node in any envelope is enough to write the whole set, because the envelopes are told
      // apart by position.
      if (!AutomationUsed(automation)) continue;
      Block.Byte(uint8_t(p));
      Block.Byte(uint8_t(c));
      for (TEngineAutomationEnvelope& envelope : automation.Envelopes) WriteAutomation(Block, envelope);
      Flush("DPAU");
    }
  const int32_t length = std::clamp(Song.TrackLength, 0, PatternOrderEntries - 1);
  // Here the length takes one byte, unlike the word in PORD, and again one entry more than the
  // length follows.
  Block.Byte(uint8_t(length));
  for (int32_t i = 0; i <= length; ++i)
    Block.Byte(uint8_t(Song.SecondPatternOrder.HolePatternOrderWert(uint16_t(i))));
  Flush("DPOR");
}

void TOldQXTWriter::WriteImportedData() {
  TEngineMIDIControllerAutomations& controllers = *Song.MIDIControllerAutomations;
  if (controllers.Count() > 0) {
    Block.LongWord(uint32_t(controllers.Count()));
    for (int32_t i = 0; i < controllers.Count(); ++i) {
      TEngineMIDIControllerAutomation* automation = controllers.GetItem(i);
      Block.String(automation->Name);
      Block.Byte(uint8_t(automation->MIDIChannel));
      Block.Byte(automation->Controller);
      // This automation already holds a plugin number, so no lookup in the graph is needed.
      Block.LongInt(automation->PluginNumber);
      const uint32_t n = UsedPatternEnvelopes(automation->Envelopes);
      Block.LongWord(n);
      for (uint32_t p = 0; p < n; ++p) WriteAutomation(Block, automation->Envelopes[p]);
    }
    Flush("MCAU");
  }
  if (Song.EQFXData.Size() > 0) {
    WriteStreamBytes(Block, Song.EQFXData);
    Flush("MPEQ");
  }
  // One filled stream is enough to write them all; the empty ones become zero lengths, so a
  // stream's position still names its slot.
  if (std::any_of(Song.PluginData.begin(), Song.PluginData.end(), [](TKavoStream& s) { return s.Size() > 0; })) {
    for (TKavoStream& data : Song.PluginData) WriteStreamBytes(Block, data);
    Flush("MPFX");
    // MPCF has 64 entries whatever the song's channel count; channels beyond it are stored as 0.
    for (int32_t c = 0; c < 64; ++c)
      Block.LongWord(c < Channels() ? Song.ChannelSettings[size_t(c)].PluginNumber : 0);
    Flush("MPCF");
  }
}

}  // namespace

bool TEngineTrack::SpeichereOldQXT(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettQXT);
  // The recount has to follow the removal of patterns and the type change, because the writer
  // takes its loop limits from these counts. The song keeps the changes after saving.
  AktualisiereAnzahlVariablen();
  return TOldQXTWriter(*this, stream).Write();
}
