// The chunks that both generations of the chunked native format carry alike: the routing graph,
// plug-in and MIDI controller automations, plug-in effect bindings, the imported plug-in data and
// the drum pattern names, steps and automations. Counts from a file never create more items than
// the payload's bytes can hold.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace EngineQXT {

namespace {

constexpr int32_t HighestDrumPattern = TrackPatternSlots - 1;  // drum patterns 0..240
// The 9 global, 16 SFx and 128 Zxx macros, 153 in all, stored one after another without counts or
// lengths.
constexpr size_t MIDIConfigBytes = (9 + 16 + 128) * sizeof(TMIDIString);
constexpr uint8_t NoteMapKeys = 120;

// The rest of the payload as a stream of its own, for the graph's readers.
std::unique_ptr<TKavoStream> PayloadStream(TChunkReader& in) {
  // Copies the bytes, so the stream does not depend on the payload buffer. The position goes back
  // to 0 after the write because the graph's readers start where the stream stands, and growth on
  // seek is switched off last so that a seek beyond the data cannot lengthen it.
  auto stream = std::make_unique<TKavoStream>();
  const auto bytes = in.Bytes(in.Left());
  if (!bytes.empty()) stream->Write(bytes.data(), int32_t(bytes.size()));
  stream->Seek(0);
  stream->SetGrowOnSeek(false);
  return stream;
}

// Reads n automation blocks of one automation into envelopes (240 pattern slots); blocks beyond
// them are read and dropped.
void ReadPatternEnvelopes(TChunkReader& in, uint32_t n, TEngineAutomationEnvelope* envelopes,
                          TReadAutomationBlock block) {
  // Blocks vary in size, so the ones past the last slot must still be parsed to reach whatever
  // follows them; they all go into this one scratch envelope. The loop also ends with the payload,
  // so a huge n costs nothing.
  TEngineAutomationEnvelope dropped;
  for (uint32_t p = 0; p < n && in.Left() > 0; ++p)
    block(in, p < uint32_t(PluginAutomationStoredSlots) ? envelopes[p] : dropped);
}

// Highest pattern 0..239 whose envelope has nodes, plus one; 0 when none has.
template <typename Envelopes>
uint32_t UsedPatternEnvelopes(const Envelopes& envelopes) {
  // Searches from the top because the envelopes are stored as an unbroken run from pattern 0: if
  // only pattern 3 has nodes the result is 4, and the empty patterns 0 to 2 are written along with
  // it.
  for (int32_t p = PluginAutomationStoredSlots - 1; p >= 0; --p)
    if (envelopes[size_t(p)].Count > 0) return uint32_t(p + 1);
  return 0;
}

// One envelope with nodes is enough to make the whole automation worth writing.
bool AutomationUsed(const TEngineAutomation& automation) {
  return std::any_of(std::begin(automation.Envelopes), std::end(automation.Envelopes),
                     [](const TEngineAutomationEnvelope& envelope) { return envelope.Count > 0; });
}

// Empty drum step: no note, no tick, no panning (128 and above) and no volume (above 64).
bool DrumStepEmpty(uint32_t cell) {
  // From the low byte up a cell holds note, tick, panning and volume. 0xFF800000 is empty, with
  // panning 128 and volume 255 both out of range. An all-zero cell is not empty: panning 0 and
  // volume 0 are real values.
  return (cell & 0xFF) == 0 && ((cell >> 8) & 0xFF) == 0 && ((cell >> 16) & 0xFF) >= 128 && (cell >> 24) > 64;
}

bool DrumPatternNameBlank(const std::string& name) {
  // Cuts the name at its first NUL. Without one, find returns npos and the minimum picks the full
  // size.
  const std::string_view text(name.data(), std::min(name.size(), name.find('\0')));
  // Spaces and control characters count as blank, and so does an empty name. The cast matters
  // where char is signed: bytes from 128 up would otherwise be negative and be taken for blanks.
  return std::all_of(text.begin(), text.end(), [](char ch) { return uint8_t(ch) < 33; });
}

}  // namespace

// The channel count limited to the settings that exist, and never negative, so callers can use it
// as a loop bound and index ChannelSettings without further checks.
int32_t SongChannels(const TEngineTrack& song) {
  return std::clamp(song.TrackChannelsCount, 0, int32_t(song.ChannelSettings.size()));
}

int32_t SongDrumChannels(const TEngineTrack& song) {
  return std::clamp(song.DrumChannelsCount, 0, int32_t(song.DrumChannelSettings.size()));
}

void ReadStreamBytes(TChunkReader& in, TKavoStream& target) {
  const auto bytes = in.Bytes(in.LongWord());
  // Cleared even when no bytes follow, so a stored length of 0 empties the target instead of
  // leaving old data in it.
  target.Clear();
  if (!bytes.empty()) target.Write(bytes.data(), int32_t(bytes.size()));
}

void WriteStreamBytes(TChunkWriter& out, TKavoStream& stream) {
  const int32_t size = stream.Size();
  // The length is written for an empty stream too. Readers that expect a fixed row of streams,
  // such as ReadModPlugFX, depend on finding one length per stream.
  out.LongWord(uint32_t(std::max(size, 0)));
  if (size <= 0) return;
  // The data is appended behind what the block already holds, so the block is enlarged first and
  // filled from the old end on.
  const size_t at = out.Data.size();
  out.Data.resize(at + size_t(size));
  stream.ReadAt(0, out.Data.data() + at, size);
}

// --- Framing ---

TChunkWalk WalkChunks(TKavoStream& stream, const TTag& signature, const TChunkVisitor& onChunk) {
  // The file begins with a header of the same layout as a chunk's: a four-character signature,
  // then the declared size of everything after it. Each chunk is then read whole and handed to the
  // visitor. A wrong signature is reported before the visitor is called at all, so a caller can
  // try another format.
  uint8_t header[ChunkHeaderSize];
  stream.Seek(0);
  if (stream.Read(header, int32_t(ChunkHeaderSize)) != int32_t(ChunkHeaderSize)) return TChunkWalk::NotThisFormat;
  if (std::memcmp(header, signature.data(), signature.size()) != 0) return TChunkWalk::NotThisFormat;
  // Puts the little-endian bytes together one by one, which works on any host, and returns 64 bits
  // so that sums with the largest stored length, 0xFFFFFFFF, cannot wrap around.
  const auto longWord = [](const uint8_t* bytes) {
    return uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
  };
  const uint64_t declared = longWord(header + 4);
  const uint64_t size = uint64_t(std::max(stream.Size(), 0));
  uint64_t consumed = 0;
  std::vector<uint8_t> payload;
  // Two limits apply: the declared size and the bytes really in the stream. A rest too short for
  // another header ends the walk normally, without an error.
  while (declared >= consumed + ChunkHeaderSize && uint64_t(stream.Position()) + ChunkHeaderSize <= size) {
    uint8_t chunk[ChunkHeaderSize];
    if (stream.Read(chunk, int32_t(ChunkHeaderSize)) != int32_t(ChunkHeaderSize)) return TChunkWalk::HeaderCut;
    const TTag tag{char(chunk[0]), char(chunk[1]), char(chunk[2]), char(chunk[3])};
    const uint64_t length = longWord(chunk + 4);
    const uint64_t start = uint64_t(stream.Position());
    const uint64_t next = start + length;
    // A length beyond the end of the stream is cut to what is there, so a stated length never
    // allocates more than the stream's size. With 100 bytes left and a length of 5000 the visitor
    // gets 100 bytes.
    payload.resize(size_t(std::min(length, size - start)));
    if (!payload.empty()) stream.Read(payload.data(), int32_t(payload.size()));
    // The last argument is the number of bytes in the stream after this chunk, 0 when the chunk
    // reaches or passes the end. A visitor ends the walk by returning false.
    if (!onChunk(tag, payload, size - std::min(next, size))) return TChunkWalk::Stopped;
    // Seeking past the end would grow the stream.
    if (next > size) break;
    // Goes to the computed start of the next chunk rather than relying on the current position, so
    // it makes no difference if the visitor moved the stream.
    stream.Seek(int64_t(next));
    consumed += length + ChunkHeaderSize;
  }
  return TChunkWalk::Ended;
}

// A dry run over the file that decodes nothing. Bytes adds up the payload really present, not the
// stated lengths, and a stream with another signature gives a tally of its initial values.
TChunkTally TallyChunks(TKavoStream& stream, const TTag& signature, const TTag& tag) {
  TChunkTally tally;
  WalkChunks(stream, signature, [&](const TTag& found, std::span<const uint8_t> payload, uint64_t) {
    if (found == tag) {
      ++tally.Count;
      tally.Bytes += payload.size();
    }
    return true;
  });
  return tally;
}

// --- "INFO" ---

void WriteInfoSettings(TChunkWriter& out, const TEngineTrack& song, uint16_t extra) {
  // The caller's own flag bits go in along with the shared ones, so extra must not use a bit that
  // InfoFlags lists. ReadInfoSettings returns the whole word for the caller to pick them out
  // again.
  uint16_t flags = extra;
  for (const TInfoFlag& flag : InfoFlags)
    if (song.*flag.Field) flags |= uint16_t(1u << flag.Bit);
  out.Word(flags);
  out.Byte(uint8_t(song.InitialSpeed));
  out.Byte(uint8_t(song.InitialBPM));
  out.Word(song.StereoSeparation);
  out.Word(uint16_t(song.InitialGlobalVolume));
  out.Word(uint16_t(song.MixingVolume));
  out.Word(uint16_t(song.RestartPosition));
}

// Reads what WriteInfoSettings wrote, in the same order, and returns the raw flags so that a
// format can test bits that are not in InfoFlags.
uint16_t ReadInfoSettings(TChunkReader& in, TEngineTrack& song) {
  const uint16_t flags = in.Word();
  for (const TInfoFlag& flag : InfoFlags) song.*flag.Field = (flags >> flag.Bit) & 1;
  // The tempo is stored as one byte without a fraction, so the limits are set to the range 1 to
  // 255 and all fractions to 0. Otherwise values from a song loaded before could remain.
  song.MinimalBPM = 1;
  song.MaximalBPM = 255;
  song.MinimalBPMFraction = 0;
  song.MaximalBPMFraction = 0;
  song.InitialSpeed = in.Byte();
  song.InitialBPM = in.Byte();
  song.InitialBPMFraction = 0;
  // Stored as a Word, but only its low byte is kept.
  song.StereoSeparation = uint8_t(in.Word());
  song.InitialGlobalVolume = in.Word();
  song.MixingVolume = in.Word();
  song.RestartPosition = in.Word();
  return flags;
}

// A song gets at least one track channel but may have no drum channels. The limits are applied in
// 64 bits before narrowing: 0x100000001 channels become MaxTrackChannels, where a plain cast would
// have made them 1.
void SetInfoChannels(TEngineTrack& song, uint64_t channels, uint64_t drums, uint64_t drumLimit) {
  song.SetTrackChannels(int32_t(std::clamp<uint64_t>(channels, 1, uint64_t(MaxTrackChannels))));
  song.SetMaxDrumChannels(int32_t(std::min({drums, drumLimit, uint64_t(MaxDrumChannels)})));
}

// --- Reader and writer bases ---

void TSongChunkReader::ReadName(TChunkReader& in) { Song.Name = in.String(); }
void TSongChunkReader::ReadAuthor(TChunkReader& in) { Song.Author = in.String(); }
void TSongChunkReader::ReadCopyright(TChunkReader& in) { Song.RightsNotice = in.String(); }
void TSongChunkReader::ReadMessage(TChunkReader& in) { Song.Message = in.BigString(); }
void TSongChunkReader::ReadITHistory(TChunkReader& in) { ReadStreamBytes(in, Song.ITHistory); }
void TSongChunkReader::ReadModPlugEQFX(TChunkReader& in) { ReadStreamBytes(in, Song.EQFXData); }

void TSongChunkWriter::Flush(const char* tag) {
  const TTag t{tag[0], tag[1], tag[2], tag[3]};
  // WriteChunk stands before the && so that it runs even after an earlier failure, while Ok, once
  // false, stays false. Callers can therefore write everything and check the result once at the
  // end.
  Ok = WriteChunk(Output, t, Block.Data) && Ok;
  // Every writer relies on starting with an empty block; bytes left here would end up at the front
  // of the next chunk.
  Block.Data.clear();
}

// --- Texts, MIDI macros, instruments and samples ---

void WriteSongTexts(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"NAME", &song.Name}, {"AUTH", &song.Author}, {"CORI", &song.RightsNotice}};
  for (const auto& [tag, text] : texts) {
    if (text->empty()) continue;
    block.String(*text);
    flush(tag);
  }
  // The message has its own string encoding, matched by BigString in ReadMessage, and so cannot
  // join the table above.
  if (!song.Message.empty()) {
    block.BigString(song.Message);
    flush("MESS");
  }
}

void ReadMIDIConfig(TEngineTrack& song, TChunkReader& in) {
  const auto bytes = in.Bytes(MIDIConfigBytes);
  // Zero-filled first, so a payload that is too short leaves the missing macros zeroed instead of
  // undefined.
  std::array<uint8_t, MIDIConfigBytes> raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  size_t at = 0;
  const auto take = [&](TMIDIString& macro) {
    std::memcpy(macro.data(), raw.data() + at, macro.size());
    at += macro.size();
  };
  // The payload has no labels, so the three groups must be taken in the same order in which
  // WriteMIDIConfig puts them.
  for (auto& macro : song.MIDIConfig.Global) take(macro);
  for (auto& macro : song.MIDIConfig.SFx) take(macro);
  for (auto& macro : song.MIDIConfig.Zxx) take(macro);
  song.EmbeddedMIDIConfiguration = true;
}

void WriteMIDIConfig(const TEngineTrack& song, TChunkWriter& out) {
  const auto put = [&out](const TMIDIString& macro) {
    out.Bytes(std::span(reinterpret_cast<const uint8_t*>(macro.data()), macro.size()));
  };
  for (const auto& macro : song.MIDIConfig.Global) put(macro);
  for (const auto& macro : song.MIDIConfig.SFx) put(macro);
  for (const auto& macro : song.MIDIConfig.Zxx) put(macro);
}

// Returns an emptied sample, reusing the object if the slot has one. The number is not checked
// here and must be a valid slot index.
TEngineSample& ClearedSample(TEngineTrack& song, int32_t number) {
  auto& slot = song.Samples[size_t(number)];
  if (!slot) slot = std::make_unique<TEngineSample>(number);
  slot->Clear();
  return *slot;
}

// Unlike InstrumentFor among the OPL3 chunks, this wipes the instrument. It has to come before the
// chunks that add to the same instrument, or what they set would be lost.
TEngineInstrument& ClearedInstrument(TEngineTrack& song, int32_t number) {
  auto& slot = song.Instruments[size_t(number)];
  if (!slot) slot = std::make_unique<TEngineInstrument>(number);
  slot->Clear();
  return *slot;
}

void ReadInstrumentHead(TChunkReader& in, TEngineInstrument& ins) {
  ins.Name = in.String();
  ins.FileName = in.String();
  ins.NewNoteAction = in.Byte();
  ins.DuplicateCheckType = in.Byte();
  ins.DuplicateNoteAction = in.Byte();
  ins.GlobalVolume = in.Word();
  ins.FadeOut = in.Word();
  ins.PanningActive = in.Boolean();
  ins.Panning = in.Word();
  ins.FilterCutoff = in.Byte();
  ins.FilterResonance = in.Byte();
  ins.MIDIChannel = in.Byte();
  ins.MIDIProgram = in.Byte();
  ins.MIDIBank = in.Word();
  ins.MIDIDrumKey = in.Byte();
  // Notes and samples alternate, one pair per key. Index 0 here is the pair that
  // WriteInstrumentHead writes for key 1.
  for (size_t key = 0; key < NoteMapKeys; ++key) {
    ins.NoteMapper.Notes[key] = in.Byte();
    ins.NoteMapper.Samples[key] = in.Byte();
  }
}

void WriteInstrumentHead(TChunkWriter& out, const TEngineInstrument& ins) {
  out.String(ins.Name);
  out.String(ins.FileName);
  out.Byte(ins.NewNoteAction);
  out.Byte(ins.DuplicateCheckType);
  out.Byte(ins.DuplicateNoteAction);
  out.Word(ins.GlobalVolume);
  out.Word(uint16_t(ins.FadeOut));
  out.Boolean(ins.PanningActive);
  out.Word(ins.Panning);
  out.Byte(ins.FilterCutoff);
  out.Byte(ins.FilterResonance);
  out.Byte(ins.MIDIChannel);
  out.Byte(ins.MIDIProgram);
  out.Word(ins.MIDIBank);
  out.Byte(ins.MIDIDrumKey);
  // The mapper is asked through its accessors, which take keys from 1, while the reader fills the
  // arrays from 0; both handle the same 120 pairs in the same order.
  for (uint8_t key = 1; key <= NoteMapKeys; ++key) {
    out.Byte(ins.NoteMapper.HoleNote(key));
    out.Byte(uint8_t(ins.NoteMapper.HoleSample(key)));
  }
}

// The bit positions are part of the file format and are repeated in SetSampleFlags, so both must
// change together. A looped ping-pong sample gives 0x01 + 0x04 = 0x05.
uint8_t SampleFlags(const TEngineSample& smp) {
  return uint8_t((smp.Loop ? 0x01 : 0) | (smp.SustainLoop ? 0x02 : 0) | (smp.PingPongLoop ? 0x04 : 0) |
                 (smp.PingPongSustainLoop ? 0x08 : 0) | (smp.PanningActive ? 0x10 : 0) |
                 (smp.FloatingPoint ? 0x20 : 0) | (smp.BackwardLoop ? 0x40 : 0) | (smp.BackwardSustainLoop ? 0x80 : 0));
}

void SetSampleFlags(TEngineSample& sample, uint8_t flags) {
  sample.Loop = flags & 0x01;
  sample.SustainLoop = flags & 0x02;
  sample.PingPongLoop = flags & 0x04;
  sample.PingPongSustainLoop = flags & 0x08;
  sample.PanningActive = flags & 0x10;
  sample.FloatingPoint = flags & 0x20;
  sample.BackwardLoop = flags & 0x40;
  sample.BackwardSustainLoop = flags & 0x80;
}

void ReadSampleShape(TChunkReader& in, TEngineSample& sample) {
  sample.Length = in.LongWord();
  sample.LoopStart = in.LongWord();
  sample.LoopEnd = in.LongWord();
  sample.SustainLoopStart = in.LongWord();
  sample.SustainLoopEnd = in.LongWord();
  sample.BaseFrequency = in.LongWord();
  // A stored frequency of 0 is replaced, so code that divides by the base frequency does not meet
  // a zero from a file.
  if (sample.BaseFrequency == 0) sample.BaseFrequency = 8363;
  sample.Panning = in.Word();
  sample.Volume = in.Word();
  sample.GlobalVolume = in.Word();
  sample.VibratoWaveform = in.Byte();
  sample.VibratoSpeed = in.Byte();
  sample.VibratoDepth = in.Byte();
  sample.VibratoRate = in.Byte();
  sample.Channels = in.Byte();
  sample.Bits = in.Byte();
}

void WriteSampleShape(TChunkWriter& out, const TEngineSample& smp) {
  // The order in both lists is the file order and must match ReadSampleShape, with the three Words
  // between the LongWords and the Bytes.
  for (uint32_t value : {smp.Length, smp.LoopStart, smp.LoopEnd, smp.SustainLoopStart, smp.SustainLoopEnd,
                         smp.BaseFrequency})
    out.LongWord(value);
  out.Word(smp.Panning);
  out.Word(smp.Volume);
  out.Word(smp.GlobalVolume);
  for (uint8_t value : {smp.VibratoWaveform, smp.VibratoSpeed, smp.VibratoDepth, smp.VibratoRate, smp.Channels,
                        smp.Bits})
    out.Byte(value);
}

// --- Graph ---

void ReadModularData(TEngineTrack& song, TChunkReader& in, bool& graphRead) {
  // The temporary stream lives only until the call ends, so Load must take what it needs from it.
  // When the graph may not be loaded the chunk is skipped, yet graphRead is still set, since it
  // records that the chunk was met.
  if (song.ModularDataLoadable) song.ModularManager->Load(*PayloadStream(in));
  graphRead = true;
}

void ReadModularDataMPDC(TEngineTrack& song, TChunkReader& in) {
  if (song.ModularDataLoadable) song.ModularManager->LoadMPDC(*PayloadStream(in));
}

void ReadModularDataMPID(TEngineTrack& song, TChunkReader& in) {
  if (song.ModularDataLoadable) song.ModularManager->LoadMPID(*PayloadStream(in));
}

void ReadModularDataEMPI(TEngineTrack& song, TChunkReader& in, bool graphRead) {
  // Passes on whether a graph chunk came earlier, so the result depends on the order of the chunks
  // in the file.
  if (song.ModularDataLoadable) song.ModularManager->LoadEMPI(*PayloadStream(in), graphRead);
}

void WriteGraphChunks(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  TEngineModularManager& graph = *song.ModularManager;
  TKavoStream payload;
  const auto emit = [&](const char* tag) {
    const int32_t size = payload.Size();
    if (size > 0) {
      // Sets the block to the payload's size and fills it from the start, which relies on flush
      // having emptied it. An empty payload still gives a chunk, with no content.
      block.Data.resize(size_t(size));
      payload.ReadAt(0, block.Data.data(), size);
    }
    flush(tag);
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

// --- Plug-in and MIDI controller automations, plug-in effects ---

void ReadPluginAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block) {
  // Each entry is read completely before its plug-in is looked up, so an entry for a plug-in that
  // is not in the graph is dropped without disturbing the next one. The graph must be loaded
  // before this, otherwise no plug-in is found.
  const uint32_t count = in.LongWord();
  // Each automation takes at least 12 bytes, so the count never creates more than the payload.
  auto buffer = std::make_unique<std::array<TEngineAutomationEnvelope, PluginAutomationStoredSlots>>();
  // The 12 bytes are three LongWords: plug-in number, parameter and number of blocks.
  for (uint32_t i = 0; i < count && in.Left() >= 12; ++i) {
    const int32_t plugin = in.LongInt();
    const uint32_t parameter = in.LongWord();
    const uint32_t n = in.LongWord();
    // The buffer is shared by all entries; without clearing, an entry with few blocks would
    // inherit the later patterns of the one before it.
    for (TEngineAutomationEnvelope& envelope : *buffer) ClearAutomationEnvelope(envelope);
    ReadPatternEnvelopes(in, n, buffer->data(), block);
    TEngineModularPluginOperator* op = song.ModularManager->FindPluginOperator(plugin);
    if (op == nullptr || !op->Plugin) continue;
    TEnginePluginAutomation* automation = song.PluginAutomations->NewClass();
    if (automation == nullptr) continue;
    automation->Plugin = op->Plugin.get();
    automation->Operator = op;
    automation->Parameter = int32_t(parameter);
    std::copy(buffer->begin(), buffer->end(), automation->Envelopes.begin());
  }
}

void ReadMIDIControllerAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block) {
  const uint32_t count = in.LongWord();
  // At least 11 bytes: 1 for the shortest name, 2 for channel and controller, 4 for the plug-in
  // number and 4 for the block count.
  for (uint32_t i = 0; i < count && in.Left() >= 11; ++i) {
    TEngineMIDIControllerAutomation* automation = song.MIDIControllerAutomations->NewClass();
    // Ends the chunk instead of skipping one entry, because nothing of this entry has been read
    // yet and the next one could not be located.
    if (automation == nullptr) return;
    automation->Name = in.String();
    automation->MIDIChannel = in.Byte();
    automation->Controller = in.Byte();
    automation->PluginNumber = in.LongInt();
    const uint32_t n = in.LongWord();
    ReadPatternEnvelopes(in, n, automation->Envelopes.data(), block);
  }
}

void ReadPluginEffects(TEngineTrack& song, TChunkReader& in) {
  const uint32_t count = in.LongWord();
  // Each binding has a fixed size of 13 bytes: three LongWords and a Boolean.
  for (uint32_t i = 0; i < count && in.Left() >= 13; ++i) {
    const int32_t plugin = in.LongInt();
    const uint32_t parameter = in.LongWord();
    const uint32_t effect = in.LongWord();
    const bool smooth = in.Boolean();
    TEngineModularPluginOperator* op = song.ModularManager->FindPluginOperator(plugin);
    // All four fields are already read here, so a skipped binding leaves the reader at the next
    // one. Comparing the effect as unsigned also refuses values that would turn negative as
    // int32_t.
    if (op == nullptr || !op->Plugin || effect >= uint32_t(PluginEffectCodes)) continue;
    TEnginePluginEffect* binding = song.PluginEffects->Add(int32_t(effect));
    if (binding == nullptr) continue;
    binding->Plugin = op->Plugin.get();
    binding->Operator = op;
    binding->ParameterIndex = int32_t(parameter);
    binding->Slide = smooth;
  }
}

void WritePluginAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                            TWriteAutomationBlock write) {
  TEnginePluginAutomations& automations = *song.PluginAutomations;
  if (automations.Count() == 0) return;
  block.LongWord(uint32_t(automations.Count()));
  for (int32_t i = 0; i < automations.Count(); ++i) {
    TEnginePluginAutomation* automation = automations.GetItem(i);
    // Plug-ins are pointers in memory, so the number is looked up for the file;
    // ReadPluginAutomations turns it back with FindPluginOperator.
    block.LongInt(song.ModularManager->FindPluginNumber(automation->Plugin));
    block.LongWord(uint32_t(automation->Parameter));
    const uint32_t n = UsedPatternEnvelopes(automation->Envelopes);
    block.LongWord(n);
    for (uint32_t p = 0; p < n; ++p) write(block, automation->Envelopes[p]);
  }
  flush("PLAU");
}

void WritePluginEffects(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  TEnginePluginEffects& effects = *song.PluginEffects;
  uint32_t bindings = 0;
  // The total stands at the start of the chunk, so the bindings of all effect codes are counted
  // before the first is written.
  for (int32_t code = 0; code < PluginEffectCodes; ++code) bindings += uint32_t(effects.Count(code));
  if (bindings == 0) return;
  block.LongWord(bindings);
  for (int32_t code = 0; code < PluginEffectCodes; ++code)
    for (int32_t k = 0; k < effects.Count(code); ++k) {
      const TEnginePluginEffect* effect = effects.GetItem(code, k);
      block.LongInt(song.ModularManager->FindPluginNumber(effect->Plugin));
      block.LongWord(uint32_t(effect->ParameterIndex));
      block.LongWord(uint32_t(code));
      block.Boolean(effect->Slide);
    }
  flush("PLEF");
}

void WriteMIDIControllerAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                                    TWriteAutomationBlock write) {
  TEngineMIDIControllerAutomations& controllers = *song.MIDIControllerAutomations;
  if (controllers.Count() == 0) return;
  block.LongWord(uint32_t(controllers.Count()));
  for (int32_t i = 0; i < controllers.Count(); ++i) {
    TEngineMIDIControllerAutomation* automation = controllers.GetItem(i);
    block.String(automation->Name);
    block.Byte(uint8_t(automation->MIDIChannel));
    block.Byte(automation->Controller);
    // The plug-in number is stored as it is, without the lookup WritePluginAutomations needs,
    // because these automations hold a number and no pointer.
    block.LongInt(automation->PluginNumber);
    const uint32_t n = UsedPatternEnvelopes(automation->Envelopes);
    block.LongWord(n);
    for (uint32_t p = 0; p < n; ++p) write(block, automation->Envelopes[p]);
  }
  flush("MCAU");
}

// --- Imported plug-in data ---

void ReadModPlugFX(TEngineTrack& song, TChunkReader& in) {
  for (TKavoStream& block : song.PluginData) ReadStreamBytes(in, block);
}

void ReadModPlugFXChannels(TEngineTrack& song, TChunkReader& in) {
  // The chunk covers 64 channels; a song with fewer takes only its own and ignores the rest. The
  // channel count has to be known by now.
  for (int32_t c = 0; c < 64 && c < SongChannels(song); ++c)
    song.ChannelSettings[size_t(c)].PluginNumber = uint8_t(in.LongWord());
}

void WriteModPlugFX(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  if (std::none_of(song.PluginData.begin(), song.PluginData.end(), [](TKavoStream& s) { return s.Size() > 0; }))
    return;
  // If one stream has data, all are written, empty ones as a length of 0, because a stream is
  // identified only by its place in the row.
  for (TKavoStream& data : song.PluginData) WriteStreamBytes(block, data);
  flush("MPFX");
  // Always 64 entries, with 0 for channels the song does not have, so the chunk keeps a fixed
  // size.
  for (int32_t c = 0; c < 64; ++c)
    block.LongWord(c < SongChannels(song) ? song.ChannelSettings[size_t(c)].PluginNumber : 0);
  flush("MPCF");
}

// --- Drum patterns ---

void ReadDrumPatternName(TEngineTrack& song, TChunkReader& in) {
  const int32_t pattern = in.Byte();
  // The pattern byte can go up to 255, so numbers above 240 are refused before they index the
  // names.
  if (pattern <= HighestDrumPattern) song.DrumPatternNames[size_t(pattern)] = in.String();
}

void ReadDrumPatternChannel(TEngineTrack& song, TChunkReader& in) {
  const int32_t pattern = in.Byte();
  const int32_t channel = in.Byte();
  // The drum channel count must be set and the channel's storage created before this chunk;
  // otherwise its steps are dropped.
  if (pattern > HighestDrumPattern || channel >= SongDrumChannels(song) ||
      size_t(channel) >= song.DrumPatterns.size() || !song.DrumPatterns[size_t(channel)])
    return;
  TEngineDrumPatternCells& steps = (*song.DrumPatterns[size_t(channel)])[size_t(pattern)];
  const uint16_t announced = in.Word();
  // A step takes 5 bytes, its index and a LongWord cell. With 12 bytes left, at most 2 are read.
  const size_t count = std::min<size_t>(announced, in.Left() / 5);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t step = in.Byte();
    // Only the listed steps are set; the others keep what the pattern held, which is why the
    // writer can leave out empty ones.
    steps[step] = in.LongWord();  // Note, Tick, Panning, Volume
  }
}

// False is returned only when the channel belongs to the song but has no automation storage. A
// pattern or channel out of range is dropped and counts as handled.
bool ReadDrumPatternAutomations(TEngineTrack& song, TChunkReader& in, TReadAutomationBlock block) {
  const int32_t pattern = in.Byte();
  const int32_t channel = in.Byte();
  if (pattern > HighestDrumPattern || channel >= SongDrumChannels(song)) return true;
  if (size_t(channel) >= song.DrumPatternAutomations.size() || !song.DrumPatternAutomations[size_t(channel)])
    return false;
  TEngineAutomation& automation = (*song.DrumPatternAutomations[size_t(channel)])[size_t(pattern)];
  // The chunk has no block count: it holds one block per envelope of the automation, in array
  // order.
  for (TEngineAutomationEnvelope& envelope : automation.Envelopes) block(in, envelope);
  return true;
}

void WriteDrumPatternNames(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    if (DrumPatternNameBlank(song.DrumPatternNames[size_t(p)])) continue;
    block.Byte(uint8_t(p));
    block.String(song.DrumPatternNames[size_t(p)]);
    flush("DPNA");
  }
}

void WriteDrumPatternChannels(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  const int32_t drums = SongDrumChannels(song);
  for (int32_t p = 0; p < TrackSongPatterns; ++p)
    for (int32_t c = 0; c < drums && size_t(c) < song.DrumPatterns.size(); ++c) {
      if (!song.DrumPatterns[size_t(c)]) continue;
      const TEngineDrumPatternCells& steps = (*song.DrumPatterns[size_t(c)])[size_t(p)];
      // The number of used steps is stored ahead of them, so they are counted in a first pass. The
      // loop below must skip by the same test, or the count and the data would disagree.
      const auto used = std::count_if(steps.begin(), steps.end(), [](uint32_t cell) { return !DrumStepEmpty(cell); });
      if (used == 0) continue;
      block.Byte(uint8_t(p));
      block.Byte(uint8_t(c));
      block.Word(uint16_t(used));
      for (size_t step = 0; step < steps.size(); ++step) {
        if (DrumStepEmpty(steps[step])) continue;
        block.Byte(uint8_t(step));
        block.LongWord(steps[step]);  // Note, Tick, Panning, Volume
      }
      flush("DPCH");
    }
}

void WriteDrumPatternAutomations(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush,
                                 TWriteAutomationBlock write) {
  const int32_t drums = SongDrumChannels(song);
  for (int32_t p = 0; p < TrackSongPatterns; ++p)
    for (int32_t c = 0; c < drums && size_t(c) < song.DrumPatternAutomations.size(); ++c) {
      if (!song.DrumPatternAutomations[size_t(c)]) continue;
      TEngineAutomation& automation = (*song.DrumPatternAutomations[size_t(c)])[size_t(p)];
      // Most of the saving is made here: a pattern and channel pair without a single node gets no
      // chunk.
      if (!AutomationUsed(automation)) continue;
      block.Byte(uint8_t(p));
      block.Byte(uint8_t(c));
      // Empty envelopes are written too, since the reader knows an envelope only by its position.
      for (TEngineAutomationEnvelope& envelope : automation.Envelopes) write(block, envelope);
      flush("DPAU");
    }
}

}  // namespace EngineQXT
