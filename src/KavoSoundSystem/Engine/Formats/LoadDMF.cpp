// X-Tracker DMF modules: a header, then chunks (message, order list, patterns, sample headers,
// sample data packed with a Huffman-coded delta scheme, jump points). Patterns are stored as a
// global track of tempo events plus one track per channel, each with its own skip counter; they
// become ordinary cells here. Loaded as a native song.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "Engine/Formats/DMFRecords.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Samples/RIFFRecords.h"

using namespace DMFRecords;
using namespace EngineSampleFile;

namespace {

constexpr int32_t DMFMaxTracks = 255;
// Rows of one pattern; X-Tracker's own patterns are far shorter, and the bound keeps a small file
// from claiming hundreds of megabytes of cells.
constexpr int32_t DMFMaxRows = 1024;
constexpr int32_t DMFRowsPerByte = 128;

// A text field up to its first zero byte, its padding trimmed.
std::string DMFText(std::string_view field) {
  return EngineFunctions::TrimRight(EngineFunctions::TrimPadded(std::string(field.substr(0, field.find('\0')))));
}

std::string_view DMFTextOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}


// The Huffman-tree delta decoder of packed samples.
class TDMFUnpacker {
public:
  explicit TDMFUnpacker(const std::vector<uint8_t>& input) : Input(input) {}

  std::vector<uint8_t> Unpack(size_t count) {
    NewNode();
    std::vector<uint8_t> out;
    out.reserve(count);
    uint8_t value = 0, delta = 0;
    for (size_t i = 0; i < count; ++i) {
      int32_t node = 0;
      const uint32_t sign = ReadBits(1);
      do {
        node = ReadBits(1) ? Nodes[size_t(node)].Right : Nodes[size_t(node)].Left;
        if (node < 0 || node > 511) break;
        delta = Nodes[size_t(node)].Value;
      } while ((At < Input.size() || BitCount != 0) && Nodes[size_t(node)].Left >= 0 && Nodes[size_t(node)].Right >= 0);
      if (sign) delta ^= 255;
      value = uint8_t(value + delta);
      out.push_back(value);
    }
    return out;
  }

private:
  struct TNode {
    int32_t Left = -1, Right = -1;
    uint8_t Value = 0;
  };

  uint32_t ReadBits(int n) {
    uint32_t result = 0;
    for (int i = 0; i < n; ++i) {
      if (BitCount != 0) {
        --BitCount;
      } else {
        BitBuffer = At < Input.size() ? Input[At++] : 0;
        BitCount = 7;
      }
      result |= uint32_t(BitBuffer & 1) << i;
      BitBuffer >>= 1;
    }
    return result;
  }

  // Reads one node and its children. The depth is bounded by the 512 nodes of the table.
  void NewNode() {
    const int32_t a = NodeCount;
    if (a > 511) return;
    Nodes[size_t(a)].Value = uint8_t(ReadBits(7));
    const bool hasLeft = ReadBits(1) != 0;
    const bool hasRight = ReadBits(1) != 0;
    const int32_t c = LastNode;
    if (c > 511) return;
    ++NodeCount;
    LastNode = NodeCount;
    if (hasLeft) {
      Nodes[size_t(c)].Left = LastNode;
      NewNode();
    } else {
      Nodes[size_t(c)].Left = -1;
    }
    LastNode = NodeCount;
    if (hasRight) {
      Nodes[size_t(c)].Right = LastNode;
      NewNode();
    } else {
      Nodes[size_t(c)].Right = -1;
    }
  }

  const std::vector<uint8_t>& Input;
  size_t At = 0;
  uint8_t BitBuffer = 0;
  int BitCount = 0;
  std::array<TNode, 512> Nodes{};
  int32_t NodeCount = 0, LastNode = 0;
};

enum class TGlobalEvent { None, Tempo, BPM, RowsPerBeat };

// The instrument effect of a track cell.
void DMFInstrumentEffect(TEnginePatternNote& cell, uint8_t effect, uint8_t p) {
  auto set = [&cell](TEngineEffect e, uint16_t v) {
    cell.Effect = e;
    cell.EffectParameter = v;
  };
  switch (effect) {
    case 1:
      if (cell.Note != 0) set(eeExtendedS3M, 0xC0);
      else cell.Note = enNoteCut;
      break;
    case 3: if (p > 31) set(eeVolume, uint16_t((p + 3) / 4)); break;
    case 4: if (p > 31) set(eeExtendedS3M, uint16_t(0xD0 + p / 32)); break;
    case 5: if (p > 31) set(eeRetrig, uint16_t(p / 32)); break;
    case 6: set(eeSampleOffset, p); break;
    case 10: set(eeExtendedReverse, p); break;
    case 11: set(eeJumpPoint, p); break;
    default: break;
  }
}

// The note effect; volumeEffectFollows tells whether the cell also carries a volume effect.
void DMFNoteEffect(TEnginePatternNote& cell, uint8_t effect, uint8_t p, bool volumeEffectFollows) {
  auto set = [&cell](TEngineEffect e, uint16_t v) {
    cell.Effect = e;
    cell.EffectParameter = v;
  };
  auto volume = [&cell](uint16_t command, uint8_t v) {
    cell.VolumeCommand = command;
    cell.Volume = v;
  };
  const bool toVolumeColumn = cell.Effect != 0 && !volumeEffectFollows && cell.VolumeCommand == evcNone;
  switch (effect) {
    case 1: if (p > 15) set(eeExtendedS3M, uint16_t(0x20 + p / 16)); break;
    case 2: if (p > 31) set(eeExtendedS3M, uint16_t(0xD0 + p / 32)); break;
    case 3: if (p != 0) set(eeArpeggio, p); break;
    case 4:
    case 5:
      if (toVolumeColumn) volume(effect == 4 ? evcPortamentoUp : evcPortamentoDown, p >= 224 ? 55 : p / 4);
      else set(effect == 4 ? eePortamentoUp : eePortamentoDown, p >= 224 ? 223 : p);
      break;
    case 6:
      if (toVolumeColumn) volume(evcTonePortamento, p);
      else set(eeTonePortamento, p);
      break;
    case 8:
      if (toVolumeColumn) volume(evcSetVibrato, p);
      else set(eeVibrato, p);
      break;
    case 12:
      if (p < 32) DMFInstrumentEffect(cell, 1, p);
      else set(eeExtendedS3M, uint16_t(0xC0 + p / 32));
      break;
    default: break;
  }
}

void DMFVolumeEffect(TEnginePatternNote& cell, uint8_t effect, uint8_t p) {
  const uint8_t s = uint8_t(std::min((p + 3) / 4, 15));
  const bool free = cell.VolumeCommand == evcNone;
  auto column = [&cell](uint16_t command, uint8_t v) {
    cell.VolumeCommand = command;
    cell.Volume = v;
  };
  auto set = [&cell](TEngineEffect e, uint16_t v) {
    cell.Effect = e;
    cell.EffectParameter = v;
  };
  switch (effect) {
    case 1:
      if (p == 255) break;
      if (free) column(evcVolumeSlideUp, s);
      else set(eeVolumeSlide, uint16_t(s * 16));
      break;
    case 2:
      if (p == 255) break;
      if (free) column(evcVolumeSlideDown, s);
      else set(eeVolumeSlide, s);
      break;
    case 7:
      if (free) column(evcPanning, uint8_t((p + 3) / 4));
      else set(eePanning, p);
      break;
    case 8:
      if (free) column(evcPanningSlideLeft, s);
      else set(eePanningSlide, uint16_t(s * 16));
      break;
    case 9:
      if (free) column(evcPanningSlideRight, s);
      else set(eePanningSlide, s);
      break;
    default: break;
  }
}

// The sample slot S of the song, made where it is empty.
TEngineSample& DMFSampleSlot(TEngineTrack& Song, int32_t S) {
  auto& slot = Song.Samples[size_t(S)];
  if (!slot) slot = std::make_unique<TEngineSample>(S);
  return *slot;
}

// One pattern's global track and Tracks tracks, each with its own skip counter, as cells: the
// tracks fill the first channels, the global track's tempo events go into the first free effect
// slots of their row. UsedChannels grows to the last channel that holds anything.
void ReadDMFPattern(TKavoStream& stream, const TDMFPatternHeader& header, TEnginePattern& pattern,
                    int32_t& usedChannels) {
  const int32_t tracks = header.Tracks, beat = header.Beat, rows = header.Rows;
  // Room for every track and for the two global events that may follow them.
  const int32_t channels = std::min(DMFMaxTracks, tracks + 2);
  pattern.Clear();
  pattern.Vergroessern(rows, channels);
  std::array<int32_t, 256> skip{};
  int32_t globalSkip = 0;
  TGlobalEvent pending = (beat >> 4) != 0 ? TGlobalEvent::RowsPerBeat : TGlobalEvent::None;
  int32_t pendingValue = beat >> 4;
  auto readByte = [&stream]() {
    uint8_t v = 0;
    stream.Read(&v, 1);
    return v;
  };
  auto place = [&](int32_t row, int32_t from, TEngineEffect effect, uint16_t parameter) {
    for (int32_t c = from; c < channels; ++c) {
      TEnginePatternNote cell = pattern.HoleNote(row, c);
      if (cell.Effect != 0) continue;
      cell.Effect = effect;
      cell.EffectParameter = parameter;
      pattern.SetzeNote(row, c, cell);
      usedChannels = std::max(usedChannels, c + 1);
      return c;
    }
    return channels;
  };
  for (int32_t row = 0; row < rows; ++row) {
    if (globalSkip == 0) {
      const uint8_t g = readByte();
      if (g & 0x80) globalSkip = readByte();
      const int32_t e = g & 127;
      if (e != 0) {
        const uint8_t d = readByte();
        if (e == 1) pending = TGlobalEvent::Tempo, pendingValue = d;
        else if (e == 2) pending = TGlobalEvent::BPM, pendingValue = d;
        else if (e == 3) pending = TGlobalEvent::RowsPerBeat, pendingValue = d / 16;
      }
    } else {
      --globalSkip;
    }
    for (int32_t t = 0; t < tracks; ++t) {
      if (skip[size_t(t)] != 0) {
        --skip[size_t(t)];
        continue;
      }
      const uint8_t info = readByte();
      TEnginePatternNote cell = EmptyPatternNote;
      if (info & 0x80) skip[size_t(t)] = readByte();
      if (info & 0x40) cell.Instrument = readByte();
      if (info & 0x20) {
        // The file's note cut and note off are the song's own values.
        uint8_t n = readByte();
        if (n >= 1 && n < enNoteCut) {
          n &= 127;
          if (n != 0 && n < 128) n = uint8_t(n + 24);
        }
        cell.Note = n;
      }
      if (info & 0x10) {
        cell.VolumeCommand = evcVolume;
        cell.Volume = uint8_t((readByte() + 3) / 4);
      }
      if (info & 0x08) {
        const uint8_t e = readByte(), v = readByte();
        DMFInstrumentEffect(cell, e, v);
      }
      if (info & 0x04) {
        const uint8_t e = readByte(), v = readByte();
        DMFNoteEffect(cell, e, v, (info & 0x02) != 0);
      }
      if (info & 0x02) {
        const uint8_t e = readByte(), v = readByte();
        DMFVolumeEffect(cell, e, v);
      }
      pattern.SetzeNote(row, t, cell);
      if (std::memcmp(&cell, &EmptyPatternNote, sizeof cell) != 0) usedChannels = std::max(usedChannels, t + 1);
    }
    switch (pending) {
      case TGlobalEvent::Tempo: {
        const int32_t c = place(row, 0, eeTempo, uint16_t(pendingValue));
        place(row, c + 1, eeSetRowsPerBeat, 16);
        break;
      }
      case TGlobalEvent::BPM:
        place(row, 0, eeSetBPMRowsTicks, uint16_t((pendingValue * 256) | (beat / 16) | 1));
        break;
      case TGlobalEvent::RowsPerBeat: place(row, 0, eeSetRowsPerBeat, uint16_t(pendingValue)); break;
      case TGlobalEvent::None: break;
    }
    pending = TGlobalEvent::None;
  }
}

// The patterns chunk of Length bytes: the pattern count and the greatest track count, then each
// pattern's header and data. False when the chunk is too short for its counts or a pattern's data
// cannot cover its rows.
bool ReadDMFPatterns(TEngineTrack& Song, TKavoStream& stream, int64_t length, int32_t& usedChannels) {
  const int64_t size = stream.Size();
  if (length < 3) return false;
  std::array<uint8_t, 3> counts{};
  if (!ReadKavoRecord(stream, counts)) return false;
  const int32_t patterns = TKavoRecordReader(counts).U16();
  for (int32_t p = 0; p < patterns; ++p) {
    std::array<uint8_t, TDMFPatternHeader::Size> b{};
    if (!ReadKavoRecord(stream, b)) return false;
    const TDMFPatternHeader header = TDMFPatternHeader::Decode(b);
    const int64_t dataStart = stream.Position();
    const int64_t dataEnd = dataStart + header.DataLength;
    // Patterns beyond the song's slots and overlong patterns are read past.
    if (p >= TrackSongPatterns || header.Rows > DMFMaxRows) {
      stream.Seek(std::min(dataEnd, size));
      continue;
    }
    // A byte covers at most 128 rows of a track (an event and a skip of 255 rows cover 256): a
    // pattern whose data cannot cover its rows on every track and the global track is claimed,
    // not stored.
    const int64_t leastData = int64_t(header.Tracks + 1) * ((header.Rows + DMFRowsPerByte - 1) / DMFRowsPerByte);
    if (std::min<int64_t>(dataEnd, size) - dataStart < leastData) return false;
    ReadDMFPattern(stream, header, *Song.Patterns[size_t(p)], usedChannels);
    stream.Seek(std::clamp<int64_t>(dataEnd, dataStart, size));
  }
  return true;
}

// What the sample headers say that the sample data chunk needs: how many samples there are, each
// one's data length in bytes and its packing.
struct TDMFSampleInfo {
  int32_t Count = 0;
  std::array<uint32_t, 256> ByteLengths{};
  std::array<uint8_t, 256> Packing{};
};

// The sample headers chunk of a file of version Version.
bool ReadDMFSampleHeaders(TEngineTrack& Song, TKavoStream& stream, int32_t Version, TDMFSampleInfo& Info) {
  uint8_t count;
  if (stream.Read(&count, 1) != 1) return false;
  Info.Count = count;
  for (int32_t s = 1; s <= Info.Count; ++s) {
    TEngineSample& sample = DMFSampleSlot(Song, s);
    sample.Clear();
    uint8_t nameLength;
    if (stream.Read(&nameLength, 1) != 1) return false;
    std::array<uint8_t, 255> name{};
    if (nameLength > 0 && stream.Read(name.data(), nameLength) != nameLength) return false;
    sample.Name = DMFText(DMFTextOf(std::span(name).first(nameLength)));
    std::array<uint8_t, TDMFSampleHeader::Size> f{};
    if (!ReadKavoRecord(stream, f)) return false;
    const TDMFSampleHeader sampleHeader = TDMFSampleHeader::Decode(f);
    Info.ByteLengths[size_t(s)] = sampleHeader.Length;
    sample.Length = sampleHeader.Length;
    sample.LoopStart = sampleHeader.LoopStart;
    sample.LoopEnd = sampleHeader.LoopEnd;
    sample.BaseFrequency = sampleHeader.C3Frequency;
    sample.Volume = sampleHeader.Volume != 0 ? uint16_t(sampleHeader.Volume + 1) : 256;
    sample.GlobalVolume = 64;
    const uint8_t flags = sampleHeader.Flags;
    sample.Bits = (flags & 2) ? 16 : 8;
    if (flags & 2) sample.Length /= 2;
    sample.Channels = (flags & 16) ? 2 : 1;
    if (flags & 16) sample.Length /= 2;
    sample.Loop = (flags & 1) != 0;
    if (Version >= 8) {
      std::array<uint8_t, 8> library{};
      if (!ReadKavoRecord(stream, library)) return false;
      sample.FileName = DMFText(DMFTextOf(library));
    } else {
      sample.FileName.clear();
    }
    Info.Packing[size_t(s)] = uint8_t((flags & 15) / 4);
    sample.FrequenzZuTranspose();
    stream.Seek(int64_t(stream.Position()) + 6);
  }
  return true;
}

// The sample data chunk: each sample's stored length, then its data, plain or packed.
bool ReadDMFSampleData(TEngineTrack& Song, TKavoStream& stream, const TDMFSampleInfo& Info) {
  const int64_t size = stream.Size();
  for (int32_t s = 1; s <= Info.Count; ++s) {
    TEngineSample& sample = DMFSampleSlot(Song, s);
    uint32_t storedLength = 0;
    if (!ReadKavoU32(stream, storedLength)) return false;
    const int64_t dataLength = storedLength;
    const int64_t dataStart = stream.Position();
    const bool stereo = sample.Channels == 2;
    const bool wide = sample.Bits == 16;
    if (dataLength == 0) {
      sample.Length = 0;
    } else if (Info.Packing[size_t(s)] & 1) {
      std::vector<uint8_t> packed(size_t(std::min<int64_t>(dataLength, size - dataStart)));
      if (!packed.empty()) stream.Read(packed.data(), int32_t(packed.size()));
      // Every output byte takes at least two bits while input lasts; what a sample claims
      // beyond that could only repeat the last value and is not made.
      const size_t wanted = std::min<uint64_t>(Info.ByteLengths[size_t(s)], uint64_t(packed.size()) * 4);
      const std::vector<uint8_t> unpacked = TDMFUnpacker(packed).Unpack(wanted);
      TKavoStream data;
      if (!unpacked.empty()) data.Write(unpacked.data(), int32_t(unpacked.size()));
      data.Seek(0);
      if (wide) sample.LesePCMSample16Bit(data, uint32_t(unpacked.size()), true, stereo);
      else sample.LesePCMSample8Bit(data, uint32_t(unpacked.size()), true, stereo);
    } else if (wide) {
      sample.LesePCMSample16Bit(stream, Info.ByteLengths[size_t(s)], true, stereo);
    } else {
      sample.LesePCMSample8Bit(stream, Info.ByteLengths[size_t(s)], true, stereo);
    }
    sample.Berichtigen(true);
    stream.Seek(std::clamp<int64_t>(dataStart + dataLength, dataStart, size));
  }
  return true;
}

// The jump points chunk: each sample's count of points, then the points.
bool ReadDMFJumpPoints(TEngineTrack& Song, TKavoStream& stream, const TDMFSampleInfo& Info) {
  for (int32_t s = 1; s <= Info.Count; ++s) {
    TEngineSample& sample = DMFSampleSlot(Song, s);
    uint8_t n;
    if (stream.Read(&n, 1) != 1) return false;
    sample.JumpPoints.clear();
    for (int32_t i = 0; i < n; ++i) {
      uint32_t point = 0;
      if (!ReadKavoU32(stream, point)) return false;
      sample.JumpPoints.push_back(int32_t(point));
    }
  }
  return true;
}

}  // namespace

bool TEngineTrack::LadeDMF(TKavoStream& stream) {
  Clear();
  if (stream.Size() < 256) return false;
  std::array<uint8_t, TDMFFileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !TKavoRecordReader(headerBytes).TextAt(0, DMFRecords::TDMFFileHeader::Signature)) return false;
  if (!TDMFFileHeader::Test(headerBytes)) return RefuseVersion("DMF", std::to_string(headerBytes[4]));
  const TDMFFileHeader header = TDMFFileHeader::Decode(headerBytes);
  const int32_t version = header.Version;

  Name = DMFText(header.Title);
  Author = DMFText(header.Composer);
  Message.clear();
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = Speed = 6;
  InitialBPM = BPM = 125;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 8;
  GlobalVolume = InitialGlobalVolume = 256;
  MixingVolume = 48;
  Stereo = true;
  LinearSlides = InstrumentMode = false;
  SetTrackChannels(MaxTrackChannels);
  int32_t usedChannels = 1;
  TDMFSampleInfo samples;

  auto fail = [&]() {
    FreeEmptyInstrumentsAndSamples();
    return false;
  };

  const int64_t size = stream.Size();
  for (;;) {
    if (stream.Position() >= size) return fail();
    std::array<uint8_t, RIFFRecords::TRIFFChunkHeader::Size> head{};
    const int32_t got = stream.Read(head.data(), int32_t(head.size()));
    const RIFFRecords::TRIFFChunkHeader chunk = RIFFRecords::TRIFFChunkHeader::Decode(head);
    const std::string& tag = chunk.Id;
    // The end tag may close the file without a length.
    if (got == int32_t(tag.size()) && tag == "ENDE") break;
    if (got != int32_t(head.size())) return fail();
    if (tag == "ENDE") break;
    const int64_t length = chunk.DataSize;
    const int64_t chunkEnd = int64_t(stream.Position()) + length;

    if (tag == "INFO" || tag == "CMSG") {
      int64_t count = length;
      if (tag == "CMSG") {
        uint8_t skip;
        if (stream.Read(&skip, 1) != 1) return fail();
        --count;
      }
      if (count > size - stream.Position()) return fail();
      for (int64_t i = 1; i <= count; ++i) {
        uint8_t b;
        if (stream.Read(&b, 1) != 1) return fail();
        if (i % 40 == 39) Message += '\r';
        Message += char(b < 32 ? ' ' : b);
      }
    } else if (tag == "SEQU") {
      const int32_t n = int32_t(std::min<int64_t>(length, 516));
      std::vector<uint8_t> b(size_t(std::max(n, 0)));
      if (!ReadKavoRecord(stream, b)) return fail();
      // The restart position and the last order, then the orders.
      TKavoRecordReader in(b);
      if (in.CanRead(2)) RestartPosition = in.U16();
      in.Seek(4);
      const int32_t orders = int32_t(std::clamp<int64_t>((length - 4) / 2, 0, 255));
      PatternOrder.Clear();
      for (int32_t i = 0; i < 255; ++i) {
        const bool stored = i < orders && in.CanRead(2);
        PatternOrder.SetzePatternOrderWert(uint16_t(i), stored ? in.U16() : PatternOrderEnd);
      }
      AktualisiereTrackLaenge();
    } else if (tag == "PATT") {
      if (!ReadDMFPatterns(*this, stream, length, usedChannels)) return fail();
    } else if (tag == "SMPI") {
      if (!ReadDMFSampleHeaders(*this, stream, version, samples)) return fail();
    } else if (tag == "SMPD") {
      if (!ReadDMFSampleData(*this, stream, samples)) return fail();
    } else if (tag == "SMPJ") {
      if (!ReadDMFJumpPoints(*this, stream, samples)) return fail();
    }
    // The next chunk follows this one's stated length, whatever the handler read; the length is
    // unsigned, so the walk only moves forward, and never beyond the end of the file.
    stream.Seek(std::min(chunkEnd, size));
  }
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettQXT;
  SetLoadFileNameToQXT();
  SetTrackChannels(usedChannels);
  FreeEmptyInstrumentsAndSamples();
  // The native song's rules, with the notes at Impulse Tracker's frequencies (X-Tracker's equal
  // steps), not at Scream Tracker's periods; the set counts as the file's, so that the load keeps it.
  PlayBehaviour = GetPlayBehaviourDefault(TrackType);
  PlayBehaviour.SetITNoteFrequencies(true);
  PlayBehaviourLoaded = true;
  return true;
}
