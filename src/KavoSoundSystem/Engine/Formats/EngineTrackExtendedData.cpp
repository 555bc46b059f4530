// The tagged blocks after XM data and inside the IT header area: song message and MIDI macros,
// pattern and channel names, opaque plug-in data and equaliser blocks (kept byte for byte),
// channel plug-in numbers and the Impulse Tracker filter mode. Each block is a 4-byte tag, a
// dword content length and the content.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Samples/RIFFRecords.h"

using namespace EngineSampleFile;

namespace {

// Equals 153 macros of 32 bytes. ReadExtendedData takes a "MIDI" block only at exactly this length
// and then copies without further checks, so its three macro tables together must not need more.
constexpr int32_t MIDIConfigBytes = 4896;

// Stops at the first zero byte or at the field's end, because a name that fills its field is
// stored without a terminator.
std::string FieldText(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return EngineFunctions::TrimRight(EngineFunctions::TrimMaybeNull(std::string(reinterpret_cast<const char*>(field), n)));
}

// Writes the four tag characters without their terminator. Empty content still writes its 8-byte
// header, and a short write gives false.
bool WriteBlock(TKavoStream& stream, const char* tag, const std::vector<uint8_t>& content) {
  uint8_t head[8];
  std::memcpy(head, tag, 4);
  Put32(head + 4, uint32_t(content.size()));
  if (stream.Write(head, 8) != 8) return false;
  return content.empty() || stream.Write(content.data(), int32_t(content.size())) == int32_t(content.size());
}

// Count bytes from the source's position, or what is left of it when the count runs past the end.
int32_t Available(TKavoStream& source, uint32_t count) {
  // The inner maximum turns a position beyond the end into 0 instead of a negative count.
  return int32_t(std::min<int64_t>(count, std::max<int64_t>(0, int64_t(source.Size()) - source.Position())));
}

// A dword length followed by that many bytes, copied into a stream of their own at position 0.
void ReadCountedPart(TKavoStream& source, TKavoStream& part) {
  const uint32_t length = source.ReadDWord();
  part.AppendFrom(source, Available(source, length));
  part.Seek(0);
}

// An empty part still writes its length of 0. The parts carry no tags, so that zero keeps the
// later ones in the place where ReadModularData expects them.
void WriteCountedPart(TKavoStream& destination, TKavoStream& part) {
  destination.WriteDWord(uint32_t(part.Size()));
  part.Seek(0);
  destination.Append(part);
}

// `inHeader`: the file's instrument header holds the MIDI channel, program and bank and the new
// note action (an IT's does).
bool HasDefaultMIDISettings(const TEngineInstrument& instrument, bool inHeader) {
  // With inHeader false, a changed bank, program, channel or new note action is enough to fail the
  // test. With it true those four are passed over, so an IT instrument that differs only in its
  // bank still counts as default. The drum key, pitch range and plug-in count either way.
  return (inHeader || (instrument.MIDIBank == 0xC000 && instrument.MIDIProgram == 255 && instrument.MIDIChannel == 0 &&
                       instrument.NewNoteAction == 0)) &&
         instrument.MIDIDrumKey == 255 && instrument.PitchRangeSemitones == 255 && instrument.PitchRangeCents == 255 &&
         instrument.Plugin < 0;
}

}  // namespace

// Tells whether a "MODU" block is worth writing: a graph of nothing but final out, master and
// connection operators does not call for one, but a single other operator or one instrument with
// settings outside the header does.
bool TEngineTrack::DoNeedWriteModularData(bool itInstruments) {
  if (ModularManager)
    for (int32_t i = 0; i < ModularManager->Count(); ++i) {
      const TEngineModularOperator* op = ModularManager->GetItem(i);
      if (op && !dynamic_cast<const TEngineModularFinalOutOperator*>(op) &&
          !dynamic_cast<const TEngineModularMasterOperator*>(op) &&
          !dynamic_cast<const TEngineModularConnectionOperator*>(op))
        return true;
    }
  for (int32_t i = 1; i <= 255; ++i)
    if (Instruments[size_t(i)] && !HasDefaultMIDISettings(*Instruments[size_t(i)], itInstruments)) return true;
  return false;
}

// The order is fixed: graph, instrument entries, then the MPDC, MPID and EMPI parts, all wrapped
// in one more length. ReadModularData finds each by its place alone, so a new part can only go at
// the end.
void TEngineTrack::WriteModularData(TKavoStream& destination) {
  TKavoStream payload;
  TKavoStream graph, flags, idents, identities;
  if (ModularManager) {
    ModularManager->Save(graph);
    ModularManager->SaveMPDC(flags);
    ModularManager->SaveMPID(idents);
    ModularManager->SaveEMPI(identities);
  }
  WriteCountedPart(payload, graph);
  uint32_t count = 0;
  // The count goes out ahead of the entries, so this loop must pass over the same empty slots as
  // the one below.
  for (int32_t i = 1; i <= 255; ++i) count += Instruments[size_t(i)] ? 1 : 0;
  payload.WriteDWord(count);
  for (int32_t i = 1; i <= 255; ++i) {
    const TEngineInstrument* instrument = Instruments[size_t(i)].get();
    if (!instrument) continue;
    payload.WriteDWord(uint32_t(i));
    payload.WriteWord(instrument->MIDIBank);
    payload.WriteByte(instrument->MIDIProgram);
    payload.WriteByte(instrument->MIDIChannel);
    payload.WriteByte(instrument->MIDIDrumKey);
    payload.WriteByte(instrument->PitchRangeSemitones);
    payload.WriteByte(instrument->PitchRangeCents);
    payload.WriteByte(instrument->NewNoteAction);
    payload.WriteLongInt(instrument->Plugin);
  }
  WriteCountedPart(payload, flags);
  WriteCountedPart(payload, idents);
  WriteCountedPart(payload, identities);
  WriteCountedPart(destination, payload);
}

// The payload may end after any part, and what is missing is then left as it was. Instrument
// entries are applied even when the graph may not be loaded.
void TEngineTrack::ReadModularData(TKavoStream& source) {
  TKavoStream payload;
  ReadCountedPart(source, payload);
  auto remains = [&payload] { return payload.Position() < payload.Size(); };
  // When this is false the graph parts are still read and dropped, since that moves the payload on
  // to the part behind them.
  const bool loadGraph = ModularDataLoadable && ModularManager;
  if (remains()) {
    TKavoStream graph;
    ReadCountedPart(payload, graph);
    if (loadGraph) ModularManager->Load(graph);
  }
  if (remains()) {
    // 15 bytes an entry: a count beyond what the payload holds ends with the payload.
    constexpr int64_t EntryBytes = 15;
    const uint32_t count = payload.ReadDWord();
    for (uint32_t e = 0; e < count && payload.Position() + EntryBytes <= payload.Size(); ++e) {
      // All fields are read before the number is judged, so an ignored entry leaves the position
      // at the start of the next one.
      const uint32_t number = payload.ReadDWord();
      const uint16_t bank = payload.ReadWord();
      uint8_t bytes[6];
      // In the order written: program, channel, drum key, semitones, cents, new note action.
      for (uint8_t& b : bytes) b = payload.ReadByte();
      // The cast restores the sign: -1 is stored as 0xFFFFFFFF and comes back as -1, which
      // HasDefaultMIDISettings takes as the default.
      const int32_t plugin = int32_t(payload.ReadDWord());
      // Only the instrument slots 1..255 exist in files; other numbers are ignored.
      if (number < 1 || number > 255) continue;
      auto& slot = Instruments[number];
      // An entry for an empty slot creates the instrument, so its settings are not lost.
      if (!slot) slot = std::make_unique<TEngineInstrument>(int32_t(number));
      slot->MIDIBank = bank;
      slot->MIDIProgram = bytes[0];
      slot->MIDIChannel = bytes[1];
      slot->MIDIDrumKey = bytes[2];
      slot->PitchRangeSemitones = bytes[3];
      slot->PitchRangeCents = bytes[4];
      slot->NewNoteAction = bytes[5];
      slot->Plugin = plugin;
    }
  }
  if (remains()) {
    TKavoStream flags;
    ReadCountedPart(payload, flags);
    if (loadGraph) ModularManager->LoadMPDC(flags);
  }
  if (remains()) {
    TKavoStream idents;
    ReadCountedPart(payload, idents);
    if (loadGraph) ModularManager->LoadMPID(idents);
  }
  if (remains()) {
    TKavoStream identities;
    ReadCountedPart(payload, identities);
    if (loadGraph) ModularManager->LoadEMPI(identities, true);
  }
}

// Walks the blocks from the current position and, on success, puts the position back there, so the
// caller has to move past them itself. On failure the position stays where reading stopped and
// blocks already taken remain applied. Patterns and channels must exist beforehand, as names are
// given only to those present.
bool TEngineTrack::ReadExtendedData(TKavoStream& stream, bool /*xm*/) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  for (;;) {
    const int64_t blockStart = stream.Position();
    // Goes on only if at least one byte follows the 8-byte header: in a stream of 100 bytes a
    // block at 91 is read, while one at 92 ends the walk.
    if (blockStart + 8 >= size) break;
    std::array<uint8_t, RIFFRecords::TRIFFChunkHeader::Size> head{};
    if (!ReadKavoRecord(stream, head)) return false;
    const RIFFRecords::TRIFFChunkHeader block = RIFFRecords::TRIFFChunkHeader::Decode(head);
    const std::string& tag = block.Id;
    const int64_t length = block.DataSize;
    // What a block can really hold is what is left of the stream.
    const int64_t available = std::min<int64_t>(length, size - (blockStart + 8));
    std::vector<uint8_t> content;
    // Allocates by what is left, not by the claimed length, so a damaged length cannot ask for
    // gigabytes. True means only that the available bytes were read; a caller that needs the whole
    // block must also compare available with length.
    auto readContent = [&]() {
      content.resize(size_t(available));
      return available == 0 || stream.Read(content.data(), int32_t(available)) == available;
    };
    const bool fx = tag.size() == 4 && tag[0] == 'F' && tag[1] == 'X' && std::isdigit(uint8_t(tag[2])) &&
                    std::isdigit(uint8_t(tag[3]));
    if (tag == "text") {
      if (!readContent() || available < length) return false;
      Message.assign(content.begin(), content.end());
    } else if (tag == "MIDI") {
      // A block of another length is passed over without failing the read.
      if (length == MIDIConfigBytes) {
        if (!readContent() || available < length) return false;
        size_t at = 0;
        for (auto& m : MIDIConfig.Global) { std::memcpy(m.data(), &content[at], 32); at += 32; }
        for (auto& m : MIDIConfig.SFx) { std::memcpy(m.data(), &content[at], 32); at += 32; }
        for (auto& m : MIDIConfig.Zxx) { std::memcpy(m.data(), &content[at], 32); at += 32; }
        EmbeddedMIDIConfiguration = true;
      }
    } else if (tag == "PNAM") {
      // The upper limit keeps the pattern index in range. A length that is no multiple of 32 drops
      // its tail: 70 bytes give two names.
      if (length >= 32 && length <= 32 * TrackSongPatterns) {
        if (!readContent() || available < length) return false;
        for (int64_t i = 0; i < length / 32; ++i)
          if (Patterns[size_t(i)]) Patterns[size_t(i)]->Name = FieldText(&content[size_t(i * 32)], 32);
      }
    } else if (tag == "CNAM") {
      // A block naming more channels than the song has is skipped whole, not cut down.
      if (length >= 20 && length <= 20 * int64_t(TrackChannelsCount)) {
        if (!readContent() || available < length) return false;
        for (int64_t i = 0; i < length / 20 && size_t(i) < ChannelSettings.size(); ++i)
          ChannelSettings[size_t(i)].Name = FieldText(&content[size_t(i * 20)], 20);
      }
    } else if (fx) {
      // "FX42" gives 4 * 10 + 2 = 42. Two digits reach from 0 to 99, so PluginData needs an entry
      // for each.
      const int slot = (tag[2] - '0') * 10 + (tag[3] - '0');
      // Unlike the text and names, a block cut off by the stream's end does not fail the read; the
      // bytes that are there are kept.
      readContent();
      PluginData[size_t(slot)].Clear();
      if (!content.empty()) PluginData[size_t(slot)].Write(content.data(), int32_t(content.size()));
      ModplugChunks = true;
    } else if (tag == "EQFX") {
      readContent();
      EQFXData.Clear();
      if (!content.empty()) EQFXData.Write(content.data(), int32_t(content.size()));
    } else if (tag == "CHFX") {
      // Reads straight from the stream. Numbers for channels beyond the song's are read and
      // dropped, and only the low byte of each dword is kept.
      for (int32_t c = 0; c < 64 && 4 * int64_t(c) < length; ++c) {
        uint32_t plugin = 0;
        if (!ReadKavoU32(stream, plugin)) return false;
        if (c < TrackChannelsCount && size_t(c) < ChannelSettings.size())
          ChannelSettings[size_t(c)].PluginNumber = uint8_t(plugin);
      }
    } else if (tag == "MODU") {
      ReadModularData(stream);
      // The later block decides this flag. WriteExtendedData puts "MODU" behind the "FX" blocks,
      // so a file holding both ends with false.
      ModplugChunks = false;
    } else if (tag == "OITF") {
      uint8_t v;
      if (length < 1 || stream.Read(&v, 1) != 1) return false;
      OriginalImpulseTrackerFilter = v != 0;
    } else {
      // An unknown tag ends the walk without an error, because the bytes behind it may not be a
      // block at all.
      break;
    }
    if (blockStart + 8 + length >= size) break;
    // Goes by the declared length, not by how much was read, so a branch may leave its content
    // unread or partly read.
    stream.Seek(blockStart + 8 + length);
  }
  stream.Seek(start);
  return true;
}

bool TEngineTrack::WriteExtendedData(TKavoStream& stream, bool xm) {
  if (xm) {
    std::string message = Message;
    // A message of "a\r\nb" goes out as "a\rb", and one made of line feeds alone writes no block.
    message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
    if (!message.empty() && !WriteBlock(stream, "text", std::vector<uint8_t>(message.begin(), message.end())))
      return false;
    if (EmbeddedMIDIConfiguration) {
      std::vector<uint8_t> block;
      for (const auto& m : MIDIConfig.Global) block.insert(block.end(), m.begin(), m.end());
      for (const auto& m : MIDIConfig.SFx) block.insert(block.end(), m.begin(), m.end());
      for (const auto& m : MIDIConfig.Zxx) block.insert(block.end(), m.begin(), m.end());
      if (!WriteBlock(stream, "MIDI", block)) return false;
    }
  }
  // Only trailing unnamed patterns are cut. With names on patterns 0 and 5 of 8, six fields (192
  // bytes) are written, those between left zero so that each name keeps its index.
  int32_t named = std::clamp(PatternCount, 0, TrackSongPatterns);
  while (named > 0 && (!Patterns[size_t(named - 1)] || Patterns[size_t(named - 1)]->Name.empty())) --named;
  if (named > 0) {
    std::vector<uint8_t> block(size_t(named) * 32, 0);
    for (int32_t i = 0; i < named; ++i)
      if (Patterns[size_t(i)]) {
        const std::string& n = Patterns[size_t(i)]->Name;
        // Longer names are cut at 32 bytes, and a name of exactly 32 has no terminator, which
        // FieldText allows for.
        std::memcpy(&block[size_t(i) * 32], n.data(), std::min<size_t>(32, n.size()));
      }
    if (!WriteBlock(stream, "PNAM", block)) return false;
  }
  int32_t channels = std::min<int32_t>(TrackChannelsCount, int32_t(ChannelSettings.size()));
  while (channels > 0 && ChannelSettings[size_t(channels - 1)].Name.empty()) --channels;
  if (channels > 0) {
    std::vector<uint8_t> block(size_t(channels) * 20, 0);
    for (int32_t i = 0; i < channels; ++i) {
      const std::string& n = ChannelSettings[size_t(i)].Name;
      std::memcpy(&block[size_t(i) * 20], n.data(), std::min<size_t>(20, n.size()));
    }
    if (!WriteBlock(stream, "CNAM", block)) return false;
  }
  bool anyFX = false;
  // Empty slots write nothing; the slot number travels in the tag, so gaps do not shift the
  // others.
  for (int32_t slot = 0; slot < TrackPluginDataBlocks; ++slot) {
    TKavoStream& data = PluginData[size_t(slot)];
    if (data.Size() <= 0) continue;
    std::vector<uint8_t> block(size_t(data.Size()));
    data.Seek(0);
    data.Read(block.data(), int32_t(block.size()));
    char tag[5] = {'F', 'X', char('0' + slot / 10), char('0' + slot % 10), 0};
    WriteBlock(stream, tag, block);
    anyFX = true;
  }
  if (EQFXData.Size() > 0) {
    std::vector<uint8_t> block(size_t(EQFXData.Size()));
    EQFXData.Seek(0);
    EQFXData.Read(block.data(), int32_t(block.size()));
    WriteBlock(stream, "EQFX", block);
  }
  if (anyFX) {
    // The limit of 64 matches the most that ReadExtendedData takes from this block.
    const int32_t n = std::min<int32_t>(std::min<int32_t>(TrackChannelsCount, 64), int32_t(ChannelSettings.size()));
    std::vector<uint8_t> block(size_t(n) * 4, 0);
    for (int32_t c = 0; c < n; ++c) Put32(&block[size_t(c) * 4], ChannelSettings[size_t(c)].PluginNumber);
    WriteBlock(stream, "CHFX", block);
  }
  if (DoNeedWriteModularData(!xm)) {
    TKavoStream modular;
    // Built in memory first, since the block's length has to be written ahead of its content. That
    // content starts with the payload's own length, so a payload of 100 bytes makes a block of
    // 104.
    WriteModularData(modular);
    std::vector<uint8_t> block(size_t(modular.Size()));
    modular.Seek(0);
    if (!block.empty()) modular.Read(block.data(), int32_t(block.size()));
    WriteBlock(stream, "MODU", block);
  }
  if (TrackType == ettIT || TrackType == ettQXT)
    WriteBlock(stream, "OITF", std::vector<uint8_t>{uint8_t(OriginalImpulseTrackerFilter ? 0xFF : 0)});
  return true;
}
