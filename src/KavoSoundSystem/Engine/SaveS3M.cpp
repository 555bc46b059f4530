// Scream Tracker 3 S3M writer: header, orders, parapointer tables, the panning table, "SCRS"
// sample headers, packed patterns and unsigned sample data, each block aligned to 16 bytes.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Copies at most size bytes and adds no terminator, so the target must already be zeroed. Callers
// pass 27 for names, which leaves a zero behind a full one.
void PutS3MText(uint8_t* p, const std::string& text, size_t size) {
  std::memcpy(p, text.data(), std::min(text.size(), size));
}

}  // namespace

// Positions of later blocks are not known while the front of the file is written. The pointer
// table and sample headers therefore go out provisionally, are completed in memory and are written
// again at the end. The song itself stays converted to S3M.
bool TEngineTrack::SpeichereS3M(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettS3M);
  AktualisiereAnzahlVariablen();
  stream.Clear();
  bool ok = true;
  // A failed write only clears ok; the remaining steps still run, and the failure shows in the
  // return value.
  auto write = [&](const void* data, int32_t count) {
    if (count > 0 && stream.Write(data, count) != count) ok = false;
  };
  // Pads with Value to the next multiple of 16 (16 bytes at a position already aligned).
  auto ausrichten = [&](uint8_t value) {
    // At position 100 the remainder is 4, so 12 bytes follow and the next block starts at 112.
    const int32_t pad = 16 - int32_t(stream.Position() & 15);
    const std::vector<uint8_t> bytes(size_t(pad), value);
    write(bytes.data(), pad);
  };

  // Sample slots: the file's instrument count takes at most 255 (its loop counts in bytes).
  const int32_t slots = std::min(SampleCount, 255);
  const int32_t patterns = std::min(PatternCount, TrackSongPatterns);
  const int32_t orders = std::clamp(TrackLength, 0, 256);
  const int32_t channels = std::min(TrackChannelsCount, 32);

  std::vector<uint8_t> header(96, 0);
  PutS3MText(header.data(), Name, 27);
  header[28] = 0x1A;
  header[29] = 16;
  Put16(&header[32], uint16_t(orders));
  Put16(&header[34], uint16_t(slots));
  Put16(&header[36], uint16_t(patterns));
  Put16(&header[38], uint16_t((NullVolumeOptimization ? 8 : 0) | (AmigaLimits ? 16 : 0) | (FastVolumeSlides ? 64 : 0)));
  Put16(&header[40], 0x6000);
  // In S3M the value 2 marks sample data as unsigned, which the conversion further down has to
  // match.
  Put16(&header[42], 2);
  std::memcpy(&header[44], "SCRM", 4);
  header[48] = uint8_t(std::clamp(GlobalVolume / 4, 0, 64));
  header[49] = uint8_t(std::clamp(InitialSpeed, 1, 255));
  header[50] = uint8_t(std::clamp(InitialBPM, 33, 255));
  header[51] = uint8_t((MixingVolume & 0x7F) | (Stereo ? 0x80 : 0));
  header[52] = 16;
  // The value 252 tells a reader that the 32-byte panning table follows the pointers.
  header[53] = 252;
  for (int32_t c = 0; c < 32; ++c) {
    // 255 marks a channel as unused, and muted or disabled channels get it too. Otherwise the
    // panning is reduced to 0..15: 128 becomes 8, and 256 is capped at 15.
    uint8_t byte = 255;
    if (c < channels && !ChannelSettings[size_t(c)].Mute && !ChannelSettings[size_t(c)].Disable)
      byte = uint8_t(std::min<uint32_t>(ChannelSettings[size_t(c)].Panning / 16, 15));
    header[size_t(64 + c)] = byte;
  }
  write(header.data(), 96);
  std::vector<uint8_t> orderBytes(static_cast<size_t>(orders), 0);
  for (int32_t i = 0; i < orders; ++i) orderBytes[size_t(i)] = uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i)));
  write(orderBytes.data(), orders);
  const int64_t pointerAt = stream.Position();
  std::vector<uint8_t> pointers(size_t(slots + patterns) * 2, 0);
  write(pointers.data(), int32_t(pointers.size()));
  uint8_t pan[32] = {};
  for (int32_t c = 0; c < channels; ++c)
    pan[c] = uint8_t(((ChannelSettings[size_t(c)].Panning * 15 + 128) >> 8) | 0x20);
  write(pan, 32);
  ausrichten(0);

  std::vector<std::vector<uint8_t>> headers(size_t(slots) + 1);
  std::vector<int64_t> headerAt(size_t(slots) + 1, 0);
  for (int32_t i = 1; i <= slots; ++i) {
    std::vector<uint8_t>& h = headers[size_t(i)];
    // An empty slot also gets a header, with zeros and the tag, so that the instrument numbers in
    // the patterns stay right.
    h.assign(80, 0);
    std::memcpy(&h[76], "SCRS", 4);
    const TEngineSample* sample = Samples[size_t(i)].get();
    if (sample) {
      h[0] = 1;
      PutS3MText(&h[1], sample->FileName, 12);
      PutS3MText(&h[48], sample->Name, 27);
      h[28] = uint8_t(std::min(sample->Volume / 4, 64));
      Put32(&h[32], sample->BaseFrequency);
      if (sample->Data() && sample->Length) {
        Put32(&h[16], sample->Length);
        Put32(&h[20], sample->LoopStart);
        Put32(&h[24], sample->LoopEnd);
        h[31] = uint8_t((sample->Loop ? 1 : 0) | (sample->Channels == 2 ? 2 : 0) | (sample->Bits == 16 ? 4 : 0));
      }
    }
    headerAt[size_t(i)] = stream.Position();
    // Pointers count 16-byte units, so position 0x240 is stored as 0x24; this is why blocks must
    // start aligned. Sample pointers come first, and pattern pointers follow after slots entries.
    Put16(&pointers[size_t(i - 1) * 2], uint16_t(stream.Position() / 16));
    write(h.data(), 80);
    ausrichten(0);
  }

  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patterns; ++p) {
    Put16(&pointers[size_t(slots + p) * 2], uint16_t(stream.Position() / 16));
    packed.clear();
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    // Always 64 rows: longer patterns are cut, and a missing row or pattern is written as bare row
    // ends.
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; pattern && r < pattern->Rows && c < std::min(pattern->Channels, 32); ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        KonvertiereS3MEffektFuersSpeichern(cell, false);
        uint8_t flags = uint8_t(c);
        if (cell.Effect != 0) flags |= 0x80;
        // 255 means no note and 254 a note cut. Others hold the octave in the high nibble and the
        // semitone in the low one: note 62 is 49 above 13, giving octave 4, semitone 1, so 0x41.
        // Notes outside 13..120 become 0.
        uint8_t note = 255;
        if (cell.Note == 254 || cell.Note == 255) note = 254;
        else if (cell.Note >= 13 && cell.Note <= 120) note = uint8_t(((cell.Note - 13) / 12) << 4 | (cell.Note - 13) % 12);
        else if (cell.Note != 0) note = 0;
        if (note != 255 || cell.Instrument != 0) flags |= 0x20;
        uint8_t volume = 0;
        if (cell.VolumeCommand == 1) {
          volume = cell.Volume;
          flags |= 0x40;
        } else if (cell.VolumeCommand == 2) {
          // Command 2 shares the volume byte with command 1 and is told apart by bit 7: a value of
          // 32 is stored as 160. Other volume commands are not written.
          volume = uint8_t(cell.Volume | 128);
          flags |= 0x40;
        }
        // Cells without content must be skipped, as channel 0 would otherwise write a 0 byte,
        // which ends the row.
        if ((flags & 0xE0) == 0) continue;
        packed.push_back(flags);
        if (flags & 0x20) {
          packed.push_back(note);
          packed.push_back(cell.Instrument);
        }
        if (flags & 0x40) packed.push_back(volume);
        if (flags & 0x80) {
          packed.push_back(uint8_t(cell.Effect));
          packed.push_back(uint8_t(cell.EffectParameter));
        }
      }
      packed.push_back(0);
    }
    uint8_t length[2];
    Put16(length, uint16_t(packed.size()));
    write(length, 2);
    write(packed.data(), int32_t(packed.size()));
    ausrichten(0);
  }

  for (int32_t i = 1; i <= slots; ++i) {
    const TEngineSample* sample = Samples[size_t(i)].get();
    std::vector<uint8_t>& h = headers[size_t(i)];
    const int64_t paragraph = stream.Position() / 16;
    // The data position has 24 bits, with the high byte stored first: unit 0x12345 gives 1 here
    // and 0x2345 in the next word. It only enters the copy in memory, which is written at the end.
    h[13] = uint8_t(paragraph >> 16);
    Put16(&h[14], uint16_t(paragraph));
    if (!sample || !sample->Data() || sample->Length == 0 || (sample->Bits != 8 && sample->Bits != 16) ||
        (sample->Channels != 1 && sample->Channels != 2)) {
      ausrichten(128);
      continue;
    }
    const uint64_t values = uint64_t(sample->Length) * sample->Channels;
    const int32_t width = sample->Bits / 8;
    std::vector<uint8_t> data(size_t(values) * size_t(width));
    const uint8_t* source = sample->Data();
    const size_t available = std::min<size_t>(data.size(), sample->DataSize);
    // The raw data is interleaved; the file keeps all left frames, then all right frames.
    for (uint64_t v = 0; v < values; ++v) {
      const uint64_t frame = v / sample->Channels, side = v % sample->Channels;
      // With stereo data of 100 frames, value 5 is frame 2 of the right side and goes to place
      // 102, times the byte width.
      const size_t to = size_t((side * sample->Length + frame) * uint64_t(width));
      const size_t from = size_t(v) * size_t(width);
      if (from + size_t(width) > available) break;
      if (width == 1) {
        data[to] = uint8_t(source[from] + 128);
      } else {
        // Adding 32768 modulo 65536 turns signed into unsigned: 0 becomes 0x8000 and -1 becomes
        // 0x7FFF. The 8-bit case does the same with 128.
        const uint16_t value = uint16_t(source[from] | (source[from + 1] << 8)) + 32768;
        data[to] = uint8_t(value);
        data[to + 1] = uint8_t(value >> 8);
      }
    }
    write(data.data(), int32_t(data.size()));
    ausrichten(128);
  }

  const int64_t end = stream.Position();
  // The headers keep their 80 bytes, so rewriting them in place moves nothing else.
  for (int32_t i = 1; i <= slots; ++i) {
    stream.Seek(headerAt[size_t(i)]);
    write(headers[size_t(i)].data(), 80);
  }
  stream.Seek(pointerAt);
  write(pointers.data(), int32_t(pointers.size()));
  stream.Seek(end);
  return ok;
}
