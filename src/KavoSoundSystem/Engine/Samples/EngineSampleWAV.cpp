// RIFF/WAVE sample files: integer PCM (8, 16, 24, 32 bits), IEEE float, the extensible format
// and IMA ADPCM (mono) are read; loops come from "smpl", the name from a lower-case "list"
// "INFO"/"INAM", and the program's own settings from "xtra". The writer produces integer PCM or
// float with the same chunks.
//
// Chunks are padded to an even size as RIFF requires; a file whose odd chunk has no pad byte is
// still walked (the next chunk id is looked for at both offsets). "smpl" loop ends are inclusive
// (the last frame played), the engine's LoopEnd is the frame after it.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Samples/RIFFRecords.h"

using namespace EngineSampleFile;

namespace {

using RIFFRecords::TRIFFChunkHeader;
using RIFFRecords::TRIFFFormHeader;
using RIFFRecords::TWaveExtra;
using RIFFRecords::TWaveFormat;
using RIFFRecords::TWaveSampler;
using RIFFRecords::TWaveSamplerLoop;
using RIFFRecords::WaveFormatExtensible;
using RIFFRecords::WaveFormatFloat;
using RIFFRecords::WaveFormatIMAADPCM;
using RIFFRecords::WaveFormatPCM;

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

bool IsChunkId(std::string_view id) {
  for (char c : id)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
  return true;
}

// The offset of the chunk after one whose data spans [start, start + size): behind the pad byte
// of an odd size. Pad bytes are zero; when the byte there is not, but starts a chunk id, the file
// was written without padding and the next chunk starts right there.
int64_t NextChunk(TKavoStream& stream, int64_t start, uint32_t size) {
  const int64_t end = start + int64_t(size);
  if ((size & 1) == 0) return end;
  std::array<uint8_t, 4> id{};
  if (end + 4 <= stream.Size() && ReadKavoRecordAt(stream, end, id)) {
    const std::string text = TKavoRecordReader(id).FixedTextAt(0, 4);
    if (text[0] != 0 && IsChunkId(text)) return end;
  }
  return end + 1;
}

// One IMA ADPCM block: the header's predictor and step index, then nibbles, low nibble first.
// Writes at most `count` values; returns how many.
uint32_t DecodeIMABlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t count) {
  if (size < 4 || count == 0) return 0;
  int32_t predictor = int16_t(TKavoRecordReader({block, size}).U16At(0));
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
  std::array<uint8_t, TRIFFFormHeader::Size> headBytes;
  if (!ReadKavoRecordAt(Stream, 0, headBytes)) return false;
  const TRIFFFormHeader head = TRIFFFormHeader::Decode(headBytes);
  if ((!head.Chunk.Is("RIFF") && !head.Chunk.Is("LIST")) || (head.Form != "WAVE" && head.Form != "wave")) return false;
  if (WSMPPosition) *WSMPPosition = 0;

  const int64_t size = Stream.Size();
  TFormat fmt, pcm;
  bool haveFmt = false, havePcm = false;
  uint32_t factSamples = 0;
  bool haveFact = false;
  TChunk data, smpl, xtra, list;
  auto readFormat = [&](int64_t at, uint32_t chunkSize, TFormat& f) {
    std::array<uint8_t, TWaveFormat::ExtensibleSize> r{};
    if (!ReadKavoRecordAt(Stream, at, std::span(r).first(TWaveFormat::Size))) return false;
    TWaveFormat format = TWaveFormat::Decode(std::span(r).first(TWaveFormat::Size));
    f.Tag = format.Tag;
    f.Channels = format.Channels;
    f.SampleRate = format.SampleRate;
    f.ByteRate = format.ByteRate;
    f.BlockAlign = format.BlockAlign;
    f.BitsPerSample = format.BitsPerSample;
    if (f.Tag == WaveFormatExtensible && chunkSize >= TWaveFormat::ExtensibleSize) {
      if (!ReadKavoRecordAt(Stream, at, r)) return false;
      format = TWaveFormat::Decode(r);
      f.Known = format.SubFormatTail == RIFFRecords::ExtensibleGUIDTail &&
                (format.SubFormat == WaveFormatPCM || format.SubFormat == WaveFormatFloat);
      f.Float = format.SubFormat == WaveFormatFloat;
    }
    return true;
  };

  int64_t position = 12;
  while (position + 8 < size) {
    std::array<uint8_t, TRIFFChunkHeader::Size> chunkBytes;
    if (!ReadKavoRecordAt(Stream, position, chunkBytes)) {
      Clear();
      return false;
    }
    const TRIFFChunkHeader chunk = TRIFFChunkHeader::Decode(chunkBytes);
    const uint32_t chunkSize = chunk.DataSize;
    const int64_t start = position + 8;
    if ((chunk.Is("fmt ") || chunk.Is(std::string_view("fmt\0", 4))) && !haveFmt) {
      if (!readFormat(start, chunkSize, fmt)) {
        Clear();
        return false;
      }
      haveFmt = true;
    } else if ((chunk.Is("pcm ") || chunk.Is(std::string_view("pcm\0", 4))) && !havePcm) {
      if (!readFormat(start, chunkSize, pcm)) {
        Clear();
        return false;
      }
      havePcm = true;
    } else if (chunk.Is("fact") && !haveFact) {
      std::array<uint8_t, 4> f;
      if (!ReadKavoRecordAt(Stream, start, f)) {
        Clear();
        return false;
      }
      factSamples = TKavoRecordReader(f).U32At(0);
      haveFact = true;
    } else if (chunk.Is("data") && !data.Found) {
      data = {true, start, chunkSize};
    } else if (chunk.Is("smpl") && !smpl.Found) {
      smpl = {true, start, chunkSize};
    } else if (chunk.Is("xtra") && !xtra.Found) {
      xtra = {true, start, chunkSize};
    } else if (chunk.Is("list") && !list.Found) {
      list = {true, start, chunkSize};
    } else if (chunk.Is("wsmp")) {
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
    std::array<uint8_t, TWaveSampler::Size> s;
    if (!ReadKavoRecordAt(Stream, smpl.Position, s)) {
      Clear();
      return false;
    }
    loopRecords = TWaveSampler::Decode(s).LoopCount;
    int64_t record = smpl.Position + int64_t(TWaveSampler::Size);
    auto readLoop = [&](bool& on, bool& pingPong, bool& backward, uint32_t& loopStart, uint32_t& loopEnd) {
      std::array<uint8_t, TWaveSamplerLoop::Size> r;
      if (!ReadKavoRecordAt(Stream, record, r)) return false;
      record += int64_t(TWaveSamplerLoop::Size);
      const TWaveSamplerLoop loop = TWaveSamplerLoop::Decode(r);
      on = true;
      pingPong = loop.Type == TWaveSamplerLoop::PingPong;
      backward = loop.Type == TWaveSamplerLoop::Backward;
      loopStart = loop.Start;
      // The stored end is the last frame played.
      loopEnd = uint32_t(std::min<uint64_t>(uint64_t(loop.End) + 1, 0xFFFFFFFFu));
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
    std::array<uint8_t, 4> form;
    if (!ReadKavoRecordAt(Stream, list.Position, form)) {
      Clear();
      return false;
    }
    if (TKavoRecordReader(form).TextAt(0, "INFO")) {
      const int64_t end = std::min<int64_t>(list.Position + int64_t(list.Size), size);
      int64_t at = list.Position + 4;
      while (at + 8 <= end) {
        std::array<uint8_t, TRIFFChunkHeader::Size> e;
        if (!ReadKavoRecordAt(Stream, at, e)) break;
        const TRIFFChunkHeader entry = TRIFFChunkHeader::Decode(e);
        const uint32_t entrySize = entry.DataSize;
        if (entry.Is("INAM")) {
          if (entrySize >= 1 && entrySize <= 255) {
            std::array<uint8_t, 255> text;
            if (!ReadKavoRecordAt(Stream, at + 8, std::span(text).first(entrySize))) {
              Clear();
              return false;
            }
            Name = HeaderText(text.data(), entrySize);
          }
          break;
        }
        at = NextChunk(Stream, at + 8, entrySize);
      }
    }
  }

  if (xtra.Found) {
    std::array<uint8_t, TWaveExtra::Size> x;
    if (!ReadKavoRecordAt(Stream, xtra.Position, x)) {
      Clear();
      return false;
    }
    const TWaveExtra extra = TWaveExtra::Decode(x);
    const uint32_t flags = extra.Flags;
    PingPongLoop = (flags & TWaveExtra::PingPongLoop) != 0;
    SustainLoop = (flags & TWaveExtra::SustainLoop) != 0;
    PingPongSustainLoop = (flags & TWaveExtra::PingPongSustainLoop) != 0;
    PanningActive = (flags & TWaveExtra::PanningActive) != 0;
    BackwardLoop = (flags & TWaveExtra::BackwardLoop) != 0;
    BackwardSustainLoop = (flags & TWaveExtra::BackwardSustainLoop) != 0;
    ResamplingMethod = uint8_t((flags >> TWaveExtra::ResamplingShift) & 15);
    Panning = extra.Panning;
    Volume = extra.Volume;
    GlobalVolume = extra.GlobalVolume;
    VibratoWaveform = extra.VibratoWaveform;
    VibratoRate = extra.VibratoRate;
    VibratoDepth = extra.VibratoDepth;
    VibratoSpeed = extra.VibratoSpeed;
    // A sample with only its sustain loop stores that loop as the single "smpl" record; its kind
    // is in the flags read above.
    if (loopRecords == 1 && (flags & TWaveExtra::Loop) == 0 && (flags & TWaveExtra::SustainLoop) != 0) {
      SustainLoopStart = LoopStart;
      SustainLoopEnd = LoopEnd;
      Loop = PingPongLoop = BackwardLoop = false;
      LoopStart = LoopEnd = 0;
    }
    if (xtra.Size >= TWaveExtra::SizeWithName) {
      std::array<uint8_t, TWaveExtra::SizeWithName - TWaveExtra::Size> text;
      if (!ReadKavoRecordAt(Stream, xtra.Position + int64_t(TWaveExtra::Size), text)) {
        Clear();
        return false;
      }
      Name = HeaderText(text.data(), text.size());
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
  // Appends a record of the given size, filled by its encoder.
  auto putRecord = [&](size_t size, const auto& record) {
    out.resize(out.size() + size);
    record.Encode(std::span(out).last(size));
  };
  auto putChunk = [&](std::string_view id, uint32_t size) {
    putRecord(TRIFFChunkHeader::Size, TRIFFChunkHeader{std::string(id), size});
  };
  auto pad = [&](uint64_t n) {
    if (n & 1) out.push_back(0);
  };

  // The RIFF size is set once the file is whole.
  putRecord(TRIFFFormHeader::Size, TRIFFFormHeader{{"RIFF", 0}, "WAVE"});

  // An empty sample has neither channels nor a width yet; readers refuse a format of zero
  // channels or bits, so it is written as the empty 16-bit mono sound it is.
  const uint16_t channels = std::max<uint16_t>(Channels, 1);
  const uint16_t bits = Bits != 0 ? Bits : 16;
  const uint32_t blockAlign = uint32_t(channels) * bits / 8;
  TWaveFormat format;
  format.Tag = FloatingPoint ? WaveFormatFloat : WaveFormatPCM;
  format.Channels = channels;
  format.SampleRate = BaseFrequency;
  format.ByteRate = blockAlign * BaseFrequency;
  format.BlockAlign = uint16_t(blockAlign);
  format.BitsPerSample = bits;
  putChunk("fmt ", TWaveFormat::Size);
  putRecord(TWaveFormat::Size, format);

  putChunk("data", DataSize);
  const size_t dataStart = out.size();
  put(Data(), DataSize);
  if (Bits == 8)
    for (size_t i = dataStart; i < out.size(); ++i) out[i] = uint8_t(out[i] + 128);
  pad(DataSize);

  const uint32_t loops = (Loop ? 1 : 0) + (SustainLoop ? 1 : 0);
  TWaveSampler sampler;
  sampler.SamplePeriod = BaseFrequency > 256 ? 1000000000u / BaseFrequency : 22675;
  sampler.UnityNote = 60;
  sampler.LoopCount = loops;
  putChunk("smpl", uint32_t(TWaveSampler::Size + TWaveSamplerLoop::Size * loops));
  putRecord(TWaveSampler::Size, sampler);
  auto loopRecord = [&](bool pingPong, bool backward, uint32_t start, uint32_t end) {
    TWaveSamplerLoop loop;
    loop.Type = backward   ? TWaveSamplerLoop::Backward
                : pingPong ? TWaveSamplerLoop::PingPong
                           : TWaveSamplerLoop::Forward;
    loop.Start = start;
    loop.End = end > 0 ? end - 1 : 0;  // the last frame played
    putRecord(TWaveSamplerLoop::Size, loop);
  };
  if (SustainLoop) loopRecord(PingPongSustainLoop, BackwardSustainLoop, SustainLoopStart, SustainLoopEnd);
  if (Loop) loopRecord(PingPongLoop, BackwardLoop, LoopStart, LoopEnd);

  const std::string software = TrackerName;
  uint32_t listSize = 4;
  if (!Name.empty()) listSize += 8 + uint32_t(Name.size()) + (Name.size() & 1);
  if (!software.empty()) listSize += 8 + uint32_t(software.size()) + (software.size() & 1);
  putRecord(TRIFFFormHeader::Size, TRIFFFormHeader{{"list", listSize}, "INFO"});
  if (!Name.empty()) {
    putChunk("INAM", uint32_t(Name.size()));
    put(Name.data(), Name.size());
    pad(Name.size());
  }
  if (!software.empty()) {
    putChunk("ISFT", uint32_t(software.size()));
    put(software.data(), software.size());
    pad(software.size());
  }

  TWaveExtra extra;
  extra.Flags = (Bits == 16 ? TWaveExtra::Bit16 : 0u) | (Loop ? TWaveExtra::Loop : 0u) |
                (PingPongLoop ? TWaveExtra::PingPongLoop : 0u) | (SustainLoop ? TWaveExtra::SustainLoop : 0u) |
                (PingPongSustainLoop ? TWaveExtra::PingPongSustainLoop : 0u) |
                (PanningActive ? TWaveExtra::PanningActive : 0u) | (Channels == 2 ? TWaveExtra::Stereo : 0u) |
                (BackwardLoop ? TWaveExtra::BackwardLoop : 0u) |
                (BackwardSustainLoop ? TWaveExtra::BackwardSustainLoop : 0u) |
                (uint32_t(ResamplingMethod) << TWaveExtra::ResamplingShift);
  extra.Panning = Panning;
  extra.Volume = Volume;
  extra.GlobalVolume = GlobalVolume;
  extra.VibratoWaveform = VibratoWaveform;
  extra.VibratoRate = VibratoRate;
  extra.VibratoDepth = VibratoDepth;
  extra.VibratoSpeed = VibratoSpeed;
  putChunk("xtra", TWaveExtra::Size);
  putRecord(TWaveExtra::Size, extra);

  if (out.size() > size_t(TKavoStream::MaxSize)) return false;
  TRIFFChunkHeader{"RIFF", uint32_t(out.size() - TRIFFChunkHeader::Size)}.Encode(out);
  if (Stream.Write(out.data(), int32_t(out.size())) != int32_t(out.size())) return false;
  Stream.Seek(Stream.Size());
  return true;
}
