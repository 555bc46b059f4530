// RIFF/WAVE sample files: integer PCM (8, 16, 24, 32 bits), IEEE float, the extensible format
// and IMA ADPCM (mono) are read; loops come from "smpl", the name from a lower-case "list"
// "INFO"/"INAM", and the program's own settings from "xtra". The writer produces integer PCM or
// float with the same chunks.
//
// Chunks are padded to an even size as RIFF requires; a file whose odd chunk has no pad byte is
// still walked (the next chunk id is looked for at both offsets). "smpl" loop ends are inclusive
// (the last frame played), the engine's LoopEnd is the frame after it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

constexpr uint16_t WaveFormatPCM = 1;
constexpr uint16_t WaveFormatFloat = 3;
constexpr uint16_t WaveFormatIMAADPCM = 17;
constexpr uint16_t WaveFormatExtensible = 65534;
// The sub-format GUID of the extensible format after its first two bytes (the format tag).
constexpr uint8_t ExtensibleGUIDTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr int16_t IMAADPCMUnpackTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t IMAADPCMIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct TFormat {
  uint16_t Tag = 0;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint32_t ByteRate = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  bool Float = false;  // the extensible format's sub-format is IEEE float
  bool Known = true;   // false: an extensible sub-format that is neither PCM nor float
};

struct TChunk {
  bool Found = false;
  int64_t Position = 0;  // of the chunk's data
  uint32_t Size = 0;
};

bool IsChunkId(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

// The offset of the chunk after one whose data spans [start, start + size): behind the pad byte
// of an odd size. Pad bytes are zero; when the byte there is not, but starts a chunk id, the file
// was written without padding and the next chunk starts right there.
int64_t NextChunk(TKavoStream& stream, int64_t start, uint32_t size) {
  const int64_t end = start + int64_t(size);
  if ((size & 1) == 0) return end;
  uint8_t id[4] = {};
  if (end + 4 <= stream.Size() && stream.ReadAt(end, id, 4) == 4 && id[0] != 0 && IsChunkId(id)) return end;
  return end + 1;
}

// One IMA ADPCM block: the header's predictor and step index, then nibbles, low nibble first.
// Writes at most `count` values; returns how many.
uint32_t DecodeIMABlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t count) {
  if (size < 4 || count == 0) return 0;
  int32_t predictor = int16_t(Get16(block));
  // A step index outside the table is clamped into it.
  int32_t index = std::min<int32_t>(block[2], 88);
  uint32_t n = 0;
  out[n++] = int16_t(predictor);
  for (uint32_t i = 4; i < size && n < count; ++i) {
    for (int half = 0; half < 2 && n < count; ++half) {
      const uint32_t nibble = half == 0 ? (block[i] & 15) : (block[i] >> 4);
      const int32_t step = IMAADPCMUnpackTable[index];
      int32_t diff = step >> 3;
      if (nibble & 1) diff += step >> 2;
      if (nibble & 2) diff += step >> 1;
      if (nibble & 4) diff += step;
      if (nibble & 8) diff = -diff;
      predictor = std::clamp(predictor + diff, -32768, 32767);
      out[n++] = int16_t(predictor);
      index = std::clamp(index + IMAADPCMIndexTable[nibble & 7], 0, 88);
    }
  }
  return n;
}

}  // namespace

bool TEngineSample::LeseWAVSample(TKavoStream& Stream, uint32_t* WSMPPosition) {
  Clear();
  uint8_t head[12];
  Stream.Seek(0);
  if (Stream.Read(head, 12) < 12) return false;
  if ((std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "LIST", 4) != 0) ||
      (std::memcmp(head + 8, "WAVE", 4) != 0 && std::memcmp(head + 8, "wave", 4) != 0))
    return false;
  if (WSMPPosition) *WSMPPosition = 0;

  const int64_t size = Stream.Size();
  TFormat fmt, pcm;
  bool haveFmt = false, havePcm = false;
  uint32_t factSamples = 0;
  bool haveFact = false;
  TChunk data, smpl, xtra, list;
  auto readFormat = [&](int64_t at, uint32_t chunkSize, TFormat& f) {
    uint8_t r[40] = {};
    if (Stream.ReadAt(at, r, 16) != 16) return false;
    f.Tag = Get16(r);
    f.Channels = Get16(r + 2);
    f.SampleRate = Get32(r + 4);
    f.ByteRate = Get32(r + 8);
    f.BlockAlign = Get16(r + 12);
    f.BitsPerSample = Get16(r + 14);
    if (f.Tag == WaveFormatExtensible && chunkSize >= 40) {
      if (Stream.ReadAt(at, r, 40) != 40) return false;
      const uint16_t subFormat = Get16(r + 24);
      f.Known = std::memcmp(r + 26, ExtensibleGUIDTail, 14) == 0 &&
                (subFormat == WaveFormatPCM || subFormat == WaveFormatFloat);
      f.Float = subFormat == WaveFormatFloat;
    }
    return true;
  };

  int64_t position = 12;
  while (position + 8 < size) {
    uint8_t ch[8];
    if (Stream.ReadAt(position, ch, 8) != 8) {
      Clear();
      return false;
    }
    const uint32_t chunkSize = Get32(ch + 4);
    const int64_t start = position + 8;
    if ((std::memcmp(ch, "fmt ", 4) == 0 || std::memcmp(ch, "fmt\0", 4) == 0) && !haveFmt) {
      if (!readFormat(start, chunkSize, fmt)) {
        Clear();
        return false;
      }
      haveFmt = true;
    } else if ((std::memcmp(ch, "pcm ", 4) == 0 || std::memcmp(ch, "pcm\0", 4) == 0) && !havePcm) {
      if (!readFormat(start, chunkSize, pcm)) {
        Clear();
        return false;
      }
      havePcm = true;
    } else if (std::memcmp(ch, "fact", 4) == 0 && !haveFact) {
      uint8_t f[4];
      if (Stream.ReadAt(start, f, 4) != 4) {
        Clear();
        return false;
      }
      factSamples = Get32(f);
      haveFact = true;
    } else if (std::memcmp(ch, "data", 4) == 0 && !data.Found) {
      data = {true, start, chunkSize};
    } else if (std::memcmp(ch, "smpl", 4) == 0 && !smpl.Found) {
      smpl = {true, start, chunkSize};
    } else if (std::memcmp(ch, "xtra", 4) == 0 && !xtra.Found) {
      xtra = {true, start, chunkSize};
    } else if (std::memcmp(ch, "list", 4) == 0 && !list.Found) {
      list = {true, start, chunkSize};
    } else if (std::memcmp(ch, "wsmp", 4) == 0) {
      if (WSMPPosition) *WSMPPosition = uint32_t(start);
    }
    position = NextChunk(Stream, start, chunkSize);
  }

  if (haveFmt && havePcm && fmt.Tag != WaveFormatPCM && fmt.Tag != WaveFormatFloat) fmt = pcm;
  const bool linear = fmt.Tag == WaveFormatPCM || fmt.Tag == WaveFormatFloat || fmt.Tag == WaveFormatExtensible;
  const bool adpcm = fmt.Tag == WaveFormatIMAADPCM;
  const uint16_t bits = fmt.BitsPerSample;
  const bool isFloat = fmt.Tag == WaveFormatFloat || (fmt.Tag == WaveFormatExtensible && fmt.Float);
  bool accepted = false;
  if (haveFmt && linear && (fmt.Channels == 1 || fmt.Channels == 2) &&
      (bits == 8 || bits == 16 || bits == 24 || bits == 32) && fmt.Known && (!isFloat || bits == 32))
    accepted = true;
  if (haveFmt && adpcm && fmt.Channels == 1 && bits == 4) accepted = true;
  if (!accepted || !data.Found) {
    Clear();
    return false;
  }
  // The data chunk is read whole; a chunk that claims more than the file holds is refused before
  // anything is allocated.
  if (data.Position + int64_t(data.Size) > size || (adpcm && data.Size < 4)) {
    Clear();
    return false;
  }

  Bits = uint8_t(bits);
  Channels = uint8_t(fmt.Channels);
  FloatingPoint = isFloat;
  BaseFrequency = fmt.SampleRate;
  Panning = 128;
  Volume = 256;
  Stream.Seek(data.Position);
  if (linear) {
    Length = uint32_t(data.Size / (uint32_t(fmt.Channels) * (bits / 8)));
    Vergroessern(data.Size);
    if (Stream.Read(Data(), int32_t(data.Size)) != int32_t(data.Size)) {
      Clear();
      return false;
    }
    if (bits == 8)
      for (uint32_t i = 0; i < data.Size; ++i) Data()[i] ^= 0x80;
  } else {
    // IMA ADPCM in blocks of BlockAlign bytes (the whole chunk when it names none), each with its
    // own header.
    FloatingPoint = false;
    std::vector<uint8_t> packed(data.Size);
    if (Stream.Read(packed.data(), int32_t(data.Size)) != int32_t(data.Size)) {
      Clear();
      return false;
    }
    const uint32_t align = fmt.BlockAlign >= 4 ? fmt.BlockAlign : data.Size;
    uint64_t total = 0;
    for (uint64_t at = 0; at < data.Size; at += align) {
      const uint64_t block = std::min<uint64_t>(align, data.Size - at);
      if (block >= 4) total += (block - 4) * 2 + 1;
    }
    if (haveFact && factSamples > 0 && factSamples < total) total = factSamples;
    if (total * 2 > 0xFFFFFFFFu) {
      Clear();
      return false;
    }
    Bits = 16;
    Length = uint32_t(total);
    Vergroessern(uint32_t(total * 2));
    std::memset(Data(), 0, DataSize);
    std::vector<int16_t> values(total);
    uint64_t n = 0;
    for (uint64_t at = 0; at < data.Size && n < total; at += align) {
      const uint32_t block = uint32_t(std::min<uint64_t>(align, data.Size - at));
      n += DecodeIMABlock(packed.data() + at, block, values.data() + n, uint32_t(total - n));
    }
    for (uint64_t i = 0; i < n; ++i) Put16(Data() + 2 * i, uint16_t(values[i]));
  }

  uint32_t loopRecords = 0;
  if (smpl.Found) {
    uint8_t s[36];
    if (Stream.ReadAt(smpl.Position, s, 36) != 36) {
      Clear();
      return false;
    }
    loopRecords = Get32(s + 28);
    int64_t record = smpl.Position + 36;
    auto readLoop = [&](bool& on, bool& pingPong, bool& backward, uint32_t& loopStart, uint32_t& loopEnd) {
      uint8_t r[24];
      if (Stream.ReadAt(record, r, 24) != 24) return false;
      record += 24;
      const uint32_t type = Get32(r + 4);
      on = true;
      pingPong = type == 1;
      backward = type == 2;
      loopStart = Get32(r + 8);
      // The stored end is the last frame played.
      loopEnd = uint32_t(std::min<uint64_t>(uint64_t(Get32(r + 12)) + 1, 0xFFFFFFFFu));
      if (loopStart >= loopEnd) on = pingPong = backward = false;
      return true;
    };
    if (loopRecords >= 2 &&
        !readLoop(SustainLoop, PingPongSustainLoop, BackwardSustainLoop, SustainLoopStart, SustainLoopEnd)) {
      Clear();
      return false;
    }
    if (loopRecords >= 1 && !readLoop(Loop, PingPongLoop, BackwardLoop, LoopStart, LoopEnd)) {
      Clear();
      return false;
    }
  }

  if (list.Found) {
    uint8_t l[4];
    if (Stream.ReadAt(list.Position, l, 4) != 4) {
      Clear();
      return false;
    }
    if (std::memcmp(l, "INFO", 4) == 0) {
      const int64_t end = std::min<int64_t>(list.Position + int64_t(list.Size), size);
      int64_t at = list.Position + 4;
      while (at + 8 <= end) {
        uint8_t e[8];
        if (Stream.ReadAt(at, e, 8) != 8) break;
        const uint32_t entrySize = Get32(e + 4);
        if (std::memcmp(e, "INAM", 4) == 0) {
          if (entrySize >= 1 && entrySize <= 255) {
            uint8_t text[255];
            if (Stream.ReadAt(at + 8, text, int32_t(entrySize)) != int32_t(entrySize)) {
              Clear();
              return false;
            }
            Name = HeaderText(text, entrySize);
          }
          break;
        }
        at = NextChunk(Stream, at + 8, entrySize);
      }
    }
  }

  if (xtra.Found) {
    uint8_t x[16];
    if (Stream.ReadAt(xtra.Position, x, 16) != 16) {
      Clear();
      return false;
    }
    const uint32_t flags = Get32(x);
    PingPongLoop = (flags & 4) != 0;
    SustainLoop = (flags & 8) != 0;
    PingPongSustainLoop = (flags & 16) != 0;
    PanningActive = (flags & 32) != 0;
    BackwardLoop = (flags & 128) != 0;
    BackwardSustainLoop = (flags & 256) != 0;
    ResamplingMethod = uint8_t((flags >> 9) & 15);
    Panning = Get16(x + 4);
    Volume = Get16(x + 6);
    GlobalVolume = Get16(x + 8);
    VibratoWaveform = x[12];
    VibratoRate = x[13];
    VibratoDepth = x[14];
    VibratoSpeed = x[15];
    // A sample with only its sustain loop stores that loop as the single "smpl" record; its kind
    // is in the flags read above.
    if (loopRecords == 1 && (flags & 2) == 0 && (flags & 8) != 0) {
      SustainLoopStart = LoopStart;
      SustainLoopEnd = LoopEnd;
      Loop = PingPongLoop = BackwardLoop = false;
      LoopStart = LoopEnd = 0;
    }
    if (xtra.Size >= 48) {
      uint8_t text[32];
      if (Stream.ReadAt(xtra.Position + 16, text, 32) != 32) {
        Clear();
        return false;
      }
      Name = HeaderText(text, 32);
    }
  }
  // The float copies follow the raw data read here.
  Berichtigen(true);
  return true;
}

bool TEngineSample::SchreibeWAVSample(TKavoStream& Stream) {
  Stream.Clear();
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto put16 = [&](uint16_t v) {
    uint8_t b[2];
    Put16(b, v);
    put(b, 2);
  };
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    put(b, 4);
  };
  auto pad = [&](uint64_t n) {
    if (n & 1) out.push_back(0);
  };

  put("RIFF", 4);
  put32(0);
  put("WAVE", 4);

  // An empty sample has neither channels nor a width yet; readers refuse a format of zero
  // channels or bits, so it is written as the empty 16-bit mono sound it is.
  const uint16_t channels = std::max<uint16_t>(Channels, 1);
  const uint16_t bits = Bits != 0 ? Bits : 16;
  const uint32_t blockAlign = uint32_t(channels) * bits / 8;
  put("fmt ", 4);
  put32(16);
  put16(FloatingPoint ? WaveFormatFloat : WaveFormatPCM);
  put16(channels);
  put32(BaseFrequency);
  put32(blockAlign * BaseFrequency);
  put16(uint16_t(blockAlign));
  put16(bits);

  put("data", 4);
  put32(DataSize);
  const size_t dataStart = out.size();
  put(Data(), DataSize);
  if (Bits == 8)
    for (size_t i = dataStart; i < out.size(); ++i) out[i] = uint8_t(out[i] + 128);
  pad(DataSize);

  const uint32_t loops = (Loop ? 1 : 0) + (SustainLoop ? 1 : 0);
  put("smpl", 4);
  put32(36 + 24 * loops);
  put32(0);                                                             // manufacturer
  put32(0);                                                             // product
  put32(BaseFrequency > 256 ? 1000000000u / BaseFrequency : 22675);     // sample period in ns
  put32(60);                                                            // MIDI unity note
  put32(0);                                                             // pitch fraction
  put32(0);                                                             // SMPTE format
  put32(0);                                                             // SMPTE offset
  put32(loops);
  put32(0);  // sampler data
  auto loopRecord = [&](bool pingPong, bool backward, uint32_t start, uint32_t end) {
    put32(0);
    put32(backward ? 2 : pingPong ? 1 : 0);
    put32(start);
    put32(end > 0 ? end - 1 : 0);  // the last frame played
    put32(0);
    put32(0);
  };
  if (SustainLoop) loopRecord(PingPongSustainLoop, BackwardSustainLoop, SustainLoopStart, SustainLoopEnd);
  if (Loop) loopRecord(PingPongLoop, BackwardLoop, LoopStart, LoopEnd);

  const std::string software = TrackerName;
  uint32_t listSize = 4;
  if (!Name.empty()) listSize += 8 + uint32_t(Name.size()) + (Name.size() & 1);
  if (!software.empty()) listSize += 8 + uint32_t(software.size()) + (software.size() & 1);
  put("list", 4);
  put32(listSize);
  put("INFO", 4);
  if (!Name.empty()) {
    put("INAM", 4);
    put32(uint32_t(Name.size()));
    put(Name.data(), Name.size());
    pad(Name.size());
  }
  if (!software.empty()) {
    put("ISFT", 4);
    put32(uint32_t(software.size()));
    put(software.data(), software.size());
    pad(software.size());
  }

  put("xtra", 4);
  put32(16);
  const uint32_t flags = (Bits == 16 ? 1u : 0u) | (Loop ? 2u : 0u) | (PingPongLoop ? 4u : 0u) |
                         (SustainLoop ? 8u : 0u) | (PingPongSustainLoop ? 16u : 0u) | (PanningActive ? 32u : 0u) |
                         (Channels == 2 ? 64u : 0u) | (BackwardLoop ? 128u : 0u) | (BackwardSustainLoop ? 256u : 0u) |
                         (uint32_t(ResamplingMethod) << 9);
  put32(flags);
  put16(Panning);
  put16(Volume);
  put16(GlobalVolume);
  put16(0);
  const uint8_t vibrato[4] = {VibratoWaveform, VibratoRate, VibratoDepth, VibratoSpeed};
  put(vibrato, 4);

  if (out.size() > size_t(TKavoStream::MaxSize)) return false;
  Put32(out.data() + 4, uint32_t(out.size() - 8));
  if (Stream.Write(out.data(), int32_t(out.size())) != int32_t(out.size())) return false;
  Stream.Seek(Stream.Size());
  return true;
}
